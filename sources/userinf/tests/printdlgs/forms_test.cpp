// The cover-page form list: which forms of the two folders are offered, and what the caller gets.
#include "fixture.h"

#include <drvui/print_dialogs.h>
#include <drvui/print_time.h>
#include <settings/output_settings.h>

namespace printdlgs_test {
namespace {

using winlayer::ui::Script;

constexpr int kFormList = 1737;

class FormListTest : public DialogFixture {
 protected:
  void SetUp() override {
    DialogFixture::SetUp();
    for (const char16_t* file : {u"C:\\forms\\common\\Memo.pdf", u"C:\\forms\\common\\Fax.tif",
                                 u"C:\\forms\\common\\Agenda.PDF", u"C:\\forms\\user\\Mine.pdf",
                                 u"C:\\forms\\user\\Scan.tiff", u"C:\\forms\\user\\notes.txt"}) {
      const std::string host = winlayer::HostPath(file);
      std::filesystem::create_directories(std::filesystem::path(host).parent_path());
      std::ofstream(host) << "form";
    }
    ASSERT_TRUE(REG_SetCoverPageCommonFormsDirectory(record_.get(), u"C:\\forms\\common"));
    ASSERT_TRUE(REG_SetCoverPageUserFormsDirectory(record_.get(), u"C:\\forms\\user\\"));
  }
  static std::vector<std::u16string> Names(const std::vector<CoverPageForm>& forms) {
    std::vector<std::u16string> names;
    for (const auto& f : forms) names.push_back(f.name);
    return names;
  }
};

TEST_F(FormListTest, OffersTheFormsOfTheJobsKind) {
  ASSERT_TRUE(REG_SetCoverPageShowPdfCoverPages(record_.get(), 1));
  const auto pdf = ListCoverPageForms(record_.get());
  EXPECT_EQ(Names(pdf), (std::vector<std::u16string>{u"Agenda.PDF", u"Memo.pdf", u"Mine.pdf"}));
  ASSERT_FALSE(pdf.empty());
  EXPECT_EQ(pdf.back().path, u"C:\\forms\\user\\Mine.pdf");
  ASSERT_TRUE(REG_SetCoverPageShowPdfCoverPages(record_.get(), 0));
  EXPECT_EQ(Names(ListCoverPageForms(record_.get())), (std::vector<std::u16string>{u"Fax.tif", u"Scan.tiff"}));
  ASSERT_TRUE(REG_SetCoverPageUserFormsDirectory(record_.get(), u"<<NO_SUCH_VARIABLE>>\\forms"));
  EXPECT_EQ(Names(ListCoverPageForms(record_.get())), (std::vector<std::u16string>{u"Fax.tif"}));
}

TEST_F(FormListTest, TheChosenFormsPathGoesToTheCaller) {
  ASSERT_TRUE(REG_SetCoverPageShowPdfCoverPages(record_.get(), 1));
  FormListParams params;
  params.forms = ListCoverPageForms(record_.get());
  HWND dialog = CreateDialogParamW(resources_, u"SELECTFORM", nullptr, FormListDlgProc,
                                   reinterpret_cast<LPARAM>(&params));
  ASSERT_NE(dialog, nullptr);
  HWND list = GetDlgItem(dialog, kFormList);
  EXPECT_EQ(SendMessageW(list, LB_GETCOUNT, 0, 0), 3);
  EXPECT_FALSE(IsWindowEnabled(GetDlgItem(dialog, IDOK)));  // nothing chosen yet
  SendMessageW(list, LB_SETCURSEL, 1, 0);
  SendMessageW(dialog, WM_COMMAND, static_cast<WPARAM>(kFormList | (LBN_SELCHANGE << 16)),
               reinterpret_cast<LPARAM>(list));
  EXPECT_TRUE(IsWindowEnabled(GetDlgItem(dialog, IDOK)));
  EXPECT_EQ(ItemText(dialog, 1768), u"Memo.pdf");
  ASSERT_TRUE(winlayer::ui::SaveWindowAsPng(dialog, Wide(PicturePath("form_list.png"))));
  SendMessageW(dialog, WM_COMMAND, IDOK, reinterpret_cast<LPARAM>(GetDlgItem(dialog, IDOK)));
  EXPECT_EQ(params.chosen, u"C:\\forms\\common\\Memo.pdf");
  DestroyWindow(dialog);
}

TEST_F(FormListTest, WhatEachEndGivesTheCaller) {
  WCHAR name[260] = u"untouched";
  Drive(Script().Expect(u"SELECTFORM").Click(IDCANCEL));
  EXPECT_EQ(ShowFormListDialog(resources_, nullptr, record_.get(), TRUE, FALSE, name), 0);
  EXPECT_EQ(std::u16string(name), u"untouched");
  // The list for editing ends with its Close button and still answers 1.
  Drive(Script().Expect(u"EDITFORMLIST").Click(IDCANCEL));
  EXPECT_EQ(ShowFormListDialog(resources_, nullptr, record_.get(), FALSE, TRUE, name), 1);
  EXPECT_EQ(std::u16string(name), u"");
  Drive(Script().Expect(u"SELECTDEFAULTFORM").Click(IDOK));
  EXPECT_EQ(ShowFormListDialog(resources_, nullptr, record_.get(), TRUE, TRUE, nullptr), 1);
  EXPECT_FALSE(winlayer::ui::TakeRecord().failed);
  EXPECT_EQ(ShowFormListDialog(nullptr, nullptr, record_.get(), TRUE, FALSE, name), 0);
}

}  // namespace
}  // namespace printdlgs_test
