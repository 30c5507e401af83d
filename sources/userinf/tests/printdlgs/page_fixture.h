// One page of the property sheet on its own, in a window of the test, over a sheet context for
// an installed printer: opening it, sending it the sheet's notices and commands, and reading
// the messages it showed.
#pragma once
#include <memory>
#include <string>
#include <vector>

#include <settings/lifecycle.h>
#include <win/prsht.h>

#include "../installed_printer.h"
#include "fixture.h"
#include "sheet/property_sheet.h"

namespace printdlgs_test {

class PageFixture : public DialogFixture {
 protected:
  void InstallPage(const std::u16string& printer) {
    printerName_ = printer;
    printer_ = qvtest::InstallTestPrinter(printer);
    ASSERT_NE(printer_, nullptr);
    context_ = std::make_unique<PropertySheetContext>();
    context_->WorkingDevMode = &context_->WorkingDevModeStorage;
    ASSERT_TRUE(LoadPrinterDevMode(printer_, context_->WorkingDevMode, FALSE));
    context_->SavedDevMode = context_->WorkingDevModeStorage;
    context_->Printer = printer_;
    context_->ResourceLibrary = resources_;
    std::copy(printer.begin(), printer.end(), context_->PrinterName);
    GetValuesSavedInRegistry(context_->WorkingDevMode, &context_->Snapshot);
    BeginSheetWrites(context_->WorkingDevMode, &context_->Writes);
    owner_ = CreateWindowExW(0, u"Static", u"Sheet", WS_POPUP, 0, 0, 800, 600, nullptr, nullptr, nullptr, nullptr);
    ASSERT_NE(owner_, nullptr);
  }
  void TearDown() override {
    if (page_) DestroyWindow(page_);
    if (owner_) DestroyWindow(owner_);
    context_.reset();
    if (printer_) ClosePrinter(printer_);
    DialogFixture::TearDown();
  }
  void Open(LPCWSTR templateName, DLGPROC procedure) {
    PROPSHEETPAGEW sheetPage{};
    sheetPage.dwSize = sizeof(sheetPage);
    sheetPage.lParam = reinterpret_cast<LPARAM>(context_.get());
    page_ = CreateDialogParamW(resources_, templateName, owner_, procedure, reinterpret_cast<LPARAM>(&sheetPage));
    ASSERT_NE(page_, nullptr);
  }
  LRESULT Notify(UINT code) {
    PSHNOTIFY notify{};
    notify.hdr.hwndFrom = owner_;
    notify.hdr.code = code;
    SendMessageW(page_, WM_NOTIFY, 0, reinterpret_cast<LPARAM>(&notify));
    return GetWindowLongPtrW(page_, DWLP_MSGRESULT);
  }
  void Command(int id, int code = BN_CLICKED) {
    SendMessageW(page_, WM_COMMAND, static_cast<WPARAM>((static_cast<DWORD>(code) << 16) | static_cast<WORD>(id)),
                 reinterpret_cast<LPARAM>(GetDlgItem(page_, id)));
  }
  // Clicks a button of the page with the script for what it opens; the record afterwards.
  std::vector<std::string> Press(int id, winlayer::ui::Script script) {
    Drive(std::move(script));
    Command(id);
    const auto record = winlayer::ui::TakeRecord();
    EXPECT_FALSE(record.failed) << [&] { std::string all; for (const auto& l : record.lines) all += l + "\n"; return all; }();
    return record.lines;
  }
  void Choose(int id, int index) {
    SendDlgItemMessageW(page_, id, CB_SETCURSEL, static_cast<WPARAM>(index), 0);
    Command(id, CBN_SELCHANGE);
  }
  std::string Message(UINT id) const {
    WCHAR text[512] = {};
    LoadStringW(resources_, id, text, 512);
    return Narrow(text);
  }
  bool ShowsMessage(const std::vector<std::string>& lines, UINT id) const {
    for (const auto& l : lines)
      if (l.rfind("messagebox ", 0) == 0 && l.find("\"" + Message(id) + "\"") != std::string::npos) return true;
    return false;
  }
  bool Enabled(int id) const { return IsWindowEnabled(GetDlgItem(page_, id)) != FALSE; }
  void SavePicture(const std::string& name) {
    EXPECT_TRUE(winlayer::ui::SaveWindowAsPng(page_, Wide(PicturePath(name))));
  }

  std::u16string printerName_;
  HANDLE printer_ = nullptr;
  HWND owner_ = nullptr;
  HWND page_ = nullptr;
  std::unique_ptr<PropertySheetContext> context_;
};

}  // namespace printdlgs_test
