// The programming canvas as a model without a window: the drawing being
// programmed, the program tracks (held by the track engine it owns), the
// pick state, the drawing's undo stack, the overlays that follow the mouse,
// and the input handlers the canvas widget feeds. Everything runs on the
// user-interface thread; window services go through a TrackViewHost.
#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "cam/track_engine.h"
#include "core/draw_elements.h"
#include "core/painter.h"
#include "core/program_text.h"
#include "core/view_transform.h"
#include "programming/drawing_import.h"
#include "programming/template_model.h"
#include "core/pick_grid.h"
#include "view/track_edit_services.h"
#include "view/track_view_host.h"
#include "view/view_overlays.h"

namespace sparvik {

class CDeviceInfo;
class CSystemInfo;
class TrackProgHost;

// Timer ids of the canvas.
inline constexpr int kCanvasTimerSimulation = 0;
inline constexpr int kCanvasTimerShortcut = 1;
inline constexpr int kShortcutWindowMs = 5000;
// The repaint that follows the end of a simulation.
inline constexpr int kCanvasTimerSimEnd = 2;

// Command ids of the canvas's message map.
inline constexpr int kCmdFirst = 32844;
inline constexpr int kCmdLast = 32920;
inline constexpr int kCmdReorderJumps = 32895;
// Commands of the programming panel that the canvas carries out.
inline constexpr int kCmdImportDrawing = 1178;
inline constexpr int kCmdLoadListFile = 32849;
// The main window's notice that a local range edit was merged into its track.
inline constexpr int kCmdTrackMerged = 1129;
inline constexpr int kCmdExportDxf = 32851;

// Characters the keyboard handler knows.
inline constexpr int kCharRedo = 25;       // Ctrl+Y
inline constexpr int kCharUndo = 26;       // Ctrl+Z
inline constexpr int kCharEscape = 27;
inline constexpr int kCharEnter = 13;
inline constexpr int kCharBackspace = 8;

// One cut-in programmed into the temporary track: the elements it added
// and, when it split a contour element, that element as it was.
struct CutInRecord {
    int32_t firstIndex = 0;
    int32_t count = 0;
    bool split = false;
    PathElement saved = ZeroElement();
    // The contour's own settings, for a later contour spliced into it.
    int32_t side = 1;               // 0 no offset, -1 second arrow, 1 otherwise
    bool closed = false;
    bool travelReversed = false;
    double lastCutOffset = 0.0;     // signed by the side
    double trimOffset = 0.0;        // local trim-cut mode: first cut without allowance
    bool trimOffsetSet = false;
    int32_t ccw = 0;
    uint8_t cutCount = 1;
    int32_t leaveTab = 0;
    double tabWidth = 0.0;
    std::vector<int> pickList{};
    // Box of the contour's drawing elements: a lead start outside it is on
    // no element of this contour.
    double minX = 1e300, minY = 1e300, maxX = -1e300, maxY = -1e300;
};

// The canvas palette: entry 5 follows the track being drawn.
DisplayColours CanvasColours(Colour background, Colour trackA);

class CTrackView : public TrackEngineHost {
public:
    // system may be null (tests): the defaults of the configuration hold then.
    CTrackView(TrackViewHost& host, CSystemInfo* system, CDeviceInfo* device);
    ~CTrackView() override;
    CTrackView(const CTrackView&) = delete;
    CTrackView& operator=(const CTrackView&) = delete;

    // ---- TrackEngineHost ---------------------------------------------------
    void ShowMessage(const std::string& title, const std::string& text, TrackEngineHost::Icon icon) override;
    void InvalidateView() override;

    // ---- object: settings, reset, clear (track_view.cpp) ---------------------
    void SetToleranceMode(uint8_t mode);
    void SetDevice(CDeviceInfo* device);
    void ResetView();
    void ClearAll();
    void ResetProgramming(int keepTaperFlag);
    // A new drawing took the place of the old one (import, drawing taken
    // from a program): its index is rebuilt, the undo stack dropped and the
    // view fitted.
    void OnDrawingReplaced();
    // The command table of the message map: later parts register their
    // handlers; an id without one does nothing.
    void RegisterCommand(int id, std::function<void()> handler);
    bool OnCommand(int id);
    // Copies the device's values into the engine before it works.
    void LoadEngineParams();
    CodeWriterDevice WriterDevice() const;

    // ---- painting (track_view_paint.cpp) -----------------------------------
    // The drawing layer (step 4), the pick feedback (step 5), the tracks
    // (steps 6 to 10) and the overlays (steps 11, 13, 14 and the XOR
    // figures). The widget caches the first and third as pictures.
    enum class Layer { Drawing, Feedback, Tracks, Overlays };
    void PaintLayer(Painter& painter, Layer layer);
    // The drawing layer in parts, for a picture recorded over several turns
    // of the event loop: Begin paints the background and the drawing's first
    // element; each Step draws up to `budget` more elements and returns true
    // once all are drawn. Only the elements the spatial index finds in view
    // are walked when the view shows a part of the drawing. The walk is
    // valid while the drawing's generation and the view stay as they were.
    class DrawingLayerWalk {
    public:
        DrawingLayerWalk(Painter& painter, CEntityData& view, const DisplayColours& colours, const GeomTolerance& tol)
            : m_colours(colours), m_drawer(painter, view, m_colours, tol) {}
        bool Step(size_t budget) { return m_drawer.StepThumbnail(m_walk, budget); }
        // How many elements the walk looks at in all (every element when
        // the index was not used).
        size_t Walked() const { return m_walk.useOnly ? m_walk.only.size() : m_walk.count; }

    private:
        friend class CTrackView;
        DisplayColours m_colours;  // a copy: painting the tracks changes the view's
        EntityDrawer m_drawer;
        ThumbnailWalk m_walk;
    };
    std::unique_ptr<DrawingLayerWalk> BeginDrawingLayer(Painter& painter);
    // Drawings of at least this many elements are walked through the
    // spatial index when the view shows a part of them.
    static constexpr size_t kIndexedPaintFrom = 4096;
    // False walks every element whatever the view (the earlier way, kept
    // for the benchmarks' figure in the same run).
    bool m_indexedPaint = true;
    // A full paint in the canvas's order, with the crosshair bookkeeping of
    // a repaint. Returns false when only the loading caption was painted.
    bool Paint(Painter& painter);
    // The bookkeeping a repaint does before and after it draws.
    void BeginPaint();
    bool DrawingLoading() const;
    void EndPaint();
    // Generation counters: a cached picture is stale when its counter moved.
    uint64_t DrawingGeneration() const { return m_drawingGen; }
    uint64_t TracksGeneration() const { return m_tracksGen; }
    void DrawingChanged();
    void TracksChanged();
    // Counts drawings put in place of the last (loaded, imported, cleared):
    // a picture of one drawing never stands in for another.
    uint64_t DrawingReplacements() const { return m_drawingReplacements; }
    const DisplayColours& Colours() const { return m_colours; }
    void SetColours(Colour background, Colour trackA, Colour trackB, bool frame);

    // XOR figures as overlay state: each call switches a figure on or off
    // and invalidates the pixels it covers.
    void DrawCrosshair(const IntPoint* point, bool draw, bool erase);
    // Where a crosshair put back after a step goes: the pointer's place
    // while the pointer is on the canvas, else nowhere.
    const IntPoint* CrosshairHome() const;
    void DrawPointMarker(const IntPoint* point, bool draw, bool erase);
    void ToggleGapMarks(bool show);
    void DrawSelectionRect(const IntRect* newRect);
    void UpdateDirectionArrows(IntPoint mouse, bool force);
    // The side step of an open contour: the two arrows at the cut-in point
    // (screen position at), one to each side of the cut-in element.
    void ShowSideArrows(IntPoint at);
    void UpdateContourMarkers(bool hide);
    CrosshairFigure CurrentCrosshair() const;

    // ---- input (track_view_input.cpp) ------------------------------------
    void OnMouseMove(IntPoint point, unsigned flags);
    void OnLButtonDown(IntPoint point, unsigned flags);
    void OnMButtonDown(IntPoint point);
    void OnMButtonUp(IntPoint point);
    void OnLButtonDblClk(IntPoint point);
    void OnCaptureChanged();
    void OnRButtonUp(IntPoint point, unsigned flags);
    // The right button in pick state 1: the picked contour goes on to its
    // first point, or with nothing picked the pass ends.
    void FinishContourPick();
    void OnChar(int code);
    // Wheel delta as the wheel reports it (120 a notch); steps are taken
    // per 120 units of accumulated delta.
    void OnWheel(int delta, IntPoint point);
    void OnTimer(int id);
    Point3 ScreenToWorld(IntPoint p) const;
    IntPoint WorldToScreen(const Point3& p) const;
    std::string FormatCoordinate(double v) const;

    // ---- chaining (track_view_chain.cpp) -----------------------------------
    // Chains the contour through drawing element `element` into list:
    // 0 closed, 1 open, 2 nothing added, 3 closed after a restart.
    uint8_t ChainContour(int element, std::vector<int>& list, bool hover, bool closeByFirst, bool draw);
    // Rubber line from the second picked point to the first.
    void ShowRubberLine(uint8_t step);
    // A segment pick of the picked contour (Shift: the run from the segment
    // picked before) toggled in the segment table; the segments touched are
    // appended to `segments`. 0 the element is not in the contour, 1 the
    // segments are to be added, 2 they were taken out of the table.
    uint8_t PickSegmentRun(std::vector<int>& segments, int element, bool run);

    // ---- undo (track_view_undo.cpp) ----------------------------------------
    void PushUndoRecord(const CEditUndoRecord& record);
    void Undo();
    void Redo();
    void InvalidateEndDots(const PathElement& element);

    // ---- track sets (track_sets.cpp) ---------------------------------------
    bool IsTaperProgramming() const;
    void CommitTempTrack();
    void StepBackTrack(bool popRecord);
    void RemoveLastCutIn();
    void DeleteCurrentTrack(bool both);
    void PrependRapidMove();
    void AppendRapidMove();

    // ---- drawing files (track_view_import.cpp) ----------------------------
    // An import's worker owns the drawing's slot, or its result waits for
    // command 1127: the panel's commands are ignored then.
    bool ImportBusy() const;
    // Button 1178: the main window's question about unsaved work, the
    // open dialog, then ImportDrawingFile.
    void OnImportDrawing();
    // DXF and DAT files are read on the drawing's worker and replace the
    // drawing on command 1127; any other file clears the canvas.
    void ImportDrawingFile(const std::filesystem::path& file);
    // The CAD exchange file's text, parsed on the drawing's worker; false
    // when an import is under way (nothing started).
    bool StartCadImport(std::string text);
    // Button 1180 and the quiet start: the exchange file of the private
    // folder when it can be read and is longer than 5 bytes; otherwise
    // nothing happens and the canvas keeps its drawing.
    void ImportCadExchange();
    // Command 1127: the finished import takes the canvas's place, or a
    // file that gave no drawing is reported and nothing changes.
    void OnImportDone();
    // Command 32849: a program of the file list (the cached, loaded set and
    // its path, CP936) becomes the drawing.
    void OnLoadListFile(const CEntityData& program, const std::string& path);
    // The same for the program's file, read and parsed on the drawing's
    // worker (a million-line program takes seconds): the canvas shows its
    // loading caption and progress meanwhile, and the drawing arrives on
    // command 1127. False when an import is under way (nothing started).
    bool LoadListFile(const std::filesystem::path& file, const NcSuffixLists& suffixes);
    // How far the running import has come, 0 to 100.
    int ImportProgress() const { return m_import.Progress(); }
    // Command 32851: the save dialog, then the drawing as a DXF file.
    void OnExportDxf();
    // The program name after a file (the main window's SetCadDrawingName).
    void SetCadDrawingName(const std::string& path);
    std::string m_programName;

    // ---- track files (track_view_file.cpp) ---------------------------------
    // Buttons 1191 (withDrawing 0: only the drawing elements the tracks use)
    // and 32850 (1: the whole drawing). Every outcome is shown to the user.
    void SaveTrackFile(int withDrawing);
    // Button 1195: the file named in the main window's file-name box when it
    // is a track file, else the open dialog's choice. A file that does not
    // decode whole changes nothing.
    void OnOpenTrackFile();
    // The open without the choice of the file: false when nothing was loaded.
    bool OpenTrackFile(const std::filesystem::path& path);

    // ---- hover and snaps (track_view_pick.cpp) -------------------------------
    // Run after each mouse move: the drawing's hover highlight and snap, or
    // the current track's hover while a track-edit command acts on it.
    void OnDrawingHover(unsigned flags);
    void OnTrackHover();
    // The drawing's elements within `radius` pixels of a screen point, with
    // their nearest-element distances (others count as not hit).
    void NearElements(IntPoint point, double radius, std::vector<std::pair<int, double>>& out);
    // A drawing element was appended at the end, or the array changed in
    // another way (the grid builds again on the next move).
    void OnDrawingElementAppended(int index);
    void OnDrawingGeometryChanged();

    // ---- picking state machine (track_view_pick.cpp) ---------------------------
    void OnPickClick(unsigned flags, IntPoint point);
    // Drawing edits that the clicks and the typed input share.
    void AddDrawingLine(const Point3& from, const Point3& to);
    void AddDrawingCircle(const Point3& centre, double radius);
    void DeleteDrawingElement(int index);
    // The two sides picked for a fillet joined by the engine with the
    // current radius (0: trimmed to their corner), undoable.
    void FilletPickedPair();
    // Notes where on the pick list the cut-in point lies (list position,
    // 0 start / 1 end / other inside its element) and the candidates of the direction.
    void SetCutIn(int pos, int where);

    // ---- pick steps, prompts, typed input (track_view_steps.cpp) ---------------
    void SetPickStep(uint8_t step, int failed);
    void ApplyTypedInput();
    void EnterDirectionStep(bool withPrompt, uint8_t step);
    void ClearPickList();
    // The answer to WM_GETDLGCODE: arrows, all keys and characters.
    static constexpr int kDlgCode = 133;
    // Shows the prompt, with a refusal or failure text after it.
    void ShowPrompt(const std::string& suffix = std::string());

    // ---- Refresh, edit modes, commands, right button (track_view_commands.cpp) --
    struct RefreshOptions {
        int32_t hoverIndex = -1;
        int32_t nextStep = 0;
        int32_t erasePreview = 0;
        int32_t failed = 0;
        int32_t redrawCrosshair = 0;
    };
    void Refresh(RefreshOptions options);
    void EnterEditMode(int cmd);
    void OnQueryTrack();
    void OnModifyLocalOffsets();
    void OnWholeTrackChange();
    // The whole program re-offset by d through the engine, its text shown in
    // the code boxes; false when nothing was rebuilt.
    bool RecomputeAllTracks(double d);
    // What the engine's track transforms and recomputation need of the canvas.
    TrackEngine::RecomputeContext MakeRecomputeContext();
    // ---- track transforms of the panel (track_view_transforms.cpp) ----------
    // Button 1194: the rotation dialog, then all tracks or picked contours.
    void OnRotateTrack();
    // Button 1197 (fromPick 0) and a picked array centre: 1 done, 2 not.
    int ArrayTrack(int fromPick, const double centre[3]);
    // Commands 32881 and 32882 of the rotate button's menu.
    void OnMirrorTrack(bool aboutX);
    // The engine's questions to the user about transforms.
    std::optional<RotateParams> RunRotateDialog(const RotateParams& initial) override;
    std::optional<ArrayParams> RunArrayDialog(const ArrayParams& initial) override;
    void EnterTrackContourPick(const std::string& prompt) override;
    // The rotation and array dialogs (null: Cancel).
    struct TransformDialogs {
        std::function<std::optional<RotateParams>(const RotateParams&)> rotate;
        std::function<std::optional<ArrayParams>(const ArrayParams&)> array;
    } m_transformDialogs;
    // "选择" of the rotation (259) and array (263) dialogs: the dialog has
    // closed as cancelled with its values stored; the base point or centre
    // is picked once the dialog's caller has returned.
    void RequestRotateBasePick(double angleDeg, int ccw);
    void RequestArrayCentrePick(double totalAngle, int count);
    void OnRotateMode() { EnterEditMode(3); }
    void OnArrayMode() { EnterEditMode(4); }
    // State 2 of the rotate (3) and array (4) modes: the picked point.
    void RotateAtPickedBase(const Point3& base);
    void ArrayAtPickedCentre(const Point3& centre);
    void RegisterPickCommands();
    bool HasCommand(int id) const;
    std::vector<ContextMenuItem> ContextMenuItems() const;
    void OnRButtonDown(IntPoint point, unsigned flags);
    void CopyTrackSettings();
    void ComputeTrackTotals() override;
    // The code of one face written anew and shown in its boxes.
    void RegenerateCodeAndShow(bool faceIsA) override;
    // A track cut back by a failed piece shows its text again.
    void ShowTrackText(bool topProfile, const std::string& text) override;
    // A local range edit merged into its track: the main window says so.
    void TrackMerged() override;
    std::string TrackInfoText();
    void ShowTrackInfo();

    // What the track engine's later parts will supply; until they land
    // each answers failure and the canvas ends the step as on a failure.
    // recomputeAllTracks starts out as the engine's own re-offset.
    struct PickServices {
        std::function<int()> generateTrack;              // 1 built, 0 failed
        std::function<void()> computeCutInDirection;
        std::function<void()> finishLeadLinePick;
        // Offset change in mm; true when every track was recomputed.
        std::function<bool(double)> recomputeAllTracks;
        // The whole-track dialog: fills the four values, false on Cancel.
        struct WholeTrackValues {
            double oldDiameter = 0, newDiameter = 0, thickness = 0;
            int hfPrecision = 0;
        };
        std::function<bool(WholeTrackValues&)> wholeTrackDialog;
        std::function<bool(double&)> localOffsetDialog;
        std::function<bool(float&, int mode, const std::string& caption)> valueDialog;
    };
    PickServices m_services;

    // ---- members ------------------------------------------------------------
    TrackEngine m_engine;
    // The engine's sets under the canvas's names.
    CEntityData& m_drawing;
    CEntityData& m_trackA;
    CEntityData& m_trackB;
    CEntityData& m_tempTrack;
    CEntityData& m_scratch;
    std::vector<int>& m_pickList;

    IntRect m_rcDraw{};
    IntRect m_rcClient{};
    int m_panning = 0;
    IntPoint m_panLast{};
    IntPoint m_snapMarkPt{};
    IntPoint m_lineStartScreen{};
    IntPoint m_altStartScreen{};
    IntPoint m_cutInScreen{};
    IntPoint m_threadScreen{};
    double m_arrowAngle1 = 0.0, m_arrowAngle2 = 0.0;
    Point3 m_startPoint{};
    Point3 m_snapPoint{};
    Point3 m_contourStart{}, m_contourEnd{};
    int m_leadElemIndex = -1;
    int m_stepCutInElement = -1;
    int m_cutInPosCode = 0;  // where the cut-in point lies on its element: 0 start, 1 end, else inside
    int m_simRunning = 0;
    double m_simZoom = 1.0;  // zoom factor of the cutting simulation
    IntPoint m_hoverPt{};
    IntPoint m_cursorPt{};
    int m_mouseInside = 0;
    int m_crosshairPending = 0;
    int m_crosshairShown = 0;
    int m_shiftDown = 0;
    int m_ctrlDown = 0;  // Ctrl at the last mouse event: the segment pick's angle dialog
    int m_prevHighlight = -1;  // the hovered element a Refresh cleared: where a simulation starts
    int m_noLeadLine = 0;
    uint8_t m_pickState = 0;
    int m_cutInWithContour = 0;
    int m_snapShown = 0;
    int m_centreHover = -1;
    int m_lastCircle = -1;
    CodeWriterState m_writer;  // code position, line counter and program-start flag of the current track
    std::string m_prompt;
    std::string m_typedText;
    uint8_t m_arrowChoice = 255;
    int m_tempTrackValid = 0;
    int m_wantExitPoint = 0;
    int m_useAltStart = 0;
    int m_trackRolledBack = 0;
    int m_markersShown = 0;
    uint8_t m_trackUnsaved = 0;
    Colour m_crosshairColour = Rgb(0, 255, 0);
    int m_programming = 1;
    uint8_t m_shortcutKey = 0;
    uint32_t m_shortcutTick = 0;
    int m_trackEditMode = 0;
    uint8_t m_trackEditCmd = 0;
    int m_markKind = 7, m_newMarkKind = 7;
    int m_retryElem = -1;
    uint8_t m_hoverChainResult = 0;
    double m_distTol = 0.0001;
    double m_angleTol = 1e-8;
    uint8_t m_pointMode = 0;
    int m_undoCursor = -1;
    PathElement m_rubberElem = ZeroElement();
    PathElement m_cutInPieceA = ZeroElement();
    std::vector<int> m_hoverChain;
    // The last ChainContour that ran its walks joined every element to the
    // next at an end the two share exactly and no other element touches,
    // and stopped at free ends or junctions: a walk from any element of the
    // contour it found gives the same contour.
    bool m_chainExact = false;
    // The last ChainContour that ran its walks closed its contour, and at
    // every joint it met exactly two ends, seen alike from both of them: a
    // walk from any element of the contour finds the same contour.
    bool m_chainClosedUnique = false;
    // Elements ChainContour has stepped to in this canvas's life: the work
    // that box programming keeps linear in the drawing.
    uint64_t m_chainSteps = 0;
    // Membership flags of ChainContour, one per drawing element, all clear
    // between calls (a hover chain on a big drawing allocates nothing).
    std::vector<uint8_t> m_chainMember;
    std::vector<CutInRecord> m_leadRecords;
    std::vector<CEditUndoRecord> m_undoStack;
    int m_trackFileNo = 1;
    int m_bottomTrackOk = 1;
    uint8_t m_toleranceMode = 0;
    CDeviceInfo* m_pDevice = nullptr;
    CSystemInfo* m_pSystem = nullptr;
    int m_segmentPick = 0, m_trimSegMode = 0, m_segmentEndStep = 0;
    // Pick-list position of the last single segment pick, and whether a Shift
    // run from there walks forwards on a closed contour.
    int m_segRunStart = 0, m_segRunForward = 0;
    int m_skipRButtonUp = 0;
    int m_reorderActive = 0;
    int m_reorderMode = 0;
    int m_batchHistoryStart = 0;
    IntRect m_selRect{};
    int m_selShown = 0;
    int m_selDragging = 0;
    std::vector<IntPoint> m_gapMarks;
    int m_gapMarksShown = 0;
    int m_wheelRest = 0;  // wheel delta not yet turned into a zoom step
    // Hover and snaps.
    PickGrid m_pickGrid;
    std::vector<int> m_hoverList;
    int m_snapKind = -1;
    int m_lastSnapElem = -1;
    int m_nearestSnap = 0;
    int m_pickProgrammed = 0;
    int m_cutInElement = -1;
    int m_cutInPos = 0;
    int m_trackHover = -1;  // hovered element of the current track
    // Picking.
    int m_startElement = -1;
    int m_cutInChainPos = 0;
    int m_sideFromThreadPoint = 0;
    int m_reverseOption = 0;
    int m_noExitLine = 0;
    int m_ctrlRepeat = 0;
    int m_pauseAppended = 0;
    int m_atProgramStart = 0;
    int m_breakCut = 0;
    double m_circleRadius = 5.0;
    double m_filletRadius = 0.0;
    Point3 m_filletPoints[2]{};
    double m_localOffset = 0.0;
    double m_rotateAngle = 0.0;
    int m_rotateCcw = 1;
    int m_pendingTransformPick = 0;  // 3 rotate base, 4 array centre
    void StartPendingTransformPick();
    float m_signedTaper = 0.0f;
    std::vector<IntPoint> m_pointMarks;
    // Per-track copies of the device values for the totals and the query.
    struct TrackSettings {
        int totalsValid = 0;
        float wireDiameter = 0, cornerRadius = 0, taper = 0;
        uint8_t codeDialect = 0, cutMode = 0;
        int codeLineNo = 0;
    };
    TrackSettings m_settingsA, m_settingsB;
    // Options the track-parameter dialog hands over for the next contours:
    // continuous cutting without jumps and the device's taper angle when the
    // dialog opened (jumps cut instead of paused: the engine's m_jumpAsCut).
    int m_continuousCut = 0;
    float m_taperAtDialog = 0.0f;

    // ---- contour pick, box programming, canvas commands (track_view_contour.cpp) --
    // State 1 of the pick: the contour under the cursor, or a box drag.
    void ContourPickClick(unsigned flags, IntPoint point, bool snapped, IntPoint screen);
    // The end of a box drag programs the free contours it touches.
    void OnLButtonUp(IntPoint point, unsigned flags);
    int ElementTouchesBox(const PathElement& e) const;
    void OnBreakCut();
    void OnToggleAutoProgramming();
    void RegisterContourCommands();

    // ---- track-edit clicks, jump reorder, tooltip (track_view_edit.cpp) ----------
    // Arms track-edit sub-command 0-2 or 5-8; false when the track is empty.
    bool ArmTrackEdit(int subCommand);
    // Commands 32895 (mode 0) and 32904 (mode 1).
    void OnReorderCommand(int mode);
    void BeginReorder();
    // Sub-commands 5 to 8 on the hovered track element.
    void TrackElementClick(unsigned flags);
    // Sub-commands 0 to 4 and the rotation after a contour was chained.
    void TrackEditContourPicked(unsigned flags);
    // The hover text of the track at the cursor, through the host.
    void UpdateTrackToolTip(const IntRect& rect);
    // The shortest-path placement of every contour still in m_reorderHistory;
    // false when one of them could not be placed.
    bool PlaceRemainingShortest();
    // Appends the local range first..last to m_scratch behind a connecting
    // line from where the wire stands.
    void PlaceReorderRange(int first, int last);
    // The code of the changed faces written again and shown.
    void RegenerateEditedFaces(bool twinChanged);
    // The other face of a special-shape track, or null.
    CEntityData* TwinFace();

    // ---- taper second face (track_view_taper.cpp) -------------------------------
    // The second face of the contour just generated (elements from
    // m_committedCount to the end of the current track); false when it
    // failed and the contour was taken back from both faces.
    bool BuildTaperSecondFace();

    TrackEditServices m_editServices;
    std::vector<CTrackHistoryRecord> m_reorderHistory;
    int m_batchTrackStart = 0;
    PathElement m_selLines[4]{};
    Point3 m_breakStart{};
    int m_pickListLen = 0;  // pick-list length after the last contour click
    PathElement m_paramRecord = ZeroElement();
    uint8_t m_holeRadiusCode = 0;
    // The parameter-segment values the track-parameter dialog leaves.
    struct ParamSegment {
        uint8_t values[8]{};
        uint8_t step[14]{};
    } m_paramSegment;
    // Straight-edge process values of the passes of a taper program.
    uint8_t m_straightStepExtra[7][8]{};
    uint8_t m_straightSteps[7][14]{};
    // The engine's working lists the canvas shares: the connecting lines a
    // reorder builds, the straight pass kept from the composite build, and
    // the chipless loops prepared for the contour.
    static constexpr size_t kReorderJumpList = 1;        // of m_engine.m_passLists
    static constexpr size_t kCompositeStraightList = 2;  // of m_engine.m_passLists
    static constexpr size_t kChiplessLoopList = 6;       // of m_engine.m_cutLists

    // ---- simulation (track_view_sim.cpp) --------------------------------------
    // Command 32879 and the panel's simulation button: the wire runs along
    // the current track, 3 pixels a step, 1.5 steps a tick of timer 0.
    void StartSimulation();
    void SimulationTick();
    // The wire mark, drawn exclusive-or over everything else.
    void PaintSimulationMark(Painter& painter);
    WireMarkOverlay m_simMark;

    // ---- outputs of the canvas (track_view_outputs.cpp, track_view_tabs.cpp) --
    void RegisterOutputCommands();
    // Sends: the current track without pause lines, the selected code lines,
    // or one face of a special-shape track.
    void OnSendCodeNoPause(int direct);
    void OnSendSelection(int direct);
    void OnSendFace(bool top, int direct);
    void OnExportPriceTable();
    void OnCuttingTemplates();
    void OnSetThreadingWidth();
    void OnJumpAtBridgePause();
    void OnCutBridgeRemainder();
    // A command whose window is not there yet is shown greyed.
    bool OutputCommandReady(int id) const;
    // Sends text; the unsaved mark goes only when a device took it.
    bool SendText(const std::string& text, int direct);
    // The view fitted round track A with 5 mm to spare.
    void FitTemplateView();
    // The frame both tab outputs share: checks, the walk, the save.
    void SaveTabOutput(bool jumpAtPause);
    // What the outputs need of the windows around; an empty slot is a
    // window that is not there (nothing is sent, asked or opened).
    struct OutputServices {
        enum class CodeWindow { Top, Bottom, Single };
        // The main window's send to the selected devices; true when accepted.
        std::function<bool(const std::string& text, int direct)> sendCode;
        // The whole lines of the user's last selection in a code window (CP936).
        std::function<std::string(CodeWindow)> codeSelection;
        // The code-window layout setting: 0 a single window, else top and bottom.
        std::function<int()> codeLayout;
        // The file list has a file selected (the single window shows it).
        std::function<bool()> fileSelected;
        std::function<bool()> shiftHeld;
        // Where the pricing text goes and the workbook lies.
        std::function<std::filesystem::path()> programFolder;
        // Opens a document with the desktop's application; false when none could.
        std::function<bool(const std::filesystem::path&)> openDocument;
        // The cutting-template dialog; false unless OK.
        std::function<bool(TemplateValues&)> templateDialog;
        // Draws on the canvas's cached track picture and shows it.
        std::function<void(const std::function<void(Painter&)>&)> paintOnTracks;
        // The main window's saved-file timer: the file list selects the new file.
        std::function<void()> startSavedFileTimer;
    };
    OutputServices m_outputs;
    // ---- track generation (track_view_generate.cpp) --------------------------------
    // The picked contour's whole track into target through the engine.
    bool GenerateContourTrack(CEntityData& target);
    // The track-parameter dialog of the track edits (through the panel's
    // host); 1 for OK.
    int RunTrackParamDialog(int a, int second);
    // The host of the programming panel that shows this canvas: the main
    // window's devices and the track-parameter dialog. Without one the
    // canvas's own host serves them when it can.
    void SetPanelHost(TrackProgHost* host) { m_panelHost = host; }
    // The two arrows at the cut-in point and, on a joint, the neighbour the
    // cut may start along (roles swapped when it is the next one).
    void ComputeCutInDirection();
    // The cut-in record of the contour being programmed.
    void NewLeadRecord();
    // A lead line that starts on the track of a contour programmed earlier:
    // the new contour's track is spliced in there (or, in break-cut mode,
    // joined to the end of the temporary track).
    void FinishLeadLinePick();

private:
    void PaintLoadProgress(Painter& painter) const;
    // Starts an import's worker through start, which hands it the post of
    // command 1127; false when nothing was started.
    bool StartImportWorker(const std::function<bool(DrawingImport::Post)>& start);
    // The end of command 32849: the program's drawing takes the canvas.
    void InstallListProgram(ImportedDrawing&& imported);
    void PaintDrawing(Painter& painter);
    // The elements that can show in the present view, ascending, into
    // `only`; false when the walk should look at all of them (a small
    // drawing, a view that shows most of it, a turned view).
    bool ElementsInView(const IntRect& bounds, std::vector<int32_t>& only);
    void PaintFeedback(Painter& painter);
    void PaintTracks(Painter& painter);
    void PaintOverlays(Painter& painter);
    void PaintHover(Painter& painter);
    bool FindSnap(int n, const Point3& mouse, double scale, Point3& snap, int& code, int& marker);
    void ClearHoverHighlight();
    void FinishPick(int hoverIndex);
    void GenerateAndRefresh(int hoverIndex);
    void ProgrammingState2(unsigned flags, const Point3& p, bool snapped, IntPoint screen);
    void ProgrammingState3(unsigned flags, const Point3& p, bool snapped, IntPoint screen);
    // Distance of a world point from the picked contour, in millimetres.
    double DistanceToPickedContour(const Point3& p) const;
    // A threading point on the contour, or so near it that the side of the
    // cut would be decided by rounding, is refused: the prompt gets the
    // step's refusal text and a box says where to put the point. A clicked
    // point also keeps a few pixels from the contour line it seems to lie on.
    bool RefuseThreadingPoint(const Point3& p, bool clicked, const std::string& suffix);
    // The box that says where the cut-in and threading points go.
    void ShowThreadingPointAdvice(double minimum, bool cutInKnown);
    bool NegativeReturnLine() const;
    void AutomaticDirection();
    std::string CirclePrompt() const;
    std::string FilletPrompt() const;
    void DirectionPicked(unsigned flags);
    void SplitCutInElement();
    std::string StepPrompt(uint8_t step) const;
    void InvalidateWorldBox(double minX, double minY, double maxX, double maxY);
    void ShowCurrentTrackCode(bool mainWindowToo);
    void ShowCodeBoxesAfterRewrite();
    bool TrackHoldsElements() const;
    void FreeTrackElements(CEntityData& track, size_t from, double box[4]);
    ViewPresets Presets() const;
    int ChainingMode() const;
    void MoveReferencePoint(int dx, int dy);
    void RecomputeReferencePoint();
    void ZoomStep(int direction, IntPoint point);
    void RegisterImportCommands();

    TrackViewHost& m_host;
    TrackProgHost* m_panelHost = nullptr;
    DisplayColours m_colours;
    Colour m_trackAColour = Rgb(255, 0, 125);
    Colour m_trackBColour = Rgb(255, 0, 125);
    bool m_frame = false;
    uint64_t m_drawingGen = 1;
    uint64_t m_tracksGen = 1;
    uint64_t m_drawingReplacements = 0;
    std::map<int, std::function<void()>> m_commands;
    DrawingImport m_import;
    // Set by the worker as it posts 1127; the result waits until taken.
    std::shared_ptr<std::atomic<bool>> m_importPosted;
};

}  // namespace sparvik
