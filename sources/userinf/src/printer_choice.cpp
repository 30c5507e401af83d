// The choice of the real printers to which a job's pages go, asked at the start of a document:
// an owner-drawn list of the user's printers with their icons, the default one marked.
#include <drvui/print_dialogs.h>
#include <drvui/print_time.h>

#include <memory>
#include <string>
#include <vector>

#include <settings/printer_key.h>
#include <win/winspool.h>

namespace {

// Shows a modal list from which the user picks one or more printers to redirect a job to, and
// returns their names. SelectRedirectPrinters hands a SelectPrinterParams to SelectPrinterDlgProc,
// which fills the owner-drawn list box through FillPrinterList on WM_INITDIALOG. Each row's item
// data points at a PrinterListItem owned by a vector kept as a window property of the dialog.
// GetPrinterListItem accepts a row's data only when it points into that vector, and WM_DESTROY
// frees the vector and its icons. On OK the selected rows' names are copied into the caller's
// vector.
constexpr int kPrinterList = 1783;
constexpr int kBanner = 1738;
// Each row is as tall as the icon, so WM_MEASUREITEM gives every row 48 pixels.
constexpr int kItemHeight = 48;
constexpr int kIconSize = 48;
constexpr int kMinTrackWidth = 300;
constexpr int kMinTrackHeight = 200;
constexpr COLORREF kBannerColor = RGB(217, 217, 217);
constexpr COLORREF kDefaultMarkColor = RGB(128, 128, 128);
constexpr DWORD kNameChars = 260;
// Name of the dialog window property that holds the ItemList pointer between messages.
constexpr const WCHAR* kItemsProperty = u"QvPrinterListItems";
// The layer's stand-in for the stock printer icon.
constexpr WORD kStockPrinterIcon = 32512;

using ItemList = std::vector<std::unique_ptr<PrinterListItem>>;

// Icons are destroyed here by hand; the unique_ptrs then free the items when the vector is
// cleared.
void FreeItems(ItemList& items) {
  for (auto& item : items)
    if (item->icon) DestroyIcon(item->icon);
  items.clear();
}

ItemList* ItemsOf(HWND dialog, bool create) {
  // With create false, a dialog without items gets null; with create true, the first call
  // allocates the list and attaches it to the dialog.
  auto* items = static_cast<ItemList*>(GetPropW(dialog, kItemsProperty));
  if (!items && create) {
    items = new ItemList;
    SetPropW(dialog, kItemsProperty, items);
  }
  return items;
}

void DropItems(HWND dialog) {
  // RemovePropW detaches the list before it is freed, so later lookups find none.
  if (auto* items = static_cast<ItemList*>(RemovePropW(dialog, kItemsProperty))) {
    FreeItems(*items);
    delete items;
  }
}

void CenterOnScreen(HWND dialog) {
  RECT r{};
  GetWindowRect(dialog, &r);
  const int w = r.right - r.left, h = r.bottom - r.top;
  // Centres the dialog on the primary screen: a 400 by 300 window on a 1920 by 1080 screen goes to
  // 760, 390.
  SetWindowPos(dialog, nullptr, (GetSystemMetrics(SM_CXSCREEN) - w) / 2, (GetSystemMetrics(SM_CYSCREEN) - h) / 2,
               0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

void PutText(HDC dc, int x, int y, const std::u16string& text) {
  TextOutW(dc, x, y, text.c_str(), static_cast<int>(text.size()));
}

void DrawPrinterItem(HWND dialog, const DRAWITEMSTRUCT& item) {
  // The row's item is looked up through the validated store, so a row without valid data draws
  // only its background.
  const PrinterListItem* printer = GetPrinterListItem(dialog, static_cast<int>(item.itemID));
  const bool selected = item.itemState & ODS_SELECTED;
  // The whole row is filled first, in the highlight colour when selected, so earlier text is
  // cleared.
  FillRect(item.hDC, &item.rcItem, GetSysColorBrush(selected ? COLOR_HIGHLIGHT : COLOR_WINDOW));
  if (!printer) return;
  const int left = item.rcItem.left, top = item.rcItem.top;
  // The 48-pixel icon sits 8 pixels in, and the text starts at 60, to the right of the icon.
  if (printer->icon) DrawIconEx(item.hDC, left + 8, top, printer->icon, kIconSize, kIconSize, 0, nullptr, DI_NORMAL);
  SetBkMode(item.hDC, TRANSPARENT);
  const COLORREF text = GetSysColor(selected ? COLOR_HIGHLIGHTTEXT : COLOR_WINDOWTEXT);
  SetTextColor(item.hDC, text);
  // The default printer takes two lines, its name at 8 and a grey Default at 24. Other printers
  // get one line at 16, centred in the 48-pixel row.
  if (printer->isDefault) {
    PutText(item.hDC, left + 60, top + 8, printer->name);
    // When the row is selected, the mark keeps the highlight text colour so it stays readable on
    // the highlight.
    SetTextColor(item.hDC, selected ? text : kDefaultMarkColor);
    PutText(item.hDC, left + 60, top + 24, u"Default");
  } else {
    PutText(item.hDC, left + 60, top + 16, printer->name);
  }
}

void TakeSelection(HWND dialog, std::vector<std::u16string>* printers) {
  HWND list = GetDlgItem(dialog, kPrinterList);
  // The count of selected rows is read; a count of 0, or an error given as a negative value,
  // leaves printers untouched.
  const auto count = static_cast<int>(SendMessageW(list, LB_GETSELCOUNT, 0, 0));
  if (count <= 0 || !printers) return;
  std::vector<int> rows(static_cast<size_t>(count));
  const auto got = static_cast<int>(
      SendMessageW(list, LB_GETSELITEMS, static_cast<WPARAM>(count), reinterpret_cast<LPARAM>(rows.data())));
  for (int i = 0; i < got; ++i)
    if (const PrinterListItem* item = GetPrinterListItem(dialog, rows[static_cast<size_t>(i)]))
      printers->push_back(item->name);
}

}  // namespace

HICON GetPrinterIcon(LPCWSTR printerName) {
  // The layer's shell keeps no Printers folder with icons of their own, so every printer shows
  // the system's printer icon.
  (void)printerName;
  // Each call loads the same stock icon at 48 by 48. Without LR_SHARED each call yields a new
  // icon, which FreeItems or FillPrinterList destroys.
  return static_cast<HICON>(
      LoadImageW(nullptr, MAKEINTRESOURCEW(kStockPrinterIcon), IMAGE_ICON, kIconSize, kIconSize, LR_DEFAULTCOLOR));
}

const PrinterListItem* GetPrinterListItem(HWND dialog, int index) {
  // An index outside the list yields LB_ERR, and a row without data yields 0; both give null.
  const LRESULT data = SendDlgItemMessageW(dialog, kPrinterList, LB_GETITEMDATA, static_cast<WPARAM>(index), 0);
  const ItemList* items = ItemsOf(dialog, false);
  if (!items || data == LB_ERR || data == 0) return nullptr;
  // Only an item of this list is trusted as one.
  for (const auto& item : *items)
    if (reinterpret_cast<LRESULT>(item.get()) == data) return item.get();
  return nullptr;
}

void FillPrinterList(HWND dialog, const QuorvaneDEVMODE* devmode) {
  HWND list = GetDlgItem(dialog, kPrinterList);
  if (!list) return;
  // The list is emptied before the old items are freed, so no row keeps data pointing at a freed
  // item.
  SendMessageW(list, LB_RESETCONTENT, 0, 0);
  ItemList* items = ItemsOf(dialog, true);
  FreeItems(*items);

  WCHAR defaultPrinter[kNameChars] = {};
  DWORD defaultChars = kNameChars;
  // If there is no default printer, or its name does not fit the buffer, no row is marked as
  // default.
  if (!GetDefaultPrinterW(defaultPrinter, &defaultChars)) defaultPrinter[0] = 0;
  WCHAR own[kNameChars] = {};
  // The printer this devmode belongs to is left out of the list; if its name cannot be read,
  // nothing is left out.
  if (!GetPrinterNameForDevMode(devmode, own, sizeof(own))) own[0] = 0;

  const DWORD flags = PRINTER_ENUM_LOCAL | PRINTER_ENUM_CONNECTIONS;
  DWORD needed = 0, count = 0;
  // The first call only reports the needed buffer size; 0 means no printers or a failure, and the
  // list stays empty.
  EnumPrintersW(flags, nullptr, 1, nullptr, 0, &needed, &count);
  if (needed == 0) return;
  std::vector<BYTE> buffer(needed);
  if (!EnumPrintersW(flags, nullptr, 1, buffer.data(), needed, &needed, &count)) return;
  const auto* printers = reinterpret_cast<const PRINTER_INFO_1W*>(buffer.data());
  for (DWORD i = 0; i < count; ++i) {
    const WCHAR* name = printers[i].pName;
    // Rows without a name are skipped, and so is the devmode's own printer, compared without case.
    if (!name || !*name || (own[0] && lstrcmpiW(name, own) == 0)) continue;
    auto item = std::make_unique<PrinterListItem>();
    item->name = name;
    item->isDefault = defaultPrinter[0] && lstrcmpiW(name, defaultPrinter) == 0;
    item->icon = GetPrinterIcon(name);
    // The name goes in as the row's text where the list keeps texts; the item is its data.
    const auto row = static_cast<int>(SendMessageW(list, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(name)));
    // If the list refuses the row, the icon is destroyed and the item is freed when it goes out of
    // scope, so the store holds only rows that exist.
    if (row < 0) {
      if (item->icon) DestroyIcon(item->icon);
      continue;
    }
    SendMessageW(list, LB_SETITEMDATA, static_cast<WPARAM>(row), reinterpret_cast<LPARAM>(item.get()));
    items->push_back(std::move(item));
  }
}

BOOL SelectRedirectPrinters(HMODULE resources, HWND owner, QuorvaneDEVMODE* devmode,
                            std::vector<std::u16string>* printers) {
  // Without an output vector nothing happens. Otherwise the vector is emptied first, so every
  // later failure returns FALSE with it empty.
  if (!printers) return FALSE;
  printers->clear();
  if (IsServiceSession() || !resources) return FALSE;
  SelectPrinterParams params;
  params.resources = resources;
  params.devmode = devmode;
  params.printers = printers;
  // The banner brush lasts for the dialog's lifetime and is deleted after the modal loop returns.
  params.banner = CreateSolidBrush(kBannerColor);
  const INT_PTR result = DialogBoxParamW(resources, u"SELECTPRINTER", owner, SelectPrinterDlgProc,
                                         reinterpret_cast<LPARAM>(&params));
  if (params.banner) DeleteObject(params.banner);
  // A cancelled or failed dialog clears any names, so names come back only with OK.
  if (result != IDOK) printers->clear();
  return result == IDOK;
}

INT_PTR CALLBACK SelectPrinterDlgProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
  auto* params = reinterpret_cast<SelectPrinterParams*>(GetWindowLongPtrW(dialog, DWLP_USER));
  switch (message) {
    case WM_INITDIALOG: {
      params = reinterpret_cast<SelectPrinterParams*>(lParam);
      SetWindowLongPtrW(dialog, DWLP_USER, lParam);
      WCHAR name[kNameChars] = {};
      // When the printer's name can be read, the title becomes that name followed by " - Redirect
      // Printing".
      if (params && GetPrinterNameForDevMode(params->devmode, name, sizeof(name))) {
        const std::u16string title = std::u16string(name) + u" - Redirect Printing";
        SetWindowTextW(dialog, title.c_str());
      }
      // OK starts disabled and is enabled only when LBN_SELCHANGE finds at least one selected row.
      EnableWindow(GetDlgItem(dialog, IDOK), FALSE);
      FillPrinterList(dialog, params ? params->devmode : nullptr);
      CenterOnScreen(dialog);
      SetFocus(GetDlgItem(dialog, kPrinterList));
      ShowWindow(dialog, SW_SHOW);
      // The dialog is shown, placed topmost and brought to the foreground while still inside
      // WM_INITDIALOG.
      SetWindowPos(dialog, HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
      SetForegroundWindow(dialog);
      return FALSE;  // the focus is set
    }
    case WM_SIZE: {
      const int width = LOWORD(lParam), height = HIWORD(lParam);
      HWND ok = GetDlgItem(dialog, IDOK);
      RECT r{};
      GetWindowRect(ok, &r);
      // OK keeps its size and stays a fixed distance from the bottom-right corner: a 400 by 300
      // client area puts it at 316, 268.
      MoveWindow(ok, width - 84, height - 32, r.right - r.left, r.bottom - r.top, TRUE);
      HWND list = GetDlgItem(dialog, kPrinterList);
      GetWindowRect(list, &r);
      POINT origin{r.left, r.top};
      ScreenToClient(dialog, &origin);
      // The list keeps its top-left position and stretches with the client area: 400 by 300 gives
      // a 378 by 224 list.
      MoveWindow(list, origin.x, origin.y, width - 22, height - 76, TRUE);
      return TRUE;
    }
    case WM_GETMINMAXINFO: {
      auto* info = reinterpret_cast<MINMAXINFO*>(lParam);
      // The window cannot be dragged smaller than 300 by 200.
      info->ptMinTrackSize = {kMinTrackWidth, kMinTrackHeight};
      return TRUE;
    }
    case WM_MEASUREITEM: {
      auto* measure = reinterpret_cast<MEASUREITEMSTRUCT*>(lParam);
      if (measure->CtlID != kPrinterList) return FALSE;
      measure->itemHeight = kItemHeight;
      return TRUE;
    }
    case WM_DRAWITEM: {
      const auto* draw = reinterpret_cast<const DRAWITEMSTRUCT*>(lParam);
      if (draw->CtlID != kPrinterList) return FALSE;
      DrawPrinterItem(dialog, *draw);
      return TRUE;
    }
    case WM_CTLCOLORLISTBOX: {
      const auto dc = reinterpret_cast<HDC>(wParam);
      SetTextColor(dc, GetSysColor(COLOR_BTNTEXT));
      SetBkColor(dc, GetSysColor(COLOR_WINDOW));
      // The list background uses the window colour brush returned here.
      return reinterpret_cast<INT_PTR>(GetSysColorBrush(COLOR_WINDOW));
    }
    case WM_CTLCOLORSTATIC:
      // Only the banner static gets the grey background and the brush made in
      // SelectRedirectPrinters.
      if (!params || reinterpret_cast<HWND>(lParam) != GetDlgItem(dialog, kBanner)) return FALSE;
      SetBkColor(reinterpret_cast<HDC>(wParam), kBannerColor);
      return reinterpret_cast<INT_PTR>(params->banner);
    case WM_COMMAND:
      switch (LOWORD(wParam)) {
        case kPrinterList:
          if (HIWORD(wParam) == LBN_SELCHANGE)
            EnableWindow(GetDlgItem(dialog, IDOK),
                         SendDlgItemMessageW(dialog, kPrinterList, LB_GETSELCOUNT, 0, 0) > 0 ? TRUE : FALSE);
          return TRUE;
        case IDOK:
          // The selection is copied before EndDialog, while the list and its items still exist.
          if (params) TakeSelection(dialog, params->printers);
          EndDialog(dialog, IDOK);
          return TRUE;
        case IDCANCEL:
          EndDialog(dialog, IDCANCEL);
          return TRUE;
      }
      return FALSE;
    case WM_DESTROY:
      // WM_DESTROY frees the items and their icons whether the dialog ended with OK or with
      // cancel.
      DropItems(dialog);
      return FALSE;
  }
  return FALSE;
}
