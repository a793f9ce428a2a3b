# Source lists of each area. Each program keeps its own code in its own directories and
# shares only image/ with the other; platform/ holds the services of all three builds.
# The DOS variant of the image format (image/dos_*) works on DOS memory blocks (FarSegment),
# so it is built with that program; the rest of image/ goes into both.
file(GLOB IMAGE_DOS_SOURCES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/image/dos_*.cpp)
file(GLOB TARVIK15_SOURCES CONFIGURE_DEPENDS
    ${CMAKE_SOURCE_DIR}/dos/updater/*.cpp ${CMAKE_SOURCE_DIR}/dos/ec/*.cpp)
list(APPEND TARVIK15_SOURCES ${IMAGE_DOS_SOURCES})
file(GLOB TARVIK64_SOURCES CONFIGURE_DEPENDS
    ${CMAKE_SOURCE_DIR}/uefi/updater/*.cpp ${CMAKE_SOURCE_DIR}/uefi/ecflash/*.cpp)
file(GLOB IMAGE_SOURCES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/image/*.cpp)
if(IMAGE_DOS_SOURCES)
    list(REMOVE_ITEM IMAGE_SOURCES ${IMAGE_DOS_SOURCES})
endif()

# Platform code that is the same logic on every build of one program.
set(PLATFORM_DOS_COMMON
    ${CMAKE_SOURCE_DIR}/platform/text_screen.cpp
    ${CMAKE_SOURCE_DIR}/platform/format_dos.cpp)
set(PLATFORM_UEFI_COMMON
    ${CMAKE_SOURCE_DIR}/platform/format_uefi.cpp)

# One implementation per build, chosen here at link time.
# The port instructions are the same for both real builds.
set(PLATFORM_PORTS_X86 ${CMAKE_SOURCE_DIR}/platform/x86_ports.cpp)
file(GLOB PLATFORM_DOS_SOURCES CONFIGURE_DEPENDS
    ${CMAKE_SOURCE_DIR}/platform/dos/*.cpp ${CMAKE_SOURCE_DIR}/platform/dos/*.S)
list(APPEND PLATFORM_DOS_SOURCES ${PLATFORM_PORTS_X86})
file(GLOB PLATFORM_UEFI_SOURCES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/platform/uefi/*.cpp)
file(GLOB PLATFORM_HOSTED_SOURCES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/platform/hosted/*.cpp)

# The simulated notebook: the EC model proper (freestanding, no heap, no standard library, so
# that it can also be linked into a UEFI binary), the board around it (sim/board: power, clock,
# ports, trace; it knows no program) and the run of a program on the board (sim/run: the
# program entries, the run's end, the command-line options and the outputs of a run).
file(GLOB SIM_MODEL_SOURCES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/sim/model/*.cpp)
file(GLOB SIM_BOARD_SOURCES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/sim/board/*.cpp)
file(GLOB SIM_RUN_SOURCES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/sim/run/*.cpp)
