// The path resolver of an FTP account with any current folder, name and
// mode: every PC path it hands out lies inside a shared folder once links
// are followed, and CWD never makes a folder outside them current.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "fuzz/ftp_fuzz_tree.h"

using namespace sparvik;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static fuzz::FtpFuzzTree tree;
    if (size < 2) return 0;
    const int mode = 1 + data[0] % 6;
    const std::string text(reinterpret_cast<const char*>(data + 1), size - 1);
    // current folder, a NUL, the name.
    const size_t cut = text.find('\0');
    std::string current = cut == std::string::npos ? "/" : text.substr(0, cut);
    const std::string name = cut == std::string::npos ? text : text.substr(cut + 1);
    const CUser& u = tree.user;

    std::filesystem::path pc;
    if (u.ResolveFilePath(current, name, mode, pc) == kFtpAllowed && !tree.Inside(pc)) std::abort();
    if (mode == kFtpUpload && !pc.empty() && !tree.Inside(pc)) std::abort();
    pc.clear();
    const int r = u.ResolveDirectoryPath(current, name, mode, pc);
    if (!pc.empty() && !tree.Inside(pc)) std::abort();
    if (r == kFtpNotFound && mode == kFtpCreateFolder && pc.empty() && !name.empty()) {
        // "to be created" always comes with the folder to create, except for
        // a name that is nothing but separators.
        bool onlySeparators = true;
        for (char c : name) onlySeparators = onlySeparators && (c == '/' || c == '\\');
        if (!onlySeparators) std::abort();
    }
    CDirectory entry;
    pc.clear();
    if (u.ResolvePath(name, entry, pc) == kFtpAllowed && !tree.Inside(pc)) std::abort();
    std::string requested = name;
    std::string dir = current;
    if (u.ChangeDirectory(dir, requested) == kFtpAllowed) {
        pc.clear();
        if (u.ResolvePath(dir, entry, pc) != kFtpAllowed || !tree.Inside(pc)) std::abort();
    }
    std::string listing;
    u.GetDirectoryListing(name, listing, 1781000000);
    if (listing.find("secret") != std::string::npos) std::abort();
    return 0;
}
