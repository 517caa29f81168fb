// The NC code line writers: one path element becomes one line of program
// text in the code dialect of the device. These are the only place where the
// dialects are defined; every program text the station produces is built from
// their output, so every byte here ends up on a machine.
//
// Dialects (the device's code type):
//   0 "3B"      micrometre counts, arc radius rounded with the rounding bias
//   1 "HF(3B)"  micrometre counts, end point corrected along the counting axis
//   2 "ISO(G)"  G-code, ";" line ends, I J relative to the arc start
//   3 "HF(G)"   G-code, U V (K L) for the upper profile, I J from the origin,
//               lead comments when the device cuts taper or special shapes
//   4           G-code, dialect 2 motion lines, dialect 3 pause and taper lines
// Any other value writes nothing.
//
// The writers return a line without its line break; the pause line and the
// program header already end in CR LF.
#pragma once

#include <cstdint>
#include <string>

#include "core/code_dialect.h"
#include "core/geometry.h"
#include "core/path_element.h"

namespace sparvik {


// What a line or arc writer reads besides the element and its running state:
// the dialect, the device's cutting mode (lead comments of dialect 3), the
// upper-profile flag (dialect 3) and the angle tolerance of the geometry
// settings.
struct LineWriterOptions {
    int dialect = kDialect3B;
    uint8_t cutKind = 0;  // the device's m_nCutKind
    bool upper = false;
    GeomTolerance tolerance{};
};

// Writes a line element. position is the running wire position: the 3B
// dialects advance it to the end point actually written (on whole
// micrometres), the ISO dialects leave it. Returns 0 when a 3B line rounds to
// zero counts: the element's kind then becomes 8, nothing is written and no
// line number is used; otherwise 1.
int FormatLineCode(PathElement& element, Point3& position, std::string& line, int32_t& lineCounter,
                   const Point3& origin, const LineWriterOptions& options);

// Writes an arc element. An arc of radius below 0.004 is written as a line
// from the current position to the arc's end; that substitute line carries
// the arc's segment kind and move flags. Returns what the substitute line
// writer returned (0: zero counts, nothing written), else 1.
int FormatArcCode(PathElement& element, Point3& position, std::string& line, int32_t& lineCounter,
                  const Point3& origin, const LineWriterOptions& options);

// The 3B count walk: from the start offsets (magnitudes, mm) in the quadrant
// of digit 1..4, along the circle of radius r in the arc's direction until
// the counted coordinate has travelled countLength; returns the end offsets
// from the centre in x and y, each rounded away from zero to whole
// micrometres with the rounding bias of the radius.
void Arc3BCount(double& x, double& y, double countLength, double radius, int quadrantDigit, bool countAlongX,
                bool counterClockwise);

// "N     : D", "N      M00;" or "N      M00", with CR LF; replaces line.
void FormatPause(std::string& line, int dialect);

// Replaces the text with the program's first line where the dialect has one
// (dialects 2 and 3); dialect 3 adds the height when zFlag > 0.
void FormatProgramHeader(std::string& text, int dialect, int8_t zFlag, float height);

// The process-parameter record (kind 6) and the taper record (kind 7) as one
// line each; neither is numbered. A taper angle that is not finite gives an
// empty line (no line at all in the program).
void FormatParamCode(const PathElement& element, std::string& line, int dialect);
void FormatTaperCode(const PathElement& element, std::string& line, int dialect);

}  // namespace sparvik
