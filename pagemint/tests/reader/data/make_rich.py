import zlib
exec(open("make_classic.py").read().split("# page 1")[0])
bw = bytes([0xF0, 0x0F, 0xAA, 0x55])
objs = [
 (1, b"<< /Type /Catalog /Pages 3 0 R /Outlines 2 0 R /ViewerPreferences << /DisplayDocTitle true >> /PageLabels 13 0 R /Metadata 14 0 R >>"),
 (2, b"<< /Type /Outlines /Count 0 >>"),
 (3, b"<< /Type /Pages /Kids [ 10 0 R ] /Count 1 /MediaBox [0 0 612 792] >>"),
 (9, stream(b"/Type /XObject /Subtype /Image /Width 16 /Height 2 /BitsPerComponent 1 /Decode [0 1] /ColorSpace /DeviceGray", bw)),
 (10, b"<< /Type /Page /Parent 3 0 R /MediaBox [0 0 612 792] /Resources << /XObject << /Im9 9 0 R >> >> /Contents 11 0 R >>"),
 (11, stream(b"", b"q 612 0 0 792 0 0 cm /Im9 Do Q\n")),
 (12, b"<< /Title (Rich) >>"),
 (13, b"<< /Nums [0 << /S /r >>] >>"),
 (14, stream(b"/Type /Metadata /Subtype /XML", b"<x:xmpmeta xmlns:x='adobe:ns:meta/'/>")),
]
open("rich.pdf","wb").write(build(objs, info=12))
