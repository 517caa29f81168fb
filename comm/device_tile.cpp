/*
 * Works out the layout and texts of a device's tile, lines up selected tiles, and checks that a
 * running machine stays on its programmed track. The functions keep no changing state of their
 * own: they work on what the caller passes in. For tracking, CheckTrack is the entry point. It
 * tests the current point against the top and bottom profiles and passes a miss to
 * ReportTrackDeviation, whose count in the TileModel decides when the machine is stopped.
 * ResyncTrack finds the element again after the position in the run has become uncertain.
 */
#include "comm/device_tile.h"

#include <algorithm>
#include <cstdio>

#include "core/geometry.h"
#include "platform/codepage.h"

namespace sparvik {

// Boxes are stacked inward from the edges of c. The text row and the left and top of the track
// area are measured from 0, not from c.top and c.left, so they fit the other boxes when the client
// rectangle starts at 0,0.
TileGeometry ComputeTileGeometry(const TileRect& c) {
    TileGeometry g;
    g.client = c;
    const int L = c.left, T = c.top, R = c.right, B = c.bottom;
    const int W = R - L, H = B - T;
    const int s = (H - 8) / 6;
    g.s = s;
    g.leftLamp = {L + 5, B - s - 5, L + s + 5, B - 5};
    g.rightLamp = {R - s - 5, B - s - 5, R - 5, B - 5};
    // A tile 200 wide and 128 high gives s = 20 and m = (200 - 40 - 10) / 3 = 50. The middle box
    // is then shifted left by m / 10, to 70..120. On a narrow tile the floor of 20 holds.
    const int m = std::max(20, (W - 2 * s - 10) / 3);
    g.m = m;
    const int cx = (L + R) / 2;
    g.middleBox = {cx - m / 2 - m / 10, B - s - 5, cx + m / 2 - m / 10, B - 5};
    g.topRightBox = {R - m - 5, T + 5, R - 5, T + s + 5};
    g.linkBox = g.middleBox;
    // s drops below 10 when the tile is less than 68 high; the link box then keeps a height of 10
    // instead of shrinking with the lamps.
    if (s < 10) {
        g.linkBox.top = B - 15;
        g.linkBox.bottom = B - 5;
    }
    if (g.linkBox.Width() < 24) {
        const int grow = 24 - g.linkBox.Width();
        g.linkBox.left -= grow / 2;
        // Taken from the new left edge, so the width is exactly 24 even when grow is odd and grow
        // / 2 rounds down.
        g.linkBox.right = g.linkBox.left + 24;
    }
    const int n = std::max(16, (H - 8) / 3);
    // Continuing with a height of 128: n = 40, h = (128 - 40 - 8) / 3 = 26 and p = 19. The floors
    // of 10 below keep text usable on low tiles, where h can even come out negative.
    int h = (H - n - 8) / 3;
    int p = h * 3 / 4;
    h = std::max(h, 10);
    p = std::max(p, 10);
    g.nameHeight = n;
    g.textHeight = h;
    g.fontHeight = p;
    g.trackMargin = std::max(p, 14);
    const int cy = (H - n - 8) / 4 + 4;
    g.textRow = {L + 5, cy - h / 2, R - 5, cy + h / 2};
    if (h == 10 && g.textRow.top > 4) g.textRow.top -= 1;
    g.progress = {L + 5, B - p - 5, R - 5, B - 5};
    const int gap = (H - p - 2 * s - 16) / 2;
    const int ax = g.topRightBox.right - 5 * (m / 10);
    const int ay = g.topRightBox.bottom + s / 2 + 3;
    const int half = s / 2;
    g.arrowBox = {ax - half, ay - half, ax + half, ay + half};
    g.lampC = {ax - half, ay + gap - half, ax + half, ay + gap + half};
    g.trackArea = {6, 6, g.topRightBox.left, g.progress.top - g.trackMargin - 5};
    return g;
}

// The largest unit present picks the form: 59 gives "00:59", 3600 gives "01:00:00" and 90061 gives
// "1:01:01:01". Negative input reads as zero.
std::string FormatRunTime(int64_t seconds) {
    if (seconds < 0) seconds = 0;
    const int64_t days = seconds / 86400, hours = seconds / 3600 % 24, minutes = seconds / 60 % 60, secs = seconds % 60;
    char buf[64];
    if (days > 0)
        std::snprintf(buf, sizeof buf, "%lld:%02lld:%02lld:%02lld", static_cast<long long>(days),
                      static_cast<long long>(hours), static_cast<long long>(minutes), static_cast<long long>(secs));
    else if (seconds >= 3600)
        std::snprintf(buf, sizeof buf, "%02lld:%02lld:%02lld", static_cast<long long>(hours),
                      static_cast<long long>(minutes), static_cast<long long>(secs));
    else
        std::snprintf(buf, sizeof buf, "%02lld:%02lld", static_cast<long long>(minutes), static_cast<long long>(secs));
    return buf;
}

int64_t DeviceRunSeconds(const CDeviceInfo& device, uint32_t now) {
    int64_t seconds = device.m_nJobSeconds;
    // States 1 and 33 add the time since the start tick to the stored seconds. The subtraction is
    // done in 32 bits before widening, so it survives the tick counter wrapping: start 0xFFFFFC18
    // and now 1000 give 2000 ms. The added 200 makes a second count from 800 ms on.
    if (device.m_nRunState == 1 || device.m_nRunState == 33)
        seconds += (int64_t{now - static_cast<uint32_t>(device.m_nJobStartTick)} + 200) / 1000;
    return seconds;
}

std::string FormatRemaining(int64_t seconds) {
    if (seconds < 0) seconds = 0;
    if (seconds <= 60) return " " + std::to_string(seconds) + "sec";
    // Minutes go up to the next whole one, so the text does not promise too little: 61 seconds
    // read " 2min", and an exact 120 reads " 3min".
    return " " + std::to_string(seconds / 60 + 1) + "min";
}

std::string FileNamePart(const std::string& path) { return std::string(Cp936FileName(path)); }

// Modes up to 2 and modes 6 and 7 have separate sets of lines; another mode yields an empty text,
// as does a suppressed tip. Lines are joined by CR LF with none at the end, and the text is in
// code page 936.
std::string ComposeTipText(const CDeviceInfo& d, const TileModel& tile) {
    if (d.m_bTipSuppressed) return {};
    std::vector<std::string> lines;
    const int mode = d.m_nTransferMode;
    if (mode <= 2) {
        lines.push_back(Cp936(u8"设备中新程序名称: ") + d.m_strLastDownload);
        lines.push_back(Cp936(u8"传送器中程序名称: ") + (d.m_strLastStored.empty() ? Cp936(u8"未知 ") : d.m_strLastStored));
        if (mode == 2 && !d.m_strLastUpload.empty()) lines.push_back(Cp936(u8"最新上传程序名称: ") + d.m_strLastUpload);
        if (d.m_bDirectRunning && tile.m_nTransferState == 1) {
            if (!tile.m_strSendName.empty())
                lines.push_back(Cp936(u8"正在直送程序名称: ") + tile.m_strSendName);
            else if (tile.m_nSignalJob == 2)
                lines.push_back(Cp936(u8"正在发送列表数据: "));
        }
        if (d.m_bOffline) lines.push_back(Cp936(u8"设备离线状态"));
    } else if (mode == 6 || mode == 7) {
        lines.push_back(Cp936(u8"最新下传程序名称: ") + d.m_strLastDownload);
        lines.push_back(Cp936(u8"最新上传程序名称: ") + d.m_strLastUpload);
        const int st = tile.m_nTransferState;
        if (st == 5 || st == 8) {
            lines.push_back(tile.m_strSendName.empty() ? Cp936(u8"正在发送列表数据: ")
                                                       : Cp936(u8"正在下传程序名称: ") + tile.m_strSendName);
        } else if (st == 6 || st == 9) {
            lines.push_back(Cp936(u8"正在上传程序"));
            if (st == 6) lines.push_back(Cp936(u8"名称: ") + FileNamePart(tile.m_strReceived));
        }
    }
    std::string out;
    for (size_t i = 0; i < lines.size(); ++i) {
        if (i) out += "\r\n";
        out += lines[i];
    }
    return out;
}

// ---- arrangement -------------------------------------------------------------

namespace {
int RW(const DeviceRect& r) { return r.right - r.left; }
int RH(const DeviceRect& r) { return r.bottom - r.top; }
}  // namespace

// Without shift a tile keeps its size and moves; with shift only the named edge moves, which
// resizes it. Aligning a tile at 10..50 to a left edge of 30 gives 30..70, or 30..50 with shift.
// The same-size and spacing commands ignore shift.
void ArrangeTiles(int command, const DeviceRect& ref, std::vector<SelectedTile>& tiles, bool shift) {
    auto moveX = [](DeviceRect& r, int left) {
        const int w = r.right - r.left;
        r.left = left;
        r.right = left + w;
    };
    auto moveY = [](DeviceRect& r, int top) {
        const int h = r.bottom - r.top;
        r.top = top;
        r.bottom = top + h;
    };
    switch (command) {
        case ID_ALIGN_LEFT:
            for (auto& t : tiles) shift ? void(t.rect.left = ref.left) : moveX(t.rect, ref.left);
            break;
        case ID_ALIGN_RIGHT:
            for (auto& t : tiles) shift ? void(t.rect.right = ref.right) : moveX(t.rect, ref.right - RW(t.rect));
            break;
        case ID_ALIGN_TOP:
            for (auto& t : tiles) shift ? void(t.rect.top = ref.top) : moveY(t.rect, ref.top);
            break;
        case ID_ALIGN_BOTTOM:
            for (auto& t : tiles)
                shift ? void(t.rect.bottom = ref.bottom) : moveY(t.rect, ref.bottom - RH(t.rect));
            break;
        case ID_SAME_WIDTH:
            for (auto& t : tiles) t.rect.right = t.rect.left + RW(ref);
            break;
        case ID_SAME_HEIGHT:
            for (auto& t : tiles) t.rect.bottom = t.rect.top + RH(ref);
            break;
        case ID_SPACE_ACROSS:
        case ID_SPACE_DOWN: {
            // One tile has nothing to space against (and no gap count).
            if (tiles.size() < 2) return;
            const bool across = command == ID_SPACE_ACROSS;
            auto lead = [across](const SelectedTile& t) { return across ? t.rect.left : t.rect.top; };
            auto size = [across](const SelectedTile& t) { return across ? RW(t.rect) : RH(t.rect); };
            // Spacing goes by position, not by selection order. This reorders the caller's vector,
            // so indices into it from before the call no longer hold.
            std::stable_sort(tiles.begin(), tiles.end(),
                             [&](const SelectedTile& a, const SelectedTile& b) { return lead(a) < lead(b); });
            int64_t sum = 0;
            for (const auto& t : tiles) sum += size(t);
            const auto& last = tiles.back();
            const int64_t span = int64_t{lead(last)} + size(last) - lead(tiles.front());
            // Tiles 20, 30 and 10 wide at 0, 25 and 90 span 100 and fill 60, so the gap is 40 / 2
            // = 20. Overlapping tiles can make it negative; the cast of the count keeps the
            // division signed, as an unsigned divisor would turn that into a huge number.
            const int gap = static_cast<int>((span - sum) / static_cast<int64_t>(tiles.size() - 1));
            for (size_t i = 1; i < tiles.size(); ++i) {
                const auto& prev = tiles[i - 1];
                // prev already has its new place, so the gaps add up from the first tile, which
                // stays put. The remainder lost in the division can leave the last tile slightly
                // off its old position.
                const int next = lead(prev) + size(prev) + gap;
                across ? moveX(tiles[i].rect, next) : moveY(tiles[i].rect, next);
            }
            break;
        }
        default:
            break;
    }
}

const std::vector<int>& ArrangeMenuCommands() {
    // The 0 entries separate the groups; ArrangeCommandText returns an empty text for them.
    static const std::vector<int> v{ID_ALIGN_LEFT, ID_ALIGN_RIGHT, ID_ALIGN_TOP,    ID_ALIGN_BOTTOM, 0,
                                    ID_SAME_WIDTH, ID_SAME_HEIGHT, 0,               ID_SPACE_ACROSS, ID_SPACE_DOWN};
    return v;
}

std::string ArrangeCommandText(int command) {
    switch (command) {
        case ID_ALIGN_LEFT: return Cp936(u8"左  对  齐");
        case ID_ALIGN_RIGHT: return Cp936(u8"右  对  齐");
        case ID_ALIGN_TOP: return Cp936(u8"上  对  齐");
        case ID_ALIGN_BOTTOM: return Cp936(u8"底  对  齐");
        case ID_SAME_WIDTH: return Cp936(u8"等      宽");
        case ID_SAME_HEIGHT: return Cp936(u8"等      高");
        case ID_SPACE_ACROSS: return Cp936(u8"水平等间隔");
        case ID_SPACE_DOWN: return Cp936(u8"垂直等间隔");
        default: return {};
    }
}

// ---- track following -------------------------------------------------------

void ComputeTrackPoint(const TrackPointInput& in, Point3& top, Point3& bottom) {
    // Offsets are scaled only when millimetres is set, h2 only when it is not. h0 and h1 are used
    // as given, so they must already share the unit h2 ends up in.
    const double k = in.millimetres ? 0.001 : 1.0;
    const Point3 base{in.baseOffset.x * k, in.baseOffset.y * k, 0.0};
    const Point3 guide{in.upperGuideOffset.x * k, in.upperGuideOffset.y * k, 0.0};
    // The h0 test also guards the divisions below. Here the bottom point takes the base offset
    // alone and the top point the guide offset alone.
    if (!in.taper || in.h0 == 0.0) {
        top = {in.top.x + guide.x, in.top.y + guide.y, in.top.z};
        bottom = {in.bottom.x + base.x, in.bottom.y + base.y, in.bottom.z};
        return;
    }
    const double h2 = in.millimetres ? in.h2 : in.h2 * 0.001;
    // The guide offset grows in proportion to height: with h0 = 100, h1 = 20 and h2 = 50, the
    // bottom point takes 0.2 of it and the top point 0.7.
    const double k2 = in.h1 / in.h0, k1 = (in.h1 + h2) / in.h0;
    top = {in.top.x + base.x + k1 * guide.x + in.wireCorrection, in.top.y + base.y + k1 * guide.y, in.top.z};
    bottom = {in.bottom.x + base.x + k2 * guide.x + in.wireCorrection, in.bottom.y + base.y + k2 * guide.y,
              in.bottom.z};
}

namespace {

// An index outside the set is simply a miss, so callers may probe cur - 1 or cur + 2 unchecked.
// firstHalf is written only on a hit.
bool Contains(const CEntityData& set, int index, const Point3& p, bool forward, PathElement* firstHalf) {
    if (index < 0 || static_cast<size_t>(index) >= set.m_arrElements.size()) return false;
    PathElement a{}, b{};
    const GeomTolerance tol;
    if (SplitElementAtPoint(set.m_arrElements[static_cast<size_t>(index)], forward ? 0 : 1, p, a, b, false, set.m_bUnitMM != 0,
                            tol) == 0)
        return false;
    if (firstHalf) *firstHalf = a;
    return true;
}

}  // namespace

void ReportTrackDeviation(TileModel& tile, ITrackFollowHooks& hooks) {
    hooks.ClearSpeeds();
    tile.linkSpeedValid = tile.transferSpeedValid = false;
    // Acts only when the count is exactly at the limit. Further misses count past it, so the stop
    // and the warning are not repeated until CheckTrack has reset the count.
    if (++tile.m_nDeviationCount != kDeviationLimit) return;
    hooks.SetDeviationFlag();
    if (hooks.IsCurrentDevice()) hooks.InvalidateMain();
    // The payload is a single zero byte, which needs the counted constructor: a "\0" literal would
    // give an empty string. The stop is sent before the warning is shown, so it does not wait for
    // it.
    hooks.SendCommand(CMD_MACHINE_STOP, std::string(1, '\0'), 99);
    hooks.ShowDeviationWarning();
    hooks.RepaintTile();
}

bool ResyncTrack(TileModel& tile, CDeviceInfo& d, const CEntityData& top, const CEntityData& bottom, const Point3& pt,
                 const Point3& pb, bool backward) {
    // Cleared before any test, so each request gets one attempt, whether or not it succeeds.
    tile.m_bResync = 0;
    const int n = static_cast<int>(std::min(top.m_arrElements.size(), bottom.m_arrElements.size()));
    const int cur = tile.m_nCurrentElement;
    if (n == 0 || cur < 0 || cur >= n) return false;
    const bool forward = !backward;
    const auto onBoth = [&](int i) {
        return Contains(top, i, pt, forward, nullptr) && Contains(bottom, i, pb, forward, nullptr);
    };
    if (forward) {
        if (d.m_nRunEndSegment < d.m_nRunStartSegment) std::swap(d.m_nRunEndSegment, d.m_nRunStartSegment);
        d.m_bRunReverse = 0;
    }
    if (onBoth(cur)) return true;
    int found = -1;
    // Searches only onward in the direction of the run: with cur = 4 and n = 10, forward tries 4
    // to 9 and backward 4 down to 0. Both profiles must hold their point at the same index. If
    // none does, m_nCurrentElement stays as it was.
    for (int i = cur; i >= 0 && i < n && found < 0; i += forward ? 1 : -1)
        if (top.m_arrElements[static_cast<size_t>(i)].kind < kKindCircle && onBoth(i)) found = i;
    if (found < 0) return false;
    tile.m_nCurrentElement = found;
    if (!forward) d.m_bRunReverse = 1;
    // The run keeps its own range and totals: a range cut short at the
    // element found would make a run that goes on to its real end read as
    // unfinished, and its totals as the part already cut. The trace measures
    // what is left from the element found.
    return true;
}

void CheckTrack(TileModel& tile, ITrackFollowHooks& hooks) {
    if (hooks.DeviationFlag()) return;
    auto alarm = [&] {
        if (hooks.ControllerCondition()) hooks.SendCommand(CMD_TRACK_ALARM, "A", 102);
    };
    if (tile.m_bResync) {
        if (!hooks.Resync()) {
            ReportTrackDeviation(tile, hooks);
            alarm();
            return;
        }
        if (hooks.IsCurrentDevice()) hooks.RefreshTraceAfterResync();
    }
    const CEntityData& top = hooks.TopProfile();
    const CEntityData& bottom = hooks.BottomProfile();
    Point3 pt{}, pb{};
    hooks.TrackPoint(pt, pb);
    const int n = static_cast<int>(std::min(top.m_arrElements.size(), bottom.m_arrElements.size()));
    // Read after the resync above, which may have moved the current element.
    const int cur = tile.m_nCurrentElement;
    if (cur < 0 || cur >= n) {
        ReportTrackDeviation(tile, hooks);
        alarm();
        return;
    }
    if (top.m_arrElements[static_cast<size_t>(cur)].kind >= 3) return;
    const bool forward = !hooks.Backward();
    PathElement half{};
    if (Contains(top, cur, pt, forward, &half) && Contains(bottom, cur, pb, forward, nullptr)) {
        hooks.SetInElementLength(half.length);
        // Only a hit on the current element clears the count.
        tile.m_nDeviationCount = 0;
        return;
    }
    // Near a joint the point may already lie on an adjacent element. Such a hit is accepted but
    // neither clears the count nor changes the current element, so misses on either side of it
    // still add up. Two elements ahead is tried only when running forward.
    std::vector<int> neighbours{cur + 1, cur - 1};
    if (forward) neighbours.push_back(cur + 2);
    neighbours.push_back(cur - 2);
    for (int i : neighbours)
        if (Contains(top, i, pt, forward, nullptr) && Contains(bottom, i, pb, forward, nullptr)) return;
    ReportTrackDeviation(tile, hooks);
    alarm();
}

}  // namespace sparvik
