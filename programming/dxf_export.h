// Writing the drawing as a DXF file through dxflib's writer.
#pragma once

#include <filesystem>
#include <string>

#include "core/entity_data.h"
#include "platform/paths.h"

namespace sparvik {

// What the user is told when the file cannot be written (title "出错").
inline constexpr const char* kDxfExportFailedText = "Cannot open file DXF                for writing.";

// Writes every line, arc and full circle of the drawing on layer "0"
// (AutoCAD 2000 format). The file is written under a temporary name beside
// the target and renamed over it only once it is complete, so a failed
// export leaves any old file as it was. distTol is the canvas's distance
// tolerance: an arc that falls short of a full turn by less than it (over
// the radius) is written as a circle. False when the file could not be
// written; why (when given) says whether the file or its folder was
// write-protected. An existing file keeps its mode and owner.
bool ExportDxf(const CEntityData& drawing, double distTol, const std::filesystem::path& path,
               SaveRefusal* why = nullptr);

}  // namespace sparvik
