// The font page of the PDF settings sheet: the fonts it offers, the lists of fonts always and
// never embedded and how they are stored, its switches, the wait window, and the reader of
// TrueType names against installed and damaged files.
#include <algorithm>
#include <atomic>
#include <cstring>
#include <thread>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <drvui/drvui.h>
#include <settings/registry_settings.h>
#include <settings/settings.h>
#include <winlayer/program_output.h>
#include <winlayer/test_fonts.h>

#include "page_fixture.h"
#include "sheet/pdf_sheet.h"

namespace printdlgs_test {
namespace {

using winlayer::testing::ReadProgramOutput;

constexpr int kEmbed = 1221, kSubset = 1222, kWindowsFonts = 1223, kAdobeFonts = 1228, kLicensed = 1229,
              kCidOnly = 1230, kSubsetNote = 1231;
constexpr int kAvailable = 1245, kForce = 1246, kForbid = 1247;
constexpr int kAddForce = 1224, kRemoveForce = 1225, kAddForbid = 1226, kRemoveForbid = 1227;

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);)
    if (!line.empty()) out.push_back(line);
  return out;
}

std::string Utf8(const std::u16string& s) { return winlayer::ToUtf8(s); }

class PdfFontsTest : public PageFixture {
 protected:
  void SetUp() override {
    PageFixture::SetUp();
    InstallPage(u"Fonts PDF");
    RegDeleteTreeW(HKEY_CURRENT_USER, (std::u16string(kMakerKey) + u"\\" + printerName_ + u"\\Pdf Settings").c_str());
  }
  void TearDown() override {
    if (page_) DestroyWindow(page_);
    page_ = nullptr;
    FreeKnownFonts();
    PageFixture::TearDown();
  }
  QuorvaneDEVMODE* Dm() { return context_->WorkingDevMode; }
  void OpenFontsPage(bool perJob = false) {
    pageRecord_ = {perJob ? 1u : 0u, Dm(), resources_, 36, printer_};
    PROPSHEETPAGEW sheetPage{};
    sheetPage.dwSize = sizeof(sheetPage);
    sheetPage.lParam = reinterpret_cast<LPARAM>(&pageRecord_);
    page_ = CreateDialogParamW(resources_, u"PDF_SETTINGS_FONTS", owner_, PdfFontsDlgProc,
                               reinterpret_cast<LPARAM>(&sheetPage));
    ASSERT_NE(page_, nullptr);
  }
  std::vector<std::string> Items(int id) {
    HWND list = GetDlgItem(page_, id);
    std::vector<std::string> out;
    const int count = static_cast<int>(SendMessageW(list, LVM_GETITEMCOUNT, 0, 0));
    for (int i = 0; i < count; ++i) {
      WCHAR text[200] = {};
      LVITEMW item{};
      item.pszText = text;
      item.cchTextMax = 200;
      SendMessageW(list, LVM_GETITEMTEXTW, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(&item));
      out.push_back(Utf8(text));
    }
    return out;
  }
  int ImageOf(int id, const std::string& name) {
    HWND list = GetDlgItem(page_, id);
    const std::u16string wide = winlayer::FromUtf8(name);
    LVFINDINFOW find{};
    find.flags = LVFI_STRING;
    find.psz = wide.c_str();
    const int at = static_cast<int>(SendMessageW(list, LVM_FINDITEMW, static_cast<WPARAM>(-1), reinterpret_cast<LPARAM>(&find)));
    LVITEMW item{};
    item.mask = LVIF_IMAGE;
    item.iItem = at;
    SendMessageW(list, LVM_GETITEMW, 0, reinterpret_cast<LPARAM>(&item));
    return at < 0 ? -1 : item.iImage;
  }
  // Selects the named item alone, as a click does (with the list's notifications).
  void Select(int id, const std::string& name) {
    HWND list = GetDlgItem(page_, id);
    const std::u16string wide = winlayer::FromUtf8(name);
    LVFINDINFOW find{};
    find.flags = LVFI_STRING;
    find.psz = wide.c_str();
    const int at = static_cast<int>(SendMessageW(list, LVM_FINDITEMW, static_cast<WPARAM>(-1), reinterpret_cast<LPARAM>(&find)));
    ASSERT_GE(at, 0) << name;
    LVITEMW state{};
    state.stateMask = LVIS_SELECTED;
    state.state = LVIS_SELECTED;
    SendMessageW(list, LVM_SETITEMSTATE, static_cast<WPARAM>(at), reinterpret_cast<LPARAM>(&state));
  }
  std::u16string Raw(const char16_t* section, const char16_t* value) {
    WCHAR text[300] = {};
    DWORD size = sizeof(text) - sizeof(WCHAR);
    return ReadSettingString(Dm(), kMakerKey, section, value, text, &size) ? text : u"<missing>";
  }
  std::u16string Force(const char16_t* value) { return Raw(u"%s\\Pdf Settings\\Force Embed Fonts", value); }
  std::u16string Forbid(const char16_t* value) { return Raw(u"%s\\Pdf Settings\\Forbid Embed Fonts", value); }

  PdfFontsPageRecord pageRecord_{};
};

TEST_F(PdfFontsTest, TheAvailableFontsAreTheMachinesFaces) {
  OpenFontsPage();
  const std::vector<std::string> items = Items(kAvailable);
  const std::set<std::string> shown(items.begin(), items.end());
  EXPECT_EQ(shown.size(), items.size()) << "a font offered twice";
  for (const std::string& family : Lines(ReadProgramOutput({"fc-list", "--format", "%{family[0]}\n"})))
    EXPECT_TRUE(shown.count(family.substr(0, LF_FACESIZE - 1))) << family;
  // The TrueType files add their full names, with the image of their family.
  EXPECT_TRUE(shown.count("DejaVu Sans Bold"));
  EXPECT_TRUE(shown.count("Liberation Serif Italic"));
  EXPECT_EQ(ImageOf(kAvailable, "DejaVu Sans"), 0);
  EXPECT_EQ(ImageOf(kAvailable, "DejaVu Sans Bold"), 0);
  EXPECT_TRUE(FindKnownFont(u"Liberation Serif Italic"));
  EXPECT_FALSE(FindKnownFont(u"liberation serif italic"));  // the known fonts compare exactly
  EXPECT_TRUE(Items(kForce).empty());
  for (int id : {kAddForce, kAddForbid, kRemoveForce, kRemoveForbid}) EXPECT_FALSE(Enabled(id)) << id;
  // The page's thread keeps the image list with the four font images.
  auto* block = static_cast<BYTE*>(GetThreadState());
  HIMAGELIST images = nullptr;
  std::memcpy(&images, block + kThreadStateImageListOffset, sizeof images);
  EXPECT_EQ(ImageList_GetImageCount(images), 4);
  EXPECT_EQ(SendDlgItemMessageW(page_, kForbid, LVM_GETIMAGELIST, LVSIL_SMALL, 0), reinterpret_cast<LRESULT>(images));
  SavePicture("pdf_fonts.png");
}

// The stored lists are shown in order and leave the available list; moving fonts between the
// lists and OK rewrite the count and the names in list order, leaving names past the count.
TEST_F(PdfFontsTest, ForcingAndForbiddingRewriteTheListsInOrder) {
  const char16_t* stored[] = {u"DejaVu Sans", u"DejaVu Serif", u"Liberation Mono", u"Liberation Sans",
                              u"Liberation Serif"};
  REG_SetPdfForceEmbedFontCount(Dm(), 5);
  for (int i = 0; i < 5; ++i) REG_SetPdfForceEmbedFont(Dm(), stored[i], i);
  OpenFontsPage();
  EXPECT_EQ(Items(kForce), (std::vector<std::string>{"DejaVu Sans", "DejaVu Serif", "Liberation Mono",
                                                     "Liberation Sans", "Liberation Serif"}));
  const std::vector<std::string> available = Items(kAvailable);
  EXPECT_EQ(std::count(available.begin(), available.end(), "Liberation Mono"), 0);

  Select(kForce, "DejaVu Serif");
  EXPECT_TRUE(Enabled(kRemoveForce));
  Command(kRemoveForce);
  EXPECT_FALSE(Enabled(kRemoveForce));
  Select(kForce, "Liberation Sans");
  Command(kRemoveForce);
  EXPECT_EQ(Items(kAvailable).back(), "Liberation Sans");
  Select(kAvailable, "Liberation Sans Narrow");
  EXPECT_TRUE(Enabled(kAddForce));
  EXPECT_TRUE(Enabled(kAddForbid));
  Command(kAddForbid);  // no embedding test for the forbidden list
  EXPECT_FALSE(Enabled(kAddForbid));
  Select(kAvailable, "DejaVu Serif");
  Drive(winlayer::ui::Script());
  Command(kAddForce);  // an embeddable font moves without a question
  EXPECT_TRUE(Record().empty());
  Notify(PSN_APPLY);

  EXPECT_EQ(Force(u"Font count"), u"4");
  EXPECT_EQ(Force(u"Font 1"), u"DejaVu Sans");
  EXPECT_EQ(Force(u"Font 2"), u"Liberation Mono");
  EXPECT_EQ(Force(u"Font 3"), u"Liberation Serif");
  EXPECT_EQ(Force(u"Font 4"), u"DejaVu Serif");
  EXPECT_EQ(Force(u"Font 5"), u"Liberation Serif");  // past the count: left as it was
  EXPECT_EQ(Forbid(u"Font count"), u"1");
  EXPECT_EQ(Forbid(u"Font 1"), u"Liberation Sans Narrow");
  // The switches follow the lists, at their defaults.
  EXPECT_EQ(Raw(u"%s\\Pdf Settings", u"Embed all fonts"), u"1");
  EXPECT_EQ(Raw(u"%s\\Pdf Settings", u"Embed CID fonts only"), u"0");
}

TEST_F(PdfFontsTest, PerJobListsGoToTheSaveAsOptions) {
  REG_SetPdfForbidEmbedFontCount(Dm(), 1);
  REG_SetPdfForbidEmbedFont(Dm(), u"DejaVu Sans Mono", 0);
  REG_SetPdfEmbedWindowsFonts(Dm(), 1);
  OpenFontsPage(true);
  // Without options the printer's values show.
  EXPECT_EQ(Items(kForbid), std::vector<std::string>{"DejaVu Sans Mono"});
  EXPECT_EQ(IsDlgButtonChecked(page_, kWindowsFonts), BST_CHECKED);
  Select(kAvailable, "Liberation Mono");
  Command(kAddForbid);
  Notify(PSN_APPLY);
  int count = -1;
  ASSERT_TRUE(REG_GetSaveAsDefaultInt(Dm(), 26, &count));
  EXPECT_EQ(count, 2);
  for (const auto& [index, name] : {std::pair{0, u"DejaVu Sans Mono"}, std::pair{1, u"Liberation Mono"}}) {
    WCHAR text[200] = {};
    DWORD size = sizeof(text) - sizeof(WCHAR);
    EXPECT_TRUE(REG_GetSaveAsDefaultTextIndexed(Dm(), 9, text, &size, index));
    EXPECT_EQ(std::u16string(text), name);
  }
  int windows = -1;
  EXPECT_TRUE(REG_GetSaveAsDefaultInt(Dm(), 23, &windows));
  EXPECT_EQ(windows, 1);
  EXPECT_EQ(Forbid(u"Font count"), u"1");
  EXPECT_EQ(Forbid(u"Font 2"), u"<missing>");
  EXPECT_EQ(Raw(u"%s\\Pdf Settings", u"Embed all fonts"), u"<missing>");
}

// A stored name as long as a list keeps (kFontNameChars - 1 characters) is shown and written
// back whole, for the printer and per job; the count stays.
TEST_F(PdfFontsTest, NamesOfTheLongestStoredLengthAreKept) {
  const std::u16string longest(kFontNameChars - 1, u'N');
  for (const bool perJob : {false, true}) {
    SCOPED_TRACE(perJob ? "per job" : "printer");
    if (perJob) {
      ASSERT_TRUE(REG_SetSaveAsDefaultInt(Dm(), 25, 2));
      ASSERT_TRUE(REG_SetSaveAsDefaultTextIndexed(Dm(), 8, longest.c_str(), 0));
      ASSERT_TRUE(REG_SetSaveAsDefaultTextIndexed(Dm(), 8, u"DejaVu Sans", 1));
    } else {
      ASSERT_TRUE(REG_SetPdfForceEmbedFontCount(Dm(), 2));
      ASSERT_TRUE(REG_SetPdfForceEmbedFont(Dm(), longest.c_str(), 0));
      ASSERT_TRUE(REG_SetPdfForceEmbedFont(Dm(), u"DejaVu Sans", 1));
    }
    OpenFontsPage(perJob);
    EXPECT_EQ(Items(kForce).size(), 2u);
    Notify(PSN_APPLY);
    int count = -1;
    WCHAR name[kFontNameChars] = {};
    DWORD size = sizeof(name);
    if (perJob) {
      ASSERT_TRUE(REG_GetSaveAsDefaultInt(Dm(), 25, &count));
      EXPECT_TRUE(REG_GetSaveAsDefaultTextIndexed(Dm(), 8, name, &size, 0));
    } else {
      REG_GetPdfForceEmbedFontCount(Dm(), &count);
      EXPECT_TRUE(REG_GetPdfForceEmbedFont(Dm(), name, &size, 0));
    }
    EXPECT_EQ(count, 2);
    EXPECT_EQ(std::u16string(name), longest);
    DestroyWindow(page_);
    page_ = nullptr;
  }
}

// A TrueType file whose full name is longer than a list keeps is not offered: it would be
// stored cut, naming no font.
TEST_F(PdfFontsTest, AFullNameTooLongToKeepIsNotOffered) {
  WCHAR windows[MAX_PATH] = {};
  ASSERT_GT(GetWindowsDirectoryW(windows, MAX_PATH), 0u);
  const std::u16string fonts = std::u16string(windows) + u"\\Fonts";
  GetFileAttributesW(fonts.c_str());  // the folder as the machine has it
  for (const char* file : {"good.ttf", "long_name.ttf"})
    std::filesystem::copy_file(std::string(QV_SOURCE_DIR) + "/sources/userinf/tests/printdlgs/data/fonts/" + file,
                               winlayer::HostPath(fonts + u"\\" + winlayer::FromUtf8(file)),
                               std::filesystem::copy_options::overwrite_existing);
  OpenFontsPage();
  const std::vector<std::string> items = Items(kAvailable);
  EXPECT_EQ(std::count(items.begin(), items.end(), "Test Family Bold"), 1);
  for (const std::string& item : items) EXPECT_NE(item.rfind("UUUU", 0), 0u) << item.size();
}

TEST_F(PdfFontsTest, EmbeddingSwitchesEnableTheirRefinements) {
  REG_SetPdfEmbedAllFonts(Dm(), 0);
  REG_SetPdfCreateSubset(Dm(), 0);
  OpenFontsPage();
  for (int id : {kLicensed, kAdobeFonts, kWindowsFonts, kCidOnly}) EXPECT_FALSE(Enabled(id)) << id;
  EXPECT_TRUE(Enabled(kSubset));  // until the embed box is clicked
  EXPECT_FALSE(Enabled(kSubsetNote));
  CheckDlgButton(page_, kEmbed, BST_CHECKED);
  Command(kEmbed);
  for (int id : {kLicensed, kAdobeFonts, kWindowsFonts, kCidOnly, kSubset}) EXPECT_TRUE(Enabled(id)) << id;
  CheckDlgButton(page_, kEmbed, BST_UNCHECKED);
  Command(kEmbed);
  EXPECT_FALSE(Enabled(kSubset));
  CheckDlgButton(page_, kCidOnly, BST_CHECKED);
  Notify(PSN_APPLY);
  EXPECT_EQ(Raw(u"%s\\Pdf Settings", u"Embed all fonts"), u"0");
  EXPECT_EQ(Raw(u"%s\\Pdf Settings", u"Embed CID fonts only"), u"1");
  EXPECT_EQ(Force(u"Font count"), u"0");
}

// A font whose licence forbids embedding (a copy of an installed one with its OS/2 fsType set
// to 0x0002, put in the Fonts folder and installed for the process) is named in a warning when
// it is to be forced, and moves only when the user insists.
TEST_F(PdfFontsTest, AFontThatForbidsEmbeddingIsForcedOnlyWhenTheUserInsists) {
  const std::vector<unsigned char> font =
      winlayer::testing::WithEmbeddingLicence(winlayer::testing::RenamedFont(), 0x0002);
  ASSERT_FALSE(font.empty());
  WCHAR windows[MAX_PATH] = {};
  ASSERT_GT(GetWindowsDirectoryW(windows, MAX_PATH), 0u);
  const std::u16string path = std::u16string(windows) + u"\\Fonts\\QvprivfaceSerif-Regular.ttf";
  HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(file, INVALID_HANDLE_VALUE);
  DWORD written = 0;
  ASSERT_TRUE(WriteFile(file, font.data(), static_cast<DWORD>(font.size()), &written, nullptr));
  CloseHandle(file);
  ASSERT_EQ(AddFontResourceExW(path.c_str(), FR_PRIVATE, nullptr), 1);
  const std::string face = Utf8(winlayer::testing::kRenamedFontFamily);
  EXPECT_FALSE(IsFontEmbeddable(winlayer::testing::kRenamedFontFamily));
  EXPECT_TRUE(IsFontEmbeddable(u"Liberation Serif"));  // the same font with its own licence

  OpenFontsPage();
  Select(kAvailable, face);
  const auto refused = Press(kAddForce, winlayer::ui::Script().Answer(IDNO));
  const auto warned = std::find_if(refused.begin(), refused.end(), [&](const std::string& l) {
    return l.rfind("messagebox ", 0) == 0 && l.find(Message(214) + "\\n" + face + "\\n") != std::string::npos;
  });
  EXPECT_NE(warned, refused.end()) << "no warning naming the font";
  EXPECT_TRUE(Items(kForce).empty());
  const std::vector<std::string> available = Items(kAvailable);
  EXPECT_EQ(std::count(available.begin(), available.end(), face), 1);

  Select(kAvailable, face);
  Press(kAddForce, winlayer::ui::Script().Answer(IDYES));
  EXPECT_EQ(Items(kForce), std::vector<std::string>{face});
  Notify(PSN_APPLY);
  EXPECT_EQ(Force(u"Font count"), u"1");
  EXPECT_EQ(Force(u"Font 1"), winlayer::testing::kRenamedFontFamily);
  EXPECT_TRUE(RemoveFontResourceExW(path.c_str(), FR_PRIVATE, nullptr));
}

TEST_F(PdfFontsTest, KnownFontsAreKeptPerThread) {
  ASSERT_TRUE(AddKnownFont(u"Alpha", 3));
  ASSERT_TRUE(AddKnownFont(u"Beta", 1));
  EXPECT_EQ(GetKnownFontImage(u"Beta"), 1);
  EXPECT_EQ(GetKnownFontImage(u"Gamma"), 0);
  bool otherSees = true;
  std::thread([&] { otherSees = FindKnownFont(u"Alpha") != FALSE; }).join();
  EXPECT_FALSE(otherSees);
  FreeKnownFonts();
  EXPECT_FALSE(FindKnownFont(u"Alpha"));
}

// The wait window's thread keeps pumping until the flag is raised, then ends and frees its
// record (the leak checker sees a record left behind).
TEST_F(PdfFontsTest, TheWaitWindowEndsWhenTheFlagIsRaised) {
  HWND shown = CreateWaitWindow(nullptr, u"Reading the installed fonts. Please wait...");
  ASSERT_NE(shown, nullptr);
  WCHAR title[40] = {};
  GetWindowTextW(shown, title, 40);
  EXPECT_EQ(std::u16string(title), u"Please wait");
  EXPECT_TRUE(winlayer::ui::SaveWindowAsPng(shown, Wide(PicturePath("pdf_fonts_wait.png"))));
  DestroyWindow(shown);

  auto* record = new WaitWindowRecord;
  lstrcpynW(record->text, u"Waiting", 257);
  std::atomic<bool>* done = &record->done;
  HANDLE thread = CreateThread(nullptr, 0, WaitWindowThread, record, 0, nullptr);
  ASSERT_NE(thread, nullptr);
  done->store(true);
  // A bound on the wait keeps a broken thread from hanging the test.
  EXPECT_EQ(WaitForSingleObject(thread, 30000), WAIT_OBJECT_0);
  CloseHandle(thread);
}

std::vector<BYTE> ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The names read from each installed Liberation and DejaVu file are those fontconfig reports.
TEST_F(PdfFontsTest, TrueTypeNamesAreThoseFontconfigReads) {
  int files = 0;
  for (const std::string& line : Lines(ReadProgramOutput({"fc-list", "--format", "%{file}\n"}))) {
    if (line.find("/liberation") == std::string::npos && line.find("/dejavu") == std::string::npos) continue;
    if (line.size() < 4 || line.substr(line.size() - 4) != ".ttf") continue;
    SCOPED_TRACE(line);
    const std::vector<BYTE> image = ReadFile(line);
    WCHAR full[kTrueTypeNameChars], family[kTrueTypeNameChars];
    ASSERT_TRUE(ReadTrueTypeNames(image.data(), static_cast<DWORD>(image.size()), full, family));
    std::vector<std::string> families;
    std::istringstream names(ReadProgramOutput({"fc-scan", "--format", "%{family}", line}));
    for (std::string name; std::getline(names, name, ',');) families.push_back(name);
    const std::string fullName = ReadProgramOutput({"fc-scan", "--format", "%{fullname[0]}", line});
    EXPECT_NE(std::find(families.begin(), families.end(), Utf8(family)), families.end()) << Utf8(family);
    EXPECT_EQ(Utf8(full), fullName);
    ++files;
  }
  EXPECT_GE(files, 8);
}

// One small file per kind of damage (data/fonts/README says what each holds).
TEST_F(PdfFontsTest, DamagedFontFilesAreReadSafely) {
  struct Case {
    const char* file;
    bool found;
    std::u16string family, full;
  };
  const Case cases[] = {
      {"good.ttf", true, u"Test Family", u"Test Family Bold"},
      {"unicode_names.ttf", true, u"Caf\u00e9 Sans", u"Caf\u00e9 Sans \u2013 Italic"},
      {"short_header.ttf", false, u"", u""},
      {"truncated_directory.ttf", false, u"", u""},
      {"no_name_table.ttf", false, u"", u""},
      {"name_offset_past_end.ttf", false, u"", u""},
      {"name_length_past_end.ttf", false, u"", u""},
      {"huge_record_count.ttf", false, u"", u""},
      {"storage_past_table.ttf", false, u"", u""},
      {"string_past_table.ttf", false, u"Test Family", u""},
      {"no_language_0.ttf", false, u"", u""},
      {"long_name.ttf", true, std::u16string(kTrueTypeNameChars - 1, u'F'), std::u16string(kTrueTypeNameChars - 1, u'U')},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    // The image is copied into a block of its own size, so that a read past it is caught.
    const std::vector<BYTE> file = ReadFile(std::string(QV_SOURCE_DIR) + "/sources/userinf/tests/printdlgs/data/fonts/" + c.file);
    ASSERT_FALSE(file.empty());
    std::vector<BYTE> image(file);
    WCHAR full[kTrueTypeNameChars + 1], family[kTrueTypeNameChars + 1];
    full[kTrueTypeNameChars] = family[kTrueTypeNameChars] = 0x7777;  // guards past the buffers
    EXPECT_EQ(ReadTrueTypeNames(image.data(), static_cast<DWORD>(image.size()), full, family) != FALSE, c.found);
    EXPECT_EQ(std::u16string(family), c.family);
    EXPECT_EQ(std::u16string(full), c.full);
    EXPECT_EQ(full[kTrueTypeNameChars], 0x7777);
    EXPECT_EQ(family[kTrueTypeNameChars], 0x7777);
  }
  WCHAR full[kTrueTypeNameChars], family[kTrueTypeNameChars];
  EXPECT_FALSE(ReadTrueTypeNames(nullptr, 100, full, family));
}

}  // namespace
}  // namespace printdlgs_test
