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

std::filesystem::path PathFromCp936(std::string_view name) {
    const std::string u = Cp936ToUtf8(name);
    return std::filesystem::path(std::u8string(u.begin(), u.end()));
}

std::string PathToCp936(const std::filesystem::path& path) {
    const std::u8string u = path.generic_u8string();
    return Utf8ToCp936(std::string_view(reinterpret_cast<const char*>(u.data()), u.size()));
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

}  // namespace sparvik
