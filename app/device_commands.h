// The main window's commands on the devices of the configuration, in the
// form that needs no window: where a new device's tile goes, the rules of
// the rubber frame, page scrolling by the wheel, folder links, the
// edit-mode delete and new layouts.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "app/main_layout.h"
#include "config/device_info.h"

namespace sparvik {

class CSystemInfo;

// No layout holds more devices: the selected pairs are stored as bytes.
inline constexpr size_t kMaxDevicesPerLayout = 255;

// The tile rectangle of a new device: the size of start, in the first free
// place of the area (row by row from its top left, 4 pixels in from its
// edges) that keeps 4 pixels from every tile; none when no place is free.
std::optional<DeviceRect> PlaceNewDevice(const std::vector<DeviceRect>& tiles, DeviceRect start, const Rect& area);

// Where the edit mode shows the tiles: the layout area right of the layout
// bar. New tiles, dragged tiles and the frame of a chosen tile keep 4
// pixels inside it.
Rect TileArea(const Rect& layoutArea, const Rect& layoutBar);

// Appends a new device to the layout (template: the last selected device);
// false when nothing was added (no such layout, full, or no room).
bool AddDevice(CSystemInfo& system, int layout, const Rect& layoutArea);

// The rubber frame's rectangle while the user drags it: inside the layout
// area right of the layout bar less 4 pixels, edges 4 pixels apart, and the
// tile of an addressed device at least 74 x 44 unless it is small.
Rect AdjustTrackerRect(Rect r, const Rect& lastAccepted, const Rect& layoutArea, const Rect& layoutBar,
                       bool addressedFullTile, const DeviceRect& panel);

// Page scrolling by the wheel: s the page's offset (<= 0), delta the
// wheel's (up > 0), content and visible heights; the new offset.
int ScrollPageOffset(int s, int delta, int contentHeight, int visibleHeight);
inline constexpr int kPageContentHeight = 320;
inline constexpr int kAuxPageContentHeight = 312;
inline constexpr int kPageVisibleMargin = 61;
// The content height the wheel scrolls over: a page that states the height of
// its controls ("contentHeight" > 0) scrolls over that, a page whose layout
// fits its content to it has nothing to scroll, any other page keeps the
// nominal height.
int PageContentHeight(int stated, bool fitsByLayout, int pageHeight, int nominal);

// A folder as a program-folder link: without a trailing '/' except "/".
std::string FolderLinkPath(std::string path);
// False when the configuration already links this folder (exact compare).
bool AddFolderLinkEntry(CSystemInfo& system, const std::string& folder);

// The layout edit mode's delete of the selected devices of the shown
// layout. Whole pairs are compared; the devices' queue entries in flight
// and pending go, later devices and layouts are renumbered in the
// selection and the queues; an emptied layout goes when others remain.
// destroyTile runs for each device before its record goes. Returns the
// layout to show afterwards.
struct DeleteDevicesResult {
    int shownLayout = 0;
    int deleted = 0;
    bool layoutRemoved = false;
    // What the delete did to the indexes, for everything else that keeps a
    // device by its (layout, device): the layout the devices went from, its
    // old device index -> new one (-1 deleted), the layout removed (or -1).
    int fromLayout = -1;
    std::vector<int> deviceMap;
    int removedLayout = -1;
    // Moves an old (layout, device) to its new one; false when that device
    // is gone. A negative device (none of the layout) keeps its number.
    bool Renumber(int& layout, int& device) const;
};
DeleteDevicesResult DeleteSelectedDevices(CSystemInfo& system, int shownLayout,
                                          const std::function<void(CDeviceInfo&)>& destroyTile);
// The send engine's scan cursor after a delete: on its device's new place,
// or on the device that took a deleted one's place (the first of the layout
// that took a removed layout's place), and on the first layout when its
// layout is gone from the end.
void RenumberScanCursor(const DeleteDevicesResult& r, int& layout, int& device, int layoutCount);

// Menu 1076 "增加布局": a layout "新布局" with one device "新设备" without
// an address, while fewer than barHeight / 20 layouts exist; its index or -1.
int AddLayout(CSystemInfo& system, int layoutBarHeight);

}  // namespace sparvik
