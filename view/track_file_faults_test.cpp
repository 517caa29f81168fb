// Track files saved into a folder of the user's (not one the station owns)
// under faults: saves killed at random moments leave the old file or the new
// one whole, and what they left behind goes at the next start, found through
// the folders the station noted; nothing else in the user's folders is
// touched.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <utime.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>

#include "config/tests/test_support.h"
#include "platform/codepage.h"
#include "platform/paths.h"
#include "programming/track_file.h"
#include "view/tests/view_fixture.h"

namespace sparvik {
namespace {
using namespace test;
namespace fs = std::filesystem;

class SavingHost : public FakeHost {
public:
    fs::path SaveFileDialog(std::string_view, const fs::path&, const std::string&) override { return target; }
    bool AskYesNo(const std::string&, const std::string&) override { return false; }  // "否": overwrite
    fs::path target;
};

// A folder of the user's, outside the program folder and the station's
// import and save folders.
struct UserFolder {
    UserFolder() {
        std::string tmpl = (fs::temp_directory_path() / "sparvik-user-XXXXXX").string();
        path = ::mkdtemp(tmpl.data());
    }
    ~UserFolder() {
        std::error_code ec;
        fs::remove_all(path, ec);
    }
    fs::path path;
};

std::vector<std::string> TempFiles(const fs::path& dir) {
    std::vector<std::string> out;
    for (const auto& e : fs::directory_iterator(dir))
        if (e.path().filename().string().find(".tmp~") != std::string::npos) out.push_back(e.path().filename());
    return out;
}

void MakeOld(const fs::path& p) {
    struct utimbuf t {};
    t.actime = t.modtime = ::time(nullptr) - 3600;
    ::utime(p.c_str(), &t);
}

pid_t DeadPid() {
    const pid_t child = ::fork();
    if (child == 0) ::_exit(0);
    ::waitpid(child, nullptr, 0);
    return child;
}

std::vector<uint8_t> Bytes(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

class TrackSaveFaults : public ::testing::Test {
protected:
    void SetUp() override {
        host.target = user.path / "part.QTK";
        view.SetDevice(&device);
        device.m_nCodeType = 2;
        device.m_nCutKind = 0;
        // A job big enough that a save takes a while: 5,000 moves.
        std::vector<PathElement> track;
        for (int i = 0; i < 5000; ++i) {
            PathElement e = Line(i * 0.01, 0, (i + 1) * 0.01, (i % 2) * 0.01);
            e.moveFlags = 5;
            track.push_back(e);
        }
        view.m_trackA.m_arrElements = track;
        view.m_trackA.SetWireDiameter(0.18f);
        view.m_trackA.SetCodeDialect(2);
        view.m_trackUnsaved = 1;
    }

    TempHome home;  // the program folder (SPARVIK_HOME)
    UserFolder user;
    SavingHost host;
    CSystemInfo system;
    CDeviceInfo device;
    CTrackView view{host, &system, nullptr};
};

// Fifty saves killed at random moments: the track file is always one whole
// save, the old one or the new one, never half of either; each start after
// a kill removes the temporary files the killed saves left in the user's
// folder, which the station knows only because it noted it.
TEST_F(TrackSaveFaults, KilledSavesLeaveAWholeFileAndTheirLitterGoesAtTheNextStart) {
    view.m_trackA.m_fThickness = 0;
    view.SaveTrackFile(0);
    ASSERT_TRUE(fs::exists(host.target));
    ASSERT_TRUE(TempFiles(user.path).empty());
    // What a save of thickness t writes: the same job, only t differs.
    const auto expected = [&](float t) {
        CEntityData a = view.m_trackA;
        a.m_fThickness = t;
        return EncodeTrackFile(a, view.m_trackB, view.m_drawing, false);
    };
    ASSERT_EQ(Bytes(host.target), expected(0));

    std::mt19937 random(56);
    int kept = 0, leftovers = 0;
    float last = 0;
    for (int round = 0; round < 50; ++round) {
        const pid_t child = ::fork();
        if (child == 0) {
            // A new process: the folder is noted afresh by its own saves.
            for (int n = 1;; ++n) {
                view.m_trackA.m_fThickness = static_cast<float>(round * 100000 + n);
                view.SaveTrackFile(0);
            }
        }
        ::usleep(2000 + random() % 80000);
        ::kill(child, SIGKILL);
        ::waitpid(child, nullptr, 0);

        const std::vector<uint8_t> bytes = Bytes(host.target);
        TrackFileContent content;
        ASSERT_EQ(DecodeTrackFile(bytes, content), TrackFileStatus::Ok) << "round " << round;
        ASSERT_EQ(content.trackA.size(), 5000u) << "round " << round;
        const float t = content.header.m_fThickness;
        EXPECT_GE(t, last) << "round " << round;
        EXPECT_EQ(bytes, expected(t)) << "round " << round << ", thickness " << t;
        if (t == last) ++kept;
        last = t;

        // The next start: young temporaries stay (their writer may still
        // run), old ones of dead processes go.
        const std::vector<std::string> left = TempFiles(user.path);
        leftovers += static_cast<int>(left.size());
        for (const std::string& name : left) MakeOld(user.path / name);
        CSystemInfo next;
        next.RemoveStaleSaves();
        EXPECT_TRUE(TempFiles(user.path).empty()) << "round " << round;
    }
    // The loop did kill saves half-way (else it proves nothing).
    EXPECT_GT(leftovers, 0);
    EXPECT_LT(kept, 50);
    const std::vector<fs::path> noted = NotedSaveFolders();
    EXPECT_EQ(std::count(noted.begin(), noted.end(), user.path), 1);
}

// Only our own temporaries of processes that are gone, and only in folders
// the station saved to: the user's files, links, folders, young files and
// files of running processes stay, and so does litter in a folder the
// station never saved into. The first save of a run into a folder clears
// it at once.
TEST_F(TrackSaveFaults, OnlyOurOwnStaleTemporariesInNotedFoldersGo) {
    const std::string dead = std::to_string(DeadPid());
    UserFolder other;
    struct Case {
        std::string name;
        bool old, gone;
    } cases[] = {
        {"part.QTK.tmp~" + dead, true, true},
        {"plate.3B.tmp~" + dead, true, true},
        {"young.QTK.tmp~" + dead, false, false},
        {"running.QTK.tmp~" + std::to_string(::getppid()), true, false},
        {"notes.tmp~draft", true, false},
        {"part.QTK.bak", true, false},
        {"part.QTK", true, false},
    };
    const auto lay = [&](const fs::path& dir) {
        for (const Case& c : cases) {
            std::ofstream(dir / c.name) << "user";
            if (c.old) MakeOld(dir / c.name);
        }
        fs::create_directories(dir / ("folder.QTK.tmp~" + dead));
        fs::create_symlink(dir / "part.QTK", dir / ("link.QTK.tmp~" + dead));
    };
    lay(user.path);
    lay(other.path);
    // A start before any save there: the folder is not known.
    system.RemoveStaleSaves();
    EXPECT_EQ(TempFiles(user.path).size(), 7u);

    // The first save into it removes them at once and notes the folder.
    host.target = user.path / "job.QTK";
    view.SaveTrackFile(0);
    ASSERT_TRUE(fs::exists(host.target));
    for (const Case& c : cases) EXPECT_EQ(fs::exists(user.path / c.name), !c.gone) << c.name;
    EXPECT_TRUE(fs::is_directory(user.path / ("folder.QTK.tmp~" + dead)));
    EXPECT_TRUE(fs::is_symlink(user.path / ("link.QTK.tmp~" + dead)));
    EXPECT_EQ(Bytes(user.path / "part.QTK"), std::vector<uint8_t>({'u', 's', 'e', 'r'}));

    // Litter that comes later goes at the next start; the other folder,
    // never saved into, keeps everything.
    std::ofstream(user.path / ("late.QTK.tmp~" + dead)) << "x";
    MakeOld(user.path / ("late.QTK.tmp~" + dead));
    CSystemInfo next;
    next.RemoveStaleSaves();
    EXPECT_FALSE(fs::exists(user.path / ("late.QTK.tmp~" + dead)));
    EXPECT_TRUE(fs::exists(user.path / ("young.QTK.tmp~" + dead)));
    for (const Case& c : cases) EXPECT_TRUE(fs::exists(other.path / c.name)) << c.name;

    // A folder that is gone leaves the list at the next start.
    const fs::path gone = user.path / "gone";
    fs::create_directories(gone);
    host.target = gone / "g.QTK";
    view.SaveTrackFile(0);
    EXPECT_EQ(NotedSaveFolders().back(), gone);
    fs::remove_all(gone);
    next.RemoveStaleSaves();
    const std::vector<fs::path> noted = NotedSaveFolders();
    EXPECT_EQ(noted, std::vector<fs::path>{user.path});
}

}  // namespace
}  // namespace sparvik
