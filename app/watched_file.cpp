/*
 * Decides what a file is from its path, owner and first bytes, with retries when it cannot be
 * opened. ClassifyWatchedFileOnce reads the head and hands it to ClassifyHead; an empty answer
 * asks for another attempt. ClassifyWatchedFile sleeps between attempts, while
 * WatchedFileClassifier keeps retries in a map ordered by due time, so its worker can serve other
 * paths meanwhile. m_lock guards that map, the set of waiting paths and the suffix lists, and is
 * released during an attempt and the result callback.
 */
#include "app/watched_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstring>

#include "platform/codepage.h"

namespace sparvik {

namespace {
constexpr int kAttempts = 6;
constexpr auto kRetryDelay = std::chrono::milliseconds(200);
constexpr const char* kExchangeName = "exh.tlexh";

bool FirstLineIsExchangeMark(std::string_view text) {
    const size_t end = text.find_first_of("\r\n");
    std::string_view line = text.substr(0, end);
    size_t i = 0;
    while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
    // from_chars takes neither leading blanks nor a plus sign, so both are skipped by hand. It
    // stops at the first non-digit, and what follows the number on the line is not looked at.
    if (i < line.size() && line[i] == '+') ++i;
    int64_t value = 0;
    const auto r = std::from_chars(line.data() + i, line.data() + line.size(), value);
    return r.ec == std::errc() && value == kExchangeFirstLine;
}
}  // namespace

int ClassifyHead(std::string_view head, uint64_t fileSize, std::string_view suffix, const NcSuffixLists& lists,
                 bool exchangeAllowed) {
    uint32_t magic = 0;
    if (head.size() >= 4) {
        const auto* b = reinterpret_cast<const unsigned char*>(head.data());
        // The first byte is the lowest: A8 70 91 68 gives 0x689170A8. The cast is there because a
        // top byte of 0x80 or more, shifted by 24, does not fit an int.
        magic = b[0] | (b[1] << 8) | (b[2] << 16) | (static_cast<uint32_t>(b[3]) << 24);
    }
    std::string_view text = head.substr(0, head.find('\0'));
    // This comes before the suffix tests, so a leading zero byte means none for a track file too.
    if (text.empty()) return kWatchedNone;
    if (suffix == "tlexh") {
        if (!exchangeAllowed || fileSize <= 6) return kWatchedNone;
        return text[0] == '"' || FirstLineIsExchangeMark(text) ? kWatchedExchange : kWatchedNone;
    }
    std::string upper(suffix);
    // Only ASCII letters change. List entries are compared as they stand, so one with a lower-case
    // letter never matches.
    for (char& c : upper)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
    if (upper == "QTK") return magic == kTrackFileMagic ? kWatchedTrack : kWatchedNone;
    const std::vector<std::string>* listsInOrder[3] = {&lists.m_arr3BSuffixes, &lists.m_arr4BSuffixes,
                                                       &lists.m_arrIsoSuffixes};
    int (*const finders[3])(std::string_view) = {&Find3BStart, &FindLabelled3BStart, &FindIsoStart};
    // Each list goes with the finder at the same index; a negative result means no program start
    // was found.
    for (int l = 0; l < 3; ++l) {
        for (const std::string& s : *listsInOrder[l]) {
            if (s != upper) continue;
            if (finders[l](text) >= 0) return kWatchedProgram;
            break;  // a failed test ends this list; the next is tried
        }
    }
    return kWatchedNone;
}

std::optional<int> ClassifyWatchedFileOnce(const std::string& path, const NcSuffixLists& lists,
                                           const std::string& exchangeFolder) {
    const size_t dot = path.find_last_of('.');
    if (dot == std::string::npos) return kWatchedNone;
    const std::string_view suffix = std::string_view(path).substr(dot + 1);
    const size_t slash = path.find_last_of('/');
    const std::string_view name = std::string_view(path).substr(slash == std::string::npos ? 0 : slash + 1);
    // The slash stays on, because exchangeFolder ends in one and the two are compared as plain
    // text.
    const std::string_view folder = std::string_view(path).substr(0, slash == std::string::npos ? 0 : slash + 1);
    const bool exchangeCandidate = suffix == "tlexh" && name == kExchangeName && !exchangeFolder.empty() &&
                                   folder == exchangeFolder;
    const std::string native = PathFromCp936(path).string();
    // Links are not followed for the exchange file: it must be this user's
    // own file in the private folder, not one planted elsewhere.
    const int fd = ::open(native.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | (exchangeCandidate ? O_NOFOLLOW : 0));
    if (fd < 0) {
        // These errors are final: no such file, a link refused by O_NOFOLLOW, or a path through
        // something that is no folder. Others, such as denied access, give the empty answer and
        // are tried again.
        if (errno == ENOENT || errno == ELOOP || errno == ENOTDIR) return kWatchedNone;
        return std::nullopt;
    }
    // Asking the descriptor, not the path, ties type, size and owner to the very file that is
    // read. O_NONBLOCK lets a FIFO open without a writer, and it is then turned away here.
    struct stat st;
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return kWatchedNone;
    }
    const bool exchangeAllowed = exchangeCandidate && st.st_uid == ::geteuid();
    char buf[kHeadBytes];
    size_t got = 0;
    const size_t want = std::min<uint64_t>(static_cast<uint64_t>(st.st_size), kHeadBytes);
    while (got < want) {
        const ssize_t n = ::read(fd, buf + got, want - got);
        if (n < 0 && errno == EINTR) continue;
        // End of file or a read error ends the loop, and the bytes got so far are classified; only
        // a failed open is retried.
        if (n <= 0) break;
        got += static_cast<size_t>(n);
    }
    ::close(fd);
    return ClassifyHead(std::string_view(buf, got), static_cast<uint64_t>(st.st_size), suffix, lists,
                        exchangeAllowed);
}

int ClassifyWatchedFile(const std::string& path, const NcSuffixLists& lists, const std::string& exchangeFolder) {
    for (int attempt = 0; attempt < kAttempts; ++attempt) {
        // Sleeping before each attempt but the first makes five waits, one second at most, and
        // none after the last failure.
        if (attempt > 0) std::this_thread::sleep_for(kRetryDelay);
        if (std::optional<int> kind = ClassifyWatchedFileOnce(path, lists, exchangeFolder)) return *kind;
    }
    return kWatchedNone;
}

WatchedFileClassifier::WatchedFileClassifier(NcSuffixLists lists, std::string exchangeFolder, Result result,
                                             Attempt attempt)
    : m_lists(std::move(lists)),
      m_exchangeFolder(std::move(exchangeFolder)),
      m_result(std::move(result)),
      m_attempt(std::move(attempt)) {
    if (!m_attempt) {
        m_attempt = [folder = m_exchangeFolder](const std::string& path, const NcSuffixLists& l) {
            return ClassifyWatchedFileOnce(path, l, folder);
        };
    }
    // Started last, since Run uses the members set above.
    m_worker = std::jthread([this](std::stop_token st) { Run(st); });
}

WatchedFileClassifier::~WatchedFileClassifier() {
    // Paths still waiting are dropped without a result, but the join waits for an attempt or
    // callback in progress.
    m_worker.request_stop();
    m_wake.notify_all();
    if (m_worker.joinable()) m_worker.join();
}

void WatchedFileClassifier::Enqueue(const std::string& path) {
    {
        std::lock_guard lock(m_lock);
        if (!m_queued.insert(path).second) return;  // already waiting: one answer serves both reports
        m_due.emplace(Clock::now(), Item{path, 0});
    }
    m_wake.notify_all();
}

// Takes effect from the next attempt; one in progress keeps the copy it began with.
void WatchedFileClassifier::SetLists(NcSuffixLists lists) {
    std::lock_guard lock(m_lock);
    m_lists = std::move(lists);
}

size_t WatchedFileClassifier::Pending() const {
    std::lock_guard lock(m_lock);
    // The path being read at the moment is not counted.
    return m_due.size();
}

void WatchedFileClassifier::Run(std::stop_token stop) {
    std::unique_lock lock(m_lock);
    while (!stop.stop_requested()) {
        if (m_due.empty()) {
            m_wake.wait(lock, stop, [this] { return !m_due.empty(); });
            continue;
        }
        auto first = m_due.begin();
        if (first->first > Clock::now()) {
            const auto when = first->first;
            // Wakes early if an entry due before this one arrives; the loop then looks at the map
            // afresh.
            m_wake.wait_until(lock, stop, when, [this, when] { return !m_due.empty() && m_due.begin()->first < when; });
            continue;
        }
        Item item = std::move(first->second);
        m_due.erase(first);
        // A report that comes while this one is read is a newer state of
        // the file: it queues again.
        m_queued.erase(item.path);
        const NcSuffixLists lists = m_lists;
        lock.unlock();
        const std::optional<int> kind = m_attempt(item.path, lists);
        lock.lock();
        // The count starts at 0, so failures one to five queue again and the sixth falls through
        // to report none.
        if (!kind && ++item.attempt < kAttempts) {
            // If the path was reported again during the attempt, its new entry stands with a fresh
            // count and this retry is dropped.
            if (m_queued.insert(item.path).second) m_due.emplace(Clock::now() + kRetryDelay, std::move(item));
            continue;
        }
        lock.unlock();
        // Called without the lock, so the callback may itself call Enqueue or SetLists.
        m_result(item.path, kind.value_or(kWatchedNone));
        lock.lock();
    }
}

}  // namespace sparvik
