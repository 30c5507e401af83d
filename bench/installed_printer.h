// The printer the Drvui benchmarks measure: installed once per process, as the install tool
// installs it, in a fresh state root of its own; and, for benchmarks that build the module's
// code in, a page of its property sheet.
#pragma once

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <win/layer.h>
#include <win/windows.h>

#if __has_include("sheet/property_sheet.h")
#include <settings/lifecycle.h>
#include <settings/settings.h>
#include <win/prsht.h>
#include <win/winspool.h>

#include "sheet/property_sheet.h"
#endif

extern char** environ;

namespace qvbench {

inline const std::u16string kPrinter = u"Bench PDF";

inline std::string ProgramFolder() {
  WCHAR path[4096];
  const DWORD n = GetModuleFileNameW(nullptr, path, 4096);
  return std::filesystem::path(winlayer::ToUtf8(std::u16string_view(path, n))).parent_path().string();
}

// Runs a program of the build to its end with its output thrown away (and its errors too unless
// `keepErrors`); its exit code, or -1 when it could not start or did not exit by itself.
inline int Run(const std::vector<std::string>& args, bool keepErrors = false) {
  std::vector<char*> argv;
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  if (!keepErrors) posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  pid_t pid = 0;
  const int rc = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) return -1;
  int status = 0;
  if (waitpid(pid, &status, 0) != pid) return -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// `tag` names the state root, so that benchmarks running at once keep apart.
inline bool InstallPrinter(const std::string& tag) {
  static bool done = false, ok = false;
  if (done) return ok;
  done = true;
  const std::string root = std::filesystem::temp_directory_path() / ("qv-bench-" + tag + "-" + std::to_string(getpid()));
  std::filesystem::remove_all(root);
  std::filesystem::create_directories(root);
  setenv("WINLAYER_ROOT", root.c_str(), 1);
  ok = Run({ProgramFolder() + "/qvprinter", "install", "--name", winlayer::ToUtf8(kPrinter)}, true) == 0;
  return ok;
}

#if __has_include("sheet/property_sheet.h")
// A page of the installed printer's property sheet, opened as the sheet opens it: the printer's
// settings loaded and their snapshot taken, then `configure` (which may change the working
// settings or the machine) before the page is created. Any step that fails ends the program:
// a benchmark of a page that did not open measures nothing.
struct SheetPage {
  std::unique_ptr<PropertySheetContext> context;
  HANDLE printer = nullptr;
  HWND owner = nullptr;
  HWND page = nullptr;
};

inline SheetPage OpenSheetPage(const std::string& tag, LPCWSTR templateName, DLGPROC procedure,
                               const std::function<bool(QuorvaneDEVMODE*)>& configure) {
  SheetPage s;
  if (!InstallPrinter(tag)) std::abort();
  std::u16string name = kPrinter;
  if (!OpenPrinterW(name.data(), &s.printer, nullptr)) std::abort();
  HMODULE resources = LoadLibraryExW(u"Uipack.dll", nullptr, LOAD_LIBRARY_AS_DATAFILE);
  if (!resources) std::abort();
  auto& context = s.context = std::make_unique<PropertySheetContext>();
  context->WorkingDevMode = &context->WorkingDevModeStorage;
  if (!LoadPrinterDevMode(s.printer, context->WorkingDevMode, FALSE)) std::abort();
  context->SavedDevMode = context->WorkingDevModeStorage;
  context->Printer = s.printer;
  context->ResourceLibrary = resources;
  std::copy(name.begin(), name.end(), context->PrinterName);
  GetValuesSavedInRegistry(context->WorkingDevMode, &context->Snapshot);
  if (!configure(context->WorkingDevMode)) std::abort();
  s.owner = CreateWindowExW(0, u"Static", u"Sheet", WS_POPUP, 0, 0, 800, 600, nullptr, nullptr, nullptr, nullptr);
  PROPSHEETPAGEW record{};
  record.dwSize = sizeof record;
  record.lParam = reinterpret_cast<LPARAM>(context.get());
  s.page = CreateDialogParamW(resources, templateName, s.owner, procedure, reinterpret_cast<LPARAM>(&record));
  if (!s.page) std::abort();
  return s;
}
#endif

}  // namespace qvbench
