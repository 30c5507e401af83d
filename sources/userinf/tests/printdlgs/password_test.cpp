// The PDF password prompt: the strength rating, when the hand-off asks, what each way out of the
// prompt leaves in the job's values, refusals that keep the prompt open, and its picture.
#include "fixture.h"

#include <functional>

#include <drvui/print_dialogs.h>
#include <drvui/print_time.h>
#include <settings/registry_settings.h>
#include <settings/saveas_options.h>
#include <settings/upload_settings.h>

namespace printdlgs_test {
namespace {

using winlayer::ui::Script;

constexpr DWORD kJob = 17;
constexpr int kPassword = 1764;
constexpr int kConfirm = 1765;
constexpr int kLabel = 1766;

TEST(PasswordStrength, Table) {
  const struct {
    const char16_t* text;
    int rating;
  } cases[] = {
      {u"", 0},          {u"abc", 1},        {u"aB3$xy", 2},     {u"aB3$xyZ9", 3},  {u"ABCDEFG!", 2},
      {u"1234567!", 1},  {u"abcdefgh", 1},   {u"ab de!", 2},     {u"a b c d e", 1}, {u"aB3$xyZ", 2},
      {u"abcde!", 2},    {u"abcd!", 1},      {u"\u00e9\u00e9\u00e9\u00e9\u00e9a", 2},
  };
  for (const auto& c : cases) EXPECT_EQ(RatePasswordStrength(c.text), c.rating) << Narrow(c.text);
  EXPECT_EQ(RatePasswordStrength(nullptr), 0);
}

class PasswordPromptTest : public DialogFixture {
 protected:
  void PrinterAsks() {
    ASSERT_TRUE(REG_SetPdfDocumentEncryption(record_.get(), 1));
    ASSERT_TRUE(REG_SetPdfPromptUserForPassword(record_.get(), 1));
  }
  // Runs the prompt with a script; what it returned.
  BOOL Prompt(Script script, BOOL fromSaveAs = FALSE, BOOL fromDialog = FALSE) {
    Drive(std::move(script));
    return ShowPdfPasswordPrompt(resources_, record_.get(), nullptr, fromSaveAs, kJob, fromDialog);
  }
};

TEST_F(PasswordPromptTest, WhenTheHandOffAsks) {
  struct Case {
    const char* what;
    std::function<void(QuorvaneDEVMODE*)> setUp;
    BOOL fromSaveAs, fromDialog;
    bool asks;
  };
  const auto printer = [](DWORD format, int encryption, int prompt) {
    return [=](QuorvaneDEVMODE* dm) {
      DEVMODE_SetFileFormat(dm, format);
      REG_SetPdfDocumentEncryption(dm, encryption);
      REG_SetPdfPromptUserForPassword(dm, prompt);
    };
  };
  const auto saveAs = [](int format, int jobEncryption, int defaultEncryption, int defaultPrompt) {
    return [=](QuorvaneDEVMODE* dm) {
      REG_SetSaveAsJobInt(dm, kSaveAsIntFileFormat, kJob, format);
      if (jobEncryption >= 0) REG_SetSaveAsJobInt(dm, 14, kJob, jobEncryption);
      REG_SetSaveAsDefaultInt(dm, 14, defaultEncryption);
      REG_SetSaveAsDefaultInt(dm, 107, defaultPrompt);
    };
  };
  const auto andThen = [](auto first, std::function<void(QuorvaneDEVMODE*)> second) {
    return [=](QuorvaneDEVMODE* dm) { first(dm), second(dm); };
  };
  const std::vector<Case> cases = {
      {"PDF, encrypted, prompt on", printer(36, 1, 1), FALSE, FALSE, true},
      {"PDF 40 and 41 likewise", printer(41, 1, 1), FALSE, FALSE, true},
      {"image PDF has no password", printer(20, 1, 1), FALSE, FALSE, false},
      {"not encrypted", printer(40, 0, 1), FALSE, FALSE, false},
      {"prompt off", printer(36, 1, 0), FALSE, FALSE, false},
      {"silent e-mail sending",
       andThen(printer(36, 1, 1), [](QuorvaneDEVMODE* dm) {
         REG_SetPostPrintSendInEmail(dm, TRUE), REG_SetEmailSendSilently(dm, TRUE);
       }),
       FALSE, FALSE, false},
      {"e-mail that asks the user",
       andThen(printer(36, 1, 1), [](QuorvaneDEVMODE* dm) { REG_SetPostPrintSendInEmail(dm, TRUE); }), FALSE,
       FALSE, true},
      {"silent SharePoint upload",
       andThen(printer(36, 1, 1), [](QuorvaneDEVMODE* dm) {
         REG_SetSharePointUpload(dm, TRUE), REG_SetSharePointSilent(dm, TRUE);
       }),
       FALSE, FALSE, false},
      {"merging",
       andThen(printer(36, 1, 1), [](QuorvaneDEVMODE* dm) {
         DEVMODE_SetExistingFilesMode(dm, 0), DEVMODE_SetMergeWindowEnabled(dm);
       }),
       FALSE, FALSE, false},
      {"the merge window bit without merging",
       andThen(printer(36, 1, 1), [](QuorvaneDEVMODE* dm) {
         DEVMODE_SetExistingFilesMode(dm, 2), DEVMODE_SetMergeWindowEnabled(dm);
       }),
       FALSE, FALSE, true},
      {"silent sending, asked from a dialog",
       andThen(printer(36, 1, 1), [](QuorvaneDEVMODE* dm) {
         REG_SetPostPrintSendInEmail(dm, TRUE), REG_SetEmailSendSilently(dm, TRUE);
       }),
       FALSE, TRUE, true},
      {"Save As: the job's format, the default encryption and prompt", saveAs(40, -1, 1, 1), TRUE, FALSE, true},
      {"Save As: the job's encryption off wins over the default", saveAs(36, 0, 1, 1), TRUE, FALSE, false},
      {"Save As: an image PDF job", saveAs(35, 1, 1, 1), TRUE, FALSE, false},
      {"Save As: prompt off", saveAs(36, 1, 1, 0), TRUE, FALSE, false},
      {"Save As dialog's own button", printer(20, 0, 0), TRUE, TRUE, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    record_ = std::make_unique<QuorvaneDEVMODE>(*record_);
    std::fill(std::begin(record_->dmPublic.dmDeviceName), std::end(record_->dmPublic.dmDeviceName), u'\0');
    const std::u16string name = Wide(std::string("Ask ") + std::to_string(&c - cases.data()));
    std::copy(name.begin(), name.end(), record_->dmPublic.dmDeviceName);
    DEVMODE_ClearMergeWindowEnabled(record_.get());
    c.setUp(record_.get());
    EXPECT_FALSE(Prompt(Script().Expect(u"IDD_PDF_PASSWORD").Click(IDCANCEL), c.fromSaveAs, c.fromDialog));
    const auto lines = Record();
    EXPECT_EQ(Shows(lines, "dialog IDD_PDF_PASSWORD"), c.asks);
    // Shown and cancelled, or not shown: either way no password, and whether it was asked.
    EXPECT_EQ(JobDword(kJob, u"Prompt User for Password"), c.asks ? 1 : 0);
    EXPECT_EQ(JobDword(kJob, u"Password Prompt Result"), 0);
    EXPECT_EQ(JobPassword(kJob, u"Document Owner Password"), u"");
  }
}

TEST_F(PasswordPromptTest, WhatEachAnswerLeavesInTheJob) {
  const std::u16string good = u"Abc!2345";
  const std::u16string longest(32, u'q');
  struct Case {
    const char* what;
    Script script;
    BOOL result;
    const char16_t* user;
    const char16_t* owner;
    long long result_value;
    int printerPromptAfter;
  } cases[] = {
      {"confirmed", Script().Type(kPassword, good).Type(kConfirm, good).Click(IDOK), TRUE, good.c_str(),
       good.c_str(), 1, 1},
      {"not needed to open", Script().Type(kPassword, good).Type(kConfirm, good).Check(1308, false).Click(IDOK),
       TRUE, u"", good.c_str(), 1, 1},
      {"32 characters", Script().Type(kPassword, longest).Type(kConfirm, longest).Click(IDOK), TRUE,
       longest.c_str(), longest.c_str(), 1, 1},
      {"do not ask again", Script().Type(kPassword, good).Type(kConfirm, good).Check(1695).Click(IDOK), TRUE,
       good.c_str(), good.c_str(), 1, 0},
      {"cancelled after typing", Script().Type(kPassword, good).Type(kConfirm, good).Click(IDCANCEL), FALSE, u"",
       u"", 0, 1},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.what);
    PrinterAsks();
    EXPECT_EQ(Prompt(c.script), c.result);
    const auto record = winlayer::ui::TakeRecord();
    EXPECT_FALSE(record.failed);
    EXPECT_EQ(JobPassword(kJob, u"Document User Password"), c.user);
    EXPECT_EQ(JobPassword(kJob, u"Document Owner Password"), c.owner);
    EXPECT_EQ(JobDword(kJob, u"Prompt User for Password"), 1);
    EXPECT_EQ(JobDword(kJob, u"Password Prompt Result"), c.result_value);
    int prompt = -1;
    REG_GetPdfPromptUserForPassword(record_.get(), &prompt);
    EXPECT_EQ(prompt, c.printerPromptAfter);
  }
}

TEST_F(PasswordPromptTest, RefusalsKeepThePromptOpenAndWriteNothing) {
  PrinterAsks();
  const std::u16string warning33 = std::u16string(33, u'x');
  const std::u16string warning70 = std::u16string(70, u'y');
  const struct {
    const char* what;
    std::u16string password, confirmation;
    std::string message;
  } cases[] = {
      {"33 characters", warning33, warning33, "The password is too long: use at most 32 characters."},
      {"70 characters", warning70, warning70, "The password is too long: use at most 32 characters."},
      {"not equal", u"Abc!2345", u"Abc!2346", "The passwords are not equal."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // After the refusal the prompt is still there: a correct password then goes through.
    EXPECT_FALSE(Prompt(Script()
                            .Type(kPassword, c.password)
                            .Type(kConfirm, c.confirmation)
                            .Click(IDOK)
                            .Answer(IDOK)
                            .Click(IDCANCEL)));
    const auto record = winlayer::ui::TakeRecord();
    EXPECT_FALSE(record.failed);  // the prompt was still there for Cancel
    const auto& lines = record.lines;
    EXPECT_TRUE(Shows(lines, "messagebox \"Quorvane Printer Driver\" \"" + c.message + "\"")) << c.message;
    EXPECT_EQ(JobPassword(kJob, u"Document Owner Password"), u"");
    EXPECT_EQ(JobPassword(kJob, u"Document User Password"), u"");
    EXPECT_EQ(JobDword(kJob, u"Password Prompt Result"), 0);
  }
}

TEST_F(PasswordPromptTest, NothingIsShownWithoutAResourceLibrary) {
  PrinterAsks();
  Drive(Script().Click(IDOK));
  EXPECT_FALSE(ShowPdfPasswordPrompt(nullptr, record_.get(), nullptr, FALSE, kJob, FALSE));
  EXPECT_EQ(winlayer::ui::StepsLeft(), 1u);
  EXPECT_FALSE(ShowPdfPasswordPrompt(resources_, nullptr, nullptr, FALSE, kJob, FALSE));
}

TEST_F(PasswordPromptTest, TheLabelRatesAsTheUserTypesAndThePictureIsMasked) {
  PdfPasswordParams params;
  params.resources = resources_;
  params.devmode = record_.get();
  params.jobId = kJob;
  HWND dialog = CreateDialogParamW(resources_, u"IDD_PDF_PASSWORD", nullptr, PdfPasswordDlgProc,
                                   reinterpret_cast<LPARAM>(&params));
  ASSERT_NE(dialog, nullptr);
  HWND label = GetDlgItem(dialog, kLabel);
  // The dialog itself is not shown: the label's own visibility is its style.
  const auto labelShown = [&] { return (GetWindowLongW(label, GWL_STYLE) & WS_VISIBLE) != 0; };
  EXPECT_FALSE(labelShown());
  EXPECT_FALSE(IsWindowEnabled(GetDlgItem(dialog, IDOK)));
  const struct {
    const char16_t* text;
    const char16_t* label;
    std::array<int, 3> colour;
  } cases[] = {{u"abc", u"Weak", {255, 0, 0}}, {u"abc!ef", u"Medium", {255, 128, 0}},
               {u"aB3$xyZ9", u"Strong", {0, 128, 0}}};
  for (const auto& c : cases) {
    SetDlgItemTextW(dialog, kPassword, c.text);
    SetDlgItemTextW(dialog, kConfirm, c.text);
    WCHAR shown[32] = {};
    GetWindowTextW(label, shown, 32);
    EXPECT_EQ(std::u16string(shown), c.label);
    EXPECT_TRUE(labelShown());
    EXPECT_TRUE(IsWindowEnabled(GetDlgItem(dialog, IDOK)));
    // The label's text is drawn in the rating's colour.
    const std::string path = PicturePath("password_label.png");
    ASSERT_TRUE(winlayer::ui::SaveWindowAsPng(label, Wide(path)));
    const Picture picture = ReadPng(path);
    bool found = false;
    for (int y = 0; y < picture.height && !found; ++y)
      for (int x = 0; x < picture.width && !found; ++x) found = picture.At(x, y) == c.colour;
    EXPECT_TRUE(found) << Narrow(c.label);
  }
  // Two passwords of one length give the same picture: nothing of them shows but their length.
  const std::string first = PicturePath("password_prompt.png"), second = PicturePath("password_prompt_2.png");
  ASSERT_TRUE(winlayer::ui::SaveWindowAsPng(dialog, Wide(first)));
  SetDlgItemTextW(dialog, kPassword, u"zY7%qrsT");
  SetDlgItemTextW(dialog, kConfirm, u"zY7%qrsT");
  ASSERT_TRUE(winlayer::ui::SaveWindowAsPng(dialog, Wide(second)));
  const Picture a = ReadPng(first), b = ReadPng(second);
  ASSERT_GT(a.width, 100);
  EXPECT_EQ(a.rgb, b.rgb);
  std::filesystem::remove(second);
  SetDlgItemTextW(dialog, kPassword, u"");
  EXPECT_FALSE(labelShown());
  EXPECT_FALSE(IsWindowEnabled(GetDlgItem(dialog, IDOK)));
  DestroyWindow(dialog);
}

}  // namespace
}  // namespace printdlgs_test
