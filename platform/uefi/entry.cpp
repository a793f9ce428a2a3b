// The application entry: the image's entry point as the firmware calls it. It keeps the image
// handle and the system table for the other platform files, fetches the command line from the
// shell that started the image and hands it to ShellAppMain.
#include "platform/uefi/firmware.h"
#include "platform/uefi_entry.h"

EFI_HANDLE gImageHandle;
EFI_SYSTEM_TABLE* gSystemTable;

namespace {

// The UEFI Shell installs its parameters protocol on the image it starts; the older shell put
// its interface protocol there instead. Either carries argc and argv.
bool FetchCommandLine(UINTN* argc, CHAR16*** argv) {
    void* interface = nullptr;
    EFI_STATUS status =
        BootServices()->OpenProtocol(gImageHandle, &gShellParametersProtocolGuid, &interface,
                                     gImageHandle, nullptr, EFI_OPEN_PROTOCOL_GET_PROTOCOL);
    if (!EFI_ERROR(status) && interface != nullptr) {
        EFI_SHELL_PARAMETERS_PROTOCOL* parameters =
            static_cast<EFI_SHELL_PARAMETERS_PROTOCOL*>(interface);
        *argc = parameters->Argc;
        *argv = parameters->Argv;
        return true;
    }
    interface = nullptr;
    status = BootServices()->OpenProtocol(gImageHandle, &gShellInterfaceProtocolGuid, &interface,
                                          gImageHandle, nullptr, EFI_OPEN_PROTOCOL_GET_PROTOCOL);
    if (!EFI_ERROR(status) && interface != nullptr) {
        EFI_SHELL_INTERFACE* shell = static_cast<EFI_SHELL_INTERFACE*>(interface);
        *argc = shell->Argc;
        *argv = shell->Argv;
        return true;
    }
    return false;
}

} // namespace

extern "C" EFI_STATUS EFIAPI efi_main(EFI_HANDLE imageHandle, EFI_SYSTEM_TABLE* systemTable) {
    gImageHandle = imageHandle;
    gSystemTable = systemTable;

    UINTN argc = 0;
    CHAR16** argv = nullptr;
    // Started by anything but a shell there is no command line to work from.
    if (!FetchCommandLine(&argc, &argv)) {
        return EFI_UNSUPPORTED;
    }
    int result = ShellAppMain(argc, reinterpret_cast<char16_t**>(argv));
    return result == 0 ? EFI_SUCCESS : EFI_UNSUPPORTED;
}
