// The QEMU runner of tarvik64's cases: the shipped program with the EC model inside
// (tarvik64-simec.efi) in OVMF's shell, through tools/uefi-run --simec on a notebook described
// by the case's machine options, beside the host build's run of the same case. The QEMU run
// must agree with the host run on success or failure, the console text (times of day and the
// read-out's dated name masked), the flash and the bytes the EC received; the host run is
// judged as on the host runner.
//
// Only the EC's faults reach QEMU: the volume is OVMF's FAT driver and the pools the
// firmware's, so the volume and allocation faults stay with the host runner; and the model's
// clock there is the wall clock, so a case whose outcome hangs on a margin of a fraction of a
// second does not belong in the sample.
#include <stdlib.h>
#include <sys/wait.h>

#include <cstdio>
#include <string>
#include <vector>

#include "sim/run/options.h"
#include "tools/fault-campaign/dump.h"
#include "tools/fault-campaign/uefi_flows.h"

namespace {

// The tools' source and build directories, from the table's place and the build's out dir.
std::string SourceTop() {
    std::string table = TARVIK_CAMPAIGN_TABLE;
    return table.substr(0, table.rfind("/tools/fault-campaign/"));
}

std::string Quote(const std::string& word) {
    std::string out = "'";
    for (char ch : word) {
        out += ch == '\'' ? std::string("'\\''") : std::string(1, ch);
    }
    return out + "'";
}

std::string ReadText(const std::string& path) {
    std::vector<uint8_t> bytes;
    SimLoadFile(path, &bytes);
    return std::string(bytes.begin(), bytes.end());
}

bool IsDigit(char ch) {
    return ch >= '0' && ch <= '9';
}

// The console text as both runs can show it: no carriage returns, no terminal escapes, a '?'
// for every character past ASCII (as the firmware's serial terminal shows them), times of day
// as hh:mm:ss and the read-out's name as ECRomMMDDhhmm.bin (the firmware's clock is not the
// notebook's), no blanks at line ends.
std::string NormalizeConsole(const std::string& text) {
    std::string out;
    for (size_t i = 0; i < text.size(); i++) {
        unsigned char ch = (unsigned char)text[i];
        if (ch == '\r') {
            continue;
        }
        if (ch == 0x1B && i + 1 < text.size()) {
            if (text[i + 1] == '[') {
                size_t j = i + 2;
                while (j < text.size() &&
                       (IsDigit(text[j]) || text[j] == ';' || text[j] == '?' || text[j] == '=')) {
                    j++;
                }
                i = j; // the final letter
                continue;
            }
            if (text[i + 1] == '(' || text[i + 1] == ')') {
                i += 2;
                continue;
            }
        }
        if (ch >= 0xC0) {
            while (i + 1 < text.size() && ((unsigned char)text[i + 1] & 0xC0) == 0x80) {
                i++;
            }
            out += '?';
            continue;
        }
        out += (char)ch;
    }
    // Times of day, the dated name, blanks at line ends.
    std::string masked;
    for (size_t i = 0; i < out.size(); i++) {
        if (i + 8 <= out.size() && IsDigit(out[i]) && IsDigit(out[i + 1]) && out[i + 2] == ':' &&
            IsDigit(out[i + 3]) && IsDigit(out[i + 4]) && out[i + 5] == ':' &&
            IsDigit(out[i + 6]) && IsDigit(out[i + 7])) {
            masked += "hh:mm:ss";
            i += 7;
            continue;
        }
        if (out.compare(i, 5, "ECRom") == 0 && i + 13 <= out.size()) {
            bool digits = true;
            for (size_t k = i + 5; k < i + 13; k++) {
                digits = digits && IsDigit(out[k]);
            }
            if (digits) {
                masked += "ECRomMMDDhhmm";
                i += 12;
                continue;
            }
        }
        masked += out[i];
    }
    std::string lines;
    size_t start = 0;
    while (start < masked.size()) {
        size_t end = masked.find('\n', start);
        std::string line =
            masked.substr(start, end == std::string::npos ? std::string::npos : end - start);
        while (!line.empty() && (line.back() == ' ' || line.back() == '\t')) {
            line.pop_back();
        }
        lines += line + "\n";
        if (end == std::string::npos) {
            break;
        }
        start = end + 1;
    }
    return lines;
}

// The program's part of the serial transcript: after the runner's start line, up to its status
// line (which follows the program's last text on the same line when that has no line end).
std::string ProgramTranscript(const std::string& serial) {
    const std::string start = "tarvik-run: start";
    size_t at = serial.find(start);
    if (at == std::string::npos) {
        return "";
    }
    at = serial.find('\n', at);
    if (at == std::string::npos) {
        return "";
    }
    std::string rest = serial.substr(at + 1);
    size_t status = rest.find("tarvik-run: status");
    return status == std::string::npos ? rest : rest.substr(0, status);
}

std::string FirstDifference(const std::string& a, const std::string& b) {
    size_t i = 0;
    while (i < a.size() && i < b.size() && a[i] == b[i]) {
        i++;
    }
    size_t from = i > 40 ? i - 40 : 0;
    return "host \"" + a.substr(from, 80) + "\" qemu \"" + b.substr(from, 80) + "\"";
}

std::string Escape(const std::string& text) {
    std::string out;
    for (char ch : text) {
        out += ch == '\n' ? std::string("\\n") : std::string(1, ch);
    }
    return out;
}

} // namespace

bool RunUefiCaseInQemu(const CampaignCase& c, const UefiFlow& flow, CampaignOutcome* out) {
    char pattern[] = "/tmp/fault-campaign-qemu.XXXXXX";
    if (mkdtemp(pattern) == nullptr) {
        out->problem = "cannot make a temporary directory";
        return true;
    }
    const std::string work = pattern;
    const std::string hostRoot = work + "/host", qemuRoot = work + "/volume";

    // The host run, traced, as the reference.
    SimMachine m;
    std::vector<std::string> args;
    std::string error;
    if (!UefiPrepareCase(c, flow, hostRoot, &m, &args, &error)) {
        out->problem = "bad case: " + error;
        return true;
    }
    m.config.traceCapacity = 20000000;
    uint64_t endedAt = UefiRunProgram(m, args);
    UefiJudgeCase(flow, m, endedAt, hostRoot, c.mustUpdate, out);
    out->runner = "qemu";
    bool hostSuccess =
        (m.run.end == SimEndReturned && m.run.exitCode == 0) || m.run.end == SimEndMachineOff;

    // The same notebook for QEMU: the volume as the host run had it before, the machine
    // options that made the host's notebook.
    SimMachine fresh;
    std::vector<std::string> qemuArgs;
    UefiPrepareCase(c, flow, qemuRoot, &fresh, &qemuArgs, &error);
    SimSaveFile(work + "/flash-in.bin", fresh.config.flashContents);
    std::string command = "cd " + Quote(work) + " && timeout 400 " +
                          Quote(SourceTop() + "/tools/uefi-run") + " --simec --flash-size " +
                          std::to_string(flow.flashKb) + " --f0-reply " +
                          std::to_string(flow.f0Reply) + " --flash-in flash-in.bin";
    for (const std::string& fault : c.faults) {
        command += " --fault " + Quote(fault);
    }
    command += " --flash-out flash.bin --ec-stream ec.txt --volume volume --cwd " +
               Quote("FS0:\\EFI\\TOOLS") + " --screen serial.txt --timeout 300 --";
    for (size_t i = 1; i < qemuArgs.size(); i++) {
        command += " " + Quote(qemuArgs[i]);
    }
    command += " >run.log 2>&1";
    // uefi-run takes its binaries from TARVIK_OUT and its prepared variable store from
    // TARVIK_UEFI_CACHE, which the CTest entry sets.
    std::string environment = "TARVIK_OUT=" + Quote(TARVIK_CAMPAIGN_OUT_DIR);
    int status = std::system(("env " + environment + " bash -c " + Quote(command)).c_str());
    int code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;

    std::string log = ReadText(work + "/run.log");
    std::vector<std::string> disagreements;
    if (code != 0 && code != 1) {
        disagreements.push_back("uefi-run ended with status " + std::to_string(code) + ": " +
                                Escape(log.substr(0, 300)));
    } else {
        if ((code == 0) != hostSuccess) {
            disagreements.push_back("qemu " + std::string(code == 0 ? "succeeded" : "failed") +
                                    ", the host run " + out->ending);
        }
        std::string hostText = NormalizeConsole(SimUefiText(m));
        std::string qemuText = NormalizeConsole(ProgramTranscript(ReadText(work + "/serial.txt")));
        if (hostText != qemuText) {
            disagreements.push_back("the console text differs: " +
                                    Escape(FirstDifference(hostText, qemuText)));
        }
        std::vector<uint8_t> flash;
        if (!SimLoadFile(work + "/flash.bin", &flash) || flash != m.flash) {
            disagreements.push_back("the flash differs from the host run's");
        }
        std::string stream = ReadText(work + "/ec.txt");
        while (!stream.empty() && (stream.back() == '\n' || stream.back() == ' ')) {
            stream.pop_back();
        }
        if (stream != SimEcStream(m)) {
            disagreements.push_back("the EC's bytes differ: " +
                                    FirstDifference(SimEcStream(m), stream));
        }
    }
    for (const std::string& d : disagreements) {
        out->problem += (out->problem.empty() ? "" : "; ") + d;
    }
    std::string dump = CampaignCaseDumpDir(c);
    if (!dump.empty()) {
        std::system(("mkdir -p " + Quote(dump + "/host") + " " + Quote(dump + "/qemu")).c_str());
        DumpHostRun(dump + "/host", m, false, hostRoot);
        DumpText(dump + "/qemu/exit", std::to_string(code) + "\n");
        DumpText(dump + "/qemu/text.txt",
                 NormalizeConsole(ProgramTranscript(ReadText(work + "/serial.txt"))));
        std::vector<uint8_t> flash;
        SimLoadFile(work + "/flash.bin", &flash);
        SimSaveFile(dump + "/qemu/flash.bin", flash);
        DumpText(dump + "/qemu/ec.txt", ReadText(work + "/ec.txt"));
        DumpVolume(dump + "/qemu", qemuRoot);
    }
    if (disagreements.empty()) {
        std::system(("rm -rf " + Quote(work)).c_str());
    } else {
        out->problem += " (kept in " + work + ")";
    }
    return true;
}
