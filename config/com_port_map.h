// Where the station finds COM n on this machine: /dev/ttyS<n-1>, unless a
// line "COMn=/path" of the text file "serial_ports.txt" in the program folder
// maps it elsewhere (a USB adapter, a by-id link). Blanks around the parts
// are allowed and "#" starts a comment. The device dialog's serial page edits
// the map; the serial port opens what it names.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace sparvik {

inline constexpr const char* kComPortMapFile = "serial_ports.txt";

// The file's target for COM number, empty when it holds none.
std::string ComPortMapping(const std::filesystem::path& programFolder, int number);
// The device COM number opens: the mapped one, else /dev/ttyS<number-1>.
std::filesystem::path ComPortDevice(const std::filesystem::path& programFolder, int number);
// Why target cannot stand for a port (a message naming the field), or
// nothing when it can: empty (the default device) or an absolute path
// without line breaks or "#".
std::optional<std::string> CheckComPortTarget(const std::string& target);
// Sets COM number to target (empty: back to the default device): the
// file's other lines and comments stay, the file is replaced atomically.
// False when it could not be written; the old file is then unchanged.
bool SetComPortMapping(const std::filesystem::path& programFolder, int number, const std::string& target);

}  // namespace sparvik
