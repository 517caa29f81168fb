/*
 * Checks copy naming and file transfers against real files on disk. The fixture makes two empty
 * folders, a and b, before each test and deletes them afterwards; Write, Read and Count prepare
 * and inspect their contents. The transfer test is one running story whose order matters: later
 * calls work on what earlier ones left in the folders.
 */
#include "app/file_transfer.h"

#include <gtest/gtest.h>

#include <fstream>

namespace sparvik {
namespace {
namespace fs = std::filesystem;

class FileTransferTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The process id keeps test processes that run at the same time out of each other's
        // folder.
        root = fs::temp_directory_path() / ("sparvik_ft_" + std::to_string(::getpid()));
        fs::remove_all(root);
        fs::create_directories(root / "a");
        fs::create_directories(root / "b");
    }
    void TearDown() override { fs::remove_all(root); }
    // Binary mode keeps "\r\n" as it is. The temporary stream closes the file at the end of the
    // statement, so it can be read at once.
    void Write(const fs::path& p, const std::string& text) { std::ofstream(p, std::ios::binary) << text; }
    std::string Read(const fs::path& p) {
        std::ifstream in(p, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    size_t Count(const fs::path& dir) { return static_cast<size_t>(std::distance(fs::directory_iterator(dir), {})); }
    fs::path root;
};

TEST_F(FileTransferTest, CopyNamesInTheOwnFolder) {
    Write(root / "a" / "p.3B", "x");
    EXPECT_EQ(CopyNameInFolder(root / "a", "p.3B"), "p - 副本.3B");
    Write(root / "a" / "p - 副本.3B", "x");
    // With the plain mark taken, n goes on to 2, the first number that is written out in brackets.
    EXPECT_EQ(CopyNameInFolder(root / "a", "p.3B"), "p - 副本 (2).3B");
    Write(root / "a" / "p - 副本 (2).3B", "x");
    EXPECT_EQ(CopyNameInFolder(root / "a", "p.3B"), "p - 副本 (3).3B");
    EXPECT_EQ(CopyNameInFolder(root / "a", "noext"), "noext - 副本");
    EXPECT_EQ(CopyNameInFolder(root / "a", ".hidden"), ".hidden - 副本");
}

TEST_F(FileTransferTest, CopyMoveAndRefusal) {
    std::string err;
    Write(root / "a" / "p.3B", "B1B1B1GXL1\r\n");
    ASSERT_TRUE(TransferFile(root / "a" / "p.3B", root / "b" / "p.3B", false, false, err)) << err;
    EXPECT_EQ(Read(root / "b" / "p.3B"), "B1B1B1GXL1\r\n");
    EXPECT_TRUE(fs::exists(root / "a" / "p.3B"));
    // An existing target is refused unless replacing was agreed; nothing is left behind.
    Write(root / "b" / "p.3B", "other");
    EXPECT_FALSE(TransferFile(root / "a" / "p.3B", root / "b" / "p.3B", false, false, err));
    EXPECT_FALSE(TransferFile(root / "a" / "p.3B", root / "b" / "p.3B", true, false, err));
    EXPECT_EQ(Read(root / "b" / "p.3B"), "other");
    // A temporary file left beside the target would make this 2.
    EXPECT_EQ(Count(root / "b"), 1u);
    EXPECT_TRUE(fs::exists(root / "a" / "p.3B"));
    // Both folders lie on one file system, so this move is a single rename over the old target.
    ASSERT_TRUE(TransferFile(root / "a" / "p.3B", root / "b" / "p.3B", true, true, err)) << err;
    EXPECT_EQ(Read(root / "b" / "p.3B"), "B1B1B1GXL1\r\n");
    EXPECT_FALSE(fs::exists(root / "a" / "p.3B"));
    // A second paste of the moved file finds its source gone.
    EXPECT_FALSE(TransferFile(root / "a" / "p.3B", root / "b" / "q.3B", true, false, err));
    EXPECT_FALSE(err.empty());
    EXPECT_FALSE(fs::exists(root / "b" / "q.3B"));
}

}  // namespace
}  // namespace sparvik
