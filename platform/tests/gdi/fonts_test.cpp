// The machine's fonts as programs see them: EnumFontsW lists the typefaces fontconfig knows,
// GetFontData reads a selected font's tables, the Windows Fonts folder shows the TrueType files,
// and t2embed.dll answers a font's embedding licence from its OS/2 table.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <win/layer.h>
#include <win/t2embapi.h>
#include <win/windows.h>
#include <winlayer/program_output.h>
#include <winlayer/state_root_test.h>
#include <winlayer/test_fonts.h>

namespace {

using winlayer::testing::ReadProgramOutput;

class FontsTest : public winlayer::testing::StateRootTest {};

std::string Utf8(const std::u16string& s) { return winlayer::ToUtf8(s); }

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);)
    if (!line.empty()) out.push_back(line);
  return out;
}

struct Seen {
  std::vector<std::string> faces;
  std::vector<DWORD> types;
  int stopAfter = 0;
};

int CALLBACK Collect(const LOGFONTW* lf, const TEXTMETRICW*, DWORD type, LPARAM data) {
  auto* seen = reinterpret_cast<Seen*>(data);
  seen->faces.push_back(Utf8(lf->lfFaceName));
  seen->types.push_back(type);
  return seen->stopAfter && static_cast<int>(seen->faces.size()) >= seen->stopAfter ? 0 : 7;
}

TEST_F(FontsTest, EnumFontsListsEachTypefaceFontconfigKnowsOnce) {
  std::set<std::string> expected;
  for (const std::string& line : Lines(ReadProgramOutput({"fc-list", "--format", "%{family[0]}\n"})))
    expected.insert(line.substr(0, LF_FACESIZE - 1));
  ASSERT_FALSE(expected.empty());
  HDC screen = GetDC(nullptr);
  ASSERT_NE(screen, nullptr);
  Seen seen;
  EXPECT_EQ(EnumFontsW(screen, nullptr, Collect, reinterpret_cast<LPARAM>(&seen)), 7);
  EXPECT_EQ(std::set<std::string>(seen.faces.begin(), seen.faces.end()), expected);
  EXPECT_EQ(seen.faces.size(), expected.size()) << "a typeface listed twice";
  const auto type = [&](const std::string& face) {
    auto at = std::find(seen.faces.begin(), seen.faces.end(), face);
    return at == seen.faces.end() ? 0xFFFFFFFFu : seen.types[static_cast<size_t>(at - seen.faces.begin())];
  };
  EXPECT_EQ(type("Liberation Sans"), TRUETYPE_FONTTYPE);
  EXPECT_EQ(type("DejaVu Sans"), TRUETYPE_FONTTYPE);

  // A named typeface gives its styles; the callback's 0 ends the enumeration with 0.
  Seen styles;
  EnumFontsW(screen, u"liberation sans", Collect, reinterpret_cast<LPARAM>(&styles));
  EXPECT_EQ(styles.faces.size(), Lines(ReadProgramOutput({"fc-list", "Liberation Sans", "file"})).size());
  Seen first;
  first.stopAfter = 1;
  EXPECT_EQ(EnumFontsW(screen, nullptr, Collect, reinterpret_cast<LPARAM>(&first)), 0);
  EXPECT_EQ(first.faces.size(), 1u);
  Seen none;
  EXPECT_EQ(EnumFontsW(screen, u"No Such Typeface", Collect, reinterpret_cast<LPARAM>(&none)), 1);
  EXPECT_TRUE(none.faces.empty());
  EXPECT_EQ(EnumFontsW(nullptr, nullptr, Collect, 0), 0);
  ReleaseDC(nullptr, screen);
}

// The Fonts folder under the Windows directory lists the TrueType files fontconfig finds, and
// a file read through it is the installed file.
TEST_F(FontsTest, TheFontsFolderShowsTheTrueTypeFiles) {
  std::set<std::string> expected;
  for (const std::string& line : Lines(ReadProgramOutput({"fc-list", "--format", "%{fontformat}\t%{file}\n"}))) {
    if (line.rfind("TrueType\t", 0) != 0) continue;
    expected.insert(std::filesystem::path(line.substr(9)).filename().string());
  }
  ASSERT_FALSE(expected.empty());
  WCHAR windows[MAX_PATH] = {};
  ASSERT_GT(GetWindowsDirectoryW(windows, MAX_PATH), 0u);
  const std::u16string pattern = std::u16string(windows) + u"\\Fonts\\*";
  WIN32_FIND_DATAW found{};
  HANDLE find = FindFirstFileW(pattern.c_str(), &found);
  ASSERT_NE(find, INVALID_HANDLE_VALUE);
  std::set<std::string> listed;
  do {
    if (!(found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) listed.insert(Utf8(found.cFileName));
  } while (FindNextFileW(find, &found));
  FindClose(find);
  EXPECT_EQ(listed, expected);

  const std::u16string path = std::u16string(windows) + u"\\Fonts\\DejaVuSans.ttf";
  HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(file, INVALID_HANDLE_VALUE);
  const std::string installed = ReadProgramOutput({"fc-match", "--format", "%{file}", "DejaVu Sans:style=Book"});
  EXPECT_EQ(GetFileSize(file, nullptr), std::filesystem::file_size(installed));
  CloseHandle(file);
}

class SelectedFont {
 public:
  explicit SelectedFont(const char16_t* face) {
    dc = GetDC(nullptr);
    LOGFONTW lf{};
    std::u16string name(face);
    std::copy(name.begin(), name.end(), lf.lfFaceName);
    font = CreateFontIndirectW(&lf);
    old = SelectObject(dc, font);
  }
  ~SelectedFont() {
    SelectObject(dc, old);
    DeleteObject(font);
    ReleaseDC(nullptr, dc);
  }
  HDC dc = nullptr;
  HFONT font = nullptr;
  HGDIOBJ old = nullptr;
};

TEST_F(FontsTest, GetFontDataReadsTheSelectedFontsTables) {
  SelectedFont f(u"DejaVu Sans");
  constexpr DWORD kOs2 = 0x322F534F, kNoSuchTable = 0x7A7A7A7A;
  const DWORD size = GetFontData(f.dc, kOs2, 0, nullptr, 0);
  ASSERT_NE(size, static_cast<DWORD>(GDI_ERROR));
  ASSERT_GE(size, 78u);  // the shortest OS/2 table (version 0)
  std::vector<BYTE> table(size + 4, 0xEE);
  EXPECT_EQ(GetFontData(f.dc, kOs2, 0, table.data(), size + 4), size);  // a larger buffer takes the table
  EXPECT_EQ(table[size], 0xEE);
  BYTE part[4] = {};
  EXPECT_EQ(GetFontData(f.dc, kOs2, size - 2, part, sizeof part), 2u);
  EXPECT_EQ(part[0], table[size - 2]);
  EXPECT_EQ(GetFontData(f.dc, kOs2, size + 1, part, sizeof part), static_cast<DWORD>(GDI_ERROR));
  EXPECT_EQ(GetFontData(f.dc, kNoSuchTable, 0, nullptr, 0), static_cast<DWORD>(GDI_ERROR));
  // Tag 0 is the whole file, which starts with the TrueType version.
  BYTE head[4] = {};
  EXPECT_EQ(GetFontData(f.dc, 0, 0, head, 4), 4u);
  EXPECT_EQ(head[0], 0x00);
  EXPECT_EQ(head[1], 0x01);
  EXPECT_EQ(GetFontData(nullptr, kOs2, 0, nullptr, 0), static_cast<DWORD>(GDI_ERROR));
}

TEST_F(FontsTest, TheEmbeddingTypeIsTheLeastRestrictiveLicence) {
  HMODULE module = LoadLibraryW(u"t2embed.dll");
  ASSERT_NE(module, nullptr);
  auto query = reinterpret_cast<PFN_TTGetEmbeddingType>(reinterpret_cast<void*>(GetProcAddress(module, "TTGetEmbeddingType")));
  ASSERT_NE(query, nullptr);
  // DejaVu Sans grants installation (fsType 0); DejaVu Math TeX Gyre grants editing and
  // preview (0x000C), of which editing is the lesser restriction.
  struct Case {
    const char16_t* face;
    ULONG expected;
  };
  for (const Case& c : {Case{u"DejaVu Sans", EMBED_INSTALLABLE}, Case{u"DejaVu Math TeX Gyre", EMBED_EDITABLE}}) {
    SelectedFont f(c.face);
    ULONG type = 0xDEADBEEF;
    EXPECT_EQ(query(f.dc, &type), E_NONE) << Utf8(c.face);
    EXPECT_EQ(type, c.expected) << Utf8(c.face);
  }
  // No installed font restricts embedding: copies of one, private to the process, carry the
  // other licences (0x0002 forbids embedding; with preview bit 0x0004 the font may be embedded
  // for preview and print).
  const struct {
    unsigned short fsType;
    ULONG expected;
  } licences[] = {{0x0002, EMBED_NOEMBEDDING}, {0x0004, EMBED_PREVIEWPRINT}, {0x0006, EMBED_PREVIEWPRINT}};
  for (const auto& c : licences) {
    std::vector<unsigned char> font = winlayer::testing::WithEmbeddingLicence(winlayer::testing::RenamedFont(), c.fsType);
    ASSERT_FALSE(font.empty());
    DWORD faces = 0;
    HANDLE added = AddFontMemResourceEx(font.data(), static_cast<DWORD>(font.size()), nullptr, &faces);
    ASSERT_NE(added, nullptr);
    {
      SelectedFont f(winlayer::testing::kRenamedFontFamily);
      ULONG type = 0xDEADBEEF;
      EXPECT_EQ(query(f.dc, &type), E_NONE) << c.fsType;
      EXPECT_EQ(type, c.expected) << c.fsType;
    }
    EXPECT_TRUE(RemoveFontMemResourceEx(added));
  }
  ULONG type = 0xDEADBEEF;
  EXPECT_EQ(query(nullptr, &type), E_HDCINVALID);
  EXPECT_EQ(type, 0xDEADBEEFu);
  FreeLibrary(module);
}

}  // namespace
