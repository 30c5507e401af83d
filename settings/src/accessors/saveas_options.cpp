// The Save As option accessors over the remembered defaults and the per-job keys.
#include <climits>
#include <cstring>

#include <settings/devmode.h>
#include <settings/output_settings.h>
#include <settings/printer_key.h>
#include <settings/registry_settings.h>
#include <settings/saveas_options.h>
#include <win/layer.h>

#include "accessors/family_shapes.h"
#include "store/store_internal.h"

using namespace qvsettings;

namespace {

// Reads and writes Save As option values below the current user's registry hive, either in a
// shared "Default Settings" subkey or in a subkey named by a job's decimal id. Getters go through
// GetTextOption or GetIntOption, which build the value name, resolve the section under a base key
// and read one value. Setters always write below kMakerKey through WriteSettingString or
// WriteSettingDword. Job readers take their base from ReaderBase, which points a protected-mode
// client at the mirror under its SID. The GetJob* functions prefer a job's value when per-job
// options are enabled, else fall back to the printer-wide setting.
constexpr const WCHAR* kOptionsSection = u"%s\\Save As Option Settings";
constexpr const WCHAR* kDefaultsSection = u"%s\\Save As Option Settings\\Default Settings";
// Where a protected-mode process's writes to the user's keys land; filled with the user's SID
// and the maker key.
constexpr std::u16string_view kProtectedModeMirror =
    u"Software\\Microsoft\\Internet Explorer\\InternetRegistry\\REGISTRY\\USER\\";
// Bit of ClientFlags that ReaderBase tests to choose the protected-mode mirror as base.
constexpr DWORD kClientProtectedMode = 0x1;
// The prompt option is read as a short switch text.
constexpr DWORD kPromptReadBytes = 16;

// Job 42 gives "%s\\Save As Option Settings\\42"; the "%s" is left for ResolveSection. Job subkeys
// are digits only, so none can share a name with "Default Settings".
std::u16string JobSection(DWORD jobId) {
  return std::u16string(kOptionsSection) + u"\\" + FormatDecimal(jobId);
}

// The option's value name, with the index in place of its "%d".
std::optional<std::u16string> OptionName(LPCWSTR name, std::optional<int> index) {
  // A null name yields nullopt, and every caller then returns FALSE.
  if (!name) return std::nullopt;
  std::u16string text(View(name));
  if (index) {
    // Only the first "%d" is replaced: "Font %d" with index 3 becomes "Font 3". Without an index
    // the "%d" stays in the name as literal text, and a name with no "%d" ignores the index.
    auto at = text.find(u"%d");
    if (at != std::u16string::npos) text.replace(at, 2, FormatDecimal(*index));
  }
  return text;
}

bool IsPasswordOption(int number) {
  return number == kSaveAsTextUserPassword || number == kSaveAsTextOwnerPassword;
}

// A security identifier as text: "S-" and then digits and dashes only.
bool IsSidText(std::u16string_view sid) {
  // "S-" alone is refused by the size test; "S-1-5-21-7" passes because every character after "S-"
  // is a digit or dash.
  if (sid.size() < 3 || sid.substr(0, 2) != u"S-") return false;
  for (char16_t c : sid.substr(2)) {
    if (c != u'-' && (c < u'0' || c > u'9')) return false;
  }
  return true;
}

// The base below which the readers of a job's options look; nullopt when the record asks for
// the protected-mode mirror but carries no user SID. The SID comes with the application's
// record, so it may only name a user: any other text (a backslash in it would lead the read to
// another key) finds nothing.
std::optional<std::u16string> ReaderBase(const QuorvaneDEVMODE* devmode) {
  // Without the protected-mode bit the maker key is used unchanged and the SID is never looked at.
  if (!(devmode->ClientFlags & kClientProtectedMode)) return std::u16string(kMakerKey);
  // UserSid is a fixed array that need not be terminated, so the whole array is copied first and
  // then cut at the first NUL; an array with no NUL keeps every character.
  std::u16string sid(devmode->UserSid, std::size(devmode->UserSid));
  sid.resize(View(sid.c_str()).size());
  if (!IsSidText(sid)) return std::nullopt;
  // For example mirror + "S-1-5-21-7" + "\\" + kMakerKey.
  return std::u16string(kProtectedModeMirror) + sid + u"\\" + kMakerKey;
}

LONG ReadOption(const QuorvaneDEVMODE* devmode, const std::u16string& base,
                const std::u16string& section, const std::u16string& name, DWORD& type,
                std::vector<BYTE>& data) {
  auto key = ResolveSection(devmode, HKEY_CURRENT_USER, base.c_str(), section.c_str());
  // A section that cannot be resolved is reported as ERROR_INVALID_PARAMETER, so callers treat it
  // like any other failed read.
  if (!key) return ERROR_INVALID_PARAMETER;
  RegKey open;
  LONG rc = OpenKey(HKEY_CURRENT_USER, key->path, KEY_QUERY_VALUE, open);
  if (rc != ERROR_SUCCESS) return rc;
  return ReadValue(open.get(), name.c_str(), type, data);
}

BOOL GetTextOption(const QuorvaneDEVMODE* devmode, const std::optional<std::u16string>& base,
                   const std::u16string& section, int number, std::optional<int> index,
                   LPWSTR buffer, DWORD* size) {
  // FALSE is the fallback result handed to Guarded.
  return Guarded<BOOL>(FALSE, [&]() -> BOOL {
    auto name = OptionName(SaveAsOptionTextName(number), index);
    // A nullopt base, a protected-mode record without a valid SID, makes the read fail. A null
    // buffer is allowed here so that a caller can ask for the size.
    if (!name || !devmode || !size || !base) return FALSE;
    DWORD type = 0;
    std::vector<BYTE> data;
    if (ReadOption(devmode, *base, section, *name, type, data) != ERROR_SUCCESS) return FALSE;
    std::u16string text = TextFromBytes(data);
    // Passwords leave all sizing and copying to DecodeStoredPasswordToCaller, so the byte rules
    // below do not apply to them.
    if (IsPasswordOption(number)) return DecodeStoredPasswordToCaller(text, buffer, size);
    // Bytes including the terminator: a 5-character text needs (5 + 1) * 2 = 12.
    const DWORD needed = static_cast<DWORD>((text.size() + 1) * sizeof(WCHAR));
    // A null or short buffer gets the needed size back with FALSE, so a second call with that size
    // succeeds.
    if (!buffer || *size < needed) {
      *size = needed;
      return FALSE;
    }
    // Copies 6 characters for the 12-byte example; afterwards *size becomes 10, the length without
    // the terminator, one character less than the size reported on a short buffer.
    CopyTerminated(text, buffer, needed / sizeof(WCHAR));
    *size = needed - sizeof(WCHAR);
    return TRUE;
  });
}

BOOL SetTextOption(const QuorvaneDEVMODE* devmode, const std::u16string& section, int number,
                   std::optional<int> index, LPCWSTR text) {
  return Guarded<BOOL>(FALSE, [&]() -> BOOL {
    auto name = OptionName(SaveAsOptionTextName(number), index);
    if (!name || !devmode || !text) return FALSE;
    std::u16string stored(View(text));
    if (IsPasswordOption(number)) {
      // Encoding works on the caller's raw text; if it fails nothing is written.
      auto encoded = EncodeStoredPasswordText(text);
      if (!encoded) return FALSE;
      stored = *encoded;
    }
    // Writes always go below kMakerKey; from a protected-mode process such writes land in the
    // mirror that ReaderBase reads from.
    return WriteSettingString(devmode, kMakerKey, section.c_str(), name->c_str(), stored.c_str());
  });
}

BOOL GetIntOption(const QuorvaneDEVMODE* devmode, const std::optional<std::u16string>& base,
                  const std::u16string& section, int number, int* value) {
  return Guarded<BOOL>(FALSE, [&]() -> BOOL {
    auto name = OptionName(SaveAsOptionIntName(number), std::nullopt);
    if (!name || !devmode || !value || !base) return FALSE;
    DWORD type = 0;
    std::vector<BYTE> data;
    if (ReadOption(devmode, *base, section, *name, type, data) != ERROR_SUCCESS) return FALSE;
    // An option of another kind reads as absent.
    if (type != REG_DWORD || data.size() != sizeof(DWORD)) return FALSE;
    DWORD stored = 0;
    // memcpy avoids an unaligned read from the byte vector; the cast back to int turns a stored
    // 0xFFFFFFFF into -1.
    std::memcpy(&stored, data.data(), sizeof stored);
    *value = static_cast<int>(stored);
    return TRUE;
  });
}

BOOL SetIntOption(const QuorvaneDEVMODE* devmode, const std::u16string& section, int number,
                  int value) {
  return Guarded<BOOL>(FALSE, [&]() -> BOOL {
    auto name = OptionName(SaveAsOptionIntName(number), std::nullopt);
    if (!name || !devmode) return FALSE;
    // Negative values are kept as their bit pattern, -1 as 0xFFFFFFFF, so they read back unchanged
    // through GetIntOption.
    return WriteSettingDword(devmode, kMakerKey, section.c_str(), name->c_str(),
                             static_cast<DWORD>(value));
  });
}

// The job's integer option when the per-job flag is set and the job holds it.
std::optional<int> JobInt(const QuorvaneDEVMODE* devmode, DWORD jobId, int number) {
  // With the per-job flag off, a job's stored value is ignored and the caller takes its fallback.
  if (!DEVMODE_IsSaveAsOptionEnabled(devmode)) return std::nullopt;
  int value = 0;
  if (!REG_GetSaveAsJobInt(devmode, number, jobId, &value)) return std::nullopt;
  return value;
}

}  // namespace

// ---- Remembered defaults ----

BOOL REG_GetSaveAsDefaultText(const QuorvaneDEVMODE* devmode, int number, LPWSTR buffer,
                              DWORD* size) {
  // Default readers use kMakerKey directly, whatever the record's protected-mode bit says.
  return GetTextOption(devmode, std::u16string(kMakerKey), kDefaultsSection, number,
                       std::nullopt, buffer, size);
}

BOOL REG_GetSaveAsDefaultTextIndexed(const QuorvaneDEVMODE* devmode, int number, LPWSTR buffer,
                                     DWORD* size, int index) {
  return GetTextOption(devmode, std::u16string(kMakerKey), kDefaultsSection, number, index,
                       buffer, size);
}

BOOL REG_SetSaveAsDefaultText(const QuorvaneDEVMODE* devmode, int number, LPCWSTR text) {
  return SetTextOption(devmode, kDefaultsSection, number, std::nullopt, text);
}

BOOL REG_SetSaveAsDefaultTextIndexed(const QuorvaneDEVMODE* devmode, int number, LPCWSTR text,
                                     int index) {
  return SetTextOption(devmode, kDefaultsSection, number, index, text);
}

BOOL REG_GetSaveAsDefaultInt(const QuorvaneDEVMODE* devmode, int number, int* value) {
  return GetIntOption(devmode, std::u16string(kMakerKey), kDefaultsSection, number, value);
}

BOOL REG_SetSaveAsDefaultInt(const QuorvaneDEVMODE* devmode, int number, int value) {
  return SetIntOption(devmode, kDefaultsSection, number, value);
}

BOOL REG_DeleteSaveAsDefaultSettings(const QuorvaneDEVMODE* devmode) {
  if (!devmode) return FALSE;
  return Guarded<BOOL>(FALSE, [&]() -> BOOL {
    // Unlike the default getters, deletion looks under ReaderBase, so a protected-mode client
    // deletes in its mirror.
    const auto base = ReaderBase(devmode);
    if (!base) return FALSE;
    auto key = ResolveSection(devmode, HKEY_CURRENT_USER, base->c_str(), kOptionsSection);
    if (!key) return FALSE;
    RegKey options;
    // RegDeleteKeyW removes only a subkey with no subkeys of its own, so a "Default Settings" key
    // with children is not deleted and FALSE results.
    if (OpenKey(HKEY_CURRENT_USER, key->path, KEY_READ | KEY_SET_VALUE | KEY_CREATE_SUB_KEY,
                options) != ERROR_SUCCESS)
      return FALSE;
    // An absent "Default Settings" subkey gives a non-success code and so FALSE.
    return RegDeleteKeyW(options.get(), u"Default Settings") == ERROR_SUCCESS ? TRUE : FALSE;
  });
}

// ---- One job's options ----

BOOL REG_GetSaveAsJobText(const QuorvaneDEVMODE* devmode, int number, DWORD jobId, LPWSTR buffer,
                          DWORD* size) {
  // Checked before ReaderBase, which dereferences the record.
  if (!devmode) return FALSE;
  return GetTextOption(devmode, ReaderBase(devmode), JobSection(jobId), number, std::nullopt,
                       buffer, size);
}

BOOL REG_SetSaveAsJobText(const QuorvaneDEVMODE* devmode, int number, DWORD jobId, LPCWSTR text) {
  // Job setters write below kMakerKey with no protected-mode handling of their own.
  return SetTextOption(devmode, JobSection(jobId), number, std::nullopt, text);
}

BOOL REG_SetSaveAsJobTextIndexed(const QuorvaneDEVMODE* devmode, int number, DWORD jobId,
                                 LPCWSTR text, int index) {
  return SetTextOption(devmode, JobSection(jobId), number, index, text);
}

BOOL REG_GetSaveAsJobInt(const QuorvaneDEVMODE* devmode, int number, DWORD jobId, int* value) {
  if (!devmode) return FALSE;
  return GetIntOption(devmode, ReaderBase(devmode), JobSection(jobId), number, value);
}

BOOL REG_SetSaveAsJobInt(const QuorvaneDEVMODE* devmode, int number, DWORD jobId, int value) {
  return SetIntOption(devmode, JobSection(jobId), number, value);
}

BOOL REG_DeleteSaveAsJobOptions(const QuorvaneDEVMODE* devmode, DWORD jobId) {
  if (!devmode) return FALSE;
  return Guarded<BOOL>(FALSE, [&]() -> BOOL {
    // The job key is resolved under kMakerKey, not ReaderBase.
    auto key = ResolveSection(devmode, HKEY_CURRENT_USER, kMakerKey, JobSection(jobId).c_str());
    if (!key) return FALSE;
    const LONG rc = DeleteRegistryTree(HKEY_CURRENT_USER, key->path.c_str());
    // A key that was never there counts as deleted.
    if (rc == ERROR_SUCCESS || rc == ERROR_FILE_NOT_FOUND) return TRUE;
    RegKey left;
    // After any other error the result is TRUE only if the key can no longer be opened, that is,
    // it is gone anyway; a key still present gives FALSE.
    return OpenKey(HKEY_CURRENT_USER, key->path, KEY_QUERY_VALUE, left) != ERROR_SUCCESS ? TRUE
                                                                                        : FALSE;
  });
}

// ---- Effective per-job values ----

DWORD GetJobFileFormat(const QuorvaneDEVMODE* devmode, DWORD jobId) {
  // The job's int is reinterpreted as DWORD, so a stored -1 becomes 0xFFFFFFFF.
  if (auto job = JobInt(devmode, jobId, kSaveAsIntFileFormat)) return static_cast<DWORD>(*job);
  return DEVMODE_GetFileFormat(devmode);
}

int GetJobOcrEnabled(const QuorvaneDEVMODE* devmode, DWORD jobId) {
  if (auto job = JobInt(devmode, jobId, kSaveAsIntEnableOcr)) return *job;
  return REG_GetOcrEnabled(devmode);
}

BOOL GetJobRedirectPrinting(const QuorvaneDEVMODE* devmode, DWORD jobId) {
  if (auto job = JobInt(devmode, jobId, kSaveAsIntRedirectPrinting)) return *job;
  return DEVMODE_IsRedirectPrintingEnabled(devmode);
}

int GetJobRedirectPrinterCount(const QuorvaneDEVMODE* devmode, DWORD jobId) {
  int count = 0;
  // The job's value wins: a job count of 5 is used even when the printer-wide count differs. A
  // failed printer-wide read gives 0.
  if (auto job = JobInt(devmode, jobId, kSaveAsIntPrinterCount))
    count = *job;
  else if (!REG_GetRedirectPrinterCount(devmode, &count))
    return 0;
  // A count no list can hold is no list.
  return count < 0 || count > kMaxRedirectPrinters ? 0 : count;
}

int GetJobAddCoverPage(const QuorvaneDEVMODE* devmode, DWORD jobId) {
  if (auto job = JobInt(devmode, jobId, kSaveAsIntAddCoverPage)) return *job;
  return REG_GetCoverPageEnableCoverPage(devmode);
}

BOOL GetJobRedirectPromptTheUser(const QuorvaneDEVMODE* devmode, DWORD jobId) {
  if (DEVMODE_IsSaveAsOptionEnabled(devmode)) {
    // Eight characters, 16 bytes: "Yes" needs 8 bytes and fits, while a stored text of eight or
    // more characters makes the read fail and falls back.
    WCHAR text[kPromptReadBytes / sizeof(WCHAR)] = {};
    DWORD size = sizeof text;
    // Compared without case, so "yes" is TRUE; any other stored text such as "No" gives FALSE with
    // no fallback.
    if (REG_GetSaveAsJobText(devmode, kSaveAsTextRedirectPromptTheUser, jobId, text, &size))
      return winlayer::EqualNoCase(View(text), u"Yes") ? TRUE : FALSE;
  }
  // Reached when per-job options are off or the job holds no readable prompt text.
  return REG_GetRedirectPromptTheUser(devmode);
}
