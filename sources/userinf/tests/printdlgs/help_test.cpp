// Help at print time: the pages of the printer's help file by topic, and the help icon of the
// Save As dialog and its option dialogs (the hand over it, the dialog's page on a click).
#include "fixture.h"

#include <functional>

#include <drvui/print_dialogs.h>
#include <drvui/print_time.h>
#include <drvui/services.h>
#include <settings/printer_key.h>

namespace printdlgs_test {
namespace {

using winlayer::ui::Script;

constexpr int kHelpIcon = 1260;

class HelpTest : public DialogFixture {
 protected:
  void SetUp() override {
    DialogFixture::SetUp();
    InstallPrinters({u"Dialogs PDF"});
    std::u16string name = u"Dialogs PDF";
    ASSERT_TRUE(OpenPrinterW(name.data(), &printer_, nullptr));
    ASSERT_TRUE(GetDataFile(printer_, dataFile_, nullptr));
    ASSERT_TRUE(SetEnvironmentVariableW(u"QV_HELP_FOLDER", u"C:\\Help"));
    SetHelpFile(u"%QV_HELP_FOLDER%\\printer.chm");
  }
  void TearDown() override {
    if (printer_) ClosePrinter(printer_);
    SetEnvironmentVariableW(u"QV_HELP_FOLDER", nullptr);
    DialogFixture::TearDown();
  }
  void SetHelpFile(LPCWSTR path) {
    ASSERT_TRUE(WritePrivateProfileStringW(u"Default Settings", u"CHM Help File", path, dataFile_));
  }
  // The record's line for a page of the help file in C:\Help.
  static std::string HelpLine(const std::string& page) {
    return "help HH_DISPLAY_TOPIC \"C:\\Help\\printer.chm" + page + "\"";
  }

  HANDLE printer_ = nullptr;
  WCHAR dataFile_[kSettingsPathChars] = {};
};

TEST_F(HelpTest, TopicsArePagesOfThePrintersHelpFile) {
  struct Case {
    int topic;
    const char* page;  // null: no help is opened
  } cases[] = {
      {0, "::/File_Formats_tab.htm"},
      {9, "::/Save_As_Dialog.htm"},
      {17, "::/Printing_Watermark_on_Save_As_Dialog.htm"},
      {18, "::/Redirect_Printing_on_Save_As_Dialog.htm"},
      {19, "::/Send_a_Printed_Document_in_an_Email_on_Save_As_Dialog.htm"},
      {33, "::/Text_Output_tab.htm"},
      {-1, nullptr},
      {34, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.topic);
    Drive(Script());
    const INT_PTR shown = ShowHelpTopic(printer_, c.topic);
    const auto lines = Record();
    EXPECT_EQ(shown != 0, c.page != nullptr);
    EXPECT_EQ(Shows(lines, "help "), c.page != nullptr);
    if (c.page) { EXPECT_TRUE(Shows(lines, HelpLine(c.page))); }
  }
  // Without a help file, or a printer to find it by, there is no help to open.
  EXPECT_EQ(ShowHelpTopic(nullptr, 9), 0);
  SetHelpFile(u"");
  EXPECT_EQ(ShowHelpTopic(printer_, 9), 0);
  EXPECT_FALSE(Shows(Record(), "help "));
}

TEST_F(HelpTest, TheHelpIconOfEachDialogShowsTheHandAndOpensItsPage) {
  struct Case {
    const char* dialog;
    Script script;
    std::function<void()> show;
    const char* page;
  } cases[] = {
      {"Save As", Script().Expect(u"GetSaveFileName").Click(kHelpIcon).Close(),
       [&] { ShowSaveAsDialog(printer_, record_.get(), 5, u"Report", resources_); }, "::/Save_As_Dialog.htm"},
      {"redirect options", Script().Expect(u"REDIRECT_PRINTING_SAVEAS").Click(kHelpIcon).Click(IDCANCEL),
       [&] { ShowRedirectSaveAsDialog(resources_, nullptr, printer_, record_.get()); },
       "::/Redirect_Printing_on_Save_As_Dialog.htm"},
      {"watermark options", Script().Expect(u"WATERMARK_DIALOG_SAVEAS").Click(kHelpIcon).Click(IDCANCEL),
       [&] { ShowWatermarkSaveAsDialog(resources_, nullptr, printer_, record_.get()); },
       "::/Printing_Watermark_on_Save_As_Dialog.htm"},
  };
  const HCURSOR hand = LoadCursorW(nullptr, IDC_HAND);
  ASSERT_NE(hand, nullptr);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.dialog);
    SetCursor(LoadCursorW(nullptr, IDC_ARROW));
    Drive(c.script);
    c.show();
    const auto record = winlayer::ui::TakeRecord();
    std::string all;
    for (const auto& line : record.lines) all += line + "\n";
    EXPECT_FALSE(record.failed) << all;
    EXPECT_TRUE(Shows(record.lines, HelpLine(c.page))) << all;
    EXPECT_EQ(GetCursor(), hand);
  }
}

}  // namespace
}  // namespace printdlgs_test
