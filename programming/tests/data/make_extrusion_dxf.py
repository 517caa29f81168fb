#!/usr/bin/python3
"""Writes one DXF per entity kind, each entity carrying the extrusion
(0, 0, -1), and beside it the world-coordinate points of that entity as
ezdxf sees it (its own OCS handling, not ours): extrusion/<kind>.dxf and
extrusion/<kind>.pts ("x y" per line, in path order).

Run with Debian's python3-ezdxf: /usr/bin/python3 make_extrusion_dxf.py
"""
import os

import ezdxf
from ezdxf import path

DOWN = (0, 0, -1)
HERE = os.path.join(os.path.dirname(os.path.abspath(__file__)), "extrusion")


def build(kind, msp):
    a = {"extrusion": DOWN}
    if kind == "LINE":
        return msp.add_line((1, 2), (7, 3), dxfattribs=a)
    if kind == "ARC":
        return msp.add_arc((10, 5), 2, 20, 110, dxfattribs=a)
    if kind == "CIRCLE":
        return msp.add_circle((3, 4), 1.5, dxfattribs=a)
    if kind == "ELLIPSE":
        # Centre and major axis in world coordinates; a quarter from 0.3 rad.
        return msp.add_ellipse((2, 1), major_axis=(4, 1, 0), ratio=0.5, start_param=0.3, end_param=2.0,
                               dxfattribs=a)
    if kind == "LWPOLYLINE":
        return msp.add_lwpolyline([(1, 0, 0, 0, 0.4), (6, 0, 0, 0, 0), (6, 3, 0, 0, -0.3), (2, 4, 0, 0, 0)],
                                  format="xyseb", dxfattribs=a)
    if kind == "POLYLINE2D":
        p = msp.add_polyline2d([(1, 1), (5, 1), (5, 4)], dxfattribs=a)
        p.vertices[0].dxf.bulge = 0.5
        return p
    if kind == "SPLINE":
        s = msp.add_spline(fit_points=None, degree=3, dxfattribs=a)
        s.control_points = [(0, 0, 0), (2, 3, 0), (5, -1, 0), (8, 2, 0)]
        s.knots = [0, 0, 0, 0, 1, 1, 1, 1]
        return s
    raise ValueError(kind)


def main():
    os.makedirs(HERE, exist_ok=True)
    for kind in ("LINE", "ARC", "CIRCLE", "ELLIPSE", "LWPOLYLINE", "POLYLINE2D", "SPLINE"):
        doc = ezdxf.new("R2000")
        e = build(kind, doc.modelspace())
        doc.saveas(os.path.join(HERE, kind.lower() + ".dxf"))
        points = list(path.make_path(e).flattening(0.0005))
        with open(os.path.join(HERE, kind.lower() + ".pts"), "w", encoding="ascii") as f:
            for p in points:
                f.write(f"{p.x:.9f} {p.y:.9f}\n")


if __name__ == "__main__":
    main()
