# tarvik64-simec.efi's port file and state file, proven with a probe in QEMU (simec_probe.sh):
# the flash and the fate come back both when the program returns and when the EC switches the
# machine off under it. Only in the plain host build.
if(NOT TARVIK_SANITIZE)
    foreach(mode return off)
        add_test(NAME simec_probe.${mode}
            COMMAND bash ${CMAKE_CURRENT_LIST_DIR}/simec_probe.sh ${mode}
                ${CMAKE_SOURCE_DIR}/tools/uefi-run ${TARVIK_OUT_DIR}/test-binaries/simec-probe.efi)
        set_tests_properties(simec_probe.${mode} PROPERTIES
            ENVIRONMENT "TARVIK_OUT=${TARVIK_OUT_DIR};TARVIK_UEFI_CACHE=${CMAKE_BINARY_DIR}/uefi-run-cache"
            TIMEOUT 240 LABELS real)
    endforeach()
endif()
