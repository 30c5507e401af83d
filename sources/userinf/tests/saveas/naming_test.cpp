// The proposed name: title clean-up, the naming methods and their helpers, the type list, and
// the file checks that read machine state.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include <drvui/print_time.h>
#include <drvui/saveas.h>
#include <settings/devmode.h>
#include <settings/output_settings.h>
#include <settings/registry_settings.h>
#include <settings/saveas_options.h>
#include <win/layer.h>
#include <winlayer/state_root_test.h>

namespace {

std::string Narrow(std::u16string_view text) { return std::string(text.begin(), text.end()); }

void PlaceFile(const std::u16string& windowsPath, const std::string& content = "x") {
  const std::string host = winlayer::HostPath(windowsPath);
  std::filesystem::create_directories(std::filesystem::path(host).parent_path());
  std::ofstream(host, std::ios::binary) << content;
}

class SaveAsNamingTest : public winlayer::testing::StateRootTest {
 protected:
  void SetUp() override {
    StateRootTest::SetUp();
    record_ = std::make_unique<QuorvaneDEVMODE>();
    const std::u16string name = u"Naming PDF";
    std::copy(name.begin(), name.end(), record_->dmPublic.dmDeviceName);
  }
  QuorvaneDEVMODE* dm() { return record_.get(); }
  std::unique_ptr<QuorvaneDEVMODE> record_;
};

TEST_F(SaveAsNamingTest, TitleCleanUp) {
  const struct {
    const char16_t* remove;
    std::u16string title;
    std::u16string cleaned;
  } cases[] = {
      {u"", u"Microsoft Word - Report.docx [Compatibility Mode]", u"Report.docx"},
      {u"", u"Microsoft PowerPoint - Deck - Read-Only", u"Deck"},
      {u"", u"notes.txt - Notepad", u"notes"},
      {u"", u"memo.txt - \u30E1\u30E2\u5E33", u"memo"},
      {u"", u"Crystal Reports - Sales  -  Compatibility Mode", u"Sales"},
      {u"", u"C:\\Data\\Plan.txt", u"Plan.txt"},
      {u"", u"\\\\server\\share\\Plan.doc", u"Plan.doc"},
      {u"", u"ab\\cd", u"ab\\cd"},  // not a full path
      {u"", u"C:/Data/Plan.txt", u"Plan.txt"},
      {u"", u"//server/share\\Plan.doc", u"Plan.doc"},
      {u"", u"/work/tools/sample/sample.txt", u"sample.txt"},  // rooted at the host's root
      {u"", u"Q1/Q2 figures", u"Q1/Q2 figures"},
      {u"", u"Invoice.pdf", u"Invoice"},
      {u"", u"Invoice.PDF.pdf", u"Invoice"},  // each ending is tested once, in order
      {u"", u"Invoice.pdf.PDF", u"Invoice.pdf"},
      {u"", u"Layout pmd", u"Layout"},
      {u"", u"Visio-Floor plan", u"Floor plan"},
      {u"", u"My Visio-Floor plan", u"My Visio-Floor plan"},
      {u"microsoft word - ", u"Microsoft Word - case", u"case"},  // the fixed texts are exact
      {u"[DRAFT] ", u"[DRAFT] Budget [DRAFT] 2026", u"Budget 2026"},
      {u"", u"", u""},
  };
  for (const auto& c : cases) {
    ASSERT_TRUE(REG_SetFileGenRemoveTextFromDocumentName(dm(), c.remove));
    std::u16string title = c.title;
    CleanDocumentTitle(dm(), title);
    EXPECT_EQ(title, c.cleaned) << Narrow(c.title);
  }
}

TEST_F(SaveAsNamingTest, ProposedNameByMethod) {
  PlaceFile(u"C:\\Out\\keep.txt");
  PlaceFile(u"C:\\Names\\names.ini", "[Naming PDF]\r\nFile Name=C:\\Somewhere\\from ini.pdf\r\n");
  HKEY key = nullptr;
  ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, u"Software\\Naming", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr),
            ERROR_SUCCESS);
  const std::u16string stored = u"C:\\Elsewhere\\from registry.pdf";
  RegSetValueExW(key, u"File Name", 0, REG_SZ, reinterpret_cast<const BYTE*>(stored.c_str()),
                 static_cast<DWORD>((stored.size() + 1) * sizeof(WCHAR)));
  RegCloseKey(key);
  DEVMODE_SetImageFileName(dm(), u"C:\\Fixed\\fixed name.pdf");
  const std::u16string longTitle(10000, u'T');
  const struct {
    DWORD method;
    const char16_t* ini;
    std::u16string title;
    std::u16string proposed;
  } cases[] = {
      {6, u"", u"Report.docx", u"Report docx"},
      {9, u"", u"a:b*c?d.e\"f<g>h|i/j\\k", u"abcd efghijk"},
      {7, u"", longTitle, std::u16string(259, u'T')},
      {3, u"", u"ignored", u"fixed name.pdf"},
      {4, u"HKEY_CURRENT_USER\\Software\\Naming", u"ignored", u"from registry.pdf"},
      {5, u"C:\\Names\\names.ini", u"ignored", u"from ini.pdf"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.method);
    DEVMODE_SetFileGenerationMethod(dm(), c.method);
    ASSERT_TRUE(DEVMODE_SetIniFileName(dm(), c.ini));
    EXPECT_EQ(GetDefaultSaveAsFileName(dm(), u"Naming PDF", c.title, u"C:\\Out"), c.proposed);
  }
  // A remembered name wins over every method, without the characters no file name takes.
  ASSERT_TRUE(REG_SetSaveAsDefaultText(dm(), kSaveAsTextFilename, u"Q3 <final>?.pdf"));
  EXPECT_EQ(GetDefaultSaveAsFileName(dm(), u"Naming PDF", u"title", u"C:\\Out"), u"Q3 final.pdf");
  ASSERT_TRUE(REG_SetSaveAsDefaultText(dm(), kSaveAsTextFilename, std::u16string(900, u'n').c_str()));
  EXPECT_EQ(GetDefaultSaveAsFileName(dm(), u"Naming PDF", u"title", u"C:\\Out"), std::u16string(259, u'n'));
}

// The document's name as a file name: a short extension of its own goes, so does what no file
// name takes.
TEST(DocumentFileName, TitlesBecomeFileNames) {
  const struct {
    std::u16string title;
    std::u16string name;
  } cases[] = {
      {u"sample.txt", u"sample"},
      {u"Report.final.docx", u"Report.final"},
      {u"notes.longer", u"notes.longer"},  // not an extension of a file type
      {u"v2.5 plan", u"v2.5 plan"},
      {u".profile", u".profile"},
      {u"a:b?.pdf", u"ab"},
      {u"trailing. . ", u"trailing"},
      {std::u16string(400, u'x') + u".txt", std::u16string(259, u'x')},
      {u"", u""},
  };
  for (const auto& c : cases) EXPECT_EQ(DocumentFileName(c.title), c.name) << Narrow(c.title);
}

TEST_F(SaveAsNamingTest, UniqueNamesLeaveNoFileBehind) {
  PlaceFile(u"C:\\Out\\keep.txt");
  DEVMODE_SetFileGenerationMethod(dm(), 0);
  ASSERT_TRUE(DEVMODE_SetFileNamePrefix(dm(), u"inv"));
  ASSERT_TRUE(DEVMODE_SetFileExtension(dm(), u"abc"));
  DEVMODE_SetCustomExtensionEnabled(dm());
  const std::u16string name = GetDefaultSaveAsFileName(dm(), u"Naming PDF", u"t", u"C:\\Out");
  EXPECT_TRUE(name.starts_with(u"inv")) << Narrow(name);
  EXPECT_TRUE(name.ends_with(u".abc")) << Narrow(name);
  EXPECT_FALSE(std::filesystem::exists(winlayer::HostPath(u"C:\\Out\\" + name)));

  WCHAR out[260] = {};
  ASSERT_TRUE(MakeUniqueFileName(u"ninechars", u"toolong", u"C:\\Out", out));
  const std::u16string path = out;
  EXPECT_TRUE(path.starts_with(u"C:\\Out\\AAA")) << Narrow(path);
  EXPECT_EQ(path.find(u'.'), std::u16string::npos) << Narrow(path);
  EXPECT_FALSE(MakeUniqueFileName(u"x", u"y", u"C:\\Missing", out));
}

TEST_F(SaveAsNamingTest, RegistryPathValues) {
  HKEY key = nullptr;
  ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, u"Software\\Paths", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr),
            ERROR_SUCCESS);
  auto put = [&](const char16_t* name, std::u16string_view text, bool terminated) {
    RegSetValueExW(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(text.data()),
                   static_cast<DWORD>((text.size() + (terminated ? 1 : 0)) * sizeof(WCHAR)));
  };
  put(u"Seven", u"1234567", false);
  put(u"SevenZ", u"1234567", true);
  put(u"Eight", u"12345678", false);
  DWORD number = 5;
  RegSetValueExW(key, u"Number", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&number), sizeof(number));
  RegCloseKey(key);
  constexpr DWORD kCapacity = 8;
  const struct {
    const char16_t* path;
    const char16_t* value;
    const char16_t* fallback;
    BOOL ok;
    std::u16string out;
  } cases[] = {
      {u"HKEY_CURRENT_USER\\Software\\Paths", u"Seven", u"d", TRUE, u"1234567"},
      {u"hkey_current_user\\Software\\Paths", u"SevenZ", u"d", TRUE, u"1234567"},
      // Eight characters leave no room for the terminator in eight.
      {u"HKEY_CURRENT_USER\\Software\\Paths", u"Eight", u"d", FALSE, u"d"},
      {u"HKEY_CURRENT_USER\\Software\\Paths", u"Number", u"d", FALSE, u"d"},
      {u"HKEY_CURRENT_USER\\Software\\Paths", u"Missing", u"default!!", FALSE, u"default"},
      {u"HKEY_CURRENT_USER\\Software\\Nowhere", u"Seven", u"", FALSE, u""},
      {u"HKEY_USERS\\Software\\Paths", u"Seven", u"d", FALSE, u"d"},
      {u"HKEY_CURRENT_USER", u"Seven", u"d", FALSE, u"d"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(Narrow(c.path) + " " + Narrow(c.value));
    WCHAR out[kCapacity + 1];
    std::fill(std::begin(out), std::end(out), u'#');
    EXPECT_EQ(ReadRegistryPathValue(c.path, c.value, c.fallback, out, kCapacity), c.ok);
    EXPECT_EQ(std::u16string(out), c.out);
    EXPECT_EQ(out[kCapacity], u'#');  // nothing written past the capacity
  }
}

TEST_F(SaveAsNamingTest, FilesAndForms) {
  PlaceFile(u"C:\\Out\\exists.pdf");
  EXPECT_TRUE(CanOpenFileForWriting(u"C:\\Out\\exists.pdf"));
  EXPECT_FALSE(CanOpenFileForWriting(u"C:\\Out\\missing.pdf"));
  HANDLE held = CreateFileW(u"C:\\Out\\exists.pdf", GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(held, INVALID_HANDLE_VALUE);
  EXPECT_FALSE(CanOpenFileForWriting(u"C:\\Out\\exists.pdf"));
  CloseHandle(held);

  EXPECT_FALSE(CheckCoverPageForms(dm(), TRUE));
  EXPECT_FALSE(CheckCoverPageForms(dm(), FALSE));
  ASSERT_TRUE(REG_SetCoverPageCommonFormsDirectory(dm(), u"C:\\Forms\\Common"));
  ASSERT_TRUE(REG_SetCoverPageUserFormsDirectory(dm(), u"C:\\Forms\\User\\"));
  PlaceFile(u"C:\\Forms\\Common\\fax.tiff");
  PlaceFile(u"C:\\Forms\\User\\letter.pdf");
  PlaceFile(u"C:\\Forms\\User\\other.pdf");
  EXPECT_TRUE(CheckCoverPageForms(dm(), TRUE));
  EXPECT_TRUE(CheckCoverPageForms(dm(), FALSE));
  EXPECT_EQ(CountMatchingFiles(u"C:\\Forms\\User\\*.pdf"), 2u);
  EXPECT_EQ(CountMatchingFiles(u"C:\\Forms\\User\\*.tif"), 0u);
  std::filesystem::remove(winlayer::HostPath(u"C:\\Forms\\User\\letter.pdf"));
  std::filesystem::remove(winlayer::HostPath(u"C:\\Forms\\User\\other.pdf"));
  EXPECT_FALSE(CheckCoverPageForms(dm(), TRUE));
}

TEST_F(SaveAsNamingTest, TypeListWithoutNames) {
  DEVMODE_SetFileFormat(dm(), 38);
  std::u16string filter;
  int selected = 0;
  SaveAsFormatList formats;
  ASSERT_TRUE(GetFileFormats(nullptr, dm(), nullptr, filter, selected, formats));
  ASSERT_EQ(formats.size(), 6u);
  const DWORD order[] = {36, 40, 41, 38, 20, 35};
  for (std::size_t i = 0; i < formats.size(); ++i) {
    EXPECT_EQ(formats[i].code, order[i]);
    EXPECT_EQ(formats[i].extension, u"pdf");
  }
  EXPECT_EQ(selected, 3);
  std::u16string expected;
  for (int i = 0; i < 6; ++i) expected += std::u16string(u"\0*.pdf\0", 7);
  expected += u'\0';
  EXPECT_EQ(filter, expected);
}

}  // namespace
