# The UEFI build: tarvik64.efi, the program logic and image format over the firmware's services.
set(TARVIK_WARNINGS -Wall -Wextra -Werror)
include_directories(${CMAKE_SOURCE_DIR})
set(CMAKE_EXECUTABLE_SUFFIX .efi)

# ports.cpp is the only file that touches I/O ports, so that another build of the same program
# can put a simulated EC behind the port functions instead.
set(TARVIK_UEFI_PORTS ${CMAKE_SOURCE_DIR}/platform/uefi/ports.cpp)
set(TARVIK_UEFI_RUNTIME ${PLATFORM_UEFI_SOURCES})
list(REMOVE_ITEM TARVIK_UEFI_RUNTIME ${TARVIK_UEFI_PORTS})

# Program logic and the shared formatter see only the platform headers.
add_library(tarvik64_program OBJECT ${TARVIK64_SOURCES} ${IMAGE_SOURCES} ${PLATFORM_UEFI_COMMON})
target_compile_options(tarvik64_program PRIVATE ${TARVIK_WARNINGS})

# The firmware's headers are visible to the UEFI platform files alone.
add_library(tarvik64_uefi_runtime OBJECT ${TARVIK_UEFI_RUNTIME})
target_compile_options(tarvik64_uefi_runtime PRIVATE ${TARVIK_WARNINGS})
target_include_directories(tarvik64_uefi_runtime SYSTEM PRIVATE /usr/include/efi /usr/include/efi/x86_64)

# tarvik_uefi_executable(NAME PORT_SOURCE [EXTRA_SOURCES...]) links one EFI application,
# ${TARVIK_OUT_DIR}/NAME.efi, from the program, the UEFI runtime, the given port implementation
# and whatever else that port needs.
function(tarvik_uefi_executable name port_source)
    add_executable(${name} ${port_source} ${ARGN}
        $<TARGET_OBJECTS:tarvik64_program> $<TARGET_OBJECTS:tarvik64_uefi_runtime>)
    target_compile_options(${name} PRIVATE ${TARVIK_WARNINGS})
    set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${TARVIK_OUT_DIR})
endfunction()

tarvik_uefi_executable(tarvik64 ${TARVIK_UEFI_PORTS})

# uefi-probe.efi drives the UEFI platform layer on real firmware for tests/real/uefi_smoke.sh.
add_executable(uefi-probe ${CMAKE_SOURCE_DIR}/tests/real/uefi_probe.cpp ${TARVIK_UEFI_PORTS}
    ${PLATFORM_UEFI_COMMON} $<TARGET_OBJECTS:tarvik64_uefi_runtime>)
target_compile_options(uefi-probe PRIVATE ${TARVIK_WARNINGS})
target_include_directories(uefi-probe SYSTEM PRIVATE /usr/include/efi /usr/include/efi/x86_64)
set_target_properties(uefi-probe PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${TARVIK_OUT_DIR}/test-binaries)
