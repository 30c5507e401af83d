// Choosing the redirect log and the watermark pictures with the open-file dialog.
#include <drvui/print_dialogs.h>

#include <string>

#include <settings/devmode.h>
#include <settings/job_handover.h>
#include <settings/printer_key.h>
#include <settings/registry_settings.h>
#include <win/commdlg.h>

#include "sheet/sheet_services.h"

namespace {

constexpr DWORD kFileChars = 260;
constexpr int kPortraitFile = 1062, kLandscapeFile = 1069, kFirstPortraitFile = 1078, kFirstLandscapeFile = 1085;
constexpr const WCHAR kLogFilter[] = u"Log files (*.log)\0*.log\0All files (*.*)\0*.*\0";
constexpr const WCHAR kImageFilter[] =
    u"All supported images\0*.TIF;*.BMP;*.JPG;*.PNG\0TIFF files (*.TIF)\0*.TIF\0BMP files (*.BMP)\0*.BMP\0"
    u"JPG files (*.JPG)\0*.JPG\0PNG files (*.PNG)\0*.PNG\0";

// Shows the open-file dialog; the chosen file, or empty when none was chosen.
std::u16string ChooseFile(HWND owner, const WCHAR* title, const WCHAR* filter, const WCHAR* defaultExtension,
                          const std::u16string& initialDir, DWORD flags = OFN_EXPLORER | OFN_HIDEREADONLY | OFN_PATHMUSTEXIST) {
  WCHAR file[kFileChars] = {};
  OPENFILENAMEW ofn{};
  ofn.lStructSize = sizeof(ofn);
  ofn.hwndOwner = owner;
  ofn.lpstrFilter = filter;
  ofn.nFilterIndex = 1;
  ofn.lpstrFile = file;
  ofn.nMaxFile = kFileChars;
  ofn.lpstrInitialDir = initialDir.empty() ? nullptr : initialDir.c_str();
  ofn.lpstrTitle = title;
  ofn.lpstrDefExt = defaultExtension;
  ofn.Flags = flags;
  BOOL chosen = GetOpenFileNameW(&ofn);
  // A start name the dialog cannot take is dropped, and the dialog shown once more.
  if (!chosen && CommDlgExtendedError() == FNERR_INVALIDFILENAME) {
    file[0] = 0;
    chosen = GetOpenFileNameW(&ofn);
  }
  return chosen ? std::u16string(file) : std::u16string();
}

std::u16string WatermarkFolder(const QuorvaneDEVMODE* devmode) {
  WCHAR stored[kFileChars] = {};
  DWORD size = sizeof(stored);
  REG_GetWatermarkDirectory(devmode, stored, &size);
  WCHAR expanded[kSettingsPathChars] = {};
  if (!stored[0] || ExpandOutputPath(devmode, stored, expanded) != kPathExpanded) return {};
  return expanded;
}

// A picture for the watermark; the printer's watermark folder is offered first when there is a
// record to find it by.
std::u16string ChooseWatermarkFile(HWND owner, QuorvaneDEVMODE* devmode) {
  return ChooseFile(owner, u"Choose watermark file", kImageFilter, nullptr,
                    devmode ? WatermarkFolder(devmode) : std::u16string(),
                    OFN_EXPLORER | OFN_HIDEREADONLY | OFN_PATHMUSTEXIST | OFN_FILEMUSTEXIST);
}

}  // namespace

void BrowseForLogFile(HWND dialog, int editId, QuorvaneDEVMODE* devmode) {
  WCHAR logs[kFileChars] = {};
  const std::u16string start =
      devmode && GetPrinterCommonAppDataFolder(u"Logs", logs, kFileChars, devmode, TRUE) ? logs : u"";
  const std::u16string chosen = ChooseFile(dialog, u"Choose the log file", kLogFilter, u"log", start);
  if (!chosen.empty()) SetDlgItemTextW(dialog, editId, chosen.c_str());
}

void BrowseWatermarkFile(HWND dialog, BOOL portrait, QuorvaneDEVMODE* devmode) {
  const std::u16string chosen = ChooseWatermarkFile(dialog, devmode);
  if (chosen.empty()) return;
  // Without a record the choice only fills the field.
  if (devmode) {
    if (portrait) DEVMODE_SetWatermarkFilePortrait(devmode, chosen.c_str());
    else DEVMODE_SetWatermarkFileLandscape(devmode, chosen.c_str());
  }
  SetDlgItemTextW(dialog, portrait ? kPortraitFile : kLandscapeFile, chosen.c_str());
}

void BrowseFirstWatermarkFile(HWND dialog, BOOL portrait, QuorvaneDEVMODE* devmode) {
  const std::u16string chosen = ChooseWatermarkFile(dialog, devmode);
  if (chosen.empty()) return;
  if (devmode) REG_SetWatermarkFirstImage(devmode, chosen.c_str(), portrait);
  SetDlgItemTextW(dialog, portrait ? kFirstPortraitFile : kFirstLandscapeFile, chosen.c_str());
}

void BrowseFirstPageImage(HWND dialog, BOOL portrait, QuorvaneDEVMODE* devmode) {
  const std::u16string chosen = ChooseWatermarkFile(dialog, devmode);
  // Only the field takes it: this is a choice for one job, which OK keeps with the other Save As
  // choices; the printer's own first-page images stay as they are.
  if (!chosen.empty()) SetDlgItemTextW(dialog, portrait ? kFirstPortraitFile : kFirstLandscapeFile, chosen.c_str());
}
