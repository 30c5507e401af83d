// The profile exports of Drvui over the settings store's profiles, and the export and import
// with their file dialogs and warning.
#include <drvui/profiles.h>

#include <algorithm>
#include <string>
#include <string_view>

#include <drvui/message_boxes.h>
#include <drvui/services.h>
#include <settings/devmode.h>
#include <win/commdlg.h>

namespace {

// Exposes C entry points that list, read, create, delete and apply a printer's profiles by handing
// each call to the settings store, and adds an export and an import that move profile files
// through a common file dialog. Many entry points call ReadCommonProfileDirectory for the printer
// before any lookup. Export copies the registered file of a named profile to a given or chosen
// path and adds the .qpf extension when the path lacks it. Import checks a file's header, shows
// one warning when the file is not a usable profile, and registers it under a name made free with
// a numbered suffix. Text goes into fixed WCHAR buffers through CopyText, which cuts and
// terminates.
constexpr DWORD kPathChars = 260;
constexpr UINT kProfileNotValid = 414;
constexpr UINT kProfileNotValidCaption = 415;
// Pairs of display text and pattern, each ended by a NUL; the literal's own terminator gives the
// second NUL that ends the list, as the common dialog's filter format requires.
constexpr const WCHAR kProfileFilter[] = u"Quorvane Profile (*.qpf)\0*.qpf\0";

// Copies at most capacity - 1 characters and then writes the terminator, so capacity must be at
// least 1; e.g. a 300-character text into 260 slots keeps its first 259.
void CopyText(WCHAR* target, size_t capacity, std::u16string_view text) {
  const size_t n = std::min(text.size(), capacity - 1);
  std::copy_n(text.data(), n, target);
  target[n] = u'\0';
}

// The profile name as a file name: the characters a file name cannot hold become "_".
std::u16string ProposedFileName(std::u16string_view name) {
  std::u16string file(name);
  for (char16_t& c : file)
    if (std::u16string_view(u"\\/:*?\"<>|").find(c) != std::u16string_view::npos) c = u'_';
  // The extension is added after the replacement, e.g. "Draft: A/B" becomes "Draft_ A_B.qpf".
  return file + u".qpf";
}

// Case-insensitive search for part anywhere in text, folding only ASCII A to Z; an empty part
// matches at once, and a part longer than the text never matches because the loop does not run.
bool ContainsNoCase(std::u16string_view text, std::u16string_view part) {
  auto lower = [](char16_t c) { return c >= u'A' && c <= u'Z' ? static_cast<char16_t>(c + 32) : c; };
  for (size_t i = 0; i + part.size() <= text.size(); ++i) {
    size_t j = 0;
    while (j < part.size() && lower(text[i + j]) == lower(part[j])) ++j;
    if (j == part.size()) return true;
  }
  return false;
}

// The chosen file, or empty when the dialog was cancelled; `failed` tells a dialog that could
// not be shown from a cancel.
std::u16string ChooseProfileFile(HWND owner, LPCWSTR printer, std::u16string_view proposed, bool save,
                                 bool* failed) {
  // The buffer starts with the proposed name so the dialog shows it, and it also receives the
  // chosen path; a proposal longer than 259 characters is cut.
  WCHAR file[kPathChars] = {};
  CopyText(file, kPathChars, proposed);
  WCHAR folder[kPathChars] = {};
  // When the subfolder cannot be had, a null initial folder leaves the choice of folder to the
  // dialog.
  const bool haveFolder = GetDocumentsSubfolder(folder, kPathChars, printer) != FALSE;
  OPENFILENAMEW ofn{};
  ofn.lStructSize = sizeof(ofn);
  ofn.hwndOwner = owner;
  ofn.lpstrFilter = kProfileFilter;
  ofn.nFilterIndex = 1;
  ofn.lpstrFile = file;
  ofn.nMaxFile = kPathChars;
  ofn.lpstrInitialDir = haveFolder ? folder : nullptr;
  // Saving asks before overwriting a file; opening requires that both the file and its path exist.
  ofn.Flags = OFN_EXPLORER | OFN_HIDEREADONLY |
              (save ? OFN_OVERWRITEPROMPT : OFN_FILEMUSTEXIST | OFN_PATHMUSTEXIST);
  const BOOL chosen = save ? GetSaveFileNameW(&ofn) : GetOpenFileNameW(&ofn);
  *failed = !chosen && CommDlgExtendedError() != 0;
  return chosen ? std::u16string(file) : std::u16string();
}

// A free name for an imported profile: the name itself, else "name (2)", "name (3)" ... with the
// name cut so that the whole still fits the header.
std::u16string FreeProfileName(LPCWSTR printer, const std::u16string& name) {
  if (!ProfileExists(printer, name.c_str())) return name;
  // Tries the suffixes 2 to 99999 in order and returns the first unused name; if all are taken it
  // returns empty, which the import treats as failure.
  for (int number = 2; number < 100000; ++number) {
    const std::string digits = std::to_string(number);
    const std::u16string suffix = u" (" + std::u16string(digits.begin(), digits.end()) + u")";
    // The name is cut so that it, the suffix and the terminator fit kProfileNameChars; e.g. with
    // the suffix " (12)" of 5 characters, at most kProfileNameChars - 6 characters of the name are
    // kept.
    const std::u16string candidate = name.substr(0, kProfileNameChars - 1 - suffix.size()) + suffix;
    if (!ProfileExists(printer, candidate.c_str())) return candidate;
  }
  return {};
}

}  // namespace

// Returns TRUE on success and on a cancelled dialog, and FALSE when a required name is null, the
// dialog fails, the profile has no registered file, or the copy fails; a null targetFile opens the
// save dialog under owner.
BOOL ExportProfileDataEx(HWND owner, LPCWSTR printerName, LPCWSTR profileName, LPCWSTR targetFile) {
  if (!printerName || !profileName) return FALSE;
  ReadCommonProfileDirectory(printerName);
  std::u16string path;
  if (targetFile) {
    path = targetFile;
  } else {
    bool failed = false;
    path = ChooseProfileFile(owner, printerName, ProposedFileName(profileName), true, &failed);
    // Cancelling is the user's choice; a dialog that could not be shown is a failure.
    if (path.empty()) return failed ? FALSE : TRUE;
  }
  if (path.empty()) return FALSE;
  // Any occurrence of ".qpf" in the path, in any case, counts as the extension; e.g. "C:\x\Office"
  // becomes "C:\x\Office.qpf" while "Office.QPF" is kept as it is.
  if (!ContainsNoCase(path, u".qpf")) path += u".qpf";
  WCHAR registered[kPathChars] = {};
  if (!GetProfileFileName(registered, printerName, profileName)) return FALSE;
  // The registered file is copied as it is; the FALSE flag lets CopyFileW overwrite an existing
  // target, which the save dialog, when it chose the path, has already asked the user about.
  return CopyFileW(registered, path.c_str(), FALSE);
}

// Unlike the export, a cancelled dialog returns FALSE here; when resources is null the warning is
// shown through ShowPrinterMessageBox for the printer instead.
BOOL ImportProfileDataEx(HWND owner, HMODULE resources, LPCWSTR printerName, LPWSTR nameBuffer, LPCWSTR sourceFile) {
  if (!printerName) return FALSE;
  ReadCommonProfileDirectory(printerName);
  std::u16string source;
  if (sourceFile) {
    source = sourceFile;
  } else {
    bool failed = false;
    source = ChooseProfileFile(owner, printerName, u"", false, &failed);
    if (source.empty()) return FALSE;
  }
  ProfileHeader header{};
  // A path of kPathChars characters or more is refused before any read, as is a file whose header
  // cannot be read or fails either check; all these cases share one warning.
  if (source.size() >= kPathChars || !ReadProfileHeader(source.c_str(), &header) ||
      !IsValidProfileHeader(&header) || !IsUsableProfileFile(source.c_str())) {
    if (resources)
      ShowResourceMessageBox(resources, nullptr, kProfileNotValid, kProfileNotValidCaption, MB_OK | MB_ICONWARNING);
    else
      ShowPrinterMessageBox(printerName, nullptr, kProfileNotValid, kProfileNotValidCaption, MB_OK | MB_ICONWARNING);
    return FALSE;
  }
  WCHAR registered[kPathChars] = {};
  // When the file is the one a shared profile of the same name is already registered from, no
  // second entry is made: HideProfile is called with 0 for it, and the call succeeds without
  // touching nameBuffer.
  if (IsSharedProfile(printerName, header.Name) && GetProfileFileName(registered, printerName, header.Name) &&
      lstrcmpiW(registered, source.c_str()) == 0) {
    HideProfile(printerName, header.Name, 0);
    return TRUE;
  }
  const std::u16string name = FreeProfileName(printerName, header.Name);
  if (name.empty()) return FALSE;
  // The free name replaces the header's name before writing, so the entry and its header agree;
  // nameBuffer, when given, must hold kPathChars characters.
  CopyText(header.Name, kProfileNameChars, name);
  if (nameBuffer) CopyText(nameBuffer, kPathChars, name);
  return WriteProfileDataEntry(printerName, name.c_str(), &header, source.c_str());
}

extern "C" {

BOOL WINAPI ReadCommonProfiles(LPCWSTR printerName) { return ReadCommonProfileDirectory(printerName); }

int WINAPI GetNumberOfProfiles(LPCWSTR printerName) {
  if (!printerName) return 0;
  ReadCommonProfileDirectory(printerName);
  // Counts only visible profiles; GetProfileName indexes the same list, so its valid indexes run
  // from 0 to this count minus 1.
  return static_cast<int>(ListVisibleProfiles(printerName).size());
}

// name must hold kPathChars characters; a negative index or one past the visible list returns
// FALSE.
BOOL WINAPI GetProfileName(LPCWSTR printerName, int index, LPWSTR name) {
  if (!printerName || !name || index < 0) return FALSE;
  const auto visible = ListVisibleProfiles(printerName);
  if (static_cast<size_t>(index) >= visible.size()) return FALSE;
  CopyText(name, kPathChars, visible[static_cast<size_t>(index)]);
  return TRUE;
}

BOOL WINAPI CheckIfProfileExist(LPCWSTR printerName, LPCWSTR profileName) {
  return ProfileExists(printerName, profileName);
}

BOOL WINAPI GetProfileData(LPCWSTR printerName, LPCWSTR profileName, ProfileHeader* header) {
  if (!printerName || !profileName || !header) return FALSE;
  WCHAR file[kPathChars] = {};
  if (!GetProfileFileName(file, printerName, profileName)) return FALSE;
  // A profile whose file is gone or no longer a profile has no data to give.
  return ReadProfileHeader(file, header) && IsValidProfileHeader(header);
}

BOOL WINAPI WriteProfileData(LPCWSTR printerName, LPCWSTR profileName, ProfileHeader* header, LPCWSTR sourceFile) {
  return WriteProfileDataEntry(printerName, profileName, header, sourceFile);
}

BOOL WINAPI CreateProfile(LPCWSTR printerName, LPCWSTR profileName, LPCWSTR description, QuorvaneDEVMODE* devmode) {
  if (!printerName || !profileName || !description || !devmode) return FALSE;
  ReadCommonProfileDirectory(printerName);
  // An existing profile of that name makes creation fail instead of overwriting it.
  if (ProfileExists(printerName, profileName)) return FALSE;
  ProfileHeader header{};
  if (!BuildProfileHeader(&header, profileName, description, devmode)) return FALSE;
  return WriteProfileDataEntry(printerName, profileName, &header, nullptr);
}

// Writes the profile straight to targetFile through WriteProfileFile, without the existence check
// and entry writing that CreateProfile does.
BOOL WINAPI CreateProfileFile(LPCWSTR printerName, LPCWSTR targetFile, LPCWSTR profileName, LPCWSTR description,
                              QuorvaneDEVMODE* devmode) {
  if (!printerName || !targetFile || !profileName || !description || !devmode) return FALSE;
  ReadCommonProfileDirectory(printerName);
  ProfileHeader header{};
  if (std::u16string_view(targetFile).size() >= kPathChars ||
      !BuildProfileHeader(&header, profileName, description, devmode))
    return FALSE;
  // The header records the target path, cut to kProfileFileNameChars characters.
  CopyText(header.Filename, kProfileFileNameChars, targetFile);
  return WriteProfileFile(targetFile, &header);
}

BOOL WINAPI DeleteProfile(LPCWSTR printerName, LPCWSTR profileName) {
  return DeleteProfileEx(printerName, profileName, FALSE);
}

BOOL WINAPI ApplyProfile(LPCWSTR printerName, HANDLE printer, LPCWSTR profileName, QuorvaneDEVMODE* devmode) {
  if (!printerName || !printer || !profileName || !devmode) return FALSE;
  ReadCommonProfileDirectory(printerName);
  ProfileHeader header{};
  // The profile name is looked up only to learn its file, whose settings are then applied to
  // devmode.
  if (!GetProfileData(printerName, profileName, &header)) return FALSE;
  return ApplyProfileFileSettings(printerName, printer, header.Filename, devmode);
}

BOOL WINAPI ApplyProfileFile(LPCWSTR printerName, HANDLE printer, LPCWSTR profileFile, QuorvaneDEVMODE* devmode) {
  if (!printerName || !printer || !profileFile || !devmode) return FALSE;
  ReadCommonProfileDirectory(printerName);
  return ApplyProfileFileSettings(printerName, printer, profileFile, devmode);
}

BOOL WINAPI ExportProfileData(LPCWSTR printerName, LPCWSTR profileName, LPCWSTR targetFile) {
  // The C entry point passes no owner, so a save dialog opened here has no parent window.
  return ExportProfileDataEx(nullptr, printerName, profileName, targetFile);
}

BOOL WINAPI ImportProfileData(LPCWSTR printerName, LPWSTR nameBuffer, LPCWSTR sourceFile) {
  // No owner and no resources, so any dialog has no parent and the warning comes through
  // ShowPrinterMessageBox.
  return ImportProfileDataEx(nullptr, nullptr, printerName, nameBuffer, sourceFile);
}

}  // extern "C"
