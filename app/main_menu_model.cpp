/*
 * Builds the main menu as plain data and answers questions about the selected devices, from the
 * configuration and a callback that reports a tile's serial state. The menu builder reads nothing
 * but the state it is given, including whether an upload is offered. The functions that walk the
 * selection skip pairs that no longer name a real device, so a stale selection does no harm to
 * them. Only NudgeTiles changes the configuration: it moves or resizes the selected panels by one
 * pixel a call.
 */
#include "app/main_menu_model.h"

#include <QtCore/qnamespace.h>

#include <algorithm>

#include "config/device_info.h"
#include "config/device_task.h"
#include "config/system_info.h"

namespace sparvik {
namespace {

MainMenuItem Item(int id, const char* text, bool enabled = true) {
    MainMenuItem m;
    m.id = id;
    m.text = text;
    m.enabled = enabled;
    return m;
}

MainMenuItem Check(int id, const char* text, bool checked, bool enabled = true) {
    MainMenuItem m = Item(id, text, enabled);
    m.checkable = true;
    m.checked = checked;
    return m;
}

MainMenuItem Popup(const char* text, std::vector<MainMenuItem> items, bool enabled = true) {
    MainMenuItem m;
    m.text = text;
    m.enabled = enabled;
    m.submenu = std::move(items);
    return m;
}

// An item with no field set stands for the dividing line.
MainMenuItem Separator() { return MainMenuItem{}; }

// Selected pairs that still name a device of the configuration.
template <typename F>
bool AnySelected(const CSystemInfo& system, F&& test) {
    // Stops at the first device that passes, so a test with side effects may not see the whole
    // selection. IsRealDevice has to come before GetDevice, whose result is dereferenced.
    for (uint16_t p : system.m_arrSelected) {
        const int l = CSystemInfo::PairLayout(p), d = CSystemInfo::PairDevice(p);
        if (!system.IsRealDevice(l, d)) continue;
        if (test(*system.GetDevice(l, d), l, d)) return true;
    }
    return false;
}

// The callback may be empty. The -1 returned then equals neither state 7 nor 8, but it does count
// as below 7 in CheckSelectionLink.
int SerialState(const TileSerialState& serial, int l, int d) { return serial ? serial(l, d) : -1; }

}  // namespace

std::vector<MainMenuItem> BuildMainMenuModel(const MainMenuState& s) {
    // The work mode is locked: the transfer and layout commands are greyed
    // here and reached through the buttons and tiles.
    std::vector<MainMenuItem> m;
    m.push_back(Item(ID_SEND_TO_TRANSMITTER, "发送程序到传送器", false));
    m.push_back(Popup("发送局部选择代码",
                      {Item(ID_SEND_PARTIAL_TRANSMITTER, "到传送器"), Item(ID_SEND_PARTIAL_CONTROLLER, "到数控端")}, false));
    m.push_back(Popup("发送删除暂停代码",
                      {Item(ID_SEND_NO_PAUSE_TRANSMITTER, "到传送器"), Item(ID_SEND_NO_PAUSE_CONTROLLER, "到数控端")}, false));
    m.push_back(Item(ID_SEND_DIRECT, "直接发送到数控端", false));
    // Left out when not offered, unlike the commands around it, which stay in the menu greyed.
    if (s.uploadOffered) m.push_back(Item(ID_UPLOAD_REQUEST, "请求上传程序"));
    m.push_back(Item(ID_CANCEL_TRANSFER, "取消程序传送", s.transferUnderWay));
    m.push_back(Separator());
    // The edit mode of the tiles and layouts is entered and left here;
    // devices and layouts are added and removed only in it.
    const bool edit = s.layoutEditMode;
    m.push_back(Popup("模式切换", {Check(ID_MODE_WORK, "工作模式", !edit), Check(ID_MODE_EDIT, "编辑模式", edit)}));
    m.push_back(Check(ID_MODE_LOCK, "工作方式锁定", !edit, false));
    m.push_back(Separator());
    m.push_back(Item(ID_ADD_DEVICE, "添加设备", edit));
    m.push_back(Item(ID_DELETE_DEVICE, "删除设备", edit && s.anySelected));
    m.push_back(Item(ID_DEVICE_SETTINGS, "设置设备参数..."));
    m.push_back(Separator());
    m.push_back(Item(ID_ADD_LAYOUT, "增加布局", edit));
    m.push_back(Separator());
    m.push_back(Item(ID_ADD_TO_MY_PROGRAMS, "添加到我的程序", s.treeItemBelowMyComputer));
    m.push_back(Separator());
    m.push_back(Popup("程序显示方式",
                      {Check(ID_SHOW_PROGRAM, "显示程序", !s.showGraphics), Check(ID_SHOW_GRAPHICS, "显示图形", s.showGraphics)},
                      false));
    m.push_back(Separator());
    m.push_back(Item(32774, "系统参数设置..."));
    m.push_back(Separator());
    // The mode numbers do not follow the menu order: details is 1 but stands last.
    m.push_back(Popup("文件排列方式", {Check(ID_VIEW_LARGE_ICONS, "大缩略图", s.fileViewMode == 0),
                                        Check(ID_VIEW_SMALL_ICONS, "小缩略图", s.fileViewMode == 2),
                                        Check(ID_VIEW_LIST, "列    表", s.fileViewMode == 3),
                                        Check(ID_VIEW_DETAILS, "详细资料", s.fileViewMode == 1)}));
    // The two flags have four combinations, one for each entry, so exactly one is ticked.
    m.push_back(Popup("文件排序方式",
                      {Check(ID_SORT_NAME_UP, "按名称顺序排列", s.sortByName && s.sortAscending),
                       Check(ID_SORT_NAME_DOWN, "按名称倒序排列", s.sortByName && !s.sortAscending),
                       Check(ID_SORT_TIME_UP, "按时间顺序排列", !s.sortByName && s.sortAscending),
                       Check(ID_SORT_TIME_DOWN, "按时间倒序排列", !s.sortByName && !s.sortAscending)}));
    if (s.inFileList) {
        m.push_back(Separator());
        if (s.rowClicked) {
            m.push_back(Item(ID_COPY_FILE, "复制文件"));
            m.push_back(Item(ID_CUT_FILE, "剪切文件"));
            m.push_back(Item(ID_DELETE_FILE, "删除文件"));
        } else {
            m.push_back(Item(ID_PASTE_FILE, "粘贴文件", s.clipboardPasteable));
        }
    }
    // Both branches use the same command id, for saving in the code box and for the tool path
    // demonstration in the preview. They exclude each other, so the id appears at most once, but
    // whoever handles it has to know which place was clicked.
    if (s.fileNameSet && s.codeBoxVisible) {
        if (s.inCodeBox) {
            m.push_back(Separator());
            if (!s.fileIsQtk) m.push_back(Item(ID_SAVE_OR_DEMO, "保存程序文件"));
        } else if (s.inPreview) {
            m.push_back(Item(ID_SAVE_OR_DEMO, "刀路轨迹演示"));
        }
    }
    return m;
}

bool UploadRequestOffered(const CSystemInfo& system, const TileSerialState& serial, int x, int y) {
    int found = 0;
    int fl = -1, fd = -1;
    for (uint16_t p : system.m_arrSelected) {
        const int l = CSystemInfo::PairLayout(p), d = CSystemInfo::PairDevice(p);
        if (!system.IsRealDevice(l, d)) continue;
        ++found;
        fl = l;
        fd = d;
    }
    // With nothing real selected fl and fd are still -1, so this return also keeps them away from
    // GetDevice.
    if (found != 1) return false;
    const CDeviceInfo& d = *system.GetDevice(fl, fd);
    // Serial DNC needs controller version 2 or later; a local serial port must be in state 7
    // exactly. Either way the device also needs the XON flag or some start characters.
    const bool canAsk = (d.m_nTransferMode == kTransferSerialDnc && d.m_nControllerVersion >= 2) ||
                        (d.m_nTransferMode == kTransferLocalSerial && SerialState(serial, fl, fd) == 7);
    if (!canAsk || (!d.m_bRecvSendXon && d.m_strRecvStartChars.empty())) return false;
    // The point must be in the same coordinates as the panel. The right and bottom edges are
    // exclusive.
    const Rect tile{d.m_rcPanel.left, d.m_rcPanel.top, d.m_rcPanel.right, d.m_rcPanel.bottom};
    return tile.Contains(x, y);
}

bool IsSelectionBusy(const CSystemInfo& system, const TileSerialState& serial) {
    // Records whether a real device was reached at all, since AnySelected returns false both for
    // an idle selection and for an empty one. The empty one is reported as busy.
    bool any = false;
    const bool busy = AnySelected(system, [&](const CDeviceInfo& d, int l, int dev) {
        any = true;
        if (IsWirelessMode(d.m_nTransferMode) && IsWireCodeCapable(d)) {
            if (d.m_bDirectRunning) return true;
            // A queued item counts only if it carries this device's own layout and number; items
            // for another pair are passed over.
            for (const CMessageItem& item : d.m_queue)
                if ((item.m_nCode == 105 || item.m_nCode == 130) && item.m_nLayout == l && item.m_nDevice == dev)
                    return true;
        }
        return d.m_nTransferMode == kTransferLocalSerial && SerialState(serial, l, dev) == 8;
    });
    return busy || !any;
}

bool CheckSelectionLink(const CSystemInfo& system, const TileSerialState& serial) {
    const bool extended = system.IsExtendedLink() != 0;
    // True as soon as one device matches. A wireless device matches unless it is wire code capable
    // and the link is extended; FTP matches regardless of state; a local serial port matches below
    // state 7. An empty selection gives false.
    return AnySelected(system, [&](const CDeviceInfo& d, int l, int dev) {
        if (IsWirelessMode(d.m_nTransferMode)) return !(IsWireCodeCapable(d) && extended);
        if (d.m_nTransferMode == kTransferFtp) return true;
        return d.m_nTransferMode == kTransferLocalSerial && SerialState(serial, l, dev) < 7;
    });
}

std::vector<Rect> NudgeTiles(CSystemInfo& system, const Rect& layoutArea, const NudgeKeys& k) {
    // Leaves out the 50 pixel layout bar on the left and a margin of 5 all round: {50, 62, 468,
    // 456} becomes {105, 67, 463, 451}.
    const Rect A{layoutArea.left + 50 + 5, layoutArea.top + 5, layoutArea.right - 5, layoutArea.bottom - 5};
    // The selection's bounds are taken once, so that the whole selection
    // moves together or not at all.
    const int minLeft = system.SelectedPanelsLeft(), minTop = system.SelectedPanelsTop();
    const int maxRight = system.SelectedPanelsRight(), maxBottom = system.SelectedPanelsBottom();
    std::vector<Rect> before;
    for (uint16_t p : system.m_arrSelected) {
        const int l = CSystemInfo::PairLayout(p), dv = CSystemInfo::PairDevice(p);
        if (!system.IsRealDevice(l, dv)) continue;
        DeviceRect& r = system.GetDevice(l, dv)->m_rcPanel;
        // Taken before the change, because r refers to the stored panel itself. Each real device
        // adds an entry, even if its panel then stays put.
        before.push_back({r.left, r.top, r.right, r.bottom});
        const int w = r.right - r.left, h = r.bottom - r.top;
        // Left Shift works on the left or top edge alone, right Shift on the right or bottom edge,
        // and no Shift moves both. For a tile from 110 to 150 the Left key gives 109 to 149, with
        // left Shift 109 to 150, with right Shift 110 to 149.
        switch (k.key) {
            case Qt::Key_Left:
                if (k.rightShift) {
                    // Shrinking stops at a width of 4 and is decided for each tile by its own
                    // size, while moving and growing depend on the bounds of the whole selection.
                    if (w >= 5) --r.right;
                } else if (minLeft > A.left) {
                    --r.left;
                    if (!k.leftShift) --r.right;
                }
                break;
            case Qt::Key_Up:
                if (k.rightShift) {
                    if (h >= 5) --r.bottom;
                } else if (minTop > A.top) {
                    --r.top;
                    if (!k.leftShift) --r.bottom;
                }
                break;
            case Qt::Key_Right:
                // Here left Shift is tested first, where Left and Up test right Shift first, so
                // holding both shrinks the tile with any of the four keys.
                if (k.leftShift) {
                    if (w > 4) ++r.left;
                } else if (maxRight < A.right) {
                    ++r.right;
                    if (!k.rightShift) ++r.left;
                }
                break;
            case Qt::Key_Down:
                if (k.leftShift) {
                    if (h > 4) ++r.top;
                } else if (maxBottom < A.bottom) {
                    ++r.bottom;
                    if (!k.rightShift) ++r.top;
                }
                break;
            default:
                break;
        }
    }
    return before;
}

}  // namespace sparvik
