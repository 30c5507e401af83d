import zlib, sys
def build(objs, root=1, info=None):
    out = b"%PDF-1.7\n"
    offs = {}
    for n, body in objs:
        offs[n] = len(out)
        out += b"%d 0 obj\n" % n + body + b"\nendobj\n"
    size = max(offs) + 1
    x = len(out)
    out += b"xref\n0 %d\n0000000000 65535 f \n" % size
    for i in range(1, size):
        out += (b"%010d 00000 n \n" % offs[i]) if i in offs else b"0000000000 00000 f \n"
    out += b"trailer\n<< /Size %d /Root %d 0 R " % (size, root)
    if info: out += b"/Info %d 0 R " % info
    out += b">>\nstartxref\n%d\n%%%%EOF\n" % x
    return out
def stream(d, data):
    return b"<< " + d + b" /Length %d >>\nstream\n" % len(data) + data + b"\nendstream"
# page 1: 4x3 RGB flate gradient; page 2: 16x2 1-bit uncompressed
rgb = bytes((x*60, y*100, (x+y)*30) [i] for y in range(3) for x in range(4) for i in range(3))
bw = bytes([0xF0, 0x0F, 0xAA, 0x55])
objs = [
 (1, b"<< /Type /Catalog /Pages 3 0 R /Outlines 2 0 R >>"),
 (2, b"<< /Type /Outlines /Count 0 >>"),
 (3, b"<< /Type /Pages /Count 2 /Kids [ 7 0 R 10 0 R ] >>"),
 (5, stream(b"/Type /XObject /Subtype /Image /Width 4 /Height 3 /BitsPerComponent 8 /ColorSpace /DeviceRGB /Filter /FlateDecode", zlib.compress(rgb))),
 (7, b"<< /Type /Page /Parent 3 0 R /MediaBox [0 0 612 792] /Resources << /XObject << /Im5 5 0 R >> >> /Contents 8 0 R >>"),
 (8, stream(b"", b"q 612 0 0 792 0 0 cm /Im5 Do Q\n")),
 (9, stream(b"/Type /XObject /Subtype /Image /Width 16 /Height 2 /BitsPerComponent 1 /Decode [0 1] /ColorSpace /DeviceGray", bw)),
 (10, b"<< /Type /Page /Parent 3 0 R /MediaBox [0 0 612 792] /Resources << /XObject << /Im9 9 0 R >> >> /Contents 11 0 R >>"),
 (11, stream(b"", b"q 612 0 0 792 0 0 cm /Im9 Do Q\n")),
 (12, b"<< /Title (Fixture) /Author <FEFF00410062> >>"),
]
open("classic.pdf","wb").write(build(objs, info=12))
