// The UI driver: what "the user" does in this headless layer. A modal dialog or message box
// asks it for the user's next step. A test gives a script (through this API, or a script file
// named by $WINLAYER_UI_SCRIPT for a program it starts); without a script, a program gets the
// fixed answer of a non-interactive tool (the default button, the proposed values), which is
// printed on standard error. A record lists what was shown, each step and the controls'
// notifications in order; with $WINLAYER_UI_RECORD set it is also written to that file. A
// script that runs out ends its dialog with Cancel and fails the record. Text typed into a
// password edit is masked in the record.
//
// Script file, one step a line ('#' starts a comment):
//   expect <template name, #id or caption>   the next dialog shown must be this one
//   type <control id> <text>                  selects what the edit or combo box holds and types
//                                             the text over it, one character at a time (no
//                                             text: deletes what it holds)
//   insert <control id> <text>                types the text at the caret, keeping what is there
//   click <control id>                        clicks a button (or a notifying static); a
//                                             picture that does not notify passes the mouse
//                                             to its dialog (move, button down and up there)
//   check <control id> / uncheck <control id> sets a check box or radio button by clicking it
//   choose <control id> <item text>           picks an item of a list, combo box, tab or list view
//                                             (in a list or combo box "#n" is the item at place
//                                             n from 0, for items drawn without strings)
//   tab                                       moves the focus to the next tab stop
//   tab back                                  Shift+Tab: to the previous tab stop
//   move <control id>                         moves the mouse over the control
//   hover <control id>                        moves the mouse over the control and rests there
//                                             until the hover tracking of the dialog's thread
//                                             has fired
//   spin <control id> <delta>                 presses an up-down control's arrows
//   scroll <control id> <delta>               presses a scroll bar's arrows (down or right for
//                                             a positive delta); a window with its own scroll
//                                             bar (WS_VSCROLL, else WS_HSCROLL) scrolls itself
//   drag <control id> <position>              drags the thumb of a track bar, or of a window's own
//                                             scroll bar (WS_VSCROLL, else WS_HSCROLL), to the
//                                             position, through every position between
//   wheel <control id> <delta> [ctrl|shift]   turns the mouse wheel over the control (120 a notch,
//                                             negative towards the user) with the key held
//   wait <control id> <text>                  lets the dialog run until the control shows the
//                                             text; fails after 60 seconds, or at once when the
//                                             dialog ends first
//   wait end                                  leaves the dialog alone until it ends by itself (its
//                                             own timer, another thread); fails after 60 seconds
//   tick <control id> <item text>             ticks a list-view item's check box (untick: clears)
//   activate <control id> <item text>         double-clicks an item of a list view or list box
//   column <control id> <column title>        clicks a list-view column's header
//   answer <IDOK|IDCANCEL|IDYES|IDNO|...|n>   answers a message box
//   close                                     closes the dialog (its close box)
//   pick <folder>                             picks a folder in a folder browser or file dialog
//   save <file>                               saves the dialog as it looks now as a PNG
//
// A control id may be a path of ids, "1100/1005": the control 1005 inside the window 1100 (a
// panel dialog inside a static, say), for an id that a dialog uses twice.
//
// Programs started by the one under test inherit its script file. A script in sections gives
// each program its own steps:
//   program <name>                            the steps up to the next "program" line are those
//                                             of the program of that file name (compared without
//                                             regard to case, ".exe" or not)
// Every step then lies in a section, and a program named by none has no steps (a dialog it
// shows fails the record). The programs share the record file: each appends its lines to it,
// every line beginning with the program's name as the script spells it and ": ".
//
// Message boxes are dialogs too (a CBT hook may rename their buttons); they take only "answer".
// In a property sheet, "choose 12320 <page title>" opens a page, "click 12321" is Apply, and a
// control id names a control of the sheet or of the page shown.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <win/user.h>

namespace winlayer::ui {

inline constexpr const char* kScriptVariable = "WINLAYER_UI_SCRIPT";
inline constexpr const char* kRecordVariable = "WINLAYER_UI_RECORD";

struct Step {
  std::string verb;  // expect, type, insert, click, check, uncheck, choose, tab, spin, scroll, tick, untick,
                     // activate, column, answer, pick, close, move, hover, drag, wheel, wait,
                     // "wait end", save
  int control = 0;
  int number = 0;  // spin, scroll or wheel delta, drag position, answer id, 1 for "tab back"
  std::u16string text;
  std::vector<int> path;  // the windows the control lies in, outermost first (empty: the dialog)
};

class Script {
 public:
  Script& Expect(std::u16string_view dialog);
  // Types over what the control holds, as a user who selects the field first.
  Script& Type(int control, std::u16string_view text);
  // Types at the caret, keeping the control's text.
  Script& Insert(int control, std::u16string_view text);
  Script& Click(int control);
  Script& Check(int control, bool checked = true);
  Script& Choose(int control, std::u16string_view item);
  Script& Tab(bool back = false);
  Script& Move(int control);
  Script& Hover(int control);
  Script& Spin(int control, int delta);
  Script& Scroll(int control, int delta);
  Script& Drag(int control, int pos);
  // keys: empty, u"ctrl" or u"shift".
  Script& Wheel(int control, int delta, std::u16string_view keys = {});
  Script& Wait(int control, std::u16string_view text);
  Script& WaitEnd();
  Script& Tick(int control, std::u16string_view item, bool ticked = true);
  Script& Activate(int control, std::u16string_view item);
  Script& Column(int control, std::u16string_view title);
  // The last step's control lies inside these windows (ids, outermost first).
  Script& Inside(std::vector<int> path);
  Script& Answer(int result);
  Script& Pick(std::u16string_view folder);
  Script& Save(std::u16string_view file);
  Script& Close();

  // Reads the script file form; nullopt with the line and reason in `error`.
  static std::optional<Script> Parse(std::string_view text, std::string& error);
  // The steps the program of that file name follows: its section's, none when the script has
  // sections but none for it, else all.
  std::vector<Step> StepsOf(std::u16string_view program) const;

  struct Section {
    std::u16string program;
    std::vector<Step> steps;
  };
  std::vector<Step> steps;  // a script without sections
  std::vector<Section> sections;
};

struct Record {
  std::vector<std::string> lines;
  bool failed = false;
};

// Drives this process's dialogs with the script from now on, with an empty record.
void Run(Script script);
// Drives the calling thread's dialogs (and message boxes) with their own script from now on,
// whatever order the threads show them in; the thread's lines in the record begin with the
// label and ": ". Other threads keep the process's script. Stop() ends every thread's script.
void RunOnThisThread(Script script, std::string label);
// Back to the fixed answer of a tool (the record is kept).
void Stop();
// The record so far (taken: the next one starts empty).
Record TakeRecord();
// Steps of the script not used yet.
size_t StepsLeft();

// The size of an icon or bitmap that the layer loaded; false for another handle.
bool ImageSize(HANDLE image, SIZE& size);
// Paints the window and its children (WM_ERASEBKGND, WM_PAINT) on its top-level window's
// surface and writes the window's part of it as a PNG. False when the window or file fails.
bool SaveWindowAsPng(HWND hwnd, std::u16string_view path);

}  // namespace winlayer::ui
