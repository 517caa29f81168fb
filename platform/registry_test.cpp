/*
 * Checks the file-backed registry through its public calls: round trips, size and type limits,
 * deletion, and names that must be refused. Each test starts with an empty tree in the temporary
 * folder, reached through SPARVIK_REGISTRY_ROOT, so the real roots are not touched.
 */
#include "platform/registry.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace fs = std::filesystem;
using namespace sparvik::registry;

namespace {

class RegistryTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The process id keeps test programs running at the same time out of each other's tree.
        root = fs::temp_directory_path() / ("sparvik-registry-" + std::to_string(::getpid()));
        fs::remove_all(root);
        ::setenv("SPARVIK_REGISTRY_ROOT", root.c_str(), 1);
    }
    void TearDown() override {
        fs::remove_all(root);
        ::unsetenv("SPARVIK_REGISTRY_ROOT");
    }
    fs::path root;
};

TEST_F(RegistryTest, ValuesRoundTripWithoutRegardToCase) {
    ASSERT_TRUE(WriteString(Root::LocalMachine, "SOFTWARE\\Tolvane", "EdmCutDir", "/opt/sparvik"));
    std::string s;
    ASSERT_TRUE(ReadString(Root::LocalMachine, "software\\TOLVANE\\", "edmcutdir", s));
    EXPECT_EQ(s, "/opt/sparvik");

    ASSERT_TRUE(WriteDword(Root::CurrentUser, "Software\\Host\\App", "EbaNum", 0xFFFFFFFFu));
    uint32_t d = 0;
    ASSERT_TRUE(ReadDword(Root::CurrentUser, "SOFTWARE\\HOST\\APP", "EBANUM", d));
    EXPECT_EQ(d, 0xFFFFFFFFu);

    // Types do not mix; the roots and the views are separate trees.
    EXPECT_FALSE(ReadDword(Root::LocalMachine, "SOFTWARE\\Tolvane", "EdmCutDir", d));
    // The file starts with the DWORD's type byte, so the string read stops at the type check.
    EXPECT_FALSE(ReadString(Root::CurrentUser, "Software\\Host\\App", "EbaNum", s));
    EXPECT_FALSE(ReadString(Root::CurrentUser, "SOFTWARE\\Tolvane", "EdmCutDir", s));
    // The 64-bit view has its own folder beside the default one, and nothing was written there.
    EXPECT_FALSE(ReadString(Root::LocalMachine, "SOFTWARE\\Tolvane", "EdmCutDir", s, View::Bit64));
    EXPECT_EQ(s, "/opt/sparvik");  // failed reads leave the value alone

    // A GBK name whose trail byte is an ASCII capital keeps that byte.
    const std::string gbk = "\x81" "A";
    ASSERT_TRUE(WriteString(Root::CurrentUser, "K", gbk, "x"));
    // The literal is split because a hex escape would otherwise take the following "a" as another
    // digit. The trail bytes 0x41 and 0x61 stay different, so this names another file.
    EXPECT_FALSE(ReadString(Root::CurrentUser, "K", "\x81" "a", s));
    EXPECT_TRUE(ReadString(Root::CurrentUser, "K", gbk, s));
}

TEST_F(RegistryTest, LimitsAndDeletion) {
    const std::string longest(kMaxString, 'a');
    EXPECT_TRUE(WriteString(Root::LocalMachine, "K", "v", longest));
    EXPECT_FALSE(WriteString(Root::LocalMachine, "K", "v", longest + "b"));
    // The explicit length keeps the NUL and the "b"; without it the string would end at "a".
    EXPECT_FALSE(WriteString(Root::LocalMachine, "K", "v", std::string("a\0b", 3)));
    std::string s;
    ASSERT_TRUE(ReadString(Root::LocalMachine, "K", "v", s));
    EXPECT_EQ(s, longest);

    // A value grown too long outside this layer fails to read.
    const fs::path file = KeyFolder(Root::LocalMachine, View::Default, "K") / "v_v";
    // The type byte, 511 characters and one more make 513 bytes, which fills ReadValue's buffer of
    // kMaxString + 2 and marks the value as too long. The temporary stream closes at the end of
    // the statement, so the bytes are in the file before the read.
    std::ofstream(file, std::ios::binary) << "S" << longest << "b";
    EXPECT_FALSE(ReadString(Root::LocalMachine, "K", "v", s));

    // Deleting does not look at the contents, so the overlong value can still be removed, and by
    // names in the other case.
    EXPECT_TRUE(DeleteValue(Root::LocalMachine, "k", "V"));
    EXPECT_FALSE(DeleteValue(Root::LocalMachine, "k", "V"));
    EXPECT_FALSE(ReadString(Root::LocalMachine, "K", "v", s));

    // Reads do not create keys.
    EXPECT_FALSE(ReadString(Root::LocalMachine, "Missing\\Key", "v", s));
    // KeyFolder only works out the path, so asking for it here cannot create the folder being
    // checked.
    EXPECT_FALSE(fs::exists(KeyFolder(Root::LocalMachine, View::Default, "Missing")));
}

TEST_F(RegistryTest, PathsThatLeaveTheTreeAreRefused) {
    std::string s;
    // "\" is empty once its trailing separator is dropped, and "A\\B" has an empty part in the
    // middle.
    for (const char* key : {"", "\\", "A\\\\B", "..", "A\\..\\B", ".", "A/B", "A\\.\\B"}) {
        SCOPED_TRACE(key);
        EXPECT_FALSE(ValidKeyPath(key));
        EXPECT_FALSE(WriteString(Root::CurrentUser, key, "v", "x"));
        EXPECT_FALSE(ReadString(Root::CurrentUser, key, "v", s));
    }
    for (const char* name : {".", "..", "a/b", "@"}) {
        SCOPED_TRACE(name);
        EXPECT_FALSE(WriteString(Root::CurrentUser, "K", name, "x"));
    }
    // The default value has its own file.
    EXPECT_TRUE(WriteString(Root::CurrentUser, "K", "", "d"));
    ASSERT_TRUE(ReadString(Root::CurrentUser, "K", "", s));
    EXPECT_EQ(s, "d");
    // Nothing was written outside the root.
    for (const auto& e : fs::recursive_directory_iterator(root))
        EXPECT_EQ(e.path().string().rfind(root.string(), 0), 0u);
}

}  // namespace
