// qvsheet: the printer's "Printing preferences" for a layer without a Printers folder. It opens
// the printer's document settings as the preferences do (DocumentPropertiesW with DM_PROMPT on
// the user's record) and keeps what the user accepted (OK, or Apply before Cancel) as the
// user's default record (SetPrinterW level 9), which every later print starts from. With
// --defaults it is the printer's "Printing Defaults" instead: the record every user without one
// of their own starts from (SetPrinterW level 8), for an administrator of the printer. With
// --view it only shows the sheet and keeps nothing. With --out it saves a picture of every page
// and dialog it shows, so that a person can look at the sheet without Windows.
//
//   qvsheet [--view | --defaults] [--script <file>] [--out <folder>] <printer>
//
// The script (the UI driver's script file form) says what "the user" does; without one the
// sheet gets the fixed answer of a tool (it closes with its default button). Each page and
// dialog is drawn as it stands when it goes away, as <folder>/<n>-<title>.png, a page by its
// tab's title; a script's "save" step with a relative file name saves under that folder too.
// The script's record is printed on standard output, then the result.
//
// The pages write some settings to the registry at once, as the user changes them. When the
// run keeps nothing (--view, a failed script, steps left over, a cancelled sheet), every
// settings value that changed while the sheet was open is put back, so that "nothing was
// kept" holds for the registry too.
//
// Exit code 0 when the sheet was shown, the script done and every picture written; 1 when a
// step of the script failed, the script ran out (a dialog or message box it did not answer,
// which cancels it) or left steps unused, a picture, the record or the settings could not be
// written, the printer is not there, or --defaults is run by a user who is not an
// administrator of the printer (the sheet is then shown read-only); 2 for usage.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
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
    "usage: qvsheet [--view | --defaults] [--script <file>] [--out <folder>] <printer>\n"
    "Opens the printer's preferences and keeps what is accepted (OK, or Apply) as the user's default\n"
    "for every later print.\n"
    "\n"
    "  --view             Only show the preferences: nothing is kept, the registry is left as it was.\n"
    "  --defaults         The printer's printing defaults instead: what is accepted becomes the\n"
    "                     settings of every user who has not chosen their own (administrators of\n"
    "                     the printer only; others see them read-only).\n"
    "  --script <file>    What the user does: a UI-driver script (without one, the sheet closes with\n"
    "                     OK). Control ids of a dialog: qvdialogs --ids.\n"
    "  --out <folder>     Save a picture of every page and dialog shown there (none without it); a\n"
    "                     script's \"save\" step with a relative name saves there too.\n"
    "  --help             Show this help and exit.\n"
    "  --version          Show the version and exit.\n"
    "Exit code: 0 done; 1 when a script step failed, the script ran out or left steps unused, a\n"
    "picture or the settings could not be written, or --defaults without the right to change them;\n"
    "2 for usage.\n";
constexpr int kTitleChars = 128;

// Empty: no pictures.
fs::path g_out;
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
  if (code == HCBT_DESTROYWND && !g_out.empty()) {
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

// Keeps the accepted record as the user's default (level 9), as the preferences do, or as the
// printer's default for every user (level 8), as its printing defaults do.
bool KeepRecord(HANDLE printer, std::vector<BYTE>& record, bool forEveryone) {
  auto* devmode = reinterpret_cast<DEVMODEW*>(record.data());
  if (forEveryone) {
    PRINTER_INFO_8W info{devmode};
    return SetPrinterW(printer, 8, reinterpret_cast<LPBYTE>(&info), 0) != FALSE;
  }
  PRINTER_INFO_9W info{devmode};
  return SetPrinterW(printer, 9, reinterpret_cast<LPBYTE>(&info), 0) != FALSE;
}

// The printer's default record for every user (level 8); empty when it has none yet.
std::vector<BYTE> PrinterDefaultRecord(HANDLE printer) {
  DWORD needed = 0;
  GetPrinterW(printer, 8, nullptr, 0, &needed);
  if (needed == 0) return {};
  std::vector<BYTE> buffer(needed);
  if (!GetPrinterW(printer, 8, buffer.data(), needed, &needed)) return {};
  const auto* info = reinterpret_cast<const PRINTER_INFO_8W*>(buffer.data());
  const DEVMODEW* dm = info->pDevMode;
  if (!dm || dm->dmSize == 0) return {};
  const std::size_t size = static_cast<std::size_t>(dm->dmSize) + dm->dmDriverExtra;
  const BYTE* first = reinterpret_cast<const BYTE*>(dm);
  if (first < buffer.data() || first + size > buffer.data() + buffer.size()) return {};
  return std::vector<BYTE>(first, first + size);
}

// ---- The settings in the registry, to put back when nothing is kept ----

// The maker's key holds every setting the sheet writes, the user's own and the machine-wide
// ones below the default user.
constexpr const char16_t* kUserSettings = u"SOFTWARE\\Quorvane Software LLC";
constexpr const char16_t* kMachineSettings = u".DEFAULT\\SOFTWARE\\Quorvane Software LLC";
// Deep enough for the settings tree; a deeper key is not a setting.
constexpr int kMaxDepth = 16;
constexpr DWORD kValueNameChars = 16384;
constexpr DWORD kKeyNameChars = 256;

struct Value {
  std::u16string name;
  DWORD type = 0;
  std::vector<BYTE> data;
};
struct Key {
  HKEY root = nullptr;
  std::u16string path;
  std::map<std::u16string, Value> values;  // by upper-cased name
};
using Image = std::map<std::u16string, Key>;  // by root and upper-cased path

std::u16string Id(HKEY root, const std::u16string& path) {
  return (root == HKEY_USERS ? u"U\\" : u"C\\") + winlayer::ToUpper(path);
}

bool ReadTree(HKEY root, const std::u16string& path, int depth, Image& image) {
  if (depth > kMaxDepth) return false;
  HKEY key = nullptr;
  const LONG rc = RegOpenKeyExW(root, path.c_str(), 0, KEY_READ, &key);
  if (rc == ERROR_FILE_NOT_FOUND) return true;
  if (rc != ERROR_SUCCESS) return false;
  Key& entry = image[Id(root, path)];
  entry.root = root;
  entry.path = path;
  std::vector<WCHAR> name(kValueNameChars);
  bool ok = true;
  for (DWORD i = 0; ok; ++i) {
    DWORD chars = kValueNameChars, type = 0, size = 0;
    LONG got = RegEnumValueW(key, i, name.data(), &chars, nullptr, &type, nullptr, &size);
    if (got == ERROR_NO_MORE_ITEMS) break;
    Value value;
    value.data.resize(size);
    chars = kValueNameChars;
    if (got == ERROR_SUCCESS)
      got = RegEnumValueW(key, i, name.data(), &chars, nullptr, &value.type,
                          value.data.empty() ? nullptr : value.data.data(), &size);
    if (got != ERROR_SUCCESS) {
      ok = false;
      break;
    }
    value.data.resize(size);
    value.name.assign(name.data(), chars);
    entry.values[winlayer::ToUpper(value.name)] = std::move(value);
  }
  std::vector<std::u16string> subKeys;
  for (DWORD i = 0; ok; ++i) {
    WCHAR sub[kKeyNameChars] = {};
    DWORD chars = kKeyNameChars;
    const LONG got = RegEnumKeyExW(key, i, sub, &chars, nullptr, nullptr, nullptr, nullptr);
    if (got == ERROR_NO_MORE_ITEMS) break;
    if (got != ERROR_SUCCESS) ok = false;
    else subKeys.emplace_back(sub, chars);
  }
  RegCloseKey(key);
  for (const auto& sub : subKeys) {
    if (!ok) break;
    // "<maker>\<printer>\<job number>" belongs to a print that may run meanwhile.
    if (root == HKEY_CURRENT_USER && depth == 1 && !winlayer::EqualNoCase(path, std::u16string(kUserSettings) + u"\\PrinterIDs") &&
        !sub.empty() && sub.find_first_not_of(u"0123456789") == std::u16string::npos)
      continue;
    ok = ReadTree(root, path + u"\\" + sub, depth + 1, image);
  }
  return ok;
}

bool ReadSettings(Image& image) {
  image.clear();
  return ReadTree(HKEY_CURRENT_USER, kUserSettings, 0, image) && ReadTree(HKEY_USERS, kMachineSettings, 0, image);
}

bool Same(const Value* a, const Value* b) {
  if (!a || !b) return a == b;
  return a->type == b->type && a->data == b->data;
}

const Value* Find(const Image& image, const std::u16string& key, const std::u16string& value) {
  const auto k = image.find(key);
  if (k == image.end()) return nullptr;
  const auto v = k->second.values.find(value);
  return v == k->second.values.end() ? nullptr : &v->second;
}

// Puts the settings back as `before` had them: values changed or made since are written back
// or removed, keys made since are removed (children first), keys removed since come back.
bool PutBack(const Image& before) {
  Image now;
  if (!ReadSettings(now)) return false;
  bool ok = true;
  for (const auto& [id, key] : before) {
    HKEY open = nullptr;
    if (RegCreateKeyExW(key.root, key.path.c_str(), 0, nullptr, 0, KEY_SET_VALUE, nullptr, &open, nullptr) !=
        ERROR_SUCCESS) {
      ok = false;
      continue;
    }
    for (const auto& [name, value] : key.values)
      if (!Same(&value, Find(now, id, name)))
        ok = RegSetValueExW(open, value.name.c_str(), 0, value.type, value.data.empty() ? nullptr : value.data.data(),
                            static_cast<DWORD>(value.data.size())) == ERROR_SUCCESS &&
             ok;
    if (const auto current = now.find(id); current != now.end())
      for (const auto& [name, value] : current->second.values)
        if (!key.values.count(name)) {
          const LONG rc = RegDeleteValueW(open, value.name.c_str());
          ok = (rc == ERROR_SUCCESS || rc == ERROR_FILE_NOT_FOUND) && ok;
        }
    RegCloseKey(open);
  }
  for (auto it = now.rbegin(); it != now.rend(); ++it) {
    if (before.count(it->first)) continue;
    const LONG rc = RegDeleteTreeW(it->second.root, it->second.path.c_str());
    ok = (rc == ERROR_SUCCESS || rc == ERROR_FILE_NOT_FOUND) && ok;
  }
  return ok;
}

// A script's "save" step with a relative file name saves under the pictures' folder, never
// where the tool happens to run; without --out such a step has nowhere to go.
bool PlaceSavedPictures(std::vector<winlayer::ui::Step>& steps, std::string& error) {
  for (auto& step : steps) {
    if (step.verb != "save") continue;
    const fs::path file(winlayer::ToUtf8(step.text));
    if (file.is_absolute()) continue;
    if (g_out.empty()) {
      error = "the step \"save " + file.string() + "\" names no folder; give --out FOLDER or a full path";
      return false;
    }
    step.text = winlayer::FromUtf8((g_out / file).string());
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  std::string script;
  std::string printer;
  bool view = false;
  bool defaults = false;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--help" || arg == "-h") {
      std::fputs(kUsage, stdout);
      return 0;
    }
    if (arg == "--version") {
      std::printf("qvsheet %s\n", QV_VERSION);
      return 0;
    }
    if (arg == "--view" || arg == "--defaults") {
      (arg == "--view" ? view : defaults) = true;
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
  if (printer.empty() || (view && defaults)) return Usage();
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
    bool placed = parsed && PlaceSavedPictures(parsed->steps, error);
    for (auto& section : parsed ? parsed->sections : std::vector<winlayer::ui::Script::Section>{})
      placed = placed && PlaceSavedPictures(section.steps, error);
    if (!placed) {
      std::fprintf(stderr, "qvsheet: %s: %s\n", script.c_str(), error.c_str());
      return 2;
    }
  }
  if (!g_out.empty()) {
    std::error_code ec;
    fs::create_directories(g_out, ec);
  }

  std::u16string name = winlayer::FromUtf8(printer);
  HANDLE handle = nullptr;
  bool readOnly = false;
  if (defaults) {
    // The printing defaults are the administrator's, as on Windows: anyone else sees them
    // read-only.
    PRINTER_DEFAULTSW administer{nullptr, nullptr, PRINTER_ACCESS_ADMINISTER};
    if (!OpenPrinterW(name.data(), &handle, &administer)) {
      handle = nullptr;
      PRINTER_DEFAULTSW use{nullptr, nullptr, PRINTER_ACCESS_USE};
      if (GetLastError() == ERROR_ACCESS_DENIED && OpenPrinterW(name.data(), &handle, &use))
        readOnly = true;
      else
        handle = nullptr;
    }
  } else if (!OpenPrinterW(name.data(), &handle, nullptr)) {
    handle = nullptr;
  }
  if (!handle) {
    std::fprintf(stderr, "qvsheet: no printer \"%s\"\n", printer.c_str());
    return 1;
  }
  // Taken before the driver first reads the settings, which makes the user's own copy of them
  // on first use: a run that keeps nothing leaves the registry as it found it.
  Image before;
  if (!ReadSettings(before)) {
    std::fprintf(stderr, "qvsheet: the printer's settings in the registry cannot be read; nothing was shown\n");
    ClosePrinter(handle);
    return 1;
  }
  const LONG size = DocumentPropertiesW(nullptr, handle, name.data(), nullptr, nullptr, 0);
  if (size <= 0) {
    std::fprintf(stderr, "qvsheet: the printer gives no document settings\n");
    if (!readOnly && !PutBack(before))
      std::fprintf(stderr, "qvsheet: some settings the driver wrote could not be put back\n");
    ClosePrinter(handle);
    return 1;
  }
  std::vector<BYTE> in(static_cast<size_t>(size)), out(static_cast<size_t>(size));
  const std::vector<BYTE> printerDefault = defaults ? PrinterDefaultRecord(handle) : std::vector<BYTE>{};
  if (printerDefault.size() == in.size())
    in = printerDefault;
  else
    DocumentPropertiesW(nullptr, handle, name.data(), reinterpret_cast<DEVMODEW*>(in.data()), nullptr, DM_OUT_BUFFER);
  if (parsed) winlayer::ui::Run(std::move(*parsed));
  HHOOK hook = SetWindowsHookExW(WH_CBT, Watch, nullptr, GetCurrentThreadId());
  const DWORD mode = DM_IN_PROMPT | DM_IN_BUFFER | DM_OUT_BUFFER | (readOnly ? DM_NOPERMISSION : 0);
  const LONG result = DocumentPropertiesW(nullptr, handle, name.data(), reinterpret_cast<DEVMODEW*>(out.data()),
                                          reinterpret_cast<DEVMODEW*>(in.data()), mode);
  if (hook) UnhookWindowsHookEx(hook);
  const size_t unused = script.empty() ? 0 : winlayer::ui::StepsLeft();
  const winlayer::ui::Record record = winlayer::ui::TakeRecord();
  for (const std::string& line : record.lines) std::printf("%s\n", line.c_str());
  std::printf("result %s\n", result == IDOK ? "IDOK" : result == IDCANCEL ? "IDCANCEL" : std::to_string(result).c_str());
  int exitCode = result > 0 && !g_failed ? 0 : 1;
  bool kept = false;
  // The outcome is said once the registry is what it says.
  std::FILE* to = stderr;
  std::string said;
  if (record.failed) {
    // A dialog the script could not drive was cancelled: what the sheet gave back is not what
    // the script meant, so nothing of it is kept.
    said = "qvsheet: the script failed or ran out (see the record); nothing was kept\n";
    exitCode = 1;
  } else if (unused) {
    said = "qvsheet: " + std::to_string(unused) + " step(s) of the script were not used; nothing was kept\n";
    exitCode = 1;
  } else if (readOnly) {
    said = "qvsheet: not an administrator of \"" + printer +
           "\": its printing defaults were shown read-only; nothing was kept\n";
    exitCode = 1;
  } else if (view) {
    to = stdout;
    said = "only viewed; nothing was kept\n";
  } else if (result == IDOK) {
    if (KeepRecord(handle, out, defaults)) {
      kept = true;
      to = stdout;
      said = defaults ? "kept as the printing defaults of \"" + printer + "\" for every user without their own\n"
                      : "kept as the user's default for \"" + printer + "\"\n";
    } else {
      said = "qvsheet: the settings could not be kept (error " + std::to_string(GetLastError()) + ")\n";
      exitCode = 1;
    }
  }
  // What the pages wrote at once goes with the record that was not kept. A read-only sheet
  // wrote nothing.
  if (!kept && !readOnly && !PutBack(before)) {
    said += "qvsheet: some settings the sheet wrote could not be put back\n";
    to = stderr;
    exitCode = 1;
  }
  std::fputs(said.c_str(), to);
  ClosePrinter(handle);
  return exitCode;
}
