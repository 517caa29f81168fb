// Reading DXF drawings: a pre-reader that refuses what the system's dxflib
// cannot read safely, dxflib itself, and the adapter between its creation
// interface and the drawing builder (layer colours, mirrored entities).
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include <dxflib/dl_creationadapter.h>

#include "programming/drawing_builder.h"

namespace sparvik {

// Why a drawing file gave no drawing.
enum class DrawingReadStatus {
    Ok,
    Unreadable,  // missing, not a regular file, too large or not readable
    NotDxf,      // text without a SECTION group
    Binary,      // binary DXF
    Refused,     // a line or count group dxflib cannot take
    TooLarge,    // more elements than a drawing may hold
    Cancelled,
    TooShort,    // a DAT file of 5 bytes or less
};

// dxflib (3.26) hangs on a line of 1,024 bytes or more, newline included,
// and allocates arrays from a few count groups before any item arrives.
inline constexpr size_t kDxfMaxLineBytes = 1024;

// Checks the whole text before dxflib sees any of it: Ok, Binary, NotDxf or
// Refused (a long line; a negative count, or one that the rest of the file
// cannot hold, in the groups LWPOLYLINE 90, SPLINE 72/73/74, LEADER 76; an
// ENTITIES section without its ENDSEC or a file without its EOF: a file cut
// off in the middle, which dxflib would read as a smaller drawing).
DrawingReadStatus PreReadDxf(std::string_view text);

// The layer colours of one reading, in file order; records of one name are
// all kept and the first one wins.
class DxfLayerColourTable {
public:
    // Records the layer with its colour as written (256 when absent):
    // 256 and 0 become 7, other values (off layers' negative ones too) stay.
    void Add(const std::string& name, int colour);
    // Exact, case-sensitive name; 7 when the file has no such layer (yet).
    int LookupLayerColour(const std::string& name) const;
    size_t Size() const { return m_records.size(); }

private:
    struct Record {
        std::string name;
        int colour;
    };
    std::vector<Record> m_records;
};

// dxflib's entity callbacks carry no colour; the adapter takes it (and the
// extrusion) from the attributes the library sets before each callback,
// resolves BYLAYER against the layer table and forwards to the builder.
// An extrusion pointing down (0, 0, -1) mirrors what is written in the
// entity's own plane (ARC, CIRCLE, LWPOLYLINE, 2D POLYLINE: x and the
// turning sense change sign); LINE, ELLIPSE and SPLINE are written in world
// coordinates, the extrusion giving only their normal, which turns an
// ellipse's parameter clockwise.
class DxfReaderAdapter : public DL_CreationAdapter {
public:
    explicit DxfReaderAdapter(DrawingBuilder& builder) : m_builder(builder) {}

    void addLayer(const DL_LayerData& data) override;
    void addLine(const DL_LineData& data) override;
    void addArc(const DL_ArcData& data) override;
    void addCircle(const DL_CircleData& data) override;
    void addEllipse(const DL_EllipseData& data) override;
    void addPolyline(const DL_PolylineData& data) override;
    void addVertex(const DL_VertexData& data) override;
    void addSpline(const DL_SplineData& data) override;
    void addControlPoint(const DL_ControlPointData& data) override;
    void addKnot(const DL_KnotData& data) override;
    void endEntity() override;

    const DxfLayerColourTable& Layers() const { return m_layers; }

private:
    int EntityColour() const;
    bool Mirrored() const;

    DrawingBuilder& m_builder;
    DxfLayerColourTable m_layers;
    bool m_polylineMirrored = false;  // the open polyline's vertices lie in a downward plane
};

// Pre-reader, dxflib and adapter over a text in memory. The builder's stop
// token also ends dxflib's reading.
DrawingReadStatus ReadDxfText(std::string_view text, DrawingBuilder& builder);

// dxflib's reading alone over the same bytes, with an empty creation
// interface: what the import costs without our work.
void ParseDxfBare(std::string_view text);

}  // namespace sparvik
