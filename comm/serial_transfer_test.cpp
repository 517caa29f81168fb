// The serial transfer logic against a recording sink: the blocks a download
// is cut into, the counts and results the tile gets, the start answer, the
// switch to an upload, and what a flood of received bytes costs.
#include "comm/serial_transfer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>

#include "platform/clock.h"

namespace sparvik {
namespace {

// Plays the port's thread by hand: each transfer test calls the event methods of SerialTransfer in
// a chosen order, so no port, thread or lock is involved. What comes back is caught by Sink, which
// keeps written blocks and posted messages in two separate lists; each list has its own order, but
// the order between a write and a post is not recorded. The transfer holds a reference to its
// sink, so the sink is declared first and outlives it. The last tests check the settings helpers,
// the parity mark decoder and the port table, the latter against a real temporary folder.
struct Sink : ISerialSink {
    std::vector<std::string> blocks;
    std::vector<PanelMessage> posts;
    // SIZE_MAX takes any block whole; 0 plays a port whose writes fail.
    size_t accept = SIZE_MAX;  // bytes the port takes per write
    // Only bytes really taken are recorded, and a write that takes none leaves no entry. The
    // returned count is what moves the transfer's position forward.
    size_t Write(const char* d, size_t n) override {
        n = std::min(n, accept);
        if (n) blocks.emplace_back(d, n);
        return n;
    }
    void Post(const PanelMessage& m) override { posts.push_back(m); }

    // "T0:256" count, "R2" result, "U" upload start, "D" download start,
    // "+11:5000" arm, "-10" kill, "I1:7" bytes received.
    std::vector<std::string> Trace() const {
        std::vector<std::string> out;
        // The kind is tested before the message, since timer requests set no message number. A
        // transfer message whose wParam is neither 0 nor 1 counts as a result: R2 download done,
        // R4 download failed, R5 upload failed. Messages of other kinds leave no trace.
        for (const PanelMessage& m : posts) {
            if (m.kind == PanelMessage::kArmTimer)
                out.push_back("+" + std::to_string(m.timerId) + ":" + std::to_string(m.timerMs));
            else if (m.kind == PanelMessage::kKillTimer)
                out.push_back("-" + std::to_string(m.timerId));
            else if (m.message == WM_PANEL_TRANSFER && m.wParam == 0)
                out.push_back("T0:" + std::to_string(m.lParam));
            else if (m.message == WM_PANEL_TRANSFER && m.wParam == 1)
                out.push_back("I1:" + std::to_string(m.lParam));
            else if (m.message == WM_PANEL_TRANSFER)
                out.push_back("R" + std::to_string(m.lParam));
            else if (m.message == WM_PANEL_DOWNLOAD_START)
                out.push_back("D");
            else if (m.message == WM_PANEL_UPLOAD_START)
                out.push_back("U");
        }
        return out;
    }
    std::vector<size_t> Sizes() const {
        std::vector<size_t> s;
        for (auto& b : blocks) s.push_back(b.size());
        return s;
    }
};

using Trace = std::vector<std::string>;

// 600 bytes make blocks of 256, 256 and 88. Each count is posted before the next block is written,
// so the trace shows 0, 256 and 512 but never 600; the fourth drain finds nothing left and posts
// the result instead.
TEST(SerialTransfer, DownloadGoesOutInBlocksWithCountsThenResult2) {
    Sink sink;
    SerialTransfer t(sink);
    SerialSettings s;
    // With 0 no timer 10 is armed, which keeps "+10" entries out of the expected trace.
    s.handshakeTimeout = 0;
    t.SetSettings(s);
    ASSERT_TRUE(t.Send(std::string(600, 'X')));
    EXPECT_TRUE(t.Started());
    // Send only announces the download. The wake-up writes the first block because nothing has
    // been sent yet; without line pacing, later blocks come from drains.
    t.OnWake();
    t.OnTxEmpty();
    t.OnTxEmpty();
    t.OnTxEmpty();
    EXPECT_EQ(sink.Sizes(), (std::vector<size_t>{256, 256, 88}));
    EXPECT_EQ(sink.Trace(), (Trace{"D", "-12", "T0:0", "-12", "T0:256", "-12", "T0:512", "-10", "-12", "R2"}));
    EXPECT_EQ(t.State(), SerialTransfer::kIdle);
    EXPECT_FALSE(t.Started());
    // A late drain after the end changes nothing.
    t.OnTxEmpty();
    EXPECT_EQ(sink.blocks.size(), 3u);
}

// The refusal comes before the start message, so the tile does not even see a "D".
TEST(SerialTransfer, EmptyProgramDoesNotStart) {
    Sink sink;
    SerialTransfer t(sink);
    EXPECT_FALSE(t.Send(""));
    EXPECT_TRUE(sink.posts.empty());
    EXPECT_EQ(t.State(), SerialTransfer::kIdle);
}

// 300 bytes go out as 256 and 44, and each write arms timer 10 anew with 7 s, given as 7000 ms. It
// is not killed between blocks.
TEST(SerialTransfer, HandshakeTimerIsArmedWithEveryBlock) {
    Sink sink;
    SerialTransfer t(sink);
    SerialSettings s;
    s.handshakeTimeout = 7;
    t.SetSettings(s);
    t.Send(std::string(300, 'X'));
    t.OnWake();
    t.OnTxEmpty();
    EXPECT_EQ(sink.Trace(), (Trace{"D", "-12", "T0:0", "+10:7000", "-12", "T0:256", "+10:7000"}));
}

TEST(SerialTransfer, LinePacedBlocksEndAtTheLineEndAndAtMost256) {
    // 300 characters and the line feed are 301 bytes, more than one block holds: the line splits
    // into 256 and 45, and the second part still ends at the line feed.
    const std::string longLine(300, 'L');
    const std::string program = "N1X1\nN2\n" + longLine + "\nN4";
    struct Case {
        uint8_t index;
        std::string text;
        std::vector<std::string> blocks;
    } cases[] = {
        {1, program, {"N1X1\n", "N2\n", longLine.substr(0, 256), longLine.substr(256) + "\n", "N4"}},
        {0, "A\r\nB\nC\r\n", {"A\r\n", "B\nC\r\n"}},
        {2, "A\rB\r", {"A\r", "B\r"}},
    };
    // In the case with index 0 the line end is "\r\n", so the bare "\n" after B does not end a
    // block. A tail without a line end, such as "N4", goes out as the rest of the program.
    for (const Case& c : cases) {
        Sink sink;
        SerialTransfer t(sink);
        SerialSettings s;
        s.lineDelay = 5;
        s.lineEndIndex = c.index;
        t.SetSettings(s);
        t.Send(c.text);
        // With a line delay set, a wake-up advances the download at any position, so no drains are
        // needed. The longest case takes five wake-ups for its blocks and a sixth for the result;
        // the limit of 10 stops the loop if the download never ends.
        for (int i = 0; i < 10 && t.State() == SerialTransfer::kDownload; ++i) t.OnWake();
        EXPECT_EQ(sink.blocks, c.blocks) << int{c.index};
        EXPECT_EQ(sink.Trace().back(), "R2");
    }
}

// Any received burst releases the next byte; its content is not compared with the echo character.
// These sends bypass OnTxEmpty, so they post no counts, and the result still needs a drain after
// the last byte.
TEST(SerialTransfer, EchoCharacterSendsOneByteAtATimeAndAnEchoFeedsTheNext) {
    Sink sink;
    SerialTransfer t(sink);
    SerialSettings s;
    s.echo = '*';
    s.waitXon = 1;  // no effect with an echo character
    t.SetSettings(s);
    t.Send("ABC");
    EXPECT_TRUE(t.Started());
    t.OnWake();
    t.OnRxChar("*");
    t.OnRxChar("*");
    EXPECT_EQ(sink.blocks, (std::vector<std::string>{"A", "B", "C"}));
    EXPECT_EQ(t.State(), SerialTransfer::kDownload);  // echo bytes never become an upload
    t.OnTxEmpty();
    EXPECT_EQ(sink.Trace().back(), "R2");
}

TEST(SerialTransfer, WaitForXonHoldsTheDownloadUntilOneStartByte) {
    Sink sink;
    SerialTransfer t(sink);
    SerialSettings s;
    s.waitXon = 1;
    s.startTimeout = 3;
    s.handshakeTimeout = 0;
    t.SetSettings(s);
    t.Send("PROGRAM");
    EXPECT_FALSE(t.Started());
    // Neither call may write or finish anything while the start answer is pending.
    t.OnWake();
    t.OnTxEmpty();  // nothing was written, nothing moves
    EXPECT_TRUE(sink.blocks.empty());
    // A single received byte kills timer 9 and writes the first block directly, not through
    // OnTxEmpty, which is why the trace has no "T0:0".
    t.OnRxChar("\x11");
    EXPECT_EQ(sink.blocks, (std::vector<std::string>{"PROGRAM"}));
    EXPECT_EQ(sink.Trace(), (Trace{"D", "+9:3000", "-9"}));
}

TEST(SerialTransfer, TwoBytesDoNotStartAndAThirdTurnsItIntoAnUpload) {
    Sink sink;
    SerialTransfer t(sink);
    SerialSettings s;
    s.waitXon = 1;
    s.receiveTimeout = 4;
    t.SetSettings(s);
    t.Send("PROGRAM");
    // Two bytes are too many for a start answer and too few for an upload, so they are only
    // collected. The next burst brings the total to 4, above the limit of 2, and the upload's
    // first count covers all four.
    t.OnRxChar("%\r");
    EXPECT_TRUE(sink.blocks.empty());
    EXPECT_EQ(t.State(), SerialTransfer::kDownload);
    t.OnRxChar("\nO");
    EXPECT_EQ(t.State(), SerialTransfer::kUpload);
    t.OnRxChar("1\r\n");
    EXPECT_TRUE(sink.blocks.empty());
    // Nothing went out: the download is reported failed at 0 bytes first.
    EXPECT_EQ(sink.Trace(), (Trace{"D", "+9:120000", "-9", "-10", "-12", "T0:0", "R4", "U", "I1:4", "+11:4000",
                                   "I1:3", "+11:4000"}));
    EXPECT_EQ(t.TakeReceived(), "%\r\nO1\r\n");
    EXPECT_EQ(t.State(), SerialTransfer::kIdle);
}

// Each burst arms timer 11 again with the default 5 s, so the time-out runs from the last burst.
// Taking the text empties the buffer and returns the port to idle.
TEST(SerialTransfer, UploadFromIdleCollectsBurstsUntilTaken) {
    Sink sink;
    SerialTransfer t(sink);
    t.OnRxChar("AB");
    t.OnRxChar("C");
    EXPECT_EQ(sink.Trace(), (Trace{"U", "I1:2", "+11:5000", "I1:1", "+11:5000"}));
    EXPECT_EQ(t.TakeReceived(), "ABC");
    t.OnRxChar("X");  // a new upload starts afresh
    EXPECT_EQ(t.TakeReceived(), "X");
}

TEST(SerialTransfer, FloodPastTheCapEndsTheUploadAndFreesTheBuffer) {
    Sink sink;
    SerialTransfer t(sink);
    t.SetReceiveCap(1000);
    // Nine bursts fill 900 of the 1000 bytes. The next 200 would make 1100, so that burst is not
    // stored even in part, and no received count is posted for it.
    for (int i = 0; i < 9; ++i) t.OnRxChar(std::string(100, 'x'));
    t.OnRxChar(std::string(200, 'y'));
    EXPECT_EQ(t.State(), SerialTransfer::kIdle);
    EXPECT_TRUE(t.Incoming().empty());
    const Trace tr = sink.Trace();
    EXPECT_EQ(tr[tr.size() - 2], "-11");
    EXPECT_EQ(tr.back(), "R5");
}

// The rest of a flood starts anywhere in a line: it is dropped until the
// line has been quiet for the receive time-out, and only then does a new,
// again bounded, upload start.
TEST(SerialTransfer, AfterAnOverflowInputIsDroppedUntilTheLineIsQuiet) {
    // The tick source reads this variable by reference, so changing it moves the clock.
    uint32_t now = 1000;
    SetTickSource([&] { return now; });
    Sink sink;
    SerialTransfer t(sink);
    SerialSettings s;
    s.receiveTimeout = 2;
    t.SetSettings(s);
    t.SetReceiveCap(1000);
    // One burst above the cap is enough: the upload starts and fails within the same call, and
    // dropping begins at tick 1000.
    t.OnRxChar(std::string(1200, 'x'));
    EXPECT_TRUE(t.Discarding());
    const size_t posts = sink.posts.size();
    for (int i = 0; i < 10; ++i) {
        // Every dropped burst restarts the quiet period. The gaps stay at 1500 ms, below the
        // required 2000, although 15 s pass in all.
        now += 1500;  // never two seconds of silence
        t.OnRxChar("rest of the flood\r\n");
    }
    EXPECT_EQ(t.State(), SerialTransfer::kIdle);
    EXPECT_TRUE(t.Incoming().empty());
    EXPECT_EQ(sink.posts.size(), posts) << "nothing reaches the tile";
    // A gap of exactly 2000 ms already counts as quiet, and the burst that ends the silence is
    // kept as the start of the new upload.
    now += 2000;
    t.OnRxChar("%");
    EXPECT_FALSE(t.Discarding());
    EXPECT_EQ(t.State(), SerialTransfer::kUpload);
    EXPECT_EQ(t.Incoming(), "%");
    // The installed lambda refers to a local variable, so it must not stay in place after this
    // test.
    SetTickSource(nullptr);
}

// Once the program is going out, whatever arrives is noise: it neither ends
// the download nor starts a reception.
TEST(SerialTransfer, NoiseDuringTheDataPhaseIsDropped) {
    Sink sink;
    SerialTransfer t(sink);
    const std::string program(1000, 'P');
    t.Send(program);
    t.OnWake();
    t.OnRxChar(std::string(100, '\x7f'));
    t.OnRxChar("%\r\nO1\r\nM30\r\n%");
    EXPECT_EQ(t.State(), SerialTransfer::kDownload);
    EXPECT_TRUE(t.Incoming().empty());
    while (t.State() == SerialTransfer::kDownload) t.OnTxEmpty();
    // Joining the blocks shows that no byte was lost, repeated or reordered, however the program
    // was cut.
    std::string sent;
    for (const std::string& b : sink.blocks) sent += b;
    EXPECT_EQ(sent, program);
    const Trace tr = sink.Trace();
    EXPECT_EQ(tr.back(), "R2");
    EXPECT_EQ(std::count(tr.begin(), tr.end(), "U"), 0);
}

// A port that closes under a transfer (the device went away, the port was
// changed, the station exits) reports the download failed with how far it got,
// and hands a running upload to the tile at once.
TEST(SerialTransfer, ClosingUnderATransferReportsIt) {
    {
        Sink sink;
        SerialTransfer t(sink);
        t.Send(std::string(1000, 'P'));
        t.OnWake();
        t.OnTxEmpty();
        // The wake-up and one drain have written two blocks of 256. This is the number of bytes
        // the sink took, and the failure reports the same figure.
        EXPECT_EQ(t.Sent(), 512u);
        t.OnClosed();
        const Trace tr = sink.Trace();
        EXPECT_EQ(Trace(tr.end() - 2, tr.end()), (Trace{"T0:512", "R4"}));
        EXPECT_EQ(t.State(), SerialTransfer::kIdle);
    }
    {
        Sink sink;
        SerialTransfer t(sink);
        t.OnRxChar("%\r\nO1\r\nG01");
        t.OnClosed();
        // Closing keeps the collected text and arms timer 11 with 1 ms. The port is idle by then,
        // yet TakeReceived still hands the text over.
        EXPECT_EQ(sink.Trace().back(), "+11:1");
        EXPECT_EQ(t.TakeReceived(), "%\r\nO1\r\nG01");
    }
    {
        Sink sink;
        SerialTransfer t(sink);
        t.OnClosed();
        EXPECT_TRUE(sink.posts.empty());
    }
}

// One transfer at a time: a send while the machine sends, or while a
// download runs, is refused and changes nothing of the running one.
TEST(SerialTransfer, ASendWhileTransferringIsRefused) {
    Sink sink;
    SerialTransfer t(sink);
    t.OnRxChar("%\r\nO1\r\nG01");
    // The refusal happens before the program is stored or anything posted, so the message count
    // must stay the same and the reception continues in the same buffer.
    const size_t posts = sink.posts.size();
    EXPECT_FALSE(t.Send("%\r\nO2\r\nM30\r\n%"));
    EXPECT_EQ(sink.posts.size(), posts);
    EXPECT_EQ(t.State(), SerialTransfer::kUpload);
    t.OnRxChar("X1.\r\nM30\r\n%");
    EXPECT_EQ(t.TakeReceived(), "%\r\nO1\r\nG01X1.\r\nM30\r\n%");
    // Taking the text made the port idle, so this send is accepted.
    ASSERT_TRUE(t.Send("ABC"));
    EXPECT_FALSE(t.Send("DEF"));
    EXPECT_EQ(t.Total(), 3u);
    EXPECT_EQ(t.State(), SerialTransfer::kDownload);
}

// Unlike an overflow during an upload, this one does not start dropping input.
TEST(SerialTransfer, OverflowDuringDownloadIsResult4) {
    Sink sink;
    SerialTransfer t(sink);
    t.Send("ABC");
    t.OnOverflow();
    EXPECT_EQ(sink.Trace().back(), "R4");
    EXPECT_EQ(t.State(), SerialTransfer::kIdle);
}

// With no bytes taken the position stays at 0, so a further drain offers the same block again.
// Abort posts the count and kills timers 9 and 10 but no result, which is left to its caller.
TEST(SerialTransfer, FailedWriteMakesNoProgressAndAbortStops) {
    Sink sink;
    sink.accept = 0;
    SerialTransfer t(sink);
    t.Send(std::string(10, 'X'));
    t.OnWake();
    t.OnTxEmpty();
    EXPECT_EQ(t.Sent(), 0u);
    t.Abort();
    EXPECT_EQ(t.State(), SerialTransfer::kIdle);
    const Trace tr = sink.Trace();
    EXPECT_EQ(std::vector<std::string>(tr.end() - 3, tr.end()), (Trace{"T0:0", "-9", "-10"}));
}

TEST(SerialSettings, BaudRatesLineEndsAndWhatNeedsAReconfiguration) {
    // Index 14 is the last in the table; 15 and above fall back to 9600.
    const std::pair<int, int> rates[] = {{0, 110},     {6, 9600},    {7, 14400},   {10, 56000}, {12, 115200},
                                         {13, 128000}, {14, 256000}, {15, 9600},   {255, 9600}};
    for (auto [i, r] : rates) EXPECT_EQ(BaudRateOf(static_cast<uint8_t>(i)), r) << i;
    EXPECT_EQ(LineEndOf(3, "x"), "\r\n\n");
    EXPECT_EQ(LineEndOf(4, "x"), "\n\r\r");
    EXPECT_EQ(LineEndOf(6, "keep"), "keep");

    const SerialSettings base;
    // Applies one edit to a copy of the defaults and asks whether going from the defaults to it
    // needs a reconfiguration. Flow control is 0 in the defaults.
    auto changed = [&](auto edit) {
        SerialSettings s = base;
        edit(s);
        return s.NeedsReconfigure(base);
    };
    EXPECT_FALSE(changed([](SerialSettings& s) { s.echo = '*'; }));
    EXPECT_FALSE(changed([](SerialSettings& s) { s.lineEndIndex = 0; }));
    EXPECT_FALSE(changed([](SerialSettings& s) { s.lineDelay = 3; }));
    EXPECT_FALSE(changed([](SerialSettings& s) { s.xon = 0x21; }));  // XON/XOFF off
    EXPECT_TRUE(changed([](SerialSettings& s) { s.flow = 1, s.xon = 0x21; }));
    EXPECT_TRUE(changed([](SerialSettings& s) { s.baudIndex = 12; }));
    EXPECT_TRUE(changed([](SerialSettings& s) { s.port = 3; }));
    EXPECT_TRUE(changed([](SerialSettings& s) { s.stopBits = 1; }));
}

// The inputs with zero bytes carry an explicit length, because a plain literal would end at the
// first zero. An error character of 0 lets the damaged byte through unchanged, so x stays x.
TEST(ParityMarkDecoder, MarkedBytesBecomeTheErrorCharacterAcrossBursts) {
    struct Case {
        std::vector<std::string> bursts;
        char errorChar;
        std::string out;
    } cases[] = {
        {{"AB"}, '#', "AB"},
        {{std::string("A\xFF\xFF" "B", 4)}, '#', "A\xFF" "B"},
        {{std::string("A\xFF\0x" "B", 5)}, '#', "A#B"},
        {{std::string("A\xFF\0x" "B", 5)}, 0, "AxB"},
        {{std::string("A\xFF\0\0B", 5)}, '#', "AB"},  // a break
        {{"A\xFF", std::string("\0x", 2), "B"}, '#', "A#B"},
        {{"\xFF", "\xFF"}, '#', "\xFF"},
    };
    for (const Case& c : cases) {
        // One decoder serves all bursts of a case, so its state carries over: "A\xFF" leaves a
        // mark open, the zero and x of the next burst complete it as "#", and B passes as plain.
        ParityMarkDecoder d;
        std::string out;
        for (const std::string& b : c.bursts) d.Feed(b, c.errorChar, out);
        EXPECT_EQ(out, c.out);
    }
}

TEST(ComPortPath, TableOverridesTheDefaultDevice) {
    // The process number in the name keeps test runs at the same time out of each other's folder.
    const auto dir = std::filesystem::temp_directory_path() / ("sparvik_com_" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    // Asked before the table exists: a missing file means the default device, numbered one below
    // the COM number.
    EXPECT_EQ(ComPortPath(1, dir), "/dev/ttyS0");
    {
        // The inner block closes the stream, so the text is on disk before the lookups read it.
        std::ofstream f(dir / "serial_ports.txt");
        // Covers a comment line, a lower-case name with blanks and a trailing comment, and an
        // entry with an empty path. The empty one counts as no mapping, so COM4 stays at
        // /dev/ttyS3.
        f << "# adapters\n com3 = /dev/ttyUSB0  # the left machine\nCOM12=/dev/serial/by-id/usb-x\nCOM4=\n";
    }
    EXPECT_EQ(ComPortPath(3, dir), "/dev/ttyUSB0");
    EXPECT_EQ(ComPortPath(12, dir), "/dev/serial/by-id/usb-x");
    EXPECT_EQ(ComPortPath(4, dir), "/dev/ttyS3");
    EXPECT_EQ(ComPortPath(1, dir), "/dev/ttyS0");
    std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace sparvik
