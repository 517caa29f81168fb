// Copying and moving one program file for the paste command: never half a
// file under the target's name, and never another file replaced unasked.
#pragma once

#include <filesystem>
#include <string>

namespace sparvik {

// The name a copy takes in its own folder: "name - 副本.ext", then
// "name - 副本 (2).ext", (3) ... the first that does not exist.
std::string CopyNameInFolder(const std::filesystem::path& folder, const std::string& name);

// Copies (move false) or moves src to dst. The data goes to a temporary
// name beside dst first and is renamed over it; replace false refuses an
// existing dst (also one that appears meanwhile). A move within one file
// system is a rename. False, with a reason, when it failed; dst is then
// as it was.
bool TransferFile(const std::filesystem::path& src, const std::filesystem::path& dst, bool move, bool replace,
                  std::string& error);

}  // namespace sparvik
