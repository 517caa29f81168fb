#include "app/main_link.h"

#include <QLabel>
#include <QThread>

#include "app/main_dlg.h"
#include "app/main_tiles.h"
#include "comm/controller_link.h"
#include "comm/packet_reception.h"
#include "comm/program_conversion_worker.h"
#include "comm/send_engine.h"
#include "comm/system_comm_context.h"
#include "comm/ui/device_packet_poster.h"
#include "comm/usb_link.h"
#include "config/system_info.h"
#include "platform/codepage.h"
#include "platform/messages.h"

namespace sparvik {
namespace {
constexpr uint8_t CMD_IDENTIFY = 100;

QString ColourStyle(uint32_t colorRef) {
    return QStringLiteral("background:#%1%2%3;color:white")
        .arg(colorRef & 0xFF, 2, 16, QLatin1Char('0'))
        .arg((colorRef >> 8) & 0xFF, 2, 16, QLatin1Char('0'))
        .arg((colorRef >> 16) & 0xFF, 2, 16, QLatin1Char('0'));
}
}  // namespace

struct MainLink::Impl : ILinkHost {
    Impl(CMainDlg& d, CSystemInfo& s)
        : dlg(d),
          system(s),
          usb(CreateUsbLink()),
          context(s),
          engine(context, s.g_wireQueue, s.g_systemQueue, s.g_pendingDevices, s.g_nextSeq),
          receiver(*usb, inbox),
          dispatcher(engine, context, inbox),
          link(*usb, engine, context, receiver, *this),
          conversion(engine, context) {
        context.messageSink = &dlg;
        // Programs become controller codes when they are queued; a long one
        // on a worker whose result comes back to this thread.
        conversion.Install();
        conversion.postResult = [this, alive = alive](ConversionResult r) {
            QMetaObject::invokeMethod(
                &dlg,
                [this, alive, r = std::move(r)]() mutable {
                    if (*alive) conversion.OnJobDone(std::move(r));
                },
                Qt::QueuedConnection);
        };
        engine.SetWatchdogTimer([this](uint32_t ms) { dlg.SetTimer(kTimerWatchdog, static_cast<int>(ms)); },
                                [this] { dlg.KillTimer(kTimerWatchdog); });
        receiver.SetSleep([](uint32_t ms) { QThread::msleep(ms); });
        // The controller's answer to the hello: the link is up and the
        // controller's two version bytes are known.
        dispatcher.SetHandler(CMD_IDENTIFY, [this](ReplyDispatcher::Reply& r) {
            const std::vector<uint8_t>& body = r.packet.body;
            if (r.packet.bodyOk && body.size() > 31) {
                system.m_nLinkVersion = body[30];
                system.m_nLinkModel = body[31];
            }
            dlg.m_bAwaitIdentify = 0;
            dlg.m_bLinkUp = 1;
            SetLinkIndicator(kLinkOnline);
        });
        poster = std::make_unique<DevicePacketPoster>(inbox, &dlg);
    }

    // ILinkHost
    void PostCommand(int id) override { sparvik::PostCommand(&dlg, id); }
    void PostClose() override { PostAppMessage(&dlg, WM_CLOSE); }
    void SetLinkIndicator(uint32_t colour) override { dlg.m_lblUsb->setStyleSheet(ColourStyle(colour)); }
    void StopMainTimer(int id) override { dlg.KillTimer(id); }
    // The loaded device is the last clicked tile's.
    void LoadedDevice(int& layout, int& device) const override {
        const MainTiles* tiles = dlg.Tiles();
        layout = tiles ? tiles->m_nLoadedLayout : 0;
        device = tiles ? tiles->m_nLoadedDevice : 0;
    }
    void StopLoadedTileTimer1() override {
        int layout = 0, device = 0;
        LoadedDevice(layout, device);
        if (MainTiles* tiles = dlg.Tiles()) tiles->KillTileTimer(layout, device, 1);
    }
    void ClearHelloAnswered() override {
        dlg.m_bLinkUp = 0;
        dlg.m_bAwaitIdentify = 1;
    }
    void ReportLinkError(const std::string& text) override { dlg.Show(text, Cp936(u8"出错")); }
    void Sleep(uint32_t ms) override { QThread::msleep(ms); }
    void TransferUnanswered(int layout, int device) override {
        if (MainTiles* tiles = dlg.Tiles()) tiles->OnTransferUnanswered(layout, device);
    }

    static constexpr uint32_t kLinkOnline = 0xDC3232;

    CMainDlg& dlg;
    CSystemInfo& system;
    std::unique_ptr<IUsbLink> usb;
    SystemCommContext context;
    SendEngine engine;
    PacketInbox inbox;
    PacketReceiver receiver;
    ReplyDispatcher dispatcher;
    ControllerLink link;
    ProgramConversion conversion;
    std::unique_ptr<DevicePacketPoster> poster;
    // Cleared when the link goes, so that a conversion result still on its
    // way finds nothing to write into.
    std::shared_ptr<bool> alive = std::make_shared<bool>(true);
    ~Impl() override { *alive = false; }
};

MainLink::MainLink(CMainDlg& dlg, CSystemInfo& system) : m_impl(std::make_unique<Impl>(dlg, system)) {}

MainLink::~MainLink() {
    // No packet may reach the window once the link is gone.
    if (m_impl->link.IsOpen()) m_impl->link.ResetAndClose();
    m_impl->poster.reset();
}

bool MainLink::Available() const { return m_impl->usb && m_impl->usb->LastError().empty(); }

bool MainLink::Open() { return m_impl->link.OpenUsbDevice(); }

bool MainLink::IsOpen() const { return m_impl->link.IsOpen(); }

void MainLink::CloseForExit() { m_impl->link.CloseForExit(); }

void MainLink::ResetAndClose() {
    if (m_impl->link.IsOpen()) m_impl->link.ResetAndClose();
    m_impl->engine.ClearWireAndSystemQueues();
}

void MainLink::OnWatchdogTick() { m_impl->engine.OnWatchdogTimer(); }

SendEngine& MainLink::Engine() { return m_impl->engine; }
ProgramConversion& MainLink::Conversion() { return m_impl->conversion; }
ReplyDispatcher& MainLink::Dispatcher() { return m_impl->dispatcher; }
SystemCommContext& MainLink::Context() { return m_impl->context; }
ControllerLink& MainLink::Controller() { return m_impl->link; }
IUsbLink& MainLink::Usb() { return *m_impl->usb; }

bool MainLink::OnCommand(int id) {
    switch (id) {
        case ID_USB_DEVICE_ARRIVED:
            m_impl->dlg.KillTimer(kTimerWatchdog);
            m_impl->link.OnUsbDeviceArrived();
            // Local serial ports are opened when their tiles are made, so a
            // station without a controller still reaches its RS-232 machines;
            // a controller plugged in later re-applies them (ports that failed,
            // adapters that came with it), and an unchanged open port stays as it is.
            if (MainTiles* tiles = m_impl->dlg.Tiles()) tiles->ApplySerialSettings();
            return true;
        case ID_USB_DEVICE_REMOVED:
            if (!g_closing) {
                m_impl->dlg.KillTimer(kTimerWatchdog);
                m_impl->link.OnUsbDeviceRemoved();
            }
            m_impl->dlg.m_bLinkUp = 0;
            return true;
        default:
            return false;
    }
}

bool MainLink::OnMessage(const QEvent* e) { return HandleDevicePacketMessage(e, m_impl->dispatcher); }

}  // namespace sparvik
