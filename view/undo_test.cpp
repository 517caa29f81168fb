// Undo and redo of drawing edits: the drawing and its endpoint index after
// every step.
#include <gtest/gtest.h>

#include <cstring>

#include "view/tests/view_fixture.h"

namespace sparvik {
namespace {
using namespace test;

// The sizes are compared first, so memcmp reads equally long arrays; the empty case skips it, as
// data() may then be null.
bool SameBytes(const std::vector<PathElement>& a, const std::vector<PathElement>& b) {
    return a.size() == b.size() && (a.empty() || std::memcmp(a.data(), b.data(), a.size() * sizeof(PathElement)) == 0);
}

// Makes an edit in three parts: the elements change, the endpoint index follows, and an undo
// record holding the affected element is pushed. The tests then undo or redo and compare with
// copies taken around the edit; d itself refers to the view's own elements.
struct UndoFixture : ViewFixture {
    std::vector<PathElement>& d = view.m_drawing.m_arrElements;
    // Compares the index that the edits and undo steps kept up to date with one built afresh from
    // d; where names the step in a failure message.
    void ExpectIndexInStep(const char* where) {
        EXPECT_TRUE(SameIndex(view.m_engine.m_endpointIndex, RebuiltIndex(d))) << where;
    }
    // The edits as the drawing commands make them.
    void AddLine(const PathElement& line) {
        d.push_back(line);
        view.m_engine.InsertEndpoint(line.start.x, line.start.y, 0, int(d.size()) - 1, 0);
        view.m_engine.InsertEndpoint(line.end.x, line.end.y, 0, int(d.size()) - 1, 1);
        view.PushUndoRecord({CEditUndoRecord::kAdded, int(d.size()) - 1, 1, 0, line});
    }
    void DeleteElement(int i) {
        const PathElement old = d[size_t(i)];
        view.m_engine.RemoveSegmentRef(old.start, i);
        view.m_engine.RemoveSegmentRef(old.end, i);
        d.erase(d.begin() + i);
        // The elements behind i have moved down by one, so the index entries that name them must
        // follow.
        view.m_engine.RenumberEndpoints(i, true);
        view.PushUndoRecord({CEditUndoRecord::kDeleted, i, 1, 0, old});
    }
    // A fillet of radius 2 at the corner (10,0) of the square: two trimmed
    // sides, then the arc.
    void Fillet() {
        for (int i : {0, 1}) {
            const PathElement old = d[size_t(i)];
            // Taken out by the old end points before the trim and entered again with the new ones;
            // the end that stays put is renewed as well.
            view.m_engine.RemoveSegmentRef(old.start, i);
            view.m_engine.RemoveSegmentRef(old.end, i);
            if (i == 0) d[0].end = {8, 0, 0};
            else d[1].start = {10, 2, 0};
            UpdateElementLength(d[size_t(i)]);
            view.m_engine.InsertEndpoint(d[size_t(i)].start.x, d[size_t(i)].start.y, 0, i, 0);
            view.m_engine.InsertEndpoint(d[size_t(i)].end.x, d[size_t(i)].end.y, 0, i, 1);
            // Both side records carry the count 2, and a single Undo takes them back together; the
            // arc's record carries 1 and is a step of its own.
            view.PushUndoRecord({CEditUndoRecord::kModified, i, 2, 0, old});
        }
        // The trimmed ends (8, 0) and (10, 2) both lie 2 away from the centre (8, 2), so the arc
        // joins them.
        AddLine(Arc(8, 2, 2, -90, 90));
    }
};

TEST(Undo, LineAddedThenUndoneAndRedone) {
    UndoFixture f;
    f.SetDrawing(Square());
    const auto before = f.d;
    f.AddLine(Line(10, 10, 20, 20));
    const auto after = f.d;
    f.view.OnChar(kCharUndo);
    EXPECT_TRUE(SameBytes(f.d, before));
    f.ExpectIndexInStep("undo");
    // The cursor is the index of the newest record still applied: 0 after the redo below, -1 when
    // none is left.
    EXPECT_EQ(f.view.m_undoCursor, -1);
    EXPECT_EQ(f.view.m_crosshairPending, 1);
    f.view.OnChar(kCharRedo);
    EXPECT_TRUE(SameBytes(f.d, after));
    f.ExpectIndexInStep("redo");
    EXPECT_EQ(f.view.m_undoCursor, 0);
}

TEST(Undo, WithAProgramTrackTheLineIsMarkedNotRemoved) {
    UndoFixture f;
    f.SetDrawing(Square());
    // One element in m_trackA is enough for Undo to mark the line as kSegDeleted instead of
    // erasing it, so the drawing keeps five elements.
    f.view.m_trackA.m_arrElements.push_back(Line(0, 0, 1, 0));
    f.AddLine(Line(10, 10, 20, 20));
    f.view.Undo();
    ASSERT_EQ(f.d.size(), 5u);
    EXPECT_EQ(f.d[4].segmentKind, kSegDeleted);
    EXPECT_EQ(f.view.m_undoStack[0].marked, 1);
    f.ExpectIndexInStep("marked");
    f.view.Redo();
    EXPECT_EQ(f.d[4].segmentKind, kSegContour);
    f.ExpectIndexInStep("unmarked");
}

TEST(Undo, DeletedElementComesBackAtItsIndex) {
    UndoFixture f;
    f.SetDrawing(Square());
    const auto before = f.d;
    // Element 1 has others behind it, so the undo must insert in the middle and renumber them, not
    // just append.
    f.DeleteElement(1);
    const auto after = f.d;
    f.view.Undo();
    EXPECT_TRUE(SameBytes(f.d, before));
    f.ExpectIndexInStep("undo delete");
    f.view.Redo();
    EXPECT_TRUE(SameBytes(f.d, after));
    f.ExpectIndexInStep("redo delete");
}

TEST(Undo, FilletIsUndoneInTwoSteps) {
    UndoFixture f;
    f.SetDrawing(Square());
    const auto before = f.d;
    f.Fillet();
    const auto filleted = f.d;
    f.view.Undo();  // the arc goes
    EXPECT_EQ(f.d.size(), 4u);
    EXPECT_EQ(f.d[0].end, (Point3{8, 0, 0}));
    f.ExpectIndexInStep("arc removed");
    f.view.Undo();  // both sides come back
    EXPECT_TRUE(SameBytes(f.d, before));
    EXPECT_EQ(f.view.m_undoCursor, -1);
    f.ExpectIndexInStep("sides restored");
    f.view.Redo();
    f.view.Redo();
    EXPECT_TRUE(SameBytes(f.d, filleted));
    f.ExpectIndexInStep("fillet redone");
}

TEST(Undo, EndsOfTheStackDoNothing) {
    UndoFixture f;
    f.SetDrawing(Square());
    const auto before = f.d;
    f.view.OnChar(kCharUndo);  // empty stack
    f.view.OnChar(kCharRedo);
    EXPECT_TRUE(SameBytes(f.d, before));
    f.AddLine(Line(10, 10, 20, 20));
    const auto after = f.d;
    f.view.OnChar(kCharRedo);  // already the newest
    EXPECT_TRUE(SameBytes(f.d, after));
    f.view.OnChar(kCharUndo);
    f.view.OnChar(kCharUndo);  // already the oldest
    EXPECT_TRUE(SameBytes(f.d, before));
    EXPECT_EQ(f.view.m_undoCursor, -1);
}

TEST(Undo, ANewEditDropsTheUndoneRecords) {
    UndoFixture f;
    f.SetDrawing(Square());
    f.AddLine(Line(10, 10, 20, 20));
    f.view.Undo();
    // Pushed with the cursor at -1, this record takes the place of the undone one: the stack holds
    // 1, not 2, and a redo finds nothing newer.
    f.AddLine(Line(0, 0, -5, -5));
    EXPECT_EQ(f.view.m_undoStack.size(), 1u);
    const auto now = f.d;
    f.view.OnChar(kCharRedo);
    EXPECT_TRUE(SameBytes(f.d, now));
}

TEST(Undo, ReplacingOrClearingTheDrawingEmptiesTheStack) {
    // Old records name indices of a drawing that is gone, so both ways of replacing it must leave
    // nothing to undo.
    for (bool clear : {false, true}) {
        UndoFixture f;
        f.SetDrawing(Square());
        f.AddLine(Line(10, 10, 20, 20));
        if (clear)
            f.view.ClearAll();
        else
            f.SetDrawing({Line(0, 0, 1, 1)});
        EXPECT_TRUE(f.view.m_undoStack.empty());
        EXPECT_EQ(f.view.m_undoCursor, -1);
        const auto now = f.d;
        f.view.OnChar(kCharUndo);
        EXPECT_TRUE(SameBytes(f.d, now));
    }
}

TEST(Undo, RecordsOutsideTheDrawingAreSkipped) {
    UndoFixture f;
    f.SetDrawing(Square());
    const auto before = f.d;
    // An added, a modified and a deleted record, with indices that all lie outside the four
    // elements of the square.
    f.view.PushUndoRecord({CEditUndoRecord::kAdded, 99, 1, 0, Line(0, 0, 1, 1)});
    f.view.PushUndoRecord({CEditUndoRecord::kModified, -3, 1, 0, Line(0, 0, 1, 1)});
    f.view.PushUndoRecord({CEditUndoRecord::kDeleted, 50, 1, 0, Line(0, 0, 1, 1)});
    for (int i = 0; i < 3; ++i) f.view.Undo();
    for (int i = 0; i < 3; ++i) f.view.Redo();
    EXPECT_TRUE(SameBytes(f.d, before));
    // Skipped records still move the cursor: three undos take it from 2 to -1 and three redos
    // bring it back.
    EXPECT_EQ(f.view.m_undoCursor, 2);
    f.ExpectIndexInStep("untouched");
}

TEST(Undo, RecordSizeStaysSmall) { EXPECT_LE(sizeof(CEditUndoRecord), 144u); }

}  // namespace
}  // namespace sparvik
