// The regular-expression library loaded by full path, as the barcode writer loads it.
#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include <win/layer.h>
#include <win/windows.h>
#include <winlayer/state_root_test.h>

namespace {

using RegExpMatch = BOOL (*)(LPCWSTR, LPCWSTR, LPCWSTR, LPWSTR*, int*);
using FreeResult = void (*)(LPWSTR);

class QxRegExpLibrary : public winlayer::testing::StateRootTest {
 protected:
  void SetUp() override {
    StateRootTest::SetUp();
    const std::string folder = winlayer::HostPath(u"C:\\driver");
    std::filesystem::create_directories(folder);
    std::filesystem::copy_file(std::string(QV_LIBRARY_DIR) + "/libQxRegExp.so", folder + "/libQxRegExp.so");
    module_ = LoadLibraryW(u"C:\\driver\\QxRegExp.dll");
    ASSERT_NE(module_, nullptr);
    match = reinterpret_cast<RegExpMatch>(reinterpret_cast<void*>(GetProcAddress(module_, "RegExpMatch")));
    release = reinterpret_cast<FreeResult>(reinterpret_cast<void*>(GetProcAddress(module_, "FreeResult")));
    ASSERT_TRUE(match && release);
  }
  void TearDown() override {
    if (module_) FreeLibrary(module_);
    StateRootTest::TearDown();
  }
  RegExpMatch match = nullptr;
  FreeResult release = nullptr;

 private:
  HMODULE module_ = nullptr;
};

TEST_F(QxRegExpLibrary, FormatReplacesTheFirstMatch) {
  const struct {
    const char16_t* expression;
    const char16_t* text;
    const char16_t* format;
    bool matches;
    std::u16string result;
  } cases[] = {
      {u"INV-(\\d{4})-(\\d+)", u"Invoice INV-2024-001 and INV-2025-002", u"", true, u"INV-2024-001"},
      {u"INV-(\\d{4})-(\\d+)", u"Invoice INV-2024-001 and INV-2025-002", nullptr, true, u"INV-2024-001"},
      {u"INV-(\\d{4})-(\\d+)", u"Invoice INV-2024-001 and INV-2025-002", u"$2/$1", true, u"001/2024"},
      {u"(?<n>\\d+)", u"Seite 7 von 9", u"P${n}", true, u"P7"},
      {u"Grö(ß)e", u"Die Größe", u"[$1]", true, u"[ß]"},
      {u"x*", u"", u"", true, u""},
      {u"^$", nullptr, u"empty", true, u"empty"},
      {u"INV-\\d+", u"nothing here", u"", false, u""},
      {u"(unclosed", u"(unclosed", u"", false, u""},
      {u"", u"text", u"", false, u""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(winlayer::ToUtf8(c.expression));
    LPWSTR result = reinterpret_cast<LPWSTR>(1);
    int length = -1;
    EXPECT_EQ(match(c.expression, c.text, c.format, &result, &length), c.matches ? TRUE : FALSE);
    if (!c.matches) {
      EXPECT_EQ(result, nullptr);
      EXPECT_EQ(length, 0);
      continue;
    }
    ASSERT_NE(result, nullptr);
    EXPECT_EQ(std::u16string(result), c.result);
    EXPECT_EQ(length, static_cast<int>(c.result.size()));
    release(result);
  }
  release(nullptr);
  EXPECT_FALSE(match(u"a", u"a", u"", nullptr, nullptr));
}

TEST_F(QxRegExpLibrary, RunawayExpressionEndsAsNoMatch) {
  // Nested quantifiers over a long run that fails at its end backtrack without end.
  const std::u16string text = std::u16string(64, u'a') + u"!";
  LPWSTR result = nullptr;
  int length = 0;
  EXPECT_FALSE(match(u"^(a+)+$", text.c_str(), u"", &result, &length));
  EXPECT_EQ(result, nullptr);
}

}  // namespace
