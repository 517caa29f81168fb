// Feeds the folder watcher's input paths: kernel change records as the
// worker reads them (raw buffers split into reads at arbitrary places, and
// well-formed records with colliding cookies) and the name patterns with
// their ';' split, checked against a plain reference matcher.
#include <sys/inotify.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "app/folder_patterns.h"
#include "platform/dir_watch.h"

namespace {

using namespace sparvik;

// Dynamic programming over (text, pattern): the meaning of the wildcards,
// without the backtracking shortcut of the real matcher.
bool Reference(std::string_view t, std::string_view p) {
    std::vector<char> row(t.size() + 1, 0), next(t.size() + 1, 0);
    row[0] = 1;
    for (char pc : p) {
        std::fill(next.begin(), next.end(), 0);
        if (pc == '*') {
            char any = 0;
            for (size_t i = 0; i <= t.size(); ++i) {
                any = any || row[i];
                next[i] = any;
            }
        } else {
            for (size_t i = 0; i < t.size(); ++i)
                if (row[i] && (pc == '?' || pc == t[i])) next[i + 1] = 1;
        }
        row.swap(next);
    }
    return row[t.size()] != 0;
}

void CheckEvents(const std::vector<WalkedEvent>& events) {
    for (const WalkedEvent& e : events) {
        if (e.name.find('\0') != std::string::npos) std::abort();
        if (e.kind != WalkedEvent::Moved && !e.newName.empty()) std::abort();
    }
}

void RawReads(const uint8_t* data, size_t size) {
    // The first bytes give the read lengths; the rest is the stream.
    if (size < 4) return;
    const size_t cuts = data[0] % 8;
    if (size < 1 + cuts) return;
    const uint8_t* stream = data + 1 + cuts;
    size_t left = size - 1 - cuts, at = 0;
    InotifyEventWalker walker;
    std::vector<WalkedEvent> out;
    for (size_t i = 0; i <= cuts && at < left; ++i) {
        size_t len = i < cuts ? (data[1 + i] * 4u) % (left - at + 1) : left - at;
        std::vector<char> buf(stream + at, stream + at + len);  // exact size: reads past it are caught
        walker.Walk(buf.data(), buf.size(), out);
        at += len;
    }
    walker.Flush(out);
    CheckEvents(out);
}

void Records(const uint8_t* data, size_t size) {
    // Every 3 bytes make one well-formed record: a mask from the table, a
    // small cookie and wd (so pairs meet) and a short name.
    static const uint32_t kMasks[] = {IN_CREATE, IN_CLOSE_WRITE, IN_DELETE, IN_MOVED_FROM, IN_MOVED_TO,
                                      IN_MOVED_FROM | IN_ISDIR, IN_MOVED_TO | IN_ISDIR, IN_IGNORED,
                                      IN_Q_OVERFLOW, IN_MODIFY, IN_CREATE | IN_ISDIR, IN_DELETE_SELF};
    InotifyEventWalker walker;
    std::vector<WalkedEvent> out;
    std::vector<InotifyRecord> read;
    size_t moves = 0, paired = 0;
    for (size_t i = 0; i + 3 <= size; i += 3) {
        InotifyRecord r;
        r.mask = kMasks[data[i] % 12];
        r.cookie = data[i + 1] % 4;
        r.wd = data[i + 1] / 4 % 3;
        r.name = std::string(1, static_cast<char>('a' + data[i + 2] % 3));
        moves += (r.mask & IN_MOVED_FROM) != 0;
        read.push_back(std::move(r));
        if (data[i + 2] & 0x80) {  // end of a read
            walker.Walk(read, out);
            read.clear();
        }
    }
    walker.Walk(read, out);
    walker.Flush(out);
    CheckEvents(out);
    // Every move-from comes out exactly once: paired or given up.
    for (const WalkedEvent& e : out) paired += e.kind == WalkedEvent::Moved || e.kind == WalkedEvent::MovedOut;
    if (paired != moves) std::abort();
}

void Patterns(const uint8_t* data, size_t size) {
    const std::string_view all(reinterpret_cast<const char*>(data), size);
    const size_t nl = all.find('\n');
    const std::string_view text = nl == std::string_view::npos ? all : all.substr(0, nl);
    const std::string_view patterns = nl == std::string_view::npos ? std::string_view() : all.substr(nl + 1);
    if (text.size() > 256 || patterns.size() > 512) return;  // the reference is quadratic
    const std::vector<std::string> list = SplitPatterns(patterns);
    size_t total = 0;
    for (const std::string& p : list) {
        if (p.empty() || p.find(';') != std::string::npos) std::abort();
        total += p.size();
        if (MatchWildcard(text, p) != Reference(text, p)) std::abort();
    }
    if (total > patterns.size()) std::abort();
    (void)PatternSubject(text, data[0], static_cast<int>(data[size - 1]));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2) return 0;
    switch (data[0] % 3) {
        case 0: RawReads(data + 1, size - 1); break;
        case 1: Records(data + 1, size - 1); break;
        default: Patterns(data + 1, size - 1); break;
    }
    return 0;
}
