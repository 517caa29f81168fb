/*
 * Turns view angles into the picture of three axes and mouse drags back into view angles.
 * TriadMatrix and TriadAxisEnds give the axis ends, DecideTriadDrag picks from them the axis to
 * turn, and ApplyTriadMove then changes that axis's angle for each mouse move. The decision is
 * kept in the caller's TriadDrag, so it must be made before the first move is applied. The table
 * of standard views serves the menu commands, the check mark and the double click; nothing here
 * keeps state between calls.
 */
#include "control/axis_triad_model.h"

#include <cmath>
#include <numbers>

namespace sparvik {

namespace {
constexpr double kPi = std::numbers::pi;
constexpr double D(double degrees) { return degrees * kPi / 180.0; }

Matrix3 Mul(const Matrix3& a, const Matrix3& b) {
    Matrix3 r{};
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) r[i * 3 + j] = a[i * 3] * b[j] + a[i * 3 + 1] * b[3 + j] + a[i * 3 + 2] * b[6 + j];
    return r;
}

// Polar angle in [0, 2 pi).
double Polar(double x, double y) {
    double a = std::atan2(y, x);
    if (a < 0.0) a += 2 * kPi;
    // A tiny negative angle plus 2 pi can round to exactly 2 pi, which this folds back to 0.
    if (a >= 2 * kPi) a -= 2 * kPi;
    return a;
}
}  // namespace

Matrix3 TriadMatrix(const ViewAngles& v) {
    const double ca = std::cos(v.x), sa = std::sin(v.x), cb = std::cos(v.y), sb = std::sin(v.y), cc = std::cos(v.z),
                 sc = std::sin(v.z);
    const Matrix3 rx{1, 0, 0, 0, ca, -sa, 0, sa, ca};
    const Matrix3 ry{cb, 0, sb, 0, 1, 0, -sb, 0, cb};
    const Matrix3 rz{cc, -sc, 0, sc, cc, 0, 0, 0, 1};
    // Applied to a column vector, the product turns about Z first, then Y, then X.
    return Mul(Mul(rx, ry), rz);
}

// Column k of the matrix is the image of unit axis k, so no multiplication by a vector is needed.
// With all angles 0 the ends are (24,0,0), (0,24,0) and (0,0,24).
std::array<Vec3, 3> TriadAxisEnds(const Matrix3& m) {
    std::array<Vec3, 3> e{};
    for (int axis = 0; axis < 3; ++axis)
        for (int row = 0; row < 3; ++row) e[axis][row] = m[row * 3 + axis] * 24.0;
    return e;
}

// Row 0 must stay the isometric view, since TriadDoubleClickCommand reads it by position. The
// commands are not in numeric order, so a view is found by searching.
const std::array<TriadView, 25>& TriadViews() {
    static const std::array<TriadView, 25> rows{{
        {32809, "等轴测三维视图", {D(-60), D(0), D(-45)}, true},
        {32812, "正视图(XY/G17)", {D(0), D(0), D(0)}, false},
        {32811, "俯视图(XZ/G18)", {D(90), D(0), D(0)}, false},
        {32816, "左视图(YZ/G19)", {D(0), D(90), D(0)}, true},
        {32818, "后视图(XY)", {D(0), D(180), D(0)}, false},
        {32819, "仰视图(XZ)", {D(-90), D(0), D(0)}, false},
        {32820, "右视图(YZ)", {D(0), D(-90), D(0)}, true},
        {32815, "正视图(旋转90度)", {D(0), D(0), D(-90)}, false},
        {32822, "正视图(旋转180度)", {D(0), D(0), D(-180)}, false},
        {32821, "正视图(旋转270度)", {D(0), D(0), D(-270)}, true},
        {32824, "俯视图(旋转90度)", {D(90), D(-90), D(0)}, false},
        {32825, "俯视图(旋转180度)", {D(90), D(-180), D(0)}, false},
        {32826, "俯视图(旋转270度)", {D(90), D(-270), D(0)}, true},
        {32830, "左视图(旋转90度)", {D(90), D(0), D(-90)}, false},
        {32831, "左视图(旋转180度)", {D(180), D(-90), D(0)}, false},
        {32832, "左视图(旋转270度)", {D(270), D(0), D(90)}, true},
        {32823, "后视图(旋转90度)", {D(0), D(180), D(90)}, false},
        {32814, "后视图(旋转180度)", {D(0), D(180), D(180)}, false},
        {32817, "后视图(旋转270度)", {D(0), D(180), D(270)}, true},
        {32827, "仰视图(旋转90度)", {D(-90), D(90), D(0)}, false},
        {32828, "仰视图(旋转180度)", {D(-90), D(180), D(0)}, false},
        {32829, "仰视图(旋转270度)", {D(-90), D(270), D(0)}, true},
        {32833, "右视图(旋转90度)", {D(-90), D(0), D(-90)}, false},
        {32834, "右视图(旋转180度)", {D(-180), D(90), D(0)}, false},
        {32835, "右视图(旋转270度)", {D(-270), D(0), D(90)}, false},
    }};
    return rows;
}

bool TriadViewAngles(int command, ViewAngles& out) {
    for (const TriadView& v : TriadViews())
        if (v.command == command) {
            out = v.angles;
            return true;
        }
    return false;
}

// Exact comparison works for angles copied from the table. An equivalent turn does not match: Z at
// +90 degrees looks like the row with -270 but yields -1.
int TriadCheckedRow(const ViewAngles& a) {
    const auto& rows = TriadViews();
    for (size_t i = 0; i < rows.size(); ++i)
        if (rows[i].angles.x == a.x && rows[i].angles.y == a.y && rows[i].angles.z == a.z) return static_cast<int>(i);
    return -1;
}

int TriadDoubleClickCommand(const ViewAngles& a) {
    const ViewAngles iso = TriadViews()[0].angles;
    return a.x == iso.x && a.y == iso.y && a.z == iso.z ? kTriadFrontView : kTriadIsometricView;
}

// Chooses the axis whose picture is closest to perpendicular to the drag. In the front view a drag
// of (0,10) is at 90 degrees to X and 0 to Y, so X is turned.
void DecideTriadDrag(const std::array<Vec3, 3>& ends, double dx, double dy, TriadDrag& drag) {
    drag.dragX = dx;
    drag.dragY = dy;
    const double phi = Polar(dx, dy);
    bool shown[3] = {true, true, true};
    for (int i = 0; i < 3; ++i) {
        const double x = ends[i][0], y = ends[i][1];
        // An axis drawn 6 units long or less counts as seen end-on. Its drag angle of 0 gives the
        // largest possible distance from perpendicular, so it cannot win below.
        if (x * x + y * y <= 36.0) {
            drag.dragAngle[i] = 0.0;
            shown[i] = false;
            continue;
        }
        const double theta = Polar(x, y);
        double r = phi - theta;
        // Brings the difference into -pi..pi: a drag at 350 degrees against an axis at 10 gives
        // -20, not 340.
        if (r > kPi) r -= 2 * kPi;
        if (r < -kPi) r += 2 * kPi;
        drag.axisAngle[i] = theta;
        drag.dragAngle[i] = r;
    }
    bool eligible[3] = {true, true, true};
    constexpr double kTwoDegrees = 0.03490658503988659;
    const int pairs[3][2] = {{0, 1}, {0, 2}, {1, 2}};
    for (const auto& p : pairs) {
        // An axis seen end-on has no direction of its own to be confused
        // with: its kept direction from an earlier view must not hide one
        // that shows.
        if (!shown[p[0]] || !shown[p[1]]) continue;
        if (std::abs(drag.axisAngle[p[0]] - drag.axisAngle[p[1]]) < kTwoDegrees) {
            // Of two axes drawn on top of each other, the one whose end has the smaller Z drops
            // out; on a tie it is the first of the pair.
            const int loser = ends[p[1]][2] < ends[p[0]][2] ? p[1] : p[0];
            eligible[loser] = false;
        }
    }
    double d[3];
    for (int i = 0; i < 3; ++i) d[i] = std::abs(std::abs(drag.dragAngle[i]) - kPi / 2);
    // The comparisons are strict, so a tie for the smallest distance turns nothing: a drag of
    // (10,10) in the front view is 45 degrees from both X and Y and gives -1.
    if (eligible[0] && d[0] < d[1] && d[0] < d[2])
        drag.axis = 0;
    else if (eligible[1] && d[1] < d[2] && d[1] < d[0])
        drag.axis = 1;
    else if (eligible[2] && d[2] < d[0] && d[2] < d[1])
        drag.axis = 2;
    else
        drag.axis = -1;
}

void ApplyTriadMove(const TriadDrag& drag, double mx, double my, ViewAngles& angles) {
    if (drag.axis < 0 || drag.axis > 2) return;
    double amount = std::sqrt(mx * mx + my * my) * 0.05;
    // A move counts as backwards as soon as one component opposes the drag vector. After a drag of
    // (0,10) about X, a move of (0,4) adds 0.2 rad and (0,-4) takes it away.
    if (mx * drag.dragX < 0 || my * drag.dragY < 0) amount = -amount;
    double* a = drag.axis == 0 ? &angles.x : drag.axis == 1 ? &angles.y : &angles.z;
    *a += drag.dragAngle[drag.axis] > 0 ? amount : -amount;
    // Wraps only beyond a full turn, so table angles such as -270 degrees stay as they are.
    if (*a > 2 * kPi)
        *a -= 2 * kPi;
    else if (*a < -2 * kPi)
        *a += 2 * kPi;
}

}  // namespace sparvik
