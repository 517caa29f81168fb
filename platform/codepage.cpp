#include "platform/codepage.h"

#include <algorithm>
#include <cerrno>
#include <iconv.h>
#include <stdexcept>

namespace sparvik {
namespace {

// One conversion descriptor per thread and direction: iconv_open is costly
// and a descriptor must not be shared between threads.
class Converter {
public:
    Converter(const char* to, const char* from) : m_cd(iconv_open(to, from)) {
        if (m_cd == reinterpret_cast<iconv_t>(-1)) throw std::runtime_error("iconv cannot convert CP936");
    }
    ~Converter() { iconv_close(m_cd); }
    Converter(const Converter&) = delete;
    Converter& operator=(const Converter&) = delete;

    // Converts in; an input sequence that cannot be converted is skipped
    // (skipLen tells how many bytes make it) and replaced by the given text.
    template <typename SkipLen>
    std::string Run(std::string_view in, std::string_view replacement, SkipLen skipLen) {
        std::string out;
        out.reserve(in.size() * 3 / 2 + 8);
        iconv(m_cd, nullptr, nullptr, nullptr, nullptr);
        char* src = const_cast<char*>(in.data());
        size_t srcLeft = in.size();
        char buf[4096];
        while (srcLeft > 0) {
            char* dst = buf;
            size_t dstLeft = sizeof buf;
            const size_t r = iconv(m_cd, &src, &srcLeft, &dst, &dstLeft);
            out.append(buf, static_cast<size_t>(dst - buf));
            if (r == static_cast<size_t>(-1)) {
                if (errno == E2BIG) continue;
                // EILSEQ or EINVAL (truncated sequence at the end).
                const size_t skip = std::min(skipLen(static_cast<unsigned char>(*src)), srcLeft);
                src += skip;
                srcLeft -= skip;
                out.append(replacement);
                iconv(m_cd, nullptr, nullptr, nullptr, nullptr);
            }
        }
        return out;
    }

private:
    iconv_t m_cd;
};

size_t Utf8SequenceLength(unsigned char lead) {
    if (lead < 0x80) return 1;
    if ((lead >> 5) == 0x6) return 2;
    if ((lead >> 4) == 0xE) return 3;
    if ((lead >> 3) == 0x1E) return 4;
    return 1;
}

bool IsAscii(std::string_view s) {
    for (unsigned char c : s)
        if (c >= 0x80) return false;
    return true;
}

}  // namespace

std::string Cp936ToUtf8(std::string_view cp936) {
    if (IsAscii(cp936)) return std::string(cp936);
    thread_local Converter conv("UTF-8", "CP936");
    return conv.Run(cp936, "\xEF\xBF\xBD", [](unsigned char) { return size_t{1}; });
}

std::string Utf8ToCp936(std::string_view utf8) {
    if (IsAscii(utf8)) return std::string(utf8);
    thread_local Converter conv("CP936", "UTF-8");
    // A character without a CP936 form is skipped whole.
    return conv.Run(utf8, "?", Utf8SequenceLength);
}

namespace {

bool ValidUtf8(std::string_view s) {
    for (size_t i = 0; i < s.size();) {
        const unsigned char c = static_cast<unsigned char>(s[i]);
        size_t n = c < 0x80 ? 1 : (c >> 5) == 0x6 ? 2 : (c >> 4) == 0xE ? 3 : (c >> 3) == 0x1E ? 4 : 0;
        if (n == 0 || i + n > s.size()) return false;
        for (size_t k = 1; k < n; ++k)
            if ((static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80) return false;
        i += n;
    }
    return true;
}

std::filesystem::path Utf8Path(std::string_view cp936) {
    const std::string u = Cp936ToUtf8(cp936);
    return std::filesystem::path(std::u8string(u.begin(), u.end()));
}

}  // namespace

std::filesystem::path PathFromCp936(std::string_view name) {
    std::filesystem::path path = Utf8Path(name);
#ifndef _WIN32
    // Files copied from Windows media often keep GBK bytes as their names,
    // which the listing hands on as they are (see PathToCp936). Such a name
    // is opened by those bytes: each part that does not exist in its UTF-8
    // form but does as raw bytes is taken raw.
    std::error_code ec;
    if (IsAscii(name) || std::filesystem::exists(path, ec)) return path;
    std::filesystem::path resolved;
    size_t b = 0;
    while (b <= name.size()) {
        size_t e = name.find('/', b);
        if (e == std::string_view::npos) e = name.size();
        const std::string_view part = name.substr(b, e - b);
        if (e == b) {
            if (b == 0) resolved = "/";
        } else {
            std::filesystem::path utf8 = resolved / Utf8Path(part);
            std::filesystem::path raw = resolved / std::filesystem::path(std::string(part));
            resolved = !IsAscii(part) && !std::filesystem::exists(utf8, ec) && std::filesystem::exists(raw, ec)
                           ? raw
                           : utf8;
        }
        b = e + 1;
    }
    return resolved;
#else
    return path;
#endif
}

std::filesystem::path PathInFolder(const std::filesystem::path& folder, std::string_view name) {
    std::filesystem::path utf8 = folder / Utf8Path(name);
#ifndef _WIN32
    std::error_code ec;
    if (IsAscii(name) || std::filesystem::exists(utf8, ec)) return utf8;
    std::filesystem::path raw = folder / std::filesystem::path(std::string(name));
    if (std::filesystem::exists(raw, ec)) return raw;
#endif
    return utf8;
}

std::string PathToCp936(const std::filesystem::path& path) {
    const std::u8string u = path.generic_u8string();
    const std::string_view s(reinterpret_cast<const char*>(u.data()), u.size());
    if (ValidUtf8(s)) return Utf8ToCp936(s);
    // Parts that are not UTF-8 are names in the system's own code page
    // (GBK from Windows media): they are CP936 already.
    std::string out;
    size_t b = 0;
    while (b <= s.size()) {
        size_t e = s.find('/', b);
        if (e == std::string_view::npos) e = s.size();
        const std::string_view part = s.substr(b, e - b);
        out += ValidUtf8(part) ? Utf8ToCp936(part) : std::string(part);
        if (e < s.size()) out += '/';
        b = e + 1;
    }
    return out;
}

std::string_view Cp936FileName(std::string_view path) {
    size_t start = 0;
    for (size_t i = 0; i < path.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(path[i]);
        if (c >= 0x81 && c <= 0xFE && i + 1 < path.size()) {
            ++i;  // the trail byte of a double-byte character
            continue;
        }
        if (c == '/' || c == '\\') start = i + 1;
    }
    return path.substr(start);
}

namespace {
// Calls f(i) for the start of every character, in order, until it returns true.
template <class F>
size_t EachCharacter(std::string_view text, F f) {
    for (size_t i = 0; i < text.size(); ++i) {
        if (f(i)) return i;
        const unsigned char c = static_cast<unsigned char>(text[i]);
        if (c >= 0x81 && c <= 0xFE && i + 1 < text.size()) ++i;
    }
    return std::string_view::npos;
}
}  // namespace

size_t Cp936Find(std::string_view text, std::string_view ascii, size_t from) {
    if (ascii.empty()) return from <= text.size() ? from : std::string_view::npos;
    return EachCharacter(text, [&](size_t i) { return i >= from && text.substr(i, ascii.size()) == ascii; });
}

size_t Cp936Find(std::string_view text, char c, size_t from) { return Cp936Find(text, std::string_view(&c, 1), from); }

size_t Cp936RFind(std::string_view text, char c, size_t before) {
    size_t last = std::string_view::npos;
    EachCharacter(text, [&](size_t i) {
        if (before != std::string_view::npos && i > before) return true;
        if (text[i] == c) last = i;
        return false;
    });
    return last;
}

}  // namespace sparvik
