/*
 * Splices fixed texts into a host's start-up file, held in memory as a string, and takes them out
 * again. Each install first looks for the text that shows it was done before, so repeating it
 * changes nothing, while each removal takes out one exact occurrence.
 */
#include "installer/host_text.h"

namespace sparvik::brisgate {

namespace {

bool RemoveFirst(std::string& text, std::string_view what) {
    const size_t at = text.find(what);
    if (at == std::string::npos) return false;
    text.erase(at, what.size());
    return true;
}

// Every occurrence out, including those that taking one out forms from the
// bytes on either side, in one pass: bytes are appended to the result and
// an occurrence completed at its end is dropped at once.
bool RemoveEvery(std::string& text, std::string_view what) {
    if (text.find(what) == std::string::npos) return false;
    std::string out;
    out.reserve(text.size());
    for (const char c : text) {
        out += c;
        // Taking "ab" out of "aabb": the result grows to "aab", drops to "a", grows to "ab" and
        // ends empty.
        if (c == what.back() && out.size() >= what.size() &&
            std::string_view(out).substr(out.size() - what.size()) == what)
            out.resize(out.size() - what.size());
    }
    text.swap(out);
    return true;
}

}  // namespace

bool InstallAutoCadText(std::string& text) {
    bool changed = RemoveEvery(text, kLoadLine);
    if (text.find(kCommandLine) == std::string::npos) {
        const size_t at = text.find(kAutoCadAnchor);
        // The command line goes in front of the anchor's own line end, so both statements keep a
        // line of their own.
        text.insert(at == std::string::npos ? text.size() : at, kCommandLine);
        changed = true;
    }
    return changed;
}

bool RemoveAutoCadText(std::string& text) { return RemoveFirst(text, kCommandLine); }

bool InstallZwcadText(std::string& text) {
    // The command line is also the tail of kZwcadBlock, so a block inserted earlier is recognised
    // here.
    if (text.find(kCommandLine) != std::string::npos) return false;
    size_t at = text.size();
    if (const size_t marker = text.find(kZwcadMarker); marker != std::string::npos) {
        // A marker on an unfinished last line leaves at on the end of the text.
        if (const size_t end = text.find(kLineEnd, marker + kZwcadMarker.size()); end != std::string::npos)
            at = end + kLineEnd.size();
    }
    text.insert(at, kZwcadBlock);
    return true;
}

bool RemoveZwcadText(std::string& text) { return RemoveFirst(text, kZwcadBlock); }

bool InstallCaxaText(std::string& text) {
    if (text.find(kCaxaModuleLine) != std::string::npos) return false;
    const size_t at = text.find(kModulesEnd);
    if (at == std::string::npos) return false;
    text.insert(at, kCaxaModuleLine);
    return true;
}

bool RemoveCaxaText(std::string& text) { return RemoveFirst(text, kCaxaModuleLine); }

}  // namespace sparvik::brisgate
