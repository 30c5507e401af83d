#include "layout.h"

#include <algorithm>

namespace qvprint {
namespace {

std::u16string ExpandTabs(std::u16string_view line) {
  std::u16string out;
  for (char16_t c : line) {
    if (c == u'\t') {
      out.append(kTabWidth - out.size() % kTabWidth, u' ');
    } else if (c != u'\r') {
      out.push_back(c);
    }
  }
  return out;
}

// Splits a line into pieces that fit `width`. Each piece is found by measuring prefixes no longer
// than about twice the piece, so a line costs time in proportion to its length however long it
// is, not to its length times the number of its pieces.
std::vector<std::u16string> Wrap(const std::u16string& line, LONG width,
                                 const MeasureFunction& measure) {
  std::vector<std::u16string> pieces;
  std::u16string_view rest(line);
  while (!rest.empty()) {
    // Doubling until a prefix no longer fits (or the rest does) brackets the longest one that does.
    size_t fits = 0;
    size_t over = 0;
    for (size_t probe = 1;; probe *= 2) {
      const size_t n = std::min(probe, rest.size());
      if (measure(rest.substr(0, n)) > width) {
        over = n;
        break;
      }
      fits = n;
      if (n == rest.size()) break;
    }
    if (over == 0) break;  // the rest fits whole
    // The longest prefix that fits, found by halving; at least one character goes on each line.
    size_t low = std::max<size_t>(fits, 1), high = std::max(low, over - 1);
    while (low < high) {
      const size_t mid = (low + high + 1) / 2;
      if (measure(rest.substr(0, mid)) <= width) {
        low = mid;
      } else {
        high = mid - 1;
      }
    }
    size_t cut = low;
    const size_t blank = rest.substr(0, low + 1).find_last_of(u' ');
    if (blank != std::u16string_view::npos && blank > 0) cut = blank;
    pieces.emplace_back(rest.substr(0, cut));
    rest.remove_prefix(cut);
    while (!rest.empty() && rest.front() == u' ') rest.remove_prefix(1);
  }
  if (!rest.empty() || pieces.empty()) pieces.emplace_back(rest);
  return pieces;
}

}  // namespace

std::vector<Page> LayOutText(std::u16string_view text, const PageFrame& frame,
                             const MeasureFunction& measure) {
  std::vector<Page> pages(1);
  const int lineHeight = std::max(1, frame.lineHeight);
  const int top = frame.marginY;
  const int bottom = std::max(top + lineHeight, frame.height - frame.marginY);
  const LONG width = std::max(1, frame.width - 2 * frame.marginX);
  int y = top;
  size_t start = 0;
  while (start <= text.size()) {
    size_t end = text.find_first_of(u"\n\f", start);
    if (end == std::u16string_view::npos) end = text.size();
    const std::u16string line = ExpandTabs(text.substr(start, end - start));
    const bool lastLine = end == text.size();
    if (!(lastLine && line.empty())) {
      for (std::u16string& piece : Wrap(line, width, measure)) {
        if (y + lineHeight > bottom) {
          pages.emplace_back();
          y = top;
        }
        if (!piece.empty()) pages.back().push_back({frame.marginX, y, std::move(piece)});
        y += lineHeight;
      }
    }
    if (lastLine) break;
    if (text[end] == u'\f') {
      pages.emplace_back();
      y = top;
    }
    start = end + 1;
  }
  return pages;
}

RECT FitPicture(LONG pictureWidth, LONG pictureHeight, int pageWidth, int pageHeight, int margin) {
  // Whole numbers throughout, so that a picture already read at the size this gives is given
  // the same size again and goes onto the page pixel for pixel.
  const long long boxW = std::max(1, pageWidth - 2 * margin);
  const long long boxH = std::max(1, pageHeight - 2 * margin);
  const long long pw = std::max<LONG>(1, pictureWidth), ph = std::max<LONG>(1, pictureHeight);
  long long w = boxW, h = boxH;
  if (boxW * ph <= boxH * pw) {
    h = std::max(1ll, ph * boxW / pw);
  } else {
    w = std::max(1ll, pw * boxH / ph);
  }
  const LONG left = static_cast<LONG>((pageWidth - w) / 2);
  return RECT{left, margin, left + static_cast<LONG>(w), margin + static_cast<LONG>(h)};
}

}  // namespace qvprint
