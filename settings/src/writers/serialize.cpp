// The INI form of every setting of one printer: the record's fields and the registry values of
// its settings sections, in the section and key order that exported configurations, profiles and
// data files share. Registry values are read through their getters, so a missing value goes
// out as the getter's default.
#include <settings/settings_writer.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include <settings/devmode.h>
#include <settings/output_settings.h>
#include <settings/paper_list.h>
#include <settings/passwords.h>
#include <settings/printer_key.h>
#include <settings/registry_settings.h>
#include <settings/upload_settings.h>

#include "store/store_internal.h"

using namespace qvsettings;

namespace {

using Dm = const QuorvaneDEVMODE*;
using TextGetter = BOOL (*)(Dm, LPWSTR, DWORD*);
using IntGetter = BOOL (*)(Dm, int*);

constexpr const WCHAR* kDefault = u"Default Settings";
constexpr const WCHAR* kTextOut = u"Text Output Settings";
constexpr const WCHAR* kBates = u"Bates Numbering";
constexpr const WCHAR* kRedirect = u"Redirect Printing";
constexpr const WCHAR* kBarcode = u"Barcode Settings";
constexpr const WCHAR* kPostPrint = u"Post Print Options";
constexpr const WCHAR* kHttp = u"HTTP Upload Settings";
constexpr const WCHAR* kDatabase = u"Database Upload Settings";
constexpr const WCHAR* kMFiles = u"M-Files Upload Settings";
constexpr const WCHAR* kCoverPage = u"Cover Page Settings";

class Out {
 public:
  Out(Dm devmode, SettingsWriter* writer, bool profile, SettingsWriteTextCallback text,
      SettingsWriteNumberCallback number, SettingsWriteStructCallback record)
      : dm(devmode), profile(profile), writer_(writer), text_(text), number_(number),
        record_(record) {}

  Dm dm;
  bool profile;

  int Number(const WCHAR* section, const WCHAR* key, int value) const {
    return number_ ? number_(section, key, value, writer_) : 0;
  }
  int Flag(const WCHAR* section, const WCHAR* key, bool on) const {
    return Number(section, key, on ? 1 : 0);
  }
  int YesNo(const WCHAR* section, const WCHAR* key, bool on) const {
    return Text(section, key, on ? u"Yes" : u"No");
  }
  int OneZero(const WCHAR* section, const WCHAR* key, bool on) const {
    return Text(section, key, on ? u"1" : u"0");
  }
  // A NULL text removes the key.
  int Text(const WCHAR* section, const WCHAR* key, const WCHAR* text) const {
    return text_ ? text_(section, key, text, writer_) : 0;
  }
  int Text(const WCHAR* section, const WCHAR* key, const std::u16string& text) const {
    return Text(section, key, text.c_str());
  }
  int Record(const WCHAR* section, const WCHAR* key, const BYTE* bytes, UINT size) const {
    return record_ ? record_(section, key, bytes, size, writer_) : 0;
  }
  SettingsWriter* writer() const { return writer_; }
  SettingsWriteTextCallback textCallback() const { return text_; }
  SettingsWriteNumberCallback numberCallback() const { return number_; }

 private:
  SettingsWriter* writer_;
  SettingsWriteTextCallback text_;
  SettingsWriteNumberCallback number_;
  SettingsWriteStructCallback record_;
};

// A registry text read into a buffer of maxChars characters and a terminator; empty when it is
// missing or does not fit.
std::u16string BoundedText(Dm dm, TextGetter get, DWORD maxChars) {
  std::vector<WCHAR> buffer(maxChars + 1, 0);
  DWORD size = static_cast<DWORD>(buffer.size() * sizeof(WCHAR));
  if (!get(dm, buffer.data(), &size)) return {};
  return std::u16string(View(buffer.data()));
}

// The same, or nothing at all when the value is missing.
std::optional<std::u16string> PresentText(Dm dm, TextGetter get, DWORD maxChars) {
  std::vector<WCHAR> buffer(maxChars + 1, 0);
  DWORD size = static_cast<DWORD>(buffer.size() * sizeof(WCHAR));
  if (!get(dm, buffer.data(), &size)) return std::nullopt;
  return std::u16string(View(buffer.data()));
}

// A registry text of any length: its size is asked first.
std::u16string WholeText(Dm dm, TextGetter get) {
  DWORD size = 0;
  get(dm, nullptr, &size);
  if (size == 0) return {};
  std::vector<WCHAR> buffer(size / sizeof(WCHAR) + 1, 0);
  DWORD given = static_cast<DWORD>(buffer.size() * sizeof(WCHAR));
  if (!get(dm, buffer.data(), &given)) return {};
  return std::u16string(View(buffer.data()));
}

int IntOf(Dm dm, IntGetter get) {
  int value = 0;
  get(dm, &value);
  return value;
}

// The plain key empty and the key that follows it with the encoded password: no password is
// ever written in clear.
void PasswordPair(const Out& out, const WCHAR* section, const WCHAR* plainKey,
                  const WCHAR* encodedKey, const std::u16string& password) {
  out.Text(section, plainKey, u"");
  // Four digits per character; room for the whole password, however long.
  std::vector<WCHAR> encoded(4 * password.size() + 8, 0);
  if (!EncodeStoredPassword(password.c_str(), encoded.data(), static_cast<DWORD>(encoded.size())))
    encoded[0] = 0;
  out.Text(section, encodedKey, encoded.data());
}

std::u16string Password(Dm dm, TextGetter get, DWORD maxChars) {
  return BoundedText(dm, get, maxChars);
}

std::u16string Numbered(const WCHAR* format, int number) {
  return FormatOne(format, FormatDecimal(number));
}

// ---- "Default Settings" and the sections switched in between ----

void DefaultRun1(const Out& out) {
  Dm dm = out.dm;
  const DEVMODEW& pub = dm->dmPublic;
  out.Number(kDefault, u"Paper Size", pub.dmPaperSize);
  out.Number(kDefault, u"Paper Width", DEVMODE_GetScaledPaperWidth(dm));
  out.Number(kDefault, u"Paper Length", DEVMODE_GetScaledPaperLength(dm));
  out.Number(kDefault, u"X DPI", pub.dmPrintQuality);
  out.Number(kDefault, u"Y DPI", pub.dmYResolution);
  out.Number(kDefault, u"Orientation", pub.dmOrientation);
  out.Number(kDefault, u"File Format", static_cast<int>(dm->FileFormat));
  switch (dm->ColorModeFormat) {
    case 0: out.Number(kDefault, u"BitsPerPixel", 1); break;
    case 1: out.Text(kDefault, u"BitsPerPixel", u"8gray"); break;
    case 2: out.Number(kDefault, u"BitsPerPixel", 8); break;
    default: out.Number(kDefault, u"BitsPerPixel", 24); break;
  }
  out.Number(kDefault, u"Flags", static_cast<int>(dm->QuorvMode));
  out.Flag(kDefault, u"Create Faxable Image", DEVMODE_IsFaxOutputEnabled(dm));
  out.Number(kDefault, u"Fax Output Mode", static_cast<int>(DEVMODE_GetFaxOutputMode(dm)));
  out.Flag(kDefault, u"Internet TIFF Format", DEVMODE_IsInternetTiffFormatEnabled(dm));
  out.Flag(kDefault, u"Add Page Numbering Tag to TIFF", DEVMODE_IsPageNumberingEnabled(dm));
  out.Flag(kDefault, u"Reverse Bit Order in TIFF", DEVMODE_IsReverseBitOrderEnabled(dm));
  out.Flag(kDefault, u"Save Each Page as Separate File", !DEVMODE_IsAppendImageEnabled(dm));
  out.Flag(kDefault, u"Unicode Support", DEVMODE_IsEasternCharSupportEnabled(dm));
  out.Flag(kDefault, u"Disable Output File", DEVMODE_IsOutputFileDisabled(dm));
  out.Flag(kDefault, u"Enable Group File", !DEVMODE_IsGroupFileDisabled(dm));
  out.Flag(kDefault, u"Delete Group File After Printing", DEVMODE_IsDeleteGroupFileEnabled(dm));
  out.Flag(kDefault, u"Enable Messaging Interface", DEVMODE_IsMessagingInterfaceEnabled(dm));
  out.Flag(kDefault, u"Enable TIFF DLL", DEVMODE_IsTiffDllEnabled(dm));
  out.Flag(kDefault, u"Enable JPEG DLL", DEVMODE_IsJpegDllEnabled(dm));
  out.Flag(kDefault, u"Overwrite Existing Files", DEVMODE_GetExistingFilesMode(dm) == 1);
  out.Flag(kDefault, u"Merge Multiple Documents", DEVMODE_GetExistingFilesMode(dm) == 0);
  out.Flag(kDefault, u"Rotate Landscape Image to Portrait", DEVMODE_IsRotatePaperEnabled(dm));
  out.Flag(kDefault, u"Use Custom Extension", DEVMODE_IsCustomExtensionEnabled(dm));
  out.Flag(kDefault, u"Force Printer DPI", REG_GetPageForceDpiEnabled(dm) != 0);
  out.Flag(kDefault, u"Generate Output in Memory", DEVMODE_IsMemoryImageEnabled(dm));
  out.Flag(kDefault, u"Print Pages Inverted", DEVMODE_IsPrintPagesInvertedEnabled(dm));
  out.Flag(kDefault, u"Flip Pages Horizontally", DEVMODE_IsFlipPagesHorizontallyEnabled(dm));
  out.Flag(kDefault, u"Flip Pages Vertically", DEVMODE_IsFlipPagesVerticallyEnabled(dm));
  out.Flag(kDefault, u"Save As Option", DEVMODE_IsSaveAsOptionEnabled(dm));

  out.Flag(kTextOut, u"Generate Text Output", DEVMODE_IsWriteTextEnabled(dm));
  out.Flag(kTextOut, u"Mail Merge", DEVMODE_IsMailMergeEnabled(dm));
  out.Flag(kBates, u"Enable Bates Numbering", DEVMODE_IsBatesNumberingEnabled(dm));
  out.Flag(kRedirect, u"Enable Redirect Printing", DEVMODE_IsRedirectPrintingEnabled(dm));
}

std::u16string ParameterOrderText(Dm dm) {
  std::u16string text;
  for (DWORD position = 0; position < 15; ++position) {
    const DWORD v = DEVMODE_GetStartApplicationParameterOrder(dm, position);
    text.push_back(static_cast<char16_t>(v < 10 ? u'0' + v : u'A' + (v - 10)));
  }
  return text;
}

void DefaultRun2(const Out& out) {
  Dm dm = out.dm;
  out.Number(kDefault, u"PaperWidthInPixels", static_cast<int>(dm->PageWidthInPixels));
  out.Number(kDefault, u"PaperHeightInPixels", static_cast<int>(dm->PageHeightInPixels));
  out.Number(kDefault, u"FAXheader", static_cast<int>(dm->FaxHeader));
  out.Number(kDefault, u"LossRatio", static_cast<int>(dm->LossRatio));
  out.Number(kDefault, u"Dithering", static_cast<int>(dm->Dithering));
  out.Number(kDefault, u"Brightness", static_cast<int>(dm->Brightness));
  out.Number(kDefault, u"LaunchFlags", static_cast<int>(dm->LaunchFlags));
  out.Flag(kDefault, u"Enable Start Application", DEVMODE_IsStartApplicationEnabled(dm));
  out.Number(kDefault, u"Start Application Mode",
             DEVMODE_IsStartApplicationMode2(dm) ? 2 : DEVMODE_IsStartBeforePrint(dm) ? 0 : 1);
  out.Flag(kDefault, u"Enable Pass Parameters", DEVMODE_IsPassParametersEnabled(dm));
  if (DEVMODE_IsStartNormal(dm))
    out.Number(kDefault, u"Start Application Window Mode", 0);
  else if (DEVMODE_IsStartMinimized(dm))
    out.Number(kDefault, u"Start Application Window Mode", 1);
  else if (DEVMODE_IsStartHidden(dm))
    out.Number(kDefault, u"Start Application Window Mode", 2);
  out.Number(kDefault, u"FileNameGenerationFlags", static_cast<int>(dm->FileGenerationMethod));
  out.Flag(kDefault, u"Read Directory From INI File", (dm->DirectoryFlags & 0x1) != 0);
  out.Flag(kDefault, u"Enable Merge Window",
           (dm->DirectoryFlags & 0x2) != 0 && (dm->QuorvMode & 0x100000) != 0);
  out.Number(kDefault, u"SessionID", static_cast<int>(dm->SessionID));
  auto field = [](const WCHAR* chars, size_t capacity) {
    std::u16string text(chars, capacity);
    text.resize(std::char_traits<char16_t>::length(text.c_str()));
    return text;
  };
  out.Text(kDefault, u"FileNamePrefix", field(dm->FileNamePrefix, 9));
  out.Text(kDefault, u"FileExtension", field(dm->FileExtension, 5));
  out.Text(kDefault, u"INIFileName", field(dm->INIFileName, 260));
  out.Text(kDefault,
           dm->FileGenerationMethod == 7 ? u"Custom Filename template" : u"FixedFileName",
           field(dm->ImageFileName, 260));
  out.Text(kDefault, u"WatermarkFilePortrait", field(dm->WatermarkFilePortrait, 260));
  out.Text(kDefault, u"WatermarkFileLandscape", field(dm->WatermarkFileLandscape, 260));
  out.Number(kDefault, u"WatermarkFlags", static_cast<int>(dm->WatermarkFlags));
  out.Flag(kDefault, u"Enable Image Watermark", DEVMODE_IsImageWatermarkEnabled(dm));
  out.Flag(kDefault, u"Enable Image Stamp", DEVMODE_IsImageStampEnabled(dm));
  out.Flag(kDefault, u"Watermark First Page Only", DEVMODE_IsWatermarkFirstPageOnlyEnabled(dm));
  out.Flag(kDefault, u"Unique Watermark On First Page",
           DEVMODE_IsUniqueWatermarkOnFirstPageEnabled(dm));
  out.Number(kDefault, u"Watermark Portrait Position",
             WatermarkPositionToIndex(DEVMODE_GetWatermarkPosition(dm, TRUE)));
  out.Number(kDefault, u"Watermark Landscape Position",
             WatermarkPositionToIndex(DEVMODE_GetWatermarkPosition(dm, FALSE)));
  // Both 16-bit halves as the one field they share in the record.
  const DWORD brightness = static_cast<DWORD>(dm->WatermarkBrightnessLandscape) |
                           static_cast<DWORD>(dm->WatermarkBrightnessPortrait) << 16;
  out.Number(kDefault, u"WatermarkBrightness", static_cast<int>(brightness));
  out.Number(kDefault, u"Watermark Portrait Visibility",
             100 - DEVMODE_GetWatermarkBrightnessPortrait(dm));
  out.Number(kDefault, u"Watermark Landscape Visibility",
             100 - DEVMODE_GetWatermarkBrightnessLandscape(dm));
  out.Text(kDefault, u"AnnotationText", field(dm->AnnotationText, 128));
  out.Text(kDefault, u"AnnotationSeparator", field(dm->AnnotationSeparator, 128));
  out.Number(kDefault, u"AnnotationFlags", static_cast<int>(dm->AnnotationFlags));
  out.Flag(kDefault, u"Enable Annotation", DEVMODE_IsAnnotationEnabled(dm));
  out.Flag(kDefault, u"Enable Annotation Text", DEVMODE_IsAnnotationTextEnabled(dm));
  out.Flag(kDefault, u"Enable Annotation Date", DEVMODE_IsAnnotationDateEnabled(dm));
  out.Flag(kDefault, u"Enable Annotation Time", DEVMODE_IsAnnotationTimeEnabled(dm));
  out.Flag(kDefault, u"Enable Annotation Minutes", DEVMODE_IsAnnotationMinutesEnabled(dm));
  out.Flag(kDefault, u"Enable Annotation Seconds", DEVMODE_IsAnnotationSecondsEnabled(dm));
  out.Flag(kDefault, u"Enable Annotation Time Zone", DEVMODE_IsAnnotationTimeZoneEnabled(dm));
  out.Number(kDefault, u"Annotation Date Format",
             static_cast<int>(DEVMODE_GetAnnotationDateFormat(dm)));
  out.Number(kDefault, u"Annotation Time Format",
             static_cast<int>(DEVMODE_GetAnnotationTimeFormat(dm)));
  out.Number(kDefault, u"Annotation Background",
             static_cast<int>(DEVMODE_GetAnnotationBackground(dm)));
  out.Number(kDefault, u"Annotation Position", static_cast<int>(DEVMODE_GetAnnotationPosition(dm)));
  out.Number(kDefault, u"Annotation Units", static_cast<int>(DEVMODE_GetAnnotationUnits(dm)));
  out.Number(kDefault, u"AnnotationRotation", dm->AnnotationRotation);
  out.Number(kDefault, u"AnnotationColor", static_cast<int>(dm->AnnotationColor));
  {
    DWORD size = 0;
    GetStartAppCustomParameter(dm, nullptr, &size);
    std::u16string parameter;
    if (size > 0) {
      std::vector<WCHAR> buffer(size / sizeof(WCHAR) + 1, 0);
      DWORD given = static_cast<DWORD>(buffer.size() * sizeof(WCHAR));
      if (GetStartAppCustomParameter(dm, buffer.data(), &given)) parameter = View(buffer.data());
    }
    if (parameter.size() > 8192) parameter.resize(8192);
    out.Text(kDefault, u"CustomStartApplicationParameter", parameter);
  }
  out.Text(kDefault, u"StartApplicationParameterOrder", ParameterOrderText(dm));
  out.Text(kDefault, u"ApplicationPath", field(dm->ApplicationPath, 260));
  out.Number(kDefault, u"AnnotationXOffset", dm->AnnotationXOffset);
  out.Number(kDefault, u"AnnotationYOffset", dm->AnnotationYOffset);
  out.Text(kDefault, u"OutputDirectory", field(dm->OutputDirectory, 260));
  out.Flag(kDefault, u"Use Output Directory from Client",
           REG_GetFileGenUseOutputDirectoryFromClient(dm) != 0);
  out.Number(kDefault, u"PDFFlags", static_cast<int>(static_cast<WORD>(dm->PDFFlags)));
}

void DefaultRun3(const Out& out) {
  Dm dm = out.dm;
  for (BOOL portrait : {TRUE, FALSE}) {
    WCHAR file[260] = {};
    DWORD size = sizeof file;
    if (REG_GetWatermarkFirstImage(dm, file, &size, portrait))
      out.Text(kDefault, portrait ? u"FirstWatermarkFilePortrait" : u"FirstWatermarkFileLandscape",
               file);
  }
  const DWORD portraitBrightness = REG_GetWatermarkFirstImageBrightness(dm, TRUE);
  const DWORD landscapeBrightness = REG_GetWatermarkFirstImageBrightness(dm, FALSE);
  out.Number(kDefault, u"FirstWatermarkBrightness",
             static_cast<int>(portraitBrightness * 65536u + landscapeBrightness));
  out.Number(kDefault, u"First Watermark Portrait Visibility",
             100 - static_cast<int>(portraitBrightness));
  out.Number(kDefault, u"First Watermark Landscape Visibility",
             100 - static_cast<int>(landscapeBrightness));
  const DWORD portraitPosition = REG_GetWatermarkFirstImagePosition(dm, TRUE);
  const DWORD landscapePosition = REG_GetWatermarkFirstImagePosition(dm, FALSE);
  out.Number(kDefault, u"FirstWatermarkPosition",
             static_cast<int>(portraitPosition * 65536u + landscapePosition));
  out.Number(kDefault, u"First Watermark Portrait Position",
             WatermarkPositionToIndex(portraitPosition));
  out.Number(kDefault, u"First Watermark Landscape Position",
             WatermarkPositionToIndex(landscapePosition));
}

void DefaultRun4(const Out& out) {
  Dm dm = out.dm;
  out.Flag(kDefault, u"Print Selected Pages Only", REG_GetPagePrintSelectedPagesOnly(dm) != 0);
  out.Text(kDefault, u"Selected Pages", BoundedText(dm, REG_GetPageSelectedPages, 1023));
  out.Flag(kDefault, u"Remove Blank Pages", REG_GetPageRemoveBlankPages(dm) != 0);
  int left = 0, right = 0, top = 0, bottom = 0;
  REG_GetPageTrimWhitespace(dm, &left, &right, &top, &bottom);
  out.Flag(kDefault, u"Trim Whitespace Left", left != 0);
  out.Flag(kDefault, u"Trim Whitespace Right", right != 0);
  out.Flag(kDefault, u"Trim Whitespace Top", top != 0);
  out.Flag(kDefault, u"Trim Whitespace Bottom", bottom != 0);
  out.Flag(kDefault, u"Trim Whitespace Based on Grayscale Intensity",
           REG_GetPageTrimWhitespaceByGrayscale(dm) != 0);
  out.Number(kDefault, u"Grayscale Intensity for Trimming",
             static_cast<int>(REG_GetPageGrayscaleIntensityForTrimming(dm)));
  out.Flag(kDefault, u"Crop Page", REG_GetPageCropPage(dm) != 0);
  out.Number(kDefault, u"Crop Mode", static_cast<int>(REG_GetPageCropMode(dm)));
  left = right = top = bottom = 0;
  REG_GetPageCropMargins(dm, &left, &right, &top, &bottom);
  out.Number(kDefault, u"Crop Left", left);
  out.Number(kDefault, u"Crop Right", right);
  out.Number(kDefault, u"Crop Top", top);
  out.Number(kDefault, u"Crop Bottom", bottom);
  out.Flag(kDefault, u"Split Document", REG_GetPageSplitDocument(dm) != 0);
  out.Number(kDefault, u"Start New File After Page",
             static_cast<int>(REG_GetPageStartNewFileAfterPage(dm)));
  out.Flag(kDefault, u"Force Paper Size", REG_GetPageForcePaperEnabled(dm) != 0);
}

void TextOutputRun2(const Out& out) {
  Dm dm = out.dm;
  out.Flag(kTextOut, u"No Page Headers", !REG_GetTextOutputNoPageHeaders(dm));
  out.Flag(kTextOut, u"Use Legacy Coordinates", REG_GetTextOutputUseLegacyCoordinates(dm));
  out.Flag(kTextOut, u"Filter Junk Characters", REG_GetTextOutputFilterJunkCharacters(dm));
  out.Flag(kTextOut, u"Separate Text Output Directory",
           REG_GetTextOutputSeparateTextOutputDirectory(dm));
  out.Number(kTextOut, u"Formatting Style", DEVMODE_GetTextOutputFormattingStyle(dm));
  out.Number(kTextOut, u"Encoding", DEVMODE_GetTextOutputEncoding(dm));
  auto dword = [&](const WCHAR* key, DWORD value) {
    out.Number(kTextOut, key, static_cast<int>(value));
  };
  dword(u"Line Breaks", REG_GetTextOutputLineBreaks(dm));
  dword(u"Glyph Conversion Method", REG_GetTextOutputGlyphConversionMethod(dm));
  dword(u"Action on Existing Files", REG_GetTextOutputActionOnExistingFiles(dm));
  dword(u"Add Space", REG_GetTextOutputAddSpace(dm));
  out.Flag(kTextOut, u"Generate In Memory", REG_GetTextOutputGenerateInMemory(dm));
  dword(u"Margin Units", REG_GetTextOutputMarginUnits(dm));
  dword(u"Margin Top", REG_GetTextOutputMarginTop(dm));
  dword(u"Margin Left", REG_GetTextOutputMarginLeft(dm));
  dword(u"Margin Bottom", REG_GetTextOutputMarginBottom(dm));
  dword(u"Margin Right", REG_GetTextOutputMarginRight(dm));
  dword(u"Character Rows", REG_GetTextOutputCharacterRows(dm));
  dword(u"Character Columns", REG_GetTextOutputCharacterColumns(dm));
  out.Text(kTextOut, u"Text Output Directory", BoundedText(dm, REG_GetTextOutputDirectory, 515));
}

void DefaultRun5(const Out& out) {
  Dm dm = out.dm;
  out.Number(kDefault, u"Ignore Application Devmode",
             REG_GetTroubleshootingIgnoreApplicationDevmode(dm));
  int rotation = 0;
  REG_GetPageRotation(dm, &rotation);
  if (rotation >= 0 && rotation <= 3) out.Number(kDefault, u"Rotation", rotation * 90);
  TextOutputRun2(out);
  if (!out.profile)
    out.Text(kDefault, u"Merge Utility", BoundedText(dm, REG_GetFileGenMergeUtility, 515));
  out.Number(kDefault, u"Antialiasing", static_cast<int>(REG_GetPageAntialiasing(dm)));
  out.Text(kDefault, u"Remove Text from Document Name",
           BoundedText(dm, REG_GetFileGenRemoveTextFromDocumentName, 515));
}

// ---- Barcode, N-up, redirect, Bates ----

void BarcodeRun1(const Out& out) {
  Dm dm = out.dm;
  const DWORD flags = dm->BarcodeFlags;
  struct Bit {
    const WCHAR* key;
    DWORD mask;
  };
  for (const Bit& bit : {Bit{u"Enable", 0x1}, Bit{u"First Page Only", 0x2},
                         Bit{u"Insert Page", 0x40}, Bit{u"Transparency", 0x4},
                         Bit{u"1D Write Text", 0x8}, Bit{u"DM Append", 0x10},
                         Bit{u"P417 Truncated", 0x20}})
    out.Flag(kBarcode, bit.key, (flags & bit.mask) != 0);
  auto n = [&](const WCHAR* key, int value) { out.Number(kBarcode, key, value); };
  n(u"Type", dm->BarcodeType);
  n(u"1D Subtype", dm->Barcode1DSubtype);
  n(u"Align", dm->BarcodeAlign);
  n(u"Vertical Align", dm->BarcodeVerticalAlign);
  n(u"X Offset", dm->BarcodeXOffset);
  n(u"Y Offset", dm->BarcodeYOffset);
  n(u"Orientation", dm->BarcodeOrientation);
  n(u"Unit", dm->BarcodeUnit);
  n(u"Value Source", dm->BarcodeValueSource);
  n(u"1D Minimal Bar Width", dm->Barcode1DMinimalBarWidth);
  n(u"1D Minimal Space Width", dm->Barcode1DMinimalSpaceWidth);
  n(u"1D Ratio", dm->Barcode1DRatio);
  n(u"1D Quiet Zone", dm->Barcode1DQuietZone);
  n(u"1D Height", (flags & 0x80) != 0 ? dm->Barcode1DHeight : 0);
  n(u"QR EC Level", dm->BarcodeQrEcLevel);
  n(u"QR Module Size", dm->BarcodeQrModuleSize);
  n(u"QR Quiet Zone", dm->BarcodeQrQuietZone);
  n(u"DM Module Size", dm->BarcodeDmModuleSize);
  n(u"DM Quiet Zone", dm->BarcodeDmQuietZone);
  n(u"DM Append Index", dm->BarcodeDmAppendIndex);
  n(u"DM Append Total", dm->BarcodeDmAppendTotal);
  n(u"DM Append Chain ID", dm->BarcodeDmAppendChainId);
  n(u"P417 EC Level", dm->BarcodeP417EcLevel);
  n(u"P417 Quiet Zone", dm->BarcodeP417QuietZone);
  n(u"P417 Columns", dm->BarcodeP417Columns);
  n(u"P417 Rows", dm->BarcodeP417Rows);
  n(u"P417 Column Width", dm->BarcodeP417ColumnWidth);
  n(u"P417 Column Height", dm->BarcodeP417ColumnHeight);
}

void BarcodeRun2(const Out& out) {
  Dm dm = out.dm;
  out.Text(kBarcode, u"Value", WholeText(dm, REG_GetBarcodeValue));
  out.Text(kBarcode, u"Value File", BoundedText(dm, REG_GetBarcodeValueFile, 515));
  out.Text(kBarcode, u"RegExp File", BoundedText(dm, REG_GetBarcodeRegExpFile, 515));
  out.Text(kBarcode, u"RegExp Format File", BoundedText(dm, REG_GetBarcodeRegExpFormatFile, 515));
}

void NUp(const Out& out) {
  Dm dm = out.dm;
  constexpr const WCHAR* kNUp = u"N-Up Settings";
  out.Number(kNUp, u"Pages Per Sheet", DEVMODE_GetNUpPagesPerSheet(dm));
  out.Flag(kNUp, u"Border", DEVMODE_IsNUpBorderEnabled(dm));
  out.Number(kNUp, u"Page Order", static_cast<int>(DEVMODE_GetNUpPageOrder(dm)));
}

void RedirectRun2(const Out& out) {
  Dm dm = out.dm;
  int count = IntOf(dm, REG_GetRedirectPrinterCount);
  if (count < 0 || count > kMaxRedirectPrinters) count = 0;  // no list
  out.Number(kRedirect, u"Number of printers", count);
  for (int i = 1; i <= count; ++i) {
    std::vector<WCHAR> name(1024, 0);
    DWORD size = static_cast<DWORD>(name.size() * sizeof(WCHAR));
    if (REG_GetRedirectPrinter(dm, name.data(), &size, i - 1))
      out.Text(kRedirect, Numbered(u"Printer%s", i).c_str(), name.data());
  }
  out.YesNo(kRedirect, u"Prompt the User to Select the Printer", REG_GetRedirectPromptTheUser(dm));
  out.YesNo(kRedirect, u"Enable Redirect Printing Log",
            REG_GetRedirectEnableRedirectPrintingLog(dm));
  if (auto log = PresentText(dm, REG_GetRedirectPrintingLogFile, 259))
    out.Text(kRedirect, u"Redirect Printing Log File", *log);
  out.Number(kRedirect, u"Scaling Mode", IntOf(dm, REG_GetRedirectPrintingScalingMode));
  out.YesNo(kRedirect, u"Use number of copies", REG_GetRedirectUseNumberOfCopies(dm));
  int copies = 1;
  if (!REG_GetRedirectNumberOfCopies(dm, &copies)) copies = 1;
  out.Number(kRedirect, u"Number of copies", copies);
  out.YesNo(kRedirect, u"Collate pages", REG_GetRedirectCollatePages(dm));
  out.YesNo(kRedirect, u"Print as Bitmap", REG_GetRedirectPrintAsBitmap(dm));
  out.YesNo(kRedirect, u"Content Based Redirection", REG_GetRedirectContentBasedRedirection(dm));
}

std::u16string BatesValue(Dm dm, int format, const WCHAR* name, DWORD maxChars) {
  std::vector<WCHAR> buffer(maxChars + 1, 0);
  DWORD size = static_cast<DWORD>(buffer.size());
  if (!REG_GetBatesNumberingValue(dm, format, name, buffer.data(), &size)) return {};
  return std::u16string(View(buffer.data()));
}

void BatesRun2(const Out& out) {
  Dm dm = out.dm;
  out.Number(kBates, u"Selected Bates Format", DEVMODE_GetSelectedBatesFormat(dm) + 1);
  const std::u16string count = BatesValue(dm, 0, u"Number of Formats", 63);
  out.Text(kBates, u"Number of Formats", count);
  static constexpr const WCHAR* kKeys[] = {
      u"Name", u"Use prefix", u"Color", u"Font Charset", u"Font Clipprecisions",
      u"Font Escapement", u"Font Facename", u"Font Height", u"Font Italic", u"Font Orientation",
      u"Font Outprecisions", u"Font PinchAndFamily", u"Font Quality", u"Font Strikeout",
      u"Font Underline", u"Font Weight", u"Font Width", u"Offset unit", u"Position", u"Prefix",
      u"Rotation", u"Start with", u"Transparent", u"X Offset", u"Y Offset",
      u"Bates Number Length", u"Bates Padding Character", u"Reset bates number",
      u"Reset bates number at every printing"};
  // A format is chosen by a one-byte index: no printer has more than 256 of them.
  const int formats = std::min(ParseDecimal(count), 256);
  for (int format = 1; format <= formats; ++format) {
    const std::u16string section = Numbered(u"Bates Number %s", format);
    for (const WCHAR* key : kKeys)
      out.Text(section.c_str(), key, BatesValue(dm, format, key, 511));
  }
}

// ---- PDF, PDF/A, HTML, XML ----

void FontList(const Out& out, const WCHAR* section, IntGetter count,
              BOOL (*font)(Dm, LPWSTR, DWORD*, int)) {
  int n = IntOf(out.dm, count);
  if (n < 0 || n > kMaxEmbedFontListNames) n = 0;  // no list
  out.Number(section, u"Count", n);
  for (int i = 1; i <= n; ++i) {
    WCHAR name[128] = {};
    DWORD size = sizeof name;
    if (font(out.dm, name, &size, i - 1))
      out.Text(section, Numbered(u"Font %s", i).c_str(), name);
  }
}

struct IntKey {
  const WCHAR* key;
  IntGetter get;
};

void Numbers(const Out& out, const WCHAR* section, std::initializer_list<IntKey> keys) {
  for (const IntKey& k : keys) out.Number(section, k.key, IntOf(out.dm, k.get));
}

void Pdf(const Out& out) {
  Dm dm = out.dm;
  constexpr const WCHAR* kPdf = u"PDF Settings";
  out.Text(kPdf, u"Document Title", BoundedText(dm, REG_GetPdfDocumentTitle, 255));
  out.Text(kPdf, u"Document Subject", BoundedText(dm, REG_GetPdfDocumentSubject, 255));
  out.Text(kPdf, u"Document Author", BoundedText(dm, REG_GetPdfDocumentAuthor, 255));
  out.Text(kPdf, u"Document Keywords", BoundedText(dm, REG_GetPdfDocumentKeywords, 515));
  PasswordPair(out, kPdf, u"Document User Password", u"Document User Password Encoded",
               Password(dm, REG_GetPdfDocumentUserPassword, 63));
  PasswordPair(out, kPdf, u"Document Owner Password", u"Document Owner Password Encoded",
               Password(dm, REG_GetPdfDocumentOwnerPassword, 63));
  Numbers(out, kPdf,
          {{u"Prompt User for Password", REG_GetPdfPromptUserForPassword},
           {u"Document Security Flag", REG_GetPdfDocumentSecurityFlag},
           {u"Document Encryption", REG_GetPdfDocumentEncryption},
           {u"Stream Compression", REG_GetPdfStreamCompression},
           {u"Mono Image Compression", REG_GetPdfMonoImageCompression},
           {u"Color Image Compression", REG_GetPdfColorImageCompression},
           {u"JPEG Quality", REG_GetPdfJpegQuality},
           {u"Embed all fonts", REG_GetPdfEmbedAllFonts},
           {u"Create subset", REG_GetPdfCreateSubset},
           {u"Embed licensed fonts", REG_GetPdfEmbedLicensedFonts},
           {u"Embed adobe fonts", REG_GetPdfEmbedAdobeFonts},
           {u"Embed windows fonts", REG_GetPdfEmbedWindowsFonts},
           {u"Embed CID fonts only", REG_GetPdfEmbedCidFontsOnly}});
  FontList(out, u"PDF Force Font Settings", REG_GetPdfForceEmbedFontCount, REG_GetPdfForceEmbedFont);
  FontList(out, u"PDF Forbidden Font Settings", REG_GetPdfForbidEmbedFontCount,
           REG_GetPdfForbidEmbedFont);
  Numbers(out, kPdf,
          {{u"Linearized", REG_GetPdfLinearized},
           {u"Transparency", REG_GetPdfTransparency},
           {u"Add White Background to Page", REG_GetPdfAddWhiteBackgroundToPage},
           {u"URL Parsing", REG_GetPdfUrlParsing},
           {u"Resampling Method", REG_GetPdfResamplingMethod},
           {u"Resampling Rate", REG_GetPdfResamplingRate},
           {u"Color Patterns", REG_GetPdfColorPatterns},
           {u"Open Page Layout", REG_GetPdfOpenPageLayout},
           {u"Open Page View", REG_GetPdfOpenPageView},
           {u"Open Magnification", REG_GetPdfOpenMagnification},
           {u"Open At Page", REG_GetPdfOpenAtPage},
           {u"Open Zoom", REG_GetPdfOpenZoom},
           {u"Open Hide Menubar", REG_GetPdfOpenHideMenubar},
           {u"Open Hide Toolbar", REG_GetPdfOpenHideToolbar},
           {u"Open Hide Controls", REG_GetPdfOpenHideControls},
           {u"Open Fit To Window", REG_GetPdfOpenFitToWindow},
           {u"Open Center Window", REG_GetPdfOpenCenterWindow},
           {u"Open Show Title", REG_GetPdfOpenShowTitle}});
}

void PdfA(const Out& out) {
  Dm dm = out.dm;
  constexpr const WCHAR* kPdfA = u"PDFA Settings";
  out.Text(kPdfA, u"Document Title", BoundedText(dm, REG_GetPdfaDocumentTitle, 255));
  out.Text(kPdfA, u"Document Subject", BoundedText(dm, REG_GetPdfaDocumentSubject, 255));
  out.Text(kPdfA, u"Document Author", BoundedText(dm, REG_GetPdfaDocumentAuthor, 255));
  out.Text(kPdfA, u"Document Keywords", BoundedText(dm, REG_GetPdfaDocumentKeywords, 515));
  Numbers(out, kPdfA,
          {{u"Stream Compression", REG_GetPdfaStreamCompression},
           {u"Mono Image Compression", REG_GetPdfaMonoImageCompression},
           {u"Color Image Compression", REG_GetPdfaColorImageCompression},
           {u"JPEG Quality", REG_GetPdfaJpegQuality},
           {u"Transparency", REG_GetPdfaTransparency},
           {u"Add White Background to Page", REG_GetPdfaAddWhiteBackgroundToPage},
           {u"URL Parsing", REG_GetPdfaUrlParsing},
           {u"Resampling Method", REG_GetPdfaResamplingMethod},
           {u"Resampling Rate", REG_GetPdfaResamplingRate},
           {u"Color Patterns", REG_GetPdfaColorPatterns},
           {u"Open Page Layout", REG_GetPdfaOpenPageLayout},
           {u"Open Page View", REG_GetPdfaOpenPageView},
           {u"Open Magnification", REG_GetPdfaOpenMagnification},
           {u"Open At Page", REG_GetPdfaOpenAtPage},
           {u"Open Zoom", REG_GetPdfaOpenZoom},
           {u"Open Hide Menubar", REG_GetPdfaOpenHideMenubar},
           {u"Open Hide Toolbar", REG_GetPdfaOpenHideToolbar},
           {u"Open Hide Controls", REG_GetPdfaOpenHideControls},
           {u"Open Fit To Window", REG_GetPdfaOpenFitToWindow},
           {u"Open Center Window", REG_GetPdfaOpenCenterWindow},
           {u"Open Show Title", REG_GetPdfaOpenShowTitle}});
}

void Html(const Out& out) {
  Dm dm = out.dm;
  constexpr const WCHAR* kHtml = u"HTML Settings";
  out.Text(kHtml, u"Html content output directory",
           BoundedText(dm, REG_GetHtmlContentOutputDirectory, 515));
  Numbers(out, kHtml,
          {{u"CSS settings", REG_GetHtmlCssSettings},
           {u"Page size setting", REG_GetHtmlPageSizeSetting},
           {u"Vector graphics display mode", REG_GetHtmlVectorGraphicsDisplayMode},
           {u"Embed all font", REG_GetHtmlEmbedAllFonts},
           {u"Create subset", REG_GetHtmlCreateSubset},
           {u"Remove Unused Font Tables", REG_GetHtmlRemoveUnusedFontTables},
           {u"Separate pages", REG_GetHtmlSeparatePages}});
  FontList(out, u"HTML Force Font Settings", REG_GetHtmlForceEmbedFontCount,
           REG_GetHtmlForceEmbedFont);
  FontList(out, u"HTML Forbidden Font Settings", REG_GetHtmlForbidEmbedFontCount,
           REG_GetHtmlForbidEmbedFont);
  Numbers(out, kHtml, {{u"Embed licensed fonts", REG_GetHtmlEmbedLicensedFonts}});
}

void Xml(const Out& out) {
  constexpr const WCHAR* kXml = u"XML Settings";
  out.Text(kXml, u"XML content output directory",
           BoundedText(out.dm, REG_GetXmlContentOutputDirectory, 515));
  Numbers(out, kXml,
          {{u"Include Text", REG_GetXmlIncludeText},
           {u"Include Images", REG_GetXmlIncludeImages},
           {u"Include Path", REG_GetXmlIncludePath},
           {u"Include DTD", REG_GetXmlIncludeDtd},
           {u"Image Format", REG_GetXmlImageFormat}});
}

// ---- FTP, cover page, uploaders, post-print ----

void Ftp(const Out& out) {
  Dm dm = out.dm;
  constexpr const WCHAR* kFtp = u"FTP Upload Setting";
  BOOL enabled = FALSE;
  REG_GetPostPrintFtpUpload(dm, &enabled);
  out.Flag(kFtp, u"FTP Enable", enabled != FALSE);
  if (!out.profile)
    out.Text(kFtp, u"FTP Utility", BoundedText(dm, REG_GetPostPrintFtpSendingProgram, 511));
  const int selected = REG_GetFtpSelectedConnection(dm);
  if (out.profile) {
    if (!enabled) return;
    out.Number(kFtp, u"FTP Selected Connection", 1);
    ExportFtpConnection(dm, out.writer(), selected, 1, out.textCallback(), out.numberCallback());
    return;
  }
  const int count = REG_GetFtpConnectionCount(dm);
  std::vector<int> ids;
  for (int position = 0; position < count; ++position)
    ids.push_back(REG_GetFtpConnectionId(dm, position));
  for (size_t i = 0; i < ids.size(); ++i)
    if (ids[i] == selected) {
      out.Number(kFtp, u"FTP Selected Connection", static_cast<int>(i + 1));
      break;
    }
  for (size_t i = 0; i < ids.size(); ++i)
    ExportFtpConnection(dm, out.writer(), ids[i], static_cast<int>(i + 1), out.textCallback(),
                        out.numberCallback());
}

void CoverPage(const Out& out) {
  Dm dm = out.dm;
  out.Number(kCoverPage, u"Enable Cover Page", REG_GetCoverPageEnableCoverPage(dm));
  out.Number(kCoverPage, u"Enable Default Cover Page", REG_GetCoverPageEnableDefaultCoverPage(dm));
  out.Number(kCoverPage, u"Show Cover Page Filler", REG_GetCoverPageShowCoverPageFiller(dm));
  out.Number(kCoverPage, u"Show PDF Cover Pages", REG_GetCoverPageShowPdfCoverPages(dm));
  out.Number(kCoverPage, u"Start Before Printing", REG_GetCoverPageStartBeforePrinting(dm));
  out.Text(kCoverPage, u"Default Cover Page", BoundedText(dm, REG_GetCoverPageDefaultCoverPage, 511));
}

void UploaderValues(const Out& out, const WCHAR* iniSection, const WCHAR* registrySection,
                    std::initializer_list<const WCHAR*> names) {
  for (const WCHAR* name : names)
    ExportRegistryString(out.dm, kMakerKey, registrySection, name, out.writer(), iniSection, name,
                         out.textCallback());
}

void Uploaders(const Out& out) {
  Dm dm = out.dm;
  constexpr const WCHAR* kHttpKey = u"%s\\HTTP Uploader Utility";
  constexpr const WCHAR* kDatabaseKey = u"%s\\Upload to Database Settings";
  constexpr const WCHAR* kMFilesKey = u"%s\\Upload to M-Files";
  BOOL on = FALSE;
  REG_GetPostPrintHttpUpload(dm, &on);
  out.Flag(kHttp, u"HTTP Enable", on != FALSE);
  UploaderValues(out, kHttp, kHttpKey,
                 {u"First run", u"URL", u"Username", u"Username Parameter", u"Password",
                  u"Password Parameter", u"Custom Parameter", u"CustomParameter Parameter",
                  u"Custom Parameter 2", u"CustomParameter2 Parameter", u"Delete Uploaded Files",
                  u"HTTP Protocol", u"LastUseDate", u"Logging enabled", u"Log", u"Silent Mode",
                  u"Show messages", u"Show Error messages", u"Silent Error Message",
                  u"Open Web Page After Upload"});
  ExportRegistryDword(dm, kMakerKey, kHttpKey, u"Authentication Method", out.writer(), kHttp,
                      u"Authentication Method", out.textCallback(), out.numberCallback());

  on = FALSE;
  REG_GetPostPrintDatabaseUpload(dm, &on);
  out.Flag(kDatabase, u"Database Enable", on != FALSE);
  UploaderValues(out, kDatabase, kDatabaseKey,
                 {u"ODBC Data Source", u"Username", u"Password", u"Table", u"Document",
                  u"DocumentType", u"ID", u"IDFormat", u"Silent", u"OCR", u"LogEnabled",
                  u"LogFilename", u"DeleteAfterUpload", u"ShowErrorInSilentUpload", u"UploadOCR",
                  u"UploadText", u"TextColumn"});

  on = FALSE;
  REG_GetPostPrintMFilesUpload(dm, &on);
  out.Flag(kMFiles, u"M-Files Enable", on != FALSE);
  UploaderValues(out, kMFiles, kMFilesKey,
                 {u"URL", u"Username", u"Password", u"Silent", u"Display success in silent",
                  u"Display error in silent", u"Delete printed document", u"Upload Text",
                  u"Upload OCR", u"Log", u"Log File Location"});
  DWORD type = 0;
  std::vector<BYTE> silent;
  if (ReadSettingValue(dm, kMFilesKey, u"Silent Upload Settings", type, silent) == ERROR_SUCCESS &&
      type == REG_BINARY && !silent.empty()) {
    out.Record(kMFiles, u"Silent Upload Settings", silent.data(), static_cast<UINT>(silent.size()));
    out.Number(kMFiles, u"Silent Upload Settings Size", static_cast<int>(silent.size()));
  }

  if (out.profile) return;
  out.Text(kHttp, u"HTTP Utility", BoundedText(dm, REG_GetPostPrintHttpUtility, 511));
  out.Text(kDatabase, u"Database Utility", BoundedText(dm, REG_GetPostPrintDatabaseUtility, 511));
  out.Text(kMFiles, u"M-Files Utility", BoundedText(dm, REG_GetPostPrintMFilesUtility, 511));
  out.Text(kCoverPage, u"Cover Page Filler Directory",
           BoundedText(dm, REG_GetCoverPageFillerDirectory, 511));
  out.Text(kCoverPage, u"Common Forms Directory",
           BoundedText(dm, REG_GetCoverPageCommonFormsDirectory, 511));
  out.Text(kCoverPage, u"User Forms Directory",
           BoundedText(dm, REG_GetCoverPageUserFormsDirectory, 511));
}

void SharePoint(const Out& out) {
  Dm dm = out.dm;
  out.Flag(kPostPrint, u"SharePoint Upload", REG_GetSharePointUpload(dm));
  out.Text(kPostPrint, u"SharePoint Server", BoundedText(dm, REG_GetSharePointServer, 255));
  out.Text(kPostPrint, u"SharePoint Directory", BoundedText(dm, REG_GetSharePointDirectory, 255));
  out.Text(kPostPrint, u"SharePoint User", BoundedText(dm, REG_GetSharePointUser, 255));
  PasswordPair(out, kPostPrint, u"SharePoint Pass", u"SharePoint Encoded Pass",
               Password(dm, REG_GetSharePointPass, 255));
  out.Flag(kPostPrint, u"SharePoint Silent", REG_GetSharePointSilent(dm));
  out.Flag(kPostPrint, u"SharePoint HTTPS", REG_GetSharePointHttps(dm));
  out.Flag(kPostPrint, u"SharePoint Delete", REG_GetSharePointDelete(dm));
  out.Text(kPostPrint, u"SharePoint Logfile", BoundedText(dm, REG_GetSharePointLogfile, 255));
}

void Preview(const Out& out) {
  Dm dm = out.dm;
  constexpr const WCHAR* kPreview = u"Preview Window";
  out.OneZero(kPreview, u"Show Preview Window", REG_GetPostPrintPreviewWindow(dm));
  out.Text(kPreview, u"Preview Overlay", BoundedText(dm, REG_GetPostPrintPreviewWindowOverlay, 515));
  out.OneZero(kPreview, u"Show Overlay On First Page Only",
              REG_GetPostPrintPreviewWindowOverlayFirstPageOnly(dm));
}

void Papers(const Out& out) {
  Dm dm = out.dm;
  constexpr const WCHAR* kPapers = u"Paper Size Definitions";
  // The longest paper title and units text the form carries.
  constexpr std::size_t kPaperTextChars = 255;
  DWORD count = 0;
  if (!ReadSettingDword(dm, kMakerKey, u"%s\\PapersList", u"Count", &count)) return;
  out.Number(kPapers, u"Number of Paper Sizes", static_cast<int>(count));
  const DWORD shown = std::min<DWORD>(count, kMaxPaperListEntries);
  for (DWORD i = 1; i <= shown; ++i) {
    const std::u16string section = u"%s\\PapersList\\" + FormatDecimal(i);
    auto resolved = ResolveSection(dm, HKEY_CURRENT_USER, kMakerKey, section.c_str());
    RegKey key;
    if (!resolved || OpenKey(HKEY_CURRENT_USER, resolved->path, KEY_QUERY_VALUE, key) != ERROR_SUCCESS)
      continue;
    auto number = [&](const WCHAR* value) {
      DWORD n = 0;
      if (!ReadSettingDword(dm, kMakerKey, section.c_str(), value, &n)) n = 0;
      return static_cast<int>(n);
    };
    auto text = [&](const WCHAR* value) {
      // A stored text need not end in a terminator: only the bytes read are the text. A text
      // longer than the paper's title field does not fit and is written empty.
      WCHAR buffer[kPaperTextChars + 1] = {};
      DWORD size = sizeof buffer;
      if (!ReadSettingString(dm, kMakerKey, section.c_str(), value, buffer, &size)) return std::u16string();
      std::u16string text(buffer, size / sizeof(WCHAR));
      text.resize(View(text.c_str()).size());
      if (text.size() > kPaperTextChars) text.clear();
      return text;
    };
    auto key_name = [&](const WCHAR* suffix) {
      return u"Paper" + FormatDecimal(i) + u" " + suffix;
    };
    out.Number(kPapers, key_name(u"Available").c_str(), number(u"Available"));
    if (out.profile) {
      const int advanced = number(u"AdvancedPaperSize");
      if (advanced != 0) out.Number(kPapers, key_name(u"AdvancedPaperSize").c_str(), advanced);
    }
    out.Text(kPapers, key_name(u"Title").c_str(), text(u"Title"));
    out.Number(kPapers, key_name(u"Width").c_str(), number(u"Width"));
    out.Number(kPapers, key_name(u"Height").c_str(), number(u"Height"));
    out.Text(kPapers, key_name(u"Units").c_str(), text(u"Units"));
    out.Number(kPapers, key_name(u"WindowsPaperCode").c_str(), number(u"WindowsPaperCode"));
  }
}

void Email(const Out& out) {
  Dm dm = out.dm;
  constexpr const WCHAR* kEmail = u"Email Settings";
  out.Number(kEmail, u"Sender Client", REG_GetEmailSenderClient(dm));
  out.Text(kEmail, u"SMTP Server", BoundedText(dm, REG_GetEmailSmtpServer, 255));
  out.Text(kEmail, u"SMTP Port", BoundedText(dm, REG_GetEmailSmtpPort, 255));
  out.Text(kEmail, u"SMTP Sender Email", BoundedText(dm, REG_GetEmailSmtpSenderEmail, 255));
  out.Text(kEmail, u"SMTP UserName", BoundedText(dm, REG_GetEmailSmtpUserName, 255));
  // A password of any length keeps all of it: the encoded form gets the room it needs.
  PasswordPair(out, kEmail, u"SMTP Password", u"SMTP Encoded Password",
               WholeText(dm, REG_GetEmailSmtpPassword));
  struct Switch {
    const WCHAR* key;
    BOOL (*get)(Dm);
  };
  for (const Switch& s :
       {Switch{u"SMTP Enable SSL", REG_GetEmailSmtpEnableSsl},
        Switch{u"Email Send Silently", REG_GetEmailSendSilently},
        Switch{u"Ask For Address", REG_GetEmailAskForAddress},
        Switch{u"Disable About Box Links", REG_GetEmailDisableAboutBoxLinks},
        Switch{u"Disable Email Settings", REG_GetEmailDisableEmailSettings},
        Switch{u"Display Email Sent Successfully Message",
               REG_GetEmailDisplayEmailSentSuccessfullyMessage},
        Switch{u"Display Error Message", REG_GetEmailDisplayErrorMessage},
        Switch{u"Delete Files After Sending", REG_GetEmailDeleteFilesAfterSending},
        Switch{u"Content Based Email", REG_GetEmailContentBasedEmail},
        Switch{u"Simple Content Based Email", REG_GetEmailSimpleContentBasedEmail},
        Switch{u"Multipage Content Based Email", REG_GetEmailMultipageContentBasedEmail}})
    out.YesNo(kEmail, s.key, s.get(dm));
  out.Text(kEmail, u"Email Sender", BoundedText(dm, REG_GetEmailSender, 255));
  out.Text(kEmail, u"Email To", BoundedText(dm, REG_GetEmailTo, 1024));
  out.Text(kEmail, u"Email Cc", BoundedText(dm, REG_GetEmailCc, 1024));
  out.Text(kEmail, u"Email Bcc", BoundedText(dm, REG_GetEmailBcc, 1024));
  out.Text(kEmail, u"Email Subject", BoundedText(dm, REG_GetEmailSubject, 255));
  out.Text(kEmail, u"Email Body", WholeText(dm, REG_GetEmailBody));
  out.YesNo(kEmail, u"Logging Enabled", REG_GetEmailLoggingEnabled(dm));
  out.Text(kEmail, u"Logging Directory", BoundedText(dm, REG_GetEmailLoggingDirectory, 255));
  out.YesNo(kEmail, u"Audit Logging Enabled", REG_GetEmailAuditLoggingEnabled(dm));
  out.Text(kEmail, u"Audit Logging Directory",
           BoundedText(dm, REG_GetEmailAuditLoggingDirectory, 255));
}

void Ocr(const Out& out) {
  Dm dm = out.dm;
  constexpr const WCHAR* kOcr = u"OCR Settings";
  out.YesNo(kOcr, u"Enabled", REG_GetOcrEnabled(dm) != 0);
  out.YesNo(kOcr, u"Select Area", REG_GetOcrSelectArea(dm) != 0);
  out.YesNo(kOcr, u"Closing Filter", REG_GetOcrClosingFilter(dm) != 0);
  out.YesNo(kOcr, u"Open Output", REG_GetOcrOpenOutput(dm) != 0);
  out.YesNo(kOcr, u"First Page Only", REG_GetOcrFirstPageOnly(dm) != 0);
  out.Text(kOcr, u"Output Directory", WholeText(dm, REG_GetOcrOutputDirectory));
  out.Text(kOcr, u"Text Editor", WholeText(dm, REG_GetOcrTextEditor));
  out.Text(kOcr, u"Languages", WholeText(dm, REG_GetOcrLanguages));
  if (!out.profile) {
    out.Text(kOcr, u"QxOCR.Dll", WholeText(dm, REG_GetOcrQxOcrDll));
    out.Text(kOcr, u"QxOCRx.Dll", WholeText(dm, REG_GetOcrQxOcrxDll));
  }
  Numbers(out, kOcr,
          {{u"Area Unit", REG_GetOcrAreaUnit},
           {u"Area Top", REG_GetOcrAreaTop},
           {u"Area Left", REG_GetOcrAreaLeft},
           {u"Area Width", REG_GetOcrAreaWidth},
           {u"Area Height", REG_GetOcrAreaHeight},
           {u"OCR Format", REG_GetOcrFormat}});
  out.YesNo(kOcr, u"Generate In Memory", REG_GetOcrGenerateInMemory(dm) != 0);
}

void Font(const Out& out, const WCHAR* section, const std::u16string& prefix,
          BOOL (*get)(Dm, LOGFONTW*)) {
  LOGFONTW font = {};
  get(out.dm, &font);
  auto n = [&](const char16_t* name, int value) {
    out.Number(section, (prefix + u"Font " + name).c_str(), value);
  };
  n(u"Height", font.lfHeight);
  n(u"Width", font.lfWidth);
  n(u"Escapement", font.lfEscapement);
  n(u"Orientation", font.lfOrientation);
  n(u"Weight", font.lfWeight);
  n(u"Italic", font.lfItalic);
  n(u"Underline", font.lfUnderline);
  n(u"Strikeout", font.lfStrikeOut);
  n(u"Charset", font.lfCharSet);
  n(u"Outprecisions", font.lfOutPrecision);
  n(u"Clipprecisions", font.lfClipPrecision);
  n(u"Quality", font.lfQuality);
  n(u"PinchAndFamily", font.lfPitchAndFamily);
  WCHAR face[LF_FACESIZE + 1] = {};
  std::char_traits<char16_t>::copy(face, font.lfFaceName, LF_FACESIZE);
  out.Text(section, (prefix + u"Font Facename").c_str(), face);
}

void Band(const Out& out, const WCHAR* section, const std::u16string& p, IntGetter enable,
          TextGetter text, IntGetter position, BOOL (*font)(Dm, LOGFONTW*), IntGetter color,
          IntGetter background, IntGetter offsetX, IntGetter offsetY, IntGetter units,
          IntGetter firstPage) {
  Dm dm = out.dm;
  out.Number(section, (p + u" Enable").c_str(), IntOf(dm, enable));
  out.Text(section, (p + u" Text").c_str(), WholeText(dm, text));
  out.Number(section, (p + u" Position").c_str(), IntOf(dm, position));
  Font(out, section, p + u" ", font);
  out.Number(section, (p + u" Color").c_str(), IntOf(dm, color));
  out.Number(section, (p + u" Background Mode").c_str(), IntOf(dm, background));
  out.Number(section, (p + u" Offset X").c_str(), IntOf(dm, offsetX));
  out.Number(section, (p + u" Offset Y").c_str(), IntOf(dm, offsetY));
  out.Number(section, (p + u" Offset Units").c_str(), IntOf(dm, units));
  out.Number(section, (p + u" First Page Only").c_str(), IntOf(dm, firstPage));
}

void Stamp(const Out& out) {
  Dm dm = out.dm;
  constexpr const WCHAR* kStamp = u"Text Watermark Stamp Settings";
  Numbers(out, kStamp,
          {{u"Text Watermark Enable", REG_GetTextStampTextWatermarkEnable},
           {u"Text Stamp Enable", REG_GetTextStampEnable}});
  out.Text(kStamp, u"Text", WholeText(dm, REG_GetTextStampText));
  Numbers(out, kStamp, {{u"Position", REG_GetTextStampPosition}});
  Font(out, kStamp, u"", REG_GetTextStampFont);
  Numbers(out, kStamp,
          {{u"Color", REG_GetTextStampColor},
           {u"Background Mode", REG_GetTextStampBackgroundMode},
           {u"Offset X", REG_GetTextStampOffsetX},
           {u"Offset Y", REG_GetTextStampOffsetY},
           {u"Rotation", REG_GetTextStampRotation},
           {u"Visibility", REG_GetTextStampVisibility},
           {u"Offset Units", REG_GetTextStampOffsetUnits},
           {u"First Page Only", REG_GetTextStampFirstPageOnly}});
}

void Troubleshooting(const Out& out) {
  constexpr const WCHAR* kTrouble = u"Troubleshooting Settings";
  out.Number(kTrouble, u"Debug Logging Enable", REG_GetTroubleshootingDebugLoggingEnable(out.dm));
  out.Text(kTrouble, u"Debug Logging Directory",
           WholeText(out.dm, REG_GetTroubleshootingDebugLoggingDirectory));
}

void Resolutions(const Out& out) {
  ResolutionList list;
  if (!LoadResolutionsFromRegistry(out.dm, &list) || list.empty()) return;
  WriteResolutionsToSettingsWriter(out.writer(), &list, out.textCallback(), out.numberCallback());
}

}  // namespace

BOOL WriteResolutionToSettingsWriter(const ResolutionRecord* record, SettingsWriter* writer,
                                     int index, SettingsWriteTextCallback writeText,
                                     SettingsWriteNumberCallback writeNumber) {
  if (!record || !writeText || !writeNumber) return FALSE;
  constexpr const WCHAR* kRes = u"Resolutions";
  const std::u16string base = u"Resolution" + FormatDecimal(static_cast<int64_t>(index) + 1) + u" ";
  WCHAR name[kResolutionNameChars + 1] = {};
  std::char_traits<char16_t>::copy(name, record->Name, kResolutionNameChars);
  return writeText(kRes, (base + u"Name").c_str(), name, writer) &&
         writeNumber(kRes, (base + u"Code").c_str(), record->Code, writer) &&
         writeNumber(kRes, (base + u"DPI X").c_str(), record->DpiX, writer) &&
         writeNumber(kRes, (base + u"DPI Y").c_str(), record->DpiY, writer) &&
         writeNumber(kRes, (base + u"Visible").c_str(), record->Visible != 0 ? 1 : 0, writer) &&
         writeNumber(kRes, (base + u"Custom").c_str(), record->Custom != 0 ? 1 : 0, writer);
}

BOOL WriteResolutionsToSettingsWriter(SettingsWriter* writer, const ResolutionList* list,
                                      SettingsWriteTextCallback writeText,
                                      SettingsWriteNumberCallback writeNumber) {
  if (!list || !writeNumber) return FALSE;
  if (!writeNumber(u"Resolutions", u"Number of Resolutions", static_cast<int>(list->size()),
                   writer))
    return FALSE;
  for (size_t i = 0; i < list->size(); ++i)
    if (!WriteResolutionToSettingsWriter(&(*list)[i], writer, static_cast<int>(i), writeText,
                                         writeNumber))
      return FALSE;
  return TRUE;
}

BOOL SerializeSettings(const QuorvaneDEVMODE* devmode, SettingsWriter* writer, BOOL profile,
                       SettingsWriteTextCallback writeText, SettingsWriteNumberCallback writeNumber,
                       SettingsWriteStructCallback writeRecord) {
  if (!devmode || !writer) return FALSE;
  return Guarded<BOOL>(FALSE, [&]() -> BOOL {
    const Out out(devmode, writer, profile != FALSE, writeText, writeNumber, writeRecord);
    DefaultRun1(out);
    DefaultRun2(out);
    BarcodeRun1(out);
    NUp(out);
    RedirectRun2(out);
    DefaultRun3(out);
    BatesRun2(out);
    Pdf(out);
    PdfA(out);
    Ftp(out);
    CoverPage(out);
    Uploaders(out);
    SharePoint(out);
    Html(out);
    Xml(out);
    Preview(out);
    constexpr const WCHAR* kPost = kPostPrint;
    out.YesNo(kPost, u"Open output folder", REG_GetPostPrintOpenOutputFolder(devmode));
    out.YesNo(kPost, u"View in default viewer", REG_GetPostPrintViewInDefaultViewer(devmode));
    out.YesNo(kPost, u"Open Tiff Viewer", REG_GetPostPrintOpenLeafscope(devmode));
    DefaultRun4(out);
    Papers(out);
    out.YesNo(kPost, u"Send in email", REG_GetPostPrintSendInEmail(devmode));
    Email(out);
    BarcodeRun2(out);
    Ocr(out);
    Band(out, u"Header Settings", u"Header", REG_GetHeaderEnable, REG_GetHeaderText,
         REG_GetHeaderPosition, REG_GetHeaderFont, REG_GetHeaderColor, REG_GetHeaderBackgroundMode,
         REG_GetHeaderOffsetX, REG_GetHeaderOffsetY, REG_GetHeaderOffsetUnits,
         REG_GetHeaderFirstPageOnly);
    Band(out, u"Footer Settings", u"Footer", REG_GetFooterEnable, REG_GetFooterText,
         REG_GetFooterPosition, REG_GetFooterFont, REG_GetFooterColor, REG_GetFooterBackgroundMode,
         REG_GetFooterOffsetX, REG_GetFooterOffsetY, REG_GetFooterOffsetUnits,
         REG_GetFooterFirstPageOnly);
    Stamp(out);
    Troubleshooting(out);
    DefaultRun5(out);
    if (!out.profile) Resolutions(out);
    return TRUE;
  });
}

BOOL ExportSettingstoINIFile(const QuorvaneDEVMODE* devmode, LPCWSTR, BOOL profile,
                             SettingsWriter* writer) {
  return SerializeSettings(devmode, writer, profile, WriterWriteString, WriterWriteInt,
                           WriterWriteStruct);
}

BOOL ExportSettingstoINIFile(const QuorvaneDEVMODE* devmode, LPCWSTR fileName, BOOL profile) {
  return Guarded<BOOL>(FALSE, [&]() -> BOOL {
    std::unique_ptr<SettingsWriter> writer;
    if (profile)
      writer = std::make_unique<BufferedIniWriter>(fileName);
    else
      writer = std::make_unique<IniFileWriter>(fileName);
    if (!ExportSettingstoINIFile(devmode, fileName, profile, writer.get())) return FALSE;
    return writer->Flush() != 0 ? TRUE : FALSE;
  });
}
