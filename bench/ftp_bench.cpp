// The FTP server on loopback: 200 MB RETR and STOR, the same spread over ten
// sessions at once, and LIST of a folder of 20,000 programs; beside them a
// plain socket copy of the same bytes, a plain Python FTP server (pyftpdlib,
// Debian's python3-pyftpdlib) whose RETR and STOR times set the floor: the
// run ends with the ratio of its times to ours (above 1: we are faster), and
// vsftpd when it is installed (run here with its own configuration on a high
// loopback port; see StartVsftpd).
//
// Run: taskset -c 2,3 ftp_bench [--benchmark_filter=...], so that our server
// and pyftpdlib (a child of this process) run on the same CPUs; the ratio
// comes from the medians of each server's transfers, and one run of a
// loaded machine says little: compare three. MB/s are in the
// bytes_per_second column.
#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <signal.h>
#include <sched.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QMetaObject>
#include <QTcpServer>
#include <QThread>
#include <atomic>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <map>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "comm/ui/ftp_service.h"

namespace fs = std::filesystem;
using namespace sparvik;

namespace {

constexpr size_t kBig = 200u * 1024 * 1024;

fs::path g_root;
int g_port = 0;
int g_vsftpdPort = 0;
pid_t g_vsftpd = 0;
int g_pyftpdPort = 0;
pid_t g_pyftpd = 0;
// The times of the transfers of each timed server and direction; the ratio
// is that of their medians (one slow or lucky transfer does not decide it).
std::map<std::string, std::vector<double>> g_seconds;

double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    const size_t n = v.size();
    return n == 0 ? 0 : (n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2);
}

double Now() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// source: the last byte of a 127.0.0.x address to connect from (the server
// takes only a few sessions from one address); 0: the system's choice.
int Connect(int port, int source = 0) {
    const int s = ::socket(AF_INET, SOCK_STREAM, 0);
    if (source) {
        sockaddr_in from{};
        from.sin_family = AF_INET;
        from.sin_addr.s_addr = htonl(0x7F000000u | static_cast<uint32_t>(source));
        ::bind(s, reinterpret_cast<sockaddr*>(&from), sizeof from);
    }
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
        ::close(s);
        return -1;
    }
    return s;
}

// A minimal blocking FTP client.
class Client {
public:
    explicit Client(int port, int source = 0) : m_s(Connect(port, source)), m_source(source) { Reply(); }
    ~Client() {
        if (m_s < 0) return;
        // Ends the session and waits until the server has closed it.
        Cmd("QUIT");
        char c;
        while (::recv(m_s, &c, 1, 0) > 0) {
        }
        ::close(m_s);
    }
    bool ok() const { return m_s >= 0; }

    std::string Reply() {
        for (;;) {
            std::string line;
            char c;
            while (::recv(m_s, &c, 1, 0) == 1) {
                line += c;
                if (line.size() >= 2 && line.compare(line.size() - 2, 2, "\r\n") == 0) break;
            }
            if (line.size() < 4) return line;
            // Multi-line replies end with "ddd ".
            if (line[3] == ' ' || m_pending.empty()) {
                if (line[3] == '-') {
                    m_pending = line.substr(0, 3);
                    continue;
                }
                if (!m_pending.empty() && line.compare(0, 3, m_pending) != 0) continue;
                m_pending.clear();
                return line;
            }
        }
    }
    std::string Cmd(const std::string& c) {
        const std::string l = c + "\r\n";
        ::send(m_s, l.data(), l.size(), 0);
        return Reply();
    }
    void Login(const std::string& user, const std::string& pass) {
        if (Cmd("USER " + user).rfind("331", 0) == 0) Cmd("PASS " + pass);
        Cmd("TYPE I");
    }
    int Pasv() {
        const std::string r = Cmd("PASV");
        const size_t open = r.find('(');
        int h1, h2, h3, h4, p1, p2;
        if (open == std::string::npos ||
            std::sscanf(r.c_str() + open, "(%d,%d,%d,%d,%d,%d)", &h1, &h2, &h3, &h4, &p1, &p2) != 6)
            return -1;
        return Connect(p1 * 256 + p2, m_source);
    }
    // Reads a whole download or listing; the byte count.
    size_t Retr(const std::string& cmd) {
        const int d = Pasv();
        const std::string r = Cmd(cmd);
        if (::getenv("FTP_BENCH_TRACE")) std::fprintf(stderr, "%s -> %s", cmd.c_str(), r.c_str());
        std::vector<char> buf(1 << 20);
        size_t total = 0;
        for (ssize_t n; (n = ::recv(d, buf.data(), buf.size(), 0)) > 0;) total += static_cast<size_t>(n);
        ::close(d);
        Reply();  // 226
        return total;
    }
    void Stor(const std::string& name, const std::vector<char>& data) {
        const int d = Pasv();
        Cmd("STOR " + name);
        size_t sent = 0;
        while (sent < data.size()) {
            const ssize_t n = ::send(d, data.data() + sent, std::min<size_t>(1 << 20, data.size() - sent), 0);
            if (n <= 0) break;
            sent += static_cast<size_t>(n);
        }
        ::shutdown(d, SHUT_WR);
        char c;
        while (::recv(d, &c, 1, 0) > 0) {
        }
        ::close(d);
        Reply();  // 226
    }

private:
    int m_s;
    int m_source;
    std::string m_pending;
};

const std::vector<char>& BigData() {
    static std::vector<char> data = [] {
        std::vector<char> d(kBig);
        for (size_t i = 0; i < d.size(); ++i) d[i] = static_cast<char>((i * 2654435761u) >> 11);
        return d;
    }();
    return data;
}

void Retr200(benchmark::State& state, int port, const char* user, const char* pass, const std::string& key) {
    for (auto _ : state) {
        const double t0 = Now();
        Client c(port);
        c.Login(user, pass);
        if (c.Retr("RETR BIG.NC") != kBig) state.SkipWithError("short download");
        g_seconds[key].push_back(Now() - t0);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kBig));
}

void Stor200(benchmark::State& state, int port, const char* user, const char* pass, const std::string& key) {
    const auto& data = BigData();
    const fs::path up = g_root / "home" / "UP.NC";
    for (auto _ : state) {
        std::error_code ec;
        fs::remove(up, ec);
        // The pages an earlier upload left to write must not slow this one
        // (whichever server ran before).
        ::sync();
        const double t0 = Now();
        {
            Client c(port);
            c.Login(user, pass);
            c.Stor("UP.NC", data);
        }
        g_seconds[key].push_back(Now() - t0);
        if (fs::file_size(up, ec) != kBig) state.SkipWithError("short upload");
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kBig));
}

void BM_FtpRetr200MB(benchmark::State& state) { Retr200(state, g_port, "bench", "", "ours RETR"); }
void BM_FtpStor200MB(benchmark::State& state) { Stor200(state, g_port, "bench", "", "ours STOR"); }

void BM_PyftpdlibRetr200MB(benchmark::State& state) {
    if (!g_pyftpd) return state.SkipWithError("pyftpdlib is not installed (python3-pyftpdlib)");
    Retr200(state, g_pyftpdPort, "anonymous", "bench@", "pyftpdlib RETR");
}
void BM_PyftpdlibStor200MB(benchmark::State& state) {
    if (!g_pyftpd) return state.SkipWithError("pyftpdlib is not installed (python3-pyftpdlib)");
    Stor200(state, g_pyftpdPort, "anonymous", "bench@", "pyftpdlib STOR");
}

// Ten sessions, each fetching a tenth of the bytes, at once.
void BM_FtpRetr10Sessions(benchmark::State& state) {
    for (auto _ : state) {
        std::vector<std::future<size_t>> all;
        for (int i = 0; i < 10; ++i)
            all.push_back(std::async(std::launch::async, [i] {
                Client c(g_port, 10 + i);
                c.Login("bench", "");
                return c.Retr("RETR TENTH.NC");
            }));
        size_t total = 0;
        for (auto& f : all) total += f.get();
        if (total != kBig) {
            std::fprintf(stderr, "got %zu of %zu\n", total, kBig);
            state.SkipWithError("short download");
        }
        // The server reaps the ended sessions before the next ten come.
        state.PauseTiming();
        ::usleep(200000);
        state.ResumeTiming();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kBig));
}

void BM_FtpList20000(benchmark::State& state) {
    size_t bytes = 0;
    for (auto _ : state) {
        Client c(g_port);
        c.Login("bench", "");
        c.Cmd("CWD many");
        bytes = c.Retr("LIST");
    }
    state.counters["list_bytes"] = static_cast<double>(bytes);
}

void BM_ListingText20000(benchmark::State& state) {
    CUser u;
    u.m_strAddress = "127.0.0.1";
    CDirectory h;
    h.m_strPath = (g_root / "home").string();
    h.m_bIsHomeDir = h.m_bAllowDownload = 1;
    u.m_arrDirectories = {h};
    std::string text;
    for (auto _ : state) {
        u.GetDirectoryListing("/many", text, std::time(nullptr));
        benchmark::DoNotOptimize(text.data());
    }
    state.counters["list_bytes"] = static_cast<double>(text.size());
}

// The same 200 MB read from the file and written to a plain socket.
void BM_PlainSocketCopy200MB(benchmark::State& state) {
    for (auto _ : state) {
        const int l = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(l, reinterpret_cast<sockaddr*>(&a), sizeof a);
        socklen_t len = sizeof a;
        ::getsockname(l, reinterpret_cast<sockaddr*>(&a), &len);
        ::listen(l, 1);
        std::thread sender([&] {
            const int s = ::accept(l, nullptr, nullptr);
            std::ifstream in(g_root / "home" / "BIG.NC", std::ios::binary);
            std::vector<char> buf(64 * 1024);
            while (in.read(buf.data(), static_cast<std::streamsize>(buf.size())) || in.gcount() > 0) {
                const char* p = buf.data();
                size_t left = static_cast<size_t>(in.gcount());
                while (left > 0) {
                    const ssize_t n = ::send(s, p, left, 0);
                    if (n <= 0) break;
                    p += n;
                    left -= static_cast<size_t>(n);
                }
            }
            ::close(s);
        });
        const int c = Connect(ntohs(a.sin_port));
        std::vector<char> buf(1 << 20);
        size_t total = 0;
        for (ssize_t n; (n = ::recv(c, buf.data(), buf.size(), 0)) > 0;) total += static_cast<size_t>(n);
        ::close(c);
        sender.join();
        ::close(l);
        if (total != kBig) state.SkipWithError("short copy");
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kBig));
}

void BM_VsftpdRetr200MB(benchmark::State& state) {
    if (!g_vsftpd) return state.SkipWithError("vsftpd is not installed");
    for (auto _ : state) {
        Client c(g_vsftpdPort);
        c.Login("anonymous", "bench@");
        if (c.Retr("RETR BIG.NC") != kBig) state.SkipWithError("short download");
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kBig));
}

void BM_VsftpdRetr10Sessions(benchmark::State& state) {
    if (!g_vsftpd) return state.SkipWithError("vsftpd is not installed");
    for (auto _ : state) {
        std::vector<std::future<size_t>> all;
        for (int i = 0; i < 10; ++i)
            all.push_back(std::async(std::launch::async, [] {
                Client c(g_vsftpdPort);
                c.Login("anonymous", "bench@");
                return c.Retr("RETR TENTH.NC");
            }));
        size_t total = 0;
        for (auto& f : all) total += f.get();
        if (total != kBig) {
            std::fprintf(stderr, "got %zu of %zu\n", total, kBig);
            state.SkipWithError("short download");
        }
        // The server reaps the ended sessions before the next ten come.
        state.PauseTiming();
        ::usleep(200000);
        state.ResumeTiming();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kBig));
}

void BM_VsftpdList20000(benchmark::State& state) {
    if (!g_vsftpd) return state.SkipWithError("vsftpd is not installed");
    for (auto _ : state) {
        Client c(g_vsftpdPort);
        c.Login("anonymous", "bench@");
        c.Cmd("CWD many");
        c.Retr("LIST");
    }
}

BENCHMARK(BM_PlainSocketCopy200MB)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_PyftpdlibRetr200MB)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(6);
BENCHMARK(BM_FtpRetr200MB)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(6);
BENCHMARK(BM_PyftpdlibStor200MB)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(6);
BENCHMARK(BM_FtpStor200MB)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(6);
BENCHMARK(BM_FtpRetr10Sessions)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_FtpList20000)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);
BENCHMARK(BM_ListingText20000)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);
BENCHMARK(BM_VsftpdRetr200MB)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_VsftpdRetr10Sessions)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_VsftpdList20000)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

void MakeTree() {
    char tmpl[] = "/tmp/sparvik_ftpbench_XXXXXX";
    g_root = fs::path(::mkdtemp(tmpl));
    const fs::path home = g_root / "home";
    fs::create_directories(home / "many");
    const auto& data = BigData();
    std::ofstream(home / "BIG.NC", std::ios::binary).write(data.data(), static_cast<std::streamsize>(data.size()));
    std::ofstream(home / "TENTH.NC", std::ios::binary).write(data.data(), static_cast<std::streamsize>(kBig / 10));
    for (int i = 0; i < 20000; ++i) std::ofstream(home / "many" / ("O" + std::to_string(10000 + i) + ".NC")) << "G1X1";
    ::chmod(home.c_str(), 0755);
    ::chmod(g_root.c_str(), 0755);
}

// Runs a server and waits up to 4 s until it answers on its port; its
// process id, or 0 when it does not come up.
pid_t Spawn(const std::vector<std::string>& argv, int port) {
    std::vector<char*> args;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::execv(args[0], args.data());
        ::_exit(127);
    }
    for (int i = 0; i < 200; ++i) {
        const int s = Connect(port);
        if (s >= 0) {
            ::close(s);
            return pid;
        }
        ::usleep(20000);
    }
    ::kill(pid, SIGTERM);
    ::waitpid(pid, nullptr, 0);
    return 0;
}

void StartVsftpd() {
    // SPARVIK_VSFTPD names a binary unpacked from the Debian package without
    // installing it (an installed one would start its own service).
    const char* env = ::getenv("SPARVIK_VSFTPD");
    const char* binary = env ? env : "/usr/sbin/vsftpd";
    if (!fs::exists(binary)) return;
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    g_vsftpdPort = probe.serverPort();
    probe.close();
    const fs::path conf = g_root / "vsftpd.conf";
    std::ofstream(conf) << "listen=YES\nlisten_ipv6=NO\nlisten_address=127.0.0.1\nlisten_port=" << g_vsftpdPort
                        << "\nanonymous_enable=YES\nno_anon_password=YES\nlocal_enable=NO\nwrite_enable=NO\n"
                           "anon_root="
                        << (g_root / "home").string()
                        << "\nseccomp_sandbox=NO\nbackground=NO\nmax_clients=50\nmax_per_ip=50\n"
                           "pasv_enable=YES\npasv_address=127.0.0.1\nxferlog_enable=NO\n"
                           "secure_chroot_dir="
                        << g_root.string() << "\nrun_as_launching_user=YES\nallow_writeable_chroot=YES\nftp_username=nobody\n";
    g_vsftpd = Spawn({binary, conf.string()}, g_vsftpdPort);
}

// pyftpdlib as Debian packages it, for the system's own Python (a Python
// of another installation may lack it).
void StartPyftpdlib() {
    const char* python = "/usr/bin/python3";
    if (!fs::exists(python) || std::system("/usr/bin/python3 -c 'import pyftpdlib' 2>/dev/null") != 0) return;
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    g_pyftpdPort = probe.serverPort();
    probe.close();
    const std::string script =
        "import logging, sys\n"
        "from pyftpdlib.authorizers import DummyAuthorizer\n"
        "from pyftpdlib.handlers import FTPHandler\n"
        "from pyftpdlib.servers import FTPServer\n"
        "logging.basicConfig(level=logging.ERROR)\n"
        "a = DummyAuthorizer()\n"
        "a.add_anonymous(sys.argv[1], perm='elradfmw')\n"
        "FTPHandler.authorizer = a\n"
        "FTPServer(('127.0.0.1', int(sys.argv[2])), FTPHandler).serve_forever()\n";
    const std::string home = (g_root / "home").string();
    const std::string port = std::to_string(g_pyftpdPort);
    g_pyftpd = Spawn({python, "-c", script, home, port}, g_pyftpdPort);
}

void ReportRatios() {
    for (const char* dir : {"RETR", "STOR"}) {
        const auto ours = g_seconds.find(std::string("ours ") + dir);
        const auto floor = g_seconds.find(std::string("pyftpdlib ") + dir);
        if (ours == g_seconds.end() || floor == g_seconds.end()) continue;
        const double a = Median(floor->second), b = Median(ours->second);
        if (b <= 0) continue;
        std::printf("%s 200 MB, median of %zu and %zu: pyftpdlib %.0f ms, ours %.0f ms, ratio %.2f (must be >= 1)\n",
                    dir, floor->second.size(), ours->second.size(), a * 1000, b * 1000, a / b);
    }
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    MakeTree();
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    g_port = probe.serverPort();
    probe.close();

    CFtpService service;
    CUser u;
    u.m_strAddress = "127.0.0.1";
    CDirectory h;
    h.m_strPath = (g_root / "home").string();
    h.m_bIsHomeDir = h.m_bAllowDownload = h.m_bAllowUpload = h.m_bAllowDelete = 1;
    u.m_arrDirectories = {h};
    // The ten-session runs connect from 127.0.0.10 to 127.0.0.19.
    std::vector<CUser> users{u};
    for (int i = 10; i < 20; ++i) {
        users.push_back(u);
        users.back().m_strAddress = "127.0.0." + std::to_string(i);
    }
    service.Accounts().SetUsers(users);
    service.SetPort(g_port);
    service.SetListenAddresses({"127.0.0.1"});
    if (!service.Start()) return 1;
    StartVsftpd();
    StartPyftpdlib();

    benchmark::Initialize(&argc, argv);
    int rc = 0;
    std::thread runner([&] {
        benchmark::RunSpecifiedBenchmarks();
        QMetaObject::invokeMethod(&app, [] { QCoreApplication::quit(); }, Qt::QueuedConnection);
    });
    app.exec();
    runner.join();
    service.Stop();
    for (pid_t p : {g_vsftpd, g_pyftpd})
        if (p) {
            ::kill(p, SIGTERM);
            ::waitpid(p, nullptr, 0);
        }
    ReportRatios();
    // Both servers run on the CPUs this process may use (pyftpdlib is its
    // child): start it under taskset to pin them alike.
    cpu_set_t cpus;
    CPU_ZERO(&cpus);
    if (::sched_getaffinity(0, sizeof cpus, &cpus) == 0) std::printf("CPUs of both servers: %d\n", CPU_COUNT(&cpus));
    std::error_code ec;
    fs::remove_all(g_root, ec);
    benchmark::Shutdown();
    return rc;
}
