// Writing the CAD exchange file on the plug-in's side: the header line, the
// four record kinds the plug-in writes (line, arc, circle, ellipse) with
// every number as "%.10f", and the file put in place in one rename.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace sparvik::tledm {

inline constexpr const char* kExchangeName = "exh.tlexh";

// A UTF-8 literal in code page 936. The plug-in's own converter: the
// program's keeps a converter per thread, and a thread-local object with a
// destructor pins a shared library so the host can no longer unload it.
std::string HostText(const char8_t* utf8);

// The header line: the part of documentPath after its last '\' or '/'
// (all of it without one) in double quotes, or "未知文档.exb" for an empty
// path; then CR LF.
std::string ExchangeHeader(std::string_view documentPath);

// Each appends one record with CR LF. A record with a value that is not
// finite is not written (false).
bool AppendLineRecord(std::string& out, double x1, double y1, double x2, double y2);
bool AppendArcRecord(std::string& out, double cx, double cy, double r, double a1Deg, double a2Deg);
bool AppendCircleRecord(std::string& out, double cx, double cy, double r);
bool AppendEllipseRecord(std::string& out, double cx, double cy, double mx, double my, double ratio, double p1,
                         double p2);

// The polar angle of (dx, dy) in radians in [0, 2 pi); a negative angle
// above -1e-8 comes back unchanged. (0, 0) has no angle.
double PolarAngle(double dy, double dx);

// Writes text to a temporary name in folder (not ending in ".tlexh", so a
// watcher never takes it) and renames it over folder/exh.tlexh. On failure
// the temporary file is gone and the old exchange file is unchanged.
bool WriteExchangeFile(const std::filesystem::path& folder, std::string_view text);

}  // namespace sparvik::tledm
