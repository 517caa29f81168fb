// The registry of the Windows installations the CAD side talks about
// (HKLM\SOFTWARE\Tolvane, the CAD hosts' keys), without Qt: the CAD plug-in
// runs inside a host process and brings no Qt with it.
//
// On Linux the registry is a tree of small files: a folder per root and
// view, a folder per key part, a file per value. SPARVIK_REGISTRY_ROOT
// holds both roots when set (tests); otherwise HKLM lives in
// /etc/sparvik/registry and HKCU in the user's config folder. Key and value
// names compare without regard to ASCII case, as the registry's do.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

namespace sparvik::registry {

enum class Root { LocalMachine, CurrentUser };
// Default: the view a 32-bit program sees; Bit64: the 64-bit view.
enum class View { Default, Bit64 };

// Longest string value, terminator not counted (a 512-byte buffer).
inline constexpr size_t kMaxString = 511;

// Key paths use '\' between parts ("SOFTWARE\Tolvane"); a trailing '\' is
// allowed. An empty part, "." or ".." make the path invalid and every call
// with it fails.
bool ValidKeyPath(std::string_view keyPath);

// The folder that holds a key's values; empty for an invalid path.
std::filesystem::path KeyFolder(Root root, View view, std::string_view keyPath);

// Reads never create a key. A value of the other type, a string longer
// than kMaxString or a DWORD not of 4 bytes fails; value is set only on
// success.
bool ReadString(Root root, std::string_view keyPath, std::string_view name, std::string& value,
                View view = View::Default);
bool ReadDword(Root root, std::string_view keyPath, std::string_view name, uint32_t& value,
               View view = View::Default);

// Writes create the key when it is missing and replace the value in one
// rename, so a reader sees the old value or the new one. A string with a
// NUL or longer than kMaxString is refused.
bool WriteString(Root root, std::string_view keyPath, std::string_view name, std::string_view value,
                 View view = View::Default);
bool WriteDword(Root root, std::string_view keyPath, std::string_view name, uint32_t value,
                View view = View::Default);

// True when the value existed and was deleted.
bool DeleteValue(Root root, std::string_view keyPath, std::string_view name, View view = View::Default);

}  // namespace sparvik::registry
