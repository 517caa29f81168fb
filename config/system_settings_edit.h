// The program-wide settings as the settings dialog edits them: the typed
// form, its checks, and writing it back into the configuration with the
// logs moved to where the new settings put them.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "config/process_library_edit.h"

namespace sparvik {

class CSystemInfo;

// A suffix text (UTF-8) as a list: trimmed, upper-cased, split at runs of
// blanks; an empty text gives the single fallback. Entries are CP936.
std::vector<std::string> NormaliseSuffixList(std::string_view text, const char* fallback);
// The list as the edit shows it: every suffix followed by one blank (UTF-8).
std::string SuffixListText(const std::vector<std::string>& list);

// The join gap kept within 0.0005 .. 1 mm.
double ClampJoinGap(double mm);
// The stored corner angle (radians) as the dialog shows it (degrees,
// 180 - angle), and back; shown values above 180 count as 180.
double CornerAngleShown(double radians);
double CornerAngleStored(double shown);

// Every field of the dialog; numbers as typed, texts of folders and alarms
// CP936, suffix texts UTF-8.
struct SystemSettingsForm {
    std::string suffix3B, suffix4B, suffixIso;
    std::string importFolder, saveFolder, logFolder;
    bool deviceLogSubfolder = false, autoCapture = false, systemLog = false, ftpEnabled = false;
    std::string ftpPort, ftpTimeout, arcRadius, segmentLength, joinGap, cornerAngle;
    bool noDrawingColours = false, alarmEnabled = false;
    std::string alarmCount, pauseAlarm, finishAlarm, faultAlarm;
    // The chosen voice; nothing when the program has no speech engine.
    std::optional<std::string> voice;
};

SystemSettingsForm SystemSettingsFormOf(const CSystemInfo& system);

// Checks every number first (FTP port 1..65535, time-out from 1 minute,
// radius and segment length non-negative, alarm count 0..255, join gap and
// corner angle numbers, the angle not negative); on a bad field nothing is
// stored. Otherwise stores the form: a changed log folder or system-log
// check closes the system log and, when it is on, opens it in the new
// folder; a changed folder or sub-folder check reopens the device logs.
std::optional<ProcessEditError> ApplySystemSettingsForm(CSystemInfo& system, const SystemSettingsForm& form);

}  // namespace sparvik
