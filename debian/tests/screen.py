#!/usr/bin/env python3
# screen.py FILE.xwd WIDTH HEIGHT: the share of the screen's pixels that are not
# black, in each quarter of the screen (four numbers from 0 to 1), read from an
# xwd dump of a 24-bit screen.
import struct
import sys

data = open(sys.argv[1], "rb").read()
width, height = int(sys.argv[2]), int(sys.argv[3])
header_size = struct.unpack(">I", data[0:4])[0]
colours = struct.unpack(">I", data[76:80])[0]
bytes_per_line = struct.unpack(">I", data[48:52])[0]
pixels = data[header_size + 12 * colours:]
lit = [0, 0, 0, 0]
for y in range(height):
    row = pixels[y * bytes_per_line:y * bytes_per_line + 4 * width]
    for x in range(width):
        if row[4 * x:4 * x + 3] != b"\0\0\0":
            lit[(2 if y >= height // 2 else 0) + (1 if x >= width // 2 else 0)] += 1
print(" ".join("%.2f" % (n / (width * height / 4)) for n in lit))
