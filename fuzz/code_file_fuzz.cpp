// Feeds any text through every filter of the code files (a track file's
// text reaches them after regeneration) and checks each one-pass filter
// against the plain in-place edit it replaces, on the same text.
//
// Input: byte 0 the HL group size (any value), byte 1 the split point of the
// rest into a top and a bottom text, then the texts.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "core/nc_format.h"
#include "fuzz/fuzz_check.h"
#include "programming/code_files.h"

namespace {

using namespace sparvik;

std::string Label(int n) {
    std::string s = "N";
    AppendInt(s, n, 5);
    return s;
}

size_t LineEnd(const std::string& s, size_t from) {
    const size_t e = s.find("\r\n", from);
    return e == std::string::npos ? s.size() : e + 2;
}

// The walk as an in-place edit of one string.
int RenumberInPlace(std::string& s, int n) {
    for (size_t i = 0;;) {
        const size_t c = s.find(':', i);
        if (c == std::string::npos) return n;
        if (c < 6) {
            i = c + 1;
            continue;
        }
        if (c + 2 < s.size() && s[c + 2] == '(') {
            s.erase(c - 6, LineEnd(s, c) - (c - 6));
            i = c - 6;
            continue;
        }
        const std::string label = Label(n++);
        s.replace(c - 6, 6, label);
        i = c - 6 + label.size() + 1;
    }
}

void HlStopsInPlace(std::string& s, int group) {
    if (group < 1 || group > 7) group = 3;
    int counter = -1;
    for (size_t i = 0; i < s.size();) {
        const size_t e = LineEnd(s, i);
        if (s.compare(i, 9, "N     : (") != 0) {
            i = e;
            continue;
        }
        const bool custom = i + 9 < s.size() && s[i + 9] == 'C';
        s.erase(i, e - i);
        if (!custom) continue;
        ++counter;
        if (counter % group == 0) continue;
        if (s.compare(i, 9, "N     : D") == 0) {
            s.erase(i, LineEnd(s, i) - i);
            s.insert(i, "        R D F\r\n");
            i += 15;
        } else if (i >= 5 && s.compare(i - 5, 5, ": D\r\n") == 0) {
            const size_t from = i >= 11 ? i - 11 : 0;
            s.erase(from, i - from);
            s.insert(from, "        R D F\r\n");
            i = from + 15;
        } else {
            s.insert(i, "        R D\r\n");
            i += 13;
        }
    }
}

std::string CommentsInPlace(std::string s, bool markers) {
    for (size_t i = 0; i < s.size();) {
        const size_t e = LineEnd(s, i);
        if (s.compare(i, 9, "N     : (") == 0) s.erase(i, e - i);
        else i = e;
    }
    if (markers)
        for (const char* m : {" JT", " JK"})
            for (size_t at = 0; (at = s.find(m, at)) != std::string::npos;) s.erase(at, 3);
    return s;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2 || size > 1 << 16) return 0;
    const int group = static_cast<int8_t>(data[0]);
    const std::string_view rest(reinterpret_cast<const char*>(data + 2), size - 2);
    const size_t split = rest.size() * data[1] / 256;
    const std::string top(rest.substr(0, split)), bottom(rest.substr(split));

    std::string a = top, b = top;
    CHECK(RenumberLines(a, 1, kRenumber3B) == RenumberInPlace(b, 1));
    CHECK(a == b);

    a = b = top;
    InsertHlStops(a, group);
    HlStopsInPlace(b, group);
    CHECK(a == b);

    CHECK(RemoveCommentLines(top, false, true) == CommentsInPlace(top, true));
    CHECK(RemoveCommentLines(top, false, false) == CommentsInPlace(top, false));
    CHECK(RemoveCommentLines(top, true, false).size() <= top.size());

    a = top;
    const int next = RenumberLines(a, 0, kRenumberIso);
    CHECK(next >= 0);
    a = b = top;
    RemoveDegLines(a);
    for (size_t at = 0; (at = b.find(";;;;;; DEG", at)) != std::string::npos;) b.erase(at, LineEnd(b, at) - at);
    CHECK(a == b);

    // Every bottom line gives one merged line, whatever the top holds.
    const std::string merged = MergeFaceLines(bottom, top);
    size_t lines = 0;
    for (size_t i = 0; i < bottom.size(); i = LineEnd(bottom, i)) ++lines;
    size_t mergedLines = 0;
    for (size_t i = 0; i < merged.size(); i = LineEnd(merged, i)) ++mergedLines;
    CHECK(mergedLines == lines);
    (void)JoinFaceTexts(bottom, top);

    for (int dialect = 2; dialect <= 4; ++dialect)
        for (int cut = 0; cut <= 3; ++cut) (void)AssembleIsoText(dialect, cut, (size & 1) != 0, top, top, bottom);
    for (int mode = 0; mode <= 4; ++mode) (void)Filter3BText(top, mode, true, group);
    return 0;
}
