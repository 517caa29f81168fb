/*
 * Decides which kind of program a text holds and where in it the program starts. DetectFormat
 * picks a finder by the file name's suffix, and the finder must then confirm it from the head of
 * the text. The finders walk the lines through ForEachHeadLine and search a masked copy of each;
 * masking keeps the length, so a position found in the copy holds in the text too.
 */
#include "core/program_format.h"

#include <algorithm>

#include "core/entity_data.h"

namespace sparvik {

namespace {

bool IsLeadByte(unsigned char c) { return c >= 0x81 && c <= 0xFE; }

// Calls f(lineStart, lineEnd) for every line of the head of the text that
// ends in CR LF, the CR LF wholly inside the head; f returns true to stop.
template <typename F>
int ForEachHeadLine(std::string_view text, F f) {
    const std::string_view head = text.substr(0, std::min(text.size(), kHeadBytes));
    size_t start = 0;
    while (start < head.size()) {
        const size_t cr = head.find("\r\n", start);
        if (cr == std::string_view::npos) break;
        const int r = f(start, cr);
        // A value from 0 up is an answer and ends the walk, since a program may start at position
        // 0; a negative one moves on to the next line.
        if (r >= 0) return r;
        start = cr + 2;
    }
    return -1;
}

size_t CountChar(std::string_view s, char c) { return static_cast<size_t>(std::count(s.begin(), s.end(), c)); }

bool HasAxisCountWord(std::string_view line) {
    return line.find("GX") != std::string_view::npos || line.find("GY") != std::string_view::npos;
}

}  // namespace

void MaskDoubleBytes(std::string_view text, std::string& out) {
    out.assign(text);
    for (size_t i = 0; i < out.size(); ++i) {
        // Stepping over the trail byte keeps it from being taken as the lead of another pair: hex
        // D6 42 31 becomes 80 80 31, and the 42 no longer reads as 'B'. A lead byte at the very
        // end stays.
        if (IsLeadByte(static_cast<unsigned char>(out[i])) && i + 1 < out.size()) {
            out[i] = '\x80';
            out[i + 1] = '\x80';
            ++i;
        }
    }
}

std::string MaskDoubleBytes(std::string_view text) {
    std::string out;
    MaskDoubleBytes(text, out);
    return out;
}

int Find3BStart(std::string_view text) {
    return ForEachHeadLine(text, [&](size_t begin, size_t end) -> int {
        const std::string line = MaskDoubleBytes(text.substr(begin, end - begin));
        const size_t custom = line.find("(CUSTOM=");
        if (custom != std::string::npos && line.size() > 9 && line.find("PG=", 9) != std::string::npos)
            return static_cast<int>(begin + custom);
        // For a line at position 20 holding "N1 B10B20B30GX" the result is 20 + 3 = 23, the first
        // 'B'.
        if (CountChar(line, 'B') >= 3 && HasAxisCountWord(line)) return static_cast<int>(begin + line.find('B'));
        return -1;
    });
}

int FindLabelled3BStart(std::string_view text) {
    int thirdB = -1;
    ForEachHeadLine(text, [&](size_t begin, size_t end) -> int {
        const std::string line = MaskDoubleBytes(text.substr(begin, end - begin));
        if (CountChar(line, 'B') < 3 || !HasAxisCountWord(line)) return -1;
        size_t pos = line.find('B');
        pos = line.find('B', pos + 1);
        pos = line.find('B', pos + 1);
        thirdB = static_cast<int>(begin + pos);
        // Stops the walk; the answer travels in thirdB.
        return 0;
    });
    if (thirdB < 0) return -1;
    // The label's ':' may stand on an earlier line; a ':' inside a Chinese
    // character is not one.
    const std::string before = MaskDoubleBytes(text.substr(0, static_cast<size_t>(thirdB) + 1));
    const size_t colon = before.rfind(':');
    return colon == std::string::npos ? -1 : static_cast<int>(colon);
}

// Returns the start of the line, not of the G, so removing the spaces does not disturb the
// position. "N10 G 92" becomes "N10G92" and matches.
int FindIsoStart(std::string_view text) {
    return ForEachHeadLine(text, [&](size_t begin, size_t end) -> int {
        std::string line = MaskDoubleBytes(text.substr(begin, end - begin));
        std::erase(line, ' ');
        const size_t g = line.find('G');
        if (g == std::string::npos) return -1;
        // Past the end this gives a character that is neither digit nor capital, so a short line
        // simply fails.
        auto at = [&](size_t i) -> char { return i < line.size() ? line[i] : '\0'; };
        auto digit = [](char c) { return c >= '0' && c <= '9'; };
        auto capital = [](char c) { return c >= 'A' && c <= 'Z'; };
        if (digit(at(g + 1)) && (digit(at(g + 2)) || capital(at(g + 3)))) return static_cast<int>(begin);
        return -1;
    });
}

std::string FileSuffixUpper(std::string_view fileName) {
    const size_t dot = fileName.rfind('.');
    std::string s(dot == std::string_view::npos ? fileName : fileName.substr(dot + 1));
    for (char& c : s)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return s;
}

bool HasAbsoluteCentreSuffix(std::string_view fileName) {
    // Without this the subtraction below would wrap for a short name and substr would throw.
    if (fileName.size() < 4) return false;
    std::string tail(fileName.substr(fileName.size() - 4));
    for (char& c : tail)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return tail == ".2NC" || tail == ".3NC" || tail == ".5NC" || tail == ".FNC";
}

int CEntityData::DetectFormat(const std::string& fileName, const std::string& text, int32_t& start,
                              const NcSuffixLists& suffixes) {
    const std::string suffix = FileSuffixUpper(fileName);
    struct Dialect {
        const std::vector<std::string>* list;
        int (*finder)(std::string_view);
        int kind;
    };
    const Dialect dialects[] = {
        {&suffixes.m_arr3BSuffixes, &Find3BStart, kCode3B},
        {&suffixes.m_arr4BSuffixes, &FindLabelled3BStart, kCodeLabelled3B},
        {&suffixes.m_arrIsoSuffixes, &FindIsoStart, kCodeIso},
    };
    for (const Dialect& d : dialects) {
        for (const std::string& entry : *d.list) {
            if (entry != suffix) continue;
            start = d.finder(text);
            // A failed finder does not end the search: a suffix in several lists is tried as 3B,
            // labelled 3B, then ISO. After a failure start holds -1; with a suffix in no list it
            // keeps the caller's value.
            if (start >= 0) return d.kind;
        }
    }
    return kCodeUnknown;
}

}  // namespace sparvik
