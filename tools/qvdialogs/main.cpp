// qvdialogs: draws the dialog templates of a resource module as PNG pictures, with their controls,
// so that a person can look at every dialog without running the code that shows it.
//
//   qvdialogs [--module <file or name>] [--out <folder>] [--list | --ids] [<template> ...]
//
// The module (default "Uipack.dll"; "Jobstarter.exe" for the program's own) is loaded as a data file. A template is named by its name
// ("IDD_SAVEAS_DLG") or "#<id>"; without names every template of the module is drawn. Without
// --module a named template is looked for in Uipack, then Jobstarter, then Pagemint, so that the
// preview's ids are found by its name as a script's "expect" step names it. Each
// picture is <folder>/<name>.png (default folder: the current one). A child template (a
// property page, the extra area of a common dialog) is drawn inside a plain host window of
// its size. Controls of classes that only the showing code registers are drawn as framed
// placeholders. Exit code 0 when every picture was written.
//
// --ids draws nothing and lists each control of the templates instead, one a line: its id (the
// number a UI-driver script names it by), its class and its text.
#include <cstdio>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <win/layer.h>
#include <win/uidriver.h>
#include <win/windows.h>

#include "user/template.h"

namespace {

namespace fs = std::filesystem;

struct Options {
  std::u16string module = u"Uipack.dll";
  fs::path out = ".";
  bool list = false;
  bool ids = false;
  std::vector<std::u16string> names;
};

constexpr const char kUsage[] =
    "usage: qvdialogs [--module <file or name>] [--out <folder>] [--list | --ids] [<template> ...]\n"
    "Draws dialog templates as PNG pictures, one <out>/<template>.png each (default: the current folder),\n"
    "or lists them.\n"
    "\n"
    "  --module NAME   The module whose templates are read (default Uipack.dll; Jobstarter.exe and\n"
    "                  Pagemint.dll have templates of their own). Without it, a named template is\n"
    "                  looked for in Uipack.dll, then Jobstarter.exe, then Pagemint.dll.\n"
    "  --out FOLDER    Where the pictures go.\n"
    "  --list          List the module's template names; draw nothing.\n"
    "  --ids           List each control of the templates (its id, as UI-driver scripts name it, its\n"
    "                  class and its text); draw nothing. \"qvdialogs --ids IDD_PREVIEW_DIALOG\"\n"
    "                  lists the preview's controls.\n"
    "  --help          Show this help and exit.\n"
    "  --version       Show the version and exit.\n"
    "\n"
    "Without template names every template of the module is drawn (or listed with --ids).\n"
    "Exit status: 0 done, 1 when a template or picture failed, 2 for a bad command line.\n";

int Usage() {
  std::fputs(kUsage, stderr);
  return 2;
}

// Where a named template is looked for when no module is given, in this order.
constexpr const char16_t* kSearchedModules[] = {u"Uipack.dll", u"Jobstarter.exe", u"Pagemint.dll"};

std::string Utf8(std::u16string_view text) { return winlayer::ToUtf8(text); }

BOOL CALLBACK CollectName(HMODULE, LPCWSTR, LPWSTR name, LONG_PTR param) {
  auto* names = reinterpret_cast<std::vector<std::u16string>*>(param);
  if (IS_INTRESOURCE(name)) {
    names->push_back(u"#" + winlayer::FromUtf8(std::to_string(reinterpret_cast<UINT_PTR>(name))));
  } else {
    names->push_back(name);
  }
  return TRUE;
}

// The picture's file name: the template's name, or its number without the "#".
std::string FileStem(const std::u16string& name) {
  return Utf8(name[0] == u'#' ? std::u16string_view(name).substr(1) : std::u16string_view(name));
}

INT_PTR CALLBACK ShowProc(HWND, UINT msg, WPARAM, LPARAM) { return msg == WM_INITDIALOG ? TRUE : FALSE; }

// Stands for a control whose class the showing code registers (a preview, an image button):
// a framed white box with the class name, so that its place and size show in the picture.
LRESULT CALLBACK PlaceholderProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  if (msg == WM_PAINT) {
    PAINTSTRUCT ps;
    HDC dc = BeginPaint(hwnd, &ps);
    RECT rc;
    GetClientRect(hwnd, &rc);
    HBRUSH fill = CreateSolidBrush(RGB(255, 255, 255));
    HGDIOBJ old = SelectObject(dc, fill);
    Rectangle(dc, rc.left, rc.top, rc.right, rc.bottom);
    SelectObject(dc, old);
    DeleteObject(fill);
    WCHAR cls[128];
    GetClassNameW(hwnd, cls, 128);
    SetBkMode(dc, TRANSPARENT);
    DrawTextW(dc, cls, -1, &rc, DT_CENTER | DT_VCENTER | DT_SINGLELINE);
    EndPaint(hwnd, &ps);
    return 0;
  }
  return DefWindowProcW(hwnd, msg, wParam, lParam);
}

void RegisterPlaceholders(const winlayer::user::DialogTemplate& t) {
  static std::set<std::u16string> done;
  for (const auto& item : t.items) {
    if (item.className.isId || item.className.text.empty()) continue;
    WNDCLASSEXW known{};
    known.cbSize = sizeof(known);
    if (GetClassInfoExW(nullptr, item.className.text.c_str(), &known)) continue;
    if (!done.insert(item.className.text).second) continue;
    WNDCLASSW wc{};
    wc.lpfnWndProc = PlaceholderProc;
    wc.lpszClassName = done.find(item.className.text)->c_str();
    RegisterClassW(&wc);
  }
}

LRESULT CALLBACK HostProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  return DefWindowProcW(hwnd, msg, wParam, lParam);
}

// The template's bytes, read; nullopt (with the reason on standard error) when it is missing or
// damaged.
std::optional<winlayer::user::DialogTemplate> ReadTemplate(HMODULE module, const std::u16string& name,
                                                           const BYTE*& bytes) {
  const std::string label = Utf8(name);
  HRSRC info = FindResourceW(module, name.c_str(), RT_DIALOG);
  if (!info) {
    std::fprintf(stderr, "qvdialogs: no template %s (error %u)\n", label.c_str(), static_cast<unsigned>(GetLastError()));
    return std::nullopt;
  }
  bytes = static_cast<const BYTE*>(LockResource(LoadResource(module, info)));
  const DWORD size = SizeofResource(module, info);
  std::string why;
  auto parsed = winlayer::user::ParseDialogTemplate(std::span<const BYTE>(bytes, size), why);
  if (!parsed) std::fprintf(stderr, "qvdialogs: template %s is damaged: %s\n", label.c_str(), why.c_str());
  return parsed;
}

// A quoted text with its quotes, backslashes and line breaks escaped, so that a line holds one
// control.
std::string Quoted(std::u16string_view text) {
  std::string out = "\"";
  for (char c : Utf8(text)) {
    if (c == '"' || c == '\\') out += '\\';
    if (c == '\n') {
      out += "\\n";
    } else if (c == '\r') {
      out += "\\r";
    } else if (c == '\t') {
      out += "\\t";
    } else {
      out += c;
    }
  }
  return out + "\"";
}

// Lists the template's controls: "<id> <class> <text>" a line, after a line naming the template
// and its title. An id is the number GetDlgItem takes (a short template's 16 bits are signed, so
// an unnamed static is -1 either way); a text that is a resource ordinal (a picture) shows as
// #<n>.
bool ListIds(HMODULE module, const std::u16string& name) {
  const BYTE* bytes = nullptr;
  auto parsed = ReadTemplate(module, name, bytes);
  if (!parsed) return false;
  std::printf("%s %s\n", Utf8(name).c_str(), Quoted(parsed->title).c_str());
  for (const auto& item : parsed->items) {
    const long id = parsed->extended ? static_cast<long>(static_cast<std::int32_t>(item.id))
                                     : static_cast<long>(static_cast<std::int16_t>(item.id));
    const std::u16string cls = item.className.isId ? winlayer::user::PredefinedClass(item.className.id)
                                                   : item.className.text;
    const std::string text = item.title.isId ? "#" + std::to_string(item.title.id) : Quoted(item.title.text);
    std::printf("  %6ld  %-18s %s\n", id, Utf8(cls).c_str(), text.c_str());
  }
  return true;
}

bool Draw(HMODULE module, const std::u16string& name, const fs::path& out) {
  const std::string label = Utf8(name);
  const BYTE* bytes = nullptr;
  auto parsed = ReadTemplate(module, name, bytes);
  if (!parsed) return false;
  RegisterPlaceholders(*parsed);
  HWND host = nullptr;
  if (parsed->style & WS_CHILD) {
    static bool registered = false;
    if (!registered) {
      WNDCLASSW wc{};
      wc.lpfnWndProc = HostProc;
      wc.lpszClassName = u"QvDialogsHost";
      registered = RegisterClassW(&wc) != 0;
    }
    host = CreateWindowExW(0, u"QvDialogsHost", u"", WS_POPUP | WS_VISIBLE, 0, 0, 2000, 2000, nullptr, nullptr,
                           nullptr, nullptr);
  }
  HWND dlg = CreateDialogIndirectParamW(module, reinterpret_cast<LPCDLGTEMPLATEW>(bytes), host, ShowProc, 0);
  bool ok = dlg != nullptr;
  if (!dlg) {
    std::fprintf(stderr, "qvdialogs: template %s cannot be shown (error %u)\n", label.c_str(),
                 static_cast<unsigned>(GetLastError()));
  } else {
    if (host) {
      RECT rc;
      GetWindowRect(dlg, &rc);
      SetWindowPos(host, nullptr, 0, 0, rc.right - rc.left, rc.bottom - rc.top, SWP_NOZORDER | SWP_NOMOVE);
    }
    ShowWindow(dlg, SW_SHOWNORMAL);
    const fs::path file = out / (FileStem(name) + ".png");
    ok = winlayer::ui::SaveWindowAsPng(dlg, winlayer::FromUtf8(file.string()));
    if (!ok) std::fprintf(stderr, "qvdialogs: %s cannot be written\n", file.string().c_str());
    DestroyWindow(dlg);
  }
  if (host) DestroyWindow(host);
  return ok;
}

// Each named template from the first module of the search that has it: drawn, or its controls
// listed with --ids.
int DrawOrListFound(const Options& o) {
  std::vector<HMODULE> modules;
  for (const char16_t* name : kSearchedModules) modules.push_back(LoadLibraryExW(name, nullptr, LOAD_LIBRARY_AS_DATAFILE));
  if (!o.ids) {
    std::error_code ec;
    fs::create_directories(o.out, ec);
  }
  int failed = 0;
  for (const auto& name : o.names) {
    HMODULE found = nullptr;
    for (HMODULE module : modules)
      if (!found && module && FindResourceW(module, name.c_str(), RT_DIALOG)) found = module;
    if (!found) {
      std::fprintf(stderr, "qvdialogs: no template %s in Uipack.dll, Jobstarter.exe or Pagemint.dll\n",
                   Utf8(name).c_str());
      ++failed;
      continue;
    }
    failed += (o.ids ? ListIds(found, name) : Draw(found, name, o.out)) ? 0 : 1;
  }
  for (HMODULE module : modules)
    if (module) FreeLibrary(module);
  if (!o.ids)
    std::printf("qvdialogs: %zu of %zu templates drawn into %s\n", o.names.size() - failed, o.names.size(),
                o.out.string().c_str());
  return failed ? 1 : 0;
}

}  // namespace

int main(int argc, char** argv) {
  Options o;
  bool moduleGiven = false;
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    if (arg == "--help" || arg == "-h") {
      std::fputs(kUsage, stdout);
      return 0;
    }
    if (arg == "--version") {
      std::printf("qvdialogs %s\n", QV_VERSION);
      return 0;
    }
    if (arg == "--module" && i + 1 < argc) {
      o.module = winlayer::FromUtf8(argv[++i]);
      moduleGiven = true;
    } else if (arg == "--out" && i + 1 < argc) {
      o.out = argv[++i];
    } else if (arg == "--list") {
      o.list = true;
    } else if (arg == "--ids") {
      o.ids = true;
    } else if (!arg.empty() && arg[0] == '-') {
      return Usage();
    } else {
      o.names.push_back(winlayer::FromUtf8(arg));
    }
  }
  if (o.list && o.ids) return Usage();
  if (!moduleGiven && !o.names.empty() && !o.list) return DrawOrListFound(o);
  HMODULE module = LoadLibraryExW(o.module.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE);
  if (!module) {
    std::fprintf(stderr, "qvdialogs: %s cannot be loaded (error %u)\n", Utf8(o.module).c_str(),
                 static_cast<unsigned>(GetLastError()));
    return 1;
  }
  if (o.names.empty() || o.list) {
    std::vector<std::u16string> all;
    if (!EnumResourceNamesW(module, RT_DIALOG, CollectName, reinterpret_cast<LONG_PTR>(&all))) {
      std::fprintf(stderr, "qvdialogs: the module has no dialog templates\n");
      FreeLibrary(module);
      return 1;
    }
    if (o.list) {
      for (const auto& n : all) std::printf("%s\n", Utf8(n).c_str());
      FreeLibrary(module);
      return 0;
    }
    o.names = std::move(all);
  }
  if (o.ids) {
    int failed = 0;
    for (const auto& name : o.names) failed += ListIds(module, name) ? 0 : 1;
    FreeLibrary(module);
    return failed ? 1 : 0;
  }
  std::error_code ec;
  fs::create_directories(o.out, ec);
  int failed = 0;
  for (const auto& name : o.names) failed += Draw(module, name, o.out) ? 0 : 1;
  FreeLibrary(module);
  std::printf("qvdialogs: %zu of %zu templates drawn into %s\n", o.names.size() - failed, o.names.size(),
              o.out.string().c_str());
  return failed ? 1 : 0;
}
