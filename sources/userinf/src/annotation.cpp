// Annotation macros filled at device-context creation, in the printing user's process.
#include <drvui/annotation.h>

#include <algorithm>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>

#include <settings/devmode.h>
#include <settings/job_handover.h>
#include <settings/lifecycle.h>
#include <win/layer.h>

namespace {

constexpr std::size_t kAnnotationChars = 128;  // the record's field, terminator included
constexpr DWORD kValueChars = 128;

// Macros the port side fills per document and page; they pass through as written.
constexpr std::u16string_view kPortSideMacros[] = {u"DOCNAME", u"PAGENUM", u"PRINTERNAME"};

// The variable's value; none when it does not exist (an existing empty one is a value). A
// value too long for the 128-character buffer is not read, as if it were missing.
std::optional<std::u16string> ReadVariable(const std::u16string& name) {
  WCHAR value[kValueChars] = {};
  SetLastError(ERROR_SUCCESS);
  const DWORD length = GetEnvironmentVariableW(name.c_str(), value, kValueChars);
  if (length == 0 && GetLastError() == ERROR_ENVVAR_NOT_FOUND) return std::nullopt;
  if (length >= kValueChars) return std::nullopt;
  return std::u16string(value, length);
}

// The value that replaces a macro, or none when it cannot be had.
std::optional<std::u16string> MacroValue(QuorvaneDEVMODE* devmode, const std::u16string& name) {
  auto is = [&](std::u16string_view macro) { return winlayer::EqualNoCase(name, macro); };
  for (std::u16string_view kept : kPortSideMacros)
    if (is(kept)) return u"<<" + name + u">>";
  if (is(u"IPADDRESS")) {
    WCHAR address[kValueChars] = {};
    if (!GetHostIpAddress(nullptr, address)) return std::nullopt;
    return std::u16string(address);
  }
  std::u16string variable = name;
  if (is(u"DOMAINNAME")) variable = u"USERDOMAIN";
  else if (is(u"USERNAME")) variable = u"USERNAME";
  else if (is(u"COMPUTERNAME")) variable = u"COMPUTERNAME";
  auto value = ReadVariable(variable);
  // The port side expands the same names from what was recorded here.
  if (value && !value->empty()) REG_SetEnvVar(devmode, variable.c_str(), value->c_str());
  return value;
}

}  // namespace

void ParseAnnotationText(QuorvaneDEVMODE* devmode) {
  if (!devmode || !DEVMODE_IsAnnotationEnabled(devmode)) return;
  try {
    // The field may come from an application unterminated: at most its 128 characters count.
    WCHAR field[kAnnotationChars];
    std::memcpy(field, devmode->AnnotationText, sizeof field);
    const std::u16string work(field, std::find(field, field + kAnnotationChars, u'\0'));
    std::u16string output;
    std::size_t remaining = kAnnotationChars;
    // A piece goes in only while the text keeps room for its terminator; a piece that does not
    // fit is left out and the scan goes on.
    auto append = [&](std::u16string_view piece) {
      if (piece.size() < remaining) {
        output += piece;
        remaining -= piece.size();
      }
    };
    std::size_t pos = 0;
    for (std::size_t open; (open = work.find(u"<<", pos)) != std::u16string::npos;) {
      append(std::u16string_view(work).substr(pos, open - pos));
      const std::size_t close = work.find(u">>", open + 2);
      const std::size_t end = close == std::u16string::npos ? work.size() : close + 2;
      const std::u16string name = work.substr(open + 2, (close == std::u16string::npos ? work.size() : close) - open - 2);
      pos = end;
      if (auto value = MacroValue(devmode, name))
        append(*value);
      else
        append(std::u16string_view(work).substr(open, end - open));
    }
    append(std::u16string_view(work).substr(pos));
    std::memset(devmode->AnnotationText, 0, sizeof devmode->AnnotationText);
    std::memcpy(devmode->AnnotationText, output.data(), output.size() * sizeof(WCHAR));
  } catch (...) {
    // Out of memory: the record keeps its text as it was.
  }
}
