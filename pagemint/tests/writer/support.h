// Bitmaps, documents and outside checkers for the writer's tests.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include <win/windows.h>

namespace pmtest {

// A packed bitmap in movable global memory. pixel(x, y) gives the stored value of the pixel
// at column x, row y counted from the top: a palette index (1 and 8 bits) or 0xRRGGBB.
struct DibShape {
  int bits = 24;
  int width = 16;
  int height = 8;
  LONG pelsPerMeter = 2835;  // 72 dpi: one pixel per point
  std::vector<RGBQUAD> palette;  // empty: black/white for 1 bit, a gray ramp for 8 bits
  DWORD colorsUsed = 0;
  std::function<std::uint32_t(int, int)> pixel;
};
HGLOBAL MakeDib(const DibShape& shape);
// The colour of a pixel as RGB, through the palette.
std::uint32_t DibColor(const DibShape& shape, int x, int y);

// Bytes of a host file.
std::vector<std::uint8_t> ReadHostFile(const std::string& path);
void WriteHostFile(const std::string& path, const std::vector<std::uint8_t>& bytes);

// Runs a program with fixed arguments (no shell); its exit status and its output.
struct RunResult {
  int status = -1;
  std::string output;
};
RunResult Run(const std::vector<std::string>& argv);

// "qpdf --check": true when it reports no error and no warning; `report` gets its output.
bool QpdfClean(const std::string& hostPath, std::string* report = nullptr);

// Renders page 1 with pdftoppm at one sample per point; RGB bytes, top row first.
struct Raster {
  int width = 0;
  int height = 0;
  std::vector<std::uint8_t> rgb;
};
bool RenderFirstPage(const std::string& hostPath, Raster& out);

// Checks the cross-reference section: every entry 20 bytes, every in-use offset at its
// "N G obj" line, startxref at "xref", and every stream's /Length followed by the end of
// line and "endstream". Empty when all holds, else what failed.
std::string CheckStructure(const std::vector<std::uint8_t>& pdf);

std::string AsText(const std::vector<std::uint8_t>& bytes);

}  // namespace pmtest
