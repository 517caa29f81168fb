// Switches the process to a German locale for tests that prove a text does
// not depend on it; builds one in a private folder when the system has
// none installed.
#pragma once

#include <clocale>
#include <cstdlib>
#include <filesystem>
#include <string>

namespace sparvik::testing {

inline bool UseGermanLocale() {
    if (std::setlocale(LC_ALL, "de_DE.UTF-8")) return true;
    const auto folder = std::filesystem::temp_directory_path() / "sparvik-locale-test";
    std::filesystem::create_directories(folder);
    const std::string command =
        "localedef -i de_DE -f UTF-8 '" + (folder / "de_DE.UTF-8").string() + "' >/dev/null 2>&1";
    if (std::system(command.c_str()) != 0) return false;
    setenv("LOCPATH", folder.c_str(), 1);
    return std::setlocale(LC_ALL, "de_DE.UTF-8") != nullptr;
}

}  // namespace sparvik::testing
