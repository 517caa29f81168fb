/*
 * Checks the menu model and the selection helpers as plain data, with no window. The menu tests
 * fill a MainMenuState, build the model from it and look items up by their visible text, so a
 * changed label breaks them as much as changed logic. The SelectionTests fixture works on a real
 * CSystemInfo whose devices are edited in place, together with one fake serial state. Steps within
 * a test build on each other: fields set for one expectation stay set for the next unless they are
 * overwritten.
 */
#include "app/main_menu_model.h"

#include <gtest/gtest.h>

#include <QtCore/qnamespace.h>

#include "config/device_info.h"
#include "config/system_info.h"

using namespace sparvik;

namespace {

// Searches depth first, so an item in a pop-up is found as easily as a top-level one, and the
// first match wins. The pointer refers into the vector passed in: a result from a temporary model
// may be used only within the same full expression.
const MainMenuItem* Find(const std::vector<MainMenuItem>& items, const std::string& text) {
    for (const MainMenuItem& i : items) {
        if (i.text == text) return &i;
        if (const MainMenuItem* sub = Find(i.submenu, text)) return sub;
    }
    return nullptr;
}

// Pop-ups appear by their own text and are not entered. Separators become "-" so that an expected
// tail can spell them out.
std::vector<std::string> TopTexts(const std::vector<MainMenuItem>& items) {
    std::vector<std::string> t;
    for (const MainMenuItem& i : items) t.push_back(i.IsSeparator() ? "-" : i.text);
    return t;
}

}  // namespace

TEST(MainMenuModel, FileCommandsByPlaceOfTheClick) {
    // Copy, cut and delete need a row under the click, paste needs free space in the list. The
    // first case shows that a pasteable clipboard alone adds nothing outside the list; the last
    // two differ in the clipboard, which greys paste but does not remove it.
    const struct {
        bool inList, row, paste;
        std::vector<std::string> shown, hidden;
        bool pasteEnabled;
    } cases[] = {
        {false, false, true, {}, {"复制文件", "剪切文件", "粘贴文件", "删除文件"}, false},
        {true, true, true, {"复制文件", "剪切文件", "删除文件"}, {"粘贴文件"}, false},
        {true, false, false, {"粘贴文件"}, {"复制文件", "剪切文件", "删除文件"}, false},
        {true, false, true, {"粘贴文件"}, {"复制文件", "剪切文件", "删除文件"}, true},
    };
    for (const auto& c : cases) {
        MainMenuState s;
        s.inFileList = c.inList;
        s.rowClicked = c.row;
        s.clipboardPasteable = c.paste;
        const auto m = BuildMainMenuModel(s);
        for (const auto& t : c.shown) EXPECT_TRUE(Find(m, t)) << t;
        for (const auto& t : c.hidden) EXPECT_FALSE(Find(m, t)) << t;
        // Two of the cases have no paste item; whether it belongs there was settled by the loops
        // above, so here its state is compared where it exists.
        if (const MainMenuItem* p = Find(m, "粘贴文件")) {
            EXPECT_EQ(p->enabled, c.pasteEnabled);
        }
        // Outside the list the menu ends with the sort pop-up, no separator.
        if (!c.inList) {
            EXPECT_EQ(m.back().text, "文件排序方式");
        } else {
            // Counted from the end: on a row three commands follow the separator, so it is at size
            // - 4; on free space paste alone follows, so it is at size - 2.
            EXPECT_TRUE(m[m.size() - (c.row ? 4 : 2)].IsSeparator());
        }
    }
}

TEST(MainMenuModel, CodeBoxAndPreviewItems) {
    const struct {
        bool nameSet, codeVisible, inCode, inPreview, qtk;
        std::vector<std::string> tail;  // last items
    } cases[] = {
        {true, true, true, false, false, {"-", "保存程序文件"}},
        {true, true, true, false, true, {"文件排序方式", "-"}},  // separator without the item
        {true, true, false, true, false, {"文件排序方式", "刀路轨迹演示"}},
        {false, true, true, false, false, {"文件排序方式"}},
        {true, false, true, false, false, {"文件排序方式"}},
        {true, true, false, false, false, {"文件排序方式"}},
    };
    for (const auto& c : cases) {
        MainMenuState s;
        s.fileNameSet = c.nameSet;
        s.codeBoxVisible = c.codeVisible;
        s.inCodeBox = c.inCode;
        s.inPreview = c.inPreview;
        s.fileIsQtk = c.qtk;
        const auto texts = TopTexts(BuildMainMenuModel(s));
        // Has to stop the test on failure: with fewer texts than the tail, the subtraction below
        // would step before the start of the vector.
        ASSERT_GE(texts.size(), c.tail.size());
        EXPECT_EQ(std::vector<std::string>(texts.end() - c.tail.size(), texts.end()), c.tail);
    }
    MainMenuState s;
    s.fileNameSet = s.codeBoxVisible = s.inCodeBox = true;
    EXPECT_EQ(Find(BuildMainMenuModel(s), "保存程序文件")->id, ID_SAVE_OR_DEMO);
}

// "模式切换" leads into the edit mode of the tiles and out of it; devices
// and layouts are added and removed only there.
TEST(MainMenuModel, EditModeOpensTheDeviceAndLayoutCommands) {
    MainMenuState s;
    auto m = BuildMainMenuModel(s);
    EXPECT_TRUE(Find(m, "模式切换")->enabled);
    EXPECT_TRUE(Find(m, "工作模式")->checked);
    EXPECT_FALSE(Find(m, "编辑模式")->checked);
    for (const char* t : {"添加设备", "删除设备", "增加布局"}) EXPECT_FALSE(Find(m, t)->enabled) << t;
    s.layoutEditMode = true;
    m = BuildMainMenuModel(s);
    EXPECT_FALSE(Find(m, "工作模式")->checked);
    EXPECT_TRUE(Find(m, "编辑模式")->checked);
    EXPECT_FALSE(Find(m, "工作方式锁定")->checked);
    EXPECT_TRUE(Find(m, "添加设备")->enabled);
    EXPECT_TRUE(Find(m, "增加布局")->enabled);
    EXPECT_FALSE(Find(m, "删除设备")->enabled);  // nothing selected to delete
    // A model is a snapshot: m still holds the greyed item, so the changed state needs a new
    // build.
    s.anySelected = true;
    EXPECT_TRUE(Find(BuildMainMenuModel(s), "删除设备")->enabled);
}

TEST(MainMenuModel, LockedModeChecksAndGreys) {
    MainMenuState s;
    s.showGraphics = true;
    // View mode 3 is the list; the spaces inside its label are part of the text that is looked up.
    s.fileViewMode = 3;
    s.sortByName = false;
    s.sortAscending = false;
    const auto m = BuildMainMenuModel(s);
    for (const char* t : {"工作方式锁定", "程序显示方式", "添加设备", "删除设备", "增加布局", "取消程序传送",
                          "发送程序到传送器", "直接发送到数控端", "发送局部选择代码", "发送删除暂停代码"})
        EXPECT_FALSE(Find(m, t)->enabled) << t;
    EXPECT_TRUE(Find(m, "工作方式锁定")->checked);
    EXPECT_TRUE(Find(m, "工作模式")->checked);
    EXPECT_FALSE(Find(m, "编辑模式")->checked);
    EXPECT_TRUE(Find(m, "显示图形")->checked);
    EXPECT_FALSE(Find(m, "显示程序")->checked);
    EXPECT_TRUE(Find(m, "列    表")->checked);
    EXPECT_FALSE(Find(m, "大缩略图")->checked || Find(m, "小缩略图")->checked || Find(m, "详细资料")->checked);
    // The two sort flags pick one of four items: not by name and not ascending gives time,
    // descending.
    EXPECT_TRUE(Find(m, "按时间倒序排列")->checked);
    EXPECT_FALSE(Find(m, "按名称顺序排列")->checked || Find(m, "按名称倒序排列")->checked ||
                 Find(m, "按时间顺序排列")->checked);
    // Stays available with nothing selected and outside the edit mode, unlike adding and deleting
    // devices.
    EXPECT_TRUE(Find(m, "设置设备参数...")->enabled);
    EXPECT_FALSE(Find(m, "添加到我的程序")->enabled);
    s.treeItemBelowMyComputer = true;
    EXPECT_TRUE(Find(BuildMainMenuModel(s), "添加到我的程序")->enabled);
}

TEST(MainMenuModel, UploadRequestGoesToPositionFour) {
    MainMenuState s;
    s.uploadOffered = true;
    const auto m = BuildMainMenuModel(s);
    // Indexes count from zero and include separators. The offered item stands directly before the
    // cancel command.
    EXPECT_EQ(m[4].text, "请求上传程序");
    EXPECT_EQ(m[4].id, ID_UPLOAD_REQUEST);
    EXPECT_EQ(m[5].text, "取消程序传送");
}

class SelectionTests : public ::testing::Test {
protected:
    void SetUp() override {
        // Must come first, because the next lines index into layout 0.
        sys.SetDefaults();
        sys.m_arrLayouts[0]->m_arrDevices.push_back(std::make_unique<CDeviceInfo>());
        // All tiles share one rectangle, so a point inside it lies on each of them, and a refusal
        // for two devices cannot come from the point.
        for (auto& d : sys.m_arrLayouts[0]->m_arrDevices) d->m_rcPanel = {100, 100, 200, 150};
    }
    CDeviceInfo& Dev(int i) { return *sys.GetDevice(0, i); }
    // Replaces the selection without checking that the devices exist, which is how the tests make
    // stale pairs.
    void Select(std::initializer_list<int> devices) {
        sys.m_arrSelected.clear();
        for (int d : devices) sys.m_arrSelected.push_back(CSystemInfo::SelectedPair(0, d));
    }
    CSystemInfo sys;
    int serialState = -1;
    // Reads serialState at the moment of the call, so a test can change it between checks. It
    // ignores its arguments: every device reports the same state.
    TileSerialState serial = [this](int, int) { return serialState; };
};

TEST_F(SelectionTests, UploadRequestNeedsOneAskableDeviceUnderThePoint) {
    Dev(0).m_nTransferMode = kTransferSerialDnc;
    Dev(0).m_nControllerVersion = 2;
    Dev(0).m_bRecvSendXon = 1;
    Select({0});
    EXPECT_TRUE(UploadRequestOffered(sys, serial, 150, 120));
    EXPECT_FALSE(UploadRequestOffered(sys, serial, 250, 120));  // beside the tile
    Select({0, 1});
    EXPECT_FALSE(UploadRequestOffered(sys, serial, 150, 120));  // two devices, whatever the point
    Select({0, 7});                                              // a stale pair does not count
    EXPECT_TRUE(UploadRequestOffered(sys, serial, 150, 120));
    Select({0});
    Dev(0).m_nControllerVersion = 1;
    EXPECT_FALSE(UploadRequestOffered(sys, serial, 150, 120));
    // The controller version stays at the 1 that was just refused: a local-serial device is
    // accepted without version 2, given start characters and a ready port.
    Dev(0).m_nTransferMode = kTransferLocalSerial;
    Dev(0).m_bRecvSendXon = 0;
    Dev(0).m_strRecvStartChars = "%";
    serialState = 7;
    EXPECT_TRUE(UploadRequestOffered(sys, serial, 150, 120));
    serialState = 8;
    EXPECT_FALSE(UploadRequestOffered(sys, serial, 150, 120));
    serialState = 7;
    // The port is ready again, so the missing start characters alone cause this refusal.
    Dev(0).m_strRecvStartChars.clear();
    EXPECT_FALSE(UploadRequestOffered(sys, serial, 150, 120));
}

TEST_F(SelectionTests, BusySelection) {
    Select({});
    EXPECT_TRUE(IsSelectionBusy(sys, serial));  // nothing selected: no transfer starts
    Select({5});
    EXPECT_TRUE(IsSelectionBusy(sys, serial));  // only a stale pair
    Select({0, 1});
    EXPECT_FALSE(IsSelectionBusy(sys, serial));
    Dev(1).m_nTransferMode = kTransferLocalSerial;
    // The selection stays the same from here on; state 8 makes it busy and 7 frees it.
    serialState = 8;
    EXPECT_TRUE(IsSelectionBusy(sys, serial));
    serialState = 7;
    EXPECT_FALSE(IsSelectionBusy(sys, serial));
}

TEST_F(SelectionTests, LinkCheckPerMode) {
    Select({0});
    // State 8 passes here although the port is sending: that case is caught by IsSelectionBusy,
    // not by the link check.
    const struct {
        uint8_t mode;
        int serialState;
        bool refused;
    } cases[] = {{kTransferFtp, -1, true}, {kTransferLocalSerial, 3, true}, {kTransferLocalSerial, 7, false},
                 {kTransferLocalSerial, 8, false}};
    for (const auto& c : cases) {
        Dev(0).m_nTransferMode = c.mode;
        serialState = c.serialState;
        EXPECT_EQ(CheckSelectionLink(sys, serial), c.refused) << int(c.mode) << " " << c.serialState;
    }
    Select({});
    // The opposite of IsSelectionBusy, which answers true for an empty selection; this check alone
    // would not stop a transfer with nothing selected.
    EXPECT_FALSE(CheckSelectionLink(sys, serial));
}

TEST_F(SelectionTests, NudgingStopsAtTheAreaEdgeAndResizesWithShift) {
    // Area (50, 62, 850, 457): A = (105, 67, 845, 452).
    const Rect area{50, 62, 850, 457};
    // Starts one pixel right of A's left edge, so the first Left still moves and the second is
    // blocked. Device 1 has room at 300 but stays too, since the selection moves as one.
    Dev(0).m_rcPanel = {106, 200, 200, 250};
    Dev(1).m_rcPanel = {300, 200, 400, 250};
    Select({0, 1});
    // Each step starts from the rectangles the previous one left, so the order matters. Left Shift
    // moves the left or top edge, right Shift the right or bottom one: Right with left Shift takes
    // left from 105 to 106 and narrows the tile, Up with left Shift takes top from 201 to 200 and
    // makes it taller.
    const struct {
        int key;
        bool rs, ls;
        DeviceRect d0, d1;
    } steps[] = {
        {Qt::Key_Left, false, false, {105, 200, 199, 250}, {299, 200, 399, 250}},
        // The selection touches A's left edge: nothing moves.
        {Qt::Key_Left, false, false, {105, 200, 199, 250}, {299, 200, 399, 250}},
        {Qt::Key_Left, false, true, {105, 200, 199, 250}, {299, 200, 399, 250}},
        // Right Shift shrinks from the right even at the edge.
        {Qt::Key_Left, true, false, {105, 200, 198, 250}, {299, 200, 398, 250}},
        {Qt::Key_Right, false, true, {106, 200, 198, 250}, {300, 200, 398, 250}},
        {Qt::Key_Down, false, false, {106, 201, 198, 251}, {300, 201, 398, 251}},
        {Qt::Key_Up, false, true, {106, 200, 198, 251}, {300, 200, 398, 251}},
        {Qt::Key_Down, true, false, {106, 200, 198, 252}, {300, 200, 398, 252}},
    };
    for (const auto& s : steps) {
        NudgeTiles(sys, area, {s.key, s.rs, s.ls});
        EXPECT_EQ(Dev(0).m_rcPanel, s.d0) << s.key << s.rs << s.ls;
        EXPECT_EQ(Dev(1).m_rcPanel, s.d1) << s.key << s.rs << s.ls;
    }
    // A tile 5 pixels wide still shrinks, one 4 pixels wide no more.
    Select({0});
    Dev(0).m_rcPanel = {200, 200, 205, 250};
    NudgeTiles(sys, area, {Qt::Key_Left, true, false});
    EXPECT_EQ(Dev(0).m_rcPanel.right, 204);
    NudgeTiles(sys, area, {Qt::Key_Left, true, false});
    EXPECT_EQ(Dev(0).m_rcPanel.right, 204);
    // The minimum width holds for the left edge as well: 204 - 200 is 4, so it may not move in.
    NudgeTiles(sys, area, {Qt::Key_Right, false, true});
    EXPECT_EQ(Dev(0).m_rcPanel.left, 200);
    // At the bottom edge the selection stays.
    Dev(0).m_rcPanel = {200, 400, 300, 452};
    // Bottom 452 is already A's limit, 457 - 5, so all four edges keep their values.
    NudgeTiles(sys, area, {Qt::Key_Down, false, false});
    EXPECT_EQ(Dev(0).m_rcPanel, (DeviceRect{200, 400, 300, 452}));
}
