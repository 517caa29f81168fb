// Window captions that name the device's own process library file in
// square brackets.
#pragma once

#include <string>

namespace sparvik {

class CDeviceInfo;

// While the device uses a library file of its own, appends "[name]" or
// replaces the bracketed part with it; otherwise drops a bracketed part.
// The name is the path after its last '/' or '\'. CP936 text.
void UpdateLibraryCaption(const CDeviceInfo& device, std::string& caption);

}  // namespace sparvik
