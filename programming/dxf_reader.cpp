#include "programming/dxf_reader.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <exception>
#include <functional>
#include <istream>
#include <streambuf>

#include <dxflib/dl_dxf.h>

namespace sparvik {

namespace {

// ---- the text as dxflib splits it -------------------------------------------

// A line as dxflib's reader keeps it: up to the first NUL byte.
std::string_view UpToNul(std::string_view line) {
    const size_t nul = line.find('\0');
    return nul == std::string_view::npos ? line : line.substr(0, nul);
}

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// Value lines are compared with every blank around them removed: this
// matches at least whatever dxflib matches, so the checks below never miss
// an entity that dxflib would take.
std::string_view Trim(std::string_view s) {
    while (!s.empty() && IsBlank(s.front())) s.remove_prefix(1);
    while (!s.empty() && IsBlank(s.back())) s.remove_suffix(1);
    return s;
}

// strtol in base 10 on a C string, then narrowed to int as dxflib's toInt
// narrows it (group codes and counts alike).
int DxfToInt(std::string_view s) {
    size_t i = 0;
    while (i < s.size() && (s[i] == ' ' || (s[i] >= '\t' && s[i] <= '\r'))) ++i;
    bool negative = false;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) negative = s[i++] == '-';
    long v = 0;
    bool overflow = false;
    for (; i < s.size() && s[i] >= '0' && s[i] <= '9'; ++i) {
        const int digit = s[i] - '0';
        if (!overflow) {
            if (v > (LONG_MAX - digit) / 10) overflow = true;
            else v = v * 10 + digit;
        }
    }
    if (overflow) v = negative ? LONG_MIN : LONG_MAX;
    else if (negative) v = -v;
    return static_cast<int>(v);
}

// Bytes the smallest complete item of a counted list takes in a file: a
// vertex, control point or leader vertex needs its 10 and 20 groups, a
// knot its 40 group.
size_t MinItemBytes(std::string_view entity, unsigned code) {
    if (entity == "SPLINE" && code == 72) return 5;
    return 10;
}

bool IsCountGroup(std::string_view entity, unsigned code) {
    if (entity == "LWPOLYLINE") return code == 90;
    if (entity == "SPLINE") return code == 72 || code == 73 || code == 74;
    if (entity == "LEADER") return code == 76;
    return false;
}

// ---- a stream dxflib can read and we can stop ---------------------------------

// Serves the text in slices, so that a cancelled or overflowing import ends
// dxflib's reading at the next slice instead of after the whole file.
class SliceBuffer : public std::streambuf {
public:
    template <typename Halt>
    SliceBuffer(std::string_view text, Halt halt) : m_text(text), m_halt(halt) {
        Window(0);
    }

protected:
    int_type underflow() override {
        if (gptr() < egptr()) return traits_type::to_int_type(*gptr());
        const size_t pos = static_cast<size_t>(egptr() - Base());
        if (pos >= m_text.size() || (m_halt && m_halt())) return traits_type::eof();
        Window(pos);
        return traits_type::to_int_type(*gptr());
    }
    pos_type seekoff(off_type off, std::ios_base::seekdir dir, std::ios_base::openmode) override {
        off_type base = 0;
        if (dir == std::ios_base::cur) base = static_cast<off_type>(gptr() - Base());
        else if (dir == std::ios_base::end) base = static_cast<off_type>(m_text.size());
        return seekpos(pos_type(base + off), std::ios_base::in);
    }
    pos_type seekpos(pos_type pos, std::ios_base::openmode) override {
        const off_type p = pos;
        if (p < 0 || static_cast<size_t>(p) > m_text.size()) return pos_type(off_type(-1));
        Window(static_cast<size_t>(p));
        return pos;
    }

private:
    static constexpr size_t kSlice = 1 << 16;
    char* Base() const { return const_cast<char*>(m_text.data()); }
    void Window(size_t pos) {
        const size_t end = std::min(m_text.size(), pos + kSlice);
        setg(Base() + pos, Base() + pos, Base() + end);
    }
    std::string_view m_text;
    std::function<bool()> m_halt;
};

}  // namespace

DrawingReadStatus PreReadDxf(std::string_view text) {
    static constexpr std::string_view kBinary = "AutoCAD Binary DXF";
    if (text.substr(0, kBinary.size()) == kBinary) return DrawingReadStatus::Binary;

    bool sawSection = false;
    // A file cut off in the middle would read as a smaller drawing: the
    // ENTITIES section must end and so must the file.
    bool inEntities = false, entitiesOpen = false, sawEof = false, sectionName = false;
    std::string_view entity;
    unsigned code = 0;
    bool codeLine = true;
    size_t pos = 0;
    while (pos < text.size()) {
        size_t nl = text.find('\n', pos);
        const size_t next = nl == std::string_view::npos ? text.size() : nl + 1;
        const size_t bytes = next - pos + (nl == std::string_view::npos ? 1 : 0);
        if (bytes >= kDxfMaxLineBytes) return DrawingReadStatus::Refused;
        const std::string_view line = UpToNul(text.substr(pos, next - pos));
        pos = next;
        if (codeLine) {
            code = static_cast<unsigned>(DxfToInt(line));
        } else {
            const std::string_view value = Trim(line);
            if (code == 0) {
                entity = value;
                sectionName = false;
                if (value == "SECTION") sawSection = sectionName = true;
                if (value == "ENDSEC" && inEntities) inEntities = entitiesOpen = false;
                if (value == "EOF") sawEof = true;
            } else if (code == 2 && sectionName) {
                sectionName = false;
                if (value == "ENTITIES") inEntities = entitiesOpen = true;
            } else if (IsCountGroup(entity, code)) {
                const int count = DxfToInt(value);
                if (count < 0) return DrawingReadStatus::Refused;
                const size_t remaining = text.size() - pos;
                if (static_cast<size_t>(count) > remaining / MinItemBytes(entity, code))
                    return DrawingReadStatus::Refused;
            }
        }
        codeLine = !codeLine;
    }
    if (!sawSection) return DrawingReadStatus::NotDxf;
    return sawEof && !entitiesOpen ? DrawingReadStatus::Ok : DrawingReadStatus::Refused;
}

// ---- layer colours ------------------------------------------------------------

void DxfLayerColourTable::Add(const std::string& name, int colour) {
    if (colour == 256 || colour == 0) colour = 7;
    m_records.push_back({name, colour});
}

int DxfLayerColourTable::LookupLayerColour(const std::string& name) const {
    for (const Record& r : m_records)
        if (r.name == name) return r.colour;
    return 7;
}

// ---- the adapter --------------------------------------------------------------

int DxfReaderAdapter::EntityColour() const {
    const int colour = attributes.getColor();
    return colour == 256 ? m_layers.LookupLayerColour(attributes.getLayer()) : colour;
}

bool DxfReaderAdapter::Mirrored() const { return extrusion->getDirection()[2] < 0.0; }

void DxfReaderAdapter::addLayer(const DL_LayerData& data) { m_layers.Add(data.name, attributes.getColor()); }

// A LINE's points are world coordinates: its extrusion is only the
// direction of its thickness.
void DxfReaderAdapter::addLine(const DL_LineData& d) {
    m_builder.AddLine({d.x1, d.y1, d.z1}, {d.x2, d.y2, d.z2}, EntityColour());
}

void DxfReaderAdapter::addArc(const DL_ArcData& d) {
    double a1 = d.angle1, a2 = d.angle2, cx = d.cx;
    if (Mirrored()) {
        cx = -cx;
        a1 = 180.0 - d.angle2;
        a2 = 180.0 - d.angle1;
        if (a1 < 0.0) a1 += 360.0;
        if (a2 < 0.0) a2 += 360.0;
    }
    m_builder.AddArc({cx, d.cy, d.cz}, d.radius, a1, a2, EntityColour());
}

void DxfReaderAdapter::addCircle(const DL_CircleData& d) {
    const double cx = Mirrored() ? -d.cx : d.cx;
    m_builder.AddCircle({cx, d.cy, d.cz}, d.radius, EntityColour());
}

void DxfReaderAdapter::addEllipse(const DL_EllipseData& d) {
    const double ratio = Mirrored() ? -d.ratio : d.ratio;
    m_builder.AddEllipse({d.cx, d.cy, d.cz}, {d.mx, d.my, d.mz}, ratio, d.angle1, d.angle2, EntityColour());
}

// LWPOLYLINE and 2D POLYLINE vertices lie in the entity's own plane; 3D
// polylines (flag 8) and meshes (16, 64) are written in world coordinates.
// The old-style polyline's vertices are entities of their own with their
// own (default) extrusion, so the polyline's is kept for them.
void DxfReaderAdapter::addPolyline(const DL_PolylineData& d) {
    m_polylineMirrored = Mirrored() && (d.flags & (8 | 16 | 64)) == 0;
    m_builder.AddPolyline(d.flags);
}

void DxfReaderAdapter::addVertex(const DL_VertexData& d) {
    // Seen from above, a plane whose normal points down turns the other way:
    // x changes sign and so does the bulge.
    if (m_polylineMirrored)
        m_builder.AddVertex({-d.x, d.y, d.z}, -d.bulge, EntityColour());
    else
        m_builder.AddVertex({d.x, d.y, d.z}, d.bulge, EntityColour());
}

void DxfReaderAdapter::addSpline(const DL_SplineData&) { m_builder.AddSpline(); }

void DxfReaderAdapter::addControlPoint(const DL_ControlPointData& d) { m_builder.AddControlPoint({d.x, d.y, d.z}); }

void DxfReaderAdapter::addKnot(const DL_KnotData& d) { m_builder.AddKnot(d.k); }

void DxfReaderAdapter::endEntity() { m_builder.EndEntity(EntityColour()); }

// ---- reading --------------------------------------------------------------------

DrawingReadStatus ReadDxfText(std::string_view text, DrawingBuilder& builder) {
    const DrawingReadStatus checked = PreReadDxf(text);
    if (checked != DrawingReadStatus::Ok) return checked;
    DxfReaderAdapter adapter(builder);
    SliceBuffer buffer(text, [&builder] { return builder.PollStop(); });
    std::istream in(&buffer);
    try {
        DL_Dxf dxf;
        dxf.in(in, &adapter);
    } catch (const std::exception&) {
        return DrawingReadStatus::Refused;
    }
    if (builder.Overflowed()) return DrawingReadStatus::TooLarge;
    if (builder.PollStop()) return DrawingReadStatus::Cancelled;
    return DrawingReadStatus::Ok;
}

void ParseDxfBare(std::string_view text) {
    DL_CreationAdapter bare;
    SliceBuffer buffer(text, [] { return false; });
    std::istream in(&buffer);
    DL_Dxf dxf;
    dxf.in(in, &bare);
}

}  // namespace sparvik
