// Picking a contour on the canvas builds its track through the engine.
#include <gtest/gtest.h>

#include <cmath>

#include "cam/track_attribute.h"
#include "platform/codepage.h"
#include "view/tests/track_prog_fake_host.h"
#include "view/tests/view_fixture.h"

namespace sparvik {
namespace {
using namespace test;

// World (x, y) is pixel (100 + 10x, 500 - 10y).
struct GenerateFixture : ViewFixture {
    GenerateFixture() {
        SetDrawing(Square());
        // A scale of 0.1 world units per pixel gives the 10 pixels per unit that Px assumes;
        // changing the scale or the offsets means changing Px as well.
        view.m_drawing.m_dScale = 0.1;
        view.m_drawing.m_dScaleY = 0.1;
        view.m_drawing.m_dOffsetX = 100;
        view.m_drawing.m_dOffsetY = 500;
        // Indices 0, 4 and 8 are the diagonal of a 3 x 3 matrix, so the view matrix is the
        // identity and adds no rotation or shift.
        for (int i = 0; i < 9; ++i) view.m_drawing.m_matView[i] = (i % 4 == 0) ? 1.0 : 0.0;
        view.m_programming = 1;
        view.SetPickStep(1, 0);
    }
    // Pixel y grows downwards, hence the minus. Rounding matters because 10 * x may come out just
    // below a whole number, which a plain cast would cut to the pixel before.
    static IntPoint Px(double x, double y) {
        return {static_cast<int>(std::lround(100 + 10 * x)), static_cast<int>(std::lround(500 - 10 * y))};
    }
    // Moving to (1, 1) first makes the second move a real change of position, even when two clicks
    // land on the same point.
    void Click(double x, double y, unsigned flags = 0) {
        view.OnMouseMove({1, 1}, flags);
        view.OnMouseMove(Px(x, y), flags);
        view.OnLButtonDown(Px(x, y), flags);
    }
    // Contour, cut-in corner (10, 0), threading point, direction arrow.
    void Program(double tx, double ty) {
        std::vector<int> list;
        // Fills the pick list by chaining from element 0 instead of clicking the contour, then
        // enters the next pick step directly.
        view.ChainContour(0, list, false, false, true);
        view.m_pickList = list;
        view.SetPickStep(2, 0);
        // Two pixels off the corner (10, 0) in each direction, so the pick has to find the corner
        // rather than be handed it.
        Click(9.8, 0.2);
        Click(tx, ty);
        // The press that chooses the direction comes without a mouse move before it.
        view.OnLButtonDown(Px(12, 3), 0);
    }
    // The contour just programmed: without continuous cutting it goes
    // into the current track.
    const std::vector<PathElement>& Track() { return view.m_engine.m_pCurTrack->m_arrElements; }
};

TEST(CanvasGeneration, APickedSquareGetsItsTrack) {
    for (bool inside : {true, false}) {
        GenerateFixture f;
        CDeviceInfo& d = f.system.m_virtualDevice;
        // Half of this wire diameter is the 0.1 distance from the sides expected below.
        d.m_fWireDiameter = 0.2f;
        d.m_nCutCount = 2;
        // The threading point decides the side: (5, 5) is the centre of the square, (15, -5) lies
        // outside it.
        const double tx = inside ? 5 : 15, ty = inside ? 5 : -5;
        f.Program(tx, ty);
        // Stops here if the picking did not return to its first step; the prompt is printed
        // because it carries the reason.
        ASSERT_EQ(f.view.m_pickState, 1) << Cp936ToUtf8(f.host.prompt);
        const auto& t = f.Track();
        ASSERT_GT(t.size(), 8u);
        // The lead-in from the threading point, then contour elements 0.1
        // from the square's sides, inside or outside of it.
        size_t lead = 0;
        while (lead < t.size() && t[lead].segmentKind != kSegLeadIn) ++lead;
        ASSERT_LT(lead, t.size());
        EXPECT_NEAR(t[lead].start.x, tx, 1e-9);
        EXPECT_NEAR(t[lead].start.y, ty, 1e-9);
        int contour = 0;
        for (const PathElement& e : t) {
            if (e.segmentKind != kSegContour || e.kind != kKindLine) continue;
            ++contour;
            const double mx = (e.start.x + e.end.x) / 2, my = (e.start.y + e.end.y) / 2;
            // Distance from the element's middle to the nearest of the four side lines. The middle
            // is used because the ends lie near corners, where two sides are close. A bottom pass
            // has its middle near (5, 0.1) inside or (5, -0.1) outside, and both give 0.1.
            const double toSide = std::min({std::fabs(mx), std::fabs(my), std::fabs(mx - 10), std::fabs(my - 10)});
            EXPECT_NEAR(toSide, 0.1, 1e-6);
            const bool within = mx > 0 && mx < 10 && my > 0 && my < 10;
            EXPECT_EQ(within, inside);
        }
        // Four sides for each of the two cuts.
        EXPECT_EQ(contour, 8);
        EXPECT_EQ(t.back().segmentKind, kSegLeadOut);
        // Its code is written and the contour is recorded as committed.
        EXPECT_TRUE(f.view.m_tempTrack.m_arrElements.empty());
        EXPECT_EQ(f.view.m_engine.m_committedCount, static_cast<int>(t.size()));
        EXPECT_TRUE(f.view.m_trackA.m_strText.find("GX") != std::string::npos ||
                    f.view.m_trackA.m_strText.find("GY") != std::string::npos);
        EXPECT_EQ(f.view.m_trackUnsaved, 1);
        EXPECT_TRUE(f.host.messages.empty());
    }
}

TEST(CanvasGeneration, ARefusedTabBuildsNothingAndSaysWhy) {
    GenerateFixture f;
    CDeviceInfo& d = f.system.m_virtualDevice;
    d.m_bReserveTab = 1;
    // Exactly the length of a side of the square, which is the coincidence the expected message
    // complains about.
    d.m_fTabLength = 10.0f;
    f.Program(15, -5);
    // A refusal must leave the track empty as well as report: one message for the cause and a
    // prompt asking for a correction.
    EXPECT_TRUE(f.Track().empty());
    ASSERT_EQ(f.host.messages.size(), 1u);
    EXPECT_EQ(Cp936ToUtf8(f.host.messages[0]), "预留台边（留边）的宽度值不允许和线段长度重合，请修改预留台边宽度值。");
    EXPECT_EQ(Cp936ToUtf8(f.host.prompt), "轨迹生成失败,请检查图形和参数设置，修正后继续");
}

TEST(CanvasGeneration, TheCutOffsetSlotIsTheEngines) {
    GenerateFixture f;
    // Half the wire is 0.09. The allowance of 20 and the spark gap of 15 count as 0.020 and 0.015,
    // so the first result is 0.09 + 0.020 + 0.015 = 0.125. With the last argument 1 the result is
    // 0.105, the same sum without the allowance.
    f.system.m_virtualDevice.m_fWireDiameter = 0.18f;
    f.system.m_virtualDevice.m_cutSteps[0].allowance = 20;
    f.system.m_virtualDevice.m_cutSteps[0].sparkGap = 15;
    f.view.LoadEngineParams();
    ASSERT_TRUE(f.view.m_editServices.cutOffset);
    EXPECT_NEAR(f.view.m_editServices.cutOffset(0, 0, 0), 0.125, 1e-6);
    EXPECT_NEAR(f.view.m_editServices.cutOffset(0, 0, 1), 0.105, 1e-6);
}

// The track edits' parameter dialog goes through the programming host.
struct CountingHost : test::FakeProgHost {
    int dialogs = 0;
    bool RunTrackParamDialog(CDeviceInfo& d, const TrackParamContext& ctx, TrackParamResult& r) override {
        ++dialogs;
        return FakeProgHost::RunTrackParamDialog(d, ctx, r);
    }
};

TEST(CanvasGeneration, TrackParameterDialogThroughTheHost) {
    struct Case {
        const char* name;
        bool picked, ok;
        uint8_t editCmd;
        // result is what the slot returns, shown the number of dialogs. With nothing picked no
        // dialog appears; with edit command 6 a cancel brings it up a second time before the slot
        // gives up with 0.
        int result, shown;
    } cases[] = {
        {"OK with a contour picked", true, true, 0, 1, 1},
        {"cancelled", true, false, 0, 0, 1},
        {"nothing picked", false, true, 0, 0, 0},
        {"parameter segment: shown again after a cancel", true, false, 6, 0, 2},
    };
    for (const Case& c : cases) {
        CountingHost host;
        CSystemInfo system;
        CDeviceInfo device;
        device.m_bReverse = 0;
        CTrackView view(host, &system, &device);
        view.m_drawing.m_arrElements = Square();
        if (c.picked) view.m_pickList = {0, 1, 2, 3};
        view.m_trackEditCmd = c.editCmd;
        // Set to 1, as is m_jumpAsCut below, so that the zeros expected after OK prove a change
        // and not a starting value.
        view.m_reverseOption = 1;
        host.dialogOk = c.ok;
        host.dialogResult.continuousNoJump = 1;
        host.dialogResult.noOffset = 1;
        host.dialogResult.thickness = 55.0f;
        host.dialogResult.wireDiameter = 0.25f;
        view.m_engine.m_jumpAsCut = 1;
        // The slot is called on the next line, so the case cannot go on if it is not connected.
        ASSERT_TRUE(view.m_editServices.runTrackParamDialog) << c.name;
        const int r = view.m_editServices.runTrackParamDialog(0, 0);
        EXPECT_EQ(r, c.result) << c.name;
        EXPECT_EQ(host.dialogs, c.shown) << c.name;
        if (c.result == 1) {
            EXPECT_EQ(view.m_breakCut, 1);
            EXPECT_EQ(view.m_tempTrackValid, 1);
            EXPECT_EQ(view.m_engine.m_jumpAsCut, 0);
            EXPECT_EQ(device.m_bNoOffset, 1);
            EXPECT_EQ(device.m_fThickness, 55.0f);
            EXPECT_EQ(device.m_fWireDiameter, 0.25f);
            EXPECT_EQ(view.m_reverseOption, 0);
        } else {
            // After a cancel the dialog's noOffset = 1 must not have reached the device.
            EXPECT_EQ(device.m_bNoOffset, 0) << c.name;
        }
        // The pick is used up by a cancel as well as by OK; edit command 6 is left out of this
        // check.
        if (c.editCmd != 6) { EXPECT_TRUE(view.m_pickList.empty()) << c.name; }
    }
}

// After OK, a program picked in the file list gives the code view back to the
// track; display style 1 also hides the preview box.
TEST(CanvasGeneration, TrackParameterDialogReleasesTheFileListPreview) {
    // A file known to be unselected leaves the preview alone, even with style 1. When the main
    // window cannot tell, the result is the same as for a selected file.
    struct Case {
        int fileSelected;  // -1: the main window cannot tell
        int style;
        int clears, hides;
    } cases[] = {{1, 0, 1, 0}, {1, 1, 1, 1}, {0, 1, 0, 0}, {-1, 1, 1, 1}};
    for (const Case& c : cases) {
        test::FakeProgHost host;
        CSystemInfo system;
        CDeviceInfo device;
        CTrackView view(host, &system, &device);
        view.m_drawing.m_arrElements = Square();
        view.m_pickList = {0, 1, 2, 3};
        host.dialogOk = true;
        host.displayStyle = c.style;
        // For -1 the callback stays unset, which is how the view finds out that nobody can answer.
        if (c.fileSelected >= 0) view.m_outputs.fileSelected = [&c] { return c.fileSelected == 1; };
        ASSERT_EQ(view.m_editServices.runTrackParamDialog(0, 0), 1);
        EXPECT_EQ(host.selectionClears, c.clears) << c.fileSelected << ' ' << c.style;
        EXPECT_EQ(host.codeViewHides, c.hides) << c.fileSelected << ' ' << c.style;
    }
}

}  // namespace
}  // namespace sparvik

namespace sparvik {
namespace {
using namespace test;

// Two squares: the first programmed in break-cut mode, the second with a
// lead line that starts on the first one's side.
struct SpliceFixture : ViewFixture {
    SpliceFixture() {
        std::vector<PathElement> d = Square();
        // A copy shifted by 20 along x: elements 4 to 7, spanning x from 20 to 30, with a gap of
        // 10 between the squares.
        for (const PathElement& e : Square()) d.push_back(Line(e.start.x + 20, e.start.y, e.end.x + 20, e.end.y));
        SetDrawing(d);
        system.m_virtualDevice.m_fWireDiameter = 0.2f;
    }
    // Puts the view into the state that FinishLeadLinePick starts from, without going through the
    // mouse steps. The rubber line runs from the threading point to the cut-in point, so both must
    // agree with the engine's pick points.
    void Pick(std::vector<int> list, Point3 cutIn, Point3 thread) {
        view.m_pickList = std::move(list);
        view.m_engine.m_contourClosed = true;
        view.m_engine.m_travelReversed = 0;
        view.m_engine.m_pickPoint = cutIn;
        view.m_engine.m_pickPoint2 = thread;
        view.SetCutIn(0, 0);
        view.m_reverseOption = 1;
        view.m_arrowChoice = 0;
        view.m_sideFromThreadPoint = 1;
        view.m_rubberElem = Line(thread.x, thread.y, cutIn.x, cutIn.y);
        view.m_pickState = 4;
    }
    // Lists the places where a motion element does not start where the previous one ended, within
    // 2e-3. Elements without motion are stepped over, and an empty string means the path is
    // continuous.
    std::string Gaps() const {
        std::string faults;
        const PathElement* prev = nullptr;
        const auto& t = view.m_tempTrack.m_arrElements;
        for (size_t i = 0; i < t.size(); ++i) {
            if (!t[i].IsMotion()) continue;
            if (prev && std::hypot(prev->end.x - t[i].start.x, prev->end.y - t[i].start.y) > 2e-3)
                faults += "gap before " + std::to_string(i) + "\n";
            prev = &t[i];
        }
        return faults;
    }
};

TEST(LeadLineSplice, BreakCutThenASpliceInsideAnElement) {
    SpliceFixture f;
    f.view.m_tempTrackValid = 1;
    // Break-cut mode applies to one contour: finishing the first pick must clear it, so the second
    // pick takes the splice path.
    f.view.m_breakCut = 1;
    f.Pick({0, 1, 2, 3}, {0, 0, 0}, {-5, -5, 0});
    f.view.FinishLeadLinePick();
    EXPECT_EQ(f.view.m_breakCut, 0);
    ASSERT_EQ(f.view.m_leadRecords.size(), 1u);
    EXPECT_EQ(f.view.m_leadRecords[0].side, -1);  // outside a counter-clockwise cut: right
    const size_t first = f.view.m_tempTrack.m_arrElements.size();
    ASSERT_GT(first, 4u);

    // The lead starts in the middle of the first square's right side.
    f.Pick({4, 5, 6, 7}, {20, 0, 0}, {10, 5, 0});
    f.view.FinishLeadLinePick();
    ASSERT_EQ(f.view.m_leadRecords.size(), 2u);
    const CutInRecord& r = f.view.m_leadRecords[1];
    EXPECT_TRUE(r.split);
    EXPECT_GT(r.count, 4);
    const auto& t = f.view.m_tempTrack.m_arrElements;
    // Splitting turns one host element into two, which is the extra 1; the other count elements
    // are the ones inserted between the pieces.
    EXPECT_EQ(t.size(), first + 1 + static_cast<size_t>(r.count));
    // The split element's pieces meet at Q, 0.1 right of the side.
    const PathElement& a = t[static_cast<size_t>(r.firstIndex)];
    EXPECT_NEAR(a.end.x, 10.1, 1e-6);
    EXPECT_NEAR(a.end.y, 5, 1e-6);
    EXPECT_EQ(f.Gaps(), "");
    // Both join lines carry a record: the new contour's and the host's.
    const PathElement& in = t[static_cast<size_t>(r.firstIndex) + 2];
    auto inAttr = FindTrackAttribute(in);
    ASSERT_TRUE(inAttr);
    EXPECT_EQ(inAttr->breakCut, 1);
    bool hostRecord = false;
    // Runs from the lead-in up to the host's second piece. Each straight lead-out overwrites
    // hostRecord, so the last one decides, and it must carry the host's offset of -0.1, half the
    // wire on the right.
    for (int k = 0; k < r.count; ++k) {
        const PathElement& e = t[static_cast<size_t>(r.firstIndex) + 2 + static_cast<size_t>(k)];
        if (e.segmentKind == kSegLeadOut && e.kind == kKindLine) {
            auto a2 = FindTrackAttribute(e);
            hostRecord = a2 && std::fabs(a2->offset + 0.1f) < 1e-6f;
        }
    }
    EXPECT_TRUE(hostRecord);
}

TEST(LeadLineSplice, OnAJointNothingIsSplit) {
    SpliceFixture f;
    f.view.m_tempTrackValid = 1;
    f.view.m_breakCut = 1;
    f.Pick({0, 1, 2, 3}, {0, 0, 0}, {-5, -5, 0});
    f.view.FinishLeadLinePick();
    const size_t first = f.view.m_tempTrack.m_arrElements.size();
    // (10, 10) is a corner of the first square, where two host elements meet, so the new contour
    // fits between them.
    f.Pick({4, 5, 6, 7}, {20, 0, 0}, {10, 10, 0});
    f.view.FinishLeadLinePick();
    const CutInRecord& r = f.view.m_leadRecords.back();
    EXPECT_FALSE(r.split);
    ASSERT_GT(r.count, 4);
    // Without a split there is no extra element, unlike the splice inside a side.
    EXPECT_EQ(f.view.m_tempTrack.m_arrElements.size(), first + static_cast<size_t>(r.count));
    EXPECT_EQ(f.Gaps(), "");
    // The new contour leaves and returns at the host's offset corner.
    const auto& t = f.view.m_tempTrack.m_arrElements;
    // Skips elements that do not move, because only a motion element has a start point worth
    // comparing. The host's outside corner is (10, 10) moved by 0.1 along both axes.
    size_t in = static_cast<size_t>(r.firstIndex) + 1;
    while (in < t.size() && !t[in].IsMotion()) ++in;
    ASSERT_LT(in, t.size());
    EXPECT_NEAR(t[in].start.x, 10.1, 1e-6);
    EXPECT_NEAR(t[in].start.y, 10.1, 1e-6);
}

TEST(LeadLineSplice, ALeadStartOnNoEarlierContourKeepsThePickOpen) {
    SpliceFixture f;
    f.view.m_tempTrackValid = 1;
    f.view.m_breakCut = 1;
    f.Pick({0, 1, 2, 3}, {0, 0, 0}, {-5, -5, 0});
    f.view.FinishLeadLinePick();
    const size_t before = f.view.m_tempTrack.m_arrElements.size();
    f.view.m_prompt = "P";
    // (15, 5) lies midway between the squares and touches neither, so there is no host contour to
    // splice into.
    f.Pick({4, 5, 6, 7}, {20, 0, 0}, {15, 5, 0});
    f.view.FinishLeadLinePick();
    // The refused lead must not leave a half-built contour in the temporary track.
    EXPECT_EQ(f.view.m_tempTrack.m_arrElements.size(), before);
    EXPECT_EQ(f.view.m_leadRecords.size(), 2u);  // recorded also when nothing was spliced
    EXPECT_NE(Cp936ToUtf8(f.host.prompt).find("引导线起点无效请继续"), std::string::npos);
}

TEST(LeadLineSplice, PositionCodesOfTheSplitElement) {
    // code -> first, second piece
    const int expected[8][2] = {{0, 0}, {1, 0}, {0, 2}, {1, 2}, {4, 0}, {0, 5}, {4, 5}, {0, 0}};
    for (int code = 0; code < 8; ++code) {
        // A new fixture for each code, because the splice changes the track it works on.
        SpliceFixture f;
        f.view.m_tempTrackValid = 1;
        f.view.m_breakCut = 1;
        f.Pick({0, 1, 2, 3}, {0, 0, 0}, {-5, -5, 0});
        f.view.FinishLeadLinePick();
        auto& t = f.view.m_tempTrack.m_arrElements;
        // Finds the first square's right side by its offset position, x = 10.1 at both ends, and
        // plants the code there while keeping the two low bits.
        for (PathElement& e : t)
            if (e.IsMotion() && std::fabs(e.start.x - 10.1) < 1e-6 && std::fabs(e.end.x - 10.1) < 1e-6)
                e.sideBits = static_cast<uint8_t>((e.sideBits & 3) | (code << 3));
        f.Pick({4, 5, 6, 7}, {20, 0, 0}, {10, 5, 0});
        f.view.FinishLeadLinePick();
        const CutInRecord& r = f.view.m_leadRecords.back();
        ASSERT_TRUE(r.split) << code;
        const auto& u = f.view.m_tempTrack.m_arrElements;
        const PathElement& a = u[static_cast<size_t>(r.firstIndex)];
        // The second piece follows the first after the count inserted elements.
        const PathElement& b = u[static_cast<size_t>(r.firstIndex) + 1 + static_cast<size_t>(r.count)];
        EXPECT_EQ((a.sideBits >> 3) & 7, expected[code][0]) << code;
        EXPECT_EQ((b.sideBits >> 3) & 7, expected[code][1]) << code;
        // The two low bits are not shared out: both pieces must carry the same value.
        EXPECT_EQ(a.sideBits & 3, b.sideBits & 3) << code;
    }
}

}  // namespace
}  // namespace sparvik
