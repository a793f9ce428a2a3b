// DOS file handles over files in the simulated notebook's current directory (the first
// volume's host directory).
#include <dirent.h>
#include <fcntl.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>

#include "platform/dos_file.h"
#include "platform/hosted/hosted_state.h"

namespace {

// With a short-read or short-write fault a transfer moves at most half of what was asked, as
// a device that gives up part-way would; the caller sees the smaller count.
size_t ShortenedCount(uint16_t count, bool shorten) {
    // Rounded up so that a one-byte transfer still moves its byte: 5 becomes 3 and 1 stays 1. The
    // sum is done in int, so 65,535 does not wrap and gives 32,768.
    return shorten ? (size_t)(count + 1) / 2 : (size_t)count;
}

// Takes the faults of the first volume, or a default set when there is no volume, so callers can
// read the fields without a null check.
const SimVolumeFaults* Faults(SimMachine& m) {
    static const SimVolumeFaults none;
    return m.config.volumes.empty() ? &none : &m.config.volumes[0].faults;
}

// Finds `name` in `directory` ignoring case, as FAT does.
std::string MatchName(const std::string& directory, const std::string& name, bool* exists) {
    *exists = false;
    // The first match in directory order wins. With no match, or a directory that cannot be
    // opened, the name is joined on as given, so that the path can still be used to create the
    // file.
    DIR* d = opendir(directory.c_str());
    if (d != nullptr) {
        while (dirent* e = readdir(d)) {
            if (strcasecmp(e->d_name, name.c_str()) == 0) {
                *exists = true;
                std::string found = e->d_name;
                closedir(d);
                return directory + "/" + found;
            }
        }
        closedir(d);
    }
    return directory + "/" + name;
}

// Looks up an open handle, null if there is none. The pointer holds until DosFileClose erases the
// entry.
SimDosFile* Handle(SimMachine& m, int16_t handle) {
    auto it = SimHosted(m).dosFiles.find(handle);
    return it == SimHosted(m).dosFiles.end() ? nullptr : &it->second;
}

// DOS gives the lowest handle that is free; 0-4 are the standard devices.
int16_t NewHandle(SimMachine& m, int fd, const std::string& path) {
    // With 5 and 7 open, the next handle is 6.
    int16_t handle = 5;
    while (SimHosted(m).dosFiles.count(handle) != 0) {
        handle++;
    }
    SimDosFile f;
    f.fd = fd;
    f.hostPath = path;
    SimHosted(m).dosFiles[handle] = f;
    return handle;
}

} // namespace

// Walks the backslash-separated parts from the volume's host directory, taking each in the
// spelling found on disk. "C:\DATA\LOG.TXT" becomes the parts "DATA" and "LOG.TXT". A missing part
// does not stop the walk: the path is still returned, with `exists` false, and DosFileCreate needs
// that.
std::string SimDosPath(SimMachine& m, const char* name, bool* exists) {
    *exists = false;
    if (m.config.volumes.empty()) {
        return std::string();
    }
    std::string path = name;
    // "C:" and the root mark: the current directory is the root of the one drive.
    if (path.size() >= 2 && path[1] == ':') {
        path = path.substr(2);
    }
    while (!path.empty() && (path[0] == '\\' || path[0] == '/')) {
        path = path.substr(1);
    }
    std::string directory = m.config.volumes[0].hostDirectory;
    size_t start = 0;
    bool found = true;
    while (true) {
        size_t sep = path.find('\\', start);
        std::string part =
            path.substr(start, sep == std::string::npos ? std::string::npos : sep - start);
        bool partExists = false;
        directory = MatchName(directory, part, &partExists);
        // Once a part is missing the result stays false, whatever the later parts give.
        found = found && partExists;
        if (sep == std::string::npos) {
            break;
        }
        start = sep + 1;
    }
    *exists = found;
    return directory;
}

// A missing file, a directory, a simulated open fault and a failed host open all give -1, with no
// reason passed on.
int16_t DosFileOpenRead(const char* name) {
    SimMachine& m = SimNeed();
    bool exists = false;
    std::string path = SimDosPath(m, name, &exists);
    if (!exists || Faults(m)->open) {
        return -1;
    }
    struct stat st;
    if (stat(path.c_str(), &st) != 0 || S_ISDIR(st.st_mode)) {
        return -1;
    }
    int fd = open(path.c_str(), O_RDONLY);
    if (fd < 0) {
        return -1;
    }
    return NewHandle(m, fd, path);
}

// An existing file is emptied and keeps its spelling on disk, because SimDosPath matched it
// ignoring case. The path is empty only when there is no volume.
int16_t DosFileCreate(const char* name) {
    SimMachine& m = SimNeed();
    bool exists = false;
    std::string path = SimDosPath(m, name, &exists);
    if (path.empty() || Faults(m)->create) {
        return -1;
    }
    int fd = open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC, 0644);
    if (fd < 0) {
        return -1;
    }
    return NewHandle(m, fd, path);
}

// Answers the bytes moved, 0 at the end of the file, or -1 for an unknown handle or an error. The
// 32-bit result keeps a count of 65,535 apart from -1.
int32_t DosFileRead(int16_t handle, void* buffer, uint16_t count) {
    SimMachine& m = SimNeed();
    SimDosFile* f = Handle(m, handle);
    if (f == nullptr || Faults(m)->read) {
        return -1;
    }
    ssize_t n = read(f->fd, buffer, ShortenedCount(count, Faults(m)->shortRead));
    return n < 0 ? -1 : (int32_t)n;
}

int32_t DosFileReadFar(int16_t handle, FarSegment segment, uint16_t offset, uint16_t count) {
    SimMachine& m = SimNeed();
    // The range is checked before the handle, so a bad far address ends the run even when the
    // handle is bad too. A count of 0 skips the check.
    uint8_t* bytes = count == 0 ? nullptr : SimDosFarBytes(segment, offset, count);
    SimDosFile* f = Handle(m, handle);
    if (f == nullptr || Faults(m)->read) {
        return -1;
    }
    if (count == 0) {
        return 0;
    }
    ssize_t n = read(f->fd, bytes, ShortenedCount(count, Faults(m)->shortRead));
    return n < 0 ? -1 : (int32_t)n;
}

// Mirrors DosFileReadFar with the write faults. A count of 0 on a good handle returns 0 and leaves
// the file as it is.
int32_t DosFileWriteFar(int16_t handle, FarSegment segment, uint16_t offset, uint16_t count) {
    SimMachine& m = SimNeed();
    uint8_t* bytes = count == 0 ? nullptr : SimDosFarBytes(segment, offset, count);
    SimDosFile* f = Handle(m, handle);
    if (f == nullptr || Faults(m)->write) {
        return -1;
    }
    if (count == 0) {
        return 0;
    }
    ssize_t n = write(f->fd, bytes, ShortenedCount(count, Faults(m)->shortWrite));
    return n < 0 ? -1 : (int32_t)n;
}

bool DosFileRewind(int16_t handle) {
    SimMachine& m = SimNeed();
    SimDosFile* f = Handle(m, handle);
    return f != nullptr && lseek(f->fd, 0, SEEK_SET) == 0;
}

// `length` is set only on success.
bool DosFileLength(int16_t handle, uint32_t* length) {
    SimMachine& m = SimNeed();
    SimDosFile* f = Handle(m, handle);
    if (f == nullptr || Faults(m)->getInfo) {
        return false;
    }
    // A seek to the end and back, so the file position stays where it was.
    off_t here = lseek(f->fd, 0, SEEK_CUR);
    off_t end = lseek(f->fd, 0, SEEK_END);
    if (here < 0 || end < 0 || lseek(f->fd, here, SEEK_SET) < 0) {
        return false;
    }
    *length = (uint32_t)end;
    return true;
}

void DosFileClose(int16_t handle) {
    SimMachine& m = SimNeed();
    SimDosFile* f = Handle(m, handle);
    if (f == nullptr) {
        return;
    }
    // The descriptor is closed before the erase, which destroys `f`. After that NewHandle can give
    // the number out again; closing an unknown handle does nothing.
    close(f->fd);
    SimHosted(m).dosFiles.erase(handle);
}
