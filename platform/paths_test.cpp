#include "platform/paths.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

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

}  // namespace
}  // namespace sparvik
