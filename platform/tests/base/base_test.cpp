/*
 * Tests of the base layer: the handle table and its closing and duplication rules, last error per
 * thread, UTF-8 and UTF-16 conversion with replacement characters, and mapping Windows paths into
 * the state root.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <thread>

#include <win/layer.h>
#include <win/windows.h>
#include <winlayer/state_root_test.h>

#include "base/handles.h"

namespace {

// The smallest kernel object, of kind Other, so the handle table can hold something.
struct Dummy : winlayer::KernelObject {
  winlayer::ObjectKind Kind() const override { return winlayer::ObjectKind::Other; }
};

TEST(Handles, InsertLookupCloseAndStaleHandle) {
  auto object = std::make_shared<Dummy>();
  HANDLE h = winlayer::InsertHandle(object);
  ASSERT_NE(h, nullptr);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  // Handle values stay below 0x80000000.
  EXPECT_LT(reinterpret_cast<UINT_PTR>(h), 0x80000000u);
  EXPECT_EQ(winlayer::LookupHandle(h), object);
  // A lookup that asks for the wrong kind gives null, even for a live handle.
  EXPECT_EQ((winlayer::LookupHandleAs<Dummy>(h, winlayer::ObjectKind::Event)), nullptr);

  // The sentinel shows that the failed close below sets the last error itself.
  SetLastError(0xdeadbeef);
  EXPECT_TRUE(CloseHandle(h));
  EXPECT_EQ(winlayer::LookupHandle(h), nullptr);
  // Once closed, a handle is stale: a second close fails with ERROR_INVALID_HANDLE.
  EXPECT_FALSE(CloseHandle(h));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
  EXPECT_FALSE(CloseHandle(nullptr));
  EXPECT_FALSE(CloseHandle(INVALID_HANDLE_VALUE));
}

TEST(Handles, DuplicateKeepsObjectAliveAfterSourceCloses) {
  auto object = std::make_shared<Dummy>();
  std::weak_ptr<Dummy> watch = object;
  HANDLE h = winlayer::InsertHandle(std::move(object));
  // -1 is the current-process pseudo handle, used as both source and target process.
  HANDLE self = reinterpret_cast<HANDLE>(static_cast<LONG_PTR>(-1));
  HANDLE dup = nullptr;
  ASSERT_TRUE(DuplicateHandle(self, h, self, &dup, 0, FALSE, DUPLICATE_SAME_ACCESS));
  EXPECT_NE(dup, h);
  EXPECT_TRUE(CloseHandle(h));
  // The duplicate still holds the object, so closing the source does not free it.
  EXPECT_FALSE(watch.expired());
  EXPECT_TRUE(CloseHandle(dup));
  EXPECT_TRUE(watch.expired());
}

TEST(LastError, IsPerThread) {
  SetLastError(1234);
  DWORD other = 0;
  // A new thread starts with last error 0 and does not see this thread's 1234.
  std::thread([&] { other = GetLastError(); }).join();
  EXPECT_EQ(other, 0u);
  EXPECT_EQ(GetLastError(), 1234u);
}

TEST(Utf, RoundTripsAndReplacesBrokenSequences) {
  const std::u16string text = u"A\u00e9\u4e2d\U0001F600z";
  EXPECT_EQ(winlayer::ToUtf8(text), "A\xC3\xA9\xE4\xB8\xAD\xF0\x9F\x98\x80z");
  EXPECT_EQ(winlayer::FromUtf8(winlayer::ToUtf8(text)), text);
  // A lone high surrogate encodes as U+FFFD, EF BF BD.
  EXPECT_EQ(winlayer::ToUtf8(std::u16string(1, char16_t(0xD800))), "\xEF\xBF\xBD");
  // An overlong encoding gives one replacement per byte.
  EXPECT_EQ(winlayer::FromUtf8("\xC0\x80"), u"\uFFFD\uFFFD");
  EXPECT_EQ(winlayer::FromUtf8("\xED\xA0\x80"), u"\uFFFD\uFFFD\uFFFD");  // encoded surrogate
  EXPECT_EQ(winlayer::FromUtf8("ab\xE4\xB8"), u"ab\uFFFD\uFFFD");          // cut short
}

class PathMapping : public winlayer::testing::StateRootTest {};

// Drive letters go lowercase under drive/ and shares under unc/. "C:" alone maps to the drive
// folder with a trailing slash, "\\?\" is dropped, host absolute paths pass through, and relative
// paths only swap backslashes for slashes.
TEST_F(PathMapping, DrivesUncHostAndRelativePaths) {
  const std::string root = Root();
  struct Case {
    std::u16string in;
    std::string out;
  } cases[] = {
      {u"C:\\Users\\me\\a.txt", root + "/drive/c/Users/me/a.txt"},
      {u"d:/x/y", root + "/drive/d/x/y"},
      {u"C:", root + "/drive/c/"},
      {u"\\\\server\\share\\f", root + "/unc/server/share/f"},
      {u"\\\\?\\C:\\long", root + "/drive/c/long"},
      {u"/tmp/host/file", "/tmp/host/file"},
      {u"rel\\dir\\f", "rel/dir/f"},
  };
  for (const auto& c : cases) EXPECT_EQ(winlayer::HostPath(c.in), c.out) << winlayer::ToUtf8(c.in);
}

// ".." never climbs above a drive's root (nor above the shares), as on Windows: no name leads
// out of the state root's drive folders.
TEST_F(PathMapping, DotDotStopsAtTheRoot) {
  // These cases cover extra ".." at a drive root, a drive-relative "c:..", "." mixed in, the
  // "\\?\" form, shares, a bare UNC start, and "a..b", which is a name and not a step up.
  const std::string root = Root();
  struct Case {
    std::u16string in;
    std::string out;
  } cases[] = {
      {u"C:\\..\\..\\..\\x.txt", root + "/drive/c/x.txt"},
      {u"C:\\a\\..\\b", root + "/drive/c/b"},
      {u"C:\\a\\b\\..\\..\\..\\..\\c\\", root + "/drive/c/c/"},
      {u"c:..\\..\\x", root + "/drive/c/x"},
      {u"C:\\a\\.\\..\\..", root + "/drive/c/"},
      {u"\\\\?\\C:\\..\\x", root + "/drive/c/x"},
      {u"\\\\server\\share\\..\\..\\..\\..\\t", root + "/unc/server/share/t"},
      {u"\\\\..\\..\\t", root + "/unc/t"},
      {u"C:\\a..b\\c", root + "/drive/c/a..b/c"},
  };
  for (const auto& c : cases) EXPECT_EQ(winlayer::HostPath(c.in), c.out) << winlayer::ToUtf8(c.in);
}

// The state root is made once for each root named, yet is there whenever it is asked for: a
// root removed and then named again, and one named through the variable alone.
TEST_F(PathMapping, EveryRootNamedIsMade) {
  const std::string again = Root() + "/again", direct = Root() + "/direct";
  // Naming the same root twice, with its folder removed in between, must still make the folder
  // again.
  winlayer::SetStateRoot(again);
  EXPECT_EQ(winlayer::StateRoot(), again);
  std::filesystem::remove_all(again);
  winlayer::SetStateRoot(again);
  EXPECT_EQ(winlayer::StateRoot(), again);
  EXPECT_TRUE(std::filesystem::is_directory(again));
  // Setting the variable directly bypasses SetStateRoot, yet the first HostPath still makes the
  // folder.
  setenv(winlayer::kStateRootVariable, direct.c_str(), 1);
  EXPECT_EQ(winlayer::HostPath(u"C:\\x"), direct + "/drive/c/x");
  EXPECT_TRUE(std::filesystem::is_directory(direct));
}

}  // namespace
