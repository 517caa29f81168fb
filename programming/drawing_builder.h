// The one gate through which drawing geometry from outside (DXF and DAT
// files, the CAD exchange file) enters the program. Every reader calls the
// operations below in file order; the builder reduces what it receives to
// lines, arcs and full circles and appends them to the element set it was
// given. Values no drawing can hold (not finite, beyond a kilometre of
// kilometres, radii too small to cut) are dropped here, and every loop that
// outside numbers steer is bounded, so a hostile file costs bounded time
// and memory.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <stop_token>
#include <vector>

#include "core/entity_data.h"
#include "core/geometry.h"
#include "core/path_element.h"

namespace sparvik {

class CSystemInfo;

// The three settings of the system settings dialog that shape an import.
struct DrawingImportSettings {
    uint32_t arcConvertRadius = 10;  // metres: arcs at least this large become chords
    uint32_t segmentLength = 10;     // mm: chord length of that conversion
    bool noDrawingColours = false;   // every element gets colour index 0
    static DrawingImportSettings From(const CSystemInfo& system);
};

// The knots and control points of one spline, and what its evaluation needs.
struct SplineData {
    std::vector<double> knots;
    std::vector<Point3> controlPoints;  // z is always 0
    int degree = 0;                     // K - n - 1, set by Check

    // Degree 1..kMaxSplineDegree from the counts, non-decreasing finite
    // knots and at least degree + 1 control points; false otherwise.
    bool Check();
    // The point at parameter t: the first span from the degree upwards that
    // holds t, evaluated by de Boor; (0, 0) when no span holds t.
    Point3 SplinePoint(double t) const;
    // The de Boor triangle of span i at t, level by level. Each entry is the
    // value the textbook recursion computes with the same operations, so
    // the result is bit for bit the recursion's at 2 p^2 instead of 2^p cost.
    Point3 DeBoor(int span, double t) const;
    double DeBoorAlpha(int r, int j, double t) const;
};

class DrawingBuilder {
public:
    static constexpr double kMaxCoordinate = 1e9;   // mm; beyond it a value is damage, not a drawing
    static constexpr double kMinRadius = 0.001;     // mm
    static constexpr double kMinLineLength = 0.001; // mm
    static constexpr double kStraightBulge = 1e-9;  // below it 1 - cos(4 atan b) is no longer computable
    static constexpr int kMaxArcChords = 100000;
    static constexpr int kMaxEllipseArcs = 100000;
    static constexpr int kMaxSplineDegree = 10;
    static constexpr size_t kMaxSplineSamples = 1000000;
    static constexpr size_t kMaxSplineEvaluations = 5000000;  // per spline
    static constexpr size_t kMaxElements = 2000000;
    // Chords of all the arcs one import splits (at or beyond the conversion
    // radius): beyond it the drawing is refused as too large.
    static constexpr size_t kMaxChordsTotal = 200000;
    static constexpr double kSplineTolerance = 0.0005;

    // target receives the elements; an import starts it empty.
    DrawingBuilder(CEntityData& target, const DrawingImportSettings& settings);

    // Cancellation: long loops look at it and the builder stops.
    void SetStopToken(std::stop_token stop) { m_stop = std::move(stop); }

    void AddLine(const Point3& a, const Point3& b, int colour);
    // Angles in degrees, counter-clockwise from a1Deg to a2Deg.
    void AddArc(const Point3& centre, double radius, double a1Deg, double a2Deg, int colour);
    void AddCircle(const Point3& centre, double radius, int colour);
    // majorAxis is relative to the centre; a negative ratio is a mirrored
    // ellipse, traversed clockwise. Parameters in radians.
    void AddEllipse(const Point3& centre, const Point3& majorAxis, double ratio, double t1, double t2, int colour);
    void AddPolyline(int flags);  // bit 0 closed
    void AddVertex(const Point3& p, double bulge, int colour);
    void AddSpline();
    void AddControlPoint(const Point3& p);
    void AddKnot(double k);
    // Closes a closed polyline or evaluates the spline.
    void EndEntity(int colour);

    // The import grew past kMaxElements (or was cancelled): the caller keeps
    // nothing of it.
    bool Overflowed() const { return m_overflow; }
    // It overflowed because its large arcs needed more than kMaxChordsTotal chords.
    bool ChordsOverBudget() const { return m_chordsOverBudget; }
    // Looks at the stop token now; true when the builder takes nothing more.
    bool PollStop() {
        if (m_stop.stop_requested()) m_stopped = true;
        return Halted();
    }
    bool Stopped() const { return m_stopped; }

    const DrawingImportSettings& Settings() const { return m_settings; }
    // Tests lower the element limit to see its effect without two million elements.
    void SetElementLimit(size_t limit) { m_elementLimit = limit; }

private:
    enum class EntityMode { None, Polyline, Spline };
    enum class PolyState { Never, Open, Ended };

    bool Halted() const { return m_overflow || m_stopped; }
    bool CheckStop();
    uint8_t ColourIndex(int colour) const;
    double ConvertRadius() const;
    // Appends e and extends the extents by it (the four sides by the
    // element's own rule unless given).
    void Append(const PathElement& e);
    void AppendWithSides(const PathElement& e, bool maxX, bool minX, bool maxY, bool minY);
    // A line of at least kMinLineLength, else nothing.
    void AppendLine(const Point3& a, const Point3& b, uint8_t colour);
    // An arc of an outside radius is appended or, at the conversion radius
    // and beyond, replaced by chords.
    void AppendArcOrChords(const PathElement& arc);
    void AppendChords(const PathElement& arc);
    // An ellipse too flat to have arcs, as the line of its major axis it
    // covers from parameter t1 to t2 (E gives its points, a its semi-axis).
    void AppendFlatEllipse(const std::function<Point3(double)>& E, double a, double t1, double t2, int colour);
    void AppendBulgeSegment(const Point3& from, const Point3& to, double bulge, int colour);
    void VertexSegment(const Point3& p, double bulge, int colour);
    void EvaluateSpline(int colour);
    bool SampleSpline(const SplineData& s, std::vector<Point3>& points);
    void FitSplineArcs(const std::vector<Point3>& points, uint8_t colour);
    double PointRunLength(const std::vector<Point3>& points, size_t first, size_t count) const;
    void EmitPointRun(const std::vector<Point3>& points, size_t first, size_t count, uint8_t colour);
    void CompleteArc(PathElement& arc) const;

    CEntityData& m_target;
    DrawingImportSettings m_settings;
    GeomTolerance m_tol;  // tolerance mode 0, the import's
    std::stop_token m_stop;
    size_t m_elementLimit = kMaxElements;
    bool m_overflow = false;
    bool m_chordsOverBudget = false;
    size_t m_chordBudget = kMaxChordsTotal;
    bool m_stopped = false;
    unsigned m_stopProbe = 0;

    // Polyline state.
    int m_vertexCount = 0;
    int m_polyFlags = 0;
    PolyState m_polyState = PolyState::Never;
    double m_lastBulge = 0.0;
    EntityMode m_entityMode = EntityMode::None;
    Point3 m_firstVertex{};
    Point3 m_prevVertex{};

    // Spline state.
    SplineData m_spline;
    bool m_splineDamaged = false;
};

}  // namespace sparvik
