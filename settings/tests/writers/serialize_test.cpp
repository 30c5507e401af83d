// The INI form of a printer's settings: value forms, section order, the full and profile forms
// and that passwords never leave in clear.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include <settings/lifecycle.h>
#include <settings/settings.h>
#include <win/layer.h>
#include <winlayer/state_root_test.h>

#include "../registry_probe.h"
#include "../test_record.h"
#include "store/store_internal.h"

namespace {

using qvtest::TestRecord;

struct Line {
  std::u16string section, key, value;
};

// Records the order of the writes themselves.
struct Sink {
  static int Text(LPCWSTR section, LPCWSTR key, LPCWSTR, SettingsWriter*) {
    writes.push_back(std::u16string(section) + u":" + key);
    return 1;
  }
  static int Number(LPCWSTR section, LPCWSTR key, int, SettingsWriter*) {
    return Text(section, key, nullptr, nullptr);
  }
  static inline std::vector<std::u16string> writes;
};

class SerializeTest : public winlayer::testing::StateRootTest {
 protected:
  void SetUp() override {
    StateRootTest::SetUp();
    qvsettings::ResetProcessStateForTesting();
    record_.get()->FileGenerationMethod = 0;
  }

  std::u16string File(const char* name) const {
    const std::string path = Root() + "/" + name;
    return std::u16string(path.begin(), path.end());
  }

  // The buffered file's lines, section by section.
  std::vector<Line> Export(bool profile) {
    BufferedIniWriter writer(File("export.ini").c_str());
    EXPECT_TRUE(ExportSettingstoINIFile(record_, nullptr, profile, &writer));
    const std::vector<BYTE> bytes = writer.Render();
    std::u16string text;
    for (size_t i = 6; i + 1 < bytes.size(); i += 2)
      text.push_back(static_cast<char16_t>(bytes[i] | bytes[i + 1] << 8));
    std::vector<Line> lines;
    std::u16string section;
    size_t start = 0;
    while (start < text.size()) {
      size_t end = text.find(u"\r\n", start);
      if (end == std::u16string::npos) end = text.size();
      const std::u16string line = text.substr(start, end - start);
      start = end + 2;
      if (!line.empty() && line.front() == u'[') {
        section = line.substr(1, line.size() - 2);
        lines.push_back({section, u"", u""});
      } else {
        const size_t eq = line.find(u'=');
        lines.push_back({section, line.substr(0, eq), line.substr(eq + 1)});
      }
    }
    return lines;
  }

  static std::optional<std::u16string> Find(const std::vector<Line>& lines,
                                            const std::u16string& section,
                                            const std::u16string& key) {
    for (const Line& l : lines)
      if (l.section == section && l.key == key) return l.value;
    return std::nullopt;
  }
  static std::vector<std::u16string> Sections(const std::vector<Line>& lines) {
    std::vector<std::u16string> out;
    for (const Line& l : lines)
      if (l.key.empty()) out.push_back(l.section);
    return out;
  }

  TestRecord record_{u"Serial PDF"};
};

TEST_F(SerializeTest, RecordFieldsTakeTheirTextForms) {
  struct Case {
    DWORD colourMode;
    const char16_t* bits;
    DWORD method;
    int rotation;
    std::optional<std::u16string> rotationText;
  };
  for (const Case& c : {Case{1, u"8gray", 7, 2, u"180"}, Case{3, u"24", 0, 5, std::nullopt},
                        Case{0, u"1", 2, 3, u"270"}, Case{2, u"8", 1, 0, u"0"}}) {
    QuorvaneDEVMODE* dm = record_.get();
    dm->ColorModeFormat = c.colourMode;
    dm->FileGenerationMethod = c.method;
    std::char_traits<char16_t>::copy(dm->ImageFileName, u"name", 5);
    const std::u16string rotation = qvsettings::FormatDecimal(c.rotation);
    ASSERT_TRUE(WriteSettingString(dm, kMakerKey, u"%s\\Page Settings", u"Rotation",
                                   rotation.c_str()));
    const auto lines = Export(false);
    EXPECT_EQ(Find(lines, u"Default Settings", u"BitsPerPixel"), c.bits);
    const bool custom = c.method == 7;
    EXPECT_EQ(Find(lines, u"Default Settings", u"Custom Filename template").has_value(), custom);
    EXPECT_EQ(Find(lines, u"Default Settings", u"FixedFileName").has_value(), !custom);
    EXPECT_EQ(Find(lines, u"Default Settings", u"Rotation"), c.rotationText);
  }
}

TEST_F(SerializeTest, ParameterOrderIsFifteenDigitsOrLetters) {
  record_.get()->dmPublic.dmDriverVersion = 1763;  // a record with sixteen positions
  const DWORD order[] = {1, 2, 3, 4, 5, 6, 8, 0, 11};
  for (DWORD i = 0; i < 9; ++i) DEVMODE_SetStartApplicationParameterOrder(record_, i, order[i]);
  EXPECT_EQ(Find(Export(false), u"Default Settings", u"StartApplicationParameterOrder"),
            u"12345680B000000");
}

TEST_F(SerializeTest, SectionsComeInTheirFixedOrder) {
  ASSERT_TRUE(REG_SetPageRotation(record_, 1));
  const std::vector<std::u16string> expected = {
      u"Default Settings", u"Text Output Settings", u"Bates Numbering", u"Redirect Printing",
      u"Barcode Settings", u"N-Up Settings", u"PDF Settings", u"PDF Force Font Settings",
      u"PDF Forbidden Font Settings", u"PDFA Settings", u"FTP Upload Setting",
      u"Cover Page Settings", u"HTTP Upload Settings", u"Database Upload Settings",
      u"M-Files Upload Settings", u"Post Print Options", u"HTML Settings",
      u"HTML Force Font Settings", u"HTML Forbidden Font Settings", u"XML Settings",
      u"Preview Window", u"Email Settings", u"OCR Settings", u"Header Settings",
      u"Footer Settings", u"Text Watermark Stamp Settings", u"Troubleshooting Settings"};
  EXPECT_EQ(Sections(Export(false)), expected);
  // The order of the writes themselves: run 5's first two keys, the text output's second run,
  // then the rest of run 5.
  BufferedIniWriter unused(File("unused.ini").c_str());
  ASSERT_TRUE(SerializeSettings(record_, &unused, FALSE, &Sink::Text, &Sink::Number, nullptr));
  const auto at = [](const char16_t* write) {
    return std::find(Sink::writes.begin(), Sink::writes.end(), write) - Sink::writes.begin();
  };
  EXPECT_LT(at(u"Default Settings:Rotation"), at(u"Text Output Settings:No Page Headers"));
  EXPECT_LT(at(u"Text Output Settings:Text Output Directory"), at(u"Default Settings:Merge Utility"));
  EXPECT_EQ(Sink::writes.back(), u"Default Settings:Remove Text from Document Name");
}

TEST_F(SerializeTest, FtpConnectionsDifferBetweenTheForms) {
  for (const char16_t* name : {u"One", u"Two", u"Three"})
    ASSERT_GT(REG_AddFtpConnection(record_, name), 0);
  const int second = REG_GetFtpConnectionId(record_, 1);
  ASSERT_TRUE(REG_SetFtpSelectedConnection(record_, second));

  auto connections = [](const std::vector<Line>& lines) {
    std::vector<std::u16string> names;
    for (const Line& l : lines)
      if (l.key == u"FTP Connection Name") names.push_back(l.section + u":" + l.value);
    return names;
  };
  const auto full = Export(false);
  EXPECT_EQ(connections(full).size(), 3u);
  EXPECT_EQ(Find(full, u"FTP Upload Setting", u"FTP Selected Connection"), u"2");
  EXPECT_EQ(Find(full, u"FTP Connection 2", u"FTP Connection Name"), u"Two");

  // The profile form: nothing while FTP is off, the selected one as section 1 when on.
  auto profile = Export(true);
  EXPECT_TRUE(connections(profile).empty());
  EXPECT_FALSE(Find(profile, u"FTP Upload Setting", u"FTP Selected Connection"));
  EXPECT_FALSE(Find(profile, u"FTP Upload Setting", u"FTP Utility"));
  ASSERT_TRUE(REG_SetPostPrintFtpUpload(record_, TRUE));
  profile = Export(true);
  EXPECT_EQ(connections(profile), (std::vector<std::u16string>{u"FTP Connection 1:Two"}));
  EXPECT_EQ(Find(profile, u"FTP Upload Setting", u"FTP Selected Connection"), u"1");
}

TEST_F(SerializeTest, PasswordsLeaveOnlyEncoded) {
  ASSERT_TRUE(REG_SetPdfDocumentUserPassword(record_, u"s3cret"));
  ASSERT_TRUE(REG_SetEmailSmtpPassword(record_, u"mailpass"));
  const auto lines = Export(false);
  for (const Line& l : lines) {
    EXPECT_EQ(l.value.find(u"s3cret"), std::u16string::npos) << std::string(l.key.begin(), l.key.end());
    EXPECT_EQ(l.value.find(u"mailpass"), std::u16string::npos);
  }
  EXPECT_EQ(Find(lines, u"PDF Settings", u"Document User Password"), u"");
  const auto encoded = Find(lines, u"PDF Settings", u"Document User Password Encoded");
  ASSERT_TRUE(encoded && !encoded->empty());
  WCHAR decoded[64] = {};
  ASSERT_TRUE(DecodeStoredPassword(encoded->c_str(), decoded, 64));
  EXPECT_EQ(std::u16string(decoded), u"s3cret");
  EXPECT_EQ(Find(lines, u"Email Settings", u"SMTP Password"), u"");
}

TEST_F(SerializeTest, BatesFormatsGetAllTheirKeys) {
  const std::u16string base = u"%s\\BatesNumbering";
  ASSERT_TRUE(WriteSettingString(record_, kMakerKey, base.c_str(),
                                 u"Number of Formats", u"2"));
  ASSERT_TRUE(WriteSettingString(record_, kMakerKey, (base + u"\\2").c_str(), u"Prefix",
                                 u"INV-"));
  const auto lines = Export(false);
  for (const char16_t* section : {u"Bates Number 1", u"Bates Number 2"}) {
    const auto count = std::count_if(lines.begin(), lines.end(), [&](const Line& l) {
      return l.section == section && !l.key.empty();
    });
    EXPECT_EQ(count, 29);
  }
  EXPECT_EQ(Find(lines, u"Bates Number 2", u"Prefix"), u"INV-");
  EXPECT_EQ(Find(lines, u"Bates Number 1", u"Prefix"), u"");
  EXPECT_FALSE(Find(lines, u"Bates Number 3", u"Name"));
}

TEST_F(SerializeTest, NothingWithoutRecordOrWriter) {
  BufferedIniWriter writer(File("none.ini").c_str());
  EXPECT_FALSE(SerializeSettings(nullptr, &writer, FALSE, WriterWriteString, WriterWriteInt,
                                 WriterWriteStruct));
  EXPECT_FALSE(SerializeSettings(record_, nullptr, FALSE, WriterWriteString, WriterWriteInt,
                                 WriterWriteStruct));
  EXPECT_EQ(writer.Render().size(), 6u);
}

// A "Printer count" beyond any list is no list, for the export and for a job alike; a count
// within the limit is the list.
TEST_F(SerializeTest, APrinterCountNoListHoldsIsNoList) {
  QuorvaneDEVMODE* dm = record_.get();
  ASSERT_TRUE(REG_SetRedirectPrinter(dm, u"Office", 0));
  struct Case {
    int count;
    const char16_t* exported;
    int forTheJob;
  } const cases[] = {{1, u"1", 1}, {kMaxRedirectPrinters + 1, u"0", 0}, {2000000000, u"0", 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.count);
    ASSERT_TRUE(REG_SetRedirectPrinterCount(dm, c.count));
    const auto lines = Export(false);
    EXPECT_EQ(Find(lines, u"Redirect Printing", u"Number of printers"), std::u16string(c.exported));
    EXPECT_EQ(Find(lines, u"Redirect Printing", u"Printer1").has_value(), c.forTheJob == 1);
    EXPECT_EQ(GetJobRedirectPrinterCount(dm, 7), c.forTheJob);
  }
}

// Every value of a resolution list in its own key, and the list cut short at a failed write.
struct CountingSink {
  static int Text(LPCWSTR section, LPCWSTR key, LPCWSTR text, SettingsWriter*) {
    if (writes.size() == failAt) return 0;
    writes.push_back(std::u16string(section) + u":" + key + u"=" + text);
    return 1;
  }
  static int Number(LPCWSTR section, LPCWSTR key, int value, SettingsWriter* writer) {
    const std::string digits = std::to_string(value);
    return Text(section, key, std::u16string(digits.begin(), digits.end()).c_str(), writer);
  }
  static inline std::vector<std::u16string> writes;
  static inline size_t failAt = SIZE_MAX;
};

TEST_F(SerializeTest, ResolutionsGoOutRecordByRecordAndStopAtTheFirstFailedWrite) {
  ResolutionList list(2);
  list[0] = {{}, 11, 150, 150, 1, 0};
  std::char_traits<char16_t>::copy(list[0].Name, u"Draft", 6);
  list[1] = {{}, 12, 600, -1, 0, 7};
  std::fill(std::begin(list[1].Name), std::end(list[1].Name), u'n');  // no terminator
  CountingSink::writes.clear();
  CountingSink::failAt = SIZE_MAX;
  EXPECT_TRUE(WriteResolutionsToSettingsWriter(nullptr, &list, CountingSink::Text,
                                               CountingSink::Number));
  const std::vector<std::u16string> expected = {
      u"Resolutions:Number of Resolutions=2",
      u"Resolutions:Resolution1 Name=Draft",
      u"Resolutions:Resolution1 Code=11",
      u"Resolutions:Resolution1 DPI X=150",
      u"Resolutions:Resolution1 DPI Y=150",
      u"Resolutions:Resolution1 Visible=1",
      u"Resolutions:Resolution1 Custom=0",
      u"Resolutions:Resolution2 Name=" + std::u16string(kResolutionNameChars, u'n'),
      u"Resolutions:Resolution2 Code=12",
      u"Resolutions:Resolution2 DPI X=600",
      u"Resolutions:Resolution2 DPI Y=-1",
      u"Resolutions:Resolution2 Visible=0",
      u"Resolutions:Resolution2 Custom=1",
  };
  EXPECT_EQ(CountingSink::writes, expected);

  for (size_t failAt : {size_t{0}, size_t{4}, size_t{9}}) {
    CountingSink::writes.clear();
    CountingSink::failAt = failAt;
    EXPECT_FALSE(WriteResolutionsToSettingsWriter(nullptr, &list, CountingSink::Text,
                                                  CountingSink::Number))
        << failAt;
    EXPECT_EQ(CountingSink::writes.size(), failAt);
  }
  CountingSink::failAt = SIZE_MAX;
}

}  // namespace

namespace {

class ImportTest : public SerializeTest {
 protected:
  std::u16string WriteIni(const char* name, const std::u16string& text) {
    const std::u16string path = File(name);
    const std::string native(path.begin(), path.end());
    std::FILE* f = std::fopen(native.c_str(), "wb");
    const unsigned char bom[] = {0xFF, 0xFE};
    std::fwrite(bom, 1, 2, f);
    std::fwrite(text.data(), 2, text.size(), f);
    std::fclose(f);
    return path;
  }
  std::vector<BYTE> ReadAll(const std::u16string& path) {
    const std::string native(path.begin(), path.end());
    std::vector<BYTE> bytes;
    if (std::FILE* f = std::fopen(native.c_str(), "rb")) {
      int c;
      while ((c = std::fgetc(f)) != EOF) bytes.push_back(static_cast<BYTE>(c));
      std::fclose(f);
    }
    return bytes;
  }
  static constexpr DWORD kKind = 0x4084;
};

TEST_F(ImportTest, ProfileRoundTripIsByteIdentical) {
  QuorvaneDEVMODE* a = record_.get();
  ASSERT_TRUE(REG_SetPdfDocumentTitle(a, u"Quarterly = report"));
  ASSERT_TRUE(REG_SetPdfDocumentUserPassword(a, u"pw1"));
  ASSERT_TRUE(REG_SetPdfJpegQuality(a, 55));
  ASSERT_TRUE(REG_SetPostPrintFtpUpload(a, TRUE));
  const int id = REG_AddFtpConnection(a, u"Archive");
  ASSERT_TRUE(REG_SetFtpSelectedConnection(a, id));
  ASSERT_TRUE(REG_SetFtpServerAddress(a, id, u"ftp.example.test"));
  ASSERT_TRUE(REG_SetFtpPort(a, id, 2121));
  ASSERT_TRUE(REG_SetFtpPassword(a, id, u"ftppw"));
  ASSERT_TRUE(REG_SetEmailTo(a, u"a@example.test;b@example.test"));
  ASSERT_TRUE(REG_SetEmailSmtpPassword(a, u"smtp"));
  ASSERT_TRUE(REG_SetEmailSendSilently(a, TRUE));
  ASSERT_TRUE(REG_SetOcrLanguages(a, u"eng+deu"));
  ASSERT_TRUE(REG_SetHeaderText(a, u"Header"));
  ASSERT_TRUE(REG_SetTextOutputMarginTop(a, 33));
  ASSERT_TRUE(REG_SetRedirectPrinter(a, u"Office Laser", 0));
  ASSERT_TRUE(REG_SetRedirectPrinterCount(a, 1));
  ASSERT_TRUE(REG_SetCoverPageShowPdfCoverPages(a, 1));
  ASSERT_TRUE(REG_SetPostPrintPreviewWindow(a, TRUE));
  ASSERT_TRUE(REG_SetSharePointServer(a, u"https://share.example.test"));
  ASSERT_TRUE(REG_SetPageCropMargins(a, 1, 2, 3, 4));
  ASSERT_TRUE(WriteSettingString(a, kMakerKey, u"%s\\HTTP Uploader Utility", u"URL",
                                 u"https://upload.example.test"));
  // A missing "Authentication Method" comes back as 0, so the round trip starts with one.
  ASSERT_TRUE(WriteSettingDword(a, kMakerKey, u"%s\\HTTP Uploader Utility", u"Authentication Method", 2));
  // Texts the INI form would otherwise cut or trim.
  const std::u16string body = u"Line 1\r\nLine 2 = two\n\\end";
  ASSERT_TRUE(REG_SetEmailBody(a, body.c_str()));
  ASSERT_TRUE(REG_SetPdfDocumentAuthor(a, u"  spaced  "));
  ASSERT_TRUE(REG_SetPdfDocumentSubject(a, u"\"quoted\""));
  ASSERT_TRUE(REG_SetPdfDocumentKeywords(a, u"\\~marker"));
  const std::u16string first = File("first.ini");
  ASSERT_TRUE(ExportSettingstoINIFile(a, first.c_str(), TRUE));

  TestRecord other(u"Other PDF");
  *other.get() = *a;
  other.SetDeviceName(u"Other PDF");
  ASSERT_TRUE(ApplyIniSettings(first.c_str(), other, kKind));
  const std::u16string second = File("second.ini");
  ASSERT_TRUE(ExportSettingstoINIFile(other, second.c_str(), TRUE));
  // As text, so that a difference shows as the lines that differ.
  auto text = [&](const std::u16string& path) {
    std::string out;
    for (BYTE b : ReadAll(path))
      if (b != 0) out.push_back(static_cast<char>(b));
    return out;
  };
  EXPECT_EQ(text(first), text(second));
  EXPECT_EQ(ReadAll(first), ReadAll(second));

  WCHAR password[64] = {};
  DWORD size = sizeof password;
  ASSERT_TRUE(REG_GetPdfDocumentUserPassword(other, password, &size));
  EXPECT_EQ(std::u16string(password), u"pw1");
  struct Text {
    BOOL (*get)(const QuorvaneDEVMODE*, LPWSTR, DWORD*);
    std::u16string expected;
  };
  for (const Text& t : {Text{REG_GetEmailBody, body}, Text{REG_GetPdfDocumentAuthor, u"  spaced  "},
                        Text{REG_GetPdfDocumentSubject, u"\"quoted\""},
                        Text{REG_GetPdfDocumentKeywords, u"\\~marker"}}) {
    WCHAR value[256] = {};
    size = sizeof value;
    ASSERT_TRUE(t.get(other, value, &size));
    EXPECT_EQ(std::u16string(value), t.expected);
  }
}

TEST_F(ImportTest, AppliedKeysFollowTheirRules) {
  QuorvaneDEVMODE* dm = record_.get();
  DEVMODE_SetRedirectPrintingEnabled(dm);
  ASSERT_TRUE(REG_SetPageRotation(dm, 2));
  ASSERT_TRUE(REG_SetPdfDocumentUserPassword(dm, u"kept"));
  ASSERT_TRUE(WriteSettingString(dm, kMakerKey, u"%s\\HTTP Uploader Utility", u"URL", u"old"));
  ASSERT_TRUE(WriteSettingDword(dm, kMakerKey, u"%s\\HTTP Uploader Utility", u"Authentication Method", 5));
  const int existing = REG_AddFtpConnection(dm, u"Archive");
  const std::u16string ini = WriteIni(
      "profile.ini",
      u"[Redirect Printing]\r\nNumber of printers=0\r\n"
      u"Prompt the User to Select the Printer=No\r\n"
      u"[FTP Upload Setting]\r\nFTP Selected Connection=2\r\n"
      u"[FTP Connection 1]\r\nFTP Connection Name=ARCHIVE\r\nFTP Port=70000\r\n"
      u"[FTP Connection 2]\r\nFTP Connection Name=New\r\nFTP Port=-5\r\n"
      u"[Preview Window]\r\nShow Preview Window=TRUE\r\n"
      u"[Default Settings]\r\nTrim Whitespace Left=1\r\n");
  ASSERT_TRUE(ApplyIniSettings(ini.c_str(), dm, kKind));

  int count = -1;
  REG_GetRedirectPrinterCount(dm, &count);
  EXPECT_EQ(count, 0);
  EXPECT_FALSE(DEVMODE_IsRedirectPrintingEnabled(dm));
  int port = 0;
  ASSERT_TRUE(REG_GetFtpPort(dm, existing, &port));
  EXPECT_EQ(port, 65535);
  const int added = REG_FindFtpConnection(dm, u"new");
  ASSERT_GT(added, 0);
  ASSERT_TRUE(REG_GetFtpPort(dm, added, &port));
  EXPECT_EQ(port, 0);
  EXPECT_EQ(REG_GetFtpSelectedConnection(dm), added);
  EXPECT_EQ(REG_GetFtpConnectionCount(dm), 2);
  EXPECT_TRUE(REG_GetPostPrintPreviewWindow(dm));
  int rotation = -1;
  REG_GetPageRotation(dm, &rotation);
  EXPECT_EQ(rotation, 2);  // no "Rotation" key: unchanged
  int left = 0, right = 0, top = 0, bottom = 0;
  REG_GetPageTrimWhitespace(dm, &left, &right, &top, &bottom);
  EXPECT_EQ(std::vector<int>({left, right, top, bottom}), std::vector<int>({1, 1, 1, 1}));
  // No password keys: the password stays; no uploader value: it goes.
  WCHAR password[64] = {};
  DWORD size = sizeof password;
  ASSERT_TRUE(REG_GetPdfDocumentUserPassword(dm, password, &size));
  EXPECT_EQ(std::u16string(password), u"kept");
  WCHAR url[64] = {};
  size = sizeof url;
  EXPECT_FALSE(ReadSettingString(dm, kMakerKey, u"%s\\HTTP Uploader Utility", u"URL", url, &size));
  // A missing "Authentication Method" is the number 0, written.
  DWORD method = 7;
  EXPECT_TRUE(ReadSettingDword(dm, kMakerKey, u"%s\\HTTP Uploader Utility", u"Authentication Method", &method));
  EXPECT_EQ(method, 0u);

  struct Case {
    const char16_t* preview;
    bool on;
    const char16_t* rotation;
    int stored;
  };
  for (const Case& c : {Case{u"true", true, u"90", 1}, Case{u"1", true, u"45", 0},
                        Case{u"on", false, u"270", 3}}) {
    const std::u16string file = WriteIni(
        "case.ini", std::u16string(u"[Preview Window]\r\nShow Preview Window=") + c.preview +
                        u"\r\n[Default Settings]\r\nRotation=" + c.rotation + u"\r\n");
    ASSERT_TRUE(ApplyIniSettings(file.c_str(), dm, kKind));
    EXPECT_EQ(REG_GetPostPrintPreviewWindow(dm) != FALSE, c.on);
    REG_GetPageRotation(dm, &rotation);
    EXPECT_EQ(rotation, c.stored);
  }
}

TEST_F(ImportTest, HtmlSettingsOnlyForKindsWithHtmlOutput) {
  const std::u16string ini = WriteIni(
      "html.ini", u"[HTML Settings]\r\nHtml content output directory=C:\\html\r\nEmbed all font=1\r\n");
  for (const DWORD kind : {kKind, DWORD{0x0800}}) {
    ASSERT_TRUE(ApplyIniSettings(ini.c_str(), record_, kind));
    WCHAR folder[260] = {};
    DWORD size = sizeof folder;
    const bool read = REG_GetHtmlContentOutputDirectory(record_, folder, &size);
    int embed = 0;
    REG_GetHtmlEmbedAllFonts(record_, &embed);
    if (kind == kKind) {
      EXPECT_FALSE(read && std::u16string(folder) == u"C:\\html");
    } else {
      EXPECT_EQ(std::u16string(folder), u"C:\\html");
      EXPECT_EQ(embed, 1);
    }
  }
}

TEST_F(ImportTest, SeedingMovesAPlainPasswordOutOfTheDataFile) {
  const std::u16string ini =
      WriteIni("data.ini", u"[PDF Settings]\r\nDocument User Password=clear\r\n");
  ASSERT_TRUE(LoadIniDefaults(ini.c_str(), FALSE, record_));
  WCHAR password[64] = {};
  DWORD size = sizeof password;
  ASSERT_TRUE(REG_GetPdfDocumentUserPassword(record_, password, &size));
  EXPECT_EQ(std::u16string(password), u"clear");
  WCHAR plain[64] = {}, encoded[256] = {};
  GetPrivateProfileStringW(u"PDF Settings", u"Document User Password", u"", plain, 64, ini.c_str());
  GetPrivateProfileStringW(u"PDF Settings", u"Document User Password Encoded", u"", encoded, 256,
                           ini.c_str());
  EXPECT_EQ(std::u16string(plain), u"");
  EXPECT_NE(std::u16string(encoded), u"");
  // A second seeding reads the encoded key.
  ASSERT_TRUE(REG_SetPdfDocumentUserPassword(record_, u"other"));
  ASSERT_TRUE(LoadIniDefaults(ini.c_str(), FALSE, record_));
  size = sizeof password;
  ASSERT_TRUE(REG_GetPdfDocumentUserPassword(record_, password, &size));
  EXPECT_EQ(std::u16string(password), u"clear");

  // Without "AppStarterEXEName" the program is Jobstarter.exe in the system folder.
  WCHAR program[300] = {};
  size = sizeof program;
  ASSERT_TRUE(REG_GetAppStarterExeName(record_, program, &size));
  EXPECT_TRUE(std::u16string(program).ends_with(u"\\Jobstarter.exe"));
}

}  // namespace

namespace {

TEST_F(ImportTest, MissingOrForeignFilesChangeNothing) {
  QuorvaneDEVMODE* dm = record_.get();
  ASSERT_TRUE(WriteSettingString(dm, kMakerKey, u"%s\\HTTP Uploader Utility", u"URL", u"kept"));
  const std::u16string foreign = WriteIni("foreign.ini", u"[Fonts]\r\nArial=1\r\n");
  // A section of the export's name that holds no key (lines without "=" are none) carries no setting.
  const std::u16string keyless =
      WriteIni("keyless.ini", u"[Default Settings]\r\n; by hand\r\nno key here\r\n[PDF Settings]\r\n");
  for (const std::u16string& file :
       {File("missing.ini"), foreign, keyless, std::u16string(Root().begin(), Root().end())}) {
    EXPECT_FALSE(ApplyIniSettings(file.c_str(), dm, kKind));
    WCHAR url[16] = {};
    DWORD size = sizeof url;
    ASSERT_TRUE(ReadSettingString(dm, kMakerKey, u"%s\\HTTP Uploader Utility", u"URL", url, &size));
    EXPECT_EQ(std::u16string(url), u"kept");
  }
}

TEST_F(ImportTest, HostileFilesDoNoHarm) {
  std::u16string binary;
  for (int i = 0; i < 4096; ++i) binary.push_back(static_cast<char16_t>((i * 7919) & 0xFFFF));
  const std::u16string longValue(100000, u'x');
  const std::u16string files[] = {
      binary,
      u"[Redirect Printing]\r\nNumber of printers=2147483647\r\nPrinter1=" + longValue + u"\r\n",
      u"[Bates Numbering]\r\nNumber of Formats=99999999\r\n[Bates Number 1]\r\nName=" + longValue,
      u"[PDF Force Font Settings]\r\nCount=-7\r\n[PDF Forbidden Font Settings]\r\nCount=2000000000\r\n",
      u"[M-Files Upload Settings]\r\nSilent Upload Settings Size=2147483647\r\n"
      u"Silent Upload Settings=00FF\r\n[Email Settings]\r\nPostwell Data Size=-1\r\n",
      u"[FTP Connection 1]\r\nFTP Connection Name=" + longValue + u"\r\nFTP Port=99999999999\r\n",
      u"[Paper Size Definitions]\r\nNumber of Paper Sizes=100000000\r\n",
      u"[Default Settings]\r\nCustomStartApplicationParameter=" + longValue + u"\r\n[PDF Settings",
  };
  int n = 0;
  for (const std::u16string& text : files) {
    const std::u16string ini = WriteIni(("hostile" + std::to_string(n++) + ".ini").c_str(), text);
    ApplyIniSettings(ini.c_str(), record_, kKind);
    LoadIniDefaults(ini.c_str(), FALSE, record_);
  }
  int count = -1;
  REG_GetRedirectPrinterCount(record_, &count);
  EXPECT_LE(count, 1000);
  EXPECT_LE(REG_GetFtpConnectionCount(record_), 1);
  // The export of what the files left behind ends as well.
  BufferedIniWriter writer(File("after.ini").c_str());
  EXPECT_TRUE(ExportSettingstoINIFile(record_, nullptr, FALSE, &writer));
}

}  // namespace

namespace {

// Texts that another writer stored need not end in a terminator (an odd byte count is kept as
// given; an even one gets the terminator the registry adds). Values of every length around each
// export buffer's size (one less, the size, one more, odd byte counts) are exported whole when
// they fit and left empty when they do not, come back through an import, and read the same.
TEST_F(ImportTest, StoredTextsOfEveryLengthAroundTheExportBuffers) {
  struct Stored {
    std::u16string registryKey;  // below the printer's key
    std::u16string value;
    std::u16string iniSection;
    std::u16string iniKey;
    DWORD bytes;
    DWORD longestBytes;  // a longer value, as stored, is written empty
  };
  std::vector<Stored> stored;
  // Paper titles and units are texts of at most 255 characters and their terminator; uploader
  // values fill 2047 bytes.
  constexpr DWORD kPaperBytes = 512, kUploaderBytes = 2047;
  const std::u16string papers = u"Paper Size Definitions";
  for (DWORD i = 1; i <= 7; ++i) {
    const std::u16string n = winlayer::FromUtf8(std::to_string(i));
    stored.push_back({u"PapersList\\" + n, u"Title", papers, u"Paper" + n + u" Title", kPaperBytes - 4 + i, kPaperBytes});
    stored.push_back({u"PapersList\\" + n, u"Units", papers, u"Paper" + n + u" Units", kPaperBytes + 4 - i, kPaperBytes});
  }
  const char16_t* uploaderValues[] = {u"URL", u"Username", u"Username Parameter", u"Custom Parameter",
                                      u"Custom Parameter 2", u"Log", u"LastUseDate"};
  for (DWORD i = 0; i < 7; ++i)
    stored.push_back({u"HTTP Uploader Utility", uploaderValues[i], u"HTTP Upload Settings", uploaderValues[i],
                      kUploaderBytes - 3 + i, kUploaderBytes});

  const std::u16string printerKey = qvtest::kMaker + u"\\Serial PDF\\";
  ASSERT_TRUE(qvtest::PutDword(HKEY_CURRENT_USER, printerKey + u"PapersList", u"Count", 7));
  for (const Stored& s : stored) {
    const std::vector<BYTE> bytes(s.bytes, 'a');
    ASSERT_TRUE(qvtest::PutValue(HKEY_CURRENT_USER, printerKey + s.registryKey, s.value, REG_SZ, bytes.data(), s.bytes));
  }
  const auto lines = Export(false);
  const std::u16string file = File("lengths.ini");
  ASSERT_TRUE(ExportSettingstoINIFile(record_, file.c_str(), FALSE));
  TestRecord other(u"Lengths PDF");
  *other.get() = *record_.get();
  other.SetDeviceName(u"Lengths PDF");
  ASSERT_TRUE(ApplyIniSettings(file.c_str(), other, kKind));

  for (const Stored& s : stored) {
    SCOPED_TRACE(winlayer::ToUtf8(s.iniKey) + " of " + std::to_string(s.bytes) + " bytes");
    const auto exported = Find(lines, s.iniSection, s.iniKey);
    const DWORD storedBytes = s.bytes % 2 == 0 ? s.bytes + 2 : s.bytes;
    if (storedBytes <= s.longestBytes) {
      // Only whole characters are text: 'a' twice is U+6161.
      ASSERT_TRUE(exported.has_value());
      EXPECT_EQ(*exported, std::u16string(s.bytes / 2, u'\x6161'));
    } else {
      EXPECT_TRUE(!exported || exported->empty());
    }
    if (s.registryKey == u"HTTP Uploader Utility" && exported && !exported->empty()) {
      const auto back = qvtest::ReadStored(HKEY_CURRENT_USER, qvtest::kMaker + u"\\Lengths PDF\\" + s.registryKey, s.value);
      ASSERT_TRUE(back.has_value());
      EXPECT_EQ(back->Text(), *exported);
    }
  }
}

}  // namespace

namespace {

// The full form merges into the file it is given, and only a complete export replaces it: a
// missing folder, a folder in the file's place or a read-only file is a failure with its error,
// and nothing is left that looks like an export.
TEST_F(ImportTest, AFullExportThatCannotBeWrittenFailsAndLeavesTheFileAsItWas) {
  ASSERT_TRUE(REG_SetPdfDocumentTitle(record_, u"Merged"));
  const std::u16string kept = WriteIni("kept.ini", u"[Other]\r\nKey=Value\r\n");
  ASSERT_TRUE(ExportSettingstoINIFile(record_, kept.c_str(), FALSE));
  WCHAR value[64] = {};
  GetPrivateProfileStringW(u"Other", u"Key", u"", value, 64, kept.c_str());
  EXPECT_EQ(std::u16string(value), u"Value");
  EXPECT_NE(ReadAll(kept).size(), 0u);

  const std::u16string folder = File("folder.ini");
  ASSERT_TRUE(CreateDirectoryW(folder.c_str(), nullptr));
  const std::u16string readOnly = WriteIni("readonly.ini", u"[Other]\r\nKey=Value\r\n");
  ASSERT_TRUE(SetFileAttributesW(readOnly.c_str(), FILE_ATTRIBUTE_READONLY));
  const std::vector<BYTE> readOnlyBefore = ReadAll(readOnly);
  struct Case {
    const char* name;
    std::u16string file;
  };
  for (const Case& c : {Case{"missing folder", File("no/such/folder/out.ini")}, Case{"folder", folder},
                        Case{"read-only file", readOnly}}) {
    SCOPED_TRACE(c.name);
    SetLastError(0);
    EXPECT_FALSE(ExportSettingstoINIFile(record_, c.file.c_str(), FALSE));
    EXPECT_NE(GetLastError(), 0u);
    EXPECT_EQ(GetFileAttributesW((c.file + u".tmp~").c_str()), INVALID_FILE_ATTRIBUTES);
  }
  EXPECT_EQ(GetFileAttributesW(File("no/such/folder/out.ini").c_str()), INVALID_FILE_ATTRIBUTES);
  EXPECT_EQ(GetFileAttributesW(folder.c_str()), static_cast<DWORD>(FILE_ATTRIBUTE_DIRECTORY));
  EXPECT_EQ(ReadAll(readOnly), readOnlyBefore);
  SetFileAttributesW(readOnly.c_str(), FILE_ATTRIBUTE_NORMAL);
}

}  // namespace

namespace {

// The pair of keys a password is read from: the plain key first, the encoded one decoded.
TEST_F(ImportTest, IniPasswordPairsFollowThePlainKeyThenTheEncodedOne) {
  WCHAR encoded[64] = {};
  ASSERT_TRUE(EncodeStoredPassword(u"secret", encoded, 64));
  const std::u16string enc(encoded);
  struct Case {
    const char16_t* keys;
    std::u16string expected;
  };
  const Case cases[] = {
      {u"", u"kept"},                                          // neither key
      {u"P=clear\r\nE=", u"clear"},                            // plain wins
      {u"E=ENC", u"secret"},                                   // only encoded
      {u"P=\r\n", u""},                                        // plain empty, no encoded
      {u"P=\r\nE=", u""},                                      // both empty
      {u"P=\r\nE=ENC", u"secret"},                             // plain empty, encoded given
      {u"E=zz", u""},                                          // encoded not hexadecimal
  };
  for (const Case& c : cases) {
    std::u16string keys = c.keys;
    if (const size_t at = keys.find(u"ENC"); at != std::u16string::npos)
      keys.replace(at, 3, enc);
    const std::u16string ini = WriteIni("pw.ini", u"[S]\r\n" + keys + u"\r\n");
    WCHAR buffer[32] = u"kept";
    EXPECT_TRUE(ReadIniPassword(buffer, 32, u"P", 31, u"E", 255, u"S", ini.c_str()));
    EXPECT_EQ(std::u16string(buffer), c.expected) << std::string(keys.begin(), keys.end());
  }
  WCHAR small[4] = u"old";
  const std::u16string ini = WriteIni("pw.ini", u"[S]\r\nP=longer\r\n");
  EXPECT_TRUE(ReadIniPassword(small, 4, u"P", 31, u"E", 255, u"S", ini.c_str()));
  EXPECT_EQ(std::u16string(small), u"lon");
  EXPECT_FALSE(ReadIniPassword(nullptr, 4, u"P", 31, u"E", 255, u"S", ini.c_str()));
}

}  // namespace
