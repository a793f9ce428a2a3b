# The DOS build: tarvik15.com, a flat real-mode image loaded by DOS at offset 0x100 of its
# program segment, with code, data, .bss and stack in that one 64 KB segment.
enable_language(ASM)

include_directories(${CMAKE_SOURCE_DIR})

set(TARVIK_DOS_LINKER_SCRIPT ${CMAKE_SOURCE_DIR}/platform/dos/com.ld)
set(TARVIK_COM ${TARVIK_OUT_DIR}/tarvik15.com)

# ld.lld links the ELF intermediate directly: no C runtime, no libraries, unused sections
# dropped; the linker script places everything and checks the 64 KB limit.
set(CMAKE_CXX_LINK_EXECUTABLE
    "${TARVIK_LD_LLD} -m elf_i386 -nostdlib -static --gc-sections -T ${TARVIK_DOS_LINKER_SCRIPT} \
-Map <TARGET>.map <LINK_FLAGS> <OBJECTS> -o <TARGET> <LINK_LIBRARIES>")

add_executable(tarvik15
    ${TARVIK15_SOURCES} ${IMAGE_SOURCES} ${PLATFORM_DOS_COMMON} ${PLATFORM_DOS_SOURCES})
set_target_properties(tarvik15 PROPERTIES
    SUFFIX ".elf" LINKER_LANGUAGE CXX LINK_DEPENDS ${TARVIK_DOS_LINKER_SCRIPT})
target_compile_options(tarvik15 PRIVATE
    $<$<COMPILE_LANGUAGE:CXX>:-std=c++17 -Wall -Wextra -Werror>
    $<$<COMPILE_LANGUAGE:ASM>:-Wall -Werror>)

# The image size is worth seeing on every build: the segment also holds .bss and the stack.
file(WRITE ${CMAKE_BINARY_DIR}/report_com_size.cmake
    "file(SIZE \"\${COM}\" size)\nmessage(STATUS \"tarvik15.com: \${size} bytes\")\n")
add_custom_command(TARGET tarvik15 POST_BUILD
    COMMAND ${TARVIK_OBJCOPY} -O binary $<TARGET_FILE:tarvik15> ${TARVIK_COM}
    COMMAND ${CMAKE_COMMAND} -DCOM=${TARVIK_COM} -P ${CMAKE_BINARY_DIR}/report_com_size.cmake
    VERBATIM)
