#include "app/folder_patterns.h"

namespace sparvik {

bool MatchWildcard(std::string_view text, std::string_view pattern) {
    // The suffix patterns ("*.3B") that every watched name meets: a plain
    // comparison of the end.
    if (!pattern.empty() && pattern[0] == '*' && pattern.find_first_of("*?", 1) == std::string_view::npos)
        return text.ends_with(pattern.substr(1));
    // Left to right; after a mismatch behind a '*' the '*' takes one more
    // byte and the rest is tried again. One star is remembered at a time,
    // which is enough: a later star can absorb whatever an earlier one left.
    size_t t = 0, p = 0;
    size_t star = std::string_view::npos, resume = 0;
    while (t < text.size()) {
        if (p < pattern.size() && pattern[p] == '*') {
            star = p++;
            resume = t;
        } else if (p < pattern.size() && (pattern[p] == '?' || pattern[p] == text[t])) {
            ++p;
            ++t;
        } else if (star != std::string_view::npos) {
            p = star + 1;
            t = ++resume;
        } else {
            return false;
        }
    }
    while (p < pattern.size() && pattern[p] == '*') ++p;
    return p == pattern.size();
}

std::vector<std::string> SplitPatterns(std::string_view text) {
    std::vector<std::string> out;
    size_t start = 0;
    while (start <= text.size()) {
        size_t end = text.find(';', start);
        if (end == std::string_view::npos) end = text.size();
        if (end > start) out.emplace_back(text.substr(start, end - start));
        start = end + 1;
    }
    return out;
}

std::string_view PatternSubject(std::string_view path, uint32_t flags, int prefixLen) {
    if (flags & kFilterNameOnly) {
        const size_t slash = path.find_last_of('/');
        return slash == std::string_view::npos ? path : path.substr(slash + 1);
    }
    if (flags & kFilterBelowDir) {
        const size_t skip = prefixLen > 0 ? static_cast<size_t>(prefixLen) : 0;
        return skip <= path.size() ? path.substr(skip) : std::string_view();
    }
    return path;
}

bool PassesPatterns(std::string_view subject, const std::vector<std::string>& include,
                    const std::vector<std::string>& exclude) {
    bool in = include.empty();
    for (const std::string& p : include) {
        if (MatchWildcard(subject, p)) {
            in = true;
            break;
        }
    }
    if (!in) return false;
    for (const std::string& p : exclude)
        if (MatchWildcard(subject, p)) return false;
    return true;
}

namespace {
std::string Upper(std::string s) {
    for (char& c : s)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
    return s;
}
std::string Lower(std::string s) {
    for (char& c : s)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
    return s;
}
}  // namespace

std::string BuildWatchPatterns(std::vector<std::string>& list3B, const std::vector<std::string>& listLabelled,
                               std::vector<std::string>& listIso) {
    // Each suffix in both cases: the patterns match letters exactly, the
    // suffix lists are kept in upper case, and the code writers name their
    // files in lower case (".iso", ".2nc"), which the watcher must see.
    std::string text;
    for (size_t i = 0; i < list3B.size(); ++i) {
        if (i > 0) text += ';';
        text += "*." + Lower(list3B[i]) + ";*." + Upper(list3B[i]);
    }
    for (const auto* list : {&listLabelled, static_cast<const std::vector<std::string>*>(&listIso)})
        for (const std::string& s : *list) text += ";*." + Lower(s) + ";*." + Upper(s);
    // The defaults go in front, each in both cases, in this order.
    auto ensure = [&text](const char* suffix, std::vector<std::string>& list) {
        if (text.find(suffix) != std::string::npos) return;
        text = "*." + Lower(suffix) + ";*." + suffix + ";" + text;
        list.insert(list.begin(), suffix);
    };
    ensure("Q3B", list3B);
    for (const char* s : {"5NC", "3NC", "2NC", "ISO", "QNC", "FNC"}) ensure(s, listIso);
    text += ";*.qtk;*.QTK;exh.tlexh";
    return text;
}

}  // namespace sparvik
