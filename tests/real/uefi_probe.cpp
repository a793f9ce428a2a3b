// uefi-probe.efi: exercises the UEFI platform layer on real firmware (OVMF in QEMU) for the
// tests in uefi_smoke.sh. Its first argument picks what it does:
//   args               prints every argument, one per line
//   exit N             returns N from ShellAppMain
//   launch PATH HOW .. loads the image at PATH (from the first volume's root) and starts it
//                      with HOW = none (no shell protocol on its handle) or oldshell (the older
//                      shell interface, carrying the remaining arguments as its argv)
//   keys N             reads N keys and prints each
//   memory             runs the memory functions over overlapping and plain ranges
//   files              writes, reads back, positions in and deletes files; prints what it saw,
//                      the shell's current directory, the clock's sanity and port 0x62
// Every run starts by printing "probe main argc=N", so a run that never reached ShellAppMain
// shows none.
#include "platform/uefi/firmware.h"
#include "platform/format.h"
#include "platform/port.h"
#include "platform/uefi_console.h"
#include "platform/uefi_entry.h"
#include "platform/uefi_file.h"
#include "platform/uefi_system.h"

// The runtime's own memory functions, called by name so that the compiler keeps the calls.
extern "C" {
void* memcpy(void* destination, const void* source, size_t count);
void* memmove(void* destination, const void* source, size_t count);
void* memset(void* destination, int value, size_t count);
int memcmp(const void* left, const void* right, size_t count);
}

namespace {

bool Same(const char16_t* a, const char16_t* b) {
    while (*a != 0 && *a == *b) {
        a++;
        b++;
    }
    return *a == *b;
}

int Number(const char16_t* text) {
    int value = 0;
    while (*text >= u'0' && *text <= u'9') {
        value = value * 10 + (*text++ - u'0');
    }
    return value;
}

UefiFile* OpenRoot() {
    UefiFileSystem* fileSystem = nullptr;
    UefiFile* root = nullptr;
    if (UefiLocateFileSystem(&fileSystem) != EFI_SUCCESS ||
        UefiOpenVolume(fileSystem, &root) != EFI_SUCCESS) {
        UefiPrint(u"probe: no volume\n");
        return nullptr;
    }
    return root;
}

// Reads a whole file into pool memory the way the program loads its image.
bool ReadWholeFile(UefiFile* root, const char16_t* path, void** data, uint64_t* size) {
    UefiFile* file = nullptr;
    if (UefiFileOpen(root, &file, path, EFI_FILE_MODE_READ, 0) != EFI_SUCCESS) {
        UefiPrint(u"probe: cannot open %s\n", path);
        return false;
    }
    uint64_t infoSize = 0;
    UefiStatus status = UefiFileGetInfo(file, &infoSize, nullptr);
    UefiPrint(u"info probe status=%lX size-known=%d\n", status, infoSize > 0 ? 1 : 0);
    void* info = nullptr;
    if (status != EFI_BUFFER_TOO_SMALL || UefiAllocatePool(infoSize, &info) != EFI_SUCCESS ||
        UefiFileGetInfo(file, &infoSize, info) != EFI_SUCCESS) {
        UefiFileClose(file);
        return false;
    }
    *size = UefiFileInfoFileSize(info);
    UefiFreePool(info);
    if (UefiAllocatePool(*size, data) != EFI_SUCCESS) {
        UefiFileClose(file);
        return false;
    }
    status = UefiFileRead(file, size, *data);
    UefiFileClose(file);
    return status == EFI_SUCCESS;
}

int Launch(uint64_t argc, char16_t** argv) {
    if (argc < 4) {
        return 2;
    }
    UefiFile* root = OpenRoot();
    void* image = nullptr;
    uint64_t size = 0;
    if (root == nullptr || !ReadWholeFile(root, argv[2], &image, &size)) {
        return 2;
    }
    UefiFileClose(root);

    EFI_BOOT_SERVICES* bs = BootServices();
    EFI_HANDLE child = nullptr;
    EFI_STATUS status = bs->LoadImage(FALSE, gImageHandle, nullptr, image, size, &child);
    UefiFreePool(image);
    if (EFI_ERROR(status)) {
        UefiPrint(u"probe: LoadImage %lX\n", status);
        return 2;
    }

    bool oldShell = Same(argv[3], u"oldshell");
    EFI_SHELL_INTERFACE shell = {};
    if (oldShell) {
        static EFI_GUID loadedImageGuid = EFI_LOADED_IMAGE_PROTOCOL_GUID;
        void* loadedImage = nullptr;
        bs->HandleProtocol(child, &loadedImageGuid, &loadedImage);
        shell.ImageHandle = child;
        shell.Info = static_cast<EFI_LOADED_IMAGE*>(loadedImage);
        // The child's argv: its own name, then what follows HOW.
        argv[3] = const_cast<char16_t*>(u"CHILD.EFI");
        shell.Argv = reinterpret_cast<CHAR16**>(argv + 3);
        shell.Argc = argc - 3;
        status = bs->InstallProtocolInterface(&child, &gShellInterfaceProtocolGuid,
                                              EFI_NATIVE_INTERFACE, &shell);
        if (EFI_ERROR(status)) {
            UefiPrint(u"probe: InstallProtocolInterface %lX\n", status);
            return 2;
        }
    }
    status = bs->StartImage(child, nullptr, nullptr);
    UefiPrint(u"child status=%lX\n", status);
    if (oldShell) {
        bs->UninstallProtocolInterface(child, &gShellInterfaceProtocolGuid, &shell);
    }
    return 0;
}

int Keys(int count) {
    for (int i = 0; i < count; i++) {
        char16_t character = 0;
        uint16_t scanCode = 0;
        UefiConReadKey(&character, &scanCode);
        UefiPrint(u"key %d char=%04X scan=%04X\n", i, character, scanCode);
    }
    return 0;
}

int Sign(int value) {
    return value < 0 ? -1 : value > 0 ? 1 : 0;
}

int Memory() {
    static const char kDigits[] = "0123456789";
    char buffer[11];
    memcpy(buffer, kDigits, sizeof buffer);
    memmove(buffer + 2, buffer, 6); // destination above the source: copied from the end
    UefiPrint(u"memmove up=%a\n", buffer);
    memcpy(buffer, kDigits, sizeof buffer);
    memmove(buffer, buffer + 2, 6);
    UefiPrint(u"memmove down=%a\n", buffer);
    // After the backward copy the string instructions must run forwards again.
    memcpy(buffer, kDigits, sizeof buffer);
    memset(buffer + 1, 'x', 3);
    memmove(buffer + 5, buffer + 5, 0);
    UefiPrint(u"memset=%a\n", buffer);
    UefiPrint(u"memcmp less=%d greater=%d equal=%d empty=%d high=%d\n",
              Sign(memcmp("abc", "abd", 3)), Sign(memcmp("abd", "abc", 3)),
              Sign(memcmp("abc", "abc", 3)), Sign(memcmp("a", "b", 0)),
              Sign(memcmp("\x80", "\x7f", 1)));
    return 0;
}

int Files() {
    UefiPrint(u"cwd=%s\n", UefiShellGetCurDir());

    uint64_t volumes = 0;
    UefiHandle* handles = nullptr;
    UefiStatus status = UefiLocateFileSystemHandles(&volumes, &handles);
    UefiFileSystem* fileSystem = nullptr;
    if (status == EFI_SUCCESS && volumes > 0) {
        status = UefiHandleFileSystem(handles[0], &fileSystem);
    }
    UefiFreeHandleBuffer(handles);
    UefiPrint(u"volumes=%ld first=%lX\n", volumes, status);

    UefiFile* root = OpenRoot();
    if (root == nullptr) {
        return 2;
    }
    const uint64_t kArchiveCreate = EFI_FILE_MODE_READ | EFI_FILE_MODE_WRITE | EFI_FILE_MODE_CREATE;

    UefiFile* file = nullptr;
    status = UefiFileOpen(root, &file, u"\\OLD.TXT", EFI_FILE_MODE_READ | EFI_FILE_MODE_WRITE,
                          EFI_FILE_ARCHIVE);
    if (status == EFI_SUCCESS) {
        status = UefiFileDelete(file);
    }
    UefiPrint(u"delete old=%lX\n", status);

    static const char kData[] = "probe data 12345";
    status = UefiFileOpen(root, &file, u"\\EFI\\PROBE.TXT", kArchiveCreate, EFI_FILE_ARCHIVE);
    uint64_t written = sizeof kData - 1;
    if (status == EFI_SUCCESS) {
        status = UefiFileWrite(file, &written, kData);
        UefiFileClose(file);
    }
    UefiPrint(u"write=%lX written=%ld\n", status, written);

    void* data = nullptr;
    uint64_t size = 0;
    if (ReadWholeFile(root, u"\\EFI\\PROBE.TXT", &data, &size)) {
        char text[32] = {};
        for (uint64_t i = 0; i < size && i < sizeof text - 1; i++) {
            text[i] = static_cast<const char*>(data)[i];
        }
        UefiPrint(u"read size=%ld text=%a\n", size, text);
        UefiFreePool(data);
    }

    status = UefiFileOpen(root, &file, u"\\EFI\\PROBE.TXT", EFI_FILE_MODE_READ, 0);
    char part[5] = {};
    uint64_t partSize = 4;
    if (status == EFI_SUCCESS) {
        status = UefiFileSetPosition(file, 11);
        if (status == EFI_SUCCESS) {
            status = UefiFileRead(file, &partSize, part);
        }
        UefiFileClose(file);
    }
    UefiPrint(u"position=%lX part=%a\n", status, part);

    UefiTime now = {};
    status = UefiGetTime(&now);
    bool plausible = status == EFI_SUCCESS && now.year >= 2020 && now.month >= 1 &&
                     now.month <= 12 && now.day >= 1 && now.day <= 31 && now.hour < 24;
    UefiPrint(u"time plausible=%d\n", plausible ? 1 : 0);
    UefiStall(1000);

    UefiPrint(u"port62=%02X\n", PortRead8(0x62));
    UefiFileClose(root);
    return 0;
}

} // namespace

int ShellAppMain(uint64_t argc, char16_t** argv) {
    UefiPrint(u"probe main argc=%d\n", static_cast<int>(argc));
    if (argc < 2) {
        return 2;
    }
    if (Same(argv[1], u"args")) {
        for (uint64_t i = 0; i < argc; i++) {
            UefiPrint(u"argv[%d]=%s\n", static_cast<int>(i), argv[i]);
        }
        return 0;
    }
    if (Same(argv[1], u"exit") && argc > 2) {
        return Number(argv[2]);
    }
    if (Same(argv[1], u"launch")) {
        return Launch(argc, argv);
    }
    if (Same(argv[1], u"keys") && argc > 2) {
        return Keys(Number(argv[2]));
    }
    if (Same(argv[1], u"memory")) {
        return Memory();
    }
    if (Same(argv[1], u"files")) {
        return Files();
    }
    UefiPrint(u"probe: unknown mode %s\n", argv[1]);
    return 2;
}
