/*
 * Locates the settings record that governs a track element, decodes it and turns it into hover
 * text. FindElementAttr yields only a place, which may hold no valid record, ReadElementAttr
 * copies the bytes there into an ElementAttr, and TrackToolTipText tests the tag before it prints
 * a setting. Nothing here changes the track.
 */
#include "cam/element_attr.h"

#include "cam/track_attribute.h"

#include <cstring>

#include "core/nc_format.h"
#include "platform/codepage.h"

namespace sparvik {

namespace {

constexpr size_t kRecordAt = 72;     // lead-in, lead-out and tab-piece lines
constexpr size_t kLeadAreaAt = 56;   // lead lines drawn by the user
constexpr size_t kFallbackAt = 88;

// Only the low four bits of moveFlags count, so a value of 5 is no lead line while 1 is.
bool IsLeadLine(const PathElement& e) { return (e.moveFlags & 0x0F) == 1 && e.kind >= 1 && e.kind <= 3; }

// Copies the four bytes because a cast pointer would break the aliasing rules. The caller keeps at
// + 4 within the element.
uint32_t TagAt(const PathElement& e, size_t at) {
    uint32_t t;
    std::memcpy(&t, e.Bytes() + at, 4);
    return t;
}

}  // namespace

std::optional<ElementAttrRef> FindElementAttr(const CEntityData& track, int index) {
    const auto& v = track.m_arrElements;
    // Emptiness is tested before the sign of index, otherwise a negative index on an empty track
    // would yield a reference to element 0.
    if (v.empty() || (index >= 0 && static_cast<size_t>(index) >= v.size())) return std::nullopt;
    if (index < 0) return ElementAttrRef{0, kFallbackAt};
    std::optional<ElementAttrRef> found;
    for (int i = index; i >= 0; --i) {
        const PathElement& e = v[static_cast<size_t>(i)];
        if (IsLeadLine(e)) {
            // A lead line gives its own area only while nothing is remembered; after that it just
            // ends the walk and the remembered record stands.
            if (!found) return ElementAttrRef{i, kLeadAreaAt};
            break;
        }
        if (e.kind != kKindLine) continue;
        const uint32_t tag = TagAt(e, kRecordAt);
        if (e.segmentKind == kSegLeadIn || e.segmentKind == kSegLeaveEdge) {
            // An untagged record is remembered but does not stop the walk, and a later find
            // overwrites it. Of several such records the one with the lowest index is returned.
            found = ElementAttrRef{i, kRecordAt};
            if (tag == kElementAttrTagA || tag == kElementAttrTagB) break;
        } else if (e.segmentKind == kSegLeadOut) {
            found = ElementAttrRef{i, kRecordAt};
            // The tag is tested first because byte 13 means something else in layout B, where it
            // holds ccw.
            if (tag == kElementAttrTagA && e.Bytes()[kRecordAt + 13]) break;
        }
    }
    if (found) return found;
    return ElementAttrRef{0, kFallbackAt};
}

ElementAttr ReadElementAttr(const PathElement& element, size_t offset) {
    ElementAttr a;
    // A record that would run past the element comes back with tag 0, which matches neither
    // layout.
    if (offset + 20 > sizeof(PathElement)) return a;
    const uint8_t* b = element.Bytes() + offset;
    std::memcpy(&a.tag, b, 4);
    if (a.tag == kElementAttrTagB) {
        a.cutCount = b[4];
        std::memcpy(&a.offset, b + 8, 4);
        a.directionRecorded = b[12];
        a.ccw = b[13];
        a.leaveEdge = b[14];
        a.overcut = b[15];
        a.passIndex = b[17];
    } else {
        // The generation's own record; the hover text names its bytes after
        // what it shows the user.
        const TrackAttributeRecord r = TrackAttributeRecord::ReadAt(element, offset);
        a.offset = r.offset;
        a.cutCount = r.cutCount;
        a.directionRecorded = r.closed;
        a.ccw = r.ccw;
        a.leaveEdge = r.tab;
        a.overcut = r.overcut;
        a.noJumpBreakCut = r.breakCut;
        a.passIndex = r.cutIndex;
    }
    return a;
}

std::optional<ElementAttr> ReadElementAttr(const CEntityData& track, const ElementAttrRef& ref) {
    if (ref.element < 0 || static_cast<size_t>(ref.element) >= track.m_arrElements.size()) return std::nullopt;
    return ReadElementAttr(track.m_arrElements[static_cast<size_t>(ref.element)], ref.offset);
}

// Zeros are stripped only when there is a decimal point, so a whole number such as 100 could not
// shrink to 1. The loop stops at the point and leaves it.
std::string TrimmedFixed3(double v) {
    std::string s;
    AppendFixed(s, v, 3);
    if (s.find('.') != std::string::npos)
        while (!s.empty() && s.back() == '0') s.pop_back();
    return s;
}

std::string TrackToolTipText(const CEntityData& track, const std::vector<int>& hoverList, bool taperMode) {
    const auto& v = track.m_arrElements;
    if (hoverList.empty()) return {};
    const int i = hoverList.front();
    if (i < 0 || static_cast<size_t>(i) >= v.size()) return {};
    // The list of code lines may be shorter than the element list; a missing line becomes an empty
    // string.
    auto line = [&](int k) -> std::string {
        return static_cast<size_t>(k) < track.m_arrLines.size() ? track.m_arrLines[static_cast<size_t>(k)]
                                                                  : std::string();
    };
    std::string text = line(i);
    size_t shown = 1;
    for (size_t k = 1; k < hoverList.size(); ++k) {
        const int h = hoverList[k];
        if (h < 0 || static_cast<size_t>(h) >= v.size()) continue;
        // The limit is tested before a line is added and after bad entries are skipped, so the
        // dots appear only when a further valid entry exists. Exactly twenty entries show no dots.
        if (shown == kToolTipCodeLines) {
            text += "\r\n";
            text += Cp936(u8"…");
            break;
        }
        text += "\r\n";
        text += line(h);
        ++shown;
    }
    const PathElement& e = v[static_cast<size_t>(i)];
    if ((e.sideBits & 0x04) == 0) {
        float taper = 0.0f;
        if (taperMode)
            for (int k = i; k >= 0; --k)
                if (v[static_cast<size_t>(k)].kind == kKindTaper) {
                    taper = v[static_cast<size_t>(k)].Taper3B();
                    break;
                }
        const auto ref = FindElementAttr(track, i);
        // Both a missing reference and a failed read end as an empty optional, which the branches
        // below test before they call the two lambdas.
        const auto a = ref ? ReadElementAttr(track, *ref) : std::nullopt;
        auto direction = [&] {
            if (!a->directionRecorded) return;
            text += Cp936(u8"\r\n切割旋向: ");
            text += a->ccw ? Cp936(u8"逆时针") : Cp936(u8"顺时针");
        };
        auto cuts = [&] {
            // A single cut prints nothing. With three cuts and passIndex 1 the text is 3[2].
            if (a->cutCount > 1) {
                text += Cp936(u8"\r\n切割次数: ");
                AppendInt(text, a->cutCount);
                text += '[';
                AppendInt(text, a->passIndex + 1);
                text += ']';
            }
            if (a->leaveEdge) text += Cp936(u8"\r\n有留边");
            if (a->overcut) text += Cp936(u8"\r\n有过切");
        };
        if (a && a->tag == kElementAttrTagA) {
            text += Cp936(u8"\r\n偏移量值: ") + TrimmedFixed3(a->offset);
            // In layout A a missing direction also hides the taper and the cuts. Layout B prints
            // its cuts either way.
            if (a->directionRecorded) {
                direction();
                if (taperMode) text += Cp936(u8"\r\n单边锥度: ") + TrimmedFixed3(taper);
                cuts();
            }
            if (a->noJumpBreakCut) text += Cp936(u8"\r\n无跳步破割");
        } else if (a && a->tag == kElementAttrTagB) {
            text += Cp936(u8"\r\n偏移量值: ") + TrimmedFixed3(a->offset);
            direction();
            cuts();
        }
    }
    if (!text.empty()) {
        if (e.segmentKind == kSegPause) text += Cp936(u8"\r\n段末有暂停");
        // The test i > 0 keeps v[i - 1] inside the array.
        if (i > 0 && v[static_cast<size_t>(i - 1)].kind == kKindParameters) text += Cp936(u8"\r\n段前有高频参数");
    }
    return text;
}

}  // namespace sparvik
