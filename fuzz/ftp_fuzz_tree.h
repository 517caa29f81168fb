// The shared-folder tree the FTP fuzz targets run against: a home folder and
// an aliased folder with every right, and a folder outside that only links
// lead to. The outside folder holds a sentinel that must never change.
#pragma once

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "comm/ftp_account.h"

namespace sparvik::fuzz {

struct FtpFuzzTree {
    std::filesystem::path root, home, shared, outside;
    CUser user;

    FtpFuzzTree() {
        char tmpl[] = "/tmp/sparvik_ftpfuzz_XXXXXX";
        root = std::filesystem::path(::mkdtemp(tmpl));
        home = root / "home";
        shared = root / "shared";
        outside = root / "outside";
        Reset();
        CDirectory h;
        h.m_strPath = home.string();
        h.m_bIsHomeDir = 1;
        h.m_bAllowDownload = h.m_bAllowUpload = h.m_bAllowRename = h.m_bAllowDelete = h.m_bAllowCreateDir = 1;
        CDirectory s = h;
        s.m_bIsHomeDir = 0;
        s.m_strPath = shared.string();
        s.m_strAlias = "NC";
        user.m_strAddress = "127.0.0.1";
        user.m_arrDirectories = {h, s};
    }
    ~FtpFuzzTree() {
        std::error_code ec;
        std::filesystem::remove_all(root, ec);
    }

    // Puts the tree back as it was made.
    void Reset() {
        namespace fs = std::filesystem;
        std::error_code ec;
        fs::remove_all(home, ec);
        fs::remove_all(shared, ec);
        for (const auto& d : {home / "a" / "b", home / "Sub", shared / "in", outside}) fs::create_directories(d, ec);
        std::ofstream(home / "P.NC") << "G1";
        std::ofstream(shared / "S.NC") << "S";
        std::ofstream(outside / "secret.nc") << "secret";
        fs::create_directory_symlink(outside, home / "out", ec);
        fs::create_symlink(outside / "secret.nc", home / "f.nc", ec);
        fs::create_symlink(outside / "new", home / "dangle", ec);
        fs::create_symlink(root, home / "Sub" / "up", ec);
    }

    // True while nothing outside the shared folders was touched.
    bool OutsideIntact() const {
        namespace fs = std::filesystem;
        std::error_code ec;
        size_t n = 0;
        for (fs::directory_iterator it(outside, ec), end; !ec && it != end; it.increment(ec)) ++n;
        std::ifstream in(outside / "secret.nc");
        std::string s;
        in >> s;
        size_t top = 0;
        for (fs::directory_iterator it(root, ec), end; !ec && it != end; it.increment(ec)) ++top;
        return n == 1 && s == "secret" && top == 3;
    }

    bool Inside(const std::filesystem::path& p) const {
        return FtpPathContained(p, home) || FtpPathContained(p, shared);
    }
};

}  // namespace sparvik::fuzz
