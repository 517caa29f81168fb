// The file lists that the copy and cut commands put on the clipboard and
// that the paste command reads back, as the desktops exchange them: a URI
// list, the two desktops' cut/copy marks and the drop-effect word. Qt-free,
// so that the decoder of other programs' clipboards can be fuzzed.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace sparvik {

inline constexpr const char* kMimeUriList = "text/uri-list";
inline constexpr const char* kMimeGnomeCopiedFiles = "x-special/gnome-copied-files";
inline constexpr const char* kMimeKdeCutSelection = "application/x-kde-cutselection";
// The drop effect under the name Windows programs give it; a u32, 1 copy, 2 move.
inline constexpr const char* kMimePreferredDropEffect = "application/x-qt-windows-mime;value=\"Preferred DropEffect\"";

inline constexpr uint32_t kDropEffectCopy = 1;
inline constexpr uint32_t kDropEffectMove = 2;
// Longer paths are not taken from the clipboard.
inline constexpr size_t kClipboardMaxPathChars = 260;

// The formats of one clipboard; a format the clipboard does not hold is empty.
struct ClipboardFormats {
    std::optional<std::string> uriList;
    std::optional<std::string> gnomeCopiedFiles;
    std::optional<std::string> kdeCutSelection;
    std::optional<std::string> dropEffect;
};

struct ClipboardFiles {
    int effect = 0;                  // 0 nothing to paste, 1 copy, 2 move
    std::vector<std::string> paths;  // local paths (file-system bytes)
};

// One local file, copied (copy) or cut: every format above.
ClipboardFormats EncodeClipboardFile(const std::string& localPath, bool copy);

// The local path of a "file:" URI (host empty or "localhost"), percent
// escapes decoded; none for other URIs, NULs or a relative path.
std::optional<std::string> LocalPathFromUri(std::string_view uri);
std::string UriFromLocalPath(std::string_view path);

// The suffix after the last '.' of the file name, upper-cased (ASCII).
std::string UpperSuffix(std::string_view path);

// The files of the clipboard that can be pasted: local, regular files
// (isRegularFile decides; the file system by default) whose upper-cased
// suffix is one of suffixes, of at most 260 characters. effect: the drop
// effect word when present (bit 2 move, else bit 1 copy, else nothing), a
// desktop's cut mark, else copy; 0 when no path qualifies.
ClipboardFiles DecodeClipboardFiles(const ClipboardFormats& formats, const std::vector<std::string>& suffixes,
                                    const std::function<bool(const std::string&)>& isRegularFile = {});

}  // namespace sparvik
