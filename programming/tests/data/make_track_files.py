#!/usr/bin/env python3
"""Writes the track-file fixtures of the older versions, byte by byte from
the layout tables, without any of the station's own code: the reader's
tests then check the station against an encoder that shares nothing with it.

Run from this folder: python3 make_track_files.py
"""
import struct

MAGIC = 0x689170A8


def header(version, *, mode_byte=0, cut_mode=0, dialect=2, drawing_count=0, n=0, taper=1.5):
    b = struct.pack('<II', MAGIC, version)
    b += struct.pack('<ff', 0.5, 0.125)            # corner radius R, offset F
    b += struct.pack('<dd', 123.25, 100.5)         # total, priced length
    b += struct.pack('<fff', 0.18, 40.0, taper)    # wire, thickness, taper
    b += struct.pack('<dd', 7.25, 8.5)             # spare values
    b += struct.pack('<BBi', dialect, cut_mode, 3)  # dialect, cut mode, jumps
    b += struct.pack('<BBBB', mode_byte, 1, 0x34, 0x56)
    b += struct.pack('<ii', drawing_count, n)
    assert len(b) == 8 + 70
    return b


ATTR = bytes(range(0xA0, 0xC0))  # 32 attribute bytes of a line


def line_carries(version, seg, bits):
    return (version >= 105 and seg == 1) or (version >= 106 and bits == 1) or (version >= 107 and seg != 0)


def track_line(version, sx, sy, ex, ey, length, bits, src, side, seg, has_seg):
    b = struct.pack('<B5dBiB', 1, sx, sy, ex, ey, length, bits, src, side)
    if has_seg:
        b += struct.pack('<B', seg)
    if line_carries(version, seg if has_seg else 0, bits):
        b += ATTR
    return b


def track_arc(kind, sx, sy, ex, ey, length, bits, src, cx, cy, r, a0, sweep, side, seg, has_seg):
    b = struct.pack('<B5dBi5dB', kind, sx, sy, ex, ey, length, bits, src, cx, cy, r, a0, sweep, side)
    if has_seg:
        b += struct.pack('<B', seg)
    return b


def track_other(kind, values, bits, plane, src, side, seg, has_seg):
    assert len(values) == 11
    b = struct.pack('<B11dBBiB', kind, *values, bits, plane, src, side)
    if has_seg:
        b += struct.pack('<B', seg)
    return b


def drawing_line(version, sx, sy, ex, ey, bits, src, seg, colour):
    b = struct.pack('<B5dBi', 1, sx, sy, ex, ey, abs(ex - sx) + abs(ey - sy), bits, src)
    if version >= 105:
        b += struct.pack('<B', seg)
    if version >= 108:
        b += struct.pack('<B', colour)
    return b


def drawing_arc(version, kind, cx, cy, r, a0, sweep, seg, colour):
    b = struct.pack('<B5dBi5d', kind, cx + r, cy, cx + r, cy, r * abs(sweep), 0, -2, cx, cy, r, a0, sweep)
    if version >= 105:
        b += struct.pack('<B', seg)
    if version >= 108:
        b += struct.pack('<B', colour)
    return b


def counted(records):
    return struct.pack('<i', len(records)) + b''.join(records)


def obsolete(k):
    return struct.pack('<i', k) + b''.join(struct.pack('<ddiii', 1.0 * i, 2.0, i, 0, 0) for i in range(k))


MARK = list(float(i) for i in range(11))


def drawing(version):
    return [drawing_line(version, 0, 0, 10, 0, 0, -2, 255 if version >= 105 else 0, 3),
            drawing_line(version, 10, 0, 10, 10, 0, -2, 0, 5),
            drawing_arc(version, 3, 5, 5, 2, 0, 6.283185307179586, 0, 7)]


def v100():
    v = 100
    a = [track_line(v, -5, 0, 0, 0, 5, 1, -1, 0, 0, False),        # first lead line: dropped
         track_line(v, 0, 0, 10, 0, 10, 5, 0, 1, 0, False),
         track_line(v, 10, 0, 10, 5, 5, 1, -1, 0, 0, False),       # inner lead line: jump
         track_line(v, 10, 5, 10, 5.0005, 0.0005, 1, -1, 0, 0, False),  # too short: dropped
         track_arc(2, 10, 5, 10, 5, 6.28, 5, 2, 8, 5, 2, 0, 6.28, 1, 0, False),
         track_other(5, MARK, 0, 0, -1, 0, 0, False),              # pause: marks the arc
         track_line(v, 10, 5, 15, 5, 5, 1, -1, 0, 0, False)]       # last lead line: dropped
    b = [track_line(v, 0, 0, 9, 0, 9, 5, 1, 2, 4, True),
         track_other(5, MARK, 0, 0, -1, 0, 0, True)]               # kind 5 stays in track B
    return header(v, mode_byte=0, drawing_count=3, n=len(a)) + b''.join(a) + counted(b) + counted(drawing(v)) + obsolete(2)


def v102():
    v = 102
    a = [track_line(v, -5, 0, 0, 0, 5, 1, -1, 0, 0, False),        # rapid to the start: 7
         track_line(v, 0, 0, 10, 0, 10, 5, 0, 1, 0, False),
         track_other(5, MARK, 0, 0, -1, 0, 0, False),              # pause: the line gets 5
         track_line(v, 10, 0, 10, 5, 5, 1, -1, 0, 0, False),       # inner lead line: 0
         track_arc(2, 10, 5, 10, 5, 6.28, 5, 9, 8, 5, 2, 0, 6.28, 1, 0, False),  # id 9: beyond the drawing
         track_line(v, 10, 5, 15, 5, 5, 1, -1, 0, 0, False)]       # rapid from the end: 8
    b = [track_line(v, 0, 0, 9, 0, 9, 0, -1, 0, 4, True),
         track_line(v, 9, 0, 9, 9, 9, 0, -1, 0, 7, True)]
    return header(v, mode_byte=4, cut_mode=1, drawing_count=3, n=len(a)) + b''.join(a) + counted(b) + counted(drawing(v)) + obsolete(1)


def v104():
    v = 104
    param = [0.0] * 11
    param[5] = 1.0  # centre x word: a value the record keeps, not a coordinate
    a = [track_line(v, -5, 0, 0, 0, 5, 1, -1, 0, 7, True),
         track_line(v, 0, 0, 10, 0, 10, 5, 1, 1, 1, True),          # lead-in: no attribute bytes before 105
         track_other(6, param, 0, 0, -1, 0, 0, True),
         track_line(v, 10, 0, 12, 0, 2, 0, -1, 0, 4, True),          # lead-out
         track_other(5, MARK, 0, 0, -1, 0, 0, True)]                # pause after a lead-out: 10
    b = []
    return header(v, mode_byte=3, cut_mode=0, drawing_count=3, n=len(a)) + b''.join(a) + counted(b) + counted(drawing(v))


def v107():
    v = 107
    a = [track_line(v, -5, 0, 0, 0, 5, 1, -1, 0, 7, True),          # lead line: attribute bytes
         track_line(v, 0, 0, 10, 0, 10, 5, 0, 1, 0, True),
         track_line(v, 10, 0, 12, 0, 2, 0, -1, 0, 4, True),          # lead-out: attribute bytes
         track_arc(3, 12, 0, 12, 0, 12.566, 5, 2, 10, 0, 2, 0, 6.283, 0, 0, True)]
    b = [track_line(v, 0, 0, 9, 0, 9, 5, 1, 2, 9, True)]
    return header(v, mode_byte=5, cut_mode=2, dialect=3, drawing_count=2, n=len(a), taper=1.0) + b''.join(a) + counted(b) + counted(drawing(v))


def v108():
    v = 108
    a = [track_line(v, -5, 0, 0, 0, 5, 1, -1, 0, 7, True),
         track_line(v, 0, 0, 10, 0, 10, 5, 0, 1, 0, True),
         track_arc(2, 10, 0, 10, 0, 6.28, 5, 2, 8, 0, 2, 0, -6.28, 2, 0, True)]
    b = [track_line(v, 0, 0, 9, 0, 9, 5, 1, 2, 0, True)]
    return header(v, mode_byte=1, drawing_count=3, n=len(a)) + b''.join(a) + counted(b) + counted(drawing(v))


for name, make in (('track_v100.qtk', v100), ('track_v102.qtk', v102), ('track_v104.qtk', v104),
                   ('track_v107.qtk', v107), ('track_v108.qtk', v108)):
    with open(name, 'wb') as f:
        f.write(make())
