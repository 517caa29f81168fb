// The texts a user types into the library editor and the settings: suffix
// lists, new library names, library captions and step fields. None of them
// may crash, and each keeps its promise: suffix entries are non-empty and
// blank-free, a completed library path is absolute and ends in ".lib" in
// some case, a caption keeps what came before its bracket part, a step is
// either written within its widths or left as it was. The serial texts'
// escapes normalise to "\XX" pairs that read back; presets list every
// marker and give values without their ends; an accepted address is four
// numbers.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "config/device_param_edit.h"
#include "config/process_library_edit.h"
#include "config/system_settings_edit.h"
#include "platform/codepage.h"

using namespace sparvik;

namespace {

std::vector<std::string> Split(const std::string& text, size_t parts) {
    std::vector<std::string> out;
    size_t start = 0;
    while (out.size() + 1 < parts) {
        const size_t cut = text.find('\n', start);
        if (cut == std::string::npos) break;
        out.push_back(text.substr(start, cut - start));
        start = cut + 1;
    }
    out.push_back(text.substr(std::min(start, text.size())));
    out.resize(parts);
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);

    for (const std::string& e : NormaliseSuffixList(text, "NC"))
        if (e.empty() || e.find(' ') != std::string::npos || e.find('\t') != std::string::npos) std::abort();

    const std::filesystem::path p = CompleteLibraryPath(text, "/opt/sparvik");
    if (!p.empty()) {
        if (!p.is_absolute()) std::abort();
        std::string tail = p.string().substr(p.string().size() - 4);
        for (char& c : tail) c = static_cast<char>(c >= 'a' && c <= 'z' ? c - 32 : c);
        if (tail != ".LIB") std::abort();
    }

    const std::vector<std::string> parts = Split(text, 13);
    std::string caption = parts[0];
    const std::string before = caption;
    UpdateLibraryCaption(size % 2 == 0, parts[1], caption);
    const size_t open = Cp936RFind(before, '[');
    const std::string kept = !before.empty() && Cp936RFind(before, ']') == before.size() - 1 && open != std::string::npos
                                 ? before.substr(0, open)
                                 : before;
    if (caption.compare(0, kept.size(), kept) != 0) std::abort();

    ProcessStepEdit e{parts[2], parts[3], parts[4], parts[5], parts[6],  parts[7],
                      parts[8], parts[9], parts[10], parts[11], parts[12]};
    ProcessStepRecord r;
    r.pulseWidth = 7;
    const ProcessStepRecord start = r;
    if (ApplyProcessStepEdit(e, r)) {
        if (!(r == start)) std::abort();
    } else {
        if (r.wireSpeed < -8 || r.wireSpeed > 8 || r.negPressure > 3) std::abort();
    }

    const std::string norm = NormalizeEscapes(text);
    for (size_t i = norm.find('\\'); i != std::string::npos; i = norm.find('\\', i + 3)) {
        if (i + 2 >= norm.size()) std::abort();
        for (size_t k = i + 1; k <= i + 2; ++k)
            if (!((norm[k] >= '0' && norm[k] <= '9') || (norm[k] >= 'A' && norm[k] <= 'F'))) std::abort();
    }
    if (ParseEscapedString(norm).size() > norm.size()) std::abort();
    if (ParseEscapedString(text).size() > text.size()) std::abort();
    if (size > 0 && data[0] != '\\' && ParseEscapedChar(FormatEscapedChar(static_cast<char>(data[0]))) != data[0])
        std::abort();

    DeviceModelPresetFile presets;
    if (presets.Parse(text)) {
        const std::string_view kept = std::string_view(text).substr(0, text.find('\0'));
        for (int i = 0; i < static_cast<int>(presets.Models().size()); ++i) {
            if (kept.compare(presets.Models()[static_cast<size_t>(i)].offset, 14, "<DEVICEMODEL>:") != 0) std::abort();
            for (const char* key : {"P100:", "P201:", "P5"}) {
                const std::string v = presets.Value(i, key);
                if (v.find(';') != std::string::npos || v.find("\r\n") != std::string::npos) std::abort();
                (void)presets.Number(i, key);
            }
        }
    }

    if (IsValidIpv4(parts[0])) {
        int dots = 0;
        for (char c : parts[0]) {
            if (c == '.') ++dots;
            else if (c < '0' || c > '9') std::abort();
        }
        if (dots != 3 || parts[0] == "255.255.255.255") std::abort();
    }
    return 0;
}
