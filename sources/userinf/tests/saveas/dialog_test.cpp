// The Save As dialog as the user meets it, driven by a UI script: accepting, closing, names the
// dialog refuses, an existing file, and pictures of the dialog and of the file-exists prompt.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <drvui/print_time.h>
#include <drvui/saveas.h>
#include <settings/devmode.h>
#include <settings/output_settings.h>
#include <settings/printer_key.h>
#include <settings/registry_settings.h>
#include <settings/saveas_options.h>
#include <settings/upload_settings.h>
#include <win/layer.h>
#include <win/uidriver.h>
#include <win/windows.h>
#include <winlayer/state_root_test.h>

namespace {

using winlayer::ui::Script;
namespace ids = saveas_ids;

constexpr DWORD kJob = 12;

std::string Narrow(std::u16string_view text) { return winlayer::ToUtf8(text); }

// Pictures of the windows the dialog shows, kept beside the test program for a person to see.
std::string g_pictureFolder;
LRESULT CALLBACK PictureHook(int code, WPARAM wParam, LPARAM lParam) {
  if (code == HCBT_ACTIVATE && !g_pictureFolder.empty()) {
    HWND window = reinterpret_cast<HWND>(wParam);
    WCHAR caption[100] = {};
    GetWindowTextW(window, caption, 100);
    const std::u16string name = caption;
    const char* file = name == u"Save As" ? "saveas_dialog.png" : name == u"File Exists" ? "file_exists_prompt.png" : nullptr;
    if (file) winlayer::ui::SaveWindowAsPng(window, winlayer::FromUtf8(g_pictureFolder + "/" + file));
  }
  return CallNextHookEx(nullptr, code, wParam, lParam);
}

class SaveAsDialogTest : public winlayer::testing::StateRootTest {
 protected:
  void SetUp() override {
    StateRootTest::SetUp();
    resources_ = LoadLibraryExW(u"Uipack.dll", nullptr, LOAD_LIBRARY_AS_DATAFILE);
    ASSERT_NE(resources_, nullptr);
    record_ = std::make_unique<QuorvaneDEVMODE>();
    const std::u16string name = u"Dialog PDF";
    std::copy(name.begin(), name.end(), record_->dmPublic.dmDeviceName);
    DEVMODE_SetFileFormat(dm(), 36);
    DEVMODE_SetColorModeFormat(dm(), 3);
    DEVMODE_SetAppendImageEnabled(dm());  // one file for all pages
    DEVMODE_SetFileGenerationMethod(dm(), 6);
    ASSERT_TRUE(DEVMODE_SetOutputDirectory(dm(), u"C:\\Out"));
    std::filesystem::create_directories(winlayer::HostPath(u"C:\\Out"));
  }
  void TearDown() override {
    winlayer::ui::Stop();
    if (resources_) FreeLibrary(resources_);
    StateRootTest::TearDown();
  }
  QuorvaneDEVMODE* dm() { return record_.get(); }
  std::u16string Text(UINT id) {
    WCHAR buffer[200] = {};
    LoadStringW(resources_, id, buffer, 200);
    return buffer;
  }
  int Show(Script script, LPCWSTR title = u"Microsoft Word - Quarterly.docx") {
    winlayer::ui::Run(std::move(script));
    return ShowSaveAsDialog(nullptr, dm(), kJob, title, resources_);
  }
  std::optional<int> JobInt(int number) {
    int value = 0;
    if (!REG_GetSaveAsJobInt(dm(), number, kJob, &value)) return std::nullopt;
    return value;
  }
  std::optional<std::u16string> JobText(int number) {
    WCHAR buffer[600] = {};
    DWORD size = sizeof(buffer) - sizeof(WCHAR);
    if (!REG_GetSaveAsJobText(dm(), number, kJob, buffer, &size)) return std::nullopt;
    return std::u16string(buffer);
  }
  std::vector<std::string> Files() {
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(winlayer::HostPath(u"C:\\Out")))
      names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  }
  static bool HasLine(const winlayer::ui::Record& record, const std::string& start) {
    return std::any_of(record.lines.begin(), record.lines.end(),
                       [&](const std::string& line) { return line.rfind(start, 0) == 0; });
  }

  HMODULE resources_ = nullptr;
  std::unique_ptr<QuorvaneDEVMODE> record_;
};

TEST_F(SaveAsDialogTest, AcceptingWritesTheJobsChoices) {
  ASSERT_TRUE(REG_SetSaveAsDefaultText(dm(), kSaveAsTextFilename, u"remembered once"));
  const int result = Show(Script()
                              .Expect(u"GetSaveFileName")
                              .Choose(ids::kTypeCombo, Text(780))
                              .Type(ids::kFileNameCombo, u"Report")
                              .Check(ids::kView)
                              .Check(ids::kOpenFolder)
                              .Click(ids::kOk));
  const auto record = winlayer::ui::TakeRecord();
  EXPECT_FALSE(record.failed);
  EXPECT_EQ(result, 2);
  EXPECT_EQ(JobInt(kSaveAsIntFileFormat), 40);
  EXPECT_EQ(JobText(kSaveAsTextOutputPath), u"C:\\Out");
  EXPECT_EQ(JobText(kSaveAsTextFilename), u"Report.pdf");
  EXPECT_EQ(JobInt(1), 1);
  EXPECT_EQ(JobInt(2), 1);
  EXPECT_EQ(JobInt(kSaveAsIntCancelWasPressed), 0);
  int remembered = 0;
  EXPECT_TRUE(REG_GetSaveAsDefaultInt(dm(), kSaveAsIntFileFormat, &remembered));
  EXPECT_EQ(remembered, 40);
  WCHAR name[100] = {};
  DWORD size = sizeof(name) - sizeof(WCHAR);
  EXPECT_FALSE(REG_GetSaveAsDefaultText(dm(), kSaveAsTextFilename, name, &size));
  EXPECT_TRUE(Files().empty());  // the dialog names the output; the port side writes it
}

TEST_F(SaveAsDialogTest, ProposedNameAndCleanedTitle) {
  Show(Script().Click(ids::kOk));
  EXPECT_FALSE(winlayer::ui::TakeRecord().failed);
  EXPECT_EQ(JobText(kSaveAsTextFilename), u"Quarterly docx.pdf");
  EXPECT_EQ(JobInt(kSaveAsIntFileFormat), 36);
}

// A job sent here because its output folder was refused starts in the user's documents with the
// document's name, whatever the naming method; a method that gives no name (a unique name in a
// folder that is missing) gives way to the document's name too, so that the default answer
// saves rather than cancels.
TEST_F(SaveAsDialogTest, ARefusedOrMissingFolderProposesTheDocumentsName) {
  WCHAR documents[MAX_PATH] = {};
  ASSERT_EQ(SHGetFolderPathW(nullptr, CSIDL_PERSONAL, nullptr, SHGFP_TYPE_CURRENT, documents), S_OK);
  ASSERT_TRUE(DEVMODE_SetOutputDirectory(dm(), u"C:\\Gone"));
  // The missing folder first: once accepted, the dialog's folder is remembered for the next job.
  const struct {
    bool refused;
    DWORD method;
  } cases[] = {{false, 0}, {true, 0}, {true, 6}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.refused) + " method " + std::to_string(c.method));
    DEVMODE_SetFileGenerationMethod(dm(), c.method);
    REG_DeleteSaveAsJobOptions(dm(), kJob);
    if (c.refused) ASSERT_TRUE(REG_SetSaveAsJobInt(dm(), kSaveAsIntForceSaveAsDialog, kJob, 1));
    EXPECT_EQ(Show(Script().Click(ids::kOk)), 1);
    EXPECT_FALSE(winlayer::ui::TakeRecord().failed);
    EXPECT_EQ(JobText(kSaveAsTextFilename), u"Quarterly.pdf");
    EXPECT_EQ(JobText(kSaveAsTextOutputPath), std::u16string(documents));
  }
}

TEST_F(SaveAsDialogTest, BoxesThatExcludeOneAnother) {
  auto displayEmail = [this](DWORD on) {
    HKEY key = nullptr;
    RegCreateKeyExW(HKEY_CURRENT_USER, u"SOFTWARE\\Quorvane Software LLC\\Dialog PDF\\UI Tabs Settings", 0, nullptr, 0,
                    KEY_ALL_ACCESS, nullptr, &key, nullptr);
    RegSetValueExW(key, u"Display Email", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&on), sizeof(on));
    RegCloseKey(key);
  };
  const struct {
    const char* what;
    std::function<void()> setup;
    Script script;
    int result;
    std::vector<std::pair<int, std::optional<int>>> options;  // job integer options
    std::string message;
  } cases[] = {
      {"append refused while the preview window is on", [&] { REG_SetPostPrintPreviewWindow(dm(), TRUE); },
       Script().Click(ids::kAppend).Answer(IDOK).Click(ids::kOk), 1, {{4, 0}},
       "messagebox \"" + Narrow(Text(865)) + "\" \"" + Narrow(Text(880))},
      {"separate pages clear append", [&] { REG_SetSaveAsDefaultInt(dm(), 4, 1); },
       Script().Check(ids::kSeparatePages).Click(ids::kOk), 1, {{3, 1}, {4, 0}}, ""},
      {"append clears separate pages", [&] { REG_SetSaveAsDefaultInt(dm(), 3, 1); },
       Script().Check(ids::kAppend).Click(ids::kOk), 1, {{3, 0}, {4, 1}}, ""},
      {"e-mail hidden stays off", [&] { REG_SetPostPrintSendInEmail(dm(), TRUE); displayEmail(0); },
       Script().Click(ids::kOk), 1, {{37, 0}}, ""},
      {"e-mail shown keeps the printer's choice", [&] { REG_SetPostPrintSendInEmail(dm(), TRUE); displayEmail(1); },
       Script().Click(ids::kOk), 2, {{37, 1}}, ""},
      {"PDF/A carries no encryption", [&] { REG_SetSaveAsDefaultInt(dm(), 14, 1); },
       Script().Choose(ids::kTypeCombo, Text(291)).Click(ids::kOk), 1, {{0, 38}, {14, 0}}, ""},
      {"PDF keeps the remembered encryption", [&] { REG_SetSaveAsDefaultInt(dm(), 14, 1); },
       Script().Click(ids::kOk), 1, {{0, 36}, {14, 1}}, ""},
      {"one bit per pixel chosen", [] {}, Script().Choose(ids::kColourDepth, Text(243)).Click(ids::kOk), 1, {{8, 0}},
       ""},
      {"the template's Close button cancels", [] {}, Script().Click(ids::kClose), 0,
       {{kSaveAsIntCancelWasPressed, 1}, {0, std::nullopt}}, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    REG_DeleteSaveAsJobOptions(dm(), kJob);
    REG_DeleteSaveAsDefaultSettings(dm());
    REG_SetPostPrintPreviewWindow(dm(), FALSE);
    REG_SetPostPrintSendInEmail(dm(), FALSE);
    c.setup();
    EXPECT_EQ(Show(c.script), c.result);
    const auto record = winlayer::ui::TakeRecord();
    EXPECT_FALSE(record.failed) << ::testing::PrintToString(record.lines);
    for (const auto& [number, value] : c.options) EXPECT_EQ(JobInt(number), value) << number;
    if (!c.message.empty()) {
      EXPECT_TRUE(HasLine(record, c.message)) << ::testing::PrintToString(record.lines);
    }
  }
}

TEST_F(SaveAsDialogTest, ClosingCancelsAndRemembersNothing) {
  ASSERT_TRUE(REG_SetSaveAsDefaultInt(dm(), 1, 0));
  ASSERT_TRUE(REG_SetSaveAsDefaultText(dm(), kSaveAsTextOutputPath, u"C:\\Out"));
  // The frame's Cancel button opens the format's options now; only closing the dialog cancels.
  const int result = Show(Script()
                              .Check(ids::kView)
                              .Click(ids::kOptions)
                              .Expect(u"PDF Settings")
                              .Click(IDCANCEL)
                              .Close());
  EXPECT_FALSE(winlayer::ui::TakeRecord().failed);
  EXPECT_EQ(result, 0);
  EXPECT_EQ(JobInt(kSaveAsIntCancelWasPressed), 1);
  EXPECT_EQ(JobInt(kSaveAsIntFileFormat), std::nullopt);
  int value = -1;
  EXPECT_TRUE(REG_GetSaveAsDefaultInt(dm(), 1, &value));
  EXPECT_EQ(value, 0);
  EXPECT_FALSE(REG_GetSaveAsDefaultInt(dm(), kSaveAsIntFileFormat, &value));
  EXPECT_TRUE(Files().empty());
}

TEST_F(SaveAsDialogTest, AnImagePdfsOptionsAreTheJobsImageOptions) {
  DEVMODE_SetFileFormat(dm(), 20);
  DEVMODE_SetPdfFlags(dm(), 512);
  Show(Script()
           .Expect(u"GetSaveFileName")
           .Click(ids::kOptions)
           .Expect(u"IMAGEPDFOPTIONS")
           .Choose(1066, u"JPEG")
           .Click(IDOK)
           .Close());
  const auto record = winlayer::ui::TakeRecord();
  EXPECT_FALSE(record.failed) << ::testing::PrintToString(record.lines);
  int value = -1;
  EXPECT_TRUE(REG_GetSaveAsDefaultInt(dm(), 13, &value));
  EXPECT_EQ(value, 4096);
  EXPECT_EQ(DEVMODE_GetPdfFlags(dm()), 512);
}

TEST_F(SaveAsDialogTest, TheEmailAndSharePointButtonsEditTheJobsDefaults) {
  REG_SetSharePointServer(dm(), u"sp.example.org");
  REG_SetSharePointDirectory(dm(), u"Reports");
  REG_SetSharePointLogfile(dm(), u"C:\\logs\\sp.log");
  std::filesystem::create_directories(winlayer::HostPath(u"C:\\logs"));
  Show(Script()
           .Expect(u"GetSaveFileName")
           .Check(ids::kEmail)
           .Click(ids::kEmailOptions)
           .Expect(u"EMAILSETTINGS_DIALOG")
           .Check(1309)
           .Type(1283, u"to@example.org")
           .Click(IDOK)
           .Check(ids::kSharePoint)
           .Click(ids::kSharePointOptions)
           .Expect(u"SHAREPOINT_DIALOG")
           // No credentials: kept on the user's word, and the upload is switched off.
           .Click(IDOK)
           .Answer(IDYES)
           .Close());
  const auto record = winlayer::ui::TakeRecord();
  EXPECT_FALSE(record.failed) << ::testing::PrintToString(record.lines);
  WCHAR text[64] = {};
  DWORD size = sizeof(text);
  EXPECT_TRUE(REG_GetSaveAsDefaultText(dm(), 23, text, &size));
  EXPECT_EQ(std::u16string(text), u"to@example.org");
  size = sizeof(text);
  EXPECT_TRUE(REG_GetSaveAsDefaultText(dm(), 31, text, &size));
  EXPECT_EQ(std::u16string(text), u"sp.example.org");
  WCHAR printer[64] = {};
  size = sizeof(printer);
  EXPECT_FALSE(REG_GetEmailTo(dm(), printer, &size) && printer[0]);
  // The dialog answered 5, on which the Save As options untick the upload.
  EXPECT_NE(std::find(record.lines.begin(), record.lines.end(), "end SHAREPOINT_DIALOG 5"), record.lines.end());
}

// The text stamp button opens the text stamp dialog in its Save As form: the watermark's wording
// whatever the printer's stamp switch says, and OK writes the printer's text.
TEST_F(SaveAsDialogTest, TheTextStampButtonOpensTheSaveAsFormOfTheDialog) {
  REG_SetTextStampEnable(dm(), 1);
  REG_SetTextStampText(dm(), u"");
  Show(Script()
           .Expect(u"GetSaveFileName")
           .Check(ids::kTextWatermark)
           .Click(ids::kTextStampOptions)
           .Expect(u"TEXTSTAMP_DIALOG")
           .Type(1705, u"COPY")
           .Click(IDOK)
           .Close());
  const auto record = winlayer::ui::TakeRecord();
  EXPECT_FALSE(record.failed) << ::testing::PrintToString(record.lines);
  EXPECT_NE(std::find(record.lines.begin(), record.lines.end(), "dialog TEXTSTAMP_DIALOG \"Text Watermark\""),
            record.lines.end())
      << ::testing::PrintToString(record.lines);
  WCHAR text[64] = {};
  DWORD size = sizeof(text);
  ASSERT_TRUE(REG_GetTextStampText(dm(), text, &size));
  EXPECT_EQ(std::u16string(text), u"COPY");
}

// A PDF's options are the PDF settings sheet for the job: what it sets, passwords included,
// lands in the job's options (the passwords in the store's encoding), never in the printer's.
TEST_F(SaveAsDialogTest, APdfsOptionsAreTheJobsPdfSettings) {
  DEVMODE_SetExistingFilesMode(dm(), 1);
  const int result = Show(Script()
                              .Expect(u"GetSaveFileName")
                              .Click(ids::kOptions)
                              .Expect(u"PDF Settings")
                              .Type(1183, u"Job title")
                              .Choose(IDD_PROPSHEET_TAB, u"Security")
                              .Check(1312)
                              .Type(1192, u"reader")
                              .Type(1194, u"reader")
                              .Type(1197, u"owner")
                              .Type(1199, u"owner")
                              .Click(IDOK)
                              .Click(ids::kOk));
  const auto record = winlayer::ui::TakeRecord();
  EXPECT_FALSE(record.failed) << ::testing::PrintToString(record.lines);
  EXPECT_EQ(result, 1);
  EXPECT_EQ(JobText(2), u"Job title");
  EXPECT_EQ(JobText(kSaveAsTextUserPassword), u"reader");
  EXPECT_EQ(JobText(kSaveAsTextOwnerPassword), u"owner");
  EXPECT_EQ(JobInt(14), 4);
  // The job's key holds each password as hexadecimal digits of its encoded characters.
  for (const auto& [name, typed] : {std::pair{u"PDF: Security - User Password", u"reader"},
                                    std::pair{u"PDF: Security - Owner Password", u"owner"}}) {
    WCHAR raw[100] = {};
    DWORD size = sizeof(raw) - sizeof(WCHAR);
    ASSERT_TRUE(ReadSettingString(dm(), kMakerKey, u"%s\\Save As Option Settings\\12", name, raw, &size));
    const std::u16string stored = raw;
    EXPECT_EQ(stored.size(), 2 * std::u16string(typed).size());
    EXPECT_EQ(stored.find_first_not_of(u"0123456789ABCDEF"), std::u16string::npos);
  }
  WCHAR text[100] = {};
  DWORD size = sizeof(text);
  EXPECT_FALSE(REG_GetPdfDocumentTitle(dm(), text, &size) && text[0]);
  int encryption = -1;
  REG_GetPdfDocumentEncryption(dm(), &encryption);
  EXPECT_EQ(encryption, 0);
  size = sizeof(text);
  EXPECT_FALSE(REG_GetPdfDocumentUserPassword(dm(), text, &size) && text[0]);
}

TEST_F(SaveAsDialogTest, RefusedNamesKeepTheDialogOpen) {
  const struct {
    std::u16string typed;
    std::string message;  // the start of the refusal's record line
  } cases[] = {
      {std::u16string(260, u'a'), "messagebox \"File Name Too Long\""},
      {u"a|b", "messagebox \"Save As\" \"a|b\\nThe file name is not valid."},
      {u"a<b>", "messagebox \"Save As\" \"a<b>\\nThe file name is not valid."},
      {u"CON", "messagebox \"Save As\" \"C:\\\\Out\\\\CON.pdf\\nThis file name is reserved for a device."},
      {u"lpt1.pdf", "messagebox \"Save As\" \"C:\\\\Out\\\\lpt1.pdf\\nThis file name is reserved for a device."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(Narrow(c.typed));
    REG_DeleteSaveAsJobOptions(dm(), kJob);
    const int result = Show(Script().Type(ids::kFileNameCombo, c.typed).Click(ids::kOk).Answer(IDOK).Close());
    const auto record = winlayer::ui::TakeRecord();
    EXPECT_FALSE(record.failed);
    EXPECT_TRUE(HasLine(record, c.message)) << ::testing::PrintToString(record.lines);
    EXPECT_EQ(result, 0);
    EXPECT_EQ(JobInt(kSaveAsIntCancelWasPressed), 1);
    EXPECT_EQ(JobText(kSaveAsTextFilename), std::nullopt);
    EXPECT_TRUE(Files().empty());
  }
}

TEST_F(SaveAsDialogTest, OversizedNamesAndTitlesDoNoHarm) {
  // Past the file buffer the common dialog gives up: no name, no cancel mark, nothing written.
  int result = Show(Script().Type(ids::kFileNameCombo, std::u16string(600, u'n')).Click(ids::kOk));
  EXPECT_EQ(result, 0);
  EXPECT_EQ(JobInt(kSaveAsIntCancelWasPressed), std::nullopt);
  EXPECT_EQ(JobText(kSaveAsTextFilename), std::nullopt);
  winlayer::ui::TakeRecord();

  // A huge title proposes a name too long for the folder: refused until the user shortens it.
  const std::u16string title(10000, u'T');
  result = Show(Script().Click(ids::kOk).Answer(IDOK).Type(ids::kFileNameCombo, u"short").Click(ids::kOk),
                title.c_str());
  const auto record = winlayer::ui::TakeRecord();
  EXPECT_FALSE(record.failed);
  EXPECT_TRUE(HasLine(record, "messagebox \"File Name Too Long\""));
  EXPECT_EQ(result, 1);
  EXPECT_EQ(JobText(kSaveAsTextFilename), u"short.pdf");
  EXPECT_TRUE(Files().empty());
}

TEST_F(SaveAsDialogTest, AnExistingFileIsAppendedOverwrittenOrKept) {
  const struct {
    int answer;  // in the file-exists prompt
    int result;
    std::optional<int> append;
    bool fileKept;
  } cases[] = {{IDYES, 1, 1, true}, {IDNO, 1, 0, false}, {IDCANCEL, 0, std::nullopt, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.answer);
    REG_DeleteSaveAsJobOptions(dm(), kJob);
    std::ofstream(winlayer::HostPath(u"C:\\Out\\Old.pdf")) << "earlier";
    Script script;
    script.Type(ids::kFileNameCombo, u"Old").Click(ids::kOk).Answer(c.answer);
    if (c.answer == IDCANCEL) script.Close();
    const int result = Show(std::move(script));
    const auto record = winlayer::ui::TakeRecord();
    EXPECT_FALSE(record.failed);
    EXPECT_TRUE(HasLine(record, "messagebox \"File Exists\" \"The file C:\\\\Out\\\\Old.pdf already exists."))
        << ::testing::PrintToString(record.lines);
    EXPECT_EQ(result, c.result);
    EXPECT_EQ(JobInt(4), c.append);
    EXPECT_EQ(std::filesystem::exists(winlayer::HostPath(u"C:\\Out\\Old.pdf")), c.fileKept);
  }
  // With the warning remembered off, an existing file is appended to without a question.
  std::ofstream(winlayer::HostPath(u"C:\\Out\\Old.pdf")) << "earlier";
  ASSERT_TRUE(REG_SetSaveAsDefaultInt(dm(), 7, 0));
  EXPECT_EQ(Show(Script().Type(ids::kFileNameCombo, u"Old").Click(ids::kOk)), 1);
  EXPECT_FALSE(HasLine(winlayer::ui::TakeRecord(), "messagebox"));
  EXPECT_EQ(JobInt(4), 1);
}

TEST_F(SaveAsDialogTest, SkippedWhenTheUserSaidSo) {
  ASSERT_TRUE(REG_SetSaveAsDefaultInt(dm(), 103, 1));
  ASSERT_TRUE(REG_SetSaveAsDefaultInt(dm(), 2, 1));
  winlayer::ui::Run(Script());
  EXPECT_EQ(ShowSaveAsDialog(nullptr, dm(), kJob, u"C:\\Data\\Plan.txt", resources_), 2);
  EXPECT_EQ(winlayer::ui::TakeRecord().lines, std::vector<std::string>{});  // nothing shown
  EXPECT_EQ(JobText(kSaveAsTextFilename), u"Plan txt.pdf");
  EXPECT_EQ(JobText(kSaveAsTextOutputPath), u"C:\\Out");

  // A remembered choice that cannot name a file asks after all.
  REG_DeleteSaveAsJobOptions(dm(), kJob);
  const std::u16string title(10000, u'T');
  EXPECT_EQ(Show(Script().Type(ids::kFileNameCombo, u"short").Click(ids::kOk), title.c_str()), 2);
  EXPECT_FALSE(winlayer::ui::TakeRecord().failed);
  EXPECT_EQ(JobText(kSaveAsTextFilename), u"short.pdf");
}

TEST_F(SaveAsDialogTest, WithoutResourcesNothingIsShown) {
  EXPECT_EQ(ShowSaveAsDialog(nullptr, dm(), kJob, u"title", nullptr), -1);
  EXPECT_EQ(JobInt(kSaveAsIntCancelWasPressed), std::nullopt);
}

TEST_F(SaveAsDialogTest, Pictures) {
  g_pictureFolder = winlayer::testing::ProgramFolder() + "/pictures";
  std::filesystem::create_directories(g_pictureFolder);
  for (const char* f : {"saveas_dialog.png", "file_exists_prompt.png"}) std::filesystem::remove(g_pictureFolder + "/" + f);
  HHOOK hook = SetWindowsHookExW(WH_CBT, &PictureHook, nullptr, 0);
  ASSERT_NE(hook, nullptr);
  std::ofstream(winlayer::HostPath(u"C:\\Out\\Old.pdf")) << "earlier";
  Show(Script().Type(ids::kFileNameCombo, u"Old").Click(ids::kOk).Answer(IDCANCEL).Close());
  UnhookWindowsHookEx(hook);
  g_pictureFolder.clear();
  EXPECT_FALSE(winlayer::ui::TakeRecord().failed);
  for (const char* f : {"saveas_dialog.png", "file_exists_prompt.png"})
    EXPECT_GT(std::filesystem::file_size(winlayer::testing::ProgramFolder() + "/pictures/" + f), 0u) << f;
}

}  // namespace
