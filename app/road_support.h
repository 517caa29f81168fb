// What the end-to-end tests of the main window share: a station started as
// the program starts it (no configuration, the simulated controller), the
// operator's hand (pointer moves and clicks, answers to the file dialogs,
// the OK button, popup menus) and the drawings it works on.
#pragma once

#include <QEvent>
#include <QString>
#include <QStringList>
#include <QPoint>
#include <QTemporaryDir>
#include <functional>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

class QDialog;
class QWidget;

namespace sparvik {

class CMainApp;
class CMainDlg;
class CSystemInfo;
class CDeviceInfo;
class CTrackView;
class CMachinePanel;
class SimulatedController;

namespace road {

// ---- drawings ---------------------------------------------------------------

struct DxfLine {
    double x1, y1, x2, y2;
};
struct DxfCircle {
    double cx, cy, r;
};
// The four sides of an axis-parallel rectangle, counter-clockwise.
std::vector<DxfLine> Rectangle(double x0, double y0, double x1, double y1);
// An ENTITIES-only DXF with CR LF lines, as small CAD programs write it.
void WriteDxf(const std::filesystem::path& file, const std::vector<DxfLine>& lines,
              const std::vector<DxfCircle>& circles);

std::string ReadAll(const std::filesystem::path& file);

// ---- the operator's hand -----------------------------------------------------

// One pointer event on the widget: a move, a press or a release.
void Mouse(QWidget& w, QEvent::Type type, QPoint p, Qt::MouseButton button = Qt::NoButton);
// The pointer comes to the point, as a hand moves it, and clicks.
void Click(QWidget& w, QPoint p, Qt::MouseButton button = Qt::LeftButton);
// Answers the file dialog the next command opens: the name typed, Enter.
void AnswerFileDialog(const QString& name);
// Presses the OK button of the dialog the next command opens; look sees
// the dialog first (to read or change its controls).
void PressOk(std::function<void(QDialog&)> look = {});
// Chooses the item of the popup menu the next action opens.
void ChooseMenuItem(const QString& text);
// Chooses the item of a pop-up of the popup menu the next action opens.
void ChooseMenuPath(const QString& popup, const QString& item);
// Opens the main window's general menu at p, as a right click there does.
void RightClickWindow(QWidget& window, QPoint p);
// Answers the device dialog ("设备参数设定") the next command opens:
// "分配地址" pressed and its answer awaited when asked, the transfer mode
// chosen, look given the dialog, then "确认".
void AnswerDeviceDialog(int mode, bool assignAddress, std::function<void(QDialog&)> look = {});
// Types text into the device dialog's box of that name on the page the
// transfer mode shows (several pages carry a box of the same number).
void SetPageEdit(QDialog& dlg, const char* name, const QString& text);
// Answers the start dialog the next click opens: the start segment typed
// when one is given, then "执 行".
void AnswerStartDialog(int startSegment = 0);
// A click in the middle of one of the machine panel's controls.
void ClickPanel(CMachinePanel& panel, int id);
// Whether the lamp of a machine panel's control is lit.
bool Lit(CMachinePanel& panel, int id);

// ---- the station ---------------------------------------------------------------

// The main window on a fresh program folder with the simulated controller,
// shown, active and linked. Set the environment first (Environment()).
class Station {
public:
    Station();
    ~Station();
    // SPARVIK_HOME, XDG_RUNTIME_DIR and SPARVIK_USB for a station of its own.
    static void Environment(const QTemporaryDir& home, const QTemporaryDir& runtime);
    // False (with a failed check) when the window or the link does not come up.
    bool Start();

    CMainDlg& Dlg() { return *m_dlg; }
    CSystemInfo& System() { return *m_system; }
    CTrackView& View();
    SimulatedController& Sim();
    // Device (layout 0, index) of the configuration, made when missing.
    CDeviceInfo& Device(int index);
    // The canvas position of a world point.
    QPoint At(double x, double y);
    // Gives the window the focus again (a closed dialog leaves none on
    // the offscreen platform; a window manager gives it back).
    bool Activate();
    // Saves the window to SPARVIK_ROAD_SHOT/<name> when that is set.
    void Shot(const char* name);

    // Texts of the message boxes shown, in order.
    QStringList messages;
    // Runs on the window made by Start before it initialises.
    std::function<void(CMainDlg&)> beforeInit;

private:
    std::unique_ptr<CMainApp> m_app;
    std::unique_ptr<CSystemInfo> m_system;
    std::unique_ptr<CMainDlg> m_dlg;
};

}  // namespace road
}  // namespace sparvik
