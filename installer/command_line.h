// How Brisgate was started: the setup program that runs it after installing
// the station passes "|1|<program folder>" and wants the quiet form.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace sparvik::brisgate {

// The arguments after the program name, joined by single blanks, as one
// command line.
std::string JoinCommandLine(const std::vector<std::string>& args);

// Quiet when, on the line trimmed of blanks on both sides, the two
// characters right before its last '|' are "|1".
bool IsQuietStart(std::string_view commandLine);

}  // namespace sparvik::brisgate
