// The Open and Save As dialogs driven by scripts: a hook with a child template hears the
// CDN_* notifications in order and may refuse CDN_FILEOK; the frame can be subclassed; the
// caller's buffers get a whole name or FNERR_BUFFERTOOSMALL with the size needed.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include <win/commdlg.h>
#include <win/uidriver.h>
#include <win/layer.h>
#include <win/windows.h>

#include <winlayer/state_root_test.h>

namespace {

using winlayer::ui::Script;

constexpr int kViewCheck = 500;
constexpr int kOptions = 3456;
constexpr char16_t kFilter[] = u"PDF files (*.pdf)\0*.pdf\0TIFF images (*.tif)\0*.tif\0";

struct HookLog {
  std::vector<std::string> events;
  OPENFILENAMEW* seen = nullptr;  // lParam of WM_INITDIALOG
  HWND frame = nullptr;
  int refuseFileOk = 0;  // CDN_FILEOK to refuse before accepting
  bool subclass = false;
  WNDPROC frameProc = nullptr;
  int options = 0;
  LRESULT smallPath = 0;
  std::u16string path;
  bool frameControls = false;
  bool typeLabelHidden = false;  // at CDN_FILEOK, after CDM_HIDECONTROL at CDN_INITDONE
  std::u16string okText;         // at CDN_FILEOK, after CDM_SETCONTROLTEXT at CDN_INITDONE
};

HookLog* g_log = nullptr;

LRESULT CALLBACK FrameSubclass(HWND frame, UINT msg, WPARAM wParam, LPARAM lParam) {
  if (msg == WM_COMMAND && LOWORD(wParam) == kOptions) {
    ++g_log->options;
    return 0;
  }
  return CallWindowProcW(g_log->frameProc, frame, msg, wParam, lParam);
}

UINT_PTR CALLBACK Hook(HWND dlg, UINT msg, WPARAM, LPARAM lParam) {
  HookLog& log = *g_log;
  if (msg == WM_INITDIALOG) {
    log.seen = reinterpret_cast<OPENFILENAMEW*>(lParam);
    log.frame = GetParent(dlg);
    log.frameControls = true;
    for (int id : {cmb13, cmb1, lst1, IDOK, IDCANCEL}) log.frameControls &= GetDlgItem(log.frame, id) != nullptr;
    log.events.push_back("init");
    if (log.subclass) {
      log.frameProc = reinterpret_cast<WNDPROC>(
          SetWindowLongPtrW(log.frame, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(FrameSubclass)));
      HWND cancel = GetDlgItem(log.frame, IDCANCEL);
      SetWindowTextW(cancel, u"Options");
      SetWindowLongPtrW(cancel, GWLP_ID, kOptions);
    }
    return TRUE;
  }
  if (msg != WM_NOTIFY) return FALSE;
  auto* n = reinterpret_cast<OFNOTIFYW*>(lParam);
  switch (n->hdr.code) {
    case CDN_INITDONE:
      log.events.push_back("initdone");
      SendMessageW(log.frame, CDM_SETCONTROLTEXT, IDOK, reinterpret_cast<LPARAM>(u"Print"));
      SendMessageW(log.frame, CDM_HIDECONTROL, stc2, 0);
      break;
    case CDN_TYPECHANGE:
      log.events.push_back("type " + std::to_string(n->lpOFN->nFilterIndex));
      break;
    case CDN_FILEOK: {
      log.events.push_back("fileok " + winlayer::ToUtf8(n->lpOFN->lpstrFile));
      WCHAR ok[16] = {};
      GetDlgItemTextW(log.frame, IDOK, ok, 16);
      log.okText = ok;
      log.typeLabelHidden = !IsWindowVisible(GetDlgItem(log.frame, stc2));
      WCHAR tiny[4] = {u'x', u'x', u'x', u'x'};
      log.smallPath = SendMessageW(log.frame, CDM_GETFILEPATH, 4, reinterpret_cast<LPARAM>(tiny));
      if (tiny[0] != u'x') log.smallPath = -1;  // a buffer too small is left alone
      WCHAR full[MAX_PATH];
      if (SendMessageW(log.frame, CDM_GETFILEPATH, MAX_PATH, reinterpret_cast<LPARAM>(full)) > 0) log.path = full;
      if (log.refuseFileOk > 0) {
        --log.refuseFileOk;
        SetWindowLongPtrW(dlg, DWLP_MSGRESULT, 1);
        return TRUE;
      }
      break;
    }
  }
  return FALSE;
}

class FileDialogTest : public winlayer::testing::StateRootTest {
 protected:
  void SetUp() override {
    StateRootTest::SetUp();
    ASSERT_TRUE(CreateDirectoryW(u"C:\\out", nullptr) || GetLastError() == ERROR_ALREADY_EXISTS);
    g_log = &log_;
    ofn_.lStructSize = sizeof ofn_;
    ofn_.hInstance = GetModuleHandleW(nullptr);
    ofn_.lpstrFilter = kFilter;
    ofn_.nFilterIndex = 1;
    ofn_.lpstrFile = file_;
    ofn_.nMaxFile = MAX_PATH;
    ofn_.lpstrInitialDir = u"C:\\out";
    ofn_.lpstrDefExt = u"pdf";
    ofn_.lpfnHook = Hook;
    ofn_.lpTemplateName = u"SAVECHILD";
    ofn_.Flags = OFN_EXPLORER | OFN_ENABLEHOOK | OFN_ENABLETEMPLATE | OFN_OVERWRITEPROMPT | OFN_PATHMUSTEXIST;
  }
  void TearDown() override {
    winlayer::ui::Stop();
    g_log = nullptr;
    StateRootTest::TearDown();
  }
  static void Touch(const char16_t* path) {
    HANDLE h = CreateFileW(path, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    CloseHandle(h);
  }

  HookLog log_;
  WCHAR file_[MAX_PATH] = u"draft";
  OPENFILENAMEW ofn_{};
};

TEST_F(FileDialogTest, SaveAsWithHookAndChildTemplateTakesATypeChangeARefusalAndThenTheName) {
  log_.refuseFileOk = 1;
  winlayer::ui::Run(Script()
                        .Expect(u"GetSaveFileName")
                        .Choose(cmb1, u"TIFF images (*.tif)")
                        .Check(kViewCheck)
                        .Type(cmb13, u"report")
                        .Click(IDOK)
                        .Type(cmb13, u"final")
                        .Click(IDOK));
  ASSERT_TRUE(GetSaveFileNameW(&ofn_));
  EXPECT_EQ(CommDlgExtendedError(), 0u);
  EXPECT_EQ(std::u16string(file_), u"C:\\out\\final.pdf");
  EXPECT_EQ(ofn_.nFileOffset, 7);
  EXPECT_EQ(ofn_.nFileExtension, 13);
  EXPECT_EQ(ofn_.nFilterIndex, 2u);
  EXPECT_EQ(log_.seen, &ofn_);
  EXPECT_TRUE(log_.frameControls);
  EXPECT_EQ(log_.events, (std::vector<std::string>{"init", "initdone", "type 2", "fileok C:\\out\\report.pdf",
                                                    "fileok C:\\out\\final.pdf"}));
  EXPECT_EQ(log_.smallPath, 13);  // "C:\out\final" and its terminator, as typed
  EXPECT_EQ(log_.path, u"C:\\out\\final");
  EXPECT_EQ(log_.okText, u"Print");
  EXPECT_TRUE(log_.typeLabelHidden);
  auto record = winlayer::ui::TakeRecord();
  EXPECT_FALSE(record.failed);
  std::vector<std::string> got;
  for (auto& line : record.lines)
    // Focus moves and keystrokes are not the point here.
    if (line.find("FOCUS") == std::string::npos && line.find("CBN_EDIT") == std::string::npos) got.push_back(line);
  EXPECT_EQ(got, (std::vector<std::string>{
                     "dialog GetSaveFileName \"Save As\"",
                     "notify 0 CDN_INITDONE",
                     "notify 0 CDN_FOLDERCHANGE",
                     "step choose 1136 \"TIFF images (*.tif)\"",
                     "notify 1136 CBN_SELENDOK",
                     "notify 1136 CBN_SELCHANGE",
                     "notify 0 CDN_TYPECHANGE",
                     "step check 500",
                     "notify 500 BN_CLICKED",
                     "step type 1148 \"report\"",
                     "step click 1",
                     "notify 1 BN_CLICKED",
                     "notify 0 CDN_FILEOK",
                     "refused CDN_FILEOK",
                     "step type 1148 \"final\"",
                     "step click 1",
                     "notify 1 BN_CLICKED",
                     "notify 0 CDN_FILEOK",
                     "end GetSaveFileName 1",
                 }));
}

TEST_F(FileDialogTest, ASubclassedFrameHandlesItsRenamedButtonAndClosingCancels) {
  log_.subclass = true;
  winlayer::ui::Run(Script().Click(kOptions).Close());
  EXPECT_FALSE(GetSaveFileNameW(&ofn_));
  EXPECT_EQ(CommDlgExtendedError(), 0u);
  EXPECT_EQ(log_.options, 1);
  EXPECT_EQ(std::u16string(file_), u"draft");
  EXPECT_FALSE(winlayer::ui::TakeRecord().failed);
}

// Where the dialog opens: the folder of the caller's file name, else the initial folder given;
// with neither, the current folder when it holds a file of the chosen type. A given folder that
// does not exist, or a current folder without such a file, gives the user's documents on the
// layer's drive (made when missing), never the host folder the program was started in.
TEST_F(FileDialogTest, TheDialogOpensInAFolderOfTheUsersWhenTheGivenOneIsMissing) {
  ofn_.Flags &= ~(OFN_ENABLEHOOK | OFN_ENABLETEMPLATE);
  WCHAR documents[MAX_PATH] = {};
  ASSERT_EQ(SHGetFolderPathW(nullptr, CSIDL_PERSONAL, nullptr, SHGFP_TYPE_CURRENT, documents), S_OK);
  const std::u16string inDocuments = std::u16string(documents) + u"\\draft.pdf";
  ASSERT_TRUE(CreateDirectoryW(u"C:\\held", nullptr));
  Touch(u"C:\\held\\old.pdf");
  ASSERT_TRUE(CreateDirectoryW(u"C:\\bare", nullptr));
  const struct {
    const char16_t* current;
    const char16_t* initialDir;
    const char16_t* file;
    std::u16string chosen;
  } cases[] = {
      {nullptr, u"C:\\out", u"draft", u"C:\\out\\draft.pdf"},
      {nullptr, u"C:\\out", u"C:\\held\\draft", u"C:\\held\\draft.pdf"},
      {nullptr, u"C:\\gone", u"draft", inDocuments},
      {nullptr, u"C:\\out", u"C:\\gone\\draft", inDocuments},
      {u"C:\\held", nullptr, u"draft", u"C:\\held\\draft.pdf"},
      {u"C:\\bare", nullptr, u"draft", inDocuments},
      {u"C:\\held", u"C:\\gone", u"draft", inDocuments},
  };
  WCHAR started[MAX_PATH] = {};
  ASSERT_GT(GetCurrentDirectoryW(MAX_PATH, started), 0u);
  for (const auto& c : cases) {
    SCOPED_TRACE(winlayer::ToUtf8(c.file) + " in " + winlayer::ToUtf8(c.initialDir ? c.initialDir : u"(none)"));
    if (c.current) ASSERT_TRUE(SetCurrentDirectoryW(c.current));
    ofn_.lpstrInitialDir = c.initialDir;
    std::fill(std::begin(file_), std::end(file_), WCHAR{0});
    std::copy_n(c.file, std::char_traits<char16_t>::length(c.file), file_);
    winlayer::ui::Run(Script().Click(IDOK));
    ASSERT_TRUE(GetSaveFileNameW(&ofn_));
    EXPECT_EQ(std::u16string(file_), c.chosen);
    EXPECT_FALSE(winlayer::ui::TakeRecord().failed);
  }
  SetCurrentDirectoryW(started);
}

TEST_F(FileDialogTest, AnExistingFileIsReplacedOnlyWhenTheUserSaysSo) {
  Touch(u"C:\\out\\old.pdf");
  ofn_.Flags &= ~(OFN_ENABLEHOOK | OFN_ENABLETEMPLATE);
  winlayer::ui::Run(Script().Type(cmb13, u"old").Click(IDOK).Answer(IDNO).Click(IDOK).Answer(IDYES));
  ASSERT_TRUE(GetSaveFileNameW(&ofn_));
  EXPECT_EQ(std::u16string(file_), u"C:\\out\\old.pdf");
  auto record = winlayer::ui::TakeRecord();
  EXPECT_FALSE(record.failed);
  EXPECT_EQ(std::count(record.lines.begin(), record.lines.end(),
                       "messagebox \"Save As\" \"old.pdf already exists.\\nDo you want to replace it?\""),
            2);
}

TEST_F(FileDialogTest, OpenPicksAFolderAndRefusesAMissingFile) {
  ASSERT_TRUE(CreateDirectoryW(u"C:\\out\\in", nullptr));
  Touch(u"C:\\out\\in\\a.pdf");
  ofn_.Flags = OFN_EXPLORER | OFN_FILEMUSTEXIST | OFN_HIDEREADONLY;
  ofn_.lpstrInitialDir = u"C:\\";
  file_[0] = 0;
  winlayer::ui::Run(Script()
                        .Expect(u"GetOpenFileName")
                        .Pick(u"C:\\out\\in")
                        .Type(cmb13, u"b.pdf")
                        .Click(IDOK)
                        .Answer(IDOK)
                        .Choose(lst1, u"a.pdf")
                        .Click(IDOK));
  ASSERT_TRUE(GetOpenFileNameW(&ofn_));
  EXPECT_EQ(std::u16string(file_), u"C:\\out\\in\\a.pdf");
  auto record = winlayer::ui::TakeRecord();
  EXPECT_FALSE(record.failed);
  EXPECT_NE(std::find(record.lines.begin(), record.lines.end(),
                      "messagebox \"Open\" \"b.pdf\\nFile not found.\\nCheck the file name and try again.\""),
            record.lines.end());
}

// A name that does not fit the caller's buffers is never cut: the call fails with
// FNERR_BUFFERTOOSMALL and the size needed in the buffer's first character.
TEST_F(FileDialogTest, ANameThatDoesNotFitGivesBufferTooSmallWithTheSizeNeeded) {
  const std::u16string chosen = u"C:\\out\\name.pdf";  // 15 characters and a terminator
  struct Case {
    const char* what;
    DWORD maxFile;
    DWORD maxTitle;  // 0: no title buffer
    bool ok;
    bool unterminated = false;  // the proposed name fills the buffer without a terminator
  } cases[] = {
      {"exact fit", 16, 0, true},
      {"one short", 15, 0, false},
      {"one character", 1, 0, false},
      {"title fits exactly", 16, 9, true},
      {"title one short", 16, 8, false},
      {"unterminated proposal", 16, 0, true, true},
  };
  for (const auto& c : cases) {
    std::vector<WCHAR> buffer(c.maxFile + 1, u'#');  // the last one guards the end
    std::vector<WCHAR> title(c.maxTitle + 1, u'#');
    if (!c.unterminated) buffer[0] = 0;
    OPENFILENAMEW ofn{};
    ofn.lStructSize = sizeof ofn;
    ofn.lpstrFile = buffer.data();
    ofn.nMaxFile = c.maxFile;
    ofn.lpstrFileTitle = c.maxTitle ? title.data() : nullptr;
    ofn.nMaxFileTitle = c.maxTitle;
    ofn.lpstrInitialDir = u"C:\\out";
    ofn.lpstrDefExt = u"pdf";
    ofn.Flags = OFN_EXPLORER;
    winlayer::ui::Run(Script().Type(cmb13, u"name").Click(IDOK));
    SetLastError(0xdeadbeef);
    EXPECT_EQ(GetSaveFileNameW(&ofn), c.ok ? TRUE : FALSE) << c.what;
    EXPECT_EQ(buffer.back(), u'#') << c.what;
    EXPECT_EQ(title.back(), u'#') << c.what;
    if (c.ok) {
      EXPECT_EQ(CommDlgExtendedError(), 0u) << c.what;
      EXPECT_EQ(std::u16string(buffer.data()), chosen) << c.what;
      if (c.maxTitle) { EXPECT_EQ(std::u16string(title.data()), u"name.pdf") << c.what; }
    } else {
      EXPECT_EQ(CommDlgExtendedError(), FNERR_BUFFERTOOSMALL) << c.what;
      if (c.maxFile < chosen.size() + 1) {
        EXPECT_EQ(buffer[0], chosen.size() + 1) << c.what;
      } else {
        EXPECT_EQ(buffer[0], 0) << c.what;  // the name is not handed over without its title
        EXPECT_EQ(title[0], 9) << c.what;
      }
    }
  }
}

TEST_F(FileDialogTest, BadRecordsFailWithTheirExtendedError) {
  struct Case {
    const char* what;
    void (*spoil)(OPENFILENAMEW&);
    DWORD error;
  } cases[] = {
      {"unknown size", [](OPENFILENAMEW& o) { o.lStructSize = 12; }, CDERR_STRUCTSIZE},
      {"no file buffer", [](OPENFILENAMEW& o) { o.lpstrFile = nullptr; }, CDERR_INITIALIZATION},
      {"hook flag without hook", [](OPENFILENAMEW& o) { o.lpfnHook = nullptr; }, CDERR_NOHOOK},
      {"template not there", [](OPENFILENAMEW& o) { o.lpTemplateName = u"NOSUCH"; }, CDERR_FINDRESFAILURE},
      {"template without module", [](OPENFILENAMEW& o) { o.hInstance = nullptr; }, CDERR_NOHINSTANCE},
  };
  winlayer::ui::Run(Script());
  for (const auto& c : cases) {
    OPENFILENAMEW ofn = ofn_;
    c.spoil(ofn);
    EXPECT_FALSE(GetSaveFileNameW(&ofn)) << c.what;
    EXPECT_EQ(CommDlgExtendedError(), c.error) << c.what;
  }
  EXPECT_TRUE(winlayer::ui::TakeRecord().lines.empty());
  EXPECT_FALSE(GetOpenFileNameW(nullptr));
  EXPECT_EQ(CommDlgExtendedError(), CDERR_INITIALIZATION);
}

}  // namespace
