// Text in the domain core is code page 936 (GBK) bytes; the UI is Unicode.
// This is the one codec between them.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace sparvik {

// CP936 bytes to UTF-8; an invalid sequence becomes U+FFFD.
std::string Cp936ToUtf8(std::string_view cp936);
// UTF-8 to CP936 bytes; a character CP936 lacks becomes '?'.
std::string Utf8ToCp936(std::string_view utf8);

// A Chinese literal that the core writes, kept in the source as UTF-8.
inline std::string Cp936(const char8_t* literal) {
    return Utf8ToCp936(reinterpret_cast<const char*>(literal));
}

// Names between CP936 and the file system (UTF-8 paths on Linux). A name on
// disk that is not UTF-8 (GBK bytes from Windows media) is taken as CP936 as
// it is, and such a CP936 name is opened by those bytes again.
std::filesystem::path PathFromCp936(std::string_view name);
std::string PathToCp936(const std::filesystem::path& path);
// A CP936 file name inside a folder: its UTF-8 form, or its raw bytes when
// only those name a file there.
std::filesystem::path PathInFolder(const std::filesystem::path& folder, std::string_view cp936Name);

// The part of a CP936 path after its last '/' or '\'; a trail byte of a
// double-byte character that happens to equal '\' is not a separator.
std::string_view Cp936FileName(std::string_view path);

// Searches of CP936 text for ASCII: a match starts on a character, never on
// the trail byte of a double-byte character (0x815B holds '[' as its second
// byte). npos when there is none. from and before count bytes as in
// std::string.
size_t Cp936Find(std::string_view text, std::string_view ascii, size_t from = 0);
size_t Cp936Find(std::string_view text, char c, size_t from = 0);
size_t Cp936RFind(std::string_view text, char c, size_t before = std::string_view::npos);

}  // namespace sparvik

#if defined(QT_CORE_LIB)
#include <QString>
namespace sparvik {
inline QString FromCp936(std::string_view s) {
    const std::string u = Cp936ToUtf8(s);
    return QString::fromUtf8(u.data(), static_cast<qsizetype>(u.size()));
}
inline std::string ToCp936(const QString& s) {
    const QByteArray u = s.toUtf8();
    return Utf8ToCp936(std::string_view(u.constData(), static_cast<size_t>(u.size())));
}
}  // namespace sparvik
#endif
