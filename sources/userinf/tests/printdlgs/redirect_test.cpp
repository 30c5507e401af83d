// The choice of redirect printers at print time and the redirect options of the Save As dialog:
// which printers are listed, what is returned or remembered, refused log paths, and pictures.
#include "fixture.h"

#include <drvui/print_dialogs.h>
#include <drvui/print_time.h>
#include <settings/registry_settings.h>

namespace printdlgs_test {
namespace {

using winlayer::ui::Script;

// Packs two 16-bit values the way MAKEWPARAM does, low word first, and the masks stop a negative
// low value from spilling into the high word. For example, Pair(kList, LBN_SELCHANGE) gives 1783 |
// (1 << 16) = 67319. Pair(500, 400) gives 500 | (400 << 16) = 26214900, which the size check
// passes on as the client width and height.
WPARAM Pair(int low, int high) { return static_cast<WPARAM>((low & 0xFFFF) | ((high & 0xFFFF) << 16)); }

// Control identifiers of the dialog templates in the resource library. Each must match its
// template, or the scripted steps and GetDlgItem lookups find no control.
constexpr int kList = 1783;
constexpr int kAvailable = 1226, kAdd = 1227, kChosen = 1228, kRemove = 1229;
constexpr int kLog = 1249, kLogPath = 1256, kScaleFit = 1309, kUseCopies = 1666, kCopies = 1667, kCollate = 1669;
constexpr int kAskUser = 1785;

// Installs four printers and makes "Laser Two" the user's default. The expected title shows that
// the record being printed through names "Dialogs PDF", so the printer lists hold at most the
// other three.
class PrinterChoiceTest : public DialogFixture {
 protected:
  void SetUp() override {
    DialogFixture::SetUp();
    InstallPrinters({u"Dialogs PDF", u"Laser Two", u"Inkjet One", u"Plotter"});
    // The default must be set so that the list's isDefault mark and the remembered default entry
    // have a known printer to point at.
    ASSERT_TRUE(SetDefaultPrinterW(u"Laser Two"));
  }
};

TEST_F(PrinterChoiceTest, ListsTheOtherPrintersAndReturnsTheChosenInListOrder) {
  // The stale entry shows what each path does with a filled vector. This direct use of the dialog
  // appends after it, while SelectRedirectPrinters, in the next test, empties it.
  std::vector<std::u16string> chosen = {u"stale entry"};
  SelectPrinterParams params;
  params.resources = resources_;
  params.devmode = record_.get();
  params.printers = &chosen;
  // The test owns this brush and deletes it only after DestroyWindow, so the dialog can paint with
  // it for its whole life.
  params.banner = CreateSolidBrush(RGB(217, 217, 217));
  // Modeless creation lets the test send messages itself. params is passed by address, so it must
  // outlive the window.
  HWND dialog = CreateDialogParamW(resources_, u"SELECTPRINTER", nullptr, SelectPrinterDlgProc,
                                   reinterpret_cast<LPARAM>(&params));
  ASSERT_NE(dialog, nullptr);
  WCHAR title[128] = {};
  GetWindowTextW(dialog, title, 128);
  EXPECT_EQ(std::u16string(title), u"Dialogs PDF - Redirect Printing");
  // The printer being printed to is never offered; the user's default is marked.
  const int rows = static_cast<int>(SendDlgItemMessageW(dialog, kList, LB_GETCOUNT, 0, 0));
  std::vector<std::pair<std::u16string, BOOL>> listed;
  for (int i = 0; i < rows; ++i) {
    const PrinterListItem* item = GetPrinterListItem(dialog, i);
    ASSERT_NE(item, nullptr);
    listed.emplace_back(item->name, item->isDefault);
    SIZE size{};
    EXPECT_TRUE(winlayer::ui::ImageSize(item->icon, size));
    EXPECT_EQ(size.cx, 48);
  }
  // The pairs are sorted before comparing, so the check covers which names appear and which one
  // carries the default mark, not their row order.
  std::sort(listed.begin(), listed.end());
  EXPECT_EQ(listed, (std::vector<std::pair<std::u16string, BOOL>>{
                        {u"Inkjet One", FALSE}, {u"Laser Two", TRUE}, {u"Plotter", FALSE}}));
  // Asking for the row one past the last gives no item rather than reading beyond the list.
  EXPECT_EQ(GetPrinterListItem(dialog, rows), nullptr);

  HWND ok = GetDlgItem(dialog, IDOK);
  // OK starts disabled; only the selection handler below enables it.
  EXPECT_FALSE(IsWindowEnabled(ok));
  HWND list = GetDlgItem(dialog, kList);
  // Chosen last row first: the result still follows the list.
  for (int row : {rows - 1, 0}) SendMessageW(list, LB_SETSEL, TRUE, row);
  // LB_SETSEL sent by a program raises no LBN_SELCHANGE, so the notification the dialog acts on is
  // sent by hand.
  SendMessageW(dialog, WM_COMMAND, Pair(kList, LBN_SELCHANGE), reinterpret_cast<LPARAM>(list));
  EXPECT_TRUE(IsWindowEnabled(ok));
  ASSERT_TRUE(winlayer::ui::SaveWindowAsPng(dialog, Wide(PicturePath("printer_choice.png"))));
  // With three rows, the rows were selected as row 2 and then row 0. The result still lists row 0
  // first and row 2 second, both after the entry already in the vector.
  SendMessageW(dialog, WM_COMMAND, Pair(IDOK, BN_CLICKED), reinterpret_cast<LPARAM>(ok));
  EXPECT_EQ(chosen, (std::vector<std::u16string>{u"stale entry", GetPrinterListItem(dialog, 0)->name,
                                                 GetPrinterListItem(dialog, rows - 1)->name}));

  // The window keeps its OK button at the corner and the list filling the rest.
  SendMessageW(dialog, WM_SIZE, SIZE_RESTORED, static_cast<LPARAM>(Pair(500, 400)));
  // For a 500 by 400 client area, the OK button's corner must land at (416, 368), which is 84 from
  // the right and 32 from the bottom. The list must measure 478 by 324, which is 22 narrower and
  // 76 shorter. Only WM_SIZE is sent, so the layout follows its lParam, not the real window size.
  RECT r{};
  GetWindowRect(ok, &r);
  POINT corner{r.left, r.top};
  ScreenToClient(dialog, &corner);
  EXPECT_EQ(corner.x, 500 - 84);
  EXPECT_EQ(corner.y, 400 - 32);
  GetWindowRect(list, &r);
  EXPECT_EQ(r.right - r.left, 500 - 22);
  EXPECT_EQ(r.bottom - r.top, 400 - 76);
  // The minimum track size is a fixed 300 by 200, whatever size the window has when asked.
  MINMAXINFO limits{};
  SendMessageW(dialog, WM_GETMINMAXINFO, 0, reinterpret_cast<LPARAM>(&limits));
  EXPECT_EQ(limits.ptMinTrackSize.x, 300);
  EXPECT_EQ(limits.ptMinTrackSize.y, 200);
  DestroyWindow(dialog);
  DeleteObject(params.banner);
}

TEST_F(PrinterChoiceTest, ClosingTheChoiceReturnsNothing) {
  std::vector<std::u16string> chosen = {u"stale entry"};
  // Without a vector to fill, the call refuses before anything is shown.
  EXPECT_FALSE(SelectRedirectPrinters(resources_, nullptr, record_.get(), nullptr));
  // Without a resource library the call also refuses, and it still empties the vector it was
  // given.
  EXPECT_FALSE(SelectRedirectPrinters(nullptr, nullptr, record_.get(), &chosen));
  EXPECT_TRUE(chosen.empty());
  chosen = {u"stale entry"};
  // The script only expects the dialog and has no further steps. When the steps run out, the
  // dialog is closed as if the user had dismissed it.
  Drive(Script().Expect(u"SELECTPRINTER"));  // runs out: the dialog is closed
  EXPECT_FALSE(SelectRedirectPrinters(resources_, nullptr, record_.get(), &chosen));
  // Confirms that the dialog was really shown before the call returned false.
  EXPECT_TRUE(Shows(Record(), "dialog SELECTPRINTER"));
  EXPECT_TRUE(chosen.empty());
}

class RedirectOptionsTest : public PrinterChoiceTest {
 protected:
  // The script must be queued before the call. ShowRedirectSaveAsDialog is modal and returns only
  // once the script has pressed OK or Cancel, or has run out of steps.
  INT_PTR Run(Script script) {
    Drive(std::move(script));
    return ShowRedirectSaveAsDialog(resources_, nullptr, nullptr, record_.get());
  }
};

TEST_F(RedirectOptionsTest, ChoicesBecomeTheRememberedDefaults) {
  // Answer(IDYES) replies to the question, asked after OK, about making the log's folder. Without
  // that answer the script would run out before OK could finish.
  EXPECT_EQ(Run(Script()
                    .Expect(u"REDIRECT_PRINTING_SAVEAS")
                    .Check(kAskUser, false)  // switched on while the printer had no target
                    .Choose(kAvailable, u"Plotter")
                    .Choose(kAvailable, u"Inkjet One")
                    .Click(kAdd)
                    .Check(kScaleFit)
                    .Check(kUseCopies)
                    .Choose(kCollate, u"Do not collate")
                    .Check(kLog)
                    .Type(kLogPath, u"C:\\logs\\redirect.log")
                    .Click(IDOK)
                    .Answer(IDYES)),  // the log's folder is made
            IDOK);
  // TakeRecord returns the lines the scripted run logged and whether any step failed to match. The
  // last line is printed to show where the run stopped.
  const auto record = winlayer::ui::TakeRecord();
  EXPECT_FALSE(record.failed) << (record.lines.empty() ? "" : record.lines.back());
  // The user's default printer was chosen from the start, and is kept by its stored name.
  EXPECT_EQ(DefaultInt(kSaveAsIntPrinterCount), 3);
  EXPECT_EQ(DefaultText(kSaveAsTextRedirectPrinter, 1), u"<<DEFAULT>>");
  EXPECT_EQ(DefaultText(kSaveAsTextRedirectPrinter, 2), u"Plotter");
  EXPECT_EQ(DefaultText(kSaveAsTextRedirectPrinter, 3), u"Inkjet One");
  EXPECT_EQ(DefaultText(15), u"Yes");
  EXPECT_EQ(DefaultText(14), u"C:\\logs\\redirect.log");
  EXPECT_EQ(DefaultInt(95), 1);
  EXPECT_EQ(DefaultInt(96), 1);
  EXPECT_EQ(DefaultInt(97), 1);  // a stored 0 shows, and is confirmed as, 1
  EXPECT_EQ(DefaultInt(98), 0);
  EXPECT_EQ(DefaultInt(104), 0);
  // The log's folder now exists on the host side; it was made after the Yes answer.
  EXPECT_TRUE(std::filesystem::is_directory(winlayer::HostPath(u"C:\\logs")));

  // Shown again, the dialog starts from what was remembered.
  OptionDialogParams params{resources_, nullptr, record_.get()};
  HWND dialog = CreateDialogParamW(resources_, u"REDIRECT_PRINTING_SAVEAS", nullptr, RedirectSaveAsDlgProc,
                                   reinterpret_cast<LPARAM>(&params));
  ASSERT_NE(dialog, nullptr);
  // The stored "<<DEFAULT>>" entry is listed under its readable text, not as stored.
  EXPECT_EQ(ListRows(dialog, kChosen),
            (std::vector<std::u16string>{u"Use the user default printer", u"Plotter", u"Inkjet One"}));
  // The printer being printed to is never offered.
  EXPECT_EQ(ListRows(dialog, kAvailable), (std::vector<std::u16string>{u"Laser Two"}));
  EXPECT_EQ(ItemText(dialog, kCopies), u"1");
  EXPECT_EQ(ItemText(dialog, kLogPath), u"C:\\logs\\redirect.log");
  // Both move buttons start disabled when the dialog opens on stored values.
  EXPECT_FALSE(IsWindowEnabled(GetDlgItem(dialog, kAdd)));
  EXPECT_FALSE(IsWindowEnabled(GetDlgItem(dialog, kRemove)));
  ASSERT_TRUE(winlayer::ui::SaveWindowAsPng(dialog, Wide(PicturePath("redirect_options.png"))));
  DestroyWindow(dialog);
}

// Each case stores a value under key 97, the value the copies field shows, and then reads back
// what the field displays. A stored 0 shows as 1, 5 stays 5, and 1500 is cut to 999.
TEST_F(RedirectOptionsTest, StartsFromTheRememberedValuesAndKeepsCopiesInRange) {
  const struct {
    int stored;
    const char16_t* shown;
  } cases[] = {{0, u"1"}, {5, u"5"}, {1500, u"999"}};
  // Storing one printer, the default marker, gives the dialog a target, so opening does not switch
  // the question on.
  ASSERT_TRUE(REG_SetRedirectPrinter(record_.get(), kRedirectDefaultPrinter, 0));
  ASSERT_TRUE(REG_SetRedirectPrinterCount(record_.get(), 1));
  for (const auto& c : cases) {
    ASSERT_TRUE(REG_SetSaveAsDefaultInt(record_.get(), 97, c.stored));
    OptionDialogParams params{resources_, nullptr, record_.get()};
    HWND dialog = CreateDialogParamW(resources_, u"REDIRECT_PRINTING_SAVEAS", nullptr, RedirectSaveAsDlgProc,
                                     reinterpret_cast<LPARAM>(&params));
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(ItemText(dialog, kCopies), c.shown) << c.stored;
    // "<<DEFAULT>>" stands for the user's default printer.
    EXPECT_EQ(ListRows(dialog, kChosen), (std::vector<std::u16string>{u"Use the user default printer"}));
    DestroyWindow(dialog);
  }
}

TEST_F(RedirectOptionsTest, RefusalsKeepTheDialogOpenAndWriteNothing) {
  // Loads a string from the resource library and narrows it for comparison with the record. Text
  // beyond 511 characters is cut.
  const auto text = [&](UINT id) {
    WCHAR buffer[512] = {};
    LoadStringW(resources_, id, buffer, 512);
    return Narrow(buffer);
  };
  // Builds the expected record line for a refused log path: a message box with string 451 as its
  // title. Its body is string 452, a blank line, then the reason's string. In the record each CR
  // stays as it is, and each LF appears as the two characters backslash and n.
  const auto logRefused = [&](UINT reason) {
    return "messagebox \"" + text(451) + "\" \"" + text(452) + "\r\\n\r\\n" + text(reason) + "\"";
  };
  const struct {
    const char* what;
    Script steps;
    std::string message;
  } cases[] = {
      {"no printer and no question", Script(), "messagebox \"Quorvane Printer Driver\" \"" + text(197) + "\""},
      {"log without a path", Script().Choose(kAvailable, u"Plotter").Click(kAdd).Check(kLog),
       "messagebox \"" + text(87) + "\" \"" + text(231) + "\""},
      {"relative log path",
       Script().Choose(kAvailable, u"Plotter").Click(kAdd).Check(kLog).Type(kLogPath, u"redirect.log"), logRefused(230)},
      {"forbidden character", Script().Check(kAskUser).Check(kLog).Type(kLogPath, u"C:\\logs\\re|direct.log"),
       logRefused(229)},
      {"no extension", Script().Check(kAskUser).Check(kLog).Type(kLogPath, u"C:\\logs\\redirect"), logRefused(457)},
      {"unknown variable", Script().Check(kAskUser).Check(kLog).Type(kLogPath, u"<<NO_SUCH_VARIABLE>>\\r.log"),
       logRefused(228)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Opening found no target and switched the question on: each case starts by switching it off.
    Script script = Script().Check(kAskUser, false);
    // The case's own steps are spliced in after the leading uncheck, so every case starts from the
    // same state.
    script.steps.insert(script.steps.end(), c.steps.steps.begin(), c.steps.steps.end());
    // OK raises the refusal, and Answer(IDOK) dismisses its message box. Cancel then needs the
    // dialog to be still open; had OK closed it, the Cancel step would find no dialog and mark the
    // record as failed.
    script.Click(IDOK).Answer(IDOK).Click(IDCANCEL);
    EXPECT_EQ(Run(script), IDCANCEL);
    const auto record = winlayer::ui::TakeRecord();
    EXPECT_FALSE(record.failed);  // Cancel found the dialog still open
    EXPECT_TRUE(Shows(record.lines, c.message)) << c.message;
    EXPECT_EQ(DefaultInt(kSaveAsIntPrinterCount), 0);  // the empty list as opening closed it up
    EXPECT_EQ(DefaultText(15), u"<missing>");
    EXPECT_EQ(DefaultText(14), u"<missing>");
  }
  // No refused path got as far as making the log's folder.
  EXPECT_FALSE(std::filesystem::exists(winlayer::HostPath(u"C:\\logs")));
}

TEST_F(RedirectOptionsTest, BrowsingForTheLogFillsItsFieldAndCancelKeepsIt) {
  constexpr int kLogBrowse = 1257, kFileName = 1148;
  // The folder exists beforehand, and this script has no answer for a question about making it.
  std::filesystem::create_directories(winlayer::HostPath(u"C:\\logs"));
  // The first browse types a name without extension and confirms it. The second browse opens the
  // file dialog again and cancels, which must leave the field holding the first result, so the
  // stored path ends in run.log.
  EXPECT_EQ(Run(Script()
                    .Check(kAskUser)
                    .Check(kLog)
                    .Click(kLogBrowse)
                    .Expect(u"GetOpenFileName")
                    .Type(kFileName, u"C:\\logs\\run")  // the default extension is added
                    .Click(IDOK)
                    .Click(kLogBrowse)
                    .Expect(u"GetOpenFileName")
                    .Click(IDCANCEL)
                    .Click(IDOK)),
            IDOK);
  const auto record = winlayer::ui::TakeRecord();
  EXPECT_FALSE(record.failed) << (record.lines.empty() ? "" : record.lines.back());
  EXPECT_EQ(DefaultText(14), u"C:\\logs\\run.log");
}

TEST_F(RedirectOptionsTest, AskingTheUserIsKeptAtOnceAndLocksTheLists) {
  // Opening found no target and asks already: off and on again is kept at once.
  EXPECT_EQ(Run(Script().Check(kAskUser, false).Check(kAskUser).Click(IDCANCEL)), IDCANCEL);
  // Cancel closed the dialog, yet the question stayed on in the stored value. The checkbox is
  // written when toggled, not on OK.
  EXPECT_EQ(DefaultText(kSaveAsTextRedirectPromptTheUser), u"Yes");
  OptionDialogParams params{resources_, nullptr, record_.get()};
  HWND dialog = CreateDialogParamW(resources_, u"REDIRECT_PRINTING_SAVEAS", nullptr, RedirectSaveAsDlgProc,
                                   reinterpret_cast<LPARAM>(&params));
  ASSERT_NE(dialog, nullptr);
  // With the question stored as on, the dialog opens checked, with both printer lists disabled.
  EXPECT_EQ(IsDlgButtonChecked(dialog, kAskUser), BST_CHECKED);
  EXPECT_FALSE(IsWindowEnabled(GetDlgItem(dialog, kAvailable)));
  EXPECT_FALSE(IsWindowEnabled(GetDlgItem(dialog, kChosen)));
  DestroyWindow(dialog);
  // With the question on, no printer needs to be chosen.
  EXPECT_EQ(Run(Script().Click(IDOK)), IDOK);
  EXPECT_EQ(DefaultInt(kSaveAsIntPrinterCount), 0);
  EXPECT_EQ(DefaultText(15), u"No");
}

}  // namespace
}  // namespace printdlgs_test
