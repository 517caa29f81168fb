#!/usr/bin/env python3
"""Writes the process library fixtures of the three file versions.

Record i of a file (in file order) holds byte j = (i * (2 * j + 1) + seed + j) % 256
for the 14 bytes, except bytes 6-7, which hold (i + 1000 * seed) as a
little-endian u16, so every record of a file differs from every other.
The tests read known records back by their index in the table.

    python3 make_process_libraries.py   # in this folder
"""
import struct

def record(i, seed):
    b = bytearray((i * (2 * j + 1) + seed + j) % 256 for j in range(14))
    b[6:8] = struct.pack('<H', (i + 1000 * seed) & 0xFFFF)
    return bytes(b)

def names():
    out = b''
    for k in range(10):
        text = ('材料%d-样本' % k).encode('gbk')
        out += text + b'\0' * (21 - len(text))
    return out

def write(name, version, count, seed, with_names):
    body = b''.join(record(i, seed) for i in range(count))
    if with_names:
        body += names()
    with open(name, 'wb') as f:
        f.write(struct.pack('<I', version) + body)

write('art-v103.lib', 103, 14000, 3, True)
write('art-v102.lib', 102, 14000, 2, False)
write('art-v101.lib', 101, 2800, 1, False)

if __name__ == '__main__':
    for i, seed in ((0, 3), (2004, 3), (13999, 3), (2004, 2), (0, 1), (1, 1), (2799, 1), (304, 1)):
        print(i, seed, record(i, seed).hex())
