// A fresh record built from the driver's data file (or the built-in defaults where the printer
// has none), and the registry seeding that goes with it.
#include <settings/lifecycle.h>

#include <cstddef>
#include <cstring>
#include <string>

#include <settings/devmode.h>
#include <settings/printer_key.h>
#include <settings/output_settings.h>
#include <settings/registry_settings.h>
#include <settings/saveas_options.h>
#include <settings/upload_settings.h>
#include <win/layer.h>
#include <win/winspool.h>

#include "lifecycle/lifecycle_internal.h"
#include "store/store_internal.h"

using namespace qvsettings;

namespace {

constexpr const WCHAR* kDefaults = u"Default Settings";
constexpr DWORD kDefaultFields = 0x4EF0F;
constexpr int kMissingKey = -1;

// Mode bits of the record that the data file switches one by one.
constexpr DWORD kModeFaxImage = 0x10000;
constexpr DWORD kModeSeparatePages = 0x20;  // stored as "save each page separately" inverted
constexpr DWORD kModeMultipage = 0x20;
constexpr DWORD kModeMergeWindow = 0x100000;
constexpr DWORD kModeForceDpi = 0x1000000;
constexpr DWORD kModeRedirect = 0x2000000;
constexpr DWORD kModeSaveAsPerJob = 0x80000000;
constexpr DWORD kLaunchMode0 = 0x2;
constexpr DWORD kLaunchMode2 = 0x80;
constexpr DWORD kLaunchWindowBits[] = {0x8, 0x10, 0x20};
constexpr WORD kDirectoryFromIni = 0x1;
constexpr WORD kDirectoryMergeWindow = 0x2;
constexpr DWORD kWatermarkFirstPageOnly = 0x2;
constexpr DWORD kWatermarkUniqueFirst = 0x400;
constexpr DWORD kParameterPositions = 15;

DWORD WithBit(DWORD word, DWORD bit, bool on) { return on ? (word | bit) : (word & ~bit); }

// The keys of a fresh build take their built-in defaults; the keys of a profile take the
// record's current value as default, so that a key the profile lacks leaves the member alone.
struct RowReader {
  const DataFileReader& file;
  bool profile;
  DWORD printerKind;

  int Int(const WCHAR* section, const WCHAR* key, int defaultValue) const {
    return file.Int(section, key, defaultValue);
  }
  int Int(const WCHAR* section, const WCHAR* key, int builtIn, int current) const {
    return file.Int(section, key, profile ? current : builtIn);
  }
  std::u16string Text(const WCHAR* section, const WCHAR* key, const WCHAR* defaultText, DWORD chars) const {
    return file.Text(section, key, defaultText, chars);
  }
  std::u16string Text(const WCHAR* section, const WCHAR* key, const WCHAR* builtIn, const WCHAR* current,
                      DWORD chars) const {
    return file.Text(section, key, profile ? (current ? current : u"") : builtIn, chars);
  }
  bool Has(const WCHAR* section, const WCHAR* key) const { return file.Has(section, key); }
};

// A switch key: read with the bit's state as default, set for non-zero (inverted: for zero).
DWORD Switch(const RowReader& file, const WCHAR* section, const WCHAR* key, DWORD word,
             DWORD bit, bool inverted = false) {
  const bool isOn = (word & bit) != 0;
  const int value = file.Int(section, key, (isOn != inverted) ? 1 : 0);
  return WithBit(word, bit, (value != 0) != inverted);
}

// The library folder of the driver's own modules: "<driver directory>\3\".
std::u16string DriverModuleFolder() {
  BYTE buffer[kSettingsPathChars * sizeof(WCHAR)] = {};
  DWORD needed = 0;
  if (!GetPrinterDriverDirectoryW(nullptr, nullptr, 1, buffer, sizeof buffer, &needed)) return {};
  WCHAR folder[kSettingsPathChars] = {};
  std::memcpy(folder, buffer, sizeof folder - sizeof(WCHAR));
  return std::u16string(folder) + u"\\3\\";
}

void ApplyColour(QuorvaneDEVMODE* dm, const RowReader& file) {
  const std::u16string text = file.Text(kDefaults, u"BitsPerPixel", u"24", 8);
  // A profile changes the colour only when it names a depth.
  if (file.profile && text.empty()) return;
  const bool gray = winlayer::EqualNoCase(text, u"8gray");
  DWORD bits = 0;
  if (text.size() > 2) {
    bits = gray ? 8 : 24;
  } else {
    bits = static_cast<DWORD>(ParseDecimal(text));
  }
  dm->dmPublic.dmBitsPerPel = bits;
  const bool monochrome = file.Int(kDefaults, u"Monochrome Mode", 0) != 0;
  SHORT color = 2;
  DWORD mode = 3;
  if (bits == 1) {
    mode = 0;
    color = 1;
  } else if (bits == 8) {
    if (monochrome) {
      mode = gray ? 1 : 2;
      color = static_cast<SHORT>(mode);
    } else {
      mode = gray ? 1 : 2;
      color = 2;
    }
  }
  // Stored as read: the colour-mode setter would derive its own depth from the mode.
  dm->ColorModeFormat = mode;
  if (file.profile) {
    color = ((mode == 0 && dm->Dithering == 0) || (mode <= 1 && monochrome)) ? 1 : 2;
    if (file.printerKind & 0x1) color = 1;
  }
  dm->dmPublic.dmColor = color;
}

void ApplyLaunchFlags(QuorvaneDEVMODE* dm, const RowReader& file) {
  DWORD launch = static_cast<DWORD>(file.Int(kDefaults, u"LaunchFlags", 10, static_cast<int>(dm->LaunchFlags)));
  launch = Switch(file, kDefaults, u"Enable Start Application", launch, 0x1);
  const int currentMode = (launch & kLaunchMode2) ? 2 : (launch & kLaunchMode0) ? 0 : 1;
  const int mode = file.Int(kDefaults, u"Start Application Mode", currentMode);
  launch &= ~(kLaunchMode0 | kLaunchMode2);
  if (mode == 0) launch |= kLaunchMode0;
  if (mode == 2) launch |= kLaunchMode0 | kLaunchMode2;
  launch = Switch(file, kDefaults, u"Enable Pass Parameters", launch, 0x4);
  const int currentWindow = (launch & 0x8) ? 0 : (launch & 0x10) ? 1 : (launch & 0x20) ? 2 : 0;
  const int window = file.Int(kDefaults, u"Start Application Window Mode", currentWindow);
  for (DWORD bit : kLaunchWindowBits) launch &= ~bit;
  launch |= window == 0 ? 0x8 : window == 1 ? 0x10 : 0x20;
  dm->LaunchFlags = launch;
}

void ApplyWatermark(QuorvaneDEVMODE* dm, const RowReader& file) {
  DEVMODE_SetWatermarkFilePortrait(dm, file.Text(kDefaults, u"WatermarkFilePortrait", u"", DEVMODE_GetWatermarkFilePortrait(dm), 260).c_str());
  DEVMODE_SetWatermarkFileLandscape(dm, file.Text(kDefaults, u"WatermarkFileLandscape", u"", DEVMODE_GetWatermarkFileLandscape(dm), 260).c_str());
  DWORD flags = static_cast<DWORD>(file.Int(kDefaults, u"WatermarkFlags", 0x110, static_cast<int>(dm->WatermarkFlags)));
  flags = Switch(file, kDefaults, u"Enable Image Watermark", flags, 0x1);
  flags = Switch(file, kDefaults, u"Enable Image Stamp", flags, 0x80000);
  flags = Switch(file, kDefaults, u"Watermark First Page Only", flags, kWatermarkFirstPageOnly);
  flags = Switch(file, kDefaults, u"Unique Watermark On First Page", flags, kWatermarkUniqueFirst);
  dm->WatermarkFlags = flags;
  for (BOOL portrait : {TRUE, FALSE}) {
    const int current = WatermarkPositionToIndex(DEVMODE_GetWatermarkPosition(dm, portrait));
    const int index = file.Int(kDefaults,
                               portrait ? u"Watermark Portrait Position" : u"Watermark Landscape Position",
                               current);
    DEVMODE_SetWatermarkPosition(dm, WatermarkPositionFromIndex(index), portrait);
  }
  if (dm->WatermarkFlags & kWatermarkFirstPageOnly) dm->WatermarkFlags &= ~kWatermarkUniqueFirst;
  const DWORD brightness = static_cast<DWORD>(file.Int(kDefaults, u"WatermarkBrightness", 0x280028,
                                                          static_cast<int>((DWORD(dm->WatermarkBrightnessPortrait) << 16) |
                                                                           dm->WatermarkBrightnessLandscape)));
  dm->WatermarkBrightnessLandscape = static_cast<WORD>(brightness & 0xFFFF);
  dm->WatermarkBrightnessPortrait = static_cast<WORD>(brightness >> 16);
  const int portrait = 100 - file.Int(kDefaults, u"Watermark Portrait Visibility",
                                      100 - DEVMODE_GetWatermarkBrightnessPortrait(dm));
  if (portrait >= 0 && portrait <= 100) DEVMODE_SetWatermarkBrightnessPortrait(dm, static_cast<WORD>(portrait));
  const int landscape = 100 - file.Int(kDefaults, u"Watermark Landscape Visibility",
                                       100 - DEVMODE_GetWatermarkBrightnessLandscape(dm));
  if (landscape >= 0 && landscape <= 100)
    DEVMODE_SetWatermarkBrightnessLandscape(dm, static_cast<WORD>(landscape));
}

void ApplyAnnotation(QuorvaneDEVMODE* dm, const RowReader& file) {
  DEVMODE_SetAnnotationText(dm, file.Text(kDefaults, u"AnnotationText", u"", DEVMODE_GetAnnotationText(dm), 128).c_str());
  DEVMODE_SetAnnotationSeparator(dm, file.Text(kDefaults, u"AnnotationSeparator", u"", DEVMODE_GetAnnotationSeparator(dm), 128).c_str());
  DWORD flags = static_cast<DWORD>(file.Int(kDefaults, u"AnnotationFlags", 0x108F408, static_cast<int>(dm->AnnotationFlags)));
  const struct {
    const WCHAR* key;
    DWORD bit;
  } switches[] = {{u"Enable Annotation", 0x1},         {u"Enable Annotation Text", 0x2},
                  {u"Enable Annotation Date", 0x4},    {u"Enable Annotation Time", 0x200},
                  {u"Enable Annotation Minutes", 0x1000}, {u"Enable Annotation Seconds", 0x2000},
                  {u"Enable Annotation Time Zone", 0x4000}};
  for (const auto& s : switches) flags = Switch(file, kDefaults, s.key, flags, s.bit);
  dm->AnnotationFlags = flags;
  DEVMODE_SetAnnotationDateFormat(
      dm, file.Int(kDefaults, u"Annotation Date Format", DEVMODE_GetAnnotationDateFormat(dm)));
  DEVMODE_SetAnnotationTimeFormat(
      dm, file.Int(kDefaults, u"Annotation Time Format", DEVMODE_GetAnnotationTimeFormat(dm)));
  DEVMODE_SetAnnotationBackground(
      dm, file.Int(kDefaults, u"Annotation Background", DEVMODE_GetAnnotationBackground(dm)));
  DEVMODE_SetAnnotationPosition(
      dm, file.Int(kDefaults, u"Annotation Position", DEVMODE_GetAnnotationPosition(dm)));
  DEVMODE_SetAnnotationUnits(dm,
                             file.Int(kDefaults, u"Annotation Units", DEVMODE_GetAnnotationUnits(dm)));
  dm->AnnotationRotation = file.Int(kDefaults, u"AnnotationRotation", 0, dm->AnnotationRotation);
  dm->AnnotationColor = static_cast<COLORREF>(file.Int(kDefaults, u"AnnotationColor", 0, static_cast<int>(dm->AnnotationColor)));
  std::memset(reinterpret_cast<BYTE*>(dm) + offsetof(QuorvaneDEVMODE, AnnotationFont), 0,
              sizeof(LOGFONTW));
}

DWORD ParameterCode(char16_t c) {
  if (c >= u'0' && c <= u'9') return c - u'0';
  if (c <= u'Z') return static_cast<DWORD>(c) - 55;
  return static_cast<DWORD>(c) - 87;
}

void ApplyParameterOrder(QuorvaneDEVMODE* dm, const RowReader& file) {
  // A profile changes the order only when it holds one.
  const std::u16string order =
      file.Text(kDefaults, u"StartApplicationParameterOrder", file.profile ? u"" : u"12345680", 16);
  if (order.empty()) return;
  for (DWORD i = 0; i < kParameterPositions; ++i) {
    DEVMODE_SetStartApplicationParameterOrder(dm, i, i < order.size() ? ParameterCode(order[i]) : 0);
  }
}

void ApplyBarcode(QuorvaneDEVMODE* dm, const RowReader& file) {
  constexpr const WCHAR* kBarcode = u"Barcode Settings";
  DWORD flags = file.Int(kBarcode, u"Enable", 0, DEVMODE_IsBarcodeEnabled(dm) ? 1 : 0) != 0 ? 1 : 0;
  const struct {
    const WCHAR* key;
    DWORD bit;
  } bits[] = {{u"First Page Only", 0x2}, {u"Insert Page", 0x40}, {u"Transparency", 0x4},
              {u"1D Write Text", 0x8},   {u"DM Append", 0x10},   {u"P417 Truncated", 0x20}};
  for (const auto& b : bits) {
    if (file.Int(kBarcode, b.key, 0) != 0) flags |= b.bit;
  }
  auto byte = [&](const WCHAR* key, int def, BYTE current) {
    return static_cast<BYTE>(file.Int(kBarcode, key, def, current) & 0xFF);
  };
  dm->BarcodeType = byte(u"Type", 0, dm->BarcodeType);
  dm->Barcode1DSubtype = byte(u"1D Subtype", 2, dm->Barcode1DSubtype);
  dm->BarcodeAlign = byte(u"Align", 0, dm->BarcodeAlign);
  dm->BarcodeVerticalAlign = byte(u"Vertical Align", 0, dm->BarcodeVerticalAlign);
  dm->BarcodeXOffset = file.Int(kBarcode, u"X Offset", 0, dm->BarcodeXOffset);
  dm->BarcodeYOffset = file.Int(kBarcode, u"Y Offset", 0, dm->BarcodeYOffset);
  dm->BarcodeOrientation = byte(u"Orientation", 0, dm->BarcodeOrientation);
  dm->BarcodeUnit = byte(u"Unit", 0, dm->BarcodeUnit);
  dm->BarcodeValueSource = byte(u"Value Source", 0, dm->BarcodeValueSource);
  dm->Barcode1DMinimalBarWidth = byte(u"1D Minimal Bar Width", 4, dm->Barcode1DMinimalBarWidth);
  dm->Barcode1DMinimalSpaceWidth = byte(u"1D Minimal Space Width", 4, dm->Barcode1DMinimalSpaceWidth);
  dm->Barcode1DRatio = byte(u"1D Ratio", 4, dm->Barcode1DRatio);
  dm->Barcode1DQuietZone = byte(u"1D Quiet Zone", 4, dm->Barcode1DQuietZone);
  const BYTE height = byte(u"1D Height", 0, static_cast<BYTE>(dm->Barcode1DHeight & 0xFF));
  dm->Barcode1DHeight = height;
  if (height != 0) flags |= 0x80;
  dm->BarcodeFlags = flags;
  dm->BarcodeQrEcLevel = byte(u"QR EC Level", 2, dm->BarcodeQrEcLevel);
  dm->BarcodeQrModuleSize = byte(u"QR Module Size", 8, dm->BarcodeQrModuleSize);
  dm->BarcodeQrQuietZone = byte(u"QR Quiet Zone", 8, dm->BarcodeQrQuietZone);
  dm->BarcodeDmModuleSize = byte(u"DM Module Size", 10, dm->BarcodeDmModuleSize);
  dm->BarcodeDmQuietZone = byte(u"DM Quiet Zone", 1, dm->BarcodeDmQuietZone);
  dm->BarcodeDmAppendIndex = byte(u"DM Append Index", 1, dm->BarcodeDmAppendIndex);
  dm->BarcodeDmAppendTotal = byte(u"DM Append Total", 2, dm->BarcodeDmAppendTotal);
  dm->BarcodeDmAppendChainId = static_cast<WORD>(file.Int(kBarcode, u"DM Append Chain ID", 0, dm->BarcodeDmAppendChainId));
  dm->BarcodeP417EcLevel = byte(u"P417 EC Level", 9, dm->BarcodeP417EcLevel);
  dm->BarcodeP417QuietZone = byte(u"P417 Quiet Zone", 1, dm->BarcodeP417QuietZone);
  dm->BarcodeP417Columns = byte(u"P417 Columns", 0, dm->BarcodeP417Columns);
  dm->BarcodeP417Rows = byte(u"P417 Rows", 0, dm->BarcodeP417Rows);
  dm->BarcodeP417ColumnWidth = byte(u"P417 Column Width", 4, dm->BarcodeP417ColumnWidth);
  dm->BarcodeP417ColumnHeight = byte(u"P417 Column Height", 48, dm->BarcodeP417ColumnHeight);
}

void ReadInterfaceAndLibraries(QuorvaneDEVMODE* dm, const RowReader& file);

// A profile written by a driver before 14.56 kept text output in the mode word.
void ConvertOldTextOutput(QuorvaneDEVMODE* dm, const RowReader& file) {
  const int major = file.Int(u"Profile", u"Driver major version", 0);
  const int minor = file.Int(u"Profile", u"Driver minor version", 0);
  if (major == 0 || major > 14 || (major == 14 && minor > 55)) return;
  if (dm->QuorvMode & 0x200) {
    dm->QuorvMode |= 0x40;
    DEVMODE_SetTextOutputFormattingStyle(dm, 1);
  } else {
    DEVMODE_SetTextOutputFormattingStyle(dm, 0);
  }
  DEVMODE_SetTextOutputEncoding(dm, (dm->QuorvMode & 0x80) ? 2 : 0);
}

// The record members of "Default Settings" and their companions, in the data file's order.
void ReadRecordDefaults(QuorvaneDEVMODE* dm, const RowReader& file) {
  DEVMODEW& pub = dm->dmPublic;
  pub.dmPaperSize = static_cast<SHORT>(file.Int(kDefaults, u"Paper Size", 1, pub.dmPaperSize));
  DEVMODE_SetPaperWidth(dm, file.Int(kDefaults, u"Paper Width", 2159, DEVMODE_GetScaledPaperWidth(dm)));
  DEVMODE_SetPaperLength(dm, file.Int(kDefaults, u"Paper Length", 2794, DEVMODE_GetScaledPaperLength(dm)));
  pub.dmPrintQuality = static_cast<SHORT>(file.Int(kDefaults, u"X DPI", 300, pub.dmPrintQuality));
  pub.dmYResolution = static_cast<SHORT>(file.Int(kDefaults, u"Y DPI", 300, pub.dmYResolution));
  pub.dmOrientation = static_cast<SHORT>(file.Int(kDefaults, u"Orientation", 1, pub.dmOrientation));
  dm->FileFormat = static_cast<DWORD>(file.Int(kDefaults, u"File Format", 40, static_cast<int>(dm->FileFormat)));
  DEVMODE_SetFileExtension(dm, file.Text(kDefaults, u"FileExtension", u"pdf", DEVMODE_GetFileExtension(dm), 5).c_str());
  ApplyColour(dm, file);

  DWORD mode = static_cast<DWORD>(file.Int(kDefaults, u"Flags", 0xE022, static_cast<int>(dm->QuorvMode)));
  mode = Switch(file, kDefaults, u"Create Faxable Image", mode, kModeFaxImage);
  dm->QuorvMode = mode;
  DEVMODE_SetFaxOutputMode(dm, file.Int(kDefaults, u"Fax Output Mode", DEVMODE_GetFaxOutputMode(dm)));
  mode = dm->QuorvMode;
  mode = Switch(file, kDefaults, u"Internet TIFF Format", mode, 0x4);
  mode = Switch(file, kDefaults, u"Add Page Numbering Tag to TIFF", mode, 0x8);
  mode = Switch(file, kDefaults, u"Reverse Bit Order in TIFF", mode, 0x10);
  mode = Switch(file, kDefaults, u"Save Each Page as Separate File", mode, kModeSeparatePages, true);
  mode = Switch(file, kDefaults, u"Unicode Support", mode, 0x80);
  mode = Switch(file, kDefaults, u"Disable Output File", mode, 0x400);
  mode = Switch(file, kDefaults, u"Enable Group File", mode, 0x800, true);
  mode = Switch(file, kDefaults, u"Delete Group File After Printing", mode, 0x80000);
  mode = Switch(file, kDefaults, u"Enable Messaging Interface", mode, 0x2000);
  mode = Switch(file, kDefaults, u"Enable TIFF DLL", mode, 0x4000);
  mode = Switch(file, kDefaults, u"Enable JPEG DLL", mode, 0x8000);
  dm->QuorvMode = mode;
  const int overwrite = file.Int(kDefaults, u"Overwrite Existing Files", kMissingKey);
  const int merge = file.Int(kDefaults, u"Merge Multiple Documents", kMissingKey);
  if (overwrite == 1) {
    DEVMODE_SetExistingFilesMode(dm, 1);
  } else if (merge == 1) {
    DEVMODE_SetExistingFilesMode(dm, 0);
  } else if (overwrite == 0 && merge == 0) {
    DEVMODE_SetExistingFilesMode(dm, 2);
  }
  mode = dm->QuorvMode;
  mode = Switch(file, kDefaults, u"Rotate Landscape Image to Portrait", mode, 0x40000);
  mode = Switch(file, kDefaults, u"Use Custom Extension", mode, 0x400000);
  const int forceDpi = file.Int(kDefaults, u"Force Printer DPI", REG_GetPageForceDpiEnabled(dm) ? 1 : 0);
  mode &= ~kModeForceDpi;
  dm->QuorvMode = mode;
  REG_SetPageForceDpiEnabled(dm, forceDpi != 0 ? 1 : 0);
  mode = Switch(file, kDefaults, u"Generate Output in Memory", mode, 0x4000000);
  mode = Switch(file, kDefaults, u"Print Pages Inverted", mode, 0x10000000);
  mode = Switch(file, kDefaults, u"Flip Pages Horizontally", mode, 0x20000000);
  mode = Switch(file, kDefaults, u"Flip Pages Vertically", mode, 0x40000000);
  mode = Switch(file, kDefaults, u"Save As Option", mode, kModeSaveAsPerJob);
  mode = Switch(file, u"Text Output Settings", u"Generate Text Output", mode, 0x40);
  mode = Switch(file, u"Text Output Settings", u"Mail Merge", mode, 0x100);
  mode = Switch(file, u"Bates Numbering", u"Enable Bates Numbering", mode, 0x8000000);
  const int redirect = file.Int(u"Redirect Printing", u"Enable Redirect Printing", (mode & kModeRedirect) ? 1 : 0);
  mode = WithBit(mode, kModeRedirect, redirect != 0);
  if (redirect == 0 &&
      winlayer::EqualNoCase(file.Text(u"Redirect Printing", u"Enable Redirect Printing", u"", 64), u"Yes"))
    mode |= kModeRedirect;
  // A profile never carries page inversion or flipping into a printer kind without them.
  if (file.profile && !(file.printerKind & 0x10)) mode &= ~(0x10000000u | 0x20000000u | 0x40000000u);
  dm->QuorvMode = mode;

  if (!file.profile) pub.dmFields = kDefaultFields;
  dm->PageWidthInPixels = static_cast<DWORD>(file.Int(kDefaults, u"PaperWidthInPixels", 2550, static_cast<int>(dm->PageWidthInPixels)));
  dm->PageHeightInPixels = static_cast<DWORD>(file.Int(kDefaults, u"PaperHeightInPixels", 3300, static_cast<int>(dm->PageHeightInPixels)));
  dm->FaxHeader = static_cast<DWORD>(file.Int(kDefaults, u"FAXheader", 0, static_cast<int>(dm->FaxHeader)));
  dm->LossRatio = static_cast<DWORD>(file.Int(kDefaults, u"LossRatio", 100, static_cast<int>(dm->LossRatio)));
  dm->Dithering = static_cast<DWORD>(file.Int(kDefaults, u"Dithering", 8, static_cast<int>(dm->Dithering)));
  dm->Brightness = static_cast<DWORD>(file.Int(kDefaults, u"Brightness", 100, static_cast<int>(dm->Brightness)));
  ApplyLaunchFlags(dm, file);

  dm->FileGenerationMethod = static_cast<DWORD>(file.Int(kDefaults, u"FileNameGenerationFlags", 0, static_cast<int>(dm->FileGenerationMethod)));
  if (!file.profile) {
    dm->UserFlags = 0;
    dm->SessionID = static_cast<DWORD>(file.Int(kDefaults, u"SessionID", 0));
  }
  // A fresh build sets each directory bit for 1 and clears it otherwise; a profile acts on 1 and
  // 0 only.
  WORD directory = dm->DirectoryFlags;
  const int fromIni = file.Int(kDefaults, u"Read Directory From INI File", kMissingKey);
  if (!file.profile || fromIni == 0 || fromIni == 1)
    directory = static_cast<WORD>(WithBit(directory, kDirectoryFromIni, fromIni == 1));
  const int mergeKey = file.Int(kDefaults, u"Enable Merge Window", kMissingKey);
  const bool mergeWindow = mergeKey == 1;
  if (!file.profile || mergeKey == 0 || mergeKey == 1)
    directory = static_cast<WORD>(WithBit(directory, kDirectoryMergeWindow, mergeWindow));
  dm->DirectoryFlags = directory;
  if (mergeWindow) dm->QuorvMode = (dm->QuorvMode | kModeMultipage | kModeMergeWindow) & ~kModeSaveAsPerJob;
  DEVMODE_SetFileNamePrefix(dm, file.Text(kDefaults, u"FileNamePrefix", u"AAA", DEVMODE_GetFileNamePrefix(dm), 9).c_str());
  const DWORD method = dm->FileGenerationMethod;
  if (!file.profile) {
    const std::u16string iniName = file.Text(kDefaults, u"INIFileName", u"", 260);
    DEVMODE_SetIniFileName(dm, iniName.c_str());
    if (method == 1 || method == 4) REG_SetFileGenRegKeyName(dm, iniName.c_str());
    if (method == 2 || method == 5 || method == 8) REG_SetFileGenIniFileName(dm, iniName.c_str());
  }
  const WCHAR* currentImage = DEVMODE_GetImageFileName(dm);
  const std::u16string imageName =
      method == 7 ? file.Text(kDefaults, u"Custom Filename template", u"<<DOCNAME>><<NONE>>.<<ORIGINAL>>",
                              currentImage, 259)
                  : file.Text(kDefaults, u"FixedFileName", u"", currentImage, 260);
  DEVMODE_SetImageFileName(dm, imageName.c_str());
  ApplyWatermark(dm, file);
  ApplyAnnotation(dm, file);
  ApplyParameterOrder(dm, file);
  ApplyBarcode(dm, file);
  DEVMODE_SetTextOutputFormattingStyle(dm, file.Int(u"Text Output Settings", u"Formatting Style", 2, DEVMODE_GetTextOutputFormattingStyle(dm)));
  DEVMODE_SetTextOutputEncoding(dm, file.Int(u"Text Output Settings", u"Encoding", 0, DEVMODE_GetTextOutputEncoding(dm)));
  DEVMODE_SetNUpPagesPerSheet(dm, file.Int(u"N-Up Settings", u"Pages Per Sheet", 1, DEVMODE_GetNUpPagesPerSheet(dm)));
  DEVMODE_SetNUpPageOrder(dm, file.Int(u"N-Up Settings", u"Page Order", 0, static_cast<int>(DEVMODE_GetNUpPageOrder(dm))));
  DEVMODE_SetNUpBorderEnabled(dm, file.Int(u"N-Up Settings", u"Border", 0, DEVMODE_IsNUpBorderEnabled(dm) ? 1 : 0) != 0);
  if (file.profile) ConvertOldTextOutput(dm, file);
  dm->AnnotationXOffset = file.Int(kDefaults, u"AnnotationXOffset", 0, dm->AnnotationXOffset);
  dm->AnnotationYOffset = file.Int(kDefaults, u"AnnotationYOffset", 0, dm->AnnotationYOffset);

  if (!file.profile) ReadInterfaceAndLibraries(dm, file);
  WCHAR temp[kSettingsPathChars] = {};
  if (GetTempPathW(kSettingsPathChars, temp) >= kSettingsPathChars) temp[0] = 0;
  DEVMODE_SetOutputDirectory(dm, file.Text(kDefaults, u"OutputDirectory", temp, DEVMODE_GetOutputDirectory(dm), 260).c_str());
  if (IsUserAdmin && IsUserAdmin()) {
    const int fromClient = file.Int(kDefaults, u"Use Output Directory from Client", 0,
                                    REG_GetFileGenUseOutputDirectoryFromClient(dm) ? 1 : 0);
    SetUseOutputDirectoryFromClient(dm, fromClient, FALSE);
  }
  DEVMODE_SetApplicationPath(dm, file.Text(kDefaults, u"ApplicationPath", u"", DEVMODE_GetApplicationPath(dm), 260).c_str());
  dm->PDFFlags = static_cast<WORD>(file.Int(kDefaults, u"PDFFlags", 0x200, dm->PDFFlags));
}

void ReadInterfaceAndLibraries(QuorvaneDEVMODE* dm, const RowReader& file) {
  const std::u16string interfaceName =
      file.Text(kDefaults, u"InterfaceName", u"Pagemint_NT_DriverMessage", 260);
  PutRecordText(dm, offsetof(QuorvaneDEVMODE, InterfaceName), 260, interfaceName);
  // The graphics module names the libraries bare: it is loaded where the driver folder is not
  // the place they are looked up from.
  const std::u16string modules = kGraphicsBuild ? std::u16string() : DriverModuleFolder();
  PutRecordText(dm, offsetof(QuorvaneDEVMODE, ResourceDLLName), 260,
                file.Text(kDefaults, u"ResourceDLLName", (modules + u"Uipack.dll").c_str(), 260));
  PutRecordText(dm, offsetof(QuorvaneDEVMODE, TIFFDLLName), 260,
                file.Text(kDefaults, u"TIFFDLLName", (modules + u"Tagops.dll").c_str(), 260));
  PutRecordText(dm, offsetof(QuorvaneDEVMODE, JPEGDLLName), 260,
                file.Text(kDefaults, u"JPEGDLLName", (modules + u"Jfifops.dll").c_str(), 260));
  REG_SetMessagingInterfaceName(dm, interfaceName.c_str());
}

}  // namespace

BOOL DefaultEnvironment(HANDLE printer, QuorvaneDEVMODE* dm) {
  if (!dm) return FALSE;
  WCHAR dataFile[kSettingsPathChars] = {};
  // Without a data file the built-in defaults stand in: a record is always built, so nothing
  // that was never built is ever stored as the printer's record.
  FindDataFile(printer, dataFile);
  return BuildDefaultRecord(printer, dataFile, dm);
}

namespace qvsettings {

BOOL BuildDefaultRecord(HANDLE printer, LPCWSTR dataFile, QuorvaneDEVMODE* dm) {
  if (!dm) return FALSE;
  return Guarded<BOOL>(FALSE, [&]() -> BOOL {
    const DataFileReader file(dataFile);

    const DWORD printerId = dm->dwPrinterID;
    WCHAR deviceName[CCHDEVICENAME];
    std::memcpy(deviceName, reinterpret_cast<const BYTE*>(dm), sizeof deviceName);
    std::memset(dm, 0, sizeof *dm);
    std::memcpy(reinterpret_cast<BYTE*>(dm), deviceName, sizeof deviceName);
    dm->dwPrinterID = printerId;
    dm->DriverType = kBuildPrinterKind;
    // The resolution list starts from the data file again.
    WriteSettingDword(dm, kMakerKey, u"%s\\Resolutions", u"Number of Resolutions", 0);

    PutRecordText(dm, offsetof(QuorvaneDEVMODE, CompanySignature), 29, kCompanySignature);
    DEVMODEW& pub = dm->dmPublic;
    pub.dmSpecVersion = kDevModeSpecVersion;
    pub.dmDriverVersion = kDevModeDriverVersion;
    pub.dmSize = kDevModePublicSize;
    pub.dmFields = 0;
    pub.dmDriverExtra = kDevModeDriverExtra;
    pub.dmScale = 100;
    pub.dmCopies = 1;
    pub.dmDefaultSource = 7;
    pub.dmDuplex = 1;
    pub.dmTTOption = 2;
    pub.dmPelsWidth = 2550;
    pub.dmPelsHeight = 3300;

    ReadRecordDefaults(dm, RowReader{file, false, kBuildPrinterKind});

    VerifyDevModeForPrinterKind(printer, dm, FALSE);
    dm->PhysicalOffsetX = 0;
    dm->PhysicalOffsetY = 0;
    LoadIniDefaults(file.HasFile() ? file.Path() : nullptr, FALSE, dm);
    REG_DeleteSaveAsDefaultSettings(dm);
    return TRUE;
  });
}

}  // namespace qvsettings

void SeedSettingsFromDataFile(HANDLE printer, QuorvaneDEVMODE* dm) {
  if (!dm) return;
  Guarded<int>(0, [&] {
    WCHAR dataFile[kSettingsPathChars] = {};
    if (FindDataFile(printer, dataFile)) LoadIniDefaults(dataFile, FALSE, dm);
    return 0;
  });
}

BOOL DefaultEnvironmentFromProfile(HANDLE printer, LPCWSTR file, QuorvaneDEVMODE* dm, DWORD printerKind) {
  if (!dm || !file) return FALSE;
  return Guarded<BOOL>(FALSE, [&]() -> BOOL {
    const DataFileReader profile(file);
    ReadRecordDefaults(dm, RowReader{profile, true, printerKind});
    VerifyDevModeRange(printer, dm, FALSE, printerKind);
    dm->PhysicalOffsetX = 0;
    dm->PhysicalOffsetY = 0;
    ApplyIniSettings(file, dm, printerKind);
    return REG_DeleteSaveAsDefaultSettings(dm);
  });
}

BOOL ApplyProfileFileToDevMode(HANDLE printer, LPCWSTR file, QuorvaneDEVMODE* dm) {
  return DefaultEnvironmentFromProfile(printer, file, dm, kPrinterKindDrvui);
}
