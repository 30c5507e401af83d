// Laying text and pictures out on printed pages, in device pixels.
#pragma once

#include <win/types.h>

#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace qvprint {

struct PageFrame {
  int width;       // printable width
  int height;      // printable height
  int marginX;
  int marginY;
  int lineHeight;  // distance from one baseline to the next
};

struct PlacedLine {
  int x;
  int y;  // top of the line
  std::u16string text;
};

using Page = std::vector<PlacedLine>;
// The width in pixels of a run of text in the current font.
using MeasureFunction = std::function<LONG(std::u16string_view)>;

inline constexpr int kTabWidth = 8;

// Lines are wrapped at the last blank that fits (or cut where nothing fits), tabs become
// blanks up to the next multiple of eight, a form feed starts a new page. Every text gives at
// least one page, an empty one for an empty text.
std::vector<Page> LayOutText(std::u16string_view text, const PageFrame& frame,
                             const MeasureFunction& measure);

// The largest box of the picture's shape inside the margins, centred across, from the top.
RECT FitPicture(LONG pictureWidth, LONG pictureHeight, int pageWidth, int pageHeight, int margin);

}  // namespace qvprint
