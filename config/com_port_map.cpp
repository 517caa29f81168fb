/*
 * Looks up and edits the text file that maps COM numbers to device paths. Lookup and edit
 * recognise a line through the same NumberOf, so an edit drops just the lines a lookup would
 * match. Nothing is cached: each call reads the file again, and an edit rebuilds the whole text in
 * memory before replacing the file.
 */
#include "config/com_port_map.h"

#include <algorithm>
#include <cctype>
#include <fstream>
#include <sstream>
#include <system_error>
#include <vector>

#include "platform/codepage.h"
#include "platform/paths.h"

namespace sparvik {
namespace {

std::string Trim(std::string_view s) {
    const auto b = s.find_first_not_of(" \t\r");
    const auto e = s.find_last_not_of(" \t\r");
    return b == std::string_view::npos ? std::string{} : std::string(s.substr(b, e - b + 1));
}

// The COM number a line maps, or 0 for a comment, a blank or another line.
int NumberOf(std::string_view line) {
    // Cut before the search for "=", so "#COM5=/dev/x" maps nothing.
    if (const auto hash = line.find('#'); hash != std::string_view::npos) line = line.substr(0, hash);
    const auto eq = line.find('=');
    if (eq == std::string_view::npos) return 0;
    std::string name = Trim(line.substr(0, eq));
    std::transform(name.begin(), name.end(), name.begin(), [](unsigned char c) { return std::toupper(c); });
    if (name.size() < 4 || name.compare(0, 3, "COM") != 0) return 0;
    int n = 0;
    for (size_t i = 3; i < name.size(); ++i) {
        // Checked before the digit is added, so n stays at or below 1000009 and cannot overflow.
        if (name[i] < '0' || name[i] > '9' || n > 100000) return 0;
        n = n * 10 + (name[i] - '0');
    }
    return n;
}

std::string TargetOf(std::string_view line) {
    if (const auto hash = line.find('#'); hash != std::string_view::npos) line = line.substr(0, hash);
    const auto eq = line.find('=');
    return eq == std::string_view::npos ? std::string{} : Trim(line.substr(eq + 1));
}

}  // namespace

std::string ComPortMapping(const std::filesystem::path& programFolder, int number) {
    std::ifstream in(programFolder / kComPortMapFile);
    std::string line;
    // The first line with a target wins; "COM5=" without one is passed over.
    while (in && std::getline(in, line))
        if (NumberOf(line) == number)
            if (std::string target = TargetOf(line); !target.empty()) return target;
    return {};
}

std::filesystem::path ComPortDevice(const std::filesystem::path& programFolder, int number) {
    std::string mapped = ComPortMapping(programFolder, number);
    if (!mapped.empty()) return mapped;
    return "/dev/ttyS" + std::to_string(number - 1);
}

std::optional<std::string> CheckComPortTarget(const std::string& target) {
    const std::string t = Trim(target);
    if (t.empty()) return std::nullopt;
    // A "#" would be cut off as a comment on reading, and a line break would start a line of its
    // own.
    if (t.front() != '/' || t.find_first_of("#\r\n") != std::string::npos)
        return Cp936(u8"端口设备须是设备文件的完整路径（例如 /dev/ttyUSB0），不能含有“#”。");
    return std::nullopt;
}

// number must be above 0: NumberOf gives 0 for comments and blanks, which would then be dropped as
// the port's own.
bool SetComPortMapping(const std::filesystem::path& programFolder, int number, const std::string& target) {
    const std::filesystem::path file = programFolder / kComPortMapFile;
    const std::string t = Trim(target);
    if (CheckComPortTarget(t)) return false;
    std::string out;
    {
        std::ifstream in(file, std::ios::binary);
        std::string line;
        while (in && std::getline(in, line)) {
            // The port's earlier lines go; what else the file says stays.
            if (NumberOf(line) == number) continue;
            out += line;
            out += '\n';
        }
    }
    // Appended last, wherever the old line stood; an empty target only removes.
    if (!t.empty()) out += "COM" + std::to_string(number) + "=" + t + "\n";
    std::error_code ec;
    // A file that exists is still written, even when its last line went and it ends up empty.
    if (out.empty() && !std::filesystem::exists(file, ec)) return true;
    return WriteFileAtomic(file, out.data(), out.size());
}

}  // namespace sparvik
