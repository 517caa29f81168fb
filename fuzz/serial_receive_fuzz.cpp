// The serial port's transfer logic driven by a script of events: downloads
// started, output drained, wake-ups, bursts of received bytes (through the
// parity-mark decoder), overflows, aborts and hand-overs. Whatever the order,
// what it holds stays within its cap, it never sends more than the program,
// and it is always idle, downloading or uploading.
#include <algorithm>
#include <cstdint>
#include <string>

#include "comm/serial_transfer.h"
#include "fuzz/fuzz_check.h"

using namespace sparvik;

namespace {

struct Sink : ISerialSink {
    size_t written = 0;
    size_t accept = SIZE_MAX;
    size_t Write(const char*, size_t n) override {
        n = std::min(n, accept);
        written += n;
        return n;
    }
    void Post(const PanelMessage& m) override {
        if (m.kind == PanelMessage::kPanel) CHECK(m.message >= WM_PANEL_LINK_OPEN && m.message <= WM_PANEL_JOB_DONE);
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 4) return 0;
    Sink sink;
    SerialTransfer t(sink);
    SerialSettings s;
    s.echo = (data[0] & 1) ? '*' : 0;
    s.waitXon = (data[0] >> 1) & 1;
    s.lineDelay = (data[0] >> 2) & 3;
    s.lineEndIndex = (data[0] >> 4) & 7;
    s.handshakeTimeout = data[1];
    t.SetSettings(s);
    const size_t cap = 64 + data[2] * 16;
    t.SetReceiveCap(cap);
    sink.accept = data[3] ? data[3] : SIZE_MAX;
    ParityMarkDecoder decoder;
    size_t program = 0;
    size_t i = 4;
    while (i < size) {
        const uint8_t op = data[i++];
        const size_t n = std::min<size_t>(op >> 3, size - i);
        const std::string bytes(reinterpret_cast<const char*>(data + i), n);
        switch (op & 7) {
            case 0:
                if (t.Send(bytes + bytes + bytes)) {
                    program = 3 * n;
                    sink.written = 0;
                }
                i += n;
                break;
            case 1: t.OnWake(); break;
            case 2: t.OnTxEmpty(); break;
            case 3: {
                std::string decoded;
                decoder.Feed(bytes, (op & 0x80) ? '#' : 0, decoded);
                CHECK(decoded.size() <= bytes.size() + 1);
                t.OnRxChar(decoded);
                i += n;
                break;
            }
            case 4: t.OnOverflow(); break;
            case 5: t.Abort(); break;
            case 6: t.SetIdle(); break;
            default: (void)t.TakeReceived(); break;
        }
        CHECK(t.Incoming().size() <= cap);
        CHECK(t.Sent() <= t.Total());
        CHECK(sink.written <= program);
        const uint8_t st = t.State();
        CHECK(st == SerialTransfer::kIdle || st == SerialTransfer::kDownload || st == SerialTransfer::kUpload);
    }
    return 0;
}
