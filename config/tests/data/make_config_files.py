#!/usr/bin/env python3
"""Writes the stored configuration file the configuration tests read.

The file is built here item by item from the stored layout, apart from the
C++ code, so the tests compare the program against an independent account
of the format. Its device records are the device fixtures of this folder.

  sysset_v244.dat  newest form: two layouts, each with one device record
                   (device_v244.bin and device_v244_mode2.bin), every
                   configuration item set to a value of its own

Run it from this folder: python3 make_config_files.py
"""
import struct
from pathlib import Path

HERE = Path(__file__).resolve().parent
MAGIC = 0x2099829C
SAVED_UNIX = 1797321600          # the save time, seconds since 1970 (UTC)
SAVED_TICK = 123456
FILETIME = (SAVED_UNIX + 11644473600) * 10_000_000


def string(b):
    if isinstance(b, str):
        b = b.encode("gbk")
    n = len(b)
    if n < 0xFF:
        head = struct.pack("<B", n)
    elif n < 0xFFFE:
        head = b"\xff" + struct.pack("<H", n)
    else:
        head = b"\xff\xff\xff" + struct.pack("<I", n)
    return head + b


def i32(*v):
    return struct.pack("<%di" % len(v), *v)


def f64(*v):
    return struct.pack("<%dd" % len(v), *v)


def strings(items):
    return i32(len(items)) + b"".join(string(s) for s in items)


def body():
    out = i32(125)                                   # 1
    out += string("r1")                              # 2
    out += i32(0, 3)                                 # 4, 5
    out += i32(0, 2, 0)                              # 6
    out += i32(*[i * 10 for i in range(24)])         # 7
    out += string("/home/cnc/程序/111.3b")           # 8
    out += i32(7, 8)                                 # 9
    out += struct.pack("<BB", 12, 34)                # 10
    out += struct.pack("<III", FILETIME & 0xFFFFFFFF, FILETIME >> 32, SAVED_TICK)  # 11
    out += i32(2, 1, 2, -3, 4)                       # 12
    out += i32(2)                                    # 13
    out += string("布局1") + i32(1) + (HERE / "device_v244.bin").read_bytes()
    out += string("二车间") + i32(1) + (HERE / "device_v244_mode2.bin").read_bytes()
    out += i32(2)                                    # 14: path, then name
    out += string("/home/cnc/程序") + string("我的程序")
    out += string("/srv/共享") + string("共享")
    out += strings(["Q3B", "3B", "DOC"])             # 16
    out += strings(["4B"])
    out += strings(["NC", "ISO", "TAP"])
    out += f64(2.5)                                  # 18
    out += i32(-1)                                   # 19
    out += struct.pack("<H", 0xBEEF)                 # 20
    out += i32(456)                                  # 21
    out += i32(298)                                  # 22
    out += string("rt")                              # 23
    out += f64(0.1, 0.2, 0.3)                        # 24
    out += string("/data/导入") + string("/data/导出") + string("/data/日志")  # 25
    out += i32(0, 1, 1)                              # 26
    out += string("/data/ftp")                       # 27
    out += i32(2121, 15, 0)                          # 28
    out += string("owner") + string("phone")         # 29
    out += i32(20, 5)                                # 30
    out += i32(402)                                  # 31
    out += i32(1, 99999)                             # 32
    out += f64(-1.5, 0.0, 3.25)                      # 33
    out += i32(77)                                   # 34
    out += string("Tian")                            # 35
    out += struct.pack("<B", 5)                      # 36
    out += string("暂停|一号") + string("完成|一号") + string("故障|一号")  # 37
    out += i32(1)                                    # 38
    out += struct.pack("<10I", *[0x00010101 * (i + 1) for i in range(10)])  # 39
    out += f64(0.05)                                 # 40
    out += f64(0.5)                                  # 41
    out += i32(1)                                    # 42
    return out


def main():
    b = body()
    header = struct.pack("<III", MAGIC, 244, sum(b) & 0xFFFFFFFF)
    (HERE / "sysset_v244.dat").write_bytes(header + b)


if __name__ == "__main__":
    main()
