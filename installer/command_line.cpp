/*
 * Joins the arguments back into one line and looks for the quiet mark there, because a program
 * folder with blanks arrives split over several arguments.
 */
#include "installer/command_line.h"

namespace sparvik::brisgate {

std::string JoinCommandLine(const std::vector<std::string>& args) {
    std::string line;
    for (const std::string& a : args) {
        if (!line.empty()) line += ' ';
        line += a;
    }
    return line;
}

bool IsQuietStart(std::string_view line) {
    constexpr std::string_view kBlanks = " \t\r\n";
    const size_t first = line.find_first_not_of(kBlanks);
    if (first == std::string_view::npos) return false;
    line = line.substr(first, line.find_last_not_of(kBlanks) - first + 1);
    const size_t bar = line.rfind('|');
    // Without bar >= 2, bar - 2 would wrap around for a line such as "1|/opt".
    return bar != std::string_view::npos && bar >= 2 && line.substr(bar - 2, 2) == "|1";
}

}  // namespace sparvik::brisgate
