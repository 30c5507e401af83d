// Dialog fonts: the template's typeface at its point size on the 96-DPI screen, and the base
// units that lay out its dialog units.
#include "user/fonts.h"

#include <algorithm>
#include <map>
#include <mutex>
#include <tuple>

#include <win/layer.h>

namespace winlayer::user {
namespace {

constexpr int kScreenDpi = 96;
// A template's point size is the resource's word: a letter taller than the 1080-pixel screen
// shows nothing more, and rendering one of 65535 points would take seconds and gigabytes.
constexpr int kMaxTemplatePoints = 1080 * 72 / kScreenDpi;
// Without a template font a dialog uses the system font: 8 x 16.
constexpr SIZE kSystemBaseUnits{8, 16};

using FontKey = std::tuple<std::u16string, int, int, bool, int>;

struct FontCache {
  std::mutex mutex;
  std::map<FontKey, HFONT> fonts;
  std::map<HFONT, SIZE> units;
};
FontCache& Cache() {
  static FontCache cache;
  return cache;
}

}  // namespace

HFONT TemplateFont(const DialogTemplate& t) {
  if (!t.hasFont) return nullptr;
  // "MS Shell Dlg" names the shell's dialog face; its second form is the same face here.
  const int points = std::min<int>(t.pointSize ? t.pointSize : 8, kMaxTemplatePoints);
  const int height = -MulDiv(points, kScreenDpi, 72);
  const int weight = t.weight ? t.weight : FW_NORMAL;
  const FontKey key{ToLower(t.typeface), height, weight, t.italic != 0, t.charset};
  auto& cache = Cache();
  std::lock_guard lock(cache.mutex);
  HFONT& font = cache.fonts[key];
  // A program may have deleted the handle it got from WM_GETFONT; a dead one is made again.
  if (font && GetObjectType(font) == OBJ_FONT) return font;
  LOGFONTW lf{};
  lf.lfHeight = height;
  lf.lfWeight = weight;
  lf.lfItalic = t.italic ? TRUE : FALSE;
  lf.lfCharSet = t.charset;
  lf.lfPitchAndFamily = VARIABLE_PITCH | FF_SWISS;
  const std::size_t n = std::min<std::size_t>(t.typeface.size(), LF_FACESIZE - 1);
  std::copy_n(t.typeface.data(), n, lf.lfFaceName);
  font = CreateFontIndirectW(&lf);
  return font;
}

SIZE FontBaseUnits(HFONT font) {
  if (!font) return kSystemBaseUnits;
  auto& cache = Cache();
  {
    std::lock_guard lock(cache.mutex);
    if (auto it = cache.units.find(font); it != cache.units.end()) return it->second;
  }
  SIZE units = kSystemBaseUnits;
  if (HDC dc = CreateCompatibleDC(nullptr)) {
    if (SelectObject(dc, font)) {
      static constexpr char16_t kLetters[] = u"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";
      SIZE extent{};
      TEXTMETRICW tm{};
      if (GetTextExtentPoint32W(dc, kLetters, 52, &extent) && GetTextMetricsW(dc, &tm))
        units = {std::max<LONG>(1, (extent.cx / 26 + 1) / 2), std::max<LONG>(1, tm.tmHeight)};
    }
    DeleteDC(dc);
  }
  std::lock_guard lock(cache.mutex);
  cache.units[font] = units;
  return units;
}

}  // namespace winlayer::user
