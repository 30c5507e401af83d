// The printer's device property sheet: its one page from the resource library, laid out by its
// own code, shown through the spooler (PrinterPropertiesW) and through the module's own
// PrinterProperties, and the sheet callback's answers to each reason.
#include <filesystem>
#include <string>
#include <vector>

#include <drvui/drvui.h>
#include <drvui/services.h>
#include <drvui/utilities.h>
#include <winlayer/state_root_test.h>

#include "../installed_printer.h"
#include "fixture.h"
#include "sheet/sheet_services.h"

namespace printdlgs_test {
namespace {

using winlayer::ui::Script;

class DeviceSheetTest : public DialogFixture {
 protected:
  void SetUp() override {
    DialogFixture::SetUp();
    ASSERT_TRUE(qvtest::PlaceUiModule());
    printer_ = qvtest::InstallTestPrinter(name_);
    ASSERT_NE(printer_, nullptr);
    owner_ = CreateWindowExW(0, u"Static", u"Owner", WS_POPUP, 0, 0, 640, 480, nullptr, nullptr, nullptr, nullptr);
    ASSERT_NE(owner_, nullptr);
  }
  void TearDown() override {
    if (owner_) DestroyWindow(owner_);
    if (printer_) ClosePrinter(printer_);
    DialogFixture::TearDown();
  }

  std::u16string name_ = u"Device PDF";
  HANDLE printer_ = nullptr;
  HWND owner_ = nullptr;
};

// A ComPropSheet stand-in that keeps what the callback asks of the sheet.
struct FakeSheet {
  std::vector<UINT> functions;
  std::vector<HPROPSHEETPAGE> pages;
  bool refuse = false;
};
FakeSheet* g_fake = nullptr;
LONG_PTR CALLBACK FakeComPropSheet(HANDLE, UINT function, LPARAM lParam1, LPARAM) {
  g_fake->functions.push_back(function);
  if (g_fake->refuse) return 0;
  g_fake->pages.push_back(reinterpret_cast<HPROPSHEETPAGE>(lParam1));
  return 1;
}

TEST_F(DeviceSheetTest, TheSpoolerShowsThePageOfTheResourceLibrary) {
  Drive(Script().Expect(u"Device PDF Properties").Choose(IDD_PROPSHEET_TAB, u"About").Click(IDOK));
  EXPECT_TRUE(PrinterPropertiesW(owner_, printer_));
  EXPECT_FALSE(winlayer::ui::TakeRecord().failed);
}

TEST_F(DeviceSheetTest, PrinterPropertiesShowsTheSheetOnlyWithAnOwner) {
  Drive(Script());
  SetLastError(0xdeadbeef);
  EXPECT_TRUE(PrinterProperties(nullptr, printer_));
  EXPECT_EQ(GetLastError(), 0u);
  EXPECT_TRUE(Record().empty());  // nothing was shown

  // The header names no printer, so the title is the bare " Properties".
  for (int button : {IDOK, IDCANCEL}) {
    Drive(Script().Expect(u" Properties").Choose(IDD_PROPSHEET_TAB, u"About").Click(button));
    EXPECT_TRUE(PrinterProperties(owner_, printer_)) << button;
    EXPECT_FALSE(winlayer::ui::TakeRecord().failed);
  }
}

TEST_F(DeviceSheetTest, TheCallbackAnswersEachReason) {
  DEVICEPROPERTYHEADER header{sizeof(DEVICEPROPERTYHEADER), 0, printer_, name_.data()};
  FakeSheet fake;
  g_fake = &fake;
  PROPSHEETUI_INFO info{};
  info.cbSize = sizeof info;
  info.pfnComPropSheet = FakeComPropSheet;
  info.lParamInit = reinterpret_cast<LPARAM>(&header);
  info.Result = 77;

  info.Reason = PROPSHEETUI_REASON_INIT;
  ASSERT_EQ(DrvDevicePropertySheets(&info, 0), 1);
  EXPECT_EQ(fake.functions, std::vector<UINT>{CPSFUNC_ADD_HPROPSHEETPAGE});
  ASSERT_EQ(fake.pages.size(), 1u);
  ASSERT_NE(fake.pages[0], nullptr);
  EXPECT_EQ(info.Result, 0u);
  ASSERT_NE(info.UserData, 0u);
  const auto* data = reinterpret_cast<const DevicePageData*>(info.UserData);
  EXPECT_EQ(GlobalSize(reinterpret_cast<HGLOBAL>(info.UserData)), 528u);
  EXPECT_EQ(data->managedPrinter, 0u);
  EXPECT_EQ(data->networkConnection, 0u);
  EXPECT_EQ(data->serverName[0], u'\0');

  PROPSHEETUI_INFO_HEADER title{};
  info.Reason = PROPSHEETUI_REASON_GET_INFO_HEADER;
  ASSERT_EQ(DrvDevicePropertySheets(&info, reinterpret_cast<LPARAM>(&title)), 1);
  EXPECT_EQ(title.Flags, 6);  // the printer's title, no Apply button
  EXPECT_EQ(std::u16string(title.pTitle), name_);
  EXPECT_EQ(title.hInst, GetDrvuiModule());
  EXPECT_EQ(title.IconID, 64065u);

  SETRESULT_INFO result{sizeof(SETRESULT_INFO), 0, nullptr, CPSUI_OK};
  info.Reason = PROPSHEETUI_REASON_SET_RESULT;
  ASSERT_EQ(DrvDevicePropertySheets(&info, reinterpret_cast<LPARAM>(&result)), 1);
  EXPECT_EQ(info.Result, static_cast<ULONG_PTR>(CPSUI_OK));

  info.Reason = 99;
  EXPECT_EQ(DrvDevicePropertySheets(&info, 0), -1);

  DestroyPropertySheetPage(fake.pages[0]);
  info.Reason = PROPSHEETUI_REASON_DESTROY;
  ASSERT_EQ(DrvDevicePropertySheets(&info, 0), 1);
  EXPECT_EQ(info.UserData, 0u);
  g_fake = nullptr;
}

TEST_F(DeviceSheetTest, AFailedInitLeavesNothingBehind) {
  FakeSheet fake;
  fake.refuse = true;
  g_fake = &fake;
  DEVICEPROPERTYHEADER header{sizeof(DEVICEPROPERTYHEADER), 0, printer_, name_.data()};
  PROPSHEETUI_INFO info{};
  info.cbSize = sizeof info;
  info.pfnComPropSheet = FakeComPropSheet;
  info.Reason = PROPSHEETUI_REASON_INIT;
  // No information, no header: refused before anything is asked.
  EXPECT_EQ(DrvDevicePropertySheets(nullptr, 0), -1);
  EXPECT_EQ(DrvDevicePropertySheets(&info, 0), -1);
  // The sheet refuses the page: no user data is kept.
  info.lParamInit = reinterpret_cast<LPARAM>(&header);
  EXPECT_EQ(DrvDevicePropertySheets(&info, 0), -1);
  EXPECT_EQ(fake.functions, std::vector<UINT>{CPSFUNC_ADD_HPROPSHEETPAGE});
  EXPECT_EQ(info.UserData, 0u);
  g_fake = nullptr;
}

// The page's own layout at 96 DPI: the product lines shown at the bottom left, the texts at
// their places, 40002 and 40007 centred, 40008 hidden.
TEST_F(DeviceSheetTest, ThePageLaysItsTextsOut) {
  DevicePageData data{};
  PROPSHEETPAGEW page{};
  page.lParam = reinterpret_cast<LPARAM>(&data);
  HWND dialog = CreateDialogParamW(resources_, u"DLG_SETUP", owner_, SetupDlgProc, reinterpret_cast<LPARAM>(&page));
  ASSERT_NE(dialog, nullptr);
  RECT client{};
  GetClientRect(dialog, &client);
  const auto placed = [&](int id) {
    RECT r{};
    HWND control = GetDlgItem(dialog, id);
    GetWindowRect(control, &r);
    POINT origin{r.left, r.top};
    ScreenToClient(dialog, &origin);
    return RECT{origin.x, origin.y, origin.x + r.right - r.left, origin.y + r.bottom - r.top};
  };
  // The page itself is not shown yet; its controls' own styles tell.
  const auto Shown = [&](int id) { return (GetWindowLongW(GetDlgItem(dialog, id), GWL_STYLE) & WS_VISIBLE) != 0; };
  const struct {
    int id;
    RECT at;
  } cases[] = {
      {40001, {27, 129, 27 + 197, 129 + 13}},  {40000, {27, 145, 27 + 197, 145 + 13}},
      {40003, {109, 25, 109 + 240, 25 + 13}},  {40006, {68, 50, 68 + 40, 50 + 13}},
      {40005, {107, 50, 107 + 55, 50 + 13}},   {40004, {164, 50, 164 + 300, 50 + 13}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.id);
    const RECT r = placed(c.id);
    EXPECT_EQ(r.left, c.at.left);
    EXPECT_EQ(r.top, c.at.top);
    EXPECT_EQ(r.right, c.at.right);
    EXPECT_EQ(r.bottom, c.at.bottom);
    EXPECT_TRUE(Shown(c.id));
  }
  const int width = client.right - client.left;
  EXPECT_EQ(placed(40002).left, (width - 400) / 2);
  EXPECT_EQ(placed(40002).top, 75);
  EXPECT_EQ(placed(40007).left, (width - 270) / 2);
  EXPECT_EQ(placed(40007).top, 90);
  EXPECT_FALSE(Shown(40008));
  ASSERT_TRUE(winlayer::ui::SaveWindowAsPng(dialog, Wide(PicturePath("device_page.png"))));
  DestroyWindow(dialog);
}

// The about box as the General page shows it: every control inside the dialog, every text whole
// within its control, and the texts of one line apart from each other.
TEST_F(DeviceSheetTest, TheAboutBoxHoldsEveryControlItsLayoutPlaces) {
  HWND dialog = CreateDialogParamW(resources_, u"ABOUTDLG", owner_, AboutDlgProc, 0);
  ASSERT_NE(dialog, nullptr);
  RECT client{};
  GetClientRect(dialog, &client);
  const auto placed = [&](int id) {
    RECT r{};
    GetWindowRect(GetDlgItem(dialog, id), &r);
    MapWindowPoints(nullptr, dialog, reinterpret_cast<LPPOINT>(&r), 2);
    return r;
  };
  const auto textWidth = [&](int id) {
    HWND control = GetDlgItem(dialog, id);
    WCHAR text[256] = {};
    const int length = GetWindowTextW(control, text, 256);
    HDC dc = GetDC(control);
    HGDIOBJ old = SelectObject(dc, reinterpret_cast<HGDIOBJ>(SendMessageW(control, WM_GETFONT, 0, 0)));
    SIZE size{};
    GetTextExtentPoint32W(dc, text, length, &size);
    SelectObject(dc, old);
    ReleaseDC(control, dc);
    return size.cx;
  };
  for (int id : {40001, 40000, 40003, 40006, 40005, 40004, 40002, 40007, IDCANCEL}) {
    SCOPED_TRACE(id);
    const RECT r = placed(id);
    EXPECT_TRUE(GetWindowLongW(GetDlgItem(dialog, id), GWL_STYLE) & WS_VISIBLE);
    EXPECT_GE(r.left, client.left);
    EXPECT_GE(r.top, client.top);
    EXPECT_LE(r.right, client.right);
    EXPECT_LE(r.bottom, client.bottom);
    if (id != IDCANCEL) {
      WCHAR text[256] = {};
      EXPECT_GT(GetDlgItemTextW(dialog, id, text, 256), 0) << "a placed text says something";
      EXPECT_LE(textWidth(id), r.right - r.left) << "the text is cut";
    }
  }
  // One line at the same height: each text ends a space before the next one begins.
  constexpr int kSpace = 4;
  EXPECT_LE(placed(40006).left + textWidth(40006) + kSpace, placed(40005).left);
  EXPECT_LE(placed(40005).left + textWidth(40005) + kSpace, placed(40004).left);
  ASSERT_TRUE(winlayer::ui::SaveWindowAsPng(dialog, Wide(PicturePath("about_box.png"))));
  DestroyWindow(dialog);
}

// With both Cancel coordinates given the button is placed too, 60 x 23.
TEST_F(DeviceSheetTest, TheLayoutPlacesCancelOnlyWhenBothCoordinatesAreGiven) {
  HWND dialog = CreateDialogParamW(resources_, u"ABOUTDLG", owner_, nullptr, 0);
  ASSERT_NE(dialog, nullptr);
  RECT before{};
  GetWindowRect(GetDlgItem(dialog, IDCANCEL), &before);
  EXPECT_EQ(LayoutAboutControlsForDpi(dialog, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 0, 1, 0, 40, 0, 1), 1);
  RECT after{};
  GetWindowRect(GetDlgItem(dialog, IDCANCEL), &after);
  EXPECT_EQ(after.left, before.left);
  EXPECT_EQ(after.top, before.top);
  EXPECT_EQ(LayoutAboutControlsForDpi(dialog, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 0, 1, 30, 40, 0, 1), 1);
  GetWindowRect(GetDlgItem(dialog, IDCANCEL), &after);
  POINT origin{after.left, after.top};
  ScreenToClient(dialog, &origin);
  EXPECT_EQ(origin.x, 30);
  EXPECT_EQ(origin.y, 40);
  EXPECT_EQ(after.right - after.left, 60);
  EXPECT_EQ(after.bottom - after.top, 23);
  DestroyWindow(dialog);
}

// A popup is centred over its owner at two fifths of the free height, and kept on the screen.
TEST_F(DeviceSheetTest, CenterDialogCentresOverTheOwnerOnTheScreen) {
  const struct {
    int ownerX;
    POINT expected;
  } cases[] = {{0, {220, 152}}, {100, {320, 152}}, {-500, {0, 152}}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.ownerX);
    MoveWindow(owner_, c.ownerX, 0, 640, 480, FALSE);
    HWND popup = CreateWindowExW(0, u"Static", u"", WS_POPUP, 5, 5, 200, 100, owner_, nullptr, nullptr, nullptr);
    ASSERT_NE(popup, nullptr);
    EXPECT_TRUE(CenterDialog(popup));
    RECT r{};
    GetWindowRect(popup, &r);
    EXPECT_EQ(r.left, c.expected.x);
    EXPECT_EQ(r.top, c.expected.y);
    EXPECT_EQ(r.right - r.left, 200);
    DestroyWindow(popup);
  }
}

}  // namespace
}  // namespace printdlgs_test
