// UEFI Simple File System and File protocols. Paths are UTF-16, from a volume's root.
#pragma once
#include "platform/types.h"
#include "platform/uefi_status.h"

struct UefiFileSystem; // an EFI_SIMPLE_FILE_SYSTEM_PROTOCOL instance
struct UefiFile;       // an EFI_FILE_PROTOCOL instance
typedef void* UefiHandle;

// LocateHandleBuffer(ByProtocol, SimpleFileSystem): the handles in the firmware's order.
UefiStatus UefiLocateFileSystemHandles(uint64_t* count, UefiHandle** handles);
void UefiFreeHandleBuffer(UefiHandle* handles);
// HandleProtocol(handle, SimpleFileSystem).
UefiStatus UefiHandleFileSystem(UefiHandle handle, UefiFileSystem** fileSystem);
// LocateProtocol(SimpleFileSystem): the first instance.
UefiStatus UefiLocateFileSystem(UefiFileSystem** fileSystem);
UefiStatus UefiOpenVolume(UefiFileSystem* fileSystem, UefiFile** root);

UefiStatus UefiFileOpen(UefiFile* directory, UefiFile** file, const char16_t* path, uint64_t mode,
                        uint64_t attributes);
UefiStatus UefiFileRead(UefiFile* file, uint64_t* size, void* buffer);
UefiStatus UefiFileWrite(UefiFile* file, uint64_t* size, const void* buffer);
UefiStatus UefiFileSetPosition(UefiFile* file, uint64_t position);
// GetInfo(EFI_FILE_INFO_ID). With *size too small it answers EFI_BUFFER_TOO_SMALL and sets
// *size to the size needed.
UefiStatus UefiFileGetInfo(UefiFile* file, uint64_t* size, void* buffer);
// The FileSize field of an EFI_FILE_INFO record that GetInfo filled.
uint64_t UefiFileInfoFileSize(const void* info);
// Its Attribute field (EFI_FILE_DIRECTORY, EFI_FILE_ARCHIVE, ...).
uint64_t UefiFileInfoAttribute(const void* info);
UefiStatus UefiFileDelete(UefiFile* file); // closes the file too
UefiStatus UefiFileClose(UefiFile* file);
