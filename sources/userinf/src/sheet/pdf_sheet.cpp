// The PDF and PDF/A settings sheets: their page table, the settings of each kind, and the
// Description, Security, Compression, Open and Advanced pages, which both sheets share.
#include "sheet/pdf_sheet.h"
#include "sheet/sheet_controls.h"

#include <algorithm>
#include <iterator>
#include <string>

#include <settings/devmode.h>
#include <settings/output_settings.h>
#include <settings/passwords.h>
#include <settings/registry_settings.h>
#include <settings/saveas_options.h>
#include <win/prsht.h>

#include "help_icon.h"
#include "sheet/sheet_services.h"

namespace {

// Caption of the message shown when a page cannot be created.
constexpr const WCHAR* kSheetCaption = u"PDF Settings";
constexpr const WCHAR* kInputError = u"Input Error";
constexpr const WCHAR* kDriverCaption = u"Quorvane Printer Driver";
// String resource identifiers: the page-failure message and the captions of the PDF and PDF/A
// sheets.
constexpr UINT kPageFailed = 193, kPdfCaption = 194, kPdfACaption = 290;
constexpr int kCaptionChars = 512;
constexpr int kMessageChars = 512;
// Capacity for each choice text; longer texts are cut to 63 characters.
constexpr int kEntryChars = 64;

// ---- Settings of each kind, each with its Save As option ----

using IntGetter = BOOL (*)(const QuorvaneDEVMODE*, int*);
using IntSetter = BOOL (*)(const QuorvaneDEVMODE*, int);
using TextGetter = BOOL (*)(const QuorvaneDEVMODE*, LPWSTR, DWORD*);
using TextSetter = BOOL (*)(const QuorvaneDEVMODE*, LPCWSTR);

// A getter and setter of one integer setting plus its Save As option; null functions and option -1
// mark a setting the kind lacks, which callers test with option >= 0.
struct IntSetting {
  IntGetter get = nullptr;
  IntSetter set = nullptr;
  int option = -1;
};
// The text form of IntSetting, with the same empty state.
struct TextSetting {
  TextGetter get = nullptr;
  TextSetter set = nullptr;
  int option = -1;
};

// One kind's full set of bindings for the shared pages; kPdf and kPdfA fill it, and pages reach
// theirs through SettingsOf.
struct SheetSettings {
  TextSetting title, author, subject, keywords;
  IntSetting stream, colour, mono, jpeg;
  IntSetting layout, view, magnification, atPage, zoom;
  IntSetting openSwitches[6];  // hide menu bar, tool bar, controls; fit, centre, show title
  // Bindings of the Advanced page; linearized is empty for PDF/A.
  IntSetting method, rate, patterns, linearized, transparency, white, url;
};

const SheetSettings kPdf{
    .title = {REG_GetPdfDocumentTitle, REG_SetPdfDocumentTitle, 2},
    .author = {REG_GetPdfDocumentAuthor, REG_SetPdfDocumentAuthor, 3},
    .subject = {REG_GetPdfDocumentSubject, REG_SetPdfDocumentSubject, 4},
    .keywords = {REG_GetPdfDocumentKeywords, REG_SetPdfDocumentKeywords, 5},
    .stream = {REG_GetPdfStreamCompression, REG_SetPdfStreamCompression, 16},
    .colour = {REG_GetPdfColorImageCompression, REG_SetPdfColorImageCompression, 17},
    .mono = {REG_GetPdfMonoImageCompression, REG_SetPdfMonoImageCompression, 18},
    .jpeg = {REG_GetPdfJpegQuality, REG_SetPdfJpegQuality, 19},
    .layout = {REG_GetPdfOpenPageLayout, REG_SetPdfOpenPageLayout, 73},
    .view = {REG_GetPdfOpenPageView, REG_SetPdfOpenPageView, 74},
    .magnification = {REG_GetPdfOpenMagnification, REG_SetPdfOpenMagnification, 75},
    .atPage = {REG_GetPdfOpenAtPage, REG_SetPdfOpenAtPage, 76},
    .zoom = {REG_GetPdfOpenZoom, REG_SetPdfOpenZoom, 77},
    .openSwitches = {{REG_GetPdfOpenHideMenubar, REG_SetPdfOpenHideMenubar, 78},
                     {REG_GetPdfOpenHideToolbar, REG_SetPdfOpenHideToolbar, 79},
                     {REG_GetPdfOpenHideControls, REG_SetPdfOpenHideControls, 80},
                     {REG_GetPdfOpenFitToWindow, REG_SetPdfOpenFitToWindow, 81},
                     {REG_GetPdfOpenCenterWindow, REG_SetPdfOpenCenterWindow, 82},
                     {REG_GetPdfOpenShowTitle, REG_SetPdfOpenShowTitle, 83}},
    .method = {REG_GetPdfResamplingMethod, REG_SetPdfResamplingMethod, 60},
    .rate = {REG_GetPdfResamplingRate, REG_SetPdfResamplingRate, 61},
    .patterns = {REG_GetPdfColorPatterns, REG_SetPdfColorPatterns, 62},
    .linearized = {REG_GetPdfLinearized, REG_SetPdfLinearized, 51},
    .transparency = {REG_GetPdfTransparency, REG_SetPdfTransparency, 56},
    .white = {REG_GetPdfAddWhiteBackgroundToPage, REG_SetPdfAddWhiteBackgroundToPage, 105},
    .url = {REG_GetPdfUrlParsing, REG_SetPdfUrlParsing, 57},
};

// PDF/A has no linearized switch: its row stays empty.
const SheetSettings kPdfA{
    .title = {REG_GetPdfaDocumentTitle, REG_SetPdfaDocumentTitle, 41},
    .author = {REG_GetPdfaDocumentAuthor, REG_SetPdfaDocumentAuthor, 42},
    .subject = {REG_GetPdfaDocumentSubject, REG_SetPdfaDocumentSubject, 43},
    .keywords = {REG_GetPdfaDocumentKeywords, REG_SetPdfaDocumentKeywords, 44},
    .stream = {REG_GetPdfaStreamCompression, REG_SetPdfaStreamCompression, 52},
    .colour = {REG_GetPdfaColorImageCompression, REG_SetPdfaColorImageCompression, 53},
    .mono = {REG_GetPdfaMonoImageCompression, REG_SetPdfaMonoImageCompression, 54},
    .jpeg = {REG_GetPdfaJpegQuality, REG_SetPdfaJpegQuality, 55},
    .layout = {REG_GetPdfaOpenPageLayout, REG_SetPdfaOpenPageLayout, 84},
    .view = {REG_GetPdfaOpenPageView, REG_SetPdfaOpenPageView, 85},
    .magnification = {REG_GetPdfaOpenMagnification, REG_SetPdfaOpenMagnification, 86},
    .atPage = {REG_GetPdfaOpenAtPage, REG_SetPdfaOpenAtPage, 87},
    .zoom = {REG_GetPdfaOpenZoom, REG_SetPdfaOpenZoom, 88},
    .openSwitches = {{REG_GetPdfaOpenHideMenubar, REG_SetPdfaOpenHideMenubar, 89},
                     {REG_GetPdfaOpenHideToolbar, REG_SetPdfaOpenHideToolbar, 90},
                     {REG_GetPdfaOpenHideControls, REG_SetPdfaOpenHideControls, 91},
                     {REG_GetPdfaOpenFitToWindow, REG_SetPdfaOpenFitToWindow, 92},
                     {REG_GetPdfaOpenCenterWindow, REG_SetPdfaOpenCenterWindow, 93},
                     {REG_GetPdfaOpenShowTitle, REG_SetPdfaOpenShowTitle, 94}},
    .method = {REG_GetPdfaResamplingMethod, REG_SetPdfaResamplingMethod, 63},
    .rate = {REG_GetPdfaResamplingRate, REG_SetPdfaResamplingRate, 64},
    .patterns = {REG_GetPdfaColorPatterns, REG_SetPdfaColorPatterns, 65},
    .linearized = {},
    .transparency = {REG_GetPdfaTransparency, REG_SetPdfaTransparency, 58},
    .white = {REG_GetPdfaAddWhiteBackgroundToPage, REG_SetPdfaAddWhiteBackgroundToPage, 106},
    .url = {REG_GetPdfaUrlParsing, REG_SetPdfaUrlParsing, 59},
};

// The security page is the PDF sheet's alone.
const IntSetting kEncryption{REG_GetPdfDocumentEncryption, REG_SetPdfDocumentEncryption, 14};
const IntSetting kPromptForPassword{REG_GetPdfPromptUserForPassword, REG_SetPdfPromptUserForPassword, 107};
// A bit mask whose bits match kPermissionBits, one per permission check box.
const IntSetting kSecurityFlags{REG_GetPdfDocumentSecurityFlag, REG_SetPdfDocumentSecurityFlag, 15};
// The store keeps both password forms itself: scrambled under "Pdf Settings", in its stored-
// password encoding among the Save As options. Both are exchanged here as typed.
const TextSetting kUserPassword{REG_GetPdfDocumentUserPassword, REG_SetPdfDocumentUserPassword,
                                kSaveAsTextUserPassword};
const TextSetting kOwnerPassword{REG_GetPdfDocumentOwnerPassword, REG_SetPdfDocumentOwnerPassword,
                                 kSaveAsTextOwnerPassword};

// Any kind other than Pdf gets the PDF/A bindings.
const SheetSettings& SettingsOf(PdfSheetKind kind) { return kind == PdfSheetKind::Pdf ? kPdf : kPdfA; }

// ---- Reading and writing in the sheet's mode ----

int ReadInt(const PdfPageRecord* r, const IntSetting& s) {
  int value = 0;
  if (r->perJob && REG_GetSaveAsDefaultInt(r->devmode, s.option, &value)) return value;
  // Cleared so that nothing a failed per-job lookup wrote reaches the caller.
  value = 0;
  if (s.get) s.get(r->devmode, &value);
  return value;
}

// Writes to exactly one place; in printer mode a setting without a setter writes nothing.
void WriteInt(const PdfPageRecord* r, const IntSetting& s, int value) {
  if (r->perJob)
    REG_SetSaveAsDefaultInt(r->devmode, s.option, value);
  else if (s.set)
    s.set(r->devmode, value);
}

// The text into `chars` characters; empty when missing.
std::u16string ReadText(const PdfPageRecord* r, const TextSetting& s, DWORD chars) {
  // chars characters with size given in bytes, as the text getters expect.
  std::u16string buffer(chars, u'\0');
  DWORD size = chars * sizeof(WCHAR);
  bool found = r->perJob && REG_GetSaveAsDefaultText(r->devmode, s.option, buffer.data(), &size);
  if (!found) {
    std::fill(buffer.begin(), buffer.end(), u'\0');
    size = chars * sizeof(WCHAR);
    // No getter, or a failing one, gives an empty string.
    if (!s.get || !s.get(r->devmode, buffer.data(), &size)) buffer[0] = 0;
  }
  // The terminator is forced and the string trimmed at the first null, so kTextBufferChars of 516
  // returns at most 515 characters.
  buffer[chars - 1] = 0;
  buffer.resize(std::char_traits<char16_t>::length(buffer.c_str()));
  return buffer;
}

// Per job the Save As default is written; otherwise the printer setting, when a setter exists.
void WriteText(const PdfPageRecord* r, const TextSetting& s, LPCWSTR text) {
  if (r->perJob)
    REG_SetSaveAsDefaultText(r->devmode, s.option, text);
  else if (s.set)
    s.set(r->devmode, text);
}

// ---- Choice lists ----

constexpr PdfChoice kPdfStream[] = {{0, 180}, {105, 179}, {104, 146}};
// Each entry pairs the value stored for the setting with the string id of its text, as Fill reads
// them.
constexpr PdfChoice kPdfMono[] = {{0, 187}, {305, 190}, {306, 191}, {307, 182}, {304, 146}};
constexpr PdfChoice kPdfColour[] = {{0, 186}, {205, 188}, {206, 189}, {207, 181}, {204, 146}};
// PDF/A has no automatic entries.
constexpr PdfChoice kPdfAStream[] = {{0, 180}, {105, 179}};
constexpr PdfChoice kPdfAMono[] = {{0, 187}, {305, 190}, {306, 191}, {307, 182}};
constexpr PdfChoice kPdfAColour[] = {{0, 186}, {205, 188}, {206, 189}, {207, 181}};
// Values 1 to 4 sit at positions 0 to 3, which GetSelectedPdfEncryption and InitSecurity rely on
// when they turn a position into a value and back.
constexpr PdfChoice kEncryptionLevels[] = {{1, 196}, {2, 268}, {3, 844}, {4, 845}};
// Values are not in display order; SelectValue and SelectedValue go by item data, so the position
// of an entry only decides where it shows.
constexpr PdfChoice kLayouts[] = {{0, 344}, {1, 307}, {5, 308}, {6, 309}, {2, 310}, {3, 311}, {4, 312}};
constexpr PdfChoice kViews[] = {{0, 313}, {2, 314}, {1, 318}, {3, 319}};
constexpr PdfChoice kMagnifications[] = {{0, 323}, {1, 324}, {2, 329}, {3, 334}, {4, 335}};
// Resampling methods 1 and 2; a stored 0 means resampling is off and has no entry.
constexpr PdfChoice kMethods[] = {{1, 380}, {2, 381}};

template <std::size_t N>
PdfChoiceList List(int control, const PdfChoice (&entries)[N]) {
  return {control, entries, static_cast<int>(N)};
}

// ---- Controls ----

constexpr int kHelpIcon = 1260;
// Description
constexpr int kTitle = 1183, kAuthor = 1185, kSubject = 1187, kKeywords = 1189;
// Title, author and subject edits take 255 characters and keywords 515; texts are read and written
// through buffers of 516, that is 515 characters and a terminator.
constexpr int kShortTextChars = 255, kKeywordChars = 515, kTextBufferChars = 516;
// Security
constexpr int kNoEncryption = 1309, kAskPasswords = 1308, kGivenPasswords = 1312, kLevel = 1219;
// Password edits and their confirmation twins.
constexpr int kUser = 1192, kUserConfirm = 1194, kOwner = 1197, kOwnerConfirm = 1199;
// Labels of the four password edits, enabled with them.
constexpr int kPasswordLabels[] = {1191, 1193, 1196, 1198};
constexpr int kPermissions[] = {1215, 1216, 1217, 1218};
// kPermissions[i] is stored as bit kPermissionBits[i] of the security flags.
constexpr int kPermissionBits[] = {1, 2, 4, 8};
// The edits accept 66 characters; MayLeaveSecurity checks kMaxPdfPasswordChars separately.
constexpr int kPasswordEditChars = 66;
constexpr int kLevelWhenOff = 3;  // the entry shown while encryption is off
// String ids for the security messages and the caption of the encryption warning.
constexpr UINT kPasswordsDiffer = 184, kPasswordsMissing = 185, kPasswordTooLong = 846, kCoverPageConflict = 860,
               kMergeConflict = 852, kEncryptionCaption = 853;
// Compression
constexpr int kStream = 1203, kMono = 1210, kColour = 1206, kQualityLabel = 1207, kQuality = 1212,
              kQualitySpin = 1214;
// Only the colour compression value kJpegColour enables the quality controls; quality runs from 1
// to 100 and fits the edit's three characters.
constexpr int kJpegColour = 207, kQualityMin = 1, kQualityMax = 100, kQualityChars = 3;
constexpr UINT kQualityMissing = 192, kQualityOutOfRange = 183;
// Open
constexpr int kLayout = 1307, kView = 1308, kMagnification = 1309, kAtPage = 1310, kZoom = 1311, kZoomLabel = 1361,
              kAtPageSpin = 1360;
// kOpenChecks[i] is bound to openSwitches[i] of the sheet's settings.
constexpr int kOpenChecks[] = {1249, 1250, 1251, 1252, 1253, 1254};
// The zoom edit is in use only when the magnification value is kZoomMagnification; at-page runs
// from 1 to 999999 in six characters and zoom from 1 to 6400 in four.
constexpr int kZoomMagnification = 4, kAtPageMax = 999999, kAtPageChars = 6, kZoomMin = 1, kZoomMax = 6400,
              kZoomChars = 4;
// Messages for an empty or out-of-range at-page or zoom edit.
constexpr UINT kAtPageMissing = 338, kAtPageOutOfRange = 339, kZoomMissing = 336, kZoomOutOfRange = 337;
// Advanced
constexpr int kResample = 1249, kMethod = 1307, kRate = 1310, kRateSpin = 1351, kPatterns = 1233, kLinearized = 1250,
              kTransparency = 1234, kWhite = 1236, kUrl = 1255;
// Rate runs from 1 to 200 in three characters; ids repeat between pages, each page being its own
// dialog.
constexpr int kRateMin = 1, kRateMax = 200, kRateChars = 3;
constexpr UINT kRateMissing = 382, kRateOutOfRange = 383;

using drvui_internal::Check;
using drvui_internal::Checked;
using drvui_internal::Enable;
// TRUE from IsWindowEnabled means the control takes input.
bool EnabledControl(HWND page, int id) { return IsWindowEnabled(GetDlgItem(page, id)) != FALSE; }

// Asks for chars + 1 so that up to chars characters come back; longer text is cut.
std::u16string Text(HWND page, int id, int chars) {
  std::u16string text(static_cast<std::size_t>(chars) + 1, u'\0');
  const int n = GetDlgItemTextW(page, id, text.data(), chars + 1);
  text.resize(static_cast<std::size_t>(std::max(n, 0)));
  return text;
}

// The edit's number; -1 for text that is not a plain decimal number (or one too large to matter).
long long Number(HWND page, int id) {
  // At most 16 characters are read and more than 12 refused, so the value stays below 10^12:
  // "0042" gives 42, while "4 2" and "" give -1.
  const std::u16string text = Text(page, id, 16);
  if (text.empty() || text.size() > 12) return -1;
  long long value = 0;
  for (char16_t c : text) {
    if (c < u'0' || c > u'9') return -1;
    value = value * 10 + (c - u'0');
  }
  return value;
}

// Clears the combo box, then adds each entry's text with its value as item data, using the index
// CB_ADDSTRING returns; an entry that fails to add is skipped.
void Fill(HWND page, const PdfChoiceList& list, HMODULE resources) {
  SendDlgItemMessageW(page, list.control, CB_RESETCONTENT, 0, 0);
  for (int i = 0; i < list.count; ++i) {
    WCHAR text[kEntryChars] = {};
    LoadStringW(resources, list.entries[i].textId, text, kEntryChars);
    const LRESULT at = SendDlgItemMessageW(page, list.control, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(text));
    if (at >= 0)
      SendDlgItemMessageW(page, list.control, CB_SETITEMDATA, static_cast<WPARAM>(at), list.entries[i].value);
  }
}

// Selects the first item whose data equals value; when none does, index -1 leaves nothing
// selected. With kLayouts, value 6 selects position 3.
void SelectValue(HWND page, int id, int value) {
  const auto count = static_cast<int>(SendDlgItemMessageW(page, id, CB_GETCOUNT, 0, 0));
  int found = -1;
  for (int i = 0; i < count && found < 0; ++i)
    if (static_cast<int>(SendDlgItemMessageW(page, id, CB_GETITEMDATA, static_cast<WPARAM>(i), 0)) == value) found = i;
  SendDlgItemMessageW(page, id, CB_SETCURSEL, static_cast<WPARAM>(found), 0);
}

// The chosen entry's value; false when nothing is chosen.
bool SelectedValue(HWND page, int id, int* value) {
  const LRESULT at = SendDlgItemMessageW(page, id, CB_GETCURSEL, 0, 0);
  // CB_ERR means no entry is chosen, and value is left as it was.
  if (at == CB_ERR) return false;
  *value = static_cast<int>(SendDlgItemMessageW(page, id, CB_GETITEMDATA, static_cast<WPARAM>(at), 0));
  return true;
}

// With no choice made the stored setting is left untouched.
void WriteSelected(HWND page, const PdfPageRecord* r, int id, const IntSetting& s) {
  int value = 0;
  if (SelectedValue(page, id, &value)) WriteInt(r, s, value);
}

// Loads the message text and shows it as an OK warning owned by the page.
void Warn(HWND page, HMODULE resources, UINT textId, LPCWSTR caption) {
  WCHAR text[kMessageChars] = {};
  LoadStringW(resources, textId, text, kMessageChars);
  MessageBoxW(page, text, caption, MB_OK | MB_ICONWARNING);
}

// A refusal to leave the page: the message, then the focus on the edit to mend.
bool Refuse(HWND page, HMODULE resources, UINT textId, LPCWSTR caption, int focus) {
  // The message comes first, then the focus moves to the edit, and false is returned so callers
  // can return it directly.
  Warn(page, resources, textId, caption);
  SetFocus(GetDlgItem(page, focus));
  return false;
}

void SetSpinRange(HWND page, int id, int low, int high) {
  // UDM_SETRANGE32 takes the low bound in wParam and the high bound in lParam.
  SendDlgItemMessageW(page, id, UDM_SETRANGE32, static_cast<WPARAM>(low), static_cast<LPARAM>(high));
}

// Null before WM_INITDIALOG, or when that message found no record.
const PdfPageRecord* RecordOf(HWND page) {
  return reinterpret_cast<const PdfPageRecord*>(GetWindowLongPtrW(page, DWLP_USER));
}

// ---- The pages ----

struct PageKind {
  PdfSheetKind kind;
  int helpTopic;
};

// Sets the edit limits, then shows the four stored texts.
void InitDescription(HWND page, const PdfPageRecord* r, PdfSheetKind kind) {
  const SheetSettings& s = SettingsOf(kind);
  for (int id : {kTitle, kAuthor, kSubject}) SendDlgItemMessageW(page, id, EM_LIMITTEXT, kShortTextChars, 0);
  SendDlgItemMessageW(page, kKeywords, EM_LIMITTEXT, kKeywordChars, 0);
  SetDlgItemTextW(page, kTitle, ReadText(r, s.title, kTextBufferChars).c_str());
  SetDlgItemTextW(page, kAuthor, ReadText(r, s.author, kTextBufferChars).c_str());
  SetDlgItemTextW(page, kSubject, ReadText(r, s.subject, kTextBufferChars).c_str());
  SetDlgItemTextW(page, kKeywords, ReadText(r, s.keywords, kTextBufferChars).c_str());
}

// All four texts are written on each apply, an empty edit as an empty string.
void ApplyDescription(HWND page, const PdfPageRecord* r, PdfSheetKind kind) {
  const SheetSettings& s = SettingsOf(kind);
  WriteText(r, s.title, Text(page, kTitle, kTextBufferChars - 1).c_str());
  WriteText(r, s.author, Text(page, kAuthor, kTextBufferChars - 1).c_str());
  WriteText(r, s.subject, Text(page, kSubject, kTextBufferChars - 1).c_str());
  WriteText(r, s.keywords, Text(page, kKeywords, kTextBufferChars - 1).c_str());
}

// The level list is filled before a level is selected, and the radios are set before
// EnablePdfSecurityControls reads them.
void InitSecurity(HWND page, const PdfPageRecord* r) {
  for (const PdfChoiceList& list : PdfPageLists(PdfSheetKind::Pdf, PdfListPage::Security))
    Fill(page, list, r->resources);
  const int encryption = ReadInt(r, kEncryption);
  // A stored level of 2 selects position 1; 0 selects position kLevelWhenOff, the fourth entry.
  SendDlgItemMessageW(page, kLevel, CB_SETCURSEL, static_cast<WPARAM>(encryption ? encryption - 1 : kLevelWhenOff), 0);
  Enable(page, kLevel, encryption != 0);
  for (int id : {kUser, kUserConfirm, kOwner, kOwnerConfirm})
    SendDlgItemMessageW(page, id, EM_LIMITTEXT, kPasswordEditChars, 0);
  // Reads up to kMaxPdfPasswordChars characters; each password fills both its edit and its
  // confirmation.
  const std::u16string user = ReadText(r, kUserPassword, kMaxPdfPasswordChars + 1);
  const std::u16string owner = ReadText(r, kOwnerPassword, kMaxPdfPasswordChars + 1);
  SetDlgItemTextW(page, kUser, user.c_str());
  SetDlgItemTextW(page, kUserConfirm, user.c_str());
  SetDlgItemTextW(page, kOwner, owner.c_str());
  SetDlgItemTextW(page, kOwnerConfirm, owner.c_str());
  const bool ask = ReadInt(r, kPromptForPassword) != 0;
  // Encryption off picks No encryption; otherwise the prompt flag chooses between asking and given
  // passwords.
  const int radio = !encryption ? kNoEncryption : ask ? kAskPasswords : kGivenPasswords;
  for (int id : {kNoEncryption, kAskPasswords, kGivenPasswords}) Check(page, id, id == radio);
  const int flags = ReadInt(r, kSecurityFlags);
  // Each permission box is checked when its bit is set in the stored flags.
  for (std::size_t i = 0; i < std::size(kPermissions); ++i) Check(page, kPermissions[i], (flags & kPermissionBits[i]) != 0);
  EnablePdfSecurityControls(page);
}

// An encrypting choice that conflicts with a cover page or the merge setting is refused with a
// message and falls back to No encryption; the cover page is tested first, so at most one message
// shows.
void ChooseEncryption(HWND page, const PdfPageRecord* r, int id) {
  int chosen = id;
  if (id == kAskPasswords || id == kGivenPasswords) {
    // An encrypted document can neither take a cover page nor be merged into silently.
    UINT conflict = 0;
    if (REG_GetCoverPageEnableCoverPage(r->devmode) != 0)
      conflict = kCoverPageConflict;
    else if (DEVMODE_GetExistingFilesMode(r->devmode) == 0 && !DEVMODE_IsMergeWindowEnabled(r->devmode))
      conflict = kMergeConflict;
    if (conflict) {
      WCHAR text[kMessageChars] = {}, caption[kMessageChars] = {};
      LoadStringW(r->resources, conflict, text, kMessageChars);
      LoadStringW(r->resources, kEncryptionCaption, caption, kMessageChars);
      MessageBoxW(page, text, caption, MB_OK | MB_ICONWARNING);
      chosen = kNoEncryption;
    }
  }
  for (int radio : {kNoEncryption, kAskPasswords, kGivenPasswords}) Check(page, radio, radio == chosen);
  // The edits are emptied for every choice but given passwords, so asking mode keeps no typed
  // passwords.
  if (chosen != kGivenPasswords)
    for (int edit : {kUser, kUserConfirm, kOwner, kOwnerConfirm}) SetDlgItemTextW(page, edit, u"");
  EnablePdfSecurityControls(page);
}

// Whether the store takes the password where this sheet keeps it: per job in the stored-
// password form, for the printer in its PDF form, which cannot hold the character of its key.
bool StorablePdfPassword(const PdfPageRecord* r, const std::u16string& password) {
  return r->perJob ? IsStorablePassword(password.c_str()) : PdfPasswordEncodable(password.c_str(), GetPdfPasswordKey()) != FALSE;
}

// Confirmations, then missing passwords, then lengths, then storability; the confirmation, missing
// and storability checks apply only when encrypting, while both length checks always run, so two
// over-long passwords give two messages and leave the focus on the owner edit.
bool MayLeaveSecurity(HWND page, const PdfPageRecord* r) {
  const bool encrypted = GetSelectedPdfEncryption(page) != 0;
  const std::u16string user = Text(page, kUser, kPasswordEditChars), owner = Text(page, kOwner, kPasswordEditChars);
  if (encrypted && user != Text(page, kUserConfirm, kPasswordEditChars))
    return Refuse(page, r->resources, kPasswordsDiffer, kDriverCaption, kUser);
  if (encrypted && owner != Text(page, kOwnerConfirm, kPasswordEditChars))
    return Refuse(page, r->resources, kPasswordsDiffer, kDriverCaption, kOwner);
  // Only given-passwords mode needs at least one password.
  if (encrypted && !Checked(page, kAskPasswords) && user.empty() && owner.empty())
    return Refuse(page, r->resources, kPasswordsMissing, kDriverCaption, kUser);
  bool stay = false;
  if (user.size() > kMaxPdfPasswordChars) stay = !Refuse(page, r->resources, kPasswordTooLong, kDriverCaption, kUser);
  if (owner.size() > kMaxPdfPasswordChars) stay = !Refuse(page, r->resources, kPasswordTooLong, kDriverCaption, kOwner);
  // An unencrypted page may be left unless a length check refused.
  if (stay || !encrypted) return !stay;
  if (!StorablePdfPassword(r, user)) return Refuse(page, r->resources, kPasswordNotStorableText, kDriverCaption, kUser);
  if (!StorablePdfPassword(r, owner)) return Refuse(page, r->resources, kPasswordNotStorableText, kDriverCaption, kOwner);
  return true;
}

// Off writes level 0 and empties both passwords, leaving the prompt flag and permission flags as
// stored; otherwise every security setting is written.
void ApplySecurity(HWND page, const PdfPageRecord* r) {
  const int encryption = GetSelectedPdfEncryption(page);
  WriteInt(r, kEncryption, encryption);
  if (!encryption) {
    WriteText(r, kUserPassword, u"");
    WriteText(r, kOwnerPassword, u"");
    return;
  }
  WriteInt(r, kPromptForPassword, Checked(page, kAskPasswords) ? 1 : 0);
  WriteText(r, kUserPassword, Text(page, kUser, kPasswordEditChars).c_str());
  WriteText(r, kOwnerPassword, Text(page, kOwner, kPasswordEditChars).c_str());
  int flags = 0;
  for (std::size_t i = 0; i < std::size(kPermissions); ++i)
    if (Checked(page, kPermissions[i])) flags |= kPermissionBits[i];
  WriteInt(r, kSecurityFlags, flags);
}

// Fills and selects the lists first, since EnableJpegQualityControls reads the colour choice; the
// quality value is shown last.
void InitCompression(HWND page, const PdfPageRecord* r, PdfSheetKind kind) {
  const SheetSettings& s = SettingsOf(kind);
  for (const PdfChoiceList& list : PdfPageLists(kind, PdfListPage::Compression)) Fill(page, list, r->resources);
  SelectValue(page, kStream, ReadInt(r, s.stream));
  SelectValue(page, kMono, ReadInt(r, s.mono));
  SelectValue(page, kColour, ReadInt(r, s.colour));
  SendDlgItemMessageW(page, kQuality, EM_LIMITTEXT, kQualityChars, 0);
  SetSpinRange(page, kQualitySpin, kQualityMin, kQualityMax);
  EnableJpegQualityControls(page);
  SetDlgItemInt(page, kQuality, static_cast<UINT>(ReadInt(r, s.jpeg)), FALSE);
}

// Checks the quality only while its edit is enabled: "" is missing, while "150" and "1a" are out
// of range, the latter because Number gives -1.
bool MayLeaveCompression(HWND page, const PdfPageRecord* r) {
  if (!EnabledControl(page, kQuality)) return true;
  if (Text(page, kQuality, kQualityChars).empty())
    return Refuse(page, r->resources, kQualityMissing, kInputError, kQuality);
  const long long quality = Number(page, kQuality);
  if (quality < kQualityMin || quality > kQualityMax)
    return Refuse(page, r->resources, kQualityOutOfRange, kInputError, kQuality);
  return true;
}

// Writes each chosen entry, and the quality only while it is in use.
void ApplyCompression(HWND page, const PdfPageRecord* r, PdfSheetKind kind) {
  const SheetSettings& s = SettingsOf(kind);
  WriteSelected(page, r, kStream, s.stream);
  WriteSelected(page, r, kColour, s.colour);
  WriteSelected(page, r, kMono, s.mono);
  // The number passed MayLeaveCompression when the page was last left.
  if (EnabledControl(page, kQuality)) WriteInt(r, s.jpeg, static_cast<int>(Number(page, kQuality)));
}

// Magnification is selected before EnableZoomControls reads it; at-page and zoom values are shown
// last.
void InitOpen(HWND page, const PdfPageRecord* r, PdfSheetKind kind) {
  const SheetSettings& s = SettingsOf(kind);
  for (const PdfChoiceList& list : PdfPageLists(kind, PdfListPage::Open)) Fill(page, list, r->resources);
  SelectValue(page, kLayout, ReadInt(r, s.layout));
  SelectValue(page, kView, ReadInt(r, s.view));
  SelectValue(page, kMagnification, ReadInt(r, s.magnification));
  for (std::size_t i = 0; i < std::size(kOpenChecks); ++i) Check(page, kOpenChecks[i], ReadInt(r, s.openSwitches[i]) != 0);
  SendDlgItemMessageW(page, kAtPage, EM_LIMITTEXT, kAtPageChars, 0);
  SetSpinRange(page, kAtPageSpin, 1, kAtPageMax);
  SendDlgItemMessageW(page, kZoom, EM_LIMITTEXT, kZoomChars, 0);
  EnableZoomControls(page);
  SetDlgItemInt(page, kAtPage, static_cast<UINT>(ReadInt(r, s.atPage)), FALSE);
  SetDlgItemInt(page, kZoom, static_cast<UINT>(ReadInt(r, s.zoom)), FALSE);
}

// The at-page check always runs and zoom only while enabled; an out-of-range at-page does not
// return at once, so a zoom refusal can follow it with a second message.
bool MayLeaveOpen(HWND page, const PdfPageRecord* r) {
  if (Text(page, kAtPage, kAtPageChars).empty())
    return Refuse(page, r->resources, kAtPageMissing, kInputError, kAtPage);
  bool stay = false;
  const long long at = Number(page, kAtPage);
  if (at < 1 || at > kAtPageMax) stay = !Refuse(page, r->resources, kAtPageOutOfRange, kInputError, kAtPage);
  if (EnabledControl(page, kZoom)) {
    if (Text(page, kZoom, kZoomChars).empty()) return Refuse(page, r->resources, kZoomMissing, kInputError, kZoom);
    const long long zoom = Number(page, kZoom);
    if (zoom < kZoomMin || zoom > kZoomMax) return Refuse(page, r->resources, kZoomOutOfRange, kInputError, kZoom);
  }
  return !stay;
}

void ApplyOpen(HWND page, const PdfPageRecord* r, PdfSheetKind kind) {
  const SheetSettings& s = SettingsOf(kind);
  WriteSelected(page, r, kLayout, s.layout);
  WriteSelected(page, r, kView, s.view);
  WriteSelected(page, r, kMagnification, s.magnification);
  // A zoom that is not in use keeps whatever number its edit shows; an unreadable one is not written.
  for (const auto& [id, setting] : {std::pair{kAtPage, s.atPage}, std::pair{kZoom, s.zoom}}) {
    // A value of -1, an unreadable edit, is not written.
    const long long value = Number(page, id);
    if (value >= 0) WriteInt(r, setting, static_cast<int>(value));
  }
  // Each open switch is written as 1 or 0.
  for (std::size_t i = 0; i < std::size(kOpenChecks); ++i) WriteInt(r, s.openSwitches[i], Checked(page, kOpenChecks[i]) ? 1 : 0);
}

// A stored method of 0 means resampling is off; the method list then still shows method 1, and the
// rate controls follow the resample box.
void InitAdvanced(HWND page, const PdfPageRecord* r, PdfSheetKind kind) {
  const SheetSettings& s = SettingsOf(kind);
  const int method = ReadInt(r, s.method);
  Check(page, kResample, method != 0);
  for (const PdfChoiceList& list : PdfPageLists(kind, PdfListPage::Advanced)) Fill(page, list, r->resources);
  SelectValue(page, kMethod, method ? method : 1);
  SendDlgItemMessageW(page, kRate, EM_LIMITTEXT, kRateChars, 0);
  SetSpinRange(page, kRateSpin, kRateMin, kRateMax);
  SetDlgItemInt(page, kRate, static_cast<UINT>(ReadInt(r, s.rate)), FALSE);
  EnableResamplingControls(page);
  Check(page, kPatterns, ReadInt(r, s.patterns) != 0);
  // For PDF/A the linearized box is left as the dialog made it.
  if (s.linearized.option >= 0) Check(page, kLinearized, ReadInt(r, s.linearized) != 0);
  Check(page, kTransparency, ReadInt(r, s.transparency) != 0);
  Check(page, kWhite, ReadInt(r, s.white) != 0);
  Check(page, kUrl, ReadInt(r, s.url) != 0);
}

// Checks the rate only while it is in use, with the same missing and range rules as the other
// numeric edits.
bool MayLeaveAdvanced(HWND page, const PdfPageRecord* r) {
  if (!EnabledControl(page, kRate)) return true;
  if (Text(page, kRate, kRateChars).empty()) return Refuse(page, r->resources, kRateMissing, kInputError, kRate);
  const long long rate = Number(page, kRate);
  if (rate < kRateMin || rate > kRateMax) return Refuse(page, r->resources, kRateOutOfRange, kInputError, kRate);
  return true;
}

// Writes method 0 when resampling is unchecked, or checked with no method chosen; checked with the
// second entry it writes 2.
void ApplyAdvanced(HWND page, const PdfPageRecord* r, PdfSheetKind kind) {
  const SheetSettings& s = SettingsOf(kind);
  int method = 0;
  if (Checked(page, kResample) && !SelectedValue(page, kMethod, &method)) method = 0;
  WriteInt(r, s.method, method);
  // The rate is written only while its edit is enabled, after MayLeaveAdvanced passed it.
  if (EnabledControl(page, kRate)) WriteInt(r, s.rate, static_cast<int>(Number(page, kRate)));
  WriteInt(r, s.patterns, Checked(page, kPatterns) ? 1 : 0);
  // PDF/A has no linearized setting to write.
  if (s.linearized.option >= 0) WriteInt(r, s.linearized, Checked(page, kLinearized) ? 1 : 0);
  WriteInt(r, s.transparency, Checked(page, kTransparency) ? 1 : 0);
  WriteInt(r, s.white, Checked(page, kWhite) ? 1 : 0);
  WriteInt(r, s.url, Checked(page, kUrl) ? 1 : 0);
}

// ---- One procedure for every page but the fonts ----

enum class Page { Description, Security, Compression, Open, Advanced };

// Routes page setup to the function of that page; the Security page has no kind because only the
// PDF sheet has it.
void InitPage(Page which, HWND page, const PdfPageRecord* r, PdfSheetKind kind) {
  switch (which) {
    case Page::Description: InitDescription(page, r, kind); break;
    case Page::Security: InitSecurity(page, r); break;
    case Page::Compression: InitCompression(page, r, kind); break;
    case Page::Open: InitOpen(page, r, kind); break;
    case Page::Advanced: InitAdvanced(page, r, kind); break;
  }
}

// Pages without numeric edits may always be left.
bool MayLeave(Page which, HWND page, const PdfPageRecord* r) {
  switch (which) {
    case Page::Security: return MayLeaveSecurity(page, r);
    case Page::Compression: return MayLeaveCompression(page, r);
    case Page::Open: return MayLeaveOpen(page, r);
    case Page::Advanced: return MayLeaveAdvanced(page, r);
    case Page::Description: return true;
  }
  return true;
}

// Routes PSN_APPLY to the apply function of that page.
void Apply(Page which, HWND page, const PdfPageRecord* r, PdfSheetKind kind) {
  switch (which) {
    case Page::Description: ApplyDescription(page, r, kind); break;
    case Page::Security: ApplySecurity(page, r); break;
    case Page::Compression: ApplyCompression(page, r, kind); break;
    case Page::Open: ApplyOpen(page, r, kind); break;
    case Page::Advanced: ApplyAdvanced(page, r, kind); break;
  }
}

// Security and Advanced react only to clicks; Compression and Open react to any notification their
// combo box sends, selection changes included.
void OnCommand(Page which, HWND page, const PdfPageRecord* r, int id, int code) {
  switch (which) {
    case Page::Security:
      if (code == BN_CLICKED && (id == kNoEncryption || id == kAskPasswords || id == kGivenPasswords))
        ChooseEncryption(page, r, id);
      break;
    case Page::Compression:
      if (id == kColour) EnableJpegQualityControls(page);
      break;
    case Page::Open:
      if (id == kMagnification) EnableZoomControls(page);
      break;
    case Page::Advanced:
      if (id == kResample && code == BN_CLICKED) EnableResamplingControls(page);
      break;
    case Page::Description:
      break;
  }
}

// Shared procedure of every page but the fonts page; the record travels in the page's lParam and
// is kept in DWLP_USER.
INT_PTR PageProc(Page which, PdfSheetKind kind, int helpTopic, HWND page, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_INITDIALOG) {
    const auto* sheetPage = reinterpret_cast<const PROPSHEETPAGEW*>(lParam);
    const auto* r = sheetPage ? reinterpret_cast<const PdfPageRecord*>(sheetPage->lParam) : nullptr;
    if (!r || !r->devmode) return TRUE;
    SetWindowLongPtrW(page, DWLP_USER, reinterpret_cast<LONG_PTR>(r));
    drvui::SetHelpIcon(page, r->resources);
    InitPage(which, page, r, kind);
    return TRUE;
  }
  const PdfPageRecord* r = RecordOf(page);
  if (!r) return FALSE;
  switch (message) {
    case WM_DESTROY:
      drvui::DropHelpIcon(page);
      return FALSE;
    case WM_MOUSEMOVE:
    case WM_LBUTTONDOWN:
      return drvui::HelpIconMouse(page, message, lParam, r->printer, helpTopic) ? TRUE : FALSE;
    case WM_COMMAND:
      OnCommand(which, page, r, LOWORD(wParam), HIWORD(wParam));
      return TRUE;
    case WM_NOTIFY: {
      const auto* header = reinterpret_cast<const NMHDR*>(lParam);
      if (!header) return FALSE;
      if (header->code == PSN_KILLACTIVE) {
        // TRUE in DWLP_MSGRESULT keeps the page active after a refusal; FALSE lets the user leave.
        SetWindowLongPtrW(page, DWLP_MSGRESULT, MayLeave(which, page, r) ? FALSE : TRUE);
        return TRUE;
      }
      if (header->code == PSN_APPLY) {
        Apply(which, page, r, kind);
        // PSNRET_NOERROR accepts the apply.
        SetWindowLongPtrW(page, DWLP_MSGRESULT, PSNRET_NOERROR);
        return TRUE;
      }
      return FALSE;
    }
  }
  return FALSE;
}

// The records live on this stack frame through the modal PropertySheetW call, so the page pointers
// stay valid; if any page cannot be made, the ones already made are destroyed, a message shows and
// FALSE returns.
BOOL ShowSheet(PdfSheetKind kind, HMODULE resources, HWND owner, QuorvaneDEVMODE* devmode, HANDLE printer,
               BOOL perJob, DWORD format) {
  if (!owner || !devmode) return FALSE;
  // Aggregate order must follow the record's fields: mode flag, devmode, resources, printer.
  PdfPageRecord record{perJob ? 1u : 0u, devmode, resources, printer};
  PdfFontsPageRecord fontsRecord{perJob ? 1u : 0u, devmode, resources, format, printer};
  std::vector<HPROPSHEETPAGE> pages;
  for (const PdfPageRow& row : PdfSheetPages(kind)) {
    PROPSHEETPAGEW sheetPage{};
    sheetPage.dwSize = sizeof(sheetPage);
    sheetPage.hInstance = resources;
    sheetPage.pszTemplate = row.dialogTemplate;
    sheetPage.pfnDlgProc = row.procedure;
    // Only the row marked fontPage gets the fonts record; all other pages share one record.
    sheetPage.lParam = row.fontPage ? reinterpret_cast<LPARAM>(&fontsRecord) : reinterpret_cast<LPARAM>(&record);
    HPROPSHEETPAGE made = CreatePropertySheetPageW(&sheetPage);
    if (!made) {
      // Pages not yet handed to PropertySheetW are destroyed here.
      for (HPROPSHEETPAGE p : pages) DestroyPropertySheetPage(p);
      WCHAR text[kMessageChars] = {};
      LoadStringW(resources, kPageFailed, text, kMessageChars);
      MessageBoxW(owner, text, kSheetCaption, MB_OK | MB_ICONERROR);
      return FALSE;
    }
    pages.push_back(made);
  }
  WCHAR caption[kCaptionChars] = {};
  LoadStringW(resources, kind == PdfSheetKind::Pdf ? kPdfCaption : kPdfACaption, caption, kCaptionChars);
  PROPSHEETHEADERW header{};
  header.dwSize = sizeof(header);
  // No Apply button and no context help button; settings are applied only when the sheet is
  // accepted.
  header.dwFlags = PSH_NOAPPLYNOW | PSH_NOCONTEXTHELP;
  header.hwndParent = owner;
  header.hInstance = resources;
  header.pszCaption = caption;
  header.nPages = static_cast<UINT>(pages.size());
  header.nStartPage = 0;
  header.phpage = pages.data();
  const INT_PTR result = PropertySheetW(&header);
  // Only the PDF sheet has the fonts page that fills the known-font list.
  if (kind == PdfSheetKind::Pdf) FreeKnownFonts();
  // A result of 0 or -1 becomes FALSE.
  return result > 0 ? TRUE : FALSE;
}

}  // namespace

// ---- Tables ----

const std::vector<PdfPageRow>& PdfSheetPages(PdfSheetKind kind) {
  // Built once on first call; each row gives a template, its procedure, a help topic and whether
  // it is the fonts page, and the row order is the tab order.
  static const std::vector<PdfPageRow> pdf = {
      {u"PDF_SETTINGS_DESCRIPTION", PdfDescriptionDlgProc, 12, false},
      {u"PDF_SETTINGS_SECURITY", PdfSecurityDlgProc, 11, false},
      {u"PDF_SETTINGS_COMPRESSION", PdfCompressionDlgProc, 13, false},
      {u"PDF_SETTINGS_FONTS", PdfFontsDlgProc, 14, true},
      {u"PDF_SETTINGS_OPEN", PdfOpenDlgProc, 28, false},
      {u"PDF_SETTINGS_ADVANCED", PdfAdvancedDlgProc, 24, false},
  };
  static const std::vector<PdfPageRow> pdfA = {
      {u"PDFA_SETTINGS_DESCRIPTION", PdfaDescriptionDlgProc, 21, false},
      {u"PDFA_SETTINGS_COMPRESSION", PdfaCompressionDlgProc, 22, false},
      {u"PDFA_SETTINGS_OPEN", PdfaOpenDlgProc, 29, false},
      {u"PDFA_SETTINGS_ADVANCED", PdfaAdvancedDlgProc, 25, false},
  };
  return kind == PdfSheetKind::Pdf ? pdf : pdfA;
}

// Combo lists each page fills: PDF/A has no security list and no automatic compression entries,
// while Open and Advanced use the same lists for both kinds.
std::vector<PdfChoiceList> PdfPageLists(PdfSheetKind kind, PdfListPage page) {
  const bool pdf = kind == PdfSheetKind::Pdf;
  switch (page) {
    case PdfListPage::Compression:
      return pdf ? std::vector{List(kStream, kPdfStream), List(kMono, kPdfMono), List(kColour, kPdfColour)}
                 : std::vector{List(kStream, kPdfAStream), List(kMono, kPdfAMono), List(kColour, kPdfAColour)};
    case PdfListPage::Open:
      return {List(kLayout, kLayouts), List(kView, kViews), List(kMagnification, kMagnifications)};
    case PdfListPage::Security:
      return pdf ? std::vector{List(kLevel, kEncryptionLevels)} : std::vector<PdfChoiceList>{};
    case PdfListPage::Advanced:
      return {List(kMethod, kMethods)};
  }
  return {};
}

// ---- Enabling rules ----

int GetSelectedPdfEncryption(HWND page) {
  // No encryption gives 0; otherwise the level's position plus 1, so the third entry gives 3 and
  // no choice at all gives 4.
  if (Checked(page, kNoEncryption)) return 0;
  const LRESULT at = SendDlgItemMessageW(page, kLevel, CB_GETCURSEL, 0, 0);
  return at == CB_ERR ? 4 : static_cast<int>(at) + 1;
}

// Level and permissions follow encryption; the password edits and labels are enabled only for
// given passwords.
void EnablePdfSecurityControls(HWND page) {
  const bool encrypted = GetSelectedPdfEncryption(page) != 0;
  const bool passwords = encrypted && !Checked(page, kAskPasswords);
  Enable(page, kLevel, encrypted);
  for (int id : kPermissions) Enable(page, id, encrypted);
  for (int id : kPasswordLabels) Enable(page, id, passwords);
  for (int id : {kUser, kUserConfirm, kOwner, kOwnerConfirm}) Enable(page, id, passwords);
}

void EnableJpegQualityControls(HWND page) {
  int colour = -1;
  // Quality controls are enabled only when the chosen colour compression is kJpegColour.
  const bool jpeg = SelectedValue(page, kColour, &colour) && colour == kJpegColour;
  for (int id : {kQualityLabel, kQualitySpin, kQuality}) Enable(page, id, jpeg);
}

void EnableZoomControls(HWND page) {
  int magnification = -1;
  // Zoom controls are enabled only for magnification kZoomMagnification.
  const bool zoom = SelectedValue(page, kMagnification, &magnification) && magnification == kZoomMagnification;
  for (int id : {kZoom, kZoomLabel}) Enable(page, id, zoom);
}

void EnableResamplingControls(HWND page) {
  // Method, rate and its spin follow the resample box.
  const bool on = Checked(page, kResample);
  for (int id : {kMethod, kRateSpin, kRate}) Enable(page, id, on);
}

// ---- Page procedures ----

INT_PTR CALLBACK PdfDescriptionDlgProc(HWND page, UINT message, WPARAM wParam, LPARAM lParam) {
  // Each procedure binds one page and kind to PageProc, with the same help topic as its row in
  // PdfSheetPages.
  return PageProc(Page::Description, PdfSheetKind::Pdf, 12, page, message, wParam, lParam);
}
INT_PTR CALLBACK PdfSecurityDlgProc(HWND page, UINT message, WPARAM wParam, LPARAM lParam) {
  return PageProc(Page::Security, PdfSheetKind::Pdf, 11, page, message, wParam, lParam);
}
INT_PTR CALLBACK PdfCompressionDlgProc(HWND page, UINT message, WPARAM wParam, LPARAM lParam) {
  return PageProc(Page::Compression, PdfSheetKind::Pdf, 13, page, message, wParam, lParam);
}
INT_PTR CALLBACK PdfOpenDlgProc(HWND page, UINT message, WPARAM wParam, LPARAM lParam) {
  return PageProc(Page::Open, PdfSheetKind::Pdf, 28, page, message, wParam, lParam);
}
INT_PTR CALLBACK PdfAdvancedDlgProc(HWND page, UINT message, WPARAM wParam, LPARAM lParam) {
  return PageProc(Page::Advanced, PdfSheetKind::Pdf, 24, page, message, wParam, lParam);
}
INT_PTR CALLBACK PdfaDescriptionDlgProc(HWND page, UINT message, WPARAM wParam, LPARAM lParam) {
  return PageProc(Page::Description, PdfSheetKind::PdfA, 21, page, message, wParam, lParam);
}
INT_PTR CALLBACK PdfaCompressionDlgProc(HWND page, UINT message, WPARAM wParam, LPARAM lParam) {
  return PageProc(Page::Compression, PdfSheetKind::PdfA, 22, page, message, wParam, lParam);
}
INT_PTR CALLBACK PdfaOpenDlgProc(HWND page, UINT message, WPARAM wParam, LPARAM lParam) {
  return PageProc(Page::Open, PdfSheetKind::PdfA, 29, page, message, wParam, lParam);
}
INT_PTR CALLBACK PdfaAdvancedDlgProc(HWND page, UINT message, WPARAM wParam, LPARAM lParam) {
  return PageProc(Page::Advanced, PdfSheetKind::PdfA, 25, page, message, wParam, lParam);
}

// ---- The sheets ----

BOOL ShowPdfSettingsSheet(HMODULE resources, HWND owner, QuorvaneDEVMODE* devmode, HANDLE printer, BOOL perJob,
                          DWORD format) {
  // The format is carried into the fonts page record.
  return ShowSheet(PdfSheetKind::Pdf, resources, owner, devmode, printer, perJob, format);
}

BOOL ShowPdfASettingsSheet(HMODULE resources, HWND owner, QuorvaneDEVMODE* devmode, HANDLE printer, BOOL perJob) {
  // PDF/A has no fonts page, so a format of 0 is passed.
  return ShowSheet(PdfSheetKind::PdfA, resources, owner, devmode, printer, perJob, 0);
}
