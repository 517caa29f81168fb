// NC code files of the programming panel: the 3B header block, the 3B and
// ISO output filters, the assembly of ISO texts with their end lines, the
// output names, and the atomic write. Texts are CP936 bytes in CR LF lines.
//
// Every filter is a single pass that builds its result: deleting and
// inserting lines in place on a long program (200,000 lines with tens of
// thousands of comment lines) would move the rest of the text once per
// change.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "core/entity_data.h"

namespace sparvik {

// The header values of a 3B file, taken from track A.
struct CodeHeaderValues {
    float cornerRadius = 0.0f;
    float offset = 0.0f;
    float wireDiameter = 0.0f;
    float thickness = 0.0f;
    double totalLength = 0.0;
    double pricedLength = 0.0;
    double totalArea = 0.0;
    double pricedArea = 0.0;
    uint8_t codeDialect = 0;
};
CodeHeaderValues HeaderValuesOf(const CEntityData& trackA);

// The only header line of mode 3 and the last line of the full block.
inline constexpr const char* k3BStartPointLine = "Start Point  =    0.0  ,  0.0               ;     X    ,       Y\r\n";
// The end of every 3B file.
inline constexpr const char* k3BEndLine = "DD\r\n";

// The header block: 7 CR LF lines, 8 with the CutLength line when the
// priced length differs from the total. pathCp936 is the file's full path.
std::string Build3BHeader(const std::string& pathCp936, const CodeHeaderValues& values);

// Output modes of the 3B writer.
enum Code3BMode : int {
    k3BPlain = 0,       // button 1189
    k3BPauseCount = 1,  // 32883
    k3BHlStops = 2,     // 32888
    k3BNoComments = 3,  // 32900
    k3BWithParams = 4,  // 32914
};

// Line forms of RenumberLines.
inline constexpr int kRenumber3B = 0;
inline constexpr int kRenumberIso = 1;

// Comment lines ("N     : (" at a line start) removed; with keepCustom the
// "CUSTOM" parameter lines stay; with removeMarkers every " JT" and then
// every " JK" is removed from what remains.
std::string RemoveCommentLines(std::string_view text, bool keepCustom, bool removeMarkers);

// 3B form: walking from ':' to ':', a ':' followed two places later by '('
// takes its whole line (from six characters before it to the end of its
// CR LF) out; any other ':' gets the six characters before it replaced by
// "N%5d" of the running number. A ':' with fewer than six characters before
// it is passed over. ISO form: the first line and every later line beginning
// with 'N' gets its first six characters (at most the line's own) replaced
// by "N%5d". Returns the number after the last one given.
int RenumberLines(std::string& text, int first, int form);

// The group size of the HL stops: the cut count of track A's first
// process-parameter record, when it is 1 to 7; otherwise 3.
int HlGroupSize(const CEntityData& trackA);

// Removes every comment line and puts an "R D" stop (or "R D F", taking the
// place of a pause line next to it) before each CUSTOM parameter line whose
// count in the text is not a multiple of the group size. A group size
// outside 1..7 counts as 3.
void InsertHlStops(std::string& text, int groupSize);

// Removes every ";;;;;; DEG" record from the marker to the end of its CR LF.
void RemoveDegLines(std::string& text);

// first, then second without its first line.
std::string JoinFaceTexts(std::string_view first, std::string_view second);

// The dialect-4 merge: each bottom line whose eighth character is 'G' or 'T'
// becomes the bottom line without its last character, " : " and the top
// line of the same step without its seven-character label; any other bottom
// line stands alone. A top text shorter than the bottom gives empty lines.
std::string MergeFaceLines(std::string_view bottom, std::string_view top);

// The filtered text of one face in a 3B mode.
std::string Filter3BText(std::string_view text, int mode, bool topFace, int hlGroupSize);

// One file to write.
struct CodeFile {
    std::filesystem::path path;
    std::string content;
};

// The base of the output names: the chosen path without the extension the
// dialog reports. Empty when the name is only "." and an extension.
std::filesystem::path CodeFileBase(const std::filesystem::path& chosen);

// The 3B files of a save: one "<base>.3B", or with taper programming
// "<base>-顶面.3B" and "<base>-底面.3B", both with track A's header values.
// Empty when the chosen name has no base.
std::vector<CodeFile> Build3BFiles(const std::filesystem::path& chosen, int mode, bool taper, std::string_view topText,
                                   std::string_view bottomText, const CodeHeaderValues& header, int hlGroupSize);

// The default extension and the save dialog's filter (Qt's form, UTF-8) of
// an ISO file by dialect and cutting mode.
std::string IsoDefaultExtension(int dialect, int cutMode);
std::string IsoDialogFilter(int dialect, int cutMode);
// The 3B save dialog's filter.
std::string Code3BDialogFilter();

// Two-profile ISO output: cutting mode 1 or above in dialect 3 or 4.
bool IsoTwoProfiles(int dialect, int cutMode);

// The assembled ISO file text: texts filtered and numbered, the label and
// the end lines of the dialect, merged or joined for two profiles.
std::string AssembleIsoText(int dialect, int cutMode, bool numbered, std::string_view single, std::string_view top,
                            std::string_view bottom);

// The ISO file: "<base>.<typed extension>", or the default extension when
// none was typed. Empty path when the chosen name has no base.
std::filesystem::path IsoOutputPath(const std::filesystem::path& chosen, int dialect, int cutMode);

// Writes each file atomically; a file that fails does not stop the next.
// Returns the number of files that could not be written; failure (when
// given) receives the operator's message naming the first of them.
int WriteCodeFiles(const std::vector<CodeFile>& files, std::string* failure = nullptr);

}  // namespace sparvik
