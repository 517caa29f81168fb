/*
 * Tests the classification on real files in a temporary folder, and then the worker's queue. The
 * fixture gives each test a new folder with a private subfolder; Write creates a file there and
 * Classify runs the blocking classifier on it. The worker test passes its own attempt function,
 * which keeps one path failing while another is answered.
 */
#include "app/watched_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <thread>

namespace sparvik {
namespace fs = std::filesystem;
namespace {

const char* const k3B = "B1000B0B1000GXL1\r\nB0B1000B1000GYL2\r\n";
const char* const kIso = "G92X0Y0\r\nG01X10.Y0.\r\nM02\r\n";

class WatchedFileTest : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp writes the final name over the X's, so this must be a writable array.
        char tmpl[] = "/tmp/sparvik-classify-XXXXXX";
        m_dir = ::mkdtemp(tmpl);
        fs::create_directory(m_dir / "private");
        // The classifier compares folders with their closing slash, so it is added here.
        m_private = (m_dir / "private").string() + "/";
    }
    void TearDown() override {
        ::chmod(m_dir.c_str(), 0700);
        fs::remove_all(m_dir);
    }
    std::string Write(const std::string& rel, const std::string& data) {
        const fs::path p = m_dir / rel;
        // Binary mode keeps line ends and zero bytes as given; an existing file is replaced, which
        // lets rows share a name.
        std::ofstream(p, std::ios::binary) << data;
        return p.string();
    }
    int Classify(const std::string& path) { return ClassifyWatchedFile(path, m_lists, m_private); }

    fs::path m_dir;
    std::string m_private;
    // The tests rely on the suffixes this holds by default.
    NcSuffixLists m_lists;
};

TEST_F(WatchedFileTest, Kinds) {
    // Four magic bytes and four of filler; the last hex escape ends at the r, which is no hex
    // digit.
    const std::string qtkMagic("\xA8\x70\x91\x68rest", 8);
    struct Row {
        const char* name;
        std::string data;
        int kind;
    };
    const Row rows[] = {
        {"private/exh.tlexh", "53559987\r\nrest of the drawing", kWatchedExchange},
        {"private/exh.tlexh", "  +53559987\r\n", kWatchedExchange},
        {"private/exh.tlexh", "\"quoted drawing\"", kWatchedExchange},
        {"private/exh.tlexh", "\"short", kWatchedNone},  // 6 bytes
        {"private/exh.tlexh", "53559988\r\nxx", kWatchedNone},
        {"private/exh.TLEXH", "53559987\r\nrest", kWatchedNone},  // the suffix test is exact
        {"exh.tlexh", "53559987\r\nrest of the drawing", kWatchedNone},  // not the private folder
        {"private/other.tlexh", "53559987\r\nrest", kWatchedNone},
        {"a.qtk", qtkMagic, kWatchedTrack},  // suffix upper-cased
        {"b.QTK", "not a track", kWatchedNone},
        {"p.3B", k3B, kWatchedProgram},
        {"p.3b", k3B, kWatchedProgram},
        {"p.NC", kIso, kWatchedProgram},
        {"bad.NC", "hello world\r\n", kWatchedNone},
        {"p.txt", k3B, kWatchedNone},
        {"nodot", k3B, kWatchedNone},
        {"empty.3B", "", kWatchedNone},
        {"zero.3B", std::string("\0B1000", 6), kWatchedNone},  // text cut at the first zero
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        EXPECT_EQ(Classify(Write(r.name, r.data)), r.kind);
    }
    // A missing file is a final answer, so this returns without the retry waits.
    EXPECT_EQ(Classify((m_dir / "missing.3B").string()), kWatchedNone);
}

TEST_F(WatchedFileTest, ASuffixInTwoListsIsTriedAgainstEach) {
    m_lists.m_arrIsoSuffixes.push_back("3B");  // "3B" now also an ISO suffix
    // The ISO text fails the 3B test first and passes only through the ISO list.
    EXPECT_EQ(Classify(Write("iso.3B", kIso)), kWatchedProgram);
    m_lists.m_arrIsoSuffixes.pop_back();
    EXPECT_EQ(Classify(Write("iso.3B", kIso)), kWatchedNone);
}

TEST_F(WatchedFileTest, ThePrivateExchangeFileMustNotBeALink) {
    // The content would pass as an exchange file, so only the refusal to follow the link can give
    // none.
    const std::string target = Write("elsewhere.tlexh", "53559987\r\nplanted");
    fs::create_symlink(target, m_dir / "private" / "exh.tlexh");
    EXPECT_EQ(Classify(m_private + "exh.tlexh"), kWatchedNone);
}


TEST_F(WatchedFileTest, TheWorkerAnswersEveryPathAndMergesRepeatedReports) {
    std::mutex lock;
    std::vector<std::pair<std::string, int>> results;
    const std::string locked = Write("locked.3B", k3B);
    const std::string good = Write("good.3B", k3B);
    const auto start = std::chrono::steady_clock::now();
    std::chrono::steady_clock::duration goodAt{}, lockedAt{};
    {
        WatchedFileClassifier classifier(m_lists, m_private, [&](const std::string& p, int kind) {
            std::lock_guard g(lock);
            results.emplace_back(p, kind);
            (p == good ? goodAt : lockedAt) = std::chrono::steady_clock::now() - start;
        }, [&](const std::string& p, const NcSuffixLists& l) -> std::optional<int> {
            // The file holds a valid program, so an answer of none can only come from attempts
            // running out.
            if (p == locked) return std::nullopt;  // held open by another program
            return ClassifyWatchedFileOnce(p, l, m_private);
        });
        classifier.Enqueue(locked);
        for (int i = 0; i < 5; ++i) classifier.Enqueue(good);
        // Polls for up to three seconds; the locked path needs about one.
        for (int i = 0; i < 300; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
            std::lock_guard g(lock);
            if (results.size() >= 2) break;
        }
    }
    // The block's end destroyed the classifier and joined its worker, so the results can be read
    // without the lock.
    ASSERT_EQ(results.size(), 2u);
    int goodKind = -1, lockedKind = -1;
    for (const auto& [p, k] : results) (p == good ? goodKind : lockedKind) = k;
    EXPECT_EQ(goodKind, kWatchedProgram);
    // The limit lies below the first 200 ms retry delay, so waiting for even one retry would fail.
    EXPECT_LT(goodAt, std::chrono::milliseconds(150));  // not held behind the locked file
    EXPECT_EQ(lockedKind, kWatchedNone);
    // Six attempts have five waits between them, 1,000 ms in all; 900 leaves some slack.
    EXPECT_GE(lockedAt, std::chrono::milliseconds(900));  // six attempts, 200 ms apart
}

}  // namespace
}  // namespace sparvik
