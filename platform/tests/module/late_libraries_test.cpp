// The libraries the layer opens on first use: a fresh process holds none of them until a call
// needs one, and each call that needs one works once it is open. The ASCII shortcuts that spare
// the common case the library give what ICU's data gives.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include <unicode/uchar.h>

#include <win/layer.h>
#include <win/windows.h>
#include <winlayer/state_root_test.h>

#include "registry/casefold.h"

namespace {

class LateLibrariesTest : public winlayer::testing::StateRootTest {};

struct StepLine {
  std::string name, result, loaded;
};

std::vector<StepLine> RunChild(const std::string& out) {
  setenv("LATE_CHILD_OUT", out.c_str(), 1);
  std::u16string command = winlayer::FromUtf8("\"" + winlayer::testing::ProgramFolder() + "/late_child\"");
  STARTUPINFOW si{};
  si.cb = sizeof si;
  PROCESS_INFORMATION pi{};
  const BOOL started = CreateProcessW(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi);
  unsetenv("LATE_CHILD_OUT");
  if (!started) return {};
  WaitForSingleObject(pi.hProcess, 60000);
  DWORD code = 99;
  GetExitCodeProcess(pi.hProcess, &code);
  CloseHandle(pi.hProcess);
  CloseHandle(pi.hThread);
  EXPECT_EQ(code, 0u);
  std::vector<StepLine> steps;
  std::ifstream in(out);
  for (std::string line; std::getline(in, line);) {
    const auto a = line.find(' '), b = line.find(' ', a + 1);
    if (a == std::string::npos || b == std::string::npos) continue;
    steps.push_back({line.substr(0, a), line.substr(a + 1, b - a - 1), line.substr(b + 1)});
  }
  return steps;
}

bool Holds(const StepLine& step, const char* library) { return step.loaded.find(library) != std::string::npos; }

TEST_F(LateLibrariesTest, AFreshProcessOpensEachLibraryWhenACallFirstNeedsIt) {
  const std::vector<StepLine> steps = RunChild(Root() + "/late.txt");
  ASSERT_EQ(steps.size(), 7u);
  const char* names[] = {"start", "ascii", "case", "collation", "module", "text", "picture"};
  for (std::size_t i = 0; i < steps.size(); ++i) {
    EXPECT_EQ(steps[i].name, names[i]);
    EXPECT_EQ(steps[i].result, "ok") << steps[i].name;
  }
  // Started, and worked with the registry and ASCII text: nothing opened yet.
  EXPECT_EQ(steps[0].loaded, "-");
  EXPECT_EQ(steps[1].loaded, "-");
  // Case beyond ASCII needs ICU's common part only.
  EXPECT_TRUE(Holds(steps[2], "libicuuc")) << steps[2].loaded;
  EXPECT_FALSE(Holds(steps[2], "libicui18n")) << steps[2].loaded;
  EXPECT_FALSE(Holds(steps[2], "libfreetype")) << steps[2].loaded;
  EXPECT_TRUE(Holds(steps[3], "libicui18n")) << steps[3].loaded;
  EXPECT_FALSE(Holds(steps[3], "libfontconfig")) << steps[3].loaded;
  // The module that brought libpng in went; libpng stayed.
  EXPECT_FALSE(Holds(steps[3], "libpng")) << steps[3].loaded;
  EXPECT_TRUE(Holds(steps[4], "libpng")) << steps[4].loaded;
  EXPECT_TRUE(Holds(steps[5], "libfreetype")) << steps[5].loaded;
  EXPECT_TRUE(Holds(steps[5], "libfontconfig")) << steps[5].loaded;
  EXPECT_TRUE(Holds(steps[6], "libpng")) << steps[6].loaded;
}

TEST(LateLibrariesAscii, ShortcutsMapAndClassifyAsIcu) {
  for (UChar32 c = 0; c < 0x80; ++c) {
    const auto unit = static_cast<WCHAR>(c);
    WCHAR upper[] = {unit, 0}, lower[] = {unit, 0};
    CharUpperBuffW(upper, 1);
    CharLowerBuffW(lower, 1);
    EXPECT_EQ(upper[0], u_toupper(c)) << c;
    EXPECT_EQ(lower[0], u_tolower(c)) << c;
    EXPECT_EQ(IsCharAlphaW(unit) != FALSE, u_isalpha(c) != 0) << c;
    EXPECT_EQ(IsCharAlphaNumericW(unit) != FALSE, u_isalnum(c) != 0) << c;
    EXPECT_EQ(IsCharUpperW(unit) != FALSE, u_isupper(c) != 0) << c;
    EXPECT_EQ(IsCharLowerW(unit) != FALSE, u_islower(c) != 0) << c;
    EXPECT_EQ(winlayer::FoldCase(std::u16string(1, unit)), std::u16string(1, static_cast<char16_t>(u_foldCase(c, U_FOLD_CASE_DEFAULT))))
        << c;
  }
}

}  // namespace
