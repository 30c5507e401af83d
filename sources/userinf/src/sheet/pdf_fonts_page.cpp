// The font page of the PDF settings sheet: which fonts the PDF output embeds, with the lists of
// fonts always and never embedded, chosen from the fonts installed on the machine. Reading the
// Fonts folder takes a while, so a "Please wait" window runs on a thread of its own meanwhile.
#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include <drvui/drvui.h>
#include <settings/devmode.h>
#include <settings/registry_settings.h>
#include <settings/saveas_options.h>
#include <win/commctrl.h>
#include <win/prsht.h>
#include <win/t2embapi.h>

#include "help_icon.h"
#include "sheet/pdf_sheet.h"
#include "sheet/sheet_controls.h"

namespace {

// Dialog identifiers of the page's check boxes; kEmbed governs the enabling of kLicensed,
// kAdobeFonts, kWindowsFonts and kCidOnly (and of kSubset too when it is clicked), and kSubset
// governs that of kSubsetNote.
constexpr int kEmbed = 1221, kSubset = 1222, kWindowsFonts = 1223, kAdobeFonts = 1228, kLicensed = 1229,
              kCidOnly = 1230, kSubsetNote = 1231;
// The three list views: installed fonts still free to choose, fonts forced into embedding, and
// fonts forbidden; LoadList takes each stored name out of kAvailable as it puts it into one of the
// other two, and MoveItems carries names between them.
constexpr int kAvailable = 1245, kForce = 1246, kForbid = 1247;
// Move buttons, enabled by OnListNotice only while their source list has a selection and disabled
// again after each move.
constexpr int kAddForce = 1224, kRemoveForce = 1225, kAddForbid = 1226, kRemoveForbid = 1227;
// Topic number passed to HelpIconMouse for this page.
constexpr int kHelpTopic = 14;
// Width in pixels of the single column each of the three list views gets.
constexpr int kColumnWidth = 220;
// String resource identifiers loaded with LoadStringW: the wait text, and the caption, head and
// closing line of the not-embeddable warning.
constexpr UINT kWaitText = 216, kEmbedCaption = 213, kNotEmbeddable = 214, kEmbedAnyway = 215;
// Character capacity passed to LoadStringW for the wait text, so the record's text buffer must
// hold at least this many characters.
constexpr int kWaitTextChars = 256;
// Capacity in characters of each of the three message buffers in AddToForce.
constexpr int kMessageChars = 512;
// The icons of the image list, in image order: TrueType, device, (unused), raster.
constexpr int kFontIcons[] = {129, 130, 132, 101};
// Positions in the image list as SetUpLists fills it, matching the order of kFontIcons.
constexpr int kImageTrueType = 0, kImageDevice = 1, kImageRaster = 3;
// Icons are 16 by 16; the image list starts with room for four and grows four at a time.
constexpr int kIconSize = 16, kImagesInitial = 4, kImagesGrow = 4;
// A stored count beyond any list a person keeps is damage; the entries past it are not read.
constexpr int kMaxStoredFonts = 4096;
// A font file larger than this is no font a document embeds; it is passed over unread.
constexpr DWORD kMaxFontFileBytes = 64u << 20;
// The wait window's place and size, and its message pump's pause.
constexpr int kWaitX = 512, kWaitY = 300, kWaitWidth = 250, kWaitHeight = 100, kWaitTextX = 10, kWaitTextY = 40;
// Milliseconds the wait thread sleeps between pumps, which also bounds how late it notices the
// done flag.
constexpr DWORD kWaitPumpPause = 100;
// How long the page waits for the wait window's thread to end once told to; it ends within one pause.
constexpr DWORD kWaitWindowEndLimit = 5000;
// Window class that CreateWaitWindow registers and then instantiates.
constexpr const WCHAR* kWaitClass = u"Please Wait";

// ---- Settings, each with its Save As option ----

using IntGetter = BOOL (*)(const QuorvaneDEVMODE*, int*);
using IntSetter = BOOL (*)(const QuorvaneDEVMODE*, int);
// Binds one check box to its printer setting's getter and setter and to the Save As option number
// used instead when the sheet edits per-job settings.
struct Switch {
  int control;
  IntGetter get;
  IntSetter set;
  int option;
};
// In the order they are written.
const Switch kSwitches[] = {
    {kEmbed, REG_GetPdfEmbedAllFonts, REG_SetPdfEmbedAllFonts, 20},
    {kSubset, REG_GetPdfCreateSubset, REG_SetPdfCreateSubset, 24},
    {kLicensed, REG_GetPdfEmbedLicensedFonts, REG_SetPdfEmbedLicensedFonts, 21},
    {kAdobeFonts, REG_GetPdfEmbedAdobeFonts, REG_SetPdfEmbedAdobeFonts, 22},
    {kWindowsFonts, REG_GetPdfEmbedWindowsFonts, REG_SetPdfEmbedWindowsFonts, 23},
    {kCidOnly, REG_GetPdfEmbedCidFontsOnly, REG_SetPdfEmbedCidFontsOnly, 99},
};

// Binds one stored font list to its list view, to the getters and setters of its count and of its
// names by index, and to the two Save As option numbers used per job.
struct FontList {
  int control;
  IntGetter getCount;
  IntSetter setCount;
  BOOL (*getName)(const QuorvaneDEVMODE*, LPWSTR, DWORD*, int);
  BOOL (*setName)(const QuorvaneDEVMODE*, LPCWSTR, int);
  int countOption;
  int nameOption;
};
const FontList kForceList{kForce, REG_GetPdfForceEmbedFontCount, REG_SetPdfForceEmbedFontCount,
                          REG_GetPdfForceEmbedFont, REG_SetPdfForceEmbedFont, 25, 8};
const FontList kForbidList{kForbid, REG_GetPdfForbidEmbedFontCount, REG_SetPdfForbidEmbedFontCount,
                           REG_GetPdfForbidEmbedFont, REG_SetPdfForbidEmbedFont, 26, 9};

// In per-job mode the Save As default wins when the store has one; otherwise, or when that lookup
// fails, the printer setting is read, and a getter that fails leaves 0.
int ReadInt(const PdfFontsPageRecord* r, IntGetter get, int option) {
  int value = 0;
  if (r->perJob && REG_GetSaveAsDefaultInt(r->devmode, option, &value)) return value;
  // Cleared again so that nothing a failed Save As lookup wrote can reach the caller.
  value = 0;
  get(r->devmode, &value);
  return value;
}

// Writes to exactly one place, never both: the Save As defaults per job, the printer setting
// otherwise.
void WriteInt(const PdfFontsPageRecord* r, IntSetter set, int option, int value) {
  if (r->perJob)
    REG_SetSaveAsDefaultInt(r->devmode, option, value);
  else
    set(r->devmode, value);
}

// The stored name at `index` (from 0); false when it cannot be read.
// The whole buffer is offered: a name of kFontNameChars - 1 characters needs its terminator too.
bool ReadFontName(const PdfFontsPageRecord* r, const FontList& list, int index, WCHAR (&name)[kFontNameChars]) {
  // Zeroed before each attempt so that a failed or short read still leaves a terminated string.
  std::memset(name, 0, sizeof(name));
  // The size is in bytes, kFontNameChars times sizeof(WCHAR), as the indexed getters expect.
  DWORD size = sizeof(name);
  if (r->perJob && REG_GetSaveAsDefaultTextIndexed(r->devmode, list.nameOption, name, &size, index)) return true;
  // Whatever the failed per-job lookup left in the buffer is wiped before the printer store is
  // tried.
  std::memset(name, 0, sizeof(name));
  size = sizeof(name);
  if (!list.getName(r->devmode, name, &size, index)) return false;
  // Forces a terminator even when the getter filled the buffer to its last character.
  name[kFontNameChars - 1] = 0;
  return true;
}

// Writes the count first, then each name at indexes 0 to count - 1 in the view's current order;
// LoadList never reads past the count, so entries left stored beyond it are not shown again.
void WriteFontList(HWND page, const PdfFontsPageRecord* r, const FontList& list) {
  HWND view = GetDlgItem(page, list.control);
  // The view's current item count is what is stored, so an empty view writes 0.
  const int count = static_cast<int>(SendMessageW(view, LVM_GETITEMCOUNT, 0, 0));
  WriteInt(r, list.setCount, list.countOption, count);
  for (int i = 0; i < count; ++i) {
    WCHAR name[kFontNameChars] = {};
    // cchTextMax caps the copy, so a longer item text comes back cut to kFontNameChars - 1
    // characters plus its terminator.
    LVITEMW item{};
    item.iSubItem = 0;
    item.pszText = name;
    item.cchTextMax = kFontNameChars;
    SendMessageW(view, LVM_GETITEMTEXTW, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(&item));
    if (r->perJob)
      REG_SetSaveAsDefaultTextIndexed(r->devmode, list.nameOption, name, i);
    else
      list.setName(r->devmode, name, i);
  }
}

// ---- The known-font list of the thread ----

struct KnownFont {
  // Face or full name as shown in the lists, copied by AddKnownFont with lstrcpynW and therefore
  // always terminated.
  WCHAR name[kFontNameChars];
  // Image list position chosen for this font, handed to AddFontListItem wherever the name is
  // listed again.
  int image;
  // Next node in insertion order; null at the tail. Nodes come from GlobalAlloc in AddKnownFont
  // and are released by FreeKnownFonts.
  KnownFont* next;
};
// head and tail are both null when the list is empty; tail lets AddKnownFont append without
// walking the list.
struct KnownFontList {
  KnownFont* head;
  KnownFont* tail;
};
// The list lives at a fixed offset inside the thread's state block, so its layout must remain
// exactly two pointers.
static_assert(2 * sizeof(void*) == sizeof(KnownFontList));

// Null when the thread has no state block; every known-font function then does nothing or reports
// failure.
KnownFontList* KnownFonts() {
  auto* block = static_cast<BYTE*>(GetThreadState());
  return block ? reinterpret_cast<KnownFontList*>(block + kThreadStateKnownFontsOffset) : nullptr;
}

// A linear scan with the case-sensitive lstrcmpW; when a name was added more than once, the first
// node wins.
const KnownFont* Find(LPCWSTR name) {
  const KnownFontList* list = KnownFonts();
  if (!list || !name) return nullptr;
  for (const KnownFont* f = list->head; f; f = f->next)
    if (lstrcmpW(f->name, name) == 0) return f;
  return nullptr;
}

// ---- List views ----

std::u16string ItemText(HWND list, int index) {
  // Zeroed so that a failed read yields an empty string; text longer than kFontNameChars - 1
  // characters comes back cut.
  WCHAR name[kFontNameChars] = {};
  LVITEMW item{};
  item.pszText = name;
  item.cchTextMax = kFontNameChars;
  SendMessageW(list, LVM_GETITEMTEXTW, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(&item));
  return name;
}

// Starting from -1 makes LVM_GETNEXTITEM search from the first item, so the indexes come back in
// ascending order, which MoveItems relies on; -1 ends the walk.
std::vector<int> SelectedItems(HWND list) {
  std::vector<int> items;
  for (int at = -1;;) {
    at = static_cast<int>(SendMessageW(list, LVM_GETNEXTITEM, static_cast<WPARAM>(at), LVNI_SELECTED));
    if (at < 0) break;
    items.push_back(at);
  }
  return items;
}

// LVFI_STRING matches the whole text without regard to case, and starting from -1 searches from
// the first item; only the first match is deleted.
void RemoveItemNamed(HWND list, LPCWSTR name) {
  LVFINDINFOW find{};
  find.flags = LVFI_STRING;
  find.psz = name;
  const LRESULT at = SendMessageW(list, LVM_FINDITEMW, static_cast<WPARAM>(-1), reinterpret_cast<LPARAM>(&find));
  if (at >= 0) SendMessageW(list, LVM_DELETEITEM, static_cast<WPARAM>(at), 0);
}

// Moves the chosen items of one list to the end of another, in list order.
void MoveItems(HWND from, HWND to, const std::vector<int>& items) {
  // Names are appended in the order given and take their icon from the known-font list, or
  // position 0 when the name is unknown there.
  for (int index : items) {
    const std::u16string name = ItemText(from, index);
    AddFontListItem(to, name.c_str(), GetKnownFontImage(name.c_str()));
  }
  // Deleting from the highest index down keeps the remaining indexes valid: with items {1, 3},
  // deleting 1 first would shift item 3 to 2 and delete the wrong row.
  for (auto it = items.rbegin(); it != items.rend(); ++it)
    SendMessageW(from, LVM_DELETEITEM, static_cast<WPARAM>(*it), 0);
}

using drvui_internal::Checked;
using drvui_internal::Enable;

// Gives each list view one column with an empty header, turns on full-row selection for
// kAvailable, and hands all three views the same image list.
void SetUpLists(HWND page, HMODULE resources) {
  for (int id : {kAvailable, kForce, kForbid}) {
    LVCOLUMNW column{};
    column.mask = LVCF_WIDTH | LVCF_TEXT;
    column.cx = kColumnWidth;
    WCHAR empty[1] = {};
    column.pszText = empty;
    SendDlgItemMessageW(page, id, LVM_INSERTCOLUMNW, 0, reinterpret_cast<LPARAM>(&column));
  }
  // wParam is the mask of styles to change and lParam their new value, so only full-row selection
  // is turned on.
  SendDlgItemMessageW(page, kAvailable, LVM_SETEXTENDEDLISTVIEWSTYLE, LVS_EX_FULLROWSELECT, LVS_EX_FULLROWSELECT);
  // The thread keeps the image list; a sheet shown again on the thread takes a fresh one.
  auto* block = static_cast<BYTE*>(GetThreadState());
  // slot is null when the thread has no state block.
  auto* slot = block ? reinterpret_cast<HIMAGELIST*>(block + kThreadStateImageListOffset) : nullptr;
  // The image list left from an earlier showing is destroyed before a new one is made.
  if (slot && *slot) {
    ImageList_Destroy(*slot);
    *slot = nullptr;
  }
  HIMAGELIST images = ImageList_Create(kIconSize, kIconSize, ILC_COLOR24, kImagesInitial, kImagesGrow);
  // Without an image list the views keep their column but show no icons.
  if (!images) return;
  for (int id : kFontIcons) {
    HANDLE icon = LoadImageW(resources, MAKEINTRESOURCEW(id), IMAGE_ICON, kIconSize, kIconSize, 0);
    // An icon that fails to load is skipped.
    if (!icon) continue;
    ImageList_AddIcon(images, static_cast<HICON>(icon));
    // ImageList_AddIcon copies the icon into the list, so the loaded handle can be destroyed at
    // once.
    DestroyIcon(static_cast<HICON>(icon));
  }
  if (slot) *slot = images;
  // LVSIL_SMALL is the list used by report and small-icon views.
  for (int id : {kAvailable, kForce, kForbid})
    SendDlgItemMessageW(page, id, LVM_SETIMAGELIST, LVSIL_SMALL, reinterpret_cast<LPARAM>(images));
}

// Starts the wait window's thread with its own copy of the text; the record is the thread's
// from then on. The done flag to raise and the thread to wait for, both null when no thread
// could start.
struct WaitWindow {
  // Points into the record the wait thread owns; valid only until that thread ends.
  std::atomic<bool>* done = nullptr;
  HANDLE thread = nullptr;
};
// The text is loaded before the thread starts; if CreateThread fails, the unique_ptr frees the
// record and an empty WaitWindow comes back, and on success release hands the record to
// WaitWindowThread, which takes it into its own unique_ptr.
WaitWindow StartWaitWindow(HMODULE resources) {
  auto record = std::make_unique<WaitWindowRecord>();
  LoadStringW(resources, kWaitText, record->text, kWaitTextChars);
  // The address is taken while the page still owns the record; the thread frees it only as it
  // exits.
  std::atomic<bool>* done = &record->done;
  HANDLE thread = CreateThread(nullptr, 0, WaitWindowThread, record.get(), 0, nullptr);
  if (!thread) return {};
  record.release();
  return {done, thread};
}

// Tells the wait window's thread to close its window and waits for it to end, so that no thread
// of this module outlives the page (the module may be unloaded once the sheet is gone).
void EndWaitWindow(WaitWindow& wait) {
  // Nothing to end when no thread was started, or when it was already ended.
  if (!wait.thread) return;
  // The record is the wait thread's: this is the last the page touches of it.
  wait.done->store(true, std::memory_order_release);
  // The wait ends after kWaitWindowEndLimit milliseconds even if the thread has not finished.
  WaitForSingleObject(wait.thread, kWaitWindowEndLimit);
  // The handle is closed whether or not the wait timed out.
  CloseHandle(wait.thread);
  // Resetting makes a second call return at once.
  wait = {};
}

// Moves stored names into a list view, each taken out of kAvailable; a name that cannot be read is
// skipped, so a stored count of 3 with index 1 unreadable lists two names.
void LoadList(HWND page, const PdfFontsPageRecord* r, const FontList& list) {
  // A negative stored count runs the loop zero times; a count above kMaxStoredFonts is cut to it.
  const int count = std::min(ReadInt(r, list.getCount, list.countOption), kMaxStoredFonts);
  HWND view = GetDlgItem(page, list.control), available = GetDlgItem(page, kAvailable);
  for (int i = 0; i < count; ++i) {
    WCHAR name[kFontNameChars];
    if (!ReadFontName(r, list, i, name)) continue;
    AddFontListItem(view, name, GetKnownFontImage(name));
    RemoveItemNamed(available, name);
  }
}

// Order matters: the image list must exist before items get icons, EnumFontsCallback fills the
// known-font list that AddFontFilesFromFontsFolder and LoadList look icons up in, and kAvailable
// must be full before LoadList takes stored names out of it.
void InitPage(HWND page, const PdfFontsPageRecord* r) {
  SetUpLists(page, r->resources);
  HWND sheet = GetParent(page);
  HWND owner = sheet ? GetWindow(sheet, GW_OWNER) : nullptr;
  // The sheet, and its owner when there is one, are disabled while the fonts are read, so no input
  // reaches them meanwhile.
  if (sheet) EnableWindow(sheet, FALSE);
  if (owner) EnableWindow(owner, FALSE);
  WaitWindow wait = StartWaitWindow(r->resources);
  HWND available = GetDlgItem(page, kAvailable);
  // With a null face name EnumFontsW reports one font per typeface; the callback lists each face
  // in kAvailable and records it as known.
  if (HDC screen = GetDC(nullptr)) {
    EnumFontsW(screen, nullptr, EnumFontsCallback, reinterpret_cast<LPARAM>(available));
    ReleaseDC(nullptr, screen);
  }
  // Adds the full names of .ttf files whose names were not already reported by the enumeration.
  AddFontFilesFromFontsFolder(available);
  // The wait window is ended before the sheet is enabled again.
  EndWaitWindow(wait);
  if (sheet) EnableWindow(sheet, TRUE);
  // The move buttons stay off until OnListNotice sees a selection.
  for (int id : {kAddForce, kAddForbid, kRemoveForce, kRemoveForbid}) Enable(page, id, false);
  for (const Switch& s : kSwitches) CheckDlgButton(page, s.control, ReadInt(r, s.get, s.option) ? BST_CHECKED : BST_UNCHECKED);
  // When embedding is off, the switches that depend on it start disabled.
  if (!Checked(page, kEmbed))
    for (int id : {kLicensed, kAdobeFonts, kWindowsFonts, kCidOnly}) Enable(page, id, false);
  if (!Checked(page, kSubset)) Enable(page, kSubsetNote, false);
  // The force list is loaded before the forbid list.
  LoadList(page, r, kForceList);
  LoadList(page, r, kForbidList);
  drvui::SetHelpIcon(page, r->resources);
}

// Checks each selected name with IsFontEmbeddable; when any is refused, one yes/no box lists those
// names, and Yes moves every selected name while No moves only the embeddable ones: with {0, 2, 5}
// selected and 2 refused, No moves {0, 5}.
void AddToForce(HWND page, const PdfFontsPageRecord* r) {
  HWND available = GetDlgItem(page, kAvailable);
  const std::vector<int> selected = SelectedItems(available);
  std::vector<int> refused;
  for (int index : selected)
    if (!IsFontEmbeddable(ItemText(available, index).c_str())) refused.push_back(index);
  bool takeRefused = false;
  if (!refused.empty()) {
    WCHAR first[kMessageChars] = {}, last[kMessageChars] = {}, caption[kMessageChars] = {};
    LoadStringW(r->resources, kNotEmbeddable, first, kMessageChars);
    LoadStringW(r->resources, kEmbedAnyway, last, kMessageChars);
    LoadStringW(r->resources, kEmbedCaption, caption, kMessageChars);
    // The message is the first string, each refused name on its own line, then the closing string.
    std::u16string text = std::u16string(first) + u"\n";
    for (int index : refused) text += ItemText(available, index) + u"\n";
    text += last;
    takeRefused = MessageBoxW(page, text.c_str(), caption, MB_YESNO | MB_ICONWARNING) == IDYES;
  }
  // moving keeps the ascending order of selected, which MoveItems needs for its reverse deletion.
  std::vector<int> moving;
  for (int index : selected)
    if (takeRefused || std::find(refused.begin(), refused.end(), index) == refused.end()) moving.push_back(index);
  MoveItems(available, GetDlgItem(page, kForce), moving);
  // Both add buttons go off; the next selection change in kAvailable enables them again through
  // OnListNotice.
  Enable(page, kAddForce, false);
  Enable(page, kAddForbid, false);
}

// Reacts only to clicks; names added to the forbid list go without the embeddability check that
// AddToForce makes.
void OnCommand(HWND page, const PdfFontsPageRecord* r, int id, int code) {
  if (code != BN_CLICKED) return;
  HWND available = GetDlgItem(page, kAvailable);
  switch (id) {
    case kEmbed:
      // Every switch that depends on embedding, kSubset included, follows the kEmbed check box.
      for (int other : {kLicensed, kAdobeFonts, kWindowsFonts, kSubset, kCidOnly}) Enable(page, other, Checked(page, kEmbed));
      break;
    case kAddForce:
      AddToForce(page, r);
      break;
    case kAddForbid:
      MoveItems(available, GetDlgItem(page, kForbid), SelectedItems(available));
      Enable(page, kAddForce, false);
      Enable(page, kAddForbid, false);
      break;
    case kRemoveForce:
    case kRemoveForbid: {
      // One case serves both remove buttons: the source list is picked from the button, and the
      // names go back to the end of kAvailable.
      HWND from = GetDlgItem(page, id == kRemoveForce ? kForce : kForbid);
      MoveItems(from, available, SelectedItems(from));
      Enable(page, id, false);
      break;
    }
  }
}

// Only selection and activation notices pass the first switch; the sender's selected count then
// enables the buttons that act on that list, found from the control identifier in idFrom.
void OnListNotice(HWND page, const NMHDR& header) {
  switch (header.code) {
    case LVN_ITEMCHANGING:
    case LVN_ITEMCHANGED:
    case LVN_COLUMNCLICK:
    case LVN_ITEMACTIVATE:
    case LVN_ODSTATECHANGED:
      break;
    default:
      return;
  }
  const bool any = SendMessageW(header.hwndFrom, LVM_GETSELECTEDCOUNT, 0, 0) > 0;
  switch (static_cast<int>(header.idFrom)) {
    case kAvailable:
      Enable(page, kAddForce, any);
      Enable(page, kAddForbid, any);
      break;
    case kForce:
      Enable(page, kRemoveForce, any);
      break;
    case kForbid:
      Enable(page, kRemoveForbid, any);
      break;
  }
}

// Writes both font lists, then each switch as 1 or 0 in table order, each to the store that
// WriteInt picks for the mode.
void Apply(HWND page, const PdfFontsPageRecord* r) {
  WriteFontList(page, r, kForceList);
  WriteFontList(page, r, kForbidList);
  for (const Switch& s : kSwitches) WriteInt(r, s.set, s.option, Checked(page, s.control) ? 1 : 0);
}

}  // namespace

// ---- The known-font list ----

BOOL AddKnownFont(LPCWSTR name, int image) {
  // Appends at the tail without checking for an existing entry of that name; GPTR memory comes
  // zeroed and fixed, and lstrcpynW cuts the name to kFontNameChars - 1 characters.
  KnownFontList* list = KnownFonts();
  if (!list || !name) return FALSE;
  auto* font = static_cast<KnownFont*>(GlobalAlloc(GPTR, sizeof(KnownFont)));
  if (!font) return FALSE;
  lstrcpynW(font->name, name, kFontNameChars);
  font->image = image;
  font->next = nullptr;
  if (list->tail)
    list->tail->next = font;
  else
    list->head = font;
  list->tail = font;
  return TRUE;
}

// TRUE when any known entry has exactly this name.
BOOL FindKnownFont(LPCWSTR name) { return Find(name) ? TRUE : FALSE; }

// Falls back to 0, the TrueType position, when the name is unknown.
int GetKnownFontImage(LPCWSTR name) {
  const KnownFont* font = Find(name);
  return font ? font->image : 0;
}

// Frees every node and empties the list; ShowSheet calls it once the PDF sheet has closed.
void FreeKnownFonts() {
  KnownFontList* list = KnownFonts();
  if (!list) return;
  for (KnownFont* f = list->head; f;) {
    // next is saved first because the node is freed before the walk moves on.
    KnownFont* next = f->next;
    GlobalFree(f);
    f = next;
  }
  // Both ends reset, so a later AddKnownFont starts a new list.
  list->head = list->tail = nullptr;
}

// ---- Fonts of the machine ----

void AddFontListItem(HWND list, LPCWSTR name, int image) {
  LVITEMW item{};
  item.mask = LVIF_TEXT | LVIF_IMAGE;
  // Inserting at the current count appends the item at the end.
  item.iItem = static_cast<int>(SendMessageW(list, LVM_GETITEMCOUNT, 0, 0));
  // The cast only satisfies the non-const pszText field; the list view copies the text when the
  // item is inserted.
  item.pszText = const_cast<LPWSTR>(name);
  item.iImage = image;
  SendMessageW(list, LVM_INSERTITEMW, 0, reinterpret_cast<LPARAM>(&item));
}

// Loads t2embed.dll for each call; any failure (no face, no library, no export, no font, no screen
// DC) answers TRUE, and only a successful query that reports EMBED_NOEMBEDDING answers FALSE.
BOOL IsFontEmbeddable(LPCWSTR face) {
  if (!face) return TRUE;
  HMODULE module = LoadLibraryW(u"t2embed.dll");
  if (!module) return TRUE;
  auto query = reinterpret_cast<PFN_TTGetEmbeddingType>(
      reinterpret_cast<void*>(GetProcAddress(module, "TTGetEmbeddingType")));
  BOOL embeddable = TRUE;
  LOGFONTW lf{};
  lf.lfCharSet = DEFAULT_CHARSET;
  // The face is cut to LF_FACESIZE - 1 characters; DEFAULT_CHARSET lets the mapper pick any
  // character set of that face.
  lstrcpynW(lf.lfFaceName, face, LF_FACESIZE);
  HFONT font = query ? CreateFontIndirectW(&lf) : nullptr;
  HDC screen = font ? GetDC(nullptr) : nullptr;
  if (screen) {
    // The font is selected for the query, and the old object is put back before the DC is
    // released.
    HGDIOBJ old = SelectObject(screen, font);
    ULONG type = 0;
    if (query(screen, &type) == E_NONE && type == EMBED_NOEMBEDDING) embeddable = FALSE;
    SelectObject(screen, old);
    ReleaseDC(nullptr, screen);
  }
  if (font) DeleteObject(font);
  FreeLibrary(module);
  return embeddable;
}

// Returns 1 to keep the enumeration going; the first flag present picks the icon in the order
// TrueType, device, raster, and no flag means TrueType, so TRUETYPE_FONTTYPE together with
// DEVICE_FONTTYPE gives kImageTrueType.
int CALLBACK EnumFontsCallback(const LOGFONTW* font, const TEXTMETRICW*, DWORD type, LPARAM list) {
  if (!font) return 1;
  const int image = (type & TRUETYPE_FONTTYPE) ? kImageTrueType
                    : (type & DEVICE_FONTTYPE) ? kImageDevice
                    : (type & RASTER_FONTTYPE) ? kImageRaster
                                               : kImageTrueType;
  AddFontListItem(reinterpret_cast<HWND>(list), font->lfFaceName, image);
  AddKnownFont(font->lfFaceName, image);
  return 1;
}

// Reads each .ttf file in the Fonts folder under the Windows directory, takes its full and family
// names from the file, and lists the full name with the family's icon when the name is not known
// yet; it returns TRUE in every case, including when the folder cannot be read.
BOOL AddFontFilesFromFontsFolder(HWND list) {
  WCHAR windows[MAX_PATH] = {};
  const UINT length = GetWindowsDirectoryW(windows, MAX_PATH);
  // 0 means the call failed, and a length of MAX_PATH or more means the path did not fit; either
  // way nothing is added.
  if (!length || length >= MAX_PATH) return TRUE;
  const std::u16string folder = std::u16string(windows) + u"\\Fonts\\";
  WIN32_FIND_DATAW entry{};
  HANDLE find = FindFirstFileW((folder + u"*").c_str(), &entry);
  if (find == INVALID_HANDLE_VALUE) return TRUE;
  // One buffer is reused for every file and only grows.
  std::vector<BYTE> image;
  do {
    if (entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) continue;
    const std::u16string name = entry.cFileName;
    // The extension is compared without regard to case; names shorter than four characters cannot
    // carry it.
    if (name.size() < 4 || lstrcmpiW(name.c_str() + name.size() - 4, u".ttf") != 0) continue;
    // 64u << 20 is 67,108,864 bytes; any file with a nonzero high size word is larger still.
    if (entry.nFileSizeHigh || entry.nFileSizeLow > kMaxFontFileBytes) continue;
    HANDLE file = CreateFileW((folder + name).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) continue;
    DWORD read = 0;
    bool loaded = false;
    try {
      // resize can throw bad_alloc; that file is then skipped and the loop goes on. read receives
      // the bytes actually read.
      image.resize(entry.nFileSizeLow);
      loaded = ReadFile(file, image.data(), entry.nFileSizeLow, &read, nullptr) != FALSE;
    } catch (const std::bad_alloc&) {
      loaded = false;
    }
    CloseHandle(file);
    if (!loaded) continue;
    WCHAR fullName[kTrueTypeNameChars] = {}, family[kTrueTypeNameChars] = {};
    // A file that shrank since it was listed is read as far as it goes.
    if (!ReadTrueTypeNames(image.data(), read, fullName, family) || !fullName[0] || !family[0]) continue;
    // A name the lists cannot hold whole would be stored cut, naming no font.
    if (lstrlenW(fullName) >= kFontNameChars) continue;
    // A name already known, from the enumeration or from an earlier file, is skipped, which keeps
    // this pass from listing a name twice.
    if (FindKnownFont(fullName)) continue;
    // The family's icon as the enumeration recorded it, or 0 when the family was not enumerated.
    const int fontImage = GetKnownFontImage(family);
    AddFontListItem(list, fullName, fontImage);
    // Recorded so that a later file with the same full name is skipped.
    AddKnownFont(fullName, fontImage);
  } while (FindNextFileW(find, &entry));
  FindClose(find);
  return TRUE;
}

// ---- The wait window ----

LRESULT CALLBACK WaitWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  // The wait window only needs default handling; its thread destroys it.
  return DefWindowProcW(window, message, wParam, lParam);
}

// Registers the class under the drvui module, makes a captioned popup at a fixed screen place, and
// adds the text and a blank backdrop as static children; null when the window cannot be made.
HWND CreateWaitWindow(HWND owner, LPCWSTR text) {
  HINSTANCE module = GetDrvuiModule();
  WNDCLASSW windowClass{};
  windowClass.lpfnWndProc = WaitWindowProc;
  windowClass.hInstance = module;
  windowClass.hbrBackground = reinterpret_cast<HBRUSH>(static_cast<INT_PTR>(COLOR_WINDOW + 1));
  windowClass.lpszClassName = kWaitClass;
  RegisterClassW(&windowClass);  // already there for a second page: that class serves
  // With a null owner, as WaitWindowThread passes, the popup is a top-level window of its own
  // thread.
  HWND window = CreateWindowExW(0, kWaitClass, u"Please wait", WS_POPUP | WS_BORDER | WS_SYSMENU | WS_CAPTION,
                                kWaitX, kWaitY, kWaitWidth, kWaitHeight, owner, nullptr, module, nullptr);
  if (!window) return nullptr;
  RECT client{};
  GetClientRect(window, &client);
  // The text goes in first: a window made later lies below it, so the blank backdrop over the
  // whole client area does not hide it.
  CreateWindowExW(0, u"Static", text ? text : u"", WS_CHILD | WS_VISIBLE | SS_LEFT, kWaitTextX, kWaitTextY,
                  client.right - 2 * kWaitTextX, client.bottom - kWaitTextY, window, nullptr, module, nullptr);
  CreateWindowExW(0, u"Static", u"", WS_CHILD | WS_VISIBLE, 0, 0, client.right, client.bottom, window, nullptr,
                  module, nullptr);
  // Shown and painted at once, before the thread's loop starts pumping.
  ShowWindow(window, SW_SHOW);
  UpdateWindow(window);
  return window;
}

// Owns the record from the start, so it is freed on every return; the window is made on this
// thread, so its messages are pumped here.
DWORD WINAPI WaitWindowThread(LPVOID parameter) {
  std::unique_ptr<WaitWindowRecord> record(static_cast<WaitWindowRecord*>(parameter));
  if (!record) return 0;
  HWND window = CreateWaitWindow(nullptr, record->text);
  for (;;) {
    MSG msg{};
    bool any = false;
    // Each round drains the whole queue before testing the flag.
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
      any = true;
      TranslateMessage(&msg);
      DispatchMessageW(&msg);
    }
    // The thread ends only on a round that found no message and saw the flag; the acquire load
    // pairs with the release store in EndWaitWindow.
    if (!any && record->done.load(std::memory_order_acquire)) break;
    Sleep(kWaitPumpPause);
  }
  // A window must be destroyed by the thread that made it, so this happens here and not in the
  // page.
  if (window) DestroyWindow(window);
  return 0;
}

// ---- The page ----

INT_PTR CALLBACK PdfFontsDlgProc(HWND page, UINT message, WPARAM wParam, LPARAM lParam) {
  // The record comes from the page's PROPSHEETPAGEW and is kept in DWLP_USER; until then, or
  // without one, every other message returns FALSE.
  if (message == WM_INITDIALOG) {
    const auto* sheetPage = reinterpret_cast<const PROPSHEETPAGEW*>(lParam);
    const auto* r = sheetPage ? reinterpret_cast<const PdfFontsPageRecord*>(sheetPage->lParam) : nullptr;
    // Without a record or devmode the page stays empty, and since DWLP_USER is never set, later
    // messages find no record.
    if (!r || !r->devmode) return TRUE;
    SetWindowLongPtrW(page, DWLP_USER, reinterpret_cast<LONG_PTR>(r));
    InitPage(page, r);
    return TRUE;
  }
  const auto* r = reinterpret_cast<const PdfFontsPageRecord*>(GetWindowLongPtrW(page, DWLP_USER));
  if (!r) return FALSE;
  switch (message) {
    case WM_DESTROY:
      drvui::DropHelpIcon(page);
      return FALSE;
    case WM_MOUSEMOVE:
    case WM_LBUTTONDOWN:
      return drvui::HelpIconMouse(page, message, lParam, r->printer, kHelpTopic) ? TRUE : FALSE;
    case WM_COMMAND:
      OnCommand(page, r, LOWORD(wParam), HIWORD(wParam));
      // Every command is reported handled, including those OnCommand ignores.
      return TRUE;
    case WM_NOTIFY: {
      const auto* header = reinterpret_cast<const NMHDR*>(lParam);
      if (!header) return FALSE;
      // PSN_APPLY is answered through DWLP_MSGRESULT; PSNRET_NOERROR lets the sheet close.
      if (header->code == PSN_APPLY) {
        Apply(page, r);
        SetWindowLongPtrW(page, DWLP_MSGRESULT, PSNRET_NOERROR);
        return TRUE;
      }
      // Any other notice goes to the list-view handling, and FALSE leaves the default handling in
      // place.
      OnListNotice(page, *header);
      return FALSE;
    }
  }
  return FALSE;
}
