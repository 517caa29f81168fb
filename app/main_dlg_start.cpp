// What the machine panel's run start and stop use of the main window: the
// alarm voice and settings, the task rebuild of the programming panel and the
// displays that follow the device program.
#include "app/main_app.h"
#include "app/main_dlg.h"
#include "app/main_tiles.h"
#include "config/device_info.h"
#include "config/system_info.h"
#include "control/ui/device_trace_view.h"
#include "control/ui/machine_panel.h"
#include "control/ui/start_services.h"
#include "control/ui/status_strips.h"
#include "platform/alarm_voice.h"
#include "programming/task_build.h"
#include "view/ui/track_prog_panel.h"

namespace sparvik {

namespace {

class MainStartServices : public StartServices {
public:
    // The window pointers are read at each use: the main window replaces
    // some of its placeholders after this is built.
    MainStartServices(CSystemInfo& system, SpeechVoice* voice, CStatusBarPanel* const& statusBar,
                      CLedStripPanel* const& ledStrip, CTrackProgPanel* const& progPanel, QWidget* const& traceView,
                      CDeviceTraceView* const& deviceTrace)
        : m_system(system), m_voice(voice), m_statusBar(statusBar), m_ledStrip(ledStrip), m_progPanel(progPanel),
          m_traceView(traceView), m_deviceTrace(deviceTrace) {}

    TraceControl* Trace() override { return m_deviceTrace; }
    AlarmVoice* Voice() override { return &m_voice; }
    const CSystemInfo& System() override { return m_system; }
    void BuildTaskEntities(DeviceKey key, bool bottomFirst) override {
        CDeviceInfo* d = m_system.GetDevice(key.layout, key.device);
        if (!d) return;
        // The slots are read while the task is written: copies go in.
        const CEntityData top = d->m_workTop, bottom = d->m_workBottom;
        const TaperRebuildFn rebuild = m_progPanel ? m_progPanel->m_rebuildTaperContour : TaperRebuildFn{};
        sparvik::BuildTaskEntities(*d, bottomFirst ? bottom : top, bottomFirst ? top : bottom, -1, -1, rebuild);
    }
    void ProgramChanged(DeviceKey key, bool) override {
        CDeviceInfo* d = m_system.GetDevice(key.layout, key.device);
        if (d && m_statusBar) m_statusBar->SetCaption(1148, QString::number(double(d->m_thicknessMm), 'f', 1));
        if (m_traceView) m_traceView->update();
    }
    // The tile keeps no length totals of its own yet; the trace view's time
    // estimate reads them when it comes.
    void SetRunLengths(DeviceKey, double, double) override {}
    void ShowStateLabel(DeviceKey, const QString& text) override {
        if (m_ledStrip) m_ledStrip->SetCaption(1083, text);
    }
    void RunStopped(DeviceKey, int) override {
        if (m_traceView) m_traceView->update();
    }

private:
    CSystemInfo& m_system;
    EngineAlarmVoice m_voice;
    CStatusBarPanel* const& m_statusBar;
    CLedStripPanel* const& m_ledStrip;
    CTrackProgPanel* const& m_progPanel;
    QWidget* const& m_traceView;
    CDeviceTraceView* const& m_deviceTrace;
};

}  // namespace

void CMainDlg::BuildStartServices() {
    m_startServices = std::make_unique<MainStartServices>(m_system, m_app.m_pVoice.get(), m_statusBar, m_ledStrip,
                                                          m_trackProgPanel, m_traceView, m_deviceTrace);
    m_machinePanel->SetStartServices(m_startServices.get());
}

}  // namespace sparvik
