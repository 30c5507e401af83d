// Checks of what users type and of the outside viewer: output folders and files with the
// warning each refusal shows, numbers read from dialog controls, and the viewer's file version.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include <drvui/message_boxes.h>
#include <drvui/utilities.h>
#include <settings/devmode.h>
#include <win/layer.h>
#include <win/uidriver.h>
#include <win/windows.h>
#include <winlayer/state_root_test.h>

namespace {

namespace fs = std::filesystem;
using winlayer::ui::Script;

// The library's string ids of the reasons.
constexpr UINT IDS_CREATE_FOLDER = 88;
constexpr UINT IDS_NO_WRITE_PERMISSION = 198;
constexpr UINT IDS_PATH_INVALID = 226;
constexpr UINT IDS_PATH_TOO_LONG = 228;
constexpr UINT IDS_PATH_MACRO_NOT_EXPANDED = 229;
constexpr UINT IDS_PATH_VARIABLE_NOT_SET = 230;
constexpr UINT IDS_FOLDER_NOT_CREATED = 445;
constexpr UINT IDS_FILE_READ_ONLY = 455;
constexpr UINT IDS_FILE_NEEDS_FOLDER_AND_EXTENSION = 457;

// kCaption is the caption id of every box below, so each expected box starts with this string.
constexpr UINT kText = IDS_PATH_INVALID;  // any text of the library serves as the caller's
constexpr UINT kCaption = IDS_CREATE_FOLDER;

// A text as the UI record quotes it.
std::string Quoted(const std::string& text) {
  // Puts a backslash before each double quote and backslash and writes each line feed as
  // backslash-n, while other characters, carriage returns included, pass unchanged; so a carriage
  // return and line feed come out as a raw carriage return followed by backslash-n.
  std::string out;
  for (char c : text) {
    if (c == '"' || c == '\\') out += '\\';
    if (c == '\n') {
      out += "\\n";
      continue;
    }
    out += c;
  }
  return out;
}

class ChecksTest : public winlayer::testing::StateRootTest {
 protected:
  void SetUp() override {
    StateRootTest::SetUp();
    // Loaded as a data file, so only its resources are used: String reads its texts, and the same
    // handle is what the checks under test load their texts from.
    resources_ = LoadLibraryExW(u"Uipack.dll", nullptr, LOAD_LIBRARY_AS_DATAFILE);
    ASSERT_NE(resources_, nullptr);
    record_ = std::make_unique<QuorvaneDEVMODE>();
    const std::u16string name = u"Checks PDF";
    // Gives the record a device name; record_ is passed to the checks below, and without a record
    // no box appears at all.
    std::copy(name.begin(), name.end(), record_->dmPublic.dmDeviceName);
    // Every test starts with C:\Out present: the folder cases treat it as existing and writable,
    // and the file, library and centring tests write into it.
    fs::create_directories(winlayer::HostPath(u"C:\\Out"));
  }
  void TearDown() override {
    // Stops any script still running and takes the record once more, dropping whatever is left,
    // before the library goes.
    winlayer::ui::Stop();
    winlayer::ui::TakeRecord();
    if (resources_) FreeLibrary(resources_);
    StateRootTest::TearDown();
  }
  std::string String(UINT id) {
    WCHAR text[kMessageTextChars] = {};
    // LoadStringW returns 0 when the id has no string in the library, so a wrong id fails here
    // with the id named; the text comes back quoted as the record shows it.
    EXPECT_GT(LoadStringW(resources_, id, text, kMessageTextChars), 0) << id;
    return Quoted(winlayer::ToUtf8(text));
  }
  // The box a refusal shows: the caller's text, two line breaks, the reason.
  std::string Warning(UINT reason) {
    // The caller's text and the reason are joined by two carriage-return and line-feed pairs;
    // Quoted leaves each carriage return raw and writes each line feed as backslash-n, hence this
    // separator.
    return "messagebox \"" + String(kCaption) + "\" \"" + String(kText) + "\r\\n\r\\n" + String(reason) + "\"";
  }
  std::vector<std::string> Boxes() {
    std::vector<std::string> boxes;
    // The record is taken anew on each call, so one call per case gives only that case's boxes;
    // lines that are no message boxes are dropped.
    for (auto& line : winlayer::ui::TakeRecord().lines)
      if (line.rfind("messagebox ", 0) == 0) boxes.push_back(line);
    return boxes;
  }

  HMODULE resources_ = nullptr;
  std::unique_ptr<QuorvaneDEVMODE> record_;
};

TEST_F(ChecksTest, OutputFoldersAndTheirWarnings) {
  // A folder whose test file cannot be named within MAX_PATH, though the folder itself fits.
  std::u16string deep = u"C:\\Out";
  while (deep.size() < 240) deep += u"\\" + std::u16string(40, u'd');
  // The loop above grows the path from 6 characters by 41 a step, through 47, 88, 129, 170 and
  // 211, and stops at 252, only seven short of the 259 that MAX_PATH leaves beside the terminator.
  fs::create_directories(winlayer::HostPath(deep));
  fs::create_directories(winlayer::HostPath(u"C:\\Blocked"));
  // C:\Blocked\file is a plain file, so no folder can be made below it and it does not count as an
  // existing folder.
  std::ofstream(winlayer::HostPath(u"C:\\Blocked\\file")) << "a file, not a folder";
  // Passing null deletes the variable, so <<QV_NOT_SET>> has nothing to expand to.
  SetEnvironmentVariableW(u"QV_NOT_SET", nullptr);

  const struct {
    const char* what;
    std::u16string path;
    int answer;  // 0: no question
    BOOL result;
    std::vector<UINT> reasons;  // the warnings shown, in order; 0 for the creation question
    const char16_t* made;       // a folder that must exist afterwards
  } cases[] = {
      {"existing and writable", u"C:\\Out", 0, TRUE, {}, nullptr},
      {"missing, made with its parents", u"C:\\New\\Sub", IDYES, TRUE, {0}, u"C:\\New\\Sub"},
      {"missing, not to be made", u"C:\\Declined", IDNO, FALSE, {0}, nullptr},
      {"cannot be made", u"C:\\Blocked\\file\\Sub", IDYES, FALSE, {0, IDS_FOLDER_NOT_CREATED}, nullptr},
      {"no test file can be made in it", deep, 0, FALSE, {IDS_NO_WRITE_PERMISSION}, nullptr},
      {"relative", u"Out", 0, FALSE, {IDS_PATH_VARIABLE_NOT_SET}, nullptr},
      {"variable not set", u"C:\\<<QV_NOT_SET>>", 0, FALSE, {IDS_PATH_TOO_LONG}, nullptr},
      {"unclosed macro", u"C:\\<<QV_NOT_SET", 0, FALSE, {IDS_PATH_MACRO_NOT_EXPANDED}, nullptr},
      {"forbidden character", u"C:\\Out\\a|b", 0, FALSE, {IDS_PATH_MACRO_NOT_EXPANDED}, nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // A fresh script per case: a case with an answer queues it for the creation question, the
    // others run an empty script.
    Script script;
    if (c.answer) script.Answer(c.answer);
    winlayer::ui::Run(script);
    EXPECT_EQ(ValidateOutputFolder(c.path.c_str(), record_.get(), nullptr, resources_, kText, kCaption), c.result);
    const auto boxes = Boxes();
    // ASSERT ends the case when the count differs, before reasons[i] is read with a box index that
    // could run past its end.
    ASSERT_EQ(boxes.size(), c.reasons.size());
    for (std::size_t i = 0; i < boxes.size(); ++i) {
      // Reason 0 is the question whether to create the folder, which has the same form as a
      // warning with IDS_CREATE_FOLDER as its reason. IDS_FOLDER_NOT_CREATED is expected alone
      // under the caption, without the caller's text.
      if (c.reasons[i] == 0)
        EXPECT_EQ(boxes[i], Warning(IDS_CREATE_FOLDER));
      else if (c.reasons[i] == IDS_FOLDER_NOT_CREATED)
        EXPECT_EQ(boxes[i], "messagebox \"" + String(kCaption) + "\" \"" + String(IDS_FOLDER_NOT_CREATED) + "\"")
            << "shown alone";
      else
        EXPECT_EQ(boxes[i], Warning(c.reasons[i]));
    }
    if (c.made) { EXPECT_TRUE(fs::is_directory(winlayer::HostPath(c.made))); }
  }
  // The declined folder must not exist, and the test file that the write check makes must be gone
  // again: below C:\Out only folders, the deep ones included, may remain.
  EXPECT_FALSE(fs::exists(winlayer::HostPath(u"C:\\Declined")));
  for (const auto& entry : fs::recursive_directory_iterator(winlayer::HostPath(u"C:\\Out")))
    EXPECT_TRUE(entry.is_directory()) << "a test file was left: " << entry.path();

  // The helpers called directly: a file is no existing folder, and writing fails into a file, into
  // a missing folder and into the deep folder.
  EXPECT_TRUE(IsExistingFolder(u"C:\\Out"));
  EXPECT_TRUE(CanWriteToFolder(u"C:\\Out"));
  EXPECT_FALSE(IsExistingFolder(u"C:\\Blocked\\file"));
  EXPECT_FALSE(CanWriteToFolder(u"C:\\Blocked\\file"));
  EXPECT_FALSE(CanWriteToFolder(u"C:\\Missing"));
  EXPECT_FALSE(CanWriteToFolder(deep.c_str()));
  EXPECT_FALSE(IsExistingFolder(nullptr));
}

TEST_F(ChecksTest, OutputFilesAndTheirWarnings) {
  std::ofstream(winlayer::HostPath(u"C:\\Out\\locked.pdf")) << "x";
  std::ofstream(winlayer::HostPath(u"C:\\Out\\kept.pdf")) << "x";
  // Only locked.pdf is read-only; kept.pdf stays writable, so an existing file alone is no reason
  // to refuse.
  ASSERT_TRUE(SetFileAttributesW(u"C:\\Out\\locked.pdf", FILE_ATTRIBUTE_READONLY));
  const struct {
    const char* what;
    const char16_t* path;
    BOOL result;
    UINT reason;  // 0: nothing shown
  } cases[] = {
      {"in a writable folder", u"C:\\Out\\report.pdf", TRUE, 0},
      {"an existing writable file", u"C:\\Out\\kept.pdf", TRUE, 0},
      {"in a drive's root", u"C:\\report.pdf", TRUE, 0},
      {"without an extension", u"C:\\Out\\report", FALSE, IDS_FILE_NEEDS_FOLDER_AND_EXTENSION},
      {"a dot only in the folder", u"C:\\Out.d\\report", FALSE, IDS_FILE_NEEDS_FOLDER_AND_EXTENSION},
      {"read-only", u"C:\\Out\\locked.pdf", FALSE, IDS_FILE_READ_ONLY},
      {"relative", u"report.pdf", FALSE, IDS_PATH_VARIABLE_NOT_SET},
      {"variable not set", u"C:\\Out\\<<QV_NOT_SET>>.pdf", FALSE, IDS_PATH_TOO_LONG},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    winlayer::ui::Run(Script());
    // The extension must be in the file's own name: C:\Out.d\report has its only dot in the folder
    // and is refused, while a file directly in a drive's root is accepted.
    EXPECT_EQ(ValidateOutputFile(c.path, record_.get(), nullptr, resources_, kText, kCaption), c.result);
    const auto boxes = Boxes();
    // A refused file shows exactly one box, the caller's text with the reason; an accepted one
    // shows none.
    if (c.reason == 0) {
      EXPECT_TRUE(boxes.empty());
    } else {
      ASSERT_EQ(boxes.size(), 1u);
      EXPECT_EQ(boxes[0], Warning(c.reason));
    }
  }
}

TEST_F(ChecksTest, NumbersReadFromAControl) {
  // A hidden popup serves as the dialog, with an edit control as its child; a child's id is passed
  // through the menu parameter.
  HWND dialog = CreateWindowExW(0, u"STATIC", u"", WS_POPUP, 0, 0, 100, 100, nullptr, nullptr, nullptr, nullptr);
  ASSERT_NE(dialog, nullptr);
  constexpr int kEdit = 1001;
  ASSERT_NE(CreateWindowExW(0, u"EDIT", u"", WS_CHILD, 0, 0, 50, 20, dialog,
                            reinterpret_cast<HMENU>(static_cast<INT_PTR>(kEdit)), nullptr, nullptr),
            nullptr);
  // Empty text reads as 0, leading spaces are skipped and reading stops at the first non-digit
  // after the number, so 7a gives 7 while a7 and a lone minus fail. The int range holds:
  // 2147483647 and -2147483648 pass, one beyond fails. -2147483647 - 1 is written because
  // 2147483648 alone does not fit an int.
  const struct {
    const char16_t* text;
    BOOL ok;
    int value;
  } cases[] = {
      {u"", TRUE, 0},           {u"-7", TRUE, -7},       {u"7a", TRUE, 7},
      {u"a7", FALSE, 0},        {u"  42", TRUE, 42},     {u"-", FALSE, 0},
      {u"--7", TRUE, 7},        {u"2147483647", TRUE, 2147483647},
      {u"-2147483648", TRUE, -2147483647 - 1},      {u"2147483648", FALSE, 0},
      {u"99999999999999999999", FALSE, 0},
  };
  for (const auto& c : cases) {
    ASSERT_TRUE(SetDlgItemTextW(dialog, kEdit, c.text));
    // Preset to 12345 so the table shows each call writes: a failing read leaves 0, not the old
    // value.
    int value = 12345;
    EXPECT_EQ(GetDlgItemNumber(dialog, kEdit, &value), c.ok) << winlayer::ToUtf8(c.text);
    EXPECT_EQ(value, c.value) << winlayer::ToUtf8(c.text);
  }
  EXPECT_FALSE(GetDlgItemNumber(dialog, kEdit, nullptr));
  DestroyWindow(dialog);
}

// The viewer is registered under App Paths; stand-ins of three file versions, and files
// without version information.
TEST_F(ChecksTest, TheViewersFileVersion) {
  // Writes the path as the default value of the viewer's App Paths key; the size is in bytes with
  // the terminator, so C:\viewer.txt, 13 characters, takes 28.
  auto registerViewer = [](const std::u16string& path) {
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE,
                              u"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\App Paths\\Leafscope.exe", 0, nullptr,
                              0, KEY_ALL_ACCESS, nullptr, &key, nullptr),
              ERROR_SUCCESS);
    ASSERT_EQ(RegSetValueExW(key, nullptr, 0, REG_SZ, reinterpret_cast<const BYTE*>(path.c_str()),
                             static_cast<DWORD>((path.size() + 1) * sizeof(WCHAR))),
              ERROR_SUCCESS);
    RegCloseKey(key);
  };
  auto viewer = [](const char* version) {
    return winlayer::PathFromHost(std::string(QV_LEAFSCOPE_DIR) + "/libleafscope_" + version + ".so");
  };
  EXPECT_FALSE(IsLeafscopeVersionSupported()) << "not registered";
  std::ofstream(winlayer::HostPath(u"C:\\viewer.txt")) << "no version here";
  const struct {
    std::u16string path;
    BOOL supported;
  } cases[] = {
      {viewer("13_9_7_1997"), FALSE},
      {viewer("13_9_7_1998"), TRUE},
      {viewer("13_10_0_0"), TRUE},
      {u"C:\\missing.exe", TRUE},
      {u"C:\\viewer.txt", TRUE},  // no version information
  };
  // Each case overwrites the same default value, so after the loop C:\viewer.txt is registered,
  // which the size probe below reads.
  for (const auto& c : cases) {
    registerViewer(c.path);
    EXPECT_EQ(IsLeafscopeVersionSupported(), c.supported) << winlayer::ToUtf8(c.path);
  }
  EXPECT_FALSE(CheckFileVersion(u"", 1, 0, 0, 0));
  EXPECT_FALSE(CheckFileVersion(nullptr, 1, 0, 0, 0));
  // The minimum is inclusive: 13.9.7.1998 fails against 13.9.7.1999 and passes against itself.
  EXPECT_FALSE(CheckFileVersion(viewer("13_9_7_1998").c_str(), 13, 9, 7, 1999));
  EXPECT_TRUE(CheckFileVersion(viewer("13_9_7_1998").c_str(), 13, 9, 7, 1998));

  // The path's size probe, in bytes with the terminator.
  const std::u16string path = u"C:\\viewer.txt";
  // Four bytes cannot hold the 28 that C:\viewer.txt needs, so the first call fails and writes the
  // needed size back; the second, given 28 with a 128-byte buffer, reads the path.
  DWORD size = 4;
  WCHAR buffer[64] = {};
  EXPECT_FALSE(ReadLeafscopeAppPath(buffer, &size));
  EXPECT_EQ(size, (path.size() + 1) * sizeof(WCHAR));
  EXPECT_TRUE(ReadLeafscopeAppPath(buffer, &size));
  EXPECT_EQ(std::u16string(buffer), path);
}

}  // namespace

namespace {

TEST_F(ChecksTest, RecordMessageBoxesNeedTheLibraryAndBothStrings) {
  winlayer::ui::Run(Script().Answer(IDNO));
  // With IDNO queued, the box shows caption and text alone, and its answer is returned.
  EXPECT_EQ(ShowDevModeMessageBox(record_.get(), nullptr, kText, kCaption, MB_YESNO), IDNO);
  const auto boxes = Boxes();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0], "messagebox \"" + String(kCaption) + "\" \"" + String(kText) + "\"");

  winlayer::ui::Run(Script());
  // Each of these fails with 0 and shows no box: a caption id the library lacks, no record, and a
  // printer that is not installed.
  EXPECT_EQ(ShowDevModeMessageBox(record_.get(), nullptr, kText, 65000, MB_OK), 0) << "no such caption";
  EXPECT_EQ(ShowDevModeMessageBox(nullptr, nullptr, kText, kCaption, MB_OK), 0);
  EXPECT_EQ(ShowPrinterMessageBox(u"No Such Printer", nullptr, kText, kCaption, MB_OK), 0);
  EXPECT_TRUE(Boxes().empty());
}

// A page's dialog is owned by the sheet, which an application's wider window owns in turn: the
// dialog goes over the sheet.
TEST_F(ChecksTest, ADialogIsCentredOverItsTopLevelOwnerNotThatOwnersOwner) {
  HWND application = CreateWindowExW(0, u"STATIC", u"", WS_POPUP, 0, 0, 1000, 700, nullptr, nullptr, nullptr, nullptr);
  // The sheet is owned by the wide application window, and the page is a child of the sheet.
  HWND sheet = CreateWindowExW(0, u"STATIC", u"", WS_POPUP, 500, 100, 400, 300, application, nullptr, nullptr, nullptr);
  HWND page = CreateWindowExW(0, u"STATIC", u"", WS_CHILD, 10, 30, 380, 260, sheet, nullptr, nullptr, nullptr);
  ASSERT_TRUE(application && sheet && page);
  // Both dialogs, the one owned by the sheet and the one made with the page as owner, are expected
  // over the sheet, the page's top-level window, and not over the application window that owns the
  // sheet.
  for (HWND owner : {sheet, page}) {
    HWND dialog = CreateWindowExW(0, u"STATIC", u"", WS_POPUP, 0, 0, 200, 100, owner, nullptr, nullptr, nullptr);
    ASSERT_NE(dialog, nullptr);
    EXPECT_TRUE(CenterDialog(dialog));
    RECT client{};
    GetClientRect(sheet, &client);
    POINT origin{0, 0};
    ClientToScreen(sheet, &origin);
    RECT r{};
    GetWindowRect(dialog, &r);
    // If the sheet's client is its whole 400 by 300 window at (500, 100), the left is 500 + (400 -
    // 200) / 2 = 600 and the top 100 + (300 - 100) * 2 / 5 = 180.
    EXPECT_EQ(r.left, origin.x + (client.right - 200) / 2) << (owner == page ? "owned by the page" : "by the sheet");
    EXPECT_EQ(r.top, origin.y + (client.bottom - 100) * 2 / 5);
    DestroyWindow(dialog);
  }
  DestroyWindow(page);
  DestroyWindow(sheet);
  DestroyWindow(application);
}

// The path a driver library is loaded from: the name as given, the driver folder, its "3" sub
// folder; else the fall-back as the system finds it, else the fall-back in the "3" sub folder.
TEST_F(ChecksTest, DriverLibrariesAreFoundBesideTheDriverOrInItsThreeFolder) {
  WCHAR dir[MAX_PATH] = {};
  DWORD needed = 0;
  // Level 1 gives the printer driver folder; the files below go beside it, into its 3 subfolder
  // and to a full path of their own.
  ASSERT_TRUE(GetPrinterDriverDirectoryW(nullptr, nullptr, 1, reinterpret_cast<LPBYTE>(dir), sizeof(dir), &needed));
  const std::u16string driver = dir;
  fs::create_directories(winlayer::HostPath(driver + u"\\3"));
  std::ofstream(winlayer::HostPath(driver + u"\\Beside.dll")) << "x";
  std::ofstream(winlayer::HostPath(driver + u"\\3\\Below.dll")) << "x";
  std::ofstream(winlayer::HostPath(u"C:\\Out\\Given.dll")) << "x";
  // From the table: an existing full path is kept; else the file name is looked for in the driver
  // folder, then in its 3 subfolder; else the fall-back is returned as given when the system finds
  // it, as Uipack.dll loaded in SetUp, else the fall-back's file name in the 3 subfolder, existing
  // or not.
  const struct {
    const char16_t* name;
    const char16_t* fallback;
    std::u16string expected;
  } cases[] = {
      {u"C:\\Out\\Given.dll", u"Uipack.dll", u"C:\\Out\\Given.dll"},
      {u"C:\\Nowhere\\Beside.dll", u"Uipack.dll", driver + u"\\Beside.dll"},
      {u"Below.dll", nullptr, driver + u"\\3\\Below.dll"},
      {u"Missing.dll", u"Uipack.dll", u"Uipack.dll"},
      {u"Missing.dll", u"C:\\Any\\NoSuchLibrary.dll", driver + u"\\3\\NoSuchLibrary.dll"},
  };
  for (const auto& c : cases) {
    WCHAR out[MAX_PATH] = {};
    EXPECT_TRUE(GetCorrectDllName(c.name, out, c.fallback)) << winlayer::ToUtf8(c.name);
    EXPECT_EQ(std::u16string(out), c.expected) << winlayer::ToUtf8(c.name);
  }
  WCHAR out[MAX_PATH] = {};
  // A null name, a null output, or a library found nowhere with no fall-back gives FALSE.
  EXPECT_FALSE(GetCorrectDllName(nullptr, out, u"Uipack.dll"));
  EXPECT_FALSE(GetCorrectDllName(u"Uipack.dll", nullptr, u"Uipack.dll"));
  EXPECT_FALSE(GetCorrectDllName(u"Missing.dll", out, nullptr));
}

TEST_F(ChecksTest, ADialogIsCentredOverItsOwnerAndKeptOnTheScreen) {
  const int screenWidth = GetSystemMetrics(SM_CXSCREEN), screenHeight = GetSystemMetrics(SM_CYSCREEN);
  // An owner hanging off the screen's left and bottom edges.
  HWND owner = CreateWindowExW(0, u"STATIC", u"", WS_POPUP, -300, screenHeight - 50, 400, 400, nullptr, nullptr,
                               nullptr, nullptr);
  // The owner starts 300 pixels left of the screen and 50 above its bottom, so centring over it
  // alone would put the dialog partly off screen.
  HWND dialog = CreateWindowExW(0, u"STATIC", u"", WS_POPUP, 10, 10, 200, 150, owner, nullptr, nullptr, nullptr);
  ASSERT_TRUE(owner && dialog);
  EXPECT_TRUE(CenterDialog(dialog));
  RECT r{};
  GetWindowRect(dialog, &r);
  // The dialog is pushed in against the left edge and up from the bottom so its whole 150-pixel
  // height shows.
  EXPECT_EQ(r.left, 0);
  EXPECT_EQ(r.top, screenHeight - 150);
  EXPECT_EQ(r.right - r.left, 200) << "the size stays";

  // Over an owner well inside the screen: centred, the top at two fifths of the free height.
  MoveWindow(owner, 100, 100, 600, 400, FALSE);
  // For a client filling the 600 by 400 window at (100, 100), the left is 100 + (600 - 200) / 2 =
  // 300 and the top 100 + (400 - 150) * 2 / 5 = 200.
  RECT client{};
  GetClientRect(owner, &client);
  POINT origin{0, 0};
  ClientToScreen(owner, &origin);
  CenterDialog(dialog);
  GetWindowRect(dialog, &r);
  EXPECT_EQ(r.left, origin.x + (client.right - 200) / 2);
  EXPECT_EQ(r.top, origin.y + (client.bottom - 150) * 2 / 5);
  EXPECT_LT(r.right, screenWidth);
  DestroyWindow(dialog);
  DestroyWindow(owner);
}

}  // namespace
