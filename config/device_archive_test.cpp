/*
 * Reads device records stored by configuration versions 101 to 244, writes them again and checks
 * that the newest form comes out with each value kept, defaulted or replaced as expected. Fixture
 * bytes go through an ArchiveReader into CDeviceInfo::Serialize together with their version; the
 * record is then compared by field, or stored again and compared by byte. Writing takes no version
 * and gives version 244, so a record that was written is read back as 244 whatever version it came
 * from. Other tests cut, enlarge or patch the bytes and expect an ArchiveError or a default. Tests
 * build their own records and share only g_largestAllocation.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <fstream>
#include <iterator>
#include <limits>
#include <map>

#include "config/device_info.h"
#include "config/ftp_password.h"
#include "core/archive.h"
#include "core/field_number.h"
#include "platform/codepage.h"

// Kept by the allocation counter of this test program.
extern std::atomic<size_t> g_largestAllocation;

namespace sparvik {
namespace {

// The records under tests/data are written by make_device_records.py there,
// from the stored layout and apart from this code.
std::vector<uint8_t> ReadFixture(const char* name) {
    // Binary mode matters on Windows, where text mode would turn CR LF into LF and could end the
    // read at a 0x1A byte, shifting the fields behind it.
    std::ifstream in(std::string(SPARVIK_TEST_DATA) + "/" + name, std::ios::binary);
    // This check does not stop the test: a file that cannot be opened is reported by name and
    // gives an empty vector, so failures in the same test after it are follow-ups.
    EXPECT_TRUE(in) << name;
    // The iterators cannot become bytes, so the braces pick the vector's range constructor. Each
    // char is converted modulo 256, which keeps the bits of bytes above 0x7F.
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Stores a record in the newest form. It takes the record as const, so a test can write the same
// one twice and compare the two results.
std::vector<uint8_t> Write(const CDeviceInfo& d) {
    ArchiveWriter w;
    d.Serialize(w);
    return w.Take();
}

// Reads into the record the caller passes, so a field that the bytes do not hold keeps what the
// caller set. The end check catches a layout that reads too few bytes for its version; one that
// reads too many runs out of data and throws ArchiveError, which also fails the test.
void Read(CDeviceInfo& d, std::span<const uint8_t> bytes, uint32_t version, int32_t tickShift = 0) {
    ArchiveReader r(bytes);
    d.Serialize(r, version, tickShift);
    EXPECT_TRUE(r.AtEnd()) << "version " << version << ": " << r.Remaining() << " bytes left";
}

// Where two byte strings first differ, for the failure message.
size_t FirstDifference(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
    // The four-iterator form stops at the end of the shorter string, so when one is the beginning
    // of the other the result is the shorter length: {1, 2, 3} against {1, 2} gives 2. Equal
    // strings give their size.
    return static_cast<size_t>(std::mismatch(a.begin(), a.end(), b.begin(), b.end()).first - a.begin());
}

size_t Find(const std::vector<uint8_t>& hay, const std::vector<uint8_t>& needle) {
    // The offset is that of the first match. Callers that patch bytes at it rely on the needle
    // being long enough not to turn up earlier by chance.
    auto it = std::search(hay.begin(), hay.end(), needle.begin(), needle.end());
    return it == hay.end() ? std::string::npos : static_cast<size_t>(it - hay.begin());
}

// Searches for the characters alone, with no length byte or closing NUL, so a password is found
// however its length was stored.
size_t Find(const std::vector<uint8_t>& hay, std::string_view needle) {
    return Find(hay, std::vector<uint8_t>(needle.begin(), needle.end()));
}

TEST(DeviceArchive, NewestFormRoundTripsByteForByte) {
    const std::vector<uint8_t> golden = ReadFixture("device_v244.bin");
    CDeviceInfo d;
    Read(d, golden, 244);
    const std::vector<uint8_t> again = Write(d);
    // Comparing inside EXPECT_TRUE makes a failure report one offset instead of printing both byte
    // strings.
    EXPECT_TRUE(again == golden) << "first difference at byte " << FirstDifference(again, golden) << " of "
                                 << golden.size();
}

// A round trip alone would still pass if two fields of equal width were swapped in both reading
// and writing. Naming the expected value of each field here rules that out.
TEST(DeviceArchive, NewestFormFieldsLandWhereTheyBelong) {
    const std::vector<uint8_t> golden = ReadFixture("device_v244.bin");
    CDeviceInfo d;
    Read(d, golden, 244);
    // The stored text is in code page 936 while the literal is UTF-8, so the literal is converted
    // before the bytes are compared.
    EXPECT_EQ(d.m_strName, Cp936(u8"3号机床"));
    EXPECT_EQ(d.m_strLastStored, "D:\\NC\\STORE.ISO");
    EXPECT_EQ(d.m_strLastUpload, "UP.NC");
    EXPECT_EQ(d.m_rcPanel, (DeviceRect{10, 20, 95, 64}));
    EXPECT_EQ(d.m_nAddress, 7);
    EXPECT_EQ(d.m_nTransferMode, 4);
    EXPECT_EQ(d.m_nCodeType, 2);
    EXPECT_EQ(d.m_strPauseCode, "0D");
    // Item of ten bytes, in order.
    const uint8_t ten[] = {d.m_nStopCode, d.m_nSyncPulseWidth, d.m_nSyncPulseInterval, d.m_nBaudIndex, d.m_nParity,
                           d.m_nDataBits, d.m_nStopBits,       d.m_chEcho,             d.m_nFlowControl, d.m_chXon};
    // Compared as one list, so a field that slipped by a byte shows in the printed neighbours.
    EXPECT_EQ(std::vector<uint8_t>(std::begin(ten), std::end(ten)),
              (std::vector<uint8_t>{14, 21, 22, 5, 1, 8, 1, 0x2A, 3, 0x51}));
    EXPECT_EQ(d.m_chXoff, 0x53);
    EXPECT_EQ(d.m_nLineEnding, 4);
    EXPECT_EQ(d.m_nStartResponseTimeout, 0x1234);
    EXPECT_EQ(d.m_nControllerVersion, 81);
    EXPECT_EQ(d.m_nControllerKind, 7);
    EXPECT_EQ(d.m_bLinkChecked, 0);
    EXPECT_EQ(d.m_nEncryptLevel, 5);
    EXPECT_EQ(d.m_nHardwareIdLow, 0x31323334);
    EXPECT_EQ(d.m_nHardwareIdHigh, 0x41424344);
    EXPECT_EQ(d.m_strSendStartTrigger, "\\02");
    EXPECT_EQ(d.m_nReserved1, -77);
    EXPECT_EQ(d.m_strProgramTrailer, "%%");
    EXPECT_EQ(d.m_bSendDeleteNul, 0);
    EXPECT_EQ(d.m_bWaitXonBeforeSend, 1);
    EXPECT_EQ(d.m_nHandshakeTimeout, 45);
    EXPECT_EQ(d.m_chParityError, '?');
    EXPECT_EQ(d.m_bRecvDeleteNonPrintable, 0);
    EXPECT_EQ(d.m_bRecvDefaultFolder, 0);
    EXPECT_EQ(d.m_bRecvDeviceSubfolder, 1);
    EXPECT_EQ(d.m_strRecvStartTrigger, "%");
    EXPECT_EQ(d.m_bUseDefaultFolder, 0);
    EXPECT_EQ(d.m_strReplaceFrom, "Q");
    EXPECT_EQ(d.m_strListName, "O8997");
    EXPECT_EQ(d.m_strSignalExample, "%\r\nO8998\r\n%");
    EXPECT_EQ(d.m_bLogEnabled, 1);
    EXPECT_EQ(d.m_strFtpUser, "cnc7");
    EXPECT_TRUE(d.CheckFtpPassword("Kx7!pw"));
    EXPECT_EQ(d.m_strReserved, "R");
    EXPECT_EQ(d.m_bFtpAllowRename, 1);
    EXPECT_EQ(d.m_bFtpAllowMkdir, 0);
    EXPECT_EQ(d.m_bFtpReserved, 0);
    // 513 is 0x0201 and needs two bytes; a one-byte read would give 1 and move everything behind
    // it.
    EXPECT_EQ(d.m_nComPort, 513);
    // Controller block.
    EXPECT_EQ(d.m_nTaskSegmentCount, 120);
    EXPECT_EQ(d.m_nTaskSegment, 17);
    // Read was called with the default shift of 0, so the stored tick stands unchanged.
    EXPECT_EQ(d.m_nJobStartTick, 100000);
    EXPECT_EQ(d.m_nHfState, -2);
    EXPECT_EQ(d.m_nRunState, 17);
    EXPECT_EQ(d.m_nPosU, -50);
    // 1.25 and -4.125 are exact in binary, so the doubles can be compared without a tolerance.
    EXPECT_EQ(d.m_taskTop.m_ptOrigin.x, 1.25);
    EXPECT_EQ(d.m_taskBottom.m_ptOrigin.y, -4.125);
    EXPECT_EQ(d.m_taskTop.m_arrElements.size(), 2u);
    EXPECT_EQ(d.m_taskBottom.m_strFileName, "bottom.3B");
    EXPECT_EQ(d.m_taskTop.m_nHeaderValue6, 77);
    EXPECT_EQ(d.m_nMaxCentreSpeed, 520);
    EXPECT_EQ(d.m_nWirelessChannel, 33);
    EXPECT_EQ(d.m_bOwnProcessLib, 1);
    EXPECT_EQ(d.m_fGuideHeight, 45.5f);
    EXPECT_EQ(d.m_nMachineWord4, 4444);
    EXPECT_EQ(d.m_cutSteps[6].reserved, 98);
    // The two bytes differ, so reading them in the wrong order would give 0x0708.
    EXPECT_EQ(d.m_cutSteps[0].pulseInterval, 0x0807);
    EXPECT_EQ(d.m_cutSteps[7], ProcessStepRecord{}) << "the special pass is not stored";
    EXPECT_EQ(d.m_cutParams[7], (CutParamEntry{8.5f, 17, 8, {0xA7, 0xB7}}));
    EXPECT_EQ(d.m_cutParamsReserved[33], 0xC0 + 33);
    EXPECT_EQ(d.m_nWaveParamD, 6);
    EXPECT_EQ(d.m_nWaveParamC, 9);
    EXPECT_EQ(d.m_fWireFactor, 1.25f);
    EXPECT_EQ(d.m_nTrackHeaderValue, 9);
    EXPECT_EQ(d.m_fEfficiencyHeight, 60.0f);
    EXPECT_EQ(d.m_bReverse, 0);
    // 127 * 7 + 3 is 892, whose low byte is 124. The same formula gives 117 for index 126, so a
    // block shifted by one byte would not pass.
    EXPECT_EQ(d.m_hfBlock[127], (127 * 7 + 3) & 0xFF);
    EXPECT_EQ(d.m_nTrackingCorrection, -5);
    EXPECT_EQ(d.m_nTouchPulseWidth, 22);
    EXPECT_EQ(d.m_nCurrentBase, 91);
    EXPECT_FLOAT_EQ(d.m_fCurrentFactor, 80.0f) << "(91 - 27) x 5 / 4, not the stored 12.5";
    EXPECT_EQ(d.m_dThreadHoleDiameter, 2.25);
    EXPECT_EQ(d.m_nEncoderResolution, 5);
    EXPECT_EQ(d.m_nArcSlowStrength, 30);
    EXPECT_EQ(d.m_nArcSlowRadius, 35);
    EXPECT_EQ(d.m_nTaskWord2, 1234);
    EXPECT_EQ(d.m_bLeadSeam, 1);
    // Floats are stored with all their bits, so they compare equal to the same literals without a
    // tolerance.
    EXPECT_EQ(d.m_fTrackValues, (std::array<float, 4>{0.04f, 0.6f, 0.1f, 2.0f}));
    EXPECT_EQ(d.m_nControllerValues, (std::array<int32_t, 4>{11, -22, 33, -44}));
    EXPECT_EQ(d.m_nZGuideDistance, 123456);
}

// The trace's code counter ("k/N") of a device's program after a restart:
// the stored lines are counted, the count is not left unknown (-1).
TEST(DeviceArchive, AStoredProgramCountsItsLinesWhenRead) {
    CDeviceInfo d;
    // A controller mode is needed here: a serial device leaves the task sets out of its record,
    // and the lines would not come back.
    d.m_nTransferMode = kTransferControllerB;
    for (int i = 0; i < 3; ++i) {
        d.m_taskTop.m_arrElements.push_back(PathElement{});
        d.m_taskTop.m_arrLines.push_back("N    " + std::to_string(i + 1) + ": B1000B0B1000GXL1");
    }
    d.m_taskTop.m_nLineCount = 3;
    const std::vector<uint8_t> bytes = Write(d);
    CDeviceInfo back;
    Read(back, bytes, 244);
    ASSERT_EQ(back.m_taskTop.m_arrLines.size(), 3u);
    EXPECT_EQ(back.m_taskTop.m_nLineCount, 3);
    // The set without lines must also be counted, giving 0 and not the unknown mark.
    EXPECT_EQ(back.m_taskBottom.m_nLineCount, 0);
}

TEST(DeviceArchive, JobStartTickIsRebasedOnReading) {
    CDeviceInfo d;
    Read(d, ReadFixture("device_v244.bin"), 244, 1000);
    // The shift is subtracted from the stored tick: 100000 - 1000 = 99000.
    EXPECT_EQ(d.m_nJobStartTick, 99000);
    CDeviceInfo wrap;
    // The smallest int32_t is written as a subtraction because 2147483648 does not fit an int, so
    // its negation would have a wider type.
    Read(wrap, ReadFixture("device_v244.bin"), 244, -2147483647 - 1);
    // Subtracting -2147483648 from 100000 gives 2147583648, past the int32_t range. The expected
    // result is the 32-bit wrap to -2147383648, written here with unsigned arithmetic, where
    // wrapping is defined.
    EXPECT_EQ(wrap.m_nJobStartTick, static_cast<int32_t>(100000u + 0x80000000u));
}

TEST(DeviceArchive, SerialDeviceLeavesControllerBlockOut) {
    const std::vector<uint8_t> bytes = ReadFixture("device_v244_mode2.bin");
    CDeviceInfo d;
    // Set before reading to show that a record without a controller block neither overwrites nor
    // shifts the tick: it must stay 5, not become -995.
    d.m_nJobStartTick = 5;
    Read(d, bytes, 244, 1000);
    EXPECT_EQ(d.m_nTransferMode, 2);
    EXPECT_EQ(d.m_chXon, 0x51);
    EXPECT_EQ(d.m_nComPort, 513);
    // Process steps, machine constants and task tracks come back as a new
    // record has them.
    const CDeviceInfo fresh;
    EXPECT_EQ(d.m_nJobStartTick, 5);
    EXPECT_EQ(d.m_fThickness, 40.0f);
    EXPECT_EQ(d.m_fWireDiameter, 0.18f);
    EXPECT_EQ(d.m_nIdleSpeedXY, 850);
    EXPECT_EQ(d.m_cutParams, fresh.m_cutParams);
    EXPECT_EQ(d.m_hfBlock, fresh.m_hfBlock);
    EXPECT_TRUE(d.m_taskTop.m_arrElements.empty());
    EXPECT_EQ(d.m_taskTop.m_fThickness, 40000.0f);
    // The record now holds defaults for the whole controller block, yet the same bytes must come
    // out, so nothing of the block may be added when a serial record is saved.
    EXPECT_EQ(Write(d), bytes);

    // A serial device with machine settings set still writes none of them.
    CDeviceInfo s;
    s.m_nTransferMode = kTransferSerialDnc;
    const size_t plain = Write(s).size();
    s.m_fThickness = 12.0f;
    // Three elements would add bytes if the task set were written, so an unchanged size shows that
    // the set is left out.
    s.m_taskTop.m_arrElements.resize(3);
    EXPECT_EQ(Write(s).size(), plain);
}

// The factor is (base - 27) x 5 / divisor: (100 - 27) x 5 / 8 = 45.625 and (255 - 27) x 5 / 3 =
// 380. A base of 27 gives 0, and 7 gives -25, so the difference must be taken as a signed number
// although the base is an unsigned byte.
TEST(DeviceArchive, CurrentFactorFollowsBaseAndDivisor) {
    struct Case {
        uint8_t base;
        float divisor;
        float factor;
    } cases[] = {{100, 8.0f, 45.625f}, {27, 8.0f, 0.0f}, {7, 4.0f, -25.0f}, {255, 3.0f, 380.0f}};
    for (const Case& c : cases) {
        CDeviceInfo d;
        d.m_nTransferMode = kTransferControllerA;
        d.m_nCurrentBase = c.base;
        d.m_fCurrentDivisor = c.divisor;
        // A value that none of the cases gives. If reading took the stored factor instead of
        // computing it, 1.0 would come back.
        d.m_fCurrentFactor = 1.0f;
        CDeviceInfo back;
        Read(back, Write(d), 244);
        // The cast prints the base as a number; a uint8_t would go into the stream as a character.
        EXPECT_FLOAT_EQ(back.m_fCurrentFactor, c.factor) << int(c.base);
    }
}

// A new record's factor survives its first save and restart unchanged (it
// was 43.75 and read back as 45.625, changing every computed cut parameter).
TEST(DeviceArchive, NewRecordKeepsItsCurrentFactorThroughASave) {
    // A serial mode would prove nothing here, since its record omits the controller block and the
    // second record would just hold its own defaults. In these modes the base and divisor are
    // stored and the factor is computed again from them.
    for (uint8_t mode : {kTransferControllerA, kTransferControllerB, kTransferControllerC}) {
        CDeviceInfo fresh;
        fresh.m_nTransferMode = mode;
        CDeviceInfo back;
        Read(back, Write(fresh), 244);
        EXPECT_EQ(back.m_fCurrentFactor, fresh.m_fCurrentFactor) << int(mode);
    }
}

TEST(DeviceArchive, MinStoredSizeIsTheSizeOfAnEmptyRecord) {
    CDeviceInfo blank;
    blank.m_nTransferMode = kTransferSyncParallel;
    // An empty text takes the fewest bytes a text can, so clearing these brings the written record
    // down towards the lower bound.
    for (std::string* s : {&blank.m_strName, &blank.m_strReplaceFrom, &blank.m_strReplaceTo, &blank.m_strPauseCode,
                           &blank.m_strDirectSendName, &blank.m_strStoreName, &blank.m_strListName,
                           &blank.m_strProgramNameTrigger, &blank.m_strSignalExample})
        s->clear();
    // The result has to be a lower bound. If it were larger than a real record, a check of a
    // stored record count against the remaining bytes would refuse a good file.
    EXPECT_LE(CDeviceInfo::MinStoredSize(244), Write(blank).size());
    // A bound close to zero would be correct but useless, because it would let an absurd record
    // count through.
    EXPECT_GT(CDeviceInfo::MinStoredSize(244), 100u);
    EXPECT_LE(CDeviceInfo::MinStoredSize(101), CDeviceInfo::MinStoredSize(244));
}

// Each record of the sweep was stored by one configuration version; read with
// that version and written again, it must give the newest form of what that
// version holds, every later field at its default.
// The sweep of device_versions.bin: per version the stored record and the
// newest form of what it holds.
struct SweepEntry {
    uint32_t version;
    std::vector<uint8_t> old, expected;
};
// The file repeats five items until its end: the version, the length and bytes of the old record,
// then the length and bytes of the expected newest form, each number 32 bits wide. A group that
// ends early makes the reader throw instead of returning a partial entry.
std::vector<SweepEntry> ReadSweep() {
    const std::vector<uint8_t> all = ReadFixture("device_versions.bin");
    ArchiveReader sweep(all);
    std::vector<SweepEntry> out;
    while (!sweep.AtEnd()) {
        SweepEntry e;
        e.version = sweep.ReadU32();
        e.old.resize(sweep.ReadU32());
        sweep.ReadBytes(e.old.data(), e.old.size());
        e.expected.resize(sweep.ReadU32());
        sweep.ReadBytes(e.expected.data(), e.expected.size());
        out.push_back(std::move(e));
    }
    return out;
}

TEST(DeviceArchive, EveryOlderVersionReadsAsStored) {
    std::vector<uint32_t> seen;
    for (const SweepEntry& entry : ReadSweep()) {
        const uint32_t version = entry.version;
        const std::vector<uint8_t>& old = entry.old;
        const std::vector<uint8_t>& expected = entry.expected;
        seen.push_back(version);
        // The size a stored count of records is checked against never
        // refuses a real record.
        EXPECT_LE(CDeviceInfo::MinStoredSize(version), old.size()) << version;

        CDeviceInfo d;
        // The expected bytes hold the tick after this shift, so another value here would break the
        // byte comparison from version 212 on.
        Read(d, old, version, 1000);
        const std::vector<uint8_t> again = Write(d);
        EXPECT_TRUE(again == expected) << "version " << version << ": first difference at byte "
                                       << FirstDifference(again, expected) << " of " << expected.size();

        // What the versions named in the layout change, seen in fields.
        EXPECT_EQ(d.m_strHardwareId, version < 108 ? "HW-0107A" : "") << version;
        // The legacy answer-back value of these files (-9) is past the one
        // byte request 104 carries: replaced by 0 and named for the log.
        EXPECT_EQ(d.m_nLegacyValue, 0) << version;
        // From version 203 on the list must be empty, which also shows that no other value in
        // these records is taken for an invalid one.
        EXPECT_EQ(d.m_arrReplacedValues,
                  version < 203 ? std::vector<std::string>{Cp936(
                                      u8"：配置文件中的应答传输旧配置值 -9 无效（应答传输旧配置值应为 0 到 255 之间的整数），已改为默认值 0")}
                                : std::vector<std::string>{})
            << version;
        // Versions before 203 keep this time-out in one byte; 0x34 is the low byte of the 0x1234
        // that later versions hold.
        EXPECT_EQ(d.m_nStartResponseTimeout, version < 203 ? 0x34 : 0x1234) << version;
        EXPECT_EQ(d.m_strSendStartTrigger, version < 205 ? "" : "\\02") << version;
        EXPECT_EQ(d.m_fThickness, version < 216 ? 40.0f : 55.5f) << version;
        EXPECT_EQ(d.m_fWireDiameter, version < 216 ? 0.18f : 0.2f) << version;
        // Three ways to get the factor: before 216 the record has none and the default applies,
        // 216 to 219 keep the stored 12.5, and from 220 on it is computed as (91 - 27) x 5 / 4 =
        // 80.
        EXPECT_EQ(d.m_fCurrentFactor, version < 216 ? 45.625f : version < 220 ? 12.5f : 80.0f) << version;
        // Before version 212 there is no stored tick, and the shift must not be applied to the
        // default: the result is 0, not -1000.
        EXPECT_EQ(d.m_nJobStartTick, version < 212 ? 0 : 99000) << version;
    }
    // Without this list an empty or shortened sweep file would pass, since the loop above checks
    // only the entries it finds.
    for (uint32_t v : {101u, 106u, 107u, 108u, 203u, 206u, 211u, 212u, 213u, 216u, 219u, 220u, 243u, 244u})
        EXPECT_NE(std::find(seen.begin(), seen.end(), v), seen.end()) << v;
}

// Current factor, base and divisor of a record of every version survive a
// save and the next load: versions before 216 store none of them, 216 to 219
// the factor alone (12.5 in the fixture), 220 on all three (91 and 4, whose
// factor is 80). The sweep holds a record of each layout; a version between
// two of its entries reads the record of the lower one.
TEST(DeviceArchive, CurrentFactorBaseAndDivisorSurviveASaveFromEveryVersion) {
    std::map<uint32_t, std::vector<uint8_t>> records;
    // The temporary list lives until the loop ends, so its entries can be moved out through the
    // reference. Of two entries with one version, the later would win.
    for (SweepEntry& e : ReadSweep()) records[e.version] = std::move(e.old);
    int checked = 0;
    for (uint32_t version = 100; version <= 244; ++version) {
        // Version 100 is refused when read, so it is skipped rather than counted.
        if (version < kDeviceArchiveOldest) continue;
        // upper_bound finds the first entry above the version, and the step back gives the highest
        // one not above it. With neighbouring entries 216 and 219, version 218 takes the 216
        // record. Landing on begin() would mean there is no lower entry to step back to.
        auto it = records.upper_bound(version);
        ASSERT_NE(it, records.begin()) << version;
        --it;
        CDeviceInfo first;
        Read(first, it->second, version);
        const float factor = version < 216 ? 45.625f : version < 220 ? 12.5f : 80.0f;
        EXPECT_EQ(first.m_fCurrentFactor, factor) << version;
        EXPECT_EQ(first.m_nCurrentBase, version < 220 ? 100 : 91) << version;
        // Base and divisor must give the factor exactly, because the newest form is read by
        // computing the factor from them. For 12.5 with base 100 the divisor is about 365 / 12.5 =
        // 29.2; with the default 8 the next load would turn 12.5 into 45.625.
        EXPECT_EQ(CurrentFactorOf(first.m_nCurrentBase, first.m_fCurrentDivisor), factor) << version;
        CDeviceInfo second;
        Read(second, Write(first), 244);
        EXPECT_EQ(second.m_fCurrentFactor, factor) << version;
        EXPECT_EQ(second.m_nCurrentBase, first.m_nCurrentBase) << version;
        EXPECT_EQ(second.m_fCurrentDivisor, first.m_fCurrentDivisor) << version;
        ++checked;
    }
    // Guards against the skip above leaving out most versions and the test passing with little
    // checked.
    EXPECT_GE(checked, 140);
    // Stored factors that no divisor of the default base gives at first guess.
    for (float f : {12.5f, 1e-3f, 3.0f, 45.625f, 43.75f, 0.1f, 7777.0f}) {
        CDeviceInfo d;
        d.m_nTransferMode = kTransferControllerA;
        d.m_fCurrentFactor = f;
        // Has to find a base and divisor that give the factor to the last bit. With base 100, a
        // factor of 3 needs 365 / 3 = 121.666..., which a float can only round, so the result is
        // compared without a tolerance.
        EXPECT_TRUE(KeepStoredCurrentFactor(d)) << f;
        EXPECT_EQ(CurrentFactorOf(d.m_nCurrentBase, d.m_fCurrentDivisor), f) << f;
    }
}

// A factor stored by versions 216 to 219, read, saved in the newest form and
// read again: every finite positive factor that a base and divisor can give
// (down to about 1.5e-38; below 1e-36 it once came back as 45.625) is kept
// exactly; NaN, infinities, zero, negatives and the few factors smaller
// than any divisor gives become the default, and the record says what it
// replaced so that the load can log it.
TEST(DeviceArchive, StoredCurrentFactorOfVersions216To219) {
    std::map<uint32_t, std::vector<uint8_t>> records;
    for (SweepEntry& e : ReadSweep()) records[e.version] = std::move(e.old);
    const float fixtureFactor = 12.5f;
    uint8_t pattern[4];
    // The record holds the float with the same four bytes as memory does here, so the factor is
    // found by its bit pattern instead of a fixed offset that differs between layouts.
    std::memcpy(pattern, &fixtureFactor, 4);
    const float flmax = std::numeric_limits<float>::max();
    // The small values need a base other than 100. With the largest float, about 3.4e38, as
    // divisor, base 100 goes down only to 365 / 3.4e38, about 1.07e-36, while base 28 reaches 5 /
    // 3.4e38, about 1.47e-38. So 1.5e-38 is kept, and the smallest normal float, about 1.18e-38,
    // is among the replaced ones.
    const float kept[] = {12.5f, 45.625f, 1e-3f, 1e-30f, 1e-36f, 1e-37f, 2e-38f, 1.5e-38f,
                          0.1f,  7777.0f, 1e30f, 1e38f,  flmax, 3.3333333f, 1.0000001f};
    const float replaced[] = {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                              -std::numeric_limits<float>::infinity(), 0.0f, -0.0f, -2.5f, -flmax,
                              std::numeric_limits<float>::min(), std::numeric_limits<float>::denorm_min()};
    int checked = 0;
    for (uint32_t version = 216; version <= 219; ++version) {
        auto it = records.upper_bound(version);
        ASSERT_NE(it, records.begin());
        --it;
        const std::vector<uint8_t>& old = it->second;
        const auto at = std::search(old.begin(), old.end(), pattern, pattern + 4);
        ASSERT_NE(at, old.end()) << version;
        // The pattern must occur just once, or the patch could change another field. The second
        // search starts one byte on, so it also finds an overlapping match.
        ASSERT_EQ(std::search(at + 1, old.end(), pattern, pattern + 4), old.end()) << version;
        // Works on a copy, so each case starts from the stored record. The iterator belongs to the
        // old vector and is turned into an offset before it is used on the copy.
        const auto patched = [&](float f) {
            std::vector<uint8_t> b = old;
            std::memcpy(b.data() + (at - old.begin()), &f, 4);
            return b;
        };
        for (const float f : kept) {
            CDeviceInfo first;
            Read(first, patched(f), version);
            EXPECT_EQ(first.m_fCurrentFactor, f) << version << " " << f;
            EXPECT_FALSE(first.m_bCurrentFactorReplaced) << f;
            CDeviceInfo second;
            Read(second, Write(first), 244);
            EXPECT_EQ(second.m_fCurrentFactor, f) << version << " " << f << " after a save";
            ++checked;
        }
        for (const float f : replaced) {
            CDeviceInfo first;
            Read(first, patched(f), version);
            const CDeviceInfo fresh;
            EXPECT_EQ(first.m_fCurrentFactor, fresh.m_fCurrentFactor) << version << " " << f;
            EXPECT_EQ(first.m_nCurrentBase, kDefaultCurrentBase) << f;
            EXPECT_EQ(first.m_fCurrentDivisor, kDefaultCurrentDivisor) << f;
            EXPECT_TRUE(first.m_bCurrentFactorReplaced) << f;
            // Compared by bits: NaN is not equal to itself, and -0.0 equals 0.0, so a comparison
            // of values could not tell whether the original was kept.
            EXPECT_EQ(std::memcmp(&first.m_fReplacedCurrentFactor, &f, 4), 0) << f;
            CDeviceInfo second;
            Read(second, Write(first), 244);
            EXPECT_EQ(second.m_fCurrentFactor, fresh.m_fCurrentFactor) << version << " " << f << " after a save";
            // The save stores the default base and divisor, so the next load finds nothing to
            // replace and has nothing to log again.
            EXPECT_FALSE(second.m_bCurrentFactorReplaced);
            ++checked;
        }
    }
    // Four versions, each with 15 kept and 9 replaced factors, make 96 checks.
    EXPECT_EQ(checked, 4 * 24);
}

TEST(DeviceArchive, UnknownVersionsAreRefused) {
    const std::vector<uint8_t> golden = ReadFixture("device_v244.bin");
    // 100 and 245 lie just outside the accepted range, and 0xFFFFFFFF would be -1 if versions were
    // compared as signed numbers. The bytes are those of a good record, so the version alone must
    // cause the refusal.
    for (uint32_t v : {0u, 100u, 245u, 0xFFFFFFFFu}) {
        ArchiveReader r(golden);
        CDeviceInfo d;
        EXPECT_THROW(d.Serialize(r, v, 0), ArchiveError) << v;
    }
}

TEST(DeviceArchive, EveryTruncationFailsCleanly) {
    const std::vector<uint8_t> all = ReadFixture("device_versions.bin");
    struct Record {
        const char* name;
        std::vector<uint8_t> bytes;
        uint32_t version;
    };
    std::vector<Record> records = {{"newest", ReadFixture("device_v244.bin"), 244},
                                   {"serial", ReadFixture("device_v244_mode2.bin"), 244}};
    // Two old forms from the sweep: the first one and one with a one-byte time-out.
    ArchiveReader sweep(all);
    for (int i = 0; i < 6 && !sweep.AtEnd(); ++i) {
        const uint32_t v = sweep.ReadU32();
        std::vector<uint8_t> old(sweep.ReadU32());
        sweep.ReadBytes(old.data(), old.size());
        // The expected form is not needed here, but has to be read to bring the reader to the next
        // entry.
        std::vector<uint8_t> skip(sweep.ReadU32());
        sweep.ReadBytes(skip.data(), skip.size());
        if (v == 101 || v == 107) records.push_back({"old", old, v});
    }
    // Both old forms must be among the first six entries; if one were missing, the loop below
    // would silently test less.
    ASSERT_EQ(records.size(), 4u);
    for (const Record& rec : records) {
        // Each shorter length is tried, from no bytes at all to one byte short. The full length is
        // left out because it reads without error.
        for (size_t n = 0; n < rec.bytes.size(); ++n) {
            ArchiveReader r(std::span(rec.bytes.data(), n));
            CDeviceInfo d;
            EXPECT_THROW(d.Serialize(r, rec.version, 0), ArchiveError) << rec.name << " cut at " << n;
        }
    }
}

TEST(DeviceArchive, HugeCountsAndLengthsAllocateNothing) {
    const std::vector<uint8_t> golden = ReadFixture("device_v244.bin");
    // The name is the first item: a 32-bit length far beyond the data.
    std::vector<uint8_t> name = golden;
    const uint8_t huge[] = {0xFF, 0xFF, 0xFF, 0xF0, 0xFF, 0xFF, 0x7F};
    // A short text is one length byte followed by that many characters, so this removes the whole
    // name and leaves the next field directly behind the new length.
    name.erase(name.begin(), name.begin() + 1 + golden[0]);
    name.insert(name.begin(), std::begin(huge), std::end(huge));

    // The element count of the top task set.
    std::ifstream in(std::string(SPARVIK_TEST_DATA) + "/../../../core/tests/data/entity_set.bin", std::ios::binary);
    const std::vector<uint8_t> set{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    // The set from the core tests is contained byte for byte in the device record, so finding it
    // gives the start of the top task set without adding up the fields ahead of it.
    const size_t at = Find(golden, set);
    ASSERT_NE(at, std::string::npos);
    // The terms are the sizes of the items stored ahead of the element count, 172 bytes together.
    // When the layout of the set changes, this sum has to change too.
    const size_t countAt = at + 1 + 8 + 4 + 48 + 28 + 1 + 4 + 8 + 16 + 4 + 4 + 4 + 16 + 2 + 8 + 8 + 1 + 3 + 4;
    // Confirms that the sum still lands on the count: the set has two elements, and the low byte
    // comes first.
    ASSERT_EQ(golden[countAt], 2);
    std::vector<uint8_t> elements = golden, negative = golden;
    // Gives 0x7FFFFFFF, the largest positive 32-bit count. The next line sets all four bytes to
    // 0xFF, which is -1 when read as signed.
    for (int i = 0; i < 4; ++i) elements[countAt + i] = i == 3 ? 0x7F : 0xFF;
    for (int i = 0; i < 4; ++i) negative[countAt + i] = 0xFF;

    for (const auto* bytes : {&name, &elements, &negative}) {
        ArchiveReader r(*bytes);
        CDeviceInfo d;
        // Reset only after the record and reader exist, so that building them does not count.
        g_largestAllocation = 0;
        EXPECT_THROW(d.Serialize(r, 244, 0), ArchiveError);
        // Small allocations, such as the error's text, are allowed. A buffer sized from the false
        // count or length would be far above 64 KiB, so the size must be refused before any memory
        // is asked for.
        EXPECT_LT(g_largestAllocation.load(), size_t{1} << 16);
    }
}

TEST(DeviceArchive, ClearPasswordOfAnEarlierFileIsStoredProtected) {
    const std::vector<uint8_t> old = ReadFixture("device_v206_plainpw.bin");
    // The fixture must really hold the password in the clear, or the later search for it in the
    // saved bytes would prove nothing.
    ASSERT_NE(Find(old, "plain-pw"), std::string::npos);
    CDeviceInfo d;
    Read(d, old, 206);
    EXPECT_NE(d.m_strFtpPassword, "plain-pw");
    // Loading does not hash (0.15 s and 64 MB a device); the save does.
    EXPECT_TRUE(d.m_strFtpPassword.empty());
    EXPECT_TRUE(d.HasFtpPassword());
    // Before any save the check has to work from the password that is waiting to be protected, and
    // it must still tell case and trailing spaces apart.
    EXPECT_TRUE(d.CheckFtpPassword("plain-pw"));
    EXPECT_FALSE(d.CheckFtpPassword("plain-PW"));
    EXPECT_FALSE(d.CheckFtpPassword("plain-pw "));

    const std::vector<uint8_t> saved = Write(d);
    EXPECT_EQ(Find(saved, "plain-pw"), std::string::npos);
    d.ProtectPendingFtpPassword();
    EXPECT_TRUE(IsProtectedFtpPassword(d.m_strFtpPassword)) << "protected once, then held so";
    EXPECT_TRUE(d.m_strFtpPasswordToProtect.empty());
    EXPECT_TRUE(d.CheckFtpPassword("plain-pw"));
    CDeviceInfo back;
    Read(back, saved, 244);
    EXPECT_TRUE(back.CheckFtpPassword("plain-pw"));
    // Protecting the held form a second time would give different bytes and a password that no
    // longer matches.
    EXPECT_EQ(Write(back), saved) << "a protected password is written as held";
}

TEST(DeviceArchive, PasswordFormsOnReading) {
    const std::vector<uint8_t> old = ReadFixture("device_v206_plainpw.bin");
    // The escape ends before the p, which is not a hex digit, so this is the length byte 8
    // followed by eight characters. Searching with the length included lets the splice replace the
    // whole stored text.
    const std::string plain = "\x08plain-pw";
    const size_t at = Find(old, plain);
    ASSERT_NE(at, std::string::npos);
    // Puts another stored password in place of the fixture's one and reads the result. The archive
    // writes the new text with its own length, so a longer or empty one still leaves the following
    // fields aligned.
    auto withPassword = [&](const std::string& stored) {
        ArchiveWriter s;
        s.WriteString(stored);
        std::vector<uint8_t> bytes(old.begin(), old.begin() + static_cast<std::ptrdiff_t>(at));
        bytes.insert(bytes.end(), s.Data().begin(), s.Data().end());
        bytes.insert(bytes.end(), old.begin() + static_cast<std::ptrdiff_t>(at + plain.size()), old.end());
        CDeviceInfo d;
        Read(d, bytes, 206);
        return d.m_strFtpPassword;
    };
    EXPECT_EQ(withPassword(""), "");
    const std::string kept = ProtectFtpPassword("kept");
    EXPECT_EQ(withPassword(kept), kept);
    // Protected by another installation: cannot be opened here, so it is
    // not taken for the password itself.
    EXPECT_EQ(withPassword("0161756D9BE238FF8589E219487E586EA2763693C8EF24F40A87BFF1"), "");
    // A hash naming cost parameters other than the program's own: dropped,
    // never checked and never taken for a clear password.
    const std::string costly = "$argon2id$v=19$m=4194304,t=4000000,p=1$c2FsdHNhbHRzYWx0$aGFzaGhhc2hoYXNoaGFzaGhhc2hoYXNoaGFzaA";
    // In Argon2's text form m counts KiB, so checking a password against this hash would need 4
    // GiB and four million passes.
    EXPECT_EQ(withPassword(costly), "");
}

TEST(DeviceArchive, NewPasswordIsWrittenProtected) {
    CDeviceInfo d;
    d.m_nTransferMode = kTransferFtp;
    d.SetFtpPassword("typed-pw");
    EXPECT_TRUE(d.CheckFtpPassword("typed-pw"));
    const std::vector<uint8_t> bytes = Write(d);
    EXPECT_EQ(Find(bytes, "typed-pw"), std::string::npos);
    CDeviceInfo back;
    Read(back, bytes, 244);
    EXPECT_TRUE(back.CheckFtpPassword("typed-pw"));

    CDeviceInfo none;
    // A password that was never set must come back as none, not as a protected empty text that
    // would count as a password.
    Read(none, Write(CDeviceInfo{}), 244);
    EXPECT_FALSE(none.HasFtpPassword());

    // Assigned around SetFtpPassword: still never written in the clear.
    CDeviceInfo raw;
    raw.m_strFtpPassword = "raw-assigned";
    const std::vector<uint8_t> rawBytes = Write(raw);
    EXPECT_EQ(Find(rawBytes, "raw-assigned"), std::string::npos);
    CDeviceInfo rawBack;
    Read(rawBack, rawBytes, 244);
    // The text must be protected on writing and not dropped, so the assigned password still works
    // after a load.
    EXPECT_TRUE(rawBack.CheckFtpPassword("raw-assigned"));
}

}  // namespace
}  // namespace sparvik

namespace sparvik {
namespace {

// A stored value outside its machine field (a damaged or edited file) is
// replaced by the default when the record is read, and the note for the
// system log names the field, the stored value and the default; a value at
// the field's edge is kept. Before, they were read as they were and met the
// encoders (power 16 going out as 0, a band of 100 as its low byte).
TEST(DeviceArchive, StoredMachineValuesOutsideTheirFieldsAreReplacedAndNamed) {
    struct Case {
        // The name as the note gives it, including the block or pass where the same kind of value
        // occurs more than once.
        const char8_t* field;
        // A value that must be kept and one that must be replaced. A double holds each field's own
        // type exactly, from int8_t to float.
        double edge, past;
        // Plain function pointers are enough because the lambdas below capture nothing. The casts
        // matter for signed values held in unsigned bytes: -9 is stored as 247 and has to be read
        // as int8_t to be -9 again.
        void (*set)(CDeviceInfo&, double);
        double (*get)(const CDeviceInfo&);
    };
    // Fields with a limit at both ends have a case for each. The pulse waveform appears with 16
    // kept and 17 replaced, and with 3 kept and 4 replaced, because its valid values have a gap
    // and one upper limit would not describe them.
    const Case cases[] = {
        {u8"无线频段", 64, 65, [](CDeviceInfo& d, double v) { d.m_nWirelessChannel = uint8_t(v); },
         [](const CDeviceInfo& d) { return double(d.m_nWirelessChannel); }},
        {u8"切割中定距移轴", 16777, 16778, [](CDeviceInfo& d, double v) { d.m_fFixedMove = float(v); },
         [](const CDeviceInfo& d) { return double(d.m_fFixedMove); }},
        {u8"切割中定距移轴", 0, -1, [](CDeviceInfo& d, double v) { d.m_fFixedMove = float(v); },
         [](const CDeviceInfo& d) { return double(d.m_fFixedMove); }},
        {u8"功放（高频参数）", 15, 16, [](CDeviceInfo& d, double v) { d.m_hfBlock[69] = uint8_t(v); },
         [](const CDeviceInfo& d) { return double(d.m_hfBlock[69]); }},
        {u8"功放（高频参数）", 15, 255, [](CDeviceInfo& d, double v) { d.m_hfBlock[82] = uint8_t(v); },
         [](const CDeviceInfo& d) { return double(d.m_hfBlock[82]); }},
        {u8"丝速（高频参数）", -8, -9, [](CDeviceInfo& d, double v) { d.m_hfBlock[74] = uint8_t(int8_t(v)); },
         [](const CDeviceInfo& d) { return double(int8_t(d.m_hfBlock[74])); }},
        {u8"负压（高频参数）", 3, 4, [](CDeviceInfo& d, double v) { d.m_hfBlock[84] = uint8_t(v); },
         [](const CDeviceInfo& d) { return double(d.m_hfBlock[84]); }},
        {u8"功放（第1刀）", 15, 16, [](CDeviceInfo& d, double v) { d.m_cutSteps[0].powerAmp = uint8_t(v); },
         [](const CDeviceInfo& d) { return double(d.m_cutSteps[0].powerAmp); }},
        {u8"丝速（第7刀）", 8, 9, [](CDeviceInfo& d, double v) { d.m_cutSteps[6].wireSpeed = int8_t(v); },
         [](const CDeviceInfo& d) { return double(d.m_cutSteps[6].wireSpeed); }},
        {u8"负压（第3刀）", 3, 200, [](CDeviceInfo& d, double v) { d.m_cutSteps[2].negPressure = uint8_t(v); },
         [](const CDeviceInfo& d) { return double(d.m_cutSteps[2].negPressure); }},
        {u8"功放（第2刀）", 1, 17, [](CDeviceInfo& d, double v) { d.m_cutParams[1].powerAmp = uint8_t(v); },
         [](const CDeviceInfo& d) { return double(d.m_cutParams[1].powerAmp); }},
        {u8"脉冲波形", 16, 17, [](CDeviceInfo& d, double v) { d.m_nHfWaveform = uint8_t(v); },
         [](const CDeviceInfo& d) { return double(d.m_nHfWaveform); }},
        {u8"脉冲波形", 3, 4, [](CDeviceInfo& d, double v) { d.m_nHfWaveform = uint8_t(v); },
         [](const CDeviceInfo& d) { return double(d.m_nHfWaveform); }},
        {u8"梯形波初始档位", 15, 16, [](CDeviceInfo& d, double v) { d.m_nWaveParamA = uint8_t(v); },
         [](const CDeviceInfo& d) { return double(d.m_nWaveParamA); }},
        {u8"增幅", 15, 99, [](CDeviceInfo& d, double v) { d.m_nWaveParamB = uint8_t(v); },
         [](const CDeviceInfo& d) { return double(d.m_nWaveParamB); }},
        {u8"合成", 15, 16, [](CDeviceInfo& d, double v) { d.m_nWaveParamC = uint8_t(v); },
         [](const CDeviceInfo& d) { return double(d.m_nWaveParamC); }},
        {u8"梯形波递变周期", 15, 16, [](CDeviceInfo& d, double v) { d.m_nWaveParamD = uint8_t(v); },
         [](const CDeviceInfo& d) { return double(d.m_nWaveParamD); }},
        {u8"分组波分组脉宽", 15, 16, [](CDeviceInfo& d, double v) { d.m_nGroupWaveWidth = uint8_t(v); },
         [](const CDeviceInfo& d) { return double(d.m_nGroupWaveWidth); }},
        {u8"工件厚度", 8000, 8000.5, [](CDeviceInfo& d, double v) { d.m_fThickness = float(v); },
         [](const CDeviceInfo& d) { return double(d.m_fThickness); }},
        {u8"工件厚度", 0, -5, [](CDeviceInfo& d, double v) { d.m_fThickness = float(v); },
         [](const CDeviceInfo& d) { return double(d.m_fThickness); }},
        {u8"工件单边锥度", -89, 3000, [](CDeviceInfo& d, double v) { d.m_fTaperAngle = float(v); },
         [](const CDeviceInfo& d) { return double(d.m_fTaperAngle); }},
        {u8"工件单边锥度", 89, std::numeric_limits<double>::quiet_NaN(),
         [](CDeviceInfo& d, double v) { d.m_fTaperAngle = float(v); },
         [](const CDeviceInfo& d) { return double(d.m_fTaperAngle); }},
        {u8"钼丝直径(mm)", 5, std::numeric_limits<double>::infinity(),
         [](CDeviceInfo& d, double v) { d.m_fWireDiameter = float(v); },
         [](const CDeviceInfo& d) { return double(d.m_fWireDiameter); }},
        {u8"每刀进刀量", -1000, 1e39, [](CDeviceInfo& d, double v) { d.m_fTrackValues[0] = float(v); },
         [](const CDeviceInfo& d) { return double(d.m_fTrackValues[0]); }},
        {u8"最大孔直径", 1000, 1e308, [](CDeviceInfo& d, double v) { d.m_fTrackValues[3] = float(v); },
         [](const CDeviceInfo& d) { return double(d.m_fTrackValues[3]); }},
    };
    const CDeviceInfo fresh;
    for (const Case& c : cases) {
        const std::string field = Cp936(c.field);
        CDeviceInfo d;
        // The machine values are stored only with the controller block, so a serial mode would
        // lose them before they could be checked.
        d.m_nTransferMode = kTransferControllerC;
        c.set(d, c.edge);
        CDeviceInfo edge;
        Read(edge, Write(d), kDeviceArchiveNewest);
        EXPECT_EQ(c.get(edge), c.get(d)) << field;
        // The text after the check is evaluated only when it fails, which means the list is not
        // empty, so index 0 exists.
        EXPECT_TRUE(edge.m_arrReplacedValues.empty()) << field << ": " << Cp936ToUtf8(edge.m_arrReplacedValues[0]);

        // Overwrites the same field in the same record, so just one value is wrong and one note is
        // expected.
        c.set(d, c.past);
        CDeviceInfo past;
        // Writing stores the wrong value as it is; the replacement happens on reading, as it would
        // with a damaged file.
        Read(past, Write(d), kDeviceArchiveNewest);
        EXPECT_EQ(c.get(past), c.get(fresh)) << field;
        // Must stop this test on failure, since the next line takes the first note.
        ASSERT_EQ(past.m_arrReplacedValues.size(), 1u) << field;
        const std::string& note = past.m_arrReplacedValues[0];
        // The fixed text before the name and the space after it make the whole name match, so a
        // longer name that merely contains this one would not pass.
        EXPECT_NE(note.find(Cp936(u8"：配置文件中的") + field + " "), std::string::npos) << Cp936ToUtf8(note);
        // ShortNumber has to format the default just as the note does, or a correct value would
        // fail on its digits.
        EXPECT_NE(note.find(Cp936(u8"已改为默认值 ") + ShortNumber(c.get(fresh))), std::string::npos)
            << Cp936ToUtf8(note);
    }
}

}  // namespace
}  // namespace sparvik
