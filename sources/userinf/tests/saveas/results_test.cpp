// What an accepted Save As dialog leaves behind: the job's complete option set, the remembered
// defaults, and the printer's own settings untouched by a one-job choice.
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>

#include <drvui/saveas.h>
#include <settings/devmode.h>
#include <settings/output_settings.h>
#include <settings/registry_settings.h>
#include <settings/saveas_options.h>
#include <settings/settings_writer.h>
#include <settings/upload_settings.h>
#include <winlayer/state_root_test.h>

namespace {

constexpr DWORD kJob = 7;

class SaveAsResultsTest : public winlayer::testing::StateRootTest {
 protected:
  void SetUp() override {
    StateRootTest::SetUp();
    record_ = std::make_unique<QuorvaneDEVMODE>();
    const std::u16string name = u"Results PDF";
    std::copy(name.begin(), name.end(), record_->dmPublic.dmDeviceName);
    dialog_.devmode = dm();
    dialog_.jobId = kJob;
    dialog_.formats = {{u"pdf", 36}, {u"pdf", 40}, {u"pdf", 20}};
    dialog_.formatIndex = 1;
  }
  QuorvaneDEVMODE* dm() { return record_.get(); }
  void Accept(std::u16string_view file = u"C:\\Out\\Report.pdf") {
    WriteSaveAsResults(dm(), kJob, nullptr, dialog_, file);
  }
  std::optional<int> JobInt(int number) {
    int value = -12345;
    if (!REG_GetSaveAsJobInt(dm(), number, kJob, &value)) return std::nullopt;
    return value;
  }
  std::optional<std::u16string> JobText(int number, int index = -1) {
    WCHAR buffer[1100] = {};
    DWORD size = sizeof(buffer) - sizeof(WCHAR);
    std::u16string name = SaveAsOptionTextName(number);
    if (index >= 0) {
      // The indexed names carry their index in place of "%d".
      const std::string digits = std::to_string(index);
      if (const std::size_t at = name.find(u"%d"); at != std::u16string::npos)
        name = name.substr(0, at) + std::u16string(digits.begin(), digits.end()) + name.substr(at + 2);
    }
    HKEY key = nullptr;
    const std::u16string path = u"SOFTWARE\\Quorvane Software LLC\\Results PDF\\Save As Option Settings\\7";
    if (RegOpenKeyExW(HKEY_CURRENT_USER, path.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) return std::nullopt;
    DWORD type = 0;
    const LSTATUS rc = RegQueryValueExW(key, name.c_str(), nullptr, &type, reinterpret_cast<BYTE*>(buffer), &size);
    RegCloseKey(key);
    if (rc != ERROR_SUCCESS) return std::nullopt;
    // The stored characters, less the terminator the registry keeps after a text.
    std::u16string text(buffer, size / sizeof(WCHAR));
    if (!text.empty() && text.back() == u'\0') text.pop_back();
    return text;
  }
  std::optional<int> DefaultInt(int number) {
    int value = -12345;
    if (!REG_GetSaveAsDefaultInt(dm(), number, &value)) return std::nullopt;
    return value;
  }

  std::unique_ptr<QuorvaneDEVMODE> record_;
  SaveAsDialogRecord dialog_;
};

TEST_F(SaveAsResultsTest, ChoicesRememberedDefaultsAndPrinterValues) {
  ASSERT_TRUE(REG_SetSaveAsDefaultText(dm(), kSaveAsTextFilename, u"last time"));
  ASSERT_TRUE(REG_SetSaveAsDefaultInt(dm(), 9, 77));
  ASSERT_TRUE(REG_SetSaveAsDefaultText(dm(), 2, u"Remembered title"));
  ASSERT_TRUE(REG_SetSaveAsDefaultText(dm(), 17, u"2525"));
  ASSERT_TRUE(REG_SetEmailSmtpServer(dm(), u"smtp.example"));
  ASSERT_TRUE(REG_SetEmailSmtpPort(dm(), u"25"));
  ASSERT_TRUE(REG_SetEmailSmtpEnableSsl(dm(), TRUE));
  ASSERT_TRUE(REG_SetSharePointPass(dm(), u"sp secret"));
  dialog_.formatIndex = 2;
  dialog_.view = TRUE;
  dialog_.appendedAtPrompt = TRUE;
  dialog_.colourDepth = 2;
  dialog_.email = TRUE;
  dialog_.ocr = TRUE;
  Accept();

  EXPECT_EQ(JobInt(kSaveAsIntFileFormat), 40);
  EXPECT_EQ(JobText(kSaveAsTextOutputPath), u"C:\\Out");
  EXPECT_EQ(JobText(kSaveAsTextFilename), u"Report.pdf");
  EXPECT_EQ(JobInt(1), 1);
  EXPECT_EQ(JobInt(2), 0);
  EXPECT_EQ(JobInt(4), 1);  // appended at the prompt
  EXPECT_EQ(JobInt(kSaveAsIntCancelWasPressed), 0);
  EXPECT_EQ(JobInt(8), 2);
  EXPECT_EQ(JobInt(37), 1);
  EXPECT_EQ(JobInt(71), 1);
  EXPECT_EQ(JobInt(36), 0);
  EXPECT_EQ(JobInt(14), 0);
  EXPECT_EQ(JobInt(9), 77);
  EXPECT_EQ(JobInt(10), std::nullopt);  // nothing remembered, nothing copied
  EXPECT_EQ(JobText(2), u"Remembered title");
  EXPECT_EQ(JobText(16), u"smtp.example");
  EXPECT_EQ(JobText(17), u"2525");
  EXPECT_EQ(JobText(20), u"Yes");
  EXPECT_EQ(JobText(21), u"No");
  EXPECT_EQ(JobText(30), u"0");
  EXPECT_FALSE(JobText(34).value_or(u"").empty());
  EXPECT_NE(JobText(34), u"sp secret");  // the password travels encoded
  EXPECT_EQ(JobText(37), u"");
  EXPECT_EQ(JobInt(kSaveAsIntPrinterCount), std::nullopt);  // no redirect, no printers

  EXPECT_EQ(DefaultInt(kSaveAsIntFileFormat), 40);
  EXPECT_EQ(DefaultInt(1), 1);
  EXPECT_EQ(DefaultInt(8), 2);
  EXPECT_EQ(DefaultInt(37), 1);
  WCHAR text[300] = {};
  DWORD size = sizeof(text) - sizeof(WCHAR);
  ASSERT_TRUE(REG_GetSaveAsDefaultText(dm(), kSaveAsTextOutputPath, text, &size));
  EXPECT_EQ(std::u16string(text), u"C:\\Out");
  size = sizeof(text) - sizeof(WCHAR);
  EXPECT_FALSE(REG_GetSaveAsDefaultText(dm(), kSaveAsTextFilename, text, &size));
}

TEST_F(SaveAsResultsTest, CompressionEncryptionAndFontLists) {
  const struct {
    const char* what;
    WORD recordFilter;
    std::optional<int> rememberedFilter;
    DWORD depth;
    int compression;
  } compressions[] = {
      {"one-bit filter for 24 bits", 0x800, std::nullopt, 3, 512},
      {"one-bit filter for one bit", 0x800, std::nullopt, 0, 0x800},
      {"remembered filter wins", 0x800, 0x1000, 3, 0x1000},
      {"remembered filter checked too", 0x800, 0x400, 0, 512},
  };
  for (const auto& c : compressions) {
    SCOPED_TRACE(c.what);
    REG_DeleteSaveAsDefaultSettings(dm());
    DEVMODE_SetPdfFlags(dm(), c.recordFilter);
    if (c.rememberedFilter) REG_SetSaveAsDefaultInt(dm(), 13, *c.rememberedFilter);
    dialog_.colourDepth = c.depth;
    Accept();
    EXPECT_EQ(JobInt(13), c.compression);
  }

  REG_DeleteSaveAsDefaultSettings(dm());
  dialog_.encryption = TRUE;
  Accept();
  EXPECT_EQ(JobInt(14), 4);  // no level anywhere
  ASSERT_TRUE(REG_SetPdfDocumentEncryption(dm(), 2));
  REG_DeleteSaveAsJobOptions(dm(), kJob);
  Accept();
  EXPECT_EQ(JobInt(14), 2);
  REG_SetSaveAsDefaultInt(dm(), 14, 3);
  REG_DeleteSaveAsJobOptions(dm(), kJob);
  Accept();
  EXPECT_EQ(JobInt(14), 3);

  REG_DeleteSaveAsJobOptions(dm(), kJob);
  REG_SetSaveAsDefaultTextIndexed(dm(), 8, u"Arial", 0);
  REG_SetSaveAsDefaultTextIndexed(dm(), 8, u"Courier", 1);
  Accept();
  EXPECT_EQ(JobInt(25), std::nullopt);
  EXPECT_EQ(JobText(8, 0), std::nullopt);  // names without a count are not a list
  REG_SetSaveAsDefaultInt(dm(), 25, 1);
  Accept();
  EXPECT_EQ(JobInt(25), 1);
  EXPECT_EQ(JobText(8, 0), u"Arial");
  EXPECT_EQ(JobText(8, 1), std::nullopt);
}

// A font list's count is outside data wherever it is read: a negative count or one beyond what a
// list holds is no list for the job and for the export, and no reader walks it.
TEST_F(SaveAsResultsTest, AFontListCountNoListHoldsIsNoList) {
  struct List {
    int countOption, nameOption;
    BOOL (*setCount)(const QuorvaneDEVMODE*, int);
    const char16_t* exportSection;
  } const lists[] = {
      {25, 8, REG_SetPdfForceEmbedFontCount, u"PDF Force Font Settings"},
      {26, 9, REG_SetPdfForbidEmbedFontCount, u"PDF Forbidden Font Settings"},
      {34, 11, REG_SetHtmlForceEmbedFontCount, u"HTML Force Font Settings"},
      {35, 12, REG_SetHtmlForbidEmbedFontCount, u"HTML Forbidden Font Settings"},
  };
  struct Count {
    int stored;
    int read;  // what the job and the export take
  } const counts[] = {{1, 1}, {kMaxEmbedFontListNames, kMaxEmbedFontListNames}, {kMaxEmbedFontListNames + 1, 0},
                      {2000000000, 0}, {-1, 0}};
  const std::u16string file = u"C:\\export.ini";
  for (const List& l : lists) {
    REG_SetSaveAsDefaultTextIndexed(dm(), l.nameOption, u"Arial", 0);
    for (const Count& c : counts) {
      // A full list is walked name by name: once shows it.
      if (c.stored == kMaxEmbedFontListNames && l.countOption != lists[0].countOption) continue;
      SCOPED_TRACE(testing::Message() << "option " << l.countOption << " count " << c.stored);
      ASSERT_TRUE(REG_SetSaveAsDefaultInt(dm(), l.countOption, c.stored));
      REG_DeleteSaveAsJobOptions(dm(), kJob);
      Accept();
      EXPECT_EQ(JobInt(l.countOption), c.read);
      EXPECT_EQ(JobText(l.nameOption, 0), c.read ? std::optional<std::u16string>(u"Arial") : std::nullopt);

      // The export writes every list through one writer: the first list shows it.
      if (l.countOption != lists[0].countOption) continue;
      // The printer's store takes no negative count; a remembered default may hold one.
      if (c.stored < 0) {
        EXPECT_FALSE(l.setCount(dm(), c.stored));
        continue;
      }
      ASSERT_TRUE(l.setCount(dm(), c.stored));
      DeleteFileW(file.c_str());
      ASSERT_TRUE(ExportSettingstoINIFile(dm(), file.c_str(), FALSE));
      EXPECT_EQ(static_cast<int>(GetPrivateProfileIntW(l.exportSection, u"Count", -7, file.c_str())), c.read);
    }
  }
}

TEST_F(SaveAsResultsTest, CoverPageIsTheJobsAlone) {
  ASSERT_TRUE(REG_SetCoverPageEnableCoverPage(dm(), 1));
  ASSERT_TRUE(REG_SetCoverPageEnableDefaultCoverPage(dm(), 1));
  ASSERT_TRUE(REG_SetCoverPageShowCoverPageFiller(dm(), 0));
  const struct {
    int formatIndex;  // 36, 40, 20
    int printerCover;
    int added;
  } cases[] = {{1, 1, 1}, {3, 1, 0}, {2, 0, 1}, {3, 0, 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.formatIndex);
    ASSERT_TRUE(REG_SetCoverPageEnableCoverPage(dm(), c.printerCover));
    dialog_.formatIndex = c.formatIndex;
    dialog_.coverPage = TRUE;
    Accept();
    EXPECT_EQ(JobInt(kSaveAsIntAddCoverPage), c.added);
    EXPECT_EQ(REG_GetCoverPageEnableCoverPage(dm()), c.printerCover);
    EXPECT_EQ(REG_GetCoverPageEnableDefaultCoverPage(dm()), 1);
    EXPECT_EQ(REG_GetCoverPageShowCoverPageFiller(dm()), 0);
  }
}

TEST_F(SaveAsResultsTest, RedirectPrintersFromDefaultsThenPrinter) {
  ASSERT_TRUE(REG_SetRedirectPrinterCount(dm(), 2));
  ASSERT_TRUE(REG_SetRedirectPrinter(dm(), u"Printer A", 0));
  ASSERT_TRUE(REG_SetRedirectPrinter(dm(), u"Printer B", 1));
  ASSERT_TRUE(REG_SetRedirectPromptTheUser(dm(), TRUE));
  ASSERT_TRUE(REG_SetSaveAsDefaultTextIndexed(dm(), kSaveAsTextRedirectPrinter, u"Remembered A", 1));
  dialog_.redirect = TRUE;
  Accept();
  EXPECT_EQ(JobInt(kSaveAsIntRedirectPrinting), 1);
  EXPECT_EQ(JobInt(kSaveAsIntPrinterCount), 2);
  EXPECT_EQ(JobText(kSaveAsTextRedirectPrinter, 1), u"Remembered A");
  EXPECT_EQ(JobText(kSaveAsTextRedirectPrinter, 2), u"Printer B");
  EXPECT_EQ(JobText(kSaveAsTextRedirectPromptTheUser), u"Yes");
  EXPECT_EQ(JobText(15), u"No");
  EXPECT_EQ(JobText(14), u"");
  EXPECT_EQ(JobInt(96), 0);
  // The choice was for this job: the printer's own redirect switch is not touched.
  EXPECT_FALSE(DEVMODE_IsRedirectPrintingEnabled(dm()));
}

TEST_F(SaveAsResultsTest, DoNotShowAgainChangesTheRecord) {
  DEVMODE_SetSaveAsOptionEnabled(dm());
  DEVMODE_SetFileFormat(dm(), 36);
  DEVMODE_SetAppendImageEnabled(dm());
  DEVMODE_SetExistingFilesMode(dm(), 2);
  dialog_.formatIndex = 3;
  dialog_.doNotShowAgain = TRUE;
  dialog_.separatePages = TRUE;
  dialog_.append = TRUE;
  dialog_.openFolder = TRUE;
  dialog_.colourDepth = 0;
  Accept(u"C:\\Kept\\Here\\x.pdf");
  EXPECT_FALSE(DEVMODE_IsSaveAsOptionEnabled(dm()));
  EXPECT_EQ(std::u16string(DEVMODE_GetOutputDirectory(dm())), u"C:\\Kept\\Here");
  EXPECT_EQ(DEVMODE_GetFileFormat(dm()), 20u);
  EXPECT_EQ(DEVMODE_GetColorModeFormat(dm()), 0u);
  EXPECT_FALSE(DEVMODE_IsMultipageImageEnabled(dm()));
  EXPECT_EQ(DEVMODE_GetExistingFilesMode(dm()), 0u);
  EXPECT_TRUE(REG_GetPostPrintOpenOutputFolder(dm()));
  EXPECT_FALSE(REG_GetPostPrintViewInDefaultViewer(dm()));
  EXPECT_EQ(DefaultInt(103), 1);
  // A file in a drive's root keeps the root as its folder.
  Accept(u"C:\\x.pdf");
  EXPECT_EQ(JobText(kSaveAsTextOutputPath), u"C:\\");
}

}  // namespace
