/*
 * Runs tarvik64, or a test's own function, on a simulated notebook and turns the recorded console
 * output into text. Run and Inside clear the output and trace first, so Styled and Text show the
 * last run only; other machine state is not reset here.
 */
#include "support/uefi_bench.h"

#include <cstdio>

UefiBench::UefiBench() {
    m.config.volumes.push_back({volume.path, {}});
    // The directory itself appears on the host once WriteImage puts a file there.
    m.config.cwd = "FS0:\\EFI\\TOOLS";
}

int UefiBench::Run(const std::vector<std::string>& args) {
    std::vector<std::string> line = {"tarvik64"};
    line.insert(line.end(), args.begin(), args.end());
    m.uefiOutput.clear();
    m.trace.clear();
    return RunUefi(m, line);
}

namespace {
// Adapts the std::function to the plain function pointer and context that SimRunCustom takes.
int CallBody(void* context) {
    (*static_cast<const std::function<void()>*>(context))();
    return 0;
}
} // namespace

void UefiBench::Inside(const std::function<void()>& body) {
    m.uefiOutput.clear();
    m.trace.clear();
    SimRunCustom(m, CallBody, const_cast<std::function<void()>*>(&body));
}

void UefiBench::WriteImage(const std::string& name, const std::vector<uint8_t>& bytes) {
    volume.Write(name[0] == '\\' ? name.substr(1) : "EFI\\TOOLS\\" + name, bytes);
}

std::string UefiBench::Styled() const {
    std::string out;
    // No attribute byte equals -1, so the first output gets its mark.
    int attribute = -1;
    for (const SimUefiOutput& o : m.uefiOutput) {
        // A clear adds neither text nor a mark, and the remembered attribute stays.
        if (o.cleared) {
            continue;
        }
        if (o.attribute != attribute) {
            char mark[8];
            std::snprintf(mark, sizeof mark, "<%02X>", o.attribute);
            out += mark;
            attribute = o.attribute;
        }
        out += SimUtf8(o.text);
    }
    return out;
}

std::string UefiBench::Text() const {
    return UefiText(m);
}

std::vector<uint8_t> UefiBlankImage(size_t size) {
    return std::vector<uint8_t>(size, 0xFF);
}

void UefiPut(std::vector<uint8_t>* image, size_t offset, const std::string& bytes) {
    for (size_t i = 0; i < bytes.size(); i++) {
        (*image)[offset + i] = (uint8_t)bytes[i];
    }
}

// The last marker ends at 0x150, so size must be at least 336.
std::vector<uint8_t> UefiMatchingImage(size_t size) {
    std::vector<uint8_t> image = UefiBlankImage(size);
    UefiPut(&image, 0x100, "PRJ:NB15A$");
    UefiPut(&image, 0x120, "VER:1.07.01$");
    UefiPut(&image, 0x140, "DATE:2015/04/28$");
    return image;
}
