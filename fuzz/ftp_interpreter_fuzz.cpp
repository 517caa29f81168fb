// Raw control-connection bytes through the line cutter and the command
// interpreter of an FTP session logged in with every right: partial lines,
// NUL bytes, missing CR LF, long lines, every command with any argument.
// Whatever arrives, nothing outside the shared folders is touched and every
// transfer names a file inside them.
#include <cctype>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string_view>
#include <vector>

#include "comm/ftp_interpreter.h"
#include "fuzz/ftp_fuzz_tree.h"

using namespace sparvik;

namespace {

// A regular file in the home folder whose name is not of the NC types.
bool StrayFileType(const std::filesystem::path& home) {
    namespace fs = std::filesystem;
    std::error_code ec;
    for (fs::recursive_directory_iterator it(home, ec), end; !ec && it != end; it.increment(ec)) {
        if (!it->is_regular_file(ec) || it->is_symlink(ec)) continue;
        std::string ext = it->path().extension().string();
        for (char& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        if (ext != ".nc") return true;
    }
    return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static fuzz::FtpFuzzTree tree;
    static unsigned runs = 0;
    if (++runs % 512 == 0) tree.Reset();

    // The high bit of the first byte: an account that may hold NC programs
    // only (no rename, upload or other name may leave another type).
    CUser user = tree.user;
    const bool ncOnly = size && (data[0] & 0x80);
    if (ncOnly) {
        tree.Reset();
        user.m_arrFileTypes = {"nc"};
    }
    FtpSessionState state;
    FtpSessionEnv env;
    env.peerAddress = "127.0.0.1";
    env.accounts = [&user] { return std::vector<CUser>{user}; };
    env.now = 1781000000;
    FtpLineCutter cutter;
    std::vector<std::string> lines;
    // The first byte says how the bytes are split into receives.
    const size_t step = size ? 1 + data[0] % 64 : 1;
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    for (size_t pos = size ? 1 : 0; pos < size; pos += step) {
        lines.clear();
        const bool ok = cutter.Feed(bytes.substr(pos, step), lines);
        if (ok && cutter.Pending() > kFtpMaxLine) std::abort();
        for (const auto& line : lines) {
            if (line.find("\r\n") != std::string::npos || line.empty()) std::abort();
            for (const auto& a : FtpInterpret(line, state, env)) {
                if ((a.kind == FtpAction::StartRetr || a.kind == FtpAction::StartStor) && !tree.Inside(a.path))
                    std::abort();
                if (a.kind == FtpAction::Reply && (a.text.size() < 3 || a.text[0] < '1' || a.text[0] > '5'))
                    std::abort();
                // A reply is one line, whatever the command carried.
                if (a.kind == FtpAction::Reply)
                    for (char c : a.text)
                        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) std::abort();
                // An upload lands only under a name of an allowed type.
                if (ncOnly && a.kind == FtpAction::StartStor && !user.AllowsFileType(a.path)) std::abort();
            }
        }
        if (!ok) break;
    }
    if (!tree.OutsideIntact()) std::abort();
    if (ncOnly && StrayFileType(tree.home)) std::abort();
    return 0;
}
