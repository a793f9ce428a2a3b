# tarvik64-simec.efi in QEMU (burnin.sh): the read-out to its dated file, the burn-in loop of
# tools/burn-in followed through four boots (the set-up and three passes), and one that stops.
# Only in the plain host build.
if(NOT TARVIK_SANITIZE)
    foreach(mode readout burnin burnin-stops)
        add_test(NAME uefi_burnin.${mode}
            COMMAND bash ${CMAKE_CURRENT_LIST_DIR}/burnin.sh ${mode}
                ${CMAKE_SOURCE_DIR}/tools/uefi-run ${TARVIK_OUT_DIR}/tarvik64-simec.efi)
        set_tests_properties(uefi_burnin.${mode} PROPERTIES
            ENVIRONMENT "TARVIK_OUT=${TARVIK_OUT_DIR};TARVIK_UEFI_CACHE=${CMAKE_BINARY_DIR}/uefi-run-cache"
            TIMEOUT 600 LABELS real)
    endforeach()
endif()
