// Pictures as rows of RGB triples, top row first: from packed bitmaps and from the PNM files
// that pdfimages writes, so the reader's output can be compared with another extractor's.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "reader/dib.h"

namespace testpdf {

// Pixels are width times height RGB triples, row by row from the top, so the defaulted equality
// lets a test compare size and every byte of two pictures in one check.
struct Picture {
  int width = 0, height = 0;
  std::vector<std::uint8_t> rgb;  // top row first
  bool operator==(const Picture&) const = default;
};

inline Picture FromDib(const std::uint8_t* dib, std::size_t size) {
  pmreader::DibInfo info;
  Picture p;
  // A header that ReadDibInfo refuses yields an empty 0 by 0 picture.
  if (!pmreader::ReadDibInfo(dib, size, info)) return p;
  p.width = info.width;
  p.height = std::abs(info.height);
  // Palette entries are read as 4-byte blue, green, red, spare groups that start right after a
  // 40-byte header.
  const std::uint8_t* pal = dib + 40;
  for (int y = 0; y < p.height; ++y) {
    // A positive height means the rows are stored bottom-up: with height 2, picture row 0 reads
    // memory row 1. A negative height keeps the memory order.
    const int memRow = info.height > 0 ? p.height - 1 - y : y;
    const std::uint8_t* row = dib + info.bitsOffset + static_cast<std::size_t>(memRow) * info.stride;
    for (int x = 0; x < p.width; ++x) {
      std::uint8_t r, g, b;
      if (info.bits == 24) {
        b = row[3 * x]; g = row[3 * x + 1]; r = row[3 * x + 2];
      } else {
        // Any depth other than 24 is read as a palette index: one byte per pixel at 8 bits, and
        // otherwise one bit per pixel, high bit first (x = 9 reads bit 6 of byte 1).
        int idx = info.bits == 8 ? row[x] : (row[x / 8] >> (7 - x % 8)) & 1;
        b = pal[4 * idx]; g = pal[4 * idx + 1]; r = pal[4 * idx + 2];
      }
      p.rgb.insert(p.rgb.end(), {r, g, b});
    }
  }
  return p;
}

inline Picture FromPnm(const std::filesystem::path& file) {
  Picture p;
  std::ifstream in(file, std::ios::binary);
  std::string magic;
  in >> magic;
  auto next = [&]() {
    int v;
    in >> std::ws;
    // Comment lines starting with '#' may come between header tokens and are skipped before each
    // number.
    while (in.peek() == '#') { std::string line; std::getline(in, line); in >> std::ws; }
    in >> v;
    return v;
  };
  p.width = next();
  p.height = next();
  // A P4 header has no maximum value, so no third number is read for it.
  int maxv = magic == "P4" ? 1 : next();
  (void)maxv;
  // One whitespace byte separates the header from the binary samples.
  in.get();
  const std::size_t n = static_cast<std::size_t>(p.width) * p.height;
  if (magic == "P6") {
    p.rgb.resize(n * 3);
    // The vector is resized with zeros first, so a short read leaves zero bytes at the end.
    in.read(reinterpret_cast<char*>(p.rgb.data()), static_cast<std::streamsize>(p.rgb.size()));
  } else if (magic == "P5") {
    std::vector<std::uint8_t> g(n);
    in.read(reinterpret_cast<char*>(g.data()), static_cast<std::streamsize>(n));
    for (auto v : g) p.rgb.insert(p.rgb.end(), {v, v, v});
  } else if (magic == "P4") {
    // P4 rows are padded to whole bytes: a width of 10 takes 2 bytes per row.
    const int rowBytes = (p.width + 7) / 8;
    std::vector<std::uint8_t> row(static_cast<std::size_t>(rowBytes));
    for (int y = 0; y < p.height; ++y) {
      in.read(reinterpret_cast<char*>(row.data()), rowBytes);
      for (int x = 0; x < p.width; ++x) {
        std::uint8_t v = ((row[x / 8] >> (7 - x % 8)) & 1) ? 0 : 255;  // 1 is black
        p.rgb.insert(p.rgb.end(), {v, v, v});
      }
    }
  }
  return p;
}

// Tests can use this to skip when pdfimages cannot be run.
inline bool HavePdfImages() { return std::system("pdfimages -v >/dev/null 2>&1") == 0; }

// The first image of a page as pdfimages extracts it (pages count from 1 there).
inline Picture PdfImagesPicture(const std::filesystem::path& pdf, int page,
                                const std::filesystem::path& dir) {
  std::filesystem::create_directories(dir);
  std::ostringstream cmd;
  cmd << "pdfimages -f " << page << " -l " << page << " '" << pdf.string() << "' '"
      << (dir / "img").string() << "'";
  // If the command fails, the result is an empty picture.
  if (std::system(cmd.str().c_str()) != 0) return {};
  // The first image is named img-000, with an extension that depends on its kind. Colour, gray and
  // bitmap are tried in that order.
  for (const char* ext : {".ppm", ".pgm", ".pbm"}) {
    auto f = dir / (std::string("img-000") + ext);
    if (std::filesystem::exists(f)) return FromPnm(f);
  }
  return {};
}

inline std::filesystem::path DataDir() {
  // The build names the fixture folder: __FILE__ may be relative where the compiler cache
  // rewrites paths.
  return std::filesystem::path(PM_READER_DATA);
}

// A file that cannot be opened gives an empty string.
inline std::string ReadAll(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

}  // namespace testpdf
