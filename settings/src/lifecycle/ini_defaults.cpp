// Seeding a printer's registry settings from the driver's data file: every setting takes the
// file's value or its built-in default.
#include <settings/lifecycle.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include <settings/devmode.h>
#include <settings/output_settings.h>
#include <settings/upload_settings.h>
#include <settings/paper_list.h>
#include <settings/passwords.h>
#include <settings/printer_key.h>
#include <settings/registry_settings.h>
#include <win/layer.h>
#include <win/winspool.h>

#include "accessors/family.h"
#include "accessors/setting_rows.h"
#include "lifecycle/lifecycle_internal.h"
#include "store/store_internal.h"

using namespace qvsettings;

namespace {

// INI section names shared by the seeding and applying paths. Every read through DataFileReader
// passes its own default, so a misspelt section name goes unnoticed and yields that default.
constexpr const WCHAR* kDefaults = u"Default Settings";
constexpr const WCHAR* kRedirect = u"Redirect Printing";
constexpr const WCHAR* kBates = u"Bates Numbering";
// Counts in a data file are outside data: no list of the settings holds more entries.
constexpr int kMaxListedEntries = 1000;
// A format is chosen by a one-byte index.
constexpr int kMaxBatesFormats = 256;
// Read limits in characters, passed to DataFileReader::Text. The password limits also size the
// decode buffer in SeedPassword.
constexpr DWORD kPrinterNameChars = 1024;
constexpr DWORD kBatesValueChars = 512;
constexpr DWORD kPlainPasswordChars = 64;
constexpr DWORD kEncodedPasswordChars = 256;
// Keys copied verbatim from each "Bates Number N" section to the registry subkey numbered N. Every
// key is written for each copied format, and a key the section lacks is stored as empty text.
constexpr const WCHAR* kBatesValues[] = {
    u"Name", u"Use prefix", u"Prefix", u"Start with", u"Transparent", u"Position", u"X Offset",
    u"Y Offset", u"Offset unit", u"Rotation", u"Color", u"Font Height", u"Font Width",
    u"Font Escapement", u"Font Orientation", u"Font Weight", u"Font Italic", u"Font Underline",
    u"Font Strikeout", u"Font Charset", u"Font Outprecisions", u"Font Clipprecisions",
    u"Font Quality", u"Font PinchAndFamily", u"Font Facename", u"Bates Number Length",
    u"Bates Padding Character", u"Reset bates number", u"Reset bates number at every printing"};

// Matches "Yes" in any letter case. Any other text, including "1" or "true", counts as no, so
// callers that also accept "1" test for it separately.
bool IsYes(const std::u16string& text) { return winlayer::EqualNoCase(text, u"Yes"); }

// The driver name the spooler gives the record's printer; empty when it cannot be asked.
std::u16string SpoolerDriverName(const QuorvaneDEVMODE* dm) {
  // The name buffer is passed with its size in bytes. Any failure before the spooler answers
  // returns an empty name, and callers then keep the stored driver name.
  WCHAR name[kSettingsPathChars] = {};
  if (!GetPrinterNameForDevMode(dm, name, sizeof name)) return {};
  HANDLE printer = nullptr;
  if (!OpenPrinterW(name, &printer, nullptr)) return {};
  std::u16string driver;
  DWORD needed = 0;
  // This first call passes no buffer and only learns the size of level 2, so its own failure is
  // expected and ignored.
  GetPrinterW(printer, 2, nullptr, 0, &needed);
  // A size smaller than PRINTER_INFO_2W means there is no usable record, and the result stays
  // empty.
  if (needed >= sizeof(PRINTER_INFO_2W)) {
    // The buffer is zero-filled and has four spare bytes past what the spooler asked for.
    std::vector<BYTE> buffer(needed + 4, 0);
    if (GetPrinterW(printer, 2, buffer.data(), needed, &needed)) {
      const auto* info = reinterpret_cast<const PRINTER_INFO_2W*>(buffer.data());
      // A null driver pointer leaves the result empty rather than copying from null.
      if (info->pDriverName) driver = info->pDriverName;
    }
  }
  // Once OpenPrinterW has succeeded, the handle is closed on every path, whether or not the second
  // query worked.
  ClosePrinter(printer);
  return driver;
}

// The file's redirect printers, renumbered from 0 without the empty ones and the printer itself;
// without any, and without the prompt, the record stops redirecting.
void StoreRedirectPrinters(QuorvaneDEVMODE* dm, const DataFileReader& file, bool promptOn) {
  // A count above 1000 is capped, and a negative or missing count gives no passes of the loop. The
  // capped count, not the number kept, decides the clearing step at the end.
  const int listed = std::min(file.Int(kRedirect, u"Number of printers", 0), kMaxListedEntries);
  WCHAR own[kSettingsPathChars] = {};
  // If the lookup fails, `own` stays empty. Empty names are already skipped, so the self-test then
  // excludes nothing.
  GetPrinterNameForDevMode(dm, own, sizeof own);
  int kept = 0;
  for (int i = 1; i <= listed; ++i) {
    const std::u16string key = winlayer::Format(u"Printer%d", i);
    const std::u16string name = file.Text(kRedirect, key.c_str(), u"", kPrinterNameChars);
    if (name.empty() || winlayer::EqualNoCase(name, own)) continue;
    // `kept` advances only on a successful store, so the stored slots stay dense. Example:
    // Printer1="A", Printer2="", Printer3=this printer, Printer4="B" stores A in slot 0, B in slot
    // 1, and a count of 2.
    if (REG_SetRedirectPrinter(dm, name.c_str(), kept)) ++kept;
  }
  REG_SetRedirectPrinterCount(dm, kept);
  // Redirecting is cleared only when the file lists no printers at all and prompting is off. A
  // list whose entries were all skipped leaves the flag as it was.
  if (listed < 1 && !promptOn) DEVMODE_ClearRedirectPrintingEnabled(dm);
}

void SeedRedirectPrinting(QuorvaneDEVMODE* dm, const DataFileReader& file) {
  // The prompt is on for "Yes" in any case or for "1". The default "No" turns it off when the key
  // is absent.
  const std::u16string prompt = file.Text(kRedirect, u"Prompt the User to Select the Printer", u"No", 64);
  const bool promptOn = IsYes(prompt) || prompt == u"1";
  REG_SetRedirectPromptTheUser(dm, promptOn);
  // The driver name is written only when the spooler reports one, so an unreachable printer keeps
  // its stored name.
  if (std::u16string driver = SpoolerDriverName(dm); !driver.empty())
    REG_SetDriverName(dm, driver.c_str());
  StoreRedirectPrinters(dm, file, promptOn);
  // Absent keys fall back to fixed defaults here: all flags off except collating, no log file,
  // scaling mode 0 and one copy.
  REG_SetRedirectEnableRedirectPrintingLog(dm, IsYes(file.Text(kRedirect, u"Enable Redirect Printing Log", u"No", 64)));
  REG_SetRedirectUseNumberOfCopies(dm, IsYes(file.Text(kRedirect, u"Use number of copies", u"No", 64)));
  REG_SetRedirectCollatePages(dm, IsYes(file.Text(kRedirect, u"Collate pages", u"Yes", 64)));
  REG_SetRedirectPrintAsBitmap(dm, IsYes(file.Text(kRedirect, u"Print as Bitmap", u"No", 64)));
  REG_SetRedirectContentBasedRedirection(dm, IsYes(file.Text(kRedirect, u"Content Based Redirection", u"No", 64)));
  REG_SetRedirectPrintingLogFile(dm, file.Text(kRedirect, u"Redirect Printing Log File", u"", 260).c_str());
  REG_SetRedirectPrintingScalingMode(dm, file.Int(kRedirect, u"Scaling Mode", 0));
  REG_SetRedirectNumberOfCopies(dm, file.Int(kRedirect, u"Number of copies", 1));
}

void SeedFirstPageWatermark(QuorvaneDEVMODE* dm, const DataFileReader& file) {
  REG_SetWatermarkDirectory(dm, file.Text(kDefaults, u"WatermarkDirectory", u"", 260).c_str());
  REG_SetWatermarkFirstImage(dm, file.Text(kDefaults, u"FirstWatermarkFilePortrait", u"", 260).c_str(), TRUE);
  REG_SetWatermarkFirstImage(dm, file.Text(kDefaults, u"FirstWatermarkFileLandscape", u"", 260).c_str(), FALSE);
  // The portrait brightness sits in the high 16 bits and the landscape brightness in the low 16.
  // The default 0x280028 therefore splits into 40 for each.
  const DWORD brightness = static_cast<DWORD>(file.Int(kDefaults, u"FirstWatermarkBrightness", 0x280028));
  REG_SetWatermarkFirstImageBrightness(dm, brightness >> 16, TRUE);
  REG_SetWatermarkFirstImageBrightness(dm, brightness & 0xFFFF, FALSE);
  // Visibility is the complement of brightness: a visibility of 70 is stored as brightness 30.
  // Lines below overwrite the pair written from FirstWatermarkBrightness, so the visibility keys
  // win when both are present.
  const int portrait = file.Int(kDefaults, u"First Watermark Portrait Visibility",
                                100 - DEVMODE_GetWatermarkBrightnessPortrait(dm));
  const int landscape = file.Int(kDefaults, u"First Watermark Landscape Visibility",
                                 100 - DEVMODE_GetWatermarkBrightnessLandscape(dm));
  REG_SetWatermarkFirstImageBrightness(dm, static_cast<DWORD>(100 - portrait), TRUE);
  REG_SetWatermarkFirstImageBrightness(dm, static_cast<DWORD>(100 - landscape), FALSE);
  // Packed the same way as the brightness. The default 0x40004 gives 4 for both portrait and
  // landscape.
  const DWORD position = static_cast<DWORD>(file.Int(kDefaults, u"FirstWatermarkPosition", 0x40004));
  REG_SetWatermarkFirstImagePosition(dm, position >> 16, TRUE);
  REG_SetWatermarkFirstImagePosition(dm, position & 0xFFFF, FALSE);
  // The index keys are applied last, so they override the packed position. When a key is absent,
  // the current position goes through WatermarkPositionToIndex and back through
  // WatermarkPositionFromIndex.
  for (BOOL isPortrait : {TRUE, FALSE}) {
    const int current = WatermarkPositionToIndex(REG_GetWatermarkFirstImagePosition(dm, isPortrait));
    const int index = file.Int(kDefaults,
                               isPortrait ? u"First Watermark Portrait Position" : u"First Watermark Landscape Position",
                               current);
    REG_SetWatermarkFirstImagePosition(dm, WatermarkPositionFromIndex(index), isPortrait);
  }
}

void SeedBatesNumbering(QuorvaneDEVMODE* dm, const DataFileReader& file) {
  // The format count is clamped to 0..256 before it is stored or used as the loop bound.
  const int formats = std::clamp(file.Int(kBates, u"Number of Formats", 0), 0, kMaxBatesFormats);
  // The stored count is the clamped file count, even when some of its sections are skipped below.
  WriteSettingString(dm, kMakerKey, u"%s\\BatesNumbering", u"Number of Formats",
                     FormatDecimal(formats).c_str());
  // The file numbers formats from 1 and the record from 0, so 1 is stored as 0. A file value of 0
  // becomes 255 after the BYTE conversion.
  DEVMODE_SetSelectedBatesFormat(dm, static_cast<BYTE>(file.Int(kBates, u"Selected Bates Format", 1) - 1));
  // Only exactly 1 enables numbering. Any other value leaves the enabled flag as it was, since
  // nothing here clears it.
  if (file.Int(kBates, u"Bates Numbering Enabled", 0) == 1) DEVMODE_SetBatesNumberingEnabled(dm);
  for (int f = 1; f <= formats; ++f) {
    const std::u16string section = winlayer::Format(u"Bates Number %d", f);
    // A count beyond the sections the file holds writes no empty formats for the rest.
    if (file.HasFile() && !file.HasSection(section.c_str())) continue;
    // The registry subkey carries the same 1-based number as its INI section.
    const std::u16string key = u"%s\\BatesNumbering\\" + FormatDecimal(f);
    for (const WCHAR* value : kBatesValues) {
      WriteSettingString(dm, kMakerKey, key.c_str(), value,
                         file.Text(section.c_str(), value, u"", kBatesValueChars).c_str());
    }
  }
}

// A password pair of the file: the plain key, or the encoded one when the plain key is empty.
// A password found in clear is moved to its encoded key, so the file keeps none in clear.
std::u16string SeedPassword(const DataFileReader& file, const WCHAR* section, const WCHAR* plainKey,
                            const WCHAR* encodedKey, BOOL reseed) {
  // The plain key wins whenever it is non-empty. The encoded key is read only when the plain key
  // is empty or absent.
  const std::u16string plain = file.Text(section, plainKey, u"", kPlainPasswordChars);
  if (!plain.empty()) {
    // The clear password is moved only on a first seed with a real file. A reseed leaves the file
    // untouched.
    if (!reseed && file.HasFile()) {
      // The buffer holds twice the plain length plus a terminator, in characters, and the same
      // count is passed to EncodeStoredPassword.
      std::vector<WCHAR> encoded(plain.size() * 2 + 1, 0);
      // The plain key is blanked only after encoding and writing the encoded key both succeed, so
      // a failed step never drops the password from the file.
      if (EncodeStoredPassword(plain.c_str(), encoded.data(), static_cast<DWORD>(encoded.size())) &&
          WritePrivateProfileStringW(section, encodedKey, encoded.data(), file.Path()))
        WritePrivateProfileStringW(section, plainKey, u"", file.Path());
    }
    // The clear password is returned whether or not the move succeeded.
    return plain;
  }
  const std::u16string encoded = file.Text(section, encodedKey, u"", kEncodedPasswordChars);
  if (encoded.empty()) return {};
  WCHAR decoded[kEncodedPasswordChars] = {};
  // The decode buffer size is given in bytes. A decode failure yields an empty password rather
  // than the encoded text.
  if (!DecodeStoredPassword(encoded.c_str(), decoded, sizeof decoded)) return {};
  return decoded;
}

void SeedFontList(QuorvaneDEVMODE* dm, const DataFileReader& file, const WCHAR* section,
                  BOOL (*setCount)(const QuorvaneDEVMODE*, int),
                  BOOL (*setFont)(const QuorvaneDEVMODE*, LPCWSTR, int)) {
  // Without a Count key the existing font list is left untouched. With one, the list is rewritten.
  if (!file.Has(section, u"Count")) return;
  // Clamped to 0..1000. "Font 1" to "Font N" are stored at indexes 0 to N-1, and a missing Font
  // key is stored as empty text.
  const int count = std::clamp(file.Int(section, u"Count", 0), 0, kMaxListedEntries);
  setCount(dm, count);
  for (int i = 1; i <= count; ++i) {
    const std::u16string key = winlayer::Format(u"Font %d", i);
    setFont(dm, file.Text(section, key.c_str(), u"", 128).c_str(), i - 1);
  }
}

void SeedPdfSections(QuorvaneDEVMODE* dm, const DataFileReader& file, BOOL reseed) {
  // Pairs each INI section with the registry section whose rows in kTextRows and kNumberRows it
  // fills.
  const struct {
    const WCHAR* section;
    const WCHAR* registrySection;
  } sections[] = {{u"PDF Settings", QV_SEC_PDF}, {u"PDFA Settings", QV_SEC_PDFA}};
  for (const auto& s : sections) {
    const std::u16string_view registrySection(s.registrySection);
    for (std::size_t i = 0; i < kTextRowCount; ++i) {
      const TextRow& row = kTextRows[i];
      if (registrySection != row.section) continue;
      // Reads one character past the row limit and lets SetText apply the limit. A missing key
      // stores empty text, and a missing number stores the row's default.
      const std::u16string text = file.Text(s.section, row.value, u"", row.limit + 1);
      SetText(dm, row.section, row.value, text.c_str(), row.limit);
    }
    for (std::size_t i = 0; i < kNumberRowCount; ++i) {
      const NumberRow& row = kNumberRows[i];
      if (registrySection != row.section) continue;
      SetNumber(dm, row, file.Int(s.section, row.value, row.defaultValue));
    }
  }
  // Both passwords go through SeedPassword, so on a first seed a clear password in the file is
  // also moved to its encoded key.
  REG_SetPdfDocumentUserPassword(
      dm, SeedPassword(file, u"PDF Settings", u"Document User Password", u"Document User Password Encoded", reseed)
              .c_str());
  REG_SetPdfDocumentOwnerPassword(
      dm, SeedPassword(file, u"PDF Settings", u"Document Owner Password", u"Document Owner Password Encoded", reseed)
              .c_str());
  SeedFontList(dm, file, u"PDF Force Font Settings", REG_SetPdfForceEmbedFontCount, REG_SetPdfForceEmbedFont);
  SeedFontList(dm, file, u"PDF Forbidden Font Settings", REG_SetPdfForbidEmbedFontCount, REG_SetPdfForbidEmbedFont);
}

// Looks the record's paper up in the printer's new list for the forced paper values.
void SeedForcedPaper(QuorvaneDEVMODE* dm, const DataFileReader& file) {
  // When the key is absent, the default is the record's current forcing flag.
  const int force = file.Int(kDefaults, u"Force Paper Size", REG_GetPageForcePaperEnabled(dm) ? 1 : 0);
  DWORD count = 0;
  // The list is read from the registry only and freed by FreePaperList. A null list disables
  // forcing below.
  std::unique_ptr<PaperRecord[], void (*)(PaperRecord*)> papers(
      BuildPaperListFromRegistryOnly(&count, dm), FreePaperList);
  const PaperRecord* paper = nullptr;
  if (force && papers) {
    // The record's paper size is narrowed to 16 bits before comparison. The first list entry with
    // that Windows code is used.
    const DWORD code = static_cast<WORD>(DEVMODE_GetPaperSize(dm));
    for (DWORD i = 0; i < count && !paper; ++i) {
      if (papers[i].WindowsPaperCode == code) paper = &papers[i];
    }
  }
  // A match stores the list entry's code and title, and the width, height, resolutions and pixel
  // sizes from the record, not from the list.
  if (paper) {
    REG_SetPageForcePaperEnabled(dm, 1);
    REG_SetPageForcePaperSize(dm, paper->WindowsPaperCode);
    REG_SetPageForcePaperName(dm, paper->Title);
    REG_SetPageForcePaperWidth(dm, static_cast<DWORD>(DEVMODE_GetScaledPaperWidth(dm)));
    REG_SetPageForcePaperHeight(dm, static_cast<DWORD>(DEVMODE_GetScaledPaperLength(dm)));
    REG_SetPageForcePaperXDpi(dm, static_cast<DWORD>(DEVMODE_GetXDPI(dm)));
    REG_SetPageForcePaperYDpi(dm, static_cast<DWORD>(DEVMODE_GetYDPI(dm)));
    REG_SetPageForcePaperWidthInPixels(dm, DEVMODE_GetPageWidthInPixels(dm));
    REG_SetPageForcePaperHeightInPixels(dm, DEVMODE_GetPageHeightInPixels(dm));
    return;
  }
  // Reached when forcing is off or no entry matches. The resolutions are still refreshed when
  // forced DPI is on.
  REG_SetPageForcePaperEnabled(dm, 0);
  if (REG_GetPageForceDpiEnabled(dm)) {
    REG_SetPageForcePaperXDpi(dm, static_cast<DWORD>(DEVMODE_GetXDPI(dm)));
    REG_SetPageForcePaperYDpi(dm, static_cast<DWORD>(DEVMODE_GetYDPI(dm)));
  }
}

void SeedPageSettings(QuorvaneDEVMODE* dm, const DataFileReader& file, BOOL reseed) {
  const int rotation = file.Int(kDefaults, u"Rotation", 0);
  // 90, 180 and 270 map to 1, 2 and 3. Any other value, such as 45 or 360, stores 0.
  REG_SetPageRotation(dm, rotation == 90 ? 1 : rotation == 180 ? 2 : rotation == 270 ? 3 : 0);
  REG_SetPagePrintSelectedPagesOnly(dm, static_cast<DWORD>(file.Int(kDefaults, u"Print Selected Pages Only", 0)));
  REG_SetPageSelectedPages(dm, file.Text(kDefaults, u"Selected Pages", u"", 1024).c_str());
  REG_SetPageRemoveBlankPages(dm, static_cast<DWORD>(file.Int(kDefaults, u"Remove Blank Pages", 0)));

  WCHAR registryName[kSettingsPathChars] = {};
  // The paper list is rebuilt from the file only when a file exists and the printer's registry
  // name is found.
  if (file.HasFile() && GetRegistryNameByPrinterID(dm, registryName, sizeof registryName)) {
    DWORD oldCount = 0;
    std::unique_ptr<PaperRecord[], void (*)(PaperRecord*)> old(
        reseed ? BuildPaperListFromRegistryOnly(&oldCount, dm) : nullptr, FreePaperList);
    InitPaperListInRegistry(file.Path(), registryName);
    if (old) {
      DWORD newCount = 0;
      std::unique_ptr<PaperRecord[], void (*)(PaperRecord*)> fresh(
          BuildPaperListFromRegistryOnly(&newCount, dm), FreePaperList);
      DWORD mergedCount = 0;
      std::unique_ptr<PaperRecord[], void (*)(PaperRecord*)> merged(
          MergePaperLists(fresh.get(), newCount, old.get(), oldCount, &mergedCount), FreePaperList);
      // The fresh list comes first and the old one second in MergePaperLists. The merge result is
      // saved only when it is non-null.
      if (merged) SavePaperList(merged.get(), mergedCount, registryName);
    }
  }

  // Right, top and bottom default to the left value. A file with only "Trim Whitespace Left=10"
  // trims 10 on all four sides.
  const int left = file.Int(kDefaults, u"Trim Whitespace Left", 0);
  REG_SetPageTrimWhitespace(dm, left, file.Int(kDefaults, u"Trim Whitespace Right", left),
                            file.Int(kDefaults, u"Trim Whitespace Top", left),
                            file.Int(kDefaults, u"Trim Whitespace Bottom", left));
  REG_SetPageTrimWhitespaceByGrayscale(
      dm, static_cast<DWORD>(file.Int(kDefaults, u"Trim Whitespace Based on Grayscale Intensity", 0)));
  REG_SetPageGrayscaleIntensityForTrimming(
      dm, static_cast<DWORD>(file.Int(kDefaults, u"Grayscale Intensity for Trimming", 1)));
  REG_SetPageCropPage(dm, static_cast<DWORD>(file.Int(kDefaults, u"Crop Page", 0)));
  REG_SetPageCropMode(dm, static_cast<DWORD>(file.Int(kDefaults, u"Crop Mode", 0)));
  REG_SetPageCropMargins(dm, file.Int(kDefaults, u"Crop Left", 0), file.Int(kDefaults, u"Crop Right", 0),
                         file.Int(kDefaults, u"Crop Top", 0), file.Int(kDefaults, u"Crop Bottom", 0));
  REG_SetPageSplitDocument(dm, static_cast<DWORD>(file.Int(kDefaults, u"Split Document", 0)));
  REG_SetPageStartNewFileAfterPage(dm, static_cast<DWORD>(file.Int(kDefaults, u"Start New File After Page", 1)));
  // Forced paper is resolved last, so its lookup sees the list just rebuilt from the file.
  SeedForcedPaper(dm, file);
}

// Program paths and the messaging values that only a data file holds.
void SeedDataFileOnlyValues(QuorvaneDEVMODE* dm, const DataFileReader& file) {
  REG_SetFileGenMergeUtility(dm, file.Text(kDefaults, u"Merge Utility", u"", 516).c_str());
  REG_SetMessagingUseWindowsSessionId(dm, IsYes(file.Text(kDefaults, u"UseWindowsSessionID", u"No", 64)));
  REG_SetMessagingInterfaceId(dm, static_cast<DWORD>(file.Int(kDefaults, u"SessionID", 0)));
  const std::u16string name = file.Text(kDefaults, u"InterfaceName", u"", 260);
  // The interface name is written only when non-empty. The session flag and ID are always written,
  // with defaults "No" and 0.
  if (!name.empty()) REG_SetMessagingInterfaceName(dm, name.c_str());
}

// ---- Applying a profile: a key the file leaves out keeps the current setting ----

std::u16string CurrentText(const QuorvaneDEVMODE* dm, BOOL (*get)(const QuorvaneDEVMODE*, LPWSTR, DWORD*),
                           DWORD chars) {
  // The buffer is zero-filled with one character to spare, so it stays terminated. The size passed
  // to the getter is in bytes, and a failed get yields empty text.
  std::vector<WCHAR> buffer(chars + 1, 0);
  DWORD size = static_cast<DWORD>(buffer.size() * sizeof(WCHAR));
  if (!get(dm, buffer.data(), &size)) return {};
  return std::u16string(View(buffer.data()));
}

void ApplyRedirectPrinting(QuorvaneDEVMODE* dm, const DataFileReader& file) {
  // Starts from the stored prompt flag, so the printer list below is judged by the effective
  // prompt even when the file omits the key.
  bool promptOn = REG_GetRedirectPromptTheUser(dm) != FALSE;
  const std::u16string prompt = file.Text(kRedirect, u"Prompt the User to Select the Printer", u"", 64);
  if (!prompt.empty()) {
    promptOn = IsYes(prompt) || prompt == u"1";
    REG_SetRedirectPromptTheUser(dm, promptOn);
  }
  // The printer list is replaced only when the file names a count. A count of 0 with prompting off
  // then clears redirecting.
  if (!file.Text(kRedirect, u"Number of printers", u"", 64).empty()) {
    StoreRedirectPrinters(dm, file, promptOn);
  }
  // An empty read stands for an absent key and leaves the flag. Present text other than "Yes"
  // stores false; unlike the prompt, "1" counts as no here.
  auto flag = [&](const WCHAR* key, BOOL (*set)(const QuorvaneDEVMODE*, BOOL)) {
    const std::u16string text = file.Text(kRedirect, key, u"", 64);
    if (!text.empty()) set(dm, IsYes(text));
  };
  flag(u"Enable Redirect Printing Log", REG_SetRedirectEnableRedirectPrintingLog);
  flag(u"Use number of copies", REG_SetRedirectUseNumberOfCopies);
  flag(u"Collate pages", REG_SetRedirectCollatePages);
  flag(u"Print as Bitmap", REG_SetRedirectPrintAsBitmap);
  flag(u"Content Based Redirection", REG_SetRedirectContentBasedRedirection);
  {
    WCHAR current[260] = {};
    DWORD bytes = sizeof current;
    const bool stored = REG_GetRedirectPrintingLogFile(dm, current, &bytes) != FALSE;
    // The log file is rewritten when the record already has one or the file names one. The stored
    // path is the default, so an absent key writes it back unchanged.
    if (stored || file.Has(kRedirect, u"Redirect Printing Log File"))
      REG_SetRedirectPrintingLogFile(
          dm, file.Text(kRedirect, u"Redirect Printing Log File", stored ? current : u"", 260).c_str());
  }
  // The presence test reads the text, since Int alone cannot tell an absent key from one holding
  // the default.
  if (!file.Text(kRedirect, u"Scaling Mode", u"", 64).empty())
    REG_SetRedirectPrintingScalingMode(dm, file.Int(kRedirect, u"Scaling Mode", 0));
  if (!file.Text(kRedirect, u"Number of copies", u"", 64).empty())
    REG_SetRedirectNumberOfCopies(dm, file.Int(kRedirect, u"Number of copies", 1));
}

void ApplyFirstPageWatermark(QuorvaneDEVMODE* dm, const DataFileReader& file) {
  // The directory query size is in bytes and divided into characters. A failed read makes the
  // fallback empty.
  WCHAR directory[kWatermarkDirectoryQuerySize / sizeof(WCHAR)] = {};
  DWORD size = sizeof directory;
  if (!REG_GetWatermarkDirectory(dm, directory, &size)) directory[0] = 0;
  REG_SetWatermarkDirectory(dm, file.Text(kDefaults, u"WatermarkDirectory", directory, 260).c_str());
  for (BOOL portrait : {TRUE, FALSE}) {
    WCHAR current[260] = {};
    DWORD bytes = sizeof current;
    const bool stored = REG_GetWatermarkFirstImage(dm, current, &bytes, portrait) != FALSE;
    const WCHAR* key = portrait ? u"FirstWatermarkFilePortrait" : u"FirstWatermarkFileLandscape";
    // Writing the current value back must not create one the printer did not have.
    if (!stored && !file.Has(kDefaults, key)) continue;
    // Clears whatever a failed read left, so the file's key is used with an empty fallback.
    if (!stored) current[0] = 0;
    REG_SetWatermarkFirstImage(
        dm,
        file.Text(kDefaults, portrait ? u"FirstWatermarkFilePortrait" : u"FirstWatermarkFileLandscape",
                  current, 260)
            .c_str(),
        portrait);
  }
  // Unlike seeding, the packed brightness has no fixed default and is applied only when the key
  // exists.
  if (file.Has(kDefaults, u"FirstWatermarkBrightness")) {
    const DWORD brightness = static_cast<DWORD>(file.Int(kDefaults, u"FirstWatermarkBrightness", 0));
    REG_SetWatermarkFirstImageBrightness(dm, brightness >> 16, TRUE);
    REG_SetWatermarkFirstImageBrightness(dm, brightness & 0xFFFF, FALSE);
  }
  // Both visibilities are always rewritten. When a key is absent, the default passes the record's
  // brightness through 100 minus it twice.
  const int portrait = file.Int(kDefaults, u"First Watermark Portrait Visibility",
                                100 - DEVMODE_GetWatermarkBrightnessPortrait(dm));
  const int landscape = file.Int(kDefaults, u"First Watermark Landscape Visibility",
                                 100 - DEVMODE_GetWatermarkBrightnessLandscape(dm));
  REG_SetWatermarkFirstImageBrightness(dm, static_cast<DWORD>(100 - portrait), TRUE);
  REG_SetWatermarkFirstImageBrightness(dm, static_cast<DWORD>(100 - landscape), FALSE);
  // Applied only when present. The index keys that follow still override it.
  if (file.Has(kDefaults, u"FirstWatermarkPosition")) {
    const DWORD position = static_cast<DWORD>(file.Int(kDefaults, u"FirstWatermarkPosition", 0));
    REG_SetWatermarkFirstImagePosition(dm, position >> 16, TRUE);
    REG_SetWatermarkFirstImagePosition(dm, position & 0xFFFF, FALSE);
  }
  for (BOOL isPortrait : {TRUE, FALSE}) {
    const int current = WatermarkPositionToIndex(REG_GetWatermarkFirstImagePosition(dm, isPortrait));
    const int index = file.Int(
        kDefaults, isPortrait ? u"First Watermark Portrait Position" : u"First Watermark Landscape Position",
        current);
    REG_SetWatermarkFirstImagePosition(dm, WatermarkPositionFromIndex(index), isPortrait);
  }
}

// The text and number rows of one registry section, each from the INI key of the same name
// (`rename` gives the few keys the export names otherwise), the current value as default.
// Texts are read up to `readChars` characters, or the row's own limit when 0.
void ApplySectionRows(QuorvaneDEVMODE* dm, const DataFileReader& file, const WCHAR* iniSection,
                      const WCHAR* registrySection, DWORD readChars,
                      const WCHAR* (*rename)(const WCHAR* value) = nullptr) {
  const std::u16string_view section(registrySection);
  // With no rename, each row's own value name is used as the INI key.
  auto keyOf = [&](const WCHAR* value) { return rename ? rename(value) : value; };
  for (std::size_t i = 0; i < kTextRowCount; ++i) {
    const TextRow& row = kTextRows[i];
    if (section != row.section) continue;
    // Sized to the row limit plus a terminator. A failed GetText empties it, so an absent key then
    // stores empty text.
    std::vector<WCHAR> current(row.limit + 1, 0);
    DWORD size = static_cast<DWORD>(current.size() * sizeof(WCHAR));
    if (!GetText(dm, row.section, row.value, current.data(), &size)) current[0] = 0;
    // A `readChars` of 0 selects the row limit plus one.
    const DWORD chars = readChars ? readChars : row.limit + 1;
    SetText(dm, row.section, row.value, file.Text(iniSection, keyOf(row.value), current.data(), chars).c_str(),
            row.limit);
  }
  for (std::size_t i = 0; i < kNumberRowCount; ++i) {
    const NumberRow& row = kNumberRows[i];
    if (section != row.section) continue;
    // Preset to the row default, so a failed GetNumber, whose result is ignored, still gives a
    // defined fallback.
    int current = row.defaultValue;
    GetNumber(dm, row, &current);
    SetNumber(dm, row, file.Int(iniSection, keyOf(row.value), current));
  }
}

void ApplyPdfSections(QuorvaneDEVMODE* dm, const DataFileReader& file, const IniImport& in) {
  ApplySectionRows(dm, file, u"PDF Settings", QV_SEC_PDF, 0);
  ApplySectionRows(dm, file, u"PDFA Settings", QV_SEC_PDFA, 0);
  // The current password, read up to 63 characters, is passed to IniImport::Password as the value
  // kept when the file leaves the keys out.
  REG_SetPdfDocumentUserPassword(
      dm, in.Password(u"PDF Settings", u"Document User Password", u"Document User Password Encoded",
                      CurrentText(dm, REG_GetPdfDocumentUserPassword, 63), 31, 255)
              .c_str());
  REG_SetPdfDocumentOwnerPassword(
      dm, in.Password(u"PDF Settings", u"Document Owner Password", u"Document Owner Password Encoded",
                      CurrentText(dm, REG_GetPdfDocumentOwnerPassword, 63), 31, 255)
              .c_str());
  // A font list changes only when its section has a Count key.
  SeedFontList(dm, file, u"PDF Force Font Settings", REG_SetPdfForceEmbedFontCount, REG_SetPdfForceEmbedFont);
  SeedFontList(dm, file, u"PDF Forbidden Font Settings", REG_SetPdfForbidEmbedFontCount, REG_SetPdfForbidEmbedFont);
}

void ApplyHtmlXml(QuorvaneDEVMODE* dm, const DataFileReader& file) {
  // The export writes the stored "Embed all fonts" of the HTML section as "Embed all font".
  ApplySectionRows(dm, file, u"HTML Settings", QV_SEC_HTML, 516, [](const WCHAR* value) -> const WCHAR* {
    // Only this one value name is renamed, compared in any letter case; every other row uses its
    // own name.
    return winlayer::EqualNoCase(value, u"Embed all fonts") ? u"Embed all font" : value;
  });
  // XML texts are read up to 516 characters, whatever the row limits.
  ApplySectionRows(dm, file, u"XML Settings", QV_SEC_XML, 516);
  SeedFontList(dm, file, u"HTML Force Font Settings", REG_SetHtmlForceEmbedFontCount, REG_SetHtmlForceEmbedFont);
  SeedFontList(dm, file, u"HTML Forbidden Font Settings", REG_SetHtmlForbidEmbedFontCount,
               REG_SetHtmlForbidEmbedFont);
}

void ApplyPageSettings(QuorvaneDEVMODE* dm, const DataFileReader& file) {
  // There is no current-value fallback here, so a missing Rotation key keeps the stored rotation
  // by skipping the write.
  if (file.Has(kDefaults, u"Rotation")) {
    const int rotation = file.Int(kDefaults, u"Rotation", 0);
    REG_SetPageRotation(dm, rotation == 90 ? 1 : rotation == 180 ? 2 : rotation == 270 ? 3 : 0);
  }
  REG_SetPagePrintSelectedPagesOnly(
      dm, static_cast<DWORD>(file.Int(kDefaults, u"Print Selected Pages Only",
                                      static_cast<int>(REG_GetPagePrintSelectedPagesOnly(dm)))));
  // The current selection, read up to 1023 characters, is the default.
  REG_SetPageSelectedPages(dm, file.Text(kDefaults, u"Selected Pages",
                                         CurrentText(dm, REG_GetPageSelectedPages, 1023).c_str(), 1024)
                                   .c_str());
  REG_SetPageRemoveBlankPages(dm, static_cast<DWORD>(file.Int(kDefaults, u"Remove Blank Pages",
                                                              static_cast<int>(REG_GetPageRemoveBlankPages(dm)))));
  WCHAR registryName[kSettingsPathChars] = {};
  DWORD oldCount = 0;
  // The old list is read before any rebuild. Its existence also decides below whether forced paper
  // is looked up.
  std::unique_ptr<PaperRecord[], void (*)(PaperRecord*)> old(BuildPaperListFromRegistryOnly(&oldCount, dm),
                                                             FreePaperList);
  std::unique_ptr<PaperRecord[], void (*)(PaperRecord*)> merged(nullptr, FreePaperList);
  DWORD mergedCount = 0;
  if (file.HasFile() && GetRegistryNameByPrinterID(dm, registryName, sizeof registryName)) {
    InitPaperListInRegistry(file.Path(), registryName);
    if (old) {
      DWORD newCount = 0;
      std::unique_ptr<PaperRecord[], void (*)(PaperRecord*)> fresh(BuildPaperListFromRegistryOnly(&newCount, dm),
                                                                   FreePaperList);
      // `merged` is declared outside the branch and holds the merge result until the function
      // returns.
      merged.reset(MergePaperLists(fresh.get(), newCount, old.get(), oldCount, &mergedCount));
      if (merged) SavePaperList(merged.get(), mergedCount, registryName);
    }
  }
  int left = 0, right = 0, top = 0, bottom = 0;
  // Only the stored left value serves as a default. Right, top and bottom default to the resulting
  // left: stored 5/6/7/8 with only Left=10 in the file becomes 10/10/10/10, and with no keys
  // becomes 5/5/5/5.
  REG_GetPageTrimWhitespace(dm, &left, &right, &top, &bottom);
  left = file.Int(kDefaults, u"Trim Whitespace Left", left);
  REG_SetPageTrimWhitespace(dm, left, file.Int(kDefaults, u"Trim Whitespace Right", left),
                            file.Int(kDefaults, u"Trim Whitespace Top", left),
                            file.Int(kDefaults, u"Trim Whitespace Bottom", left));
  REG_SetPageTrimWhitespaceByGrayscale(
      dm, static_cast<DWORD>(file.Int(kDefaults, u"Trim Whitespace Based on Grayscale Intensity",
                                      static_cast<int>(REG_GetPageTrimWhitespaceByGrayscale(dm)))));
  REG_SetPageGrayscaleIntensityForTrimming(
      dm, static_cast<DWORD>(file.Int(kDefaults, u"Grayscale Intensity for Trimming",
                                      static_cast<int>(REG_GetPageGrayscaleIntensityForTrimming(dm)))));
  REG_SetPageCropPage(dm, static_cast<DWORD>(file.Int(kDefaults, u"Crop Page", static_cast<int>(REG_GetPageCropPage(dm)))));
  REG_SetPageCropMode(dm, static_cast<DWORD>(file.Int(kDefaults, u"Crop Mode", static_cast<int>(REG_GetPageCropMode(dm)))));
  // The crop margins are read fresh, and each one defaults to its own stored value.
  left = right = top = bottom = 0;
  REG_GetPageCropMargins(dm, &left, &right, &top, &bottom);
  REG_SetPageCropMargins(dm, file.Int(kDefaults, u"Crop Left", left), file.Int(kDefaults, u"Crop Right", right),
                         file.Int(kDefaults, u"Crop Top", top), file.Int(kDefaults, u"Crop Bottom", bottom));
  REG_SetPageSplitDocument(
      dm, static_cast<DWORD>(file.Int(kDefaults, u"Split Document", static_cast<int>(REG_GetPageSplitDocument(dm)))));
  REG_SetPageStartNewFileAfterPage(
      dm, static_cast<DWORD>(file.Int(kDefaults, u"Start New File After Page",
                                      static_cast<int>(REG_GetPageStartNewFileAfterPage(dm)))));
  // The forced paper is looked up only when the printer had a list before.
  const int force = file.Int(kDefaults, u"Force Paper Size", REG_GetPageForcePaperEnabled(dm) ? 1 : 0);
  if (force && old) {
    SeedForcedPaper(dm, file);
    return;
  }
  // Forcing is off, or the printer had no list before. The resolutions are refreshed only when
  // forced DPI is on.
  REG_SetPageForcePaperEnabled(dm, 0);
  if (REG_GetPageForceDpiEnabled(dm)) {
    REG_SetPageForcePaperXDpi(dm, static_cast<DWORD>(DEVMODE_GetXDPI(dm)));
    REG_SetPageForcePaperYDpi(dm, static_cast<DWORD>(DEVMODE_GetYDPI(dm)));
  }
}

// Program paths of this machine, the Jobstarter program and the messaging values that only a
// data file holds.
void SeedProgramPaths(QuorvaneDEVMODE* dm, const DataFileReader& file) {
  // Each path is read with one character more than its limit. The result is passed straight to the
  // setter, so an absent key stores the fallback.
  auto path = [&](const WCHAR* section, const WCHAR* key, const WCHAR* fallback, DWORD chars,
                  BOOL (*set)(const QuorvaneDEVMODE*, LPCWSTR)) {
    set(dm, file.Text(section, key, fallback, chars + 1).c_str());
  };
  path(u"Email Settings", u"Email sending program 32bit", u"", 259, REG_SetPostPrintEmailSendingProgram32Bit);
  path(u"Email Settings", u"Email sending program 64bit", u"", 259, REG_SetPostPrintEmailSendingProgram64Bit);
  path(u"Post Print Options", u"SharePoint utility", u"", 259, REG_SetPostPrintSharePointUtility);
  path(u"FTP Upload Setting", u"FTP Utility", u"", 259, REG_SetPostPrintFtpSendingProgram);
  path(u"HTTP Upload Settings", u"HTTP Utility", u"", 259, REG_SetPostPrintHttpUtility);
  path(u"Database Upload Settings", u"Database Utility", u"", 259, REG_SetPostPrintDatabaseUtility);
  path(u"M-Files Upload Settings", u"M-Files Utility", u"", 259, REG_SetPostPrintMFilesUtility);
  path(u"Cover Page Settings", u"Cover Page Filler Directory", u"", 259, REG_SetCoverPageFillerDirectory);
  // Absent keys store these default directories as written. The placeholder in the user forms path
  // is stored literally and is not expanded here.
  path(u"Cover Page Settings", u"Common Forms Directory",
       u"c:\\Program Files\\Quorvane Software LLC\\Cover Page Filler 64-bit\\Common Forms\\", 259,
       REG_SetCoverPageCommonFormsDirectory);
  path(u"Cover Page Settings", u"User Forms Directory",
       u"<<USERPROFILE>>\\Documents\\Quorvane Cover Page Filler Forms\\", 259,
       REG_SetCoverPageUserFormsDirectory);
  // The OCR library paths are allowed 515 characters instead of 259.
  path(u"OCR Settings", u"QxOCR.Dll", u"", 515, REG_SetOcrQxOcrDll);
  path(u"OCR Settings", u"QxOCRx.Dll", u"", 515, REG_SetOcrQxOcrxDll);
}

void SeedJobstarterProgram(QuorvaneDEVMODE* dm, const DataFileReader& file) {
  // An empty or absent value selects Jobstarter.exe in the system directory.
  std::u16string program = file.Text(kDefaults, u"AppStarterEXEName", u"", 260);
  if (program.empty()) {
    WCHAR system[MAX_PATH] = {};
    // If the call fails, the buffer stays empty and the stored name becomes "\Jobstarter.exe".
    GetSystemDirectoryW(system, MAX_PATH);
    program = std::u16string(View(system)) + u"\\Jobstarter.exe";
  }
  REG_SetAppStarterExeName(dm, program.c_str());
}

}  // namespace

BOOL LoadIniDefaults(LPCWSTR dataFile, BOOL reseed, QuorvaneDEVMODE* dm) {
  // A null record fails at once, before the file is opened.
  if (!dm) return FALSE;
  const PrinterNameScope names;
  // Guarded<BOOL> is given FALSE as its fallback result for the whole seeding body.
  return Guarded<BOOL>(FALSE, [&]() -> BOOL {
    const DataFileReader file(dataFile);
    // The third field is false for seeding, against true in ApplyIniSettings. Reseeding is passed
    // through to the shared Import functions.
    const IniImport in{dm, file, false, reseed};
    // Only a first seed sets the Jobstarter program, so a reseed keeps the stored one.
    if (!reseed) SeedJobstarterProgram(dm, file);
    SeedRedirectPrinting(dm, file);
    SeedFirstPageWatermark(dm, file);
    SeedBatesNumbering(dm, file);
    SeedPdfSections(dm, file, reseed);
    ImportFtp(in);
    ImportCoverPage(in);
    ImportUploaders(in);
    ImportSharePoint(in);
    ImportPreview(in);
    ImportEmail(in);
    ImportBarcode(in);
    SetStartAppCustomParameter(dm, file.Text(kDefaults, u"CustomStartApplicationParameter", u"", 8193).c_str());
    ImportOcr(in);
    ImportBandsAndStamp(in);
    SeedPageSettings(dm, file, reseed);
    ImportTextOutput(in);
    // Program paths and data-file-only values are written on a first seed only.
    if (!reseed) {
      SeedProgramPaths(dm, file);
      SeedDataFileOnlyValues(dm, file);
    }
    // Antialiasing defaults to 4 when the file lacks the key.
    REG_SetPageAntialiasing(dm, static_cast<DWORD>(file.Int(kDefaults, u"Antialiasing", 4)));
    // The return value reflects only this last setter. Failures of earlier setters do not change
    // it.
    return REG_SetFileGenRemoveTextFromDocumentName(
        dm, file.Text(kDefaults, u"Remove Text from Document Name", u"", 516).c_str());
  });
}

// A settings file names at least one section of the export; anything else (a missing or
// unreadable file, or another program's INI) is refused before a setting changes, since a
// file without keys would otherwise delete the uploader values and reset the first-page
// watermark.
bool IsSettingsFile(LPCWSTR file) {
  // A null or empty path is refused without touching the file system.
  if (!file || !*file) return false;
  const DWORD attributes = GetFileAttributesW(file);
  // A missing path or a directory is refused.
  if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_DIRECTORY)) return false;
  // Opened only to prove it can be read. The handle is closed at once, and the sections are read
  // through DataFileReader.
  HANDLE handle = CreateFileW(file, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                              OPEN_EXISTING, 0, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return false;
  CloseHandle(handle);
  const DataFileReader reader(file);
  // The first matching section accepts the file; one section is enough.
  for (const WCHAR* section :
       {u"Default Settings", u"Text Output Settings", u"Bates Numbering", u"Redirect Printing",
        u"Barcode Settings", u"PDF Settings", u"PDFA Settings", u"FTP Upload Setting",
        u"Cover Page Settings", u"HTTP Upload Settings", u"Database Upload Settings",
        u"M-Files Upload Settings", u"Post Print Options", u"HTML Settings", u"XML Settings",
        u"Preview Window", u"Email Settings", u"OCR Settings", u"Header Settings", u"Footer Settings",
        u"Text Watermark Stamp Settings", u"Troubleshooting Settings"})
    if (reader.HasSection(section)) return true;
  return false;
}

BOOL ApplyIniSettings(LPCWSTR file, QuorvaneDEVMODE* dm, DWORD printerKind) {
  // A null record fails at once, before any check of the file.
  if (!dm) return FALSE;
  const PrinterNameScope names;
  return Guarded<BOOL>(FALSE, [&]() -> BOOL {
    // A refused file sets ERROR_INVALID_DATA before returning FALSE, and no setting has changed at
    // that point.
    if (!IsSettingsFile(file)) {
      SetLastError(ERROR_INVALID_DATA);
      return FALSE;
    }
    const DataFileReader reader(file);
    // The third field is true for applying, and reseed is FALSE. Password handling therefore goes
    // through IniImport::Password with the current values as fallbacks.
    const IniImport in{dm, reader, true, FALSE};
    ApplyRedirectPrinting(dm, reader);
    ApplyFirstPageWatermark(dm, reader);
    // An empty count is what the export writes for a printer without formats.
    if (!reader.Text(kBates, u"Number of Formats", u"", 64).empty()) SeedBatesNumbering(dm, reader);
    ApplyPdfSections(dm, reader, in);
    ImportFtp(in);
    ImportCoverPage(in);
    ImportUploaders(in);
    ImportSharePoint(in);
    // HTML and XML rows are applied only when printerKind shares a bit with the mask 0x3818.
    if (printerKind & 0x3818) ApplyHtmlXml(dm, reader);
    ImportPreview(in);
    ImportEmail(in);
    ImportBarcode(in);
    {
      DWORD size = 0;
      // The first call passes no buffer to learn the size in bytes. The buffer is then sized to at
      // least one character plus a terminator.
      GetStartAppCustomParameter(dm, nullptr, &size);
      std::vector<WCHAR> current(std::max<DWORD>(size / sizeof(WCHAR), 1) + 1, 0);
      DWORD given = static_cast<DWORD>(current.size() * sizeof(WCHAR));
      // A failed read leaves an empty fallback, so an absent key then stores empty text.
      if (!GetStartAppCustomParameter(dm, current.data(), &given)) current[0] = 0;
      SetStartAppCustomParameter(
          dm, reader.Text(kDefaults, u"CustomStartApplicationParameter", current.data(), 8193).c_str());
    }
    ImportOcr(in);
    ImportBandsAndStamp(in);
    ApplyPageSettings(dm, reader);
    ImportTextOutput(in);
    // Unlike seeding, the default is the stored antialiasing value, so an absent key keeps it.
    REG_SetPageAntialiasing(dm, static_cast<DWORD>(reader.Int(kDefaults, u"Antialiasing",
                                                              static_cast<int>(REG_GetPageAntialiasing(dm)))));
    // As in seeding, the result is only that of this last setter. The stored text, up to 515
    // characters, is the fallback.
    return REG_SetFileGenRemoveTextFromDocumentName(
        dm, reader.Text(kDefaults, u"Remove Text from Document Name",
                        CurrentText(dm, REG_GetFileGenRemoveTextFromDocumentName, 515).c_str(), 516)
                .c_str());
  });
}
