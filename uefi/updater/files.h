// tarvik64's files, through the UEFI Simple File System and File protocols. Paths are UTF-16,
// from a volume's root, beginning with a backslash.
#pragma once
#include "platform/types.h"
#include "platform/uefi_file.h"
#include "platform/uefi_status.h"

namespace tarvik64 {

// The file messages always show this as their error number.
constexpr int kFileErrorNumber = 1;

// Reads the whole image file from the first volume, in the firmware's handle order, that holds
// the path. On EFI_SUCCESS *size holds the bytes read and *data a pool buffer that the caller
// frees with UefiFreePool; on any other status both are untouched and the message is printed.
// A path that names a directory is refused with EFI_UNSUPPORTED.
UefiStatus LoadImageFile(const char16_t* path, uint32_t* size, uint8_t** data);

// The root directory of the first volume the firmware reports, or null after printing why not.
// Whatever the program writes goes there.
UefiFile* OpenFirstVolume();

// Opens `path` on the first volume as a new, empty file for writing: a file already there is
// deleted and created again, so that it ends up holding only what this run writes. Null after a
// printed "Can't create file: ..." (or OpenFirstVolume's message).
UefiFile* CreateFileForWriting(const char16_t* path);

// Deletes `path` on the first volume when it is there; true when no such file is left, false
// after printing "Can't delete file: ..." (or OpenFirstVolume's message).
bool RemoveFile(const char16_t* path);

// Closes a file the program wrote; false after printing "Can not close the input file: ...".
bool CloseWrittenFile(UefiFile* file, const char16_t* path);

} // namespace tarvik64
