// A program outside the settings store's own tests: it sees only the store's public header and
// the platform layer, sets values through the REG_ setters, and finds them with the layer's own
// registry functions at the key paths and value names that the port side, the property sheet
// and exported settings files read, with the stored types and texts.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <variant>

#include <settings/settings.h>
#include <win/layer.h>
#include <win/windows.h>

#include "test_record.h"

namespace {

using qvtest::TestRecord;

const std::u16string kMaker = u"SOFTWARE\\Quorvane Software LLC";
const std::u16string kPrinter = kMaker + u"\\Layout PDF";

struct Found {
  DWORD type = REG_NONE;
  std::vector<BYTE> data;
};

std::optional<Found> Find(HKEY root, const std::u16string& path, const std::u16string& name) {
  HKEY key = nullptr;
  if (RegOpenKeyExW(root, path.c_str(), 0, KEY_QUERY_VALUE, &key) != ERROR_SUCCESS)
    return std::nullopt;
  Found found;
  DWORD size = 0;
  LONG rc = RegQueryValueExW(key, name.c_str(), nullptr, &found.type, nullptr, &size);
  if (rc == ERROR_SUCCESS) {
    found.data.resize(size);
    rc = RegQueryValueExW(key, name.c_str(), nullptr, &found.type, found.data.data(), &size);
  }
  RegCloseKey(key);
  if (rc != ERROR_SUCCESS) return std::nullopt;
  return found;
}

// A text as the product's writers leave it: REG_SZ, the characters counted without their
// terminator, which the registry stores after them.
std::vector<BYTE> TextBytes(const std::u16string& text) {
  std::vector<BYTE> bytes((text.size() + 1) * 2, 0);
  std::memcpy(bytes.data(), text.data(), text.size() * 2);
  return bytes;
}
std::vector<BYTE> DwordBytes(DWORD v) {
  std::vector<BYTE> bytes(4);
  std::memcpy(bytes.data(), &v, 4);
  return bytes;
}

class LayoutProgram : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/settings-layout-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    root_ = pattern;
    winlayer::SetStateRoot(root_);
    // The user's software key exists on every machine.
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, u"SOFTWARE", 0, nullptr, 0, KEY_ALL_ACCESS,
                              nullptr, &key, nullptr),
              ERROR_SUCCESS);
    RegCloseKey(key);
  }
  void TearDown() override {
    winlayer::SetStateRoot("");
    std::filesystem::remove_all(root_);
  }

  struct Expect {
    const char* what;
    std::function<BOOL()> set;
    HKEY root;
    std::u16string path;
    std::u16string value;
    DWORD type;
    std::vector<BYTE> data;
  };

  void Check(const std::vector<Expect>& table) {
    for (const auto& e : table) {
      ASSERT_TRUE(e.set()) << e.what;
      auto found = Find(e.root, e.path, e.value);
      ASSERT_TRUE(found) << e.what;
      EXPECT_EQ(found->type, e.type) << e.what;
      EXPECT_EQ(found->data, e.data) << e.what;
    }
  }

  std::string root_;
  TestRecord record_{u"Layout PDF"};
};

TEST_F(LayoutProgram, SettersWriteWhereTheProductReads) {
  QuorvaneDEVMODE* r = record_;
  const std::u16string page = kPrinter + u"\\Page Settings";
  const std::u16string pdf = kPrinter + u"\\Pdf Settings";
  const std::u16string redirect = kPrinter + u"\\Redirect Printing Settings";
  const std::u16string messaging = kPrinter + u"\\Messaging Interface Settings";
  const std::u16string watermark = kPrinter + u"\\Watermark";
  const std::u16string filegen = kPrinter + u"\\Filename Generation Settings";
  Check({
      {"switch on", [&] { return REG_SetMessagingUseWindowsSessionId(r, 1); }, HKEY_CURRENT_USER,
       messaging, u"Use Windows Session ID", REG_SZ, TextBytes(u"Yes")},
      {"switch on for 1 only", [&] { return REG_SetRedirectPromptTheUser(r, 2); },
       HKEY_CURRENT_USER, redirect, u"Prompt the User", REG_SZ, TextBytes(u"No")},
      {"switch on for non-zero", [&] { return REG_SetRedirectCollatePages(r, 2); },
       HKEY_CURRENT_USER, redirect, u"Collate pages", REG_SZ, TextBytes(u"Yes")},
      {"messaging name", [&] { return REG_SetMessagingInterfaceName(r, u"Pipe1"); },
       HKEY_CURRENT_USER, messaging, u"Messaging Interface Name", REG_SZ, TextBytes(u"Pipe1")},
      {"messaging id", [&] { return REG_SetMessagingInterfaceId(r, 77); }, HKEY_CURRENT_USER,
       messaging, u"Messaging Interface ID", REG_DWORD, DwordBytes(77)},
      {"number", [&] { return REG_SetPageRotation(r, 2); }, HKEY_CURRENT_USER, page, u"Rotation",
       REG_SZ, TextBytes(u"2")},
      {"page text", [&] { return REG_SetPageSelectedPages(r, u"1-3,7"); }, HKEY_CURRENT_USER, page,
       u"Selected Pages", REG_SZ, TextBytes(u"1-3,7")},
      {"page boolean", [&] { return REG_SetPagePrintSelectedPagesOnly(r, 9); }, HKEY_CURRENT_USER,
       page, u"Print Selected Pages Only", REG_DWORD, DwordBytes(1)},
      {"trim", [&] { return REG_SetPageTrimWhitespace(r, 0, 0, 3, 0); }, HKEY_CURRENT_USER, page,
       u"Trim Whitespace Top", REG_DWORD, DwordBytes(1)},
      {"crop", [&] { return REG_SetPageCropMargins(r, 15, 0, 0, 0); }, HKEY_CURRENT_USER, page,
       u"Crop Left", REG_DWORD, DwordBytes(15)},
      {"forced paper", [&] { return REG_SetPageForcePaperWidth(r, 2100); }, HKEY_CURRENT_USER,
       page, u"Force Paper Width", REG_DWORD, DwordBytes(2100)},
      {"forced paper name", [&] { return REG_SetPageForcePaperName(r, u"A4"); },
       HKEY_CURRENT_USER, page, u"Force Paper Name", REG_SZ, TextBytes(u"A4")},
      {"antialiasing", [&] { return REG_SetPageAntialiasing(r, 2); }, HKEY_CURRENT_USER, page,
       u"Antialiasing", REG_DWORD, DwordBytes(2)},
      {"watermark directory", [&] { return REG_SetWatermarkDirectory(r, u"C:\\Marks"); },
       HKEY_CURRENT_USER, watermark, u"Watermark Directory", REG_SZ, TextBytes(u"C:\\Marks")},
      {"first image", [&] { return REG_SetWatermarkFirstImage(r, u"p.bmp", TRUE); },
       HKEY_CURRENT_USER, watermark, u"First Image Portrait", REG_SZ, TextBytes(u"p.bmp")},
      {"brightness", [&] { return REG_SetWatermarkFirstImageBrightness(r, 55, FALSE); },
       HKEY_CURRENT_USER, watermark, u"First Image Landscape Brightness", REG_DWORD,
       DwordBytes(55)},
      {"position", [&] { return REG_SetWatermarkFirstImagePosition(r, 272, TRUE); },
       HKEY_CURRENT_USER, watermark, u"First Image Portrait Position", REG_DWORD, DwordBytes(272)},
      {"file name text", [&] { return REG_SetFileGenRemoveTextFromDocumentName(r, u"Microsoft Word - "); },
       HKEY_CURRENT_USER, filegen, u"Remove Text from Document Name", REG_SZ,
       TextBytes(u"Microsoft Word - ")},
      {"merge utility", [&] { return REG_SetFileGenMergeUtility(r, u"C:\\merge.exe"); },
       HKEY_CURRENT_USER, filegen, u"Merge Utility", REG_SZ, TextBytes(u"C:\\merge.exe")},
      {"machine-wide switch", [&] { return REG_SetFileGenUseOutputDirectoryFromClient(r, 1); },
       HKEY_USERS,
       u".DEFAULT\\SOFTWARE\\Quorvane Software LLC\\Layout PDF\\Filename Generation Settings",
       u"Use Output Directory from Client", REG_DWORD, DwordBytes(1)},
      {"custom parameter", [&] { return REG_SetStartAppCustomParameter(r, u"/x"); },
       HKEY_CURRENT_USER, kPrinter + u"\\Start Application", u"Custom Parameter", REG_SZ,
       TextBytes(u"/x")},
      {"driver name", [&] { return REG_SetDriverName(r, u"Quorvane Driver"); }, HKEY_CURRENT_USER,
       kPrinter, u"Driver name", REG_SZ, TextBytes(u"Quorvane Driver")},
      {"pdf title", [&] { return REG_SetPdfDocumentTitle(r, u"Report"); }, HKEY_CURRENT_USER, pdf,
       u"Document Title", REG_SZ, TextBytes(u"Report")},
      {"pdf number", [&] { return REG_SetPdfJpegQuality(r, 60); }, HKEY_CURRENT_USER, pdf,
       u"JPEG Quality", REG_SZ, TextBytes(u"60")},
      {"negative number", [&] { return REG_SetPdfDocumentSecurityFlag(r, -4); },
       HKEY_CURRENT_USER, pdf, u"Document Security Flag", REG_SZ, TextBytes(u"-4")},
      {"long number", [&] { return REG_SetPdfOpenZoom(r, 123456789); }, HKEY_CURRENT_USER, pdf,
       u"Open Zoom", REG_SZ, TextBytes(u"123456789")},
      {"font count", [&] { return REG_SetPdfForceEmbedFontCount(r, 2); }, HKEY_CURRENT_USER,
       pdf + u"\\Force Embed Fonts", u"Font count", REG_SZ, TextBytes(u"2")},
      {"font entry", [&] { return REG_SetPdfForceEmbedFont(r, u"Arial", 1); }, HKEY_CURRENT_USER,
       pdf + u"\\Force Embed Fonts", u"Font 2", REG_SZ, TextBytes(u"Arial")},
      {"pdfa number", [&] { return REG_SetPdfaOpenZoom(r, 150); }, HKEY_CURRENT_USER,
       kPrinter + u"\\PdfA Settings", u"Open Zoom", REG_SZ, TextBytes(u"150")},
      {"html number", [&] { return REG_SetHtmlCssSettings(r, 0); }, HKEY_CURRENT_USER,
       kPrinter + u"\\Html Settings", u"CSS settings", REG_SZ, TextBytes(u"0")},
      {"html font", [&] { return REG_SetHtmlForbidEmbedFont(r, u"Symbol", 0); },
       HKEY_CURRENT_USER, kPrinter + u"\\Html Settings\\Forbid Embed Fonts", u"Font 1", REG_SZ,
       TextBytes(u"Symbol")},
      {"xml number", [&] { return REG_SetXmlIncludeDtd(r, 0); }, HKEY_CURRENT_USER,
       kPrinter + u"\\XML Settings", u"Include DTD", REG_SZ, TextBytes(u"0")},
      {"redirect count", [&] { return REG_SetRedirectPrinterCount(r, 2); }, HKEY_CURRENT_USER,
       redirect, u"Printer count", REG_DWORD, DwordBytes(2)},
      {"redirect default", [&] { return REG_SetRedirectPrinter(r, u"Use the user default printer", 0); },
       HKEY_CURRENT_USER, redirect, u"Printer 1", REG_SZ, TextBytes(u"<<DEFAULT>>")},
      {"redirect copies", [&] { return REG_SetRedirectNumberOfCopies(r, 3); }, HKEY_CURRENT_USER,
       redirect, u"Number of copies", REG_DWORD, DwordBytes(3)},
      {"redirect scaling", [&] { return REG_SetRedirectPrintingScalingMode(r, 1); },
       HKEY_CURRENT_USER, redirect, u"Redirect Printing Scaling Mode", REG_DWORD, DwordBytes(1)},
  });
}

TEST_F(LayoutProgram, PdfPasswordIsStoredEncodedAndComesBack) {
  ASSERT_TRUE(REG_SetPdfDocumentOwnerPassword(record_, u"owner-secret"));
  auto found = Find(HKEY_CURRENT_USER, kPrinter + u"\\Pdf Settings", u"Document Owner Password");
  ASSERT_TRUE(found);
  EXPECT_EQ(found->type, REG_SZ);
  EXPECT_EQ(found->data.size(), 26u);
  EXPECT_NE(found->data, TextBytes(u"owner-secret"));
  WCHAR back[33];
  DWORD size = sizeof back;
  ASSERT_TRUE(REG_GetPdfDocumentOwnerPassword(record_, back, &size));
  EXPECT_EQ(std::u16string(back), u"owner-secret");
}

TEST_F(LayoutProgram, PrinterNamedByIdAndConnections) {
  ASSERT_TRUE(SavePrinterName(5, u"Named By Id", u"Quorvane Driver", nullptr));
  TestRecord byId(u"Device Name", 5);
  ASSERT_TRUE(REG_SetPageRotation(byId, 1));
  EXPECT_TRUE(Find(HKEY_CURRENT_USER, kMaker + u"\\Named By Id\\Page Settings", u"Rotation"));
  auto id = Find(HKEY_CURRENT_USER, kMaker + u"\\Named By Id", u"Printer ID");
  ASSERT_TRUE(id);
  EXPECT_EQ(id->type, REG_DWORD);
  EXPECT_EQ(id->data, DwordBytes(5));

  TestRecord connection(u"\\\\server\\Shared");
  ASSERT_TRUE(REG_SetPageRotation(connection, 3));
  auto found = Find(HKEY_CURRENT_USER, kMaker + u"\\server\\Shared\\Page Settings", u"Rotation");
  ASSERT_TRUE(found);
  EXPECT_EQ(found->data, TextBytes(u"3"));
}

}  // namespace
