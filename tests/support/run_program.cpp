/*
 * Passes runs and screen queries on to the simulator, and gives a test a host directory of its
 * own. TempDir creates the directory when built, looks up names below path with backslashes turned
 * into slashes, and deletes the whole tree when destroyed. The destructor removes whatever path
 * names at that moment, so path must not be changed.
 */
#include "support/run_program.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>

int RunDos(SimMachine& m, std::vector<std::string> args) {
    return SimRunDos(m, args);
}

int RunUefi(SimMachine& m, std::vector<std::string> args) {
    return SimRunUefi(m, args);
}

std::string DosRow(const SimMachine& m, int row) {
    return SimDosRowText(m, row);
}

std::string DosRowBytes(const SimMachine& m, int row) {
    return SimDosRowBytes(m, row);
}

std::vector<uint8_t> DosRowAttributes(const SimMachine& m, int row) {
    return SimDosRowAttributes(m, row);
}

std::string DosTextAt(const SimMachine& m, int column, int row, int length) {
    std::string out;
    // Stops at the row's end, so the answer may be shorter than length: column 75 with length 10
    // gives 6 bytes.
    for (int i = 0; i < length && column + i <= 80; i++) {
        out.push_back((char)SimDosCharAt(m, column + i, row));
    }
    return out;
}

uint8_t DosAttributeAt(const SimMachine& m, int column, int row) {
    return SimDosAttributeAt(m, column, row);
}

std::string UefiText(const SimMachine& m) {
    return SimUefiText(m);
}

std::string UefiRow(const SimMachine& m, int row) {
    return SimUefiRowText(m, row);
}

std::string EcStream(const SimMachine& m, uint16_t commandPort, size_t maxTokens) {
    return SimEcStream(m, commandPort, maxTokens);
}

namespace {

std::string HostName(const std::string& name) {
    std::string out = name;
    std::replace(out.begin(), out.end(), '\\', '/');
    return out;
}

// Empties a directory before removing it, since rmdir refuses one that still has entries. A path
// that cannot be opened as a directory is unlinked instead.
void RemoveTree(const std::string& path) {
    DIR* d = opendir(path.c_str());
    if (d == nullptr) {
        unlink(path.c_str());
        return;
    }
    while (dirent* e = readdir(d)) {
        std::string name = e->d_name;
        // Following ".." would climb out of the tree and delete the parent's contents.
        if (name == "." || name == "..") {
            continue;
        }
        std::string child = path + "/" + name;
        struct stat st;
        // lstat does not follow links, so a link to a directory is unlinked and its target stays
        // untouched.
        if (lstat(child.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
            RemoveTree(child);
        } else {
            unlink(child.c_str());
        }
    }
    closedir(d);
    rmdir(path.c_str());
}

} // namespace

TempDir::TempDir() {
    const char* base = std::getenv("TMPDIR");
    std::string pattern = std::string(base != nullptr ? base : "/tmp") + "/tarvik-XXXXXX";
    // mkdtemp replaces the X's in place, so it needs a writable buffer ending in NUL.
    std::vector<char> buffer(pattern.begin(), pattern.end());
    buffer.push_back('\0');
    if (mkdtemp(buffer.data()) == nullptr) {
        std::perror("mkdtemp");
        std::abort();
    }
    path = buffer.data();
}

TempDir::~TempDir() {
    RemoveTree(path);
}

void TempDir::Write(const std::string& name, const std::vector<uint8_t>& bytes) const {
    std::string host = HostName(name);
    // Creates parents from the outside in: EFI\TOOLS\NEW.BIN makes EFI, then EFI/TOOLS. For a
    // directory that already exists mkdir merely fails, which is harmless.
    for (size_t at = host.find('/'); at != std::string::npos; at = host.find('/', at + 1)) {
        mkdir((path + "/" + host.substr(0, at)).c_str(), 0755);
    }
    std::ofstream out(path + "/" + host, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), (std::streamsize)bytes.size());
}

void TempDir::Write(const std::string& name, const std::string& text) const {
    Write(name, std::vector<uint8_t>(text.begin(), text.end()));
}

bool TempDir::Exists(const std::string& name) const {
    struct stat st;
    return stat((path + "/" + HostName(name)).c_str(), &st) == 0;
}

std::vector<uint8_t> TempDir::Read(const std::string& name) const {
    // A missing file reads as an empty vector, just like an empty one; Exists tells them apart.
    std::ifstream in(path + "/" + HostName(name), std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in),
                                std::istreambuf_iterator<char>());
}

std::vector<std::string> TempDir::List(const std::string& subdirectory) const {
    return SimListDirectory(path + "/" + HostName(subdirectory));
}
