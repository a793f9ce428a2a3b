// The protocol and information GUIDs the UEFI platform files pass to the firmware, made from
// the firmware headers' definitions. Plain constant-initialised records: nothing runs at load.
#include "platform/uefi/firmware.h"

EFI_GUID gShellParametersProtocolGuid = EFI_SHELL_PARAMETERS_PROTOCOL_GUID;
EFI_GUID gShellInterfaceProtocolGuid = SHELL_INTERFACE_PROTOCOL_GUID;
EFI_GUID gShellProtocolGuid = EFI_SHELL_PROTOCOL_GUID;
EFI_GUID gShellEnvironmentGuid = TARVIK_SHELL_ENVIRONMENT_GUID;
EFI_GUID gSimpleFileSystemProtocolGuid = EFI_SIMPLE_FILE_SYSTEM_PROTOCOL_GUID;
EFI_GUID gFileInfoGuid = EFI_FILE_INFO_ID;
