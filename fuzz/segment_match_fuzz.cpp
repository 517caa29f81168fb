// Reports and clipboards from outside: a device's 3B segment matched with
// a program line and with a whole program, and the file list of another
// program's clipboard. The first byte picks which.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "app/clipboard_files.h"
#include "core/entity_data.h"
#include "core/segment_match.h"
#include "fuzz/fuzz_check.h"

namespace {

using namespace sparvik;

size_t CodePoints(std::string_view s) {
    size_t n = 0;
    for (char c : s) n += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
    return n;
}

// The next part of the input up to a NUL (the rest when there is none).
std::string_view Take(std::string_view& in) {
    const size_t nul = in.find('\0');
    std::string_view part = in.substr(0, nul);
    in.remove_prefix(nul == std::string_view::npos ? in.size() : nul + 1);
    return part;
}

void FuzzClipboard(std::string_view in) {
    ClipboardFormats f;
    const uint8_t present = in.empty() ? 0 : static_cast<uint8_t>(in.front());
    if (!in.empty()) in.remove_prefix(1);
    if (present & 1) f.uriList = std::string(Take(in));
    if (present & 2) f.gnomeCopiedFiles = std::string(Take(in));
    if (present & 4) f.kdeCutSelection = std::string(Take(in));
    if (present & 8) f.dropEffect = std::string(Take(in));
    const std::vector<std::string> suffixes = {"3B", "TXT", ""};
    const ClipboardFiles r = DecodeClipboardFiles(f, suffixes, [](const std::string&) { return true; });
    CHECK(r.effect >= 0 && r.effect <= 2);
    CHECK(r.paths.empty() == (r.effect == 0));
    for (const std::string& p : r.paths) {
        CHECK(!p.empty() && p.front() == '/');
        CHECK(p.find('\0') == std::string::npos);
        CHECK(CodePoints(p) <= kClipboardMaxPathChars);
        const std::string s = UpperSuffix(p);
        CHECK(s == "3B" || s == "TXT");
        // What we put on the clipboard ourselves reads back unchanged.
        const ClipboardFiles back = DecodeClipboardFiles(EncodeClipboardFile(p, false), suffixes,
                                                         [](const std::string&) { return true; });
        CHECK(back.effect == 2 && back.paths.size() == 1 && back.paths[0] == p);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1 + DeviceSegment::kSize) return 0;
    const uint8_t mode = data[0] % 3;
    const DeviceSegment seg = DeviceSegment::FromBytes(data + 1);
    std::string_view rest(reinterpret_cast<const char*>(data + 1 + DeviceSegment::kSize),
                          size - 1 - DeviceSegment::kSize);
    if (mode == 2) {
        FuzzClipboard(rest);
        return 0;
    }
    if (mode == 0) {
        const int r = MatchSegmentText(seg, rest);
        CHECK(r == 0 || r == 1);
        return 0;
    }
    if (rest.size() < 6) return 0;
    int32_t index;
    std::memcpy(&index, rest.data(), 4);
    const int face = static_cast<uint8_t>(rest[4]) % 3;
    const uint8_t bits = static_cast<uint8_t>(rest[5]);
    rest.remove_prefix(6);
    CEntityData top, bottom;
    top.m_strText = std::string(rest);
    top.m_nParseState = -1;
    top.ResetBounds();
    top.Parse3B();
    bottom.m_strText = top.m_strText + "B1000B0B1000GXL1\r\n";
    bottom.m_nParseState = -1;
    bottom.ResetBounds();
    bottom.Parse3B();
    top.m_bUnitMM = bits & 1;
    const int r = MatchDeviceSegment(top, bottom, bits, seg, index, face);
    CHECK(r >= 0 && r <= 2);
    // "Neither line nor arc" only for an element that exists and is neither.
    if (r == 2) {
        const CEntityData& set = face == 1 || (face == 0 && !(bits & 0x40)) ? top : bottom;
        CHECK(index >= 0 && static_cast<size_t>(index) < set.m_arrElements.size());
        const uint8_t kind = set.m_arrElements[static_cast<size_t>(index)].kind;
        CHECK(kind != kKindLine && kind != kKindArc);
    }
    return 0;
}
