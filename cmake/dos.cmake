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

set(TARVIK_DOS_CXX_FLAGS -std=c++17 -Wall -Wextra -Werror)

# The DOS platform: start-up, BIOS and DOS services, console and formatter.
add_library(tarvik15_dos_platform OBJECT ${PLATFORM_DOS_COMMON} ${PLATFORM_DOS_SOURCES})
target_compile_options(tarvik15_dos_platform PRIVATE
    $<$<COMPILE_LANGUAGE:CXX>:${TARVIK_DOS_CXX_FLAGS}> $<$<COMPILE_LANGUAGE:ASM>:-Wall -Werror>)

# The size is worth seeing on every build: the segment also holds .bss and the stack.
file(WRITE ${CMAKE_BINARY_DIR}/report_com_size.cmake
    "file(SIZE \"\${COM}\" size)\nmessage(STATUS \"\${NAME}: \${size} bytes\")\n")

# tarvik_dos_com(TARGET COM_FILE SOURCES...) links SOURCES with the DOS platform into an ELF
# intermediate and copies its loaded sections out as the flat COM_FILE.
function(tarvik_dos_com target com)
    add_executable(${target} ${ARGN} $<TARGET_OBJECTS:tarvik15_dos_platform>)
    set_target_properties(${target} PROPERTIES
        SUFFIX ".elf" LINKER_LANGUAGE CXX LINK_DEPENDS ${TARVIK_DOS_LINKER_SCRIPT})
    target_compile_options(${target} PRIVATE ${TARVIK_DOS_CXX_FLAGS})
    get_filename_component(name ${com} NAME)
    add_custom_command(TARGET ${target} POST_BUILD
        COMMAND ${TARVIK_OBJCOPY} -O binary $<TARGET_FILE:${target}> ${com}
        COMMAND ${CMAKE_COMMAND} -DCOM=${com} -DNAME=${name}
            -P ${CMAKE_BINARY_DIR}/report_com_size.cmake
        VERBATIM)
endfunction()

tarvik_dos_com(tarvik15 ${TARVIK_COM} ${TARVIK15_SOURCES} ${IMAGE_SOURCES})

# The platform alone under a probe program, for the DOSBox test of tests/real.
file(MAKE_DIRECTORY ${TARVIK_OUT_DIR}/test-binaries)
tarvik_dos_com(tarvik15_dos_probe ${TARVIK_OUT_DIR}/test-binaries/dosprobe.com
    ${CMAKE_SOURCE_DIR}/tests/real/dos_runtime_probe.cpp)
