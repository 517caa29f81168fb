// The transfer logic of a local serial port, without the port: what a
// download sends in which blocks, when a download turns into an upload, what
// the tile is told, and which tile timers are armed. The port's thread feeds
// it events (output drained, bytes arrived, overflow, wake-up) under the
// port's lock; the tile's user-interface thread starts and stops transfers
// under the same lock. Everything it reports goes out as panel messages and
// timer requests through the sink, in the order it arose.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "comm/tile_panel.h"

namespace sparvik {

class CDeviceInfo;

// The device's serial settings that the port reads: a small copy in place of
// the whole device record.
struct SerialSettings {
    uint16_t port = 0;
    uint8_t baudIndex = 7;
    uint8_t dataBits = 7;
    uint8_t parity = 2;       // 0 none, 1 odd, 2 even, 3 mark, 4 space
    uint8_t stopBits = 2;     // 1 = one, anything else = two
    uint8_t flow = 0;         // bit 0 XON/XOFF, bit 1 RTS/CTS, bit 2 DSR/DTR
    uint8_t xon = 0x11;
    uint8_t xoff = 0x13;
    uint8_t echo = 0;
    uint8_t insertParityError = 0;
    uint8_t parityErrorChar = '#';
    uint8_t lineEndIndex = 1;
    uint8_t lineDelay = 0;    // units of 10 ms
    uint16_t handshakeTimeout = 30;
    uint8_t waitXon = 0;
    uint16_t startTimeout = 120;
    uint8_t receiveTimeout = 5;

    static SerialSettings From(const CDeviceInfo& device);
    // Whether going from old to this needs the port reopened and its line
    // set again: echo, line end, pacing and time-outs take effect with the
    // next transfer by themselves.
    bool NeedsReconfigure(const SerialSettings& old) const;
};

int BaudRateOf(uint8_t index);
// The line settings as the operator reads them (CP936), e.g. "波特率14400,数据位7,偶校验,停止位2".
std::string LineSettingsText(const SerialSettings& s);
// The line end of a line-paced download; an unknown index keeps previous.
std::string LineEndOf(uint8_t index, const std::string& previous);

// Where COM n lives: /dev/ttyS<n-1>, unless a line "COMn=/path" (blanks
// around allowed, "#" starts a comment) of the file "serial_ports.txt" in
// the program folder maps it elsewhere (a USB adapter, a by-id link).
std::filesystem::path ComPortPath(int number, const std::filesystem::path& programFolder);

// Received bytes of a port that marks parity errors (PARMRK): 0xFF 0xFF is a
// real 0xFF, 0xFF 0x00 c is a byte with a parity error (replaced by the
// error character) and 0xFF 0x00 0x00 a break (dropped). A mark split between
// two bursts is completed by the next one.
class ParityMarkDecoder {
public:
    void Feed(std::string_view in, char errorChar, std::string& out);
    void Reset() { m_state = 0; }

private:
    int m_state = 0;  // 0 plain, 1 after 0xFF, 2 after 0xFF 0x00
};

class ISerialSink {
public:
    virtual ~ISerialSink() = default;
    // Writes a block; the number of bytes the port took (0 on failure).
    virtual size_t Write(const char* data, size_t n) = 0;
    // A panel message or a timer request for the tile, in order.
    virtual void Post(const PanelMessage& msg) = 0;
};

class SerialTransfer {
public:
    static constexpr uint8_t kIdle = 255;
    static constexpr uint8_t kDownload = 8;
    static constexpr uint8_t kUpload = 9;
    static constexpr size_t kBlock = 256;
    static constexpr size_t kDefaultReceiveCap = size_t{64} << 20;

    explicit SerialTransfer(ISerialSink& sink) : m_sink(sink) {}

    void SetSettings(const SerialSettings& s) { m_settings = s; }
    const SerialSettings& Settings() const { return m_settings; }
    void SetReceiveCap(size_t bytes) { m_cap = bytes; }

    // Starts a download of the program bytes; false (nothing starts) when
    // there are none or the port is not idle (a download or a reception runs). When it returns true without waiting for a start
    // answer the port's thread must be woken (OnWake).
    bool Send(std::string program);
    // The port's thread was woken (the start of a download, a paced line).
    void OnWake();
    // The output queue ran empty.
    void OnTxEmpty();
    // Bytes arrived (already decoded).
    void OnRxChar(std::string_view bytes);
    // The receive queue overflowed.
    void OnOverflow();
    // The port closed (the device went away, a new port, exit): a running
    // download or upload is reported failed, with the bytes sent so far.
    // The bytes an upload collected stay for the tile's timer 11.
    void OnClosed();
    // Ends a download (timer 10); the caller reports the result.
    void Abort();
    // The port goes idle (timer 9 after no start answer).
    void SetIdle();
    // The port goes idle and hands over what it collected (timer 11).
    std::string TakeReceived();

    uint8_t State() const { return m_state; }
    // After an overflow everything is dropped until the line has been quiet
    // for the receive time-out, so the rest of a flood never starts a
    // reception half-way through a line.
    bool Discarding() const { return m_discarding; }
    bool Started() const { return m_started; }
    size_t Sent() const { return m_sent; }
    size_t Total() const { return m_program.size(); }
    const std::string& Incoming() const { return m_incoming; }
    // A block is ready to go once the device may take it (DSR/DTR pacing).
    bool WantsBlock() const { return m_state == kDownload && m_started && m_sent < m_program.size(); }
    void SendNextChunk();

private:
    void Panel(unsigned message, int64_t w, int64_t l);
    void Timer(int id, uint32_t ms);
    void Kill(int id);
    void Append(std::string_view bytes);
    void FailDownload();
    uint32_t QuietMs() const;

    ISerialSink& m_sink;
    SerialSettings m_settings;
    size_t m_cap = kDefaultReceiveCap;
    std::string m_program;
    size_t m_sent = 0;
    uint8_t m_state = kIdle;
    bool m_started = false;
    std::string m_lineEnd;
    std::string m_incoming;
    bool m_discarding = false;
    uint32_t m_lastDropped = 0;  // tick of the last byte dropped after an overflow
};

}  // namespace sparvik
