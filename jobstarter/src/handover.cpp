#include "handover.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include <win/layer.h>

namespace jobstarter {
namespace {

constexpr const char16_t* kRoot = u"SOFTWARE\\Quorvane Software LLC\\";

// An open key, closed on every way out.
class Key {
 public:
  Key(const std::u16string& path, REGSAM access) {
    if (RegOpenKeyExW(HKEY_CURRENT_USER, path.c_str(), 0, access, &key_) != ERROR_SUCCESS) key_ = nullptr;
  }
  ~Key() {
    if (key_) RegCloseKey(key_);
  }
  Key(const Key&) = delete;
  Key& operator=(const Key&) = delete;
  explicit operator bool() const { return key_ != nullptr; }

  // A text value read whole into `chars` characters with its terminator; a value of another
  // type, or one that does not fit, counts as missing and leaves the buffer alone.
  bool Text(LPCWSTR name, LPWSTR buffer, DWORD chars) const {
    if (!key_ || !buffer || chars == 0) return false;
    DWORD type = 0;
    DWORD bytes = 0;
    if (RegQueryValueExW(key_, name, nullptr, &type, nullptr, &bytes) != ERROR_SUCCESS) return false;
    if ((type != REG_SZ && type != REG_EXPAND_SZ) || bytes % sizeof(WCHAR) != 0) return false;
    const DWORD stored = bytes / sizeof(WCHAR);
    // Stored with or without its terminator; either way it must fit with one.
    if (stored > chars) return false;
    std::u16string text(stored, u'\0');
    DWORD got = bytes;
    if (RegQueryValueExW(key_, name, nullptr, &type, reinterpret_cast<LPBYTE>(text.data()), &got) != ERROR_SUCCESS ||
        (type != REG_SZ && type != REG_EXPAND_SZ) || got != bytes)
      return false;
    std::size_t length = text.find(u'\0');
    if (length == std::u16string::npos) length = text.size();
    if (length >= chars) return false;
    std::memcpy(buffer, text.data(), length * sizeof(WCHAR));
    buffer[length] = u'\0';
    return true;
  }

  bool Is(LPCWSTR name, const char16_t* expected) const {
    WCHAR text[kNameChars];
    return Text(name, text, kNameChars) && std::u16string_view(text) == expected;
  }

  // A 4-byte number; any other type or size counts as missing.
  bool Dword(LPCWSTR name, DWORD* out) const {
    if (!key_ || !out) return false;
    DWORD type = 0;
    DWORD value = 0;
    DWORD bytes = sizeof(value);
    if (RegQueryValueExW(key_, name, nullptr, &type, reinterpret_cast<LPBYTE>(&value), &bytes) != ERROR_SUCCESS ||
        type != REG_DWORD || bytes != sizeof(value))
      return false;
    *out = value;
    return true;
  }

  HKEY get() const { return key_; }

 private:
  HKEY key_ = nullptr;
};

std::u16string ReadyText(const Key& key) {
  WCHAR text[kNameChars];
  return key.Text(u"Ready", text, kNameChars) ? std::u16string(text) : std::u16string();
}

// One deletion of the key with all below it: a second one could take away a key the port
// monitor has just written again (its "Job Status" after a start before printing).
void DeleteTree(const std::u16string& path) { RegDeleteTreeW(HKEY_CURRENT_USER, path.c_str()); }

bool FlagsAskBeforePrinting(DWORD flags) { return (flags & 0x2) || (flags & 0x80); }

}  // namespace

std::u16string Decimal(DWORD value) {
  std::u16string text;
  do {
    text.insert(text.begin(), static_cast<char16_t>(u'0' + value % 10));
    value /= 10;
  } while (value);
  return text;
}

std::u16string HandoverKeyPath(LPCWSTR printer, const char16_t* kind, DWORD p) {
  return std::u16string(kRoot) + printer + u"\\" + kind + u"\\" + Decimal(p);
}

std::u16string ForwardingKeyPath(LPCWSTR printer, DWORD p, DWORD page) {
  return std::u16string(kRoot) + printer + u"\\Forwarding\\" + Decimal(p) + u"_" + Decimal(page);
}

int PostPrint_CheckReady(LPCWSTR printer, DWORD p) {
  Key key(HandoverKeyPath(printer, u"PostPrint_TMP", p), KEY_QUERY_VALUE);
  DWORD flags = 0;
  if (!key || !key.Is(u"Ready", u"YES") || !key.Dword(u"Flags", &flags)) return 0;
  return FlagsAskBeforePrinting(flags) ? 1 : 2;
}

int FormFiller_CheckReady(LPCWSTR printer, DWORD p) {
  Key key(HandoverKeyPath(printer, u"FormFiller_TMP", p), KEY_QUERY_VALUE);
  DWORD flags = 0;
  return key && key.Is(u"Ready", u"YES") && key.Dword(u"Flags", &flags) ? 1 : 0;
}

namespace {
int UploaderCheckReady(LPCWSTR printer, const char16_t* kind, DWORD p) {
  Key key(HandoverKeyPath(printer, kind, p), KEY_QUERY_VALUE);
  DWORD flags = 0;
  return key && key.Is(u"Ready", u"YES") && key.Dword(u"Flags", &flags) ? static_cast<int>(flags) : 0;
}

void DeleteValue(const std::u16string& path, LPCWSTR name) {
  HKEY key = nullptr;
  if (RegOpenKeyExW(HKEY_CURRENT_USER, path.c_str(), 0, KEY_SET_VALUE, &key) == ERROR_SUCCESS) {
    RegDeleteValueW(key, name);
    RegCloseKey(key);
  }
}
}  // namespace

int Preview_ReadRegistryKey(LPCWSTR printer, DWORD p, LPWSTR pipeName, DWORD pipeNameChars, LPWSTR abortEventName,
                            DWORD abortEventNameChars, LPWSTR overlay, DWORD overlayChars) {
  if (!printer || !pipeName || !abortEventName || !overlay) return 0;
  Key key(HandoverKeyPath(printer, u"Preview_TMP", p), KEY_QUERY_VALUE);
  DWORD flags = 0;
  if (!key || !key.Is(u"Ready", u"YES") || !key.Text(u"Pipe Name", pipeName, pipeNameChars) ||
      !key.Text(u"Abort Event Name", abortEventName, abortEventNameChars) || !key.Dword(u"Flags", &flags))
    return 0;
  if (overlayChars && !key.Text(u"Overlay", overlay, overlayChars)) overlay[0] = u'\0';
  return static_cast<int>(flags);
}

int Database_CheckReady(LPCWSTR printer, DWORD p) { return UploaderCheckReady(printer, u"DB_TMP", p); }
int Ftp_CheckReady(LPCWSTR printer, DWORD p) { return UploaderCheckReady(printer, u"QXFTP_TMP", p); }
int Http_CheckReady(LPCWSTR printer, DWORD p) { return UploaderCheckReady(printer, u"HTTP_TMP", p); }
int MFiles_CheckReady(LPCWSTR printer, DWORD p) { return UploaderCheckReady(printer, u"MFiles_TMP", p); }
int SharePoint_CheckReady(LPCWSTR printer, DWORD p) { return UploaderCheckReady(printer, u"SharePoint_TMP", p); }
int Leafscope_CheckReady(LPCWSTR printer, DWORD p) { return UploaderCheckReady(printer, u"Leafscope_TMP", p); }

BOOL Handover_ReadValue(const char16_t* kind, DWORD p, LPCWSTR printer, LPCWSTR name, LPWSTR buffer, DWORD* bytes) {
  if (!printer || !name || !buffer || !bytes || *bytes < sizeof(WCHAR)) return FALSE;
  Key key(HandoverKeyPath(printer, kind, p), KEY_QUERY_VALUE);
  if (!key.Text(name, buffer, *bytes / sizeof(WCHAR))) return FALSE;
  *bytes = static_cast<DWORD>((std::char_traits<char16_t>::length(buffer) + 1) * sizeof(WCHAR));
  return TRUE;
}

int StartApp_ReadRegistryKey(LPCWSTR printer, DWORD p, LPWSTR commandLine, DWORD commandLineChars, LPWSTR program,
                             DWORD programChars, DWORD* flags, LPWSTR eventName, DWORD eventNameChars) {
  if (!commandLine || !program || !flags || commandLineChars == 0 || programChars == 0) return 0;
  Key key(HandoverKeyPath(printer, u"PostPrint_TMP", p), KEY_QUERY_VALUE);
  if (!key) return 0;
  const std::u16string ready = ReadyText(key);
  if (ready == u"Abort") return 2;
  if (ready != u"YES") return 0;
  if (!key.Text(u"Server", program, programChars)) return 0;
  // No "Command Line" means no arguments (not the "Ready" text).
  if (!key.Text(u"Command Line", commandLine, commandLineChars)) commandLine[0] = u'\0';
  if (!key.Dword(u"Flags", flags)) return 0;
  if (FlagsAskBeforePrinting(*flags)) {
    if (!eventName || eventNameChars == 0 || !key.Text(u"MessagingInterface", eventName, eventNameChars)) return 0;
  } else if (eventName && eventNameChars) {
    eventName[0] = u'\0';
  }
  return 1;
}

int FormFiller_ReadRegistryKey(LPCWSTR printer, DWORD p, LPWSTR commandLine, DWORD commandLineBytes, LPWSTR program,
                               DWORD programBytes, DWORD* flags) {
  const DWORD commandChars = commandLineBytes / sizeof(WCHAR);
  const DWORD programChars = programBytes / sizeof(WCHAR);
  if (!commandLine || !program || !flags || commandChars == 0 || programChars == 0) return 0;
  Key key(HandoverKeyPath(printer, u"FormFiller_TMP", p), KEY_QUERY_VALUE);
  if (!key) return 0;
  const std::u16string ready = ReadyText(key);
  if (ready == u"Abort") return 2;
  if (ready != u"YES") return 0;
  if (!key.Text(u"Form Filler", program, programChars)) return 0;
  if (!key.Text(u"Command Line", commandLine, commandChars)) commandLine[0] = u'\0';
  if (!key.Dword(u"Flags", flags)) return 0;
  return 1;
}

int PostPrint_ReadJobStatus(LPCWSTR printer, DWORD p) {
  Key key(HandoverKeyPath(printer, u"PostPrint_TMP", p), KEY_QUERY_VALUE);
  if (key.Is(u"Job Status", u"Job Finished")) return 1;
  if (key.Is(u"Job Status", u"Aborted")) return 2;
  return 0;
}

BOOL PostPrint_ReadDword(LPCWSTR printer, DWORD p, LPCWSTR name, DWORD* out) {
  Key key(HandoverKeyPath(printer, u"PostPrint_TMP", p), KEY_QUERY_VALUE);
  return key.Dword(name, out) ? TRUE : FALSE;
}

int Forwarding_ReadControlKey(LPCWSTR printer, DWORD p, DWORD* pageCount, LPWSTR documentName, LPWSTR outputFolder,
                              LPWSTR redirectSettingsPath) {
  if (!pageCount) return 0;
  Key key(ForwardingKeyPath(printer, p, 0), KEY_QUERY_VALUE);
  if (!key) return 0;
  WCHAR ready[kNameChars];
  if (!key.Text(u"Ready", ready, kNameChars)) return 0;
  const std::u16string_view text(ready);
  int result = 0;
  if (text == u"No Redirect") return 4;
  if (text == u"YES") {
    // All pages are made; the count the monitor wrote with it, when it did.
    DWORD count = 0;
    if (key.Dword(u"PAGENUMBER", &count)) *pageCount = count;
    result = 1;
  } else if (text == u"Printing") {
    result = 3;
  }
  if (outputFolder) key.Text(u"OUTPUTDIR NAME", outputFolder, kNameChars);
  if (documentName) key.Text(u"DOCUMENT NAME", documentName, kNameChars);
  if (redirectSettingsPath) {
    WCHAR relative[kNameChars];
    if (key.Text(u"REDIRECT INFO REGISTRY PATH", relative, kNameChars)) {
      std::u16string full = std::u16string(kRoot) + relative;
      if (full.size() < kNameChars) std::memcpy(redirectSettingsPath, full.c_str(), (full.size() + 1) * sizeof(WCHAR));
    }
  }
  return result;
}

int Forwarding_ReadPageKey(LPCWSTR printer, DWORD p, DWORD page, LPWSTR file, DWORD fileChars, DWORD* size,
                           BYTE** devMode, DWORD* devModeSize, LPWSTR underlay, DWORD underlayChars,
                           LPWSTR* overlays, DWORD overlayChars, DWORD copies) {
  if (!file || !size || !devMode || !devModeSize || !underlay || (copies && !overlays)) return 0;
  Key key(ForwardingKeyPath(printer, p, page), KEY_QUERY_VALUE);
  if (!key) return 0;
  const std::u16string ready = ReadyText(key);
  if (ready == u"Abort") return 2;
  if (ready != u"YES") return 0;
  // A ready page without its file or size is still taken; what follows them stays untouched.
  if (!key.Text(u"Forwarding", file, fileChars) || !key.Dword(u"Size", size)) return 1;
  if (!key.Text(u"Forwarding Under", underlay, underlayChars)) underlay[0] = u'\0';
  for (DWORD i = 0; i < copies; ++i) {
    if (!overlays[i]) continue;
    char16_t name[32];
    std::u16string n = u"Forwarding Above " + Decimal(i);
    std::memcpy(name, n.c_str(), (n.size() + 1) * sizeof(char16_t));
    if (!key.Text(name, overlays[i], overlayChars)) overlays[i][0] = u'\0';
  }
  DWORD declared = 0;
  if (!key.Dword(u"DevModeSize", &declared)) return 1;  // printed without a page DEVMODE
  if (declared > kMaxPageDevModeSize) return 0;
  DWORD type = 0;
  DWORD bytes = 0;
  if (RegQueryValueExW(key.get(), u"DevMode", nullptr, &type, nullptr, &bytes) != ERROR_SUCCESS || type != REG_BINARY ||
      bytes > kMaxPageDevModeSize)
    return 0;
  // Readers of the block may look at the whole record, so it is never shorter than one and the
  // part the monitor did not write stays zero.
  const DWORD allocated = std::max({declared, bytes, kMinPageDevModeSize});
  auto* block = static_cast<BYTE*>(std::calloc(allocated, 1));
  if (!block) return 0;
  DWORD got = bytes;
  if (RegQueryValueExW(key.get(), u"DevMode", nullptr, &type, block, &got) != ERROR_SUCCESS || type != REG_BINARY) {
    std::free(block);
    return 0;
  }
  *devMode = block;
  *devModeSize = declared;
  return 1;
}

BOOL Forwarding_ReadCopies(LPCWSTR printer, DWORD p, DWORD* out) {
  if (!out) return FALSE;
  Key key(ForwardingKeyPath(printer, p, 0), KEY_QUERY_VALUE);
  if (!key) return TRUE;
  // Stored as read: the forwarding that uses it bounds it.
  return key.Dword(u"Number of copies", out) ? TRUE : FALSE;
}

namespace {

// A 0/1 switch of the control key: TRUE when read; a missing key leaves the output alone.
BOOL ReadControlSwitch(LPCWSTR printer, DWORD p, const char16_t* name, DWORD* out) {
  if (!out) return FALSE;
  Key key(ForwardingKeyPath(printer, p, 0), KEY_QUERY_VALUE);
  if (!key) return TRUE;
  DWORD value = 0;
  const bool read = key.Dword(name, &value);
  *out = read && value != 0 ? 1 : 0;
  return read ? TRUE : FALSE;
}

}  // namespace

BOOL Forwarding_ReadCollate(LPCWSTR printer, DWORD p, DWORD* out) {
  return ReadControlSwitch(printer, p, u"Collate", out);
}

BOOL Forwarding_ReadPrintAsBitmap(LPCWSTR printer, DWORD p, DWORD* out) {
  return ReadControlSwitch(printer, p, u"Print as Bitmap", out);
}

BOOL Forwarding_ReadPageFile(LPCWSTR printer, DWORD p, DWORD page, LPWSTR buffer) {
  if (!buffer) return FALSE;
  Key key(ForwardingKeyPath(printer, p, page), KEY_QUERY_VALUE);
  return key.Text(u"Forwarding", buffer, kNameChars) ? TRUE : FALSE;
}

int RedirectPrinting_ReadPrinterCount(LPCWSTR settingsPath) {
  if (!settingsPath || !*settingsPath) return 0;
  Key key(settingsPath, KEY_QUERY_VALUE);
  DWORD count = 0;
  if (!key.Dword(u"Printer count", &count)) return 0;
  // A count the store refuses (negative) or one no list holds is no list.
  return count > kMaxRedirectPrinters ? 0 : static_cast<int>(count);
}

DWORD RedirectPrinting_ReadScalingMode(LPCWSTR settingsPath) {
  if (!settingsPath || !*settingsPath) return 0;
  Key key(settingsPath, KEY_QUERY_VALUE);
  DWORD mode = 0;
  return key.Dword(u"Redirect Printing Scaling Mode", &mode) ? mode : 0;
}

BOOL RedirectPrinting_ReadPrinterName(LPCWSTR settingsPath, int index, LPWSTR buffer, DWORD* size) {
  if (!settingsPath || !buffer || !size || *size < sizeof(WCHAR) || index < 0) return FALSE;
  Key key(settingsPath, KEY_QUERY_VALUE);
  const std::u16string name = u"Printer " + Decimal(static_cast<DWORD>(index) + 1);
  const DWORD chars = *size / sizeof(WCHAR);
  if (!key.Text(name.c_str(), buffer, chars)) return FALSE;
  const std::u16string_view text(buffer);
  if (winlayer::EqualNoCase(text, u"<<DEFAULT>>") || winlayer::EqualNoCase(text, u"Use the user default printer")) {
    DWORD capacity = chars;
    if (!GetDefaultPrinterW(buffer, &capacity)) buffer[0] = u'\0';
  }
  *size = static_cast<DWORD>((std::u16string_view(buffer).size() + 1) * sizeof(WCHAR));
  return TRUE;
}

BOOL Forwarding_PageKeyExists(LPCWSTR printer, DWORD p, DWORD page) {
  Key key(ForwardingKeyPath(printer, p, page), KEY_QUERY_VALUE);
  return key ? TRUE : FALSE;
}

DWORD Forwarding_NextPageKey(LPCWSTR printer, DWORD p, DWORD first, DWORD last) {
  if (!printer || first > last) return 0;
  Key folder(std::u16string(kRoot) + printer + u"\\Forwarding", KEY_ENUMERATE_SUB_KEYS);
  if (!folder) return 0;
  const std::u16string prefix = Decimal(p) + u"_";
  DWORD found = 0;
  for (DWORD i = 0;; ++i) {
    WCHAR name[64];
    DWORD chars = 64;
    const LSTATUS status = RegEnumKeyExW(folder.get(), i, name, &chars, nullptr, nullptr, nullptr, nullptr);
    if (status == ERROR_MORE_DATA) continue;
    if (status != ERROR_SUCCESS) break;
    const std::u16string_view text(name, chars);
    if (!text.starts_with(prefix) || text.size() == prefix.size() || text.size() > prefix.size() + 10) continue;
    unsigned long long page = 0;
    bool digits = true;
    for (char16_t c : text.substr(prefix.size())) {
      if (c < u'0' || c > u'9') digits = false;
      else page = page * 10 + static_cast<unsigned long long>(c - u'0');
    }
    // Only the spelling the page's own key has.
    if (!digits || page < first || page > last || Decimal(static_cast<DWORD>(page)) != text.substr(prefix.size()))
      continue;
    if (!found || page < found) found = static_cast<DWORD>(page);
  }
  return found;
}

// Deletes the EMF files a page key names: the page, its underlay and overlays.
void Forwarding_DeletePageFiles(LPCWSTR printer, const std::u16string& keyName) {
  const std::u16string path = u"SOFTWARE\\Quorvane Software LLC\\" + std::u16string(printer) + u"\\Forwarding\\" + keyName;
  HKEY key = nullptr;
  if (RegOpenKeyExW(HKEY_CURRENT_USER, path.c_str(), 0, KEY_QUERY_VALUE, &key) == ERROR_SUCCESS) {
    // Every text value of a page key that names a file: the page, its underlay and overlays.
    for (DWORD i = 0;; ++i) {
      WCHAR name[64];
      DWORD nameChars = 64;
      WCHAR data[kNameChars];
      DWORD bytes = sizeof(data);
      DWORD type = 0;
      LSTATUS status = RegEnumValueW(key, i, name, &nameChars, nullptr, &type, reinterpret_cast<LPBYTE>(data), &bytes);
      if (status == ERROR_NO_MORE_ITEMS) break;
      if (status != ERROR_SUCCESS || type != REG_SZ || bytes < sizeof(WCHAR)) continue;
      const std::u16string_view n(name);
      if (n != u"Forwarding" && n != u"Forwarding Under" && n.substr(0, 17) != u"Forwarding Above ") continue;
      data[std::min<DWORD>(bytes / sizeof(WCHAR), kNameChars - 1)] = u'\0';
      if (data[0]) DeleteFileW(data);
    }
    RegCloseKey(key);
  }
}

void PostPrint_DeleteKey(LPCWSTR printer, DWORD p) { DeleteTree(HandoverKeyPath(printer, u"PostPrint_TMP", p)); }

void PostPrint_DeleteJobStatus(LPCWSTR printer, DWORD p) {
  const std::u16string path = HandoverKeyPath(printer, u"PostPrint_TMP", p);
  HKEY key = nullptr;
  // Deleting a value needs write access to its key.
  if (RegOpenKeyExW(HKEY_CURRENT_USER, path.c_str(), 0, KEY_SET_VALUE, &key) == ERROR_SUCCESS) {
    RegDeleteValueW(key, u"Job Status");
    RegCloseKey(key);
  }
  DeleteTree(path);
}

void FormFiller_DeleteKey(LPCWSTR printer, DWORD p) { DeleteTree(HandoverKeyPath(printer, u"FormFiller_TMP", p)); }
void Forwarding_DeleteKey(LPCWSTR printer, DWORD p, DWORD page) { DeleteTree(ForwardingKeyPath(printer, p, page)); }
void Database_DeleteKey(LPCWSTR printer, DWORD p) { DeleteTree(HandoverKeyPath(printer, u"DB_TMP", p)); }
void MFiles_DeleteKey(LPCWSTR printer, DWORD p) { DeleteTree(HandoverKeyPath(printer, u"MFiles_TMP", p)); }
void Leafscope_DeleteKey(LPCWSTR printer, DWORD p) { DeleteTree(HandoverKeyPath(printer, u"Leafscope_TMP", p)); }
void Http_DeleteKey(LPCWSTR printer, DWORD p) { DeleteTree(HandoverKeyPath(printer, u"HTTP_TMP", p)); }
void Preview_DeleteKey(LPCWSTR printer, DWORD p) { DeleteTree(HandoverKeyPath(printer, u"Preview_TMP", p)); }
void Ftp_DeleteKey(LPCWSTR printer, DWORD p) { DeleteTree(HandoverKeyPath(printer, u"QXFTP_TMP", p)); }
void SharePoint_DeleteKey(LPCWSTR printer, DWORD p) { DeleteTree(HandoverKeyPath(printer, u"SharePoint_TMP", p)); }
void Email_DeleteKey(LPCWSTR printer, DWORD p) {
  DeleteTree(HandoverKeyPath(printer, u"Email_TMP", p) + u"\\Email Settings");
  DeleteTree(HandoverKeyPath(printer, u"Email_TMP", p));
}
void Ftp_DeleteProgramValue(LPCWSTR printer, DWORD p) {
  DeleteValue(HandoverKeyPath(printer, u"QXFTP_TMP", p), u"FTP sending program");
}
void SharePoint_DeleteProgramValue(LPCWSTR printer, DWORD p) {
  DeleteValue(HandoverKeyPath(printer, u"SharePoint_TMP", p), u"SharePoint utility");
}

void SaveAsOptions_DeleteJobKey(LPCWSTR printer, DWORD jobId) {
  DeleteTree(std::u16string(kRoot) + printer + u"\\Save As Option Settings\\" + Decimal(jobId));
}

}  // namespace jobstarter
