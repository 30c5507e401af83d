// qvsheet: the printer's "Printing preferences" for a layer without a Printers folder. It opens
// the printer's document settings as the preferences do (DocumentPropertiesW with DM_PROMPT on
// the user's record) and keeps what the user accepted (OK, or Apply before Cancel) as the
// user's default record (SetPrinterW level 9), which every later print starts from. With
// --view it only shows the sheet and keeps nothing. It saves a picture of every page and
// dialog it shows, so that a person can look at the sheet without Windows.
//
//   qvsheet [--view] [--script <file>] [--out <folder>] <printer>
//
// The script (the UI driver's script file form) says what "the user" does; without one the
// sheet gets the fixed answer of a tool (it closes with its default button). Each page and
// dialog is drawn as it stands when it goes away, as <folder>/<n>-<title>.png (default folder:
// the current one), a page by its tab's title. The script's record is printed on standard
// output, then the result.
// Exit code 0 when the sheet was shown, the script done and every picture written; 1 when a
// step of the script failed, the script ran out (a dialog or message box it did not answer,
// which cancels it) or left steps unused, a picture or the record could not be written, or the
// printer is not there; 2 for usage.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include <win/layer.h>
#include <win/uidriver.h>
#include <win/windows.h>

namespace {

namespace fs = std::filesystem;

constexpr const char* kUsage =
    "usage: qvsheet [--view] [--script <file>] [--out <folder>] <printer>\n"
    "Opens the printer's preferences and keeps what is accepted (OK, or Apply) as the user's default\n"
    "for every later print; saves a picture of every page and dialog shown.\n"
    "\n"
    "  --view             Only show the preferences: nothing is kept.\n"
    "  --script <file>    What the user does: a UI-driver script (without one, the sheet closes with\n"
    "                     OK). Control ids of a dialog: qvdialogs --ids.\n"
    "  --out <folder>     Where the pictures go (default: the current folder).\n"
    "  --help             Show this help and exit.\n"
    "Exit code: 0 done; 1 when a script step failed, the script ran out or left steps unused, a\n"
    "picture or the settings could not be written; 2 for usage.\n";
constexpr int kTitleChars = 128;

fs::path g_out = ".";
int g_pictures = 0;
bool g_failed = false;

bool IsDialog(HWND window) {
  WCHAR name[32] = {};
  GetClassNameW(window, name, 32);
  return std::u16string(name) == u"#32770";
}

std::u16string TextOf(HWND window) {
  WCHAR title[kTitleChars] = {};
  GetWindowTextW(window, title, kTitleChars);
  return title;
}

// A page of a property sheet has no caption of its own: its title is on its tab.
std::u16string PageTitle(HWND window) {
  HWND sheet = GetParent(window);
  if (!sheet || !IsDialog(sheet)) return {};
  const LRESULT index = SendMessageW(sheet, PSM_HWNDTOINDEX, reinterpret_cast<WPARAM>(window), 0);
  HWND tab = reinterpret_cast<HWND>(SendMessageW(sheet, PSM_GETTABCONTROL, 0, 0));
  if (index < 0 || !tab) return {};
  WCHAR text[kTitleChars] = {};
  TCITEMW item{};
  item.mask = TCIF_TEXT;
  item.pszText = text;
  item.cchTextMax = kTitleChars;
  if (!SendMessageW(tab, TCM_GETITEMW, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(&item))) return {};
  return text;
}

// The dialog's title; a page's is its tab's, and an untitled panel inside a window is named
// after the nearest titled window around it.
std::u16string Title(HWND window) {
  if (std::u16string title = TextOf(window); !title.empty()) return title;
  if (std::u16string title = PageTitle(window); !title.empty()) return title;
  for (HWND around = GetParent(window); around; around = GetParent(around)) {
    std::u16string title = TextOf(around);
    if (title.empty()) title = PageTitle(around);
    if (!title.empty()) return title + u" panel";
  }
  return u"dialog";
}

std::string FileName(HWND window) {
  std::string name = winlayer::ToUtf8(Title(window));
  for (char& c : name)
    if (c == '/' || c == '\\' || c == ':' || c == ' ' || c == '*' || c == '?' || c == '"' || c == '<' ||
        c == '>' || c == '|')
      c = '_';
  return std::to_string(++g_pictures) + "-" + name + ".png";
}

// Every dialog window (a page of the sheet, the sheet itself, a dialog a page opens) is drawn
// as it stands just before it goes.
LRESULT CALLBACK Watch(int code, WPARAM wParam, LPARAM lParam) {
  if (code == HCBT_DESTROYWND) {
    HWND window = reinterpret_cast<HWND>(wParam);
    if (IsDialog(window)) {
      const fs::path file = g_out / FileName(window);
      if (!winlayer::ui::SaveWindowAsPng(window, winlayer::FromUtf8(file.string())))
        g_failed = true;
      else
        std::printf("picture %s\n", file.string().c_str());
    }
  }
  return CallNextHookEx(nullptr, code, wParam, lParam);
}

int Usage() {
  std::fputs(kUsage, stderr);
  return 2;
}

// Keeps the accepted record as the user's default, as the preferences do.
bool KeepAsUserDefault(HANDLE printer, std::vector<BYTE>& record) {
  PRINTER_INFO_9W info{reinterpret_cast<DEVMODEW*>(record.data())};
  return SetPrinterW(printer, 9, reinterpret_cast<LPBYTE>(&info), 0) != FALSE;
}

}  // namespace

int main(int argc, char** argv) {
  std::string script;
  std::string printer;
  bool view = false;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--help" || arg == "-h") {
      std::fputs(kUsage, stdout);
      return 0;
    }
    if (arg == "--view") {
      view = true;
      continue;
    }
    if (arg == "--script" || arg == "--out") {
      if (i + 1 >= argc || !*argv[i + 1]) return Usage();
      if (arg == "--script")
        script = argv[++i];
      else
        g_out = argv[++i];
      continue;
    }
    if (!arg.empty() && arg[0] == '-') return Usage();
    if (!printer.empty()) return Usage();
    printer = arg;
  }
  if (printer.empty()) return Usage();
  std::optional<winlayer::ui::Script> parsed;
  if (!script.empty()) {
    std::ifstream in(script, std::ios::binary);
    if (!in) {
      std::fprintf(stderr, "qvsheet: cannot read %s\n", script.c_str());
      return 2;
    }
    std::stringstream text;
    text << in.rdbuf();
    std::string error;
    parsed = winlayer::ui::Script::Parse(text.str(), error);
    if (!parsed) {
      std::fprintf(stderr, "qvsheet: %s: %s\n", script.c_str(), error.c_str());
      return 2;
    }
  }
  std::error_code ec;
  fs::create_directories(g_out, ec);

  std::u16string name = winlayer::FromUtf8(printer);
  HANDLE handle = nullptr;
  if (!OpenPrinterW(name.data(), &handle, nullptr)) {
    std::fprintf(stderr, "qvsheet: no printer \"%s\"\n", printer.c_str());
    return 1;
  }
  const LONG size = DocumentPropertiesW(nullptr, handle, name.data(), nullptr, nullptr, 0);
  if (size <= 0) {
    std::fprintf(stderr, "qvsheet: the printer gives no document settings\n");
    ClosePrinter(handle);
    return 1;
  }
  std::vector<BYTE> in(static_cast<size_t>(size)), out(static_cast<size_t>(size));
  DocumentPropertiesW(nullptr, handle, name.data(), reinterpret_cast<DEVMODEW*>(in.data()), nullptr, DM_OUT_BUFFER);
  if (parsed) winlayer::ui::Run(std::move(*parsed));
  HHOOK hook = SetWindowsHookExW(WH_CBT, Watch, nullptr, GetCurrentThreadId());
  const LONG result =
      DocumentPropertiesW(nullptr, handle, name.data(), reinterpret_cast<DEVMODEW*>(out.data()),
                          reinterpret_cast<DEVMODEW*>(in.data()), DM_IN_PROMPT | DM_IN_BUFFER | DM_OUT_BUFFER);
  if (hook) UnhookWindowsHookEx(hook);
  const size_t unused = script.empty() ? 0 : winlayer::ui::StepsLeft();
  const winlayer::ui::Record record = winlayer::ui::TakeRecord();
  for (const std::string& line : record.lines) std::printf("%s\n", line.c_str());
  std::printf("result %s\n", result == IDOK ? "IDOK" : result == IDCANCEL ? "IDCANCEL" : std::to_string(result).c_str());
  int exitCode = result > 0 && !g_failed ? 0 : 1;
  if (record.failed) {
    // A dialog the script could not drive was cancelled: what the sheet gave back is not what
    // the script meant, so nothing of it is kept.
    std::fprintf(stderr, "qvsheet: the script failed or ran out (see the record); nothing was kept\n");
    exitCode = 1;
  } else if (unused) {
    std::fprintf(stderr, "qvsheet: %zu step(s) of the script were not used; nothing was kept\n", unused);
    exitCode = 1;
  } else if (!view && result == IDOK) {
    if (KeepAsUserDefault(handle, out)) {
      std::printf("kept as the user's default for \"%s\"\n", printer.c_str());
    } else {
      std::fprintf(stderr, "qvsheet: the settings could not be kept (error %u)\n", GetLastError());
      exitCode = 1;
    }
  }
  ClosePrinter(handle);
  return exitCode;
}
