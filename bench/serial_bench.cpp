// Received programs and serial downloads.
//  - ProcessReceivedText/<MB>: a received program of that size with ten
//    delete-line tokens that take half its lines, cleaned, named and saved;
//    time per MB shows whether the work stays linear in the size.
//  - PtyDownload: a 2 MB program through the COM port to a pty whose other
//    end reads as fast as it can; cpu_ms_per_MB is the whole process's CPU
//    time (port thread, reader, caller) per megabyte sent.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

#include <QCoreApplication>
#include <atomic>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <future>
#include <thread>

#include "comm/received_text.h"
#include "comm/ui/serial_port.h"
#include "core/code_dialect.h"

using namespace sparvik;
namespace fs = std::filesystem;

namespace {

// Times the cleaning and saving of received text, and a download through a pseudo-terminal. Both
// benchmarks share one scratch folder, named after the process id and created on first use; it
// holds the saved programs and the port table. In the download, the port's callback completes a
// promise on which the sending loop waits, while a separate thread empties the other end. The main
// function creates the Qt application object before any benchmark runs and deletes the folder at
// the end.
fs::path Scratch() {
    static const fs::path p = [] {
        fs::path r = fs::temp_directory_path() / ("sparvik_serial_bench_" + std::to_string(::getpid()));
        fs::create_directories(r / "save");
        return r;
    }();
    return p;
}

std::string ReceivedProgram(size_t bytes) {
    std::string text = "%\r\nO1000\r\n";
    // The size is tested before each append, so the text passes the requested size by less than
    // one line, plus the closing lines.
    for (size_t i = 0; text.size() < bytes; ++i) {
        // Every other line holds one of the ten tokens.
        if (i % 2) text += "N" + std::to_string(i) + " (DEL" + std::to_string(i % 10) + ") M00\r\n";
        else text += "N" + std::to_string(i) + " G01 X12.345 Y-6.789\r\n";
    }
    return text + "M30\r\n%";
}

void ProcessReceivedTextBench(benchmark::State& state) {
    const std::string text = ReceivedProgram(static_cast<size_t>(state.range(0)) * 1024 * 1024);
    ReceiveSettings s;
    s.deviceName = "M1";
    s.codeType = kDialectIsoG;
    s.saveFolder = Scratch() / "save";
    s.deleteLinesWith = "(DEL0) (DEL1) (DEL2) (DEL3) (DEL4) (DEL5) (DEL6) (DEL7) (DEL8) (DEL9)";
    s.deleteChars = "M00";
    for (auto _ : state) {
        ReceivedResult r = ProcessReceivedText(text, s);
        if (!r.saved) state.SkipWithError("not saved");
        // Keeps saved files from piling up between passes; the removal is part of the measured
        // time.
        fs::remove(r.savedPath);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}
BENCHMARK(ProcessReceivedTextBench)->Arg(1)->Arg(2)->Arg(5)->Unit(benchmark::kMillisecond);

void PtyDownload(benchmark::State& state) {
    int master = -1, slave = -1;
    char name[256] = {};
    if (::openpty(&master, &slave, name, nullptr, nullptr) != 0) {
        state.SkipWithError("no pty");
        return;
    }
    // Raw mode stops the terminal layer from echoing or translating bytes on their way through.
    termios t{};
    ::tcgetattr(master, &t);
    ::cfmakeraw(&t);
    ::tcsetattr(master, TCSANOW, &t);
    // The temporary stream closes at the end of this statement, so the table is complete before
    // the port opens as number 9.
    std::ofstream(Scratch() / "serial_ports.txt") << "COM9=" << name << "\n";
    ::setenv("SPARVIK_HOME", Scratch().c_str(), 1);

    // Points to the promise of the send in progress and is null between sends; m guards it.
    // Clearing it on completion keeps a repeated message from setting the same promise twice,
    // which would throw.
    std::promise<void>* done = nullptr;
    std::mutex m;
    CComPort port([&](const PanelMessage& msg) {
        if (msg.kind == PanelMessage::kPanel && msg.message == WM_PANEL_TRANSFER && msg.wParam == 2) {
            std::lock_guard lock(m);
            if (done) done->set_value();
            done = nullptr;
        }
    });
    SerialSettings s;
    s.port = 9;
    s.baudIndex = 12;
    s.dataBits = 8;
    s.parity = 0;
    s.handshakeTimeout = 0;
    if (!port.Open(s)) {
        state.SkipWithError("port did not open");
        return;
    }
    const std::string program(2 * 1024 * 1024, 'X');
    std::atomic<bool> stop{false};
    // Without a reader the pty's buffer would fill and the download would stall. The 50 ms poll
    // limit lets the thread notice stop even when no data arrives.
    std::thread reader([&] {
        char buf[65536];
        while (!stop) {
            pollfd p{master, POLLIN, 0};
            if (::poll(&p, 1, 50) > 0) (void)!::read(master, buf, sizeof buf);
        }
    });
    double cpu = 0;
    for (auto _ : state) {
        std::promise<void> finished;
        auto f = finished.get_future();
        {
            std::lock_guard lock(m);
            // Must be set before Send, or an early completion message would find no promise and
            // the wait would never end.
            done = &finished;
        }
        // std::clock adds up the CPU time of all threads in the process, so time spent blocked in
        // the wait costs almost nothing.
        const std::clock_t c0 = std::clock();
        port.Send(program);
        f.wait();
        cpu += static_cast<double>(std::clock() - c0) * 1000.0 / CLOCKS_PER_SEC;
    }
    stop = true;
    reader.join();
    port.Close();
    ::close(master);
    ::close(slave);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * program.size()));
    // The 2.0 is the program's size in megabytes: three passes divide the total by 6.
    state.counters["cpu_ms_per_MB"] = cpu / (static_cast<double>(state.iterations()) * 2.0);
}
BENCHMARK(PtyDownload)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    fs::remove_all(Scratch());
    return 0;
}
