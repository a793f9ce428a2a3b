#include "uefi/updater/files.h"

#include "platform/uefi_console.h"
#include "platform/uefi_system.h"

namespace tarvik64 {

constexpr uint64_t kModeCreate = EFI_FILE_MODE_READ | EFI_FILE_MODE_WRITE | EFI_FILE_MODE_CREATE;

// LoadImageFile writes its messages in three pieces: the text, the path and the line end.
static void ReportImageError(const char16_t* text, const char16_t* path, const char16_t* end) {
    UefiConOutputString(text);
    UefiConOutputString(path);
    UefiConOutputString(end);
}

// Opens the path read-only on the first volume of the handle list that holds it; volumes that
// cannot be reached or do not hold it are passed over, and *file stays null when none does.
// Answers the status of the handle search.
static UefiStatus OpenOnAnyVolume(const char16_t* path, UefiFile** file) {
    *file = nullptr;
    uint64_t count = 0;
    UefiHandle* handles = nullptr;
    UefiStatus status = UefiLocateFileSystemHandles(&count, &handles);
    if (status != EFI_SUCCESS) {
        return status;
    }
    for (uint64_t i = 0; i < count && *file == nullptr; ++i) {
        UefiFileSystem* fileSystem = nullptr;
        UefiFile* root = nullptr;
        if (UefiHandleFileSystem(handles[i], &fileSystem) != EFI_SUCCESS ||
            UefiOpenVolume(fileSystem, &root) != EFI_SUCCESS) {
            continue;
        }
        UefiFile* opened = nullptr;
        if (UefiFileOpen(root, &opened, path, EFI_FILE_MODE_READ, 0) == EFI_SUCCESS) {
            *file = opened;
        }
        UefiFileClose(root);
    }
    UefiFreeHandleBuffer(handles);
    return EFI_SUCCESS;
}

// The file's size from its EFI_FILE_INFO record, asked for twice: once for the record's size,
// once for the record itself. A directory opens like a file and has a size too (its entry
// table), but its data are entry records, not an image: it is refused here.
static UefiStatus ReadFileSize(UefiFile* file, const char16_t* path, uint32_t* size) {
    uint64_t infoSize = 0;
    // Without a buffer the only useful answer is the size the record needs.
    if (UefiFileGetInfo(file, &infoSize, nullptr) != EFI_BUFFER_TOO_SMALL) {
        ReportImageError(u"Can not obtain file size info for input file: ", path, u"\n\r");
        return EFI_DEVICE_ERROR;
    }
    void* info = nullptr;
    if (UefiAllocatePool(infoSize, &info) != EFI_SUCCESS) {
        ReportImageError(u"Can not allocate enough memory for input file: ", path, u".\n\r");
        return EFI_OUT_OF_RESOURCES;
    }
    if (UefiFileGetInfo(file, &infoSize, info) != EFI_SUCCESS) {
        UefiFreePool(info);
        ReportImageError(u"Can not obtain file data for input file: ", path, u".\n\r");
        return EFI_DEVICE_ERROR;
    }
    bool directory = (UefiFileInfoAttribute(info) & EFI_FILE_DIRECTORY) != 0;
    // The flash holds at most 256 KB; files of 4 GB or more are not images and are cut here.
    *size = (uint32_t)UefiFileInfoFileSize(info);
    UefiFreePool(info);
    if (directory) {
        ReportImageError(u"The input file is a directory, not an image: ", path, u".\n\r");
        return EFI_UNSUPPORTED;
    }
    return EFI_SUCCESS;
}

// A read may deliver less than it was asked for: reads on until the whole file is in. False
// when the file cannot be read whole, since its missing tail would be flashed as 0xFF and
// verified as such.
static bool ReadWholeFile(UefiFile* file, uint32_t fileSize, uint8_t* buffer) {
    uint32_t loaded = 0;
    while (loaded < fileSize) {
        uint64_t length = fileSize - loaded;
        if (UefiFileRead(file, &length, buffer + loaded) != EFI_SUCCESS || length == 0) {
            return false;
        }
        // Read never gives more than it was asked for.
        loaded += length < fileSize - loaded ? (uint32_t)length : fileSize - loaded;
    }
    return true;
}

UefiStatus LoadImageFile(const char16_t* path, uint32_t* size, uint8_t** data) {
    UefiFile* file = nullptr;
    UefiStatus status = OpenOnAnyVolume(path, &file);
    if (status != EFI_SUCCESS) {
        return status; // the handle search itself failed: nothing to say about the file
    }
    if (file == nullptr) {
        ReportImageError(u"Can not open the input file:", path, u"\n\r");
        return EFI_NOT_FOUND;
    }

    uint32_t fileSize = 0;
    void* buffer = nullptr;
    const char16_t* failure = nullptr; // said once the file is closed
    status = ReadFileSize(file, path, &fileSize);
    if (status == EFI_SUCCESS && UefiAllocatePool(fileSize, &buffer) != EFI_SUCCESS) {
        failure = u"Can not allocate a buffer for input file: ";
        status = EFI_OUT_OF_RESOURCES;
    }
    if (status == EFI_SUCCESS && !ReadWholeFile(file, fileSize, (uint8_t*)buffer)) {
        UefiFreePool(buffer);
        failure = u"Can not read the input file: ";
        status = EFI_DEVICE_ERROR;
    }
    // The one close of the image file, on every path that opened it.
    bool closed = UefiFileClose(file) == EFI_SUCCESS;
    if (failure != nullptr) {
        ReportImageError(failure, path, u".\n\r");
    }
    if (status != EFI_SUCCESS) {
        return status;
    }
    if (!closed) {
        UefiFreePool(buffer);
        ReportImageError(u"Can not close the file input file: ", path, u".\n\r");
        return EFI_DEVICE_ERROR;
    }
    *size = fileSize;
    *data = (uint8_t*)buffer;
    return EFI_SUCCESS;
}

UefiFile* OpenFirstVolume() {
    UefiFileSystem* fileSystem = nullptr;
    if (UefiLocateFileSystem(&fileSystem) != EFI_SUCCESS) {
        UefiPrint(u"Can't create file protocal (Err. No. : %d)\n", kFileErrorNumber);
        return nullptr;
    }
    UefiFile* root = nullptr;
    if (UefiOpenVolume(fileSystem, &root) != EFI_SUCCESS) {
        UefiPrint(u"Can't OpenVolume (Err. No. : %d)\n", kFileErrorNumber);
        return nullptr;
    }
    return root;
}

// Deletes the file at `path` when the volume holds one; true when none is there afterwards.
// Only what exists is deleted: on a volume that refuses to delete, a new name is still free.
static bool DeleteIfPresent(UefiFile* root, const char16_t* path) {
    UefiFile* file = nullptr;
    UefiStatus status =
        UefiFileOpen(root, &file, path, EFI_FILE_MODE_READ | EFI_FILE_MODE_WRITE, 0);
    if (status == EFI_NOT_FOUND) {
        return true;
    }
    return status == EFI_SUCCESS && UefiFileDelete(file) == EFI_SUCCESS;
}

UefiFile* CreateFileForWriting(const char16_t* path) {
    UefiFile* root = OpenFirstVolume();
    if (root == nullptr) {
        return nullptr;
    }
    // Open with create keeps an existing file's contents: delete it and create it anew.
    UefiFile* file = nullptr;
    bool created = DeleteIfPresent(root, path) &&
                   UefiFileOpen(root, &file, path, kModeCreate, EFI_FILE_ARCHIVE) == EFI_SUCCESS;
    UefiFileClose(root);
    if (!created) {
        UefiPrint(u"Can't create file: %s, (Err. No. :%d)\n", path, kFileErrorNumber);
        return nullptr;
    }
    return file;
}

bool RemoveFile(const char16_t* path) {
    UefiFile* root = OpenFirstVolume();
    if (root == nullptr) {
        return false;
    }
    bool removed = DeleteIfPresent(root, path);
    UefiFileClose(root);
    if (!removed) {
        UefiPrint(u"Can't delete file: %s, (Err. No. :%d)\n", path, kFileErrorNumber);
    }
    return removed;
}

bool CloseWrittenFile(UefiFile* file, const char16_t* path) {
    if (UefiFileClose(file) != EFI_SUCCESS) {
        UefiPrint(u"Can not close the input file: %s, (Err. No.: %d)\n", path, kFileErrorNumber);
        return false;
    }
    return true;
}

} // namespace tarvik64
