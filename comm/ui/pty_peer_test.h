// The machine's end of a serial line in tests: the master side of a
// pseudo-terminal pair, raw and non-blocking; the station opens the slave
// path as its COM port.
#pragma once

#include <QTest>
#include <fcntl.h>
#include <pty.h>
#include <string>
#include <termios.h>
#include <unistd.h>

namespace sparvik::test {

struct PtyPeer {
    int master = -1, slave = -1;
    std::string path;
    PtyPeer() {
        char name[256] = {};
        if (::openpty(&master, &slave, name, nullptr, nullptr) != 0) return;
        path = name;
        termios t{};
        ::tcgetattr(master, &t);
        ::cfmakeraw(&t);
        ::tcsetattr(master, TCSANOW, &t);
        ::fcntl(master, F_SETFL, ::fcntl(master, F_GETFL) | O_NONBLOCK);
    }
    ~PtyPeer() {
        if (master >= 0) ::close(master);
        if (slave >= 0) ::close(slave);
    }
    // The device goes away (a USB adapter pulled): both ends of the pair
    // close, and the station's side hangs up.
    void Unplug() {
        if (master >= 0) ::close(master);
        if (slave >= 0) ::close(slave);
        master = slave = -1;
    }
    PtyPeer(const PtyPeer&) = delete;
    PtyPeer& operator=(const PtyPeer&) = delete;
    std::string ReadAvailable() {
        std::string out;
        char buf[65536];
        for (;;) {
            const ssize_t n = ::read(master, buf, sizeof buf);
            if (n <= 0) break;
            out.append(buf, static_cast<size_t>(n));
        }
        return out;
    }
    void Send(const std::string& bytes) {
        size_t done = 0;
        while (done < bytes.size()) {
            const ssize_t n = ::write(master, bytes.data() + done, bytes.size() - done);
            if (n > 0) {
                done += static_cast<size_t>(n);
            } else {
                QTest::qWait(2);  // the station reads; the line drains
            }
        }
    }
};

}  // namespace sparvik::test
