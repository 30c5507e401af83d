// What a job's settings ask of its PDF besides the pages: which passwords encrypt it (the print-
// time prompt's, the job's Save As choice, the printer's), when it cannot be encrypted at all,
// the document information, and which settings are named as not applied.
#include <gtest/gtest.h>

#include <settings/job_handover.h>
#include <settings/output_settings.h>
#include <settings/printer_key.h>
#include <settings/saveas_options.h>
#include <settings/settings.h>
#include <settings/upload_settings.h>
#include <win/layer.h>

#include <winlayer/state_root_test.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <span>
#include <string>
#include <vector>

#include "pdf_security.h"
#include "settings_report.h"

namespace {

using namespace qvportmon;
namespace fs = std::filesystem;

constexpr DWORD kJob = 31;

class JobOutputSettings : public winlayer::testing::StateRootTest {
 protected:
  void SetUp() override {
    StateRootTest::SetUp();
    DWORD disposition = 0;
    ASSERT_TRUE(SavePrinterName(52, u"Settings PDF", u"Quorvane PDF Driver", &disposition));
    dm_.dmPublic.dmSpecVersion = kDevModeSpecVersion;
    dm_.dmPublic.dmSize = kDevModePublicSize;
    dm_.dmPublic.dmDriverExtra = kDevModeDriverExtra;
    dm_.dwPrinterID = 52;
    dm_.FileFormat = 40;
    ASSERT_TRUE(REG_SetPdfDocumentEncryption(&dm_, 3));
    ASSERT_TRUE(REG_SetPdfDocumentUserPassword(&dm_, u"printer-user"));
    ASSERT_TRUE(REG_SetPdfDocumentOwnerPassword(&dm_, u"printer-owner"));
    ASSERT_TRUE(REG_SetPdfDocumentSecurityFlag(&dm_, 0x1F));
  }
  QuorvaneDEVMODE dm_{};
};

TEST_F(JobOutputSettings, PasswordsComeFromThePromptTheJobOrThePrinter) {
  {
    Encryption e;
    std::string problem;
    ASSERT_TRUE(ChooseEncryption(&dm_, kJob, &e, &problem)) << problem;
    EXPECT_EQ(e.level, EncryptionLevel::kAesBits128);
    EXPECT_EQ(e.userPassword, u"printer-user");
    EXPECT_EQ(e.ownerPassword, u"printer-owner");
    EXPECT_EQ(e.permissions, 0xFu) << "only the four permission bits";
  }
  // The job's Save As choices, an empty user password among them, win under the per-job flag.
  DEVMODE_SetSaveAsOptionEnabled(&dm_);
  ASSERT_TRUE(REG_SetSaveAsJobInt(&dm_, 14, kJob, 4));
  ASSERT_TRUE(REG_SetSaveAsJobInt(&dm_, 15, kJob, 0x4));
  ASSERT_TRUE(REG_SetSaveAsJobText(&dm_, kSaveAsTextUserPassword, kJob, u""));
  ASSERT_TRUE(REG_SetSaveAsJobText(&dm_, kSaveAsTextOwnerPassword, kJob, u"job-owner"));
  {
    Encryption e;
    std::string problem;
    ASSERT_TRUE(ChooseEncryption(&dm_, kJob, &e, &problem)) << problem;
    EXPECT_EQ(e.level, EncryptionLevel::kAesBits256);
    EXPECT_EQ(e.userPassword, u"");
    EXPECT_EQ(e.ownerPassword, u"job-owner");
    EXPECT_EQ(e.permissions, 0x4u);
  }
  // Passwords typed at the print-time prompt come first.
  ASSERT_TRUE(REG_SetJobPromptUserForPassword(&dm_, kJob, TRUE));
  ASSERT_TRUE(REG_SetJobPasswordPromptResult(&dm_, kJob, TRUE));
  ASSERT_TRUE(REG_SetJobDocumentUserPassword(&dm_, kJob, u"typed"));
  ASSERT_TRUE(REG_SetJobDocumentOwnerPassword(&dm_, kJob, u"typed"));
  {
    Encryption e;
    std::string problem;
    ASSERT_TRUE(ChooseEncryption(&dm_, kJob, &e, &problem)) << problem;
    EXPECT_EQ(e.userPassword, u"typed");
    EXPECT_EQ(e.ownerPassword, u"typed");
  }
  // The job chose no encryption: none, whatever the printer says.
  ASSERT_TRUE(REG_SetSaveAsJobInt(&dm_, 14, kJob, 0));
  Encryption none;
  std::string problem;
  ASSERT_TRUE(ChooseEncryption(&dm_, kJob, &none, &problem));
  EXPECT_EQ(none.level, EncryptionLevel::kNone);
}

TEST_F(JobOutputSettings, AJobToBeEncryptedWithoutAPasswordIsRefused) {
  struct Case {
    const char* what;
    bool promptShown;
    bool promptAnswered;
    bool printerAsks;
    const char* problem;
  };
  const Case cases[] = {
      {"prompt cancelled", true, false, true, "password prompt was cancelled"},
      {"prompt never shown", false, false, true, "asked for at print time, and none was given"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_TRUE(REG_SetJobPromptUserForPassword(&dm_, kJob, c.promptShown));
    ASSERT_TRUE(REG_SetJobPasswordPromptResult(&dm_, kJob, c.promptAnswered));
    ASSERT_TRUE(REG_SetPdfPromptUserForPassword(&dm_, c.printerAsks ? 1 : 0));
    Encryption e;
    std::string problem;
    EXPECT_FALSE(ChooseEncryption(&dm_, kJob, &e, &problem));
    EXPECT_NE(problem.find(c.problem), std::string::npos) << problem;
  }
  // PDF/A has no encryption: the printer's PDF level does not reach it.
  dm_.FileFormat = 38;
  Encryption e;
  std::string problem;
  EXPECT_TRUE(ChooseEncryption(&dm_, kJob, &e, &problem));
  EXPECT_EQ(e.level, EncryptionLevel::kNone);
}

TEST_F(JobOutputSettings, AFileThatCannotBeEncryptedLeavesNoOutput) {
  const std::string folder = Root() + "/out";
  fs::create_directories(folder);
  const std::string junk = "%PDF-1.7\nnot a document\n";
  const std::span<const BYTE> plain(reinterpret_cast<const BYTE*>(junk.data()), junk.size());
  Encryption e;
  e.level = EncryptionLevel::kAesBits256;
  e.userPassword = u"u";
  e.ownerPassword = u"o";
  const std::u16string target = winlayer::FromUtf8(folder + "/sealed.pdf");
  std::string error;
  EXPECT_FALSE(EncryptPdf(plain.data(), plain.size(), target, e, &error));
  EXPECT_NE(error.find("cannot be encrypted"), std::string::npos) << error;
  EXPECT_FALSE(fs::exists(folder + "/sealed.pdf"));
  // A character outside the older levels' single-byte encoding is refused, not dropped.
  e.level = EncryptionLevel::kRc4Bits128;
  e.userPassword = u"\u4E2D";
  EXPECT_FALSE(EncryptPdf(plain.data(), plain.size(), target, e, &error));
  EXPECT_NE(error.find("128-bit RC4"), std::string::npos) << error;
  EXPECT_TRUE(fs::is_empty(folder));
}

TEST_F(JobOutputSettings, DocumentInformationOfTheFormatWithTheJobsChoiceFirst) {
  ASSERT_TRUE(REG_SetPdfDocumentAuthor(&dm_, u"PDF author"));
  ASSERT_TRUE(REG_SetPdfaDocumentAuthor(&dm_, u"PDF/A author"));
  ASSERT_TRUE(REG_SetPdfDocumentKeywords(&dm_, u"pdf words"));
  DocumentDescription d = DescribeDocument(&dm_, kJob, u"Doc.txt");
  EXPECT_EQ(d.title, u"Doc.txt");
  EXPECT_EQ(d.author, u"PDF author");
  EXPECT_EQ(d.keywords, u"pdf words");
  dm_.FileFormat = 38;
  d = DescribeDocument(&dm_, kJob, u"Doc.txt");
  EXPECT_EQ(d.author, u"PDF/A author");
  EXPECT_EQ(d.keywords, u"");
  dm_.FileFormat = 40;
  DEVMODE_SetSaveAsOptionEnabled(&dm_);
  ASSERT_TRUE(REG_SetSaveAsJobText(&dm_, 3, kJob, u"Job author"));
  ASSERT_TRUE(REG_SetSaveAsJobText(&dm_, 2, kJob, u"Job title"));
  d = DescribeDocument(&dm_, kJob, u"Doc.txt");
  EXPECT_EQ(d.title, u"Job title");
  EXPECT_EQ(d.author, u"Job author");
  EXPECT_EQ(d.keywords, u"pdf words");
}

TEST_F(JobOutputSettings, EachSettingThatIsOnAndNotAppliedIsNamedOnce) {
  EXPECT_TRUE(SettingsNotApplied(&dm_, kJob, false).empty());
  DEVMODE_SetBarcodeEnabled(&dm_);
  DEVMODE_SetBatesNumberingEnabled(&dm_);
  ASSERT_TRUE(REG_SetTextStampEnable(&dm_, 1));
  ASSERT_TRUE(REG_SetFooterEnable(&dm_, 1));
  ASSERT_TRUE(REG_SetOcrEnabled(&dm_, 1));
  DEVMODE_SetFileGenerationMethod(&dm_, 4);
  dm_.FileFormat = 38;
  // The e-mail sender's settings count only for a job that is mailed.
  ASSERT_TRUE(REG_SetEmailAskForAddress(&dm_, TRUE));
  const std::vector<std::u16string> lines = SettingsNotApplied(&dm_, kJob, false);
  const char16_t* expected[] = {u"PDF/A is", u"Barcode is", u"Text stamp is", u"Footer is", u"Bates numbers are",
                                u"OCR is", u"File-name method 4 "};
  ASSERT_EQ(lines.size(), std::size(expected));
  for (std::size_t i = 0; i < lines.size(); ++i)
    EXPECT_EQ(lines[i].rfind(expected[i], 0), 0u) << winlayer::ToUtf8(lines[i]);
  // A name chosen in the job's Save As dialog leaves no file-name method to apply.
  EXPECT_EQ(SettingsNotApplied(&dm_, kJob, true).size(), lines.size() - 1);

  ReportSettingsNotApplied(&dm_, kJob, lines);
  WCHAR stored[kMaxSettingsNotAppliedChars + 1] = {};
  DWORD size = sizeof(stored) - sizeof(WCHAR);
  ASSERT_TRUE(REG_GetJobSettingsNotApplied(&dm_, kJob, stored, &size));
  EXPECT_EQ(std::count(stored, stored + std::char_traits<char16_t>::length(stored), u'\n'), 6);
  ReportSettingsNotApplied(&dm_, kJob, {});
  size = sizeof(stored) - sizeof(WCHAR);
  ASSERT_TRUE(REG_GetJobSettingsNotApplied(&dm_, kJob, stored, &size));
  EXPECT_EQ(stored[0], 0) << "a later job of the same id names nothing left from this one";
}

TEST_F(JobOutputSettings, SenderSettingsLeftOutAreNamedForAJobMailedOrUploaded) {
  ASSERT_TRUE(REG_SetEmailSenderClient(&dm_, 1));
  ASSERT_TRUE(REG_SetEmailAskForAddress(&dm_, TRUE));
  ASSERT_TRUE(REG_SetFtpSelectedConnection(&dm_, 1));
  ASSERT_TRUE(REG_SetFtpTrustedCertificate(&dm_, 1, 1));
  ASSERT_TRUE(REG_SetFtpUploadOcr(&dm_, 1, TRUE));
  ASSERT_TRUE(REG_SetFtpUploadDocument(&dm_, 1, TRUE));
  struct Case {
    const char* what;
    bool email;
    bool ftp;
    const char* jobAskForAddress;  // the job's own choice under the per-job flag, if any
    std::vector<std::u16string> expected;
  };
  const Case cases[] = {
      {"neither", false, false, nullptr, {}},
      {"mailed", true, false, nullptr, {u"Ask for address is"}},
      {"mailed, the job does not ask", true, false, "No", {}},
      {"uploaded", false, true, nullptr, {u"FTP upload of the OCR output is", u"Trusted certificate is"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_TRUE(REG_SetPostPrintSendInEmail(&dm_, c.email));
    ASSERT_TRUE(REG_SetPostPrintFtpUpload(&dm_, c.ftp));
    if (c.jobAskForAddress) {
      DEVMODE_SetSaveAsOptionEnabled(&dm_);
      ASSERT_TRUE(REG_SetSaveAsJobText(&dm_, 49, kJob, winlayer::FromUtf8(c.jobAskForAddress).c_str()));
    }
    const std::vector<std::u16string> lines = SettingsNotApplied(&dm_, kJob, false);
    ASSERT_EQ(lines.size(), c.expected.size());
    for (std::size_t i = 0; i < lines.size(); ++i)
      EXPECT_EQ(lines[i].rfind(c.expected[i], 0), 0u) << winlayer::ToUtf8(lines[i]);
  }
  // Without SMTP chosen the e-mail would go through the mail program, which the sender has not.
  ASSERT_TRUE(REG_SetPostPrintSendInEmail(&dm_, TRUE));
  ASSERT_TRUE(REG_SetPostPrintFtpUpload(&dm_, FALSE));
  ASSERT_TRUE(REG_SetEmailSenderClient(&dm_, 0));
  const std::vector<std::u16string> lines = SettingsNotApplied(&dm_, kJob, false);
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].rfind(u"Sending through the mail program is", 0), 0u) << winlayer::ToUtf8(lines[0]);
}

}  // namespace
