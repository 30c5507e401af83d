// Windows modules the layer stands in for: loading one by name gives the layer's own module,
// and its functions are found by name (and Shell32's by its ordinal).
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include <win/layer.h>
#include <win/windows.h>
#include <winlayer/state_root_test.h>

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

class AdminQueryTest : public winlayer::testing::StateRootTest {};

// The shell's answer is the token's: the machine's administrators decide it, for the process's
// user and for a thread acting as another user.
TEST_F(AdminQueryTest, Shell32Ordinal680FollowsTheMachinesAdministrators) {
  HMODULE shell = LoadLibraryW(u"Shell32.dll");
  ASSERT_NE(shell, nullptr);
  using IsAdmin = BOOL(WINAPI*)();
  auto byOrdinal =
      reinterpret_cast<IsAdmin>(reinterpret_cast<void (*)()>(GetProcAddress(shell, reinterpret_cast<LPCSTR>(680))));
  ASSERT_NE(byOrdinal, nullptr);
  EXPECT_EQ(reinterpret_cast<void*>(byOrdinal), reinterpret_cast<void*>(GetProcAddress(shell, "IsUserAnAdmin")));
  const std::u16string me = winlayer::CurrentUserName();

  EXPECT_FALSE(byOrdinal());  // nobody is an administrator on a fresh machine
  ASSERT_TRUE(winlayer::SetUserAdministrator(me, true));
  EXPECT_TRUE(byOrdinal());
  // A thread acting as a standard user gets that user's answer, and its own again afterwards.
  HANDLE other = winlayer::LogOnUser(u"standarduser");
  ASSERT_NE(other, nullptr);
  ASSERT_TRUE(ImpersonateLoggedOnUser(other));
  EXPECT_FALSE(byOrdinal());
  ASSERT_TRUE(RevertToSelf());
  EXPECT_TRUE(byOrdinal());
  ASSERT_TRUE(winlayer::SetUserAdministrator(me, false));
  EXPECT_FALSE(byOrdinal());
  CloseHandle(other);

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
