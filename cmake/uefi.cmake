# The UEFI build: tarvik64.efi, the program logic and image format over the firmware's services.
set(TARVIK_WARNINGS -Wall -Wextra -Werror)
include_directories(${CMAKE_SOURCE_DIR})
set(CMAKE_EXECUTABLE_SUFFIX .efi)

find_program(TARVIK_LLVM_OBJDUMP NAMES llvm-objdump llvm-objdump-14 REQUIRED)

# The port file is the only one that touches I/O ports, so that another build of the same
# program can put a simulated EC behind the port functions instead; each executable names its
# own.
set(TARVIK_UEFI_PORTS ${PLATFORM_PORTS_X86})
set(TARVIK_UEFI_RUNTIME ${PLATFORM_UEFI_SOURCES})

# Program logic and the shared formatter see only the platform headers.
add_library(tarvik64_program OBJECT ${TARVIK64_SOURCES} ${IMAGE_SOURCES} ${PLATFORM_UEFI_COMMON})
target_compile_options(tarvik64_program PRIVATE ${TARVIK_WARNINGS})

# The firmware's headers are visible to the UEFI platform files alone.
add_library(tarvik64_uefi_runtime OBJECT ${TARVIK_UEFI_RUNTIME})
target_compile_options(tarvik64_uefi_runtime PRIVATE ${TARVIK_WARNINGS})
target_include_directories(tarvik64_uefi_runtime SYSTEM PRIVATE /usr/include/efi /usr/include/efi/x86_64)

# Nothing runs a global constructor in this build (the entry calls none), so an object that has
# one fails the link instead of misbehaving on the machine.
function(tarvik_uefi_check_no_constructors target)
    set(objects)
    foreach(library ${ARGN})
        list(APPEND objects $<TARGET_OBJECTS:${library}>)
    endforeach()
    add_custom_command(TARGET ${target} POST_BUILD
        COMMAND sh ${CMAKE_SOURCE_DIR}/cmake/uefi-no-constructors.sh ${TARVIK_LLVM_OBJDUMP}
            $<TARGET_FILE:${target}> ${objects}
        COMMAND_EXPAND_LISTS VERBATIM)
endfunction()

# tarvik_uefi_executable(NAME PORT_SOURCE [EXTRA_SOURCES...]) links one EFI application,
# ${TARVIK_OUT_DIR}/NAME.efi, from the program, the UEFI runtime, the given port implementation
# and whatever else that port needs (compiled, like the program, without the firmware headers).
function(tarvik_uefi_executable name port_source)
    add_library(${name}_port OBJECT ${port_source} ${ARGN})
    target_compile_options(${name}_port PRIVATE ${TARVIK_WARNINGS})
    add_executable(${name} $<TARGET_OBJECTS:${name}_port>
        $<TARGET_OBJECTS:tarvik64_program> $<TARGET_OBJECTS:tarvik64_uefi_runtime>)
    set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${TARVIK_OUT_DIR}
        LINKER_LANGUAGE CXX)
    tarvik_uefi_check_no_constructors(${name} ${name}_port tarvik64_program tarvik64_uefi_runtime)
endfunction()

tarvik_uefi_executable(tarvik64 ${TARVIK_UEFI_PORTS})

# uefi-probe.efi drives the UEFI platform layer on real firmware for tests/real/uefi_smoke.sh.
add_executable(uefi-probe ${CMAKE_SOURCE_DIR}/tests/real/uefi_probe.cpp ${TARVIK_UEFI_PORTS}
    ${PLATFORM_UEFI_COMMON} $<TARGET_OBJECTS:tarvik64_uefi_runtime>)
target_compile_options(uefi-probe PRIVATE ${TARVIK_WARNINGS})
target_include_directories(uefi-probe SYSTEM PRIVATE /usr/include/efi /usr/include/efi/x86_64)
set_target_properties(uefi-probe PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${TARVIK_OUT_DIR}/test-binaries)
tarvik_uefi_check_no_constructors(uefi-probe tarvik64_uefi_runtime)

# tarvik64-simec.efi: the same program with the EC model (sim/model) behind the port functions,
# for runs in QEMU whose EC a harness reads back (tools/uefi-run --simec). Its entry wraps the
# ordinary one so that the model's state file is written back when the program returns.
tarvik_uefi_executable(tarvik64-simec ${CMAKE_SOURCE_DIR}/platform/uefi_simec/ports.cpp
    ${SIM_MODEL_SOURCES})
target_link_options(tarvik64-simec PRIVATE /entry:SimecEntry)

# simec-probe.efi drives that port file and its state file for tests/real/simec_probe.sh.
add_executable(simec-probe ${CMAKE_SOURCE_DIR}/tests/real/simec_probe.cpp
    ${CMAKE_SOURCE_DIR}/platform/uefi_simec/ports.cpp ${SIM_MODEL_SOURCES} ${PLATFORM_UEFI_COMMON}
    $<TARGET_OBJECTS:tarvik64_uefi_runtime>)
target_compile_options(simec-probe PRIVATE ${TARVIK_WARNINGS})
target_link_options(simec-probe PRIVATE /entry:SimecEntry)
set_target_properties(simec-probe PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${TARVIK_OUT_DIR}/test-binaries)
tarvik_uefi_check_no_constructors(simec-probe tarvik64_uefi_runtime)
