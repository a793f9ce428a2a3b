# tarvik64.efi and uefi-probe.efi from the UEFI build, run in OVMF's shell under QEMU
# (tools/uefi-run). Only in the plain host build: the sanitizers have nothing to add to a run in
# an emulator. The cases are separate tests so that ctest runs their QEMU boots side by side.
if(NOT TARVIK_SANITIZE)
    foreach(case tarvik64 platform-args no-shell old-shell exit-code memory files keys)
        add_test(NAME uefi_smoke.${case}
            COMMAND bash ${CMAKE_CURRENT_LIST_DIR}/uefi_smoke.sh ${case}
                ${CMAKE_SOURCE_DIR}/tools/uefi-run ${TARVIK_OUT_DIR}/tarvik64.efi
                ${TARVIK_OUT_DIR}/test-binaries/uefi-probe.efi ${CMAKE_BINARY_DIR}/uefi-smoke)
        set_tests_properties(uefi_smoke.${case} PROPERTIES
            ENVIRONMENT TARVIK_UEFI_CACHE=${CMAKE_BINARY_DIR}/uefi-run-cache
            TIMEOUT 240 LABELS real)
    endforeach()
endif()
