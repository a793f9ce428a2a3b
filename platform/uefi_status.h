// UEFI status codes, attributes and open modes as the UEFI specification spells them. On the
// real UEFI build the firmware headers define the same names with the same values.
#pragma once
#include "platform/types.h"

typedef uint64_t UefiStatus;

#define TARVIK_EFI_ERROR_BIT 0x8000000000000000ULL
#ifndef EFI_SUCCESS
#define EFI_SUCCESS          0ULL
#define EFI_UNSUPPORTED      (TARVIK_EFI_ERROR_BIT | 3)
#define EFI_BUFFER_TOO_SMALL (TARVIK_EFI_ERROR_BIT | 5)
#define EFI_DEVICE_ERROR     (TARVIK_EFI_ERROR_BIT | 7)
#define EFI_OUT_OF_RESOURCES (TARVIK_EFI_ERROR_BIT | 9)
#define EFI_NOT_FOUND        (TARVIK_EFI_ERROR_BIT | 14)
#endif
#ifndef EFI_FILE_MODE_READ
#define EFI_FILE_MODE_READ   0x0000000000000001ULL
#define EFI_FILE_MODE_WRITE  0x0000000000000002ULL
#define EFI_FILE_MODE_CREATE 0x8000000000000000ULL
#define EFI_FILE_ARCHIVE     0x0000000000000020ULL
#endif
#ifndef EFI_FILE_DIRECTORY
#define EFI_FILE_DIRECTORY 0x0000000000000010ULL
#endif
