// The axis widget's arithmetic: the rotation of a view-angle triple, where
// the three axes show, which axis a drag turns, how far, and the 25
// standard views of its menu.
#pragma once

#include <array>
#include <string>

#include "core/view_transform.h"

namespace sparvik {

using Matrix3 = std::array<double, 9>;  // row-major
using Vec3 = std::array<double, 3>;

// Rx(a) · Ry(b) · Rz(c).
Matrix3 TriadMatrix(const ViewAngles& a);
// The unit axes scaled to 24 and turned by the matrix: X, Y, Z ends.
std::array<Vec3, 3> TriadAxisEnds(const Matrix3& m);

struct TriadView {
    int command;
    const char* text;  // UTF-8
    ViewAngles angles;
    bool separatorAfter;
};
// The rows of menu 167 in order.
const std::array<TriadView, 25>& TriadViews();
// The view command's angles; false for a command that is not one.
bool TriadViewAngles(int command, ViewAngles& out);
// The first row whose triple equals the angles exactly, -1 none.
int TriadCheckedRow(const ViewAngles& a);
// Double click: the front view from the isometric one, else the isometric view.
int TriadDoubleClickCommand(const ViewAngles& a);

inline constexpr int kTriadFrontView = 32812;
inline constexpr int kTriadIsometricView = 32809;

// The drag decision after the cursor moved more than 5 pixels: which axis
// (-1 none, 0 X, 1 Y, 2 Z) a drag along the vector turns. axisAngle and
// dragAngle keep their values for axes too short to have a direction.
struct TriadDrag {
    int axis = -1;
    Vec3 axisAngle{};
    Vec3 dragAngle{};
    double dragX = 0.0, dragY = 0.0;
};
void DecideTriadDrag(const std::array<Vec3, 3>& ends, double dx, double dy, TriadDrag& drag);
// One mouse move of (mx, my) pixels (widget coordinates, y up) while an axis
// is turned: the angle of that axis changes by 0.05 rad a pixel.
void ApplyTriadMove(const TriadDrag& drag, double mx, double my, ViewAngles& angles);

}  // namespace sparvik
