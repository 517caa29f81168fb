#include "core/program_loader.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <set>
#include <condition_variable>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <thread>

#include "core/file_read.h"
#include "platform/paths.h"

namespace sparvik {
namespace {

namespace fs = std::filesystem;

std::string Program(std::initializer_list<const char*> lines) {
    std::string text;
    for (const char* l : lines) text += std::string(l) + "\r\n";
    return text;
}

const std::string k3B = Program({"B1000B0B1000GXL1", "B0B0B500GYL2"});
const std::string kLabelled = Program({"%", "N1: B1000B0B1000GXL1", "N2: B0B0B500GYL2"});
const std::string kIso = Program({"%", "G92X0Y0", "G01X10Y0"});

// A scratch folder per test, and the private temporary folder inside it.
class TempFolder : public ::testing::Test {
protected:
    void SetUp() override {
        root = fs::temp_directory_path() /
               ("sparvik-loader-" + std::to_string(::getpid()) + "-" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(root);
        fs::create_directories(root / "run");
        fs::create_directories(root / "files");
        setenv("XDG_RUNTIME_DIR", (root / "run").c_str(), 1);
    }
    void TearDown() override { fs::remove_all(root); }
    fs::path Write(const std::string& name, const std::string& data) {
        const fs::path p = root / "files" / name;
        std::ofstream(p, std::ios::binary).write(data.data(), static_cast<std::streamsize>(data.size()));
        return p;
    }
    fs::path root;
};

// A file system in which some files are held open by another program: they
// cannot be opened, but a copy of them can be read.
class LockingFileAccess : public FileAccess {
public:
    bool Read(const fs::path& path, std::string& out, size_t maxBytes) override {
        ++reads;
        if (locked.count(path) || failuresLeft-- > 0) return false;
        return FileAccess::Read(path, out, maxBytes);
    }
    bool Copy(const fs::path& from, const fs::path& to) override {
        copies.push_back(to);
        return FileAccess::Copy(from, to);
    }
    void Sleep(std::chrono::milliseconds d) override { slept += d; }
    std::set<fs::path> locked;
    int failuresLeft = 0;
    int reads = 0;
    std::vector<fs::path> copies;
    std::chrono::milliseconds slept{0};
};

TEST(DetectFormat, BySuffixAndFirstLines) {
    NcSuffixLists both;  // "NC" named for 3B as well as for ISO
    both.m_arr3BSuffixes.push_back("NC");
    std::string late;  // the first motion line ends past byte 1024
    while (late.size() < 1010) late += "; padding padding padding\r\n";
    std::string early = late.substr(0, 900);
    early.resize(early.rfind("\r\n") + 2);
    const struct {
        const char* name;
        std::string text;
        const NcSuffixLists lists;
        int kind;
        int start;
    } cases[] = {
        {"part.3b", k3B, {}, 0, 0},
        {"PART.Q3B", "; head\r\n" + k3B, {}, 0, 8},
        {"part.doc", Program({"(CUSTOM=2 PW=12 PG=60 PC=5 WS=3 LS=0 FW=4 TW=3)"}) + k3B, {}, 0, 0},
        {"part.4B", kLabelled, {}, 1, 5},
        {"part.nc", kIso, {}, 2, 3},
        {"part.Cnc", kIso, {}, 2, 3},
        {"part.fnc", kIso, {}, 2, 3},
        {"3B", k3B, {}, 0, 0},  // no '.': the whole name is the suffix
        // Content that contradicts the suffix.
        {"part.nc", k3B, {}, -1, -1},
        {"part.3b", kIso, {}, -1, -1},
        // A suffix named for both dialects: the 3B finder fails, the ISO one wins.
        {"part.nc", kIso, both, 2, 3},
        {"part.nc", k3B, both, 0, 0},
        // Line feeds alone are no line ends.
        {"part.3b", "B1000B0B1000GXL1\nB0B0B500GYL2\n", {}, -1, -1},
        {"part.nc", "%\nG92X0Y0\nG01X10Y0\n", {}, -1, -1},
        // Only the first 1024 bytes are looked at.
        {"part.3b", late + k3B, {}, -1, -1},
        {"part.3b", early + k3B, {}, 0, static_cast<int>(early.size())},
        // An ISO line needs G, a digit and a second digit or a capital after one more character.
        {"part.nc", Program({"G1X5"}), {}, -1, -1},
        {"part.nc", Program({"G1 X5"}), {}, -1, -1},
        {"part.nc", Program({"N1 G1 XA"}), {}, 2, 0},
        // Trail bytes of Chinese characters are no letters B.
        {"part.3b", "\xb0\x42\xb0\x42\xb0\x42GX\r\n", {}, -1, -1},
        {"part.3b", "\xb0\x42" "B1B2B3GX\r\n", {}, 0, 2},
    };
    for (const auto& c : cases) {
        int32_t start = -7;
        EXPECT_EQ(CEntityData::DetectFormat(c.name, c.text, start, c.lists), c.kind) << c.name << ": " << c.text;
        if (c.kind >= 0) {
            EXPECT_EQ(start, c.start) << c.name;
        }
    }
    int32_t untouched = -7;
    EXPECT_EQ(CEntityData::DetectFormat("part.txt", k3B, untouched, {}), -1);
    EXPECT_EQ(untouched, -7);
}

TEST(Find3BStart, TheLineEndMustLieInsideTheFirst1024Bytes) {
    const std::string motion = "B1000B0B1000GXL1\r\n";
    for (size_t lfAt : {1022u, 1023u, 1024u, 1025u}) {
        // A comment line long enough that the motion line's LF lands at lfAt.
        const size_t pad = lfAt + 1 - motion.size() - 2;
        const std::string text = std::string(pad, ';') + "\r\n" + motion;
        ASSERT_EQ(text.size(), lfAt + 1);
        EXPECT_EQ(Find3BStart(text) >= 0, lfAt <= 1023) << lfAt;
    }
}

TEST(FindLabelled3BStart, TheLabelMayStandOnAnEarlierLine) {
    EXPECT_EQ(FindLabelled3BStart("N1:\r\nB1000B0B1000GXL1\r\n"), 2);
    EXPECT_EQ(FindLabelled3BStart("B1000B0B1000GXL1\r\n"), -1);
    // A ':' after the third B is not the label.
    EXPECT_EQ(FindLabelled3BStart("B1B2B3:GXL1\r\n"), -1);
}

TEST_F(TempFolder, ReadFileViaCopyReadsALockedFileThroughAPrivateCopy) {
    const fs::path file = Write("locked.3b", std::string("B1000B0B1000GXL1\r\n\0tail", 24));
    LockingFileAccess files;
    files.locked.insert(file);
    std::string text = "old";
    ASSERT_TRUE(ReadFileViaCopy(text, file, &files));
    EXPECT_EQ(text, "B1000B0B1000GXL1\r\n");  // the text ends at the zero byte
    ASSERT_EQ(files.copies.size(), 1u);
    EXPECT_EQ(files.copies[0].parent_path(), PrivateTempFolder());
    EXPECT_FALSE(fs::exists(files.copies[0]));
    EXPECT_FALSE(fs::exists(file.string() + ".bak"));
    // Beside the user's file nothing new appears.
    EXPECT_EQ(std::distance(fs::directory_iterator(root / "files"), fs::directory_iterator()), 1);
}

TEST_F(TempFolder, ReadFileViaCopyLeavesTheTextWhenNothingCanBeRead) {
    std::string text = "old";
    EXPECT_FALSE(ReadFileViaCopy(text, root / "files" / "missing.3b"));
    EXPECT_EQ(text, "old");
}

TEST_F(TempFolder, ReadProgramTextReadsSmallFilesWholeAndLargeOnesByTheirHead) {
    const struct {
        size_t size;
        bool whole;
    } cases[] = {{511999, true}, {512000, false}, {0, true}};
    for (const auto& c : cases) {
        std::string data(c.size, 'x');
        for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<char>('a' + i % 26);
        Write("big.3b", data);
        CEntityData set;
        set.ReadProgramText("big.3b", false, root / "files");
        EXPECT_EQ(set.m_nFileSize, c.size);
        EXPECT_EQ(set.m_strFileName, "big.3b");
        if (c.whole) {
            EXPECT_EQ(set.m_strText, data);
            EXPECT_TRUE(set.m_strHeadText.empty());
            EXPECT_EQ(set.m_nCutLength, c.size / 50);
        } else {
            EXPECT_TRUE(set.m_strText.empty());
            EXPECT_EQ(set.m_strHeadText, data.substr(0, 1024));
        }
        EXPECT_NE(set.m_ftModified, 0);
    }
}

TEST_F(TempFolder, ReadProgramTextTriesSixTimes) {
    Write("busy.3b", k3B);
    {
        LockingFileAccess files;
        files.failuresLeft = 5;
        CEntityData set;
        set.ReadProgramText("busy.3b", false, root / "files", &files);
        EXPECT_EQ(set.m_strText, k3B);
        EXPECT_EQ(files.slept, std::chrono::milliseconds(1000));
    }
    {
        LockingFileAccess files;
        files.failuresLeft = 6;
        CEntityData set;
        set.ReadProgramText("busy.3b", false, root / "files", &files);
        EXPECT_TRUE(set.m_strText.empty());
        EXPECT_EQ(files.reads, 6);
        EXPECT_TRUE(files.copies.empty());
    }
    {
        // A file that is gone is not waited for.
        LockingFileAccess files;
        CEntityData set;
        set.ReadProgramText("gone.3b", false, root / "files", &files);
        set.ReadViaTempCopy("gone.3b", false, root / "files", &files);
        EXPECT_EQ(files.reads, 0);
        EXPECT_EQ(files.slept, std::chrono::milliseconds(0));
        EXPECT_TRUE(set.m_strText.empty());
    }
    {
        // Already read: nothing happens unless forced.
        LockingFileAccess files;
        CEntityData set;
        set.m_strText = "kept";
        set.ReadProgramText("busy.3b", false, root / "files", &files);
        EXPECT_EQ(set.m_strText, "kept");
        set.ReadProgramText("busy.3b", true, root / "files", &files);
        EXPECT_EQ(set.m_strText, k3B);
    }
}

TEST_F(TempFolder, ReadViaTempCopyReadsALockedFileAndDeletesTheCopy) {
    const fs::path file = Write("held.nc", kIso);
    LockingFileAccess files;
    files.locked.insert(file);
    CEntityData set;
    set.ReadViaTempCopy("held.nc", false, root / "files", &files);
    EXPECT_EQ(set.m_strText, kIso);
    EXPECT_EQ(set.m_nFileSize, kIso.size());
    ASSERT_EQ(files.copies.size(), 1u);
    EXPECT_FALSE(fs::exists(files.copies[0]));
    EXPECT_FALSE(fs::exists(file.string() + ".tmp"));
}

LoadContext Context(std::function<void(CEntityData&, int)> onLoaded = {}) {
    LoadContext c;
    c.onLoaded = std::move(onLoaded);
    return c;
}

struct PassCase {
    const char* name;
    std::string text;
    int kind;
    size_t elements;
    double total;
    int cutLength;
    int unitMM;
    int viewPlane;
};

TEST(LoadThreadProc, FillsKindTotalsUnitAndExtents) {
    const PassCase cases[] = {
        // 3B: micrometres; the move after the pause does not cut.
        {"p.3b", Program({"B3000B0B3000GXL1", "D", "B0B0B500GYL2"}), 0, 2, 3500, 3, 0, 0},
        {"p.4b", Program({"N1: B3000B0B3000GXL1", "N2: B0B0B500GYL2"}), 1, 2, 3500, 3, 0, 0},
        // ISO in millimetres: the rapid does not cut.
        {"p.nc", Program({"G92X0Y0", "G01X10.5Y0", "G00X0Y0"}), 2, 2, 21, 10, 1, 1},
        // ISO without decimal points: micrometres.
        {"p.iso", Program({"G92X0Y0", "G01X2500Y0"}), 2, 1, 2500, 2, 0, 1},
        // Only a parameter record: no length at all.
        {"p.3b", Program({"(CUSTOM=2 PW=12 PG=60 PC=5 WS=3 LS=0 FW=4 TW=3)"}), 0, 1, 0, 0, 0, 0},
        // More whole millimetres of cut than 16 bits hold: the largest value.
        {"p.3b", Program({"B0B0B70000000GXL1"}), 0, 1, 70000000, 65535, 0, 0},
        // Not recognised: nothing is parsed, the set is still loaded.
        {"p.txt", k3B, -1, 0, 0, 0, 0, 1},
    };
    for (const PassCase& c : cases) {
        CEntityData set;
        set.m_strFileName = c.name;
        set.m_strText = c.text;
        int passes = 0;
        set.LoadThreadProc(Context([&](CEntityData& s, int stage) {
            EXPECT_EQ(&s, &set);
            EXPECT_EQ(stage, kLoadedPass);
            EXPECT_TRUE(s.IsLoaded());
            ++passes;
        }));
        EXPECT_EQ(passes, 1) << c.name;
        EXPECT_EQ(set.m_nCodeKind, c.kind) << c.name;
        EXPECT_EQ(set.m_arrElements.size(), c.elements) << c.name;
        EXPECT_DOUBLE_EQ(set.m_dTotalLength, c.total) << c.name;
        EXPECT_EQ(set.m_nCutLength, c.cutLength) << c.name;
        EXPECT_EQ(set.m_bUnitMM, c.unitMM) << c.name;
        EXPECT_EQ(set.m_nViewPlane, c.viewPlane) << c.name;
        if (c.elements > 0 && c.total > 0) {
            // The start of the first move counts for the extents.
            EXPECT_LE(set.m_dMinX, 0) << c.name;
            EXPECT_LE(set.m_dMinY, 0) << c.name;
        }
    }
}

TEST(LoadThreadProc, AbsoluteCentreBySuffix) {
    const std::string text = Program({"G92X10Y0", "G03X10Y20I10J10"});
    const struct {
        const char* name;
        double radius;
    } cases[] = {{"a.FNC", 10}, {"a.fnc", 10}, {"a.3nc", 10}, {"a.2NC", 10}, {"a.5nc", 10},
                 {"a.nc", std::sqrt(200.0)}, {"a.cnc", std::sqrt(200.0)}};
    for (const auto& c : cases) {
        CEntityData set;
        set.m_strFileName = c.name;
        set.m_strText = text;
        set.LoadThreadProc(Context());
        ASSERT_EQ(set.m_arrElements.size(), 1u) << c.name;
        EXPECT_NEAR(set.m_arrElements[0].radius, c.radius, 1e-9) << c.name;
    }
}

TEST(LoadThreadProc, ARerunStartsFromTheSameState) {
    CEntityData set;
    set.m_strFileName = "a.nc";
    // Axis-only lines move under the modal code of the pass, never the last pass's.
    set.m_strText = Program({"G92X0Y0", "X5Y5", "G01X10.0Y0"});
    set.LoadThreadProc(Context());
    ASSERT_EQ(set.m_arrElements.size(), 1u);
    set.LoadThreadProc(Context());
    EXPECT_EQ(set.m_arrElements.size(), 1u);
    // The millimetres of that text do not stay with a 3B text read next.
    set.m_strFileName = "a.3b";
    set.m_strText = k3B;
    set.LoadThreadProc(Context());
    EXPECT_EQ(set.m_bUnitMM, 0);
    EXPECT_EQ(set.m_nCutLength, 1);
}

TEST(LoadThreadProc, RereadsTheFileFirstWhenAsked) {
    const fs::path dir = fs::temp_directory_path() / ("sparvik-reread-" + std::to_string(::getpid()));
    fs::create_directories(dir);
    std::ofstream(dir / "x.3b", std::ios::binary) << k3B;
    CEntityData set;
    set.m_strFileName = "x.3b";
    set.m_strText = "edited";
    set.m_bRereadText = 1;
    std::vector<int> stages;
    LoadContext ctx = Context([&](CEntityData&, int stage) { stages.push_back(stage); });
    ctx.folder = dir;
    set.LoadThreadProc(ctx);
    EXPECT_EQ(set.m_strText, k3B);
    EXPECT_EQ(stages, (std::vector<int>{kLoadedText, kLoadedPass}));
    EXPECT_EQ(set.m_arrElements.size(), 2u);
    EXPECT_EQ(set.m_bRereadText, 1);
    fs::remove_all(dir);
}

// Holds the first pass at its end until released.
struct Gate {
    std::mutex m;
    std::condition_variable cv;
    bool open = false;
    int passes = 0;
    bool firstArrived = false;
    void Arrive() {
        std::unique_lock lock(m);
        ++passes;
        firstArrived = true;
        cv.notify_all();
        cv.wait(lock, [&] { return open; });
    }
    void WaitFirst() {
        std::unique_lock lock(m);
        cv.wait(lock, [&] { return firstArrived; });
    }
    void Open() {
        std::lock_guard lock(m);
        open = true;
        cv.notify_all();
    }
};

TEST(StartLoadThread, AForcedRequestDuringAPassMakesExactlyOneMorePass) {
    CEntityData set;
    set.m_strFileName = "a.3b";
    set.m_strText = k3B;
    Gate gate;
    auto ctx = std::make_shared<LoadContext>(Context([&](CEntityData&, int) { gate.Arrive(); }));
    set.StartLoadThread(false, ctx);
    gate.WaitFirst();
    ASSERT_TRUE(set.WorkerRunning());
    // Two forced requests and an unforced one while the pass runs; the
    // second carries a text read meanwhile.
    set.StartLoadThread(true, ctx);
    std::string newer = Program({"B1000B0B1000GXL1"});
    set.StartLoadThread(true, ctx, &newer);
    set.StartLoadThread(false, ctx);
    gate.Open();
    set.WaitWorker();
    EXPECT_EQ(gate.passes, 2);
    EXPECT_FALSE(set.WorkerRunning());
    // The worker parsed a set of its own; the owner takes it over.
    EXPECT_FALSE(set.IsLoaded());
    EXPECT_TRUE(set.m_arrElements.empty());
    EXPECT_TRUE(set.TakeLoadResult());
    EXPECT_TRUE(set.IsLoaded());
    EXPECT_EQ(set.m_arrElements.size(), 1u);
    EXPECT_EQ(set.m_strText, Program({"B1000B0B1000GXL1"}));
}

TEST(StartLoadThread, AParsedSetIsNotParsedAgainUnlessForced) {
    CEntityData set;
    set.m_strFileName = "a.3b";
    set.m_strText = k3B;
    std::atomic<int> passes{0};
    auto ctx = std::make_shared<LoadContext>(Context([&](CEntityData&, int) { ++passes; }));
    set.StartLoadThread(false, ctx);
    set.WaitWorker();
    EXPECT_TRUE(set.TakeLoadResult());
    set.StartLoadThread(false, ctx);
    set.WaitWorker();
    EXPECT_FALSE(set.TakeLoadResult());
    EXPECT_EQ(passes.load(), 1);
    set.StartLoadThread(true, ctx);
    set.WaitWorker();
    EXPECT_EQ(passes.load(), 2);
}

TEST(StartLoadThread, ResetCancelsALongPass) {
    std::string text;
    for (int i = 0; i < 200000; ++i) text += "B1000B0B1000GXL1\r\n";
    CEntityData set;
    set.m_strFileName = "big.3b";
    set.m_strText = text;
    std::atomic<int> passes{0};
    set.StartLoadThread(false, std::make_shared<LoadContext>(Context([&](CEntityData&, int) { ++passes; })));
    set.Reset();
    EXPECT_FALSE(set.WorkerRunning());
    EXPECT_FALSE(set.TakeLoadResult()) << "a reset drops what the pass left";
    EXPECT_TRUE(set.m_arrElements.empty());
    EXPECT_TRUE(set.m_strText.empty());
    EXPECT_LE(passes.load(), 1);
}

// The owner's thread keeps reading the set while its worker parses: the
// worker writes only a set of its own, which the owner takes over when told.
TEST(StartLoadThread, TheWorkerNeverWritesTheSetTheOwnerReads) {
    std::string text;
    for (int i = 0; i < 20000; ++i) text += "B1000B0B1000GXL1\r\n";
    CEntityData set;
    set.m_strFileName = "big.3b";
    set.m_strText = k3B;
    set.m_arrElements.push_back(ZeroElement());
    std::atomic<int> passes{0};
    std::atomic<CEntityData*> told{nullptr};
    auto ctx = std::make_shared<LoadContext>(Context([&](CEntityData& s, int stage) {
        if (stage == kLoadedPass) {
            told = &s;
            ++passes;
        }
    }));
    set.StartLoadThread(true, ctx, &text);
    // Meanwhile the owner reads what it shows.
    size_t seen = 0;
    while (set.WorkerRunning()) seen += set.m_arrElements.size() + set.m_strText.size();
    set.WaitWorker();
    EXPECT_GT(seen, 0u);
    EXPECT_EQ(told.load(), &set);
    EXPECT_EQ(passes.load(), 1);
    ASSERT_EQ(set.m_arrElements.size(), 1u);
    EXPECT_EQ(set.m_arrElements[0].kind, kKindNone);
    ASSERT_TRUE(set.TakeLoadResult());
    EXPECT_EQ(set.m_arrElements.size(), 20000u);
    EXPECT_EQ(set.m_arrLines.size(), 20000u);
    EXPECT_EQ(set.m_nCodeKind, kCode3B);
    EXPECT_TRUE(set.IsLoaded());
}

TEST(AdjustEndpoints, MovesMadeBeforeAnAxisWasKnownTakeItsFirstValue) {
    CEntityData loaded;
    loaded.m_strFileName = "a.nc";
    loaded.m_strText = Program({"G90", "G00X5", "G01Y7", "G01X9Y9"});
    loaded.LoadThreadProc(Context());
    ASSERT_EQ(loaded.m_arrElements.size(), 3u);
    ASSERT_EQ(loaded.m_nFirstY, 1);
    CEntityData preview;
    preview.CopyDisplaySettings(loaded);
    preview.AdjustEndpoints(loaded);
    EXPECT_EQ(loaded.m_arrElements[0].start, (Point3{5, 7, 0}));
    EXPECT_EQ(loaded.m_arrElements[0].end, (Point3{5, 7, 0}));
    EXPECT_EQ(loaded.m_arrElements[0].length, 0);
    EXPECT_EQ(loaded.m_arrElements[1].start.y, 7);
    EXPECT_EQ(preview.m_nViewPlane, 1);

    CEntityData notLoaded;
    notLoaded.m_arrElements = loaded.m_arrElements;
    notLoaded.m_arrElements[0].start.y = 99;
    preview.AdjustEndpoints(notLoaded);
    EXPECT_EQ(notLoaded.m_arrElements[0].start.y, 99);
}

TEST(AdjustEndpoints, PlaneFromTheExtents) {
    CEntityData loaded;
    loaded.m_strFileName = "a.nc";
    loaded.m_strText = Program({"G92X0Y0Z0", "G01X5Z3", "G01X9Z9"});
    loaded.LoadThreadProc(Context());
    CEntityData preview;
    preview.CopyDisplaySettings(loaded);
    preview.AdjustEndpoints(loaded);
    EXPECT_EQ(preview.m_nViewPlane, 2);
}

}  // namespace
TEST(StartLoadThread, APassOnTheOwnersThreadSupersedesAFinishedWorker) {
    CEntityData set;
    set.m_strFileName = "a.3b";
    set.m_strText = k3B;
    auto ctx = std::make_shared<LoadContext>(Context());
    set.StartLoadThread(false, ctx);
    set.WaitWorker();
    // Parsed again here before the worker's set was taken over, and marked.
    set.RunLoadPass(*ctx);
    ASSERT_FALSE(set.m_arrElements.empty());
    set.m_nTrackMode = 1;
    set.m_arrElements[0].segmentKind = kSegLeadIn;
    // The worker's report still counts as loaded; nothing is undone.
    EXPECT_TRUE(set.TakeLoadResult());
    EXPECT_EQ(set.m_nTrackMode, 1);
    EXPECT_EQ(set.m_arrElements[0].segmentKind, kSegLeadIn);
    EXPECT_FALSE(set.TakeLoadResult());
}

}  // namespace sparvik
