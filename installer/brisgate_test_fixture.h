// A temporary world for Brisgate: a registry tree, a folder of shipped
// files marked by their names, and fake host installations.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>
#include <string>

#include "installer/registry_value.h"

namespace sparvik::brisgate::testing {

namespace fs = std::filesystem;

inline const char* const kShippedFiles[] = {
    "tltool.vlx",   "tlqr.db",      "tlqr14.db",    "tlzwtool.vlx", "tlzw.db",      "ovrk.bk",    "ovrk15.bk",
    "ovrk16-32.bk", "ovrk18-32.bk", "ovrk16-64.bk", "ovrk21-64.bk", "tlebaxp.db",  "tleba07.db",
};

// The content names its source, so a copy under another name still shows where it came from:
// acad.dvb holding "shipped:tlqr14.db" proves the choice.
inline std::string Marked(const std::string& name) { return "shipped:" + name; }

// A missing file reads as empty text, the same as an empty file, so tests that care must ask
// fs::exists too. Binary mode keeps carriage returns.
inline std::string ReadFile(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// The stream is a temporary, closed at the end of the statement, so the bytes are on disk before
// the next call.
inline void WriteFile(const fs::path& p, const std::string& bytes) {
    fs::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << bytes;
}

// The host form of a folder of this file system: '\' between parts.
inline std::string HostForm(const fs::path& p) {
    std::string s = p.string();
    for (char& c : s)
        if (c == '/') c = '\\';
    return s;
}

// The registry root is passed through an environment variable, which the whole process shares. Two
// worlds alive at once would therefore use the registry of the later one, and destroying either
// would unset it for both.
class BrisgateWorld {
public:
    BrisgateWorld() {
        root = fs::temp_directory_path() / ("brisgate-" + std::to_string(::getpid()) + "-" + std::to_string(++Counter()));
        // Process numbers are reused, so a crashed earlier run may have left a folder of this
        // name.
        fs::remove_all(root);
        ::setenv("SPARVIK_REGISTRY_ROOT", (root / "registry").c_str(), 1);
        source = root / "source";
        hosts = root / "hosts";
        fs::create_directories(hosts);
        for (const char* name : kShippedFiles) WriteFile(source / name, Marked(name));
    }
    ~BrisgateWorld() {
        std::error_code ec;
        fs::remove_all(root, ec);
        ::unsetenv("SPARVIK_REGISTRY_ROOT");
    }

    // The value is taken by copy because AccessString uses one non-const parameter for both
    // directions; false as its second argument means writing.
    static void SetString(const std::string& key, const std::string& name, std::string value, bool defaultView = true) {
        CRegistryValue reg;
        reg.SetKey(key);
        reg.SetValueName(name, "CString");
        ASSERT_TRUE(reg.AccessString(value, false, defaultView)) << key << " " << name;
    }
    static void SetDword(const std::string& key, const std::string& name, uint32_t value) {
        CRegistryValue reg;
        reg.SetKey(key);
        reg.SetValueName(name, "DWORD");
        ASSERT_TRUE(reg.AccessDword(value, false, true));
    }
    // The result of the read is not looked at: a failed read is expected to leave the placeholder
    // in v.
    static std::string GetString(const std::string& key, const std::string& name, bool defaultView = true) {
        CRegistryValue reg;
        reg.SetKey(key);
        reg.SetValueName(name, "CString");
        std::string v = "<absent>";
        reg.AccessString(v, true, defaultView);
        return v;
    }
    static std::string GetDword(const std::string& key, const std::string& name) {
        CRegistryValue reg;
        reg.SetKey(key);
        reg.SetValueName(name, "DWORD");
        uint32_t v = 0;
        return reg.AccessDword(v, true, true) ? std::to_string(v) : "<absent>";
    }

    // An installation folder with the given sub-folders; its host form.
    std::string Install(const std::string& name, std::initializer_list<const char*> subFolders) const {
        for (const char* sub : subFolders) fs::create_directories(hosts / name / sub);
        // Needed for an empty sub-folder list, where the loop makes nothing.
        fs::create_directories(hosts / name);
        return HostForm(hosts / name);
    }

    // Every file under a folder with its bytes: a whole-tree snapshot.
    static std::map<std::string, std::string> Snapshot(const fs::path& folder) {
        // Sorted by path, so two snapshots compare equal whatever order the file system lists its
        // entries in.
        std::map<std::string, std::string> files;
        for (const auto& e : fs::recursive_directory_iterator(folder))
            files[e.path().string()] = e.is_regular_file() ? ReadFile(e.path()) : std::string("<dir>");
        return files;
    }

    fs::path root, source, hosts;

private:
    static int& Counter() {
        static int n = 0;
        return n;
    }
};

}  // namespace sparvik::brisgate::testing
