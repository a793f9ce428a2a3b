/*
 * Cuts command lines into arguments and makes a scratch directory that is removed at normal exit.
 * Both cutters skip blanks first, so trailing ones add no argument. The directory's path stays in
 * a shared buffer because the exit handler takes no parameters.
 */
#include "tests/fuzz/fuzz_support.h"

#include <ftw.h>
#include <unistd.h>

#include <cstdio>

std::vector<std::string> FuzzDosArguments(const std::string& tail) {
    std::string text = tail.substr(0, 127);
    // The explicit length 2 keeps the zero byte in the set.
    size_t end = text.find_first_of(std::string("\r\0", 2));
    if (end != std::string::npos) {
        text.resize(end);
    }
    std::vector<std::string> args = {"tarvik15"};
    size_t i = 0;
    while (i < text.size()) {
        while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) {
            i++;
        }
        if (i == text.size()) {
            break;
        }
        size_t start = i;
        while (i < text.size() && text[i] != ' ' && text[i] != '\t') {
            i++;
        }
        args.push_back(text.substr(start, i - start));
    }
    return args;
}

std::vector<std::u16string> FuzzShellArguments(const std::u16string& line) {
    std::vector<std::u16string> args = {u"tarvik64"};
    size_t i = 0;
    while (i < line.size()) {
        while (i < line.size() && (line[i] == u' ' || line[i] == u'\t')) {
            i++;
        }
        if (i == line.size()) {
            break;
        }
        std::u16string arg;
        bool quoted = false;
        // Quotes may open in mid-word: a" "b gives the single argument a b.
        while (i < line.size() && (quoted || (line[i] != u' ' && line[i] != u'\t'))) {
            char16_t c = line[i++];
            if (c == u'"') {
                quoted = !quoted;
            } else if (c == u'^' && i < line.size()) {
                arg.push_back(line[i++]);
            } else if (c != 0) {
                // A ^ that ends the line lands here and is kept; an unescaped zero is dropped.
                arg.push_back(c);
            }
        }
        args.push_back(arg);
    }
    return args;
}

namespace {

char scratch[64];

int RemoveEntry(const char* path, const struct stat*, int, struct FTW*) {
    return std::remove(path);
}

void RemoveScratch() {
    // Depth first, because a directory must be empty before it can be removed.
    nftw(scratch, RemoveEntry, 8, FTW_DEPTH | FTW_PHYS);
}

} // namespace

// Call this once per process: a second call overwrites the path RemoveScratch needs.
std::string FuzzScratchDirectory() {
    std::snprintf(scratch, sizeof scratch, "%s/tarvik-fuzz-XXXXXX",
                  access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp");
    if (mkdtemp(scratch) == nullptr) {
        FuzzFail("no scratch directory");
    }
    std::atexit(RemoveScratch);
    return scratch;
}
