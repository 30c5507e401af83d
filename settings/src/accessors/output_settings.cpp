// The application starter, barcode, OCR, header, footer, text stamp, text output,
// troubleshooting, cover page and UI tab accessors: thin functions over the rows of
// output_rows.h, and the values whose rules go beyond their kind.
#include <algorithm>
#include <iterator>

#include <settings/devmode.h>
#include <settings/output_settings.h>
#include <settings/printer_key.h>
#include <settings/registry_settings.h>
#include <win/layer.h>

#include "accessors/family_shapes.h"
#include "accessors/output_rows.h"
#include "store/store_internal.h"

using namespace qvsettings;

// The getter ignores L; only the setter passes the longest length on to SetText, where 0 means no
// limit.
#define QV_T_ACCESSORS(N, S, V, L)                                                \
  BOOL REG_Get##N(const QuorvaneDEVMODE* devmode, LPWSTR buffer, DWORD* size) {  \
    return GetText(devmode, S, V, buffer, size);                                 \
  }                                                                              \
  BOOL REG_Set##N(const QuorvaneDEVMODE* devmode, LPCWSTR text) {                \
    return SetText(devmode, S, V, text, L);                                      \
  }
// The getter returns the number itself, so a caller cannot tell a missing value from one stored
// equal to D.
#define QV_NR_ACCESSORS(N, S, V, D, LO, HI)                           \
  int REG_Get##N(const QuorvaneDEVMODE* devmode) {                   \
    return GetReturnedNumber(devmode, S, V, D);                      \
  }                                                                  \
  BOOL REG_Set##N(const QuorvaneDEVMODE* devmode, int value) {       \
    return SetNumberAt(devmode, S, V, value, LO, HI);                \
  }
// A NumberRow is built for each call, with the stringized N as its name, such as "HeaderEnable".
#define QV_N_ACCESSORS(N, S, V, D, LO, HI)                                   \
  BOOL REG_Get##N(const QuorvaneDEVMODE* devmode, int* value) {             \
    return GetNumber(devmode, NumberRow{#N, S, V, D, LO, HI}, value);       \
  }                                                                         \
  BOOL REG_Set##N(const QuorvaneDEVMODE* devmode, int value) {              \
    return SetNumber(devmode, NumberRow{#N, S, V, D, LO, HI}, value);       \
  }
#define QV_DOUT_ACCESSORS(N, S, V, D, LO, HI)                                \
  BOOL REG_Get##N(const QuorvaneDEVMODE* devmode, int* value) {             \
    return GetDwordOut(devmode, DwordOutRow{#N, S, V, D, LO, HI}, value);   \
  }                                                                         \
  BOOL REG_Set##N(const QuorvaneDEVMODE* devmode, int value) {              \
    return SetDwordOut(devmode, DwordOutRow{#N, S, V, D, LO, HI}, value);   \
  }
// The getter reads through GetSwitch with a SwitchRow, while the setter takes R straight to
// SetSwitchAt.
#define QV_S_ACCESSORS(N, S, V, R)                                    \
  BOOL REG_Get##N(const QuorvaneDEVMODE* devmode) {                  \
    return GetSwitch(devmode, SwitchRow{#N, S, V, R});               \
  }                                                                  \
  BOOL REG_Set##N(const QuorvaneDEVMODE* devmode, BOOL flag) {       \
    return SetSwitchAt(devmode, S, V, R, flag);                      \
  }
// B goes into the DwordRow for both GetDword and SetDword; every row of QV_OUTPUT_DWORD_SETTINGS
// gives false.
#define QV_D_ACCESSORS(N, S, V, D, B, LO, HI)                                 \
  DWORD REG_Get##N(const QuorvaneDEVMODE* devmode) {                         \
    return GetDword(devmode, DwordRow{#N, S, V, D, B, LO, HI});              \
  }                                                                          \
  BOOL REG_Set##N(const QuorvaneDEVMODE* devmode, DWORD value) {             \
    return SetDword(devmode, DwordRow{#N, S, V, D, B, LO, HI}, value);       \
  }

// Each row expands to one REG_Get and one REG_Set function, so a name used twice across the lists
// would define the same function twice.
QV_OUTPUT_TEXT_SETTINGS(QV_T_ACCESSORS)
QV_OUTPUT_RETURNED_NUMBER_SETTINGS(QV_NR_ACCESSORS)
QV_OUTPUT_NUMBER_SETTINGS(QV_N_ACCESSORS)
QV_OUTPUT_DWORD_OUT_SETTINGS(QV_DOUT_ACCESSORS)
QV_OUTPUT_SWITCH_SETTINGS(QV_S_ACCESSORS)
QV_OUTPUT_DWORD_SETTINGS(QV_D_ACCESSORS)

// ---- OCR languages ----

BOOL REG_SetOcrLanguages(const QuorvaneDEVMODE* devmode, LPCWSTR text) {
  // The length is checked on the text as passed, before its spaces are dropped.
  if (!devmode || !text || winlayer::Length(text) >= kSettingsPathChars) return FALSE;
  return Guarded<BOOL>(FALSE, [&] {
    std::u16string joined;
    // Spaces are dropped and commas and semicolons become '+': "eng, deu;fra" is stored as
    // "eng+deu+fra".
    for (char16_t c : View(text)) {
      if (c == u' ') continue;
      joined += (c == u',' || c == u';') ? u'+' : c;
    }
    return WriteSettingString(devmode, kMakerKey, QV_SEC_OCR, u"Languages", joined.c_str());
  });
}

BOOL REG_GetOcrLanguages(const QuorvaneDEVMODE* devmode, LPWSTR buffer, DWORD* size) {
  // Returns the stored form, with '+' between the names, not the text that was passed in.
  return GetText(devmode, QV_SEC_OCR, u"Languages", buffer, size);
}

// ---- Text stamp visibility ----

namespace {
constexpr int kFullVisibility = 100;
// 150 becomes 100 and -5 becomes 0.
int ClampVisibility(int value) { return std::clamp(value, 0, kFullVisibility); }
}  // namespace

BOOL REG_GetTextStampVisibility(const QuorvaneDEVMODE* devmode, int* value) {
  if (!value) return FALSE;
  *value = kFullVisibility;
  DWORD stored = 0;
  if (devmode &&
      ReadSettingDword(devmode, kMakerKey, QV_SEC_TEXTSTAMP, u"Visibility", &stored))
    *value = ClampVisibility(static_cast<int>(stored));
  return TRUE;
}

BOOL REG_SetTextStampVisibility(const QuorvaneDEVMODE* devmode, int value) {
  if (!devmode) return FALSE;
  // Out-of-range values are clamped before storing, so 250 is stored as 100.
  return WriteSettingDword(devmode, kMakerKey, QV_SEC_TEXTSTAMP, u"Visibility",
                           static_cast<DWORD>(ClampVisibility(value)));
}

// ---- Text output: "No Page Headers" is kept with its plain meaning, the flag inverted ----

BOOL REG_GetTextOutputNoPageHeaders(const QuorvaneDEVMODE* devmode) {
  if (!devmode) return FALSE;
  return Guarded<BOOL>(FALSE, [&]() -> BOOL {
    auto text = ReadShortSetting(devmode, QV_SEC_TEXTOUTPUT, u"No Page Headers");
    // Only a stored "no" in any letter case gives TRUE; a missing, unreadable or other value gives
    // FALSE.
    return text && winlayer::EqualNoCase(*text, u"no") ? TRUE : FALSE;
  });
}

BOOL REG_SetTextOutputNoPageHeaders(const QuorvaneDEVMODE* devmode, BOOL flag) {
  if (!devmode) return FALSE;
  // Only a flag of exactly 1 writes "No", which the getter reads back as TRUE; a flag of 2 writes
  // "Yes".
  return WriteSettingString(devmode, kMakerKey, QV_SEC_TEXTOUTPUT, u"No Page Headers",
                            flag == 1 ? u"No" : u"Yes");
}

// ---- Fonts ----

namespace {

// The LOGFONTW members stored one DWORD each, in the order of the structure.
constexpr const WCHAR* kFontValues[] = {
    u"Font Height",         u"Font Width",          u"Font Escapement",
    u"Font Orientation",    u"Font Weight",         u"Font Italic",
    u"Font Underline",      u"Font Strikeout",      u"Font Charset",
    u"Font Outprecisions",  u"Font Clipprecisions", u"Font Quality",
    u"Font PinchAndFamily",
};
// Like each value of kFontValues, it is appended to the row's prefix, giving e.g. "Header Font
// Facename".
constexpr const WCHAR* kFontFacename = u"Font Facename";
// The face name is read as at most this many bytes.
constexpr DWORD kFaceNameBytes = 64;

// i follows kFontValues: 0 to 4 are the LONG members, cast to their DWORD bits, and 5 onward the
// BYTE members; 12 and any higher index give lfPitchAndFamily.
DWORD FontMember(const LOGFONTW& font, std::size_t i) {
  switch (i) {
    case 0: return static_cast<DWORD>(font.lfHeight);
    case 1: return static_cast<DWORD>(font.lfWidth);
    case 2: return static_cast<DWORD>(font.lfEscapement);
    case 3: return static_cast<DWORD>(font.lfOrientation);
    case 4: return static_cast<DWORD>(font.lfWeight);
    case 5: return font.lfItalic;
    case 6: return font.lfUnderline;
    case 7: return font.lfStrikeOut;
    case 8: return font.lfCharSet;
    case 9: return font.lfOutPrecision;
    case 10: return font.lfClipPrecision;
    case 11: return font.lfQuality;
    default: return font.lfPitchAndFamily;
  }
}

void SetFontMember(LOGFONTW& font, std::size_t i, DWORD v) {
  // Only the low byte reaches a BYTE member: a stored 0x1FF sets lfItalic to 0xFF.
  const BYTE low = static_cast<BYTE>(v & 0xFF);
  switch (i) {
    case 0: font.lfHeight = static_cast<LONG>(v); break;
    case 1: font.lfWidth = static_cast<LONG>(v); break;
    case 2: font.lfEscapement = static_cast<LONG>(v); break;
    case 3: font.lfOrientation = static_cast<LONG>(v); break;
    case 4: font.lfWeight = static_cast<LONG>(v); break;
    case 5: font.lfItalic = low; break;
    case 6: font.lfUnderline = low; break;
    case 7: font.lfStrikeOut = low; break;
    case 8: font.lfCharSet = low; break;
    case 9: font.lfOutPrecision = low; break;
    case 10: font.lfClipPrecision = low; break;
    case 11: font.lfQuality = low; break;
    default: font.lfPitchAndFamily = low; break;
  }
}

BOOL GetFont(const QuorvaneDEVMODE* devmode, const WCHAR* section, const WCHAR* prefix,
             LOGFONTW* font) {
  if (!font) return FALSE;
  *font = LOGFONTW{};
  return Guarded<BOOL>(FALSE, [&]() -> BOOL {
    for (std::size_t i = 0; i < std::size(kFontValues); ++i) {
      DWORD v = 0;
      const std::u16string name = std::u16string(prefix) + kFontValues[i];
      // The first missing member ends the read; the members read so far keep their values.
      if (!ReadSettingDword(devmode, kMakerKey, section, name.c_str(), &v)) return FALSE;
      SetFontMember(*font, i, v);
    }
    const std::u16string face = std::u16string(prefix) + kFontFacename;
    // 64 bytes are 32 WCHARs, the same count as lfFaceName.
    WCHAR faceName[kFaceNameBytes / sizeof(WCHAR)] = {};
    DWORD size = sizeof faceName;
    // A missing face name gives FALSE after all numeric members are already set.
    if (!GetText(devmode, section, face.c_str(), faceName, &size)) return FALSE;
    CopyTerminated(View(faceName), font->lfFaceName, std::size(font->lfFaceName));
    return TRUE;
  });
}

BOOL SetFont(const QuorvaneDEVMODE* devmode, const WCHAR* section, const WCHAR* prefix,
             const LOGFONTW& font) {
  if (!devmode) return FALSE;
  return Guarded<BOOL>(FALSE, [&]() -> BOOL {
    // A failed write does not stop the loop; every value is still attempted, and the result is
    // FALSE if any failed.
    BOOL all = TRUE;
    for (std::size_t i = 0; i < std::size(kFontValues); ++i) {
      const std::u16string name = std::u16string(prefix) + kFontValues[i];
      if (!WriteSettingDword(devmode, kMakerKey, section, name.c_str(), FontMember(font, i)))
        all = FALSE;
    }
    // The face name member need not be terminated: at most its 32 characters are stored.
    std::u16string face(font.lfFaceName, std::size(font.lfFaceName));
    // Cut at the first terminator, so a 5-character name is stored as 5 characters, not 32.
    face.resize(View(face.c_str()).size());
    const std::u16string name = std::u16string(prefix) + kFontFacename;
    if (!WriteSettingString(devmode, kMakerKey, section, name.c_str(), face.c_str())) all = FALSE;
    return all;
  });
}

}  // namespace

// The setter takes the LOGFONTW by value and hands it on as a reference.
#define QV_FONT_ACCESSORS(N, S, P)                                             \
  BOOL REG_Get##N(const QuorvaneDEVMODE* devmode, LOGFONTW* font) {           \
    return GetFont(devmode, S, P, font);                                       \
  }                                                                            \
  BOOL REG_Set##N(const QuorvaneDEVMODE* devmode, LOGFONTW font) {            \
    return SetFont(devmode, S, P, font);                                       \
  }
QV_FONT_SETTINGS(QV_FONT_ACCESSORS)

// ---- A job's own cover page, in its hand-over key ----

BOOL REG_SetJobDefaultCoverPage(const QuorvaneDEVMODE* devmode, DWORD jobId, LPCWSTR text) {
  if (!devmode || !text) return FALSE;
  return Guarded<BOOL>(FALSE, [&] {
    // jobId 42 gives the section "%s\42": the job's own subsection under the printer key, not the
    // cover page section.
    const std::u16string section = u"%s\\" + FormatDecimal(jobId);
    return SetText(devmode, section.c_str(), u"Default Cover Page", text, kSettingsPathChars - 1);
  });
}

// ---- Numbers directly under the printer key ----

int REG_GetPrinterIntValue(const QuorvaneDEVMODE* devmode, LPCWSTR valueName) {
  if (!valueName) return 0;
  // The section u"%s" is the printer key itself; a NULL name, a NULL record or a missing value
  // gives 0.
  return GetReturnedNumber(devmode, u"%s", valueName, 0);
}

BOOL REG_SetPrinterIntValue(const QuorvaneDEVMODE* devmode, LPCWSTR valueName, int value) {
  if (!valueName) return FALSE;
  // Stored as decimal text directly in the printer key, where REG_GetPrinterIntValue reads it.
  return SetNumberAt(devmode, u"%s", valueName, value, 0, kAnyValue);
}

// ---- UI tabs ----

namespace {

// Links a tab number to its switch value name in the UI tabs section.
struct TabName {
  int tab;
  const WCHAR* name;
};
// Tabs run 0 to 10 and then 50, with no numbers in between.
constexpr TabName kTabNames[] = {
    {0, u"Display File Format Tab"},      {1, u"Display Filename Generation Tab"},
    {2, u"Display Start Application Tab"}, {3, u"Display Watermark Tab"},
    {4, u"Display Annotation Tab"},       {5, u"Display Bates Tab"},
    {6, u"Display Profile Manager Tab"},  {7, u"Display Redirect Printing Tab"},
    {8, u"Display Barcode Tab"},          {9, u"Display OCR Tab"},
    {10, u"Display Text Output Tab"},     {50, u"Display Custom Tab"},
};

}  // namespace

// The first matching entry's name, or an empty name for a number not in the table, such as 11.
LPCWSTR UiTabSwitchName(int tab) {
  for (const auto& t : kTabNames) {
    if (t.tab == tab) return t.name;
  }
  return u"";
}

BOOL REG_IsUiSwitchOn(const QuorvaneDEVMODE* devmode, LPCWSTR valueName) {
  // A NULL name gives FALSE, while a NULL record gives TRUE below.
  if (!valueName) return FALSE;
  // Without a record neither the user's value nor the printer's data file can be found: the
  // switch keeps the default that a missing value has.
  if (!devmode) return TRUE;
  return Guarded<BOOL>(TRUE, [&]() -> BOOL {
    DWORD value = 1;
    // Order: the user's DWORD under the UI tabs section first, then the data file's INI value,
    // then 1.
    if (!ReadSettingDword(devmode, kMakerKey, QV_SEC_UITABS, valueName, &value)) {
      // Not set for this user: the printer-wide default of the driver's data file.
      WCHAR dataFile[kSettingsPathChars] = {};
      // Starts again at 1, so the switch is on when no data file is found for the record.
      value = 1;
      if (GetDataFileForDevMode(devmode, dataFile))
        value = static_cast<DWORD>(
            GetPrivateProfileIntW(u"UI Tabs Settings", valueName, 1, dataFile));
    }
    // Only exactly 1 counts as on: a stored 2, or a data file value of 2, gives FALSE.
    return value == 1 ? TRUE : FALSE;
  });
}

BOOL REG_IsUiTabVisible(const QuorvaneDEVMODE* devmode, int tab) {
  // A tab outside kTabNames is looked up with an empty value name.
  return REG_IsUiSwitchOn(devmode, UiTabSwitchName(tab));
}

// ---- ANSI texts ----

LPWSTR AnsiToWide(LPCSTR text, LPWSTR wide, int capacity) {
  // capacity counts WCHARs, not bytes.
  if (!text || !wide || capacity <= 0) return nullptr;
  // With a length of -1 the terminator is converted too; MultiByteToWideChar gives 0 when the text
  // does not fit, and then nullptr comes back.
  if (MultiByteToWideChar(CP_ACP, 0, text, -1, wide, capacity) == 0) return nullptr;
  return wide;
}

// ---- The messaging id follows the Windows session ----

BOOL ApplyWindowsSessionID(QuorvaneDEVMODE* devmode) {
  if (!devmode) return FALSE;
  // The interface id is changed only when the messaging setting asks for the Windows session;
  // otherwise the record is left as it is.
  if (REG_GetMessagingUseWindowsSessionId(devmode)) {
    DWORD session = 0;
    // A failed lookup uses session 0.
    if (!ProcessIdToSessionId(GetCurrentProcessId(), &session)) session = 0;
    // Stores the id in the record's session id as well.
    REG_SetMessagingInterfaceId(devmode, session);
  }
  // TRUE for any non-NULL record, whatever the session lookup or REG_SetMessagingInterfaceId gave.
  return TRUE;
}
