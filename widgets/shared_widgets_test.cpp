/*
 * Checks three pieces of widget logic without opening a window: widening a text selection to whole
 * lines, reading a number from typed text, and the greying, naming and ownership rules of the
 * button menus. Most checks run through tables of inputs and expected results. The menu test
 * builds each menu from a state it changes step by step, so the order of its blocks matters.
 */
#include <gtest/gtest.h>

#include "widgets/edit_ex.h"
#include "widgets/menu_button_menus.h"
#include "widgets/value_input_dlg.h"

using namespace sparvik;

// The press position tells the direction: equal to the end means the drag went upwards, equal to
// the start means downwards. Ends are exclusive and stop before the line feed, so the second line,
// with its feed at 16, becomes 7 to 16.
TEST(WidenSelectionToLines, UpwardSelectionsBecomeWholeLines) {
    const QString text = QStringLiteral("N1 G92\nN2 G01 X1\nN3 M02");
    //                                   0      7         17
    const struct {
        int start, end, press;
        int wantStart, wantEnd;
        bool widened;
    } cases[] = {
        {9, 20, 20, 7, 23, true},   // upwards across two lines: to the end of the text
        {2, 10, 10, 0, 16, true},   // upwards: line 1 from its start to the end of line 2
        {9, 12, 12, 7, 16, true},   // inside one line
        {7, 16, 16, 7, 16, true},   // already whole
        {9, 20, 9, 9, 20, false},   // downwards keeps the exact selection
        {5, 5, 9, 5, 5, false},     // empty selection
        {0, 6, 6, 0, 6, true},      // first line without a line feed before it
    };
    for (const auto& c : cases) {
        const LineSelection s = WidenSelectionToLines(text, c.start, c.end, c.press);
        EXPECT_EQ(s.start, c.wantStart) << c.start << "-" << c.end;
        EXPECT_EQ(s.end, c.wantEnd) << c.start << "-" << c.end;
        // A selection that already covers whole lines still reports widened, as the 7 to 16 row
        // shows; the flag does not mean that the bounds moved.
        EXPECT_EQ(s.widened, c.widened);
    }
}

// The whole text must be a finite decimal number, with blanks allowed around it. Infinity, NaN and
// hexadecimal are listed because strtod would take them, and 1e999 because it overflows a double.
TEST(ParseValueText, WholeNumbersOnly) {
    const struct {
        const char* text;
        bool ok;
        double value;
    } cases[] = {
        {"12.5", true, 12.5}, {" 3 ", true, 3.0}, {"-0.25", true, -0.25}, {"+4", true, 4.0}, {".5", true, 0.5},
        {"1e3", true, 1000.0}, {"1O", false, 0}, {"", false, 0}, {"  ", false, 0}, {"1,5", false, 0},
        {"abc", false, 0}, {"inf", false, 0}, {"nan", false, 0}, {"0x10", false, 0}, {"1e999", false, 0},
        {"--1", false, 0}, {"1.2.3", false, 0},
    };
    for (const auto& c : cases) {
        const auto v = ParseValueText(c.text);
        EXPECT_EQ(v.has_value(), c.ok) << c.text;
        // The value is compared only when one was returned and expected; in the failing rows the
        // third column is a filler.
        if (v && c.ok) {
            EXPECT_DOUBLE_EQ(*v, c.value) << c.text;
        }
    }
}

namespace {
// Searches the rows and one level of submenus, giving null if the id is absent. The pointer leads
// into the menu passed in, so with a temporary menu it may be used only within the same
// expression.
const MenuButtonItem* Item(const MenuButtonMenu& m, int id) {
    for (const MenuButtonItem& i : m.items) {
        if (i.id == id) return &i;
        for (const MenuButtonItem& s : i.submenu)
            if (s.id == id) return &s;
    }
    return nullptr;
}
}  // namespace

TEST(MenuButtonMenu, GreyingRules) {
    MenuButtonState s;
    s.viewCodeType = 2;  // ISO
    EXPECT_FALSE(Item(BuildMenuButtonMenu(1176, s), 32864)->enabled);
    const MenuButtonMenu save = BuildMenuButtonMenu(1189, s);
    EXPECT_EQ(Item(save, 32883)->text, "保存辅助行计数代码");
    EXPECT_FALSE(Item(save, 32888)->enabled);
    s.viewCodeType = 1;
    EXPECT_TRUE(Item(BuildMenuButtonMenu(1176, s), 32864)->enabled);
    EXPECT_EQ(Item(BuildMenuButtonMenu(1189, s), 32883)->text, "保存暂停计数代码");

    // Undo and redo of menu 253: (records, cursor) -> (undo, redo).
    const struct {
        int count, cursor;
        bool undo, redo;
    } undo[] = {{0, -1, false, false}, {3, -1, false, true}, {3, 0, true, true}, {3, 2, true, false}, {1, 0, true, false}};
    // The row with cursor -1 and 3 records stands for everything undone: redo is open and undo is
    // not.
    for (const auto& u : undo) {
        s.undoCount = u.count;
        s.undoCursor = u.cursor;
        const MenuButtonMenu m = BuildMenuButtonMenu(1196, s);
        EXPECT_EQ(Item(m, 32875)->enabled, u.undo) << u.count << "," << u.cursor;
        EXPECT_EQ(Item(m, 32873)->enabled, u.redo) << u.count << "," << u.cursor;
    }

    // The cut points of 1179.
    const struct {
        bool empty;
        int pick, moveFlags;
        bool start, end;
    } picks[] = {{true, 0, 0, false, false}, {true, 1, 0, false, false}, {true, 2, 0, true, true},
                 {false, 0, 1, true, false}, {false, 0, 2, true, false}, {false, 0, 3, true, true}};
    // The third row shows that pick state 2 lifts the greying of an empty track. The last three
    // show that, with elements present, the move flags decide about the end point.
    for (const auto& p : picks) {
        s.trackEmpty = p.empty;
        s.pickState = p.pick;
        s.lastMoveFlags = p.moveFlags;
        const MenuButtonMenu m = BuildMenuButtonMenu(1179, s);
        EXPECT_EQ(Item(m, 32852)->enabled, p.start);
        EXPECT_EQ(Item(m, 32853)->enabled, p.end);
    }

    // The face items of the send menus need all four conditions.
    s = {};
    // The state was reset just before, so the code type is 0 and only these three fields need
    // setting.
    s.taperProgramming = s.viewTwoFaces = true;
    s.firstTrackTextEmpty = false;
    EXPECT_TRUE(Item(BuildMenuButtonMenu(1192, s), 32884)->enabled);
    EXPECT_TRUE(Item(BuildMenuButtonMenu(1193, s), 32887)->enabled);
    s.viewCodeType = 2;
    EXPECT_FALSE(Item(BuildMenuButtonMenu(1193, s), 32886)->enabled);
    // The dialect greys the face rows alone; the other rows of the same menu stay open.
    EXPECT_TRUE(Item(BuildMenuButtonMenu(1193, s), 32844)->enabled);

    // A default state has an empty file name, which greys the reading of that file.
    EXPECT_FALSE(Item(BuildMenuButtonMenu(1178, {}), 32849)->enabled);
    EXPECT_EQ(BuildMenuButtonMenu(1155, {}).owner, MenuOwner::PowerPage);
    EXPECT_EQ(BuildMenuButtonMenu(1207, {}).owner, MenuOwner::TrackProgPage);
    // This id has no entry in the table and so falls to the empty menu.
    EXPECT_EQ(BuildMenuButtonMenu(1177, {}).menuId, 0);

    // The track-edit menu ends with the uncut width of automatic threading,
    // never greyed.
    for (bool empty : {false, true}) {
        MenuButtonState e;
        e.trackEmpty = empty;
        const MenuButtonMenu edits = BuildMenuButtonMenu(1199, e);
        // These two stop the test on failure, since back() on an empty list would be undefined.
        ASSERT_EQ(edits.menuId, 254);
        ASSERT_FALSE(edits.items.empty());
        EXPECT_EQ(edits.items.back().id, 32920);
        EXPECT_EQ(edits.items.back().text, "修改自动穿丝不切断宽度");
        EXPECT_TRUE(edits.items.back().enabled);
    }
}
