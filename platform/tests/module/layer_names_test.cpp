// Windows modules the layer stands in for: loading one by name gives the layer's own module,
// and its functions are found by name (and Shell32's by its ordinal).
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include <win/layer.h>
#include <win/windows.h>

namespace {

HMODULE Layer() {
  HMODULE layer = nullptr;
  GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                     reinterpret_cast<LPCWSTR>(&LoadLibraryW), &layer);
  return layer;
}

TEST(LayerNamesTest, SystemModulesResolveToTheLayer) {
  struct Case {
    const char16_t* name;
    const char* function;
  };
  const Case cases[] = {
      {u"compstui.dll", "CommonPropertySheetUIW"}, {u"COMPSTUI", "GetCPSUIUserData"},
      {u"User32.dll", "MessageBoxW"},               {u"C:\\Windows\\System32\\user32.dll", "PropertySheetW"},
      {u"Shell32.dll", "SHGetFolderPathW"},         {u"UxTheme.dll", "EnableThemeDialogTexture"},
  };
  ASSERT_NE(Layer(), nullptr);
  for (const auto& c : cases) {
    SCOPED_TRACE(winlayer::ToUtf8(c.name));
    HMODULE module = LoadLibraryW(c.name);
    ASSERT_EQ(module, Layer());
    EXPECT_NE(GetProcAddress(module, c.function), nullptr);
    EXPECT_EQ(GetModuleHandleW(c.name), Layer());
    EXPECT_TRUE(FreeLibrary(module));
  }
  // The layer stays: it came with the program.
  EXPECT_EQ(GetModuleHandleW(u"compstui.dll"), Layer());
}

TEST(LayerNamesTest, Shell32Ordinal680AsksWhetherTheUserIsAnAdministrator) {
  HMODULE shell = LoadLibraryW(u"Shell32.dll");
  ASSERT_NE(shell, nullptr);
  using IsAdmin = BOOL(WINAPI*)();
  auto byOrdinal = reinterpret_cast<IsAdmin>(GetProcAddress(shell, reinterpret_cast<LPCSTR>(680)));
  ASSERT_NE(byOrdinal, nullptr);
  EXPECT_EQ(reinterpret_cast<void*>(byOrdinal), reinterpret_cast<void*>(GetProcAddress(shell, "IsUserAnAdmin")));
  const std::string user = winlayer::ToUtf8(winlayer::CurrentUserName());
  struct Case {
    const char* admins;  // null: the variable is not set
    BOOL admin;
  };
  const std::string upper = [&] {
    std::string u = user;
    for (auto& ch : u) ch = static_cast<char>(ch >= 'a' && ch <= 'z' ? ch - 32 : ch);
    return u;
  }();
  const std::string listed = "someone;" + upper + ";other";
  const Case cases[] = {{nullptr, FALSE}, {"", FALSE}, {"someone;other", FALSE}, {listed.c_str(), TRUE}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.admins ? c.admins : "(unset)");
    if (c.admins) setenv(WINLAYER_ADMINS_VARIABLE, c.admins, 1);
    else unsetenv(WINLAYER_ADMINS_VARIABLE);
    EXPECT_EQ(byOrdinal(), c.admin);
  }
  unsetenv(WINLAYER_ADMINS_VARIABLE);
  // No other ordinal is known, here or in another module.
  SetLastError(0xdeadbeef);
  EXPECT_EQ(GetProcAddress(shell, reinterpret_cast<LPCSTR>(681)), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_PROC_NOT_FOUND));
  SetLastError(0xdeadbeef);
  EXPECT_EQ(GetProcAddress(nullptr, reinterpret_cast<LPCSTR>(680)), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_PROC_NOT_FOUND));
  FreeLibrary(shell);
}

TEST(LayerNamesTest, ThemeTextureIsKeptWithTheWindow) {
  HWND w = CreateWindowExW(0, u"Static", u"", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
  ASSERT_NE(w, nullptr);
  EXPECT_FALSE(IsThemeDialogTextureEnabled(w));
  EXPECT_EQ(EnableThemeDialogTexture(w, ETDT_ENABLETAB), S_OK);
  EXPECT_TRUE(IsThemeDialogTextureEnabled(w));
  EXPECT_EQ(EnableThemeDialogTexture(w, ETDT_ENABLE | ETDT_DISABLE), E_INVALIDARG);
  EXPECT_EQ(EnableThemeDialogTexture(w, ETDT_DISABLE), S_OK);
  EXPECT_FALSE(IsThemeDialogTextureEnabled(w));
  DestroyWindow(w);
  EXPECT_EQ(EnableThemeDialogTexture(w, ETDT_ENABLETAB), E_HANDLE);
}

}  // namespace
