#include "comm/ui/serial_port.h"

#include <QSerialPort>
#include <QTimer>
#include <algorithm>
#include <sys/ioctl.h>
#include <termios.h>

#include "platform/codepage.h"
#include "platform/paths.h"

namespace sparvik {

namespace {

// Runs f on the port's thread and waits for its result. The port's thread
// never blocks (writes are buffered, the drain is polled), so the wait is short.
template <class F>
auto OnThread(QObject* ctx, F f) {
    using R = decltype(f());
    if (QThread::currentThread() == ctx->thread()) return f();
    R result{};
    QMetaObject::invokeMethod(ctx, [&] { result = f(); }, Qt::BlockingQueuedConnection);
    return result;
}

}  // namespace

CComPort::CComPort(std::function<void(const PanelMessage&)> post) : m_post(std::move(post)) {
    m_ctx = new QObject;
    m_ctx->moveToThread(&m_thread);
    QObject::connect(&m_thread, &QThread::finished, m_ctx, &QObject::deleteLater);
    m_thread.setObjectName("serial port");
    m_thread.start();
    OnThread(m_ctx, [this] {
        m_port = new QSerialPort(m_ctx);
        m_drain = new QTimer(m_ctx);
        m_drain->setTimerType(Qt::PreciseTimer);
        m_drain->setSingleShot(true);
        QObject::connect(m_port, &QSerialPort::readyRead, m_ctx, [this] { OnReadyRead(); });
        // The output is looked at as soon as the driver took a block, then
        // again after about the time the line needs for what it still holds.
        QObject::connect(m_port, &QSerialPort::bytesWritten, m_ctx, [this] { PollDrain(); });
        QObject::connect(m_port, &QSerialPort::errorOccurred, m_ctx,
                         [this](QSerialPort::SerialPortError e) { OnPortError(static_cast<int>(e)); });
        QObject::connect(m_drain, &QTimer::timeout, m_ctx, [this] { PollDrain(); });
        return true;
    });
}

CComPort::~CComPort() {
    Close();
    m_thread.quit();
    m_thread.wait();
}

SerialSettings CComPort::Settings() const {
    std::lock_guard lock(m_lock);
    return m_settings;
}

bool CComPort::LineRefused() const {
    std::lock_guard lock(m_lock);
    return m_lineRefused;
}

std::string CComPort::RefusedSetting() const {
    std::lock_guard lock(m_lock);
    return m_refusedSetting;
}

bool CComPort::LastGood(SerialSettings& out) const {
    std::lock_guard lock(m_lock);
    if (m_hasLastGood) out = m_lastGood;
    return m_hasLastGood;
}

bool CComPort::ApplySettings(const SerialSettings& s) {
    if (m_open) {
        SerialSettings old;
        {
            std::lock_guard lock(m_lock);
            old = m_settings;
            m_settings = s;
            m_transfer.SetSettings(s);
        }
        // A port mapped to another device file (the device dialog's serial
        // page) is opened there. m_path is written only by the synchronous
        // open, so it is read safely here.
        if (s.NeedsReconfigure(old) || ComPortPath(s.port, ProgramFolder()).string() != m_path) Open(s);
        return m_open;
    }
    if (s.port < 1 || s.port > 1023) return false;
    return Open(s);
}

bool CComPort::Open(const SerialSettings& s) {
    {
        std::lock_guard lock(m_lock);
        m_settings = s;
        m_transfer.SetSettings(s);
    }
    if (s.port == 0) {
        Close();
        return false;
    }
    if (s.port > 1024) return false;
    // The lock is not held here: the port's thread takes it for every event.
    return OnThread(m_ctx, [&] {
        if (OpenOnThread(s)) return true;
        CloseOnThread();
        return false;
    });
}

bool CComPort::OpenOnThread(const SerialSettings& s) {
    {
        std::lock_guard lock(m_lock);
        m_lineRefused = false;
        m_refusedSetting.clear();
    }
    const std::string path = ComPortPath(s.port, ProgramFolder()).string();
    if (m_port->isOpen() && (s.port != m_number || path != m_path)) CloseOnThread();
    if (!m_port->isOpen()) {
        m_port->setPortName(QString::fromStdString(path));
        if (!m_port->open(QIODevice::ReadWrite)) return false;
        m_number = s.port;
        m_path = path;
        m_open = true;
        int lines = 0;
        m_modemLines = ::ioctl(static_cast<int>(m_port->handle()), TIOCMGET, &lines) == 0;
        PanelMessage m;
        m.message = WM_PANEL_LINK_OPEN;
        m_post(m);
    }
    std::string refused;
    const bool ok = ConfigureLine(s, refused);
    std::lock_guard lock(m_lock);
    if (ok) {
        m_hasLastGood = true;
        m_lastGood = s;
    } else {
        m_lineRefused = true;
        m_refusedSetting = refused.empty() ? LineSettingsText(s) : refused;
    }
    return ok;
}

bool CComPort::ConfigureLine(const SerialSettings& s, std::string& refused) {
    QSerialPort& p = *m_port;
    p.clear(QSerialPort::AllDirections);
    // The line format goes straight to termios: Qt refuses a format that the
    // driver reports back changed (a pty keeps 8 bits, no parity), and has
    // no way to set both flow controls at once, XON/XOFF characters of the
    // device's choice, or marking of bytes with a parity error (replaced in
    // software by the error character). Only the driver's refusal fails.
    if (s.dataBits < 5 || s.dataBits > 8) {
        refused = Cp936(u8"数据位") + std::to_string(s.dataBits);
        return false;
    }
    if (s.parity > 4) {
        refused = Cp936(u8"校验方式") + std::to_string(s.parity);
        return false;
    }
    const int fd = static_cast<int>(p.handle());
    termios t{};
    if (::tcgetattr(fd, &t) != 0) return false;
    ::cfmakeraw(&t);
    static constexpr tcflag_t sizes[] = {CS5, CS6, CS7, CS8};
    t.c_cflag &= ~static_cast<tcflag_t>(CSIZE | PARENB | PARODD | CMSPAR | CSTOPB | CRTSCTS);
    t.c_cflag |= sizes[s.dataBits - 5] | CREAD | CLOCAL;
    switch (s.parity) {
        case 1: t.c_cflag |= PARENB | PARODD; break;
        case 2: t.c_cflag |= PARENB; break;
        case 3: t.c_cflag |= PARENB | CMSPAR | PARODD; break;
        case 4: t.c_cflag |= PARENB | CMSPAR; break;
        default: break;
    }
    if (s.stopBits != 1) t.c_cflag |= CSTOPB;
    t.c_iflag &= ~static_cast<tcflag_t>(IXON | IXOFF | IXANY | PARMRK | INPCK | IGNPAR | ISTRIP);
    if (s.flow & 1) {
        t.c_iflag |= IXON | IXOFF;
        t.c_cc[VSTART] = static_cast<cc_t>(s.xon);
        t.c_cc[VSTOP] = static_cast<cc_t>(s.xoff);
    }
    if (s.flow & 2) t.c_cflag |= CRTSCTS;
    m_marking = s.parity != 0;
    if (m_marking) t.c_iflag |= PARMRK | INPCK;
    t.c_cc[VMIN] = 0;
    t.c_cc[VTIME] = 0;
    if (::tcsetattr(fd, TCSANOW, &t) != 0) return false;
    // Qt sets rates outside the standard list (14,400, 56,000, 128,000, 256,000) too.
    if (!p.setBaudRate(BaudRateOf(s.baudIndex))) {
        refused = Cp936(u8"波特率") + std::to_string(BaudRateOf(s.baudIndex));
        return false;
    }
    m_decoder.Reset();
    p.setDataTerminalReady(true);  // a pty has no modem lines: refused, harmless
    p.setRequestToSend(true);
    p.clear(QSerialPort::AllDirections);
    return true;
}

void CComPort::Close() {
    if (!m_ctx) return;
    OnThread(m_ctx, [this] {
        CloseOnThread();
        return true;
    });
}

void CComPort::OnPortError(int error) {
    // A read or write that fails, or a line that hung up, means the device
    // went away (a USB adapter pulled, the far end of a pty closed). The
    // port is closed from the event loop, never from inside the port's own
    // error report, and a close never acts on the errors it raises itself.
    const auto e = static_cast<QSerialPort::SerialPortError>(error);
    if (e != QSerialPort::ResourceError && e != QSerialPort::ReadError && e != QSerialPort::WriteError) return;
    if (m_closing || m_lostQueued || !m_port->isOpen()) return;
    m_lostQueued = true;
    QMetaObject::invokeMethod(m_ctx, [this] {
        if (m_lostQueued && m_port->isOpen()) CloseOnThread(true);
        m_lostQueued = false;
    }, Qt::QueuedConnection);
}

void CComPort::CloseOnThread(bool lost) {
    if (m_closing) return;
    m_closing = true;
    m_drain->stop();
    m_pending.clear();
    const bool wasOpen = m_port->isOpen();
    bool busy = false;
    {
        // A transfer that was running is reported failed before the link
        // closes, so the tile logs it with what it had sent.
        std::lock_guard lock(m_lock);
        busy = m_transfer.State() != SerialTransfer::kIdle;
        if (wasOpen) m_transfer.OnClosed();
        m_transfer.SetIdle();
    }
    if (wasOpen) {
        if (!lost) m_port->clear(QSerialPort::Output);
        m_port->close();
        if (m_open) {
            PanelMessage m;
            m.message = WM_PANEL_LINK_CLOSED;
            m.wParam = lost ? (busy ? 2 : 1) : 0;
            m_post(m);
        }
    }
    m_open = false;
    m_number = 0;
    m_lostQueued = false;
    m_closing = false;
}

bool CComPort::Send(std::string program) {
    bool wake = false;
    {
        std::lock_guard lock(m_lock);
        if (!m_open || !m_transfer.Send(std::move(program))) return false;
        wake = m_transfer.Started();
    }
    if (wake) Wake();
    return true;
}

bool CComPort::RequestUpload(std::string ask) {
    if (!m_open || ask.empty()) return false;
    {
        std::lock_guard lock(m_lock);
        if (m_transfer.State() != SerialTransfer::kIdle) return false;
    }
    QMetaObject::invokeMethod(m_ctx, [this, ask = std::move(ask)] {
        std::lock_guard lock(m_lock);
        if (m_transfer.State() == SerialTransfer::kIdle) Write(ask.data(), ask.size());
    }, Qt::QueuedConnection);
    return true;
}

void CComPort::Abort() {
    if (!m_open) return;
    {
        std::lock_guard lock(m_lock);
        m_transfer.Abort();
    }
    QMetaObject::invokeMethod(m_ctx, [this] {
        m_pending.clear();
        m_drain->stop();
        if (m_port->isOpen()) m_port->clear(QSerialPort::Output);
    }, Qt::QueuedConnection);
}

void CComPort::Wake() {
    QMetaObject::invokeMethod(m_ctx, [this] { WakeOnThread(); }, Qt::QueuedConnection);
}

void CComPort::WakeOnThread() {
    std::lock_guard lock(m_lock);
    m_transfer.OnWake();
}

void CComPort::SetIdle() {
    std::lock_guard lock(m_lock);
    m_transfer.SetIdle();
}

std::string CComPort::TakeReceived() {
    std::lock_guard lock(m_lock);
    return m_transfer.TakeReceived();
}

uint8_t CComPort::State() const {
    std::lock_guard lock(m_lock);
    return m_transfer.State();
}

void CComPort::SetReceiveCap(size_t bytes) {
    std::lock_guard lock(m_lock);
    m_transfer.SetReceiveCap(bytes);
}

bool CComPort::DsrReady() {
    if (!m_modemLines) return true;
    int lines = 0;
    if (::ioctl(static_cast<int>(m_port->handle()), TIOCMGET, &lines) != 0) return true;
    return (lines & TIOCM_DSR) != 0;
}

size_t CComPort::Write(const char* data, size_t n) {
    if (!m_port->isOpen() || n == 0) return 0;
    if ((m_settings.flow & 4) && !DsrReady()) {
        // DSR/DTR pacing: the block waits until the device raises DSR.
        m_pending.assign(data, n);
        m_drain->start(5);
        return n;
    }
    const qint64 w = m_port->write(data, static_cast<qint64>(n));
    return w > 0 ? static_cast<size_t>(w) : 0;
}

void CComPort::PollDrain() {
    if (!m_port->isOpen()) {
        m_drain->stop();
        return;
    }
    if (!m_pending.empty()) {
        if (!DsrReady()) {
            m_drain->start(5);
            return;
        }
        std::string block;
        block.swap(m_pending);
        m_port->write(block.data(), static_cast<qint64>(block.size()));
        return;
    }
    // Still in Qt's buffer: bytesWritten follows when the driver takes it.
    if (m_port->bytesToWrite() > 0) return;
    int queued = 0;
    if (::ioctl(static_cast<int>(m_port->handle()), TIOCOUTQ, &queued) == 0 && queued > 0) {
        // About ten bits a byte at the line's rate, at least a millisecond.
        uint8_t baud = 0;
        {
            std::lock_guard lock(m_lock);
            baud = m_settings.baudIndex;
        }
        const int64_t ms = int64_t{queued} * 10 * 1000 / BaudRateOf(baud);
        m_drain->start(static_cast<int>(std::clamp<int64_t>(ms, 1, 1000)));
        return;
    }
    m_drain->stop();
    std::lock_guard lock(m_lock);
    if (m_transfer.State() != SerialTransfer::kDownload) return;
    if (m_settings.lineDelay) {
        PanelMessage m;
        m.kind = PanelMessage::kArmTimer;
        m.timerId = 12;
        m.timerMs = uint32_t{m_settings.lineDelay} * 10;
        m_post(m);
    } else {
        m_transfer.OnTxEmpty();
    }
}

void CComPort::OnReadyRead() {
    const QByteArray raw = m_port->readAll();
    if (raw.isEmpty()) return;
    std::lock_guard lock(m_lock);
    const std::string_view in(raw.constData(), static_cast<size_t>(raw.size()));
    if (!m_marking) {
        m_transfer.OnRxChar(in);
        return;
    }
    std::string decoded;
    decoded.reserve(in.size());
    m_decoder.Feed(in, m_settings.insertParityError ? static_cast<char>(m_settings.parityErrorChar) : 0, decoded);
    m_transfer.OnRxChar(decoded);
}

}  // namespace sparvik
