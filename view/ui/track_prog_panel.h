// The track-programming panel (dialog 234): the button column beside the
// programming canvas that starts every programming step and lets the job
// leave as code files or as tasks for the devices. It drives the canvas
// model and reaches the main window, the device communication and the
// machine panels through its host.
#pragma once

#include <QWidget>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <string>

#include "platform/messages.h"
#include "programming/task_build.h"
#include "view/track_prog_host.h"

namespace sparvik {

class CTrackView;
class CSystemInfo;
class CMenuButton;
class CiSwitchLedX;
class CiLabelX;

// Controls and commands of the panel.
inline constexpr int IDC_SEND_TASK = 1207;
inline constexpr int IDC_SAVE_CODE = 1189;
inline constexpr int IDC_ROTATE = 1194;
inline constexpr int IDC_QUERY = 1198;
inline constexpr int IDC_DIRECT_SEND = 1193;
inline constexpr int IDC_STORE_SEND = 1192;
inline constexpr int IDC_DELETE = 1175;
inline constexpr int IDC_TRIM = 1196;
inline constexpr int IDC_SIMULATE = 1176;
inline constexpr int IDC_MODIFY = 1199;
inline constexpr int IDC_SAVE_TRACK = 1191;
inline constexpr int IDC_OPEN_TRACK = 1195;
inline constexpr int IDC_GENERATE = 1179;
inline constexpr int IDC_CAD = 1180;
inline constexpr int IDC_IMPORT = 1178;
inline constexpr int IDC_STEP_BACK = 1181;
inline constexpr int IDC_ARRAY = 1197;
inline constexpr int IDC_MONITOR_LED = 1326;
inline constexpr int ID_SAVE_ALL_TRACKS = 32850;
inline constexpr int ID_PICK_START_POINT = 32852;
inline constexpr int ID_PICK_END_POINT = 32853;
inline constexpr int ID_CUT_SIMULATION = 32864;
inline constexpr int ID_MIRROR_X = 32881;
inline constexpr int ID_MIRROR_Y = 32882;
inline constexpr int ID_DELETE_SPECIAL = 32869;
inline constexpr int ID_SAVE_PAUSE_COUNT = 32883;
inline constexpr int ID_SAVE_HL = 32888;
inline constexpr int ID_SEND_TASK_NO_HF = 32892;
inline constexpr int ID_SEND_QTK_NO_HF = 32893;
inline constexpr int ID_SAVE_NO_COMMENTS = 32900;
inline constexpr int ID_SAVE_WITH_PARAMS = 32914;
inline constexpr int ID_JUMP_AT_BRIDGE = 32915;
inline constexpr int ID_CUT_BRIDGE_REST = 32916;

inline constexpr unsigned WM_READBACK_VERIFIED = 0x0400 + 110;
// Windows key codes the machine panel takes.
inline constexpr int VK_F3 = 0x72, VK_F4 = 0x73, VK_F9 = 0x78, VK_F11 = 0x7A;

// The device commands of a task.
inline constexpr uint8_t kCmdTaskDirect = 130;
inline constexpr uint8_t kTagTask = 97;
inline constexpr uint8_t kCmdTaskResume = 141;
inline constexpr uint8_t kTagTaskResume = 117;

class CTrackProgPanel : public QWidget {
    Q_OBJECT
public:
    CTrackProgPanel(TrackProgHost& host, QWidget* parent = nullptr);
    ~CTrackProgPanel() override;

    // The canvas model and the configuration (may be null in tests); both
    // outlive the panel.
    void SetView(CTrackView* view, CSystemInfo* system);
    // The bottom face of a plain taper track, for tasks.
    TaperRebuildFn m_rebuildTaperContour;

    // Every button and menu command; ignored while an import fills the drawing.
    void OnCommand(int id);
    CMenuButton* Button(int id) const;
    QWidget* Control(int id) const;
    CiSwitchLedX* MonitorLed() const { return m_led; }
    // Enables the buttons whose work is there now.
    void UpdateButtons();

    // ---- handlers ------------------------------------------------------------
    void OnGenerateTrack();
    void OnSendCode(int direct);
    void OnStepBack();
    void OnDeleteTrack();
    void OnDeleteSpecialTracks();
    void OnPickToolPoint(bool endPoint);
    void OnMonitorSwitch();
    void OnEscape();
    // Code files.
    void OnSaveCode();
    void OnSavePauseCountCode();
    void Write3BFile(int mode);
    void WriteIsoFile(bool numbered);
    // Tasks.
    void OnSendTask();
    // pairReady: the working pair holds the whole program already (a long
    // program was laid into it on a worker).
    int SendTaskToDevices(CDeviceInfo& device, CEntityData& program, int first, int end, bool pairReady = false);
    // AssignTaskToDevice with the refresh of the displays; false (after
    // string 45) when the profiles do not pair.
    bool AssignTask(CDeviceInfo& device, const CEntityData& a, const CEntityData& b, int first, int end);
    void UpdateTaskTime(CDeviceInfo& device, uint16_t segment);
    void OnReadbackVerified(DeviceRef device, uint16_t segment);
    void OnCutSimulation();
    void OnSimulate(int hover);
    void RefreshDisplays(CDeviceInfo& device);

    // Queues WM_READBACK_VERIFIED for the panel (any thread).
    static void PostReadbackVerified(QObject* panel, DeviceRef device, uint16_t segment);

    int m_noHfParams = 0;
    int m_monitorOn = 0;

protected:
    bool event(QEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;

private:
    void BuildControls();
    bool ForwardKey(const QKeyEvent& key);
    void Info(const std::string& text);
    std::filesystem::path ChooseCodeFile(const std::string& filter);
    bool CheckTaperFaces() const;
    void CanvasPrelude(int hover, bool redrawCrosshair);
    void CanvasCommand(int canvasId, int hover);

    TrackProgHost& m_host;
    CTrackView* m_view = nullptr;
    CSystemInfo* m_system = nullptr;
    std::map<int, QWidget*> m_controls;
    CiSwitchLedX* m_led = nullptr;
    CiLabelX* m_label1135 = nullptr;
    CiLabelX* m_label1136 = nullptr;
};

}  // namespace sparvik
