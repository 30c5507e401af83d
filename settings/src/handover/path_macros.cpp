// The expanders of path and document-name macros: <<NAME>> and %NAME% in output paths, the
// values recorded for the port side, and the tokens of annotation and header samples.
#include <settings/job_handover.h>

#include <ctime>
#include <optional>
#include <string>

#include <settings/devmode.h>
#include <settings/lifecycle.h>
#include <settings/printer_key.h>
#include <settings/registry_settings.h>
#include <win/layer.h>

#include "store/store_internal.h"

using namespace qvsettings;

namespace {

// A variable's value is read up to this many characters; a longer one counts as unreadable.
constexpr DWORD kVariableChars = 516;
// The longest path a 260-character buffer holds with its terminator.
constexpr std::size_t kPathChars = kSettingsPathChars - 1;
constexpr std::size_t kTokenValueChars = 127;
constexpr DWORD kPdfTextBytes = 128;

enum class Lookup { Found, Missing, Unreadable };

Lookup ReadVariable(std::u16string_view name, std::u16string& value) {
  const std::u16string n(name);
  std::u16string buffer(kVariableChars + 1, u'\0');
  SetLastError(ERROR_SUCCESS);
  const DWORD got = GetEnvironmentVariableW(n.c_str(), buffer.data(), kVariableChars + 1);
  if (got == 0) {
    if (GetLastError() == ERROR_ENVVAR_NOT_FOUND) return Lookup::Missing;
    if (GetLastError() != ERROR_SUCCESS) return Lookup::Unreadable;
    value.clear();  // set, and empty
    return Lookup::Found;
  }
  if (got > kVariableChars) return Lookup::Unreadable;
  value.assign(buffer.data(), got);
  return Lookup::Found;
}

void Record(const QuorvaneDEVMODE* devmode, std::u16string_view name, const std::u16string& value) {
  if (!devmode) return;
  const std::u16string n(name);
  REG_SetEnvVar(devmode, n.c_str(), value.c_str());
}

// The <<NAME>> pass of ExpandOutputPath and RecordPathEnvVars; 1 or the failure code.
int AngleMacros(const QuorvaneDEVMODE* devmode, std::u16string_view path, std::u16string* out) {
  std::size_t pos = 0;
  while (true) {
    const std::size_t open = path.find(u"<<", pos);
    if (out) out->append(path.substr(pos, open == std::u16string_view::npos ? path.npos : open - pos));
    if (open == std::u16string_view::npos) return kPathExpanded;
    const std::size_t close = path.find(u">>", open + 2);
    if (close == std::u16string_view::npos) return kPathBracketsBroken;
    const std::u16string_view name = path.substr(open + 2, close - open - 2);
    std::u16string value;
    switch (ReadVariable(name, value)) {
      case Lookup::Missing:
        return kPathVariableMissing;
      case Lookup::Unreadable:
        return kPathVariableUnreadable;
      case Lookup::Found:
        break;
    }
    Record(devmode, name, value);
    if (out) out->append(value);
    pos = close + 2;
  }
}

// The %NAME% pass: known variables are replaced (and recorded), unknown ones kept as written.
void PercentMacros(const QuorvaneDEVMODE* devmode, std::u16string_view text, std::u16string* out) {
  std::size_t pos = 0;
  while (true) {
    const std::size_t open = text.find(u'%', pos);
    if (open == std::u16string_view::npos) {
      if (out) out->append(text.substr(pos));
      return;
    }
    if (out) out->append(text.substr(pos, open - pos));
    const std::size_t close = text.find(u'%', open + 1);
    if (close == std::u16string_view::npos) {
      if (out) out->append(text.substr(open));
      return;
    }
    const std::u16string_view name = text.substr(open + 1, close - open - 1);
    std::u16string value;
    if (!name.empty() && ReadVariable(name, value) == Lookup::Found) {
      Record(devmode, name, value);
      if (out) out->append(value);
    } else if (out) {
      out->append(text.substr(open, close - open + 1));
    }
    pos = close + 1;
  }
}

int CheckExpandedPath(const std::u16string& path) {
  if (path.find_first_of(u"<>") != std::u16string::npos) return kPathBracketsBroken;
  if (path.find_first_of(u"?*/\"|") != std::u16string::npos) return kPathForbiddenCharacter;
  if (!path.empty() && path[0] == u'.') return kPathNotAbsolute;
  if (!path.empty() && path[0] == u'\\' && (path.size() < 2 || path[1] != u'\\'))
    return kPathNotAbsolute;
  WCHAR full[kSettingsPathChars] = {};
  const DWORD got = GetFullPathNameW(path.c_str(), kSettingsPathChars, full, nullptr);
  // A path that cannot be normalised cannot be shown to be absolute: it is no valid output path.
  if (got == 0 || got >= kSettingsPathChars) return kPathNotAbsolute;
  if (path != full) return kPathNotAbsolute;
  return kPathExpanded;
}

}  // namespace

int ExpandOutputPath(const QuorvaneDEVMODE* devmode, LPCWSTR path, LPWSTR output) {
  if (!path || !*path || !output) return kPathEmpty;
  std::fill_n(output, kSettingsPathChars, u'\0');
  return Guarded<int>(kPathVariableUnreadable, [&]() -> int {
    std::u16string work;
    const int first = AngleMacros(devmode, path, &work);
    if (first != kPathExpanded) return first;
    if (work.size() > kPathChars) return kPathTooLong;
    std::u16string result;
    PercentMacros(devmode, work, &result);
    if (result.size() > kPathChars) return kPathTooLong;
    CopyTerminated(result, output, kSettingsPathChars);
    return CheckExpandedPath(result);
  });
}

int RecordPathEnvVars(const QuorvaneDEVMODE* devmode, LPCWSTR path) {
  if (!path || !*path) return kPathEmpty;
  return Guarded<int>(kPathVariableUnreadable, [&]() -> int {
    const int first = AngleMacros(devmode, path, nullptr);
    if (first != kPathExpanded) return first;
    PercentMacros(devmode, path, nullptr);
    return kPathExpanded;
  });
}

namespace {

// A recorded value of the printer's EnvVars, else the variable in the user's environment.
std::optional<std::u16string> RecordedOrUserValue(const QuorvaneDEVMODE* devmode,
                                                  std::u16string_view name) {
  const std::u16string n(name);
  DWORD type = 0;
  std::vector<BYTE> data;
  if (!n.empty() &&
      ReadSettingValue(devmode, u"%s\\EnvVars", n.c_str(), type, data) == ERROR_SUCCESS &&
      type == REG_SZ)
    return TextFromBytes(data);
  if (n.empty() || n.find(u'%') != std::u16string::npos) return std::nullopt;
  // The layer has no impersonation: every token, and so the printing thread's, stands for the
  // user of the process.
  const std::u16string macro = u"%" + n + u"%";
  WCHAR expanded[kSettingsPathChars] = {};
  if (!ExpandEnvironmentStringsForUserW(nullptr, macro.c_str(), expanded, kSettingsPathChars))
    return std::nullopt;
  // An unknown variable comes back as written: that is no expansion.
  if (macro == expanded) return std::nullopt;
  return std::u16string(expanded);
}

// Appends a piece when it fits what is left of a path buffer; false when it does not.
bool AppendBounded(std::u16string& out, std::u16string_view piece) {
  if (out.size() + piece.size() > kPathChars) return false;
  out.append(piece);
  return true;
}

}  // namespace

BOOL ExpandPathWithRecordedEnvVars(const QuorvaneDEVMODE* devmode, LPCWSTR path, LPWSTR output) {
  if (!devmode || !path || !*path) return FALSE;
  if (output) std::fill_n(output, kSettingsPathChars, u'\0');
  return Guarded<BOOL>(FALSE, [&]() -> BOOL {
    const std::u16string_view source(path);
    bool resolved = true;
    bool fits = true;
    std::u16string first;
    std::size_t pos = 0;
    while (pos < source.size()) {
      const std::size_t open = source.find(u"<<", pos);
      fits &= AppendBounded(first, source.substr(pos, open == source.npos ? source.npos : open - pos));
      if (open == source.npos) break;
      const std::size_t close = source.find(u">>", open + 2);
      const std::u16string_view name =
          source.substr(open + 2, close == source.npos ? source.npos : close - open - 2);
      if (auto value = RecordedOrUserValue(devmode, name)) {
        fits &= AppendBounded(first, *value);
      } else {
        fits &= AppendBounded(first, u"<<" + std::u16string(name) + u">>");
        resolved = false;
      }
      pos = close == source.npos ? source.size() : close + 2;
    }
    std::u16string result;
    pos = 0;
    while (pos < first.size()) {
      const std::size_t open = first.find(u'%', pos);
      fits &= AppendBounded(result, std::u16string_view(first).substr(
                                        pos, open == first.npos ? first.npos : open - pos));
      if (open == first.npos) break;
      const std::size_t close = first.find(u'%', open + 1);
      const std::u16string name =
          first.substr(open + 1, close == first.npos ? first.npos : close - open - 1);
      if (auto value = close == first.npos ? std::nullopt : RecordedOrUserValue(devmode, name)) {
        fits &= AppendBounded(result, *value);
      } else {
        fits &= AppendBounded(result, u"%" + name + (close == first.npos ? u"" : u"%"));
      }
      pos = close == first.npos ? first.size() : close + 1;
    }
    if (output) CopyTerminated(result, output, kSettingsPathChars);
    // A path with a piece left out is not the path the port side will use.
    return resolved && fits ? TRUE : FALSE;
  });
}

namespace {

// The machine's address comes from Windows Sockets 1.1, taken at run time; a system without the
// library or one of its entries leaves the token as written.
std::optional<std::u16string> HostIpAddress() {
  WCHAR address[64] = {};
  if (!GetHostIpAddress(nullptr, address)) return std::nullopt;
  return std::u16string(address);
}

std::u16string FormatLocalTime(const char* format) {
  std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  char text[64] = {};
  std::strftime(text, sizeof text, format, &local);
  return winlayer::FromUtf8(text);
}

std::optional<std::u16string> PdfText(const QuorvaneDEVMODE* devmode,
                                      BOOL (*getter)(const QuorvaneDEVMODE*, LPWSTR, DWORD*)) {
  WCHAR buffer[kPdfTextBytes / sizeof(WCHAR)] = {};
  DWORD size = sizeof buffer;
  if (!getter(devmode, buffer, &size)) return std::nullopt;
  return std::u16string(buffer);
}

std::optional<std::u16string> TokenValue(const QuorvaneDEVMODE* devmode, std::u16string_view token) {
  auto is = [&](std::u16string_view name) { return winlayer::EqualNoCase(token, name); };
  auto variable = [](std::u16string_view name) -> std::optional<std::u16string> {
    std::u16string value;
    if (ReadVariable(name, value) != Lookup::Found || value.size() > kTokenValueChars)
      return std::nullopt;
    return value;
  };
  if (is(u"DOMAINNAME")) return variable(u"USERDOMAIN");
  if (is(u"USERNAME")) return variable(u"USERNAME");
  if (is(u"COMPUTERNAME")) return variable(u"COMPUTERNAME");
  if (is(u"IPADDRESS")) return HostIpAddress();
  if (is(u"DOCNAME")) return std::u16string(u"DocumentName");
  if (is(u"COPY") || is(u"PAGENUM")) return std::u16string(u"1");
  if (is(u"PRINTERNAME")) {
    WCHAR name[kSettingsPathChars] = {};
    if (!GetRegistryNameByPrinterID(devmode, name, sizeof name)) return std::nullopt;
    std::u16string text(name);
    if (text.size() > kTokenValueChars) return std::nullopt;
    return text;
  }
  if (is(u"PRINTING TIME")) return FormatLocalTime("%I:%M:%S %p");
  if (is(u"PRINTING DATE US")) return FormatLocalTime("%m/%d/%Y");
  if (is(u"PRINTING DATE EU")) return FormatLocalTime("%d/%m/%Y");
  if (is(u"PRINTING DATE ASIA")) return FormatLocalTime("%Y/%m/%d");
  if (is(u"DOCUMENT TITLE")) return PdfText(devmode, REG_GetPdfDocumentTitle);
  if (is(u"DOCUMENT AUTHOR")) return PdfText(devmode, REG_GetPdfDocumentAuthor);
  if (is(u"DOCUMENT SUBJECT")) return PdfText(devmode, REG_GetPdfDocumentSubject);
  if (is(u"DOCUMENT KEYWORDS")) return PdfText(devmode, REG_GetPdfDocumentKeywords);
  return variable(token);
}

}  // namespace

void ExpandDocumentNameMacros(const QuorvaneDEVMODE* devmode, LPCWSTR text, LPWSTR output,
                              DWORD capacity) {
  if (!output || capacity == 0) return;
  output[0] = 0;
  if (!text) return;
  Guarded<int>(0, [&] {
    const std::u16string_view source(text);
    std::u16string out;
    // Each piece goes in only when it is shorter than what is left, so the terminator fits.
    auto append = [&](std::u16string_view piece) {
      if (out.size() + piece.size() < capacity) out.append(piece);
    };
    std::size_t pos = 0;
    while (pos < source.size()) {
      const std::size_t open = source.find(u"<<", pos);
      append(source.substr(pos, open == source.npos ? source.npos : open - pos));
      if (open == source.npos) break;
      const std::size_t close = source.find(u">>", open + 2);
      const std::u16string_view token =
          source.substr(open + 2, close == source.npos ? source.npos : close - open - 2);
      if (auto value = TokenValue(devmode, token)) {
        append(*value);
      } else {
        append(source.substr(open, close == source.npos ? source.npos : close + 2 - open));
      }
      pos = close == source.npos ? source.size() : close + 2;
    }
    CopyTerminated(out, output, capacity);
    return 0;
  });
}
