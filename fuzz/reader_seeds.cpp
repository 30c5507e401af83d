// Writes the seed corpus of one of the small readers' fuzz targets into a folder: a few small
// valid inputs of the kind each reader meets.
// Usage: reader_seeds <target> <folder>, for ini_profile_fuzzer, devmode_fuzzer, cmdline_fuzzer,
// dialog_template_fuzzer, pipe_reader_fuzzer, emf_fuzzer, record_stream_fuzzer, raster_stream_fuzzer,
// ui_script_fuzzer and handover_fuzzer.
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>

#include <settings/devmode.h>
#include <win/windows.h>

namespace {

std::string g_folder;

void Save(const std::string& name, const void* bytes, std::size_t size) {
  FILE* f = std::fopen((g_folder + "/" + name).c_str(), "wb");
  if (!f) return;
  std::fwrite(bytes, 1, size, f);
  std::fclose(f);
}

std::string Utf16(std::u16string_view text, bool littleEndian, bool mark) {
  std::string out = mark ? (littleEndian ? "\xFF\xFE" : "\xFE\xFF") : "";
  for (char16_t c : text) {
    const char lo = static_cast<char>(c & 0xFF), hi = static_cast<char>(c >> 8);
    out += littleEndian ? lo : hi;
    out += littleEndian ? hi : lo;
  }
  return out;
}

void IniSeeds() {
  const std::string ansi =
      "; settings\r\n[Settings]\r\nKey=abc\r\nNumber=0x1F\r\nValue = \"quoted \" \r\n"
      "Flag\r\n\r\n[General]\r\nPath=C:\\Program Files\\x\r\nNumber=-12\r\n[Settings]\r\nKey=later\r\n";
  Save("ansi.ini", ansi.data(), ansi.size());
  const std::string latin = "[General]\nName=\xC4\xE9\x80\nNumber=42\n";
  Save("latin.ini", latin.data(), latin.size());
  const std::u16string wide =
      u"[Settings]\r\nKey=\u65E5\u672C\r\nNumber=7\r\n[General]\r\nPath=\"C:\\a b\"\r\n";
  const std::string le = Utf16(wide, true, true), be = Utf16(wide, false, true);
  Save("utf16le.ini", le.data(), le.size());
  Save("utf16be.ini", be.data(), be.size());
  const std::string utf8 = "\xEF\xBB\xBF[Settings]\nKey=\xC3\xA9t\xC3\xA9\n";
  Save("utf8.ini", utf8.data(), utf8.size());
}

void DevModeSeeds() {
  auto dm = std::make_unique<QuorvaneDEVMODE>();
  std::memcpy(dm->dmPublic.dmDeviceName, u"Quorvane PDF", sizeof u"Quorvane PDF");
  dm->dmPublic.dmSpecVersion = kDevModeSpecVersion;
  dm->dmPublic.dmDriverVersion = kDevModeDriverVersion;
  dm->dmPublic.dmSize = kDevModePublicSize;
  dm->dmPublic.dmDriverExtra = kDevModeDriverExtra;
  DEVMODE_SetOrientation(dm.get(), DMORIENT_PORTRAIT);
  DEVMODE_SetPaperSize(dm.get(), 1);
  DEVMODE_SetPaperWidth(dm.get(), 2159);
  DEVMODE_SetPaperLength(dm.get(), 2794);
  DEVMODE_SetXDPI(dm.get(), 300);
  DEVMODE_SetYDPI(dm.get(), 300);
  DEVMODE_SetFileFormat(dm.get(), 20);
  DEVMODE_SetBrightness(dm.get(), 100);
  DEVMODE_SetLossRatio(dm.get(), 75);
  DEVMODE_SetOutputDirectory(dm.get(), u"C:\\Output");
  DEVMODE_SetFileNamePrefix(dm.get(), u"page");
  DEVMODE_SetFileExtension(dm.get(), u"pdf");
  DEVMODE_SetAnnotationText(dm.get(), u"Page &p of &n");
  DEVMODE_SetCustomStartApplicationParameter(dm.get(), u"/open");
  DEVMODE_SetStartApplicationEnabled(dm.get());
  for (DWORD i = 0; i < 4; ++i) DEVMODE_SetStartApplicationParameterOrder(dm.get(), i, i + 1);
  DEVMODE_SetTextOutputFormattingStyle(dm.get(), 1);
  Save("current.bin", dm.get(), sizeof *dm);
  // The same settings as a record of older drivers keeps them.
  dm->dmPublic.dmDriverVersion = 1460;
  Save("v1460.bin", dm.get(), sizeof *dm);
  dm->dmPublic.dmDriverVersion = 1400;
  dm->QuorvMode |= 0x200;
  Save("v1400.bin", dm.get(), sizeof *dm);
  // An application's plain public record.
  dm->dmPublic.dmDriverExtra = 0;
  Save("public.bin", dm.get(), sizeof(DEVMODEW));
}

void CommandLineSeeds() {
  const std::u16string_view lines[] = {
      u"program.exe /a -b c",
      u"\"C:\\Program Files\\app.exe\" \"an argument\" plain",
      u"app \"a\\\"b\" c\\\\\"d e\" \\\\\\\"f \"\"\"g\"\"\"",
      u"\"x\"y\"z \ta\\b\\\\ \"\" end",
  };
  int i = 0;
  for (std::u16string_view line : lines) {
    const std::string bytes = Utf16(line, true, false);
    Save("line" + std::to_string(++i) + ".txt", bytes.data(), bytes.size());
  }
}

// The dialog templates of Uipack as they are, and the whole compiled resource section.
void DialogTemplateSeeds() {
  HMODULE uipack = LoadLibraryExW(u"Uipack.dll", nullptr, LOAD_LIBRARY_AS_DATAFILE);
  if (!uipack) return;
  for (LPCWSTR name : {u"IDD_PDF_PASSWORD"}) {
    HRSRC info = FindResourceW(uipack, name, RT_DIALOG);
    if (!info) continue;
    const void* bytes = LockResource(LoadResource(uipack, info));
    Save("template.bin", bytes, SizeofResource(uipack, info));
  }
  FreeLibrary(uipack);
}

// Connections of the preview pipe: each message a 16-bit length and its bytes.
void PipeSeeds() {
  auto message = [](std::string& out, const std::string& bytes) {
    out += static_cast<char>(bytes.size() & 0xFF);
    out += static_cast<char>(bytes.size() >> 8);
    out += bytes;
  };
  auto record = [](std::uint32_t type) {
    std::string r(3672, '\0');
    std::memcpy(r.data(), &type, 4);
    return r;
  };
  auto u32 = [](std::uint32_t v) { return std::string(reinterpret_cast<const char*>(&v), 4); };
  std::string simple;
  message(simple, record(3));
  Save("type3.bin", simple.data(), simple.size());
  // A 2 x 2 page in 24 bits.
  BITMAPINFOHEADER h{};
  h.biSize = sizeof h;
  h.biWidth = 2;
  h.biHeight = 2;
  h.biPlanes = 1;
  h.biBitCount = 24;
  std::string dib(reinterpret_cast<const char*>(&h), sizeof h);
  dib += std::string(16, '\x40');
  std::string image;
  message(image, record(8));
  message(image, u32(static_cast<std::uint32_t>(dib.size())));
  message(image, dib);
  Save("type8.bin", image.data(), image.size());
  std::string text;
  message(text, record(10));
  message(text, u32(5) + "hello");
  Save("type10.bin", text.data(), text.size());
  std::string devmode;
  message(devmode, record(7));
  message(devmode, std::string(6879, '\0'));
  devmode += '\x01';
  Save("type7.bin", devmode.data(), devmode.size());
}

// Metafiles as the layer records them: text, a picture, lines, objects, a comment.
void MetafileSeeds() {
  const RECT frame{0, 0, 2540, 2540};
  HDC dc = CreateEnhMetaFileW(nullptr, nullptr, &frame, u"seed\0\0");
  if (!dc) return;
  HPEN pen = CreatePen(PS_SOLID, 2, RGB(0, 128, 0));
  HGDIOBJ oldPen = SelectObject(dc, pen);
  LOGFONTW lf{};
  lf.lfHeight = -12;
  std::memcpy(lf.lfFaceName, u"Arial", sizeof(u"Arial"));
  HFONT font = CreateFontIndirectW(&lf);
  HGDIOBJ oldFont = SelectObject(dc, font);
  Rectangle(dc, 2, 2, 40, 30);
  MoveToEx(dc, 0, 50, nullptr);
  LineTo(dc, 90, 60);
  SetTextColor(dc, RGB(255, 0, 0));
  TextOutW(dc, 5, 70, u"Seed", 4);
  BITMAPINFO info{};
  info.bmiHeader = {sizeof(BITMAPINFOHEADER), 2, 2, 1, 24, BI_RGB, 0, 0, 0, 0, 0};
  const BYTE bits[16] = {0, 0, 255, 0, 255, 0, 0, 0, 255, 0, 0, 0, 255, 255, 0, 0};
  StretchDIBits(dc, 50, 5, 20, 20, 0, 0, 2, 2, bits, &info, DIB_RGB_COLORS, SRCCOPY);
  // The clip and the transform: a saved state, a clip rectangle, a turned picture and text, a
  // region of two rectangles.
  SaveDC(dc);
  IntersectClipRect(dc, 0, 0, 60, 90);
  SetGraphicsMode(dc, GM_ADVANCED);
  const XFORM turn{0.8f, 0.6f, -0.6f, 0.8f, 40, 40};
  SetWorldTransform(dc, &turn);
  StretchDIBits(dc, 0, 0, 20, 10, 0, 0, 2, 2, bits, &info, DIB_RGB_COLORS, SRCCOPY);
  TextOutW(dc, 0, 0, u"Turn", 4);
  RestoreDC(dc, -1);
  HRGN a = CreateRectRgn(0, 0, 30, 30), b = CreateRectRgn(20, 20, 60, 60);
  CombineRgn(a, a, b, RGN_XOR);
  ExtSelectClipRgn(dc, a, RGN_COPY);
  Rectangle(dc, 0, 0, 90, 90);
  SelectClipRgn(dc, nullptr);
  DeleteObject(a);
  DeleteObject(b);
  const BYTE comment[] = {0, 0, 0, 0, 'F', 'N', 'O', 'T', 1, 2, 3, 4};
  GdiComment(dc, sizeof comment, comment);
  SelectObject(dc, oldPen);
  SelectObject(dc, oldFont);
  DeleteObject(pen);
  DeleteObject(font);
  HENHMETAFILE emf = CloseEnhMetaFile(dc);
  if (!emf) return;
  std::string bytes(GetEnhMetaFileBits(emf, 0, nullptr), '\0');
  GetEnhMetaFileBits(emf, static_cast<UINT>(bytes.size()), reinterpret_cast<BYTE*>(bytes.data()));
  Save("drawing.emf", bytes.data(), bytes.size());
  DeleteEnhMetaFile(emf);
}

template <typename T>
void Put(std::string& out, const T& value) {
  out.append(reinterpret_cast<const char*>(&value), sizeof value);
}

// Record streams on the printer port: settings, a page of each depth with a run of text, the end.
void RecordStreamSeeds() {
  auto dm = std::make_unique<QuorvaneDEVMODE>();
  dm->dmPublic.dmSpecVersion = kDevModeSpecVersion;
  dm->dmPublic.dmDriverVersion = kDevModeDriverVersion;
  dm->dmPublic.dmSize = kDevModePublicSize;
  dm->dmPublic.dmDriverExtra = kDevModeDriverExtra;
  dm->FileFormat = 40;
  dm->PDFFlags = 0x200;
  DEVMODE_SetOutputDirectory(dm.get(), u"C:\\out");
  DEVMODE_SetFileNamePrefix(dm.get(), u"AAA");
  auto header = [](std::string& out, DWORD command, DWORD length) {
    Put<DWORD>(out, 0x8000F44F);
    Put<DWORD>(out, 16);
    Put<DWORD>(out, command);
    Put<DWORD>(out, length);
  };
  for (WORD bits : {1, 24}) {
    std::string out;
    header(out, 1, sizeof(QuorvaneDEVMODE));
    Put(out, *dm);
    header(out, 2, sizeof(QuorvaneDEVMODE));
    Put(out, *dm);
    const std::u16string text = u"Seed";
    header(out, 5, static_cast<DWORD>(8 + 2 * text.size()));
    Put<LONG>(out, 10);
    Put<LONG>(out, 20);
    out.append(reinterpret_cast<const char*>(text.data()), 2 * text.size());
    const LONG width = 8, height = 4;
    const DWORD scan = (static_cast<DWORD>(width) * bits + 31) / 32 * 4;
    BITMAPINFOHEADER info{};
    info.biSize = 40;
    info.biWidth = width;
    info.biHeight = height;
    info.biPlanes = 1;
    info.biBitCount = bits;
    info.biSizeImage = scan * height;
    info.biXPelsPerMeter = info.biYPelsPerMeter = 11811;
    info.biClrUsed = bits == 1 ? 2 : 0;
    const DWORD palette = bits == 1 ? 8 : 0;
    header(out, 6, 40 + palette + info.biSizeImage);
    Put(out, info);
    if (bits == 1) {
      Put<DWORD>(out, 0);
      Put<DWORD>(out, 0x00FFFFFF);
    }
    for (DWORD i = 0; i < info.biSizeImage; ++i) out += static_cast<char>(i * 37);
    header(out, 4, 0);
    Save(bits == 1 ? "mono.bin" : "colour.bin", out.data(), out.size());
  }
}

// The raster port's records: the document, its settings, a reset, a page and the end.
void RasterStreamSeeds() {
  std::string out;
  const std::u16string name = u"Seed";
  Put<DWORD>(out, 0x31445251);
  Put<DWORD>(out, static_cast<DWORD>(4 + 2 * name.size()));
  Put<DWORD>(out, 7);
  out.append(reinterpret_cast<const char*>(name.data()), 2 * name.size());
  for (DWORD reset : {0u, 1u}) {
    Put<DWORD>(out, 0x31535251);
    Put<DWORD>(out, 28);
    for (LONG v : {static_cast<LONG>(reset), LONG{9}, LONG{2100}, LONG{2970}, LONG{1}, LONG{300}, LONG{300}}) Put<LONG>(out, v);
  }
  Put<DWORD>(out, 0x31505251);
  Put<DWORD>(out, 8 + 3 * 4 * 3);
  Put<LONG>(out, 4);
  Put<LONG>(out, 3);
  for (int i = 0; i < 36; ++i) out += static_cast<char>(i * 7);
  Put<DWORD>(out, 0x31455251);
  Put<DWORD>(out, 0);
  // A first read that hands over everything, and one that hands over three bytes at a time.
  const std::string whole = std::string(1, '\0') + out, pieces = std::string(1, '\3') + out;
  Save("job.bin", whole.data(), whole.size());
  Save("job_pieces.bin", pieces.data(), pieces.size());
}

void UiScriptSeeds() {
  const std::string plain =
      "# the preferences\nchoose 113 A4\ncheck 109\nchoose 12320 File Format\ntype 132 C:\\Reports\n"
      "click 1303/1262\nexpect BASICFILEGENDLG\nspin 1201 -3\nwheel 1300 120 ctrl\nwait 1151 Done\nwait end\n"
      "tab back\nanswer IDYES\nanswer 7\ntick 1400 Arial\nactivate 1737 #1\npick C:\\out\nsave page.png\nclose\n";
  Save("plain.script", plain.data(), plain.size());
  const std::string sections =
      "program qvprint.exe\r\nexpect SAVEAS\r\nclick 1\r\nprogram Jobstarter\r\ndrag 1500 30\r\nscroll 1501 2\r\n";
  Save("sections.script", sections.data(), sections.size());
}

// Hand-over values: [key][name][type][length][data], as the handover fuzzer reads them.
void HandoverSeeds() {
  auto value = [](std::string& out, int key, int name, int type, const std::string& data) {
    out += static_cast<char>(key);
    out += static_cast<char>(name);
    out += static_cast<char>(type);
    out += static_cast<char>(data.size() & 0xFF);
    out += static_cast<char>(data.size() >> 8);
    out += data;
  };
  auto dword = [](DWORD v) { return std::string(reinterpret_cast<const char*>(&v), 4); };
  auto text = [](std::u16string_view t) {
    return std::string(reinterpret_cast<const char*>(t.data()), 2 * t.size()) + std::string(2, '\0');
  };
  std::string post;
  value(post, 0, 0, 0x80, "\0");                  // Ready = YES
  value(post, 0, 1, 2, dword(0x82));               // Flags: ask first
  value(post, 0, 2, 0, text(u"C:\\Tools\\Run.exe"));
  value(post, 0, 3, 1, text(u"\"%s\" /p"));
  value(post, 0, 4, 0, text(u"Event"));
  value(post, 2, 0, 0x80, "\0");
  value(post, 2, 7, 0, text(u"\\\\.\\pipe\\Preview"));
  value(post, 2, 8, 0, text(u"Abort"));
  value(post, 2, 1, 2, dword(1));
  Save("postprint.bin", post.data(), post.size());
  std::string forwarding;
  value(forwarding, 5, 0, 0x80, "\0");
  value(forwarding, 5, 10, 2, dword(2));
  value(forwarding, 5, 13, 0x80, "\x08");          // the redirect settings below the printer
  value(forwarding, 5, 21, 2, dword(2));
  value(forwarding, 5, 22, 2, dword(1));
  value(forwarding, 6, 0, 0x80, "\0");
  value(forwarding, 6, 14, 0, text(u"C:\\spool\\1_1.emf"));
  value(forwarding, 6, 15, 2, dword(400));
  value(forwarding, 6, 17, 0, text(u"C:\\spool\\over.emf"));
  value(forwarding, 6, 19, 2, dword(6879));
  value(forwarding, 6, 20, 3, std::string(64, '\1'));
  value(forwarding, 8, 24, 2, dword(2));
  value(forwarding, 8, 26, 0x80, "\x06");
  value(forwarding, 8, 27, 0, text(u"Office"));
  Save("forwarding.bin", forwarding.data(), forwarding.size());
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) return 2;
  g_folder = argv[2];
  const std::string_view target = argv[1];
  if (target == "ini_profile_fuzzer") {
    IniSeeds();
  } else if (target == "devmode_fuzzer") {
    DevModeSeeds();
  } else if (target == "cmdline_fuzzer") {
    CommandLineSeeds();
  } else if (target == "dialog_template_fuzzer") {
    DialogTemplateSeeds();
  } else if (target == "pipe_reader_fuzzer") {
    PipeSeeds();
  } else if (target == "emf_fuzzer") {
    MetafileSeeds();
  } else if (target == "record_stream_fuzzer") {
    RecordStreamSeeds();
  } else if (target == "raster_stream_fuzzer") {
    RasterStreamSeeds();
  } else if (target == "ui_script_fuzzer") {
    UiScriptSeeds();
  } else if (target == "handover_fuzzer") {
    HandoverSeeds();
  } else {
    return 2;
  }
  return 0;
}
