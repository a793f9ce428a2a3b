#include "uefi/updater/rom_dump.h"

#include <stdarg.h>

#include "platform/format.h"
#include "platform/uefi_console.h"
#include "platform/uefi_file.h"
#include "uefi/ecflash/ec_commands.h"
#include "uefi/ecflash/ec_port.h"
#include "uefi/ecflash/flash_ops.h"
#include "uefi/ecflash/rom_read.h"
#include "uefi/updater/console.h"
#include "uefi/updater/files.h"
#include "uefi/updater/options.h"

namespace tarvik64 {

static void FormatInto(char16_t* out, size_t size, const char16_t* format, ...) {
    va_list args;
    va_start(args, format);
    UefiFormat(out, size, format, args);
    va_end(args);
}

static uint32_t Length(const char16_t* text) {
    uint32_t n = 0;
    while (text[n] != 0) {
        ++n;
    }
    return n;
}

bool BuildRomDumpName(char16_t (&name)[kImagePathChars], const char16_t* currentDirectory,
                      const UefiTime& now) {
    // The name is taken from the volume root: the directory from its first backslash on.
    const char16_t* directory = currentDirectory;
    while (directory != nullptr && *directory != 0 && *directory != u'\\') {
        ++directory;
    }
    if (directory == nullptr || *directory == 0) {
        directory = u"\\";
    }
    const bool atRoot = directory[1] == 0;
    const char16_t* format =
        atRoot ? u"%sECRom%02d%02d%02d%02d.bin" : u"%s\\ECRom%02d%02d%02d%02d.bin";
    const uint32_t nameChars = (atRoot ? 0 : 1) + 17; // "ECRom" + 8 digits + ".bin"
    if (Length(directory) + nameChars >= kImagePathChars) {
        return false;
    }
    FormatInto(name, kImagePathChars, format, directory, (int)now.month, (int)now.day,
               (int)now.hour, (int)now.minute);
    return true;
}

void DumpRomToFile() {
    const uint32_t blocks = (uint32_t)gOptions.romSizeCode;
    const uint64_t bytes = (uint64_t)blocks * kFlashBlockBytes;

    // A clock that cannot be read names the file with zeros rather than stopping the read-out.
    UefiTime now = {};
    UefiGetTime(&now);
    static char16_t name[kImagePathChars];
    if (!BuildRomDumpName(name, UefiShellGetCurDir(), now)) {
        UefiPrint(u"Can't create file: %s, (Err. No. :%d)\n", UefiShellGetCurDir(),
                  kFileErrorNumber);
        return;
    }

    UefiFile* file = CreateFileForWriting(name);
    if (file == nullptr) {
        return; // the volume's or the file's message was printed
    }
    // The part, and one block more for the read that checks each block.
    void* buffer = nullptr;
    if (UefiAllocatePool(bytes + kFlashBlockBytes, &buffer) != EFI_SUCCESS) {
        UefiPrint(u"Can't create %dK buffer memory for read/write\n", (int)(blocks * 64));
        CloseWrittenFile(file, name);
        return;
    }

    EcWriteCommand(kEcCommandFlashEntry1);
    EcWriteCommand(kEcCommandFlashEntry2);
    UefiPrint(u"It get data to buufer, then write to file\n");
    uint8_t* data = (uint8_t*)buffer;
    uint8_t* spare = data + bytes;
    uint32_t lostBlocks = 0;
    for (uint32_t block = 0; block < blocks; ++block) {
        const BlockRead read =
            RomReadBlockChecked((uint8_t)block, data + (uint64_t)block * kFlashBlockBytes, spare);
        if (read != kBlockInStep) {
            // The file keeps whatever the data port gave, so the block must be named here.
            ++lostBlocks;
            UefiConSetAttribute(kAttrWhiteOnRed);
            UefiPrint(read == kBlockNotAnswered
                          ? u"Block %d: the EC did not answer; these 64 KB of the file are not "
                            u"the flash"
                          : u"Block %d: the EC read it back differently each time; these 64 KB "
                            u"of the file are not the flash",
                      (int)block);
            UefiConSetAttribute(kAttrWhiteOnBlack);
            UefiPrint(u"\n");
        }
    }
    EcWriteCommand(kEcCommandFlashExit);
    if (lostBlocks != 0) {
        UefiConSetAttribute(kAttrWhiteOnRed);
        UefiPrint(u"The file is no copy of the flash: %d of %d blocks could not be read",
                  (int)lostBlocks, (int)blocks);
        UefiConSetAttribute(kAttrWhiteOnBlack);
        UefiPrint(u"\n");
    }

    UefiPrint(u"Waitting to write data to the input file : %s", name);
    uint64_t written = bytes;
    // A write that stops short leaves a file that is not the read-out, so it counts as failed.
    if (UefiFileWrite(file, &written, buffer) != EFI_SUCCESS || written != bytes) {
        UefiPrint(u"Can't write data to file: %s, (Err. No. :%d)\n", name, kFileErrorNumber);
    }
    CloseWrittenFile(file, name);
    UefiFreePool(buffer);
}

} // namespace tarvik64
