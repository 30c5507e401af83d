// FTP connections and the outside uploaders' values as INI text, through the serialiser's
// writer callbacks.
#include <iterator>

#include <settings/printer_key.h>
#include <settings/upload_settings.h>

#include "accessors/family_shapes.h"
#include "store/store_internal.h"

using namespace qvsettings;

namespace {

// Texts are exported from a 1024-byte buffer: at most 511 characters and the terminator.
constexpr DWORD kExportTextBytes = 1024;
// Registry texts handed over whole: at most 2047 bytes in a cleared 2048-byte buffer.
constexpr DWORD kExportRegistryBytes = 2047;

// Picks the getter that reads a row and the callback that writes it: texts and passwords go
// through writeText, numbers and switches through writeNumber.
enum class Kind { Text, Number, Switch, Password };
struct ExportRow {
  // The key written in the INI section; value is the name read from the connection's stored
  // section.
  const WCHAR* iniKey;
  const WCHAR* value;
  Kind kind;
  int start;  // numbers and switches: the number written when the value is missing
  const WCHAR* encodedKey;  // passwords: where the encoded form goes
};

// In the order of the INI section.
constexpr ExportRow kExportRows[] = {
    {u"FTP Connection Name", u"Connection Name", Kind::Text, 0, nullptr},
    {u"FTP Security Mode", u"Security Mode", Kind::Number, 0, nullptr},
    {u"FTP Server Address", u"Server Address", Kind::Text, 0, nullptr},
    {u"FTP Port", u"Port", Kind::Number, 0, nullptr},
    {u"FTP Login Name", u"Login Name", Kind::Text, 0, nullptr},
    {u"FTP Password", u"Password", Kind::Password, 0, u"FTP Encoded Password"},
    {u"FTP Remote Directory", u"Remote Directory", Kind::Text, 0, nullptr},
    {u"FTP Is Passive", u"Is Passive", Kind::Switch, 0, nullptr},
    {u"FTP Proxy Server Address", u"Proxy Server Address", Kind::Text, 0, nullptr},
    {u"FTP Proxy Port", u"Proxy Port", Kind::Number, 0, nullptr},
    {u"FTP Proxy User Name", u"Proxy User Name", Kind::Text, 0, nullptr},
    {u"FTP Proxy User Password", u"Proxy User Password", Kind::Password, 0,
     u"FTP Proxy User Encoded Password"},
    {u"FTP Proxy Type", u"Proxy Type", Kind::Number, 0, nullptr},
    {u"FTP Proxy Authentication", u"Proxy Authentication", Kind::Number, 0, nullptr},
    {u"FTP Proxy Domain", u"Proxy Domain", Kind::Text, 0, nullptr},
    {u"FTP Trusted Certificate", u"Trusted Certificate", Kind::Number, 0, nullptr},
    {u"FTP Transfer Method", u"Transfer Method", Kind::Number, 0, nullptr},
    {u"FTP Action on Existing Files", u"Action on Existing Files", Kind::Number, 0, nullptr},
    {u"FTP Logging", u"Logging", Kind::Switch, 0, nullptr},
    {u"FTP Show Success", u"Show Success", Kind::Switch, 0, nullptr},
    {u"FTP Show Error", u"Show Error", Kind::Switch, 0, nullptr},
    {u"FTP Upload Document", u"Upload Document", Kind::Switch, 1, nullptr},
    {u"FTP Upload Text", u"Upload Text", Kind::Switch, 0, nullptr},
    {u"FTP Upload OCR", u"Upload OCR", Kind::Switch, 0, nullptr},
    {u"FTP Logfile", u"Logfile", Kind::Text, 0, nullptr},
};

}  // namespace

// connection picks the stored connection to read and sectionNumber only names the INI section, so
// stored connection 4 can be written out as "FTP Connection 1".
BOOL ExportFtpConnection(const QuorvaneDEVMODE* devmode, SettingsWriter* writer, int connection,
                         int sectionNumber, SettingsWriteTextCallback writeText,
                         SettingsWriteNumberCallback writeNumber) {
  // Missing callbacks are refused before any value is read or written.
  if (!writeText || !writeNumber) return FALSE;
  return Guarded<BOOL>(FALSE, [&]() -> BOOL {
    const std::u16string iniSection = u"FTP Connection " + FormatDecimal(sectionNumber);
    const std::u16string section = FtpConnectionSection(connection);
    // Keys are written in the order of kExportRows, each one whether or not its value is stored.
    for (const auto& row : kExportRows) {
      switch (row.kind) {
        case Kind::Text: {
          WCHAR text[kExportTextBytes / sizeof(WCHAR)] = {};
          DWORD size = sizeof text;
          // The buffer holds 512 WCHARs; a text that is missing or does not fit is written as an
          // empty text, so the key still appears.
          if (!GetText(devmode, section.c_str(), row.value, text, &size)) text[0] = 0;
          writeText(iniSection.c_str(), row.iniKey, text, writer);
          break;
        }
        case Kind::Number: {
          int value = row.start;
          // GetFoundNumber stores 0 before it reads, so without this reset a missing value would
          // be exported as 0 rather than row.start.
          if (!GetFoundNumber(devmode, section.c_str(), row.value, &value)) value = row.start;
          writeNumber(iniSection.c_str(), row.iniKey, value, writer);
          break;
        }
        case Kind::Switch: {
          BOOL on = row.start;
          if (!GetSwitchOut(devmode, section.c_str(), row.value, row.start, &on)) on = row.start;
          // Switches go out as numbers, 1 for on and 0 for off.
          writeNumber(iniSection.c_str(), row.iniKey, on ? 1 : 0, writer);
          break;
        }
        case Kind::Password: {
          // Exported files never hold a password in clear: only its encoded form.
          WCHAR clear[kMaxStoredPasswordChars + 1] = {};
          DWORD size = sizeof clear;
          std::u16string encoded;
          if (GetStoredPasswordAt(devmode, section.c_str(), row.value, clear, &size)) {
            // The clear password is read and then encoded again, so the exported form is the one
            // EncodeStoredPasswordText makes.
            if (auto e = EncodeStoredPasswordText(clear)) encoded = *e;
          }
          // The plain key is always written with an empty text, beside the encoded key.
          writeText(iniSection.c_str(), row.iniKey, u"", writer);
          writeText(iniSection.c_str(), row.encodedKey, encoded.c_str(), writer);
          break;
        }
      }
    }
    // TRUE whatever the callbacks returned; their results are not checked here.
    return TRUE;
  });
}

BOOL ExportRegistryString(const QuorvaneDEVMODE* devmode, LPCWSTR base, LPCWSTR section,
                          LPCWSTR valueName, SettingsWriter* writer, LPCWSTR iniSection,
                          LPCWSTR iniKey, SettingsWriteTextCallback writeText) {
  if (!writeText) return FALSE;
  return Guarded<BOOL>(FALSE, [&]() -> BOOL {
    WCHAR buffer[(kExportRegistryBytes + 1) / sizeof(WCHAR)] = {};
    // The read gets at most 2047 bytes, so the last byte of the 2048-byte cleared buffer stays
    // zero.
    DWORD size = kExportRegistryBytes;
    // Here base comes from the caller rather than kMakerKey; any NULL argument counts as a failed
    // read.
    const bool read = devmode && base && section && valueName &&
                      ReadSettingString(devmode, base, section, valueName, buffer, &size);
    // The value need not end in a terminator (an outside uploader writes it): only the bytes
    // read are the text, cut at the first terminator.
    std::u16string text;
    if (read) {
      text.assign(buffer, size / sizeof(WCHAR));
      text.resize(View(text.c_str()).size());
    }
    // A failed read hands the callback a NULL text; the result is the callback's own.
    return writeText(iniSection, iniKey, read ? text.c_str() : nullptr, writer) != 0 ? TRUE : FALSE;
  });
}

// A stored DWORD goes out through writeNumber as an int, so 4294967295 is written as -1; a missing
// value or NULL argument goes through writeText with a NULL text, and the result is that
// callback's.
BOOL ExportRegistryDword(const QuorvaneDEVMODE* devmode, LPCWSTR base, LPCWSTR section,
                         LPCWSTR valueName, SettingsWriter* writer, LPCWSTR iniSection,
                         LPCWSTR iniKey, SettingsWriteTextCallback writeText,
                         SettingsWriteNumberCallback writeNumber) {
  if (!writeText || !writeNumber) return FALSE;
  return Guarded<BOOL>(FALSE, [&]() -> BOOL {
    DWORD value = 0;
    if (devmode && base && section && valueName &&
        ReadSettingDword(devmode, base, section, valueName, &value))
      return writeNumber(iniSection, iniKey, static_cast<int>(value), writer) != 0 ? TRUE : FALSE;
    return writeText(iniSection, iniKey, nullptr, writer) != 0 ? TRUE : FALSE;
  });
}
