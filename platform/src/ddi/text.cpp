// Fonts and text output: faces through fontconfig, glyph images through FreeType, EngTextOut.
#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>

#include <fontconfig/fontconfig.h>
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_OUTLINE_H
#include FT_TRUETYPE_TABLES_H

#include <win/layer.h>

#include "ddi/font.h"
#include "module/late_libraries.h"

namespace winlayer::ddi {

// Holds one FreeType face that is shared by every Font realised from it and by FaceCache. Dropping
// the last reference runs FT_Done_Face, so that release must happen under FreeTypeLock, as
// DestroyFont arranges.
class FontFace {
 public:
  // Null when loading failed; the destructor then skips FT_Done_Face.
  FT_Face face = nullptr;
  // A face read from memory keeps its bytes for as long as any font uses it.
  std::shared_ptr<const std::vector<BYTE>> bytes;
  ~FontFace() {
    if (face) late::FreeType().FT_Done_Face(face);
  }
};

namespace {

// FreeType's library and faces are not safe to share between threads: one lock covers every
// use of them.
std::mutex& FreeTypeLock() {
  static std::mutex m;
  return m;
}

FT_Library Library() {
  // Initialised once, thread-safely under C++ static rules. A failed FT_Init_FreeType leaves it
  // null for the rest of the process; LoadFace and AddPrivateFonts give up on a null library.
  static FT_Library library = [] {
    FT_Library lib = nullptr;
    if (late::FreeType().FT_Init_FreeType(&lib) != 0) lib = nullptr;
    return lib;
  }();
  return library;
}

// The engine's live fonts, found from their FONTOBJ or their XFORMOBJ.
class LiveFonts {
 public:
  // Both addresses map to the same Font because callbacks arrive with either the FONTOBJ
  // (FONTOBJ_pifi, FONTOBJ_cGetGlyphs) or the XFORMOBJ (XFORMOBJ_iGetXform).
  void Add(Font* f) {
    // This mutex is separate from FreeTypeLock, so lookups from driver callbacks do not wait on
    // glyph rendering.
    std::lock_guard lock(m_);
    map_[&f->fo] = f;
    map_[&f->xo] = f;
  }
  // Must run before the Font is freed, or Find would return a dangling pointer; DestroyFont does
  // this first.
  void Remove(Font* f) {
    std::lock_guard lock(m_);
    map_.erase(&f->fo);
    map_.erase(&f->xo);
  }
  // Null for any pointer that was never registered, including a FONTOBJ the engine did not make.
  Font* Find(const void* p) {
    std::lock_guard lock(m_);
    auto it = map_.find(p);
    return it == map_.end() ? nullptr : it->second;
  }

 private:
  std::mutex m_;
  std::unordered_map<const void*, Font*> map_;
};
LiveFonts& Live() {
  static LiveFonts set;
  return set;
}

// The Windows core faces and the faces that stand in for them on this system.
std::string HostFamily(const FontRequest& request) {
  // The lookup is case-insensitive: "Tahoma" and "TAHOMA" both lower to "tahoma" and map to
  // "Liberation Sans".
  const std::u16string face = winlayer::ToLower(request.face);
  static const std::map<std::u16string, std::string> known = {
      {u"arial", "Liberation Sans"},          {u"helvetica", "Liberation Sans"},
      {u"ms sans serif", "Liberation Sans"},  {u"microsoft sans serif", "Liberation Sans"},
      {u"system", "Liberation Sans"},         {u"segoe ui", "Liberation Sans"},
      {u"tahoma", "Liberation Sans"},         {u"verdana", "Liberation Sans"},
      {u"times new roman", "Liberation Serif"}, {u"times", "Liberation Serif"},
      {u"ms serif", "Liberation Serif"},      {u"courier new", "Liberation Mono"},
      {u"courier", "Liberation Mono"},        {u"lucida console", "Liberation Mono"},
      {u"consolas", "Liberation Mono"},       {u"ms shell dlg", "Liberation Sans"},
      {u"ms shell dlg 2", "Liberation Sans"},
  };
  if (auto it = known.find(face); it != known.end()) return it->second;
  // An unlisted name such as "Garamond" goes to fontconfig unchanged, and fontconfig picks its own
  // nearest face.
  if (!face.empty()) return winlayer::ToUtf8(request.face);
  // With no face name, the LOGFONT pitch (low two bits) and family (high nibble) decide.
  // FIXED_PITCH or FF_MODERN gives the monospace face, FF_ROMAN the serif face, and anything else
  // the sans face.
  const BYTE family = request.pitchAndFamily & 0xF0;
  if ((request.pitchAndFamily & 0x3) == FIXED_PITCH || family == FF_MODERN) return "Liberation Mono";
  if (family == FF_ROMAN) return "Liberation Serif";
  return "Liberation Sans";
}

// The Windows faces whose stand-ins have the same metrics: a font realised from one of them
// keeps the Windows name, so that drivers and applications see the face they asked for.
std::u16string WindowsFamily(const FontRequest& request, const std::u16string& hostFamily) {
  static const std::map<std::u16string, std::pair<std::u16string, std::u16string>> sameMetrics = {
      {u"arial", {u"Arial", u"Liberation Sans"}},
      {u"times new roman", {u"Times New Roman", u"Liberation Serif"}},
      {u"courier new", {u"Courier New", u"Liberation Mono"}},
  };
  auto it = sameMetrics.find(winlayer::ToLower(request.face));
  // Applies only when fontconfig really returned the same-metrics face. "arial" matched to
  // Liberation Sans reports "Arial", but any other matched family keeps its own name.
  if (it != sameMetrics.end() && it->second.second == hostFamily) return it->second.first;
  return hostFamily;
}

struct FaceKey {
  std::string path;
  int index;
  // Orders by path, then by face index within a collection file, giving std::map the strict
  // ordering it needs.
  bool operator<(const FaceKey& o) const { return path < o.path || (path == o.path && index < o.index); }
};

// Faces stay loaded for the life of the process: a printing application uses a handful.
// Private faces leave the cache when their fonts are removed.
std::map<FaceKey, std::shared_ptr<FontFace>>& FaceCache() {
  // Holds both fontconfig file faces and private memory faces; every access is made under
  // FreeTypeLock.
  static std::map<FaceKey, std::shared_ptr<FontFace>> cache;
  return cache;
}

std::shared_ptr<FontFace> LoadFace(const FaceKey& key) {
  auto& cache = FaceCache();
  // A hit returns the shared face, so fonts of different sizes use one FT_Face; this is why
  // GetGlyph calls Prepare before each load.
  if (auto it = cache.find(key); it != cache.end()) return it->second;
  FT_Library lib = Library();
  if (!lib) return nullptr;
  auto face = std::make_shared<FontFace>();
  // Bitmap-only faces are refused, since Prepare sets arbitrary sizes and transforms.
  if (late::FreeType().FT_New_Face(lib, key.path.c_str(), key.index, &face->face) != 0 || !FT_IS_SCALABLE(face->face)) {
    return nullptr;  // the destructor releases a face that loaded but cannot scale
  }
  // Failed loads are not cached, so a later request for the same key tries again.
  cache.emplace(key, face);
  return face;
}

// ---- Fonts private to the process ---------------------------------------------------------

struct PrivateFace {
  // The face's index within the installed file, passed to FT_New_Memory_Face.
  int index = 0;
  std::u16string family;  // lower case
  bool bold = false;
  bool italic = false;
};
// Records one AddPrivateFonts call. The bytes are shared with every FontFace loaded from them, so
// removing the install leaves the memory that realised fonts still read.
struct PrivateInstall {
  std::uint64_t id = 0;
  std::shared_ptr<const std::vector<BYTE>> bytes;
  std::u16string fileName;  // empty for fonts installed from memory
  // Set through SetPrivateFontFlags and compared exactly by FindPrivateFontFile.
  DWORD flags = 0;
  std::vector<PrivateFace> faces;
};
// Newest first: a font installed later hides an earlier one of the same name, as on Windows.
std::vector<PrivateInstall>& PrivateInstalls() {
  static std::vector<PrivateInstall> installs;
  return installs;
}
// Builds the cache path for a memory face from its install id. RemovePrivateFonts rebuilds the
// same string to find the cache entries it must drop.
std::string PrivatePath(std::uint64_t id) { return "\x01private:" + std::to_string(id); }

// The private face for a request, by family name and then by the nearest style. Called with
// the FreeType lock.
std::shared_ptr<FontFace> FindPrivateFace(const FontRequest& request) {
  // Only an exact, case-insensitive family match counts, so a request without a face name never
  // picks a private font.
  const std::u16string wanted = winlayer::ToLower(request.face);
  if (wanted.empty()) return nullptr;
  const bool bold = request.weight >= 600;
  const PrivateInstall* bestInstall = nullptr;
  const PrivateFace* best = nullptr;
  int bestScore = -1;
  for (const PrivateInstall& install : PrivateInstalls())
    for (const PrivateFace& face : install.faces) {
      if (face.family != wanted) continue;
      // Weight outweighs slant. For a bold italic request, a Bold face scores 2 and an Italic face
      // scores 1, so Bold wins; a face matching both scores 3.
      const int score = (face.bold == bold ? 2 : 0) + (face.italic == request.italic ? 1 : 0);
      // The test is strictly greater, so on a tie the first face seen wins. Installs are kept
      // newest first, so the newest install wins.
      if (score > bestScore) {
        bestScore = score;
        best = &face;
        bestInstall = &install;
      }
    }
  if (!best) return nullptr;
  const FaceKey key{PrivatePath(bestInstall->id), best->index};
  auto& cache = FaceCache();
  // Keyed by install id and face index, so two requests for the same private face share one
  // FT_Face.
  if (auto it = cache.find(key); it != cache.end()) return it->second;
  auto face = std::make_shared<FontFace>();
  // Copying the shared pointer keeps the bytes alive for as long as the memory face reads them.
  face->bytes = bestInstall->bytes;
  if (late::FreeType().FT_New_Memory_Face(Library(), face->bytes->data(), static_cast<FT_Long>(face->bytes->size()),
                                          best->index, &face->face) != 0)
    return nullptr;
  cache.emplace(key, face);
  return face;
}

// fontconfig's configuration with the machine's fonts, loaded once; released at exit, so that
// leak checkers see fontconfig's caches go.
FcConfig* FontConfig() {
  // Built once. A null result makes FindFace and InstalledFonts fail, with no retry.
  static FcConfig* config = [] {
    FcConfig* c = late::Fontconfig().FcInitLoadConfigAndFonts();
    if (c)
      std::atexit([] {
        late::Fontconfig().FcConfigDestroy(config);
        late::Fontconfig().FcFini();
      });
    return c;
  }();
  return config;
}

// Finds the face file for a request through fontconfig. Called with the FreeType lock.
bool FindFace(const FontRequest& request, FaceKey& key) {
  FcConfig* config = FontConfig();
  if (!config) return false;
  FcPattern* pattern = late::Fontconfig().FcPatternCreate();
  if (!pattern) return false;
  const std::string family = HostFamily(request);
  // The pattern asks for the mapped family, bold at weight 600 or more, the requested slant, and
  // outline fonts only.
  late::Fontconfig().FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>(family.c_str()));
  late::Fontconfig().FcPatternAddInteger(pattern, FC_WEIGHT,
                                         request.weight >= 600 ? FC_WEIGHT_BOLD : FC_WEIGHT_REGULAR);
  late::Fontconfig().FcPatternAddInteger(pattern, FC_SLANT, request.italic ? FC_SLANT_ITALIC : FC_SLANT_ROMAN);
  late::Fontconfig().FcPatternAddBool(pattern, FC_SCALABLE, FcTrue);
  // fontconfig expects both substitution steps before FcFontMatch; they apply the configuration's
  // aliases and fill in default values.
  late::Fontconfig().FcConfigSubstitute(config, pattern, FcMatchPattern);
  late::Fontconfig().FcDefaultSubstitute(pattern);
  FcResult result = FcResultNoMatch;
  // FcFontMatch returns the closest face even when the family is absent, so a match does not prove
  // the family exists.
  FcPattern* match = late::Fontconfig().FcFontMatch(config, pattern, &result);
  // The request pattern is freed at once. The match is a separate pattern and is freed below on
  // both outcomes.
  late::Fontconfig().FcPatternDestroy(pattern);
  if (!match) return false;
  FcChar8* file = nullptr;
  int index = 0;
  bool ok = late::Fontconfig().FcPatternGetString(match, FC_FILE, 0, &file) == FcResultMatch && file;
  if (ok) {
    // A match without FC_INDEX keeps index 0, the first face in the file.
    late::Fontconfig().FcPatternGetInteger(match, FC_INDEX, 0, &index);
    key = {reinterpret_cast<const char*>(file), index};
  }
  late::Fontconfig().FcPatternDestroy(match);
  return ok;
}

// The small bias absorbs floating error: 12.0000001 gives 12 rather than 13, while 12.01 still
// gives 13.
LONG RoundUp(double v) { return static_cast<LONG>(std::ceil(v - 1e-6)); }
// lround rounds halves away from zero: 2.5 gives 3 and -2.5 gives -3.
LONG Round(double v) { return static_cast<LONG>(std::lround(v)); }

// Sets the face to the font's size and shape. Called with the FreeType lock.
void Prepare(const Font& font) {
  FT_Face face = font.face->face;
  // FreeType sizes are 26.6 fixed point, and at 72 dpi one point is one pixel, so 13.5 pixels per
  // em becomes 864. The max below keeps a tiny size from reaching FreeType as zero.
  const FT_F26Dot6 size = static_cast<FT_F26Dot6>(std::lround(font.pixelsPerEm * 64));
  late::FreeType().FT_Set_Char_Size(face, 0, std::max<FT_F26Dot6>(size, 1), 72, 72);
  FT_Matrix m;
  // Mirroring negates one axis. Matrix entries are 16.16 fixed point, so 0x10000 is 1.0.
  const FT_Fixed sx = font.request.mirrorX ? -1 : 1, sy = font.request.mirrorY ? -1 : 1;
  m.xx = sx * static_cast<FT_Fixed>(std::lround(font.xScale * 0x10000));
  // A slant of about 11 degrees, mirrored with the glyph.
  m.xy = font.simItalic ? sx * static_cast<FT_Fixed>(0.2 * 0x10000) : 0;
  m.yx = 0;
  m.yy = sy * 0x10000;
  if (font.request.turned) {
    // The turn is given with y down; FreeType's outlines have y up: S M S, after the width
    // scale and the slant.
    const double* t = font.request.matrix;
    // With S = diag(1, -1), the product S·[a b; c d]·S negates the off-diagonal terms. Multiplying
    // by [w k; 0 1] (width scale, then slant) gives the four entries below.
    const double a = t[0], b = -t[1], c = -t[2], d = t[3];
    const double w = font.xScale, k = font.simItalic ? 0.2 : 0.0;
    // Each entry is clamped to the 16.16 range before conversion, so a huge turn matrix cannot
    // overflow FT_Fixed.
    const auto fixed = [](double v) { return static_cast<FT_Fixed>(std::lround(std::clamp(v, -32767.0, 32767.0) * 0x10000)); };
    m.xx = fixed(a * w);
    m.xy = fixed(a * k + b);
    m.yx = fixed(c * w);
    m.yy = fixed(c * k + d);
  }
  // The transform stays on the shared face until the next Prepare.
  late::FreeType().FT_Set_Transform(face, &m, nullptr);
}

// Lays out a variable-size IFIMETRICS block: the structure, followed by the family, style and face
// names as NUL-terminated UTF-16 strings at offsets from the block's start. Metrics are in font
// units, taken from the OS/2 table when the face has one and from FreeType's header values
// otherwise.
void BuildIfiMetrics(Font& f, const TT_OS2* os2, FT_Face face) {
  const std::u16string& family = f.familyName;
  const std::u16string style = winlayer::FromUtf8(face->style_name ? face->style_name : "");
  const std::u16string& faceName = f.faceName;
  const std::size_t base = sizeof(IFIMETRICS);
  const std::size_t familyAt = base;
  // Each name takes its length plus a terminator, at two bytes a unit. With family "Arial" and
  // style "Regular", the style begins 12 bytes after the family and the face name 16 bytes after
  // the style.
  const std::size_t styleAt = familyAt + (family.size() + 1) * 2;
  const std::size_t faceAt = styleAt + (style.size() + 1) * 2;
  const std::size_t total = faceAt + (faceName.size() + 1) * 2;
  // Zero filling pads the block to whole elements and also supplies each string's terminator,
  // which the memcpy calls do not write.
  f.ifi.assign((total + 7) / 8, 0);
  BYTE* bytes = reinterpret_cast<BYTE*>(f.ifi.data());
  std::memcpy(bytes + familyAt, family.data(), family.size() * 2);
  std::memcpy(bytes + styleAt, style.data(), style.size() * 2);
  std::memcpy(bytes + faceAt, faceName.data(), faceName.size() * 2);
  auto* ifi = reinterpret_cast<IFIMETRICS*>(bytes);
  ifi->cjThis = static_cast<ULONG>(total);
  ifi->dpwszFamilyName = static_cast<PTRDIFF>(familyAt);
  ifi->dpwszStyleName = static_cast<PTRDIFF>(styleAt);
  ifi->dpwszFaceName = static_cast<PTRDIFF>(faceAt);
  // The unique name reuses the face name rather than adding a fourth string.
  ifi->dpwszUniqueName = static_cast<PTRDIFF>(faceAt);
  ifi->jWinCharSet = ANSI_CHARSET;
  // The pitch bits come from the face itself; the family nibble is carried over from the request.
  ifi->jWinPitchAndFamily = static_cast<BYTE>((f.fixedPitch ? FIXED_PITCH : VARIABLE_PITCH) |
                                              (f.request.pitchAndFamily & 0xF0));
  ifi->usWinWeight = static_cast<USHORT>(f.weight);
  ifi->flInfo = FM_INFO_TECH_TRUETYPE | FM_INFO_ARB_XFORMS | FM_INFO_1BPP | FM_INFO_RETURNS_BITMAPS |
                FM_INFO_RIGHT_HANDED | (f.fixedPitch ? FM_INFO_OPTICALLY_FIXED_PITCH : 0);
  USHORT sel = 0;
  if (f.weight >= 600) sel |= FM_SEL_BOLD;
  if (f.request.italic) sel |= FM_SEL_ITALIC;
  if (f.request.underline) sel |= FM_SEL_UNDERSCORE;
  if (f.request.strikeout) sel |= FM_SEL_STRIKEOUT;
  // FM_SEL_REGULAR is set only when neither bold nor italic is; underline and strike-out do not
  // affect it.
  if (!(sel & (FM_SEL_BOLD | FM_SEL_ITALIC))) sel |= FM_SEL_REGULAR;
  ifi->fsSelection = sel;
  ifi->fwdUnitsPerEm = static_cast<FWORD>(face->units_per_EM);
  const auto fw = [](long v) { return static_cast<FWORD>(std::clamp<long>(v, -32768, 32767)); };
  ifi->fwdWinAscender = fw(os2 ? os2->usWinAscent : face->ascender);
  // The Windows descender is a positive distance below the baseline, so FreeType's negative
  // descender is negated. The Mac descender below keeps FreeType's sign.
  ifi->fwdWinDescender = fw(os2 ? os2->usWinDescent : -face->descender);
  ifi->fwdMacAscender = fw(face->ascender);
  ifi->fwdMacDescender = fw(face->descender);
  // The gap is what FreeType's line height leaves beyond ascender and descender: height 2355,
  // ascender 1854 and descender -434 give 67.
  ifi->fwdMacLineGap = fw(face->height - face->ascender + face->descender);
  ifi->fwdTypoAscender = fw(os2 ? os2->sTypoAscender : face->ascender);
  ifi->fwdTypoDescender = fw(os2 ? os2->sTypoDescender : face->descender);
  ifi->fwdTypoLineGap = fw(os2 ? os2->sTypoLineGap : 0);
  ifi->fwdAveCharWidth = fw(os2 ? os2->xAvgCharWidth : face->max_advance_width / 2);
  ifi->fwdMaxCharInc = fw(face->max_advance_width);
  // Cap height and x-height exist only from OS/2 version 2 onward, and are 0 otherwise.
  ifi->fwdCapHeight = fw(os2 && os2->version >= 2 ? os2->sCapHeight : 0);
  ifi->fwdXHeight = fw(os2 && os2->version >= 2 ? os2->sxHeight : 0);
  ifi->fwdUnderscoreSize = fw(face->underline_thickness);
  ifi->fwdUnderscorePosition = fw(face->underline_position);
  ifi->fwdStrikeoutSize = fw(os2 ? os2->yStrikeoutSize : face->underline_thickness);
  ifi->fwdStrikeoutPosition = fw(os2 ? os2->yStrikeoutPosition : face->ascender / 3);
  ifi->chFirstChar = 0x20;
  ifi->chLastChar = 0xFF;
  ifi->chDefaultChar = 0x1F;
  ifi->chBreakChar = 0x20;
  ifi->wcFirstChar = 0x20;
  ifi->wcLastChar = 0xFFFF;
  ifi->wcDefaultChar = 0x25A1;
  ifi->wcBreakChar = 0x20;
  ifi->ptlBaseline = {1, 0};
  ifi->ptlAspect = {1, 1};
  ifi->ptlCaret = {0, 1};
  // The box is in font units with y up, so its top is yMax and its bottom is yMin.
  ifi->rclFontBox = {static_cast<LONG>(face->bbox.xMin), static_cast<LONG>(face->bbox.yMax),
                     static_cast<LONG>(face->bbox.xMax), static_cast<LONG>(face->bbox.yMin)};
  // Without an OS/2 table the vendor ID is four spaces.
  std::memcpy(ifi->achVendId, os2 ? reinterpret_cast<const char*>(os2->achVendID) : "    ", 4);
}

}  // namespace

// Resolves a request to a face, trying private fonts first and fontconfig second. It then derives
// every metric in device pixels from the face's font units and registers the Font so callbacks can
// find it. Returns null when no face loads.
std::unique_ptr<Font> RealizeFont(const FontRequest& request) {
  // A font larger than any page a device can hold is a damaged request, not a font.
  constexpr LONG kMaxFontHeight = 1 << 16;
  // Held for the whole realisation, because the private list, the face cache and the face data are
  // all read under it.
  std::lock_guard lock(FreeTypeLock());
  std::shared_ptr<FontFace> faceObj = FindPrivateFace(request);
  if (!faceObj) {
    FaceKey key;
    if (!FindFace(request, key)) return nullptr;
    faceObj = LoadFace(key);
  }
  if (!faceObj) return nullptr;
  FT_Face face = faceObj->face;
  auto f = std::make_unique<Font>();
  f->face = faceObj;
  f->request = request;
  // A missing or negative resolution falls back to 96 dpi on that axis.
  if (f->request.resolution.cx <= 0) f->request.resolution.cx = 96;
  if (f->request.resolution.cy <= 0) f->request.resolution.cy = 96;
  const auto* os2 = static_cast<const TT_OS2*>(late::FreeType().FT_Get_Sfnt_Table(face, FT_SFNT_OS2));
  // A face reporting zero units per em is treated as having 2048.
  const double upem = face->units_per_EM ? face->units_per_EM : 2048;
  const double winAscent = os2 ? os2->usWinAscent : face->ascender;
  const double winDescent = os2 ? os2->usWinDescent : -face->descender;
  // The Windows cell, ascent plus descent, is kept at one unit or more so dividing by it is
  // defined.
  const double cell = std::max(1.0, winAscent + winDescent);

  // Clamping to ±65536 keeps the pixel size, and everything derived from it, finite and bounded.
  const LONG height = std::clamp(request.height, -kMaxFontHeight, kMaxFontHeight);
  // Follows the LOGFONT convention: a negative height is the em size and a positive one is the
  // cell height. With 2048 units per em and a 2288-unit cell, height 16 gives about 14.3 pixels
  // per em. Zero means 12 points, which is 16 pixels at 96 dpi.
  if (height < 0)
    f->pixelsPerEm = -static_cast<double>(height);
  else if (height > 0)
    f->pixelsPerEm = height * upem / cell;
  else
    f->pixelsPerEm = 12.0 * f->request.resolution.cy / 72.0;  // 12 points
  f->pixelsPerEm = std::max(f->pixelsPerEm, 1.0);
  // Pixels per font unit; each metric below is a font-unit value multiplied by this.
  const double scale = f->pixelsPerEm / upem;
  const double avgUnits = os2 && os2->xAvgCharWidth > 0 ? os2->xAvgCharWidth : face->max_advance_width / 2.0;
  // A requested width is an average character width in pixels, and xScale is its ratio to the
  // face's natural average, held between 0.01 and 100. Without a positive width, xScale is not set
  // here.
  if (request.width > 0 && avgUnits > 0)
    f->xScale = std::clamp(std::min<LONG>(request.width, kMaxFontHeight) / (avgUnits * scale), 0.01, 100.0);

  const bool faceBold = (face->style_flags & FT_STYLE_FLAG_BOLD) != 0;
  const bool faceItalic = (face->style_flags & FT_STYLE_FLAG_ITALIC) != 0;
  f->weight = request.weight == FW_DONTCARE ? FW_NORMAL : std::clamp<LONG>(request.weight, 1, 1000);
  // Bold or italic is simulated only when the request wants it and the matched face lacks it, for
  // example when fontconfig could satisfy a bold request only with a regular face.
  f->simBold = f->weight >= 600 && !faceBold;
  f->simItalic = request.italic && !faceItalic;
  f->fixedPitch = FT_IS_FIXED_WIDTH(face) != 0;
  f->familyName = WindowsFamily(request, winlayer::FromUtf8(face->family_name ? face->family_name : ""));
  f->faceName = f->familyName;
  const std::string styleName = face->style_name ? face->style_name : "";
  // Family "Liberation Sans" with style "Bold" gives the face name "Liberation Sans Bold"; style
  // "Regular" adds nothing.
  if (!styleName.empty() && styleName != "Regular") f->faceName += u" " + winlayer::FromUtf8(styleName);

  // Ascent and descent round up so the cell holds the tallest glyphs. Internal leading is whatever
  // the cell has beyond the em, never negative.
  f->ascent = RoundUp(winAscent * scale);
  f->descent = RoundUp(winDescent * scale);
  f->internalLeading = std::max<LONG>(0, f->ascent + f->descent - Round(f->pixelsPerEm));
  const double lineGap = face->height - (face->ascender - face->descender);
  // This reduces to face->height minus the Windows cell: line height 2355 with a 2288-unit cell
  // gives 67 units of external leading.
  const double extra = lineGap - (cell - (face->ascender - face->descender));
  f->externalLeading = std::max<LONG>(0, Round(extra * scale));
  f->aveCharWidth = std::max<LONG>(1, Round(avgUnits * scale * f->xScale));
  f->maxCharWidth = std::max<LONG>(1, Round(face->max_advance_width * scale * f->xScale));
  f->underlineThickness = std::max<LONG>(1, Round(face->underline_thickness * scale));
  // FreeType's underline position is negative below the baseline. Negated, it becomes a downward
  // distance of at least one pixel.
  f->underlinePosition = std::max<LONG>(1, Round(-face->underline_position * scale));
  const double strikeSize = os2 ? os2->yStrikeoutSize : face->underline_thickness;
  const double strikePos = os2 ? os2->yStrikeoutPosition : face->ascender / 3.0;
  f->strikeoutThickness = std::max<LONG>(1, Round(strikeSize * scale));
  // The strike-out position is a height above the baseline and is not forced to be positive.
  f->strikeoutPosition = Round(strikePos * scale);

  BuildIfiMetrics(*f, os2, face);
  // The font transform is a pure scale from font units to device pixels, which XFORMOBJ_iGetXform
  // reports as GX_SCALE.
  f->xform.eM11 = static_cast<FLOATL>(scale * f->xScale);
  f->xform.eM22 = static_cast<FLOATL>(scale);

  // Atomic so that every realised font gets a distinct iUniq; numbering starts at 1.
  static std::atomic<ULONG> uniq{1};
  f->fo.iUniq = uniq++;
  f->fo.iFace = 1;
  f->fo.cxMax = static_cast<ULONG>(f->maxCharWidth);
  f->fo.flFontType = FO_TYPE_TRUETYPE | FO_NOGRAY16 | (f->simBold ? FO_SIM_BOLD : 0) |
                     (f->simItalic ? FO_SIM_ITALIC : 0);
  f->fo.iTTUniq = f->fo.iUniq;
  f->fo.sizLogResPpi = f->request.resolution;
  // From here on, callbacks find this font by its fo or xo address; DestroyFont undoes this.
  Live().Add(f.get());
  return f;
}

// Unregisters first, so no callback can find the Font while it is being freed. It then releases
// the Font under FreeTypeLock, because dropping the last FontFace reference calls FT_Done_Face.
void DestroyFont(std::unique_ptr<Font> font) {
  if (!font) return;
  Live().Remove(font.get());
  std::lock_guard lock(FreeTypeLock());
  font.reset();  // releases the face reference under the lock
}

Font* FontFromObj(FONTOBJ* pfo) {
  // A null FONTOBJ yields null without consulting the registry.
  return pfo ? Live().Find(pfo) : nullptr;
}

namespace {
// True only when the file opens and its first four bytes are the OpenType CFF tag; a short or
// unreadable file gives false.
bool HasOpenTypeTag(const std::string& file) {
  char tag[4] = {};
  std::ifstream in(file, std::ios::binary);
  return in.read(tag, sizeof tag) && std::memcmp(tag, "OTTO", sizeof tag) == 0;
}
}  // namespace

const std::vector<InstalledFont>& InstalledFonts() {
  // Listed once per process under FreeTypeLock and then cached, so fonts added to the system later
  // do not appear. An empty pattern matches every font fontconfig knows.
  static const std::vector<InstalledFont> fonts = [] {
    std::vector<InstalledFont> out;
    std::lock_guard lock(FreeTypeLock());
    FcConfig* config = FontConfig();
    if (!config) return out;
    FcPattern* pattern = late::Fontconfig().FcPatternCreate();
    FcObjectSet* objects = late::Fontconfig().FcObjectSetBuild(FC_FILE, FC_INDEX, FC_FAMILY, FC_WEIGHT, FC_SLANT,
                                                               FC_SPACING, FC_SCALABLE, FC_FONTFORMAT, nullptr);
    FcFontSet* set = pattern && objects ? late::Fontconfig().FcFontList(config, pattern, objects) : nullptr;
    if (objects) late::Fontconfig().FcObjectSetDestroy(objects);
    if (pattern) late::Fontconfig().FcPatternDestroy(pattern);
    if (!set) return out;
    for (int i = 0; i < set->nfont; ++i) {
      FcPattern* p = set->fonts[i];
      FcChar8* file = nullptr;
      FcChar8* family = nullptr;
      if (late::Fontconfig().FcPatternGetString(p, FC_FILE, 0, &file) != FcResultMatch || !file) continue;
      if (late::Fontconfig().FcPatternGetString(p, FC_FAMILY, 0, &family) != FcResultMatch || !family) continue;
      InstalledFont f;
      f.file = reinterpret_cast<const char*>(file);
      f.family = winlayer::FromUtf8(reinterpret_cast<const char*>(family));
      late::Fontconfig().FcPatternGetInteger(p, FC_INDEX, 0, &f.index);
      // Values the pattern lacks keep these defaults: regular weight, upright, proportional.
      int weight = FC_WEIGHT_REGULAR, slant = FC_SLANT_ROMAN, spacing = FC_PROPORTIONAL;
      late::Fontconfig().FcPatternGetInteger(p, FC_WEIGHT, 0, &weight);
      late::Fontconfig().FcPatternGetInteger(p, FC_SLANT, 0, &slant);
      late::Fontconfig().FcPatternGetInteger(p, FC_SPACING, 0, &spacing);
      // fontconfig's weight scale is converted to the OpenType scale and then held between FW_THIN
      // and FW_HEAVY.
      f.weight = std::clamp<LONG>(late::Fontconfig().FcWeightToOpenType(weight), FW_THIN, FW_HEAVY);
      // Any slant other than roman, oblique included, counts as italic.
      f.italic = slant != FC_SLANT_ROMAN;
      f.fixedPitch = spacing == FC_MONO;
      FcBool scalable = FcFalse;
      late::Fontconfig().FcPatternGetBool(p, FC_SCALABLE, 0, &scalable);
      f.scalable = scalable != FcFalse;
      FcChar8* format = nullptr;
      const bool hasFormat =
          late::Fontconfig().FcPatternGetString(p, FC_FONTFORMAT, 0, &format) == FcResultMatch && format;
      f.trueType = hasFormat && std::strcmp(reinterpret_cast<const char*>(format), "TrueType") == 0;
      // fontconfig names bare CFF data and OpenType files with CFF outlines alike; only the
      // latter begin with the OpenType tag.
      f.openType = hasFormat && std::strcmp(reinterpret_cast<const char*>(format), "CFF") == 0 && HasOpenTypeTag(f.file);
      out.push_back(std::move(f));
    }
    late::Fontconfig().FcFontSetDestroy(set);
    return out;
  }();
  return fonts;
}

// Makes two FT_Load_Sfnt_Table calls: the first, with a null buffer, only reports the length, and
// the second fills the buffer. Returns false for a non-SFNT face or a missing table, and true with
// an empty vector for a zero-length table.
bool FontTable(Font& font, ULONG tag, std::vector<BYTE>& out) {
  std::lock_guard lock(FreeTypeLock());
  if (!font.face || !font.face->face || !FT_IS_SFNT(font.face->face)) return false;
  FT_ULong length = 0;
  if (late::FreeType().FT_Load_Sfnt_Table(font.face->face, tag, 0, nullptr, &length) != 0) return false;
  out.resize(length);
  if (length && late::FreeType().FT_Load_Sfnt_Table(font.face->face, tag, 0, out.data(), &length) != 0) return false;
  // Trims the vector to the length the second call actually wrote.
  out.resize(length);
  return true;
}

HGLYPH GlyphFor(Font& font, char32_t codepoint) {
  std::lock_guard lock(FreeTypeLock());
  // FreeType returns glyph 0, the face's missing glyph, for a code point the face does not map.
  return late::FreeType().FT_Get_Char_Index(font.face->face, codepoint);
}

// Renders a glyph as a 1-bit bitmap in GLYPHBITS and GLYPHDATA form and keeps it in the font's
// cache, so the returned pointer lives as long as the Font. Returns null when FreeType cannot load
// or render the glyph; failures are not cached.
const GlyphImage* GetGlyph(Font& font, HGLYPH glyph) {
  if (auto it = font.glyphs.find(glyph); it != font.glyphs.end()) return it->second.get();
  std::lock_guard lock(FreeTypeLock());
  FT_Face face = font.face->face;
  // The face is shared across fonts, so size and transform are reset to this font's values before
  // every load.
  Prepare(font);
  // FT_LOAD_TARGET_MONO hints the outline for the monochrome rendering below.
  if (late::FreeType().FT_Load_Glyph(face, glyph, FT_LOAD_DEFAULT | FT_LOAD_TARGET_MONO) != 0) return nullptr;
  FT_GlyphSlot slot = face->glyph;
  if (font.simBold && slot->format == FT_GLYPH_FORMAT_OUTLINE) {
    // The strength is in 26.6 units: one twenty-fourth of the em, but at least one pixel, so 48
    // pixels per em give 128, or two pixels. The advance grows by the same amount so emboldened
    // glyphs do not crowd each other.
    const FT_Pos strength = std::max<FT_Pos>(64, static_cast<FT_Pos>(font.pixelsPerEm * 64 / 24));
    late::FreeType().FT_Outline_EmboldenXY(&slot->outline, strength, 0);
    slot->advance.x += strength;
  }
  // A glyph of more pixels than this (an 8192-pixel square, more than an A4 page at 600 dpi)
  // keeps its advance and is not drawn: its bitmap alone would take seconds and tens of
  // megabytes, and a damaged metafile can ask for dozens of them.
  constexpr double kMaxGlyphPixels = double{1 << 26};
  bool drawn = true;
  FT_BBox box{};
  if (slot->format == FT_GLYPH_FORMAT_OUTLINE) {
    late::FreeType().FT_Outline_Get_CBox(&slot->outline, &box);
    // The control box is in 26.6 units; two pixels are added to allow for rounding at the edges.
    const double width = (static_cast<double>(box.xMax) - box.xMin) / 64 + 2;
    const double height = (static_cast<double>(box.yMax) - box.yMin) / 64 + 2;
    drawn = width * height <= kMaxGlyphPixels;
  }
  if (drawn && late::FreeType().FT_Render_Glyph(slot, FT_RENDER_MODE_MONO) != 0) return nullptr;
  const FT_Bitmap empty{};
  const FT_Bitmap& bm = drawn ? slot->bitmap : empty;
  // An undrawn glyph gets an empty bitmap but keeps an origin taken from the control box: left is
  // xMin floored to whole pixels, and top is yMax rounded up.
  const LONG left = drawn ? slot->bitmap_left : static_cast<LONG>(box.xMin >> 6);
  const LONG top = drawn ? slot->bitmap_top : static_cast<LONG>((box.yMax + 63) >> 6);
  auto g = std::make_unique<GlyphImage>();
  const LONG w = static_cast<LONG>(bm.width), h = static_cast<LONG>(bm.rows);
  // Rows are packed to whole bytes with no further padding, so a glyph 10 pixels wide takes 2
  // bytes a row.
  const std::size_t rowBytes = static_cast<std::size_t>((w + 7) / 8);
  // At least one byte of bits is reserved even for an empty glyph such as a space, and the storage
  // is zero-filled.
  const std::size_t bytes = offsetof(GLYPHBITS, aj) + std::max<std::size_t>(rowBytes * h, 1);
  g->storage.assign((bytes + 7) / 8, 0);
  auto* gb = reinterpret_cast<GLYPHBITS*>(g->storage.data());
  // GLYPHBITS uses y down, so the top is negated: a glyph rising 9 pixels above the baseline has
  // origin y -9.
  gb->ptlOrigin = {left, -top};
  gb->sizlBitmap = {w, h};
  BYTE* out = reinterpret_cast<BYTE*>(gb) + offsetof(GLYPHBITS, aj);
  for (LONG y = 0; y < h; ++y) {
    // FreeType rows may be padded, so only rowBytes of each row are copied. A negative pitch
    // stores rows bottom up, so row y is read from h-1-y.
    const BYTE* in = bm.buffer + static_cast<std::ptrdiff_t>(bm.pitch >= 0 ? y : h - 1 - y) * std::abs(bm.pitch);
    std::memcpy(out + y * rowBytes, in, rowBytes);
  }
  // The 26.6 advance is rounded to the nearest pixel: 600 (9.375 pixels) plus 32 is 632, which
  // shifts down to 9.
  g->advance = static_cast<LONG>((slot->advance.x + 32) >> 6);
  g->advanceX = slot->advance.x / 64.0;
  g->advanceY = -slot->advance.y / 64.0;
  g->def.pgb = gb;
  g->data.gdf.pgb = gb;
  g->data.hg = glyph;
  // GLYPHDATA positions are 28.4 fixed point, hence the shift left by 4.
  g->data.fxD = g->advance << 4;
  g->data.fxA = left << 4;
  g->data.fxAB = (left + w) << 4;
  g->data.fxInkTop = top << 4;
  g->data.fxInkBottom = (top - h) << 4;
  g->data.rclInk = {left, -top, left + w, -top + h};
  g->data.ptqD.x.HighPart = g->advance;
  const GlyphImage* result = g.get();
  font.glyphs.emplace(glyph, std::move(g));
  return result;
}

// Maps UTF-16 text to glyphs and pixel advances, one entry per UTF-16 unit, and sums the advances
// into the run's width. A code point the face lacks gets glyph 0, and a glyph that fails to render
// advances by 0.
TextRun LayoutText(Font& font, std::u16string_view text) {
  TextRun run;
  run.glyphs.reserve(text.size());
  run.advances.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    char32_t cp = text[i];
    bool pair = false;
    // A high surrogate followed by a low one forms one code point: D83D DE00 gives 0x10000 + (0x3D
    // << 10) + 0x200 = 0x1F600. An unpaired surrogate is looked up as it stands.
    if (cp >= 0xD800 && cp < 0xDC00 && i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] < 0xE000) {
      cp = 0x10000 + ((cp - 0xD800) << 10) + (text[i + 1] - 0xDC00);
      pair = true;
    }
    const HGLYPH g = GlyphFor(font, cp);
    const GlyphImage* image = GetGlyph(font, g);
    const LONG advance = image ? image->advance : 0;
    run.glyphs.push_back(g);
    run.advances.push_back(advance);
    run.width += advance;
    if (pair) {
      // The low surrogate's slot gets HGLYPH_INVALID and no advance, which keeps positions aligned
      // with the text; EngTextOut skips such entries.
      run.glyphs.push_back(HGLYPH_INVALID);
      run.advances.push_back(0);
      ++i;
    }
  }
  return run;
}

// Loads each scalable, named face of a font file held in memory and records them as one private
// install at the front of the list. Returns the number of faces recorded and sets id. Returns 0
// and leaves id unchanged when the bytes are empty, too large, or hold no usable face.
DWORD AddPrivateFonts(std::vector<BYTE> bytes, std::u16string fileName, std::uint64_t& id) {
  // A font file larger than this is not a font any document embeds.
  constexpr std::size_t kMaxFontBytes = 64u << 20;
  // Faces one file may hold (a collection); more is a damaged count.
  constexpr FT_Long kMaxFaces = 256;
  if (bytes.empty() || bytes.size() > kMaxFontBytes) return 0;
  std::lock_guard lock(FreeTypeLock());
  FT_Library lib = Library();
  if (!lib) return 0;
  PrivateInstall install;
  install.bytes = std::make_shared<const std::vector<BYTE>>(std::move(bytes));
  install.fileName = std::move(fileName);
  // Starts at 1 so face 0 is always tried; face 0 then reports how many faces the file holds.
  FT_Long count = 1;
  for (FT_Long i = 0; i < count && i < kMaxFaces; ++i) {
    FT_Face face = nullptr;
    if (late::FreeType().FT_New_Memory_Face(lib, install.bytes->data(), static_cast<FT_Long>(install.bytes->size()), i,
                                            &face) != 0)
      break;
    if (i == 0) count = face->num_faces;
    if (FT_IS_SCALABLE(face) && face->family_name) {
      PrivateFace f;
      f.index = static_cast<int>(i);
      f.family = winlayer::ToLower(winlayer::FromUtf8(face->family_name));
      f.bold = (face->style_flags & FT_STYLE_FLAG_BOLD) != 0;
      f.italic = (face->style_flags & FT_STYLE_FLAG_ITALIC) != 0;
      install.faces.push_back(std::move(f));
    }
    // Only names and styles are needed here; FindPrivateFace loads the face again when a request
    // picks it.
    late::FreeType().FT_Done_Face(face);
  }
  if (install.faces.empty()) return 0;
  // Incremented under FreeTypeLock. Ids start at 1, so 0 never names an install and
  // FindPrivateFontFile uses it to mean none.
  static std::uint64_t next = 1;
  install.id = next++;
  id = install.id;
  const DWORD n = static_cast<DWORD>(install.faces.size());
  auto& installs = PrivateInstalls();
  // Inserted at the front so FindPrivateFace meets the newest install first.
  installs.insert(installs.begin(), std::move(install));
  return n;
}

// Returns false for an unknown id. Otherwise it drops the install and every cached face built from
// it.
bool RemovePrivateFonts(std::uint64_t id) {
  std::lock_guard lock(FreeTypeLock());
  auto& installs = PrivateInstalls();
  auto it = std::find_if(installs.begin(), installs.end(), [&](const PrivateInstall& i) { return i.id == id; });
  if (it == installs.end()) return false;
  // Fonts realised from it keep their face; new requests no longer find it.
  const std::string path = PrivatePath(id);
  auto& cache = FaceCache();
  // erase returns the following iterator, so the loop steps forward itself only past entries it
  // keeps.
  for (auto c = cache.begin(); c != cache.end();) c = c->first.path == path ? cache.erase(c) : std::next(c);
  installs.erase(it);
  return true;
}

// Matches the file name case-insensitively and the flags exactly. Installs made from memory have
// no file name and never match. Returns 0 when nothing matches.
std::uint64_t FindPrivateFontFile(const std::u16string& fileName, DWORD flags) {
  std::lock_guard lock(FreeTypeLock());
  for (const PrivateInstall& i : PrivateInstalls())
    if (!i.fileName.empty() && i.flags == flags && winlayer::EqualNoCase(i.fileName, fileName)) return i.id;
  return 0;
}

// Sets the flags of the install with this id; an unknown id changes nothing.
void SetPrivateFontFlags(std::uint64_t id, DWORD flags) {
  std::lock_guard lock(FreeTypeLock());
  for (PrivateInstall& i : PrivateInstalls())
    if (i.id == id) i.flags = flags;
}

}  // namespace winlayer::ddi

using namespace winlayer::ddi;

namespace {

// The low byte of the mix is the foreground binary raster operation. A valid R2 code is converted
// to its ternary form; anything else becomes 0xF0, PATCOPY.
ULONG TextRop(MIX mix) {
  const ULONG fore = mix & 0xFF;
  return (fore >= R2_BLACK && fore <= R2_WHITE) ? Rop3FromMix(fore) : 0xF0;
}

// Calls `ink` with each glyph column in [from, to) whose bit is set, passing over empty bytes.
template <class Ink>
void ForEachInk(const BYTE* row, LONG from, LONG to, Ink&& ink) {
  // An all-zero byte jumps to the next byte boundary: from column 13, (13 | 7) + 1 gives 16. from
  // need not be byte-aligned.
  for (LONG gx = from; gx < to;) {
    const BYTE b = row[gx >> 3];
    if (b == 0) {
      gx = (gx | 7) + 1;
      continue;
    }
    if (b & (0x80 >> (gx & 7))) ink(gx);
    ++gx;
  }
}

// Ordinary text, a solid colour copied onto a page of one or 24 bits a pixel: the glyph's
// pixels take the colour as they are, without reading the page or the brush a pixel at a time.
// False when this is not that case and the general path draws the glyph.
bool CopyGlyph(SURFOBJ* pso, const BYTE* bits, std::size_t rowBytes, LONG left, LONG top, const RECTL& r,
               const BrushReader& fore, ULONG rop, ULONG outMask) {
  // Only PATCOPY with a solid brush qualifies, because only then does each ink pixel become the
  // colour regardless of the page.
  if (rop != 0xF0 || !fore.Solid()) return false;
  const ULONG value = fore.SolidColor() & outMask;
  if (pso->iBitmapFormat == BMF_1BPP) {
    // A page byte at a time: the eight glyph columns over it, cut to the part of it inside r.
    const auto glyphByte = [rowBytes](const BYTE* row, LONG i) -> unsigned {
      // Glyph bytes outside the row, to the left or right of the glyph, read as no ink.
      return i >= 0 && static_cast<std::size_t>(i) < rowBytes ? row[i] : 0u;
    };
    // first and last are the page bytes that r touches. With r.left 10, first is 1 and firstMask
    // 0x3F keeps pixels 10 to 15; lastMask likewise keeps pixels up to r.right - 1.
    const LONG first = r.left >> 3, last = (r.right - 1) >> 3;
    const BYTE firstMask = static_cast<BYTE>(0xFF >> (r.left & 7));
    const BYTE lastMask = static_cast<BYTE>(0xFF << (7 - ((r.right - 1) & 7)));
    for (LONG y = r.top; y < r.bottom; ++y) {
      BYTE* line = ScanLine(pso, y);
      const BYTE* row = bits + static_cast<std::size_t>(y - top) * rowBytes;
      for (LONG xb = first; xb <= last; ++xb) {
        const LONG gx = xb * 8 - left;  // the glyph column over the byte's first pixel
        // Two glyph bytes are merged so that eight glyph columns line up with the page byte. With
        // left 3 and xb 1, gx is 5 and ink is row[0] << 5 | row[1] >> 3. For a negative gx, the
        // negative q reads as no ink.
        const LONG q = gx >> 3, shift = gx & 7;
        unsigned ink = shift ? (glyphByte(row, q) << shift | glyphByte(row, q + 1) >> (8 - shift))
                             : glyphByte(row, q);
        if (xb == first) ink &= firstMask;
        if (xb == last) ink &= lastMask;
        // On a one-bit page a nonzero colour sets the ink bits and zero clears them; bits shifted
        // past the byte are dropped by the cast.
        line[xb] = static_cast<BYTE>(value ? line[xb] | ink : line[xb] & ~ink);
      }
    }
    return true;
  }
  if (pso->iBitmapFormat == BMF_24BPP) {
    // The colour is written low byte first, three bytes a pixel.
    const BYTE b0 = static_cast<BYTE>(value), b1 = static_cast<BYTE>(value >> 8), b2 = static_cast<BYTE>(value >> 16);
    for (LONG y = r.top; y < r.bottom; ++y) {
      BYTE* line = ScanLine(pso, y);
      ForEachInk(bits + static_cast<std::size_t>(y - top) * rowBytes, r.left - left, r.right - left,
                 [&](LONG gx) {
                   BYTE* p = line + 3 * static_cast<std::ptrdiff_t>(gx + left);
                   p[0] = b0;
                   p[1] = b1;
                   p[2] = b2;
                 });
    }
    return true;
  }
  return false;
}

}  // namespace

extern "C" {

// Returns the block built by BuildIfiMetrics, or null for an unknown FONTOBJ.
IFIMETRICS* APIENTRY FONTOBJ_pifi(FONTOBJ* pfo) {
  Font* f = FontFromObj(pfo);
  return f ? reinterpret_cast<IFIMETRICS*>(f->ifi.data()) : nullptr;
}

XFORMOBJ* APIENTRY FONTOBJ_pxoGetXform(FONTOBJ* pfo) {
  Font* f = FontFromObj(pfo);
  return f ? &f->xo : nullptr;
}

// Returns GX_SCALE for any registered font. A null pxform asks only for the kind of transform.
ULONG APIENTRY XFORMOBJ_iGetXform(XFORMOBJ* pxo, XFORML* pxform) {
  if (!pxo) return DDI_ERROR;
  // The only transforms the engine hands out are those of its fonts.
  const Font* f = Live().Find(pxo);
  if (!f) return DDI_ERROR;
  if (pxform) *pxform = f->xform;
  return GX_SCALE;
}

ULONG APIENTRY FONTOBJ_cGetGlyphs(FONTOBJ* pfo, ULONG iMode, ULONG cGlyph, HGLYPH* phg, PVOID* ppvGlyph) {
  Font* f = FontFromObj(pfo);
  // Serves only glyph bitmaps, one glyph per call; any other mode or count returns 0.
  if (!f || iMode != FO_GLYPHBITS || cGlyph != 1 || !phg || !ppvGlyph) return 0;
  // Exceptions must not cross this C entry point, so a failed allocation returns 0.
  try {
    const GlyphImage* g = GetGlyph(*f, *phg);
    if (!g) return 0;
    *ppvGlyph = const_cast<GLYPHDATA*>(&g->data);
    return 1;
  } catch (...) {
    return 0;
  }
}

// There is nothing to reset, because STROBJ_bEnum returns the whole array on every call.
VOID APIENTRY STROBJ_vEnumStart(STROBJ* pstro) {}

BOOL APIENTRY STROBJ_bEnum(STROBJ* pstro, ULONG* pc, GLYPHPOS** ppgpos) {
  // Every string the engine makes carries all its positions at once.
  if (pc) *pc = pstro ? pstro->cGlyphs : 0;
  if (ppgpos) *ppgpos = pstro ? pstro->pgp : nullptr;
  // FALSE tells the caller that no further batches follow.
  return FALSE;
}

// Draws a string in three steps: the opaque rectangle, then each glyph's set bits in the
// foreground brush through every clip rectangle, then the underline and strike-out bars. Returns
// FALSE with ERROR_INVALID_PARAMETER for a bad surface, string or brush.
BOOL APIENTRY EngTextOut(SURFOBJ* pso, STROBJ* pstro, FONTOBJ* pfo, CLIPOBJ* pco, RECTL* prclExtra,
                         RECTL* prclOpaque, BRUSHOBJ* pboFore, BRUSHOBJ* pboOpaque, POINTL* pptlOrg,
                         MIX mix) {
  BrushReader fore(pboFore, pptlOrg);
  if (!Drawable(pso) || !pstro || !fore.Valid()) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  try {
    const RECTL bounds = SurfaceBounds(pso);
    if (prclOpaque && pboOpaque) {
      BrushReader opaque(pboOpaque, pptlOrg);
      // The background fill uses PATCOPY whatever the mix, and is drawn beneath the glyphs.
      if (opaque.Valid()) FillRects(pso, ClipRects(pco, Intersect(Ordered(*prclOpaque), bounds)), opaque, 0xF0);
    }
    const std::vector<RECTL> clip = ClipRects(pco, bounds);
    const ULONG rop = TextRop(mix);
    // Colour values are masked to the page's depth: one bit, eight bits, or 24 bits for any other
    // format.
    const ULONG outMask = pso->iBitmapFormat == BMF_1BPP ? 1 : pso->iBitmapFormat == BMF_8BPP ? 0xFF : 0xFFFFFF;
    Font* font = FontFromObj(pfo);
    GLYPHPOS* positions = pstro->pgp;
    for (ULONG i = 0; positions && i < pstro->cGlyphs; ++i) {
      const GLYPHPOS& gp = positions[i];
      if (gp.hg == HGLYPH_INVALID) continue;
      // A GLYPHDATA attached to the position is used first; otherwise the bitmap comes from the
      // engine's own cache for the font.
      const GLYPHBITS* gb = gp.pgdf ? gp.pgdf->pgb : nullptr;
      if (!gb && font) {
        const GlyphImage* g = GetGlyph(*font, gp.hg);
        gb = g ? g->def.pgb : nullptr;
      }
      if (!gb) continue;
      const LONG w = gb->sizlBitmap.cx, h = gb->sizlBitmap.cy;
      const std::size_t rowBytes = static_cast<std::size_t>((w + 7) / 8);
      const BYTE* bits = reinterpret_cast<const BYTE*>(gb) + offsetof(GLYPHBITS, aj);
      // ptl is the glyph's origin on the baseline; ptlOrigin moves it to the bitmap's top-left
      // corner.
      const LONG left = gp.ptl.x + gb->ptlOrigin.x, top = gp.ptl.y + gb->ptlOrigin.y;
      const RECTL box{left, top, left + w, top + h};
      for (const RECTL& c : clip) {
        const RECTL r = Intersect(box, c);
        // Clip rectangles that miss the glyph, and those the fast path has already drawn, are
        // skipped.
        if (IsEmpty(r) || CopyGlyph(pso, bits, rowBytes, left, top, r, fore, rop, outMask)) continue;
        for (LONG y = r.top; y < r.bottom; ++y) {
          const BYTE* row = bits + static_cast<std::size_t>(y - top) * rowBytes;
          for (LONG x = r.left; x < r.right; ++x) {
            const LONG gx = x - left;
            if (!(row[gx >> 3] & (0x80 >> (gx & 7)))) continue;
            // On the general path, each ink pixel combines the brush colour and the page pixel
            // through the ternary rop, with no source bitmap.
            PutPixel(pso, x, y, Rop3(rop, fore.At(x, y), 0, GetPixel(pso, x, y)) & outMask);
          }
        }
      }
    }
    // Underline and strike-out bars: rectangles up to one that is all zeros.
    constexpr int kMaxExtraRects = 16;
    for (int i = 0; prclExtra && i < kMaxExtraRects; ++i) {
      const RECTL& r = prclExtra[i];
      // An all-zero rectangle ends the list; without one, reading stops after 16 rectangles.
      if (r.left == 0 && r.top == 0 && r.right == 0 && r.bottom == 0) break;
      FillRects(pso, ClipRects(pco, Intersect(Ordered(r), bounds)), fore, rop);
    }
    return TRUE;
  } catch (...) {
    // Any exception raised while drawing is reported as out of memory.
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return FALSE;
  }
}

}  // extern "C"
