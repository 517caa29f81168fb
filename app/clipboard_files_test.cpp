/*
 * Checks the URI conversion and the clipboard decoder with two tables of cases. The decoder gets a
 * fixed set of file names in place of the disk, so the results do not depend on the machine. Cases
 * made by the encoder go straight into the decoder and so check the two against each other.
 */
#include "app/clipboard_files.h"

#include <gtest/gtest.h>

#include <set>

namespace sparvik {
namespace {

const std::vector<std::string> k3B = {"3B", "TXT"};
// The files that exist here, as regular files.
bool Exists(const std::string& p) {
    // "/w/b.NC" is listed as existing, so that only its suffix can be the reason it is refused.
    // "/w/gone.3B" is absent and tests the opposite case.
    static const std::set<std::string> files = {"/w/a.3b", "/w/b.NC", "/w/c d.3B", "/w/编程.3B", "/w/e.txt"};
    return files.count(p) != 0;
}

TEST(ClipboardFiles, UrisToLocalPaths) {
    const struct {
        const char* uri;
        const char* path;  // nullptr: not a local path
    } cases[] = {
        {"file:///w/a.3b", "/w/a.3b"},
        {"file://localhost/w/a.3b", "/w/a.3b"},
        {"FILE:///w/c%20d.3B", "/w/c d.3B"},
        {"file:/w/a.3b", "/w/a.3b"},
        {"file://server/w/a.3b", nullptr},
        {"file://localhostx/w/a.3b", nullptr},
        {"sftp://host/w/a.3b", nullptr},
        {"file:///w/a%00.3b", nullptr},
        {"file:///w/a%2", nullptr},
        {"file:///w/a%zz", nullptr},
        {"file://", nullptr},
        {"file:relative/a.3b", nullptr},
    };
    for (const auto& c : cases) {
        const auto p = LocalPathFromUri(c.uri);
        if (c.path) {
            // The assertion ends the test on an empty result, before the next line dereferences
            // it.
            ASSERT_TRUE(p.has_value()) << c.uri;
            EXPECT_EQ(*p, c.path) << c.uri;
        } else {
            EXPECT_FALSE(p.has_value()) << c.uri;
        }
    }
    // These names hold characters that need escaping: "100%.3B" travels as "100%25.3B", and an
    // unescaped '#' would cut the path short. A failed decode becomes an empty string and shows up
    // as a mismatch.
    for (const char* path : {"/w/c d.3B", "/w/编程.3B", "/w/100%.3B", "/w/#x?.3B"})
        EXPECT_EQ(LocalPathFromUri(UriFromLocalPath(path)).value_or(""), path);
}

TEST(ClipboardFiles, EffectAndFilter) {
    const std::string longName = "/w/" + std::string(254, 'x') + ".3B";  // 261 characters
    // The brace list keeps the three zero bytes, which a conversion from a C string would lose.
    // Only the low byte of v is carried, which is enough for the small values used here.
    auto effectWord = [](uint32_t v) { return std::string{static_cast<char>(v), 0, 0, 0}; };
    const struct {
        const char* why;
        // The braces in the table follow the member order: URI list, GNOME list, KDE mark, effect
        // word. An inner {} means that the format is absent, not that it holds an empty text.
        ClipboardFormats f;
        int effect;
        std::vector<std::string> paths;
    } cases[] = {
        {"our own copy", EncodeClipboardFile("/w/a.3b", true), 1, {"/w/a.3b"}},
        {"our own cut", EncodeClipboardFile("/w/编程.3B", false), 2, {"/w/编程.3B"}},
        {"another program: list only pastes as copy", {"file:///w/a.3b\r\n", {}, {}, {}}, 1, {"/w/a.3b"}},
        {"ISO files only", {"file:///w/b.NC\r\n", {}, {}, {}}, 0, {}},
        {"mixed: the NC file is skipped", {"file:///w/b.NC\r\nfile:///w/e.txt\r\n", {}, {}, {}}, 1, {"/w/e.txt"}},
        {"missing file", {"file:///w/gone.3B\r\n", {}, {}, {}}, 0, {}},
        {"comment lines", {"# x\r\nfile:///w/a.3b", {}, {}, {}}, 1, {"/w/a.3b"}},
        {"GNOME cut", {{}, "cut\nfile:///w/a.3b", {}, {}}, 2, {"/w/a.3b"}},
        {"GNOME copy", {{}, "copy\nfile:///w/a.3b", {}, {}}, 1, {"/w/a.3b"}},
        {"KDE cut mark", {"file:///w/a.3b", {}, "1", {}}, 2, {"/w/a.3b"}},
        {"effect word wins", {"file:///w/a.3b", "cut\nfile:///w/a.3b", {}, effectWord(1)}, 1, {"/w/a.3b"}},
        {"effect 3 moves", {"file:///w/a.3b", {}, {}, effectWord(3)}, 2, {"/w/a.3b"}},
        {"effect 4 is nothing", {"file:///w/a.3b", {}, {}, effectWord(4)}, 0, {}},
        {"short effect block ignored", {"file:///w/a.3b", {}, {}, std::string("\x02", 1)}, 1, {"/w/a.3b"}},
        {"over 260 characters skipped", {"file://" + longName, {}, {}, {}}, 0, {}},
        {"remote host", {"file://h/w/a.3b", {}, {}, {}}, 0, {}},
    };
    // Effect and paths are compared together, since a refused clipboard must give both 0 and an
    // empty list.
    for (const auto& c : cases) {
        const ClipboardFiles r = DecodeClipboardFiles(c.f, k3B, Exists);
        EXPECT_EQ(r.effect, c.effect) << c.why;
        EXPECT_EQ(r.paths, c.paths) << c.why;
    }
    // A dot in a folder name is no suffix, and of several dots in the file name the last one
    // counts.
    EXPECT_EQ(UpperSuffix("/a.b/c"), "");
    EXPECT_EQ(UpperSuffix("/a/c.tar.3b"), "3B");
}

}  // namespace
}  // namespace sparvik
