// qvsheet: opens a printer's preferences as an application does (DocumentPropertiesW with
// DM_PROMPT) and saves a picture of every page and dialog it shows, so that a person can look
// at the sheet without Windows.
//
//   qvsheet [--script <file>] [--out <folder>] <printer>
//
// The script (the UI driver's script file form) says what "the user" does; without one the
// sheet gets the fixed answer of a tool (it closes with its default button). Each page and
// dialog is drawn as it stands when it goes away, as <folder>/<n>-<title>.png (default folder:
// the current one). The script's record is printed on standard output, then the result.
// Exit code 0 when the sheet was shown and every picture written, 1 otherwise, 2 for usage.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <win/layer.h>
#include <win/uidriver.h>
#include <win/windows.h>

namespace {

namespace fs = std::filesystem;

constexpr const char* kUsage = "usage: qvsheet [--script <file>] [--out <folder>] <printer>\n";

fs::path g_out = ".";
int g_pictures = 0;
bool g_failed = false;

bool IsDialog(HWND window) {
  WCHAR name[32] = {};
  GetClassNameW(window, name, 32);
  return std::u16string(name) == u"#32770";
}

std::string FileName(HWND window) {
  WCHAR title[128] = {};
  GetWindowTextW(window, title, 128);
  std::string name = winlayer::ToUtf8(title);
  for (char& c : name)
    if (c == '/' || c == '\\' || c == ':' || c == ' ' || c == '*' || c == '?' || c == '"' || c == '<' ||
        c == '>' || c == '|')
      c = '_';
  if (name.empty()) name = "dialog";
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

}  // namespace

int main(int argc, char** argv) {
  std::string script;
  std::string printer;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--help" || arg == "-h") {
      std::fputs(kUsage, stdout);
      return 0;
    }
    if (arg == "--script" && i + 1 < argc) {
      script = argv[++i];
      continue;
    }
    if (arg == "--out" && i + 1 < argc) {
      g_out = argv[++i];
      continue;
    }
    if (!arg.empty() && arg[0] == '-') {
      std::fputs(kUsage, stderr);
      return 2;
    }
    if (!printer.empty()) {
      std::fputs(kUsage, stderr);
      return 2;
    }
    printer = arg;
  }
  if (printer.empty()) {
    std::fputs(kUsage, stderr);
    return 2;
  }
  if (!script.empty()) {
    std::ifstream in(script, std::ios::binary);
    if (!in) {
      std::fprintf(stderr, "qvsheet: cannot read %s\n", script.c_str());
      return 2;
    }
    std::stringstream text;
    text << in.rdbuf();
    std::string error;
    auto parsed = winlayer::ui::Script::Parse(text.str(), error);
    if (!parsed) {
      std::fprintf(stderr, "qvsheet: %s: %s\n", script.c_str(), error.c_str());
      return 2;
    }
    winlayer::ui::Run(std::move(*parsed));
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
  HHOOK hook = SetWindowsHookExW(WH_CBT, Watch, nullptr, GetCurrentThreadId());
  const LONG result =
      DocumentPropertiesW(nullptr, handle, name.data(), reinterpret_cast<DEVMODEW*>(out.data()),
                          reinterpret_cast<DEVMODEW*>(in.data()), DM_IN_PROMPT | DM_IN_BUFFER | DM_OUT_BUFFER);
  if (hook) UnhookWindowsHookEx(hook);
  ClosePrinter(handle);
  for (const std::string& line : winlayer::ui::TakeRecord().lines) std::printf("%s\n", line.c_str());
  std::printf("result %s\n", result == IDOK ? "IDOK" : result == IDCANCEL ? "IDCANCEL" : std::to_string(result).c_str());
  return result > 0 && !g_failed ? 0 : 1;
}
