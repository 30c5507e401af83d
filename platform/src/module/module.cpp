// Modules as host shared libraries. An HMODULE is the dynamic loader's handle (its link map);
// every handle that comes in is checked against the loader's list of loaded objects before it
// is used, so a stale or made-up handle fails with ERROR_MOD_NOT_FOUND instead of crashing.
#include <win/module.h>

#include <dirent.h>
#include <dlfcn.h>
#include <link.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include <win/layer.h>

#include "file/ansi.h"
#include "module/late_libraries.h"
#include "module/modules.h"
#include "module/resources.h"

namespace {

// Serialises loading, unloading and the DllMain calls they make, as the Windows loader lock
// does; recursive because a DllMain may itself load or query modules.
std::recursive_mutex& LoaderLock() {
  static auto* lock = new std::recursive_mutex;
  return *lock;
}

struct Reference {
  int count = 0;          // references taken through this layer
  bool ours = false;      // this layer brought the module in (it was not loaded before)
  bool attached = false;  // DllMain heard DLL_PROCESS_ATTACH from us
};

std::unordered_map<void*, Reference>& References() {
  static auto* refs = new std::unordered_map<void*, Reference>;
  return *refs;
}

link_map* MainMap() {
  static link_map* main = [] {
    link_map* map = nullptr;
    if (void* self = dlopen(nullptr, RTLD_LAZY)) dlinfo(self, RTLD_DI_LINKMAP, &map);
    while (map && map->l_prev) map = map->l_prev;
    return map;
  }();
  return main;
}

// True when the handle is one of the objects the loader has loaded now; compares pointers
// only, never reads through the handle.
bool IsLoaded(HMODULE module) {
  for (link_map* map = MainMap(); map; map = map->l_next)
    if (static_cast<void*>(map) == static_cast<void*>(module)) return true;
  return false;
}

std::string ProgramPath() {
  std::error_code ec;
  return std::filesystem::read_symlink("/proc/self/exe", ec).string();
}

std::string ModulePath(HMODULE module) {
  auto* map = reinterpret_cast<link_map*>(module);
  if (map == MainMap() || !map->l_name || !*map->l_name) return ProgramPath();
  std::error_code ec;
  auto path = std::filesystem::absolute(map->l_name, ec);
  return ec ? std::string(map->l_name) : path.lexically_normal().string();
}

bool EqualNoCase(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return (x >= 'A' && x <= 'Z' ? x | 0x20 : x) == (y >= 'A' && y <= 'Z' ? y | 0x20 : y);
         });
}

bool EndsWithNoCase(std::string_view text, std::string_view tail) {
  return text.size() >= tail.size() && EqualNoCase(text.substr(text.size() - tail.size()), tail);
}

// Host file names that a Windows module name stands for, most specific first.
std::vector<std::string> CandidateNames(const std::string& base) {
  if (base.find(".so") != std::string::npos &&
      (base.ends_with(".so") || base.find(".so.") != std::string::npos))
    return {base};
  std::string stem = base;
  // Programs carry no extension on this host: "Jobstarter.exe" is the file "Jobstarter" (a
  // data-file load reads its resources).
  if (EndsWithNoCase(base, ".exe")) return {base, base.substr(0, base.size() - 4)};
  if (EndsWithNoCase(base, ".dll"))
    stem = base.substr(0, base.size() - 4);
  else if (base.ends_with("."))
    stem = base.substr(0, base.size() - 1);  // a trailing dot means "no extension"
  else if (base.find('.') != std::string::npos)
    return {base, "lib" + base + ".so", base + ".so"};  // another extension is kept as given
  return {"lib" + stem + ".so", stem + ".so", stem + ".dll"};
}

std::vector<std::string> SearchFolders(const std::string& givenFolder) {
  std::vector<std::string> folders;
  if (!givenFolder.empty()) folders.push_back(givenFolder);
  std::filesystem::path program = std::filesystem::path(ProgramPath()).parent_path();
  if (!program.empty()) {
    folders.push_back(program.string());
    folders.push_back((program.parent_path() / "lib").string());
  }
  if (const char* extra = std::getenv(WINLAYER_DLL_PATH_VARIABLE)) {
    std::string_view list(extra);
    while (!list.empty()) {
      auto colon = list.find(':');
      auto part = list.substr(0, colon);
      if (!part.empty()) folders.emplace_back(part);
      list = colon == std::string_view::npos ? std::string_view() : list.substr(colon + 1);
    }
  }
  return folders;
}

// Windows' own modules whose functions this layer provides: such a name loads the layer.
bool IsLayerModule(const std::string& base) {
  for (const char* name : {"kernel32.dll", "kernel32", "advapi32.dll", "advapi32", "userenv.dll", "userenv",
                           "ole32.dll", "ole32", "oleaut32.dll", "oleaut32"})
    if (EqualNoCase(base, name)) return true;
  return false;
}

// True when $WINLAYER_HIDDEN_MODULES names the module's file, with or without ".dll".
bool IsHidden(std::u16string_view name) {
  const char* list = std::getenv(WINLAYER_HIDDEN_MODULES_VARIABLE);
  if (!list || !*list) return false;
  const auto slash = name.find_last_of(u"\\/");
  std::string file = winlayer::ToUtf8(slash == std::u16string_view::npos ? name : name.substr(slash + 1));
  if (EndsWithNoCase(file, ".dll")) file.resize(file.size() - 4);
  std::string_view rest(list);
  while (!rest.empty()) {
    const auto end = rest.find(';');
    std::string_view entry = rest.substr(0, end);
    if (EndsWithNoCase(entry, ".dll")) entry.remove_suffix(4);
    if (!entry.empty() && EqualNoCase(entry, file)) return true;
    rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
  }
  return false;
}

// Splits a Windows module name into its host folder (empty when none) and file name.
void SplitName(std::u16string_view name, std::string& folder, std::string& base) {
  auto slash = name.find_last_of(u"\\/");
  if (slash == std::u16string_view::npos) {
    folder.clear();
    base = winlayer::ToUtf8(name);
    if (IsLayerModule(base)) {
      Dl_info info{};
      if (dladdr(reinterpret_cast<void*>(&LoadLibraryW), &info) && info.dli_fname) {
        const std::filesystem::path layer(info.dli_fname);
        folder = layer.parent_path().string();
        base = layer.filename().string();
      }
    }
    return;
  }
  folder = winlayer::HostPath(name.substr(0, slash + 1));
  base = winlayer::ToUtf8(name.substr(slash + 1));
  std::error_code ec;
  auto absolute = std::filesystem::absolute(folder, ec);
  if (!ec) folder = absolute.lexically_normal().string();
}

bool IsRegularFile(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// The first file in the folder that carries one of the names: an exact match first, then one
// that differs only in case, as Windows file names do.
std::optional<std::string> FindInFolder(const std::string& folder, const std::vector<std::string>& names) {
  for (const auto& name : names) {
    std::string path = folder + "/" + name;
    if (IsRegularFile(path)) return path;
  }
  DIR* dir = opendir(folder.c_str());
  if (!dir) return std::nullopt;
  std::optional<std::string> found;
  size_t bestRank = names.size();
  while (dirent* entry = readdir(dir)) {
    for (size_t i = 0; i < bestRank; ++i) {
      if (EqualNoCase(entry->d_name, names[i]) && IsRegularFile(folder + "/" + entry->d_name)) {
        found = folder + "/" + entry->d_name;
        bestRank = i;
        break;
      }
    }
  }
  closedir(dir);
  return found;
}

// Modules of Windows that the layer itself stands in for: a load by any of these names (with
// or without a folder) gives the layer's own module, whose exports carry their functions.
constexpr const char* kLayerModuleNames[] = {"compstui.dll", "user32.dll", "shell32.dll", "uxtheme.dll"};

bool IsLayerModuleName(const std::string& base) {
  for (const char* name : kLayerModuleNames) {
    std::string_view n(name);
    if (EqualNoCase(base, n) || EqualNoCase(base, n.substr(0, n.size() - 4))) return true;
  }
  return false;
}

// Functions that Windows modules export by ordinal only, as the layer's module answers them.
struct OrdinalExport {
  WORD ordinal;
  const char* name;
};
constexpr OrdinalExport kLayerOrdinals[] = {
    {680, "IsUserAnAdmin"},  // Shell32
};

HMODULE LayerModule() {
  static HMODULE layer = [] {
    Dl_info info;
    link_map* owner = nullptr;
    if (!dladdr1(reinterpret_cast<void*>(&LoadLibraryExW), &info, reinterpret_cast<void**>(&owner), RTLD_DL_LINKMAP))
      return static_cast<HMODULE>(nullptr);
    return reinterpret_cast<HMODULE>(owner);
  }();
  return layer;
}

// Why a found file would not load, as Windows words it.
DWORD LoadFailure(const std::string& path, const std::string& message) {
  if (path.find('/') != std::string::npos) {
    if (FILE* f = std::fopen(path.c_str(), "rb")) {
      unsigned char magic[4] = {};
      size_t n = std::fread(magic, 1, 4, f);
      std::fclose(f);
      if (n < 4 || std::memcmp(magic, "\x7f" "ELF", 4) != 0) return ERROR_BAD_EXE_FORMAT;
    }
  }
  for (const char* bad : {"invalid ELF header", "file too short", "wrong ELF class", "ELF file",
                          "cannot dynamically load", "only ET_DYN and ET_EXEC"})
    if (message.find(bad) != std::string::npos) return ERROR_BAD_EXE_FORMAT;
  if (message.find("undefined symbol") != std::string::npos) return ERROR_PROC_NOT_FOUND;
  return ERROR_MOD_NOT_FOUND;  // most often a library it depends on is missing
}

// An exported symbol of exactly this module (dlsym also searches its dependencies).
void* OwnSymbol(void* handle, const char* name, void* module) {
  dlerror();
  void* symbol = dlsym(handle, name);
  if (!symbol) return nullptr;
  Dl_info info;
  link_map* owner = nullptr;
  if (!dladdr1(symbol, &info, reinterpret_cast<void**>(&owner), RTLD_DL_LINKMAP)) return nullptr;
  return static_cast<void*>(owner) == module ? symbol : nullptr;
}

BOOL CallDllMain(void* handle, DWORD reason) {
  auto entry = reinterpret_cast<PFN_DLLMAIN>(OwnSymbol(handle, "DllMain", handle));
  if (!entry) return TRUE;
  try {
    return entry(static_cast<HINSTANCE>(handle), reason, nullptr);
  } catch (...) {
    return FALSE;
  }
}

// Opens a library, taking one reference; the first reference runs the process attach.
// `missing` tells a file the loader could not find from one it found but could not load.
// A data-file load (`entry` false) runs no entry point, as Windows maps such a file without
// initialising it; a later ordinary load of the same module then runs the attach.
HMODULE Open(const std::string& path, int mode, bool entry, DWORD& error, bool* missing = nullptr) {
  void* before = dlopen(path.c_str(), RTLD_LAZY | RTLD_NOLOAD);
  if (before) dlclose(before);
  dlerror();
  void* handle = dlopen(path.c_str(), mode);
  if (!handle) {
    const char* message = dlerror();
    std::string text = message ? message : "";
    if (missing)
      *missing = text.find(path + ": cannot open shared object file") != std::string::npos;
    error = LoadFailure(path, text);
    return nullptr;
  }
  if (!before) winlayer::late::KeepLoaded();
  Reference& ref = References()[handle];
  if (!before && ref.count == 0) ref.ours = true;
  ++ref.count;
  if (entry && ref.ours && !ref.attached) {
    if (!CallDllMain(handle, DLL_PROCESS_ATTACH)) {
      // A refused attach hears the detach at once, and the module goes again.
      CallDllMain(handle, DLL_PROCESS_DETACH);
      if (--ref.count == 0) References().erase(handle);
      dlclose(handle);
      error = ERROR_DLL_INIT_FAILED;
      return nullptr;
    }
    ref.attached = true;
  }
  return static_cast<HMODULE>(handle);
}

// A bare name that no folder of ours holds goes to the host loader's own search (the library
// path, the caller's run path, the loader cache and the system folders), which costs about a
// millisecond when it finds nothing; programs ask again and again for modules that are not
// there (a browser's module, say). A name not found is remembered with the state of every
// place the search looks in: the loader cache file and each folder of the search list (a file
// put into a folder changes the folder). While that state is unchanged, the name is still
// missing and the search is not made again, unless a module of that file name has been loaded
// since (the loader answers a bare name with a loaded module of that name).
std::string FileStamp(const std::string& path) {
  struct stat st;
  if (stat(path.c_str(), &st) != 0) return "-;";
  return std::to_string(st.st_dev) + ":" + std::to_string(st.st_ino) + ":" + std::to_string(st.st_size) + ":" +
         std::to_string(st.st_mtim.tv_sec) + "." + std::to_string(st.st_mtim.tv_nsec) + ":" +
         std::to_string(st.st_ctim.tv_sec) + "." + std::to_string(st.st_ctim.tv_nsec) + ";";
}

// Never destroyed: a thread may still load a module while the program's statics are destroyed.
const std::vector<std::string>& LoaderSearchFolders() {
  static const auto* folders = new std::vector<std::string>([] {
    std::vector<std::string> out;
    Dl_info info{};
    if (!dladdr(reinterpret_cast<void*>(&LoadLibraryExW), &info) || !info.dli_fname) return out;
    void* self = dlopen(info.dli_fname, RTLD_LAZY | RTLD_NOLOAD);
    if (!self) return out;
    Dl_serinfo size{};
    if (dlinfo(self, RTLD_DI_SERINFOSIZE, &size) == 0 && size.dls_size >= sizeof(Dl_serinfo)) {
      std::vector<std::uint64_t> buffer((size.dls_size + 7) / 8);
      auto* list = reinterpret_cast<Dl_serinfo*>(buffer.data());
      *list = size;
      if (dlinfo(self, RTLD_DI_SERINFO, list) == 0)
        for (unsigned i = 0; i < list->dls_cnt; ++i)
          if (list->dls_serpath[i].dls_name) out.emplace_back(list->dls_serpath[i].dls_name);
    }
    dlclose(self);
    return out;
  }());
  return *folders;
}

// Empty when the search list cannot be had: then nothing is remembered.
std::string LoaderSearchStamp() {
  const auto& folders = LoaderSearchFolders();
  if (folders.empty()) return {};
  std::string stamp = FileStamp("/etc/ld.so.cache");
  for (const auto& folder : folders) stamp += FileStamp(folder);
  return stamp;
}

bool LoadedUnderName(const std::string& file) {
  for (link_map* map = MainMap(); map; map = map->l_next)
    if (map->l_name && std::filesystem::path(map->l_name).filename() == file) return true;
  return false;
}

std::unordered_map<std::string, std::string>& NotFoundByLoader() {
  static auto* names = new std::unordered_map<std::string, std::string>;
  return *names;
}

HMODULE Load(std::u16string_view name, DWORD flags) {
  if (IsHidden(name)) {
    SetLastError(ERROR_MOD_NOT_FOUND);
    return nullptr;
  }
  std::string folder, base;
  SplitName(name, folder, base);
  if (base.empty()) {
    SetLastError(ERROR_MOD_NOT_FOUND);
    return nullptr;
  }
  // A data-file load maps the file for its resources and runs none of its code: no loader,
  // no initialisers, no DllMain.
  bool dataFile = flags & (LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_DATAFILE_EXCLUSIVE |
                           LOAD_LIBRARY_AS_IMAGE_RESOURCE);
  bool dataOnly = flags & DONT_RESOLVE_DLL_REFERENCES;
  int mode = (dataOnly ? RTLD_LAZY : RTLD_NOW) | RTLD_LOCAL;
  auto names = CandidateNames(base);
  std::lock_guard guard(LoaderLock());
  DWORD error = ERROR_MOD_NOT_FOUND;
  if (!dataFile && IsLayerModuleName(base) && LayerModule()) {
    HMODULE module = Open(ModulePath(LayerModule()), mode, false, error);
    if (!module) SetLastError(error);
    return module;
  }
  if (dataFile) {
    for (const auto& dir : SearchFolders(folder)) {
      if (auto path = FindInFolder(dir, names)) {
        HMODULE module = winlayer::resources::LoadDataModule(*path, error);
        if (!module) SetLastError(error);
        return module;
      }
    }
    SetLastError(ERROR_MOD_NOT_FOUND);
    return nullptr;
  }
  // With the altered search path a name with a folder is that file alone, as a full path is on
  // Windows: a missing file is not looked for elsewhere.
  const bool onlyGivenFolder = (flags & LOAD_WITH_ALTERED_SEARCH_PATH) && !folder.empty();
  for (const auto& dir : onlyGivenFolder ? std::vector<std::string>{folder} : SearchFolders(folder)) {
    if (auto path = FindInFolder(dir, names)) {
      // Windows stops at the first file that carries the name, loadable or not.
      HMODULE module = Open(*path, mode, !dataOnly, error);
      if (!module) SetLastError(error);
      return module;
    }
  }
  if (onlyGivenFolder) {
    SetLastError(ERROR_MOD_NOT_FOUND);
    return nullptr;
  }
  // Taken before the search, so that a file that appears during it makes the note stale.
  const std::string stamp = LoaderSearchStamp();
  auto& notFound = NotFoundByLoader();
  for (const auto& candidate : names) {
    if (!stamp.empty()) {
      auto known = notFound.find(candidate);
      if (known != notFound.end() && known->second == stamp && !LoadedUnderName(candidate)) continue;
    }
    bool missing = false;
    HMODULE module = Open(candidate, mode, !dataOnly, error, &missing);
    if (module) {
      notFound.erase(candidate);
      return module;
    }
    if (!missing) {
      SetLastError(error);
      return nullptr;
    }
    // A bare name only: one with a folder is looked for there alone and never by the search.
    if (!stamp.empty() && candidate.find('/') == std::string::npos) {
      constexpr std::size_t kMaxRemembered = 256;  // names a program asks for; more start over
      if (notFound.size() >= kMaxRemembered) notFound.clear();
      notFound[candidate] = stamp;
    }
  }
  SetLastError(ERROR_MOD_NOT_FOUND);
  return nullptr;
}

// A loaded module by name, taking no reference.
HMODULE Find(std::u16string_view name) {
  if (IsHidden(name)) return nullptr;
  std::string folder, base;
  SplitName(name, folder, base);
  if (base.empty()) return nullptr;
  if (IsLayerModuleName(base)) return LayerModule();
  auto names = CandidateNames(base);
  for (const auto& dir : SearchFolders(folder)) {
    if (auto path = FindInFolder(dir, names)) {
      if (void* handle = dlopen(path->c_str(), RTLD_LAZY | RTLD_NOLOAD)) {
        dlclose(handle);
        return static_cast<HMODULE>(handle);
      }
    }
  }
  // Without a folder, any loaded module whose file carries the name will do.
  if (!folder.empty()) return nullptr;
  for (link_map* map = MainMap(); map; map = map->l_next) {
    std::string path = static_cast<void*>(map) == MainMap() ? ProgramPath() : (map->l_name ? map->l_name : "");
    if (path.empty()) continue;
    std::string file = std::filesystem::path(path).filename().string();
    for (const auto& candidate : names)
      if (EqualNoCase(file, candidate)) return reinterpret_cast<HMODULE>(map);
  }
  return nullptr;
}

template <class Char>
DWORD CopyOut(const std::basic_string<Char>& text, Char* buffer, DWORD size) {
  if (size == 0 || !buffer) {
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return 0;
  }
  if (text.size() >= size) {
    // Truncated and terminated; the full size is reported as the result.
    std::copy_n(text.data(), size - 1, buffer);
    buffer[size - 1] = 0;
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return size;
  }
  std::copy(text.begin(), text.end(), buffer);
  buffer[text.size()] = 0;
  return static_cast<DWORD>(text.size());
}

std::optional<std::string> PathOf(HMODULE module) {
  if (winlayer::resources::IsDataModule(module)) return winlayer::resources::DataModulePath(module);
  std::lock_guard guard(LoaderLock());
  if (!module) return ProgramPath();
  if (!IsLoaded(module)) return std::nullopt;
  return ModulePath(module);
}

void NotifyThreads(DWORD reason) {
  std::lock_guard guard(LoaderLock());
  std::vector<void*> attached;
  for (const auto& [handle, ref] : References())
    if (ref.attached) attached.push_back(handle);
  for (void* handle : attached) CallDllMain(handle, reason);
}

}  // namespace

namespace winlayer {
std::optional<std::string> ModuleFilePath(HMODULE module) { return PathOf(module); }
std::string ModuleFileInFolder(std::u16string_view name) {
  if (IsHidden(name)) return {};
  std::string folder, base;
  SplitName(name, folder, base);
  if (folder.empty() || base.empty() || IsLayerModuleName(base)) return {};
  const auto found = FindInFolder(folder, CandidateNames(base));
  return found ? std::filesystem::path(*found).lexically_normal().string() : std::string();
}
void NotifyThreadAttach() { NotifyThreads(DLL_THREAD_ATTACH); }
void NotifyThreadDetach() { NotifyThreads(DLL_THREAD_DETACH); }
}  // namespace winlayer

extern "C" {

HMODULE WINAPI LoadLibraryExW(LPCWSTR lpLibFileName, HANDLE hFile, DWORD dwFlags) {
  if (!lpLibFileName || hFile) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  try {
    return Load(lpLibFileName, dwFlags);
  } catch (...) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
}

HMODULE WINAPI LoadLibraryW(LPCWSTR lpLibFileName) { return LoadLibraryExW(lpLibFileName, nullptr, 0); }

HMODULE WINAPI LoadLibraryA(LPCSTR lpLibFileName) {
  if (!lpLibFileName) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  try {
    std::u16string name = winlayer::ansi::ToWide(lpLibFileName);
    return LoadLibraryExW(name.c_str(), nullptr, 0);
  } catch (...) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
}

BOOL WINAPI FreeLibrary(HMODULE hLibModule) {
  if (winlayer::resources::IsDataModule(hLibModule)) {
    if (winlayer::resources::FreeDataModule(hLibModule)) return TRUE;
    SetLastError(ERROR_MOD_NOT_FOUND);
    return FALSE;
  }
  std::lock_guard guard(LoaderLock());
  if (!hLibModule || !IsLoaded(hLibModule)) {
    SetLastError(ERROR_MOD_NOT_FOUND);
    return FALSE;
  }
  auto& refs = References();
  auto it = refs.find(hLibModule);
  // The program and modules that came with it stay for the life of the process.
  if (it == refs.end()) return TRUE;
  if (--it->second.count == 0) {
    if (it->second.attached) CallDllMain(hLibModule, DLL_PROCESS_DETACH);
    refs.erase(it);
  }
  dlclose(hLibModule);
  return TRUE;
}

FARPROC WINAPI GetProcAddress(HMODULE hModule, LPCSTR lpProcName) {
  if (winlayer::resources::IsDataModule(hModule)) {
    // A data file has no code to call.
    SetLastError(ERROR_MOD_NOT_FOUND);
    return nullptr;
  }
  std::lock_guard guard(LoaderLock());
  void* handle = hModule ? static_cast<void*>(hModule) : static_cast<void*>(MainMap());
  if (!handle || !IsLoaded(static_cast<HMODULE>(handle))) {
    SetLastError(ERROR_MOD_NOT_FOUND);
    return nullptr;
  }
  // Exports go by name; an ordinal (a value below 0x10000) names only what the layer's module
  // answers for the Windows modules it stands in for.
  if (reinterpret_cast<UINT_PTR>(lpProcName) < 0x10000) {
    const auto ordinal = static_cast<WORD>(reinterpret_cast<UINT_PTR>(lpProcName));
    lpProcName = nullptr;
    if (handle == static_cast<void*>(LayerModule()))
      for (const auto& e : kLayerOrdinals)
        if (e.ordinal == ordinal) lpProcName = e.name;
    if (!lpProcName) {
      SetLastError(ERROR_PROC_NOT_FOUND);
      return nullptr;
    }
  }
  // Look up through a loader handle of our own: a module that came with the program has no
  // symbol scope of its own until it is opened.
  void* symbol = nullptr;
  if (handle == static_cast<void*>(MainMap())) {
    if (void* self = dlopen(nullptr, RTLD_LAZY)) {
      symbol = OwnSymbol(self, lpProcName, handle);
      dlclose(self);
    }
  } else if (void* opened = dlopen(ModulePath(static_cast<HMODULE>(handle)).c_str(), RTLD_LAZY | RTLD_NOLOAD)) {
    symbol = OwnSymbol(opened, lpProcName, handle);
    dlclose(opened);
  }
  if (!symbol) {
    SetLastError(ERROR_PROC_NOT_FOUND);
    return nullptr;
  }
  return reinterpret_cast<FARPROC>(symbol);
}

HMODULE WINAPI GetModuleHandleW(LPCWSTR lpModuleName) {
  std::lock_guard guard(LoaderLock());
  if (!lpModuleName) return reinterpret_cast<HMODULE>(MainMap());
  try {
    if (HMODULE module = Find(lpModuleName)) return module;
  } catch (...) {
  }
  SetLastError(ERROR_MOD_NOT_FOUND);
  return nullptr;
}

BOOL WINAPI GetModuleHandleExW(DWORD dwFlags, LPCWSTR lpModuleName, HMODULE* phModule) {
  constexpr DWORD kKnown = GET_MODULE_HANDLE_EX_FLAG_PIN | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT |
                           GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS;
  if (phModule) *phModule = nullptr;
  if (!phModule || (dwFlags & ~kKnown) ||
      ((dwFlags & GET_MODULE_HANDLE_EX_FLAG_PIN) && (dwFlags & GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT))) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  std::lock_guard guard(LoaderLock());
  HMODULE module = nullptr;
  if (dwFlags & GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS) {
    Dl_info info;
    link_map* owner = nullptr;
    if (dladdr1(lpModuleName, &info, reinterpret_cast<void**>(&owner), RTLD_DL_LINKMAP) && owner)
      module = reinterpret_cast<HMODULE>(owner);
  } else if (!lpModuleName) {
    module = reinterpret_cast<HMODULE>(MainMap());
  } else {
    try {
      module = Find(lpModuleName);
    } catch (...) {
      module = nullptr;
    }
  }
  if (!module) {
    SetLastError(ERROR_MOD_NOT_FOUND);
    return FALSE;
  }
  if (!(dwFlags & GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT) &&
      static_cast<void*>(module) != static_cast<void*>(MainMap())) {
    // Take a loader reference; a pinned one is simply never given back.
    if (void* again = dlopen(ModulePath(module).c_str(), RTLD_LAZY | RTLD_NOLOAD)) {
      if (!(dwFlags & GET_MODULE_HANDLE_EX_FLAG_PIN)) ++References()[again].count;
    }
  }
  *phModule = module;
  return TRUE;
}

DWORD WINAPI GetModuleFileNameW(HMODULE hModule, LPWSTR lpFilename, DWORD nSize) {
  try {
    auto path = PathOf(hModule);
    if (!path) {
      SetLastError(ERROR_MOD_NOT_FOUND);
      return 0;
    }
    return CopyOut(winlayer::PathFromHost(*path), lpFilename, nSize);
  } catch (...) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return 0;
  }
}

DWORD WINAPI GetModuleFileNameA(HMODULE hModule, LPSTR lpFilename, DWORD nSize) {
  try {
    auto path = PathOf(hModule);
    if (!path) {
      SetLastError(ERROR_MOD_NOT_FOUND);
      return 0;
    }
    return CopyOut(winlayer::ansi::FromWide(winlayer::PathFromHost(*path)), lpFilename, nSize);
  } catch (...) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return 0;
  }
}

}  // extern "C"
