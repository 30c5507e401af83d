#!/usr/bin/env python3
# Writes the fixture bitmaps of the utility tests (python3 make_bitmaps.py). Each is 5 x 3 pixels;
# pixel (x, y), y from the top, holds n = x + 5y reduced to the depth (see value()), and the
# colour table entry i is blue i*255/(2^bits-1), green 255 minus that, red i.
import struct

W, H = 5, 3


def value(bits, x, y):
    n = x + W * y
    if bits <= 8:
        return n % (1 << bits)
    if bits == 16:
        return (n * 0x0421) & 0x7FFF
    if bits == 24:
        return (n * 0x010203) & 0xFFFFFF
    return (n * 0x01020304) & 0xFFFFFFFF


def rows(bits):
    stride = (W * bits + 31) // 32 * 4
    out = b''
    for y in range(H - 1, -1, -1):  # the bottom row first
        r = bytearray(stride)
        for x in range(W):
            v = value(bits, x, y)
            if bits == 1:
                if v:
                    r[x // 8] |= 0x80 >> (x % 8)
            elif bits == 4:
                r[x // 2] |= v if x & 1 else v << 4
            elif bits == 8:
                r[x] = v
            else:
                n = bits // 8
                r[x * n:x * n + n] = v.to_bytes(n, 'little')
        out += bytes(r)
    return out


def table(bits, core=False):
    if bits > 8:
        return b''
    t = b''
    for i in range(1 << bits):
        c = i * 255 // ((1 << bits) - 1)
        t += bytes([c, 255 - c, i & 0xFF]) + (b'' if core else b'\0')
    return t


def save(name, bits, core=False, gap=0):
    px, tb = rows(bits), table(bits, core)
    if core:
        header = struct.pack('<IHHHH', 12, W, H, 1, bits)
    else:  # 3780 and 2835 pixels per metre: 96 and 72 dpi
        header = struct.pack('<IiiHHIIiiII', 40, W, H, 1, bits, 0, len(px), 3780, 2835, 0, 0)
    offset = 14 + len(header) + len(tb) + gap
    file_header = b'BM' + struct.pack('<IHHI', offset + len(px), 0, 0, offset)
    with open(name, 'wb') as f:
        f.write(file_header + header + tb + b'\xEE' * gap + px)


for b in (1, 4, 8, 16, 24, 32):
    save('bits%d.bmp' % b, b)
save('core4.bmp', 4, core=True)
save('gap8.bmp', 8, gap=6)
