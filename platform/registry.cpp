/*
 * Maps roots, views, key paths and value names to file paths and keeps each value in one small
 * file. The public calls get their path from ValueFile, which builds on KeyFolder and
 * ValidKeyPath; a name that breaks the rules comes back as an empty path, and reading, writing and
 * deleting all turn that into false. No state is held in memory: the root folder is worked out
 * from the environment on each call.
 */
#include "platform/registry.h"

#include <fcntl.h>
#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <system_error>

#include "platform/paths.h"

namespace fs = std::filesystem;

namespace sparvik::registry {
namespace {

// File contents: one type byte, then the data.
constexpr char kTypeString = 'S';
constexpr char kTypeDword = 'D';

// ASCII letters folded to lower case; the trail byte of a GBK character is
// left alone, since it may fall in the ASCII letter range.
std::string FoldName(std::string_view name) {
    std::string out;
    out.reserve(name.size());
    for (size_t i = 0; i < name.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(name[i]);
        // A lead byte and its trail byte are copied as a pair, so 0x81 0x41 does not become 0x81
        // 0x61. A lead byte at the very end has no partner and falls through to the plain copy
        // below.
        if (c >= 0x81 && c <= 0xFE && i + 1 < name.size()) {
            out += name[i];
            out += name[++i];
            continue;
        }
        out += (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : static_cast<char>(c);
    }
    return out;
}

// Checks one key part or one value name. A backslash passes: key paths are already split on it,
// and in a value name it is an ordinary file name character here.
bool ValidPart(std::string_view part) {
    if (part.empty() || part == "." || part == "..") return false;
    return part.find('/') == std::string_view::npos && part.find('\0') == std::string_view::npos;
}

fs::path HomeFolder() {
    // HOME counts only when the account entry is missing or names no folder.
    if (const passwd* pw = ::getpwuid(::getuid()); pw && pw->pw_dir && *pw->pw_dir) return pw->pw_dir;
    const char* home = std::getenv("HOME");
    return home && *home ? fs::path(home) : fs::path();
}

fs::path RootFolder(Root root) {
    const char* const name = root == Root::LocalMachine ? "HKLM" : "HKCU";
    if (const char* env = std::getenv("SPARVIK_REGISTRY_ROOT"); env && *env) return fs::path(env) / name;
    if (root == Root::LocalMachine) return "/etc/sparvik/registry";
    const char* config = std::getenv("XDG_CONFIG_HOME");
    // A relative XDG_CONFIG_HOME is ignored; otherwise the tree would move with the working
    // directory.
    const fs::path base = config && *config && config[0] == '/' ? fs::path(config) : HomeFolder() / ".config";
    return base / "sparvik" / "registry";
}

// The file of a value: the default value ("") is "@"; a name that cannot be
// a file name (".", "..", '/' or NUL in it) gives an empty path.
fs::path ValueFile(Root root, View view, std::string_view keyPath, std::string_view name) {
    const fs::path folder = KeyFolder(root, view, keyPath);
    if (folder.empty()) return {};
    if (name.empty()) return folder / "@";
    if (name == "@" || !ValidPart(name)) return {};
    // The prefix keeps a value apart from a subkey of the same name, which lies in the same folder
    // under "k_". EdmCutDir becomes v_edmcutdir.
    return folder / ("v_" + FoldName(name));
}

bool ReadValue(const fs::path& file, char type, std::string& data, size_t maxData) {
    if (file.empty()) return false;
    const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) return false;
    // Room for the type byte, the longest data and one spare byte that shows a file is too long. A
    // DWORD gets 6 bytes: a good file fills 5, and a sixth byte read makes the length check below
    // fail.
    std::string buf(maxData + 2, '\0');
    size_t got = 0;
    bool ok = true;
    // One read may return less than was asked for or be interrupted by a signal, so reading goes
    // on until end of file or a full buffer.
    for (;;) {
        const ssize_t n = ::read(fd, buf.data() + got, buf.size() - got);
        if (n < 0) {
            if (errno == EINTR) continue;
            ok = false;
            break;
        }
        if (n == 0) break;
        got += static_cast<size_t>(n);
        if (got == buf.size()) break;  // longer than any value of the type
    }
    ::close(fd);
    if (!ok || got < 1 || got > maxData + 1 || buf[0] != type) return false;
    data.assign(buf.data() + 1, got - 1);
    return true;
}

bool WriteValue(const fs::path& file, char type, std::string_view data) {
    if (file.empty()) return false;
    std::error_code ec;
    fs::create_directories(file.parent_path(), ec);
    if (ec) return false;
    std::string bytes(1, type);
    bytes.append(data);
    return WriteFileAtomic(file, bytes.data(), bytes.size());
}

}  // namespace

bool ValidKeyPath(std::string_view keyPath) {
    // Only one trailing separator is dropped. A lone "\" therefore ends up empty, and a path
    // ending in two keeps an empty last part; both are refused.
    if (!keyPath.empty() && keyPath.back() == '\\') keyPath.remove_suffix(1);
    if (keyPath.empty()) return false;
    size_t pos = 0;
    for (;;) {
        const size_t bs = keyPath.find('\\', pos);
        if (!ValidPart(keyPath.substr(pos, bs == std::string_view::npos ? std::string_view::npos : bs - pos)))
            return false;
        if (bs == std::string_view::npos) return true;
        pos = bs + 1;
    }
}

fs::path KeyFolder(Root root, View view, std::string_view keyPath) {
    if (!ValidKeyPath(keyPath)) return {};
    // ValidKeyPath shortened only its own copy of the view. Without this the loop would add a bare
    // "k_" folder for the empty part after the separator.
    if (keyPath.back() == '\\') keyPath.remove_suffix(1);
    fs::path folder = RootFolder(root) / (view == View::Default ? "default" : "64");
    size_t pos = 0;
    for (;;) {
        const size_t bs = keyPath.find('\\', pos);
        // SOFTWARE\Tolvane becomes k_software/k_tolvane below the view's folder.
        folder /= "k_" + FoldName(keyPath.substr(pos, bs == std::string_view::npos ? std::string_view::npos : bs - pos));
        if (bs == std::string_view::npos) return folder;
        pos = bs + 1;
    }
}

bool ReadString(Root root, std::string_view keyPath, std::string_view name, std::string& value, View view) {
    std::string data;
    if (!ReadValue(ValueFile(root, view, keyPath, name), kTypeString, data, kMaxString)) return false;
    value = std::move(data);
    return true;
}

bool ReadDword(Root root, std::string_view keyPath, std::string_view name, uint32_t& value, View view) {
    std::string data;
    // ReadValue sets only an upper limit, so data shorter than 4 bytes is refused here, before
    // value is touched.
    if (!ReadValue(ValueFile(root, view, keyPath, name), kTypeDword, data, 4) || data.size() != 4) return false;
    value = 0;
    // The lowest byte is stored first, so the bytes are taken from last to first: 01 02 00 00
    // gives 0x201, or 513. The cast keeps bytes from 0x80 up from being sign-extended.
    for (int i = 3; i >= 0; --i) value = (value << 8) | static_cast<unsigned char>(data[static_cast<size_t>(i)]);
    return true;
}

bool WriteString(Root root, std::string_view keyPath, std::string_view name, std::string_view value, View view) {
    if (value.size() > kMaxString || value.find('\0') != std::string_view::npos) return false;
    return WriteValue(ValueFile(root, view, keyPath, name), kTypeString, value);
}

bool WriteDword(Root root, std::string_view keyPath, std::string_view name, uint32_t value, View view) {
    const char bytes[4] = {static_cast<char>(value & 0xFF), static_cast<char>((value >> 8) & 0xFF),
                           static_cast<char>((value >> 16) & 0xFF), static_cast<char>((value >> 24) & 0xFF)};
    return WriteValue(ValueFile(root, view, keyPath, name), kTypeDword, std::string_view(bytes, 4));
}

bool DeleteValue(Root root, std::string_view keyPath, std::string_view name, View view) {
    const fs::path file = ValueFile(root, view, keyPath, name);
    if (file.empty()) return false;
    std::error_code ec;
    // Removing a missing file is no error but returns false, so a second delete of the same value
    // reports false.
    return fs::remove(file, ec) && !ec;
}

}  // namespace sparvik::registry
