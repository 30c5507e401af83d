// Pagemint's image pages against the bare encoders they stand on (libtiff's Group 4, zlib's
// compress2, libdeflate, libjpeg-turbo) and, for Flate, against tiff2pdf -z on the same
// bitmap: pages per second for an A4 page at 300 and 600 dpi. The Flate encoder's own
// compression is also timed on one thread and on the row bands it uses by default.
//
//   bench_pagemint_writer [benchmark flags]     the in-process comparison
//   bench_pagemint_writer --dump DIR             writes the bitmaps for the peers (BMP, TIFF,
//                                                JPEG) that pagemint_compare.sh runs
//   bench_pagemint_writer --convert IN.bmp OUT.pdf CODE
//                                                one page through the flat interface, as a
//                                                program the comparison script can time
#include <benchmark/benchmark.h>

#include <algorithm>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <win/windows.h>

#include "dib.h"
#include "pagemint.h"

#include <libdeflate.h>
#include <unistd.h>

#include <filesystem>

#include <tiffio.h>
#include <zlib.h>
// The platform's INT32 stands: jpeglib's own is left out.
#define XMD_H
#include <jpeglib.h>

namespace {

// Width and height in pixels, bits 1 or 24, and the packed bitmap that Pagemint reads from a
// global block.
struct Page {
  int width, height, bits;
  std::vector<BYTE> dib;  // packed bitmap: header, palette, rows
};

// A deterministic page that compresses like a scanned one: text-like runs on a white ground
// for 1 bit, smooth shading with fine detail for 24 bits.
Page MakePage(int dpi, int bits) {
  // A4 is 8.27 x 11.69 inches: 2481 x 3507 pixels at 300 dpi, 4962 x 7014 at 600.
  Page p{dpi * 827 / 100, dpi * 1169 / 100, bits, {}};
  // Rows are padded to 32-bit multiples: 2481 pixels take 312 bytes at 1 bit and 7444 (7443
  // rounded up) at 24 bits.
  size_t stride = (static_cast<size_t>(p.width) * bits + 31) / 32 * 4;
  // Two four-byte palette entries for 1 bit; 24-bit bitmaps have none.
  size_t palette = bits == 1 ? 8 : 0;
  // 40 is the info header's size; the zero fill leaves compression at BI_RGB and the colour counts
  // at zero.
  p.dib.assign(40 + palette + stride * p.height, 0);
  BITMAPINFOHEADER h{};
  h.biSize = 40;
  h.biWidth = p.width;
  h.biHeight = p.height;
  h.biPlanes = 1;
  h.biBitCount = static_cast<WORD>(bits);
  // Pixels per metre rounded: 11811 at 300 dpi, 23622 at 600.
  h.biXPelsPerMeter = h.biYPelsPerMeter = static_cast<LONG>(dpi / 0.0254 + 0.5);
  std::memcpy(p.dib.data(), &h, sizeof h);
  if (bits == 1) {
    // Entry 0 is black and entry 1 white, so a set bit is white and a cleared bit black.
    const BYTE pal[8] = {0, 0, 0, 0, 255, 255, 255, 0};
    std::memcpy(p.dib.data() + 40, pal, 8);
  }
  BYTE* rows = p.dib.data() + 40 + palette;
  std::uint32_t seed = 12345;
  auto next = [&] { return seed = seed * 1103515245u + 12345u; };
  const int line = dpi / 6;  // a line of text every sixth of an inch
  for (int y = 0; y < p.height; ++y) {
    // A positive height makes the bitmap bottom-up, so row y from the top is stored at height - 1
    // - y.
    BYTE* row = rows + stride * static_cast<size_t>(p.height - 1 - y);
    if (bits == 1) {
      std::memset(row, 0xFF, stride);  // white
      // Text fills the middle of each line period, rows 13 to 36 of every 50 at 300 dpi, and stays
      // an inch clear of the top and bottom edges.
      bool inText = (y % line) > line / 4 && (y % line) < line * 3 / 4 && y > dpi && y < p.height - dpi;
      if (!inText) continue;
      int x = dpi;
      // The word seed depends only on the line index, so every row of one text line has the same
      // word positions; only the inked pixels differ.
      std::uint32_t wordSeed = static_cast<std::uint32_t>(y / line) * 7919u;
      while (x < p.width - dpi) {
        wordSeed = wordSeed * 1103515245u + 12345u;
        // Words are dpi/8 to dpi/8 + dpi/2 - 1 pixels long, 37 to 186 at 300 dpi, with gaps of
        // dpi/10.
        int word = dpi / 8 + static_cast<int>((wordSeed >> 16) % static_cast<unsigned>(dpi / 2));
        for (int i = x; i < x + word && i < p.width - dpi; ++i) {
          // About two pixels in three of a word are inked; bit 7 of each byte is the leftmost
          // pixel.
          if ((next() >> 16) % 3) row[i / 8] &= static_cast<BYTE>(~(0x80 >> (i % 8)));
        }
        x += word + dpi / 10;
      }
    } else {
      for (int x = 0; x < p.width; ++x) {
        // Noise is -4 to 4; bytes are blue, green, red: blue ramps across, green down, and red
        // alternates between about 60 and 180 in 64-pixel squares.
        int noise = static_cast<int>((next() >> 16) % 9) - 4;
        row[3 * x] = static_cast<BYTE>(std::clamp(x * 255 / p.width + noise, 0, 255));
        row[3 * x + 1] = static_cast<BYTE>(std::clamp(y * 255 / p.height + noise, 0, 255));
        row[3 * x + 2] = static_cast<BYTE>(std::clamp(((x / 64 + y / 64) % 2) * 120 + 60 + noise, 0, 255));
      }
    }
  }
  return p;
}

// All four pages are built together on the first call; any dpi other than 600 selects the 300 dpi
// page.
const Page& CachedPage(int dpi, int bits) {
  static Page pages[2][2] = {{MakePage(300, 1), MakePage(300, 24)}, {MakePage(600, 1), MakePage(600, 24)}};
  return pages[dpi == 600][bits == 24];
}

// Pagemint takes the bitmap as a moveable global block, so the bytes are copied into one.
HGLOBAL ToGlobal(const std::vector<BYTE>& bytes) {
  HGLOBAL h = GlobalAlloc(GMEM_MOVEABLE, bytes.size());
  std::memcpy(GlobalLock(h), bytes.data(), bytes.size());
  GlobalUnlock(h);
  return h;
}

// Rows top first as the encoders' input: 1 bit with 1 black, or RGB.
std::vector<BYTE> TopDownRows(const Page& p) {
  // Strips row padding, puts the top row first, inverts 1-bit rows so a set bit is black, and
  // swaps blue and red into RGB order.
  size_t stride = (static_cast<size_t>(p.width) * p.bits + 31) / 32 * 4;
  size_t rowBytes = p.bits == 1 ? (p.width + 7) / 8 : 3 * static_cast<size_t>(p.width);
  const BYTE* rows = p.dib.data() + 40 + (p.bits == 1 ? 8 : 0);
  std::vector<BYTE> out(rowBytes * p.height);
  for (int y = 0; y < p.height; ++y) {
    const BYTE* src = rows + stride * static_cast<size_t>(p.height - 1 - y);
    BYTE* dst = out.data() + rowBytes * y;
    for (size_t i = 0; i < rowBytes; ++i) dst[i] = p.bits == 1 ? static_cast<BYTE>(~src[i]) : src[i];
    if (p.bits == 24) {
      for (size_t i = 0; i + 2 < rowBytes; i += 3) std::swap(dst[i], dst[i + 2]);
    }
  }
  return out;
}

// ---- Pagemint ----

void PagemintPage(benchmark::State& state, DWORD code, const char16_t* codec) {
  const int dpi = static_cast<int>(state.range(0));
  // CCITT is measured on the 1-bit page, Flate and JPEG on the 24-bit one.
  const Page& page = CachedPage(dpi, code == PDF_COMPRESSION_CCITT ? 1 : 24);
  HGLOBAL dib = ToGlobal(page.dib);
  size_t bytes = 0;
  for (auto _ : state) {
    BYTE* document = nullptr;
    DWORD size = 0;
    // The last argument is 75, the same value the bare libjpeg-turbo run sets as quality; any
    // non-zero result stops the run.
    if (pdf_SaveDIBToPDFInMemory(&document, &size, dib, codec, code, 75) != 0) {
      state.SkipWithError("Pagemint failed");
      break;
    }
    bytes = size;
    pdf_FreePDFInMemory(document);
  }
  GlobalFree(dib);
  state.counters["pages/s"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
  // The size of the last document written, for comparing output against the bare encoders.
  state.counters["bytes"] = static_cast<double>(bytes);
}

void BM_Pagemint_Ccitt(benchmark::State& s) { PagemintPage(s, PDF_COMPRESSION_CCITT, u"Tagops.dll"); }
void BM_Pagemint_Flate24(benchmark::State& s) { PagemintPage(s, PDF_COMPRESSION_FLATE, u""); }
void BM_Pagemint_Jpeg24(benchmark::State& s) { PagemintPage(s, PDF_COMPRESSION_JPEG, u"Jfifops.dll"); }

// ---- Bare encoders: the floor ----

struct MemoryTiff {
  // A growable buffer behind libtiff's client callbacks; position may point past the end after a
  // seek.
  std::vector<BYTE> bytes;
  size_t position = 0;
};
tmsize_t TiffRead(thandle_t h, void* b, tmsize_t n) {
  auto* m = static_cast<MemoryTiff*>(h);
  // Reads copy at most what lies between position and end, and none once position is past the end.
  size_t k = std::min<size_t>(static_cast<size_t>(n), m->bytes.size() - std::min(m->position, m->bytes.size()));
  std::memcpy(b, m->bytes.data() + m->position, k);
  m->position += k;
  return static_cast<tmsize_t>(k);
}
tmsize_t TiffWrite(thandle_t h, void* b, tmsize_t n) {
  auto* m = static_cast<MemoryTiff*>(h);
  // Writes past the end grow the buffer; resize zero-fills any gap a seek left.
  if (m->position + static_cast<size_t>(n) > m->bytes.size()) m->bytes.resize(m->position + static_cast<size_t>(n));
  std::memcpy(m->bytes.data() + m->position, b, static_cast<size_t>(n));
  m->position += static_cast<size_t>(n);
  return n;
}
toff_t TiffSeek(thandle_t h, toff_t off, int whence) {
  auto* m = static_cast<MemoryTiff*>(h);
  // SEEK_SET counts from 0, SEEK_CUR from the current position, and anything else from the end.
  m->position = static_cast<size_t>((whence == SEEK_SET ? 0 : whence == SEEK_CUR ? m->position : m->bytes.size()) + off);
  return m->position;
}
int TiffClose(thandle_t) { return 0; }
toff_t TiffSize(thandle_t h) { return static_cast<MemoryTiff*>(h)->bytes.size(); }
// Returning 0 tells libtiff the buffer cannot be mapped, so it uses the read callback.
int TiffMap(thandle_t, void**, toff_t*) { return 0; }
void TiffUnmap(thandle_t, void*, toff_t) {}

void BM_Bare_LibtiffG4(benchmark::State& state) {
  const Page& page = CachedPage(static_cast<int>(state.range(0)), 1);
  std::vector<BYTE> rows = TopDownRows(page);
  size_t rowBytes = (page.width + 7) / 8;
  for (auto _ : state) {
    MemoryTiff m;
    // The TIFF is rebuilt in a fresh buffer each iteration, so setup and tag writing are timed
    // with the encoding.
    TIFF* t = TIFFClientOpen("bench", "w", &m, TiffRead, TiffWrite, TiffSeek, TiffClose, TiffSize, TiffMap, TiffUnmap);
    TIFFSetField(t, TIFFTAG_IMAGEWIDTH, page.width);
    TIFFSetField(t, TIFFTAG_IMAGELENGTH, page.height);
    TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, 1);
    TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, 1);
    TIFFSetField(t, TIFFTAG_COMPRESSION, COMPRESSION_CCITTFAX4);
    // MINISWHITE makes a set bit black, matching the inversion in TopDownRows; one strip holds the
    // whole page.
    TIFFSetField(t, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISWHITE);
    TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, page.height);
    for (int y = 0; y < page.height; ++y) TIFFWriteScanline(t, rows.data() + rowBytes * y, y, 0);
    TIFFClose(t);
    benchmark::DoNotOptimize(m.bytes.data());
  }
  state.counters["pages/s"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

void BM_Bare_ZlibCompress2(benchmark::State& state) {
  const Page& page = CachedPage(static_cast<int>(state.range(0)), 24);
  std::vector<BYTE> rows = TopDownRows(page);
  // compressBound is the worst case, so compress2 always has room; size is reset each pass because
  // compress2 overwrites it with the output length.
  std::vector<BYTE> out(compressBound(static_cast<uLong>(rows.size())));
  for (auto _ : state) {
    uLongf size = static_cast<uLongf>(out.size());
    compress2(out.data(), &size, rows.data(), static_cast<uLong>(rows.size()), Z_DEFAULT_COMPRESSION);
    benchmark::DoNotOptimize(size);
  }
  state.counters["pages/s"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

void BM_Bare_Libdeflate(benchmark::State& state) {
  const Page& page = CachedPage(static_cast<int>(state.range(0)), 24);
  std::vector<BYTE> rows = TopDownRows(page);
  // Level 6 is zlib's default level, so this compares like with like against compress2.
  libdeflate_compressor* c = libdeflate_alloc_compressor(6);
  std::vector<BYTE> out(libdeflate_zlib_compress_bound(c, rows.size()));
  size_t size = 0;
  for (auto _ : state) {
    size = libdeflate_zlib_compress(c, rows.data(), rows.size(), out.data(), out.size());
    benchmark::DoNotOptimize(size);
  }
  libdeflate_free_compressor(c);
  state.counters["pages/s"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
  state.counters["bytes"] = static_cast<double>(size);
}

// The encoder's compression alone (rows taken from the bitmap, default level) on a given
// number of threads: 1 is the one-call form, 0 the bands the encoder uses by default.
void BM_Flate_Threads(benchmark::State& state) {
  const Page& page = CachedPage(static_cast<int>(state.range(0)), 24);
  pagemint::DibLayout layout;
  if (pagemint::ParseDib(page.dib.data(), page.dib.size(), layout) != 0) {
    state.SkipWithError("bad bitmap");
    return;
  }
  std::vector<BYTE> out;
  for (auto _ : state) {
    // Level -1 is the default; the thread argument is 1, 2, 4 or 0 as registered below.
    if (!pagemint::DeflateRows(page.dib.data(), layout, -1, out, static_cast<unsigned>(state.range(1)))) {
      state.SkipWithError("deflate failed");
      break;
    }
  }
  state.counters["pages/s"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
  state.counters["bytes"] = static_cast<double>(out.size());
}

// tiff2pdf -z as a whole process from the uncompressed TIFF of the same page (libtiff's
// Flate, on libdeflate where libtiff was built with it). Wall time.
void WriteTiff(const std::string& path, const Page& p);
void BM_Tiff2pdfZ(benchmark::State& state) {
  // The shell's command -v fails when tiff2pdf is not on the path.
  if (std::system("command -v tiff2pdf >/dev/null 2>&1") != 0) {
    state.SkipWithError("tiff2pdf is not installed");
    return;
  }
  const int dpi = static_cast<int>(state.range(0));
  // The process id in the folder name keeps concurrent runs apart.
  const auto dir = std::filesystem::temp_directory_path() / ("pm_bench_tiff_" + std::to_string(getpid()));
  std::filesystem::create_directories(dir);
  const std::string tif = (dir / "page.tif").string(), pdf = (dir / "page.pdf").string();
  // The uncompressed TIFF is written once, before timing, so only tiff2pdf's own work is measured.
  WriteTiff(tif, CachedPage(dpi, 24));
  // Single quotes keep the shell from splitting the temporary paths.
  const std::string cmd = "tiff2pdf -z -o '" + pdf + "' '" + tif + "'";
  for (auto _ : state) {
    if (std::system(cmd.c_str()) != 0) {
      state.SkipWithError("tiff2pdf failed");
      break;
    }
  }
  std::error_code ec;
  state.counters["bytes"] = static_cast<double>(std::filesystem::file_size(pdf, ec));
  std::filesystem::remove_all(dir, ec);
  state.counters["pages/s"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

void BM_Bare_LibjpegTurbo(benchmark::State& state) {
  const Page& page = CachedPage(static_cast<int>(state.range(0)), 24);
  std::vector<BYTE> rows = TopDownRows(page);
  for (auto _ : state) {
    // A fresh compressor each iteration, so its setup is timed; jpeg_mem_dest allocates the output
    // buffer, released with free below.
    jpeg_compress_struct c{};
    jpeg_error_mgr e{};
    c.err = jpeg_std_error(&e);
    jpeg_create_compress(&c);
    unsigned char* buffer = nullptr;
    unsigned long size = 0;
    jpeg_mem_dest(&c, &buffer, &size);
    c.image_width = static_cast<JDIMENSION>(page.width);
    c.image_height = static_cast<JDIMENSION>(page.height);
    c.input_components = 3;
    c.in_color_space = JCS_RGB;
    jpeg_set_defaults(&c);
    // Quality 75 with baseline-only tables forced.
    jpeg_set_quality(&c, 75, 1);
    jpeg_start_compress(&c, 1);
    for (int y = 0; y < page.height; ++y) {
      JSAMPROW r[1] = {rows.data() + 3 * static_cast<size_t>(page.width) * y};
      jpeg_write_scanlines(&c, r, 1);
    }
    jpeg_finish_compress(&c);
    jpeg_destroy_compress(&c);
    std::free(buffer);
  }
  state.counters["pages/s"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

// Registration order is run order, so each Pagemint case sits beside the bare encoder it is
// compared with.
BENCHMARK(BM_Pagemint_Ccitt)->Arg(300)->Arg(600)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Bare_LibtiffG4)->Arg(300)->Arg(600)->Unit(benchmark::kMillisecond);
// Wall time, so that compression done by the encoder on threads other than the caller's is
// counted.
BENCHMARK(BM_Pagemint_Flate24)->Arg(300)->Arg(600)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Bare_ZlibCompress2)->Arg(300)->Arg(600)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Bare_Libdeflate)->Arg(300)->Arg(600)->Unit(benchmark::kMillisecond);
// Eight cases: both resolutions with 1, 2 and 4 threads and the default bands.
BENCHMARK(BM_Flate_Threads)->ArgsProduct({{300, 600}, {1, 2, 4, 0}})->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Tiff2pdfZ)->Arg(300)->Arg(600)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Pagemint_Jpeg24)->Arg(300)->Arg(600)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Bare_LibjpegTurbo)->Arg(300)->Arg(600)->Unit(benchmark::kMillisecond);

// ---- Files for the peers ----

void WriteFile(const std::string& path, const void* data, size_t size) {
  std::ofstream out(path, std::ios::binary);
  out.write(static_cast<const char*>(data), static_cast<std::streamsize>(size));
}

// An uncompressed TIFF in strips of 64 rows, for tiff2pdf and the peers; the resolution is
// recovered from the width: 2481 * 100 / 827 = 300, 4962 gives 600.
void WriteTiff(const std::string& path, const Page& p) {
  TIFF* t = TIFFOpen(path.c_str(), "w");
  TIFFSetField(t, TIFFTAG_IMAGEWIDTH, p.width);
  TIFFSetField(t, TIFFTAG_IMAGELENGTH, p.height);
  TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, p.bits == 1 ? 1 : 8);
  TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, p.bits == 1 ? 1 : 3);
  TIFFSetField(t, TIFFTAG_COMPRESSION, COMPRESSION_NONE);
  TIFFSetField(t, TIFFTAG_PHOTOMETRIC, p.bits == 1 ? PHOTOMETRIC_MINISWHITE : PHOTOMETRIC_RGB);
  TIFFSetField(t, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
  TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, 64);
  TIFFSetField(t, TIFFTAG_RESOLUTIONUNIT, RESUNIT_INCH);
  float dpi = static_cast<float>(p.width * 100 / 827);
  TIFFSetField(t, TIFFTAG_XRESOLUTION, dpi);
  TIFFSetField(t, TIFFTAG_YRESOLUTION, dpi);
  std::vector<BYTE> rows = TopDownRows(p);
  // Rows from TopDownRows have no padding, so the row length is their total size over the height.
  size_t rowBytes = rows.size() / p.height;
  for (int y = 0; y < p.height; ++y) TIFFWriteScanline(t, rows.data() + rowBytes * y, y, 0);
  TIFFClose(t);
}

int Dump(const std::string& dir) {
  for (int dpi : {300, 600}) {
    for (int bits : {1, 24}) {
      const Page& p = CachedPage(dpi, bits);
      std::string base = dir + "/a4_" + std::to_string(dpi) + "_" + std::to_string(bits);
      BITMAPFILEHEADER f{};
      f.bfType = 0x4D42;
      f.bfSize = static_cast<DWORD>(sizeof f + p.dib.size());
      // Pixel data follows the file header, the 40-byte info header and, for 1 bit, the 8-byte
      // palette.
      f.bfOffBits = static_cast<DWORD>(sizeof f + 40 + (bits == 1 ? 8 : 0));
      std::string bmp(reinterpret_cast<const char*>(&f), sizeof f);
      bmp.append(reinterpret_cast<const char*>(p.dib.data()), p.dib.size());
      WriteFile(base + ".bmp", bmp.data(), bmp.size());
      WriteTiff(base + ".tif", p);
    }
  }
  return 0;
}

int Convert(const char* in, const char* out, DWORD code) {
  // The bitmap file's bytes after its file header are the packed bitmap: read them straight
  // into the global block, as a program holding a bitmap would have it.
  std::ifstream file(in, std::ios::binary | std::ios::ate);
  std::streamoff size = file.tellg();
  // A file too short for both headers exits with 2, as does a failed read; a failed save gives 1.
  if (size < static_cast<std::streamoff>(sizeof(BITMAPFILEHEADER) + 40)) return 2;
  size_t dibSize = static_cast<size_t>(size) - sizeof(BITMAPFILEHEADER);
  HGLOBAL h = GlobalAlloc(GMEM_MOVEABLE, dibSize);
  file.seekg(sizeof(BITMAPFILEHEADER));
  file.read(static_cast<char*>(GlobalLock(h)), static_cast<std::streamsize>(dibSize));
  GlobalUnlock(h);
  if (!file) return 2;
  std::u16string path;
  // Each byte of the output path becomes one UTF-16 unit.
  for (const char* c = out; *c; ++c) path += static_cast<char16_t>(*c);
  // JPEG uses one codec library and every other code uses the other.
  const char16_t* codec = code == PDF_COMPRESSION_JPEG ? u"Jfifops.dll" : u"Tagops.dll";
  DWORD result = pdf_SaveDIBToPDFW(path.c_str(), h, codec, code, 75);
  GlobalFree(h);
  return result == 0 ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  // The two tool modes are matched by exact argument count before the benchmark library sees the
  // arguments; anything else runs the benchmarks.
  if (argc == 3 && std::strcmp(argv[1], "--dump") == 0) return Dump(argv[2]);
  if (argc == 5 && std::strcmp(argv[1], "--convert") == 0) {
    // The compression code is read as decimal; text that is not a number yields 0.
    return Convert(argv[2], argv[3], static_cast<DWORD>(std::strtoul(argv[4], nullptr, 10)));
  }
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
