/*
 * Converts a local path to the clipboard formats and back. Encoding percent-escapes the path and
 * writes one copy-or-cut choice into three marks. Decoding takes its URIs from one list, settles
 * the effect by the first usable mark, and then passes each URI through the path decoder and the
 * length, suffix and file checks. A URI that fails a step is dropped without stopping the others.
 * The functions share no state, and a result with effect 0 carries no paths.
 */
#include "app/clipboard_files.h"

#include <filesystem>
#include <system_error>

namespace sparvik {
namespace {

int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Only s is folded to lower case, so prefix must be given in lower case: "FILE:" matches "file:",
// but a prefix "FILE:" would match nothing.
bool StartsWithNoCase(std::string_view s, std::string_view prefix) {
    if (s.size() < prefix.size()) return false;
    for (size_t i = 0; i < prefix.size(); ++i) {
        char c = s[i];
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
        if (c != prefix[i]) return false;
    }
    return true;
}

// The lines of a text, without CR, LF or trailing NULs.
std::vector<std::string_view> Lines(std::string_view text) {
    // The views point into text, so the string behind it must outlive the result.
    std::vector<std::string_view> out;
    size_t pos = 0;
    // When pos equals the size, as after a final LF, the pass yields an empty line, which is
    // dropped below. The next pos is past the size and ends the loop.
    while (pos <= text.size()) {
        size_t end = text.find('\n', pos);
        if (end == std::string_view::npos) end = text.size();
        std::string_view line = text.substr(pos, end - pos);
        while (!line.empty() && (line.back() == '\r' || line.back() == '\0')) line.remove_suffix(1);
        if (!line.empty()) out.push_back(line);
        pos = end + 1;
    }
    return out;
}

size_t CodePoints(std::string_view s) {
    size_t n = 0;
    // Bytes of the form 10xxxxxx continue a UTF-8 character and are not counted: "编程.3B" has 9
    // bytes but counts as 5.
    for (char c : s) n += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
    return n;
}

}  // namespace

std::optional<std::string> LocalPathFromUri(std::string_view uri) {
    if (!StartsWithNoCase(uri, "file:")) return std::nullopt;
    std::string_view rest = uri.substr(5);
    if (rest.starts_with("//")) {
        rest.remove_prefix(2);
        const size_t slash = rest.find('/');
        if (slash == std::string_view::npos) return std::nullopt;
        const std::string_view host = rest.substr(0, slash);
        // StartsWithNoCase alone would accept "localhostx", so the length must be exactly 9 too.
        if (!host.empty() && !(host.size() == 9 && StartsWithNoCase(host, "localhost"))) return std::nullopt;
        rest.remove_prefix(slash);
    }
    if (rest.empty() || rest.front() != '/') return std::nullopt;
    std::string path;
    path.reserve(rest.size());
    for (size_t i = 0; i < rest.size(); ++i) {
        char c = rest[i];
        // A bare '?' or '#' starts the query or fragment and ends the path. Written as %3F or %23
        // it is decoded below, after this test, and stays in the file name.
        if (c == '?' || c == '#') break;
        if (c == '%') {
            // Both hex digits must lie inside the text, so a URI ending in "%2" is refused as a
            // whole.
            if (i + 2 >= rest.size()) return std::nullopt;
            const int hi = HexDigit(rest[i + 1]), lo = HexDigit(rest[i + 2]);
            if (hi < 0 || lo < 0) return std::nullopt;
            c = static_cast<char>(hi * 16 + lo);
            i += 2;
        }
        // This stands after the decoding so that it catches "%00" as well as a raw NUL.
        if (c == '\0') return std::nullopt;
        path.push_back(c);
    }
    return path;
}

std::string UriFromLocalPath(std::string_view path) {
    static const char* hex = "0123456789ABCDEF";
    std::string uri = "file://";
    for (char ch : path) {
        // The unsigned value keeps the shifts below within 0 to 15 for bytes above 127. Each byte
        // of a UTF-8 character gets its own escape, and a space becomes "%20".
        const auto c = static_cast<unsigned char>(ch);
        const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '/' ||
                           c == '-' || c == '_' || c == '.' || c == '~';
        if (plain) {
            uri.push_back(ch);
        } else {
            uri.push_back('%');
            uri.push_back(hex[c >> 4]);
            uri.push_back(hex[c & 15]);
        }
    }
    return uri;
}

std::string UpperSuffix(std::string_view path) {
    // The folder part is cut off first, so that the dot in "/a.b/c" is not taken for the start of
    // a suffix.
    const size_t slash = path.find_last_of('/');
    const std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
    const size_t dot = name.find_last_of('.');
    if (dot == std::string_view::npos) return {};
    std::string s(name.substr(dot + 1));
    for (char& c : s)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
    return s;
}

ClipboardFormats EncodeClipboardFile(const std::string& localPath, bool copy) {
    ClipboardFormats f;
    const std::string uri = UriFromLocalPath(localPath);
    f.uriList = uri + "\r\n";
    f.gnomeCopiedFiles = std::string(copy ? "copy" : "cut") + "\n" + uri;
    f.kdeCutSelection = std::string(1, copy ? '0' : '1');
    const uint32_t effect = copy ? kDropEffectCopy : kDropEffectMove;
    // The little-endian word is built byte by byte, since its zero bytes would end a plain C
    // string: a cut gives 2, 0, 0, 0.
    f.dropEffect = std::string{static_cast<char>(effect), 0, 0, 0};
    return f;
}

ClipboardFiles DecodeClipboardFiles(const ClipboardFormats& formats, const std::vector<std::string>& suffixes,
                                    const std::function<bool(const std::string&)>& isRegularFile) {
    ClipboardFiles out;
    std::vector<std::string_view> uris;
    uint32_t effect = kDropEffectCopy;
    bool gnomeCut = false;
    if (formats.gnomeCopiedFiles) {
        std::vector<std::string_view> lines = Lines(*formats.gnomeCopiedFiles);
        // The verb line is removed only when it is one of the two known words; otherwise the first
        // line is kept as a URI.
        if (!lines.empty() && (lines.front() == "cut" || lines.front() == "copy")) {
            gnomeCut = lines.front() == "cut";
            lines.erase(lines.begin());
        }
        uris = lines;
    }
    // A URI list replaces the URIs gathered above instead of adding to them, so a file named in
    // both formats is pasted once. The cut or copy verb read above still counts.
    if (formats.uriList) {
        uris.clear();
        for (std::string_view line : Lines(*formats.uriList))
            if (line.front() != '#') uris.push_back(line);
    }
    // A block shorter than four bytes is passed over, and the desktop marks decide instead.
    if (formats.dropEffect && formats.dropEffect->size() >= 4) {
        const auto* b = reinterpret_cast<const unsigned char*>(formats.dropEffect->data());
        effect = static_cast<uint32_t>(b[0]) | static_cast<uint32_t>(b[1]) << 8 | static_cast<uint32_t>(b[2]) << 16 |
                 static_cast<uint32_t>(b[3]) << 24;
    } else if (formats.gnomeCopiedFiles) {
        effect = gnomeCut ? kDropEffectMove : kDropEffectCopy;
    } else if (formats.kdeCutSelection && !formats.kdeCutSelection->empty() && formats.kdeCutSelection->front() == '1') {
        effect = kDropEffectMove;
    }

    for (std::string_view uri : uris) {
        std::optional<std::string> path = LocalPathFromUri(uri);
        // The limit counts characters, not bytes, so a Chinese path is not cut off at a third of
        // the length.
        if (!path || CodePoints(*path) > kClipboardMaxPathChars) continue;
        const std::string suffix = UpperSuffix(*path);
        bool listed = false;
        // The comparison is exact against an upper-cased suffix, so the entries of suffixes must
        // be upper case. A name without a suffix never matches.
        for (const std::string& s : suffixes) listed = listed || (!suffix.empty() && s == suffix);
        if (!listed) continue;
        bool regular;
        if (isRegularFile) {
            regular = isRegularFile(*path);
        } else {
            // With the error code, a failed query yields false instead of throwing, and the path
            // is skipped.
            std::error_code ec;
            regular = std::filesystem::is_regular_file(*path, ec);
        }
        if (regular) out.paths.push_back(std::move(*path));
    }
    if (out.paths.empty()) return out;
    // Move is tested first, so a word of 3 gives 2. A word of 4 has neither bit, gives 0 and
    // empties the list.
    out.effect = (effect & kDropEffectMove) ? 2 : (effect & kDropEffectCopy) ? 1 : 0;
    if (out.effect == 0) out.paths.clear();
    return out;
}

}  // namespace sparvik
