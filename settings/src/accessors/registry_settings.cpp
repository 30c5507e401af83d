// The named accessors: thin functions over the rows of setting_rows.h, and the settings whose
// rules go beyond their kind.
#include <algorithm>
#include <iterator>

#include <settings/printer_key.h>
#include <settings/registry_settings.h>
#include <win/layer.h>

#include "accessors/family.h"
#include "accessors/setting_rows.h"
#include "store/weak_imports.h"
#include "store/store_internal.h"

using namespace qvsettings;

namespace qvsettings {

// Each row macro turns one entry of a setting list into a brace initializer whose first member is
// the entry's name as a string. The argument order must match the field order of the matching row
// type. The same lists also feed the accessor macros below, so a row and its accessors always take
// the same arguments.
#define QV_TEXT_ROW(N, S, V, L) {#N, S, V, L},
#define QV_NUMBER_ROW(N, S, V, D, LO, HI) {#N, S, V, D, LO, HI},
#define QV_SWITCH_ROW(N, S, V, R) {#N, S, V, R},
#define QV_DWORD_ROW(N, S, V, D, B, LO, HI) {#N, S, V, D, B, LO, HI},
#define QV_DWORD_OUT_ROW(N, S, V, D, LO, HI) {#N, S, V, D, LO, HI},
#define QV_LIST_ROW(N, S, F) {#N, S, F},
#define QV_PASSWORD_ROW(N, S, V) {#N, S, V},

// The tables come from the same lists that define the REG_ accessors below, so they cover the same
// settings in the same order. Each count is taken from its array, so it cannot drift from the
// list.
const TextRow kTextRows[] = {QV_TEXT_SETTINGS(QV_TEXT_ROW)};
const std::size_t kTextRowCount = std::size(kTextRows);
const NumberRow kNumberRows[] = {QV_NUMBER_SETTINGS(QV_NUMBER_ROW)};
const std::size_t kNumberRowCount = std::size(kNumberRows);
const SwitchRow kSwitchRows[] = {QV_SWITCH_SETTINGS(QV_SWITCH_ROW)};
const std::size_t kSwitchRowCount = std::size(kSwitchRows);
const DwordRow kDwordRows[] = {QV_DWORD_SETTINGS(QV_DWORD_ROW)};
const std::size_t kDwordRowCount = std::size(kDwordRows);
const DwordOutRow kDwordOutRows[] = {QV_DWORD_OUT_SETTINGS(QV_DWORD_OUT_ROW)};
const std::size_t kDwordOutRowCount = std::size(kDwordOutRows);
const ListRow kListRows[] = {QV_LIST_SETTINGS(QV_LIST_ROW)};
const std::size_t kListRowCount = std::size(kListRows);
const PasswordRow kPasswordRows[] = {QV_PDF_PASSWORD_SETTINGS(QV_PASSWORD_ROW)};
const std::size_t kPasswordRowCount = std::size(kPasswordRows);

}  // namespace qvsettings

// Each named accessor passes its own row to the rule of its kind.
#define QV_TEXT_ACCESSORS(N, S, V, L)                                                      \
  BOOL REG_Get##N(const QuorvaneDEVMODE* devmode, LPWSTR buffer, DWORD* size) {           \
    return GetText(devmode, S, V, buffer, size);                                          \
  }                                                                                       \
  BOOL REG_Set##N(const QuorvaneDEVMODE* devmode, LPCWSTR text) {                         \
    return SetText(devmode, S, V, text, L);                                               \
  }
// Unlike the text accessors, which pass section and value name directly, these build a temporary
// NumberRow on every call. That is how the setting's default and its LO..HI bounds reach GetNumber
// and SetNumber.
#define QV_NUMBER_ACCESSORS(N, S, V, D, LO, HI)                                            \
  BOOL REG_Get##N(const QuorvaneDEVMODE* devmode, int* value) {                           \
    return GetNumber(devmode, NumberRow{#N, S, V, D, LO, HI}, value);                     \
  }                                                                                       \
  BOOL REG_Set##N(const QuorvaneDEVMODE* devmode, int value) {                            \
    return SetNumber(devmode, NumberRow{#N, S, V, D, LO, HI}, value);                     \
  }
// Same pattern for switches: the fourth list argument travels in the row to GetSwitch and
// SetSwitch.
#define QV_SWITCH_ACCESSORS(N, S, V, R)                                                    \
  BOOL REG_Get##N(const QuorvaneDEVMODE* devmode) {                                       \
    return GetSwitch(devmode, SwitchRow{#N, S, V, R});                                    \
  }                                                                                       \
  BOOL REG_Set##N(const QuorvaneDEVMODE* devmode, BOOL flag) {                            \
    return SetSwitch(devmode, SwitchRow{#N, S, V, R}, flag);                              \
  }
// A DWORD getter returns the value itself rather than a success flag, so a failed read can only
// show up as whatever GetDword returns for this row.
#define QV_DWORD_ACCESSORS(N, S, V, D, B, LO, HI)                                          \
  DWORD REG_Get##N(const QuorvaneDEVMODE* devmode) {                                      \
    return GetDword(devmode, DwordRow{#N, S, V, D, B, LO, HI});                           \
  }                                                                                       \
  BOOL REG_Set##N(const QuorvaneDEVMODE* devmode, DWORD value) {                          \
    return SetDword(devmode, DwordRow{#N, S, V, D, B, LO, HI}, value);                    \
  }
// These rows carry a default and bounds but no B field, unlike the DWORD rows above, and they
// report through an int out-parameter.
#define QV_DWORD_OUT_ACCESSORS(N, S, V, D, LO, HI)                                         \
  BOOL REG_Get##N(const QuorvaneDEVMODE* devmode, int* value) {                           \
    return GetDwordOut(devmode, DwordOutRow{#N, S, V, D, LO, HI}, value);                 \
  }                                                                                       \
  BOOL REG_Set##N(const QuorvaneDEVMODE* devmode, int value) {                            \
    return SetDwordOut(devmode, DwordOutRow{#N, S, V, D, LO, HI}, value);                 \
  }
// List accessors add an index argument, which is passed unchanged to GetListEntry and SetListEntry
// together with the row's F field.
#define QV_LIST_ACCESSORS(N, S, F)                                                         \
  BOOL REG_Get##N(const QuorvaneDEVMODE* devmode, LPWSTR buffer, DWORD* size, int index) { \
    return GetListEntry(devmode, ListRow{#N, S, F}, buffer, size, index);                 \
  }                                                                                       \
  BOOL REG_Set##N(const QuorvaneDEVMODE* devmode, LPCWSTR name, int index) {              \
    return SetListEntry(devmode, ListRow{#N, S, F}, name, index);                         \
  }
// Password rows carry only section and value name; any further handling of the stored text is left
// to GetPdfPassword and SetPdfPassword.
#define QV_PASSWORD_ACCESSORS(N, S, V)                                                     \
  BOOL REG_Get##N(const QuorvaneDEVMODE* devmode, LPWSTR buffer, DWORD* size) {           \
    return GetPdfPassword(devmode, PasswordRow{#N, S, V}, buffer, size);                  \
  }                                                                                       \
  BOOL REG_Set##N(const QuorvaneDEVMODE* devmode, LPCWSTR password) {                     \
    return SetPdfPassword(devmode, PasswordRow{#N, S, V}, password);                      \
  }

// Each list is expanded with its accessor macro, defining one REG_Get/REG_Set pair per entry. A
// new entry in setting_rows.h therefore gets its table row above and both of its functions here.
QV_TEXT_SETTINGS(QV_TEXT_ACCESSORS)
QV_NUMBER_SETTINGS(QV_NUMBER_ACCESSORS)
QV_SWITCH_SETTINGS(QV_SWITCH_ACCESSORS)
QV_DWORD_SETTINGS(QV_DWORD_ACCESSORS)
QV_DWORD_OUT_SETTINGS(QV_DWORD_OUT_ACCESSORS)
QV_LIST_SETTINGS(QV_LIST_ACCESSORS)
QV_PDF_PASSWORD_SETTINGS(QV_PASSWORD_ACCESSORS)

// ---- Messaging Interface Settings ----

BOOL REG_GetMessagingInterfaceId(const QuorvaneDEVMODE* devmode, int* value) {
  // Only a null devmode or output pointer fails. A missing registry value still returns TRUE, with
  // *value left at 0.
  if (!devmode || !value) return FALSE;
  *value = 0;
  // If the read fails, *value keeps the 0 set above; a value that is read is cast from DWORD to
  // int.
  DWORD stored = 0;
  if (ReadSettingDword(devmode, kMakerKey, QV_SEC_MESSAGING, u"Messaging Interface ID", &stored))
    *value = static_cast<int>(stored);
  return TRUE;
}

// Unlike the getter, the setter takes a non-const record, because it changes the record as well as
// the registry.
BOOL REG_SetMessagingInterfaceId(QuorvaneDEVMODE* devmode, DWORD value) {
  if (!devmode) return FALSE;
  // The record's session id is set before the registry write, so the record is changed even if the
  // write then fails.
  SetRecordSessionId(devmode, value);
  return WriteSettingDword(devmode, kMakerKey, QV_SEC_MESSAGING, u"Messaging Interface ID", value);
}

// ---- Page Settings: four values at once ----

namespace {

// Both name tables are ordered left, right, top, bottom, matching the parameter order of the
// four-value accessors below.
constexpr const WCHAR* kTrimValues[4] = {u"Trim Whitespace Left", u"Trim Whitespace Right",
                                         u"Trim Whitespace Top", u"Trim Whitespace Bottom"};
constexpr const WCHAR* kCropValues[4] = {u"Crop Left", u"Crop Right", u"Crop Top",
                                         u"Crop Bottom"};

// A null out[i] skips that side, so callers can read a subset of the four. In boolean mode any
// nonzero stored value reads as 1; for example, a stored 5 gives 1, while in numeric mode it gives
// 5.
BOOL GetFour(const QuorvaneDEVMODE* devmode, const WCHAR* const (&names)[4], bool boolean,
             int* const (&out)[4]) {
  if (!devmode) return FALSE;
  for (int i = 0; i < 4; ++i) {
    if (!out[i]) continue;
    DWORD stored = 0;
    // Resetting to 0 after a failed read makes a missing value always report 0.
    if (!ReadSettingDword(devmode, kMakerKey, QV_SEC_PAGE, names[i], &stored)) stored = 0;
    *out[i] = boolean ? (stored != 0 ? 1 : 0) : static_cast<int>(stored);
  }
  return TRUE;
}

// In boolean mode any nonzero input is written as 1. In numeric mode the int is converted to
// DWORD, so -1 is stored as 0xFFFFFFFF.
BOOL SetFour(const QuorvaneDEVMODE* devmode, const WCHAR* const (&names)[4], bool boolean,
             const int (&values)[4]) {
  if (!devmode) return FALSE;
  // A failed write does not stop the loop: all four values are attempted, and the result is FALSE
  // if any one of them failed.
  BOOL all = TRUE;
  for (int i = 0; i < 4; ++i) {
    DWORD v = boolean ? (values[i] != 0 ? 1 : 0) : static_cast<DWORD>(values[i]);
    if (!WriteSettingDword(devmode, kMakerKey, QV_SEC_PAGE, names[i], v)) all = FALSE;
  }
  return all;
}

}  // namespace

BOOL REG_GetPageTrimWhitespace(const QuorvaneDEVMODE* devmode, int* left, int* right, int* top,
                               int* bottom) {
  // The braced list of pointers binds to GetFour's reference to an array of four int pointers, so
  // any of them may be null.
  return GetFour(devmode, kTrimValues, true, {left, right, top, bottom});
}

BOOL REG_SetPageTrimWhitespace(const QuorvaneDEVMODE* devmode, int left, int right, int top,
                               int bottom) {
  return SetFour(devmode, kTrimValues, true, {left, right, top, bottom});
}

BOOL REG_GetPageCropMargins(const QuorvaneDEVMODE* devmode, int* left, int* right, int* top,
                            int* bottom) {
  return GetFour(devmode, kCropValues, false, {left, right, top, bottom});
}

BOOL REG_SetPageCropMargins(const QuorvaneDEVMODE* devmode, int left, int right, int top,
                            int bottom) {
  return SetFour(devmode, kCropValues, false, {left, right, top, bottom});
}

// ---- Watermark ----

namespace {

// These are the only position codes the watermark position getter and setter accept; the default
// of 4 below is one of them.
constexpr DWORD kWatermarkPositions[] = {1, 2, 4, 8, 16, 32, 64, 128, 272, 320, 528, 576};
// The brightness default of 40 is returned whenever the stored brightness is missing or above 100.
constexpr DWORD kDefaultBrightness = 40;
// The position default of 4 is returned whenever the stored code is missing or not in the table
// above.
constexpr DWORD kDefaultPosition = 4;
// A first-page image name is a path: at most 259 characters and the terminator.
constexpr DWORD kFirstImageChars = kSettingsPathChars - 1;

// A nonzero portrait flag picks the Portrait value name; zero picks Landscape. The two helpers
// below follow the same rule.
const WCHAR* FirstImageValue(BOOL portrait) {
  return portrait ? u"First Image Portrait" : u"First Image Landscape";
}
const WCHAR* BrightnessValue(BOOL portrait) {
  return portrait ? u"First Image Portrait Brightness" : u"First Image Landscape Brightness";
}
const WCHAR* PositionValue(BOOL portrait) {
  return portrait ? u"First Image Portrait Position" : u"First Image Landscape Position";
}

}  // namespace

// This is a linear search over the twelve codes; any value not listed yields FALSE.
BOOL IsWatermarkPositionCode(DWORD value) {
  return std::find(std::begin(kWatermarkPositions), std::end(kWatermarkPositions), value) !=
                 std::end(kWatermarkPositions)
             ? TRUE
             : FALSE;
}

// The function has three outcomes. A stored directory is copied out. A null buffer or a zero size
// is answered with the fixed kWatermarkDirectoryQuerySize rather than an exact length. Otherwise
// it falls back to the record's data file and returns TRUE even when nothing is found there.
BOOL REG_GetWatermarkDirectory(const QuorvaneDEVMODE* devmode, LPWSTR buffer, DWORD* size) {
  if (!devmode || !size) return FALSE;
  // The caller's size is saved because GetText may change probe, and the fallback below needs the
  // original capacity.
  DWORD given = *size;
  DWORD probe = given;
  if (buffer && GetText(devmode, QV_SEC_WATERMARK, u"Watermark Directory", buffer, &probe)) {
    *size = probe;
    return TRUE;
  }
  // This size query returns TRUE, while the other getters here return FALSE when they report a
  // required size.
  if (!buffer || given == 0) {
    *size = kWatermarkDirectoryQuerySize;
    return TRUE;
  }
  // Guarded gets TRUE as its fallback result, matching the TRUE this lambda returns.
  return Guarded<BOOL>(TRUE, [&]() -> BOOL {
    // Size is counted in bytes and converted to characters; for example, 520 bytes gives a
    // capacity of 260.
    std::size_t capacity = given / sizeof(WCHAR);
    // The buffer is emptied first, so it holds an empty string if no data file is found.
    CopyCut(u"", buffer, capacity);
    WCHAR dataFile[kSettingsPathChars] = {};
    // GetPrivateProfileStringW reads WatermarkDirectory from the Default Settings section of the
    // data file into buffer, truncating to capacity. It writes the empty default when the key is
    // absent.
    if (GetDataFileForDevMode(devmode, dataFile)) {
      GetPrivateProfileStringW(u"Default Settings", u"WatermarkDirectory", u"", buffer,
                               static_cast<DWORD>(capacity), dataFile);
    }
    // The result does not show whether a directory was found; callers must check for an empty
    // buffer.
    return TRUE;
  });
}

BOOL REG_SetWatermarkDirectory(const QuorvaneDEVMODE* devmode, LPCWSTR text) {
  // The limit leaves room for the terminator within kSettingsPathChars.
  return SetText(devmode, QV_SEC_WATERMARK, u"Watermark Directory", text, kSettingsPathChars - 1);
}

BOOL REG_GetWatermarkFirstImage(const QuorvaneDEVMODE* devmode, LPWSTR buffer, DWORD* size,
                                BOOL portrait) {
  // Guarded gets FALSE as its fallback, the same result as every failure path inside.
  return Guarded<BOOL>(FALSE, [&]() -> BOOL {
    if (!devmode || !size) return FALSE;
    DWORD type = 0;
    std::vector<BYTE> data;
    // A failed read returns FALSE without touching *size.
    if (ReadSettingValue(devmode, QV_SEC_WATERMARK, FirstImageValue(portrait), type, data) !=
        ERROR_SUCCESS)
      return FALSE;
    // A stored name longer than kFirstImageChars is rejected outright rather than truncated.
    std::u16string text = TextFromBytes(data);
    if (text.size() > kFirstImageChars) return FALSE;
    // needed is in bytes and includes the terminator; for example, a 10-character name needs 22
    // bytes.
    DWORD needed = static_cast<DWORD>((text.size() + 1) * sizeof(WCHAR));
    // A null or short buffer gets *size set to the required byte count and a FALSE result.
    if (!buffer || *size < needed) {
      *size = needed;
      return FALSE;
    }
    CopyTerminated(text, buffer, needed / sizeof(WCHAR));
    *size = static_cast<DWORD>(text.size() * sizeof(WCHAR));
    return TRUE;
  });
}

BOOL REG_SetWatermarkFirstImage(const QuorvaneDEVMODE* devmode, LPCWSTR fileName, BOOL portrait) {
  // The length limit passed is 0, unlike the directory setter; the getter rejects any stored name
  // over kFirstImageChars.
  return SetText(devmode, QV_SEC_WATERMARK, FirstImageValue(portrait), fileName, 0);
}

DWORD REG_GetWatermarkFirstImageBrightness(const QuorvaneDEVMODE* devmode, BOOL portrait) {
  // A null devmode returns 0, not the brightness default.
  if (!devmode) return 0;
  DWORD stored = 0;
  // A missing value and an out-of-range one are treated alike; for example, a stored 150 reads as
  // 40.
  if (!ReadSettingDword(devmode, kMakerKey, QV_SEC_WATERMARK, BrightnessValue(portrait), &stored) ||
      stored > 100)
    return kDefaultBrightness;
  return stored;
}

BOOL REG_SetWatermarkFirstImageBrightness(const QuorvaneDEVMODE* devmode, DWORD value,
                                          BOOL portrait) {
  // Values above 100 are refused rather than clamped, so nothing is written.
  if (!devmode || value > 100) return FALSE;
  return WriteSettingDword(devmode, kMakerKey, QV_SEC_WATERMARK, BrightnessValue(portrait), value);
}

DWORD REG_GetWatermarkFirstImagePosition(const QuorvaneDEVMODE* devmode, BOOL portrait) {
  // A null devmode returns 0, which is not a valid position code.
  if (!devmode) return 0;
  DWORD stored = 0;
  // A stored code outside the table, such as 3, reads as the default 4.
  if (!ReadSettingDword(devmode, kMakerKey, QV_SEC_WATERMARK, PositionValue(portrait), &stored) ||
      !IsWatermarkPositionCode(stored))
    return kDefaultPosition;
  return stored;
}

BOOL REG_SetWatermarkFirstImagePosition(const QuorvaneDEVMODE* devmode, DWORD value,
                                        BOOL portrait) {
  // Codes outside the table are refused and nothing is written.
  if (!devmode || !IsWatermarkPositionCode(value)) return FALSE;
  return WriteSettingDword(devmode, kMakerKey, QV_SEC_WATERMARK, PositionValue(portrait), value);
}

// ---- Filename Generation Settings, machine-wide ----

DWORD REG_GetFileGenUseOutputDirectoryFromClient(const QuorvaneDEVMODE* devmode) {
  // The value is read under HKEY_USERS with kDefaultUserMakerKey rather than the usual maker key.
  // A null devmode or a failed read gives 0.
  DWORD stored = 0;
  if (!devmode || !ReadSettingDwordFromRoot(HKEY_USERS, devmode, kDefaultUserMakerKey,
                                            QV_SEC_FILEGEN, u"Use Output Directory from Client",
                                            &stored))
    return 0;
  // Any nonzero stored value is folded to 1.
  return stored != 0 ? 1 : 0;
}

BOOL REG_SetFileGenUseOutputDirectoryFromClient(const QuorvaneDEVMODE* devmode, BOOL flag) {
  if (!devmode) return FALSE;
  // Any nonzero flag is written as 1, so the stored value is always 0 or 1.
  return WriteSettingDwordToRoot(HKEY_USERS, devmode, kDefaultUserMakerKey, QV_SEC_FILEGEN,
                                 u"Use Output Directory from Client", flag != 0 ? 1 : 0);
}

// ---- Values of the printer key itself ----

BOOL REG_SetDriverName(const QuorvaneDEVMODE* devmode, LPCWSTR text) {
  // The section is the bare "%s" pattern with no subsection, the same pattern the Bates section
  // below extends with \BatesNumbering.
  return SetText(devmode, u"%s", u"Driver name", text, kSettingsPathChars - 1);
}

// ---- Bates numbering formats ----

namespace {
// The work buffer of a Bates value: 1023 characters and the terminator.
constexpr std::size_t kBatesValueChars = 1023;
}  // namespace

// Sizes here are counted in characters, not bytes as in the watermark getters. On success *size is
// left unchanged.
BOOL REG_GetBatesNumberingValue(const QuorvaneDEVMODE* devmode, int formatIndex,
                                LPCWSTR valueName, LPWSTR buffer, DWORD* size) {
  return Guarded<BOOL>(FALSE, [&]() -> BOOL {
    // A null buffer is refused, so this getter cannot be used for a pure size query. An empty
    // value name and a negative index are refused too.
    if (!devmode || !valueName || !buffer || !size || !*valueName || formatIndex < 0)
      return FALSE;
    std::u16string section = u"%s\\BatesNumbering";
    // "Number of Formats", compared case-insensitively, lives directly under BatesNumbering. Every
    // other value lives under a subkey numbered by formatIndex, for example %s\BatesNumbering\2
    // for index 2.
    if (!winlayer::EqualNoCase(valueName, u"Number of Formats"))
      section += u"\\" + FormatDecimal(formatIndex);
    DWORD type = 0;
    std::vector<BYTE> data;
    if (ReadSettingValue(devmode, section.c_str(), valueName, type, data) != ERROR_SUCCESS)
      return FALSE;
    std::u16string text = TextFromBytes(data);
    // Values longer than kBatesValueChars are rejected, not truncated.
    if (text.size() > kBatesValueChars) return FALSE;
    // The required size counts the terminator; for example, a 7-character value needs *size of at
    // least 8.
    if (*size < text.size() + 1) {
      *size = static_cast<DWORD>(text.size() + 1);
      return FALSE;
    }
    // The copy is bounded by the caller's full *size, which the check above guarantees is at least
    // text.size() + 1.
    CopyTerminated(text, buffer, *size);
    return TRUE;
  });
}

// ---- Redirect Printing Settings: the printer list ----

BOOL REG_GetRedirectPrinter(const QuorvaneDEVMODE* devmode, LPWSTR buffer, DWORD* size,
                            int index) {
  // The value name comes from ListValueName with the "Printer %d" pattern and the index; unlike
  // the setter, this getter does not check for a negative index.
  return Guarded<BOOL>(FALSE, [&] {
    return GetText(devmode, QV_SEC_REDIRECT, ListValueName(u"Printer %d", index).c_str(), buffer,
                   size);
  });
}

BOOL REG_SetRedirectPrinter(const QuorvaneDEVMODE* devmode, LPCWSTR printerName, int index) {
  // A null name or a negative index fails before any name is built or anything is written.
  if (!printerName || index < 0) return FALSE;
  // The display form of the default printer, matched case-insensitively, is stored as
  // kRedirectDefaultPrinter; any other name is stored unchanged.
  LPCWSTR stored = winlayer::EqualNoCase(printerName, kRedirectDefaultPrinterDisplay)
                       ? kRedirectDefaultPrinter
                       : printerName;
  return Guarded<BOOL>(FALSE, [&] {
    // As with the first-image setter, the length limit passed here is 0.
    return SetText(devmode, QV_SEC_REDIRECT, ListValueName(u"Printer %d", index).c_str(), stored,
                   0);
  });
}
