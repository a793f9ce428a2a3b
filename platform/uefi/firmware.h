// What the UEFI platform files share: the firmware's own headers, the image handle and tables
// that efi_main received, and the protocol GUIDs. Only platform/uefi includes this.
#pragma once

// The firmware headers come first: they declare the fixed-width types the project's headers
// reuse, and they carry no C++ linkage guards of their own.
extern "C" {
#include <efi.h>
#include <efishell.h>
#include <efishellintf.h>
}

#include "platform/types.h"

// The older shell's environment protocol (the EFI 1.1 shell and its successors before the UEFI
// Shell). Only the members up to CurDir are declared; the rest of the table is never reached.
#define TARVIK_SHELL_ENVIRONMENT_GUID                                                              \
    {                                                                                              \
        0x47c7b221, 0xc42a, 0x11d2, {                                                              \
            0x8e, 0x57, 0x00, 0xa0, 0xc9, 0x69, 0x72, 0x3b                                         \
        }                                                                                          \
    }

struct ShellEnvironment {
    void* execute;
    void* addCmd;
    void* addProt;
    void* getProt;
    // The current directory of the given volume, or of the current volume for NULL.
    CHAR16*(EFIAPI* CurDir)(CHAR16* deviceName);
};

extern EFI_HANDLE gImageHandle;
extern EFI_SYSTEM_TABLE* gSystemTable;

inline EFI_BOOT_SERVICES* BootServices() {
    return gSystemTable->BootServices;
}

extern EFI_GUID gShellParametersProtocolGuid;
extern EFI_GUID gShellInterfaceProtocolGuid;
extern EFI_GUID gShellProtocolGuid;
extern EFI_GUID gShellEnvironmentGuid;
extern EFI_GUID gSimpleFileSystemProtocolGuid;
extern EFI_GUID gFileInfoGuid;

// The project's strings are char16_t, the firmware's CHAR16 (a 16-bit integer): same bits.
inline CHAR16* FirmwareString(const char16_t* text) {
    return reinterpret_cast<CHAR16*>(const_cast<char16_t*>(text));
}
