// The File generation page of the document property sheet: where output goes and how it is
// named (ten methods, each with its panel), what happens to existing files, the merge window,
// the group file, and the post-print uploads with their settings; with the Basic file
// generation dialog of the custom template, the troubleshooting dialog and the modal runs of
// the HTTP, database and M-Files utilities.
#pragma once
#include <win/windows.h>

struct PropertySheetContext;
struct QuorvaneDEVMODE;

extern "C" INT_PTR CALLBACK FileGenerationDlgProc(HWND page, UINT message, WPARAM wParam, LPARAM lParam);

// The panels in the order the context keeps them.
inline constexpr int kFileGenerationPanels = 5;
inline constexpr int kPanelPrefixAndExtension = 0, kPanelIniRegistry = 1, kPanelCustom = 2, kPanelDocumentName = 3,
                     kPanelContentBased = 4;
// The file-name generation methods 0 to 9.
inline constexpr DWORD kFileGenerationMethods = 10;
// The panel a method shows.
int FileGenerationPanelOf(DWORD method);

void FillFileGenerationCombo(HWND page, PropertySheetContext* context, DWORD method);
DWORD GetSelectedFileGenerationMethod(HWND page);
BOOL SelectFileGenerationMethod(HWND page, DWORD method);
BOOL IsFileGenerationMethodHidden(LPCWSTR methodText, LPCWSTR dataFile);
void ShowFileGenerationSettings(HWND page, PropertySheetContext* context, HWND* panels, int count);
void ShowFileGenerationOptions(PropertySheetContext* context, HWND page, QuorvaneDEVMODE* devmode);
void ShowFilenameOptions(HWND page, HWND* panels, int count);
void EnableMergeControls(QuorvaneDEVMODE* devmode, HWND page, BOOL enable, PropertySheetContext* context);
void ShowOutputDirectory(HWND page, QuorvaneDEVMODE* devmode);
BOOL SetOutputDir(HWND page, PropertySheetContext* context, BOOL validate);
BOOL SetRegPathOrIniFile(HWND panel, PropertySheetContext* context, BOOL validate);
BOOL SetPrefixOrExt(HWND panel, PropertySheetContext* context, BOOL prefix, BOOL validate);
void ShowPrefixAndExtension(HWND panel, PropertySheetContext* context);
void ShowIniRegistryPanel(HWND panel, PropertySheetContext* context);
void ChooseNamingIniFile(HWND panel, QuorvaneDEVMODE* devmode);
void EditIniFile(HWND panel, QuorvaneDEVMODE* devmode);
void ShowCustomSampleFileName(HWND panel, PropertySheetContext* context);
BOOL IsSharePointConfigured(QuorvaneDEVMODE* devmode);
BOOL ValidateEmailSettings(HMODULE resources, HWND owner, QuorvaneDEVMODE* devmode);
void ShowTroubleshootingDialog(HMODULE resources, HWND owner, HANDLE printer, QuorvaneDEVMODE* devmode);

// How a registry path of the naming methods 1 and 4 is opened: its root and the path under it.
// A root is taken only when its name starts the text and is followed by "\" or the end.
struct NamingRegistryPath {
  HKEY root;
  LPCWSTR path;  // into the text given
};
NamingRegistryPath SplitNamingRegistryPath(LPCWSTR text);

// ---- The Basic file generation dialog ----

// Runs "BASICFILEGENDLG" over the context's NameTemplate; 1 for OK.
INT_PTR ShowBasicFileGenerationDialog(HWND owner, PropertySheetContext* context);
INT_PTR CALLBACK BasicFileGenDlgProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);
void ShowBasicFileGenSample(HWND dialog, PropertySheetContext* context);
// The sample's numbers: the selected Bates format's first number, the document counter and the
// page-number-on-first-page switch of the data file, over the template.
void PrepareSampleNumbers(PropertySheetContext* context);

// ---- The utility runs ----

// Each runs its utility modally: the sheet (the page's parent) stays disabled until the
// utility ends. The database and M-Files utilities see the working record through
// "TempDevmode" and may change it.
void RunHttpUtility(HMODULE resources, HWND page, QuorvaneDEVMODE* devmode);
void RunDatabaseUtility(HMODULE resources, HWND page, QuorvaneDEVMODE* devmode);
void RunMFilesUtility(HMODULE resources, HWND page, QuorvaneDEVMODE* devmode);
HWND FindProcessMainWindow(DWORD processId);
void PumpMessagesAndRaiseWindow(DWORD processId);
