// Resources read from the module's own file: the test program, Uipack loaded as a library and
// as a data file; strings, icons, bitmaps, custom types; damaged resource images refused.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include <win/layer.h>
#include <win/uidriver.h>
#include <win/windows.h>
#include <winlayer/state_root_test.h>

#include "module/resources.h"

namespace {

// Set as the last error before each call, so a check that still finds it shows the call left the
// last error alone, and any other value shows the call set one.
constexpr DWORD kSentinel = 0xdeadbeef;

// Each row gives the id, the buffer size in characters, the expected count, the text left in the
// buffer and, when the count is 0, the last error; the buffer is pre-filled with '#' so that any
// write at or past the given size shows up.
TEST(Resources, StringsOfTheProgramFollowLoadStringRules) {
  struct Case {
    int no;
    UINT id;
    int size;
    int result;
    // Failing rows expect an empty text, so the buffer must be terminated at index 0 even when no
    // string is found.
    std::u16string text;
    DWORD error;
  } cases[] = {
      {1, 1, 16, 3, u"one", kSentinel},
      {2, 17, 100, 9, u"seventeen", kSentinel},
      {3, 17, 4, 3, u"sev", kSentinel},  // truncated and terminated
      {4, 4095, 100, 17, u"last of its block", kSentinel},
      {5, 2, 16, 0, u"", ERROR_RESOURCE_NAME_NOT_FOUND},   // empty slot of a present block
      {6, 900, 16, 0, u"", ERROR_RESOURCE_NAME_NOT_FOUND},  // no such block
  };
  // Strings sit in blocks of sixteen ids: 4095 is the last slot of its block, id 2 shares the
  // block that holds id 1 but has no text, and id 900 has no block at all. In row 3, a size of 4
  // leaves room for three characters and the terminator, so the count is 3 and buffer[4] keeps its
  // '#'.
  for (const auto& c : cases) {
    WCHAR buffer[128];
    std::fill(std::begin(buffer), std::end(buffer), u'#');
    SetLastError(kSentinel);
    EXPECT_EQ(LoadStringW(nullptr, c.id, buffer, c.size), c.result) << c.no;
    // std::u16string(buffer) stops at the first 0, so this also checks that a terminator was
    // written inside the buffer.
    EXPECT_EQ(std::u16string(buffer), c.text) << c.no;
    if (c.result == 0) {
      EXPECT_EQ(GetLastError(), c.error) << c.no;
    }
    EXPECT_EQ(buffer[c.size], u'#') << c.no;  // nothing written past the buffer
  }
  // A size of 0 hands out a read-only pointer to the text itself, not terminated.
  const WCHAR* direct = nullptr;
  // With a size of 0, the buffer argument is the address of a pointer, which receives the string's
  // place inside the resource; the count is still its length, 9.
  EXPECT_EQ(LoadStringW(nullptr, 17, reinterpret_cast<LPWSTR>(&direct), 0), 9);
  ASSERT_NE(direct, nullptr);
  // The length comes from the count, since the text there has no terminator.
  EXPECT_EQ(std::u16string(direct, 9), u"seventeen");
}

TEST(Resources, FindResourceNamesTypesAndSizes) {
  // "logo" finds the resource that the enumeration test lists as "LOGO".
  HRSRC png = FindResourceW(nullptr, u"logo", u"PNG");  // names compare without case
  ASSERT_NE(png, nullptr);
  auto* bytes = static_cast<const BYTE*>(LockResource(LoadResource(nullptr, png)));
  ASSERT_NE(bytes, nullptr);
  // The data begins with the same four bytes that start a PNG file.
  EXPECT_EQ(std::memcmp(bytes, "\x89PNG", 4), 0);
  EXPECT_GT(SizeofResource(nullptr, png), 40u);
  // "#7" is read as the number 7, so it finds the bitmap that MAKEINTRESOURCEW(7) names.
  EXPECT_NE(FindResourceW(nullptr, u"#7", RT_BITMAP), nullptr);
  struct Case {
    int no;
    LPCWSTR name;
    LPCWSTR type;
    DWORD error;
  } missing[] = {
      {1, u"LOGO", u"GIF", ERROR_RESOURCE_TYPE_NOT_FOUND},
      {2, u"NOPE", u"PNG", ERROR_RESOURCE_NAME_NOT_FOUND},
      {3, MAKEINTRESOURCEW(8), RT_BITMAP, ERROR_RESOURCE_NAME_NOT_FOUND},
      {4, u"#x7", RT_BITMAP, ERROR_RESOURCE_NAME_NOT_FOUND},
  };
  // Row 1 fails on its type, because no GIF type exists. Rows 2 to 4 find the type but not the
  // name; "#x7" is not a number after the '#', so it is a string name that matches nothing.
  for (const auto& c : missing) {
    SetLastError(kSentinel);
    EXPECT_EQ(FindResourceW(nullptr, c.name, c.type), nullptr) << c.no;
    EXPECT_EQ(GetLastError(), c.error) << c.no;
  }
  // A resource handle of one module means nothing to another.
  HMODULE uipack = LoadLibraryW(u"Uipack.dll");
  ASSERT_NE(uipack, nullptr);
  SetLastError(kSentinel);
  // png came from the program's own module, and paired with Uipack's handle it yields 0 and
  // ERROR_RESOURCE_DATA_NOT_FOUND rather than any data.
  EXPECT_EQ(SizeofResource(uipack, png), 0u);
  EXPECT_EQ(GetLastError(), ERROR_RESOURCE_DATA_NOT_FOUND);
  FreeLibrary(uipack);
}

TEST(Resources, IconsAndBitmapsDecodeAtTheAskedSize) {
  SIZE size{};
  // With no size asked for, LoadIconW gives the standard size, 32 wide.
  HICON standard = LoadIconW(nullptr, MAKEINTRESOURCEW(1));
  ASSERT_NE(standard, nullptr);
  EXPECT_TRUE(winlayer::ui::ImageSize(standard, size));
  EXPECT_EQ(size.cx, 32);
  HANDLE small = LoadImageW(nullptr, MAKEINTRESOURCEW(1), IMAGE_ICON, 16, 16, 0);
  ASSERT_TRUE(winlayer::ui::ImageSize(small, size));
  EXPECT_EQ(size.cx, 16);
  // Icon 1 has no 24-pixel image, so one of its images is scaled to 24 by 24.
  HANDLE scaled = LoadImageW(nullptr, MAKEINTRESOURCEW(1), IMAGE_ICON, 24, 24, 0);  // no 24: scaled
  ASSERT_TRUE(winlayer::ui::ImageSize(scaled, size));
  EXPECT_EQ(size.cy, 24);
  // Sizes 0,0 keep the bitmap's own size, 4 by 2.
  HANDLE bitmap = LoadImageW(nullptr, MAKEINTRESOURCEW(7), IMAGE_BITMAP, 0, 0, 0);
  ASSERT_TRUE(winlayer::ui::ImageSize(bitmap, size));
  EXPECT_EQ(size.cx, 4);
  EXPECT_EQ(size.cy, 2);
  EXPECT_TRUE(DestroyIcon(static_cast<HICON>(small)));
  // The first DestroyIcon freed small, so this second one finds nothing to free and fails.
  EXPECT_FALSE(DestroyIcon(static_cast<HICON>(small)));
  // A bitmap handle given as an icon is refused rather than freed.
  EXPECT_FALSE(DestroyIcon(static_cast<HICON>(bitmap)));  // not an icon
  SetLastError(kSentinel);
  EXPECT_EQ(LoadIconW(nullptr, u"NOICON"), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_RESOURCE_NAME_NOT_FOUND);
}

TEST(Resources, UipackAsLibraryAndAsDataFileHasTheSameResources) {
  // Loaded once as a library and once as a data file; both handles must answer the same string,
  // dialog and icon lookups.
  HMODULE code = LoadLibraryW(u"Uipack.dll");
  HMODULE data = LoadLibraryExW(u"Uipack.dll", nullptr, LOAD_LIBRARY_AS_DATAFILE);
  ASSERT_NE(code, nullptr);
  ASSERT_NE(data, nullptr);
  for (HMODULE m : {code, data}) {
    WCHAR text[512];
    EXPECT_EQ(LoadStringW(m, 849, text, 512), 4);
    EXPECT_EQ(std::u16string(text), u"Weak");
    EXPECT_NE(FindResourceW(m, u"IDD_PDF_PASSWORD", RT_DIALOG), nullptr);
    // A 24 by 24 request checks that the icon resolves the same way under both kinds of load.
    HANDLE icon = LoadImageW(m, MAKEINTRESOURCEW(146), IMAGE_ICON, 24, 24, 0);
    SIZE size{};
    EXPECT_TRUE(winlayer::ui::ImageSize(icon, size));
    EXPECT_EQ(size.cx, 24);
  }
  EXPECT_TRUE(FreeLibrary(data));
  EXPECT_TRUE(FreeLibrary(code));
}

// Data-file loads of one file share what was read of it while the file stays as it is; a file
// written again is read again, and a handle taken earlier keeps what it was given.
class DataFileResources : public winlayer::testing::StateRootTest {};

TEST_F(DataFileResources, AFileWrittenAgainIsReadAgain) {
  // Uipack is loaded only to learn its path and is freed at once; a copy goes under the test's
  // state root so the test can overwrite it.
  HMODULE uipack = LoadLibraryExW(u"Uipack.dll", nullptr, LOAD_LIBRARY_AS_DATAFILE);
  ASSERT_NE(uipack, nullptr);
  WCHAR uipackPath[MAX_PATH] = {};
  ASSERT_GT(GetModuleFileNameW(uipack, uipackPath, MAX_PATH), 0u);
  FreeLibrary(uipack);
  const std::string file = Root() + "/Res.dll";
  // HostPath turns the module path into one that std::filesystem can copy, and PathFromHost turns
  // the copy's path back into a name that LoadLibraryExW takes.
  std::filesystem::copy_file(winlayer::HostPath(uipackPath), file);
  const std::u16string name = winlayer::PathFromHost(file);
  // Returns the string, or an empty one when LoadStringW returns 0, so a missing string compares
  // equal to u"".
  auto text = [](HMODULE m, UINT id) {
    WCHAR buffer[64] = {};
    const int n = LoadStringW(m, id, buffer, 64);
    return std::u16string(buffer, n > 0 ? n : 0);
  };

  HMODULE first = LoadLibraryExW(name.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE);
  HMODULE second = LoadLibraryExW(name.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE);
  ASSERT_NE(first, nullptr);
  ASSERT_NE(second, nullptr);
  // Two data-file loads of one file get two distinct handles.
  EXPECT_NE(first, second);
  EXPECT_TRUE(FreeLibrary(first));
  EXPECT_EQ(text(second, 849), u"Weak");  // freeing one handle leaves the other whole

  // The file now holds this program's resources instead.
  std::filesystem::copy_file("/proc/self/exe", file, std::filesystem::copy_options::overwrite_existing);
  // The file now holds the test program's resources, so a new load sees string 17 and not 849. The
  // handle second, taken before the overwrite, still reads "Weak".
  HMODULE third = LoadLibraryExW(name.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE);
  ASSERT_NE(third, nullptr);
  EXPECT_EQ(text(third, 17), u"seventeen");
  EXPECT_EQ(text(third, 849), u"");
  EXPECT_EQ(text(second, 849), u"Weak");
  EXPECT_TRUE(FreeLibrary(second));
  EXPECT_TRUE(FreeLibrary(third));
}

BOOL CALLBACK CollectNames(HMODULE, LPCWSTR, LPWSTR name, LONG_PTR param) {
  // param carries the address of the caller's vector, handed through EnumResourceNamesW.
  auto* names = reinterpret_cast<std::vector<std::u16string>*>(param);
  // An ordinal name becomes "#" plus its decimal value, so 7 is listed as "#7" beside string
  // names.
  names->push_back(IS_INTRESOURCE(name) ? u"#" + winlayer::FromUtf8(std::to_string(reinterpret_cast<UINT_PTR>(name)))
                                        : std::u16string(name));
  // After the first name the size is 1 and this returns TRUE; after the second it is 2, and the
  // FALSE ends the enumeration.
  return names->size() < 2;  // stops after the second name
}

TEST(Resources, EnumResourceNamesListsEachNameOnceAndStopsWhenAsked) {
  struct Case {
    int no;
    LPCWSTR type;
    BOOL result;
    DWORD error;
    std::vector<std::u16string> names;
  } cases[] = {
      {1, RT_DIALOG, FALSE, ERROR_RESOURCE_ENUM_USER_STOP, {u"ALLCONTROLS", u"PLAIN"}},  // stopped at the second
      {2, RT_BITMAP, TRUE, kSentinel, {u"#7"}},
      {3, u"PNG", TRUE, kSentinel, {u"LOGO"}},
      {4, RT_MENU, FALSE, ERROR_RESOURCE_TYPE_NOT_FOUND, {}},
  };
  // Row 1 ends on the callback's FALSE, so the call fails with ERROR_RESOURCE_ENUM_USER_STOP even
  // though names were listed. Rows 2 and 3 run to the end, return TRUE and leave kSentinel in
  // place. Row 3 gets the PNG name back as "LOGO", and row 4 finds no menu type.
  for (const auto& c : cases) {
    std::vector<std::u16string> names;
    SetLastError(kSentinel);
    EXPECT_EQ(EnumResourceNamesW(nullptr, c.type, CollectNames, reinterpret_cast<LONG_PTR>(&names)), c.result) << c.no;
    EXPECT_EQ(GetLastError(), c.error) << c.no;
    EXPECT_EQ(names, c.names) << c.no;
  }
  SetLastError(kSentinel);
  // A null callback is refused with ERROR_INVALID_PARAMETER.
  EXPECT_FALSE(EnumResourceNamesW(nullptr, RT_DIALOG, nullptr, 0));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
}

// One .res image per kind of damage; each must be refused with a reason, never overread.
std::vector<BYTE> Entry(DWORD dataSize, DWORD headerSize, std::vector<WORD> ids, size_t dataBytes) {
  // The first 8 bytes hold dataSize and then headerSize, the two 32-bit fields that open a .res
  // entry.
  std::vector<BYTE> out(8);
  std::memcpy(out.data(), &dataSize, 4);
  std::memcpy(out.data() + 4, &headerSize, 4);
  // Each id is stored as a little-endian 16-bit value; in the .res form, 0xFFFF followed by a
  // value marks an ordinal rather than a name.
  for (WORD w : ids) {
    out.push_back(static_cast<BYTE>(w));
    out.push_back(static_cast<BYTE>(w >> 8));
  }
  while (out.size() % 4) out.push_back(0);
  // Adds 16 zero bytes of fixed header fields and then dataBytes zero bytes of data. The two size
  // fields are never checked against what is built, which lets each case state sizes that disagree
  // with the bytes.
  out.resize(out.size() + 16);
  out.resize(out.size() + dataBytes);
  return out;
}

TEST(Resources, DamagedResourceImagesAreRefused) {
  struct Case {
    const char* damage;
    std::vector<BYTE> image;
  } cases[] = {
      {"header cut short", {0x10, 0, 0, 0, 0x20}},
      {"header size below the fixed fields", Entry(0, 16, {0xFFFF, 6, 0xFFFF, 1}, 0)},
      {"header size past the end", Entry(0, 4000, {0xFFFF, 6, 0xFFFF, 1}, 0)},
      {"data size past the end", Entry(100, 32, {0xFFFF, 6, 0xFFFF, 1}, 10)},
      {"type name never terminated", Entry(0, 24, {u'A', u'B', u'C', u'D', u'E', u'F', u'G', u'H'}, 0)},
      {"ordinal cut by the header end", Entry(0, 10, {0xFFFF}, 0)},
  };
  // Traced by row: 5 bytes is fewer than the two 4-byte sizes; a header size of 16 is below the 32
  // the entry's fields take; 4000 passes the end of a 32-byte image; a data size of 100 meets only
  // 10 bytes; eight name characters fill a 24-byte header with no 0 inside it; a header size of 10
  // ends just after 0xFFFF, before the ordinal's value.
  for (const auto& c : cases) {
    std::string error;
    // An exact-size copy, so that the sanitizer sees any read past the end.
    std::vector<BYTE> exact(c.image);
    EXPECT_FALSE(winlayer::resources::ParseRes(exact, error).has_value()) << c.damage;
    // A refusal must also say why in error.
    EXPECT_FALSE(error.empty()) << c.damage;
  }
  std::string error;
  // Entry(4, 32, ...) builds 8 + 8 name bytes = 16, already aligned, then + 16 = 32, which matches
  // the header size, and + 4 data bytes = 36 bytes in all.
  auto good = winlayer::resources::ParseRes(Entry(4, 32, {0xFFFF, 6, 0xFFFF, 1}, 4), error);
  ASSERT_TRUE(good.has_value()) << error;
  ASSERT_EQ(good->entries.size(), 1u);
  EXPECT_EQ(good->entries[0].typeId, 6);
  EXPECT_EQ(good->entries[0].size, 4u);
}

TEST(Resources, ImagesLoadFromFilesAndDamagedFilesAreRefused) {
  const std::string data = USER_TEST_DATA;
  const std::u16string bmp = winlayer::FromUtf8(data + "/tiny.bmp");
  const std::u16string ico = winlayer::FromUtf8(data + "/../../../../outside/Uipack/icons/printer.ico");
  SIZE size{};
  // LR_LOADFROMFILE makes the name a file path, not a resource name.
  HANDLE bitmap = LoadImageW(nullptr, bmp.c_str(), IMAGE_BITMAP, 0, 0, LR_LOADFROMFILE);
  ASSERT_TRUE(winlayer::ui::ImageSize(bitmap, size));
  EXPECT_EQ(size.cx, 4);
  EXPECT_EQ(size.cy, 2);
  BITMAP bm{};  // a loaded bitmap answers GetObjectW as any bitmap does
  EXPECT_EQ(GetObjectW(bitmap, sizeof bm, &bm), static_cast<int>(sizeof bm));
  EXPECT_EQ(bm.bmWidth, 4);
  EXPECT_EQ(bm.bmHeight, 2);
  // The icon file's image nearest the asked size; the default size with LR_DEFAULTSIZE.
  HANDLE icon = LoadImageW(nullptr, ico.c_str(), IMAGE_ICON, 16, 16, LR_LOADFROMFILE);
  ASSERT_TRUE(winlayer::ui::ImageSize(icon, size));
  EXPECT_EQ(size.cx, 16);
  // Sizes 0,0 with LR_DEFAULTSIZE give the standard 32.
  HANDLE standard = LoadImageW(nullptr, ico.c_str(), IMAGE_ICON, 0, 0, LR_LOADFROMFILE | LR_DEFAULTSIZE);
  ASSERT_TRUE(winlayer::ui::ImageSize(standard, size));
  EXPECT_EQ(size.cx, 32);
  DestroyIcon(static_cast<HICON>(icon));
  DestroyIcon(static_cast<HICON>(standard));

  // Damaged files, each an exact-size copy of a cut or wrong file.
  std::vector<BYTE> icoBytes;
  {
    // Reads the whole icon file one byte at a time, so that cut copies can be taken from it.
    std::FILE* f = std::fopen(winlayer::ToUtf8(ico).c_str(), "rb");
    ASSERT_NE(f, nullptr);
    for (int c; (c = std::fgetc(f)) != EOF;) icoBytes.push_back(static_cast<BYTE>(c));
    std::fclose(f);
  }
  // "icon read as a bitmap" is a whole icon file, asked for as IMAGE_BITMAP, so it too must be
  // refused.
  const struct {
    const char* damage;
    std::vector<BYTE> bytes;
    UINT type;
  } damaged[] = {
      {"icon directory only", {icoBytes.begin(), icoBytes.begin() + 54}, IMAGE_ICON},
      {"directory cut inside its entries", {icoBytes.begin(), icoBytes.begin() + 20}, IMAGE_ICON},
      {"icon read as a bitmap", icoBytes, IMAGE_BITMAP},
      {"bitmap file header alone", {'B', 'M', 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, IMAGE_BITMAP},
      {"empty file", {}, IMAGE_ICON},
  };
  // Every case is written to the same temporary file, replacing the last one, and each load must
  // fail with ERROR_INVALID_DATA.
  for (const auto& d : damaged) {
    const std::string path = ::testing::TempDir() + "damaged.img";
    std::FILE* f = std::fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    // The empty case skips fwrite and leaves a zero-byte file.
    if (!d.bytes.empty()) std::fwrite(d.bytes.data(), 1, d.bytes.size(), f);
    std::fclose(f);
    SetLastError(kSentinel);
    EXPECT_EQ(LoadImageW(nullptr, winlayer::FromUtf8(path).c_str(), d.type, 0, 0, LR_LOADFROMFILE), nullptr) << d.damage;
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_DATA)) << d.damage;
  }
  SetLastError(kSentinel);
  // A missing file gives ERROR_FILE_NOT_FOUND, not ERROR_INVALID_DATA.
  EXPECT_EQ(LoadImageW(nullptr, u"/no/such/picture.bmp", IMAGE_BITMAP, 0, 0, LR_LOADFROMFILE), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
}

}  // namespace
