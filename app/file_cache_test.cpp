#include "app/file_cache.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <utime.h>

#include <filesystem>
#include <fstream>

#include "platform/codepage.h"

namespace sparvik {
namespace fs = std::filesystem;
namespace {

std::string U8(const char8_t* s) { return reinterpret_cast<const char*>(s); }

const char* const k3B = "B1000B0B1000GXL1\r\nB0B1000B1000GYL2\r\n";
const char* const kIso = "G92X0Y0\r\nG01X10.Y0.\r\nM02\r\n";

class FileListCoreTest : public ::testing::Test {
protected:
    void SetUp() override {
        char tmpl[] = "/tmp/sparvik-list-XXXXXX";
        m_dir = ::mkdtemp(tmpl);
    }
    void TearDown() override { fs::remove_all(m_dir); }
    void Write(const std::string& name, const std::string& data, time_t mtime = 0) {
        std::ofstream(m_dir / name, std::ios::binary) << data;
        if (mtime) {
            struct utimbuf t {mtime, mtime};
            ::utime((m_dir / name).c_str(), &t);
        }
    }
    std::string Names() const {
        std::string s;
        for (const FileRow& r : m_core.Rows()) s += (s.empty() ? "" : " ") + r.name;
        return s;
    }
    // Every listed entry knows its own row.
    void ExpectRowsInStep() const {
        for (size_t i = 0; i < m_core.Rows().size(); ++i) {
            const CEntityData* e = m_core.EntryByName(m_core.Rows()[i].name);
            ASSERT_NE(e, nullptr);
            EXPECT_EQ(e->m_nListItem, static_cast<int>(i)) << m_core.Rows()[i].name;
        }
    }
    fs::path m_dir;
    FileListCore m_core;
};

TEST(CompareNamesNoCase, Table) {
    struct Row {
        const char* a;
        const char* b;
        int asc0;
    };
    const Row rows[] = {
        {"a.3b", "A.3B", 0},
        {"b", "a", -1},           // a greater: -1 with ascending 0
        {"a", "b", 1},
        {"ab", "a", -1},          // a proper prefix sorts first
        {"a", "ab", 1},
        {"", "", 0},
        {"_", "a", -1},           // compared upper-case: '_' (0x5F) after 'A' (0x41)
        {"\xB0\x61", "\xB0\x41", -1},  // a trail byte is not upper-cased
        {"\xB0\xA1x", "\xB0\xA1X", 0},
        {"\xFF", "a", -1},        // unsigned bytes
    };
    for (const Row& r : rows) {
        EXPECT_EQ(CompareNamesNoCase(r.a, r.b, 0), r.asc0) << r.a << " / " << r.b;
        EXPECT_EQ(CompareNamesNoCase(r.a, r.b, 1), -r.asc0) << r.a << " / " << r.b;
    }
}

TEST(FileRowTexts, SizesAndNumbers) {
    const std::pair<uint64_t, const char*> sizes[] = {
        {0, "0 KB"}, {1, "1 KB"}, {1024, "1 KB"}, {1025, "2 KB"}, {5ull << 31, "10485760 KB"}};
    for (const auto& [size, text] : sizes) EXPECT_EQ(FormatRowSize(size), text);
    EXPECT_EQ(FormatTipNumber(10.0), "10.");
    EXPECT_EQ(FormatTipNumber(2.5), "2.5");
    EXPECT_EQ(FormatTipNumber(0.0), "0.");
    EXPECT_EQ(FormatTipNumber(15.0004), "15.");
    EXPECT_EQ(FormatTipNumber(-0.0001), "0.");
}

TEST_F(FileListCoreTest, FindOrAddFileResultConvention) {
    EXPECT_EQ(m_core.FindOrAddFile("m.3B", kFileName), 0);
    EXPECT_EQ(m_core.FindOrAddFile("m.3B", kFileName), ~0);
    EXPECT_EQ(m_core.FindOrAddFile("a.3B", kFileName), 0);
    EXPECT_EQ(m_core.FindOrAddFile("m.3B", kFileName), ~1);
    // Two files whose names differ in case only are two entries.
    EXPECT_GE(m_core.FindOrAddFile("M.3B", kFileName), 0);
    EXPECT_EQ(m_core.CacheSize(), 3u);
    EXPECT_EQ(m_core.FindOrAddSecondTrack("t.QTK"), 0);
    EXPECT_EQ(m_core.FindOrAddSecondTrack("t.QTK"), ~0);
}

TEST_F(FileListCoreTest, OnlyFilesPassingTheirContentTestAreListed) {
    Write("a.3b", k3B);
    Write("b.iso", kIso);
    Write("c.txt", k3B);
    Write("d.3b", "this is not a program\r\n");
    Write("e.QTK", std::string(12, '\0'));  // a track file with no stored values
    Write("noext", k3B);
    fs::create_directory(m_dir / "f.3B");
    for (int view : {kViewDetails, kViewLargeThumbs}) {
        SCOPED_TRACE(view);
        m_core.m_nViewMode = view;
        m_core.FillFromFolder(m_dir.string());
        ASSERT_EQ(Names(), "a.3b b.iso");
        EXPECT_EQ(m_core.Rows()[0].image, kImage3B);
        EXPECT_EQ(m_core.Rows()[1].image, kImageNC);
        EXPECT_EQ(m_core.CacheSize(), 2u);
        ExpectRowsInStep();
    }
    // The details view read only the head; the whole text comes when shown.
    m_core.m_nViewMode = kViewDetails;
    m_core.FillFromFolder(m_dir.string() + "/");
    EXPECT_TRUE(m_core.EntryByName("a.3b")->m_strText.empty());
    m_core.FindOrAddFile("a.3b", kFileReadWhole);
    EXPECT_EQ(m_core.EntryByName("a.3b")->m_strText, k3B);
}

// A text read on a worker and taken into the entry is what reading it in
// place gives; an entry that holds a text by then keeps it.
TEST_F(FileListCoreTest, TextReadElsewhereIsTakenAsReadInPlace) {
    Write("a.3b", k3B);
    Write("b.3b", k3B);
    m_core.m_nViewMode = kViewDetails;
    m_core.FillFromFolder(m_dir.string());
    m_core.FindOrAddFile("b.3b", kFileReadWhole);
    const CEntityData& inPlace = *m_core.EntryByName("b.3b");
    CEntityData read;
    read.ReadViaTempCopy("a.3b", true, m_core.FolderPath());
    const int r = m_core.TakeWholeText("a.3b", read);
    ASSERT_LT(r, 0);  // the listed entry, not a new one
    const CEntityData& taken = *m_core.Entry(~r);
    EXPECT_EQ(taken.m_strText, inPlace.m_strText);
    EXPECT_EQ(taken.m_nFileSize, inPlace.m_nFileSize);
    EXPECT_EQ(taken.m_ftModified, inPlace.m_ftModified);
    EXPECT_EQ(taken.m_nCutLength, inPlace.m_nCutLength);
    EXPECT_EQ(taken.m_nListItem, m_core.RowOf("a.3b"));
    CEntityData other;
    other.m_strText = "DD\r\n";
    m_core.TakeWholeText("a.3b", other);
    EXPECT_EQ(taken.m_strText, k3B);
}

// A program whose on-disk name is GBK bytes (copied from Windows media) is
// listed under that CP936 name and read by its raw bytes, not left out.
TEST_F(FileListCoreTest, GbkNamedFilesAreListedAndRead) {
    const std::string gbk = "\xB3\xCC\xD0\xF2.3b";  // "程序.3b" in GBK
    Write(gbk, k3B);
    Write("a.3b", k3B);
    m_core.FillFromFolder(m_dir.string());
    ASSERT_EQ(Names(), "a.3b " + gbk);
    m_core.FindOrAddFile(gbk, kFileReadWhole);
    ASSERT_NE(m_core.EntryByName(gbk), nullptr);
    EXPECT_EQ(m_core.EntryByName(gbk)->m_strText, k3B);
}

TEST_F(FileListCoreTest, SortingTogglesAndRowsStayInStepWithTheCache) {
    Write("b.3B", k3B, 1700000000);
    Write("a.3B", k3B, 1700003600);
    Write("C.3B", k3B, 1600000000);
    m_core.FillFromFolder(m_dir.string());
    EXPECT_EQ(Names(), "a.3B b.3B C.3B");
    EXPECT_TRUE(m_core.ColumnClick(0));  // the sorted column again: descending
    EXPECT_EQ(Names(), "C.3B b.3B a.3B");
    ExpectRowsInStep();
    EXPECT_TRUE(m_core.ColumnClick(1));  // another column: ascending
    EXPECT_EQ(Names(), "C.3B b.3B a.3B");
    EXPECT_TRUE(m_core.ColumnClick(1));
    EXPECT_EQ(Names(), "a.3B b.3B C.3B");
    EXPECT_FALSE(m_core.ColumnClick(2));  // size: nothing
    ExpectRowsInStep();
    // Removing a file through its entry deletes its own row.
    const int row = m_core.EntryByName("b.3B")->m_nListItem;
    m_core.RemoveRow(row);
    m_core.RemoveEntry(m_core.FindFile("b.3B"));
    EXPECT_EQ(Names(), "a.3B C.3B");
    ExpectRowsInStep();
}

TEST_F(FileListCoreTest, TooltipOfParsedAndUnparsedPrograms) {
    Write("p.3B", k3B);
    m_core.FillFromFolder(m_dir.string());
    FileRow row = m_core.Rows()[0];
    row.size = 1536;
    const std::string unparsed = Cp936ToUtf8(BuildFileTip(*m_core.EntryByName("p.3B"), row));
    EXPECT_EQ(unparsed.find(U8(u8"文件名称: p.3B\n文件大小: 1.5K\n修改日期: ")), 0u) << unparsed;
    EXPECT_EQ(std::count(unparsed.begin(), unparsed.end(), '\n'), 2);

    m_core.FindOrAddFile("p.3B", kFileReadAndParse, true);
    CEntityData* e = m_core.EntryByName("p.3B");
    e->WaitWorker();
    // The owner takes the background parse over on its own thread.
    ASSERT_EQ(m_core.TakeParsed(e), e);
    ASSERT_TRUE(e->IsLoaded());
    const std::string parsed = Cp936ToUtf8(BuildFileTip(*e, row));
    EXPECT_NE(parsed.find(U8(u8"\n指令段数: 2段")), std::string::npos) << parsed;
    EXPECT_NE(parsed.find(U8(u8"\n走丝长度: 2.")), std::string::npos) << parsed;  // exact lengths, no added 0.0005
    EXPECT_NE(parsed.find(U8(u8"\n+X-X尺寸: 1.\n")), std::string::npos) << parsed;
}

TEST_F(FileListCoreTest, ClearingNeverWaitsForARunningParse) {
    std::string big;
    for (int i = 0; i < 20000; ++i) big += "B1000B0B1000GXL1\r\n";
    Write("big.3B", big);
    m_core.m_nViewMode = kViewLargeThumbs;
    m_core.FillFromFolder(m_dir.string());
    m_core.FindOrAddFile("big.3B", kFileReadAndParse, true);
    m_core.ClearCache();
    EXPECT_EQ(m_core.CacheSize(), 0u);
    // The entry is freed by a later clear or the destructor, after its worker.
}

}  // namespace
}  // namespace sparvik
