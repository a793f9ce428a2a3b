# The host build: program logic for Linux x86-64, linked against the hosted platform and the
# simulated notebook, with the tests.
option(TARVIK_SANITIZE "Build with AddressSanitizer and UndefinedBehaviorSanitizer" OFF)
# The fuzz tree (clang only): every library instrumented for libFuzzer under both sanitizers,
# and only the fuzz targets of tests/fuzz built on them.
option(TARVIK_FUZZ "Build the libFuzzer targets instead of the tests and tools" OFF)

set(TARVIK_WARNINGS -Wall -Wextra -Werror)
# The program code keeps to the freestanding rules on the host as well.
set(TARVIK_PROGRAM_FLAGS -fno-exceptions -fno-rtti -fno-threadsafe-statics)

if(TARVIK_SANITIZE)
    add_compile_options(-fsanitize=address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer)
    add_link_options(-fsanitize=address,undefined)
endif()
if(TARVIK_FUZZ)
    add_compile_options(-fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=all
        -fno-omit-frame-pointer)
endif()

include_directories(${CMAKE_SOURCE_DIR})

function(tarvik_program_library name)
    add_library(${name} STATIC ${ARGN})
    target_compile_options(${name} PRIVATE ${TARVIK_WARNINGS} ${TARVIK_PROGRAM_FLAGS})
endfunction()

tarvik_program_library(tarvik15_core ${TARVIK15_SOURCES} ${PLATFORM_DOS_COMMON} ${CMAKE_SOURCE_DIR}/cmake/empty.cpp)
tarvik_program_library(tarvik64_core ${TARVIK64_SOURCES} ${PLATFORM_UEFI_COMMON} ${CMAKE_SOURCE_DIR}/cmake/empty.cpp)
tarvik_program_library(tarvik_image ${IMAGE_SOURCES} ${CMAKE_SOURCE_DIR}/cmake/empty.cpp)
tarvik_program_library(tarvik_sim_model ${SIM_MODEL_SOURCES} ${CMAKE_SOURCE_DIR}/cmake/empty.cpp)

# The hosted platform and the simulated notebook around the model may use the standard library.
add_library(tarvik_hosted STATIC ${PLATFORM_HOSTED_SOURCES} ${SIM_BOARD_SOURCES} ${SIM_RUN_SOURCES})
target_compile_options(tarvik_hosted PRIVATE ${TARVIK_WARNINGS})
if(TARVIK_FUZZ)
    # The notebook around the programs is the fuzzers' harness: its branches are no coverage.
    target_compile_options(tarvik_hosted PRIVATE -fno-sanitize=fuzzer-no-link)
endif()
target_link_libraries(tarvik_hosted PUBLIC tarvik_sim_model)

# Everything a host executable needs to run either program on the simulated notebook.
add_library(tarvik_host_all INTERFACE)
target_link_libraries(tarvik_host_all INTERFACE
    -Wl,--start-group tarvik15_core tarvik64_core tarvik_image tarvik_hosted tarvik_sim_model -Wl,--end-group)

enable_testing()
if(TARVIK_FUZZ)
    add_subdirectory(tests/fuzz)
    return()
endif()
if(EXISTS ${CMAKE_SOURCE_DIR}/tools/CMakeLists.txt)
    add_subdirectory(tools)
endif()
add_subdirectory(tests)
