/*
 * Works backwards from the caption's end, so only a bracketed part that closes the text is
 * replaced or dropped; a caption ending in ']' without any '[' stays as it is.
 */
#include "programming/library_caption.h"

#include "config/device_info.h"

namespace sparvik {

void UpdateLibraryCaption(const CDeviceInfo& device, std::string& caption) {
    const std::string& path = device.m_strProcessLibPath;
    const size_t slash = path.find_last_of("/\\");
    const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    const bool own = device.m_bOwnProcessLib != 0;
    if (caption.empty() || caption.back() != ']') {
        if (own) caption += "[" + name + "]";
        return;
    }
    const size_t open = caption.rfind('[');
    if (open == std::string::npos) return;
    if (own) caption = caption.substr(0, open + 1) + name + "]";
    else caption.erase(open);
}

}  // namespace sparvik
