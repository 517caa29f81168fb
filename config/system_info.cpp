/*
 * Holds the station's settings in memory and moves them to and from one binary configuration file,
 * with a backup copy to fall back on. Load tries the main file, then the backup, then SetDefaults,
 * and the flags it leaves decide whether later saves may touch the main file. Saving first takes a
 * snapshot in which long programs are shared rather than copied, then streams it out and puts the
 * checksum in last. Background saves go through one worker, which a direct save waits for. The
 * rest works on the loaded layouts: tile arrangement, logs, a small text cache and the calibration
 * block.
 */
#include "config/system_info.h"

#include "config/config_save_worker.h"

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <cstdio>
#include <sys/stat.h>
#include <unistd.h>
#include <cstring>
#include <span>
#include <fstream>
#include <iterator>

#include "config/process_library.h"
#include "core/archive.h"
#include "core/field_number.h"
#include "config/wall_clock.h"
#include "platform/clock.h"
#include "platform/codepage.h"
#include "platform/paths.h"

namespace sparvik {
namespace fs = std::filesystem;

namespace {

using LayoutList = std::vector<std::unique_ptr<CDeviceLayout>>;

// Smallest stored size of one entry, used to refuse counts that cannot
// fit in what is left of the file before anything is allocated.
constexpr size_t kMinStringSize = 1;
// A stored layout is at least its name's one length byte and the 32-bit device count, so 5 bytes.
// With 100 bytes left in the file, a count above 20 cannot be true.
constexpr size_t kMinLayoutSize = kMinStringSize + 4;
constexpr size_t kControllerIdSize = 8;
constexpr size_t kMinFolderLinkSize = 2 * kMinStringSize;

std::string ProgramFolderText() { return PathToCp936(ProgramFolder()); }

// Returns false when the file cannot be opened or a read breaks with an I/O error. In the second
// case out holds what was read up to there, so callers must look at the result before the bytes.
bool ReadWholeFile(const fs::path& path, std::vector<uint8_t>& out) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    // In blocks through a small buffer appended to room reserved from the
    // file's size: the file's bytes are written into fresh memory once
    // (sizing the vector first would clear hundreds of megabytes before the
    // read writes them again). A file that grew meanwhile is read on.
    std::error_code ec;
    // A failed size query only costs the reservation: the reads below do not depend on it.
    const uintmax_t size = fs::file_size(path, ec);
    out.clear();
    out.reserve(ec ? 0 : static_cast<size_t>(size) + 1);
    constexpr size_t kBlock = size_t(1) << 18;
    const std::unique_ptr<char[]> block(new char[kBlock]);
    // The short read at the end sets the stream's end and fail bits, yet gcount still tells how
    // many bytes came, so the tail is appended before the loop ends. A file of exactly 524,288
    // bytes takes two full blocks and a third read that yields 0.
    while (in) {
        in.read(block.get(), static_cast<std::streamsize>(kBlock));
        const auto got = static_cast<size_t>(in.gcount());
        const auto* p = reinterpret_cast<const uint8_t*>(block.get());
        out.insert(out.end(), p, p + got);
    }
    // Tests bad and not fail, because reaching the end of the file sets the fail bit on every good
    // read.
    return !in.bad();
}

void WriteRect(ArchiveWriter& ar, const StoredRect& r) {
    ar.WriteI32(r.left);
    ar.WriteI32(r.top);
    ar.WriteI32(r.right);
    ar.WriteI32(r.bottom);
}

StoredRect ReadRect(ArchiveReader& ar) {
    StoredRect r;
    r.left = ar.ReadI32();
    r.top = ar.ReadI32();
    r.right = ar.ReadI32();
    r.bottom = ar.ReadI32();
    return r;
}

void WriteStrings(ArchiveWriter& ar, const std::vector<std::string>& list) {
    ar.WriteI32(static_cast<int32_t>(list.size()));
    for (const auto& s : list) ar.WriteString(s);
}

// With a null list the strings are still read and dropped. ReadBody uses this to step over lists
// that some versions stored, since the reader must end up exactly behind them for the next field
// to be right.
void ReadStrings(ArchiveReader& ar, std::vector<std::string>* list) {
    const size_t n = ar.ReadCount(kMinStringSize);
    for (size_t i = 0; i < n; ++i) {
        std::string s = ar.ReadString();
        if (list) list->push_back(std::move(s));
    }
}

void Write3(ArchiveWriter& ar, const std::array<double, 3>& v) {
    for (double d : v) ar.WriteF64(d);
}

void Read3(ArchiveReader& ar, std::array<double, 3>& v) {
    for (double& d : v) d = ar.ReadF64();
}

// Files of versions 200 and 201 (items 12 and 24) came from a branch that
// lacked these items.
bool HasControllerIds(uint32_t v) { return (v >= 109 && v <= 199) || v >= 202; }
// Version 200 therefore has neither item, version 201 has these angles but no controller ids, and
// from 202 on both are there. A plain "v >= 108" would read 24 bytes too many from a version 200
// file and shift everything after them.
bool HasViewAnglesA(uint32_t v) { return (v >= 108 && v <= 199) || v >= 201; }

// Writes the fields in the order of the newest version, without any version tests; ReadBody must
// take them in the same order and widths. A new field needs a line here, a gated line at the same
// place there, and a higher version number. setCopies is passed through to the devices, which is
// how MakeFileSnapshot keeps the programs out of the archive's bytes.
void WriteBody(ArchiveWriter& ar, const SystemFileSettings& s, const LayoutList& layouts,
               SharedElementSets* setCopies = nullptr) {
    ar.WriteI32(s.m_nReserved4);
    ar.WriteString(s.m_strReserved1);
    ar.WriteI32(s.m_bShowGraphics);
    ar.WriteI32(s.m_nFileViewMode);
    ar.WriteI32(s.m_bSortByName);
    ar.WriteI32(s.m_nViewOption);
    ar.WriteI32(s.m_bMainLayoutFlag);
    for (const auto& r : s.m_rcWindows) WriteRect(ar, r);
    ar.WriteString(s.m_strCurrentFile);
    ar.WriteI32(s.m_nReserved7);
    ar.WriteI32(s.m_nReserved8);
    ar.WriteU8(s.m_nNetworkNo);
    ar.WriteU8(s.m_nReserved6);
    // The 64-bit save time goes out as two 32-bit halves, low one first, which ReadBody joins
    // again in that order.
    ar.WriteU32(static_cast<uint32_t>(s.m_ftSaved));
    ar.WriteU32(static_cast<uint32_t>(s.m_ftSaved >> 32));
    ar.WriteU32(s.m_nSavedTick);
    ar.WriteI32(static_cast<int32_t>(s.m_arrControllerIds.size()));
    for (const auto& id : s.m_arrControllerIds) {
        ar.WriteI32(id.low);
        ar.WriteI32(id.high);
    }
    ar.WriteI32(static_cast<int32_t>(layouts.size()));
    for (const auto& layout : layouts) layout->Serialize(ar, setCopies);
    ar.WriteI32(static_cast<int32_t>(s.m_arrFolderLinks.size()));
    for (const auto& link : s.m_arrFolderLinks) {
        ar.WriteString(link.m_strPath);
        ar.WriteString(link.m_strName);
    }
    WriteStrings(ar, s.m_arr3BSuffixes);
    WriteStrings(ar, s.m_arr4BSuffixes);
    WriteStrings(ar, s.m_arrIsoSuffixes);
    ar.WriteF64(s.m_dReserved);
    ar.WriteI32(s.m_nReserved1);
    ar.WriteU16(s.m_nReserved5);
    ar.WriteI32(s.m_nSplitBottom1);
    ar.WriteI32(s.m_nSplitBottom2);
    ar.WriteString(s.m_strReservedText);
    Write3(ar, s.m_dViewAnglesA);
    ar.WriteString(s.m_strImportFolder);
    ar.WriteString(s.m_strSaveFolder);
    ar.WriteString(s.m_strLogFolder);
    ar.WriteI32(s.m_bDeviceLogSubfolder);
    ar.WriteI32(s.m_bAutoCapture);
    ar.WriteI32(s.m_bSystemLog);
    ar.WriteString(s.m_strFtpFolder);
    ar.WriteI32(s.m_nFtpPort);
    ar.WriteI32(s.m_nFtpTimeout);
    ar.WriteI32(s.m_bFtpEnabled);
    ar.WriteString(s.m_strReserved3);
    ar.WriteString(s.m_strReserved2);
    ar.WriteI32(s.m_nArcConvertRadius);
    ar.WriteI32(s.m_nSegmentLength);
    ar.WriteI32(s.m_nSplitterX);
    ar.WriteI32(s.m_bCleanExit);
    ar.WriteI32(s.m_nExitTick);
    Write3(ar, s.m_dViewAnglesB);
    ar.WriteI32(s.m_nReserved2);
    ar.WriteString(s.m_strVoice);
    ar.WriteU8(s.m_nAlarmCount);
    ar.WriteString(s.m_strPauseAlarm);
    ar.WriteString(s.m_strFinishAlarm);
    ar.WriteString(s.m_strFaultAlarm);
    ar.WriteI32(s.m_nUiOption);
    for (COLORREF c : {s.m_clrDeviceArea, s.m_clrTrackView, s.m_clrTrackLine, s.m_clrTrackLineAlt, s.m_clrMonitorView,
                       s.m_clrMonitorCode, s.m_clrMyPrograms, s.m_clrProgramList, s.m_clrProgramText,
                       s.m_clrProgramView})
        ar.WriteU32(c);
    ar.WriteF64(s.m_dJoinGap);
    ar.WriteF64(s.m_dCornerAngle);
    ar.WriteI32(s.m_bNoDrawingColours);
}

// The time the program was closed, folded into the tick count, so that the
// jobs' running time keeps counting across it. The elapsed time is taken in
// 64 bits and never negative (a clock set back while the program was
// closed counts as no time); the result wraps like the tick count. The
// save time comes from the file: any u64 value, so the difference is taken
// unsigned, after the order is known.
int32_t ComputeTickShift(uint32_t savedTick, uint64_t ftSaved) {
    // A clock before the file-time epoch gives a negative value; it is taken as 0, since a cast to
    // unsigned would make it a huge time and so a huge span.
    const int64_t nowSigned = ToFileTime(WallClockNow());
    const uint64_t now = nowSigned > 0 ? static_cast<uint64_t>(nowSigned) : 0;
    // File times count 100-nanosecond steps, so 10,000 of them are a millisecond. Saved at tick
    // 5,000, closed for 20,000,000 steps (2,000 ms) and started at tick 1,000, the shift becomes
    // 5,000 + 2,000 - 1,000 = 6,000.
    const uint64_t elapsedMs = now > ftSaved ? (now - ftSaved) / 10000 : 0;
    return static_cast<int32_t>(static_cast<uint32_t>(savedTick + elapsedMs - TickCount()));
}

// Reads one body of version v. A field the version did not store is left as the caller had it, so
// defaults set beforehand survive an old file: the log folder that Load puts in stays for a file
// below version 206. A count that cannot be true throws, with the arguments then partly filled;
// ReadFile guards against that with its staged copy.
void ReadBody(ArchiveReader& ar, uint32_t v, SystemFileSettings& s, LayoutList& layouts, int32_t& tickShift) {
    // The lists below are read by appending; a second load into the same
    // object would otherwise double them.
    s.m_arrControllerIds.clear();
    s.m_arrFolderLinks.clear();
    s.m_arr3BSuffixes.clear();
    s.m_arr4BSuffixes.clear();
    s.m_arrIsoSuffixes.clear();
    s.m_nReserved4 = ar.ReadI32();
    s.m_strReserved1 = ar.ReadString();
    // These files had one more number here; it is read and dropped to stay in step.
    if (v <= 103) ar.ReadI32();
    s.m_bShowGraphics = ar.ReadI32();
    s.m_nFileViewMode = ar.ReadI32();
    s.m_bSortByName = ar.ReadI32();
    s.m_nViewOption = ar.ReadI32();
    s.m_bMainLayoutFlag = ar.ReadI32();
    for (auto& r : s.m_rcWindows) r = ReadRect(ar);
    s.m_strCurrentFile = ar.ReadString();
    s.m_nReserved7 = ar.ReadI32();
    s.m_nReserved8 = ar.ReadI32();
    s.m_nNetworkNo = ar.ReadU8();
    s.m_nReserved6 = ar.ReadU8();
    // Older files hold no save time, so tickShift keeps the value passed in. The shift has to be
    // known before the layouts are read, because each device is given it while it is loaded.
    if (v >= 212) {
        const uint64_t low = ar.ReadU32();
        const uint64_t high = ar.ReadU32();
        s.m_ftSaved = low | (high << 32);
        s.m_nSavedTick = ar.ReadU32();
        tickShift = ComputeTickShift(s.m_nSavedTick, s.m_ftSaved);
    }
    if (HasControllerIds(v)) {
        const size_t n = ar.ReadCount(kControllerIdSize);
        for (size_t i = 0; i < n; ++i) {
            ControllerId id;
            id.low = ar.ReadI32();
            id.high = ar.ReadI32();
            s.m_arrControllerIds.push_back(id);
        }
    }
    layouts.clear();
    const size_t nLayouts = ar.ReadCount(kMinLayoutSize);
    // Tested before the loop, so that an absurd count ends the load before a single layout is
    // built.
    if (nLayouts > CDeviceLayout::kMaxLayouts) throw ArchiveError("more layouts than the program can hold");
    size_t devices = 0;
    for (size_t i = 0; i < nLayouts; ++i) {
        auto layout = std::make_unique<CDeviceLayout>();
        // The device limit holds for all layouts together, so each one is given what the earlier
        // ones left over. After a first layout with 3 devices the second may hold kMaxDevices - 3.
        // The subtraction cannot go below zero, as a layout exceeding its share throws.
        layout->Serialize(ar, v, tickShift, CDeviceLayout::kMaxDevices - devices);
        devices += layout->m_arrDevices.size();
        layouts.push_back(std::move(layout));
    }
    const size_t nLinks = ar.ReadCount(kMinFolderLinkSize);
    for (size_t i = 0; i < nLinks; ++i) {
        ProgramFolderEntry link;
        link.m_strPath = ar.ReadString();
        link.m_strName = ar.ReadString();
        s.m_arrFolderLinks.push_back(std::move(link));
    }
    // Up to version 103 there was a single suffix list. It is dropped and replaced by one fixed
    // suffix for each of the two kinds, and the ISO list stays empty as cleared above.
    if (v <= 103) {
        ReadStrings(ar, nullptr);
        s.m_arr3BSuffixes.push_back("3B");
        s.m_arr4BSuffixes.push_back("4B");
    } else {
        ReadStrings(ar, &s.m_arr3BSuffixes);
        ReadStrings(ar, &s.m_arr4BSuffixes);
        ReadStrings(ar, &s.m_arrIsoSuffixes);
    }
    // Three more lists stood here in versions 104 to 106 and have no field now.
    if (v >= 104 && v <= 106)
        for (int i = 0; i < 3; ++i) ReadStrings(ar, nullptr);
    s.m_dReserved = ar.ReadF64();
    s.m_nReserved1 = ar.ReadI32();
    if (v >= 102) s.m_nReserved5 = ar.ReadU16();
    if (v >= 103) s.m_nSplitBottom1 = ar.ReadI32();
    if (v >= 105) s.m_nSplitBottom2 = ar.ReadI32();
    if (v >= 107) s.m_strReservedText = ar.ReadString();
    if (HasViewAnglesA(v)) Read3(ar, s.m_dViewAnglesA);
    if (v >= 206) {
        s.m_strImportFolder = ar.ReadString();
        s.m_strSaveFolder = ar.ReadString();
        s.m_strLogFolder = ar.ReadString();
        s.m_bDeviceLogSubfolder = ar.ReadI32();
        s.m_bAutoCapture = ar.ReadI32();
        s.m_bSystemLog = ar.ReadI32();
        s.m_strFtpFolder = ar.ReadString();
        s.m_nFtpPort = ar.ReadI32();
        s.m_nFtpTimeout = ar.ReadI32();
        s.m_bFtpEnabled = ar.ReadI32();
    }
    if (v >= 209) {
        s.m_strReserved3 = ar.ReadString();
        s.m_strReserved2 = ar.ReadString();
    }
    if (v >= 210) {
        s.m_nArcConvertRadius = ar.ReadI32();
        s.m_nSegmentLength = ar.ReadI32();
    }
    if (v >= 211) s.m_nSplitterX = ar.ReadI32();
    if (v >= 212) {
        s.m_bCleanExit = ar.ReadI32();
        s.m_nExitTick = ar.ReadI32();
        Read3(ar, s.m_dViewAnglesB);
        s.m_nReserved2 = ar.ReadI32();
        s.m_strVoice = ar.ReadString();
    }
    if (v >= 214) s.m_nAlarmCount = ar.ReadU8();
    if (v >= 219) {
        s.m_strPauseAlarm = ar.ReadString();
        s.m_strFinishAlarm = ar.ReadString();
        s.m_strFaultAlarm = ar.ReadString();
    }
    if (v >= 220) s.m_nUiOption = ar.ReadI32();
    // The order of the addresses must be that of the colour list in WriteBody; the file holds ten
    // bare numbers with nothing to tell them apart.
    if (v >= 221)
        for (COLORREF* c : {&s.m_clrDeviceArea, &s.m_clrTrackView, &s.m_clrTrackLine, &s.m_clrTrackLineAlt,
                            &s.m_clrMonitorView, &s.m_clrMonitorCode, &s.m_clrMyPrograms, &s.m_clrProgramList,
                            &s.m_clrProgramText, &s.m_clrProgramView})
            *c = ar.ReadU32();
    if (v >= 223) s.m_dJoinGap = ar.ReadF64();
    if (v >= 231) s.m_dCornerAngle = ar.ReadF64();
    if (v >= 234) s.m_bNoDrawingColours = ar.ReadI32();
}

// Tile rectangles come from the file: any i32. A sum beyond the range
// stops at its end instead of wrapping to the other side of the screen.
int32_t SaturatingAdd(int32_t a, int32_t b) {
    // The sum is formed in 64 bits, where two 32-bit values cannot overflow: 2,147,483,000 + 2,000
    // gives 2,147,485,000 and comes back as 2,147,483,647.
    return static_cast<int32_t>(std::clamp<int64_t>(int64_t{a} + b, INT32_MIN, INT32_MAX));
}

// Upper-case ASCII letters for the cache order, leaving the second byte of
// a double-byte character alone.
std::string FoldCase(const std::string& s) {
    std::string out = s;
    for (size_t i = 0; i < out.size(); ++i) {
        const auto c = static_cast<unsigned char>(out[i]);
        // A byte in this range opens a two-byte character, whose second byte may equal a small
        // letter such as 0x61; both are skipped so that two different characters do not fold into
        // one. A lead byte at the very end has no partner and is left unchanged by the test below.
        if (c >= 0x81 && c <= 0xFE && i + 1 < out.size()) {
            ++i;
            continue;
        }
        if (c >= 'a' && c <= 'z') out[i] = static_cast<char>(c - 'a' + 'A');
    }
    return out;
}

// A file that cannot be read gives the same empty text as a file with nothing in it. FindName
// relies on this and does not treat an empty text as cached.
std::string ReadTextFile(const std::string& cp936Path) {
    std::vector<uint8_t> bytes;
    if (!ReadWholeFile(PathFromCp936(cp936Path), bytes)) return {};
    return std::string(bytes.begin(), bytes.end());
}

// The block is a 4-byte header followed by 20 records of 8 bytes, record k starting at 4 + 8 * k,
// so the last one fills bytes 156 to 163. Here the records are equal; what lies beyond them stays
// 0.
constexpr std::array<uint8_t, kCalBlockSize> MakeBuiltInCalBlock() {
    std::array<uint8_t, kCalBlockSize> b{};
    b[0] = 0;  // revision
    b[1] = 0;
    b[2] = 20;  // record count
    b[3] = 0;
    constexpr uint8_t rec[8] = {0x70, 0x17, 0x32, 0x87, 0x14, 0xC4, 0x09, 0x00};
    for (size_t k = 0; k < 20; ++k)
        for (size_t i = 0; i < 8; ++i) b[4 + 8 * k + i] = rec[i];
    return b;
}
// Lives as long as the program, so m_pCalBlock may point at it without owning it.
constexpr std::array<uint8_t, kCalBlockSize> kBuiltInCalBlock = MakeBuiltInCalBlock();

constexpr size_t kCalMaterials = kProcessMaterials;

// The cut-parameter calculation divides by W and K3 and scales by K4 of
// each material: a block with a zero there cannot be used.
bool CalBlockUsable(const std::array<uint8_t, kCalBlockSize>& b) {
    // Checks the records of the materials in use, not the whole block. W is a 16-bit value with
    // its low byte first, so a low byte of 0 alone is no reason to refuse: bytes 0 and 1 make 256.
    for (size_t k = 0; k < kCalMaterials; ++k) {
        const uint8_t* r = b.data() + 4 + 8 * k;
        const unsigned w = r[0] | (r[1] << 8);
        if (w == 0 || r[3] == 0 || r[4] == 0) return false;
    }
    return true;
}

}  // namespace

// ---- CDeviceLayout -------------------------------------------------------

CDeviceLayout& CDeviceLayout::operator=(const CDeviceLayout& other) {
    // Without this test an assignment to itself would still copy every device and destroy the old
    // ones, leaving pointers to them dangling.
    if (this == &other) return *this;
    m_strName = other.m_strName;
    // The devices are owned through unique_ptr, so they have to be copied one by one. The copies
    // are gathered aside and moved in at the end, which destroys the old devices; pointers got
    // earlier from GetDevice for this layout are dead after that.
    std::vector<std::unique_ptr<CDeviceInfo>> devices;
    devices.reserve(other.m_arrDevices.size());
    for (const auto& src : other.m_arrDevices) {
        auto d = std::make_unique<CDeviceInfo>();
        *d = *src;
        devices.push_back(std::move(d));
    }
    m_arrDevices = std::move(devices);
    return *this;
}

void CDeviceLayout::Serialize(ArchiveWriter& ar, SharedElementSets* setCopies) const {
    ar.WriteString(m_strName);
    ar.WriteI32(static_cast<int32_t>(m_arrDevices.size()));
    for (const auto& d : m_arrDevices) d->Serialize(ar, setCopies);
}

// Reads one layout. maxDevices is what the caller has left of the overall limit; the layout's own
// limit applies as well and the smaller one decides. Throws ArchiveError when the count exceeds
// it.
void CDeviceLayout::Serialize(ArchiveReader& ar, uint32_t version, int32_t tickShift, size_t maxDevices) {
    m_strName = ar.ReadString();
    const size_t n = ar.ReadCount(CDeviceInfo::MinStoredSize(version));
    if (n > std::min(maxDevices, kMaxLayoutDevices)) throw ArchiveError("more devices than the program can hold");
    m_arrDevices.reserve(n);
    m_arrDevices.clear();
    for (size_t i = 0; i < n; ++i) {
        auto d = std::make_unique<CDeviceInfo>();
        d->Serialize(ar, version, tickShift);
        // Flags that describe a running state are not taken over from the file: a device with
        // another address than 255 starts as offline whatever was stored, while one at 255 has its
        // two transfer marks cleared.
        if (d->m_nAddress == 255) {
            d->m_bDirectMark = 0;
            d->m_bStoreDone = 0;
        } else {
            d->m_bOffline = 1;
        }
        m_arrDevices.push_back(std::move(d));
    }
}

// ---- file ----------------------------------------------------------------

uint32_t SumOfBytes(const uint8_t* p, size_t n) {
    // Eight bytes at a time into four 16-bit lanes; 128 words fill a lane
    // to at most 65,280 before it is added up.
    constexpr uint64_t kLow = 0x00FF00FF00FF00FFull;
    // The sum is kept to 32 bits and wraps, which is harmless because the writer and the checker
    // wrap alike.
    uint32_t sum = 0;
    while (n >= 8) {
        // Every word adds at most 255 + 255 = 510 to a lane, and 128 * 510 = 65,280 still fits
        // into 16 bits. With 129 words a lane could reach 65,790 and carry into its neighbour.
        const size_t words = std::min<size_t>(n / 8, 128);
        uint64_t lanes = 0;
        for (size_t i = 0; i < words; ++i) {
            uint64_t w;
            // memcpy allows p to have any alignment. The machine's byte order does not matter,
            // since each of the eight bytes ends up in the same total.
            std::memcpy(&w, p + 8 * i, 8);
            lanes += (w & kLow) + ((w >> 8) & kLow);
        }
        sum += static_cast<uint32_t>((lanes & 0xFFFF) + ((lanes >> 16) & 0xFFFF) + ((lanes >> 32) & 0xFFFF) +
                                     (lanes >> 48));
        p += 8 * words;
        n -= 8 * words;
    }
    while (n--) sum += *p++;
    return sum;
}

// Sums what follows the 12-byte header of magic, version and checksum, so that the checksum does
// not count itself. A file with nothing behind the header gives 0.
uint32_t ConfigByteSum(const std::vector<uint8_t>& file) {
    return file.size() > 12 ? SumOfBytes(file.data() + 12, file.size() - 12) : 0;
}

// Compares the word at offset 8 with the sum of the rest. It does not look at the version, so it
// has a meaning only for files above version 235, where that word is a checksum; in older ones the
// body starts at that place.
bool CheckConfigSum(const fs::path& path) {
    std::vector<uint8_t> bytes;
    if (!ReadWholeFile(path, bytes) || bytes.size() < 12) return false;
    ArchiveReader head(std::span<const uint8_t>(bytes.data() + 8, 4));
    return head.ReadU32() == ConfigByteSum(bytes);
}

fs::path CSystemInfo::MainFilePath() { return ProgramFolder() / kConfigFileName; }
fs::path CSystemInfo::BackupFilePath() { return ProgramFolder() / kConfigBackupName; }

// The table is created on the heap and reached through the reference m_processLib, while
// m_pProcessLibStore takes over the pointer to it. Until LoadCalPara finds a usable file, the
// built-in calibration block is in force, so m_pCalBlock is set from the start.
CSystemInfo::CSystemInfo()
    : m_processLib(*new ProcessLibraryTable{}), m_pProcessLibStore(&m_processLib) {
    m_virtualDevice.m_strName = Cp936(u8"虚拟设备");
    m_pCalBlock = kBuiltInCalBlock.data();
}

// Defined here, where the headers of the save worker and the process table are included and both
// types are complete.
CSystemInfo::~CSystemInfo() = default;

// Fills in the settings for a start without a readable file. It resets the lists and the few
// values named here and leaves the others alone, among them the folders Load has set just before.
// The two g_ queues are shared beyond this object and are emptied too, so this does not belong in
// the middle of a run.
void CSystemInfo::SetDefaults() {
    m_arrLayouts.clear();
    m_arrSelected.clear();
    m_arrFolderLinks.clear();
    m_arr3BSuffixes.clear();
    m_arr4BSuffixes.clear();
    m_arrIsoSuffixes.clear();
    g_wireQueue.clear();
    m_arrWatchList.clear();
    g_systemQueue.clear();

    m_nReserved4 = 125;
    m_bShowGraphics = 1;
    m_nFileViewMode = 2;
    m_bSortByName = 1;
    m_nViewOption = 1;

    m_arr3BSuffixes = {"Q3B", "3B", "DOC"};
    m_arr4BSuffixes = {"4B"};
    m_arrIsoSuffixes = {"NC", "CNC", "QNC", "ISO", "2NC", "3NC", "5NC", "FNC"};

    CDeviceInfo first;
    first.m_strName = Cp936(u8"1号设备");
    first.m_rcPanel.left = 120;
    first.m_rcPanel.top = 68;
    first.m_rcPanel.right = 255;
    first.m_rcPanel.bottom = 178;
    first.m_nTransferMode = 5;
    first.m_nAddress = 168;
    auto layout = std::make_unique<CDeviceLayout>();
    layout->m_strName = Cp936(u8"布局1");
    auto device = std::make_unique<CDeviceInfo>();
    *device = first;
    layout->m_arrDevices.push_back(std::move(device));
    m_arrLayouts.push_back(std::move(layout));

    const std::string folder = ProgramFolderText();
    m_strCurrentFile = folder + "/111.3b";
    ProgramFolderEntry link;
    link.m_strName = Cp936(u8"我的程序");
    link.m_strPath = folder;
    m_arrFolderLinks.push_back(std::move(link));
}

void CSystemInfo::SerializeBody(ArchiveWriter& ar) const {
    WriteBody(ar, *this, m_arrLayouts);
}

// Reads straight into this object, unlike ReadFile: if the reader throws, what was read up to then
// stays. Afterwards the devices' notes on replaced values are collected.
void CSystemInfo::SerializeBody(ArchiveReader& ar, uint32_t version) {
    ReadBody(ar, version, *this, m_arrLayouts, m_nTickShift);
    TakeReadNotes();
}

// Moves the devices' notes about values replaced while reading into m_arrPendingLogLines, where
// they wait until OpenSystemLog has a log to write them to. The marks are cleared on the way, so a
// second call adds nothing twice.
void CSystemInfo::TakeReadNotes() {
    for (const auto& layout : m_arrLayouts)
        for (const auto& d : layout->m_arrDevices) {
            if (!d->m_bCurrentFactorReplaced) continue;
            char value[64];
            // Gives the shortest digits that read back as the same number, with a decimal point
            // whatever the locale. No terminating zero is written, which is why the text below is
            // cut at r.ptr.
            const auto r = std::to_chars(value, value + sizeof value, d->m_fReplacedCurrentFactor);
            m_arrPendingLogLines.push_back(d->m_strName + Cp936(u8"：配置文件中的电流系数 ") +
                                           std::string(value, r.ptr) + Cp936(u8" 无效，已改为默认值 ") +
                                           ShortNumber(d->m_fCurrentFactor));
            d->m_bCurrentFactorReplaced = false;
        }
    for (const auto& layout : m_arrLayouts)
        for (const auto& d : layout->m_arrDevices) {
            for (const std::string& note : d->m_arrReplacedValues) m_arrPendingLogLines.push_back(d->m_strName + note);
            d->m_arrReplacedValues.clear();
        }
}

std::vector<uint8_t> CSystemInfo::MakeFileImage() const { return MakeFileSnapshot().Assemble(); }

// Takes the state to be saved in a form that can be written later. The bytes hold header and
// settings; each program is an entry in sets, with the offset in bytes where it belongs. It is
// quick even with long programs, which lets SaveInBackground call it before handing over to the
// worker.
CSystemInfo::FileSnapshot CSystemInfo::MakeFileSnapshot() const {
    FileSnapshot snapshot;
    ArchiveWriter ar;
    // The settings' few kilobytes per device; the programs are not in it.
    size_t devices = 0;
    for (const auto& layout : m_arrLayouts) devices += layout->m_arrDevices.size();
    // Three devices reserve 65,536 + 24,576 = 90,112 bytes. A wrong guess costs a reallocation,
    // not correctness.
    ar.Reserve(65536 + devices * 8192);
    ar.WriteU32(kConfigMagic);
    ar.WriteU32(kConfigVersion);
    // Holds the checksum's place at offset 8; Assemble and WriteTo fill it in once the sum is
    // known.
    ar.WriteU32(0);
    WriteBody(ar, *this, m_arrLayouts, &snapshot.sets);
    snapshot.bytes = ar.Take();
    return snapshot;
}

namespace {

// The file image handed out in pieces: small ones gathered in a buffer that
// stays in the cache, large ones (a program's text) passed on as they are.
// The bytes are summed on the way for the header's checksum.
class ImageStream {
public:
    using Put = std::function<bool(const uint8_t*, size_t)>;
    // Put is held by reference, so the function must outlive the stream. PutImage keeps to this by
    // using the stream within its own call.
    explicit ImageStream(const Put& put) : m_put(put), m_buffer(new uint8_t[kBuffer]) {}

    void Write(const void* p, size_t n) {
        // What is already gathered has to go out first, or the large piece would overtake bytes
        // written before it.
        if (n >= kDirect) {
            Flush();
            Emit(static_cast<const uint8_t*>(p), n);
            return;
        }
        std::memcpy(Room(n), p, n);
        m_used += n;
    }
    // Low byte first, so -2 goes out as FE FF FF FF.
    void WriteI32(int32_t v) {
        uint8_t b[4];
        for (int i = 0; i < 4; ++i) b[i] = static_cast<uint8_t>(static_cast<uint32_t>(v) >> (8 * i));
        Write(b, 4);
    }
    void WriteString(std::string_view s) {
        uint8_t prefix[ArchiveWriter::kMaxStringPrefix];
        Write(prefix, ArchiveWriter::StringPrefix(s.size(), prefix));
        Write(s.data(), s.size());
    }
    // False when a piece could not be put; nothing is put after it.
    bool Finish() {
        Flush();
        return m_ok;
    }
    uint32_t Sum() const { return m_sum; }

private:
    // The buffer must stay larger than kDirect: Room flushes at most once and then expects a piece
    // below kDirect to fit into the empty buffer.
    static constexpr size_t kBuffer = size_t(1) << 20;
    static constexpr size_t kDirect = 64 * 1024;

    uint8_t* Room(size_t n) {
        // With 1,048,000 bytes gathered, 1,000 more would pass 1,048,576, so the buffer is emptied
        // first and the piece starts at its beginning.
        if (m_used + n > kBuffer) Flush();
        return m_buffer.get() + m_used;
    }
    void Flush() {
        if (m_used) Emit(m_buffer.get(), m_used);
        m_used = 0;
    }
    void Emit(const uint8_t* p, size_t n) {
        // After the first failure nothing more is put or summed. Callers can go on writing without
        // checking each step and ask once, in Finish.
        if (!m_ok) return;
        m_sum += SumOfBytes(p, n);
        m_ok = m_put(p, n);
    }

    const Put& m_put;
    std::unique_ptr<uint8_t[]> m_buffer;  // not cleared: only what is written is read
    size_t m_used = 0;
    uint32_t m_sum = 0;
    bool m_ok = true;
};

// Writes a shared set piece by piece: each piece is stored into scratch
// while the record cannot change it, then passed on.
class SetPieces {
public:
    explicit SetPieces(ImageStream& out) : m_out(out) {}
    // The first callback does no more than copy the piece into scratch, and the second hands it
    // on, which may mean a slow disk write. Writing from the first one would hold up whoever wants
    // to change the record. No count is written here, unlike in Lines.
    void Elements(const VectorSnapshot<PathElement>& elements) {
        elements.Read(
            [&](const PathElement* p, size_t n) {
                Room(CEntityData::StoredElementsSize(n));
                CEntityData::StoreElements(m_scratch.data(), std::span<const PathElement>(p, n));
                m_used = CEntityData::StoredElementsSize(n);
            },
            [&] { Pass(); });
    }
    void Lines(const VectorSnapshot<std::string>& lines) {
        // These 4 bytes for the count are the "+ 4" in Assemble's size.
        m_out.WriteI32(static_cast<int32_t>(lines.size()));
        lines.Read(
            [&](const std::string* p, size_t n) {
                // The piece's whole size is worked out first, so that scratch grows before the
                // pointer into it is taken; growing it in the middle of the loop would leave that
                // pointer dangling.
                size_t total = 0;
                for (size_t i = 0; i < n; ++i) total += ArchiveWriter::StoredStringSize(p[i].size());
                Room(total);
                uint8_t* out = m_scratch.data();
                for (size_t i = 0; i < n; ++i) {
                    out += ArchiveWriter::StringPrefix(p[i].size(), out);
                    std::memcpy(out, p[i].data(), p[i].size());
                    out += p[i].size();
                }
                m_used = total;
            },
            [&] { Pass(); });
    }
    // The prefix carries the length of the whole text and is written once; the pieces then follow
    // bare, so in the file they are one string however the snapshot cuts them.
    void Text(const TextSnapshot& text) {
        uint8_t prefix[ArchiveWriter::kMaxStringPrefix];
        m_out.Write(prefix, ArchiveWriter::StringPrefix(text.size(), prefix));
        text.Read(
            [&](const char* p, size_t n) {
                Room(n);
                std::memcpy(m_scratch.data(), p, n);
                m_used = n;
            },
            [&] { Pass(); });
    }

private:
    // Grows only: the pages of the scratch are touched once per save.
    void Room(size_t n) {
        if (m_scratch.size() < n) m_scratch.resize(n);
    }
    void Pass() {
        m_out.Write(m_scratch.data(), m_used);
        m_used = 0;
    }
    ImageStream& m_out;
    std::vector<uint8_t> m_scratch;
    size_t m_used = 0;
};

// Puts the snapshot's image in order; sum gets the header's checksum (the
// stored checksum word itself is 0 in what was put).
bool PutImage(const CSystemInfo::FileSnapshot& s, const ImageStream::Put& put, uint32_t& sum) {
    // Weaves the sets into the settings' bytes at their offsets, which must not decrease. With
    // 1,000 bytes and sets at 400 and 700, the order is bytes 0 to 399, first set, bytes 400 to
    // 699, second set, bytes 700 to 999. When put fails, the result is false and sum is left
    // alone.
    ImageStream out(put);
    SetPieces pieces(out);
    size_t from = 0;
    for (const SharedElementSets::Set& set : s.sets.sets) {
        out.Write(s.bytes.data() + from, set.at - from);
        from = set.at;
        // A program not read yet is passed on as the bytes it had in the file it came from. A save
        // therefore need not wait for the reader, and the shared pointer keeps those bytes alive.
        if (set.stored) {
            out.Write(set.stored->file->data() + set.stored->at, set.stored->size);
            continue;
        }
        pieces.Elements(*set.elements);
        pieces.Lines(*set.lines);
        pieces.Text(*set.text);
    }
    out.Write(s.bytes.data() + from, s.bytes.size() - from);
    if (!out.Finish()) return false;
    // The stream summed the header as well, so its 12 bytes are taken off again. This works
    // whatever they hold, also for the copy from SaveBackupInBackground, whose checksum word is
    // already filled in.
    sum = out.Sum() - SumOfBytes(s.bytes.data(), 12);
    return true;
}

void StoreSum(uint32_t sum, uint8_t* at) {
    for (int i = 0; i < 4; ++i) at[i] = static_cast<uint8_t>(sum >> (8 * i));
}

}  // namespace

std::vector<uint8_t> CSystemInfo::FileSnapshot::Assemble() const {
    // The size is added up beforehand, so that an image of many megabytes is not moved about while
    // it grows. It has to count the same parts that PutImage writes.
    size_t total = bytes.size();
    for (const SharedElementSets::Set& set : sets.sets) {
        if (set.stored) {
            total += set.stored->size;
            continue;
        }
        total += CEntityData::StoredElementsSize(set.elements->size()) + 4 +
                 ArchiveWriter::StoredStringSize(set.text->size());
        set.lines->Read([&](const std::string* p, size_t n) {
            for (size_t i = 0; i < n; ++i) total += ArchiveWriter::StoredStringSize(p[i].size());
        });
    }
    std::vector<uint8_t> image;
    image.reserve(total);
    uint32_t sum = 0;
    // Appending reports no failure, so PutImage's result needs no check here.
    PutImage(*this, [&](const uint8_t* p, size_t n) {
        image.insert(image.end(), p, p + n);
        return true;
    }, sum);
    StoreSum(sum, image.data() + 8);
    return image;
}

// Streams the image and then goes back to offset 8 for the checksum, which is known only after the
// last byte has passed. Until that second write the file carries a 0 there, or in a backup copy
// the word it was read with.
bool CSystemInfo::FileSnapshot::WriteTo(FileOut& out) const {
    uint32_t sum = 0;
    if (!PutImage(*this, [&](const uint8_t* p, size_t n) { return out.Write(p, n); }, sum)) return false;
    uint8_t stored[4];
    StoreSum(sum, stored);
    return out.WriteAt(8, stored, 4);
}

bool CSystemInfo::FileSnapshot::WriteFile(const fs::path& path, SaveRefusal* refusal) const {
    return WriteFileAtomicKeeping(path, [this](FileOut& out) { return WriteTo(out); }, 0600, refusal);
}

// Takes the snapshot on the calling thread and leaves the writing to the worker, so later changes
// to the settings do not get into this save. When the main file must not be overwritten, it
// returns without calling done; a caller waiting for done has to allow for that.
void CSystemInfo::SaveInBackground(std::function<void(bool)> done) {
    // The file that could not be read is not saved over (the operator was
    // told at start-up).
    if (m_bMainFileUnreadable && m_runSavePath.empty()) return;
    // Time and tick have to be set before the snapshot, as they are part of it; ComputeTickShift
    // takes both as one moment at the next start.
    m_ftSaved = static_cast<uint64_t>(ToFileTime(WallClockNow()));
    m_nSavedTick = TickCount();
    for (const auto& layout : m_arrLayouts)
        for (const auto& device : layout->m_arrDevices) device->ProtectPendingFtpPassword();
    if (!m_pSaveWorker) m_pSaveWorker = std::make_unique<ConfigSaveWorker>();
    // The file will no longer be what was read.
    m_pReadFile.reset();
    m_pSaveWorker->Submit(MakeFileSnapshot(), SavePath(), std::move(done));
}

// Writes the main file's bytes as read at start-up to the backup, without encoding them anew.
// Returns false, with done not called, when these bytes are gone because of a save, or when they
// came from the backup itself since the main file had failed. Save(1) does the same job directly
// and can fall back on the disk.
bool CSystemInfo::SaveBackupInBackground(std::function<void(bool)> done) {
    // Files up to version 235 hold no checksum word to put back.
    if (!m_pReadFile || m_bMainFileFailed || m_pReadFile->size() < 12 || m_nVersion <= 235) return false;
    // The header, then the rest of the file as it was read; the writer puts
    // the same checksum back.
    FileSnapshot copy;
    copy.bytes.assign(m_pReadFile->begin(), m_pReadFile->begin() + 12);
    // Everything behind the header is passed off as one stored set at offset 12, so PutImage
    // copies it through unchanged. For a file of 5,000 bytes that is 12 bytes in copy.bytes and
    // one set of 4,988.
    SharedElementSets::Set& rest = copy.sets.sets.emplace_back();
    rest.at = 12;
    rest.stored = std::make_shared<const StoredSetBody>(
        StoredSetBody{m_pReadFile, 12, m_pReadFile->size() - 12, 0, 0});
    // Held by the copy (and by bodies not read yet) from now on.
    m_pReadFile.reset();
    if (!m_pSaveWorker) m_pSaveWorker = std::make_unique<ConfigSaveWorker>();
    m_pSaveWorker->Submit(std::move(copy), BackupFilePath(), std::move(done));
    return true;
}

// Lists the program sets whose bodies still wait in the file's bytes, for the reader to work
// through. With device 1 of three asked for first, the order is 1, 0, 2, and within a device top
// before bottom. If the pair names no device, the first round adds nothing and the plain order
// remains.
std::vector<CSystemInfo::PendingSet> CSystemInfo::PendingSets(int firstLayout, int firstDevice) const {
    // The first device's sets first, then the others in their order.
    std::vector<PendingSet> out;
    for (const bool first : {true, false})
        for (size_t l = 0; l < m_arrLayouts.size(); ++l)
            for (size_t i = 0; i < m_arrLayouts[l]->m_arrDevices.size(); ++i) {
                if ((static_cast<int>(l) == firstLayout && static_cast<int>(i) == firstDevice) != first) continue;
                const CDeviceInfo& d = *m_arrLayouts[l]->m_arrDevices[i];
                for (const CEntityData* set : {&d.m_taskTop, &d.m_taskBottom})
                    if (set->m_pStoredBody)
                        out.push_back(PendingSet{static_cast<int>(l), static_cast<int>(i), set->m_pStoredBody});
            }
    return out;
}

// Puts a body that has been read into the set still waiting for it. The set is found by the body's
// pointer and not by a position, because devices may have moved or gone while the reader was at
// work. On false no set waits for it, the content is untouched and layout and device are not set.
bool CSystemInfo::TakeStoredBody(const std::shared_ptr<const StoredSetBody>& body, StoredSetContent&& content,
                                 int& layout, int& device) {
    for (size_t l = 0; l < m_arrLayouts.size(); ++l)
        for (size_t i = 0; i < m_arrLayouts[l]->m_arrDevices.size(); ++i) {
            CDeviceInfo& d = *m_arrLayouts[l]->m_arrDevices[i];
            // The test for a null body matters: sets that wait for nothing hold a null pointer too
            // and would otherwise match.
            for (CEntityData* set : {&d.m_taskTop, &d.m_taskBottom})
                if (body && set->m_pStoredBody == body) {
                    set->TakeStoredBody(std::move(content));
                    d.m_bViewFitPending = 1;
                    layout = static_cast<int>(l);
                    device = static_cast<int>(i);
                    return true;
                }
        }
    return false;
}

// Takes the result of a background save. Success means that the main file, or the run's own file,
// now has the current version, so the held magic and version follow; failure leaves them as they
// were.
void CSystemInfo::FinishBackgroundSave(bool ok) {
    if (!ok) {
        m_sysLog.Log(Cp936(u8"配置文件保存失败").c_str());
        // The operator hears of it now, not at exit (the station may not
        // get there); once, until a save succeeds again.
        if (!m_bSaveFailureShown && m_pMessageSink) {
            m_bSaveFailureShown = true;
            m_pMessageSink->Show(Cp936(u8"配置文件保存失败，刚才的修改还没有保存，下次修改时会再保存一次：") +
                                     PathToCp936(SavePath()),
                                 Cp936(u8"出错"));
        }
        return;
    }
    m_bSaveFailureShown = false;
    m_nMagic = kConfigMagic;
    m_nVersion = kConfigVersion;
    m_bMainFileMissing = false;
}

// Writes the present state elsewhere and changes nothing else: save time, held version and the
// text of the last problem stay as they were. It still waits for the worker first.
bool CSystemInfo::SaveTo(const fs::path& path) {
    WaitForBackgroundSave();
    return MakeFileSnapshot().WriteFile(path);
}

fs::path CSystemInfo::SavePath() const { return m_runSavePath.empty() ? MainFilePath() : m_runSavePath; }

// Turns all further saves of this run to another file. Both the plain comparison and
// fs::equivalent are needed: the second also finds the main file behind a link, but gives false
// with an error if a path does not exist.
bool CSystemInfo::SaveRunTo(const fs::path& path) {
    std::error_code ec;
    if (path.empty() || path == MainFilePath() || fs::equivalent(path, MainFilePath(), ec)) return false;
    const fs::path before = m_runSavePath;
    // Has to be set before the save, since Save takes its target from SavePath and, with this path
    // set, no longer refuses because of an unreadable main file. If the first save fails, the
    // former target comes back.
    m_runSavePath = path;
    if (Save(0)) return true;
    m_runSavePath = before;
    return false;
}

// Needs the save and import folders to be filled in, so it is of full use only after Load.
void CSystemInfo::RemoveStaleSaves() {
    RemoveStaleTempFiles(ProgramFolder());
    for (const std::string* folder : {&m_strSaveFolder, &m_strImportFolder})
        if (!folder->empty()) RemoveStaleTempFiles(PathFromCp936(*folder));
    // Track and code files go where the user chose; those folders were noted.
    RemoveStaleTempFilesInSaveFolders();
}

void CSystemInfo::WaitForBackgroundSave() {
    if (m_pSaveWorker) m_pSaveWorker->Wait();
}

// Reads one configuration file and says how it went. Settings, layouts, tick shift and version
// change on Ok alone, which lets Load try the backup straight after a damaged main file.
CSystemInfo::ReadResult CSystemInfo::ReadFile(const fs::path& path) {
    // Shared, because bodies put off until later point into these bytes and keep them alive after
    // the function returns.
    auto file = std::make_shared<std::vector<uint8_t>>();
    std::vector<uint8_t>& bytes = *file;
    std::error_code ec;
    // Not there is not the same as there but unreadable: a file this user
    // cannot read (permissions, an I/O error) must never be saved over.
    if (!fs::exists(path, ec)) return ec ? ReadResult::Unreadable : ReadResult::Missing;
    if (!ReadWholeFile(path, bytes)) return ReadResult::Unreadable;
    try {
        ArchiveReader ar(bytes);
        // Long program bodies are checked now and read after the window is up.
        if (m_nDeferBodyBytes != SIZE_MAX) ar.AllowDeferredParts(file, m_nDeferBodyBytes);
        const uint32_t magic = ar.ReadU32();
        const uint32_t version = ar.ReadU32();
        // A later version may lay its file out otherwise, its check included:
        // it is neither read nor judged, and never saved over.
        if (magic == kConfigMagic && version > kConfigVersion) return ReadResult::Newer;
        // Files up to version 235 have no checksum word and their body starts at offset 8, right
        // after the version. Reading the word here also moves the reader to offset 12, where newer
        // bodies begin.
        if (version > 235) {
            const uint32_t stored = ar.ReadU32();
            if (stored != ConfigByteSum(bytes)) return ReadResult::Bad;
        }
        if (magic != kConfigMagic || version < kConfigOldestVersion || version > kConfigVersion)
            return ReadResult::Bad;
        // Read into a copy and take it over only when the whole body was
        // good, so a file that breaks off leaves nothing of itself behind.
        SystemFileSettings staged = *this;
        LayoutList layouts;
        // Starts from the present shift, since a file below version 212 does not set one.
        int32_t tickShift = m_nTickShift;
        ReadBody(ar, version, staged, layouts, tickShift);
        // Assigns the settings part of this object alone. Paths, flags, workers and logs belong to
        // the run and are not replaced by what a file holds.
        static_cast<SystemFileSettings&>(*this) = std::move(staged);
        m_arrLayouts = std::move(layouts);
        m_nTickShift = tickShift;
        m_nMagic = magic;
        m_nVersion = version;
        m_pReadFile = std::move(file);
        return ReadResult::Ok;
    } catch (const std::exception&) {
        // The end of the data, an impossible count or a record the reader
        // does not know: the file as a whole is unreadable.
        return ReadResult::Bad;
    }
}

void CSystemInfo::ShowMessage(const char8_t* text) {
    if (m_pMessageSink) m_pMessageSink->Show(Cp936(text), Cp936(u8"提示"));
}

// Copies a damaged file to a name with the local time, and returns that name or an empty path if
// no copy could be made. If the name is taken, "-2" to "-99" are tried; when these are used up as
// well, it gives up rather than overwrite an earlier copy.
fs::path CSystemInfo::KeepDamaged(const fs::path& file) {
    const LocalDateTime t = LocalNow();
    char stamp[32];
    std::snprintf(stamp, sizeof stamp, "%04d%02d%02d-%02d%02d%02d", t.year, t.month, t.day, t.hour, t.minute,
                  t.second);
    fs::path kept = file;
    kept += std::string(".damaged-") + stamp;
    std::error_code ec;
    for (int n = 2; fs::exists(kept, ec) && n < 100; ++n) {
        kept = file;
        kept += std::string(".damaged-") + stamp + "-" + std::to_string(n);
    }
    if (fs::exists(kept, ec)) return {};
    // A copy, with the file's mode: the file itself stays in its place (and
    // keeps its mode and owner when the run saves over it).
    if (!fs::copy_file(file, kept, fs::copy_options::none, ec) || ec) return {};
    struct stat st {};
    if (::stat(file.c_str(), &st) == 0) {
        // The copy is as private as the file: its mode always, its owner
        // where this user may give it (the copy stays this user's otherwise).
        const bool owned = ::chown(kept.c_str(), st.st_uid, st.st_gid) == 0;
        if (::chmod(kept.c_str(), st.st_mode & 07777) != 0 || !owned) ::chmod(kept.c_str(), 0600);
    }
    return kept;
}

// Returns 1 when the settings came from the main file or the backup, and 0 when they were set to
// defaults. The m_bMainFile flags set here last for the run and steer Save, SaveInBackground and
// SaveBackupInBackground.
int CSystemInfo::Load() {
    const fs::path folder = ProgramFolder();
    // Set before reading, so that a file too old to hold these two folders leaves them in place; a
    // newer file overwrites them, even with an empty text, which LogFolder catches for the log.
    m_strLogFolder = PathToCp936(folder / "LOG");
    m_strFtpFolder = PathToCp936(folder / "FTP");

    const ReadResult main = ReadFile(MainFilePath());
    m_bMainFileMissing = main == ReadResult::Missing;
    m_bMainFileNewer = main == ReadResult::Newer;
    // A file from a later version is treated like an unreadable one when it comes to saving: it is
    // not written over.
    m_bMainFileUnreadable = main == ReadResult::Unreadable || m_bMainFileNewer;
    bool ok = main == ReadResult::Ok;
    m_bMainFileFailed = ok ? 0 : 1;
    // Set before the backup is tried, so a backup of version 103 or later puts its own value in
    // place of this one. If the backup fails too, the value is set once more below.
    if (main == ReadResult::Bad || m_bMainFileUnreadable) m_nSplitBottom1 = 100000;
    if (!ok) {
        if (m_bMainFileNewer) {
            if (m_pMessageSink)
                m_pMessageSink->Show(Cp936(u8"配置文件是较新版本的程序保存的，本程序不能读取：") +
                                         PathToCp936(MainFilePath()) +
                                         Cp936(u8"\n本次运行不会保存到这个文件。将从备份配置文件恢复。"),
                                     Cp936(u8"出错"));
        } else if (m_bMainFileUnreadable) {
            if (m_pMessageSink)
                m_pMessageSink->Show(Cp936(u8"配置文件无法读取（没有读取权限或读写错误）：") +
                                         PathToCp936(MainFilePath()) +
                                         Cp936(u8"\n本次运行不会保存到这个文件。将从备份配置文件恢复。"),
                                     Cp936(u8"出错"));
        } else if (!m_bMainFileMissing) {
            // Damaged: a copy is kept before the run saves over the file.
            const fs::path kept = KeepDamaged(MainFilePath());
            std::string text = Cp936(u8"配置文件读取失败，将从备份配置文件恢复。");
            if (kept.empty()) {
                // With no copy of the damaged file, overwriting it would lose the last trace of
                // the settings, so it gets the same protection as an unreadable one.
                m_bMainFileUnreadable = true;
                text += Cp936(u8"\n损坏的配置文件无法另存一份，本次运行不会保存到这个文件：") +
                        PathToCp936(MainFilePath());
            } else {
                text += Cp936(u8"\n损坏的配置文件已保留为：") + PathToCp936(kept);
            }
            if (m_pMessageSink) m_pMessageSink->Show(text, Cp936(u8"提示"));
        }
        const ReadResult backup = ReadFile(BackupFilePath());
        ok = backup == ReadResult::Ok;
        if (!ok) m_nSplitBottom1 = 100000;
        // With no main file at all, as on a first start, a failed backup is no news for the
        // operator and the defaults come without a message.
        if (!ok && !m_bMainFileMissing) {
            std::string text = Cp936(u8"备份配置文件读取失败，系统配置将被初始化。");
            // A damaged backup is kept too: the next start-up writes over it.
            if (backup == ReadResult::Bad) {
                const fs::path kept = KeepDamaged(BackupFilePath());
                if (!kept.empty()) text += Cp936(u8"\n损坏的备份配置文件已保留为：") + PathToCp936(kept);
            }
            if (m_pMessageSink) m_pMessageSink->Show(text, Cp936(u8"提示"));
        }
    }
    // Filled in after reading, unlike the log folder, so an empty text in the file is replaced as
    // well.
    if (m_strImportFolder.empty()) m_strImportFolder = PathToCp936(folder / "Import");
    if (m_strSaveFolder.empty()) m_strSaveFolder = PathToCp936(folder / "Export");
    if (ok) return 1;
    SetDefaults();
    return 0;
}

// With backupOnly set, copies the main file to the backup and does not write the settings held in
// memory. Otherwise writes these to SavePath and, on a failure, leaves a text for the operator in
// m_strLastSaveProblem.
bool CSystemInfo::Save(int backupOnly) {
    // A save of an older state still being written would land after this one.
    WaitForBackgroundSave();
    if (backupOnly) {
        // The bytes read at start-up are the file (a save since then waited above).
        if (m_pReadFile && !m_bMainFileFailed && m_runSavePath.empty())
            return WriteFileAtomicKeeping(BackupFilePath(), m_pReadFile->data(), m_pReadFile->size(), 0600);
        // The bytes from start-up are no longer at hand or are not the main file's, so it is read
        // from the disk. The whole file is in memory before the backup is opened, so a failed read
        // does not touch the old backup.
        std::vector<uint8_t> bytes;
        std::error_code ec;
        if (!fs::exists(MainFilePath(), ec) || !ReadWholeFile(MainFilePath(), bytes)) return false;
        return WriteFileAtomicKeeping(BackupFilePath(), bytes.data(), bytes.size(), 0600);
    }
    m_ftSaved = static_cast<uint64_t>(ToFileTime(WallClockNow()));
    m_nSavedTick = TickCount();
    // Clear passwords of an earlier file are protected once, here, and held
    // protected from now on.
    for (const auto& layout : m_arrLayouts)
        for (const auto& device : layout->m_arrDevices) device->ProtectPendingFtpPassword();
    if (m_bMainFileUnreadable && m_runSavePath.empty()) {
        // What could not be read is kept: the settings in it are not known.
        m_strLastSaveProblem = (m_bMainFileNewer ? Cp936(u8"配置文件是较新版本的程序保存的，本次运行没有覆盖它：")
                                                 : Cp936(u8"配置文件无法读取，本次运行没有覆盖它："))
                               + PathToCp936(MainFilePath());
        m_sysLog.Log(Cp936(u8"配置文件保存失败").c_str());
        return false;
    }
    SaveRefusal refusal = SaveRefusal::None;
    // Dropped before the write is tried, even if it fails: from here on a backup is made from what
    // is really on the disk.
    m_pReadFile.reset();
    if (!MakeFileSnapshot().WriteFile(SavePath(), &refusal)) {
        m_strLastSaveProblem =
            (refusal == SaveRefusal::WriteProtected || refusal == SaveRefusal::FolderProtected ? Cp936(u8"配置文件是写保护的，没有覆盖它：")
                                                    : Cp936(u8"配置文件保存失败，本次的修改没有保存："))
            + PathToCp936(SavePath());
        m_sysLog.Log(Cp936(u8"配置文件保存失败").c_str());
        return false;
    }
    m_strLastSaveProblem.clear();
    m_nMagic = kConfigMagic;
    m_nVersion = kConfigVersion;
    m_bMainFileMissing = false;
    return true;
}

// ---- devices and tiles -----------------------------------------------------

bool CSystemInfo::IsRealDevice(int layout, int device) const {
    // The signs are tested before the casts, because a negative index turned into size_t would be
    // a huge number.
    return layout >= 0 && static_cast<size_t>(layout) < m_arrLayouts.size() && device >= 0 &&
           static_cast<size_t>(device) < m_arrLayouts[static_cast<size_t>(layout)]->m_arrDevices.size();
}

// Does not return null: indexes that name no device give the one m_virtualDevice. Callers can read
// from the result unchecked, but a write through it changes the device shared by all such calls;
// IsRealDevice tells the two cases apart.
CDeviceInfo* CSystemInfo::GetDevice(int layout, int device) {
    if (!IsRealDevice(layout, device)) return &m_virtualDevice;
    return m_arrLayouts[static_cast<size_t>(layout)]->m_arrDevices[static_cast<size_t>(device)].get();
}

const CDeviceInfo* CSystemInfo::GetDevice(int layout, int device) const {
    return const_cast<CSystemInfo*>(this)->GetDevice(layout, device);
}

CDevicePanel* CSystemInfo::GetDevicePanel(int layout, int device) const {
    return IsRealDevice(layout, device) ? GetDevice(layout, device)->m_pPanel : nullptr;
}

// Pairs that no longer name a device (a layout or device removed since) are
// passed over.
int CSystemInfo::SelectedPanelsTop() const {
    // The start value is also the largest result. Tops of 68 and 300 give 68. Whether a device was
    // found is kept in any, and -1 answers when none was.
    int v = 10000;
    bool any = false;
    for (uint16_t p : m_arrSelected)
        if (IsRealDevice(PairLayout(p), PairDevice(p))) {
            v = std::min<int>(v, GetDevice(PairLayout(p), PairDevice(p))->m_rcPanel.top);
            any = true;
        }
    return any ? v : -1;
}

int CSystemInfo::SelectedPanelsLeft() const {
    int v = 10000;
    bool any = false;
    for (uint16_t p : m_arrSelected)
        if (IsRealDevice(PairLayout(p), PairDevice(p))) {
            v = std::min<int>(v, GetDevice(PairLayout(p), PairDevice(p))->m_rcPanel.left);
            any = true;
        }
    return any ? v : -1;
}

// The counterpart for the far edge: it starts from 0 and takes the largest, so rights of 255 and
// 400 give 400.
int CSystemInfo::SelectedPanelsRight() const {
    int v = 0;
    bool any = false;
    for (uint16_t p : m_arrSelected)
        if (IsRealDevice(PairLayout(p), PairDevice(p))) {
            v = std::max<int>(v, GetDevice(PairLayout(p), PairDevice(p))->m_rcPanel.right);
            any = true;
        }
    return any ? v : -1;
}

int CSystemInfo::SelectedPanelsBottom() const {
    int v = 0;
    bool any = false;
    for (uint16_t p : m_arrSelected)
        if (IsRealDevice(PairLayout(p), PairDevice(p))) {
            v = std::max<int>(v, GetDevice(PairLayout(p), PairDevice(p))->m_rcPanel.bottom);
            any = true;
        }
    return any ? v : -1;
}

// Works out what is to happen to the tiles and returns it as actions, without touching a window. A
// negative layout means the start: tiles for all layouts, created hidden. Otherwise the chosen
// layout is shown and the former one hidden. The caller must store the new panels in m_pPanel
// before calling again, or the same devices get create actions with new ids.
PanelArrangement CSystemInfo::ArrangeDevicePanels(int layout, const DeviceAreaInfo& main) {
    PanelArrangement out;
    out.shownLayout = main.shownLayout;
    auto rectOf = [](const CDeviceInfo& d) {
        return StoredRect{d.m_rcPanel.left, d.m_rcPanel.top, d.m_rcPanel.right, d.m_rcPanel.bottom};
    };
    if (layout < 0) {
        for (size_t li = 0; li < m_arrLayouts.size(); ++li) {
            auto& devices = m_arrLayouts[li]->m_arrDevices;
            for (size_t di = 0; di < devices.size(); ++di) {
                CDeviceInfo& d = *devices[di];
                // The height is taken in 64 bits because the edges come from the file and their
                // difference may not fit into 32. A tile too low is stretched downwards in the
                // device itself, so the next save stores the new height.
                if (d.m_nAddress != 255 && d.m_bSmallPanel == 0 &&
                    int64_t{d.m_rcPanel.bottom} - d.m_rcPanel.top < kMinPanelHeight)
                    d.m_rcPanel.bottom = SaturatingAdd(d.m_rcPanel.top, kMinPanelHeight);
                if (d.m_pPanel == nullptr) {
                    PanelAction a;
                    a.layout = static_cast<int>(li);
                    a.device = static_cast<int>(di);
                    a.create = true;
                    // The counter goes on over all calls, so no two create actions share an id,
                    // whichever layouts they belong to.
                    a.controlId = kFirstPanelId + m_nPanelIdCounter++;
                    a.rect = rectOf(d);
                    a.visible = false;
                    out.actions.push_back(a);
                }
                // Marks programs that are in memory by now; those read later get the same mark
                // from TakeStoredBody.
                if (d.m_nTransferMode >= 3 && d.m_nTransferMode <= 5 && !d.m_taskTop.m_arrElements.empty())
                    d.m_bViewFitPending = 1;
            }
        }
        m_virtualDevice.m_pProcessLib = &m_processLib;
        return out;
    }
    if (static_cast<size_t>(layout) >= m_arrLayouts.size()) return out;

    // Nothing is hidden when the layout shown is the one asked for, or when its index is no longer
    // valid because layouts were removed.
    if (main.shownLayout >= 0 && main.shownLayout != layout &&
        static_cast<size_t>(main.shownLayout) < m_arrLayouts.size()) {
        const auto& shown = m_arrLayouts[static_cast<size_t>(main.shownLayout)]->m_arrDevices;
        for (size_t di = 0; di < shown.size(); ++di)
            if (shown[di]->m_pPanel) out.hidePanels.emplace_back(main.shownLayout, static_cast<int>(di));
    }
    out.shownLayout = layout;
    const auto& devices = m_arrLayouts[static_cast<size_t>(layout)]->m_arrDevices;
    for (size_t di = 0; di < devices.size(); ++di) {
        const CDeviceInfo& d = *devices[di];
        PanelAction a;
        a.layout = layout;
        a.device = static_cast<int>(di);
        a.rect = rectOf(d);
        if (d.m_pPanel) {
            // The shift goes into the action's copy alone. The device keeps its stored place, so
            // repeated calls do not add the shift up: a left edge of 120 with a shift of 30 gives
            // 150 each time.
            if (m_nUiOption == 1) {
                a.rect.left = SaturatingAdd(a.rect.left, main.shiftX);
                a.rect.right = SaturatingAdd(a.rect.right, main.shiftX);
                a.rect.top = SaturatingAdd(a.rect.top, main.shiftY);
                a.rect.bottom = SaturatingAdd(a.rect.bottom, main.shiftY);
            }
            // The tile's lower right corner decides, with the area's right and bottom edges not
            // belonging to it. In an area from 0 to 1,000, a tile ending at 999 is shown and one
            // ending at 1,000 is not. One tile left out sets result to 0 for the whole
            // arrangement.
            a.visible = a.rect.right >= main.area.left && a.rect.right < main.area.right &&
                        a.rect.bottom >= main.area.top && a.rect.bottom < main.area.bottom;
            if (!a.visible) out.result = 0;
        } else {
            a.create = true;
            a.controlId = kFirstPanelId + m_nPanelIdCounter++;
            a.visible = true;
        }
        out.actions.push_back(a);
    }
    return out;
}

// ---- logs ------------------------------------------------------------------

std::string LogNameComponent(const std::string& name) {
    std::string out;
    for (size_t i = 0; i < name.size(); ++i) {
        const auto c = static_cast<unsigned char>(name[i]);
        // The 0 at the end of the name falls outside the range for second bytes, so a lead byte
        // standing last is taken alone.
        const auto trail = i + 1 < name.size() ? static_cast<unsigned char>(name[i + 1]) : 0;
        if (c >= 0x81 && c <= 0xFE && trail >= 0x40 && trail <= 0xFE && trail != 0x7F) {
            // A double-byte character stays whole ("\" is one of its
            // possible second bytes). A lead byte before anything else is a
            // broken character: its neighbour, "/" say, is taken alone.
            out.push_back(name[i]);
            out.push_back(name[++i]);
            continue;
        }
        // Separators, colons and control characters become "_", so a device called "A/B:1" logs
        // under "A_B_1" and not in a folder "A". Different names may come out alike.
        out.push_back(c < 0x20 || c == 0x7F || c == '/' || c == '\\' || c == ':' ? '_' : name[i]);
    }
    // These would name the log folder itself or the one above it instead of an entry inside.
    if (out.empty() || out == "." || out == "..") return "_";
    return out;
}

// The log object is made at first use, so m_log is null for a device that has not logged; go
// through this function instead of reading the member.
CLogFile& DeviceLog(CDeviceInfo& device) {
    if (!device.m_log) device.m_log = std::make_shared<CLogFile>();
    return *device.m_log;
}

void CSystemInfo::RefreshDevices() {
    for (auto& layout : m_arrLayouts)
        for (auto& dp : layout->m_arrDevices) {
            CDeviceInfo& d = *dp;
            // Skipped devices keep their log as it is, open or not. Turning a log off needs
            // ReopenDeviceLog, which closes it before it looks at the conditions.
            if (!d.m_bLogEnabled || !(d.m_nTransferMode > 5 || d.m_nAddress != 255)) continue;
            ReopenDeviceLog(d, d.m_strName, true, d.m_nTransferMode, d.m_nAddress);
        }
}

// Name, switch, mode and address come as arguments and need not match what d holds at the moment.
// The old file is closed in any case; a new one follows only if logging is on and the device has a
// mode above 5 or an address other than 255.
void CSystemInfo::ReopenDeviceLog(CDeviceInfo& d, const std::string& name, bool on, int mode, uint8_t address) {
    CLogFile& log = DeviceLog(d);
    log.CloseFile();
    if (!on || !(mode > 5 || address != 255)) return;
    std::error_code ec;
    const std::string folder = LogFolder();
    const std::string base = folder + "/" + LogNameComponent(name);
    // In the first case the device has a folder of its own, which has to exist before the log
    // opens in it. In the second the base is a name inside the common folder, so that one is
    // created. Errors while creating stay in ec and do not stop the call.
    if (m_bDeviceLogSubfolder) {
        fs::create_directories(PathFromCp936(base), ec);
        log.Open(base, 1);
    } else {
        fs::create_directories(PathFromCp936(folder), ec);
        log.Open(base, 2);
    }
}

void CSystemInfo::OpenSystemLog() {
    // Lines held back stay in m_arrPendingLogLines and come out if the log is switched on later in
    // the run.
    if (!m_bSystemLog) return;
    std::error_code ec;
    const std::string folder = LogFolder();
    fs::create_directories(PathFromCp936(folder), ec);
    m_sysLog.CloseFile();
    m_sysLog.Open(folder, 1);
    // The text goes in as an argument, because a device name with a percent sign would be taken
    // for a format otherwise.
    for (const std::string& line : m_arrPendingLogLines) m_sysLog.Log("%s", line);
    m_arrPendingLogLines.clear();
}

std::string CSystemInfo::LogFolder() const {
    // An empty folder would put the system log in the working folder and
    // the device logs at the root of the disk.
    return m_strLogFolder.empty() ? PathToCp936(ProgramFolder() / "LOG") : m_strLogFolder;
}

// Empties the text cache, so indexes got from FindName are void, and opens the logs anew. The
// result is the wait until the next call, so the caller has to set its timer again each time.
uint32_t CSystemInfo::DailyRollOver() {
    m_arrKnownFiles.clear();
    OpenSystemLog();
    RefreshDevices();
    return MsUntilDailyRollOver(LocalNow());
}

// ---- file cache --------------------------------------------------------------

int CSystemInfo::EvictKnownFiles(int keep) {
    size_t total = 0;
    for (const FileCacheEntry& e : m_arrKnownFiles) total += e.text.size();
    while (total > m_nKnownFilesByteLimit && m_arrKnownFiles.size() > 1) {
        int oldest = -1;
        // The loop runs with at least two entries, so one other than keep is found and oldest
        // cannot stay at -1.
        for (int i = 0; i < static_cast<int>(m_arrKnownFiles.size()); ++i)
            if (i != keep && (oldest < 0 || m_arrKnownFiles[i].lastUse < m_arrKnownFiles[oldest].lastUse)) oldest = i;
        total -= m_arrKnownFiles[oldest].text.size();
        m_arrKnownFiles.erase(m_arrKnownFiles.begin() + oldest);
        if (oldest < keep) --keep;
    }
    return keep;
}

// Looks a path up in the sorted cache. Mode 0 reads the text again if the path is cached, mode 1
// returns it and loads it when needed, mode 2 removes it. Modes 0 and 1 give an index, mode 2
// gives 0 for done, and -1 means not cached or an unknown mode. An index holds until the next
// call, which may insert or evict.
int CSystemInfo::FindName(const std::string& path, int mode) {
    // Ordered by the case-folded path, then by the exact path: names that
    // differ only in case are different files here, yet sort together.
    const std::string key = FoldCase(path);
    auto less = [](const FileCacheEntry& e, const std::pair<const std::string*, const std::string*>& k) {
        const std::string ek = FoldCase(e.path);
        if (ek != *k.first) return ek < *k.first;
        return e.path < *k.second;
    };
    const auto probe = std::make_pair(&key, &path);
    auto it = std::lower_bound(m_arrKnownFiles.begin(), m_arrKnownFiles.end(), probe, less);
    // lower_bound gives the first entry not before the path, which may be another one. "A.nc" and
    // "a.nc" both fold to "A.NC" and stand side by side, "A.nc" first, so the exact path has to be
    // compared.
    const bool found = it != m_arrKnownFiles.end() && it->path == path;
    const int index = static_cast<int>(it - m_arrKnownFiles.begin());
    switch (mode) {
    case 0:
        if (!found) return -1;
        it->text = ReadTextFile(path);
        it->lastUse = ++m_nKnownFilesClock;
        return EvictKnownFiles(index);
    case 1:
        // An empty text counts as not loaded: a file that could not be read earlier is tried again
        // at each call, at the price of rereading files that are really empty.
        if (found && !it->text.empty()) {
            it->lastUse = ++m_nKnownFilesClock;
            return index;
        }
        // Inserting at the place found keeps the order the search depends on. The old iterator is
        // void afterwards, hence the assignment; index still names the same place.
        if (!found) it = m_arrKnownFiles.insert(it, FileCacheEntry{path, {}});
        it->text = ReadTextFile(path);
        // Stamped before evicting, so that the entry counts as the newest in later calls too.
        it->lastUse = ++m_nKnownFilesClock;
        return EvictKnownFiles(index);
    case 2:
        if (!found) return -1;
        m_arrKnownFiles.erase(it);
        return 0;
    default:
        return -1;
    }
}

// ---- calibration -------------------------------------------------------------

const std::array<uint8_t, kCalBlockSize>& CSystemInfo::BuiltInCalBlock() { return kBuiltInCalBlock; }

// Starts from the built-in block, so each early return leaves a usable one in force, also when
// called again after a file had been taken.
void CSystemInfo::LoadCalPara() {
    m_pCalBlock = kBuiltInCalBlock.data();
    std::ifstream in(ProgramFolder() / kCalibrationFileName, std::ios::binary);
    if (!in) return;
    std::array<uint8_t, kCalBlockSize> block{};
    // A file shorter than the block is refused whole. Bytes beyond the block are not looked at.
    if (!in.read(reinterpret_cast<char*>(block.data()), kCalBlockSize)) return;
    m_calFile = block;
    const unsigned fileRevision = block[0] | (block[1] << 8);
    const unsigned builtInRevision = kBuiltInCalBlock[0] | (kBuiltInCalBlock[1] << 8);
    // The file has to be strictly newer. As the built-in revision is 0, a file with revision 0 is
    // passed over and one with 1 is taken, provided its records can be divided by. m_calFile keeps
    // the file's bytes in either case; m_pCalBlock tells which block counts.
    if (fileRevision > builtInRevision && CalBlockUsable(m_calFile)) m_pCalBlock = m_calFile.data();
}

}  // namespace sparvik
