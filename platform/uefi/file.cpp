// Files through the Simple File System protocol and the File protocol of an opened volume.
#include "platform/uefi/firmware.h"
#include "platform/uefi_file.h"

namespace {

// Carries file requests to the firmware's protocols and returns its status unchanged. The usual
// path is to find a file system, open its volume for a root directory, open files relative to
// that, and close each handle when done. The project's handle types are the firmware's own
// pointers under another name, so the two helpers here only cast. Calls that hand out a pointer
// set it to null on failure.
EFI_FILE_IO_INTERFACE* FileSystemOf(UefiFileSystem* fileSystem) {
    return reinterpret_cast<EFI_FILE_IO_INTERFACE*>(fileSystem);
}

EFI_FILE_HANDLE FileOf(UefiFile* file) {
    return reinterpret_cast<EFI_FILE_HANDLE>(file);
}

} // namespace

UefiStatus UefiLocateFileSystemHandles(uint64_t* count, UefiHandle** handles) {
    // The firmware fills locals of its own types, and the caller's outputs are set from them
    // afterwards, so a failure gives count 0 and a null list. On success the list is pool memory
    // that the caller releases with UefiFreeHandleBuffer.
    UINTN found = 0;
    EFI_HANDLE* buffer = nullptr;
    EFI_STATUS status = BootServices()->LocateHandleBuffer(
        ByProtocol, &gSimpleFileSystemProtocolGuid, nullptr, &found, &buffer);
    *count = EFI_ERROR(status) ? 0 : found;
    *handles = EFI_ERROR(status) ? nullptr : buffer;
    return status;
}

void UefiFreeHandleBuffer(UefiHandle* handles) {
    // Lets a caller pass on the null list left by a failed lookup.
    if (handles != nullptr) {
        BootServices()->FreePool(handles);
    }
}

UefiStatus UefiHandleFileSystem(UefiHandle handle, UefiFileSystem** fileSystem) {
    void* interface = nullptr;
    EFI_STATUS status =
        BootServices()->HandleProtocol(handle, &gSimpleFileSystemProtocolGuid, &interface);
    *fileSystem = EFI_ERROR(status) ? nullptr : static_cast<UefiFileSystem*>(interface);
    return status;
}

UefiStatus UefiLocateFileSystem(UefiFileSystem** fileSystem) {
    void* interface = nullptr;
    EFI_STATUS status =
        BootServices()->LocateProtocol(&gSimpleFileSystemProtocolGuid, nullptr, &interface);
    *fileSystem = EFI_ERROR(status) ? nullptr : static_cast<UefiFileSystem*>(interface);
    return status;
}

UefiStatus UefiOpenVolume(UefiFileSystem* fileSystem, UefiFile** root) {
    // The root is an open file handle like any other and needs its own UefiFileClose.
    EFI_FILE_HANDLE handle = nullptr;
    EFI_STATUS status = FileSystemOf(fileSystem)->OpenVolume(FileSystemOf(fileSystem), &handle);
    *root = EFI_ERROR(status) ? nullptr : reinterpret_cast<UefiFile*>(handle);
    return status;
}

UefiStatus UefiFileOpen(UefiFile* directory, UefiFile** file, const char16_t* path, uint64_t mode,
                        uint64_t attributes) {
    EFI_FILE_HANDLE handle = nullptr;
    EFI_STATUS status =
        FileOf(directory)->Open(FileOf(directory), &handle, FirmwareString(path), mode, attributes);
    *file = EFI_ERROR(status) ? nullptr : reinterpret_cast<UefiFile*>(handle);
    return status;
}

UefiStatus UefiFileRead(UefiFile* file, uint64_t* size, void* buffer) {
    // The firmware expects a UINTN, whose width follows the platform, so the size goes through a
    // local. It enters as the buffer's capacity and comes back as the bytes read; 0 with success
    // means end of file.
    UINTN length = *size;
    EFI_STATUS status = FileOf(file)->Read(FileOf(file), &length, buffer);
    *size = length;
    return status;
}

UefiStatus UefiFileWrite(UefiFile* file, uint64_t* size, const void* buffer) {
    UINTN length = *size;
    // The protocol declares its buffer non-const although a write only reads from it.
    EFI_STATUS status = FileOf(file)->Write(FileOf(file), &length, const_cast<void*>(buffer));
    *size = length;
    return status;
}

UefiStatus UefiFileSetPosition(UefiFile* file, uint64_t position) {
    return FileOf(file)->SetPosition(FileOf(file), position);
}

UefiStatus UefiFileGetInfo(UefiFile* file, uint64_t* size, void* buffer) {
    // The size is copied back even on an error, because a caller probing with a small buffer needs
    // it to allocate the right amount.
    UINTN length = *size;
    EFI_STATUS status = FileOf(file)->GetInfo(FileOf(file), &gFileInfoGuid, &length, buffer);
    *size = length;
    return status;
}

uint64_t UefiFileInfoFileSize(const void* info) {
    // The record must come from a successful UefiFileGetInfo; nothing is checked here.
    return static_cast<const EFI_FILE_INFO*>(info)->FileSize;
}

uint64_t UefiFileInfoAttribute(const void* info) {
    return static_cast<const EFI_FILE_INFO*>(info)->Attribute;
}

UefiStatus UefiFileDelete(UefiFile* file) {
    return FileOf(file)->Delete(FileOf(file));
}

UefiStatus UefiFileClose(UefiFile* file) {
    return FileOf(file)->Close(FileOf(file));
}
