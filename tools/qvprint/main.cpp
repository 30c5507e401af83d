// qvprint: prints text and picture files to a printer as an application would, through a
// printer device context, and says where the printer put the PDF.
//
//   qvprint [options] FILE...
//     --printer NAME        the printer (default: the user's default printer, else the only PDF printer)
//     --paper letter|legal|a4|a3|a5
//     --landscape | --portrait
//     --mono | --colour     1 bit per pixel or 24 bits per pixel
//     --dpi N               resolution in dots per inch (both directions)
//     --font NAME --size POINTS   the font of text files (default Courier New 10)
//     --dither ordered|floyd|jarvis|smooth|sharp|stucki   how a black-and-white page halftones
//                           pictures (implies --mono)
//     --brightness N        1 to 199, 100 unchanged (the diffusion and block methods)
//     --text plain|positions      also write the document's text beside the PDF
//     --text-encoding utf8|utf16|utf8bom|utf16be
//     --script FILE         the UI-driver script that answers the dialogs the print shows; a
//                           step that fails, steps left unused or a script that cannot be read
//                           give exit 1, one that does not parse 2
//     --abort-after PAGES   abort the document once that many pages were printed
//     --print-anyway        print a text file that holds NUL bytes or is not UTF-8 as it is
//
// All files go into one document: text pages first in the order given, each picture on a page
// of its own, scaled to fit. The PDF named is the one the port monitor reports for this job
// (the file chosen in the printer's Save As dialog when it asks); the command exits with 3 when
// that dialog was cancelled, and with 4 when the user cancelled the print in the printer's
// preview, since the printer then keeps nothing.
#include <win/windows.h>
#include <win/wingdi.h>
#include <win/winspool.h>
#include <win/layer.h>
#include <win/uidriver.h>

#include <settings/job_handover.h>
#include <settings/lifecycle.h>
#include <settings/merge_queue.h>
#include <settings/saveas_options.h>
#include <settings/settings.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstdio>
#include <cstring>
#include <cstdint>
#include <utility>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <unistd.h>

#include "images.h"
#include "layout.h"

namespace {

using namespace qvprint;

// How long the PDF may take after the document was handed to the spooler.
constexpr auto kOutputWait = std::chrono::seconds(300);
// How often the job is looked at when the spooler cannot notify this process of its changes
// (its change registration failed); otherwise every wait ends at a change of a job.
constexpr auto kLookAgain = std::chrono::milliseconds(500);
constexpr int kMarginHundredthsInch = 75;

struct Paper {
  const char* name;
  SHORT code;
  SHORT widthTenthsMm;
  SHORT lengthTenthsMm;
};
constexpr Paper kPapers[] = {
    {"letter", 1, 2159, 2794}, {"legal", 5, 2159, 3556}, {"a4", 9, 2100, 2970},
    {"a3", 8, 2970, 4200},     {"a5", 11, 1480, 2100},
};

struct Options {
  int exitNow = 2;  // the exit code when the command line ends the program (help, version, errors)
  std::u16string printer;
  const Paper* paper = nullptr;
  std::optional<SHORT> orientation;
  std::optional<bool> colour;
  std::optional<int> dpi;
  std::u16string font = u"Courier New";
  int points = 10;
  std::optional<int> dithering;
  std::optional<int> brightness;
  std::optional<int> textStyle;
  std::optional<int> textEncoding;
  std::string script;  // the UI driver's script for the dialogs the print shows
  int abortAfter = 0;  // abort the document once this many pages were printed; 0: never
  bool printAnyway = false;  // text files that do not look like text are printed all the same
  std::vector<std::string> files;
};

// Pages printed so far, and the page after which the document is aborted on request.
int g_abortAfter = 0;
bool g_abortedOnRequest = false;

bool AbortNow(int pages) {
  if (g_abortAfter > 0 && pages >= g_abortAfter) g_abortedOnRequest = true;
  return g_abortedOnRequest;
}

std::u16string Widen(const std::string& text) {
  if (text.empty()) return u"";
  const int n = MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
  std::u16string out(n > 0 ? n : 0, u'\0');
  if (n > 0) MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), n);
  return out;
}

std::string Narrow(const std::u16string& text) {
  if (text.empty()) return "";
  const int n = WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0, nullptr, nullptr);
  std::string out(n > 0 ? n : 0, '\0');
  if (n > 0) WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), n, nullptr, nullptr);
  return out;
}

// "error N: the system's text for it".
std::string ErrorText(DWORD error) {
  WCHAR text[512] = {};
  const DWORD n = FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, error, 0, text,
                                 512, nullptr);
  std::string words = Narrow(std::u16string(text, n < 512 ? n : 0));
  while (!words.empty() && (words.back() == '\n' || words.back() == '\r' || words.back() == ' ')) words.pop_back();
  return "error " + std::to_string(error) + (words.empty() ? "" : ": " + words);
}

// The usage, one option a line: on standard output when asked for (--help), else on standard
// error after what was wrong.
void PrintUsage(std::FILE* to) {
  std::fprintf(to,
               "usage: qvprint [OPTION]... FILE...\n"
               "Prints text files and PNG, JPEG or BMP pictures to a printer and ends with the line\n"
               "\"PDF: <path>\" naming the file the printer wrote (a printer whose port reports no\n"
               "file, such as the raster test printer, gets no such line).\n"
               "\n"
               "  --printer NAME        Print to this printer (default: the user's default printer, else the\n"
               "                        machine's only PDF printer).\n"
               "  --paper SIZE          Paper size: letter, legal, a4, a3 or a5.\n"
               "  --portrait            Print upright.\n"
               "  --landscape           Print sideways.\n"
               "  --colour              Print in colour.\n"
               "  --mono                Print in black and white, 1 bit per pixel.\n"
               "  --dpi N               Print at N dots per inch (72 to 1200).\n"
               "  --font NAME           Set text in this font.\n"
               "  --size POINTS         Set text at this size in points (4 to 144).\n"
               "  --dither METHOD       Halftone pictures on mono pages: ordered, floyd, jarvis, smooth,\n"
               "                        sharp or stucki.\n"
               "  --brightness N        Brightness of halftoned pictures (1 to 199).\n"
               "  --text KIND           Also write the document's text beside the PDF: plain or positions.\n"
               "  --text-encoding ENC   Encoding of that text file: utf8, utf16, utf8bom or utf16be.\n"
               "  --script FILE         Answer the print's dialogs with this UI-driver script (steps for\n"
               "                        the programs the print starts go in their \"program\" sections).\n"
               "  --abort-after PAGES   Abort the document after this many pages.\n"
               "  --print-anyway        Print a text file that holds NUL bytes or is not UTF-8 as it is.\n"
               "  --help                Show this help and exit.\n"
               "  --version             Show the version and exit.\n"
               "\n"
               "Exit status: 0 when printed, 1 when printing failed, 2 for a bad command line,\n"
               "3 when the Save As dialog was cancelled, 4 when the print was cancelled in the\n"
               "printer's preview (no PDF is kept then). With --script: 1 also when the script\n"
               "cannot be read, when a step fails in any program of the print (the step and the\n"
               "reason are named) or when steps of qvprint's own dialogs are left unused, and 2\n"
               "for a script that does not parse.\n");
}

int Usage(const char* problem) {
  if (problem) std::fprintf(stderr, "qvprint: %s\n", problem);
  PrintUsage(stderr);
  return 2;
}

bool ParseInt(const char* text, int low, int high, int* value) {
  char* end = nullptr;
  errno = 0;
  const long v = std::strtol(text, &end, 10);
  if (errno || !end || *end || end == text || v < low || v > high) return false;
  *value = static_cast<int>(v);
  return true;
}

// FALSE with a message on stderr for a bad command line.
bool ParseArguments(int argc, char** argv, Options* o) {
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    auto value = [&]() -> const char* { return i + 1 < argc ? argv[++i] : nullptr; };
    if (a == "--help" || a == "-h") {
      PrintUsage(stdout);
      o->exitNow = 0;
      return false;
    }
    if (a == "--version") {
      std::printf("qvprint %s\n", QV_VERSION);
      o->exitNow = 0;
      return false;
    }
    if (a == "--printer") {
      const char* v = value();
      if (!v) return Usage("--printer needs a name"), false;
      o->printer = Widen(v);
    } else if (a == "--paper") {
      const char* v = value();
      o->paper = nullptr;
      for (const Paper& p : kPapers) {
        if (v && std::string(v) == p.name) o->paper = &p;
      }
      if (!o->paper) return Usage("--paper is one of letter, legal, a4, a3, a5"), false;
    } else if (a == "--landscape" || a == "--portrait") {
      o->orientation = a == "--landscape" ? DMORIENT_LANDSCAPE : DMORIENT_PORTRAIT;
    } else if (a == "--mono" || a == "--colour" || a == "--color") {
      o->colour = a != "--mono";
    } else if (a == "--dpi") {
      int dpi = 0;
      const char* v = value();
      if (!v || !ParseInt(v, 72, 1200, &dpi)) return Usage("--dpi is a number from 72 to 1200"), false;
      o->dpi = dpi;
    } else if (a == "--font") {
      const char* v = value();
      if (!v || !*v || std::strlen(v) >= LF_FACESIZE) return Usage("--font needs a font name"), false;
      o->font = Widen(v);
    } else if (a == "--dither") {
      static const std::pair<const char*, int> kMethods[] = {
          {"ordered", 0}, {"floyd", 1}, {"jarvis", 2}, {"smooth", 3}, {"sharp", 4}, {"stucki", 5}};
      const char* v = value();
      for (const auto& [name, code] : kMethods)
        if (v && std::strcmp(v, name) == 0) o->dithering = code;
      if (!o->dithering) return Usage("--dither is one of ordered, floyd, jarvis, smooth, sharp, stucki"), false;
      o->colour = false;
    } else if (a == "--brightness") {
      const char* v = value();
      int b = 0;
      if (!v || !ParseInt(v, 1, 199, &b)) return Usage("--brightness is a number from 1 to 199"), false;
      o->brightness = b;
    } else if (a == "--text") {
      const char* v = value();
      if (v && std::strcmp(v, "plain") == 0) o->textStyle = 2;
      else if (v && std::strcmp(v, "positions") == 0) o->textStyle = 1;
      else return Usage("--text is plain or positions"), false;
    } else if (a == "--text-encoding") {
      static const std::pair<const char*, int> kEncodings[] = {
          {"utf8", 0}, {"utf16", 1}, {"utf8bom", 2}, {"utf16be", 3}};
      const char* v = value();
      for (const auto& [name, code] : kEncodings)
        if (v && std::strcmp(v, name) == 0) o->textEncoding = code;
      if (!o->textEncoding) return Usage("--text-encoding is one of utf8, utf16, utf8bom, utf16be"), false;
    } else if (a == "--script") {
      const char* v = value();
      if (!v || !*v) return Usage("--script names a UI-driver script file"), false;
      o->script = v;
    } else if (a == "--print-anyway") {
      o->printAnyway = true;
    } else if (a == "--abort-after") {
      const char* v = value();
      if (!v || !ParseInt(v, 1, 1000000, &o->abortAfter)) return Usage("--abort-after is a number of pages"), false;
    } else if (a == "--size") {
      const char* v = value();
      if (!v || !ParseInt(v, 4, 144, &o->points)) return Usage("--size is a number of points from 4 to 144"), false;
    } else if (a.size() > 1 && a[0] == '-') {
      return Usage(("unknown option " + a).c_str()), false;
    } else {
      o->files.push_back(a);
    }
  }
  if (o->files.empty()) return Usage("no file to print"), false;
  return true;
}

std::u16string DefaultPrinter() {
  WCHAR name[MAX_PATH] = {};
  DWORD size = MAX_PATH;
  return GetDefaultPrinterW(name, &size) ? std::u16string(name) : std::u16string();
}

// The printer for a user who named none and has no default printer of their own (the default
// is per user; the installer's is not everyone's): the only PDF printer of the machine. Else
// empty, with what there is said.
std::u16string OnlyPdfPrinter() {
  constexpr std::u16string_view kPdfDriver = u"Quorvane PDF Driver";
  DWORD needed = 0, count = 0;
  EnumPrintersW(PRINTER_ENUM_LOCAL, nullptr, 2, nullptr, 0, &needed, &count);
  std::vector<BYTE> buffer(needed);
  if (!needed || !EnumPrintersW(PRINTER_ENUM_LOCAL, nullptr, 2, buffer.data(), needed, &needed, &count)) count = 0;
  std::vector<std::u16string> pdf, other;
  for (DWORD i = 0; i < count; ++i) {
    PRINTER_INFO_2W info;
    std::memcpy(&info, buffer.data() + i * sizeof info, sizeof info);
    const std::u16string name = info.pPrinterName ? info.pPrinterName : u"";
    const bool isPdf = info.pDriverName && winlayer::EqualNoCase(info.pDriverName, kPdfDriver);
    (isPdf ? pdf : other).push_back(name);
  }
  if (pdf.size() == 1) return pdf.front();
  auto list = [](const std::vector<std::u16string>& names) {
    std::string text;
    for (const auto& n : names) text += (text.empty() ? "\"" : ", \"") + Narrow(n) + "\"";
    return text;
  };
  if (pdf.size() > 1)
    std::fprintf(stderr, "qvprint: no printer given and no default printer; the PDF printers are %s: choose one "
                         "with --printer NAME\n", list(pdf).c_str());
  else if (!other.empty())
    std::fprintf(stderr, "qvprint: no printer given and no PDF printer installed; the printers there are (%s) "
                         "make no PDF: print to one with --printer NAME, or install the PDF printer with "
                         "\"qvprinter install\"\n", list(other).c_str());
  else
    std::fprintf(stderr, "qvprint: no printer given and no printer installed; install one with "
                         "\"qvprinter install\"\n");
  return {};
}

// The document settings: the printer's own for this user, with the command line's changes.
// The private part decides what the graphics module renders, the public part what the
// application sees.
void ApplyOptions(const Options& o, QuorvaneDEVMODE* dm) {
  if (o.paper) {
    DEVMODE_SetPaperSize(dm, o.paper->code);
    DEVMODE_SetPaperWidth(dm, o.paper->widthTenthsMm);
    DEVMODE_SetPaperLength(dm, o.paper->lengthTenthsMm);
  }
  if (o.orientation) DEVMODE_SetOrientation(dm, *o.orientation);
  if (o.dpi) {
    DEVMODE_SetXDPI(dm, *o.dpi);
    DEVMODE_SetYDPI(dm, *o.dpi);
  }
  if (o.colour) {
    // Colour mode 3 is 24-bit colour; 0 with dithering 0 is black and white, one bit a pixel.
    DEVMODE_SetColorModeFormat(dm, *o.colour ? 3 : 0);
    DEVMODE_SetDithering(dm, *o.colour ? 8 : 0);
    dm->dmPublic.dmColor = *o.colour ? DMCOLOR_COLOR : DMCOLOR_MONOCHROME;
  }
  if (o.dithering) DEVMODE_SetDithering(dm, static_cast<DWORD>(*o.dithering));
  if (o.brightness) DEVMODE_SetBrightness(dm, static_cast<DWORD>(*o.brightness));
  if (o.textStyle) {
    DEVMODE_SetWriteTextEnabled(dm);
    DEVMODE_SetTextOutputFormattingStyle(dm, static_cast<DWORD>(*o.textStyle));
  }
  if (o.textEncoding) DEVMODE_SetTextOutputEncoding(dm, static_cast<DWORD>(*o.textEncoding));
  // The page in pixels from the paper and resolution; the driver's correction recomputes it
  // from its paper list where the paper is listed.
  const int x = DEVMODE_GetXDPI(dm);
  const int y = DEVMODE_GetYDPI(dm);
  DEVMODE_SetPageWidthInPixels(dm, static_cast<DWORD>(DEVMODE_GetScaledPaperWidth(dm) * x / 254.0 + 0.5));
  DEVMODE_SetPageHeightInPixels(dm, static_cast<DWORD>(DEVMODE_GetScaledPaperLength(dm) * y / 254.0 + 0.5));
  // A record whose public sizes are set is taken as the document's own, not replaced by the
  // printer's stored settings.
  const bool colour = DEVMODE_GetColorModeFormat(dm) != 0 || DEVMODE_GetDithering(dm) == 6;
  dm->dmPublic.dmBitsPerPel = colour ? 24 : 1;
  dm->dmPublic.dmPelsWidth = DEVMODE_GetPageWidthInPixels(dm);
  dm->dmPublic.dmPelsHeight = DEVMODE_GetPageHeightInPixels(dm);
}

// A text file read whole as UTF-8. A file that holds NUL bytes or is not UTF-8 is most likely
// not text, and printing it would give pages of noise: refused unless `anyway`, when each bad
// sequence prints as a replacement character.
std::string ReadTextFile(const std::string& path, bool anyway, std::u16string* text) {
  if (std::string problem = NotAFile(path); !problem.empty()) return problem;
  std::ifstream in(path, std::ios::binary);
  if (!in) return "cannot open " + path;
  std::string bytes;
  char chunk[1 << 16];
  while (in.read(chunk, sizeof(chunk)) || in.gcount() > 0) bytes.append(chunk, static_cast<size_t>(in.gcount()));
  if (in.bad()) return "cannot read " + path;
  if (bytes.size() >= 3 && bytes.compare(0, 3, "\xEF\xBB\xBF") == 0) bytes.erase(0, 3);
  if (!anyway) {
    const char* reason = nullptr;
    if (bytes.find('\0') != std::string::npos) {
      reason = "holds NUL bytes";
    } else if (!bytes.empty() && MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, bytes.data(),
                                                      static_cast<int>(bytes.size()), nullptr, 0) == 0) {
      reason = "is not UTF-8 text";
    }
    if (reason) return path + " " + reason + "; give --print-anyway to print it as it is";
  }
  *text = Widen(bytes);
  return "";
}

struct Device {
  HDC dc = nullptr;
  int width = 0, height = 0, dpiX = 0, dpiY = 0;
};

bool PrintText(const Device& d, const Options& o, const std::u16string& text, int* pages) {
  LOGFONTW font{};
  font.lfHeight = -((o.points * d.dpiY + 36) / 72);
  font.lfWeight = FW_NORMAL;
  lstrcpynW(font.lfFaceName, o.font.c_str(), LF_FACESIZE);
  HFONT hfont = CreateFontIndirectW(&font);
  if (!hfont) return false;
  TEXTMETRICW tm{};
  HGDIOBJ old = SelectObject(d.dc, hfont);
  GetTextMetricsW(d.dc, &tm);
  const PageFrame frame{d.width, d.height, kMarginHundredthsInch * d.dpiX / 100,
                        kMarginHundredthsInch * d.dpiY / 100,
                        tm.tmHeight + tm.tmExternalLeading};
  const auto layout = LayOutText(text, frame, [&](std::u16string_view run) {
    SIZE size{};
    GetTextExtentPoint32W(d.dc, run.data(), static_cast<int>(run.size()), &size);
    return size.cx;
  });
  bool ok = true;
  SelectObject(d.dc, old);
  for (const auto& page : layout) {
    if (StartPage(d.dc) <= 0) return DeleteObject(hfont), false;
    SelectObject(d.dc, hfont);
    SetBkMode(d.dc, TRANSPARENT);
    for (const auto& line : page) {
      ok = TextOutW(d.dc, line.x, line.y, line.text.data(), static_cast<int>(line.text.size())) && ok;
    }
    SelectObject(d.dc, old);
    if (EndPage(d.dc) <= 0) return DeleteObject(hfont), false;
    ++*pages;
    if (AbortNow(*pages)) return DeleteObject(hfont), false;
  }
  DeleteObject(hfont);
  return ok;
}

bool PrintPicture(const Device& d, const Picture& picture, int* pages) {
  const int margin = kMarginHundredthsInch * d.dpiX / 100;
  const RECT box = FitPicture(picture.width, picture.height, d.width, d.height, margin);
  BITMAPINFO info{};
  info.bmiHeader = picture.Header();
  if (StartPage(d.dc) <= 0) return false;
  const int lines = StretchDIBits(d.dc, box.left, box.top, box.right - box.left, box.bottom - box.top,
                                  0, 0, picture.width, picture.height, picture.bits.data(), &info,
                                  DIB_RGB_COLORS, SRCCOPY);
  if (EndPage(d.dc) <= 0) return false;
  ++*pages;
  if (AbortNow(*pages)) return false;
  return lines > 0;
}

// The file the port monitor reports for the job, once the job has left the queue: empty when it
// wrote none, nullopt when the printer's port reports no files at all (a printer of another
// maker prints on paper or into its own folder).
std::optional<std::u16string> ReportedOutput(const QuorvaneDEVMODE* dm, DWORD jobId) {
  // Asked without a buffer, the getter gives the size of a value that is there, and leaves the
  // size alone when there is none.
  DWORD needed = 0;
  REG_GetJobOutputFilename(dm, jobId, nullptr, &needed);
  if (needed == 0) return std::nullopt;
  // Read at the size the monitor stored, whatever its length: a fixed buffer one character
  // short of a name the monitor could store made a written PDF look missing.
  std::vector<WCHAR> path(needed / sizeof(WCHAR) + 1, 0);
  DWORD size = static_cast<DWORD>(path.size() * sizeof(WCHAR));
  if (!REG_GetJobOutputFilename(dm, jobId, path.data(), &size)) return u"";
  return std::u16string(path.data());
}

// The settings of the job that the port monitor did not apply to its output, one warning line
// each, so that a setting that did nothing is never taken for one that worked.
void WarnSettingsNotApplied(const QuorvaneDEVMODE* dm, DWORD jobId) {
  std::vector<WCHAR> lines(kMaxSettingsNotAppliedChars + 1);
  DWORD size = static_cast<DWORD>((lines.size() - 1) * sizeof(WCHAR));
  if (!REG_GetJobSettingsNotApplied(dm, jobId, lines.data(), &size)) return;
  std::string text = Narrow(lines.data());
  for (size_t start = 0; start < text.size();) {
    const size_t end = std::min(text.find('\n', start), text.size());
    if (end > start) std::fprintf(stderr, "qvprint: warning: %s\n", text.substr(start, end - start).c_str());
    start = end + 1;
  }
}

// Whether the user closed the printer's Save As dialog for this job without choosing a file.
bool SaveAsCancelled(const QuorvaneDEVMODE* dm, DWORD jobId) {
  // The port monitor follows the job's own choices only under the per-job flag, or when the job
  // was sent to its Save As dialog for want of a usable output folder; so does this.
  int forced = 0;
  if (!DEVMODE_IsSaveAsOptionEnabled(dm) &&
      !(REG_GetSaveAsJobInt(dm, kSaveAsIntForceSaveAsDialog, jobId, &forced) && forced == 1))
    return false;
  int cancel = 0;
  return REG_GetSaveAsJobInt(dm, kSaveAsIntCancelWasPressed, jobId, &cancel) && cancel == 1;
}

// Whether the printer's preview of the job is open (its event made and not yet set): the port
// monitor keeps the job for it for as long as the user takes, so the wait for the output does
// not run out meanwhile.
bool PreviewOpen(const std::string& printerName, DWORD jobId) {
  WCHAR name[MAX_PATH] = {};
  wsprintfW(name, u"Global\\QX_PREVIEW_%d", static_cast<int>(jobId));
  AppendSanitisedPrinterName(name, MAX_PATH, winlayer::FromUtf8(printerName).c_str());
  HANDLE event = OpenEventW(SYNCHRONIZE, FALSE, name);
  if (!event) return false;
  const bool open = WaitForSingleObject(event, 0) == WAIT_TIMEOUT;
  CloseHandle(event);
  return open;
}

// Whether the user cancelled the job in the printer's preview: the port monitor then keeps no
// output and marks the job before it leaves the queue.
bool CancelledInPreview(const QuorvaneDEVMODE* dm, DWORD jobId) {
  int aborted = 0;
  return REG_GetJobAbortJob(dm, jobId, &aborted) && aborted == 1;
}

constexpr int kExitCancelledInPreview = 4;

int ReportCancelledInPreview(int pages, const std::string& printerName, int jobId) {
  std::printf("Printed %d page(s) to \"%s\" (job %d), but the print was cancelled in the preview: no PDF.\n", pages,
              printerName.c_str(), jobId);
  return kExitCancelledInPreview;
}

enum class JobState { kQueued, kGone, kFailed };

// Where the job stands; for a job that ended in error, the spooler's text for it.
JobState QueryJob(HANDLE printer, DWORD jobId, std::string* failure) {
  DWORD needed = 0;
  if (!GetJobW(printer, jobId, 1, nullptr, 0, &needed) && GetLastError() != ERROR_INSUFFICIENT_BUFFER)
    return JobState::kGone;
  std::vector<BYTE> buffer(needed);
  if (!GetJobW(printer, jobId, 1, buffer.data(), needed, &needed))
    return GetLastError() == ERROR_INSUFFICIENT_BUFFER ? JobState::kQueued : JobState::kGone;
  JOB_INFO_1W info;
  std::memcpy(&info, buffer.data(), sizeof(info));
  if (!(info.Status & JOB_STATUS_ERROR)) return JobState::kQueued;
  *failure = info.pStatus ? Narrow(info.pStatus) : "the job ended in error";
  return JobState::kFailed;
}

// The script of --script, once read, and whether the print has been handed to it.
std::optional<winlayer::ui::Script> g_script;
bool g_scriptInUse = false;
// The record file the programs of a script in sections append to, and where this print's part
// of it begins; a file of this command's own when the caller named none.
std::string g_recordFile;
std::uintmax_t g_recordStart = 0;
bool g_ownRecordFile = false;
// How the script names this program in its sections.
constexpr char16_t kProgramName[] = u"qvprint";

// Reads and parses the script: 0, or the exit code with the reason on standard error (1 for a
// file that cannot be read, 2 for one that is not a script).
int LoadScript(const std::string& path) {
  if (std::string problem = NotAFile(path); !problem.empty()) {
    std::fprintf(stderr, "qvprint: the script cannot be read: %s\n", problem.c_str());
    return 1;
  }
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  if (in) text << in.rdbuf();
  if (!in || in.bad()) {
    std::fprintf(stderr, "qvprint: the script %s cannot be read\n", path.c_str());
    return 1;
  }
  std::string error;
  g_script = winlayer::ui::Script::Parse(text.str(), error);
  if (!g_script) {
    std::fprintf(stderr, "qvprint: %s: %s\n", path.c_str(), error.c_str());
    return 2;
  }
  return 0;
}

// The programs that the print starts follow their sections of a script in their own processes
// and report only through the record file they share: one is named when the caller named none,
// and what lies in it already is no part of this print.
void WatchScriptRecord() {
  if (!g_script || g_script->sections.empty()) return;
  const char* named = std::getenv(winlayer::ui::kRecordVariable);
  std::error_code ec;
  if (named && *named) {
    g_recordFile = named;
    const std::uintmax_t size = std::filesystem::file_size(g_recordFile, ec);
    g_recordStart = ec ? 0 : size;
    return;
  }
  // Never the current folder: the print writes nothing where it was started.
  std::filesystem::path folder = std::filesystem::temp_directory_path(ec);
  if (ec || folder.empty()) folder = "/tmp";
  g_recordFile = (folder / ("qvprint-" + std::to_string(getpid()) + ".record")).string();
  std::filesystem::remove(g_recordFile, ec);
  g_ownRecordFile = true;
  setenv(winlayer::ui::kRecordVariable, g_recordFile.c_str(), 1);
}

std::vector<std::string> RecordFileLines() {
  std::vector<std::string> lines;
  std::ifstream in(g_recordFile, std::ios::binary);
  if (!in) return lines;
  in.seekg(static_cast<std::streamoff>(g_recordStart));
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// Each failure of the record as " in <program>: step "<step>": <reason>" (": ..." for a script
// without sections): the step is the one last performed in that program's dialog when the
// reason does not name its own.
std::vector<std::string> ScriptFailures(const std::vector<std::string>& lines, bool sectioned) {
  std::vector<std::string> failures;
  std::map<std::string, std::string> lastStep;
  for (const std::string& full : lines) {
    std::string program, line = full;
    if (const size_t colon = full.find(": "); sectioned && colon != std::string::npos) {
      program = full.substr(0, colon);
      line = full.substr(colon + 2);
    }
    if (line.rfind("dialog ", 0) == 0) {
      lastStep.erase(program);
    } else if (line.rfind("step ", 0) == 0) {
      lastStep[program] = line.substr(5);
    } else if (line.rfind("fail: ", 0) == 0) {
      const std::string reason = line.substr(6);
      const bool named = reason.rfind("script ", 0) == 0 || reason.rfind("step ", 0) == 0 ||
                         reason.rfind("expected dialog ", 0) == 0 || reason.rfind("the message box ", 0) == 0;
      const auto step = lastStep.find(program);
      std::string text = program.empty() ? ": " : " in " + program + ": ";
      if (!named && step != lastStep.end()) text += "step \"" + step->second + "\": ";
      failures.push_back(text + reason);
    }
  }
  return failures;
}

// The exit code once the print ended, with the script's failures and unused steps reported:
// a print whose dialogs did not go as the script said is not the print that was asked for.
int JudgeScript(int code) {
  if (!g_scriptInUse) return code;
  const winlayer::ui::Record record = winlayer::ui::TakeRecord();
  const bool sectioned = !g_script->sections.empty();
  // Nothing recorded: no dialog of this process asked the driver, which so never read its steps.
  const size_t unused = record.lines.empty() ? g_script->StepsOf(kProgramName).size() : winlayer::ui::StepsLeft();
  std::vector<std::string> failures = ScriptFailures(sectioned ? RecordFileLines() : record.lines, sectioned);
  if (g_ownRecordFile) {
    std::error_code ec;
    std::filesystem::remove(g_recordFile, ec);
  }
  for (const std::string& failure : failures) std::fprintf(stderr, "qvprint: the script failed%s\n", failure.c_str());
  if (record.failed && failures.empty()) std::fprintf(stderr, "qvprint: the script failed\n");
  if (unused) std::fprintf(stderr, "qvprint: %zu step(s) of the script were not used\n", unused);
  return failures.empty() && !record.failed && unused == 0 ? code : 1;
}

}  // namespace

int Print(int argc, char** argv) {
  Options options;
  if (!ParseArguments(argc, argv, &options)) return options.exitNow;
  if (options.printer.empty()) options.printer = DefaultPrinter();
  if (options.printer.empty()) options.printer = OnlyPdfPrinter();
  if (options.printer.empty()) return 1;
  const std::string printerName = Narrow(options.printer);
  // The dialogs of the print (inside the printer's UI module) follow the script, and so do those
  // of the programs it starts, which run in folders of their own: they are given its absolute path.
  if (!options.script.empty()) {
    if (const int refused = LoadScript(options.script); refused != 0) return refused;
    std::error_code ec;
    const std::filesystem::path script = std::filesystem::absolute(options.script, ec);
    setenv(winlayer::ui::kScriptVariable, (ec ? options.script : script.string()).c_str(), 1);
    WatchScriptRecord();
  }
  g_abortAfter = options.abortAfter;

  // Read every file before anything is printed: a bad file stops the command, not the job.
  // Pictures are read once the page is known (below), at no more pixels than it shows.
  std::vector<std::u16string> texts(options.files.size());
  for (size_t i = 0; i < options.files.size(); ++i) {
    std::string error;
    if (IsPictureFile(options.files[i])) {
      if (!(error = NotAFile(options.files[i])).empty()) {
        std::fprintf(stderr, "qvprint: %s\n", error.c_str());
        return 1;
      }
    } else if (!(error = ReadTextFile(options.files[i], options.printAnyway, &texts[i])).empty()) {
      std::fprintf(stderr, "qvprint: %s\n", error.c_str());
      return 1;
    }
  }

  // From here on the print's dialogs may follow the script: how it went is judged at the end.
  g_scriptInUse = g_script.has_value();
  HANDLE printer = nullptr;
  if (!OpenPrinterW(options.printer.data(), &printer, nullptr)) {
    std::fprintf(stderr, "qvprint: printer \"%s\" cannot be opened (error %u)\n",
                 printerName.c_str(), GetLastError());
    return 1;
  }
  QuorvaneDEVMODE dm{};
  LoadDevMode(printer, &dm, FALSE);
  ApplyOptions(options, &dm);

  Device d;
  d.dc = CreateDCW(u"WINSPOOL", options.printer.c_str(), nullptr, &dm.dmPublic);
  if (!d.dc) {
    std::fprintf(stderr, "qvprint: no device context for \"%s\" (error %u)\n", printerName.c_str(),
                 GetLastError());
    ClosePrinter(printer);
    return 1;
  }
  d.width = GetDeviceCaps(d.dc, HORZRES);
  d.height = GetDeviceCaps(d.dc, VERTRES);
  d.dpiX = GetDeviceCaps(d.dc, LOGPIXELSX);
  d.dpiY = GetDeviceCaps(d.dc, LOGPIXELSY);

  std::vector<Picture> pictures(options.files.size());
  const int margin = kMarginHundredthsInch * d.dpiX / 100;
  const PictureBound bound{std::max(1, d.width - 2 * margin), std::max(1, d.height - 2 * margin)};
  for (size_t i = 0; i < options.files.size(); ++i) {
    std::string error;
    if (IsPictureFile(options.files[i]) && !LoadPicture(options.files[i], &pictures[i], &error, bound)) {
      std::fprintf(stderr, "qvprint: %s\n", error.c_str());
      DeleteDC(d.dc);
      ClosePrinter(printer);
      return 1;
    }
  }

  // The document is named by its file's name, as an editor titles the file it prints: the host
  // folder it was read from is no part of the PDF's title or of the names made from it.
  const std::u16string documentName = Widen(std::filesystem::path(options.files.front()).filename().string());
  DOCINFOW doc{};
  doc.cbSize = sizeof(doc);
  doc.lpszDocName = documentName.c_str();
  const int jobId = StartDocW(d.dc, &doc);
  if (jobId <= 0) {
    std::fprintf(stderr, "qvprint: the document cannot be started (%s)\n", ErrorText(GetLastError()).c_str());
    DeleteDC(d.dc);
    ClosePrinter(printer);
    return 1;
  }
  // The printer's Save As dialog has been answered once the document has started. The answer is
  // read now: the post-print program deletes it as the job ends, which can be before this
  // program looks again after the job has left the queue.
  const bool saveAsCancelled = SaveAsCancelled(&dm, static_cast<DWORD>(jobId));
  int pages = 0;
  bool ok = true;
  for (size_t i = 0; ok && i < options.files.size(); ++i) {
    ok = IsPictureFile(options.files[i]) ? PrintPicture(d, pictures[i], &pages)
                                         : PrintText(d, options, texts[i], &pages);
  }
  if (!ok && g_abortedOnRequest) {
    AbortDoc(d.dc);
    DeleteDC(d.dc);
    ClosePrinter(printer);
    std::printf("Aborted after %d page(s) as asked (job %d).\n", pages, jobId);
    return 0;
  }
  if (!ok && CancelledInPreview(&dm, static_cast<DWORD>(jobId))) {
    // The monitor stopped the job while it was still being printed.
    AbortDoc(d.dc);
    DeleteDC(d.dc);
    ClosePrinter(printer);
    return ReportCancelledInPreview(pages, printerName, jobId);
  }
  if (!ok) {
    const DWORD error = GetLastError();
    std::string failure;
    if (QueryJob(printer, static_cast<DWORD>(jobId), &failure) == JobState::kFailed) {
      std::fprintf(stderr, "qvprint: job %d on \"%s\" failed: %s\n", jobId, printerName.c_str(), failure.c_str());
      AbortDoc(d.dc);
      DeleteDC(d.dc);
      SetJobW(printer, static_cast<DWORD>(jobId), 0, nullptr, JOB_CONTROL_DELETE);
      ClosePrinter(printer);
      return 1;
    }
    std::fprintf(stderr, "qvprint: printing failed (%s); the document was cancelled\n", ErrorText(error).c_str());
    AbortDoc(d.dc);
    DeleteDC(d.dc);
    // Cancelled, it leaves the queue whether or not a monitor ever took it.
    SetJobW(printer, static_cast<DWORD>(jobId), 0, nullptr, JOB_CONTROL_DELETE);
    ClosePrinter(printer);
    return 1;
  }
  const bool ended = EndDoc(d.dc) > 0;
  DeleteDC(d.dc);
  if (!ended && CancelledInPreview(&dm, static_cast<DWORD>(jobId))) {
    ClosePrinter(printer);
    return ReportCancelledInPreview(pages, printerName, jobId);
  }
  if (!ended) {
    std::fprintf(stderr, "qvprint: the document could not be finished (%s)\n", ErrorText(GetLastError()).c_str());
    ClosePrinter(printer);
    return 1;
  }

  // The port monitor names the job's PDF before the job leaves the spooler's queue.
  // Woken by the spooler at each change of a job, registered before the first look so that no
  // change between a look and the wait is missed.
  const auto deadline = std::chrono::steady_clock::now() + kOutputWait;
  HANDLE change = FindFirstPrinterChangeNotification(printer, PRINTER_CHANGE_JOB, 0, nullptr);
  std::string failure;
  JobState state = JobState::kQueued;
  while ((state = QueryJob(printer, static_cast<DWORD>(jobId), &failure)) == JobState::kQueued &&
         (std::chrono::steady_clock::now() < deadline || PreviewOpen(printerName, static_cast<DWORD>(jobId)))) {
    if (change == INVALID_HANDLE_VALUE) {
      std::this_thread::sleep_for(kLookAgain);
      continue;
    }
    // The spooler that started the job's monitor watches it, so a monitor that dies changes the
    // job too: nothing is missed by waiting for the next change. Past the deadline only an open
    // preview keeps the wait going, and it is looked at again now and then.
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    WaitForSingleObject(change, static_cast<DWORD>(std::max<long long>(kLookAgain.count(), left.count())));
    DWORD what = 0;
    FindNextPrinterChangeNotification(change, &what, nullptr, nullptr);
  }
  if (change != INVALID_HANDLE_VALUE) FindClosePrinterChangeNotification(change);
  if (state != JobState::kQueued) WarnSettingsNotApplied(&dm, static_cast<DWORD>(jobId));
  if (state == JobState::kFailed) {
    // Reported, so it leaves the queue.
    SetJobW(printer, static_cast<DWORD>(jobId), 0, nullptr, JOB_CONTROL_DELETE);
    ClosePrinter(printer);
    std::fprintf(stderr, "qvprint: job %d on \"%s\" failed: %s\n", jobId, printerName.c_str(), failure.c_str());
    return 1;
  }
  ClosePrinter(printer);
  if (state == JobState::kQueued) {
    std::fprintf(stderr, "qvprint: job %d on \"%s\" was not printed within %lld s\n", jobId, printerName.c_str(),
                 static_cast<long long>(kOutputWait.count()));
    return 1;
  }

  if (saveAsCancelled || SaveAsCancelled(&dm, static_cast<DWORD>(jobId))) {
    std::printf("Printed %d page(s) to \"%s\" (job %d), but the Save As dialog was cancelled: no PDF.\n", pages,
                printerName.c_str(), jobId);
    return 3;
  }
  if (CancelledInPreview(&dm, static_cast<DWORD>(jobId))) return ReportCancelledInPreview(pages, printerName, jobId);
  const std::optional<std::u16string> reported = ReportedOutput(&dm, static_cast<DWORD>(jobId));
  if (!reported) {
    std::printf("Printed %d page(s) to \"%s\" (job %d).\n", pages, printerName.c_str(), jobId);
    return 0;
  }
  const std::u16string& output = *reported;
  if (output.empty() || GetFileAttributesW(output.c_str()) == INVALID_FILE_ATTRIBUTES) {
    std::fprintf(stderr, "qvprint: %d page(s) printed to \"%s\" (job %d), but the printer wrote no PDF%s%s\n", pages,
                 printerName.c_str(), jobId, output.empty() ? "" : ": missing ",
                 output.empty() ? "" : winlayer::HostPath(output).c_str());
    return 1;
  }
  std::printf("Printed %d page(s) to \"%s\" (job %d).\nPDF: %s\n", pages, printerName.c_str(), jobId,
              winlayer::HostPath(output).c_str());
  return 0;
}

int main(int argc, char** argv) { return JudgeScript(Print(argc, argv)); }
