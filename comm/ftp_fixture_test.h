// A small shared-folder tree on disk for the FTP tests: a home folder with a
// program, a sub-folder and a PC folder "progs"; a folder "shared" offered
// under the aliases "progs" (hidden by the PC folder) and "NC"; a folder
// "outside" that no entry shares, reached from the home folder only through
// links.
#pragma once

#include <stdlib.h>
#include <sys/time.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "comm/ftp_account.h"

namespace sparvik::testing {

struct FtpTree {
    std::filesystem::path root, home, shared, outside;

    FtpTree() {
        namespace fs = std::filesystem;
        char tmpl[] = "/tmp/sparvik_ftp_XXXXXX";
        root = fs::path(::mkdtemp(tmpl));
        home = root / "home";
        shared = root / "shared";
        outside = root / "outside";
        for (const auto& d : {home / "sub", home / "progs", home / "a", shared / "inner", outside})
            fs::create_directories(d);
        Write(home / "PART.NC", std::string(1234, 'x'));
        Write(home / "notes.txt", "t");
        Write(home / "README", "r");
        Write(home / "sub" / "deep.nc", "d");
        Write(shared / "S1.NC", "s1");
        Write(outside / "secret.nc", "secret");
        fs::create_directory_symlink(outside, home / "link");
        fs::create_symlink(outside / "secret.nc", home / "flink.nc");
        fs::create_symlink(outside / "newdir", home / "dangle");
    }
    ~FtpTree() {
        std::error_code ec;
        std::filesystem::remove_all(root, ec);
    }

    static void Write(const std::filesystem::path& p, const std::string& bytes) {
        std::ofstream(p, std::ios::binary) << bytes;
    }
    static std::string Read(const std::filesystem::path& p) {
        std::ifstream in(p, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    static void SetWriteTime(const std::filesystem::path& p, std::time_t t) {
        const struct timeval tv[2] = {{t, 0}, {t, 0}};
        ::lutimes(p.c_str(), tv);
    }

    // Home with every right; "shared" as "progs" and "NC" with download only.
    CUser User(bool allRights = true) const {
        CUser u;
        u.m_strName = "cnc";
        u.m_strAddress = "127.0.0.1";
        CDirectory h;
        h.m_strPath = home.string();
        h.m_bIsHomeDir = 1;
        h.m_bAllowDownload = h.m_bAllowUpload = h.m_bAllowCreateDir = 1;
        h.m_bAllowRename = h.m_bAllowDelete = allRights ? 1 : 0;
        u.m_arrDirectories.push_back(h);
        for (const char* alias : {"progs", "NC"}) {
            CDirectory s;
            s.m_strPath = shared.string();
            s.m_strAlias = alias;
            s.m_bAllowDownload = 1;
            u.m_arrDirectories.push_back(s);
        }
        return u;
    }
};

}  // namespace sparvik::testing
