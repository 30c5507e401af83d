// The OCR page: recognition on or off, its language (from the engine the printer names), the
// output form, the first page or all pages, an area of the page with its preview, and where the
// text goes. Every setting is a registry value of the printer, written as it changes.
#include "sheet/ocr_page.h"

#include <algorithm>
#include <iterator>
#include <string>
#include <vector>

#include <drvui/message_boxes.h>
#include <settings/job_handover.h>
#include <settings/settings.h>
#include <win/commctrl.h>
#include <win/commdlg.h>
#include <win/prsht.h>
#include <win/shlobj.h>

#include "sheet/general_page.h"
#include "sheet/property_sheet.h"
#include "sheet/sheet_services.h"
#include "sheet/sheet_controls.h"

namespace {

// Drives the OCR property-sheet page. InitPage sets edit limits. InitOcrPage fills the language
// list from the languages the engine library reports and the format list from resources.
// ShowOcrSettings then reads the stored values of the working DEVMODE into the controls and
// decides which controls are enabled. OnCommand stores each change as it happens. Area edits also
// redraw the preview, and ComputeOcrPreview's geometry leaves an off-page flag in
// context->OcrState. ValidateOcrPage checks the editor, the folder and that flag before the page
// may be left.
constexpr int kOcrOn = 1354, kFirstPageOnly = 1308, kAllPages = 1309, kLanguage = 1307, kFormat = 1311,
              kAreaOnly = 1249, kUnitPixels = 1312, kUnitMillimetres = 1352, kUnitInches = 1356, kAreaTop = 1310,
              kAreaLeft = 1357, kAreaWidth = 1241, kAreaHeight = 1359, kPreview = 1355, kClosingFilter = 1256,
              kOpenOutput = 1233, kEditor = 1317, kEditorBrowse = 1262, kFolder = 1318, kFolderBrowse = 1263,
              kInMemory = 1255, kEditorLabel = 1576, kFolderLabel = 1578, kInMemoryLabel = 1696;

constexpr int kHelpTopic = 27;
constexpr const WCHAR* kBalloons = u"OCR_DIALOG";
// Path buffers and edit limits use this many characters, the Windows MAX_PATH.
constexpr DWORD kPathChars = 260;
// Six characters allow values such as -99999 or 999999.
constexpr int kAreaChars = 6;
constexpr int kListTextChars = 128;

constexpr UINT kCaptionOcr = 400, kTextEditorUnreadable = 401, kTextAreaOffPage = 403, kCaptionFolder = 458,
               kTextFolderUnusable = 459, kTextPlainFormat = 718, kTextPdfFormat = 719;

// Every control that OCR on enables, in the order the page applies them.
constexpr int kEnabledWithOcr[] = {kOcrOn,        kFirstPageOnly, kAllPages,     kAreaOnly,    kPreview,
                                   kUnitPixels,   kUnitMillimetres, kUnitInches, kAreaTop,     kAreaLeft,
                                   kAreaWidth,    kAreaHeight,    kLanguage,     kOpenOutput,  kEditor,
                                   kEditorBrowse, kFolder,        kFolderBrowse, kClosingFilter, kFormat,
                                   kInMemory,     kEditorLabel,   kFolderLabel,  kInMemoryLabel};
// Enabled only while the area-only box is checked; the preview is shown or hidden along with them.
constexpr int kAreaControls[] = {kPreview,  kUnitPixels, kUnitMillimetres, kUnitInches,
                                 kAreaTop,  kAreaLeft,   kAreaWidth,       kAreaHeight};
// Disabled while in-memory output is checked; the in-memory box itself stays usable.
constexpr int kOutputControls[] = {kOpenOutput, kEditor,      kEditorBrowse, kFolder,
                                   kFolderBrowse, kEditorLabel, kFolderLabel, kInMemoryLabel};

// Looked up by code, ignoring case, for both engine tokens and stored settings. The language
// list's item data points into this static table, so those pointers stay valid for the page's
// life.
constexpr OcrLanguage kLanguages[kOcrLanguageCount] = {
    {u"grc", u"Ancient Greek Language"}, {u"epo_alt", u"Esperanto alternative"},
    {u"eng", u"English"},                {u"ukr", u"Ukrainian"},
    {u"tur", u"Turkish"},                {u"tha", u"Thai"},
    {u"tgl", u"Tagalog"},                {u"tel", u"Telugu"},
    {u"tam", u"Tamil"},                  {u"swe", u"Swedish"},
    {u"swa", u"Swahili"},                {u"srp", u"Serbian (Latin)"},
    {u"sqi", u"Albanian"},               {u"spa_old", u"Spanish (Old)"},
    {u"spa", u"Spanish"},                {u"slv", u"Slovenian"},
    {u"slk", u"Slovakian"},              {u"ron", u"Romanian"},
    {u"por", u"Portuguese"},             {u"pol", u"Polish"},
    {u"nor", u"Norwegian"},              {u"nld", u"Dutch"},
    {u"msa", u"Malay"},                  {u"mlt", u"Maltese"},
    {u"mkd", u"Macedonian"},             {u"mal", u"Malayalam"},
    {u"lit", u"Lithuanian"},             {u"lav", u"Latvian"},
    {u"kor", u"Korean"},                 {u"kan", u"Kannada"},
    {u"ita_old", u"Italian (Old)"},      {u"ita", u"Italian"},
    {u"isl", u"Icelandic"},              {u"ind", u"Indonesian"},
    {u"chr", u"Cherokee"},               {u"hun", u"Hungarian"},
    {u"hrv", u"Croatian"},               {u"hin", u"Hindi"},
    {u"heb", u"Hebrew"},                 {u"glg", u"Galician"},
    {u"frm", u"Middle French (ca. 1400-1600)"}, {u"frk", u"Frankish"},
    {u"fra", u"French"},                 {u"fin", u"Finnish"},
    {u"eus", u"Basque"},                 {u"est", u"Estonian"},
    {u"epo", u"Esperanto"},              {u"enm", u"Middle English (1100-1500)"},
    {u"ell", u"Greek"},                  {u"deu", u"German"},
    {u"dan", u"Danish"},                 {u"ces", u"Czech"},
    {u"cat", u"Catalan"},                {u"bul", u"Bulgarian"},
    {u"ben", u"Bengali"},                {u"bel", u"Belarusian"},
    {u"aze", u"Azerbaijani"},            {u"ara", u"Arabic"},
    {u"afr", u"Afrikaans"},              {u"jpn", u"Japanese"},
    {u"chi_sim", u"Chinese (Simplified)"}, {u"chi_tra", u"Chinese (Traditional)"},
    {u"rus", u"Russian"},                {u"vie", u"Vietnamese"},
};

// A linear search that returns the first row whose code matches case-insensitively, so "ENG" finds
// the "eng" row; a null or unknown code gives nullptr.
const OcrLanguage* FindLanguage(LPCWSTR code) {
  if (!code) return nullptr;
  for (const OcrLanguage& row : kLanguages)
    if (lstrcmpiW(row.code, code) == 0) return &row;
  return nullptr;
}

using GetLanguagesFn = int(WINAPI*)(WCHAR**);
using FreeTextFn = void(WINAPI*)(WCHAR*);

// Looks up an export and casts it through void* to the function type; a missing export gives a
// null pointer, which the caller checks.
template <typename Fn>
Fn Export(HMODULE module, const char* name) {
  return reinterpret_cast<Fn>(reinterpret_cast<void*>(GetProcAddress(module, name)));
}

// A text value of any length: its size asked first, then the text; empty when missing.
std::u16string ReadWholeText(BOOL (*get)(const QuorvaneDEVMODE*, LPWSTR, DWORD*), const QuorvaneDEVMODE* dm) {
  // Sizes are in bytes, and a getter reporting less than one WCHAR falls back to kPathChars
  // characters. A report of 20 bytes gives an 11-element buffer, one element more than asked,
  // passed as 22 bytes.
  DWORD size = 0;
  get(dm, nullptr, &size);
  if (size < sizeof(WCHAR)) size = kPathChars * sizeof(WCHAR);
  std::vector<WCHAR> buffer(size / sizeof(WCHAR) + 1);
  DWORD have = static_cast<DWORD>(buffer.size() * sizeof(WCHAR));
  if (!get(dm, buffer.data(), &have)) return {};
  return buffer.data();
}

using drvui_internal::Check;
using drvui_internal::Checked;
using drvui_internal::Enable;

// Gives fallback whenever the getter reports failure, whatever the getter wrote into value.
int StoredNumber(BOOL (*get)(const QuorvaneDEVMODE*, int*), const QuorvaneDEVMODE* dm, int fallback) {
  int value = fallback;
  return get(dm, &value) ? value : fallback;
}

// Adds 0.5 and truncates, so for values not below zero 2.5 becomes 3 and 2.49 becomes 2.
LONG RoundHalfUp(double value) { return static_cast<LONG>(value + 0.5); }

// The area edits: their value rows in the registry.
struct AreaEdit {
  int control;
  BOOL (*get)(const QuorvaneDEVMODE*, int*);
  BOOL (*set)(const QuorvaneDEVMODE*, int);
};
// One row per area edit; the command handler, the page display and InitPage's limits all walk this
// table.
constexpr AreaEdit kAreaEdits[] = {{kAreaTop, REG_GetOcrAreaTop, REG_SetOcrAreaTop},
                                   {kAreaLeft, REG_GetOcrAreaLeft, REG_SetOcrAreaLeft},
                                   {kAreaWidth, REG_GetOcrAreaWidth, REG_SetOcrAreaWidth},
                                   {kAreaHeight, REG_GetOcrAreaHeight, REG_SetOcrAreaHeight}};

// Stores an edit's text unless it is what is stored already: the page sets its edits when it
// shows the settings, and a look at the page must not count as a change.
void StoreAreaEdit(HWND page, const AreaEdit& edit, const QuorvaneDEVMODE* dm) {
  BOOL parsed = FALSE;
  // Parsed as signed; text that is empty or not a number, such as a lone minus sign, is stored as
  // 0.
  const int value = static_cast<int>(GetDlgItemInt(page, edit.control, &parsed, TRUE));
  const int number = parsed ? value : 0;
  int stored = 0;
  if (edit.get(dm, &stored) && stored == number) return;
  edit.set(dm, number);
}

void StorePathEdit(HWND page, int control, const QuorvaneDEVMODE* dm,
                   BOOL (*get)(const QuorvaneDEVMODE*, LPWSTR, DWORD*), BOOL (*set)(const QuorvaneDEVMODE*, LPCWSTR)) {
  WCHAR text[kPathChars + 1] = {};
  GetDlgItemTextW(page, control, text, kPathChars + 1);
  WCHAR stored[kPathChars + 1] = {};
  DWORD size = sizeof(stored);
  const bool have = get(dm, stored, &size) != FALSE;
  // Writes when the text differs from the stored value, or when nothing is stored and the text is
  // not empty; an empty edit with nothing stored writes nothing.
  if (have ? lstrcmpW(stored, text) != 0 : text[0] != 0) set(dm, text);
}

void BrowseOcrFolder(HWND page, PropertySheetContext* context) {
  WCHAR path[kPathChars] = {};
  // The browser starts at the DEVMODE's output directory, expanded. Putting the result into the
  // folder edit raises EN_CHANGE, whose handler stores it.
  ExpandOutputPath(nullptr, DEVMODE_GetOutputDirectory(context->WorkingDevMode), path);
  if (LPITEMIDLIST chosen = BrowseForFolder(page, path)) {
    SetDlgItemTextW(page, kFolder, path);
    CoTaskMemFree(chosen);
  }
}

// Returns whether the command changed a setting (the page is then shown again).
bool OnCommand(HWND page, PropertySheetContext* context, int id, int code) {
  QuorvaneDEVMODE* dm = context->WorkingDevMode;
  const bool clicked = code == BN_CLICKED;
  // Read for every command but used only by the check boxes, where it is the state after the
  // click.
  const int on = Checked(page, id) ? 1 : 0;
  switch (id) {
    case kOcrOn:
      if (!clicked) return false;
      REG_SetOcrEnabled(dm, on);
      return true;
    case kAreaOnly:
      if (!clicked) return false;
      REG_SetOcrSelectArea(dm, on);
      return true;
    case kClosingFilter:
      if (!clicked) return false;
      REG_SetOcrClosingFilter(dm, on);
      return true;
    case kOpenOutput:
      if (!clicked) return false;
      REG_SetOcrOpenOutput(dm, on);
      return true;
    case kInMemory:
      if (!clicked) return false;
      REG_SetOcrGenerateInMemory(dm, on);
      return true;
    case kFirstPageOnly:
    case kAllPages:
      if (!clicked) return false;
      // Both radio buttons set one flag: 1 when first-page-only was clicked, 0 for all pages.
      REG_SetOcrFirstPageOnly(dm, id == kFirstPageOnly ? 1 : 0);
      return true;
    case kUnitPixels:
    case kUnitMillimetres:
    case kUnitInches:
      if (!clicked) return false;
      // Stored as 1 for pixels, 2 for millimetres and 3 for inches, the codes that ShowOcrSettings
      // and ComputeOcrPreview read back.
      REG_SetOcrAreaUnit(dm, id == kUnitPixels ? 1 : id == kUnitMillimetres ? 2 : 3);
      return true;
    case kLanguage: {
      if (code != CBN_SELCHANGE) return false;
      const LRESULT at = SendDlgItemMessageW(page, kLanguage, CB_GETCURSEL, 0, 0);
      if (at == CB_ERR) return false;
      const auto code16 = reinterpret_cast<LPCWSTR>(
          SendDlgItemMessageW(page, kLanguage, CB_GETITEMDATA, static_cast<WPARAM>(at), 0));
      // Only the table's own codes are item data; anything else is not stored.
      if (!code16 || GetOcrLanguageCode(code16) != code16) return false;
      REG_SetOcrLanguages(dm, code16);
      return true;
    }
    case kFormat: {
      if (code != CBN_SELCHANGE) return false;
      const LRESULT at = SendDlgItemMessageW(page, kFormat, CB_GETCURSEL, 0, 0);
      if (at == CB_ERR) return false;
      // The item data is the format's position as InitOcrPage added it: 0 for plain text, 1 for
      // PDF.
      REG_SetOcrFormat(dm, static_cast<int>(SendDlgItemMessageW(page, kFormat, CB_GETITEMDATA, static_cast<WPARAM>(at), 0)));
      return true;
    }
    case kAreaTop:
    case kAreaLeft:
    case kAreaWidth:
    case kAreaHeight:
      if (code != EN_CHANGE) return false;
      // Each keystroke stores the value and redraws the preview; returning false keeps the page
      // from being shown again while the user types.
      for (const AreaEdit& edit : kAreaEdits)
        if (edit.control == id) StoreAreaEdit(page, edit, dm);
      DrawOcrAreaPreview(page, context);
      UpdatePageChangedState(page, context);
      return false;
    case kEditor:
    case kFolder:
      // The text is stored on each change; leaving the edit shows all settings again.
      if (code == EN_CHANGE) {
        if (id == kEditor)
          StorePathEdit(page, id, dm, REG_GetOcrTextEditor, REG_SetOcrTextEditor);
        else
          StorePathEdit(page, id, dm, REG_GetOcrOutputDirectory, REG_SetOcrOutputDirectory);
        UpdatePageChangedState(page, context);
      } else if (code == EN_KILLFOCUS) {
        ShowOcrSettings(page, context);
      }
      return false;
    case kEditorBrowse:
      if (clicked) BrowseTextEditor(page, dm);
      return false;
    case kFolderBrowse:
      if (clicked) BrowseOcrFolder(page, context);
      return false;
  }
  return false;
}

BOOL InitPage(HWND page, LPARAM pageRecord) {
  PropertySheetContext* context = BeginPageInit(page, pageRecord, kBalloons);
  if (!context) return TRUE;
  InitOcrPage(page, context);
  for (int id : {kEditor, kFolder}) SendDlgItemMessageW(page, id, EM_LIMITTEXT, kPathChars, 0);
  for (const AreaEdit& edit : kAreaEdits) SendDlgItemMessageW(page, edit.control, EM_LIMITTEXT, kAreaChars, 0);
  FinishPageInit(page, context);
  return TRUE;
}

}  // namespace

// ---- The language table ----

const OcrLanguage* OcrLanguageTable() { return kLanguages; }

LPCWSTR GetOcrLanguageName(LPCWSTR code) {
  const OcrLanguage* row = FindLanguage(code);
  return row ? row->name : nullptr;
}

// Returns the table's own pointer, in the table's case, which lets OnCommand compare pointers to
// tell table codes from other text.
LPCWSTR GetOcrLanguageCode(LPCWSTR code) {
  const OcrLanguage* row = FindLanguage(code);
  return row ? row->code : nullptr;
}

// ---- The engine ----

std::unique_ptr<WCHAR[]> QueryOcrLanguages(const QuorvaneDEVMODE* devmode) {
  // Returns a copy of the engine's text, or null when there is no DEVMODE, no engine path, the
  // library fails to load, an export is missing or the call fails.
  if (!devmode) return nullptr;
  // The engine looks for its language files relative to the current folder, so it is asked
  // from its own folder; the caller's folder is back in place before the answer is returned.
  struct CurrentFolder {
    std::u16string saved;
    // The first call gives the size including its terminator, and the second gives the length
    // without it. If the folder name grew between the calls, the length is not below needed, and
    // nothing is saved or restored.
    CurrentFolder() {
      const DWORD needed = GetCurrentDirectoryW(0, nullptr);
      if (needed == 0) return;
      saved.assign(needed, u'\0');
      const DWORD length = GetCurrentDirectoryW(needed, saved.data());
      saved.resize(length < needed ? length : 0);
    }
    // Runs on every return below and after FreeLibrary, since restore is declared before the
    // engine is loaded.
    ~CurrentFolder() {
      if (!saved.empty()) SetCurrentDirectoryW(saved.c_str());
    }
  } restore;
  const std::u16string path = ReadWholeText(REG_GetOcrQxOcrDll, devmode);
  if (path.empty()) return nullptr;
  // The folder part keeps its trailing backslash: for C:\ocr\engine.dll the current folder becomes
  // C:\ocr\.
  if (const size_t slash = path.rfind(u'\\'); slash != std::u16string::npos)
    SetCurrentDirectoryW(path.substr(0, slash + 1).c_str());
  // A full path is loaded from there or not at all, never found elsewhere by its name.
  const bool full = path.size() > 2 && ((path[1] == u':' && (path[2] == u'\\' || path[2] == u'/')) ||
                                        (path[0] == u'\\' && path[1] == u'\\'));
  // LOAD_WITH_ALTERED_SEARCH_PATH makes the engine's own dependencies load from its folder. A
  // relative name is found by the standard search order, which includes the current folder just
  // set.
  HMODULE engine = LoadLibraryExW(path.c_str(), nullptr, full ? LOAD_WITH_ALTERED_SEARCH_PATH : 0);
  if (!engine) return nullptr;
  std::unique_ptr<WCHAR[]> copy;
  const auto getLanguages = Export<GetLanguagesFn>(engine, "GetOCRLanguagesW");
  const auto freeText = Export<FreeTextFn>(engine, "QxOCRFreeTextW");
  if (getLanguages && freeText) {
    WCHAR* text = nullptr;
    // A return of zero with non-null text is success. The text is copied with its terminator and
    // freed by the engine's own function before the library is unloaded, since that function lives
    // in the library.
    if (getLanguages(&text) == 0 && text) {
      const int length = lstrlenW(text);
      copy.reset(new WCHAR[static_cast<size_t>(length) + 1]);
      std::copy_n(text, length + 1, copy.get());
      freeText(text);
    }
  }
  FreeLibrary(engine);
  return copy;
}

// ---- The page ----

void InitOcrPage(HWND page, PropertySheetContext* context) {
  if (!page || !context) return;
  SendDlgItemMessageW(page, kLanguage, CB_RESETCONTENT, 0, 0);
  if (const std::unique_ptr<WCHAR[]> languages = QueryOcrLanguages(context->WorkingDevMode)) {
    const std::u16string all(languages.get());
    size_t start = 0;
    // Splits the comma-separated list, so "eng,deu" gives the tokens eng and deu. When no comma is
    // left, find's npos is clamped to the size and start moves past the end. An empty list or a
    // trailing comma yields an empty token, which matches no row.
    while (start <= all.size()) {
      const size_t comma = std::min(all.find(u',', start), all.size());
      const std::u16string token = all.substr(start, comma - start);
      // Codes the table does not know are not offered; each offered name carries a pointer to its
      // table code as item data.
      if (const OcrLanguage* row = FindLanguage(token.c_str())) {
        const LRESULT at = SendDlgItemMessageW(page, kLanguage, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(row->name));
        if (at >= 0)
          SendDlgItemMessageW(page, kLanguage, CB_SETITEMDATA, static_cast<WPARAM>(at),
                              reinterpret_cast<LPARAM>(row->code));
      }
      start = comma + 1;
    }
  }
  SendDlgItemMessageW(page, kFormat, CB_RESETCONTENT, 0, 0);
  int data = 0;
  for (UINT textId : {kTextPlainFormat, kTextPdfFormat}) {
    WCHAR text[kListTextChars] = {};
    LoadStringW(context->ResourceLibrary, textId, text, kListTextChars);
    const LRESULT at = SendDlgItemMessageW(page, kFormat, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(text));
    if (at >= 0) SendDlgItemMessageW(page, kFormat, CB_SETITEMDATA, static_cast<WPARAM>(at), data);
    // Counts positions even when an add fails, so the item data is the resource's place: 0 for
    // plain text, 1 for PDF.
    ++data;
  }
  ShowOcrSettings(page, context);
}

void ShowOcrSettings(HWND page, PropertySheetContext* context) {
  if (!page || !context) return;
  const QuorvaneDEVMODE* dm = context->WorkingDevMode;
  const bool on = REG_GetOcrEnabled(dm) != 0;
  Check(page, kOcrOn, on);
  if (on) {
    // Everything is enabled first. The area, editor and output groups are then disabled as their
    // boxes say. Last, all controls but the OCR box are disabled when OCR is off, so each later
    // rule wins.
    for (int id : kEnabledWithOcr) Enable(page, id, true);
    ShowWindow(GetDlgItem(page, kPreview), SW_SHOW);
  }
  const bool firstOnly = REG_GetOcrFirstPageOnly(dm) != 0;
  Check(page, kFirstPageOnly, firstOnly);
  Check(page, kAllPages, !firstOnly);

  // A stored list of several languages shows the first ones' part before its last comma.
  std::u16string language = ReadWholeText(REG_GetOcrLanguages, dm);
  if (const size_t comma = language.rfind(u','); comma != std::u16string::npos) language.resize(comma);
  // Matched by display name because the list holds only what the engine offered. A stored
  // "eng,deu" is cut to "eng". A language the list lacks leaves the selection as it was.
  if (LPCWSTR name = GetOcrLanguageName(language.c_str())) {
    const LRESULT at = SendDlgItemMessageW(page, kLanguage, CB_FINDSTRINGEXACT, static_cast<WPARAM>(-1),
                                           reinterpret_cast<LPARAM>(name));
    if (at != CB_ERR) SendDlgItemMessageW(page, kLanguage, CB_SETCURSEL, static_cast<WPARAM>(at), 0);
  }
  SendDlgItemMessageW(page, kFormat, CB_SETCURSEL, static_cast<WPARAM>(StoredNumber(REG_GetOcrFormat, dm, 0)), 0);

  const bool area = REG_GetOcrSelectArea(dm) != 0;
  Check(page, kAreaOnly, area);
  ShowWindow(GetDlgItem(page, kPreview), area ? SW_SHOW : SW_HIDE);
  for (int id : kAreaControls) Enable(page, id, area);

  Check(page, kClosingFilter, REG_GetOcrClosingFilter(dm) != 0);
  const int unit = StoredNumber(REG_GetOcrAreaUnit, dm, 1);
  // A stored 2 checks millimetres and a 3 checks inches; any other value, including a missing one,
  // checks pixels.
  for (int id : {kUnitPixels, kUnitMillimetres, kUnitInches})
    Check(page, id, id == (unit == 2 ? kUnitMillimetres : unit == 3 ? kUnitInches : kUnitPixels));
  for (const AreaEdit& edit : kAreaEdits)
    SetDlgItemInt(page, edit.control, static_cast<UINT>(StoredNumber(edit.get, dm, 0)), TRUE);

  const bool openOutput = REG_GetOcrOpenOutput(dm) != 0;
  Check(page, kOpenOutput, openOutput);
  for (int id : {kEditor, kEditorBrowse, kEditorLabel}) Enable(page, id, openOutput);
  // Setting these texts raises EN_CHANGE, whose StorePathEdit finds them equal to what is stored
  // and writes nothing.
  SetDlgItemTextW(page, kEditor, ReadWholeText(REG_GetOcrTextEditor, dm).c_str());
  SetDlgItemTextW(page, kFolder, ReadWholeText(REG_GetOcrOutputDirectory, dm).c_str());

  const bool inMemory = REG_GetOcrGenerateInMemory(dm) != 0;
  Check(page, kInMemory, inMemory);
  // In-memory output disables the editor and folder controls even when open-output enabled them
  // just above.
  if (inMemory)
    for (int id : kOutputControls) Enable(page, id, false);

  if (!on) {
    for (int id : kEnabledWithOcr)
      if (id != kOcrOn) Enable(page, id, false);
    ShowWindow(GetDlgItem(page, kPreview), SW_HIDE);
  }
  // Showing the settings again must not undo a read-only sheet's disabled controls.
  if (context->ReadOnly)
    for (HWND child = GetWindow(page, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT)) EnableWindow(child, FALSE);
  DrawOcrAreaPreview(page, context);
}

// Paper sizes are in tenths of a millimetre. A 2100 by 2970 paper at 200 dpi gives 2100 / 254 *
// 200 = 1653.5, rounded to 1654 pixels wide, and 2970 gives 2339 pixels high.
OcrPreviewGeometry ComputeOcrPreview(const OcrPreviewInput& in) {
  OcrPreviewGeometry g;
  double h = in.xDpi, v = in.yDpi;
  // Landscape swaps the paper sides; the resolutions are swapped as well only when fax output is
  // on.
  if (in.landscape && in.faxOutput) std::swap(h, v);
  double paperWidth = in.paperWidth, paperLength = in.paperLength;
  if (in.landscape) std::swap(paperWidth, paperLength);
  g.pageWidth = RoundHalfUp(paperWidth / 254.0 * h);
  g.pageHeight = RoundHalfUp(paperLength / 254.0 * v);
  // A record without a size or resolution has no page to fit; it is drawn as one pixel.
  const double w = std::max<LONG>(g.pageWidth, 1), ph = std::max<LONG>(g.pageHeight, 1);
  // The side that is relatively longer than the preview box is fitted. A page twice as tall as
  // wide, in a square box, gets the full height, and its width is scaled by the same factor.
  if (ph / w > static_cast<double>(kOcrPreviewMaxHeight) / kOcrPreviewMaxWidth) {
    g.scale = kOcrPreviewMaxHeight / ph;
    g.previewHeight = kOcrPreviewMaxHeight;
    g.previewWidth = RoundHalfUp(w * g.scale);
  } else {
    g.scale = kOcrPreviewMaxWidth / w;
    g.previewWidth = kOcrPreviewMaxWidth;
    g.previewHeight = RoundHalfUp(ph * g.scale);
  }
  const auto toPixels = [&](int value, double dpi) -> LONG {
    // Unit 2 values are tenths of a millimetre and unit 3 values are hundredths of an inch. At 300
    // dpi, a unit 3 value of 100 and a unit 2 value of 254 are both 300 pixels.
    if (in.unit == 2) return RoundHalfUp(value / 254.0 * dpi);
    if (in.unit == 3) return RoundHalfUp(value / 100.0 * dpi);
    return value;
  };
  const LONG left = toPixels(in.left, h), width = toPixels(in.width, h);
  const LONG top = toPixels(in.top, v), height = toPixels(in.height, v);
  g.area = {left, top, left + width, top + height};
  // The area is off the page if it starts before an edge or ends past the far one; a left of 0
  // with a width of 1700 on a 1654-pixel-wide page is off.
  g.offPage = left < 0 || left + width > g.pageWidth || top < 0 || top + height > g.pageHeight;
  g.frame = {RoundHalfUp(left * g.scale), RoundHalfUp(top * g.scale), RoundHalfUp((left + width) * g.scale),
             RoundHalfUp((top + height) * g.scale)};
  return g;
}

void DrawOcrAreaPreview(HWND page, PropertySheetContext* context) {
  if (!page || !context) return;
  const QuorvaneDEVMODE* dm = context->WorkingDevMode;
  OcrPreviewInput in;
  in.xDpi = DEVMODE_GetXDPI(dm);
  in.yDpi = DEVMODE_GetYDPI(dm);
  in.paperWidth = DEVMODE_GetPaperWidth(dm);
  in.paperLength = DEVMODE_GetPaperLength(dm);
  in.landscape = DEVMODE_GetOrientation(dm) == DMORIENT_LANDSCAPE;
  in.faxOutput = DEVMODE_IsFaxOutputEnabled(dm) != FALSE;
  in.unit = StoredNumber(REG_GetOcrAreaUnit, dm, 1);
  in.top = StoredNumber(REG_GetOcrAreaTop, dm, 0);
  in.left = StoredNumber(REG_GetOcrAreaLeft, dm, 0);
  in.width = StoredNumber(REG_GetOcrAreaWidth, dm, 0);
  in.height = StoredNumber(REG_GetOcrAreaHeight, dm, 0);
  const OcrPreviewGeometry g = ComputeOcrPreview(in);
  // Set before any drawing, so ValidateOcrPage sees the latest area even if the bitmap cannot be
  // made.
  context->OcrState = g.offPage ? 1 : 0;

  HDC screen = GetDC(nullptr);
  HDC dc = CreateCompatibleDC(screen);
  // The bitmap is wider and taller by the shadow offset, so the grey copy of the page shows at its
  // right and bottom.
  HBITMAP picture = CreateCompatibleBitmap(screen, g.previewWidth + kOcrPreviewShadow, g.previewHeight + kOcrPreviewShadow);
  ReleaseDC(nullptr, screen);
  if (!dc || !picture) {
    if (picture) DeleteObject(picture);
    if (dc) DeleteDC(dc);
    return;
  }
  HGDIOBJ oldBitmap = SelectObject(dc, picture);
  HBRUSH white = CreateSolidBrush(RGB(255, 255, 255));
  HBRUSH grey = CreateSolidBrush(RGB(192, 192, 192));
  const RECT all{0, 0, g.previewWidth + kOcrPreviewShadow, g.previewHeight + kOcrPreviewShadow};
  FillRect(dc, &all, white);
  const RECT shadow{kOcrPreviewShadow, kOcrPreviewShadow, g.previewWidth + kOcrPreviewShadow,
                    g.previewHeight + kOcrPreviewShadow};
  FillRect(dc, &shadow, grey);
  HPEN black = CreatePen(PS_SOLID, 1, RGB(0, 0, 0));
  HPEN red = CreatePen(PS_SOLID, 1, RGB(255, 0, 0));
  HGDIOBJ oldPen = SelectObject(dc, black);
  HGDIOBJ oldBrush = SelectObject(dc, white);
  Rectangle(dc, 0, 0, g.previewWidth, g.previewHeight);
  SelectObject(dc, g.offPage ? red : black);
  SelectObject(dc, GetStockObject(NULL_BRUSH));
  Rectangle(dc, g.frame.left, g.frame.top, g.frame.right, g.frame.bottom);
  // The old objects go back into the DC before the pens and brushes are deleted. The bitmap is
  // deselected before DeleteDC, so the static control can take it. The stock null brush is not
  // deleted.
  SelectObject(dc, oldBrush);
  SelectObject(dc, oldPen);
  SelectObject(dc, oldBitmap);
  DeleteObject(black);
  DeleteObject(red);
  DeleteObject(white);
  DeleteObject(grey);
  DeleteDC(dc);
  auto previous = reinterpret_cast<HGDIOBJ>(
      SendDlgItemMessageW(page, kPreview, STM_SETIMAGE, IMAGE_BITMAP, reinterpret_cast<LPARAM>(picture)));
  // The static control returns the bitmap it showed before; the page owns that bitmap and deletes
  // it, unless it is the one just set.
  if (previous && previous != picture) DeleteObject(previous);
}

BOOL ValidateOcrPage(HWND page, PropertySheetContext* context) {
  if (!context) return TRUE;
  const QuorvaneDEVMODE* dm = context->WorkingDevMode;
  const std::u16string editor = ReadWholeText(REG_GetOcrTextEditor, dm);
  // The editor is checked only when output is opened and a program is named; its expanded path
  // must open for reading.
  if (REG_GetOcrOpenOutput(dm) && !editor.empty()) {
    WCHAR expanded[kSettingsPathChars] = {};
    bool readable = false;
    if (ExpandOutputPath(dm, editor.c_str(), expanded) == kPathExpanded) {
      HANDLE file = CreateFileW(expanded, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
      readable = file != INVALID_HANDLE_VALUE;
      if (readable) CloseHandle(file);
    }
    if (!readable) {
      ShowResourceMessageBox(context->ResourceLibrary, page, kTextEditorUnreadable, kCaptionOcr, MB_OK | MB_ICONWARNING);
      return FALSE;
    }
  }
  const std::u16string folder = ReadWholeText(REG_GetOcrOutputDirectory, dm);
  // An empty folder is not checked; ValidateOutputFolder is given the folder message and caption.
  if (!folder.empty() &&
      !ValidateOutputFolder(folder.c_str(), dm, page, context->ResourceLibrary, kTextFolderUnusable, kCaptionFolder)) {
    SetFocus(GetDlgItem(page, kFolder));
    return FALSE;
  }
  // OcrState comes from the last DrawOcrAreaPreview. The checks run in order, and the first
  // failure keeps the page.
  if (REG_GetOcrSelectArea(dm) && context->OcrState == 1) {
    ShowResourceMessageBox(context->ResourceLibrary, page, kTextAreaOffPage, kCaptionOcr, MB_OK | MB_ICONWARNING);
    SetFocus(GetDlgItem(page, kAreaTop));
    return FALSE;
  }
  return TRUE;
}

void BrowseTextEditor(HWND page, QuorvaneDEVMODE* devmode) {
  // The literal's own terminator after the embedded one gives the double terminator that the
  // filter list needs.
  static constexpr WCHAR kFilter[] = u"Program files\0*.exe\0";
  WCHAR file[kPathChars] = {};
  // The dialog starts at the program named now; a name it cannot take is dropped below.
  GetDlgItemTextW(page, kEditor, file, kPathChars);
  OPENFILENAMEW ofn{};
  ofn.lStructSize = sizeof(ofn);
  ofn.hwndOwner = page;
  ofn.lpstrFilter = kFilter;
  ofn.nFilterIndex = 1;
  ofn.lpstrFile = file;
  ofn.nMaxFile = kPathChars;
  ofn.lpstrInitialDir = u"c:\\";
  ofn.lpstrTitle = u"Choose text editor";
  ofn.Flags = OFN_HIDEREADONLY | OFN_PATHMUSTEXIST | OFN_FILEMUSTEXIST;
  BOOL chosen = GetOpenFileNameW(&ofn);
  // If the dialog rejects the starting name as invalid, the name is cleared and the dialog is
  // opened once more.
  if (!chosen && CommDlgExtendedError() == FNERR_INVALIDFILENAME) {
    file[0] = 0;
    chosen = GetOpenFileNameW(&ofn);
  }
  if (!chosen) return;
  // Setting the edit text afterwards raises EN_CHANGE, whose StorePathEdit then finds the value
  // already stored.
  if (devmode) REG_SetOcrTextEditor(devmode, file);
  SetDlgItemTextW(page, kEditor, file);
}

INT_PTR CALLBACK OCRDlgProc(HWND page, UINT message, WPARAM wParam, LPARAM lParam) {
  static constexpr PageProcedure kProcedure{
      .init = InitPage,
      .helpTopic = kHelpTopic,
      .setActive = InitOcrPage,
      .mayLeave = [](HWND p, PropertySheetContext* c) {
        // Validation is skipped when the sheet was cancelled or OCR is off, so the page can always
        // be left then.
        const bool check = !c->Cancelled && REG_GetOcrEnabled(c->WorkingDevMode);
        return !check || ValidateOcrPage(p, c);
      },
      .command = OnCommand,
      .showSettings = ShowOcrSettings,
      // The preview's bitmap is the page's own.
      .destroy = [](HWND p, PropertySheetContext*) {
        // Detaching with a null image returns the bitmap the page set last, which is then deleted.
        auto previous = reinterpret_cast<HGDIOBJ>(SendDlgItemMessageW(p, kPreview, STM_SETIMAGE, IMAGE_BITMAP, 0));
        if (previous) DeleteObject(previous);
      }};
  return RunPageProcedure(page, message, wParam, lParam, kProcedure);
}
