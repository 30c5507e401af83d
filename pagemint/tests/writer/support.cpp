/*
 * Test helpers that build device-independent bitmaps from a DibShape, predict the colour each
 * pixel should render as, run qpdf and pdftoppm as child processes, and check a PDF's
 * cross-reference table and stream lengths by scanning its text. MakeDib and DibColor read the
 * same shape and use matching default palettes, so expected colours follow the bitmap that was
 * actually built. Run underlies QpdfClean and RenderFirstPage, which capture the tool's combined
 * output and exit status; RenderFirstPage reduces the rendering back to one pixel per bitmap
 * pixel. CheckStructure and the file helpers work on bytes only.
 */
#include "support.h"

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>

// Passed to posix_spawnp so children inherit this process's environment, including the PATH used
// to find qpdf and pdftoppm.
extern char** environ;

namespace pmtest {

// Lays out a 40-byte header, the palette, then rows stored bottom-up and padded to 4 bytes; zeroed
// memory leaves padding and unset 1-bit pixels at 0.
HGLOBAL MakeDib(const DibShape& s) {
  std::vector<RGBQUAD> palette = s.palette;
  if (palette.empty() && s.bits == 1) palette = {{0, 0, 0, 0}, {255, 255, 255, 0}};
  if (palette.empty() && s.bits == 8) {
    for (int i = 0; i < 256; ++i) {
      BYTE v = static_cast<BYTE>(i);
      palette.push_back({v, v, v, 0});
    }
  }
  // The bitmap's palette room follows the colours-used rule of the reader of the block.
  size_t entries = s.colorsUsed ? s.colorsUsed : (s.bits == 1 ? 2 : s.bits == 8 ? 256 : 0);
  palette.resize(entries);
  // Rows round up to whole 32-bit words: width 37 at 1 bit gives (37 + 31) / 32 * 4 = 8 bytes; at
  // 24 bits 111 bytes of pixels become 112.
  size_t stride = (static_cast<size_t>(s.width) * s.bits + 31) / 32 * 4;
  // A negative height gets no room for rows, and the row loop then writes none.
  size_t size = 40 + 4 * entries + stride * static_cast<size_t>(s.height < 0 ? 0 : s.height);
  HGLOBAL h = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, size);
  auto* p = static_cast<BYTE*>(GlobalLock(h));
  BITMAPINFOHEADER header{};
  header.biSize = 40;
  header.biWidth = s.width;
  header.biHeight = s.height;
  header.biPlanes = 1;
  header.biBitCount = static_cast<WORD>(s.bits);
  header.biXPelsPerMeter = s.pelsPerMeter;
  header.biYPelsPerMeter = s.pelsPerMeter;
  header.biClrUsed = s.colorsUsed;
  std::memcpy(p, &header, sizeof header);
  if (entries) std::memcpy(p + 40, palette.data(), 4 * entries);
  BYTE* rows = p + 40 + 4 * entries;
  for (int y = 0; s.pixel && y < s.height; ++y) {
    // Shape row y goes to stored row height - 1 - y because rows are stored bottom-up.
    BYTE* row = rows + stride * static_cast<size_t>(s.height - 1 - y);
    for (int x = 0; x < s.width; ++x) {
      std::uint32_t v = s.pixel(x, y);
      if (s.bits == 1) {
        // Bits run from the most significant: x = 9 sets mask 0x40 in byte 1.
        if (v & 1) row[x / 8] |= static_cast<BYTE>(0x80 >> (x % 8));
      } else if (s.bits == 8) {
        row[x] = static_cast<BYTE>(v);
      } else if (s.bits == 24) {
        // Stored bytes are blue, green, red, taken from the low to high bytes of 0xRRGGBB.
        row[3 * x] = static_cast<BYTE>(v);
        row[3 * x + 1] = static_cast<BYTE>(v >> 8);
        row[3 * x + 2] = static_cast<BYTE>(v >> 16);
      }
    }
  }
  GlobalUnlock(h);
  return h;
}

// A 24-bit value is its own colour; otherwise the shape's palette is used, or the same defaults
// MakeDib falls back to; at() throws for an index past the palette.
std::uint32_t DibColor(const DibShape& s, int x, int y) {
  std::uint32_t v = s.pixel(x, y);
  if (s.bits == 24) return v & 0xFFFFFF;
  RGBQUAD q;
  if (!s.palette.empty()) {
    q = s.palette.at(v);
  } else if (s.bits == 1) {
    q = v ? RGBQUAD{255, 255, 255, 0} : RGBQUAD{0, 0, 0, 0};
  } else {
    BYTE g = static_cast<BYTE>(v);
    q = RGBQUAD{g, g, g, 0};
  }
  // Returns 0xRRGGBB, the same packing as 24-bit pixel values.
  return (static_cast<std::uint32_t>(q.rgbRed) << 16) | (q.rgbGreen << 8) | q.rgbBlue;
}

// Reads the whole file; a file that cannot be opened gives an empty vector.
std::vector<std::uint8_t> ReadHostFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void WriteHostFile(const std::string& path, const std::vector<std::uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

RunResult Run(const std::vector<std::string>& argv) {
  RunResult result;
  int fds[2];
  if (pipe(fds) != 0) return result;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // Standard output and standard error both go to the pipe, so the output is the two streams
  // interleaved.
  posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
  posix_spawn_file_actions_adddup2(&actions, fds[1], 2);
  // The child closes its copy of the read end, so only the parent holds it.
  posix_spawn_file_actions_addclose(&actions, fds[0]);
  std::vector<char*> args;
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  pid_t pid = 0;
  int rc = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  // The parent's write end must be closed before reading, or read would never see end of file once
  // the child exits.
  close(fds[1]);
  if (rc == 0) {
    char buffer[4096];
    ssize_t n;
    while ((n = read(fds[0], buffer, sizeof buffer)) > 0) result.output.append(buffer, static_cast<size_t>(n));
    int status = 0;
    waitpid(pid, &status, 0);
    // A child killed by a signal reports -1.
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
  close(fds[0]);
  return result;
}

bool QpdfClean(const std::string& hostPath, std::string* report) {
  RunResult r = Run({"qpdf", "--check", hostPath});
  if (report) *report = r.output;
  // Clean means exit 0, no WARNING anywhere, and qpdf's sentence of success.
  return r.status == 0 && r.output.find("WARNING") == std::string::npos &&
         r.output.find("No syntax or stream encoding errors") != std::string::npos;
}

bool RenderFirstPage(const std::string& hostPath, Raster& out) {
  std::string prefix = hostPath + ".render";
  // At one pixel per point the renderer resamples across pixel edges; at four pixels per
  // point the centre of each 4 x 4 block is the image pixel itself.
  constexpr int kScale = 4;
  // 288 dots per inch is 4 times 72, so each PDF point becomes kScale pixels; antialiasing is off
  // so pixels are not blended.
  RunResult r = Run({"pdftoppm", "-r", "288", "-f", "1", "-l", "1", "-singlefile", "-aa", "no",
                     "-aaVector", "no", hostPath, prefix});
  if (r.status != 0) return false;
  std::vector<std::uint8_t> ppm = ReadHostFile(prefix + ".ppm");
  std::remove((prefix + ".ppm").c_str());
  // P6 <w> <h> <max> then binary RGB.
  std::string head(ppm.begin(), ppm.begin() + static_cast<std::ptrdiff_t>(std::min<size_t>(ppm.size(), 64)));
  int w = 0, h = 0, max = 0, used = 0;
  // %n records where the max value ends; one whitespace byte follows before the binary data, hence
  // the +1.
  if (std::sscanf(head.c_str(), "P6 %d %d %d%n", &w, &h, &max, &used) != 3 || max != 255) return false;
  size_t start = static_cast<size_t>(used) + 1;
  // The data must hold w * h * 3 bytes after the header.
  if (ppm.size() < start + static_cast<size_t>(w) * h * 3) return false;
  out.width = w / kScale;
  out.height = h / kScale;
  out.rgb.resize(static_cast<size_t>(out.width) * out.height * 3);
  for (int y = 0; y < out.height; ++y) {
    for (int x = 0; x < out.width; ++x) {
      // Each image pixel is read from the middle of its block: pixel (x, y) comes from rendered
      // pixel (4x + 2, 4y + 2).
      size_t from = start + 3 * (static_cast<size_t>(y * kScale + kScale / 2) * w + x * kScale + kScale / 2);
      std::memcpy(&out.rgb[3 * (static_cast<size_t>(y) * out.width + x)], &ppm[from], 3);
    }
  }
  return true;
}

std::string AsText(const std::vector<std::uint8_t>& bytes) { return std::string(bytes.begin(), bytes.end()); }

namespace {

// Reads decimal digits from i onward, advancing i; false when no digit is there.
bool ParseNumber(const std::string& s, size_t& i, unsigned long& v) {
  size_t start = i;
  v = 0;
  while (i < s.size() && s[i] >= '0' && s[i] <= '9') v = v * 10 + static_cast<unsigned long>(s[i++] - '0');
  return i > start;
}

// Accepts CR, LF or CR LF, or nothing.
void SkipEol(const std::string& s, size_t& i) {
  if (i < s.size() && s[i] == '\r') ++i;
  if (i < s.size() && s[i] == '\n') ++i;
}

}  // namespace

// Returns an empty string when the file passes and a reason otherwise; follows the last startxref
// to one xref subsection, checks each entry's format and that in-use entries point at their "N "
// header, then checks streams.
std::string CheckStructure(const std::vector<std::uint8_t>& bytes) {
  const std::string s = AsText(bytes);
  size_t sx = s.rfind("startxref");
  if (sx == std::string::npos) return "no startxref";
  size_t i = sx + 9;
  SkipEol(s, i);
  unsigned long xref = 0;
  if (!ParseNumber(s, i, xref) || xref >= s.size()) return "bad startxref";
  if (s.compare(xref, 4, "xref") != 0) return "startxref does not point at xref";
  i = xref + 4;
  SkipEol(s, i);
  unsigned long first = 0, count = 0;
  if (!ParseNumber(s, i, first) || s[i++] != ' ' || !ParseNumber(s, i, count)) return "bad subsection";
  SkipEol(s, i);
  std::vector<unsigned long> offsets(count, 0);
  // An entry is 20 bytes: a 10-digit offset, a space, a 5-digit generation, a space, n or f, then
  // a two-byte end of line, hence the checks at positions 10, 16, 17, 18 and 19.
  for (unsigned long n = 0; n < count; ++n, i += 20) {
    if (i + 20 > s.size()) return "truncated xref";
    std::string e = s.substr(i, 20);
    if (e[10] != ' ' || e[16] != ' ' || (e[17] != 'n' && e[17] != 'f')) return "bad entry " + e;
    if (!((e[18] == ' ' && e[19] == '\n') || (e[18] == '\r' && e[19] == '\n') ||
          (e[18] == ' ' && e[19] == '\r')))
      return "entry not 20 bytes: object " + std::to_string(n);
    if (e[17] == 'n') {
      unsigned long off = std::strtoul(e.substr(0, 10).c_str(), nullptr, 10);
      std::string header = std::to_string(first + n) + " ";
      if (s.compare(off, header.size(), header) != 0) return "object " + std::to_string(first + n) + " not at its offset";
      offsets[n] = off;
    }
  }
  // Streams: /Length N 0 R names the object holding the count of the data bytes.
  for (unsigned long n = 0; n < count; ++n) {
    // Offset 0 marks a free entry, which has no object to check.
    if (!offsets[n]) continue;
    size_t end = s.find("endobj", offsets[n]);
    size_t st = s.find("stream", offsets[n]);
    // Only a "stream" found before this object's endobj counts as its own stream.
    if (st == std::string::npos || st > end) continue;
    size_t l = s.find("/Length ", offsets[n]);
    if (l == std::string::npos || l > st) return "stream without /Length";
    size_t j = l + 8;
    unsigned long lengthObject = 0;
    ParseNumber(s, j, lengthObject);
    if (lengthObject >= count || !offsets[lengthObject]) return "missing length object";
    // The length value is read right after the length object's "obj" keyword and its end of line.
    size_t k = s.find("obj", offsets[lengthObject]) + 3;
    SkipEol(s, k);
    unsigned long length = 0;
    ParseNumber(s, k, length);
    size_t data = st + 6;
    SkipEol(s, data);
    size_t after = data + length;
    // One end of line may sit between the data and endstream.
    SkipEol(s, after);
    if (s.compare(after, 9, "endstream") != 0)
      return "stream of object " + std::to_string(n) + " does not end at its /Length";
  }
  return {};
}

}  // namespace pmtest
