# The DOS build's .COM files under DOSBox: the platform's probe (start-up, screen cells,
# files, memory blocks, waits, ports, EXEC, exit status) and the shipped tarvik15.com.
# Both come from the DOS build tree into TARVIK_OUT_DIR (./dev build makes them first).
# Only the plain host build runs them; the sanitizer build has nothing to add here.
if(NOT TARVIK_SANITIZE)
    add_test(NAME dos_platform_dosbox
        COMMAND bash ${CMAKE_CURRENT_LIST_DIR}/dos_smoke.sh probe ${TARVIK_OUT_DIR}/test-binaries/dosprobe.com)
    add_test(NAME tarvik15_dosbox
        COMMAND bash ${CMAKE_CURRENT_LIST_DIR}/dos_smoke.sh tarvik15 ${TARVIK_OUT_DIR}/tarvik15.com)
    set_tests_properties(dos_platform_dosbox tarvik15_dosbox PROPERTIES TIMEOUT 90)
endif()
