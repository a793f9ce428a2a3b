// UEFI Simple File System and File protocols over the simulated notebook's volumes, each a
// host directory, in handle order. Names match case-insensitively as on FAT; Open with
// EFI_FILE_MODE_CREATE opens an existing file as it is (no truncation), as real firmware does.
// A directory opens read-only like a file, as on the FAT driver: its information carries
// EFI_FILE_DIRECTORY and the size of its entry table, and Read gives one EFI_FILE_INFO record
// per entry.
#include <dirent.h>
#include <fcntl.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "sim/board/calendar.h"
#include "platform/uefi_file.h"
#include "platform/hosted/hosted_state.h"

// One volume's file system. Its address also serves as the volume's UefiHandle. It holds just the
// index, so directory and faults are read from the configuration at each use.
struct UefiFileSystem {
    size_t volume;
};

// An open file or directory. It is in SimHostState::uefiFiles from NewFile to FreeFile, and
// Checked relies on that. A file uses `fd` and `position`; a directory uses `entries` and
// `nextEntry`.
struct UefiFile {
    size_t volume;
    std::vector<std::string> path; // components from the volume root, as found on disk
    bool directory;
    // -1 for a directory, which is read through its list of names.
    int fd;
    uint64_t mode;
    // Offset of the next read or write, kept here because pread and pwrite do not move the
    // descriptor's own.
    uint64_t position;
    std::vector<std::string> entries; // a directory's names, for Read
    // Index of the entry the next Read describes; at entries.size() the listing is at its end.
    size_t nextEntry;
};

namespace {

const UefiStatus kInvalidParameter = TARVIK_EFI_ERROR_BIT | 2;
const UefiStatus kAccessDenied = TARVIK_EFI_ERROR_BIT | 15;
// A warning, so without the error bit: a caller that tests only for errors takes it as success.
const UefiStatus kWarnDeleteFailure = 2;
const uint64_t kAttributeDirectory = EFI_FILE_DIRECTORY;
const uint64_t kFileInfoHeader = 80; // EFI_FILE_INFO up to FileName
// A FAT directory is a table of 32-byte entries ("." and ".." included in a subdirectory) held
// in whole clusters; the FAT driver reports the clusters' size as the directory's FileSize.
const uint64_t kFatEntryBytes = 32;
const uint64_t kFatClusterBytes = 2048;

// Adds 2 for "." and ".." and rounds up to whole clusters. 10 names make 12 entries, 384 bytes, so
// 2048; 63 names make 65 entries, 2080 bytes, so 4096.
uint64_t DirectorySize(const std::string& hostPath) {
    uint64_t entries = SimListDirectory(hostPath).size() + 2;
    uint64_t clusters = (entries * kFatEntryBytes + kFatClusterBytes - 1) / kFatClusterBytes;
    return clusters * kFatClusterBytes;
}

// An empty path gives the volume's root directory.
std::string HostPath(SimMachine& m, size_t volume, const std::vector<std::string>& path) {
    std::string out = m.config.volumes[volume].hostDirectory;
    for (const std::string& p : path) {
        out += "/" + p;
    }
    return out;
}

// With a short-read or short-write fault a transfer moves at most half of what was asked, as
// a device that gives up part-way would; the caller sees the smaller size.
size_t ShortenedSize(uint64_t size, bool shorten) {
    // Rounded up, so a one-byte transfer still moves its byte.
    return shorten ? (size_t)((size + 1) / 2) : (size_t)size;
}

const SimVolumeFaults& Faults(SimMachine& m, size_t volume) {
    return m.config.volumes[volume].faults;
}

// Looks the pointer up without following it, so one that is already closed is caught before its
// fields are read. Callers use the result at once and count on SimEndRun not returning.
UefiFile* Checked(SimMachine& m, UefiFile* file) {
    if (SimHosted(m).uefiFiles.count(file) == 0) {
        SimEndRun(m, SimEndFault, "a UEFI file protocol call on a file that is not open");
    }
    return file;
}

// The entry of `directory` whose name equals `name` ignoring case.
bool FindEntry(const std::string& directory, const std::string& name, std::string* found) {
    // The first match in directory order wins, and `found` gets the spelling on disk. A directory
    // that cannot be opened counts as having no such entry.
    DIR* d = opendir(directory.c_str());
    if (d == nullptr) {
        return false;
    }
    bool hit = false;
    while (dirent* e = readdir(d)) {
        if (strcasecmp(e->d_name, name.c_str()) == 0) {
            *found = e->d_name;
            hit = true;
            break;
        }
    }
    closedir(d);
    return hit;
}

// A path that does not exist counts as no directory.
bool IsDirectory(const std::string& hostPath) {
    struct stat st;
    return stat(hostPath.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Takes over `fd`, which FreeFile closes. A directory's names are listed here once, so later
// changes on disk show only after UefiFileSetPosition goes back to 0.
UefiFile* NewFile(SimMachine& m, size_t volume, const std::vector<std::string>& path,
                  bool directory, int fd, uint64_t mode) {
    UefiFile* f = new UefiFile{volume, path, directory, fd, mode, 0, {}, 0};
    if (directory) {
        f->entries = SimListDirectory(HostPath(m, volume, path));
    }
    SimHosted(m).uefiFiles.insert(f);
    return f;
}

// Closes, unregisters and deletes; `f` must not be used afterwards, so callers copy what they
// still need first.
void FreeFile(SimMachine& m, UefiFile* f) {
    if (f->fd >= 0) {
        close(f->fd);
    }
    SimHosted(m).uefiFiles.erase(f);
    delete f;
}

// Adds objects until there is one per volume, so an object's place in the list equals its volume
// index. With one present and three volumes it adds indexes 1 and 2. Existing objects stay, and so
// do the pointers handed out.
void BuildFileSystems(SimMachine& m) {
    while (SimHosted(m).fileSystems.size() < m.config.volumes.size()) {
        SimHosted(m).fileSystems.push_back(new UefiFileSystem{SimHosted(m).fileSystems.size()});
    }
}

// Compares addresses only, so any pointer may be passed in. The volume test turns away an object
// whose volume is no longer configured.
UefiFileSystem* CheckedFileSystem(SimMachine& m, void* p) {
    for (UefiFileSystem* fs : SimHosted(m).fileSystems) {
        if (fs == p && fs->volume < m.config.volumes.size()) {
            return fs;
        }
    }
    return nullptr;
}

// Writes a 16-byte EFI_TIME: the year in the first two bytes, then one byte each from month to
// second. The nanoseconds, time zone and daylight fields stay zero.
void PutTime(uint8_t* at, const SimCalendar& c) {
    std::memset(at, 0, 16);
    std::memcpy(at, &c.year, 2);
    at[2] = c.month;
    at[3] = c.day;
    at[4] = c.hour;
    at[5] = c.minute;
    at[6] = c.second;
}

// Fills an EFI_FILE_INFO for `hostPath` named `name`; answers the size it needs.
UefiStatus FileInfo(SimMachine& m, const std::string& hostPath, const std::string& name,
                    uint64_t* size, void* buffer) {
    std::u16string wide = SimUtf16(name);
    // The name is stored in UTF-16 with its terminator: "A.TXT" needs 80 + 6 * 2 = 92 bytes.
    uint64_t needed = kFileInfoHeader + (wide.size() + 1) * 2;
    // The needed size is handed back, so a caller can ask with size 0, allocate and call again.
    if (*size < needed || buffer == nullptr) {
        *size = needed;
        return EFI_BUFFER_TOO_SMALL;
    }
    struct stat st;
    if (stat(hostPath.c_str(), &st) != 0) {
        return EFI_DEVICE_ERROR;
    }
    uint8_t* out = static_cast<uint8_t*>(buffer);
    std::memset(out, 0, (size_t)needed);
    uint64_t fileSize = S_ISDIR(st.st_mode) ? DirectorySize(hostPath) : (uint64_t)st.st_size;
    // Rounded up to 512-byte sectors: 513 gives 1024, and 0 stays 0.
    uint64_t physical = (fileSize + 511) / 512 * 512;
    uint64_t attribute = S_ISDIR(st.st_mode) ? kAttributeDirectory : EFI_FILE_ARCHIVE;
    // The offsets are those of EFI_FILE_INFO: the sizes at 0, 8 and 16, three times from 24, the
    // attribute at 72, the name at 80. memcpy puts no alignment demand on the caller's buffer.
    std::memcpy(out + 0, &needed, 8);
    std::memcpy(out + 8, &fileSize, 8);
    std::memcpy(out + 16, &physical, 8);
    // All three times are the simulated present, not the host file's, so a run does not depend on
    // host timestamps.
    SimCalendar c = SimCalendarNow(m);
    PutTime(out + 24, c);
    PutTime(out + 40, c);
    PutTime(out + 56, c);
    std::memcpy(out + 72, &attribute, 8);
    std::memcpy(out + 80, wide.c_str(), (wide.size() + 1) * 2);
    *size = needed;
    return EFI_SUCCESS;
}

} // namespace

// Closes whatever the last run left open and counts it in m.run.
void SimHostedCloseAll(SimMachine& m) {
    // Checked first because SimHosted would create the state just to empty it.
    if (m.platform == nullptr) {
        return;
    }
    SimHostState& h = SimHosted(m);
    // Counted before the lists are emptied below.
    m.run.filesLeftOpen += (uint32_t)(h.dosFiles.size() + h.uefiFiles.size());
    for (auto& f : h.dosFiles) {
        close(f.second.fd);
    }
    h.dosFiles.clear();
    // FreeFile takes the entry out of the set, so the loop picks the first one anew instead of
    // stepping an iterator.
    while (!h.uefiFiles.empty()) {
        FreeFile(m, *h.uefiFiles.begin());
    }
    m.run.blocksLeftAllocated += (uint32_t)(h.dosBlocks.size() + h.pools.size());
    h.dosBlocks.clear();
    h.dosBlockBytes = 0;
    // It may point into the blocks just destroyed.
    h.lastFarBlock = nullptr;
    for (auto& p : h.pools) {
        std::free(p.first);
    }
    h.pools.clear();
    // These are freed but not counted as blocks left allocated. They came from new[] of
    // UefiHandle, so they are deleted as that type.
    for (void* b : h.handleBuffers) {
        delete[] static_cast<UefiHandle*>(b);
    }
    h.handleBuffers.clear();
    // BuildFileSystems makes new ones when next needed, so a file system pointer does not outlive
    // this call.
    for (UefiFileSystem* fs : h.fileSystems) {
        delete fs;
    }
    h.fileSystems.clear();
}

// Hands out one handle per volume in configuration order. The list belongs to the caller until
// UefiFreeHandleBuffer; a refused allocation leaves both outputs unset.
UefiStatus UefiLocateFileSystemHandles(uint64_t* count, UefiHandle** handles) {
    SimMachine& m = SimNeed();
    BuildFileSystems(m);
    if (m.config.volumes.empty()) {
        *count = 0;
        *handles = nullptr;
        return EFI_NOT_FOUND;
    }
    if (!SimAllocationAllowed(m, m.config.volumes.size() * sizeof(UefiHandle))) {
        return EFI_OUT_OF_RESOURCES;
    }
    UefiHandle* list = new UefiHandle[m.config.volumes.size()];
    for (size_t i = 0; i < m.config.volumes.size(); i++) {
        list[i] = SimHosted(m).fileSystems[i];
    }
    SimHosted(m).handleBuffers.insert(list);
    *count = m.config.volumes.size();
    *handles = list;
    return EFI_SUCCESS;
}

void UefiFreeHandleBuffer(UefiHandle* handles) {
    SimMachine& m = SimNeed();
    // The erase is also the lookup: 0 means the pointer is not a list handed out here.
    if (SimHosted(m).handleBuffers.erase(handles) == 0) {
        SimEndRun(m, SimEndFault, "FreePool of a handle buffer that was not handed out");
    }
    delete[] handles;
}

// An unknown handle is an ordinary EFI_UNSUPPORTED here, where UefiOpenVolume treats an unknown
// file system as a fault.
UefiStatus UefiHandleFileSystem(UefiHandle handle, UefiFileSystem** fileSystem) {
    SimMachine& m = SimNeed();
    BuildFileSystems(m);
    UefiFileSystem* fs = CheckedFileSystem(m, handle);
    if (fs == nullptr) {
        return EFI_UNSUPPORTED;
    }
    *fileSystem = fs;
    return EFI_SUCCESS;
}

UefiStatus UefiLocateFileSystem(UefiFileSystem** fileSystem) {
    SimMachine& m = SimNeed();
    BuildFileSystems(m);
    if (SimHosted(m).fileSystems.empty()) {
        return EFI_NOT_FOUND;
    }
    *fileSystem = SimHosted(m).fileSystems[0];
    return EFI_SUCCESS;
}

// Each call makes a new root object, which the caller closes. Its path is empty and its mode
// read-only, and UefiFileDelete refuses on either.
UefiStatus UefiOpenVolume(UefiFileSystem* fileSystem, UefiFile** root) {
    SimMachine& m = SimNeed();
    BuildFileSystems(m);
    UefiFileSystem* fs = CheckedFileSystem(m, fileSystem);
    if (fs == nullptr) {
        SimEndRun(m, SimEndFault, "OpenVolume on something that is not a file system");
    }
    if (Faults(m, fs->volume).openVolume) {
        return EFI_DEVICE_ERROR;
    }
    *root = NewFile(m, fs->volume, {}, true, -1, EFI_FILE_MODE_READ);
    return EFI_SUCCESS;
}

// Walks the path part by part from `directory`, or from the root after a leading backslash,
// collecting the spelling on disk in `parts`. A missing last part is created inside the loop if
// the mode asks for it; an existing target is opened after the loop. `file` is set only on
// success.
UefiStatus UefiFileOpen(UefiFile* directory, UefiFile** file, const char16_t* path, uint64_t mode,
                        uint64_t attributes) {
    SimMachine& m = SimNeed();
    UefiFile* from = Checked(m, directory);
    const uint64_t rw = EFI_FILE_MODE_READ | EFI_FILE_MODE_WRITE;
    // These are the three combinations the UEFI specification allows, so CREATE implies writing.
    if (mode != EFI_FILE_MODE_READ && mode != rw && mode != (rw | EFI_FILE_MODE_CREATE)) {
        return kInvalidParameter;
    }
    std::string text = SimUtf8(path);
    std::vector<std::string> parts;
    if (!text.empty() && text[0] == '\\') {
        text = text.substr(1);
    } else {
        parts = from->path;
        // With \LOGS\A.TXT open, "B.TXT" is looked for in \LOGS.
        if (!from->directory && !parts.empty()) {
            parts.pop_back(); // relative to a file: its directory
        }
    }
    std::vector<std::string> names;
    size_t start = 0;
    while (start <= text.size()) {
        size_t sep = text.find('\\', start);
        std::string name =
            text.substr(start, sep == std::string::npos ? std::string::npos : sep - start);
        // Empty parts are dropped, so doubled or trailing backslashes do not matter, and an empty
        // path opens the starting directory.
        if (!name.empty()) {
            names.push_back(name);
        }
        if (sep == std::string::npos) {
            break;
        }
        start = sep + 1;
    }
    size_t volume = from->volume;
    const SimVolumeFaults& faults = Faults(m, volume);
    for (size_t i = 0; i < names.size(); i++) {
        const std::string& name = names[i];
        bool last = i + 1 == names.size();
        // "." and ".." are settled here because readdir lists them too, and FindEntry would add
        // them to the path as real names.
        if (name == ".") {
            continue;
        }
        if (name == "..") {
            // ".." at the root stays at the root.
            if (!parts.empty()) {
                parts.pop_back();
            }
            continue;
        }
        std::string here = HostPath(m, volume, parts);
        std::string found;
        if (FindEntry(here, name, &found)) {
            parts.push_back(found);
            // Every part before the last has to be a directory for the walk to go on.
            if (!last && !IsDirectory(HostPath(m, volume, parts))) {
                return EFI_NOT_FOUND;
            }
            continue;
        }
        // Only the last part can be created; missing directories on the way are not.
        if (!last || (mode & EFI_FILE_MODE_CREATE) == 0) {
            return EFI_NOT_FOUND;
        }
        if (faults.create) {
            return EFI_DEVICE_ERROR;
        }
        parts.push_back(name);
        std::string created = HostPath(m, volume, parts);
        // The attributes matter only for a new entry; an existing one keeps its kind whatever is
        // asked.
        if ((attributes & kAttributeDirectory) != 0) {
            if (mkdir(created.c_str(), 0755) != 0) {
                return EFI_DEVICE_ERROR;
            }
            *file = NewFile(m, volume, parts, true, -1, mode);
            return EFI_SUCCESS;
        }
        int fd = open(created.c_str(), O_RDWR | O_CREAT, 0644);
        if (fd < 0) {
            return EFI_DEVICE_ERROR;
        }
        *file = NewFile(m, volume, parts, false, fd, mode);
        return EFI_SUCCESS;
    }
    // Tested after the walk, so a missing name still gives EFI_NOT_FOUND, and a new file is
    // subject to the create fault instead.
    if (faults.open) {
        return EFI_DEVICE_ERROR;
    }
    std::string hostPath = HostPath(m, volume, parts);
    if (IsDirectory(hostPath)) {
        *file = NewFile(m, volume, parts, true, -1, mode);
        return EFI_SUCCESS;
    }
    int fd = open(hostPath.c_str(), (mode & EFI_FILE_MODE_WRITE) != 0 ? O_RDWR : O_RDONLY);
    if (fd < 0) {
        return EFI_NOT_FOUND;
    }
    *file = NewFile(m, volume, parts, false, fd, mode);
    return EFI_SUCCESS;
}

// `size` is the room on entry and the amount moved on success, so a short read shows there and not
// in the status. For a directory, each call gives one entry.
UefiStatus UefiFileRead(UefiFile* file, uint64_t* size, void* buffer) {
    SimMachine& m = SimNeed();
    UefiFile* f = Checked(m, file);
    if (Faults(m, f->volume).read) {
        return EFI_DEVICE_ERROR;
    }
    if (f->directory) {
        // Success with a size of 0 tells the caller that the listing has ended.
        if (f->nextEntry >= f->entries.size()) {
            *size = 0;
            return EFI_SUCCESS;
        }
        std::vector<std::string> child = f->path;
        child.push_back(f->entries[f->nextEntry]);
        UefiStatus status =
            FileInfo(m, HostPath(m, f->volume, child), f->entries[f->nextEntry], size, buffer);
        // Moves on only after success, so after EFI_BUFFER_TOO_SMALL a call with a larger buffer
        // gets the same entry.
        if (status == EFI_SUCCESS) {
            f->nextEntry++;
        }
        return status;
    }
    ssize_t n = pread(f->fd, buffer, ShortenedSize(*size, Faults(m, f->volume).shortRead),
                      (off_t)f->position);
    if (n < 0) {
        return EFI_DEVICE_ERROR;
    }
    f->position += (uint64_t)n;
    *size = (uint64_t)n;
    return EFI_SUCCESS;
}

// `size` returns the bytes written, 0 on a device error. A refusal for a directory or a read-only
// handle leaves it unchanged.
UefiStatus UefiFileWrite(UefiFile* file, uint64_t* size, const void* buffer) {
    SimMachine& m = SimNeed();
    UefiFile* f = Checked(m, file);
    if (f->directory) {
        return EFI_UNSUPPORTED;
    }
    if ((f->mode & EFI_FILE_MODE_WRITE) == 0) {
        return kAccessDenied;
    }
    if (Faults(m, f->volume).write) {
        *size = 0;
        return EFI_DEVICE_ERROR;
    }
    ssize_t n = pwrite(f->fd, buffer, ShortenedSize(*size, Faults(m, f->volume).shortWrite),
                       (off_t)f->position);
    if (n < 0) {
        *size = 0;
        return EFI_DEVICE_ERROR;
    }
    f->position += (uint64_t)n;
    *size = (uint64_t)n;
    return EFI_SUCCESS;
}

UefiStatus UefiFileSetPosition(UefiFile* file, uint64_t position) {
    SimMachine& m = SimNeed();
    UefiFile* f = Checked(m, file);
    if (f->directory) {
        // A directory can only be rewound; doing so lists it afresh.
        if (position != 0) {
            return EFI_UNSUPPORTED;
        }
        f->entries = SimListDirectory(HostPath(m, f->volume, f->path));
        f->nextEntry = 0;
        return EFI_SUCCESS;
    }
    // A position of all ones means the end of the file, as for appending.
    if (position == ~0ull) {
        struct stat st;
        if (fstat(f->fd, &st) != 0) {
            return EFI_DEVICE_ERROR;
        }
        position = (uint64_t)st.st_size;
    }
    // Not checked against the length. A read past the end gives 0 bytes, and a write there leaves
    // a gap that reads as zeros.
    f->position = position;
    return EFI_SUCCESS;
}

UefiStatus UefiFileGetInfo(UefiFile* file, uint64_t* size, void* buffer) {
    SimMachine& m = SimNeed();
    UefiFile* f = Checked(m, file);
    if (Faults(m, f->volume).getInfo) {
        return EFI_DEVICE_ERROR;
    }
    // The root has no name, so its record needs just the terminator: 82 bytes.
    std::string name = f->path.empty() ? std::string() : f->path.back();
    return FileInfo(m, HostPath(m, f->volume, f->path), name, size, buffer);
}

// Reads the field FileInfo stores at offset 8, by memcpy because `info` need not be aligned.
uint64_t UefiFileInfoFileSize(const void* info) {
    uint64_t size;
    std::memcpy(&size, static_cast<const uint8_t*>(info) + 8, 8);
    return size;
}

// The counterpart for the attribute at offset 72.
uint64_t UefiFileInfoAttribute(const void* info) {
    uint64_t attribute;
    std::memcpy(&attribute, static_cast<const uint8_t*>(info) + 72, 8);
    return attribute;
}

UefiStatus UefiFileDelete(UefiFile* file) {
    SimMachine& m = SimNeed();
    UefiFile* f = Checked(m, file);
    // As the FAT driver does: a handle opened for reading only, and the root, are not deleted.
    bool refused =
        Faults(m, f->volume).remove || f->path.empty() || (f->mode & EFI_FILE_MODE_WRITE) == 0;
    // Path and kind are copied now, because FreeFile destroys `f`.
    std::string hostPath = HostPath(m, f->volume, f->path);
    bool directory = f->directory;
    // The handle is closed whatever the outcome, so the caller must not close it again, even after
    // the warning.
    FreeFile(m, f);
    if (refused) {
        return kWarnDeleteFailure;
    }
    // rmdir fails on a directory that is not empty, which gives the warning too.
    int rc = directory ? rmdir(hostPath.c_str()) : unlink(hostPath.c_str());
    return rc == 0 ? EFI_SUCCESS : kWarnDeleteFailure;
}

UefiStatus UefiFileClose(UefiFile* file) {
    SimMachine& m = SimNeed();
    UefiFile* f = Checked(m, file);
    // Read before FreeFile destroys `f`. The file is released even when the fault makes the call
    // report an error, so closing it again would be a fault.
    bool fails = Faults(m, f->volume).close;
    FreeFile(m, f);
    return fails ? EFI_DEVICE_ERROR : EFI_SUCCESS;
}
