// The post-print, e-mail, SharePoint, FTP and uploader accessors: thin functions over the rows
// of upload_rows.h, the FTP connection list, and the values whose rules go beyond their kind.
#include <climits>
#include <cstring>

#include <settings/devmode.h>
#include <settings/passwords.h>
#include <settings/printer_key.h>
#include <settings/upload_settings.h>
#include <win/layer.h>

#include "accessors/family_shapes.h"
#include "accessors/upload_rows.h"
#include "store/store_internal.h"

using namespace qvsettings;

// Expands one text row into its pair: the getter hands buffer and size straight to GetText, and
// the setter passes the row's limit L to SetText, so the SharePoint rows stop at 259 characters
// while the rows with 0 take text of any length.
#define QV_T_ACCESSORS(N, S, V, L)                                                \
  BOOL REG_Get##N(const QuorvaneDEVMODE* devmode, LPWSTR buffer, DWORD* size) {  \
    return GetText(devmode, S, V, buffer, size);                                 \
  }                                                                              \
  BOOL REG_Set##N(const QuorvaneDEVMODE* devmode, LPCWSTR text) {                \
    return SetText(devmode, S, V, text, L);                                      \
  }
// Same pair as the text rows except that the getter goes through GetTextNoQuery, so these four
// names cannot be asked for their size with a NULL buffer; their setters share SetText and its
// limit argument.
#define QV_T0_ACCESSORS(N, S, V, L)                                               \
  BOOL REG_Get##N(const QuorvaneDEVMODE* devmode, LPWSTR buffer, DWORD* size) {  \
    return GetTextNoQuery(devmode, S, V, buffer, size);                          \
  }                                                                              \
  BOOL REG_Set##N(const QuorvaneDEVMODE* devmode, LPCWSTR text) {                \
    return SetText(devmode, S, V, text, L);                                      \
  }
// The getter builds a SwitchRow whose first field is the row name made into text by #N, so
// PostPrintSendInEmail gives "PostPrintSendInEmail"; the rule R reaches both reader and writer, so
// a row's YesForOne or YesForNonZero choice decides which flags write "Yes".
#define QV_S_ACCESSORS(N, S, V, R)                                    \
  BOOL REG_Get##N(const QuorvaneDEVMODE* devmode) {                  \
    return GetSwitch(devmode, SwitchRow{#N, S, V, R});               \
  }                                                                  \
  BOOL REG_Set##N(const QuorvaneDEVMODE* devmode, BOOL flag) {       \
    return SetSwitchAt(devmode, S, V, R, flag);                      \
  }
// Unlike the returned switches, the reader is given the row's default D rather than its rule and
// delivers the switch through the out-parameter; the rule R is used only when writing.
#define QV_SPLUS_ACCESSORS(N, S, V, R, D)                             \
  BOOL REG_Get##N(const QuorvaneDEVMODE* devmode, BOOL* value) {     \
    return GetSwitchOut(devmode, S, V, D, value);                    \
  }                                                                  \
  BOOL REG_Set##N(const QuorvaneDEVMODE* devmode, BOOL flag) {       \
    return SetSwitchAt(devmode, S, V, R, flag);                      \
  }
// The getter returns the number itself rather than a success flag and passes the row's default D;
// the setter hands the row's LO and HI bounds to SetNumberAt, which for FtpSelectedConnection are
// 0 and kAnyValue.
#define QV_NR_ACCESSORS(N, S, V, D, LO, HI)                           \
  int REG_Get##N(const QuorvaneDEVMODE* devmode) {                   \
    return GetReturnedNumber(devmode, S, V, D);                      \
  }                                                                  \
  BOOL REG_Set##N(const QuorvaneDEVMODE* devmode, int value) {       \
    return SetNumberAt(devmode, S, V, value, LO, HI);                \
  }
// Both directions go through the stored-password helpers with the row's section and value name;
// unlike the text rows, no length limit is passed.
#define QV_PW_ACCESSORS(N, S, V)                                                  \
  BOOL REG_Get##N(const QuorvaneDEVMODE* devmode, LPWSTR buffer, DWORD* size) {  \
    return GetStoredPasswordAt(devmode, S, V, buffer, size);                     \
  }                                                                              \
  BOOL REG_Set##N(const QuorvaneDEVMODE* devmode, LPCWSTR password) {            \
    return SetStoredPasswordAt(devmode, S, V, password);                         \
  }

// Each expansion defines a getter and a setter per row, so a row name may appear in only one
// table: the same name twice gives two definitions of REG_Get<Name> and the build fails.
QV_UPLOAD_TEXT_SETTINGS(QV_T_ACCESSORS)
QV_UPLOAD_TEXT0_SETTINGS(QV_T0_ACCESSORS)
QV_UPLOAD_SWITCH_SETTINGS(QV_S_ACCESSORS)
QV_UPLOAD_SWITCH_OUT_SETTINGS(QV_SPLUS_ACCESSORS)
QV_UPLOAD_RETURNED_NUMBER_SETTINGS(QV_NR_ACCESSORS)
QV_UPLOAD_STORED_PASSWORD_SETTINGS(QV_PW_ACCESSORS)

// ---- One FTP connection: the connection number follows the record ----
// Connections are numbered from 1; 0 is the "no connection" of the list operations, so a number
// below 1 names nothing and is never created.

#define QV_FTP_T_ACCESSORS(N, V)                                                              \
  BOOL REG_Get##N(const QuorvaneDEVMODE* devmode, int connection, LPWSTR buffer, DWORD* size) { \
    if (connection < 1) return FALSE;                                                       \
    return Guarded<BOOL>(FALSE, [&] {                                                       \
      return GetText(devmode, FtpConnectionSection(connection).c_str(), V, buffer, size);   \
    });                                                                                     \
  }                                                                                         \
  BOOL REG_Set##N(const QuorvaneDEVMODE* devmode, int connection, LPCWSTR text) {           \
    if (connection < 1) return FALSE;                                                       \
    return Guarded<BOOL>(FALSE, [&] {                                                       \
      return SetText(devmode, FtpConnectionSection(connection).c_str(), V, text, 0);        \
    });                                                                                     \
  }
#define QV_FTP_N_ACCESSORS(N, V)                                                      \
  BOOL REG_Get##N(const QuorvaneDEVMODE* devmode, int connection, int* value) {      \
    if (connection < 1) return FALSE;                                               \
    return Guarded<BOOL>(FALSE, [&] {                                               \
      return GetFoundNumber(devmode, FtpConnectionSection(connection).c_str(), V, value); \
    });                                                                             \
  }                                                                                 \
  BOOL REG_Set##N(const QuorvaneDEVMODE* devmode, int connection, int value) {       \
    if (connection < 1) return FALSE;                                               \
    return Guarded<BOOL>(FALSE, [&] {                                               \
      return SetNumberAt(devmode, FtpConnectionSection(connection).c_str(), V, value, 0, \
                         kAnyValue);                                                \
    });                                                                             \
  }
#define QV_FTP_S_ACCESSORS(N, V, R, D)                                                 \
  BOOL REG_Get##N(const QuorvaneDEVMODE* devmode, int connection, BOOL* value) {      \
    if (connection < 1) return FALSE;                                                \
    return Guarded<BOOL>(FALSE, [&] {                                                \
      return GetSwitchOut(devmode, FtpConnectionSection(connection).c_str(), V, D, value); \
    });                                                                              \
  }                                                                                  \
  BOOL REG_Set##N(const QuorvaneDEVMODE* devmode, int connection, BOOL flag) {        \
    if (connection < 1) return FALSE;                                                \
    return Guarded<BOOL>(FALSE, [&] {                                                \
      return SetSwitchAt(devmode, FtpConnectionSection(connection).c_str(), V, R, flag); \
    });                                                                              \
  }
#define QV_FTP_PW_ACCESSORS(N, V)                                                               \
  BOOL REG_Get##N(const QuorvaneDEVMODE* devmode, int connection, LPWSTR buffer, DWORD* size) { \
    if (connection < 1) return FALSE;                                                         \
    return Guarded<BOOL>(FALSE, [&] {                                                         \
      return GetStoredPasswordAt(devmode, FtpConnectionSection(connection).c_str(), V, buffer, \
                                 size);                                                       \
    });                                                                                       \
  }                                                                                           \
  BOOL REG_Set##N(const QuorvaneDEVMODE* devmode, int connection, LPCWSTR password) {         \
    if (connection < 1) return FALSE;                                                         \
    return Guarded<BOOL>(FALSE, [&] {                                                         \
      return SetStoredPasswordAt(devmode, FtpConnectionSection(connection).c_str(), V,        \
                                 password);                                                   \
    });                                                                                       \
  }

QV_FTP_TEXT_VALUES(QV_FTP_T_ACCESSORS)
QV_FTP_NUMBER_VALUES(QV_FTP_N_ACCESSORS)
QV_FTP_SWITCH_VALUES(QV_FTP_S_ACCESSORS)
QV_FTP_PASSWORD_VALUES(QV_FTP_PW_ACCESSORS)

BOOL REG_GetFtpConnectionValue(const QuorvaneDEVMODE* devmode, int connection,
                               LPCWSTR valueName, LPWSTR buffer, DWORD* size) {
  // Reads any value of one connection by name, for values without a row of their own; a NULL name
  // and a number below 1 are refused before the section is built, and Guarded is given the same
  // FALSE those checks return.
  if (!valueName || connection < 1) return FALSE;
  return Guarded<BOOL>(FALSE, [&] {
    // The std::u16string from FtpConnectionSection is a temporary that lives to the end of this
    // full expression, so its c_str pointer stays valid during GetText; keeping that pointer past
    // this statement would leave it dangling.
    return GetText(devmode, FtpConnectionSection(connection).c_str(), valueName, buffer, size);
  });
}

// Writing counterpart of REG_GetFtpConnectionValue, with the same refusals of a NULL name and a
// number below 1.
BOOL REG_SetFtpConnectionValue(const QuorvaneDEVMODE* devmode, int connection,
                               LPCWSTR valueName, LPCWSTR text) {
  if (!valueName || connection < 1) return FALSE;
  return Guarded<BOOL>(FALSE, [&] {
    // Limit 0 is the no-limit of the text rows, so text of any length is handed on to SetText.
    return SetText(devmode, FtpConnectionSection(connection).c_str(), valueName, text, 0);
  });
}

// ---- The FTP connection list ----

namespace {

// The "FTP Settings" key of the record's printer, opened for reading; empty when missing.
RegKey OpenFtpSettings(const QuorvaneDEVMODE* devmode, REGSAM access) {
  // The key stays empty when the section cannot be resolved, and the result of OpenKey is not
  // looked at: callers test the key itself, so both failures look like a missing FTP section.
  RegKey key;
  auto section = ResolveSection(devmode, HKEY_CURRENT_USER, kMakerKey, QV_SEC_FTP);
  if (section) OpenKey(HKEY_CURRENT_USER, section->path, access, key);
  return key;
}

// A connection's key name: at most a path's length.
constexpr DWORD kConnectionNameChars = kSettingsPathChars;

}  // namespace

int REG_GetFtpConnectionCount(const QuorvaneDEVMODE* devmode) {
  if (!devmode) return 0;
  return Guarded<int>(0, [&] {
    RegKey key = OpenFtpSettings(devmode, KEY_READ);
    if (!key) return 0;
    DWORD subKeys = 0;
    // Only the sub key count is asked for, and every sub key counts whatever its name, so with
    // keys 1 and 3 the count is 2 even though the highest number is 3.
    if (RegQueryInfoKeyW(key.get(), nullptr, nullptr, nullptr, &subKeys, nullptr, nullptr,
                         nullptr, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS)
      return 0;
    return static_cast<int>(subKeys);
  });
}

int REG_GetFtpConnectionId(const QuorvaneDEVMODE* devmode, int position) {
  // A negative position is refused before the cast to DWORD at the enumeration, where it would
  // become a huge index.
  if (!devmode || position < 0) return 0;
  return Guarded<int>(0, [&] {
    RegKey key = OpenFtpSettings(devmode, KEY_READ);
    if (!key) return 0;
    WCHAR name[kConnectionNameChars + 1] = {};
    // chars is in characters and includes room for the terminator, matching the buffer of
    // kConnectionNameChars + 1; a longer key name makes the enumeration fail and the answer is 0.
    DWORD chars = kConnectionNameChars + 1;
    // Positions run from 0 to count - 1; past the end the call fails and 0 comes back, the same 0
    // that means no connection. With keys 1 and 3, positions 0 and 1 give those two numbers in the
    // order the registry enumerates them.
    if (RegEnumKeyExW(key.get(), static_cast<DWORD>(position), name, &chars, nullptr, nullptr,
                      nullptr, nullptr) != ERROR_SUCCESS)
      return 0;
    return static_cast<int>(ParseDecimal(View(name)));
  });
}

int REG_FindFtpConnection(const QuorvaneDEVMODE* devmode, LPCWSTR name) {
  if (!devmode || !name) return 0;
  return Guarded<int>(0, [&] {
    // The count and each id are fetched anew, so every position reopens the FTP key; adding or
    // deleting a connection during the scan changes what the positions name.
    const int count = REG_GetFtpConnectionCount(devmode);
    for (int position = 0; position < count; ++position) {
      const int id = REG_GetFtpConnectionId(devmode, position);
      // A missing name, or one longer than the read buffer, compares as the empty text.
      WCHAR stored[kSettingsPathChars] = {};
      // size is passed as the byte size of the whole array.
      DWORD size = sizeof stored;
      if (!REG_GetFtpConnectionName(devmode, id, stored, &size)) stored[0] = 0;
      // Matching ignores case and returns the first hit in enumeration order, so two connections
      // with the same name give the earlier one, and searching for an empty name finds the first
      // connection that has no name.
      if (winlayer::EqualNoCase(View(stored), View(name))) return id;
    }
    return 0;
  });
}

int REG_AddFtpConnection(const QuorvaneDEVMODE* devmode, LPCWSTR name) {
  if (!devmode || !name) return 0;
  return Guarded<int>(0, [&] {
    auto section = ResolveSection(devmode, HKEY_CURRENT_USER, kMakerKey, QV_SEC_FTP);
    if (!section) return 0;
    int number = 0;
    {
      RegKey settings;
      // CreateKey makes the FTP Settings key if it is missing, with the section's options, so the
      // first connection of a printer can be added; only read and sub key creation rights are
      // asked for.
      if (CreateKey(HKEY_CURRENT_USER, section->path, section->options,
                    KEY_READ | KEY_CREATE_SUB_KEY, settings) != ERROR_SUCCESS)
        return 0;
      // The lowest number without a key: gaps left by deleted connections are reused first.
      for (int n = 1; n < INT_MAX; ++n) {
        RegKey probe;
        // Any failure to open a number's key marks that number free. With keys 1, 2 and 4, the
        // probes open 1 and 2, fail on 3, and the new connection gets 3.
        if (OpenKey(settings.get(), FormatDecimal(n), KEY_QUERY_VALUE, probe) != ERROR_SUCCESS) {
          number = n;
          break;
        }
      }
    }
    // number stays 0 only if every number below INT_MAX was taken. The settings handle is closed
    // at the end of the block above, before the name is written; the name is not compared with
    // existing ones, so two connections may share a name.
    if (number == 0 || !REG_SetFtpConnectionName(devmode, number, name)) return 0;
    return number;
  });
}

BOOL REG_DeleteFtpConnection(const QuorvaneDEVMODE* devmode, int connection) {
  // Connection 0 and negative numbers are refused, matching the numbering from 1.
  if (!devmode || connection <= 0) return FALSE;
  return Guarded<BOOL>(FALSE, [&]() -> BOOL {
    auto section = ResolveSection(devmode, HKEY_CURRENT_USER, kMakerKey, QV_SEC_FTP);
    if (!section) return FALSE;
    RegKey settings;
    if (OpenKey(HKEY_CURRENT_USER, section->path, KEY_READ | KEY_SET_VALUE | KEY_CREATE_SUB_KEY,
                settings) != ERROR_SUCCESS)
      return FALSE;
    RegKey probe;
    const std::u16string name = FormatDecimal(connection);
    // An absent number gives FALSE here rather than whatever the tree deletion would report.
    if (OpenKey(settings.get(), name, KEY_QUERY_VALUE, probe) != ERROR_SUCCESS) return FALSE;
    // Assigning an empty RegKey closes the probe handle before the tree is deleted, so this code
    // holds no handle on the key it removes.
    probe = RegKey();
    // The whole sub key goes with all its values, leaving a gap in the numbers that
    // REG_AddFtpConnection fills first.
    return DeleteRegistryTree(HKEY_CURRENT_USER, (section->path + u"\\" + name).c_str()) ==
                   ERROR_SUCCESS
               ? TRUE
               : FALSE;
  });
}

// ---- E-mail values beyond their kind ----

namespace {
// The SMTP password's work buffer: two digits a character and the terminator.
constexpr DWORD kSmtpPasswordChars = 162;
// 325 is 162 × 2 + 1: room for the longest accepted password as hexadecimal digits, plus the
// terminator.
constexpr DWORD kSmtpWorkChars = 325;
}  // namespace

BOOL REG_GetEmailSenderClient(const QuorvaneDEVMODE* devmode) {
  if (!devmode) return FALSE;
  return Guarded<BOOL>(FALSE, [&]() -> BOOL {
    auto text = ReadShortSetting(devmode, QV_SEC_EMAIL, u"Sender Client");
    // Only the exact text "1" counts as on: "01", "true", a missing value and a NULL record all
    // give FALSE.
    return text && *text == u"1" ? TRUE : FALSE;
  });
}

BOOL REG_SetEmailSenderClient(const QuorvaneDEVMODE* devmode, int value) {
  // Only 0 and 1 pass the range check.
  return SetNumberAt(devmode, QV_SEC_EMAIL, u"Sender Client", value, 0, 1);
}

BOOL REG_GetEmailDisplayErrorMessage(const QuorvaneDEVMODE* devmode) {
  if (!devmode) return TRUE;
  return Guarded<BOOL>(TRUE, [&]() -> BOOL {
    auto text = ReadShortSetting(devmode, QV_SEC_EMAIL, u"Display Error Message");
    // The default is on: only "no" in any case turns it off, so "No" or "NO" gives FALSE while
    // "false", "0", a missing value and a NULL record give TRUE.
    return text && winlayer::EqualNoCase(*text, u"no") ? FALSE : TRUE;
  });
}

BOOL REG_SetEmailDisplayErrorMessage(const QuorvaneDEVMODE* devmode, BOOL flag) {
  // Written with YesForNonZero, so any nonzero flag stores "Yes", which the getter reads as on
  // because it is not "no".
  return SetSwitchAt(devmode, QV_SEC_EMAIL, u"Display Error Message", YesForNonZero, flag);
}

BOOL REG_SetEmailPostwellData(const QuorvaneDEVMODE* devmode, const BYTE* data, DWORD size) {
  if (!devmode) return FALSE;
  // Stores the bytes as given under Postwell Data; this file defines no reader for the value.
  return WriteSettingBinary(devmode, kMakerKey, QV_SEC_EMAIL, u"Postwell Data", data, size);
}

BOOL REG_SetEmailSmtpPassword(const QuorvaneDEVMODE* devmode, LPCWSTR password) {
  // The length is checked before encoding so that the hexadecimal form fits kSmtpWorkChars: a
  // 162-character password needs 324 digits plus the terminator.
  if (!devmode || !password || winlayer::Length(password) > kSmtpPasswordChars) return FALSE;
  return Guarded<BOOL>(FALSE, [&]() -> BOOL {
    WCHAR work[kSmtpWorkChars] = {};
    // Refuses characters that the hexadecimal form cannot carry back.
    if (!EncodeHexText(password, work, kSmtpWorkChars)) return FALSE;
    // The stored value is the hexadecimal text in work, never the password as passed in.
    return WriteSettingString(devmode, kMakerKey, QV_SEC_EMAIL, u"SMTP Password", work);
  });
}

BOOL REG_GetEmailSmtpPassword(const QuorvaneDEVMODE* devmode, LPWSTR buffer, DWORD* size) {
  return Guarded<BOOL>(FALSE, [&]() -> BOOL {
    if (!devmode || !size) return FALSE;
    DWORD type = 0;
    std::vector<BYTE> data;
    if (ReadSettingValue(devmode, QV_SEC_EMAIL, u"SMTP Password", type, data) != ERROR_SUCCESS)
      return FALSE;
    std::u16string encoded = TextFromBytes(data);
    // An encoded text of 325 characters or more is longer than the setter ever writes and is
    // refused.
    if (encoded.size() >= kSmtpWorkChars) return FALSE;
    // Bytes needed for the decoded text and its terminator, half the digits plus one: a stored
    // text of 6 digits gives 3 + 1 = 4 characters, 8 bytes.
    const DWORD needed = static_cast<DWORD>((encoded.size() / 2 + 1) * sizeof(WCHAR));
    // A NULL buffer or one too small only reports the needed size, so a caller can ask first and
    // call again with a large enough buffer.
    if (!buffer || *size < needed) {
      *size = needed;
      return FALSE;
    }
    // The decoder's capacity is in characters: *size bytes divided by the size of a WCHAR.
    if (!DecodeHexText(encoded.c_str(), buffer, *size / sizeof(WCHAR))) return FALSE;
    *size = needed - sizeof(WCHAR);
    // By here *size holds the bytes of the decoded text without its terminator, 6 in the example
    // above.
    return TRUE;
  });
}

// ---- The outside uploaders' own sections ----

namespace {

// The uploader sections use the same %s pattern as the QV_SEC_ sections and sit beside Post Print
// Settings rather than under it.
constexpr const WCHAR* kHttpSection = u"%s\\HTTP Uploader Utility";
constexpr const WCHAR* kDatabaseSection = u"%s\\Upload to Database Settings";
constexpr const WCHAR* kMFilesSection = u"%s\\Upload to M-Files";
// The database and M-Files sections both keep their copy of the record under this one value name,
// each in its own section.
constexpr const WCHAR* kTempDevmode = u"TempDevmode";

BOOL IsTrueText(const QuorvaneDEVMODE* devmode, const WCHAR* section, const WCHAR* value) {
  if (!devmode) return FALSE;
  return Guarded<BOOL>(FALSE, [&]() -> BOOL {
    auto text = ReadShortSetting(devmode, section, value);
    // Only "true" in any case counts as on; "1", "yes" and a missing value give FALSE.
    return text && winlayer::EqualNoCase(*text, u"true") ? TRUE : FALSE;
  });
}

BOOL WriteTempDevmode(const QuorvaneDEVMODE* devmode, const WCHAR* section) {
  if (!devmode) return FALSE;
  // Exactly sizeof(QuorvaneDEVMODE) bytes from the record are stored, the size ReadTempDevmode
  // later insists on.
  return WriteSettingBinary(devmode, kMakerKey, section, kTempDevmode, devmode,
                            sizeof(QuorvaneDEVMODE));
}

BOOL ReadTempDevmode(QuorvaneDEVMODE* devmode, const WCHAR* section) {
  if (!devmode) return FALSE;
  return Guarded<BOOL>(FALSE, [&]() -> BOOL {
    DWORD type = 0;
    std::vector<BYTE> data;
    // The incoming record first serves to find the section and is then overwritten, so a caller
    // must pass a record of the printer whose stored copy it wants.
    if (ReadSettingValue(devmode, section, kTempDevmode, type, data) != ERROR_SUCCESS)
      return FALSE;
    // Only a whole record is taken: a shorter value would leave the rest of the old one.
    if (data.size() != sizeof(QuorvaneDEVMODE)) return FALSE;
    // On success the whole record is replaced; every failure above returns before this copy and
    // leaves it untouched.
    std::memcpy(devmode, data.data(), data.size());
    return TRUE;
  });
}

}  // namespace

// The silent flags of the three uploaders read through IsTrueText, so each is off unless its text
// is "true".
BOOL REG_GetHttpSilentMode(const QuorvaneDEVMODE* devmode) {
  return IsTrueText(devmode, kHttpSection, u"Silent Mode");
}
BOOL REG_GetDatabaseSilent(const QuorvaneDEVMODE* devmode) {
  return IsTrueText(devmode, kDatabaseSection, u"Silent");
}
BOOL REG_GetMFilesSilent(const QuorvaneDEVMODE* devmode) {
  return IsTrueText(devmode, kMFilesSection, u"Silent");
}
// A setter copies the current record into the uploader's section; the matching getter restores it,
// and after the delete that getter returns FALSE.
BOOL REG_SetDatabaseTempDevmode(const QuorvaneDEVMODE* devmode) {
  return WriteTempDevmode(devmode, kDatabaseSection);
}
BOOL REG_SetMFilesTempDevmode(const QuorvaneDEVMODE* devmode) {
  return WriteTempDevmode(devmode, kMFilesSection);
}
BOOL REG_GetDatabaseTempDevmode(QuorvaneDEVMODE* devmode) {
  return ReadTempDevmode(devmode, kDatabaseSection);
}
BOOL REG_GetMFilesTempDevmode(QuorvaneDEVMODE* devmode) {
  return ReadTempDevmode(devmode, kMFilesSection);
}
// Deleting takes the record only to find the section; the const pointer means the record itself is
// not changed.
BOOL REG_DeleteDatabaseTempDevmode(const QuorvaneDEVMODE* devmode) {
  return DeleteSettingValue(devmode, kMakerKey, kDatabaseSection, kTempDevmode);
}
BOOL REG_DeleteMFilesTempDevmode(const QuorvaneDEVMODE* devmode) {
  return DeleteSettingValue(devmode, kMakerKey, kMFilesSection, kTempDevmode);
}
