// Helpers shared by the configuration tests: a fresh temporary program
// folder (SPARVIK_HOME) per test and a wall clock the test can move.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <unistd.h>

#include "config/wall_clock.h"

namespace sparvik::test {

// The folder and the variable last exactly as long as the object, so it must be created before
// code that looks up SPARVIK_HOME.
class TempHome {
public:
    TempHome() {
        std::string tmpl = (std::filesystem::temp_directory_path() / "sparvik-cfg-XXXXXX").string();
        // mkdtemp() replaces the X characters in place, which is why the template is a writable
        // string.
        m_dir = ::mkdtemp(tmpl.data());
        ::setenv("SPARVIK_HOME", m_dir.c_str(), 1);
    }
    ~TempHome() {
        std::error_code ec;
        // A test may have taken rights away from the folder, and removal would then fail. The
        // error_code overloads keep the destructor from throwing.
        std::filesystem::permissions(m_dir, std::filesystem::perms::owner_all, std::filesystem::perm_options::add, ec);
        std::filesystem::remove_all(m_dir, ec);
        ::unsetenv("SPARVIK_HOME");
    }
    const std::filesystem::path& path() const { return m_dir; }

private:
    std::filesystem::path m_dir;
};

// Installs a wall clock set to a local date and time until destroyed.
class FakeWallClock {
public:
    explicit FakeWallClock(const LocalDateTime& t) : m_now(FromLocal(t)) {
        // The source reads m_now through this at each call, so Set(), SetTime() and Advance() take
        // effect at once.
        SetWallClockSource([this] { return m_now; });
    }
    ~FakeWallClock() { SetWallClockSource(nullptr); }
    void Set(const LocalDateTime& t) { m_now = FromLocal(t); }
    void SetTime(WallTime t) { m_now = t; }
    void Advance(std::chrono::seconds s) { m_now += s; }
    WallTime now() const { return m_now; }

private:
    WallTime m_now;
};

// A file that cannot be opened gives an empty string, the same as an empty file.
inline std::string ReadAll(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

inline std::vector<uint8_t> ReadBytes(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

// Replaces earlier content; the parent folder must already exist.
inline void WriteBytes(const std::filesystem::path& p, const std::vector<uint8_t>& data) {
    std::ofstream out(p, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data.data()), static_cast<std::streamsize>(data.size()));
}

}  // namespace sparvik::test
