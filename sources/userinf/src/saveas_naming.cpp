// The Save As dialog's proposed name, its type list and the checks of a chosen file.
#include <drvui/print_time.h>
#include <drvui/saveas.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <vector>

#include <drvui/services.h>
#include <settings/devmode.h>
#include <settings/output_settings.h>
#include <settings/job_handover.h>
#include <settings/printer_key.h>
#include <settings/registry_settings.h>
#include <settings/saveas_options.h>
#include <win/layer.h>

#include "sheet/file_format_page.h"

namespace {

constexpr DWORD kPathChars = 260;
// Texts read from the remembered defaults come through a buffer of this many bytes.
constexpr DWORD kOptionTextBytes = 2048;
constexpr DWORD kFormatNameChars = 100;
constexpr std::u16string_view kInvalidFileNameChars = u"\"*/:<>?\\|";

void ReplaceAll(std::u16string& text, std::u16string_view what, std::u16string_view with = {}) {
  if (what.empty()) return;
  std::size_t at = 0;
  while ((at = text.find(what, at)) != std::u16string::npos) {
    text.replace(at, what.size(), with);
    at += with.size();
  }
}

// The layer's paths take "/" as well as backslashes (a folder the file dialog starts in may be
// given either way).
std::u16string FilePart(std::u16string_view path) {
  const std::size_t slash = path.find_last_of(u"\\/");
  return std::u16string(slash == std::u16string_view::npos ? path : path.substr(slash + 1));
}

std::u16string WithoutInvalidChars(std::u16string_view text) {
  std::u16string out;
  out.reserve(text.size());
  for (char16_t c : text)
    if (kInvalidFileNameChars.find(c) == std::u16string_view::npos) out.push_back(c);
  return out;
}

std::u16string CutTo(std::u16string text, std::size_t chars) {
  if (text.size() > chars) text.resize(chars);
  return text;
}

bool EqualsIgnoringCase(std::u16string_view a, std::u16string_view b) {
  return a.size() == b.size() &&
         CompareStringOrdinal(a.data(), static_cast<int>(a.size()), b.data(), static_cast<int>(b.size()), TRUE) ==
             CSTR_EQUAL;
}

std::u16string UpperCased(std::u16string text) {
  if (!text.empty()) CharUpperBuffW(text.data(), static_cast<DWORD>(text.size()));
  return text;
}

// A name made unique in the folder from a prefix and extension read somewhere.
std::u16string UniqueName(LPCWSTR prefix, LPCWSTR extension, LPCWSTR folder) {
  WCHAR name[kPathChars] = {};
  if (!MakeUniqueFileName(prefix, extension, folder, name)) return {};
  return FilePart(name);
}

}  // namespace

void CleanDocumentTitle(const QuorvaneDEVMODE* devmode, std::u16string& title) {
  WCHAR remove[kPathChars] = {};
  DWORD size = sizeof(remove) - sizeof(WCHAR);
  if (devmode && REG_GetFileGenRemoveTextFromDocumentName(devmode, remove, &size) && remove[0]) {
    ReplaceAll(title, remove);
  }
  static constexpr std::u16string_view kDecorations[] = {
      u"Microsoft Word - ", u"Microsoft PowerPoint - ", u"Crystal Reports - ", u" [Compatibility Mode]",
      u" - Compatibility Mode", u"  -  Compatibility Mode", u" - Read-Only", u"  -  Read-Only", u" [Read-Only]",
      u".txt - \u30E1\u30E2\u5E33", u" - \u30E1\u30E2\u5E33", u".txt - Notepad", u" - Notepad",
  };
  for (std::u16string_view d : kDecorations) ReplaceAll(title, d);
  static constexpr std::u16string_view kEndings[] = {u" pdf", u" PDF", u".pdf", u".PDF",
                                                     u" pmd", u" PMD", u".pmd", u".PMD"};
  for (std::u16string_view e : kEndings) {
    if (title.size() >= e.size() && std::u16string_view(title).substr(title.size() - e.size()) == e) {
      title.resize(title.size() - e.size());
    }
  }
  constexpr std::u16string_view kVisio = u"Visio-";
  if (std::u16string_view(title).substr(0, kVisio.size()) == kVisio) title.erase(0, kVisio.size());
  // The layer's paths take "/" as well as backslashes, and one that starts with "/" is rooted at
  // the host's root: each such full path names its document by its last part.
  const auto separator = [](char16_t c) { return c == u'\\' || c == u'/'; };
  if (title.size() > 3 && title.find_first_of(u"\\/") != std::u16string::npos &&
      ((title[1] == u':' && separator(title[2])) || (separator(title[0]) && separator(title[1])) ||
       title[0] == u'/')) {
    title = FilePart(title);
  }
}

std::u16string DocumentFileName(std::u16string_view title) {
  std::u16string name = WithoutInvalidChars(title);
  const std::size_t dot = name.rfind(u'.');
  constexpr std::size_t kLongestExtension = 4;
  if (dot != std::u16string::npos && dot > 0 && name.size() - dot - 1 >= 1 &&
      name.size() - dot - 1 <= kLongestExtension &&
      std::all_of(name.begin() + static_cast<std::ptrdiff_t>(dot) + 1, name.end(),
                  [](char16_t c) { return (c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z'); }))
    name.resize(dot);
  // Blanks and dots at the end are dropped by the file system; a name of nothing else is none.
  while (!name.empty() && (name.back() == u' ' || name.back() == u'.')) name.pop_back();
  return CutTo(std::move(name), kPathChars - 1);
}

BOOL RemoveInvalidFileNameChars(LPCWSTR text, LPWSTR output, DWORD capacity) {
  if (!text || !output || capacity == 0) return FALSE;
  const std::u16string clean = CutTo(WithoutInvalidChars(text), capacity - 1);
  std::memcpy(output, clean.data(), clean.size() * sizeof(WCHAR));
  output[clean.size()] = 0;
  return TRUE;
}

BOOL MakeUniqueFileName(LPCWSTR prefix, LPCWSTR extension, LPCWSTR folder, LPWSTR output) {
  if (!folder || !output) return FALSE;
  output[0] = 0;
  const std::u16string_view givenPrefix = prefix ? prefix : u"";
  const std::u16string_view givenExtension = extension ? extension : u"";
  const std::u16string usedPrefix(givenPrefix.size() < 9 ? givenPrefix : u"AAA");
  WCHAR temp[kPathChars] = {};
  if (GetTempFileNameW(folder, usedPrefix.c_str(), 0, temp) == 0) return FALSE;
  DeleteFileW(temp);
  std::u16string name = temp;
  const std::size_t dot = name.rfind(u'.');
  if (dot != std::u16string::npos && dot > name.rfind(u'\\')) name.resize(dot);
  if (!givenExtension.empty() && givenExtension.size() < 5) {
    name += u".";
    name += givenExtension;
  }
  if (name.size() >= kPathChars) return FALSE;
  std::memcpy(output, name.c_str(), (name.size() + 1) * sizeof(WCHAR));
  return TRUE;
}

BOOL ReadRegistryPathValue(LPCWSTR keyPath, LPCWSTR valueName, LPCWSTR defaultText, LPWSTR output,
                           DWORD capacity) {
  if (!output || capacity == 0) return FALSE;
  auto fail = [&]() {
    std::fill_n(output, capacity, WCHAR{0});
    const std::u16string_view fallback = defaultText ? defaultText : u"";
    const std::size_t n = std::min<std::size_t>(fallback.size(), capacity - 1);
    std::copy_n(fallback.data(), n, output);
    return FALSE;
  };
  if (!keyPath || !valueName) return fail();
  const std::u16string_view path = keyPath;
  const struct {
    std::u16string_view name;
    HKEY root;
  } kRoots[] = {{u"HKEY_LOCAL_MACHINE\\", HKEY_LOCAL_MACHINE}, {u"HKEY_CURRENT_USER\\", HKEY_CURRENT_USER}};
  HKEY root = nullptr;
  std::u16string subKey;
  for (const auto& r : kRoots) {
    if (path.size() > r.name.size() && EqualsIgnoringCase(path.substr(0, r.name.size()), r.name)) {
      root = r.root;
      subKey = path.substr(r.name.size());
    }
  }
  if (!root) return fail();
  HKEY key = nullptr;
  if (RegOpenKeyExW(root, subKey.c_str(), 0, KEY_QUERY_VALUE, &key) != ERROR_SUCCESS) return fail();
  // The value may be stored with or without its terminator; either way the text must leave
  // one character of the capacity for the terminator, or it is not handed on at all.
  std::vector<WCHAR> buffer(capacity + 1, 0);
  DWORD type = 0;
  DWORD bytes = capacity * sizeof(WCHAR);
  const LSTATUS rc = RegQueryValueExW(key, valueName, nullptr, &type, reinterpret_cast<LPBYTE>(buffer.data()), &bytes);
  RegCloseKey(key);
  if (rc != ERROR_SUCCESS || type != REG_SZ) return fail();
  std::size_t chars = bytes / sizeof(WCHAR);
  while (chars > 0 && buffer[chars - 1] == 0) --chars;
  if (chars > capacity - 1) return fail();
  std::fill_n(output, capacity, WCHAR{0});
  std::copy_n(buffer.data(), chars, output);
  return TRUE;
}

BOOL CanOpenFileForWriting(LPCWSTR path) {
  if (!path) return FALSE;
  HANDLE file = CreateFileW(path, GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return FALSE;
  CloseHandle(file);
  return TRUE;
}

DWORD CountMatchingFiles(LPCWSTR pattern) {
  if (!pattern) return 0;
  WIN32_FIND_DATAW found{};
  HANDLE search = FindFirstFileW(pattern, &found);
  if (search == INVALID_HANDLE_VALUE) return 0;
  DWORD count = 0;
  do {
    if (!(found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) ++count;
  } while (FindNextFileW(search, &found));
  FindClose(search);
  return count;
}

BOOL CheckCoverPageForms(const QuorvaneDEVMODE* devmode, BOOL pdf) {
  if (!devmode) return FALSE;
  auto folder = [&](BOOL (*getter)(const QuorvaneDEVMODE*, LPWSTR, DWORD*)) {
    WCHAR stored[kPathChars] = {};
    DWORD size = sizeof(stored) - sizeof(WCHAR);
    if (!getter(devmode, stored, &size) || !stored[0]) return std::u16string();
    WCHAR expanded[kPathChars] = {};
    if (ExpandOutputPath(devmode, stored, expanded) != kPathExpanded || !expanded[0]) return std::u16string();
    std::u16string path = expanded;
    if (path.back() != u'\\') path += u'\\';
    return path;
  };
  const std::u16string common = folder(&REG_GetCoverPageCommonFormsDirectory);
  const std::u16string user = folder(&REG_GetCoverPageUserFormsDirectory);
  auto has = [](const std::u16string& dir, std::u16string_view pattern) {
    return !dir.empty() && CountMatchingFiles((dir + std::u16string(pattern)).c_str()) > 0;
  };
  if (pdf) return (has(common, u"*.pdf") || has(user, u"*.pdf")) ? TRUE : FALSE;
  return (has(common, u"*.tif") || has(common, u"*.tiff") || has(user, u"*.tif") || has(user, u"*.tiff")) ? TRUE
                                                                                                          : FALSE;
}

std::u16string GetDefaultSaveAsFileName(QuorvaneDEVMODE* devmode, LPCWSTR printerName, std::u16string_view title,
                                        LPCWSTR folder) {
  constexpr std::size_t kNameChars = kPathChars - 1;
  std::array<WCHAR, kOptionTextBytes / sizeof(WCHAR) + 1> remembered{};
  DWORD size = kOptionTextBytes;
  if (REG_GetSaveAsDefaultText(devmode, kSaveAsTextFilename, remembered.data(), &size) && remembered[0]) {
    return CutTo(WithoutInvalidChars(remembered.data()), kNameChars);
  }
  const std::u16string_view dir = folder ? folder : u"";
  const std::u16string section = printerName ? printerName : u"";
  std::u16string iniName = DEVMODE_GetIniFileName(devmode);
  if (iniName.empty()) iniName = u"QUORVANE.INI";
  switch (DEVMODE_GetFileGenerationMethod(devmode)) {
    case 0: {
      const LPCWSTR extension = DEVMODE_IsCustomExtensionEnabled(devmode) ? DEVMODE_GetFileExtension(devmode) : nullptr;
      return UniqueName(DEVMODE_GetFileNamePrefix(devmode), extension, std::u16string(dir).c_str());
    }
    case 1: {
      WCHAR prefix[kPathChars] = {}, extension[kPathChars] = {};
      ReadRegistryPathValue(iniName.c_str(), u"File Name Prefix", u"", prefix, kPathChars);
      ReadRegistryPathValue(iniName.c_str(), u"File Name extension", u"", extension, kPathChars);
      return UniqueName(prefix, extension, std::u16string(dir).c_str());
    }
    case 2: {
      WCHAR prefix[kPathChars] = {}, extension[kPathChars] = {};
      GetPrivateProfileStringW(section.c_str(), u"File Name Prefix", u"", prefix, kPathChars, iniName.c_str());
      GetPrivateProfileStringW(section.c_str(), u"File Name extension", u"", extension, kPathChars, iniName.c_str());
      return UniqueName(prefix, extension, std::u16string(dir).c_str());
    }
    case 3: {
      const LPCWSTR image = DEVMODE_GetImageFileName(devmode);
      return image ? FilePart(image) : std::u16string();
    }
    case 4: {
      WCHAR name[kPathChars] = {};
      ReadRegistryPathValue(iniName.c_str(), u"File Name", u"", name, kPathChars);
      return FilePart(name);
    }
    case 5: {
      WCHAR name[kPathChars] = {};
      GetPrivateProfileStringW(section.c_str(), u"File Name", u"", name, kPathChars, iniName.c_str());
      return FilePart(name);
    }
    case 6:
    case 7:
    case 8:
    case 9: {
      std::u16string name = CutTo(std::u16string(title), kNameChars);
      std::replace(name.begin(), name.end(), u'.', u' ');
      return WithoutInvalidChars(name);
    }
    default:
      return {};
  }
}

BOOL GetFileFormats(HANDLE printer, QuorvaneDEVMODE* devmode, HMODULE resources, std::u16string& filter,
                    int& selectedIndex, SaveAsFormatList& formats) {
  filter.clear();
  formats.clear();
  selectedIndex = -1;
  WCHAR dataFile[kPathChars] = {};
  if (!(printer && GetDataFile(printer, dataFile, nullptr))) GetDataFileForDevMode(devmode, dataFile);
  const DWORD own = DEVMODE_GetFileFormat(devmode);
  // The same PDF kinds, in the same order, as the File format page offers.
  for (DWORD code : kPdfPageFormats) {
    WCHAR name[kFormatNameChars] = {};
    if (resources) LoadStringW(resources, GetOutputFormat(code)->stringId, name, kFormatNameChars);
    if (IsFileFormatHidden(name, dataFile)) continue;
    filter += name;
    filter += u'\0';
    filter += u"*.pdf";
    filter += u'\0';
    if (code == own) selectedIndex = static_cast<int>(formats.size());
    formats.push_back({GetOutputFormat(code)->extension, code});
  }
  filter += u'\0';
  return TRUE;
}

std::u16string FixChosenExtension(std::u16string_view name, std::u16string_view extension, BOOL upperCase) {
  std::u16string out(name);
  const std::u16string added = upperCase ? UpperCased(std::u16string(extension)) : std::u16string(extension);
  if (!out.empty() && out.back() == u'.') return out + added;
  const std::size_t slash = out.rfind(u'\\');
  const std::size_t dot = out.rfind(u'.');
  const bool hasExtension = dot != std::u16string::npos && (slash == std::u16string::npos || dot > slash);
  const std::u16string_view current = hasExtension ? std::u16string_view(out).substr(dot + 1) : std::u16string_view();
  if (!hasExtension || current.size() > 4 || !EqualsIgnoringCase(current, extension)) return out + u"." + added;
  if (upperCase) out.replace(dot + 1, current.size(), added);
  return out;
}

FileNameProblem CheckChosenFileName(std::u16string_view fullName) {
  if (fullName.size() > kMaxChosenFileChars) return FileNameProblem::kTooLong;
  const std::u16string file = FilePart(fullName);
  // Only a drive's colon may stand in the folder part; the file part takes none of the set.
  const std::u16string_view folder = fullName.substr(0, fullName.size() - file.size());
  for (std::size_t i = 0; i < folder.size(); ++i) {
    const char16_t c = folder[i];
    if (c < 0x20 || c == u'"' || c == u'*' || c == u'<' || c == u'>' || c == u'?' || c == u'|' ||
        (c == u':' && i != 1))
      return FileNameProblem::kInvalidCharacters;
  }
  for (char16_t c : file) {
    if (c < 0x20 || kInvalidFileNameChars.find(c) != std::u16string_view::npos) return FileNameProblem::kInvalidCharacters;
  }
  // Device names stay devices whatever extension follows them, and trailing blanks and dots
  // are dropped by the file system before the name is judged.
  std::u16string stem = file.substr(0, file.find(u'.'));
  while (!stem.empty() && (stem.back() == u' ' || stem.back() == u'.')) stem.pop_back();
  static constexpr std::u16string_view kDevices[] = {u"CON", u"PRN", u"AUX", u"NUL", u"CONIN$", u"CONOUT$"};
  for (std::u16string_view d : kDevices)
    if (EqualsIgnoringCase(stem, d)) return FileNameProblem::kDeviceName;
  if (stem.size() == 4 && (EqualsIgnoringCase(stem.substr(0, 3), u"COM") || EqualsIgnoringCase(stem.substr(0, 3), u"LPT")) &&
      stem[3] >= u'1' && stem[3] <= u'9')
    return FileNameProblem::kDeviceName;
  return FileNameProblem::kNone;
}
