/*
 * Supplies what the benchmark runs share: repeatable pseudo-random firmware images, EC settings
 * without erase or program delays, and a scratch directory. Equal size and seed give equal images,
 * so flash contents can be compared byte for byte. The directory lives exactly as long as its
 * ScratchDir object.
 */
#include <dirent.h>
#include <stdlib.h>
#include <unistd.h>

#include "tools/bench-report/figures.h"

std::vector<uint8_t> BenchImage(uint32_t size, uint32_t seed) {
    std::vector<uint8_t> image(size);
    uint32_t x = seed;
    for (uint8_t& b : image) {
        x = x * 1103515245u + 12345u;
        b = (uint8_t)(x >> 16);
    }
    // The project both programs compare, the version tarvik15 shows and the chip it checks.
    const char* const markers[] = {"PRJ:NB15A$", "VER:1.07.01$", "IT8587"};
    for (size_t m = 0; m < 3; m++) {
        // Marker m starts at 0x100 * (m + 1) and the last ends at 0x305, so size must be at least
        // 0x306.
        for (size_t i = 0; markers[m][i] != '\0'; i++) {
            image[0x100 * (m + 1) + i] = (uint8_t)markers[m][i];
        }
    }
    return image;
}

void MakeReadyEc(SimConfig* c) {
    c->chipEraseMicroseconds = 0;
    c->sectorEraseMicroseconds = 0;
    c->pageProgramMicroseconds = 0;
    c->byteProgramMicroseconds = 0;
}

ScratchDir::ScratchDir() {
    char pattern[] = "/tmp/bench-report-XXXXXX";
    if (mkdtemp(pattern) != nullptr) {
        path = pattern;
    }
}

ScratchDir::~ScratchDir() {
    if (path.empty()) {
        return;
    }
    if (DIR* d = opendir(path.c_str())) {
        while (dirent* e = readdir(d)) {
            std::string name = e->d_name;
            if (name != "." && name != "..") {
                unlink((path + "/" + name).c_str());
            }
        }
        closedir(d);
    }
    rmdir(path.c_str());
}
