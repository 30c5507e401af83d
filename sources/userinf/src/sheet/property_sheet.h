// The document property sheet: the context every page shares, the table of its pages, the
// registry snapshot that makes Cancel possible, and the services every page calls (apply,
// cancel, change tracking, restore defaults). Pages of other files plug in through PageTable.
#pragma once
#include <cstddef>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include <settings/devmode.h>
#include <settings/output_settings.h>
#include <win/windows.h>

#include "sheet/file_name_template.h"

// ---- Registry snapshot ----

// One value the pages write to the registry at once. The table of them is in
// registry_snapshot.cpp; every row takes part in change tracking and is written back by Cancel.
struct SnapshotValue {
  HKEY root;             // HKEY_CURRENT_USER, or HKEY_USERS for the machine-wide switch
  LPCWSTR section;       // the sub key under the printer key ("%s" is the printer's name)
  LPCWSTR name;          // the value's name there
};

// A value as it was stored: its type and bytes, or that it was missing. A value that could not
// be read is never compared as equal to one that was, and never written back.
struct SnapshotSlot {
  bool read = false;        // the registry answered (present or missing)
  bool present = false;
  DWORD type = 0;
  std::vector<BYTE> data;
};

struct RegistrySnapshot {
  bool taken = false;                    // the record named a printer and the table was walked
  std::vector<SnapshotSlot> slots;       // one per row of SnapshotValues()
  SnapshotSlot printerCount;             // "Printer count" of "Redirect Printing Settings"
  std::vector<SnapshotSlot> printers;    // "Printer 1" ... "Printer <count>"
};

// The rows of the snapshot, in the order Cancel writes them back.
const std::vector<SnapshotValue>& SnapshotValues();

BOOL GetValuesSavedInRegistry(const QuorvaneDEVMODE* devmode, RegistrySnapshot* snapshot);
// TRUE when the two snapshots differ in any compared value.
BOOL CompareRegistrySnapshots(const RegistrySnapshot* a, const RegistrySnapshot* b);
// Writes back every value the snapshot read; FALSE when any write failed (all are tried).
BOOL RestoreSettingsFromRegistry(QuorvaneDEVMODE* devmode, const RegistrySnapshot* snapshot);
void FreeSettingsFromRegistry(RegistrySnapshot* snapshot);

// ---- What the sheet itself wrote ----

// Every value below the printer's settings keys (the user's and the machine-wide one), by key
// and value with their names folded as the registry folds them.
struct ImageValue {
  std::u16string name;
  DWORD type = 0;
  std::vector<BYTE> data;
  bool operator==(const ImageValue&) const = default;
};
struct ImageKey {
  HKEY root = nullptr;
  std::u16string path;  // below the root, as the registry spells it
  DWORD options = 0;    // how a key of this printer is made (volatile for a temporary printer)
  std::map<std::u16string, ImageValue> values;
};
using RegistryImage = std::map<std::u16string, ImageKey>;

// The values and keys the sheet changed since INIT or the last Apply. Only the sheet's own
// changes are put back by Cancel: a value that another program set while the sheet was open
// is theirs and stays. A change counts as the sheet's when the sheet sees it right after one
// of its own changes (every page brings its change state up to date after each change), and
// another writer's when the sheet sees it as a page begins to handle a command.
struct SheetWrites {
  bool taken = false;
  RegistryImage base;  // at INIT and at the last Apply
  RegistryImage seen;  // at the sheet's last look after a change of its own
  std::set<std::u16string> keys;                                 // made or removed by the sheet
  std::set<std::pair<std::u16string, std::u16string>> values;    // (key, value) set or deleted
};

// Reads the printer's settings keys; FALSE when the record names no printer or a key cannot be
// read whole.
BOOL ReadRegistryImage(const QuorvaneDEVMODE* devmode, RegistryImage* image);
// Starts over from the registry as it is now (INIT, Apply).
BOOL BeginSheetWrites(const QuorvaneDEVMODE* devmode, SheetWrites* writes);
// Counts what changed since the last look as the sheet's own change.
void NoteSheetWrites(const QuorvaneDEVMODE* devmode, SheetWrites* writes);
// Counts what changed since the last look as another writer's: it is no longer the sheet's to
// put back.
void NoteOthersWrites(const QuorvaneDEVMODE* devmode, SheetWrites* writes);
// Puts back every value and key the sheet changed, unless another writer changed it again
// after the sheet; TRUE when every such write succeeded.
BOOL UndoSheetWrites(const QuorvaneDEVMODE* devmode, const SheetWrites* writes);

// ---- The context ----

inline constexpr DWORD kPrinterNameChars = 260;
inline constexpr DWORD kSheetTextChars = 260;
inline constexpr DWORD kSheetShortTextChars = 32;

// One per open sheet, made zero at PROPSHEETUI_REASON_INIT (NameTemplate too: its texts empty
// and its numbers 0) and freed at PROPSHEETUI_REASON_DESTROY.
struct PropertySheetContext {
  QuorvaneDEVMODE* WorkingDevMode = nullptr;                // points at WorkingDevModeStorage
  WCHAR PrinterName[kPrinterNameChars] = {};
  // Each record starts on an 8-byte boundary: the records are packed to an odd size, and the
  // settings code reads their public part as a DEVMODEW.
  alignas(8) QuorvaneDEVMODE BaselineDevMode = {};                  // change tracking's reference
  alignas(8) QuorvaneDEVMODE SavedDevMode = {};                       // what Cancel puts back
  alignas(8) QuorvaneDEVMODE WorkingDevModeStorage = {};
  DWORD ReadOnly = 0;
  HANDLE Printer = nullptr;
  DWORD Result = 0;
  HMODULE ResourceLibrary = nullptr;
  DWORD BatesState = 0;
  DWORD Applied = 0;
  DWORD Mode = 0;
  DWORD ShowRestoreDefaults = 0;
  DWORD BarcodeState[4] = {};
  DWORD OcrState = 0;
  FileNameTemplate NameTemplate{FileNameTemplate::kZeroFilled};
  DWORD NameTemplateState[2] = {};                          // the naming dialogs' working values
  WCHAR ImageFileName[kSheetTextChars] = {};
  DWORD GeneralUnitButton = 0;
  HWND FileGenerationState[5] = {};                         // the File generation page's panels
  WCHAR StartAppText[kSheetTextChars] = {};
  WCHAR AnnotationTexts[3][kSheetShortTextChars] = {};
  WCHAR BatesTexts[3][kSheetShortTextChars] = {};
  DWORD Cancelled = 0;
  RegistrySnapshot Snapshot;
  SheetWrites Writes;                                       // what Cancel puts back
  WCHAR SelectedProfile[kSheetTextChars] = {};
  // Profiles the Profile manager page made since INIT or the last Apply (printer's registry
  // name, profile name): a Cancel removes them with the rest of what the sheet wrote.
  std::vector<std::pair<std::u16string, std::u16string>> AddedProfiles;
  DWORD ReloadPaperList = 0;
  DWORD NetworkConnection = 0;
  DWORD IgnoreClientDevMode = 0;
  DWORD FileGenerationFlag = 0;
  DWORD SharedPrinter = 0;
  DWORD MonochromeMode = 0;
  DWORD SettingsChanged = 0;
};

// ---- The pages ----

struct PageTableRow {
  LPCWSTR dialogTemplate;   // a dialog template of the resource library
  DLGPROC procedure;
  int tabId;                // the "UI Tabs Settings" switch and the balloons' rows
  int helpTopic;            // ShowHelpTopic's index for the page's help icon
};

// The pages this build adds, in order; a page that is not built yet has no row.
const std::vector<PageTableRow>& PageTable();

// The "UI Tabs Settings" switch name of a tab id is the settings store's UiTabSwitchName.
// Whether the row is added to the sheet for the context's printer and working settings.
BOOL IsPageShown(const PropertySheetContext* context, const PageTableRow& row);

// Page procedures of the table, exported as the printer's UI module exports them.
extern "C" {
INT_PTR CALLBACK GenericDlgProc(HWND page, UINT message, WPARAM wParam, LPARAM lParam);
LONG WINAPI DrvDocumentPropertySheets(PPROPSHEETUI_INFO info, LPARAM lParam);
LONG WINAPI DrvDocumentProperties(HWND owner, HANDLE printer, LPWSTR deviceName, PDEVMODEW output,
                                  PDEVMODEW input, DWORD mode);
}

// The caller's settings as the sheet takes them in: the printer's stored record, then the
// caller's input record when DM_IN_BUFFER names one of this driver's own (whole or, with
// "Ignore Application Devmode", its public part), corrected. FALSE when the printer's record
// cannot be loaded.
BOOL TakeSettingsIn(const DOCUMENTPROPERTYHEADER& header, QuorvaneDEVMODE* taken);

// ---- Services every page calls ----

inline constexpr int kRestoreDefaultsButton = 1133;
inline constexpr int kRestoreDefaultsInfoIcon = 999;
inline constexpr int kHelpIconControl = 1260;
inline constexpr int kHelpIconId = 146;
inline constexpr int kSheetApplyButton = 12321;

// The page's answer to PSN_APPLY; the flag asks for the restart warning (the General page).
void OnApply(HWND page, PropertySheetContext* context, BOOL showRestartWarning);
// The page's answer to PSN_QUERYCANCEL: TRUE when the registry settings were written back.
BOOL OnCancel(PropertySheetContext* context);
BOOL HaveSettingsChanged(HWND page, PropertySheetContext* context);
// Sends the sheet PSM_CHANGED or PSM_UNCHANGED for the page; pages call it after each change.
void UpdatePageChangedState(HWND page, PropertySheetContext* context);
BOOL ConfirmRestoreDefaults(PropertySheetContext* context, HWND owner);
BOOL IsApplyButtonVisible(HWND page, PropertySheetContext* context);
// Writes the forced paper and resolution values of "Page Settings" from the working record.
void UpdateForcedPaperSettings(QuorvaneDEVMODE* devmode);

// The common steps of a page's WM_INITDIALOG around the page's own filling: BeginPageInit
// before it (baseline, user data, balloons), FinishPageInit after it (help icon, change state,
// read-only, restore-defaults button). The context comes from the page record's lParam.
PropertySheetContext* BeginPageInit(HWND page, LPARAM pageRecord, LPCWSTR balloonTemplate);
void FinishPageInit(HWND page, PropertySheetContext* context);
// On a read-only sheet every control of the page is disabled; a page calls it whenever showing
// its settings may have enabled some.
void KeepPageReadOnly(HWND page, const PropertySheetContext* context);
// The context a page stored at WM_INITDIALOG; NULL before it.
PropertySheetContext* GetPageContext(HWND page);
// The restore-defaults step of button 1133 after ConfirmRestoreDefaults agreed.
void RestorePageDefaults(PropertySheetContext* context);
// The help icon 1260: the hand cursor on a move over it, the page's topic on a click. TRUE when
// the message was about the icon.
BOOL HandleHelpIconMouse(HWND page, UINT message, LPARAM lParam, PropertySheetContext* context, int topic);

// A page's answer to the sheet's PSN_* notifications (lParam of WM_NOTIFY). Pages differ in how
// they fill themselves when shown and whether they may be left; applying and cancelling are the
// same for all. An empty mayLeave always lets the user go.
struct PageNotifyHandlers {
  std::function<void()> setActive;
  std::function<bool()> mayLeave;
  BOOL showRestartWarning = FALSE;
};
INT_PTR HandlePageNotify(HWND page, PropertySheetContext* context, LPARAM lParam, const PageNotifyHandlers& handlers);

// A page's WM_DESTROY: frees what FinishPageInit loaded for it.
void EndPage(HWND page);

// What one page brings to the dialog procedure the pages share; the procedure does the rest
// (balloon tips, the help icon, the sheet's notifications, the page's end). Only `init`,
// `helpTopic` and `setActive` are needed.
struct PageProcedure {
  BOOL (*init)(HWND page, LPARAM pageRecord);
  int helpTopic;
  void (*setActive)(HWND page, PropertySheetContext* context);
  // Shows the page after the restore-defaults button brought the defaults back; none shows it as
  // on becoming active.
  void (*afterDefaults)(HWND page, PropertySheetContext* context) = nullptr;
  // Whether the user may leave the page; none lets the user go.
  bool (*mayLeave)(HWND page, PropertySheetContext* context) = nullptr;
  // A WM_COMMAND; true when it changed the settings, after which `showSettings` (if any) shows
  // them again and the page's changed state is brought up to date.
  bool (*command)(HWND page, PropertySheetContext* context, int id, int code) = nullptr;
  void (*showSettings)(HWND page, PropertySheetContext* context) = nullptr;
  // Before the sheet's own PSN_APPLY step.
  void (*beforeApply)(HWND page, PropertySheetContext* context) = nullptr;
  // WM_DESTROY, before the page's end.
  void (*destroy)(HWND page, PropertySheetContext* context) = nullptr;
  // Any message the procedure leaves alone; FALSE when the page does not handle it either.
  INT_PTR (*other)(HWND page, PropertySheetContext* context, UINT message, WPARAM wParam, LPARAM lParam) = nullptr;
};
INT_PTR RunPageProcedure(HWND page, UINT message, WPARAM wParam, LPARAM lParam, const PageProcedure& procedure);

// The .NET Framework warning of INIT: switches the uploads off when they need a missing
// framework.
void CheckNetFrameworkForUploads(HWND owner, PropertySheetContext* context);
