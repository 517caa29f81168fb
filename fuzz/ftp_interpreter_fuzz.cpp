// Raw control-connection bytes through the line cutter and the command
// interpreter of an FTP session logged in with every right: partial lines,
// NUL bytes, missing CR LF, long lines, every command with any argument.
// Whatever arrives, nothing outside the shared folders is touched and every
// transfer names a file inside them.
#include <cstdint>
#include <cstdlib>
#include <string_view>
#include <vector>

#include "comm/ftp_interpreter.h"
#include "fuzz/ftp_fuzz_tree.h"

using namespace sparvik;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static fuzz::FtpFuzzTree tree;
    static unsigned runs = 0;
    if (++runs % 512 == 0) tree.Reset();

    FtpSessionState state;
    FtpSessionEnv env;
    env.peerAddress = "127.0.0.1";
    env.accounts = [] { return std::vector<CUser>{tree.user}; };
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
            }
        }
        if (!ok) break;
    }
    if (!tree.OutsideIntact()) std::abort();
    return 0;
}
