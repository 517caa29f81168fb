#include "app/device_commands.h"

#include <gtest/gtest.h>

#include <map>

#include "comm/request_encoding.h"
#include "comm/send_engine.h"
#include "comm/system_comm_context.h"
#include "config/system_info.h"

namespace sparvik {
namespace {

constexpr Rect kArea{50, 62, 800, 456};

// A new tile goes where it is seen whole: never over another tile, inside
// the area, the first free place row by row.
TEST(AddDevice, PlacementFindsFreeSpaceInsideTheArea) {
    const DeviceRect t{100, 100, 185, 144};  // 85 x 44
    const auto size = [](const DeviceRect& r) { return std::pair(r.right - r.left, r.bottom - r.top); };
    const auto apart = [](const DeviceRect& a, const DeviceRect& b) {
        return a.right + 4 <= b.left || b.right + 4 <= a.left || a.bottom + 4 <= b.top || b.bottom + 4 <= a.top;
    };
    struct Case {
        std::vector<DeviceRect> tiles;
        DeviceRect expected;
    } cases[] = {
        {{}, {54, 66, 139, 110}},
        // The first tile at the area's top left: the new one beside it.
        {{{54, 66, 139, 110}}, {143, 66, 228, 110}},
        // The template's own place is taken: not 4 pixels over it.
        {{t}, {189, 66, 274, 110}},
        // A row full up to the right edge: the next row below the tallest.
        {{{54, 66, 796, 110}}, {54, 114, 139, 158}},
    };
    for (const Case& c : cases) {
        const auto place = PlaceNewDevice(c.tiles, t, kArea);
        ASSERT_TRUE(place);
        EXPECT_EQ(*place, c.expected);
        EXPECT_EQ(size(*place), size(t));
        for (const DeviceRect& other : c.tiles) EXPECT_TRUE(apart(*place, other));
        EXPECT_GE(place->left, kArea.left + 4);
        EXPECT_LE(place->bottom, kArea.bottom - 4);
    }
    // No room anywhere, or an area smaller than the tile: none.
    EXPECT_FALSE(PlaceNewDevice({{kArea.left, kArea.top, kArea.right, kArea.bottom}}, t, kArea));
    EXPECT_FALSE(PlaceNewDevice({}, t, {0, 0, 80, 40}));
    // A layout filled tile by tile: every new one apart from all the others.
    std::vector<DeviceRect> tiles;
    while (auto p = PlaceNewDevice(tiles, t, kArea)) {
        for (const DeviceRect& other : tiles) ASSERT_TRUE(apart(*p, other));
        tiles.push_back(*p);
        ASSERT_LT(tiles.size(), 200u);
    }
    EXPECT_EQ(tiles.size(), size_t((750 - 8 + 4) / 89) * size_t((394 - 8 + 4) / 48));
}

TEST(AddDevice, TemplateIsTheLastSelectedDevice) {
    CSystemInfo sys;
    sys.SetDefaults();
    auto& devs = sys.m_arrLayouts[0]->m_arrDevices;
    devs.push_back(std::make_unique<CDeviceInfo>());
    devs[0]->m_rcPanel = {100, 100, 185, 144};
    devs[1]->m_rcPanel = {300, 100, 340, 120};
    devs[1]->m_bSmallPanel = 1;
    sys.m_arrSelected = {CSystemInfo::SelectedPair(0, 0), CSystemInfo::SelectedPair(0, 1)};
    ASSERT_TRUE(AddDevice(sys, 0, kArea));
    ASSERT_EQ(devs.size(), 3u);
    EXPECT_EQ(devs[2]->m_rcPanel, (DeviceRect{54, 66, 94, 86}));  // the template's size, in free space
    EXPECT_EQ(devs[2]->m_bSmallPanel, 1);
    EXPECT_EQ(devs[2]->m_strName, "");  // a small tile has no name

    sys.m_arrSelected = {CSystemInfo::SelectedPair(0, 0)};
    ASSERT_TRUE(AddDevice(sys, 0, kArea));
    EXPECT_EQ(devs[3]->m_strName, Cp936(u8"新设备"));
    EXPECT_EQ(devs[3]->m_rcPanel, (DeviceRect{189, 66, 274, 110}));

    sys.m_arrSelected.clear();
    while (devs.size() < kMaxDevicesPerLayout) devs.push_back(std::make_unique<CDeviceInfo>());
    EXPECT_FALSE(AddDevice(sys, 0, {0, 0, 100000, 100000}));  // 255 devices fill a layout
    EXPECT_FALSE(AddDevice(sys, 5, kArea));
}

TEST(RubberTracker, EdgesAndMinimumTile) {
    const Rect bar{50, 62, 100, 456};  // 50 wide
    const Rect last{200, 200, 300, 260};
    const DeviceRect panel{200, 200, 300, 260};
    const struct {
        Rect in;
        bool addressed;
        Rect out;
        const char* why;
    } cases[] = {
        {{200, 300, 300, 260}, false, {200, 256, 300, 260}, "top past the bottom stops 4 above"},
        {{200, 200, 300, 100}, false, {200, 200, 300, 204}, "bottom past the top"},
        {{350, 200, 300, 260}, false, {296, 200, 300, 260}, "left past the right"},
        {{0, 0, 300, 260}, false, {104, 66, 300, 260}, "bounds: right of the bar, 4 inside"},
        {{200, 200, 900, 900}, false, {200, 200, 796, 452}, "bounds right and bottom"},
        {{200, 250, 300, 260}, true, {200, 216, 300, 260}, "addressed: 44 high, growing upwards"},
        {{200, 200, 300, 210}, true, {200, 200, 300, 244}, "addressed: 44 high, growing downwards"},
        {{200, 200, 230, 260}, true, {200, 200, 274, 260}, "addressed: 74 wide, growing right"},
        {{280, 200, 300, 260}, true, {226, 200, 300, 260}, "addressed: 74 wide, growing left"},
        {{200, 250, 300, 260}, false, {200, 250, 300, 260}, "small or unaddressed: no minimum"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(AdjustTrackerRect(c.in, last, kArea, bar, c.addressed, panel), c.out) << c.why;
}

TEST(PageScroll, WheelMovesWithinTheContent) {
    const int c = kPageContentHeight;
    EXPECT_EQ(ScrollPageOffset(0, -120, c, c), 0);         // area = page + 61: nothing to scroll
    EXPECT_EQ(ScrollPageOffset(0, -120, c, 200), -120);
    EXPECT_EQ(ScrollPageOffset(-100, -120, c, 200), -120);  // at most to h - c
    EXPECT_EQ(ScrollPageOffset(-120, -120, c, 200), -120);
    EXPECT_EQ(ScrollPageOffset(-100, 120, c, 200), 0);
    EXPECT_EQ(ScrollPageOffset(-120, 60, c, 200), -60);
    EXPECT_EQ(ScrollPageOffset(0, 120, c, 200), 0);
}

TEST(FolderLinks, TrailingSlashAndExactDuplicates) {
    EXPECT_EQ(FolderLinkPath("/home/a/"), "/home/a");
    EXPECT_EQ(FolderLinkPath("/home/a//"), "/home/a");
    EXPECT_EQ(FolderLinkPath("/"), "/");
    CSystemInfo sys;
    sys.m_arrFolderLinks.clear();
    EXPECT_TRUE(AddFolderLinkEntry(sys, "/w/Progs/"));
    EXPECT_FALSE(AddFolderLinkEntry(sys, "/w/Progs"));
    EXPECT_TRUE(AddFolderLinkEntry(sys, "/w/progs"));  // another folder on this system
    ASSERT_EQ(sys.m_arrFolderLinks.size(), 2u);
    EXPECT_EQ(sys.m_arrFolderLinks[0].m_strName, Cp936(u8"我的程序"));
    EXPECT_EQ(sys.m_arrFolderLinks[0].m_strPath, "/w/Progs");
}

CMessageItem Item(int layout, int device, uint8_t code) {
    CMessageItem it;
    it.m_nLayout = layout;
    it.m_nDevice = device;
    it.m_nCode = code;
    return it;
}


// An old (layout, device) after the delete: kept at (newLayout, newDevice), or gone.
void CheckRenumber(const DeleteDevicesResult& r, int layout, int device, bool kept, int newLayout, int newDevice) {
    SCOPED_TRACE(std::to_string(layout) + "," + std::to_string(device));
    int l = layout, d = device;
    ASSERT_EQ(r.Renumber(l, d), kept);
    if (kept) {
        EXPECT_EQ(l, newLayout);
        EXPECT_EQ(d, newDevice);
    }
}

TEST(EditModeDelete, WholePairsRenumberingAndQueues) {
    CSystemInfo sys;
    sys.SetDefaults();
    auto l2 = std::make_unique<CDeviceLayout>();
    sys.m_arrLayouts.push_back(std::move(l2));
    for (int l = 0; l < 2; ++l) {
        auto& devs = sys.m_arrLayouts[static_cast<size_t>(l)]->m_arrDevices;
        devs.clear();
        for (int d = 0; d < 3; ++d) {
            devs.push_back(std::make_unique<CDeviceInfo>());
            devs.back()->m_strName = std::to_string(l) + "-" + std::to_string(d);
        }
    }
    // Device 1 of layout 0 is selected, and device 2 of layout 1: the same
    // index elsewhere must not delete device 2 of the shown layout.
    sys.m_arrSelected = {CSystemInfo::SelectedPair(0, 1), CSystemInfo::SelectedPair(1, 0)};
    sys.g_wireQueue = {Item(0, 1, 105), Item(0, 2, 103), Item(1, 0, 103), Item(-1, -1, 100)};
    sys.g_pendingDevices = {CSystemInfo::SelectedPair(0, 1), CSystemInfo::SelectedPair(0, 2)};
    sys.m_arrLayouts[0]->m_arrDevices[2]->m_queue = {Item(0, 2, 119)};
    std::vector<std::string> destroyed;
    const DeleteDevicesResult r =
        DeleteSelectedDevices(sys, 0, [&](CDeviceInfo& d) { destroyed.push_back(d.m_strName); });
    EXPECT_EQ(r.deleted, 1);
    EXPECT_EQ(destroyed, std::vector<std::string>{"0-1"});
    const auto& devs = sys.m_arrLayouts[0]->m_arrDevices;
    ASSERT_EQ(devs.size(), 2u);
    EXPECT_EQ(devs[1]->m_strName, "0-2");
    EXPECT_EQ(sys.m_arrSelected, std::vector<uint16_t>{CSystemInfo::SelectedPair(1, 0)});
    ASSERT_EQ(sys.g_wireQueue.size(), 3u);
    EXPECT_EQ(sys.g_wireQueue[0].m_nDevice, 1);  // was device 2
    EXPECT_EQ(sys.g_wireQueue[1].m_nLayout, 1);
    EXPECT_EQ(sys.g_wireQueue[2].m_nLayout, -1);  // the controller's own item stays
    EXPECT_EQ(sys.g_pendingDevices, std::vector<uint16_t>{CSystemInfo::SelectedPair(0, 1)});
    EXPECT_EQ(devs[1]->m_queue.at(0).m_nDevice, 1);
    // The same renumbering for everything else kept by (layout, device):
    // tiles, serial ports, clocks, the current device.
    struct Case {
        int layout, device;
        bool kept;
        int newLayout, newDevice;
    };
    for (const Case& c : {Case{0, 0, true, 0, 0}, Case{0, 1, false, 0, 1}, Case{0, 2, true, 0, 1},
                          Case{0, 3, false, 0, 3}, Case{0, -1, true, 0, -1}, Case{1, 2, true, 1, 2},
                          Case{-1, -1, true, -1, -1}}) {
        CheckRenumber(r, c.layout, c.device, c.kept, c.newLayout, c.newDevice);
    }

    // Emptying layout 0 removes it; layout 1 becomes 0 everywhere.
    sys.m_arrSelected = {CSystemInfo::SelectedPair(0, 0), CSystemInfo::SelectedPair(0, 1),
                         CSystemInfo::SelectedPair(1, 2)};
    const DeleteDevicesResult r2 = DeleteSelectedDevices(sys, 0, {});
    EXPECT_TRUE(r2.layoutRemoved);
    EXPECT_EQ(r2.shownLayout, 0);
    ASSERT_EQ(sys.m_arrLayouts.size(), 1u);
    EXPECT_EQ(sys.m_arrSelected, std::vector<uint16_t>{CSystemInfo::SelectedPair(0, 2)});
    EXPECT_EQ(sys.g_wireQueue[0].m_nLayout, 0);  // the layout-1 item
    // The send engine's scan goes on where it was, after a deleted device
    // with the one that took its place, after the removed layout with the
    // one that took its place or the first.
    struct Cursor {
        int layout, device, layoutCount, newLayout, newDevice;
    };
    for (const Cursor& c : {Cursor{0, 2, 2, 0, 1}, Cursor{0, 1, 2, 0, 1}, Cursor{1, 2, 2, 1, 2}}) {
        int l = c.layout, d = c.device;
        RenumberScanCursor(r, l, d, c.layoutCount);
        EXPECT_EQ(std::make_pair(l, d), std::make_pair(c.newLayout, c.newDevice)) << c.layout << "," << c.device;
    }
    for (const Cursor& c : {Cursor{0, 1, 1, 0, 0}, Cursor{1, 2, 1, 0, 2}, Cursor{1, 0, 1, 0, 0}}) {
        int l = c.layout, d = c.device;
        RenumberScanCursor(r2, l, d, c.layoutCount);
        EXPECT_EQ(std::make_pair(l, d), std::make_pair(c.newLayout, c.newDevice)) << c.layout << "," << c.device;
    }
    // Nothing of the removed layout is kept; the later layout moves up.
    for (const Case& c : {Case{0, 0, false, 0, 0}, Case{0, -1, false, 0, 0}, Case{1, 2, true, 0, 2},
                          Case{2, 0, true, 1, 0}}) {
        CheckRenumber(r2, c.layout, c.device, c.kept, c.newLayout, c.newDevice);
    }
    // The last layout is never removed; deleting the shown last layout shows the one before.
    const DeleteDevicesResult r3 = DeleteSelectedDevices(sys, 0, {});
    EXPECT_FALSE(r3.layoutRemoved);
    // A device before the deleted one keeps its index.
    int l = 0, d = 1;
    EXPECT_TRUE(r3.Renumber(l, d));
    EXPECT_EQ(std::make_pair(l, d), std::make_pair(0, 1));
    EXPECT_EQ(sys.m_arrLayouts[0]->m_arrDevices.size(), 2u);
}

TEST(EditModeAddLayout, OneCellPerTwentyPixels) {
    CSystemInfo sys;
    sys.m_arrLayouts.resize(1);
    sys.m_arrLayouts[0] = std::make_unique<CDeviceLayout>();
    EXPECT_EQ(AddLayout(sys, 40), 1);
    EXPECT_EQ(sys.m_arrLayouts[1]->m_strName, Cp936(u8"新布局"));
    ASSERT_EQ(sys.m_arrLayouts[1]->m_arrDevices.size(), 1u);
    EXPECT_EQ(sys.m_arrLayouts[1]->m_arrDevices[0]->m_strName, Cp936(u8"新设备"));
    EXPECT_EQ(sys.m_arrLayouts[1]->m_arrDevices[0]->m_nAddress, kNoAddress);
    EXPECT_EQ(AddLayout(sys, 40), -1);  // two cells, two layouts
    EXPECT_EQ(AddLayout(sys, 59), -1);
    EXPECT_EQ(AddLayout(sys, 60), 2);
}

}  // namespace
}  // namespace sparvik
