# The scenario table (scenarios.txt) on each of its runners (scenarios.sh): the host build, the
# shipped tarvik15.com on the emulated PC and under DOSBox, the shipped tarvik64 in QEMU. The
# host and emulated-PC runs are quick and go as one test each; every QEMU or DOSBox run is a test
# of its own so that ctest runs them side by side. Only in the plain host build: the sanitizers
# have nothing to add to runs of the shipped binaries.
if(NOT TARVIK_SANITIZE)
    set(TARVIK_SCENARIO_TABLE ${CMAKE_CURRENT_LIST_DIR}/scenarios.txt)
    set(TARVIK_SCENARIO_RUNNER ${CMAKE_CURRENT_LIST_DIR}/scenarios.sh)
    set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${TARVIK_SCENARIO_TABLE})
    set(TARVIK_SCENARIO_ENVIRONMENT TARVIK_OUT=${TARVIK_OUT_DIR}
        TARVIK_UEFI_CACHE=${CMAKE_BINARY_DIR}/uefi-run-cache)

    function(tarvik_scenario_test test runner timeout)
        add_test(NAME ${test}
            COMMAND bash ${TARVIK_SCENARIO_RUNNER} ${runner} ${TARVIK_SCENARIO_TABLE} ${ARGN})
        set_tests_properties(${test} PROPERTIES ENVIRONMENT "${TARVIK_SCENARIO_ENVIRONMENT}"
            TIMEOUT ${timeout} LABELS real)
    endfunction()

    tarvik_scenario_test(scenarios.host host 120)
    tarvik_scenario_test(scenarios.pcemu pcemu 300)

    # One test per scenario that runs in QEMU or DOSBox, named after the runner and scenario.
    file(STRINGS ${TARVIK_SCENARIO_TABLE} lines REGEX "^(scenario|runners|program)[ \t]")
    set(name "")
    set(slow_runners "")
    macro(tarvik_scenario_flush)
        foreach(runner ${slow_runners})
            tarvik_scenario_test(scenarios.${runner}.${name} ${runner} 300 ${name})
        endforeach()
    endmacro()
    foreach(line IN LISTS lines)
        if(line MATCHES "^scenario[ \t]+([^ \t]+)")
            tarvik_scenario_flush()
            set(name ${CMAKE_MATCH_1})
            set(slow_runners "")
            set(listed_runners OFF)
        elseif(line MATCHES "^program[ \t]+uefi" AND NOT listed_runners)
            set(slow_runners qemu) # the default runners of a UEFI scenario: host and qemu
        elseif(line MATCHES "^runners[ \t]+(.*)")
            string(REGEX REPLACE "[ \t]+" ";" listed "${CMAKE_MATCH_1}")
            set(slow_runners "")
            set(listed_runners ON)
            foreach(runner ${listed})
                if(runner MATCHES "^(qemu|qemu-real|dosbox)$")
                    list(APPEND slow_runners ${runner})
                endif()
            endforeach()
        endif()
    endforeach()
    tarvik_scenario_flush()
endif()
