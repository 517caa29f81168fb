/*
 * Edits the layouts and devices held in CSystemInfo and works out rectangles and scroll offsets
 * from plain numbers. AddDevice takes size and kind from the last selected device and lets
 * PlaceNewDevice find the spot. DeleteSelectedDevices first maps old device indexes to new ones,
 * then erases, then passes the selection, the pending pairs and the queued messages through
 * Renumber, because they all name a device by its numbers. The returned result carries the same
 * map, so RenumberScanCursor can correct a cursor kept elsewhere.
 */
#include "app/device_commands.h"

#include <algorithm>

#include "comm/comm_context.h"
#include "comm/request_encoding.h"
#include "comm/send_engine.h"
#include "config/system_info.h"
#include "platform/codepage.h"

namespace sparvik {

// Only the size of start counts. On a collision the search jumps past the blocking tile instead of
// creeping along. With area {50, 62, 800, 456}, one tile {100, 100, 185, 144} and an 85 x 44
// start, the try at x = 54 collides, x becomes 185 + 4 = 189, and the result is {189, 66, 274,
// 110}.
std::optional<DeviceRect> PlaceNewDevice(const std::vector<DeviceRect>& tiles, DeviceRect start, const Rect& area) {
    // A tile stacked over another hides it and cannot be told apart from it;
    // the new one goes where it is seen whole.
    constexpr int kGap = 4;
    // The 64-bit sums keep extreme 32-bit coordinates from overflowing once sizes and gaps are
    // added.
    const int64_t w = int64_t{start.right} - start.left, h = int64_t{start.bottom} - start.top;
    if (w <= 0 || h <= 0) return std::nullopt;
    const int64_t left = int64_t{area.left} + kGap, top = int64_t{area.top} + kGap;
    const int64_t right = int64_t{area.right} - kGap, bottom = int64_t{area.bottom} - kGap;
    for (int64_t y = top; y + h <= bottom; y += kGap) {
        for (int64_t x = left; x + w <= right;) {
            // The tile in the way that reaches furthest right: the next try starts past it.
            int64_t past = -1;
            for (const DeviceRect& t : tiles) {
                // One side with the full gap is enough, and a distance of exactly 4 counts as
                // apart.
                const bool apart = x + w + kGap <= t.left || t.right + kGap <= x || y + h + kGap <= t.top ||
                                   t.bottom + kGap <= y;
                if (!apart) past = std::max(past, int64_t{t.right} + kGap);
            }
            if (past < 0)
                return DeviceRect{static_cast<int32_t>(x), static_cast<int32_t>(y), static_cast<int32_t>(x + w),
                                  static_cast<int32_t>(y + h)};
            // x + 1 makes x grow on every pass, so the inner loop ends whatever the tiles are.
            x = std::max(past, x + 1);
        }
    }
    return std::nullopt;
}

Rect TileArea(const Rect& layoutArea, const Rect& layoutBar) {
    return {layoutArea.left + layoutBar.Width(), layoutArea.top, layoutArea.right, layoutArea.bottom};
}

bool AddDevice(CSystemInfo& system, int layout, const Rect& layoutArea) {
    if (layout < 0 || static_cast<size_t>(layout) >= system.m_arrLayouts.size()) return false;
    CDeviceLayout& l = *system.m_arrLayouts[static_cast<size_t>(layout)];
    if (l.m_arrDevices.size() >= kMaxDevicesPerLayout) return false;
    auto r = std::make_unique<CDeviceInfo>();
    // Without a selection the new device keeps the rectangle and flag that CDeviceInfo starts
    // with.
    if (!system.m_arrSelected.empty()) {
        const uint16_t pair = system.m_arrSelected.back();
        const CDeviceInfo* t = system.GetDevice(CSystemInfo::PairLayout(pair), CSystemInfo::PairDevice(pair));
        r->m_rcPanel = t->m_rcPanel;
        r->m_bSmallPanel = t->m_bSmallPanel;
    }
    r->m_strName = r->m_bSmallPanel ? std::string() : Cp936(u8"新设备");
    std::vector<DeviceRect> tiles;
    tiles.reserve(l.m_arrDevices.size());
    for (const auto& d : l.m_arrDevices) tiles.push_back(d->m_rcPanel);
    // The place is found before the device is appended, so a full area leaves the layout
    // unchanged. layoutArea is used as it comes; the layout bar is not taken off here.
    const std::optional<DeviceRect> place = PlaceNewDevice(tiles, r->m_rcPanel, layoutArea);
    if (!place) return false;
    r->m_rcPanel = *place;
    l.m_arrDevices.push_back(std::move(r));
    return true;
}

Rect AdjustTrackerRect(Rect r, const Rect& last, const Rect& layoutArea, const Rect& layoutBar, bool addressedFullTile,
                       const DeviceRect& panel) {
    const Rect b{layoutArea.left + layoutBar.Width() + 4, layoutArea.top + 4, layoutArea.right - 4,
                 layoutArea.bottom - 4};
    // If the area is smaller than its margins, hi lies below lo; the inner max then makes the
    // result lo.
    auto clamp = [](int v, int lo, int hi) { return std::max(lo, std::min(v, std::max(lo, hi))); };
    r.left = clamp(r.left, b.left, b.right);
    r.right = clamp(r.right, b.left, b.right);
    r.top = clamp(r.top, b.top, b.bottom);
    r.bottom = clamp(r.bottom, b.top, b.bottom);
    // An edge that differs from last while its opposite does not is the dragged one, and it alone
    // gives way. A top dragged to 300 over a bottom of 260 stops at 256.
    if (r.top != last.top && r.bottom == last.bottom) r.top = std::min(r.top, r.bottom - 4);
    if (r.bottom != last.bottom && r.top == last.top) r.bottom = std::max(r.bottom, r.top + 4);
    if (r.left != last.left && r.right == last.right) r.left = std::min(r.left, r.right - 4);
    if (r.right != last.right && r.left == last.left) r.right = std::max(r.right, r.left + 4);
    if (addressedFullTile) {
        // An edge still at the panel's place is held and the opposite one moves. Top 250 and
        // bottom 260 with a panel top of 200 give a new top of 260 - 44 = 216.
        if (r.Height() < 44) {
            if (r.top == panel.top) r.bottom = r.top + 44;
            else r.top = r.bottom - 44;
        }
        if (r.Width() < 74) {
            if (r.left == panel.left) r.right = r.left + 74;
            else r.left = r.right - 74;
        }
    }
    return r;
}

int ScrollPageOffset(int s, int delta, int contentHeight, int visibleHeight) {
    if (delta > 0) {
        if (s < 0) s = std::min(0, s + delta);
    } else if (delta < 0) {
        // The lower limit shows the end of the content. With content 320 and visible 200, an
        // offset of -100 and a delta of -120 give max(-120, -220) = -120. Content that already
        // fits is left alone.
        if (visibleHeight - s < contentHeight) s = std::max(visibleHeight - contentHeight, s + delta);
    }
    return s;
}

int PageContentHeight(int stated, bool fitsByLayout, int pageHeight, int nominal) {
    if (stated > 0) return stated;
    return fitsByLayout ? pageHeight : nominal;
}

// The size test keeps a lone "/", so "//" becomes "/", and it also keeps back() off an empty
// string.
std::string FolderLinkPath(std::string path) {
    while (path.size() > 1 && path.back() == '/') path.pop_back();
    return path;
}

bool AddFolderLinkEntry(CSystemInfo& system, const std::string& folder) {
    const std::string path = FolderLinkPath(folder);
    // Stored paths are trimmed for the comparison as well, so an entry saved with a trailing '/'
    // still counts as the same folder.
    for (const ProgramFolderEntry& e : system.m_arrFolderLinks)
        if (FolderLinkPath(e.m_strPath) == path) return false;
    ProgramFolderEntry e;
    e.m_strName = Cp936(u8"我的程序");
    e.m_strPath = path;
    system.m_arrFolderLinks.push_back(e);
    return true;
}

// When the answer is false, neither argument has been changed.
bool DeleteDevicesResult::Renumber(int& layout, int& device) const {
    if (deleted == 0) return true;
    if (layout == fromLayout) {
        // The layout itself is gone, so even a negative device, which names no device of it, has
        // nowhere to go.
        if (removedLayout >= 0) return false;
        if (device < 0) return true;
        if (static_cast<size_t>(device) >= deviceMap.size() || deviceMap[static_cast<size_t>(device)] < 0)
            return false;
        device = deviceMap[static_cast<size_t>(device)];
    }
    if (removedLayout >= 0 && layout > removedLayout) --layout;
    return true;
}

DeleteDevicesResult DeleteSelectedDevices(CSystemInfo& system, int shownLayout,
                                          const std::function<void(CDeviceInfo&)>& destroyTile) {
    DeleteDevicesResult res;
    res.shownLayout = shownLayout;
    if (shownLayout < 0 || static_cast<size_t>(shownLayout) >= system.m_arrLayouts.size()) return res;
    res.fromLayout = shownLayout;
    auto& devices = system.m_arrLayouts[static_cast<size_t>(shownLayout)]->m_arrDevices;
    std::vector<int>& map = res.deviceMap;
    map.resize(devices.size());
    int next = 0;
    for (size_t i = 0; i < devices.size(); ++i) {
        const uint16_t pair = CSystemInfo::SelectedPair(shownLayout, static_cast<int>(i));
        const bool sel = std::find(system.m_arrSelected.begin(), system.m_arrSelected.end(), pair) !=
                         system.m_arrSelected.end();
        // With three devices and the middle one selected the map becomes {0, -1, 1}.
        map[i] = sel ? -1 : next++;
    }
    // Erasing from the back keeps the indexes still to be visited equal to those in the map.
    for (size_t i = devices.size(); i-- > 0;) {
        if (map[i] >= 0) continue;
        CDeviceInfo& d = *devices[i];
        if (destroyTile) destroyTile(d);
        d.m_queue.clear();
        devices.erase(devices.begin() + static_cast<std::ptrdiff_t>(i));
        ++res.deleted;
    }
    if (res.deleted == 0) return res;
    // The last remaining layout stays even when it is empty.
    if (devices.empty() && system.m_arrLayouts.size() > 1) {
        res.removedLayout = shownLayout;
        system.m_arrLayouts.erase(system.m_arrLayouts.begin() + shownLayout);
        res.layoutRemoved = true;
        // The following layout has moved into the removed one's number; only when there was none
        // does the view step back by one.
        if (static_cast<size_t>(shownLayout) >= system.m_arrLayouts.size()) res.shownLayout = shownLayout - 1;
    }
    auto renumberPairs = [&](std::vector<uint16_t>& pairs) {
        std::vector<uint16_t> kept;
        for (uint16_t p : pairs) {
            int l = CSystemInfo::PairLayout(p), d = CSystemInfo::PairDevice(p);
            if (res.Renumber(l, d)) kept.push_back(CSystemInfo::SelectedPair(l, d));
        }
        pairs = std::move(kept);
    };
    renumberPairs(system.m_arrSelected);
    renumberPairs(system.g_pendingDevices);
    auto renumberItems = [&](std::vector<CMessageItem>& items) {
        std::vector<CMessageItem> kept;
        for (CMessageItem& it : items) {
            int l = it.m_nLayout, d = it.m_nDevice;
            if (!res.Renumber(l, d)) continue;
            it.m_nLayout = l;
            it.m_nDevice = d;
            kept.push_back(std::move(it));
        }
        items = std::move(kept);
    };
    renumberItems(system.g_wireQueue);
    // The surviving devices' own queues carry layout and device numbers too, also in the other
    // layouts, which may have moved up.
    for (auto& layout : system.m_arrLayouts)
        for (auto& d : layout->m_arrDevices) renumberItems(d->m_queue);
    return res;
}

void RenumberScanCursor(const DeleteDevicesResult& r, int& layout, int& device, int layoutCount) {
    int l = layout, d = device;
    if (!r.Renumber(l, d)) {
        // The survivors before the old position are counted, which gives the index of the device
        // that followed the deleted one. If the deleted one was the last, this is one past the
        // last survivor. For a removed layout the count stays 0.
        l = layout;
        d = 0;
        if (r.removedLayout < 0)
            for (int i = 0; i < device && static_cast<size_t>(i) < r.deviceMap.size(); ++i)
                if (r.deviceMap[static_cast<size_t>(i)] >= 0) ++d;
    }
    if (l >= layoutCount) l = d = 0;
    layout = l;
    device = d;
}

int AddLayout(CSystemInfo& system, int layoutBarHeight) {
    // The division rounds down: a bar height of 59 allows two layouts, 60 allows three.
    if (static_cast<int>(system.m_arrLayouts.size()) >= layoutBarHeight / 20) return -1;
    if (system.m_arrLayouts.size() >= CDeviceLayout::kMaxLayouts) return -1;
    auto layout = std::make_unique<CDeviceLayout>();
    layout->m_strName = Cp936(u8"新布局");
    auto d = std::make_unique<CDeviceInfo>();
    d->m_strName = Cp936(u8"新设备");
    d->m_nAddress = kNoAddress;
    layout->m_arrDevices.push_back(std::move(d));
    system.m_arrLayouts.push_back(std::move(layout));
    return static_cast<int>(system.m_arrLayouts.size()) - 1;
}

}  // namespace sparvik
