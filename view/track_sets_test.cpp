// Track sets: commits, the step-back pair, cut-in removal, deleting the
// program, the rapid moves, and the code boxes that follow them.
#include <gtest/gtest.h>

#include <cstring>

#include "view/tests/view_fixture.h"

namespace sparvik {
namespace {
using namespace test;

// Two squares side by side as the drawing; contours are committed the way
// a programming pass does it: built into the temporary track, written to
// the current track's text, then committed.
struct SetsFixture : ViewFixture {
    // Drawing elements 0 to 3 form the first square and 4 to 7 the same square moved 20 to the
    // right, so Commit(0, ...) and Commit(4, ...) each pick one whole contour.
    SetsFixture() {
        auto d = Square(10);
        for (const PathElement& e : Square(10)) {
            PathElement m = e;
            m.start.x += 20;
            m.end.x += 20;
            d.push_back(m);
        }
        SetDrawing(d);
    }
    // Looked up on each call, so a test that points m_pCurTrack at the other track redirects
    // Commit and Take as well.
    CEntityData& cur() { return *view.m_engine.m_pCurTrack; }

    // Contour from drawing elements first..first+3, opened by a lead line;
    // left in the temporary track unless committed.
    void Commit(int first, bool withJump, bool commit = true) {
        auto& temp = view.m_tempTrack.m_arrElements;
        temp.clear();
        const PathElement& s = view.m_drawing.m_arrElements[size_t(first)];
        // The lead runs 2 units in x and y and ends exactly on the contour's first point, which
        // keeps the path connected.
        PathElement lead = Line(s.start.x - 2, s.start.y - 2, s.start.x, s.start.y);
        lead.moveFlags = 1;
        // The lead has no drawing element behind it, so it carries -1 instead of an index.
        lead.sourceId = -1;
        lead.segmentKind = withJump ? kSegJump : kSegLeadIn;
        temp.push_back(lead);
        for (int i = first; i < first + 4; ++i) {
            PathElement e = view.m_drawing.m_arrElements[size_t(i)];
            // The copy remembers its drawing index; taking a track back uses it to find which
            // drawing elements to release.
            e.sourceId = i;
            e.moveFlags = 5;
            temp.push_back(e);
            // In the drawing itself -1 marks an element as programmed. The tests expect -2 again
            // once its contour has been taken back.
            view.m_drawing.m_arrElements[size_t(i)].sourceId = -1;
        }
        const CodeWriterDevice dev = view.WriterDevice();
        bool pause = false;
        // The text is written before the elements reach the current track, so the loop passes the
        // index each one will have after the commit: 0 to 4 on an empty track, 5 to 9 behind a
        // first contour. The elements themselves are read from temp, and each call's pause result
        // feeds the next call.
        for (size_t j = 0; j < temp.size(); ++j)
            pause = FormatElementCode(cur(), view.m_engine.m_committedCount + int(j), pause, false, view.m_writer, dev,
                                      &temp);
        // CommitTempTrack appends nothing while this flag is 0, however full the temporary track
        // is.
        view.m_tempTrackValid = 1;
        if (commit) view.CommitTempTrack();
    }

    // The state a commit changes: track, text, counters, code position and the drawing's marks.
    // Take copies it by value, so later edits of the view do not reach an earlier snapshot.
    struct Snapshot {
        std::vector<PathElement> elements;
        std::string text;
        int committed, line;
        Point3 pos;
        std::vector<int32_t> sources;
        size_t history;
    };
    Snapshot Take() {
        // The initialiser follows the member order of Snapshot, so a new or moved member has to be
        // matched here. The empty braces stand for sources, filled by the loop below.
        Snapshot s{cur().m_arrElements, cur().m_strText, view.m_engine.m_committedCount, view.m_writer.m_nCodeLine,
                   view.m_writer.m_ptCodePos, {}, view.m_engine.m_pHistory->size()};
        for (const PathElement& e : view.m_drawing.m_arrElements) s.sources.push_back(e.sourceId);
        return s;
    }
    // Compares everything in the snapshot except the history size, which tests check on their own.
    void ExpectSame(const Snapshot& a, const Snapshot& b, const char* what) {
        EXPECT_EQ(a.elements.size(), b.elements.size()) << what;
        // EXPECT_EQ does not stop on a mismatch, so the sizes are tested again to keep memcmp from
        // reading past the shorter array.
        if (a.elements.size() == b.elements.size() && !a.elements.empty()) {
            EXPECT_EQ(std::memcmp(a.elements.data(), b.elements.data(), a.elements.size() * sizeof(PathElement)), 0)
                << what;
        }
        EXPECT_EQ(a.text, b.text) << what;
        EXPECT_EQ(a.committed, b.committed) << what;
        EXPECT_EQ(a.line, b.line) << what;
        EXPECT_EQ(a.pos, b.pos) << what;
        EXPECT_EQ(a.sources, b.sources) << what;
    }
};

TEST(TrackSets, CommitAppendsAndRecordsTheCommit) {
    SetsFixture f;
    f.Commit(0, false);
    EXPECT_EQ(f.view.m_trackA.m_arrElements.size(), 5u);
    ASSERT_EQ(f.view.m_engine.m_historyA.size(), 1u);
    const CTrackHistoryRecord& r = f.view.m_engine.m_historyA.back();
    // One lead plus four sides: the record holds the element count after the commit, not the index
    // of the last element.
    EXPECT_EQ(r.elementIndex, 5);
    EXPECT_EQ(r.textLength, int(f.view.m_trackA.m_strText.size()));
    EXPECT_EQ(r.lineCounter, f.view.m_writer.m_nCodeLine);
    EXPECT_EQ(f.view.m_engine.m_committedCount, 5);
    EXPECT_FALSE(f.view.m_trackA.m_strText.empty());
    // The boxes show the whole text with the caret at its end.
    EXPECT_EQ(f.host.boxes[CodeBoxSink::kEditCode2], f.view.m_trackA.m_strText);
    EXPECT_TRUE(f.host.atEnd[CodeBoxSink::kEditCode2]);
    EXPECT_EQ(f.host.boxes[CodeBoxSink::kEditCode], f.view.m_trackA.m_strText);
    EXPECT_EQ(f.view.m_tempTrackValid, 0);
    EXPECT_EQ(f.view.m_tempTrack.m_arrElements.size(), 5u);  // kept
}

// "X轴对称处理" right after a contour was programmed mirrors that contour
// too: the temporary track is committed first.
TEST(TrackSets, MirrorTakesTheTemporaryTrackAlong) {
    SetsFixture f;
    f.Commit(0, false, false);
    ASSERT_EQ(f.view.m_tempTrackValid, 1);
    ASSERT_TRUE(f.view.m_trackA.m_arrElements.empty());
    f.view.OnMirrorTrack(true);
    EXPECT_EQ(f.view.m_tempTrackValid, 0);
    const auto& a = f.view.m_trackA.m_arrElements;
    ASSERT_EQ(a.size(), 5u);
    // About the lead's start: the square now lies below it.
    const double line = a[0].start.y;
    // The lead was built with its end 2 above its start, so mirroring about the start puts that
    // corner 2 below. The 1e-9 only absorbs rounding.
    for (size_t i = 1; i < a.size(); ++i) EXPECT_LE(a[i].end.y, line + 1e-9) << i;
    EXPECT_LT(a[2].end.y, line - 1);
}

TEST(TrackSets, CommitWithoutAValidTemporaryTrackOnlyClearsTheFlag) {
    for (bool valid : {false, true}) {
        SetsFixture f;
        // Each pass leaves out one of the two things a commit needs: first an element with the
        // flag at 0, then the flag at 1 with no elements.
        f.view.m_tempTrack.m_arrElements = valid ? std::vector<PathElement>{} : std::vector<PathElement>{Line(0, 0, 1, 0)};
        f.view.m_tempTrackValid = valid;
        f.view.CommitTempTrack();
        EXPECT_EQ(f.view.m_tempTrackValid, 0);
        EXPECT_TRUE(f.view.m_trackA.m_arrElements.empty());
        EXPECT_TRUE(f.view.m_engine.m_historyA.empty());
    }
}

TEST(TrackSets, DisplayStyleOneLeavesTheMainCodeWindowAlone) {
    SetsFixture f;
    // Set before the commit, because the commit is what fills the boxes.
    f.host.displayStyle = 1;
    f.Commit(0, false);
    // count() is used because operator[] would insert an empty entry and hide whether the box was
    // ever written.
    EXPECT_EQ(f.host.boxes.count(CodeBoxSink::kEditCode), 0u);
}

// The first call drops the newest record, the second cuts the track to the record that is then
// last: here from 10 elements to 5. One call alone does not undo a commit.
TEST(TrackSets, StepBackPairTakesBackExactlyTheLastCommit) {
    SetsFixture f;
    f.Commit(0, false);
    const auto one = f.Take();
    f.Commit(4, true);
    EXPECT_EQ(f.view.m_engine.m_historyA.size(), 2u);
    f.view.StepBackTrack(true);
    f.view.StepBackTrack(false);
    f.ExpectSame(f.Take(), one, "after the pair");
    EXPECT_EQ(f.view.m_engine.m_historyA.size(), 1u);
    // The snapshot taken before the second commit agrees with this, so elements not yet programmed
    // carry -2 too.
    for (int i = 4; i < 8; ++i) EXPECT_EQ(f.view.m_drawing.m_arrElements[size_t(i)].sourceId, -2);
    EXPECT_EQ(f.host.boxes[CodeBoxSink::kEditCode2], f.view.m_trackA.m_strText);
    // Continuing after the step back writes the same text again.
    f.Commit(4, true);
    const auto again = f.Take();
    f.view.StepBackTrack(true);
    f.view.StepBackTrack(false);
    f.Commit(4, true);
    // Equal line counter and code position show that the step back restored the writer as well; a
    // stale one would make the repeated text differ.
    f.ExpectSame(f.Take(), again, "recommitted");
}

TEST(TrackSets, LastStepBackDeletesTheTrack) {
    SetsFixture f;
    f.Commit(0, false);
    f.view.StepBackTrack(true);
    EXPECT_TRUE(f.view.m_engine.m_historyA.empty());
    EXPECT_EQ(f.view.m_trackA.m_arrElements.size(), 5u);  // the track already matches the dropped record
    f.view.StepBackTrack(false);                           // empty history: the track goes
    EXPECT_TRUE(f.view.m_trackA.m_arrElements.empty());
    EXPECT_TRUE(f.view.m_trackA.m_strText.empty());
    // With the track gone the program-start flag is up again, so the next contour opens a new
    // program.
    EXPECT_EQ(f.view.m_writer.m_bCodeFirst, 1);
    EXPECT_EQ(f.view.m_engine.m_committedCount, 0);
    for (const PathElement& e : f.view.m_drawing.m_arrElements) EXPECT_EQ(e.sourceId, -2);
    EXPECT_EQ(f.host.boxes[CodeBoxSink::kEditCode2], "");
}

TEST(TrackSets, LeadingRapidMoveIsTheOnlyThingTheFirstStepBackRemoves) {
    SetsFixture f;
    f.Commit(0, false);
    f.Commit(4, true);
    f.view.m_startPoint = {-10, -10, 0};
    f.view.m_engine.m_threadPoint = {-2, -2, 0};
    f.view.PrependRapidMove();
    ASSERT_EQ(f.view.m_trackA.m_arrElements.front().segmentKind, kSegRapid);
    EXPECT_EQ(f.view.m_trackA.m_arrElements.front().sideBits, 6);
    // Two contours of 5 elements plus the rapid move in front.
    EXPECT_EQ(f.view.m_trackA.m_arrElements.size(), 11u);
    f.view.StepBackTrack(true);  // does nothing while the rapid move leads
    EXPECT_EQ(f.view.m_trackA.m_arrElements.size(), 11u);
    f.view.StepBackTrack(false);
    EXPECT_EQ(f.view.m_trackA.m_arrElements.size(), 10u);
    EXPECT_NE(f.view.m_trackA.m_arrElements.front().segmentKind, kSegRapid);
    // The history is rebuilt from the text: one record for each lead or jump
    // line, one at the end.
    ASSERT_EQ(f.view.m_engine.m_historyA.size(), 3u);
    // Two commits had left two records; the rebuild gives three: the first contour's lead, the
    // second one's jump and the end. The last one still has to match the full text, since later
    // step-backs cut by it.
    EXPECT_EQ(f.view.m_engine.m_historyA.back().textLength, int(f.view.m_trackA.m_strText.size()));
    EXPECT_EQ(f.view.m_engine.m_committedCount, 10);
}

TEST(TrackSets, ClosingRapidMoveIsOneCommit) {
    SetsFixture f;
    f.Commit(0, false);
    const auto one = f.Take();
    f.view.m_startPoint = {-10, -10, 0};
    f.view.m_engine.m_threadPoint = {-2, -2, 0};
    f.view.AppendRapidMove();
    // This reference points into the track's vector, so it must not be used after the step-back
    // below removes the element.
    const PathElement& last = f.view.m_trackA.m_arrElements.back();
    EXPECT_EQ(last.segmentKind, kSegRapid2);
    EXPECT_EQ(last.sideBits, 4);
    EXPECT_EQ(last.start, (Point3{-2, -2, 0}));
    EXPECT_GT(f.view.m_trackA.m_strText.size(), one.text.size());
    // The closing move gets a record of its own, which is why the ordinary pair can remove it
    // without touching the contour.
    EXPECT_EQ(f.view.m_engine.m_historyA.size(), 2u);
    f.view.StepBackTrack(true);
    f.view.StepBackTrack(false);
    f.ExpectSame(f.Take(), one, "rapid move taken back");
}

TEST(TrackSets, RemoveLastCutIn) {
    SetsFixture f;
    auto& temp = f.view.m_tempTrack.m_arrElements;
    auto& drawing = f.view.m_drawing.m_arrElements;
    for (int i = 0; i < 6; ++i) {
        PathElement e = Line(i, 0, i + 1, 0);
        e.sourceId = i;
        // Marked as programmed, so that a release to -2 can be seen.
        drawing[size_t(i)].sourceId = -1;
        temp.push_back(e);
    }
    // Second cut-in: split element 2 (saved) and added elements 3..4.
    PathElement saved = Line(2, 0, 3.5, 0);
    f.view.m_leadRecords.push_back({0, 2, false, ZeroElement()});
    // Split record: the pieces of the old element sit at 2 and 5 around the added 3 and 4. Those
    // four give way to the saved element, so 6 - 4 + 1 = 3 remain and the saved one lands at index
    // 2.
    f.view.m_leadRecords.push_back({2, 2, true, saved});
    f.view.RemoveLastCutIn();
    ASSERT_EQ(temp.size(), 4u - 1u + 0u);  // 6 - 2 added - 2 pieces + 1 saved
    EXPECT_EQ(temp[2].end, saved.end);
    EXPECT_EQ(drawing[3].sourceId, -2);
    EXPECT_EQ(drawing[4].sourceId, -2);
    EXPECT_EQ(drawing[0].sourceId, -1);
    // With one record left the whole temporary track goes.
    f.view.RemoveLastCutIn();
    EXPECT_TRUE(temp.empty());
    EXPECT_TRUE(f.view.m_leadRecords.empty());
    EXPECT_EQ(drawing[0].sourceId, -2);
}

TEST(TrackSets, DeleteBothTracksEmptiesEverything) {
    SetsFixture f;
    f.Commit(0, false);
    // Changing track by hand takes four steps: track, history, committed count and writer. With
    // the old count of 5 the elements would be numbered from 5 on an empty track, and the old
    // writer would carry on from the first track's position.
    f.view.m_engine.m_pCurTrack = &f.view.m_trackB;
    f.view.m_engine.m_pHistory = &f.view.m_engine.m_historyB;
    f.view.m_engine.m_committedCount = 0;
    f.view.m_writer = CodeWriterState{};
    f.Commit(4, false);
    f.view.DeleteCurrentTrack(true);
    EXPECT_TRUE(f.view.m_trackA.m_arrElements.empty());
    EXPECT_TRUE(f.view.m_trackB.m_arrElements.empty());
    EXPECT_TRUE(f.view.m_engine.m_historyA.empty());
    EXPECT_TRUE(f.view.m_engine.m_historyB.empty());
    EXPECT_EQ(f.host.boxes[CodeBoxSink::kEditCode2], "");
    EXPECT_EQ(f.host.boxes[CodeBoxSink::kEditCode3], "");
    for (const PathElement& e : f.view.m_drawing.m_arrElements) EXPECT_EQ(e.sourceId, -2);
}

TEST(TrackSets, SourceIdsOutsideTheDrawingLeaveItUntouched) {
    SetsFixture f;
    f.Commit(0, false);
    // Both 1 << 30 and -7 lie outside the eight drawing elements, so each path that releases
    // elements has to check the index before it writes.
    for (PathElement& e : f.view.m_trackA.m_arrElements) e.sourceId = 1 << 30;
    f.view.m_trackA.m_arrElements[1].sourceId = -7;
    const auto drawing = f.view.m_drawing.m_arrElements;
    f.view.StepBackTrack(false);
    f.view.DeleteCurrentTrack(true);
    f.view.m_tempTrack.m_arrElements = {Line(0, 0, 1, 0)};
    f.view.m_tempTrack.m_arrElements[0].sourceId = 99;
    // A single record makes RemoveLastCutIn drop the whole temporary track, which sends source 99
    // through that release path too.
    f.view.m_leadRecords = {{0, 1, false, ZeroElement()}};
    f.view.RemoveLastCutIn();
    ASSERT_EQ(f.view.m_drawing.m_arrElements.size(), drawing.size());
    EXPECT_EQ(std::memcmp(f.view.m_drawing.m_arrElements.data(), drawing.data(), drawing.size() * sizeof(PathElement)),
              0);
}

TEST(TrackSets, HistoryWithImpossibleValuesCutsNothingPastTheTrack) {
    SetsFixture f;
    f.Commit(0, false);
    // A record pointing far past the end leaves all five elements in place, while the negative one
    // below acts like zero and empties track and text.
    f.view.m_engine.m_historyA.push_back({1 << 30, 1 << 30, 3, {}});
    f.view.StepBackTrack(false);
    EXPECT_EQ(f.view.m_trackA.m_arrElements.size(), 5u);
    f.view.m_engine.m_historyA.back() = {-5, -5, 0, {}};
    f.view.StepBackTrack(false);
    EXPECT_TRUE(f.view.m_trackA.m_arrElements.empty());
    EXPECT_TRUE(f.view.m_trackA.m_strText.empty());
}

// The table fixes the rule: cut kind 1 is required; dialects 3 and 4 are then taper even with the
// flag at 0, dialects 0 and 1 only with it set, and dialect 2 not even then.
TEST(TrackSets, IsTaperProgramming) {
    struct Case {
        uint8_t cutKind, dialect;
        int32_t flag;
        bool taper;
    } cases[] = {{1, 3, 0, true},  {1, 4, 0, true},  {1, 0, 1, true},  {1, 1, 1, true}, {1, 0, 0, false},
                 {1, 2, 1, false}, {0, 3, 1, false}, {2, 3, 1, false}, {3, 4, 1, false}};
    for (const Case& c : cases) {
        SetsFixture f;
        f.system.m_virtualDevice.m_nCutKind = c.cutKind;
        f.system.m_virtualDevice.m_nCodeType = c.dialect;
        // The view's constructor sets this flag to 1, so the cases with 0 have to write it
        // explicitly.
        f.view.m_trackA.m_bModeB = c.flag;
        // The uint8_t values are cast because a stream would print them as characters.
        EXPECT_EQ(f.view.IsTaperProgramming(), c.taper) << int(c.cutKind) << int(c.dialect) << c.flag;
    }
}

}  // namespace
}  // namespace sparvik

namespace sparvik {
namespace {
using namespace test;

TEST(TrackSets, EscapeInAWindowReorderTakesBackEveryPlacedContour) {
    SetsFixture f;
    f.Commit(0, false);
    const auto start = f.Take();
    // The history size when the reorder begins, here 1. Two placed contours raise it to 3, and
    // Escape has to return to 1, not merely undo the last one.
    f.view.m_batchHistoryStart = static_cast<int>(f.view.m_engine.m_historyA.size());
    f.Commit(4, true);
    f.Commit(0, true);
    f.view.m_trackEditMode = 1;
    f.view.m_engine.m_editCmd = 0;
    f.view.m_trackEditCmd = 4;
    f.view.m_reorderMode = 2;
    f.view.m_reorderActive = 1;
    f.view.OnChar(kCharEscape);
    EXPECT_EQ(f.view.m_engine.m_historyA.size(), start.history);
    EXPECT_EQ(f.view.m_trackA.m_arrElements.size(), start.elements.size());
    EXPECT_EQ(f.view.m_trackA.m_strText, start.text);
    EXPECT_EQ(f.view.m_trackEditMode, 0);
    EXPECT_EQ(f.view.m_reorderActive, 0);
}

TEST(TrackViewMouse, SelectionRectangleFollowsTheDrag) {
    SetsFixture f;
    f.view.m_selDragging = 1;
    const IntRect r{10, 10, 20, 20};
    f.view.DrawSelectionRect(&r);
    // The last mouse position is put on the rectangle's lower right corner; the move by (10, 15)
    // then carries that corner to (30, 35) while the upper left stays.
    f.view.m_panLast = {20, 20};
    f.view.OnMouseMove({30, 35}, kFlagLeft);
    EXPECT_EQ(f.view.m_selRect, (IntRect{10, 10, 30, 35}));
    EXPECT_EQ(f.view.m_panLast, (IntPoint{30, 35}));
    EXPECT_EQ(f.view.m_selShown, 1);
    EXPECT_EQ(f.view.m_crosshairShown, 0);  // a drag moves only the rectangle
}

TEST(TrackViewMouse, LosingTheMouseTakesTheCrosshairAway) {
    SetsFixture f;
    // The move has to come first: the crosshair and mouse-inside flags start at 0, so without it
    // the checks below would hold even if OnCaptureChanged did nothing.
    f.view.OnMouseMove({100, 100}, 0);
    f.view.OnCaptureChanged();
    EXPECT_EQ(f.view.m_crosshairShown, 0);
    EXPECT_EQ(f.view.m_mouseInside, 0);
    EXPECT_EQ(f.host.cursor, CanvasCursor::Arrow);
}

}  // namespace
}  // namespace sparvik
