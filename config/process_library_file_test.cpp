/*
 * Exercises reading, writing, loading and saving of process library files against fixture files in
 * the three accepted versions. Each test gets a temporary folder with a "prog" subfolder as
 * program folder and a store built over a system table filled with marker values. Tests copy
 * fixtures into that folder, run the operations on CDeviceInfo records, and then compare tables,
 * flags and file bytes. Markers that survive show that a failed read wrote nothing, and markers
 * that are gone show that a successful one filled the table.
 */
#include "config/process_library_file.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <memory>
#include <unistd.h>

#include "config/device_info.h"
#include "platform/codepage.h"

namespace sparvik {
namespace {
namespace fs = std::filesystem;

std::vector<uint8_t> ReadAll(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

void WriteAll(const fs::path& p, const std::vector<uint8_t>& bytes) {
    std::ofstream out(p, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

fs::path Fixture(const char* name) { return fs::path(SPARVIK_TEST_DATA) / name; }

// Two digits per stored byte, high half first: 0xd7 gives "d7". Comparing the stored form covers
// the whole record at once, and a failure prints readable text.
std::string Hex(const ProcessStepRecord& r) {
    const ProcessStepRecord::Bytes b = r.ToBytes();
    static const char* digits = "0123456789abcdef";
    std::string s;
    for (uint8_t x : b) {
        s += digits[x >> 4];
        s += digits[x & 15];
    }
    return s;
}

// A table whose every byte says "nothing was read into me".
std::unique_ptr<ProcessLibraryTable> Sentinel() {
    auto t = std::make_unique<ProcessLibraryTable>();
    // Two fields per record are marked; the others keep their initial values. The tests look for
    // 0xBEEF to tell whether a record was written, which works as long as no fixture record holds
    // that interval.
    for (ProcessStepRecord& r : t->steps) r.reserved = 0x5A, r.pulseInterval = 0xBEEF;
    for (auto& name : t->materialNames) name.fill('#');
    return t;
}

// Compares field by field through the types' own operators, so a table is judged by its records
// and names.
bool SameTable(const ProcessLibraryTable& a, const ProcessLibraryTable& b) {
    return a.steps == b.steps && a.materialNames == b.materialNames;
}

// Owns the folder, the system table and the store. The store keeps a reference to *m_system, so
// m_system is declared first and is destroyed last.
class ProcessLibraryFiles : public ::testing::Test {
protected:
    void SetUp() override {
        // Process id and test name together keep parallel runs apart. The folder is removed first
        // in case an earlier run with the same id left one behind.
        m_dir = fs::temp_directory_path() /
                ("proclib-" + std::to_string(::getpid()) + "-" +
                 ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(m_dir);
        // Only the folder is made. "art.lib" does not exist until a test copies a fixture there,
        // so a test that forgets to do so sees a failed system load.
        fs::create_directories(m_dir / "prog");
        m_store = std::make_unique<ProcessLibraryStore>(*m_system, m_dir / "prog");
    }
    void TearDown() override { fs::remove_all(m_dir); }

    // Has to name the same file as the store's SystemPath(), which joins the "prog" folder given
    // in SetUp with "art.lib".
    fs::path ArtLib() const { return m_dir / "prog" / "art.lib"; }
    // A device library: a copy of a fixture under a name of its own.
    std::string DeviceLib(const char* fixture, const char* name) {
        // Tests overwrite and save these files, so they work on a copy and the fixture stays
        // intact. The result is in CP936, as the device record holds it.
        const fs::path p = m_dir / name;
        fs::copy_file(Fixture(fixture), p, fs::copy_options::overwrite_existing);
        return PathToCp936(p);
    }

    fs::path m_dir;
    std::unique_ptr<ProcessLibraryTable> m_system = Sentinel();
    std::unique_ptr<ProcessLibraryStore> m_store;
};

// Spot checks at the edges of each layout. Index 13999 is the last of 14000 records. The last
// version-101 case is file record 9 * 280 + 210 + 63 + 6 = 2799, the final one of 2800, so a slip
// in the offset formula shows up there.
TEST_F(ProcessLibraryFiles, EachVersionLoadsWithItsLayout) {
    const std::string builtIn0 = Cp936(u8"0-钢材");
    struct Case {
        const char* file;
        int index;
        const char* record;  // as the fixture script prints it
        bool ownNames;
    } cases[] = {
        {"art-v103.lib", 0, "030405060708b80b0b0c0d0e0f10", true},
        {"art-v103.lib", 2004, "d78029d27b248c131fc8711ac36c", true},
        {"art-v103.lib", 13999, "b21170cf2e8d6742aa0968c72685", true},
        {"art-v102.lib", 2004, "d67f28d17a23a40f1ec77019c26b", false},
        // Version 101: file record 304 is (material 1, 2 cuts, grade 7, step 0), in every strategy.
        {"art-v101.lib", ProcessStepIndex(1, 0, 1, 7, 0), "3192f354b5161805399afb5cbd1e", false},
        {"art-v101.lib", ProcessStepIndex(1, 4, 1, 7, 0), "3192f354b5161805399afb5cbd1e", false},
        {"art-v101.lib", ProcessStepIndex(0, 3, 0, 0, 0), "010203040506e803090a0b0c0d0e", false},
        {"art-v101.lib", ProcessStepIndex(9, 2, 6, 9, 6), "f0cfae8d6c4bd70ee8c7a6856443", false},
    };
    for (const Case& c : cases) {
        // A new marked table for each case, so no record can pass on what an earlier file left
        // behind.
        auto table = Sentinel();
        ASSERT_TRUE(ReadProcessLibraryFile(Fixture(c.file), *table)) << c.file;
        EXPECT_EQ(Hex(table->steps[static_cast<size_t>(c.index)]), c.record) << c.file << " " << c.index;
        // Only version 103 carries names. For the older versions the whole name array is compared
        // with the built-in one, which also proves that the '#' filling is gone.
        if (c.ownNames)
            EXPECT_EQ(MaterialName(*table, 7), Cp936(u8"材料7-样本")) << c.file;
        else
            EXPECT_EQ(table->materialNames, BuiltInMaterialNames()) << c.file;
    }
}

// Strategies 1 to 4 are compared with strategy 0 for each valid step, which is one that lies below
// the cut count. The second loop then goes over the flat array and catches slots that the index
// formula never reached; the first loop alone would miss them.
TEST_F(ProcessLibraryFiles, Version101FillsEveryStrategyAndEveryRecord) {
    auto table = Sentinel();
    ASSERT_TRUE(ReadProcessLibraryFile(Fixture("art-v101.lib"), *table));
    for (int m = 0; m < 10; ++m)
        for (int c = 0; c < 7; ++c)
            for (int g = 0; g < 10; ++g)
                for (int s = 0; s <= c; ++s)
                    for (int t = 1; t < 5; ++t)
                        ASSERT_EQ(table->steps[ProcessStepIndex(m, t, c, g, s)], table->steps[ProcessStepIndex(m, 0, c, g, s)]);
    for (const ProcessStepRecord& r : table->steps) ASSERT_NE(r.pulseInterval, 0xBEEF);
}

// Reading and writing back must lose nothing, including bytes the program gives no meaning to,
// because saving a library rewrites the whole file.
TEST_F(ProcessLibraryFiles, WriterReproducesTheVersion103FileByteForByte) {
    auto table = std::make_unique<ProcessLibraryTable>();
    ASSERT_TRUE(ReadProcessLibraryFile(Fixture("art-v103.lib"), *table));
    const fs::path out = m_dir / "copy.lib";
    ASSERT_TRUE(WriteProcessLibraryFile(out, *table));
    EXPECT_EQ(ReadAll(out), ReadAll(Fixture("art-v103.lib")));

    // An older file is written back as version 103 with the built-in names.
    ASSERT_TRUE(ReadProcessLibraryFile(Fixture("art-v102.lib"), *table));
    ASSERT_TRUE(WriteProcessLibraryFile(out, *table));
    const std::vector<uint8_t> written = ReadAll(out);
    const std::vector<uint8_t> old = ReadAll(Fixture("art-v102.lib"));
    ASSERT_EQ(written.size(), 196214u);
    EXPECT_EQ(std::vector<uint8_t>(written.begin(), written.begin() + 4), (std::vector<uint8_t>{103, 0, 0, 0}));
    // The 196,000 bytes of records follow the version in both formats, so they must match exactly;
    // only the header and the added names differ.
    EXPECT_TRUE(std::equal(old.begin() + 4, old.end(), written.begin() + 4));
    // Names start at 196,004 and take 21 bytes each, so material 9 begins at 196,004 + 189 =
    // 196,193, the last slot in the file.
    EXPECT_EQ(Cp936ToUtf8(reinterpret_cast<const char*>(written.data()) + 196004 + 21 * 9), "9-自定义");
}

// Covers both barriers: a wrong length stops at the size check, while an accepted length under the
// wrong version gets as far as ParseProcessLibrary. Each case is tried directly on a table and
// then through a device.
TEST_F(ProcessLibraryFiles, AnyOtherSizeOrVersionChangesNothingAndTheDeviceFallsBack) {
    const std::vector<uint8_t> v103 = ReadAll(Fixture("art-v103.lib"));
    const std::vector<uint8_t> v102 = ReadAll(Fixture("art-v102.lib"));
    const std::vector<uint8_t> v101 = ReadAll(Fixture("art-v101.lib"));
    // Bytes added at the end are zero, so the header and the existing body stay valid and only the
    // length is wrong.
    const auto resized = [](std::vector<uint8_t> b, long delta) {
        b.resize(static_cast<size_t>(static_cast<long>(b.size()) + delta), 0);
        return b;
    };
    // Changing the lowest byte is enough, as the other three are zero in the fixtures.
    const auto versioned = [](std::vector<uint8_t> b, uint8_t version) {
        b[0] = version;
        return b;
    };
    struct Case {
        const char* what;
        std::vector<uint8_t> bytes;
    } cases[] = {
        {"103 one byte short", resized(v103, -1)},
        {"103 one byte long", resized(v103, +1)},
        {"102 one byte short", resized(v102, -1)},
        {"102 one byte long", resized(v102, +1)},
        {"101 one byte short", resized(v101, -1)},
        {"101 one byte long", resized(v101, +1)},
        {"103 body under version 102", versioned(v103, 102)},
        {"102 body under version 103", versioned(v102, 103)},
        {"101 body under version 103", versioned(v101, 103)},
        {"version 104", versioned(v103, 104)},
        {"version 0", versioned(v103, 0)},
        {"empty", {}},
        {"shorter than a version", {103, 0}},
    };
    for (const Case& c : cases) {
        const std::string path = PathToCp936(m_dir / "bad.lib");
        WriteAll(m_dir / "bad.lib", c.bytes);
        auto table = Sentinel();
        EXPECT_FALSE(ReadProcessLibraryFile(m_dir / "bad.lib", *table)) << c.what;
        EXPECT_TRUE(SameTable(*table, *Sentinel())) << c.what;

        CDeviceInfo d;
        d.m_strProcessLibPath = path;
        // Set beforehand so that the check for 0 below proves the fallback cleared it.
        d.m_bOwnProcessLib = 1;
        EXPECT_FALSE(LoadDeviceProcessLibrary(d, *m_store, true)) << c.what;
        EXPECT_EQ(d.m_pProcessLib, m_system.get()) << c.what;
        EXPECT_EQ(d.m_bOwnProcessLib, 0) << c.what;
        EXPECT_EQ(d.m_bProcessLibLoaded, 0) << c.what;
        EXPECT_EQ(d.m_strProcessLibPath, path) << c.what;  // callers decide whether it goes
        EXPECT_TRUE(SameTable(*m_system, *Sentinel())) << c.what;
        // A failed load must not leave an entry in the store; otherwise an empty table would count
        // as this file's own and could be saved over it.
        EXPECT_EQ(m_store->Find(path), nullptr) << c.what;
    }
}

TEST_F(ProcessLibraryFiles, MissingFileOrFolderFallsBack) {
    // The second path is a folder, which exists but cannot be read as a library.
    for (const fs::path& p : {m_dir / "none.lib", m_dir / "prog"}) {
        CDeviceInfo d;
        d.m_strProcessLibPath = PathToCp936(p);
        // Starts as loaded and is then forced, so a false result shows that the old flag was
        // dropped before the read was tried.
        d.m_bProcessLibLoaded = 1;
        EXPECT_FALSE(LoadDeviceProcessLibrary(d, *m_store, true));
        EXPECT_EQ(d.m_pProcessLib, m_system.get());
        EXPECT_EQ(d.m_bOwnProcessLib, 0);
    }
    // Without a path no file is tried at all. The result is false only because the loaded flag was
    // 0 to begin with.
    CDeviceInfo noPath;
    noPath.m_bOwnProcessLib = 1;
    EXPECT_FALSE(LoadDeviceProcessLibrary(noPath, *m_store, false));
    EXPECT_EQ(noPath.m_pProcessLib, m_system.get());
    EXPECT_EQ(noPath.m_bOwnProcessLib, 0);
}

TEST_F(ProcessLibraryFiles, ReloadReadsAgainOnlyWhenForced) {
    CDeviceInfo d;
    d.m_strProcessLibPath = DeviceLib("art-v103.lib", "dev.lib");
    ASSERT_TRUE(LoadDeviceProcessLibrary(d, *m_store, false));
    ASSERT_NE(d.m_pProcessLib, nullptr);
    EXPECT_NE(d.m_pProcessLib, m_system.get());
    EXPECT_EQ(d.m_bOwnProcessLib, 1);
    EXPECT_EQ(d.m_bProcessLibLoaded, 1);
    const std::string before = Hex(d.m_pProcessLib->steps[2004]);

    // Replaces the file on disk behind the store's back. The unforced call must still show the old
    // record and the forced one the new record.
    fs::copy_file(Fixture("art-v102.lib"), m_dir / "dev.lib", fs::copy_options::overwrite_existing);
    EXPECT_TRUE(LoadDeviceProcessLibrary(d, *m_store, false));
    EXPECT_EQ(Hex(d.m_pProcessLib->steps[2004]), before);
    EXPECT_TRUE(LoadDeviceProcessLibrary(d, *m_store, true));
    EXPECT_EQ(Hex(d.m_pProcessLib->steps[2004]), "d67f28d17a23a40f1ec77019c26b");

    // Loaded but without a table: the device goes to the system table.
    d.m_pProcessLib = nullptr;
    // Still true, because the loaded flag stays 1 and the fallback returns it, even though the
    // device has moved to another table.
    EXPECT_TRUE(LoadDeviceProcessLibrary(d, *m_store, false));
    EXPECT_EQ(d.m_pProcessLib, m_system.get());
    EXPECT_EQ(d.m_bOwnProcessLib, 0);
}

// Follows the own flag: a device without it reads "art.lib" into the system table, a device with
// it reads its own path. Both are also tried with a file that can no longer be loaded.
TEST_F(ProcessLibraryFiles, SystemLoadReadsTheDevicesOwnFileOrArtLib) {
    fs::copy_file(Fixture("art-v102.lib"), ArtLib());
    CDeviceInfo sys;
    EXPECT_TRUE(LoadSystemProcessLibrary(sys, *m_store));
    EXPECT_EQ(sys.m_pProcessLib, m_system.get());
    EXPECT_EQ(sys.m_bProcessLibLoaded, 1);
    EXPECT_EQ(Hex(m_system->steps[2004]), "d67f28d17a23a40f1ec77019c26b");

    // Cancel after edits: the device's own file is read again into its own table.
    CDeviceInfo own;
    own.m_strProcessLibPath = DeviceLib("art-v103.lib", "own.lib");
    // This call sets the own flag, and without it the system load below would read "art.lib"
    // instead.
    ASSERT_TRUE(LoadDeviceProcessLibrary(own, *m_store, false));
    // Changed in memory only, so the reload must bring back the value from the file.
    own.m_pProcessLib->steps[2004].current = 1;
    EXPECT_TRUE(LoadSystemProcessLibrary(own, *m_store));
    EXPECT_EQ(Hex(own.m_pProcessLib->steps[2004]), "d78029d27b248c131fc8711ac36c");
    EXPECT_EQ(Hex(m_system->steps[2004]), "d67f28d17a23a40f1ec77019c26b");

    // A file that went bad: nothing read, the own flag stays as it was.
    WriteAll(m_dir / "own.lib", {1, 2, 3});
    EXPECT_FALSE(LoadSystemProcessLibrary(own, *m_store));
    EXPECT_EQ(own.m_bProcessLibLoaded, 0);
    EXPECT_EQ(own.m_bOwnProcessLib, 1);

    fs::remove(ArtLib());
    // The marker value must survive the failed read, since unsaved edits are not to be lost when
    // "art.lib" is missing.
    m_system->steps[0].current = 77;
    EXPECT_FALSE(LoadSystemProcessLibrary(sys, *m_store));
    EXPECT_EQ(sys.m_bProcessLibLoaded, 0);
    EXPECT_EQ(m_system->steps[0].current, 77);
}

// One device's library must never reach "art.lib" or another device's file.
TEST_F(ProcessLibraryFiles, SavingNeverCarriesOneDevicesLibraryIntoAnotherFile) {
    fs::copy_file(Fixture("art-v102.lib"), ArtLib());
    // Device a has its own version-103 file, b works on the system table, and c has its own
    // version-101 file that is loaded but never saved.
    CDeviceInfo a, b, c;
    a.m_strProcessLibPath = DeviceLib("art-v103.lib", "a.lib");
    c.m_strProcessLibPath = DeviceLib("art-v101.lib", "c.lib");
    ASSERT_TRUE(LoadSystemProcessLibrary(b, *m_store));
    ASSERT_TRUE(LoadDeviceProcessLibrary(a, *m_store, false));
    ASSERT_TRUE(LoadDeviceProcessLibrary(c, *m_store, false));
    EXPECT_NE(a.m_pProcessLib, c.m_pProcessLib);

    // Loading a's library left the system table as "art.lib" has it.
    EXPECT_EQ(Hex(m_system->steps[2004]), "d67f28d17a23a40f1ec77019c26b");

    // Different records are edited in each table, so a mix-up would show as the wrong value in one
    // of the files read back below.
    a.m_pProcessLib->steps[5].current = 200;
    b.m_pProcessLib->steps[6].current = 100;
    ASSERT_TRUE(SaveSystemProcessLibrary(b, *m_store));
    ASSERT_TRUE(SaveSystemProcessLibrary(a, *m_store));

    auto art = std::make_unique<ProcessLibraryTable>();
    ASSERT_TRUE(ReadProcessLibraryFile(ArtLib(), *art));
    EXPECT_EQ(Hex(art->steps[2004]), "d67f28d17a23a40f1ec77019c26b");
    EXPECT_EQ(art->steps[6].current, 100);
    EXPECT_NE(art->steps[5].current, 200);

    auto own = std::make_unique<ProcessLibraryTable>();
    ASSERT_TRUE(ReadProcessLibraryFile(PathFromCp936(a.m_strProcessLibPath), *own));
    EXPECT_EQ(own->steps[5].current, 200);
    EXPECT_NE(own->steps[6].current, 100);
    EXPECT_EQ(MaterialName(*own, 7), Cp936(u8"材料7-样本"));
    // Loading does not convert a file: c's stays in version 101 until it is saved.
    EXPECT_EQ(ReadAll(PathFromCp936(c.m_strProcessLibPath)), ReadAll(Fixture("art-v101.lib")));
}

// Each refused device breaks a different condition of the save, and both files are compared byte
// for byte afterwards to show that nothing was written.
TEST_F(ProcessLibraryFiles, SaveRefusesATableThatIsNotTheFilesOwn) {
    fs::copy_file(Fixture("art-v102.lib"), ArtLib());
    CDeviceInfo a;
    a.m_strProcessLibPath = DeviceLib("art-v103.lib", "a.lib");
    ASSERT_TRUE(LoadDeviceProcessLibrary(a, *m_store, false));
    const std::vector<uint8_t> artBefore = ReadAll(ArtLib());
    const std::vector<uint8_t> aBefore = ReadAll(m_dir / "a.lib");

    CDeviceInfo stray;  // own flag cleared by a caller without switching the table
    stray.m_strProcessLibPath = a.m_strProcessLibPath;
    stray.m_pProcessLib = a.m_pProcessLib;
    EXPECT_FALSE(SaveSystemProcessLibrary(stray, *m_store));
    CDeviceInfo onSystem;  // own flag set while the device works on the system table
    onSystem.m_strProcessLibPath = a.m_strProcessLibPath;
    onSystem.m_bOwnProcessLib = 1;
    onSystem.m_pProcessLib = m_system.get();
    EXPECT_FALSE(SaveSystemProcessLibrary(onSystem, *m_store));
    CDeviceInfo none;
    EXPECT_FALSE(SaveSystemProcessLibrary(none, *m_store));
    EXPECT_EQ(ReadAll(ArtLib()), artBefore);
    EXPECT_EQ(ReadAll(m_dir / "a.lib"), aBefore);

    // A library file in a folder that does not exist: nothing written, failure returned.
    CDeviceInfo lost;
    lost.m_strProcessLibPath = PathToCp936(m_dir / "gone" / "x.lib");
    lost.m_bOwnProcessLib = 1;
    // Obtain registers a table for the path, so the ownership check passes and only the write
    // itself can fail.
    lost.m_pProcessLib = &m_store->Obtain(lost.m_strProcessLibPath);
    EXPECT_FALSE(SaveSystemProcessLibrary(lost, *m_store));
    EXPECT_FALSE(fs::exists(m_dir / "gone"));
}

// Tables belong to files, not to devices: two spellings of one path lead to a single table, and an
// edit by one device is visible to the other.
TEST_F(ProcessLibraryFiles, DevicesOnOneFileShareItsTableAndArtLibIsTheSystemTable) {
    CDeviceInfo a, b;
    a.m_strProcessLibPath = DeviceLib("art-v103.lib", "shared.lib");
    b.m_strProcessLibPath = PathToCp936(m_dir / "sub" / ".." / "shared.lib");
    // The key is normalised as text, but opening the file follows the real path, so "sub" has to
    // exist for "sub/.." to resolve.
    fs::create_directories(m_dir / "sub");
    ASSERT_TRUE(LoadDeviceProcessLibrary(a, *m_store, false));
    ASSERT_TRUE(LoadDeviceProcessLibrary(b, *m_store, false));
    EXPECT_EQ(a.m_pProcessLib, b.m_pProcessLib);

    fs::copy_file(Fixture("art-v101.lib"), ArtLib());
    CDeviceInfo art;
    art.m_strProcessLibPath = PathToCp936(ArtLib());
    ASSERT_TRUE(LoadDeviceProcessLibrary(art, *m_store, false));
    // A device whose own path names "art.lib" works directly on the system table, so there are
    // never two tables for that file.
    EXPECT_EQ(art.m_pProcessLib, m_system.get());
    EXPECT_EQ(m_store->Find(art.m_strProcessLibPath), m_system.get());
}

TEST_F(ProcessLibraryFiles, DefaultNamesGoIntoTheDevicesTable) {
    CDeviceInfo d;
    FillDefaultMaterialNames(d);  // no table yet: nothing to fill, nothing to crash on
    d.m_pProcessLib = m_system.get();
    FillDefaultMaterialNames(d);
    EXPECT_EQ(m_system->materialNames, BuiltInMaterialNames());
    // The marker in the first record is still there, so filling in the names left the steps alone.
    EXPECT_EQ(m_system->steps[0].pulseInterval, 0xBEEF);
}

}  // namespace
}  // namespace sparvik
