// Message boxes with texts from the resource library, and the output folder and file checks.
#include <drvui/message_boxes.h>

#include <memory>
#include <string>

#include <drvui/utilities.h>
#include <settings/devmode.h>
#include <settings/job_handover.h>
#include <settings/printer_key.h>

namespace {

constexpr UINT kFolderMissingAskCreate = 88;
constexpr UINT kFolderNotCreated = 445;
constexpr UINT kFolderNotWritable = 198;
constexpr UINT kFileReadOnly = 455;
constexpr UINT kFileHasNoFolder = 456;
constexpr UINT kFileNeedsFolderAndExtension = 457;

std::u16string LoadText(HMODULE resources, UINT id) {
  WCHAR text[kMessageTextChars] = {};
  if (!resources || LoadStringW(resources, id, text, kMessageTextChars) <= 0) return {};
  return text;
}

// The reason shown for a path that ExpandOutputPath refused.
UINT ExpansionFailureText(int code) {
  switch (code) {
    case kPathNotAbsolute:
      return 230;
    case kPathForbiddenCharacter:
    case kPathBracketsBroken:
      return 229;
    case kPathVariableUnreadable:
      return 227;
    case kPathVariableMissing:
      return 228;
    default:
      return 226;
  }
}

// The caller's text, two line breaks, then the reason; shown as a warning.
struct Reporter {
  HWND owner;
  HMODULE resources;
  std::u16string text;
  std::u16string caption;

  Reporter(HWND owner, HMODULE resources, UINT textId, UINT captionId)
      : owner(owner), resources(resources), text(LoadText(resources, textId) + u"\r\n\r\n"),
        caption(LoadText(resources, captionId)) {}
  int Show(std::u16string body, UINT flags) const {
    return MessageBoxW(owner, body.c_str(), caption.c_str(), flags);
  }
  BOOL Refuse(UINT reasonId) const {
    Show(text + LoadText(resources, reasonId), MB_OK | MB_ICONWARNING);
    return FALSE;
  }
};

bool IsDirectory(const std::u16string& path) {
  const DWORD attributes = GetFileAttributesW(path.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
}

// Creates the folder and every missing parent; true when the folder exists afterwards.
bool CreateFolderTree(const std::u16string& path) {
  for (size_t end = path.find(u'\\', 3); ; end = path.find(u'\\', end + 1)) {
    const std::u16string part = path.substr(0, end);
    if (!part.empty() && !IsDirectory(part)) CreateDirectoryW(part.c_str(), nullptr);
    if (end == std::u16string::npos) break;
  }
  return IsDirectory(path);
}

}  // namespace

int ShowResourceMessageBox(HMODULE resources, HWND owner, UINT textId, UINT captionId, UINT flags) {
  const std::u16string text = LoadText(resources, textId);
  const std::u16string caption = LoadText(resources, captionId);
  if (text.empty() || caption.empty()) return 0;
  return MessageBoxW(owner, text.c_str(), caption.c_str(), flags);
}

int ShowDevModeMessageBox(const QuorvaneDEVMODE* devmode, HWND owner, UINT textId, UINT captionId, UINT flags) {
  HMODULE resources = LoadResourceLibrary(devmode);
  if (!resources) return 0;
  const int result = ShowResourceMessageBox(resources, owner, textId, captionId, flags);
  FreeLibrary(resources);
  return result;
}

int ShowPrinterMessageBox(LPCWSTR printerName, HWND owner, UINT textId, UINT captionId, UINT flags) {
  const auto record = std::make_unique<QuorvaneDEVMODE>();
  if (!printerName || !GetPrinterGlobalDevMode(printerName, record.get())) return 0;
  return ShowDevModeMessageBox(record.get(), owner, textId, captionId, flags);
}

BOOL ValidateOutputFolder(LPCWSTR path, const QuorvaneDEVMODE* devmode, HWND owner, HMODULE resources,
                          UINT textId, UINT captionId) {
  const Reporter report(owner, resources, textId, captionId);
  WCHAR expanded[kSettingsPathChars] = {};
  const int code = path ? ExpandOutputPath(devmode, path, expanded) : kPathEmpty;
  if (code != kPathExpanded) return report.Refuse(ExpansionFailureText(code));
  std::u16string folder = expanded;
  while (folder.size() > 3 && folder.back() == u'\\') folder.pop_back();
  if (!IsDirectory(folder)) {
    if (report.Show(report.text + LoadText(resources, kFolderMissingAskCreate),
                    MB_YESNO | MB_ICONWARNING) != IDYES)
      return FALSE;
    if (!CreateFolderTree(folder)) {
      report.Show(LoadText(resources, kFolderNotCreated), MB_OK | MB_ICONWARNING);
      return FALSE;
    }
  }
  WCHAR probe[kSettingsPathChars + 16] = {};
  if (GetTempFileNameW(folder.c_str(), u"TMP", 0, probe) != 0) {
    DeleteFileW(probe);
    return TRUE;
  }
  // Whatever kept the test file from being made keeps the output from being written too.
  return report.Refuse(kFolderNotWritable);
}

BOOL ValidateOutputFile(LPCWSTR path, const QuorvaneDEVMODE* devmode, HWND owner, HMODULE resources,
                        UINT textId, UINT captionId) {
  const Reporter report(owner, resources, textId, captionId);
  WCHAR expanded[kSettingsPathChars] = {};
  const int code = path ? ExpandOutputPath(devmode, path, expanded) : kPathEmpty;
  if (code != kPathExpanded) return report.Refuse(ExpansionFailureText(code));
  const std::u16string file = expanded;
  const size_t slash = file.rfind(u'\\');
  if (slash == std::u16string::npos || file.find(u'.', slash) == std::u16string::npos)
    return report.Refuse(kFileNeedsFolderAndExtension);
  const DWORD attributes = GetFileAttributesW(file.c_str());
  if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY))
    return report.Refuse(kFileReadOnly);
  std::u16string folder = file.substr(0, slash);
  if (folder.empty()) return report.Refuse(kFileHasNoFolder);
  if (folder.size() == 2 && folder[1] == u':') folder += u'\\';  // a drive's root
  return ValidateOutputFolder(folder.c_str(), devmode, owner, resources, textId, captionId);
}
