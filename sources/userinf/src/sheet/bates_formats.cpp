/*
 * Keeps the printer's Bates numbering formats in one process-wide table and moves them to and from
 * the registry. Each format has its own subkey, numbered from 1, and a count value sits beside
 * them under the printer's BatesNumbering key. Each table slot holds a working copy that the page
 * edits and a stored copy equal to what was last read or written. A format counts as changed when
 * the two differ, and a new or replaced format starts with a zeroed stored copy. Loading clears
 * and refills the whole table; saving writes the count and every working format, then copies
 * working to stored.
 */
#include "sheet/bates_formats.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>

#include <settings/devmode.h>
#include <settings/printer_key.h>
#include <win/layer.h>

#include "sheet/property_sheet.h"

namespace {

// Default text handed to the registry read; ReadText treats a result equal to it as a value that
// could not be read, so a stored text that is exactly ERROR also counts as unreadable.
constexpr const char16_t* kMissingText = u"ERROR";
// Value under the BatesNumbering key holding how many numbered format subkeys are valid;
// LoadFormat refuses any index above it.
constexpr const char16_t* kCountValue = u"Number of Formats";
// 31 characters are read for the face name and copied into the 32-character lfFaceName, whose last
// character keeps the zero of the value-initialized record.
constexpr DWORD kFaceNameChars = 31;
constexpr DWORD kPaddingChars = 2;
constexpr DWORD kNumberChars = 32;

// The formats are one table per process, shared by every sheet open in it (each page reloads
// it when it is made); the lock keeps two sheets on two threads from tearing a record.
struct BatesTable {
  // Guards both arrays and count; every exported table function holds it for its whole body.
  std::mutex lock;
  // Working copies, which the page shows and edits: slots 0 to count-1 are in use, and unused
  // slots are zeroed by loading and removal.
  std::array<BatesFormat, kMaxBatesFormats> working{};
  // Each format as last read from or written to the registry; a zeroed slot here makes its working
  // format count as changed.
  std::array<BatesFormat, kMaxBatesFormats> stored{};
  // Slots in use, from 0 to kMaxBatesFormats; after LoadAllBatesFormats it is at least 1.
  int count = 0;
};

// Function-local static, built on the first call; C++ runs that construction once even when
// threads race to it.
BatesTable& Table() {
  static BatesTable table;
  return table;
}

// A null context yields null, which the callers below turn into an empty key or a failed load.
const QuorvaneDEVMODE* DevModeOf(const PropertySheetContext* context) {
  return context ? context->WorkingDevMode : nullptr;
}

// "<printer registry name>\BatesNumbering" below the maker key; empty when the record names no
// printer.
std::u16string FormatsKey(const QuorvaneDEVMODE* devmode) {
  WCHAR name[kSettingsPathChars] = {};
  // Empty key when there is no record, the lookup fails or the name is empty; callers take the
  // empty key as the signal to read or write nothing.
  if (!devmode || !GetRegistryNameByPrinterID(devmode, name, sizeof(name)) || !name[0]) return {};
  return std::u16string(name) + u"\\BatesNumbering";
}

// Subkey of one format: format 3 lives at <printer>\BatesNumbering\3. The number is built as
// narrow text and widened character by character, which holds for digits and a minus sign.
std::u16string FormatKey(const QuorvaneDEVMODE* devmode, int index) {
  const std::u16string key = FormatsKey(devmode);
  if (key.empty()) return {};
  char number[16];
  std::snprintf(number, sizeof number, "%d", index);
  return key + u"\\" + std::u16string(number, number + std::strlen(number));
}

// 24 characters hold any long long: at most 19 digits, a sign and the terminator.
std::u16string Decimal(long long n) {
  char text[24];
  std::snprintf(text, sizeof text, "%lld", n);
  return std::u16string(text, text + std::strlen(text));
}

// Numbers are kept in the registry as decimal text, e.g. 400 as "400"; negative offsets keep their
// minus sign.
void WriteNumber(const std::u16string& key, LPCWSTR name, long long value) {
  WriteRegistryString(key.c_str(), Decimal(value).c_str(), name);
}

template <std::size_t N>
bool ReadText(const std::u16string& key, LPCWSTR name, WCHAR (&out)[N]) {
  ReadRegistryString(key.c_str(), out, N, kMissingText, name);
  // True unless the result is exactly the five characters of ERROR, so a missing value is told
  // apart from a stored empty text, which reads as true.
  return winlayer::Length(out) != 5 || std::memcmp(out, kMissingText, 5 * sizeof(WCHAR)) != 0;
}

// A missing number reads as 0.
int ReadNumber(const std::u16string& key, LPCWSTR name) { return ReadRegistryInt(key.c_str(), 0, name); }

// Format names compare without regard to case, so "Invoices" and "INVOICES" clash.
bool SameName(const WCHAR* a, const WCHAR* b) { return lstrcmpiW(a, b) == 0; }

// Looks only at slots below count; during LoadAllBatesFormats that is the formats loaded before
// the one being replaced.
bool NameTaken(const BatesTable& table, const WCHAR* name) {
  for (int i = 0; i < table.count; ++i)
    if (SameName(table.working[i].Name, name)) return true;
  return false;
}

// The selected index lives in the printer record, not in the table. It is checked against count,
// so a record pointing past the table (e.g. index 5 with 3 formats) yields null and leaves *index
// untouched.
BatesFormat* SelectedFormat(BatesTable& table, const PropertySheetContext* context, int* index) {
  const QuorvaneDEVMODE* devmode = DevModeOf(context);
  if (!devmode) return nullptr;
  const int i = DEVMODE_GetSelectedBatesFormat(devmode);
  if (i < 0 || i >= table.count) return nullptr;
  if (index) *index = i;
  return &table.working[i];
}

// Field-by-field comparison rather than a byte compare, so padding bytes and characters after a
// text's terminator do not count.
bool SameFormat(const BatesFormat& a, const BatesFormat& b) {
  // Compares each text up to its terminator, cut to n characters, so differences past n are
  // ignored.
  auto sameText = [](const WCHAR* x, const WCHAR* y, std::size_t n) {
    return std::u16string_view(x, winlayer::Length(x)).substr(0, n) ==
           std::u16string_view(y, winlayer::Length(y)).substr(0, n);
  };
  const LOGFONTW& f = a.Font;
  const LOGFONTW& g = b.Font;
  return sameText(a.Name, b.Name, kBatesNameChars) && a.UsePrefix == b.UsePrefix &&
         sameText(a.Prefix, b.Prefix, kBatesPrefixChars) && a.StartWith == b.StartWith &&
         a.Transparent == b.Transparent && (a.Position & 0xFF) == (b.Position & 0xFF) && a.XOffset == b.XOffset &&
         a.YOffset == b.YOffset && (a.OffsetUnit & 0xFF) == (b.OffsetUnit & 0xFF) && a.Rotation == b.Rotation &&
         a.Color == b.Color && f.lfHeight == g.lfHeight && f.lfWidth == g.lfWidth &&
         f.lfEscapement == g.lfEscapement && f.lfOrientation == g.lfOrientation && f.lfWeight == g.lfWeight &&
         f.lfItalic == g.lfItalic && f.lfUnderline == g.lfUnderline && f.lfStrikeOut == g.lfStrikeOut &&
         f.lfCharSet == g.lfCharSet && f.lfOutPrecision == g.lfOutPrecision &&
         f.lfClipPrecision == g.lfClipPrecision && f.lfQuality == g.lfQuality &&
         f.lfPitchAndFamily == g.lfPitchAndFamily && sameText(f.lfFaceName, g.lfFaceName, LF_FACESIZE) &&
         a.NumberLength == b.NumberLength && a.PaddingCharacter == b.PaddingCharacter &&
         a.ResetAtEveryPrinting == b.ResetAtEveryPrinting && a.ResetNumber == b.ResetNumber &&
         a.IncreaseOnEachDocument == b.IncreaseOnEachDocument;
}

// Reads the one-based format into a fresh zeroed record, field by field. Missing numbers become 0
// without affecting the result; only the texts Name, Prefix and Font Facename decide it. The
// record reaches *format even when a text failed, so the caller still sees the name that was read.
bool LoadFormat(const QuorvaneDEVMODE* devmode, int index, BatesFormat* format) {
  if (!devmode || !format || index < 1) return false;
  const std::u16string countKey = FormatsKey(devmode);
  // An index above the stored count fails before any subkey is opened, so subkeys numbered past
  // the count are never read.
  if (countKey.empty() || index > ReadNumber(countKey, kCountValue)) return false;
  const std::u16string key = FormatKey(devmode, index);
  BatesFormat f{};
  bool ok = ReadText(key, u"Name", f.Name);
  f.UsePrefix = ReadNumber(key, u"Use prefix");
  // ok is and-ed after each read, so every text is still read after one fails.
  ok = ReadText(key, u"Prefix", f.Prefix) && ok;
  f.StartWith = ReadNumber(key, u"Start with");
  f.Transparent = ReadNumber(key, u"Transparent");
  f.Position = ReadNumber(key, u"Position");
  f.XOffset = ReadNumber(key, u"X Offset");
  f.YOffset = ReadNumber(key, u"Y Offset");
  f.OffsetUnit = ReadNumber(key, u"Offset unit");
  f.Rotation = ReadNumber(key, u"Rotation");
  f.Color = static_cast<COLORREF>(ReadNumber(key, u"Color"));
  f.Font.lfHeight = ReadNumber(key, u"Font Height");
  f.Font.lfWidth = ReadNumber(key, u"Font Width");
  f.Font.lfEscapement = ReadNumber(key, u"Font Escapement");
  f.Font.lfOrientation = ReadNumber(key, u"Font Orientation");
  f.Font.lfWeight = ReadNumber(key, u"Font Weight");
  f.Font.lfItalic = static_cast<BYTE>(ReadNumber(key, u"Font Italic"));
  f.Font.lfUnderline = static_cast<BYTE>(ReadNumber(key, u"Font Underline"));
  f.Font.lfStrikeOut = static_cast<BYTE>(ReadNumber(key, u"Font Strikeout"));
  f.Font.lfCharSet = static_cast<BYTE>(ReadNumber(key, u"Font Charset"));
  f.Font.lfOutPrecision = static_cast<BYTE>(ReadNumber(key, u"Font Outprecisions"));
  f.Font.lfClipPrecision = static_cast<BYTE>(ReadNumber(key, u"Font Clipprecisions"));
  f.Font.lfQuality = static_cast<BYTE>(ReadNumber(key, u"Font Quality"));
  f.Font.lfPitchAndFamily = static_cast<BYTE>(ReadNumber(key, u"Font PinchAndFamily"));
  WCHAR face[kFaceNameChars] = {};
  ok = ReadText(key, u"Font Facename", face) && ok;
  // Copies all 31 read characters, leaving lfFaceName's last character zero from f{}.
  std::memcpy(f.Font.lfFaceName, face, sizeof(face));
  f.NumberLength = static_cast<BYTE>(ReadNumber(key, u"Bates Number Length"));
  // A missing padding character is no padding: the "ERROR" stand-in must not become an "E".
  WCHAR padding[kPaddingChars] = {};
  if (!ReadRegistryString(key.c_str(), padding, kPaddingChars, u"", u"Bates Padding Character")) padding[0] = 0;
  // A stored empty text also gives 0.
  f.PaddingCharacter = padding[0];
  f.ResetAtEveryPrinting = ReadNumber(key, u"Reset bates number at every printing");
  f.ResetNumber = ReadNumber(key, u"Reset bates number");
  f.IncreaseOnEachDocument = ReadNumber(key, u"Increase on each document");
  *format = f;
  return ok;
}

// Writes every field as its own value under the format's subkey. The count is not touched, so a
// caller saving a new index must also write the count. Nothing is written for an index below 1 or
// without a printer name.
void SaveFormat(const QuorvaneDEVMODE* devmode, int index, const BatesFormat& f) {
  if (index < 1) return;
  const std::u16string key = FormatKey(devmode, index);
  if (key.empty()) return;
  WriteRegistryString(key.c_str(), f.Name, u"Name");
  WriteNumber(key, u"Use prefix", f.UsePrefix);
  WriteRegistryString(key.c_str(), f.Prefix, u"Prefix");
  WriteNumber(key, u"Start with", f.StartWith);
  WriteNumber(key, u"Transparent", f.Transparent);
  WriteNumber(key, u"X Offset", f.XOffset);
  WriteNumber(key, u"Y Offset", f.YOffset);
  WriteNumber(key, u"Offset unit", f.OffsetUnit);
  WriteNumber(key, u"Rotation", f.Rotation);
  WriteNumber(key, u"Color", static_cast<int>(f.Color));
  WriteNumber(key, u"Position", f.Position);
  WriteNumber(key, u"Font Height", f.Font.lfHeight);
  WriteNumber(key, u"Font Width", f.Font.lfWidth);
  WriteNumber(key, u"Font Escapement", f.Font.lfEscapement);
  WriteNumber(key, u"Font Orientation", f.Font.lfOrientation);
  WriteNumber(key, u"Font Weight", f.Font.lfWeight);
  WriteNumber(key, u"Font Italic", f.Font.lfItalic);
  WriteNumber(key, u"Font Underline", f.Font.lfUnderline);
  WriteNumber(key, u"Font Strikeout", f.Font.lfStrikeOut);
  WriteNumber(key, u"Font Charset", f.Font.lfCharSet);
  WriteNumber(key, u"Font Outprecisions", f.Font.lfOutPrecision);
  WriteNumber(key, u"Font Clipprecisions", f.Font.lfClipPrecision);
  WriteNumber(key, u"Font Quality", f.Font.lfQuality);
  WriteNumber(key, u"Font PinchAndFamily", f.Font.lfPitchAndFamily);
  // One character longer than lfFaceName, so the copy stays terminated even when all 32 face
  // characters are in use.
  WCHAR face[LF_FACESIZE + 1] = {};
  std::memcpy(face, f.Font.lfFaceName, sizeof(f.Font.lfFaceName));
  WriteRegistryString(key.c_str(), face, u"Font Facename");
  WriteNumber(key, u"Bates Number Length", f.NumberLength);
  // The padding character goes out as a one-character text; 0 writes an empty text, which loads
  // back as 0.
  const WCHAR padding[2] = {f.PaddingCharacter, 0};
  WriteRegistryString(key.c_str(), padding, u"Bates Padding Character");
  WriteNumber(key, u"Reset bates number", f.ResetNumber);
  WriteNumber(key, u"Reset bates number at every printing", f.ResetAtEveryPrinting);
  WriteNumber(key, u"Increase on each document", f.IncreaseOnEachDocument);
}

template <std::size_t N>
void PutName(WCHAR (&to)[N], const WCHAR* name) {
  // Copies at most N-1 characters and always terminates; a null name gives an empty one. Example:
  // a 45-character name put into the 40-character Name keeps 39.
  const std::size_t n = std::min<std::size_t>(name ? winlayer::Length(name) : 0, N - 1);
  if (n) std::memcpy(to, name, n * sizeof(WCHAR));
  to[n] = 0;
}

// A stand-in for a format that could not be read: the defaults under its own name when that
// was readable and unique, else a name no other format has.
BatesFormat ReplacementFormat(const BatesTable& table, const BatesFormat& damaged, int index) {
  // A name counts as read when it is non-empty and not ERROR; LoadFormat leaves ERROR there when
  // the Name value is missing.
  const bool nameRead = damaged.Name[0] && !SameName(damaged.Name, kMissingText);
  if (nameRead && !NameTaken(table, damaged.Name)) return MakeDefaultBatesFormat(damaged.Name);
  if (!NameTaken(table, kDefaultBatesFormatName)) return MakeDefaultBatesFormat(kDefaultBatesFormatName);
  // Example: format 3 whose Name read as ERROR, while "Default Bates Format" is already in slot 0,
  // becomes the defaults named "Bates Format 3".
  const std::u16string name = u"Bates Format " + Decimal(index);
  return MakeDefaultBatesFormat(name.c_str());
}

}  // namespace

// Fields not set here stay zero: offsets, rotation, number length, padding, the reset switch and
// the increase mode.
BatesFormat MakeDefaultBatesFormat(LPCWSTR name) {
  BatesFormat f{};
  PutName(f.Name, name);
  f.UsePrefix = 1;
  PutName(f.Prefix, u"Case number ");
  f.StartWith = 1;
  f.Transparent = 0;
  f.Position = 2;
  f.OffsetUnit = 1;
  f.Color = RGB(63, 64, 63);
  f.Font.lfHeight = -16;
  f.Font.lfWeight = 400;
  f.Font.lfItalic = 255;
  f.Font.lfCharSet = 1;
  f.Font.lfOutPrecision = 3;
  f.Font.lfClipPrecision = 2;
  f.Font.lfQuality = 1;
  f.Font.lfPitchAndFamily = 0x22;
  PutName(f.Font.lfFaceName, u"Verdana");
  f.ResetNumber = 1;
  return f;
}

// Reads the count value, or gives 0 when there is no printer name; the result is not clamped here.
int LoadNumberOfBatesFormatsFromRegistry(const PropertySheetContext* context) {
  const std::u16string key = FormatsKey(DevModeOf(context));
  return key.empty() ? 0 : ReadNumber(key, kCountValue);
}

// Only the read of the count happens under the lock; the registry write happens after it is
// released.
void SaveNumberOfBatesFormatsToRegistry(const PropertySheetContext* context) {
  const std::u16string key = FormatsKey(DevModeOf(context));
  if (key.empty()) return;
  int count = 0;
  {
    std::lock_guard lock(Table().lock);
    count = Table().count;
  }
  WriteNumber(key, kCountValue, count);
}

// BOOL wrapper over LoadFormat; like LoadBatesFormatForDevMode, it leaves the table alone.
BOOL LoadBatesFormatFromRegistry(const PropertySheetContext* context, int index, BatesFormat* format) {
  return LoadFormat(DevModeOf(context), index, format) ? TRUE : FALSE;
}

BOOL LoadBatesFormatForDevMode(const QuorvaneDEVMODE* devmode, int index, BatesFormat* format) {
  return LoadFormat(devmode, index, format) ? TRUE : FALSE;
}

// A null format writes nothing, and the count is not updated.
void SaveBatesFormatToRegistry(int index, const PropertySheetContext* context, const BatesFormat* format) {
  if (format) SaveFormat(DevModeOf(context), index, *format);
}

// Returns TRUE only when at least one format was stored and all of them read. An empty registry
// still leaves one default format and returns FALSE.
BOOL LoadAllBatesFormats(const PropertySheetContext* context) {
  const QuorvaneDEVMODE* devmode = DevModeOf(context);
  // Read before the lock is taken.
  const int stored = LoadNumberOfBatesFormatsFromRegistry(context);
  // The table has room for 30: a larger stored count reads the first 30.
  const int count = std::clamp(stored, 0, kMaxBatesFormats);
  BatesTable& table = Table();
  // Holds the lock across all registry reads, so other table calls wait until the whole table is
  // rebuilt.
  std::lock_guard lock(table.lock);
  // Clears both copies first, so no slot keeps data from a previous load or another printer.
  table.working = {};
  table.stored = {};
  table.count = 0;
  bool everything = count > 0;
  for (int i = 0; i < count; ++i) {
    BatesFormat f{};
    if (LoadFormat(devmode, i + 1, &f)) {
      table.working[i] = f;
      table.stored[i] = f;
    } else {
      // One damaged format costs only itself; its stand-in has no stored copy, so it counts as
      // changed and the next save writes it.
      everything = false;
      table.working[i] = ReplacementFormat(table, f, i + 1);
    }
    // count grows slot by slot, so ReplacementFormat's name check sees exactly the formats before
    // this one.
    table.count = i + 1;
  }
  // Reached only when the stored count is 0 or negative. The default gets a zeroed stored copy, so
  // it shows as changed until saved.
  if (table.count == 0) {
    table.working[0] = MakeDefaultBatesFormat(kDefaultBatesFormatName);
    table.count = 1;
  }
  return everything ? TRUE : FALSE;
}

// Writes the count, then each format at index i+1, and marks every slot stored. Subkeys numbered
// above the new count stay in the registry but are not read back, because of the count check in
// LoadFormat.
void SaveAllBatesFormats(const PropertySheetContext* context) {
  const QuorvaneDEVMODE* devmode = DevModeOf(context);
  const std::u16string key = FormatsKey(devmode);
  if (key.empty()) return;
  BatesTable& table = Table();
  std::lock_guard lock(table.lock);
  WriteNumber(key, kCountValue, table.count);
  for (int i = 0; i < table.count; ++i) {
    SaveFormat(devmode, i + 1, table.working[i]);
    table.stored[i] = table.working[i];
  }
}

// The new format gets a zeroed stored copy, so it shows as changed until MarkBatesFormatStored or
// a save.
BOOL AddBatesFormat(LPCWSTR name) {
  BatesTable& table = Table();
  std::lock_guard lock(table.lock);
  if (table.count >= kMaxBatesFormats) return FALSE;
  table.working[table.count] = MakeDefaultBatesFormat(name);
  table.stored[table.count] = {};
  ++table.count;
  return TRUE;
}

// Copies the stored copy back over the selected working format; for a format never stored, that is
// the zeroed record.
void RevertSelectedBatesFormat(const PropertySheetContext* context) {
  BatesTable& table = Table();
  std::lock_guard lock(table.lock);
  int index = 0;
  if (BatesFormat* f = SelectedFormat(table, context, &index)) *f = table.stored[index];
}

// The window is not used. TRUE only when there is a valid selected format and it differs from its
// stored copy.
BOOL IsBatesChanged(HWND, const PropertySheetContext* context) {
  BatesTable& table = Table();
  std::lock_guard lock(table.lock);
  int index = 0;
  const BatesFormat* f = SelectedFormat(table, context, &index);
  return f && !SameFormat(*f, table.stored[index]) ? TRUE : FALSE;
}

int GetBatesFormatCount() {
  std::lock_guard lock(Table().lock);
  return Table().count;
}

BOOL GetBatesFormat(int index, BatesFormat* format) {
  BatesTable& table = Table();
  std::lock_guard lock(table.lock);
  if (!format || index < 0 || index >= table.count) return FALSE;
  *format = table.working[index];
  return TRUE;
}

// Replaces the working copy only; the stored copy is left as it was, so the change shows until
// saved.
BOOL SetBatesFormat(int index, const BatesFormat* format) {
  BatesTable& table = Table();
  std::lock_guard lock(table.lock);
  if (!format || index < 0 || index >= table.count) return FALSE;
  table.working[index] = *format;
  return TRUE;
}

BOOL MarkBatesFormatStored(int index) {
  BatesTable& table = Table();
  std::lock_guard lock(table.lock);
  if (index < 0 || index >= table.count) return FALSE;
  table.stored[index] = table.working[index];
  return TRUE;
}

// Shifts both arrays down one slot and clears the freed last slot. Example: with 4 formats,
// removing index 1 moves 2 to 1 and 3 to 2, clears 3 and leaves 3. The selected index in the
// printer record is not adjusted here.
BOOL RemoveBatesFormat(int index) {
  BatesTable& table = Table();
  std::lock_guard lock(table.lock);
  if (index < 0 || index >= table.count) return FALSE;
  for (int i = index; i + 1 < table.count; ++i) {
    table.working[i] = table.working[i + 1];
    table.stored[i] = table.stored[i + 1];
  }
  --table.count;
  table.working[table.count] = {};
  table.stored[table.count] = {};
  return TRUE;
}
