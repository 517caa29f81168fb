// The edits Brisgate makes to the CAD hosts' start-up files. A host reads
// these files at every start, so an edit is an exact, case-sensitive byte
// search and splice: no transcoding, no line-end changes, and every byte
// outside the edit stays as it was. Each returns true when the text changed.
#pragma once

#include <string>
#include <string_view>

namespace sparvik::brisgate {

// Runs the VBA macro that builds the menu; begins with its own line end.
inline constexpr std::string_view kCommandLine = "\r\n(command\"_-vbarun\" \"TolvaneMenu\")";
// Loaded an older integration's module; taken out at installation.
inline constexpr std::string_view kLoadLine = "(arxload\"Dunmere.arx\")";
inline constexpr std::string_view kAutoCadAnchor = "\r\n(if (not";
inline constexpr std::string_view kZwcadBlock =
    "(vl-vbaload \"zwtl.zvb\")\r\n(load \"tltool.vlx\")\r\n(command\"_-vbarun\" \"TolvaneMenu\")";
// "doc.lsp" directly followed by a double quote and a closing parenthesis.
inline constexpr std::string_view kZwcadMarker = "doc.lsp\")";
inline constexpr std::string_view kLineEnd = "\r\n";
inline constexpr std::string_view kCaxaModuleLine = "\r\n<File Template =\"ID_DFT_TMPL\">Virelan.crx</File>";
inline constexpr std::string_view kModulesEnd = "\r\n</Modules>";

// AutoCAD start-up LISP: the load line out wherever it stands (also where
// taking one out joins the bytes around it into another), then the command
// line before the first "\r\n(if (not", or at the end, unless present.
bool InstallAutoCadText(std::string& text);
// The first command line out.
bool RemoveAutoCadText(std::string& text);

// ZWCAD start-up LISP: unless the command line is there, the block right
// after the first line end that follows the marker, else at the end.
bool InstallZwcadText(std::string& text);
// The first whole block out.
bool RemoveZwcadText(std::string& text);

// CAXA module list: the module line before "\r\n</Modules>" unless present;
// a list without that end stays as it is.
bool InstallCaxaText(std::string& text);
// The first module line out.
bool RemoveCaxaText(std::string& text);

}  // namespace sparvik::brisgate
