// What a device sends the PC: a signal program (the operator at the machine
// asks for a program, a store or a listing) or a program to be saved in the
// receive folder. The text part works on copies only and touches nothing
// but the received file, so it can run on a worker; its result is applied
// to the tile afterwards on the user-interface thread (ApplyReceivedResult).
#pragma once

#include <cstdint>
#include <ctime>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace sparvik {

class CDeviceInfo;
class CSystemInfo;
class ITileHost;
struct TileModel;
struct ProgramTextContext;

// The device's receive and signal settings, resolved (escapes and folders)
// when the copy is taken.
struct ReceiveSettings {
    std::string deviceName;
    int codeType = 0;
    int transferMode = 0;
    std::string directName, storeName, listName;
    std::string nameTrigger, startLineTrigger, endLineTrigger;
    std::string replaceFrom, replaceTo;  // blank-separated words, escaped
    std::filesystem::path searchFolder;  // F
    std::filesystem::path saveFolder;    // S
    std::string suffix;                  // the program-name suffix
    std::string leader, trailer;         // templates with "$FILENAME"
    bool strip = true;
    bool deleteEmptyLines = false;
    std::string startTrigger, endTrigger;
    std::string deleteLinesWith, deleteChars;  // escaped lists
    bool noAutoReceive = false;
    bool noRemoteRequests = false;
    std::vector<std::string> isoSuffixes, threeBSuffixes;
    // A program that arrives without its end mark (a cable pulled, a
    // transfer cut short, noise) is kept apart under a name that says so.
    bool keepIncompleteApart = true;

    static ReceiveSettings From(const CDeviceInfo& device, const CSystemInfo& system);
};

struct ReceivedResult {
    int kind = -1;           // -1 none, 0 direct send, 1 store, 2 list
    int job = -1;            // the signal job to arm, -1 none
    bool armTimer3 = false;
    std::string requestPath; // CP936
    int startLine = 0, endLine = 0;
    std::string listHeader;  // set for jobs 2 and 3
    bool setListHeader = false;
    // Store of a serial-DNC device: the found program's text.
    bool store = false;
    std::string storePath, storePayload;
    // The saved program.
    bool saved = false;
    bool saveFailed = false;
    // Saved, but without the program's end mark: kept under a name ending
    // in kIncompleteSuffix and logged as a failed reception.
    bool incomplete = false;
    std::string savedName, savedPath;  // CP936
    int64_t savedBytes = 0;
    // Device-log texts in the order they arose (the system log gets the
    // device name in front).
    std::vector<std::string> logs;
};

inline constexpr const char* kIncompleteSuffix = ".incomplete";

// Whether a received text ends as a whole program does: ISO with M30, M02
// or M2 as a whole word of its last line (outside comments, and followed by
// something: a text cut inside "M21" has no end), or a closing "%" line
// after a program body; 3B with the end record "DD" in its last line. Line
// ends and control characters a controller sends after the end (EOT,
// Ctrl-Z, XOFF, NUL) are ignored.
bool HasProgramEnd(std::string_view text, bool iso);

// The text part, on a copy of the received text.
ReceivedResult ProcessReceivedText(std::string text, const ReceiveSettings& settings);

// The user-interface part: tile members, timers, the store item, logs, the
// device's last-received name and the tip.
void ApplyReceivedResult(ReceivedResult& result, TileModel& tile, ITileHost& host);

// The folder's programs of the device's dialect, one "( name size KB time )"
// line each, in the order the file system returns them.
std::string ListFolder(const std::filesystem::path& folder, const ReceiveSettings& settings);
// "%d-%d-%d %d:%d" of a time in local time.
std::string FormatFileTime(std::time_t t);

// What a direct-send answer carries: the program's lines from start to end
// (1-based, inclusive, 0 = open).
std::string LimitLines(const std::string& text, int startLine, int endLine);

// Parses text (the requested lines of the program file path) and loads it
// into the device's working pair, which a serial-DNC device is sent
// converted; false when it holds no element.
bool LoadSignalProgram(CDeviceInfo& device, const CSystemInfo& system, const std::string& path,
                       const std::string& text, const ProgramTextContext& context);

// The answer text of a signal job: 0 the found program, 2 the listing, 3 the
// not-found reply, 4 the error reply.
std::string SignalAnswerText(int job, const TileModel& tile, const CDeviceInfo& device, const CSystemInfo& system);

}  // namespace sparvik
