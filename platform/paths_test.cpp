#include "platform/paths.h"

#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/stat.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <vector>

namespace sparvik {
namespace fs = std::filesystem;
namespace {

fs::path MakeTempDir() {
    char tmpl[] = "/tmp/sparvik-test-XXXXXX";
    return fs::path(::mkdtemp(tmpl));
}

std::string ReadAll(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

TEST(Paths, ProgramFolderFollowsEnvironment) {
    const fs::path dir = MakeTempDir() / "home";
    ::setenv("SPARVIK_HOME", dir.c_str(), 1);
    EXPECT_EQ(ProgramFolder(), dir);
    EXPECT_TRUE(fs::is_directory(dir));
    ::unsetenv("SPARVIK_HOME");
    fs::remove_all(dir.parent_path());
}

TEST(Paths, ProgramFolderNeverChangesAnExistingFoldersMode) {
    for (unsigned mode : {0555u, 0775u, 0700u}) {
        const fs::path dir = MakeTempDir();
        ASSERT_EQ(::chmod(dir.c_str(), mode), 0);
        ::setenv("SPARVIK_HOME", dir.c_str(), 1);
        EXPECT_EQ(ProgramFolder(), dir);
        EXPECT_EQ(ProgramFolder(), dir);
        struct stat st {};
        ASSERT_EQ(::stat(dir.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, mode) << std::oct << mode;
        ::unsetenv("SPARVIK_HOME");
        ::chmod(dir.c_str(), 0700);
        fs::remove_all(dir);
    }
}

TEST(Paths, PrivateTempFolderIsOwnerOnly) {
    const fs::path dir = MakeTempDir();
    ::setenv("XDG_RUNTIME_DIR", dir.c_str(), 1);
    const fs::path tmp = PrivateTempFolder();
    EXPECT_EQ(tmp, dir / "sparvik");
    struct stat st {};
    ASSERT_EQ(::stat(tmp.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    fs::remove_all(dir);
}

unsigned Mode(const fs::path& p) {
    struct stat st {};
    return ::lstat(p.c_str(), &st) == 0 ? st.st_mode & 0777 : 0;
}

TEST(Paths, PrivateFolderRules) {
    const fs::path dir = MakeTempDir();
    const fs::path runtime = dir / "xdg", run = dir / "run-user", home = dir / "home";
    for (const fs::path& p : {runtime, run, home}) fs::create_directory(p);
    ::chmod(run.c_str(), 0700);
    const mode_t oldMask = ::umask(0077 | 0200);  // the owner's own bits must not depend on it
    const struct {
        const char* name;
        std::string runtimeDir;
        fs::path userRunDir;
        fs::path home;
        fs::path expected;
    } rows[] = {
        {"runtime folder first", runtime.string(), run, home, runtime / "sparvik"},
        {"relative runtime folder counts as unset", "xdg", run, home, run / "sparvik"},
        {"own 0700 /run/user folder", "", run, home, run / "sparvik"},
        {"no /run/user folder: the home's cache", "", dir / "missing", home, home / ".cache/sparvik-tmp"},
        {"no home: refused", "", dir / "missing", fs::path(), fs::path()},
    };
    for (const auto& r : rows) {
        const fs::path got = PrivateTempFolder({r.runtimeDir, r.userRunDir, r.home});
        EXPECT_EQ(got, r.expected) << r.name;
        if (!got.empty()) {
            EXPECT_EQ(Mode(got), 0700u) << r.name;
        }
    }
    ::umask(oldMask);

    // A /run/user folder others may enter is passed over.
    ::chmod(run.c_str(), 0755);
    EXPECT_EQ(PrivateTempFolder({"", run, home}), home / ".cache/sparvik-tmp");

    // An existing folder that is not this user's own 0700 folder is refused
    // and left as it is.
    ::chmod((runtime / "sparvik").c_str(), 0755);
    EXPECT_EQ(PrivateTempFolder({runtime.string(), run, home}), fs::path());
    EXPECT_EQ(Mode(runtime / "sparvik"), 0755u);
    fs::remove(runtime / "sparvik");
    fs::create_directory(dir / "elsewhere");
    ::chmod((dir / "elsewhere").c_str(), 0700);
    fs::create_directory_symlink(dir / "elsewhere", runtime / "sparvik");
    EXPECT_EQ(PrivateTempFolder({runtime.string(), run, home}), fs::path());  // a link
    fs::remove(runtime / "sparvik");
    std::ofstream(runtime / "sparvik") << "x";
    EXPECT_EQ(PrivateTempFolder({runtime.string(), run, home}), fs::path());  // a file
    fs::remove(runtime / "sparvik");
    if (::geteuid() == 0) {
        fs::create_directory(runtime / "sparvik");
        ::chmod((runtime / "sparvik").c_str(), 0700);
        ASSERT_EQ(::chown((runtime / "sparvik").c_str(), 65534, 65534), 0);
        EXPECT_EQ(PrivateTempFolder({runtime.string(), run, home}), fs::path());  // another user's
    }
    fs::remove_all(dir);
}

TEST(Paths, PrivateFolderPlacesComeFromTheSystem) {
    const char* oldHome = std::getenv("HOME");
    const std::string keepHome = oldHome ? oldHome : "";
    ::setenv("HOME", "/nonexistent-home", 1);
    ::setenv("XDG_RUNTIME_DIR", "/some/runtime", 1);
    const PrivateFolderPlaces places = SystemPrivateFolderPlaces();
    EXPECT_EQ(places.runtimeDir, "/some/runtime");
    EXPECT_EQ(places.userRunDir, fs::path("/run/user") / std::to_string(::getuid()));
    const passwd* pw = ::getpwuid(::getuid());
    ASSERT_NE(pw, nullptr);
    EXPECT_EQ(places.home, fs::path(pw->pw_dir));  // not $HOME
    ::unsetenv("XDG_RUNTIME_DIR");
    EXPECT_EQ(SystemPrivateFolderPlaces().runtimeDir, "");
    if (oldHome)
        ::setenv("HOME", keepHome.c_str(), 1);
    else
        ::unsetenv("HOME");
}

TEST(Paths, AtomicWriteReplacesWholeFileAndKeepsOldOnFailure) {
    const fs::path dir = MakeTempDir();
    const fs::path f = dir / "sysset.dat";
    ASSERT_TRUE(WriteFileAtomic(f, "first", 5));
    ASSERT_TRUE(WriteFileAtomic(f, "second", 6));
    EXPECT_EQ(ReadAll(f), "second");
    // A target in a folder that does not exist cannot be written.
    EXPECT_FALSE(WriteFileAtomic(dir / "missing" / "x", "x", 1));
    // Nothing but the target is left behind.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), 1);
    fs::remove_all(dir);
}

mode_t ModeOf(const fs::path& p) {
    struct stat st {};
    return ::stat(p.c_str(), &st) == 0 ? (st.st_mode & 07777) : 0;
}

// The one writer of the user's files: an old file's mode is kept, a new
// one gets the umask's; a file or folder without its write bit is refused
// with a reason and left as it was. Root passes access() whatever the mode
// bits say: for root the owner's write bit decides, so the rule holds for
// every user the tests run as.
TEST(Paths, UserSavesKeepTheModeAndRefuseWhatTheUserCannotWrite) {
    const fs::path dir = MakeTempDir();
    ::setenv("SPARVIK_HOME", (dir / "home").c_str(), 1);
    struct Case {
        mode_t fileMode;     // 0: no old file
        mode_t folderMode;
        SaveRefusal why;
        mode_t modeAfter;    // 0: the umask's
    } cases[] = {
        {0644, 0755, SaveRefusal::None, 0644},
        {0640, 0755, SaveRefusal::None, 0640},
        {0600, 0700, SaveRefusal::None, 0600},
        {0604, 0755, SaveRefusal::None, 0604},
        {0444, 0755, SaveRefusal::WriteProtected, 0444},
        {0464, 0755, SaveRefusal::WriteProtected, 0464},  // the owner's bit is off
        {0400, 0755, SaveRefusal::WriteProtected, 0400},
        {0, 0755, SaveRefusal::None, 0},
        {0, 0555, SaveRefusal::FolderProtected, 0},
        {0644, 0555, SaveRefusal::FolderProtected, 0644},
    };
    const mode_t mask = ::umask(022);
    int n = 0;
    for (const Case& c : cases) {
        const fs::path folder = dir / ("f" + std::to_string(n++));
        fs::create_directories(folder);
        const fs::path file = folder / "a.QTK";
        if (c.fileMode) {
            std::ofstream(file, std::ios::binary) << "old";
            ::chmod(file.c_str(), c.fileMode);
        }
        ::chmod(folder.c_str(), c.folderMode);
        SaveRefusal why = SaveRefusal::Failed;
        const bool saved = WriteUserFileAtomic(file, "new", 3, &why);
        ::chmod(folder.c_str(), 0755);
        EXPECT_EQ(saved, c.why == SaveRefusal::None) << n;
        EXPECT_EQ(why, c.why) << n;
        if (c.fileMode || saved) {
            EXPECT_EQ(ReadAll(file), saved ? "new" : "old") << n;
            EXPECT_EQ(ModeOf(file), c.modeAfter ? c.modeAfter : 0644u) << n;
        } else {
            EXPECT_FALSE(fs::exists(file)) << n;
        }
        // Nothing but the file is left behind.
        EXPECT_EQ(std::distance(fs::directory_iterator(folder), fs::directory_iterator()), fs::exists(file) ? 1 : 0)
            << n;
    }
    ::umask(mask);
    // The operator's message names the file and says why.
    const std::string text = SaveFailureText("X", dir / "f4" / "a.QTK", SaveRefusal::WriteProtected);
    EXPECT_NE(text.find((dir / "f4" / "a.QTK").string()), std::string::npos) << text;
    EXPECT_EQ(text.rfind("X\n", 0), 0u) << text;
    ::unsetenv("SPARVIK_HOME");
    fs::remove_all(dir);
}

// The list of the folders the user's saves went to: each folder once, the
// newest 64 kept, a name the one-line list cannot hold left out; a save
// into a folder that does not exist fails as before and notes nothing
// that outlives the next start.
TEST(Paths, SaveFoldersAreNotedOnceAndTheListStaysBounded) {
    const fs::path dir = MakeTempDir();
    ::setenv("SPARVIK_HOME", (dir / "home").c_str(), 1);
    std::vector<fs::path> made;
    for (int i = 0; i < 70; ++i) {
        made.push_back(dir / ("f" + std::to_string(i)));
        fs::create_directories(made.back());
        ASSERT_TRUE(WriteUserFileAtomic(made.back() / "a.QTK", "x", 1));
        ASSERT_TRUE(WriteUserFileAtomic(made.back() / "b.QTK", "y", 1));
    }
    const fs::path odd = dir / "two\nlines";
    fs::create_directories(odd);
    ASSERT_TRUE(WriteUserFileAtomic(odd / "c.QTK", "z", 1));
    EXPECT_EQ(NotedSaveFolders(), std::vector<fs::path>(made.begin() + 6, made.end()));
    EXPECT_FALSE(WriteUserFileAtomic(dir / "missing" / "x.QTK", "x", 1));
    EXPECT_EQ(NotedSaveFolders().back(), dir / "missing");
    EXPECT_EQ(RemoveStaleTempFilesInSaveFolders(), 0);
    // The oldest gave way to it, and it is gone at the start.
    EXPECT_EQ(NotedSaveFolders(), std::vector<fs::path>(made.begin() + 7, made.end()));
    ::unsetenv("SPARVIK_HOME");
    fs::remove_all(dir);
}

}  // namespace
}  // namespace sparvik
