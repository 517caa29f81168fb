// What the machine panel's run start and stop use of the main window: the
// alarm voice and settings, the task rebuild of the programming panel and the
// displays that follow the device program.
#include "app/main_app.h"
#include "app/main_dlg.h"
#include "app/main_tiles.h"
#include "comm/ui/device_panel.h"
#include "control/trace_model.h"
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
    // The trace view's remaining-time estimate reads these totals.
    void SetRunLengths(DeviceKey key, double total, double cutting) override {
        if (TileModel* t = Tile(key)) {
            t->runTotalLength = total;
            t->runCuttingLength = cutting;
            t->runLengthsSet = true;
        }
    }
    void ShowStateLabel(DeviceKey, const QString& text) override {
        if (m_ledStrip) m_ledStrip->SetCaption(1083, text);
    }
    void SetLastAlarm(DeviceKey key, int alarmCode) override {
        if (TileModel* t = Tile(key)) t->lastAlarmCode = static_cast<uint8_t>(alarmCode & 0xFF);
    }
    void RunStopped(DeviceKey key, int) override {
        if (CDevicePanel* tile = TileOf(key)) {
            TileModel& m = tile->Model();
            // The speed measured up to the stop, and the time left with it.
            tile->Logic().TickLink();
            tile->KillTimer(14);
            tile->KillTimer(15);
            m.displayMode = 0;
        }
        if (m_deviceTrace) {
            TraceRunState& run = m_deviceTrace->RunOf(key);
            run.cutTimer = run.jumpTimer = false;
        }
        if (m_traceView) m_traceView->update();
    }

private:
    // The tiles are built after this object: they are asked for at each use.
    CDevicePanel* TileOf(DeviceKey key) {
        MainTiles* tiles = m_dlg ? m_dlg->Tiles() : nullptr;
        return tiles ? tiles->TileOf(key.layout, key.device) : nullptr;
    }
    TileModel* Tile(DeviceKey key) {
        CDevicePanel* t = TileOf(key);
        return t ? &t->Model() : nullptr;
    }

    CSystemInfo& m_system;
    EngineAlarmVoice m_voice;
    CStatusBarPanel* const& m_statusBar;
    CLedStripPanel* const& m_ledStrip;
    CTrackProgPanel* const& m_progPanel;
    QWidget* const& m_traceView;
    CDeviceTraceView* const& m_deviceTrace;

public:
    CMainDlg* m_dlg = nullptr;
};

}  // namespace

void CMainDlg::BuildStartServices() {
    auto services = std::make_unique<MainStartServices>(m_system, m_app.m_pVoice.get(), m_statusBar, m_ledStrip,
                                                        m_trackProgPanel, m_traceView, m_deviceTrace);
    services->m_dlg = this;
    m_startServices = std::move(services);
    m_machinePanel->SetStartServices(m_startServices.get());
}

}  // namespace sparvik
