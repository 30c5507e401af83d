#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include <win/layer.h>

#include "module/modules.h"
#include <win/windows.h>
#include <winlayer/state_root_test.h>

namespace {

namespace fs = std::filesystem;
constexpr DWORD kSentinel = 0xdeadbeef;

// The test module is built into <build>/lib, the test program into <build>/bin.
std::string BuiltModule() {
  return (fs::path(winlayer::testing::ProgramFolder()).parent_path() / "lib" / "libWlModTest.so").string();
}

std::string Events() {
  const char* e = std::getenv("WLMODTEST_EVENTS");
  return e ? e : "";
}

class ModuleTest : public winlayer::testing::StateRootTest {
 protected:
  void SetUp() override {
    StateRootTest::SetUp();
    unsetenv("WLMODTEST_EVENTS");
    unsetenv("WLMODTEST_REFUSE");
    unsetenv(WINLAYER_DLL_PATH_VARIABLE);
  }
  void TearDown() override {
    unsetenv("WLMODTEST_REFUSE");
    unsetenv(WINLAYER_DLL_PATH_VARIABLE);
    StateRootTest::TearDown();
  }
  // Copies the built module into a folder of this test's state root under a new file name.
  std::string CopyModule(const std::string& folder, const std::string& file) {
    fs::create_directories(Root() + "/" + folder);
    std::string to = Root() + "/" + folder + "/" + file;
    fs::copy_file(BuiltModule(), to, fs::copy_options::overwrite_existing);
    return to;
  }
  static std::string FileName(HMODULE module) {
    WCHAR buffer[1024];
    DWORD n = GetModuleFileNameW(module, buffer, 1024);
    return winlayer::ToUtf8(std::u16string(buffer, n));
  }
};

TEST_F(ModuleTest, NamesMapToHostLibraries) {
  const char16_t* names[] = {u"WlModTest.dll", u"WLMODTEST.DLL", u"wlmodtest.Dll", u"WlModTest",
                             u"libWlModTest.so"};
  for (const char16_t* name : names) {
    SCOPED_TRACE(winlayer::ToUtf8(name));
    SetLastError(kSentinel);
    HMODULE module = LoadLibraryW(name);
    ASSERT_NE(module, nullptr) << GetLastError();
    EXPECT_EQ(GetLastError(), kSentinel);
    EXPECT_EQ(FileName(module), fs::path(BuiltModule()).lexically_normal().string());
    EXPECT_EQ(GetModuleHandleW(name), module);
    EXPECT_EQ(FreeLibrary(module), TRUE);
  }
  EXPECT_EQ(Events(), "ADADADADAD");
}

// A module name with a folder is the file a load of it takes there, and only there: a check of
// the name as a file would miss the host's library name.
TEST_F(ModuleTest, AModuleFileIsFoundInItsFolderAsALoadFindsIt) {
  const std::string lib = CopyModule("drivers/3", "libWlModTest.so");
  const std::u16string folder = winlayer::PathFromHost(Root() + "/drivers/3");
  EXPECT_EQ(winlayer::ModuleFileInFolder(folder + u"\\WlModTest.dll"), lib);
  EXPECT_EQ(winlayer::ModuleFileInFolder(folder + u"/WLMODTEST.DLL"), lib) << "names differ only in case";
  EXPECT_EQ(winlayer::ModuleFileInFolder(u"WlModTest.dll"), "") << "a bare name has no folder of its own";
  EXPECT_EQ(winlayer::ModuleFileInFolder(folder + u"\\Other.dll"), "");
  EXPECT_EQ(winlayer::ModuleFileInFolder(winlayer::PathFromHost(Root() + "/drivers") + u"\\WlModTest.dll"), "")
      << "the folder alone, not the search";
  setenv(WINLAYER_HIDDEN_MODULES_VARIABLE, "WlModTest", 1);
  EXPECT_EQ(winlayer::ModuleFileInFolder(folder + u"\\WlModTest.dll"), "") << "a hidden module is not there";
  unsetenv(WINLAYER_HIDDEN_MODULES_VARIABLE);
}

TEST_F(ModuleTest, ReferencesAndEntryPoint) {
  HMODULE first = LoadLibraryW(u"WlModTest.dll");
  ASSERT_NE(first, nullptr);
  HMODULE second = LoadLibraryA("WlModTest.dll");
  EXPECT_EQ(second, first);
  EXPECT_EQ(Events(), "A");  // one attach for the process, however often it is loaded

  auto instance = reinterpret_cast<HINSTANCE*>(GetProcAddress(first, "WlModTestInstance"));
  ASSERT_NE(instance, nullptr);
  EXPECT_EQ(*instance, first);
  auto add = reinterpret_cast<int (*)(int, int)>(reinterpret_cast<void*>(GetProcAddress(first, "WlModTestAdd")));
  ASSERT_NE(add, nullptr);
  EXPECT_EQ(add(2, 3), 5);

  // Looking a module up by an address inside it finds it, with or without a reference.
  auto marker = reinterpret_cast<LPCWSTR>(GetProcAddress(first, "WlModTestMarker"));
  HMODULE byAddress = nullptr;
  EXPECT_EQ(GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS |
                                   GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT, marker, &byAddress),
            TRUE);
  EXPECT_EQ(byAddress, first);
  HMODULE counted = nullptr;
  EXPECT_EQ(GetModuleHandleExW(0, u"WlModTest.dll", &counted), TRUE);
  EXPECT_EQ(counted, first);

  EXPECT_EQ(FreeLibrary(first), TRUE);
  EXPECT_EQ(FreeLibrary(first), TRUE);
  EXPECT_EQ(GetModuleHandleW(u"WlModTest.dll"), first);  // the counted reference holds it
  EXPECT_EQ(Events(), "A");
  EXPECT_EQ(FreeLibrary(counted), TRUE);
  EXPECT_EQ(Events(), "AD");

  SetLastError(kSentinel);
  EXPECT_EQ(GetModuleHandleW(u"WlModTest.dll"), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_MOD_NOT_FOUND);
  SetLastError(kSentinel);
  EXPECT_EQ(FreeLibrary(first), FALSE);
  EXPECT_EQ(GetLastError(), ERROR_MOD_NOT_FOUND);
}

TEST_F(ModuleTest, ThreadNotifications) {
  winlayer::NotifyThreadAttach();  // nothing loaded yet: nobody to tell
  HMODULE module = LoadLibraryW(u"WlModTest.dll");
  ASSERT_NE(module, nullptr);
  winlayer::NotifyThreadAttach();
  winlayer::NotifyThreadDetach();
  EXPECT_EQ(FreeLibrary(module), TRUE);
  winlayer::NotifyThreadDetach();
  EXPECT_EQ(Events(), "AtuD");
}

TEST_F(ModuleTest, EntryPointRefusal) {
  setenv("WLMODTEST_REFUSE", "1", 1);
  SetLastError(kSentinel);
  EXPECT_EQ(LoadLibraryW(u"WlModTest.dll"), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_DLL_INIT_FAILED);
  EXPECT_EQ(Events(), "D");  // the refused attach is followed by the detach
  EXPECT_EQ(GetModuleHandleW(u"WlModTest.dll"), nullptr);
}

TEST_F(ModuleTest, SearchOrder) {
  // A folder in the name comes first, and maps through the layer's drive paths.
  std::string inFolder = CopyModule("drive/c/mods", "libWlModTest.so");
  HMODULE fromFolder = LoadLibraryW(u"C:\\Mods\\..\\mods\\WlModTest.dll");
  ASSERT_NE(fromFolder, nullptr) << GetLastError();
  EXPECT_EQ(FileName(fromFolder), inFolder);
  HMODULE fromLib = LoadLibraryW(u"WlModTest.dll");
  ASSERT_NE(fromLib, nullptr);
  EXPECT_NE(fromLib, fromFolder);
  EXPECT_EQ(GetModuleHandleW(u"c:/mods/WlModTest.dll"), fromFolder);
  EXPECT_EQ(FreeLibrary(fromFolder), TRUE);
  EXPECT_EQ(FreeLibrary(fromLib), TRUE);

  // A folder in the name that lacks the module falls back to the usual places.
  HMODULE fallback = LoadLibraryW(u"C:\\empty\\WlModTest.dll");
  ASSERT_NE(fallback, nullptr);
  EXPECT_EQ(FileName(fallback), fs::path(BuiltModule()).lexically_normal().string());
  EXPECT_EQ(FreeLibrary(fallback), TRUE);
  // ... unless the altered search path asks for that file alone.
  SetLastError(kSentinel);
  EXPECT_EQ(LoadLibraryExW(u"C:\\empty\\WlModTest.dll", nullptr, LOAD_WITH_ALTERED_SEARCH_PATH), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_MOD_NOT_FOUND);
  HMODULE altered = LoadLibraryExW(u"C:\\mods\\WlModTest.dll", nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
  ASSERT_NE(altered, nullptr) << GetLastError();
  EXPECT_EQ(FileName(altered), inFolder);
  EXPECT_EQ(FreeLibrary(altered), TRUE);

  // Folders of the environment variable come after the program's.
  std::string extra = CopyModule("extra", "libWlModEnv.so");
  SetLastError(kSentinel);
  EXPECT_EQ(LoadLibraryW(u"WlModEnv.dll"), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_MOD_NOT_FOUND);
  setenv(WINLAYER_DLL_PATH_VARIABLE, (Root() + "/none::" + Root() + "/extra").c_str(), 1);
  HMODULE fromEnv = LoadLibraryW(u"WlModEnv.dll");
  ASSERT_NE(fromEnv, nullptr) << GetLastError();
  EXPECT_EQ(FileName(fromEnv), extra);
  EXPECT_EQ(FreeLibrary(fromEnv), TRUE);
}

TEST_F(ModuleTest, LoadFailures) {
  fs::create_directories(Root() + "/drive/c/mods");
  std::ofstream(Root() + "/drive/c/mods/libJunk.so") << "not a library";
  std::ofstream(Root() + "/drive/c/mods/Empty.dll");
  struct Case {
    int id;
    const char16_t* name;
    DWORD error;
  } cases[] = {
      {1, u"NoSuchModule.dll", ERROR_MOD_NOT_FOUND},
      {2, u"C:\\mods\\NoSuchModule.dll", ERROR_MOD_NOT_FOUND},
      {3, u"C:\\mods\\Junk.dll", ERROR_BAD_EXE_FORMAT},
      {4, u"C:\\mods\\Empty.dll", ERROR_BAD_EXE_FORMAT},
      {5, u"", ERROR_MOD_NOT_FOUND},
      {6, u"C:\\mods\\", ERROR_MOD_NOT_FOUND},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.id);
    SetLastError(kSentinel);
    EXPECT_EQ(LoadLibraryW(c.name), nullptr);
    EXPECT_EQ(GetLastError(), c.error);
  }
  SetLastError(kSentinel);
  EXPECT_EQ(LoadLibraryW(nullptr), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
  SetLastError(kSentinel);
  EXPECT_EQ(LoadLibraryExW(u"WlModTest.dll", INVALID_HANDLE_VALUE, 0), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
}

// A name that nothing answers is remembered as missing, and asking again still fails the same
// way; a module that appears afterwards in a folder that is searched loads at once.
TEST_F(ModuleTest, AMissingModuleThatAppearsLaterLoads) {
  setenv(WINLAYER_DLL_PATH_VARIABLE, (Root() + "/late").c_str(), 1);
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    SetLastError(kSentinel);
    EXPECT_EQ(LoadLibraryW(u"QvLateComer.dll"), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_MOD_NOT_FOUND);
  }
  const std::string file = CopyModule("late", "libQvLateComer.so");
  HMODULE module = LoadLibraryW(u"QvLateComer.dll");
  ASSERT_NE(module, nullptr);
  EXPECT_EQ(FileName(module), file);
  EXPECT_TRUE(FreeLibrary(module));
}

// A thread may still ask for a module while the program ends; what the search for a missing
// one keeps must outlive the program's static objects.
void LoadAMissingModuleOnceStaticsAreGone() {
  const bool refused = LoadLibraryW(u"QvNeverThere.dll") == nullptr && GetLastError() == ERROR_MOD_NOT_FOUND;
  std::_Exit(refused ? 0 : 7);
}

TEST(ModuleDeathTest, AMissingModuleIsLookedForAfterTheProgramsStaticsAreGone) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        // Registered before the first search, so it runs after that search's statics die.
        std::atexit(LoadAMissingModuleOnceStaticsAreGone);
        if (LoadLibraryW(u"QvNeverThere.dll") != nullptr) std::_Exit(5);
        std::exit(0);
      },
      ::testing::ExitedWithCode(0), "");
}

TEST_F(ModuleTest, DataFileLoadsMapTheFileAndRunNothing) {
  unsetenv("WLMODTEST_INITS");
  HMODULE data = LoadLibraryExW(u"WlModTest.dll", nullptr, LOAD_LIBRARY_AS_DATAFILE);
  ASSERT_NE(data, nullptr);
  EXPECT_EQ(reinterpret_cast<UINT_PTR>(data) & 1, 1u);  // marked as a data file, as on Windows
  EXPECT_EQ(Events(), "");
  EXPECT_EQ(std::getenv("WLMODTEST_INITS"), nullptr);  // no initialiser ran
  EXPECT_EQ(GetModuleHandleW(u"WlModTest.dll"), nullptr);
  SetLastError(0xdeadbeef);
  EXPECT_EQ(GetProcAddress(data, "WlModTestAdd"), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_MOD_NOT_FOUND);
  WCHAR path[MAX_PATH];
  EXPECT_GT(GetModuleFileNameW(data, path, MAX_PATH), 0u);
  HMODULE code = LoadLibraryW(u"WlModTest.dll");  // an ordinary load initialises it
  ASSERT_NE(code, nullptr);
  EXPECT_NE(code, data);
  EXPECT_EQ(Events(), "A");
  EXPECT_EQ(FreeLibrary(data), TRUE);
  EXPECT_EQ(FreeLibrary(data), FALSE);
  EXPECT_EQ(FreeLibrary(code), TRUE);
  EXPECT_EQ(Events(), "AD");
  EXPECT_EQ(GetModuleHandleW(u"WlModTest.dll"), nullptr);
}

TEST_F(ModuleTest, DataFileLoadOfANonModuleFails) {
  std::string junk = winlayer::StateRoot() + "/Junk.dll";
  FILE* f = std::fopen(junk.c_str(), "wb");
  std::fputs("not a module at all, but long enough to be looked at by the loader.....", f);
  std::fclose(f);
  SetLastError(0xdeadbeef);
  EXPECT_EQ(LoadLibraryExW(winlayer::PathFromHost(junk).c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_BAD_EXE_FORMAT);
}

TEST_F(ModuleTest, ProcAddressFailures) {
  HMODULE module = LoadLibraryW(u"WlModTest.dll");
  ASSERT_NE(module, nullptr);
  struct Case {
    int id;
    HMODULE module;
    LPCSTR name;
    DWORD error;
  } cases[] = {
      {1, module, "NoSuchExport", ERROR_PROC_NOT_FOUND},
      {2, module, "getenv", ERROR_PROC_NOT_FOUND},  // a dependency's export, not the module's
      {3, module, reinterpret_cast<LPCSTR>(1), ERROR_PROC_NOT_FOUND},  // ordinal
      {4, module, "", ERROR_PROC_NOT_FOUND},
      {5, reinterpret_cast<HMODULE>(0x1234), "WlModTestAdd", ERROR_MOD_NOT_FOUND},
      {6, nullptr, "WlModTestAdd", ERROR_PROC_NOT_FOUND},  // the program does not export it
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.id);
    SetLastError(kSentinel);
    EXPECT_EQ(GetProcAddress(c.module, c.name), nullptr);
    EXPECT_EQ(GetLastError(), c.error);
  }
  // The layer's own exports are found in the layer's module.
  HMODULE layer = nullptr;
  ASSERT_EQ(GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                               reinterpret_cast<LPCWSTR>(&GetProcAddress), &layer),
            TRUE);
  EXPECT_EQ(reinterpret_cast<void*>(GetProcAddress(layer, "GlobalAlloc")), reinterpret_cast<void*>(&GlobalAlloc));
  EXPECT_EQ(GetModuleHandleW(u"platform.dll"), layer);
  EXPECT_EQ(FreeLibrary(module), TRUE);
}

TEST_F(ModuleTest, ModuleHandleArguments) {
  HMODULE program = GetModuleHandleW(nullptr);
  ASSERT_NE(program, nullptr);
  HMODULE out = reinterpret_cast<HMODULE>(0x1);
  EXPECT_EQ(GetModuleHandleExW(0, nullptr, &out), TRUE);
  EXPECT_EQ(out, program);
  static int local = 0;
  EXPECT_EQ(GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS, reinterpret_cast<LPCWSTR>(&local), &out),
            TRUE);
  EXPECT_EQ(out, program);
  const std::string programPath = fs::read_symlink("/proc/self/exe").string();
  EXPECT_EQ(FileName(program), programPath);
  EXPECT_EQ(FileName(nullptr), programPath);

  struct Case {
    int id;
    DWORD flags;
    LPCWSTR name;
    bool withOut;
    DWORD error;
  } cases[] = {
      {1, GET_MODULE_HANDLE_EX_FLAG_PIN | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT, nullptr, true,
       ERROR_INVALID_PARAMETER},
      {2, 0x100, nullptr, true, ERROR_INVALID_PARAMETER},
      {3, 0, nullptr, false, ERROR_INVALID_PARAMETER},
      {4, 0, u"NotLoaded.dll", true, ERROR_MOD_NOT_FOUND},
      {5, GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS, reinterpret_cast<LPCWSTR>(0x10), true, ERROR_MOD_NOT_FOUND},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.id);
    out = reinterpret_cast<HMODULE>(0x1);
    SetLastError(kSentinel);
    EXPECT_EQ(GetModuleHandleExW(c.flags, c.name, c.withOut ? &out : nullptr), FALSE);
    EXPECT_EQ(GetLastError(), c.error);
    if (c.withOut) {
      EXPECT_EQ(out, nullptr);
    }
  }
}

// Buffer sizes of GetModuleFileNameW/A: too small truncates and terminates, returns the size
// given and reports ERROR_INSUFFICIENT_BUFFER, as Windows Vista and later do.
TEST_F(ModuleTest, FileNameBufferSizes) {
  const std::u16string full = winlayer::FromUtf8(fs::read_symlink("/proc/self/exe").string());
  const DWORD len = static_cast<DWORD>(full.size());
  struct Case {
    int id;
    DWORD size;
    DWORD result;
    DWORD error;
  } cases[] = {
      {1, 0, 0, ERROR_INSUFFICIENT_BUFFER},      {2, 1, 1, ERROR_INSUFFICIENT_BUFFER},
      {3, len - 1, len - 1, ERROR_INSUFFICIENT_BUFFER}, {4, len, len, ERROR_INSUFFICIENT_BUFFER},
      {5, len + 1, len, kSentinel},              {6, len + 20, len, kSentinel},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.id);
    std::u16string wide(c.size + 1, u'#');  // one guard after the buffer
    SetLastError(kSentinel);
    EXPECT_EQ(GetModuleFileNameW(nullptr, c.size ? wide.data() : nullptr, c.size), c.result);
    EXPECT_EQ(GetLastError(), c.error);
    EXPECT_EQ(wide[c.size], u'#');
    if (c.size) {
      DWORD kept = std::min(len, c.size - 1);
      EXPECT_EQ(wide.substr(0, kept), full.substr(0, kept));
      EXPECT_EQ(wide[kept], u'\0');
    }
    std::string narrow(c.size + 1, '#');
    SetLastError(kSentinel);
    EXPECT_EQ(GetModuleFileNameA(nullptr, c.size ? narrow.data() : nullptr, c.size), c.result);
    EXPECT_EQ(GetLastError(), c.error);
    EXPECT_EQ(narrow[c.size], '#');
  }
  SetLastError(kSentinel);
  WCHAR buffer[8];
  EXPECT_EQ(GetModuleFileNameW(reinterpret_cast<HMODULE>(0x1234), buffer, 8), 0u);
  EXPECT_EQ(GetLastError(), ERROR_MOD_NOT_FOUND);
}

}  // namespace
