/*
 * Builds a grid of programming buttons and turns clicks, menu choices and function keys into work
 * on the current track view and its host. Clicks and menu messages meet in one dispatcher, which
 * drops them without a view or during an import and hands unknown ids to the view. Many handlers
 * first commit the temporary track, so later steps see the finished one. Tracks A and B, the
 * view's device and the cut totals are shared state: generating sets them up, while saving writes
 * them to 3B or ISO files and sending builds them into a device before transfer.
 */
#include "view/ui/track_prog_panel.h"

#include <QGridLayout>
#include <QKeyEvent>
#include <QHBoxLayout>
#include <QPushButton>

#include "cam/taper_bottom.h"
#include "config/device_program_text.h"
#include "config/system_info.h"
#include "platform/codepage.h"
#include "platform/messages.h"
#include "programming/code_files.h"
#include "view/track_view.h"
#include "widgets/instrument_widgets.h"
#include "widgets/menu_button.h"

namespace sparvik {

namespace {

// Texts of the program's string table.
const char8_t* const kNoListedProgram = u8"请在程序管理的文件列表区选择需操作的程序";
// OnSendCode relies on this wording: yes must mean the top face, which is track A, and no the
// bottom face, track B.
const char8_t* const kChooseFace =
    u8"选择需要发送顶面还是底面程序，点“是”发送顶面程序，点“否”发送底面程序。";
const char8_t* const kTrackIncomplete = u8"无轨迹数据或者锥度及异型轨迹不完整。";
const char8_t* const kNoCodeSave = u8"该轨迹文件格式不支持代码存盘。";

// A null tooltip also decides the kind of control: such an entry becomes a plain push button
// without a menu.
struct ButtonSpec {
    int id;
    const char8_t* caption;
    const char8_t* tooltip;
};

// In the panel's order from the top.
const ButtonSpec kButtons[] = {
    {IDC_IMPORT, u8"导 入 图 形", u8"导入DXF和DAT格式图形文件,右键菜单可导入图形列表区程序文件"},
    {IDC_CAD, u8"CAD 交 互", u8"获取CAD交互数据,右键菜单导出DXF文件"},
    {IDC_GENERATE, u8"生 成 轨 迹", u8"右键菜单可添加起始对刀点和终止对刀点"},
    {IDC_STEP_BACK, u8"回 退 轨 迹", nullptr},
    {IDC_DELETE, u8"删 除 轨 迹", u8"右键菜单删除所有异型轨迹"},
    {IDC_SIMULATE, u8"轨 迹 仿 真", u8"右键菜单实现切割过程仿真演示"},
    {IDC_TRIM, u8"修 剪 图 形", u8"修剪图形,右键菜单实现其它编辑功能"},
    {IDC_QUERY, u8"轨 迹 查 询", u8"查询独立跳步轨迹信息,右键菜查询整个轨迹信息"},
    {IDC_MODIFY, u8"轨 迹 修 改", u8"连续修改局部轨迹偏移量,右键菜单修改全部轨迹的偏移量以及其它修改功能"},
    {IDC_ROTATE, u8"轨 迹 旋 转", u8"旋转轨迹,右键菜查实现轴对称操作"},
    {IDC_ARRAY, u8"轨 迹 阵 列", nullptr},
    {IDC_SAVE_CODE, u8"代 码 存 盘", u8"保存代码,右键菜查保存暂停计数代码"},
    {IDC_SAVE_TRACK, u8"保 存 轨 迹", u8"保存图形及轨迹,右键菜单可保可存全部图形文件"},
    {IDC_OPEN_TRACK, u8"载 入 轨 迹", u8"打开轨迹文件,也可在图形列表区中选择文件"},
    {IDC_STORE_SEND, u8"送存代码", u8"右键菜单实现其它送存操作"},
    {IDC_DIRECT_SEND, u8"直送代码", u8"右键菜单实现其它直送操作"},
    {IDC_SEND_TASK, u8"发送任务-当前轨迹", u8"发送加工任务,右键菜查发送无高频参数加工任务"},
};

// The literals are UTF-8 already; the cast only changes the pointer type for fromUtf8.
QString U(const char8_t* s) { return QString::fromUtf8(reinterpret_cast<const char*>(s)); }

}  // namespace

CTrackProgPanel::CTrackProgPanel(TrackProgHost& host, QWidget* parent) : QWidget(parent), m_host(host) {
    setObjectName(QStringLiteral("trackProgPanelWidget"));
    // The dialog's background RGB(193, 193, 193).
    QPalette p = palette();
    p.setColor(QPalette::Window, QColor(193, 193, 193));
    setPalette(p);
    // A plain child widget does not paint its palette's window colour by itself, so the grey set
    // above would not show without this.
    setAutoFillBackground(true);
    setFocusPolicy(Qt::StrongFocus);
    BuildControls();
}

CTrackProgPanel::~CTrackProgPanel() = default;

// Fills the grid row by row. slot counts cells and not buttons, so a wide button moves everything
// after it along.
void CTrackProgPanel::BuildControls() {
    // Three columns: the page beside the canvas is wider than it is tall.
    auto* grid = new QGridLayout(this);
    grid->setContentsMargins(4, 4, 4, 4);
    grid->setHorizontalSpacing(3);
    grid->setVerticalSpacing(3);
    QFont f = font();
    f.setPointSize(9);
    int slot = 0;
    for (const ButtonSpec& spec : kButtons) {
        QPushButton* button = nullptr;
        if (spec.tooltip) {
            auto* mb = new CMenuButton(spec.id, this);
            mb->SetTooltipText(U(spec.tooltip));
            // Every menu command comes back here first: commands are
            // refused while an import fills the drawing.
            for (MenuOwner owner : {MenuOwner::Parent, MenuOwner::ProgrammingView, MenuOwner::TrackProgPage})
                mb->SetCommandTarget(owner, this);
            // Runs when the button asks for its state, not now, so menus follow the track and
            // device of that moment. Without a view the default state is returned.
            mb->m_stateProvider = [this, id = spec.id] {
                MenuButtonState s;
                if (!m_view) return s;
                CTrackView& v = *m_view;
                // The tool-point menu works on the committed track.
                if (id == IDC_GENERATE && v.m_tempTrackValid == 0 && !v.m_tempTrack.m_arrElements.empty()) {
                    v.CommitTempTrack();
                    v.Refresh({v.m_drawing.m_nHighlightIndex, 0, 1, 0, 1});
                }
                // Read after the possible commit above, so the emptiness and last-move flags
                // describe the track with the pending elements included.
                const CEntityData& cur = *v.m_engine.m_pCurTrack;
                s.viewCodeType = v.m_pDevice ? v.m_pDevice->m_nCodeType : 0;
                s.fileNameEmpty = m_host.FileNameBox().empty();
                s.trackEmpty = cur.m_arrElements.empty();
                s.pickState = v.m_pickState;
                // Only the low four bits are passed on, so 0x15 gives 5. The empty case is handled
                // first because back() on an empty vector is undefined.
                s.lastMoveFlags = cur.m_arrElements.empty() ? 0 : (cur.m_arrElements.back().moveFlags & 0x0F);
                s.taperProgramming = v.IsTaperProgramming();
                s.viewTwoFaces = v.m_bottomTrackOk != 0;
                s.firstTrackTextEmpty = v.m_trackA.m_strText.empty();
                s.undoCount = static_cast<int>(v.m_undoStack.size());
                s.undoCursor = v.m_undoCursor;
                return s;
            };
            button = mb;
        } else {
            button = new QPushButton(this);
        }
        button->setObjectName(QStringLiteral("btn%1").arg(spec.id));
        button->setText(U(spec.caption));
        button->setFont(f);
        button->setMinimumHeight(26);
        // Tab still reaches the buttons, but a click does not take the keyboard focus away from
        // the canvas.
        button->setFocusPolicy(Qt::TabFocus);
        connect(button, &QPushButton::clicked, this, [this, id = spec.id] { OnCommand(id); });
        m_controls[spec.id] = button;
        // The long caption of the send-task button takes two cells.
        const int span = spec.id == IDC_SEND_TASK ? 2 : 1;
        // The sixteen single buttons fill slots 0 to 15, so the wide one starts at slot 16: row 5,
        // column 1, reaching column 2. Adding or removing a button before it shifts that start,
        // and from column 2 it would spill into a fourth column.
        grid->addWidget(button, slot / 3, slot % 3, 1, span);
        slot += span;
    }
    // Rounds up to the first free row: slot is 18 after the wide button, and 20 / 3 gives row 6.
    const int row = (slot + 2) / 3;
    m_led = new CiSwitchLedX(this);
    m_led->setObjectName(QStringLiteral("led1326"));
    m_led->SetCaption(U(u8"监控"));
    m_led->setFixedSize(22, 22);
    SetLedState(m_led, 0, true);
    // The lamp does not go through OnCommand, so the refusal during an import is repeated here.
    connect(m_led, &CiSwitchLedX::clicked, this, [this] {
        if (!m_view || !m_view->ImportBusy()) OnMonitorSwitch();
    });
    m_controls[IDC_MONITOR_LED] = m_led;
    auto* ledLabel = new CiLabelX(this);
    ledLabel->SetCaption(U(u8"监控视图"));
    ledLabel->SetTransparent(true);
    m_label1135 = new CiLabelX(this);
    m_label1135->setObjectName(QStringLiteral("label1135"));
    // Their captions come with the page's initialisation data; the panel
    // never writes them.
    m_label1136 = new CiLabelX(this);
    m_label1136->setObjectName(QStringLiteral("label1136"));
    for (CiLabelX* l : {m_label1135, m_label1136}) {
        l->SetAlignment(Qt::AlignRight | Qt::AlignVCenter);
        l->SetTransparent(true);
    }
    // The labels join the map so that Control finds them and UpdateButtons enables them with the
    // rest.
    m_controls[1135] = m_label1135;
    m_controls[1136] = m_label1136;
    auto* ledRow = new QHBoxLayout;
    ledRow->setSpacing(4);
    ledRow->addWidget(m_led);
    ledRow->addWidget(ledLabel, 1);
    grid->addLayout(ledRow, row, 0);
    grid->addWidget(m_label1135, row, 1);
    grid->addWidget(m_label1136, row, 2);
    // The empty row below takes the spare height, which keeps the buttons packed at the top.
    grid->setRowStretch(row + 1, 1);
    for (int c = 0; c < 3; ++c) grid->setColumnStretch(c, 1);
}

// Either pointer may be null. A null view disables the controls, and the handlers test the system
// before using it. The old view is detached from the host before its pointer is overwritten, as
// nothing else here could reach it later.
void CTrackProgPanel::SetView(CTrackView* view, CSystemInfo* system) {
    if (m_view && m_view != view) m_view->SetPanelHost(nullptr);
    m_view = view;
    // The canvas's track edits ask for their parameters through this host.
    if (m_view) m_view->SetPanelHost(&m_host);
    m_system = system;
    UpdateButtons();
}

// Returns null for an unknown id and also for the plain buttons, the lamp and the labels, because
// the cast checks the real type. Use Control for those.
CMenuButton* CTrackProgPanel::Button(int id) const { return qobject_cast<CMenuButton*>(Control(id)); }

QWidget* CTrackProgPanel::Control(int id) const {
    auto it = m_controls.find(id);
    return it == m_controls.end() ? nullptr : it->second;
}

void CTrackProgPanel::UpdateButtons() {
    // Every button works whenever a canvas is there; what a command cannot
    // do with the track at hand it leaves alone.
    for (const auto& [id, w] : m_controls) w->setEnabled(m_view != nullptr);
}

// Expects text already converted to code page 936, as the callers do with Cp936.
void CTrackProgPanel::Info(const std::string& text) {
    m_host.MessageBox(text, Cp936(u8"提示"), TrackViewHost::Icon::Information);
}

// Needs a view; OnCommand has checked that for its handlers. Committing comes first so that the
// refresh shows the track with its pending part. hover is the element to keep highlighted, and -1
// clears the highlight.
void CTrackProgPanel::CanvasPrelude(int hover, bool redrawCrosshair) {
    m_view->CommitTempTrack();
    m_view->Refresh({hover, 0, 1, 0, redrawCrosshair ? 1 : 0});
}

void CTrackProgPanel::CanvasCommand(int canvasId, int hover) {
    CanvasPrelude(hover, false);
    m_view->OnCommand(canvasId);
}

// The wire starts at the element under the mouse, so the refresh must keep
// that element highlighted rather than clear it.
void CTrackProgPanel::OnSimulate(int hover) {
    CanvasPrelude(hover, false);
    m_view->StartSimulation();
}

void CTrackProgPanel::OnCommand(int id) {
    if (!m_view || m_view->ImportBusy()) return;
    CTrackView& v = *m_view;
    // Taken before any handler refreshes the canvas, since a refresh sets the highlight anew.
    const int hover = v.m_drawing.m_nHighlightIndex;
    switch (id) {
        case IDC_IMPORT: v.OnImportDrawing(); break;
        case kCmdLoadListFile: m_host.OnTrackFileCommand(id); break;
        case kCmdExportDxf: v.OnExportDxf(); break;
        case IDC_CAD:
        case IDC_SAVE_TRACK:
        case IDC_OPEN_TRACK:
        case ID_SAVE_ALL_TRACKS: m_host.OnTrackFileCommand(id); break;
        case IDC_GENERATE: OnGenerateTrack(); break;
        case IDC_STEP_BACK: OnStepBack(); break;
        case IDC_DELETE: OnDeleteTrack(); break;
        case ID_DELETE_SPECIAL: OnDeleteSpecialTracks(); break;
        case IDC_SIMULATE: OnSimulate(hover); break;
        case IDC_ROTATE:
            // Rotating, arraying and mirroring concern the track and not the element under the
            // mouse, so the highlight is cleared.
            CanvasPrelude(-1, false);
            v.OnRotateTrack();
            break;
        case IDC_ARRAY:
            CanvasPrelude(-1, false);
            v.ArrayTrack(0, nullptr);
            break;
        case ID_MIRROR_X:
        case ID_MIRROR_Y:
            CanvasPrelude(-1, false);
            v.OnMirrorTrack(id == ID_MIRROR_X);
            break;
        case IDC_QUERY: v.OnQueryTrack(); break;
        case IDC_MODIFY: v.OnModifyLocalOffsets(); break;
        case IDC_TRIM: v.EnterEditMode(0); break;
        case ID_PICK_START_POINT: OnPickToolPoint(false); break;
        case ID_PICK_END_POINT: OnPickToolPoint(true); break;
        case IDC_SAVE_CODE: OnSaveCode(); break;
        case ID_SAVE_PAUSE_COUNT: OnSavePauseCountCode(); break;
        case ID_SAVE_HL:
        case ID_SAVE_NO_COMMENTS:
        case ID_SAVE_WITH_PARAMS:
            CanvasPrelude(hover, true);
            v.ComputeTrackTotals();
            // The three ids share all the steps before this one and differ only in the 3B mode,
            // with the last id falling through to the parameters mode.
            Write3BFile(id == ID_SAVE_HL ? k3BHlStops : id == ID_SAVE_NO_COMMENTS ? k3BNoComments : k3BWithParams);
            break;
        case IDC_STORE_SEND: OnSendCode(0); break;
        case IDC_DIRECT_SEND: OnSendCode(1); break;
        case IDC_SEND_TASK: OnSendTask(); break;
        case ID_SEND_TASK_NO_HF:
            // Raised only for the length of the call and dropped right after, so the next ordinary
            // send is not affected.
            m_noHfParams = 1;
            OnSendTask();
            m_noHfParams = 0;
            break;
        case ID_SEND_QTK_NO_HF:
            m_noHfParams = 1;
            m_host.StartFileTransfer(1);
            m_noHfParams = 0;
            break;
        case ID_CUT_SIMULATION: OnCutSimulation(); break;
        default:
            // The canvas's own menus (undo, track edits, sends, symmetry,
            // tab outputs) go on to the canvas.
            v.OnCommand(id);
            break;
    }
}

// Menu choices arrive as posted messages and enter OnCommand like clicks, so the same refusals
// apply. An application message is reported as handled even when its number is not known here.
bool CTrackProgPanel::event(QEvent* e) {
    if (const AppMessageEvent* m = AsAppMessage(e)) {
        if (m->message == WM_COMMAND) {
            OnCommand(static_cast<int>(m->wParam));
        } else if (m->message == WM_READBACK_VERIFIED) {
            // The pointer form of any_cast gives null for a payload of another type, so such a
            // message is dropped instead of throwing.
            if (const DeviceRef* ref = std::any_cast<DeviceRef>(&m->payload))
                OnReadbackVerified(*ref, static_cast<uint16_t>(m->wParam));
        }
        return true;
    }
    return QWidget::event(e);
}

// Carries a device reference and not a pointer, because the device may be removed between posting
// and delivery.
void CTrackProgPanel::PostReadbackVerified(QObject* panel, DeviceRef device, uint16_t segment) {
    PostAppMessage(panel, WM_READBACK_VERIFIED, segment, 0, device);
}

// Returns true only for the four machine hotkeys; other keys leave the host untouched.
bool CTrackProgPanel::ForwardKey(const QKeyEvent& key) {
    int vk = 0;
    switch (key.key()) {
        case Qt::Key_F3: vk = VK_F3; break;
        case Qt::Key_F4: vk = VK_F4; break;
        case Qt::Key_F9: vk = VK_F9; break;
        case Qt::Key_F11: vk = VK_F11; break;
        default: return false;
    }
    m_host.PostMachineHotkey(vk);
    return true;
}

// The buttons leave the function keys and Esc alone, so they arrive here
// from whichever control has the focus.
void CTrackProgPanel::keyPressEvent(QKeyEvent* e) {
    ForwardKey(*e);
    if (e->key() == Qt::Key_Escape) {
        OnEscape();
        // An accepted key does not travel on to the parent, where a dialog would take Esc as a
        // request to close.
        e->accept();
        return;
    }
    QWidget::keyPressEvent(e);
}

void CTrackProgPanel::OnEscape() {
    // Esc never closes the panel; it refreshes the canvas.
    if (!m_view || m_view->ImportBusy()) return;
    CTrackView& v = *m_view;
    if (v.m_trackEditMode && v.m_pickState == 1 && v.m_trackEditCmd == 1) m_host.SetCursor(CanvasCursor::Blank);
    v.Refresh({-1, 0, 1, 0, 1});
}

// ---- generating, stepping back, deleting ------------------------------------------

void CTrackProgPanel::OnGenerateTrack() {
    if (!m_view || !m_view->m_pDevice) return;
    CTrackView& v = *m_view;
    CDeviceInfo& d = *v.m_pDevice;
    TrackEngine& eng = v.m_engine;
    if (d.m_bPartialTrim) v.m_segmentPick = 0;
    v.m_taperAtDialog = d.m_fTaperAngle;
    TrackParamContext ctx;
    ctx.FillFromDevice(d);
    ctx.trackEditMode = v.m_trackEditMode != 0;
    ctx.trackEditCmd = v.m_trackEditCmd;
    ctx.historyA = !eng.m_historyA.empty();
    ctx.historyB = !eng.m_historyB.empty();
    ctx.tempTrackValid = v.m_tempTrackValid != 0;
    ctx.pickProgrammed = v.m_pickProgrammed != 0;
    ctx.taperTwoProfiles = v.m_trackA.TaperTwoProfiles();
    // Kept because the device's cut kind is overwritten further down, and the face comparison
    // needs the former value.
    const int oldCut = d.m_nCutKind;
    TrackParamResult r;
    // A cancelled dialog leaves the device's parameters and the current track as they were.
    if (!m_host.RunTrackParamDialog(d, ctx, r)) return;

    d.m_fThickness = r.thickness;
    d.m_fWireDiameter = r.wireDiameter;
    // The program panel shows the current device, so it is reloaded only when that is the one
    // being changed.
    if (m_host.DeviceAt(m_host.CurrentDeviceRef()) == &d) m_host.LoadProgramPanel();
    // Only cut mode 3 programs track B. Going from 0 to 3 or from 3 to 1 changes the face, while 1
    // to 2 or 3 to 3 does not.
    const bool faceChange = (oldCut == 3) != (r.cutMode == 3);
    // The temporary track goes on only if one is valid, continuous cutting and cancelled jump
    // pauses are both chosen again, and the face stays the same.
    const bool keep = v.m_tempTrackValid && r.continuousNoJump && r.cancelJumpPause && !faceChange;
    if (!keep) {
        // Committed before the pointers are switched below, so the pending elements join the face
        // they were made for.
        v.CommitTempTrack();
        v.m_tempTrackValid = 0;
    }
    v.Refresh({v.m_drawing.m_nHighlightIndex, 0, 1, 0, 0});

    v.m_tempTrackValid = r.continuousNoJump;
    v.m_programming = 1;
    // A track that is carried on needs no break; a newly started continuous one does.
    v.m_breakCut = keep ? 0 : r.continuousNoJump;
    d.m_bNoOffset = r.noOffset;
    v.m_continuousCut = r.continuousNoJump;
    // Continuous cutting has no jumps, so treating a jump as a cut is switched off there whatever
    // the dialog returned.
    v.m_engine.m_jumpAsCut = r.continuousNoJump ? 0 : r.cancelJumpPause;
    d.m_nAutoProgramMode = r.autoProgMode;
    d.m_cornerClearMode = r.cornerClearValue;
    v.m_reverseOption = d.m_bReverse;

    v.CopyTrackSettings();
    d.m_nCutKind = static_cast<uint8_t>(r.cutMode);
    v.m_trackA.SetCutMode(static_cast<uint8_t>(r.cutMode));
    if (r.cutMode == 3) {
        // Track and history must be switched together: undo and code output would otherwise mix
        // the two faces.
        eng.m_pCurTrack = &v.m_trackB;
        eng.m_pHistory = &eng.m_historyB;
        v.m_crosshairColour = m_system ? m_system->m_clrTrackLineAlt : v.m_crosshairColour;
    } else {
        eng.m_pCurTrack = &v.m_trackA;
        eng.m_pHistory = &eng.m_historyA;
        v.m_crosshairColour = m_system ? m_system->m_clrTrackLine : v.m_crosshairColour;
    }
    m_host.ClearProgramEdited();
    if (faceChange) {
        if (!eng.m_pHistory->empty()) {
            // Programming resumes where this face was left. The last record gives the line counter
            // and position, and the elements already present count as committed, so new code
            // continues after them.
            const CTrackHistoryRecord& last = eng.m_pHistory->back();
            eng.m_committedCount = static_cast<int>(eng.m_pCurTrack->m_arrElements.size());
            v.m_writer.m_nCodeElements = eng.m_committedCount;
            v.m_writer.m_nCodeLine = last.lineCounter;
            v.m_writer.m_ptCodePos = last.position;
            v.m_writer.m_bCodeFirst = 0;
            v.m_atProgramStart = 0;
        } else {
            // With no history there is nothing to resume from, so the face starts empty.
            v.DeleteCurrentTrack(false);
        }
    }
    // The stored totals belong to the former settings and must be computed again before use.
    v.m_settingsA.totalsValid = 0;
    v.m_trackA.SetTaperTwoProfiles(r.taperTwoProfiles);
    m_host.ArrangeControls();
    // Last on purpose: picking begins only when track, history, writer and options agree.
    v.SetPickStep(1, 0);
}

// Undoes the smallest pending thing first. With a valid temporary track and recorded leads only
// the last cut-in goes, and the committed track is left alone.
void CTrackProgPanel::OnStepBack() {
    CTrackView& v = *m_view;
    v.m_settingsA.totalsValid = 0;
    if (v.m_tempTrackValid && !v.m_leadRecords.empty()) {
        v.RemoveLastCutIn();
        return;
    }
    v.CommitTempTrack();
    if (v.m_pickState != 0) v.Refresh({v.m_drawing.m_nHighlightIndex, 0, 1, 0, 1});
    // Guarded so that the count cannot fall below zero when a step is taken back on a track
    // without jumps.
    if (v.m_trackA.JumpCount() > 0) v.m_trackA.SetJumpCount(v.m_trackA.JumpCount() - 1);
    v.StepBackTrack(true);
    v.StepBackTrack(false);
}

void CTrackProgPanel::OnDeleteTrack() {
    CTrackView& v = *m_view;
    v.CommitTempTrack();
    v.m_settingsA.totalsValid = 0;
    v.Refresh({v.m_drawing.m_nHighlightIndex, 0, 1, 0, 1});
    // Tested after the commit, so pending elements count as a track, and before the question, so
    // an empty track asks nothing.
    if (v.m_engine.m_pCurTrack->m_arrElements.empty()) return;
    if (!m_host.Ask(Cp936(u8"确认删除全部轨迹吗？"), Cp936(u8"提示"))) return;
    v.DeleteCurrentTrack(false);
    // The counters describe the deleted track and would otherwise carry over into the next one.
    v.m_trackA.SetJumpCount(0);
    v.m_trackA.SetMultiCut(0);
}

// Unlike OnDeleteTrack this asks no question, and the temporary track is dropped by clearing its
// flag instead of being committed.
void CTrackProgPanel::OnDeleteSpecialTracks() {
    CTrackView& v = *m_view;
    v.m_tempTrackValid = 0;
    v.m_settingsA.totalsValid = 0;
    v.Refresh({v.m_drawing.m_nHighlightIndex, 0, 1, 0, 1});
    v.DeleteCurrentTrack(true);
    v.m_trackA.SetJumpCount(0);
    v.m_trackA.SetMultiCut(0);
}

// Looks for the first element of kind 0 to 2 from the front for the start point, or from the back
// for the end point, so elements of other kinds at either end are passed over.
void CTrackProgPanel::OnPickToolPoint(bool endPoint) {
    CTrackView& v = *m_view;
    v.CommitTempTrack();
    // Bound after the commit, because the pointer found below must stay valid and a growing vector
    // could move its elements.
    const auto& el = v.m_engine.m_pCurTrack->m_arrElements;
    const PathElement* found = nullptr;
    if (endPoint) {
        for (auto it = el.rbegin(); it != el.rend() && !found; ++it)
            if (it->kind < 3) found = &*it;
    } else {
        for (auto it = el.begin(); it != el.end() && !found; ++it)
            if (it->kind < 3) found = &*it;
    }
    // A track without such an element leaves the point mode and the canvas unchanged.
    if (!found) return;
    v.m_engine.m_threadPoint = endPoint ? found->end : found->start;
    v.m_pointMode = endPoint ? 2 : 1;
    v.Refresh({v.m_drawing.m_nHighlightIndex, 6, 1, 0, 1});
}

void CTrackProgPanel::OnSendCode(int direct) {
    CTrackView& v = *m_view;
    if (v.m_engine.m_pCurTrack->m_strText.empty()) return;
    v.CommitTempTrack();
    // A pointer is enough, as the text stays in the track, and it can be redirected to either face
    // below.
    const std::string* text = &v.m_engine.m_pCurTrack->m_strText.Get();
    if (v.IsTaperProgramming()) {
        // A taper program is sent only when the bottom track is good and the device's code type is
        // 0 or 1; otherwise nothing is sent and no question appears.
        if (!v.m_bottomTrackOk || !v.m_pDevice || v.m_pDevice->m_nCodeType > 1) return;
        text = m_host.Ask(Cp936(kChooseFace), Cp936(u8"选择")) ? &v.m_trackA.m_strText.Get()
                                                                 : &v.m_trackB.m_strText.Get();
    }
    // A send leaves the unsaved mark: a machine's copy is not a file the
    // track can be reopened from.
    m_host.SendCodeToDevice(*text, direct);
}

// The lamp and the host's monitor follow the one flag, which OnSendTask reads to choose between a
// file transfer and a task.
void CTrackProgPanel::OnMonitorSwitch() {
    m_monitorOn = m_monitorOn ? 0 : 1;
    SetLedState(m_led, m_monitorOn, true);
    m_host.ShowMonitor(m_monitorOn != 0);
}

// ---- code files ------------------------------------------------------------------

bool CTrackProgPanel::CheckTaperFaces() const {
    const CTrackView& v = *m_view;
    if (!v.IsTaperProgramming()) return true;
    return v.m_bottomTrackOk && !v.m_trackA.m_strText.empty() && !v.m_trackB.m_strText.empty();
}

void CTrackProgPanel::OnSaveCode() {
    CTrackView& v = *m_view;
    CanvasPrelude(v.m_drawing.m_nHighlightIndex, true);
    // Totals come after the commit, otherwise the pending elements would be missing from them.
    v.ComputeTrackTotals();
    if (v.m_trackA.m_nHeaderFlag1 == 1) {
        Info(Cp936(kNoCodeSave));
        return;
    }
    const int dialect = v.m_pDevice ? v.m_pDevice->m_nCodeType : 0;
    const int cutMode = v.m_pDevice ? v.m_pDevice->m_nCutKind : 0;
    // Code types 0 and 1 are written as 3B and from 2 upwards as ISO. Without a device both values
    // fall back to 0, which leads to 3B.
    if (dialect < 2) {
        if (CheckTaperFaces()) Write3BFile(k3BPlain);
        return;
    }
    // Two profiles written into one program must pair up, so tracks that do not match end the save
    // before a file name is asked.
    if (IsoTwoProfiles(dialect, cutMode) && !m_host.AreTracksCompatible(v.m_trackA, v.m_trackB)) return;
    WriteIsoFile(false);
}

void CTrackProgPanel::OnSavePauseCountCode() {
    CTrackView& v = *m_view;
    v.Refresh({v.m_drawing.m_nHighlightIndex, 0, 1, 0, 1});
    v.ComputeTrackTotals();
    // Left before any dialog opens, as there is no code to number or to add pause counts to.
    if (v.m_engine.m_pCurTrack->m_strText.empty()) return;
    const int dialect = v.m_pDevice ? v.m_pDevice->m_nCodeType : 0;
    const int cutMode = v.m_pDevice ? v.m_pDevice->m_nCutKind : 0;
    if (dialect < 2) {
        if (CheckTaperFaces()) Write3BFile(k3BPauseCount);
        return;
    }
    if (IsoTwoProfiles(dialect, cutMode) && !m_host.AreTracksCompatible(v.m_trackA, v.m_trackB)) return;
    WriteIsoFile(true);
}

// Offers the last used folder, or the configured one if none was used yet. An empty result means
// the user cancelled, and callers must test for it.
std::filesystem::path CTrackProgPanel::ChooseCodeFile(const std::string& filter) {
    std::filesystem::path folder;
    if (m_system) {
        const std::string& last = m_system->m_strLastSaveFolder;
        folder = PathFromCp936(last.empty() ? m_system->m_strSaveFolder : last);
    }
    // The drawing's name is offered as the file name; without one the
    // folder alone is given (the trailing separator says it is no name).
    folder /= m_view->m_programName.empty() ? std::filesystem::path() : PathFromCp936(m_view->m_programName);
    const std::filesystem::path chosen = m_host.SaveFileDialog(filter, folder);
    if (!chosen.empty() && m_system) m_system->m_strLastSaveFolder = PathToCp936(chosen.parent_path() / "");
    return chosen;
}

// Builds every file in memory first and writes only after the user has chosen a path. A cancel, an
// empty build or a failed write leaves the unsaved mark in place.
void CTrackProgPanel::Write3BFile(int mode) {
    CTrackView& v = *m_view;
    if (!m_host.InTrackProgramming() || v.m_engine.m_pCurTrack->m_strText.empty()) return;
    v.ComputeTrackTotals();
    const std::filesystem::path chosen = ChooseCodeFile(Code3BDialogFilter());
    if (chosen.empty()) return;
    // Track A supplies the base values; the radius, wire diameter and dialect are then taken from
    // its settings, so this order must be kept.
    CodeHeaderValues header = HeaderValuesOf(v.m_trackA);
    header.cornerRadius = v.m_settingsA.cornerRadius;
    header.wireDiameter = v.m_settingsA.wireDiameter;
    header.codeDialect = v.m_settingsA.codeDialect;
    const std::vector<CodeFile> files =
        Build3BFiles(chosen, mode, v.IsTaperProgramming(), v.m_engine.m_pCurTrack->m_strText, v.m_trackB.m_strText,
                     header, HlGroupSize(v.m_trackA));
    if (files.empty()) return;
    std::string failure;
    // Zero means that everything was written; otherwise the text in failure is shown to the user.
    if (WriteCodeFiles(files, &failure) != 0) {
        m_host.MessageBox(failure, Cp936(u8"出错"), TrackViewHost::Icon::Error);
        return;
    }
    v.m_trackUnsaved = 0;
}

// The ISO counterpart of Write3BFile, always with a single file. numbered selects the pause-count
// form of the text.
void CTrackProgPanel::WriteIsoFile(bool numbered) {
    CTrackView& v = *m_view;
    if (!m_host.InTrackProgramming() || v.m_engine.m_pCurTrack->m_strText.empty()) return;
    v.ComputeTrackTotals();
    // The fallback is 2 and not 0, because this path only deals with ISO dialects.
    const int dialect = v.m_pDevice ? v.m_pDevice->m_nCodeType : 2;
    const int cutMode = v.m_pDevice ? v.m_pDevice->m_nCutKind : 0;
    const std::filesystem::path chosen = ChooseCodeFile(IsoDialogFilter(dialect, cutMode));
    if (chosen.empty()) return;
    CodeFile file;
    // The chosen name is adjusted to the dialect and cut mode; an empty path means no file can be
    // written.
    file.path = IsoOutputPath(chosen, dialect, cutMode);
    if (file.path.empty()) return;
    file.content = AssembleIsoText(dialect, cutMode, numbered, v.m_engine.m_pCurTrack->m_strText,
                                   v.m_trackA.m_strText, v.m_trackB.m_strText);
    if (m_system && !m_system->m_bAutoCapture) m_host.StartPanelTimer();
    std::string failure;
    if (WriteCodeFiles({file}, &failure) != 0) {
        m_host.MessageBox(failure, Cp936(u8"出错"), TrackViewHost::Icon::Error);
        return;
    }
    // Reached only after a successful write, so a failure keeps the track marked as unsaved.
    v.m_trackUnsaved = 0;
}

// ---- tasks -------------------------------------------------------------------

void CTrackProgPanel::OnSendTask() {
    if (m_monitorOn) {
        m_host.StartFileTransfer(1);
        return;
    }
    CTrackView& v = *m_view;
    CanvasPrelude(v.m_drawing.m_nHighlightIndex, true);
    v.ComputeTrackTotals();
    CDeviceInfo* viewDevice = v.m_pDevice;
    // A task needs code type 0 or 1 and elements in track A, whichever face is being programmed.
    if (!viewDevice || viewDevice->m_nCodeType > 1 || v.m_trackA.m_arrElements.empty()) {
        Info(Cp936(kTrackIncomplete));
        return;
    }
    // Any cut kind other than 0 needs both faces, so they must match before a device is touched.
    if (viewDevice->m_nCutKind != 0 && !m_host.AreTracksCompatible(v.m_trackA, v.m_trackB)) {
        Info(Cp936(kTrackIncomplete));
        return;
    }
    if (!m_host.CanSendToDevice(0)) return;
    const std::vector<DeviceRef> selected = m_host.SelectedDevices();
    const bool two = IsTwoFaceTask(v.m_trackA);
    ProgramTextContext ctx;
    ctx.rebuildTaperContour = m_rebuildTaperContour;
    ctx.buildTaperBottom = TaperBottomBuilder();
    for (const DeviceRef& ref : selected) {
        CDeviceInfo* d = m_host.DeviceAt(ref);
        if (!d) continue;
        const uint8_t t = d->m_nTransferMode;
        // The device must use one of three controller transfer modes, have an address, be online
        // and not be in run state 1. Only the low four bits count, so 0x21 is also refused.
        const bool eligible = (t == kTransferControllerA || t == kTransferControllerB || t == kTransferControllerC) &&
                              d->m_nAddress != kNoAddress && !d->m_bOffline && (d->m_nRunState & 0x0F) != 1;
        if (!eligible) {
            // With one device selected the host checks it by name of that device; in a larger
            // selection an unfit one is passed over so that the others still get their task.
            if (selected.size() == 1) m_host.CheckDeviceReady(*d);
            continue;
        }
        // The program is built into the device before the command goes out, because the command
        // itself carries no text.
        BuildProgramText(*d, v.m_trackA, two ? &v.m_trackB : nullptr, 0, 0,
                         static_cast<int>(v.m_trackA.m_arrElements.size()), true, ctx);
        m_host.SetTransferLabel(Cp936(u8"开始传送"));
        if (m_host.SendDeviceCommand(*d, kCmdTaskDirect, std::string(), kTagTask, true) != 0)
            m_host.EnableCancelTransfers();
    }
}

// The selection only has to be non-empty; the task goes to the one device passed in. A negative
// bound returns 0, while a missing listed program or bottom profile returns 1.
int CTrackProgPanel::SendTaskToDevices(CDeviceInfo& device, CEntityData& program, int first, int end,
                                       bool pairReady) {
    if (m_host.SelectedDevices().empty()) {
        Info(Cp936(u8"请选择需要发送任务的设备"));
        return 0;
    }
    if (first < 0 || end < 0) return 0;
    if (m_host.FileNameBox().empty()) {
        Info(Cp936(kNoListedProgram));
        return 1;
    }
    ProgramTextContext ctx;
    ctx.rebuildTaperContour = m_rebuildTaperContour;
    ctx.buildTaperBottom = TaperBottomBuilder();
    // Rebuilding is skipped when the caller has prepared the pair, except for source kind 1, which
    // is always built again from the listed program.
    if (pairReady && program.m_nSourceKind != 1) {
        // The working pair holds the whole program already.
    } else if (program.m_nSourceKind == 1) {
        const CEntityData* bottom = nullptr;
        if (IsTwoFaceTask(program)) {
            // The bottom face is found through the top's file name. Without it a two-face task
            // would be half a program, so nothing is sent.
            bottom = m_host.ListedBottomProfile(program.m_strFileName);
            if (!bottom) return 1;
        }
        BuildProgramText(device, program, bottom, 0, first, end, true, ctx);
    } else {
        BuildProgramText(device, program, nullptr, kProgramWhole, first, end, false, ctx);
    }
    m_host.SetTransferLabel(Cp936(u8"开始传送"));
    return m_host.SendDeviceCommand(device, kCmdTaskDirect, std::string(), kTagTask, true);
}

// The displays are refreshed only after a successful build, so on failure the user gets the
// message and the old values stay on screen.
bool CTrackProgPanel::AssignTask(CDeviceInfo& d, const CEntityData& a, const CEntityData& b, int first, int end) {
    if (AssignTaskToDevice(d, a, b, first, end, m_rebuildTaperContour) != TaskBuildResult::kDone) {
        Info(Cp936(kTrackIncomplete));
        return false;
    }
    RefreshDisplays(d);
    m_host.SetTileLengths(d, d.m_taskTop.m_dTotalLength, d.m_taskTop.m_dLength2);
    m_host.LoadProgramPanel();
    return true;
}

// Brings the code boxes, tile, trace and thickness into line with the device's task and puts its
// progress back to the start. It leaves m_nRunIndex at -1, which callers needing another value
// must set afterwards.
void CTrackProgPanel::RefreshDisplays(CDeviceInfo& d) {
    if (!m_host.InTrackProgramming()) m_host.SetCadDrawingName(d.m_taskTop.m_strTaskFileName);
    const bool two = IsTwoFaceTask(d.m_taskTop);
    // A null bottom text tells the host that there is only one face to show.
    m_host.ShowProgramCode(d.m_taskTop.m_strText, two ? &d.m_taskBottom.m_strText.Get() : nullptr);
    d.m_nTaskSegmentCount = static_cast<int32_t>(d.m_taskTop.m_arrElements.size());
    d.m_nTaskSegment = 1;
    d.m_progressValue = 0.0f;
    d.m_nRunIndex = -1;
    m_host.ResetTileForProgram(d);
    m_host.ResetTraceView();
    d.m_thicknessMm = ProgramThicknessMm(d.m_taskTop);
    m_host.ShowStatusProgramValues(d.m_thicknessMm);
}

// Ends the simulation or marks the real task as done, then reloads the program from the task.
void CTrackProgPanel::UpdateTaskTime(CDeviceInfo& d, uint16_t segment) {
    if (d.m_bSimulating) {
        m_host.StopSimulation(d);
    } else {
        m_host.ShowTileTaskDone(d);
        d.m_nCurSegmentMark = 0xFFFF;
        m_host.SwitchOffMachineLed();
    }
    d.m_lastSegment = segment;
    // Comes before the panel and displays are loaded, as they would otherwise show the program
    // from before the restore.
    RestoreProgramFromTask(d);
    m_host.LoadProgramPanel();
    RefreshDisplays(d);
    m_host.ArrangeControls();
    // Saved last, so the configuration holds the restored program and the new segment.
    m_host.SaveConfiguration();
}

void CTrackProgPanel::OnReadbackVerified(DeviceRef ref, uint16_t segment) {
    // The device is looked up on arrival: it may have gone meanwhile.
    CDeviceInfo* d = m_host.DeviceAt(ref);
    if (!d) return;
    d->m_bTraceDetached = 1;
    m_host.SetTileResync(*d);
    d->m_nCurrentElement = 0;
    d->m_taskVerified = 1;
    m_host.SetTileVerified(*d);
    // Has to run before the last line of this method: it resets m_nRunIndex to -1 through
    // RefreshDisplays, and the 0 set there would be lost in the other order.
    UpdateTaskTime(*d, segment);
    // The resume command goes out only for run state 1, again judged by the low four bits.
    if ((d->m_nRunState & 0x0F) == 1) m_host.SendDeviceCommand(*d, kCmdTaskResume, "A", kTagTaskResume, true);
    d->m_nRunIndex = 0;
}

// Runs the cut on the virtual device, so no real machine's task is replaced. Code types above 1
// and an empty track A end it quietly.
void CTrackProgPanel::OnCutSimulation() {
    CTrackView& v = *m_view;
    CanvasPrelude(v.m_drawing.m_nHighlightIndex, true);
    v.ComputeTrackTotals();
    if (!v.m_pDevice || v.m_pDevice->m_nCodeType > 1 || v.m_trackA.m_arrElements.empty()) return;
    if (v.m_trackA.m_nTrackMode > 1 && !m_host.AreTracksCompatible(v.m_trackA, v.m_trackB)) return;
    // Noted before ShowDeviceState changes the current device, so that the simulation knows where
    // to return.
    const DeviceRef back = m_host.CurrentDeviceRef();
    CDeviceInfo& virt = m_host.VirtualDevice();
    // Built before the device changes: profiles that do not pair leave
    // everything as it was.
    if (AssignTaskToDevice(virt, v.m_trackA, v.m_trackB, -1, -1, m_rebuildTaperContour) != TaskBuildResult::kDone) {
        Info(Cp936(kTrackIncomplete));
        return;
    }
    m_host.SetSimulationReturn(true, back, kModeTrackProgramming);
    m_host.ShowDeviceState({-1, -1});
    RefreshDisplays(virt);
    m_host.SetTileLengths(virt, virt.m_taskTop.m_dTotalLength, virt.m_taskTop.m_dLength2);
    m_host.LoadProgramPanel();
    // The mode is changed once the virtual device has its program and displays, and the simulation
    // starts last, when all it draws on is in place.
    m_host.SelectMode(kModeAuxPanel);
    m_host.StartSimulation();
}

}  // namespace sparvik
