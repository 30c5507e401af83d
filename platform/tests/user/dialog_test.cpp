// Dialogs from templates driven by the UI driver: the Uipack password dialog, scripts that run
// out or expect another dialog, message boxes, keyboard navigation, the controls' notification
// rules, and damaged templates.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include <win/uidriver.h>
#include <win/windows.h>

#include "user/builder.h"
#include "user/template.h"

namespace {

using winlayer::ui::Script;

// Control ids of the password and confirm edits in Uipack's IDD_PDF_PASSWORD template; the
// driver's record names controls by these numbers, as in "step type 1764".
constexpr int kPassword = 1764;
constexpr int kConfirm = 1765;

// Filled by PasswordProc through the pointer it keeps in DWLP_USER: changes counts EN_CHANGE from
// the password edit, codes keeps every notification code that edit sent, and password is the
// edit's text read when OK arrived.
struct PasswordState {
  int changes = 0;
  std::u16string password;
  std::vector<UINT> codes;  // notifications of the password edit, in order
};

// Dialog procedure for the tests that show IDD_PDF_PASSWORD. WM_INITDIALOG stores the
// PasswordState that DialogBoxParamW passed as lParam, caps the password edit at 66 characters and
// checks control 1308. WM_COMMAND logs the password edit's notifications, reads its text and ends
// with IDOK on OK, and ends with IDCANCEL on Cancel. Every WM_COMMAND returns TRUE; other messages
// return FALSE for default handling.
INT_PTR CALLBACK PasswordProc(HWND dlg, UINT msg, WPARAM wParam, LPARAM lParam) {
  // Read before the switch; it means something only once WM_INITDIALOG has stored lParam, and only
  // the WM_COMMAND branch dereferences it.
  auto* state = reinterpret_cast<PasswordState*>(GetWindowLongPtrW(dlg, DWLP_USER));
  switch (msg) {
    case WM_INITDIALOG:
      SetWindowLongPtrW(dlg, DWLP_USER, lParam);
      // The cap binds typing: of 70 typed characters 66 are taken, and each of the other 4 gives
      // EN_MAXTEXT, as the first test expects.
      SendDlgItemMessageW(dlg, kPassword, EM_LIMITTEXT, 66, 0);
      CheckDlgButton(dlg, 1308, BST_CHECKED);
      // TRUE lets the dialog manager give the focus to the first tab stop.
      return TRUE;
    case WM_COMMAND:
      if (LOWORD(wParam) == kPassword) {
        state->codes.push_back(HIWORD(wParam));
        if (HIWORD(wParam) == EN_CHANGE) ++state->changes;
      }
      if (LOWORD(wParam) == IDOK) {
        // 256 characters is well above the 66 cap, so the text is never cut here.
        WCHAR text[256];
        GetDlgItemTextW(dlg, kPassword, text, 256);
        state->password = text;
        EndDialog(dlg, IDOK);
      }
      if (LOWORD(wParam) == IDCANCEL) EndDialog(dlg, IDCANCEL);
      return TRUE;
  }
  return FALSE;
}

// Loads Uipack.dll as a data file so its dialog templates can be found by name; TearDown stops the
// driver and takes the record so neither a script nor record lines carry over into the next test.
class DialogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    uipack_ = LoadLibraryExW(u"Uipack.dll", nullptr, LOAD_LIBRARY_AS_DATAFILE);
    ASSERT_NE(uipack_, nullptr);
  }
  void TearDown() override {
    winlayer::ui::Stop();
    winlayer::ui::TakeRecord();
    FreeLibrary(uipack_);
  }
  HMODULE uipack_ = nullptr;
};

// Types 70 characters into a 66-character edit: 66 EN_UPDATE/EN_CHANGE pairs, then one EN_MAXTEXT
// per refused character. Typing into the confirm edit moves the focus, so the kill/set focus pair
// comes before its own notifications; clicking OK takes the focus off it before BN_CLICKED, and
// the dialog ends with 1.
TEST_F(DialogTest, PasswordDialogLimitsTypingTo66AndEndsWithOk) {
  std::u16string typed(70, u'k');
  // Expect makes the script check the template's name first; the record shows typed text as one
  // asterisk per character, 70 here.
  winlayer::ui::Run(Script().Expect(u"IDD_PDF_PASSWORD").Type(kPassword, typed).Type(kConfirm, u"k").Click(IDOK));
  PasswordState state;
  INT_PTR result = DialogBoxParamW(uipack_, u"IDD_PDF_PASSWORD", nullptr, PasswordProc,
                                   reinterpret_cast<LPARAM>(&state));
  EXPECT_EQ(result, IDOK);
  EXPECT_EQ(state.password, std::u16string(66, u'k'));
  // One EN_CHANGE per accepted character: 66, not 70.
  EXPECT_EQ(state.changes, 66);
  auto record = winlayer::ui::TakeRecord();
  EXPECT_FALSE(record.failed);
  // The record opens with the template name and caption, then each step followed by the
  // notifications it caused.
  std::vector<std::string> want = {"dialog IDD_PDF_PASSWORD \"PDF Password\"",
                                   "step type 1764 \"" + std::string(70, '*') + "\""};
  for (int i = 0; i < 66; ++i) {
    want.push_back("notify 1764 EN_UPDATE");
    want.push_back("notify 1764 EN_CHANGE");
  }
  // 70 typed minus the 66 the cap allows.
  for (int i = 0; i < 4; ++i) want.push_back("notify 1764 EN_MAXTEXT");
  for (const char* line : {"step type 1765 \"*\"", "notify 1764 EN_KILLFOCUS", "notify 1765 EN_SETFOCUS",
                           "notify 1765 EN_UPDATE", "notify 1765 EN_CHANGE", "step click 1",
                           "notify 1765 EN_KILLFOCUS", "notify 1 BN_CLICKED", "end IDD_PDF_PASSWORD 1"})
    want.push_back(line);
  EXPECT_EQ(record.lines, want);
  // The password itself is in no line of the record.
  for (const auto& line : record.lines) EXPECT_EQ(line.find("kk"), std::string::npos) << line;
}

// A script of one typing step and no closing click: once it is used up the driver presses Cancel,
// the dialog returns IDCANCEL and the record is marked failed with a line naming the dialog.
TEST_F(DialogTest, AScriptThatRunsOutCancelsTheDialogAndFailsTheRecord) {
  winlayer::ui::Run(Script().Type(kPassword, u"abc"));
  PasswordState state;
  EXPECT_EQ(DialogBoxParamW(uipack_, u"IDD_PDF_PASSWORD", nullptr, PasswordProc, reinterpret_cast<LPARAM>(&state)),
            IDCANCEL);
  auto record = winlayer::ui::TakeRecord();
  EXPECT_TRUE(record.failed);
  ASSERT_GE(record.lines.size(), 2u);
  // rfind at position 0 tests that the line starts with this text; the Cancel click is the line
  // before the last.
  EXPECT_EQ(record.lines[record.lines.size() - 2].rfind("notify 2 BN_CLICKED", 0), 0u);
  EXPECT_NE(std::find(record.lines.begin(), record.lines.end(), "fail: script ran out in dialog IDD_PDF_PASSWORD"),
            record.lines.end());
}

// The script expects IDD_OTHER but IDD_PDF_PASSWORD is shown, so the dialog is cancelled and the
// record fails.
TEST_F(DialogTest, AnotherDialogThanExpectedIsCancelled) {
  winlayer::ui::Run(Script().Expect(u"IDD_OTHER").Click(IDOK));
  PasswordState state;
  EXPECT_EQ(DialogBoxParamW(uipack_, u"IDD_PDF_PASSWORD", nullptr, PasswordProc, reinterpret_cast<LPARAM>(&state)),
            IDCANCEL);
  EXPECT_TRUE(winlayer::ui::TakeRecord().failed);
  // Of the two steps one is still queued, since the dialog was gone before the Click could run.
  EXPECT_EQ(winlayer::ui::StepsLeft(), 1u);
}

// Each step names a control that is absent (4242) or of the wrong kind for the step; each dialog
// is cancelled and its record fails. Run is called and the record taken once per case.
TEST_F(DialogTest, StepsOnMissingOrDisabledControlsFail) {
  struct Case {
    const char* what;
    Script script;
  } cases[] = {
      {"no such control", Script().Click(4242)},
      {"typing into a button", Script().Type(IDOK, u"x")},
      {"a check box that is not one", Script().Check(kPassword)},
      {"choosing in an edit", Script().Choose(kPassword, u"x")},
  };
  for (auto& c : cases) {
    winlayer::ui::Run(c.script);
    PasswordState state;
    EXPECT_EQ(DialogBoxParamW(uipack_, u"IDD_PDF_PASSWORD", nullptr, PasswordProc, reinterpret_cast<LPARAM>(&state)),
              IDCANCEL)
        << c.what;
    EXPECT_TRUE(winlayer::ui::TakeRecord().failed) << c.what;
  }
}

// A dialog of fields that start with text, as a settings page fills them: a port edit holding
// "21", a folder combo box holding "/", and a name edit holding "Job". OK first, so that no
// field holds the focus (and a selection) when the script starts.
constexpr int kPortField = 200;
// Ids of the folder combo box and the name edit; FieldsProc fills and reads them by these numbers.
constexpr int kFolderField = 201;
constexpr int kNameField = 202;

// The three texts FieldsProc reads when OK is pressed.
struct FieldTexts {
  std::u16string port, folder, name;
};

// Dialog procedure for the built Fields template. WM_INITDIALOG keeps the FieldTexts pointer and
// puts the starting texts "21", "/" and "Job" into the fields; OK reads all three into it and ends
// with IDOK.
INT_PTR CALLBACK FieldsProc(HWND dlg, UINT msg, WPARAM wParam, LPARAM lParam) {
  if (msg == WM_INITDIALOG) {
    SetWindowLongPtrW(dlg, DWLP_USER, lParam);
    SetDlgItemTextW(dlg, kPortField, u"21");
    SetDlgItemTextW(dlg, kFolderField, u"/");
    SetDlgItemTextW(dlg, kNameField, u"Job");
    return TRUE;
  }
  if (msg == WM_COMMAND && LOWORD(wParam) == IDOK) {
    auto* texts = reinterpret_cast<FieldTexts*>(GetWindowLongPtrW(dlg, DWLP_USER));
    const auto text = [&](int id) {
      // Zeroed so a failed read gives an empty string; at most 63 characters plus the terminator
      // are kept.
      WCHAR buffer[64] = {};
      GetDlgItemTextW(dlg, id, buffer, 64);
      return std::u16string(buffer);
    };
    *texts = {text(kPortField), text(kFolderField), text(kNameField)};
    EndDialog(dlg, IDOK);
    return TRUE;
  }
  return FALSE;
}

// "type" is a user who selects the field and types over what it holds (nothing typed clears it),
// whichever field had the focus; "insert" types at the caret and keeps the text.
TEST_F(DialogTest, TypingReplacesWhatAFieldHoldsAndInsertingKeepsIt) {
  using winlayer::user::Kind;
  // One template serves every case below; each DialogBoxIndirectParamW builds a fresh dialog from
  // its bytes, so every case starts from the starting texts again.
  winlayer::user::TemplateWriter t(WS_POPUP | WS_CAPTION | DS_MODALFRAME, 0, 0, 0, 160, 90, u"Fields");
  t.Add(Kind::Button, IDOK, u"OK", BS_DEFPUSHBUTTON | WS_TABSTOP | WS_VISIBLE, 105, 70, 50, 14);
  t.Add(Kind::Edit, kPortField, u"", ES_AUTOHSCROLL | WS_TABSTOP | WS_VISIBLE | WS_BORDER, 5, 5, 60, 12);
  // For a drop-down combo box the 60-unit height includes its list.
  t.Add(Kind::ComboBox, kFolderField, u"", CBS_DROPDOWN | WS_TABSTOP | WS_VISIBLE, 5, 22, 100, 60);
  t.Add(Kind::Edit, kNameField, u"", ES_AUTOHSCROLL | WS_TABSTOP | WS_VISIBLE | WS_BORDER, 5, 40, 60, 12);
  // Worked cases: "25" then "2525" into the port field, which by then has the focus, gives "2525",
  // not "252525". Inserting: the caret starts at 0 in "Job", "My " gives "My Job" with the caret
  // after it, then "own " gives "My own Job".
  struct Case {
    const char* what;
    Script script;
    FieldTexts want;
  } cases[] = {
      {"typed over", Script().Type(kPortField, u"2121").Type(kFolderField, u"in/").Type(kNameField, u"Report"),
       {u"2121", u"in/", u"Report"}},
      {"typed into the field that has the focus", Script().Type(kPortField, u"25").Type(kPortField, u"2525"),
       {u"2525", u"/", u"Job"}},
      {"typed empty", Script().Type(kPortField, u"").Type(kFolderField, u"").Type(kNameField, u""), {u"", u"", u""}},
      {"inserted at the caret", Script().Insert(kNameField, u"My ").Insert(kNameField, u"own "),
       {u"21", u"/", u"My own Job"}},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Every case ends with a click on OK so the dialog returns IDOK and FieldsProc reads the
    // fields.
    winlayer::ui::Run(c.script.Click(IDOK));
    FieldTexts got;
    EXPECT_EQ(DialogBoxIndirectParamW(nullptr, reinterpret_cast<const DLGTEMPLATE*>(t.Bytes().data()), nullptr,
                                      FieldsProc, reinterpret_cast<LPARAM>(&got)),
              IDOK);
    EXPECT_FALSE(winlayer::ui::TakeRecord().failed);
    EXPECT_EQ(got.port, c.want.port);
    EXPECT_EQ(got.folder, c.want.folder);
    EXPECT_EQ(got.name, c.want.name);
  }
  // The record says which step it was.
  winlayer::ui::Run(Script().Insert(kNameField, u"x").Click(IDOK));
  FieldTexts got;
  DialogBoxIndirectParamW(nullptr, reinterpret_cast<const DLGTEMPLATE*>(t.Bytes().data()), nullptr, FieldsProc,
                          reinterpret_cast<LPARAM>(&got));
  const auto record = winlayer::ui::TakeRecord();
  // Insert steps are recorded with their text as given, "x", unlike the type steps of the password
  // tests, which show asterisks.
  EXPECT_NE(std::find(record.lines.begin(), record.lines.end(), "step insert 202 \"x\""), record.lines.end());
}

// Two scripted answers for two boxes: IDNO fits the Yes/No box, but IDRETRY is no button of the
// OK/Cancel box, so that box gets its default IDOK and the record fails. After Stop no script runs
// and the Yes/No/Cancel box is answered with its default, reported on stderr.
TEST_F(DialogTest, MessageBoxesTakeScriptedAndFixedAnswers) {
  winlayer::ui::Run(Script().Answer(IDNO).Answer(IDRETRY));
  EXPECT_EQ(MessageBoxW(nullptr, u"Create it?", u"Folder", MB_YESNO | MB_ICONWARNING), IDNO);
  EXPECT_EQ(MessageBoxW(nullptr, u"Sure?", u"Folder", MB_OKCANCEL), IDOK);  // no Retry here: default
  auto record = winlayer::ui::TakeRecord();
  EXPECT_TRUE(record.failed);
  // A message box is recorded with its caption, then its text.
  EXPECT_EQ(record.lines[0], "messagebox \"Folder\" \"Create it?\"");
  EXPECT_EQ(record.lines[1], "step answer IDNO");
  winlayer::ui::Stop();
  testing::internal::CaptureStderr();
  // MB_DEFBUTTON2 makes the second button, No, the default.
  EXPECT_EQ(MessageBoxW(nullptr, u"Go on?", u"Q", MB_YESNOCANCEL | MB_DEFBUTTON2), IDNO);
  EXPECT_NE(testing::internal::GetCapturedStderr().find("answered IDNO"), std::string::npos);
}

// Two threads show their dialogs at the same time, each answered by its own script; a thread
// without one keeps the process's script.
TEST_F(DialogTest, EachThreadFollowsItsOwnScript) {
  // The process script, used by the main thread's message box after both dialogs are gone.
  winlayer::ui::Run(Script().Answer(IDYES));
  // One dialog per thread: label prefixes that thread's record lines, typed is what its script
  // types, and state and result are what its dialog left.
  struct Shown {
    std::string label;
    std::u16string typed;
    PasswordState state;
    INT_PTR result = 0;
  } shown[] = {{"left", u"abc"}, {"right", u"wxyz"}};
  // Runs on each worker thread: RunOnThisThread gives that thread its own script and label before
  // it shows its dialog.
  const auto show = [this](Shown& s) {
    winlayer::ui::RunOnThisThread(Script().Expect(u"IDD_PDF_PASSWORD").Type(kPassword, s.typed).Click(IDOK), s.label);
    s.result = DialogBoxParamW(uipack_, u"IDD_PDF_PASSWORD", nullptr, PasswordProc, reinterpret_cast<LPARAM>(&s.state));
  };
  // std::ref so each thread fills its own element of shown, not a copy.
  std::thread left(show, std::ref(shown[0]));
  std::thread right(show, std::ref(shown[1]));
  left.join();
  right.join();
  EXPECT_EQ(MessageBoxW(nullptr, u"Done?", u"Both", MB_YESNO), IDYES);
  // Both thread scripts and the process script's one answer are used up.
  EXPECT_EQ(winlayer::ui::StepsLeft(), 0u);
  const auto record = winlayer::ui::TakeRecord();
  EXPECT_FALSE(record.failed);
  const auto has = [&](const std::string& line) {
    return std::find(record.lines.begin(), record.lines.end(), line) != record.lines.end();
  };
  for (const Shown& s : shown) {
    SCOPED_TRACE(s.label);
    EXPECT_EQ(s.result, IDOK);
    EXPECT_EQ(s.state.password, s.typed);
    EXPECT_TRUE(has(s.label + ": dialog IDD_PDF_PASSWORD \"PDF Password\""));
    // "abc" is recorded as "***", "wxyz" as "****".
    EXPECT_TRUE(has(s.label + ": step type 1764 \"" + std::string(s.typed.size(), '*') + "\""));
    EXPECT_TRUE(has(s.label + ": end IDD_PDF_PASSWORD 1"));
  }
  // The main thread's line carries no label prefix.
  EXPECT_TRUE(has("step answer IDYES"));
}

// What MouseProc saw: icon is control 1260's rectangle in the dialog's client coordinates, moves
// counts WM_MOUSEMOVE reaching the dialog procedure, and down is where the left button went down,
// (-1, -1) until that happens.
struct MouseSeen {
  RECT icon{};
  int moves = 0;
  POINT down{-1, -1};
};

// Keeps its MouseSeen in DWLP_USER and records control 1260's rectangle at init; sets the hand
// cursor on each move it counts, keeps the press position, and ends on OK or Cancel with that id.
INT_PTR CALLBACK MouseProc(HWND dlg, UINT msg, WPARAM wParam, LPARAM lParam) {
  auto* seen = reinterpret_cast<MouseSeen*>(GetWindowLongPtrW(dlg, DWLP_USER));
  switch (msg) {
    case WM_INITDIALOG:
      SetWindowLongPtrW(dlg, DWLP_USER, lParam);
      // The pointer read before the switch predates this store, so it is taken from lParam again.
      seen = reinterpret_cast<MouseSeen*>(lParam);
      GetWindowRect(GetDlgItem(dlg, 1260), &seen->icon);
      // Maps the rectangle's two corners from screen to dialog client coordinates, the ones mouse
      // messages carry.
      MapWindowPoints(nullptr, dlg, reinterpret_cast<LPPOINT>(&seen->icon), 2);
      return TRUE;
    case WM_MOUSEMOVE:
      ++seen->moves;
      SetCursor(LoadCursorW(nullptr, IDC_HAND));
      return TRUE;
    case WM_LBUTTONDOWN:
      // The words are cast to short so a position left of or above the client area keeps its sign.
      seen->down = {static_cast<short>(LOWORD(lParam)), static_cast<short>(HIWORD(lParam))};
      return TRUE;
    case WM_COMMAND:
      if (LOWORD(wParam) == IDOK || LOWORD(wParam) == IDCANCEL) EndDialog(dlg, LOWORD(wParam));
      return TRUE;
  }
  return FALSE;
}

// A picture that does not notify lets the click through to its dialog, at the picture's place.
TEST_F(DialogTest, AClickOnAQuietPictureReachesItsDialog) {
  MouseSeen seen;
  // Arrow first, so a hand cursor at the end can only come from MouseProc's SetCursor.
  SetCursor(LoadCursorW(nullptr, IDC_ARROW));
  winlayer::ui::Run(Script().Click(1260).Click(IDOK));
  EXPECT_EQ(DialogBoxParamW(uipack_, u"IDD_PDF_PASSWORD", nullptr, MouseProc, reinterpret_cast<LPARAM>(&seen)), IDOK);
  EXPECT_FALSE(winlayer::ui::TakeRecord().failed);
  ASSERT_GT(seen.icon.right, seen.icon.left);
  // Both click steps together bring exactly one move to the dialog procedure.
  EXPECT_EQ(seen.moves, 1);
  // The press lies inside the picture's rectangle: left and top inclusive, right and bottom
  // exclusive.
  EXPECT_GE(seen.down.x, seen.icon.left);
  EXPECT_LT(seen.down.x, seen.icon.right);
  EXPECT_GE(seen.down.y, seen.icon.top);
  EXPECT_LT(seen.down.y, seen.icon.bottom);
  EXPECT_EQ(GetCursor(), LoadCursorW(nullptr, IDC_HAND));
}

// A system cursor loaded by id is one shared handle per id; an id that is no system cursor fails
// with ERROR_RESOURCE_NAME_NOT_FOUND; SetCursor returns the cursor it replaces and GetCursor the
// one last set.
TEST(Cursors, SystemCursorsAreSharedAndTheLastSetIsShown) {
  const HCURSOR hand = LoadCursorW(nullptr, IDC_HAND);
  const HCURSOR arrow = LoadCursorW(nullptr, IDC_ARROW);
  ASSERT_NE(hand, nullptr);
  ASSERT_NE(arrow, nullptr);
  EXPECT_NE(hand, arrow);
  EXPECT_EQ(LoadCursorW(nullptr, IDC_HAND), hand);
  SIZE size{};
  EXPECT_TRUE(winlayer::ui::ImageSize(hand, size));
  // Set first so the check below shows that LoadCursorW itself set the error.
  SetLastError(0xdeadbeef);
  EXPECT_EQ(LoadCursorW(nullptr, MAKEINTRESOURCEW(1)), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_RESOURCE_NAME_NOT_FOUND);
  SetCursor(arrow);
  EXPECT_EQ(SetCursor(hand), arrow);
  EXPECT_EQ(GetCursor(), hand);
}

// With the driver stopped, the dialog is ended with its default button, here 1 (IDOK), and the
// answer is reported on stderr.
TEST_F(DialogTest, AToolGetsTheDefaultButton) {
  winlayer::ui::Stop();
  PasswordState state;
  testing::internal::CaptureStderr();
  EXPECT_EQ(DialogBoxParamW(uipack_, u"IDD_PDF_PASSWORD", nullptr, PasswordProc, reinterpret_cast<LPARAM>(&state)),
            IDOK);
  EXPECT_NE(testing::internal::GetCapturedStderr().find("IDD_PDF_PASSWORD answered with its default button 1"),
            std::string::npos);
}

// Comment lines are skipped, so the seven lines give six steps: expect, type, click, spin, answer,
// tab. A type step's text is the rest of the line, spaces included; spin keeps a signed number and
// answer the button id.
TEST_F(DialogTest, ScriptFilesParseAndRefuseUnknownSteps) {
  std::string error;
  auto script = Script::Parse("# comment\nexpect IDD_X\ntype 1764 two words\nclick 1\nspin 5 -2\nanswer IDYES\ntab\n",
                              error);
  ASSERT_TRUE(script.has_value()) << error;
  ASSERT_EQ(script->steps.size(), 6u);
  EXPECT_EQ(script->steps[1].text, u"two words");
  // steps[3] is "spin 5 -2": control 5, number -2.
  EXPECT_EQ(script->steps[3].number, -2);
  EXPECT_EQ(script->steps[4].number, IDYES);
  auto inserted = Script::Parse("insert 1764 at the caret\n", error);
  ASSERT_TRUE(inserted.has_value()) << error;
  EXPECT_EQ(inserted->steps[0].verb, "insert");
  EXPECT_EQ(inserted->steps[0].text, u"at the caret");
  for (const char* bad : {"jump 3\n", "click x\n", "spin 5\n", "answer IDMAYBE\n", "expect\n", "program\n"}) {
    EXPECT_FALSE(Script::Parse(bad, error).has_value()) << bad;
    EXPECT_EQ(error.rfind("line 1:", 0), 0u) << bad;
  }
  // Without sections every program follows the whole script.
  EXPECT_EQ(script->StepsOf(u"anything").size(), 6u);
}

// Each program started under one script file follows its own section, named by its file name.
TEST_F(DialogTest, ScriptSectionsGiveEachProgramItsSteps) {
  std::string error;
  auto script = Script::Parse("program qvprint\nexpect GetSaveFileName\nclick 1\n"
                              "program Jobstarter.exe\nexpect IDD_PROGRESS_DIALOG\nwait end\nwait 1002 Done\n",
                              error);
  ASSERT_TRUE(script.has_value()) << error;
  EXPECT_TRUE(script->steps.empty());
  ASSERT_EQ(script->StepsOf(u"QVPRINT.EXE").size(), 2u);
  EXPECT_EQ(script->StepsOf(u"qvprint")[0].text, u"GetSaveFileName");
  const auto jobstarter = script->StepsOf(u"Jobstarter");
  ASSERT_EQ(jobstarter.size(), 3u);
  EXPECT_EQ(jobstarter[1].verb, "wait end");
  EXPECT_EQ(jobstarter[2].verb, "wait");
  EXPECT_EQ(jobstarter[2].control, 1002);
  EXPECT_TRUE(script->StepsOf(u"Qvportmon").empty()) << "a program the script does not name has no steps";
  // Refused: a step before the first program line, and two sections whose names differ only in
  // case and ".exe".
  for (const char* bad : {"click 1\nprogram qvprint\n", "program a\nclick 1\nprogram A.exe\n"}) {
    EXPECT_FALSE(Script::Parse(bad, error).has_value()) << bad;
    EXPECT_NE(error.find("program"), std::string::npos) << error;
  }
}

// Stores the dialog's handle into the atomic passed as lParam so the closing thread can find it,
// and ends with 7 on WM_APP.
INT_PTR CALLBACK ClosedFromOutsideProc(HWND dlg, UINT msg, WPARAM, LPARAM lParam) {
  if (msg == WM_INITDIALOG) {
    reinterpret_cast<std::atomic<HWND>*>(lParam)->store(dlg);
    return TRUE;
  }
  if (msg == WM_APP) {
    EndDialog(dlg, 7);
    return TRUE;
  }
  return FALSE;
}

// Shows a dialog that another thread closes once the user has taken the script's last step.
INT_PTR ShowDialogClosedFromOutside(HMODULE resources) {
  // Null until WM_INITDIALOG stores the handle; the closer polls it every 5 ms together with
  // StepsLeft.
  std::atomic<HWND> shown{nullptr};
  std::thread closer([&] {
    while (!shown.load() || winlayer::ui::StepsLeft() != 0) Sleep(5);
    // Posted, not sent: the message waits in the dialog thread's queue and is handled by the modal
    // loop DialogBoxParamW runs.
    PostMessageW(shown.load(), WM_APP, 0, 0);
  });
  // The closer is joined after the dialog ends, so it never outlives shown, which it reads by
  // reference.
  const INT_PTR result = DialogBoxParamW(resources, u"IDD_PDF_PASSWORD", nullptr, ClosedFromOutsideProc,
                                         reinterpret_cast<LPARAM>(&shown));
  closer.join();
  return result;
}

// A dialog that another thread closes: the user who leaves it alone sees it go; one who waits
// for a text it never showed fails when it goes, not a minute later.
TEST_F(DialogTest, ADialogThatClosesItselfEndsTheWaitForIt) {
  // Expect then WaitEnd: the wait is met by the dialog's end, result 7, and nothing fails.
  winlayer::ui::Run(Script().Expect(u"IDD_PDF_PASSWORD").WaitEnd());
  EXPECT_EQ(ShowDialogClosedFromOutside(uipack_), 7);
  auto record = winlayer::ui::TakeRecord();
  EXPECT_FALSE(record.failed);
  EXPECT_NE(std::find(record.lines.begin(), record.lines.end(), "step wait end"), record.lines.end());
  // The end line carries the result the dialog returned, 7.
  EXPECT_EQ(record.lines.back(), "end IDD_PDF_PASSWORD 7");

  // No closing step: the closer posts only once StepsLeft is 0, so the waiting step is already off
  // the count while it waits; the dialog's end stops the wait and fails it with the edit's text,
  // empty here.
  winlayer::ui::Run(Script().Wait(kPassword, u"never"));
  EXPECT_EQ(ShowDialogClosedFromOutside(uipack_), 7);
  record = winlayer::ui::TakeRecord();
  EXPECT_TRUE(record.failed);
  EXPECT_NE(std::find(record.lines.begin(), record.lines.end(),
                      "fail: control 1764 shows \"\", not \"never\", and the dialog ended"),
            record.lines.end());
}

// Dialog procedure for the PLAIN template: logs each WM_COMMAND as (control id, notification code)
// into the vector in DWLP_USER, if one is set yet, and returns TRUE so no command ends the dialog.
// WM_INITDIALOG returns TRUE, giving the focus to the first tab stop.
INT_PTR CALLBACK PlainProc(HWND dlg, UINT msg, WPARAM wParam, LPARAM) {
  if (msg == WM_COMMAND) {
    auto* log = reinterpret_cast<std::vector<std::pair<int, UINT>>*>(GetWindowLongPtrW(dlg, DWLP_USER));
    // The vector is set only after CreateDialogParamW returns, so commands sent while the dialog
    // is built are not logged.
    if (log) log->push_back({LOWORD(wParam), HIWORD(wParam)});
    return TRUE;
  }
  return msg == WM_INITDIALOG;
}

// Changes made by the program: SetWindowTextW on a single-line edit sends EN_UPDATE then
// EN_CHANGE, while CB_SETCURSEL, BM_SETCHECK and SetWindowTextW on a multiline edit send nothing.
// BM_CLICK notifies like a user's click and toggles the auto check box from checked to unchecked.
TEST_F(DialogTest, ProgramChangesNotifyOnlyWhereWindowsDoes) {
  HWND dlg = CreateDialogParamW(nullptr, u"PLAIN", nullptr, PlainProc, 0);
  ASSERT_NE(dlg, nullptr);
  std::vector<std::pair<int, UINT>> log;
  SetWindowLongPtrW(dlg, DWLP_USER, reinterpret_cast<LONG_PTR>(&log));
  HWND edit = GetDlgItem(dlg, 10);
  SendMessageW(edit, EM_LIMITTEXT, 3, 0);
  SetWindowTextW(edit, u"longer than the limit");  // the limit binds typing only
  // "longer than the limit" has 21 characters; the cap of 3 left it whole.
  EXPECT_EQ(GetWindowTextLengthW(edit), 21);
  EXPECT_EQ(log, (std::vector<std::pair<int, UINT>>{{10, EN_UPDATE}, {10, EN_CHANGE}}));
  log.clear();
  HWND box = CreateWindowExW(0, u"ComboBox", u"", WS_CHILD | CBS_DROPDOWNLIST, 0, 0, 50, 50, dlg,
                             reinterpret_cast<HMENU>(20), nullptr, nullptr);
  SendMessageW(box, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(u"a"));
  EXPECT_EQ(SendMessageW(box, CB_SETCURSEL, 0, 0), 0);
  HWND check = CreateWindowExW(0, u"Button", u"c", WS_CHILD | BS_AUTOCHECKBOX, 0, 0, 50, 10, dlg,
                               reinterpret_cast<HMENU>(21), nullptr, nullptr);
  SendMessageW(check, BM_SETCHECK, BST_CHECKED, 0);
  HWND multi = CreateWindowExW(0, u"Edit", u"", WS_CHILD | ES_MULTILINE, 0, 0, 50, 50, dlg,
                               reinterpret_cast<HMENU>(22), nullptr, nullptr);
  SetWindowTextW(multi, u"no notification");
  EXPECT_TRUE(log.empty());
  SendMessageW(check, BM_CLICK, 0, 0);  // a click does notify
  EXPECT_EQ(log, (std::vector<std::pair<int, UINT>>{{21, BN_CLICKED}}));
  EXPECT_EQ(SendMessageW(check, BM_GETCHECK, 0, 0), BST_UNCHECKED);
  // Destroying the dialog destroys its child controls with it.
  DestroyWindow(dlg);
  EXPECT_FALSE(IsWindow(edit));
}

// Default button, Enter and Escape, and tab order in PLAIN: edit 10, then OK, then Cancel, then
// back to the edit.
TEST_F(DialogTest, KeyboardPressesDefaultAndCancelAndTabsInOrder) {
  HWND dlg = CreateDialogParamW(nullptr, u"PLAIN", nullptr, PlainProc, 0);
  ASSERT_NE(dlg, nullptr);
  std::vector<std::pair<int, UINT>> log;
  SetWindowLongPtrW(dlg, DWLP_USER, reinterpret_cast<LONG_PTR>(&log));
  HWND edit = GetDlgItem(dlg, 10);
  ShowWindow(dlg, SW_SHOW);
  EXPECT_EQ(GetFocus(), edit);  // WM_INITDIALOG returned TRUE: the first tab stop
  // The high word DC_HASDEFID says a default id is set; the low word is IDOK.
  EXPECT_EQ(SendMessageW(dlg, DM_GETDEFID, 0, 0), MAKELONG(IDOK, DC_HASDEFID));
  MSG enter{edit, WM_KEYDOWN, VK_RETURN, 0, 0, {}};
  // Here only that IsDialogMessageW takes the keys is checked; which commands they send is checked
  // in the next test.
  EXPECT_TRUE(IsDialogMessageW(dlg, &enter));
  MSG escape{edit, WM_KEYDOWN, VK_ESCAPE, 0, 0, {}};
  EXPECT_TRUE(IsDialogMessageW(dlg, &escape));
  MSG tab{edit, WM_KEYDOWN, VK_TAB, 0, 0, {}};
  log.clear();
  IsDialogMessageW(dlg, &tab);
  EXPECT_EQ(GetFocus(), GetDlgItem(dlg, IDOK));
  IsDialogMessageW(dlg, &tab);
  EXPECT_EQ(GetFocus(), GetDlgItem(dlg, IDCANCEL));
  IsDialogMessageW(dlg, &tab);
  EXPECT_EQ(GetFocus(), edit);  // wraps around
  MSG outside{nullptr, WM_KEYDOWN, VK_TAB, 0, 0, {}};
  // A message for no window of the dialog is not taken and is left to the caller.
  EXPECT_FALSE(IsDialogMessageW(dlg, &outside));
  // Dialog units of the 8-point font: 4 horizontal units are 6 pixels, 8 vertical ones 13.
  RECT r{0, 0, 4, 8};
  MapDialogRect(dlg, &r);
  EXPECT_EQ(r.right, 6);
  EXPECT_EQ(r.bottom, 13);
  RECT edge;
  GetWindowRect(edit, &edge);
  // 60 horizontal units at 6 pixels per 4 units give 90 pixels.
  EXPECT_EQ(edge.right - edge.left, 90);  // 60 units
  DestroyWindow(dlg);
}

// Enter sends IDOK and Escape IDCANCEL as BN_CLICKED commands, and WM_CLOSE also arrives as
// IDCANCEL. PlainProc ends the dialog on none of them, so all three reach the log in order.
TEST_F(DialogTest, EnterAndEscapeReachTheDialogProcedure) {
  HWND dlg = CreateDialogParamW(nullptr, u"PLAIN", nullptr, PlainProc, 0);
  std::vector<std::pair<int, UINT>> log;
  SetWindowLongPtrW(dlg, DWLP_USER, reinterpret_cast<LONG_PTR>(&log));
  HWND edit = GetDlgItem(dlg, 10);
  MSG enter{edit, WM_KEYDOWN, VK_RETURN, 0, 0, {}};
  MSG escape{edit, WM_KEYDOWN, VK_ESCAPE, 0, 0, {}};
  IsDialogMessageW(dlg, &enter);
  IsDialogMessageW(dlg, &escape);
  SendMessageW(dlg, WM_CLOSE, 0, 0);
  EXPECT_EQ(log, (std::vector<std::pair<int, UINT>>{{IDOK, BN_CLICKED}, {IDCANCEL, BN_CLICKED}, {IDCANCEL, BN_CLICKED}}));
  DestroyWindow(dlg);
}

// The password template of Uipack, damaged in one way per case: each is refused with a reason.
TEST_F(DialogTest, DamagedTemplatesAreRefused) {
  HRSRC info = FindResourceW(uipack_, u"IDD_PDF_PASSWORD", RT_DIALOG);
  ASSERT_NE(info, nullptr);
  // Points at the template bytes inside the loaded module; they are copied into good so each case
  // damages its own copy.
  auto* base = static_cast<const BYTE*>(LockResource(LoadResource(uipack_, info)));
  std::vector<BYTE> good(base, base + SizeofResource(uipack_, info));
  std::string error;
  auto parsed = winlayer::user::ParseDialogTemplate(good, error);
  ASSERT_TRUE(parsed.has_value()) << error;
  // The undamaged template parses, into 11 items with its typeface, so each case below fails by
  // its damage alone.
  ASSERT_EQ(parsed->items.size(), 11u);
  EXPECT_EQ(parsed->typeface, u"MS Shell Dlg");
  struct Case {
    const char* damage;
    std::vector<BYTE> bytes;
  };
  std::vector<Case> cases;
  cases.push_back({"empty", {}});
  // 12 bytes, short of even the fixed fields before the item count at offset 16.
  cases.push_back({"header cut in half", std::vector<BYTE>(good.begin(), good.begin() + 12)});
  cases.push_back({"cut inside the title", std::vector<BYTE>(good.begin(), good.begin() + 34)});
  // Six bytes short of the end, inside the last item.
  cases.push_back({"cut inside the last item", std::vector<BYTE>(good.begin(), good.end() - 6)});
  auto more = good;
  // The count is a 16-bit word at offsets 16 and 17; setting its low byte makes it 200, the high
  // byte of 11 being 0, far more than the 11 items present.
  more[16] = 200;  // the item count (extended form: after version, signature, help id, styles)
  cases.push_back({"more items than the template holds", more});
  auto version = good;
  // An extended template's version word is 1; its low byte becomes 2.
  version[0] = 2;
  cases.push_back({"unknown extended version", version});
  auto endless = good;
  // 26 is the first byte past the fixed fields, 16 plus 2 for the count plus 8 for x, y, cx and
  // cy, where the menu field begins; from there on no pair of bytes reads as a terminator.
  for (size_t i = 26; i < endless.size(); ++i) endless[i] = 'A';  // no terminator anywhere
  cases.push_back({"unterminated texts", endless});
  for (const auto& c : cases) {
    // A copy sized to the damaged bytes, so the parser has exactly those bytes.
    std::vector<BYTE> exact(c.bytes);
    error.clear();
    EXPECT_FALSE(winlayer::user::ParseDialogTemplate(exact, error).has_value()) << c.damage;
    // Each refusal must come with a reason.
    EXPECT_FALSE(error.empty()) << c.damage;
  }
}

}  // namespace

namespace {

// Ends the dialog from WM_INITDIALOG, so a modal DialogBoxIndirectParamW that gets this far
// returns IDOK at once.
INT_PTR CALLBACK CloseAtOnce(HWND dlg, UINT msg, WPARAM, LPARAM) {
  if (msg == WM_INITDIALOG) EndDialog(dlg, IDOK);
  return FALSE;
}

// EnumThreadWindows callback: counts each window into the int behind count and returns TRUE to go
// on.
BOOL CALLBACK CountWindow(HWND, LPARAM count) {
  ++*reinterpret_cast<int*>(count);
  return TRUE;
}

// Counts this thread's top-level windows, so a failed creation that left a window behind shows as
// a higher count.
int ThreadWindows() {
  int count = 0;
  EnumThreadWindows(GetCurrentThreadId(), CountWindow, reinterpret_cast<LPARAM>(&count));
  return count;
}

// A template in a block of global memory is read only within the block, as a resource template
// is read within its resource: a title, class or item text cut off by the block's end is
// refused, and no window is left.
TEST(DialogTemplateBlock, ATemplateIsReadOnlyWithinItsGlobalBlock) {
  using winlayer::user::Kind;
  // The long title and item text make many cut points fall inside strings.
  winlayer::user::TemplateWriter t(WS_POPUP | WS_CAPTION | DS_MODALFRAME, 0, 0, 0, 120, 60,
                                   u"A title long enough to run past the block");
  t.Add(Kind::Static, 100, u"An item text that runs past the end of the block", WS_VISIBLE, 5, 5, 110, 20);
  // The OK button's class is given by name rather than by Kind.
  t.Add(u"Button", IDOK, u"OK", BS_DEFPUSHBUTTON | WS_TABSTOP | WS_VISIBLE, 65, 40, 50, 14);
  const std::vector<BYTE>& whole = t.Bytes();

  // Copies the first size bytes into a new global block of exactly size bytes with the given flags
  // and locks it; returns the block and its locked address, which the caller unlocks and frees.
  auto inBlock = [](const std::vector<BYTE>& bytes, size_t size, UINT flags) {
    HGLOBAL block = GlobalAlloc(flags, size);
    EXPECT_NE(block, nullptr);
    void* at = GlobalLock(block);
    std::memcpy(at, bytes.data(), size);
    return std::pair{block, static_cast<const DLGTEMPLATE*>(at)};
  };
  // Both a fixed and a moveable block are checked.
  for (UINT flags : {UINT{GMEM_FIXED}, UINT{GMEM_MOVEABLE}}) {
    SCOPED_TRACE(flags);
    auto [block, bytes] = inBlock(whole, whole.size(), flags);
    // The whole template must work, modeless and modal, before the cut ones are tried; the
    // modeless dialog has no procedure and is destroyed at once.
    HWND dialog = CreateDialogIndirectParamW(nullptr, bytes, nullptr, nullptr, 0);
    EXPECT_NE(dialog, nullptr);
    DestroyWindow(dialog);
    EXPECT_EQ(DialogBoxIndirectParamW(nullptr, bytes, nullptr, CloseAtOnce, 0), IDOK);
    GlobalUnlock(block);
    GlobalFree(block);

    const int before = ThreadWindows();
    // Every length from 1 to one byte short of the whole: each is refused with ERROR_INVALID_DATA,
    // modeless with nullptr and modal with -1.
    for (size_t size = 1; size < whole.size(); ++size) {
      auto [cut, cutBytes] = inBlock(whole, size, flags);
      SetLastError(0xdeadbeef);
      EXPECT_EQ(CreateDialogIndirectParamW(nullptr, cutBytes, nullptr, nullptr, 0), nullptr) << size;
      EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_DATA)) << size;
      SetLastError(0xdeadbeef);
      EXPECT_EQ(DialogBoxIndirectParamW(nullptr, cutBytes, nullptr, CloseAtOnce, 0), -1) << size;
      EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_DATA)) << size;
      GlobalUnlock(cut);
      GlobalFree(cut);
    }
    // No failed creation left a window on this thread.
    EXPECT_EQ(ThreadWindows(), before);
  }
}

}  // namespace
