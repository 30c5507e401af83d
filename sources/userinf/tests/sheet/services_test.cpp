// The sheet's shared services on real windows: the help balloons, the about box's layout at the
// window's DPI, and file-name samples under a fixed clock.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include <settings/devmode.h>
#include <drvui/services.h>
#include <settings/printer_key.h>
#include <win/layer.h>
#include <win/uidriver.h>
#include <win/windows.h>
#include <winlayer/state_root_test.h>

#include "sheet/file_name_template.h"
#include "sheet/property_sheet.h"
#include "sheet/sheet_services.h"

namespace {

INT_PTR CALLBACK Quiet(HWND, UINT message, WPARAM, LPARAM) { return message == WM_INITDIALOG ? TRUE : FALSE; }

// A page that passes every message to its balloons first, as the sheet's pages do.
INT_PTR CALLBACK Forwarding(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  ForwardCommandToBalloon(window, message, wParam, lParam);
  return message == WM_INITDIALOG ? TRUE : FALSE;
}

class ServicesTest : public winlayer::testing::StateRootTest {
 protected:
  void SetUp() override {
    StateRootTest::SetUp();
    resources_ = LoadLibraryExW(u"Uipack.dll", nullptr, LOAD_LIBRARY_AS_DATAFILE);
    ASSERT_NE(resources_, nullptr);
    record_ = std::make_unique<QuorvaneDEVMODE>();
    const std::u16string name = u"Services PDF";
    std::copy(name.begin(), name.end(), record_->dmPublic.dmDeviceName);
  }
  void TearDown() override {
    for (const char* v : {winlayer::kDpiVariable, winlayer::kClockVariable, winlayer::kTimeZoneVariable}) unsetenv(v);
    if (dialog_) DestroyWindow(dialog_);
    if (host_) DestroyWindow(host_);
    if (resources_) FreeLibrary(resources_);
    winlayer::ui::Stop();
    winlayer::ui::TakeRecord();
    StateRootTest::TearDown();
  }
  // A page template is a child: it opens inside a host dialog.
  HWND Open(const char16_t* name) {
    if (!host_) host_ = CreateDialogParamW(resources_, u"ABOUTDLG", nullptr, Quiet, 0);
    dialog_ = CreateDialogParamW(resources_, name, std::u16string(name) == u"ABOUTDLG" ? nullptr : host_, Quiet, 0);
    return dialog_;
  }
  HWND host_ = nullptr;
  static int RowOf(const char16_t* templateName, int control, UINT textId) {
    for (int i = 0; i < kControlHelpRows; ++i) {
      const ControlHelpRow& r = GetControlHelpRow(i);
      if (std::u16string(r.templateName) == templateName && r.controlId == control && r.textId == textId) return i;
    }
    return -1;
  }
  HMODULE resources_ = nullptr;
  std::unique_ptr<QuorvaneDEVMODE> record_;
  HWND dialog_ = nullptr;
};

struct BalloonRow {
  const char16_t* dialogTemplate;
  const char16_t* tableTemplate;
  int control;
  UINT textId;
  bool made;
};

TEST_F(ServicesTest, BalloonRows) {
  const BalloonRow rows[] = {
      {u"GENERIC_DIALOG_PDF", u"GENERIC_DIALOG", 1262, 542, true},
      {u"GENERIC_DIALOG_PDF", u"ALL", 999, 758, true},
      // Without a printer neither the network nor the shared row holds: the plain row serves.
      {u"FILEGENERATION_DIALOG", u"FILEGENERATION_DIALOG", 1681, 815, false},
      {u"FILEGENERATION_DIALOG", u"FILEGENERATION_DIALOG", 1681, 814, false},
      {u"FILEGENERATION_DIALOG", u"FILEGENERATION_DIALOG", 1681, 580, true},
  };
  for (const BalloonRow& r : rows) {
    HWND window = Open(r.dialogTemplate);
    ASSERT_NE(window, nullptr);
    ASSERT_NE(GetDlgItem(window, r.control), nullptr);
    const char16_t* passed = std::u16string(r.dialogTemplate) == u"GENERIC_DIALOG_PDF" ? u"GENERIC_DIALOG"
                                                                                      : r.dialogTemplate;
    CreateControlTooltips(passed, window, nullptr, resources_, record_.get(), TRUE);
    const int row = RowOf(r.tableTemplate, r.control, r.textId);
    ASSERT_GE(row, 0);
    HWND owner = nullptr;
    HWND balloon = GetControlHelpBalloon(row, &owner);
    EXPECT_EQ(balloon != nullptr, r.made) << r.control << " text " << r.textId;
    if (r.made) { EXPECT_EQ(owner, window); }
    DestroyWindow(window);
    dialog_ = nullptr;
  }
}

TEST_F(ServicesTest, ABalloonsTextChangesOnlyThroughItsOwner) {
  HWND window = Open(u"GENERIC_DIALOG_PDF");
  ASSERT_NE(window, nullptr);
  ASSERT_NE(GetDlgItem(window, 1262), nullptr);
  CreateControlTooltips(u"GENERIC_DIALOG", window, nullptr, resources_, record_.get(), TRUE);
  EXPECT_FALSE(SetBalloonText(resources_, 1262, host_, 544));
  EXPECT_TRUE(SetBalloonText(resources_, 1262, window, 544));
}

// A click on a "?" icon pops its balloon; once a later window of the same template took the
// rows over, a click on the earlier window's icon pops nothing.
TEST_F(ServicesTest, AClickPopsTheBalloonOfItsOwnerOnly) {
  if (!host_) host_ = CreateDialogParamW(resources_, u"ABOUTDLG", nullptr, Quiet, 0);
  const auto open = [&] {
    HWND page = CreateDialogParamW(resources_, u"GENERIC_DIALOG_PDF", host_, Forwarding, 0);
    // A tip shows only over a window on the screen.
    ShowWindow(host_, SW_SHOW);
    if (page) ShowWindow(page, SW_SHOW);
    if (page) CreateControlTooltips(u"GENERIC_DIALOG", page, nullptr, resources_, record_.get(), TRUE);
    return page;
  };
  const auto click = [](HWND page) {
    winlayer::ui::Run(winlayer::ui::Script());
    HWND icon = GetDlgItem(page, 1262);
    SendMessageW(page, WM_COMMAND, static_cast<WPARAM>((static_cast<DWORD>(STN_CLICKED) << 16) | 1262u), reinterpret_cast<LPARAM>(icon));
    std::vector<std::string> shown;
    for (const auto& line : winlayer::ui::TakeRecord().lines)
      if (line.rfind("tooltip 1262 ", 0) == 0 || line.rfind("balloon 1262 ", 0) == 0) shown.push_back(line);
    return shown;
  };
  HWND first = open();
  ASSERT_NE(first, nullptr);
  WCHAR title[128] = {};
  LoadStringW(resources_, 543, title, 128);
  const auto popped = click(first);
  ASSERT_EQ(popped.size(), 1u);
  EXPECT_NE(popped[0].find(std::string(title, title + lstrlenW(title))), std::string::npos) << popped[0];

  HWND second = open();
  ASSERT_NE(second, nullptr);
  EXPECT_TRUE(click(first).empty());
  EXPECT_EQ(click(second).size(), 1u);
  DestroyWindow(second);
  DestroyWindow(first);
}

// The switch reader of the sheet: the user's value, else the data file named or the printer's
// own, else on; without a record only the data file named can say otherwise.
TEST_F(ServicesTest, UiTabsSwitchesFallBackToTheDataFileAndThenToOn) {
  const std::u16string dataFile = u"C:\\tabs.ini";
  std::filesystem::create_directories(std::filesystem::path(winlayer::HostPath(dataFile)).parent_path());
  std::ofstream(winlayer::HostPath(dataFile)) << "[UI Tabs Settings]\r\nDisplay Tooltips=0\r\n";
  EXPECT_TRUE(IsUiTabsSwitchOn(record_.get(), u"Display Tooltips", nullptr));
  EXPECT_FALSE(IsUiTabsSwitchOn(record_.get(), u"Display Tooltips", dataFile.c_str()));
  EXPECT_TRUE(IsUiTabsSwitchOn(record_.get(), u"Display Email", dataFile.c_str()));
  EXPECT_TRUE(IsUiTabsSwitchOn(nullptr, u"Display Tooltips", nullptr));
  EXPECT_FALSE(IsUiTabsSwitchOn(nullptr, u"Display Tooltips", dataFile.c_str()));
  EXPECT_FALSE(IsUiTabsSwitchOn(record_.get(), nullptr, nullptr));
}

struct DpiCase {
  const char* dpi;
  int x40001, width40001, height;
};

TEST_F(ServicesTest, AboutLayoutFollowsTheWindowsDpi) {
  const DpiCase cases[] = {{"96", 10, 197, 13}, {"120", 13, 246, 16}, {"144", 15, 296, 20}};
  for (const DpiCase& c : cases) {
    setenv(winlayer::kDpiVariable, c.dpi, 1);
    HWND window = Open(u"ABOUTDLG");
    ASSERT_NE(window, nullptr);
    LayoutAboutControlsForDpi(window, 10, 129, 10, 145, 109, 25, 68, 50, 107, 50, 164, 50, 0, 75, 380, 133, 0, 90);
    RECT r{};
    HWND text = GetDlgItem(window, 40001);
    GetWindowRect(text, &r);
    MapWindowPoints(nullptr, window, reinterpret_cast<LPPOINT>(&r), 2);
    EXPECT_EQ(r.left, c.x40001) << c.dpi;
    EXPECT_EQ(r.right - r.left, c.width40001) << c.dpi;
    EXPECT_EQ(r.bottom - r.top, c.height) << c.dpi;
    EXPECT_TRUE(GetWindowLongW(text, GWL_STYLE) & WS_VISIBLE);
    DestroyWindow(window);
    dialog_ = nullptr;
  }
}

TEST_F(ServicesTest, SamplesUnderAFixedClock) {
  setenv(winlayer::kClockVariable, "2026-03-07T09:05:03.250Z", 1);
  setenv(winlayer::kTimeZoneVariable, "UTC", 1);
  FileNameTemplate t{FileNameTemplate::kZeroFilled};
  t.SetOriginalExtension(u"pdf");
  t.SetPageNumber(1);
  t.SetCounter(42);
  t.SetTemplate(u"q<<TIMEMS>>_<<COUNTER>>.<<ORIGINAL>>");
  t.ParseTemplate();
  WCHAR out[256] = {};
  t.BuildSampleFileName(out, 256);
  EXPECT_EQ(std::u16string(out), u"q09-05-03.250_0000042.pdf");

  WCHAR format[65] = {};
  GetLocaleInfoW(LOCALE_USER_DEFAULT, LOCALE_SSHORTDATE, format, 65);
  ASSERT_EQ(std::u16string(format), u"M/d/yyyy");
  t.SetTemplate(u"<<DATE>><<NONE>>.<<ORIGINAL>>");
  t.ParseTemplate();
  t.BuildSampleFileName(out, 256);
  EXPECT_EQ(std::u16string(out), u"3-7-2026.pdf");
}

}  // namespace
