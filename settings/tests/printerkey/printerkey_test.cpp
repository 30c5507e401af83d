// The printer's settings key: name resolution, the app-package copy, the primitives' buffer
// rules, the tree helpers, the printer-id table and the per-job export.
#include <gtest/gtest.h>

#include <cstdlib>
#include <regex>

#include <settings/printer_key.h>
#include <win/layer.h>
#include <winlayer/state_root_test.h>

#include "../registry_probe.h"
#include "../test_record.h"
#include "store/printer_key_internal.h"
#include "store/store_internal.h"

namespace {

using namespace qvtest;

constexpr const char* kPackageVariable = "WINLAYER_PACKAGE_FULL_NAME";

class PrinterKeyTest : public winlayer::testing::StateRootTest {
 protected:
  void SetUp() override {
    StateRootTest::SetUp();
    unsetenv(kPackageVariable);
    qvsettings::ResetProcessStateForTesting();
  }
  void TearDown() override {
    unsetenv(kPackageVariable);
    qvsettings::ResetProcessStateForTesting();
    StateRootTest::TearDown();
  }
  // Runs the rest of the test as a packaged process with this package full name: the layer
  // reports the package named by the environment.
  void EnterPackage(const char* fullName) {
    setenv(kPackageVariable, fullName, 1);
    qvsettings::ResetProcessStateForTesting();
  }
  static std::u16string RegistryName(QuorvaneDEVMODE* record) {
    WCHAR name[kSettingsPathChars];
    std::fill(std::begin(name), std::end(name), u'#');
    EXPECT_TRUE(GetRegistryNameByPrinterID(record, name, sizeof name));
    return name;
  }
};

// ---- Key resolution ----

TEST_F(PrinterKeyTest, RegistryNameFromIdTableOrDeviceName) {
  ASSERT_TRUE(PutText(HKEY_CURRENT_USER, kMaker + u"\\PrinterIDs\\7", u"Printer name",
                      u"From Table"));
  ASSERT_TRUE(PutText(HKEY_CURRENT_USER, kMaker + u"\\PrinterIDs\\9", u"Printer name",
                      u"\\\\server\\Shared PDF"));
  const std::u16string thirtyTwo = u"ABCDEFGHIJKLMNOPQRSTUVWXYZ012345";
  struct Case {
    DWORD id;
    std::u16string device;
    std::u16string registryName;
    std::u16string printerName;
  } cases[] = {
      {0, u"Local PDF", u"Local PDF", u"Local PDF"},              // no id
      {8, u"Local PDF", u"Local PDF", u"Local PDF"},              // id without id key
      {7, u"Local PDF", u"From Table", u"From Table"},            // id key names it
      {0, thirtyTwo, thirtyTwo, thirtyTwo},                       // unterminated device name
      {0, u"\\\\srv\\Conn", u"srv\\Conn", u"\\\\srv\\Conn"},      // connection by device name
      {9, u"ignored", u"server\\Shared PDF", u"\\\\server\\Shared PDF"},  // connection by id
  };
  for (const auto& c : cases) {
    TestRecord record(c.device, c.id);
    EXPECT_EQ(RegistryName(record), c.registryName);
    WCHAR printer[kSettingsPathChars];
    ASSERT_TRUE(GetPrinterNameForDevMode(record, printer, sizeof printer));
    EXPECT_EQ(std::u16string(printer), c.printerName);
  }
}

TEST_F(PrinterKeyTest, NameBuffersAreCheckedAndTerminated) {
  TestRecord record(u"Local PDF");
  WCHAR small[9];
  EXPECT_FALSE(GetRegistryNameByPrinterID(record, small, sizeof small));  // 9 chars + terminator
  WCHAR exact[10];
  EXPECT_TRUE(GetRegistryNameByPrinterID(record, exact, sizeof exact));
  EXPECT_FALSE(GetRegistryNameByPrinterID(nullptr, exact, sizeof exact));

  ASSERT_TRUE(PutText(HKEY_CURRENT_USER, kMaker + u"\\PrinterIDs\\4", u"Printer name", u"Four"));
  WCHAR byId[5];
  std::fill(std::begin(byId), std::end(byId), u'#');
  ASSERT_TRUE(ReadPrinterNameByID(4, byId, sizeof byId));
  EXPECT_EQ(std::u16string(byId), u"Four");
  WCHAR full[4];
  EXPECT_FALSE(ReadPrinterNameByID(4, full, sizeof full));  // would leave no terminator
  EXPECT_EQ(full[0], 0);
  EXPECT_FALSE(ReadPrinterNameByID(5, byId, sizeof byId));
}

TEST_F(PrinterKeyTest, ConnectionKeyIsTwoLevelsDeep) {
  TestRecord record(u"\\\\server\\Shared PDF");
  ASSERT_TRUE(WriteSettingString(record, kMakerKey, u"%s\\Page Settings", u"Selected Pages",
                                 u"1-3"));
  EXPECT_TRUE(KeyExists(HKEY_CURRENT_USER, kMaker + u"\\server\\Shared PDF\\Page Settings"));
  auto v = ReadStored(HKEY_CURRENT_USER, kMaker + u"\\server\\Shared PDF\\Page Settings",
                      u"Selected Pages");
  ASSERT_TRUE(v);
  EXPECT_EQ(v->Text(), u"1-3");
}

// A record that names no printer (an application's empty device name, or a bare "\\") has no
// settings key: its writes must not land in the maker key itself, which every printer shares.
TEST_F(PrinterKeyTest, RecordWithoutPrinterNameHasNoSettingsKey) {
  ASSERT_TRUE(PutText(HKEY_CURRENT_USER, kMaker + u"\\PrinterIDs\\6", u"Printer name",
                      u"\\\\"));
  struct Case {
    const char16_t* device;
    DWORD id;
  } cases[] = {{u"", 0}, {u"\\\\", 0}, {u"", 6}};
  for (const auto& c : cases) {
    TestRecord record(c.device, c.id);
    WCHAR name[kSettingsPathChars];
    EXPECT_FALSE(GetRegistryNameByPrinterID(record, name, sizeof name));
    EXPECT_FALSE(WriteSettingString(record, kMakerKey, u"%s", u"Driver name", u"Stray"));
    EXPECT_FALSE(WriteSettingDword(record, kMakerKey, u"%s\\Page Settings", u"Crop Page", 1));
    DWORD value = 0;
    EXPECT_FALSE(ReadSettingDword(record, kMakerKey, u"%s\\Page Settings", u"Crop Page", &value));
  }
  EXPECT_FALSE(ReadStored(HKEY_CURRENT_USER, kMaker, u"Driver name"));
  EXPECT_FALSE(KeyExists(HKEY_CURRENT_USER, kMaker + u"\\Page Settings"));
}

TEST_F(PrinterKeyTest, PackagedProcessWorksOnAVolatileCopy) {
  EnterPackage("Contoso.Writer_1.0.0.0_x86__abcd");
  const std::u16string printerKey = kMaker + u"\\Pkg PDF";
  const std::u16string packageKey = kMaker + u"\\Pkg PDF_Package Contoso.Writer_1.0.0.0_x86__abcd";
  ASSERT_TRUE(PutText(HKEY_CURRENT_USER, printerKey + u"\\Pdf Settings", u"JPEG Quality", u"50"));
  TestRecord record(u"Pkg PDF");
  EXPECT_TRUE(IsPackagedProcess());

  // First use copies the tree; writes then go to the copy only.
  ASSERT_TRUE(WriteSettingString(record, kMakerKey, u"%s\\Pdf Settings", u"Open Zoom", u"75"));
  EXPECT_EQ(ReadStored(HKEY_CURRENT_USER, packageKey + u"\\Pdf Settings", u"JPEG Quality")->Text(),
            u"50");
  EXPECT_EQ(ReadStored(HKEY_CURRENT_USER, packageKey + u"\\Pdf Settings", u"Open Zoom")->Text(),
            u"75");
  EXPECT_FALSE(ReadStored(HKEY_CURRENT_USER, printerKey + u"\\Pdf Settings", u"Open Zoom"));
  EXPECT_TRUE(IsVolatileKey(HKEY_CURRENT_USER, packageKey.c_str()));

  // A second resolution in the same process copies nothing again.
  ASSERT_TRUE(PutText(HKEY_CURRENT_USER, printerKey + u"\\Pdf Settings", u"JPEG Quality", u"60"));
  WCHAR name[kSettingsPathChars] = u"Pkg PDF";
  DWORD options = 0;
  EXPECT_TRUE(ResolveSettingsKey(name, HKEY_CURRENT_USER, &options));
  EXPECT_EQ(std::u16string(name), u"Pkg PDF_Package Contoso.Writer_1.0.0.0_x86__abcd");
  EXPECT_EQ(options, REG_OPTION_VOLATILE);
  EXPECT_EQ(ReadStored(HKEY_CURRENT_USER, packageKey + u"\\Pdf Settings", u"JPEG Quality")->Text(),
            u"50");

  // Other roots keep the printer's own name.
  WCHAR other[kSettingsPathChars] = u"Pkg PDF";
  ResolveSettingsKey(other, HKEY_USERS, &options);
  EXPECT_EQ(std::u16string(other), u"Pkg PDF");
  EXPECT_EQ(options, 0u);

  // The post-print counter goes to the machine key at the printer's own name.
  ASSERT_TRUE(WriteSettingDwordPackageAware(record, kMakerKey, u"%s", u"LastPostPrintID", 12));
  EXPECT_EQ(ReadStored(HKEY_LOCAL_MACHINE, printerKey, u"LastPostPrintID")->Dword(), 12u);
  EXPECT_FALSE(ReadStored(HKEY_CURRENT_USER, packageKey, u"LastPostPrintID"));
}

// Key names ignore letter case beyond ASCII too: a record naming the same printer in other
// letters finds the package copy already made and must not copy the printer's tree over it.
TEST_F(PrinterKeyTest, PackageCopyIsMadeOncePerPrinterWhateverTheLetterCase) {
  EnterPackage("Contoso.Writer_1.0.0.0_x86__abcd");
  const std::u16string printerKey = kMaker + u"\\Drücker";
  const std::u16string packageKey = kMaker + u"\\Drücker_Package Contoso.Writer_1.0.0.0_x86__abcd";
  ASSERT_TRUE(PutText(HKEY_CURRENT_USER, printerKey + u"\\Pdf Settings", u"JPEG Quality", u"50"));
  TestRecord lower(u"Drücker");
  ASSERT_TRUE(WriteSettingString(lower, kMakerKey, u"%s\\Pdf Settings", u"JPEG Quality", u"40"));

  TestRecord upper(u"DRÜCKER");
  ASSERT_TRUE(WriteSettingString(upper, kMakerKey, u"%s\\Pdf Settings", u"Open Zoom", u"75"));
  EXPECT_EQ(ReadStored(HKEY_CURRENT_USER, packageKey + u"\\Pdf Settings", u"JPEG Quality")->Text(),
            u"40");
  EXPECT_EQ(ReadStored(HKEY_CURRENT_USER, packageKey + u"\\Pdf Settings", u"Open Zoom")->Text(),
            u"75");
}

TEST_F(PrinterKeyTest, PackagedNameTooLongForItsKeyIsRefused) {
  EnterPackage("Contoso.Writer_1.0.0.0_x86__abcd");
  // 230 characters of printer name leave no room for the 41 of the package suffix in 260.
  const std::u16string longName(230, u'p');
  ASSERT_TRUE(SavePrinterName(3, longName.c_str(), nullptr, nullptr));
  TestRecord record(u"ignored", 3);
  EXPECT_FALSE(WriteSettingString(record, kMakerKey, u"%s\\Page Settings", u"Rotation", u"1"));
  EXPECT_FALSE(KeyExists(HKEY_CURRENT_USER, kMaker + u"\\" + longName + u"\\Page Settings"));
  WCHAR name[kSettingsPathChars];
  std::copy(longName.begin(), longName.end(), name);
  name[longName.size()] = 0;
  DWORD options = 0;
  EXPECT_TRUE(ResolveSettingsKey(name, HKEY_CURRENT_USER, &options));
  EXPECT_EQ(std::u16string(name), longName);
  EXPECT_EQ(options, 0u);
}

TEST_F(PrinterKeyTest, ControlPanelPackageCountsAsUnpackaged) {
  EnterPackage("Windows.ImmersiveCONTROLPANEL_10.0_neutral");
  EXPECT_FALSE(IsPackagedProcess());
  WCHAR name[kSettingsPathChars] = u"P";
  DWORD options = 7;
  ResolveSettingsKey(name, HKEY_CURRENT_USER, &options);
  EXPECT_EQ(std::u16string(name), u"P");
  EXPECT_EQ(options, 0u);
}

TEST_F(PrinterKeyTest, UnpackagedProcessRepairsAVolatileMakerKeyOnce) {
  // HKEY_CURRENT_USER\SOFTWARE is always there, and never volatile.
  ASSERT_TRUE(CreateKeyWith(HKEY_CURRENT_USER, u"SOFTWARE", REG_OPTION_NON_VOLATILE));
  ASSERT_TRUE(CreateKeyWith(HKEY_CURRENT_USER, kMaker, REG_OPTION_VOLATILE));
  ASSERT_TRUE(IsVolatileKey(HKEY_CURRENT_USER, kMakerKey));
  TestRecord record(u"Local PDF");
  ASSERT_TRUE(WriteSettingDword(record, kMakerKey, u"%s", u"LastJobID", 3));
  EXPECT_FALSE(IsVolatileKey(HKEY_CURRENT_USER, kMakerKey));
  EXPECT_EQ(ReadStored(HKEY_CURRENT_USER, kMaker + u"\\Local PDF", u"LastJobID")->Dword(), 3u);
  EXPECT_FALSE(KeyExists(HKEY_CURRENT_USER, kMaker + u"\\VolatileCheck"));
}

// ---- Primitives ----

TEST_F(PrinterKeyTest, ReadSettingStringBufferRules) {
  TestRecord record(u"Local PDF");
  ASSERT_TRUE(WriteSettingString(record, kMakerKey, u"%s\\S", u"V", u"abcd"));
  // Written without a terminator, stored with the one the registry adds.
  EXPECT_EQ(ReadStored(HKEY_CURRENT_USER, kMaker + u"\\Local PDF\\S", u"V")->data.size(), 10u);

  struct Case {
    bool withBuffer;
    DWORD size;
    BOOL result;
    DWORD sizeAfter;
  } cases[] = {
      {false, 0, FALSE, 10},   // size query
      {true, 8, FALSE, 10},    // the characters without the terminator
      {true, 9, FALSE, 10},    // one byte short
      {false, 10, FALSE, 10},  // NULL buffer with a size
      {true, 10, TRUE, 10},    // exact
      {true, 20, TRUE, 10},    // larger
  };
  for (const auto& c : cases) {
    WCHAR buffer[10];
    std::fill(std::begin(buffer), std::end(buffer), u'#');
    DWORD size = c.size;
    EXPECT_EQ(ReadSettingString(record, kMakerKey, u"%s\\S", u"V", c.withBuffer ? buffer : nullptr,
                                &size),
              c.result);
    EXPECT_EQ(size, c.sizeAfter);
    if (c.result) {
      EXPECT_EQ(std::u16string(buffer, 5), std::u16string(u"abcd\0", 5));
    }
  }
  DWORD size = 20;
  WCHAR buffer[10];
  EXPECT_FALSE(ReadSettingString(record, kMakerKey, u"%s\\S", u"Missing", buffer, &size));
  EXPECT_FALSE(ReadSettingString(nullptr, kMakerKey, u"%s\\S", u"V", buffer, &size));
  EXPECT_FALSE(ReadSettingString(record, kMakerKey, u"%s\\S", u"V", buffer, nullptr));
}

TEST_F(PrinterKeyTest, DwordPrimitivesAndRefusals) {
  TestRecord record(u"Local PDF");
  DWORD v = 0;
  ASSERT_TRUE(WriteSettingDword(record, kMakerKey, u"%s\\S", u"D", 0xDEADBEEF));
  ASSERT_TRUE(ReadSettingDword(record, kMakerKey, u"%s\\S", u"D", &v));
  EXPECT_EQ(v, 0xDEADBEEFu);
  ASSERT_TRUE(WriteSettingString(record, kMakerKey, u"%s\\S", u"T", u"1"));
  EXPECT_FALSE(ReadSettingDword(record, kMakerKey, u"%s\\S", u"T", &v));  // wrong kind
  EXPECT_FALSE(ReadSettingDword(record, kMakerKey, u"%s\\S", u"None", &v));

  EXPECT_FALSE(WriteSettingDword(nullptr, kMakerKey, u"%s\\N", u"D", 1));
  EXPECT_FALSE(WriteSettingString(record, kMakerKey, u"%s\\N", u"T", nullptr));
  EXPECT_FALSE(WriteSettingString(record, kMakerKey, u"%s\\N", nullptr, u"x"));
  EXPECT_FALSE(KeyExists(HKEY_CURRENT_USER, kMaker + u"\\Local PDF\\N"));

  ASSERT_TRUE(WriteSettingBinary(record, kMakerKey, u"%s\\S", u"B", "\x01\x02\x03", 3));
  auto b = ReadStored(HKEY_CURRENT_USER, kMaker + u"\\Local PDF\\S", u"B");
  EXPECT_EQ(b->type, REG_BINARY);
  EXPECT_EQ(b->data, (std::vector<BYTE>{1, 2, 3}));

  EXPECT_TRUE(DeleteSettingValue(record, kMakerKey, u"%s\\S", u"B"));
  EXPECT_FALSE(DeleteSettingValue(record, kMakerKey, u"%s\\S", u"B"));

  ASSERT_TRUE(WriteSettingDwordToRoot(HKEY_USERS, record,
                                      u".DEFAULT\\SOFTWARE\\Quorvane Software LLC", u"%s\\F",
                                      u"U", 1));
  EXPECT_EQ(ReadStored(HKEY_USERS, u".DEFAULT\\SOFTWARE\\Quorvane Software LLC\\Local PDF\\F",
                       u"U")
                ->Dword(),
            1u);
  // Outside a package the package-aware writer is the plain one.
  ASSERT_TRUE(WriteSettingDwordPackageAware(record, kMakerKey, u"%s", u"LastPostPrintID", 4));
  EXPECT_EQ(ReadStored(HKEY_CURRENT_USER, kMaker + u"\\Local PDF", u"LastPostPrintID")->Dword(),
            4u);
}

// ---- Plain registry strings ----

TEST_F(PrinterKeyTest, ReadRegistryStringCases) {
  ASSERT_TRUE(WriteRegistryString(u"Sub", u"value", u"Name"));
  EXPECT_EQ(ReadStored(HKEY_CURRENT_USER, kMaker + u"\\Sub", u"Name")->data.size(), 12u);  // terminator added
  ASSERT_TRUE(PutText(HKEY_CURRENT_USER, kMaker + u"\\Sub", u"Long", std::u16string(261, u'x')));
  ASSERT_TRUE(PutText(HKEY_CURRENT_USER, kMaker + u"\\Sub", u"Max", std::u16string(260, u'y')));
  struct Case {
    const char16_t* value;
    DWORD capacity;
    BOOL result;
    std::u16string text;
  } cases[] = {
      {u"Name", 6, TRUE, u"value"},     // exactly fills with its terminator
      {u"Name", 5, FALSE, u"defa"},     // does not fit: default, cut
      {u"Missing", 20, FALSE, u"default"},
      {u"Long", 300, FALSE, u"default"},  // more than a path's worth
      {u"Max", 300, TRUE, std::u16string(260, u'y')},
  };
  for (const auto& c : cases) {
    std::vector<WCHAR> out(c.capacity + 1, u'#');
    EXPECT_EQ(ReadRegistryString(u"Sub", out.data(), c.capacity, u"default", c.value), c.result);
    EXPECT_EQ(std::u16string(out.data()), c.text);
    EXPECT_EQ(out[c.capacity], u'#');  // nothing beyond the capacity
  }
}

TEST_F(PrinterKeyTest, ReadRegistryIntCases) {
  WriteRegistryString(u"Sub", u"Error", u"E");
  WriteRegistryString(u"Sub", u"42abc", u"N");
  WriteRegistryString(u"Sub", u"none", u"Z");
  EXPECT_EQ(ReadRegistryInt(u"Sub", 5, u"E"), 5);
  EXPECT_EQ(ReadRegistryInt(u"Sub", 5, u"N"), 42);
  EXPECT_EQ(ReadRegistryInt(u"Sub", 5, u"Z"), 0);
  EXPECT_EQ(ReadRegistryInt(u"Sub", 5, u"Missing"), 5);
  EXPECT_FALSE(WriteRegistryString(u"Sub", nullptr, u"X"));
}

// ---- Tree helpers ----

TEST_F(PrinterKeyTest, CopyTreeCopiesKeysValuesAndTypes) {
  const std::u16string src = u"SOFTWARE\\Src";
  PutText(HKEY_CURRENT_USER, src, u"Top", u"t");
  PutDword(HKEY_CURRENT_USER, src + u"\\A\\B", u"Deep", 5);
  PutValue(HKEY_CURRENT_USER, src + u"\\A", u"Bin", REG_BINARY, "\x09", 1);
  PutText(HKEY_CURRENT_USER, src, std::u16string(63, u'n'), u"kept");
  PutText(HKEY_CURRENT_USER, src, std::u16string(64, u'n'), u"skipped");

  CopyRegistryTree(HKEY_CURRENT_USER, src.c_str(), HKEY_LOCAL_MACHINE, u"SOFTWARE\\Dst", u"", 1);
  EXPECT_EQ(ReadStored(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Dst", u"Top")->Text(), u"t");
  auto deep = ReadStored(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Dst\\A\\B", u"Deep");
  ASSERT_TRUE(deep);
  EXPECT_EQ(deep->type, REG_DWORD);
  EXPECT_EQ(deep->Dword(), 5u);
  EXPECT_EQ(ReadStored(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Dst\\A", u"Bin")->type, REG_BINARY);
  EXPECT_TRUE(ReadStored(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Dst", std::u16string(63, u'n')));
  EXPECT_FALSE(ReadStored(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Dst", std::u16string(64, u'n')));
  EXPECT_TRUE(IsVolatileKey(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Dst\\A"));

  // A relative path copies that part only, non-volatile.
  CopyRegistryTreeNonVolatile(HKEY_CURRENT_USER, src.c_str(), HKEY_CURRENT_USER,
                              u"SOFTWARE\\Part", u"A");
  EXPECT_TRUE(ReadStored(HKEY_CURRENT_USER, u"SOFTWARE\\Part\\A\\B", u"Deep"));
  EXPECT_FALSE(ReadStored(HKEY_CURRENT_USER, u"SOFTWARE\\Part", u"Top"));
  EXPECT_FALSE(IsVolatileKey(HKEY_CURRENT_USER, u"SOFTWARE\\Part\\A"));
}

TEST_F(PrinterKeyTest, DeleteTreeAndNumericPruning) {
  for (const char16_t* sub : {u"7\\x", u"120", u"12\\y", u"Default Settings", u"012a"})
    CreateKeyWith(HKEY_CURRENT_USER, std::u16string(u"SOFTWARE\\Jobs\\") + sub, 0);
  DeleteNumericSubkeysExcept(HKEY_CURRENT_USER, u"SOFTWARE\\Jobs", 12);
  EXPECT_FALSE(KeyExists(HKEY_CURRENT_USER, u"SOFTWARE\\Jobs\\7"));
  EXPECT_FALSE(KeyExists(HKEY_CURRENT_USER, u"SOFTWARE\\Jobs\\120"));
  EXPECT_TRUE(KeyExists(HKEY_CURRENT_USER, u"SOFTWARE\\Jobs\\12\\y"));
  EXPECT_TRUE(KeyExists(HKEY_CURRENT_USER, u"SOFTWARE\\Jobs\\Default Settings"));
  EXPECT_TRUE(KeyExists(HKEY_CURRENT_USER, u"SOFTWARE\\Jobs\\012a"));

  EXPECT_EQ(DeleteRegistryTree(HKEY_CURRENT_USER, u"SOFTWARE\\Jobs"), 0);
  EXPECT_FALSE(KeyExists(HKEY_CURRENT_USER, u"SOFTWARE\\Jobs"));
  EXPECT_NE(DeleteRegistryTree(HKEY_CURRENT_USER, u"SOFTWARE\\Jobs"), 0);

  EXPECT_TRUE(IsDigitsOnly(u"0123"));
  EXPECT_FALSE(IsDigitsOnly(u""));
  EXPECT_FALSE(IsDigitsOnly(u"12a"));
  EXPECT_FALSE(IsDigitsOnly(nullptr));
}

TEST_F(PrinterKeyTest, VolatileProbeAndSingleValues) {
  CreateKeyWith(HKEY_CURRENT_USER, u"SOFTWARE", REG_OPTION_NON_VOLATILE);
  CreateKeyWith(HKEY_CURRENT_USER, u"SOFTWARE\\V", REG_OPTION_VOLATILE);
  CreateKeyWith(HKEY_CURRENT_USER, u"SOFTWARE\\N", REG_OPTION_NON_VOLATILE);
  EXPECT_TRUE(IsVolatileKey(HKEY_CURRENT_USER, u"SOFTWARE\\V"));
  EXPECT_FALSE(IsVolatileKey(HKEY_CURRENT_USER, u"SOFTWARE\\N"));
  EXPECT_FALSE(KeyExists(HKEY_CURRENT_USER, u"SOFTWARE\\N\\VolatileCheck"));

  PutDword(HKEY_CURRENT_USER, u"SOFTWARE\\N", u"D", 9);
  CopyRegistryValue(HKEY_CURRENT_USER, u"SOFTWARE\\N", u"D", HKEY_USERS, u".DEFAULT\\Copy\\Here", u"E");
  auto copied = ReadStored(HKEY_USERS, u".DEFAULT\\Copy\\Here", u"E");
  ASSERT_TRUE(copied);
  EXPECT_EQ(copied->type, REG_DWORD);
  EXPECT_EQ(copied->Dword(), 9u);

  DWORD v = 0;
  DWORD size = sizeof v;
  EXPECT_TRUE(ReadRegistryValueOfType(HKEY_USERS, u".DEFAULT\\Copy\\Here", u"E", &v, &size, REG_DWORD));
  EXPECT_EQ(v, 9u);
  size = sizeof v;
  EXPECT_FALSE(ReadRegistryValueOfType(HKEY_USERS, u".DEFAULT\\Copy\\Here", u"E", &v, &size, REG_SZ));
}

// ---- Printer ids ----

TEST_F(PrinterKeyTest, PrinterIdTable) {
  DWORD disposition = 0;
  ASSERT_TRUE(SavePrinterName(31, u"Office PDF", u"Quorvane Driver", &disposition));
  EXPECT_EQ(disposition, REG_CREATED_NEW_KEY);
  const std::u16string idKey = kMaker + u"\\PrinterIDs\\31";
  EXPECT_EQ(ReadStored(HKEY_CURRENT_USER, idKey, u"Printer name")->Text(), u"Office PDF");
  EXPECT_EQ(ReadStored(HKEY_CURRENT_USER, idKey, u"Driver name")->Text(), u"Quorvane Driver");
  std::string initTime = winlayer::ToUtf8(ReadStored(HKEY_CURRENT_USER, idKey, u"InitTime")->Text());
  EXPECT_TRUE(std::regex_match(initTime, std::regex(R"(\d\d/\d\d/\d\d \d\d:\d\d:\d\d)")))
      << initTime;
  auto id = ReadStored(HKEY_CURRENT_USER, kMaker + u"\\Office PDF", u"Printer ID");
  ASSERT_TRUE(id);
  EXPECT_EQ(id->type, REG_DWORD);
  DWORD read = 0;
  ASSERT_TRUE(GetPrinterIDByRegistryName(u"Office PDF", &read));
  EXPECT_EQ(read, 31u);
  EXPECT_FALSE(GetPrinterIDByRegistryName(u"Unknown", &read));

  // The record with that id now names the printer through the table.
  TestRecord record(u"Some Device", 31);
  EXPECT_EQ(RegistryName(record), u"Office PDF");
}

// One operation reads the id table once; the store's own writes to the table and the next
// operation see the table as it is.
TEST_F(PrinterKeyTest, NameScopeKeepsTheStoresWritesAndEndsWithTheOperation) {
  const std::u16string idKey = kMaker + u"\\PrinterIDs\\12";
  ASSERT_TRUE(PutText(HKEY_CURRENT_USER, idKey, u"Printer name", u"First Name"));
  TestRecord record(u"Device", 12);
  {
    const PrinterNameScope outer;
    EXPECT_EQ(RegistryName(record), u"First Name");
    // A rename written through the store is seen at once, in a nested scope too.
    ASSERT_TRUE(SavePrinterName(12, u"Second Name", nullptr, nullptr));
    {
      const PrinterNameScope inner;
      EXPECT_EQ(RegistryName(record), u"Second Name");
    }
    EXPECT_EQ(RegistryName(record), u"Second Name");
    // A name that was missing is missing for the rest of the operation, and found afterwards.
    TestRecord unnamed(u"Other Device", 13);
    EXPECT_EQ(RegistryName(unnamed), u"Other Device");
    ASSERT_TRUE(PutText(HKEY_CURRENT_USER, kMaker + u"\\PrinterIDs\\13", u"Printer name", u"Later Name"));
    ASSERT_TRUE(PutText(HKEY_CURRENT_USER, idKey, u"Printer name", u"Third Name"));
  }
  // The next operation (or a call outside any) reads the table afresh.
  EXPECT_EQ(RegistryName(record), u"Third Name");
  TestRecord unnamed(u"Other Device", 13);
  EXPECT_EQ(RegistryName(unnamed), u"Later Name");
  {
    const PrinterNameScope next;
    EXPECT_EQ(RegistryName(record), u"Third Name");
  }
}

TEST_F(PrinterKeyTest, DefaultUserPrinterId) {
  EXPECT_FALSE(SaveDefaultUserPrinterID(nullptr, 3, nullptr));
  EXPECT_FALSE(SaveDefaultUserPrinterID(u"P", 0, nullptr));
  ASSERT_TRUE(SaveDefaultUserPrinterID(u"P", 3, u"Drv"));
  const std::u16string base = u".DEFAULT\\SOFTWARE\\Quorvane Software LLC";
  EXPECT_EQ(ReadStored(HKEY_USERS, base + u"\\P", u"Printer ID")->Dword(), 3u);
  EXPECT_EQ(ReadStored(HKEY_USERS, base + u"\\PrinterIDs\\3", u"Printer name")->Text(), u"P");
  EXPECT_EQ(ReadStored(HKEY_USERS, base + u"\\PrinterIDs\\3", u"Driver name")->Text(), u"Drv");
}

// ---- Per-job export ----

TEST_F(PrinterKeyTest, ExportOutsidePackageDeletesLeftoverJobKey) {
  const std::u16string jobKey = kMaker + u"\\P\\Job 5";
  PutText(HKEY_LOCAL_MACHINE, jobKey + u"\\Old", u"x", u"y");
  EXPECT_TRUE(ExportPackageSettingsForJob(u"P", 5));
  EXPECT_FALSE(KeyExists(HKEY_LOCAL_MACHINE, jobKey));
}

TEST_F(PrinterKeyTest, ExportInsidePackageCopiesThisJobOnly) {
  EnterPackage("App_1_x86__z");
  const std::u16string packageKey = kMaker + u"\\P_Package App_1_x86__z";
  PutText(HKEY_CURRENT_USER, packageKey + u"\\Pdf Settings", u"Open Zoom", u"80");
  for (const char16_t* sub : {u"\\5", u"\\6", u"\\Save As Option Settings\\5",
                              u"\\Save As Option Settings\\6",
                              u"\\Save As Option Settings\\Default Settings", u"\\PostPrint_TMP"})
    CreateKeyWith(HKEY_CURRENT_USER, packageKey + sub, REG_OPTION_VOLATILE);

  EXPECT_TRUE(ExportPackageSettingsForJob(u"P", 5));
  const std::u16string jobKey = kMaker + u"\\P\\Job 5";
  EXPECT_EQ(ReadStored(HKEY_LOCAL_MACHINE, jobKey + u"\\Pdf Settings", u"Open Zoom")->Text(), u"80");
  EXPECT_TRUE(KeyExists(HKEY_LOCAL_MACHINE, jobKey + u"\\5"));
  EXPECT_FALSE(KeyExists(HKEY_LOCAL_MACHINE, jobKey + u"\\6"));
  EXPECT_TRUE(KeyExists(HKEY_LOCAL_MACHINE, jobKey + u"\\Save As Option Settings\\5"));
  EXPECT_FALSE(KeyExists(HKEY_LOCAL_MACHINE, jobKey + u"\\Save As Option Settings\\6"));
  EXPECT_TRUE(KeyExists(HKEY_LOCAL_MACHINE, jobKey + u"\\Save As Option Settings\\Default Settings"));
  EXPECT_FALSE(KeyExists(HKEY_LOCAL_MACHINE, jobKey + u"\\PostPrint_TMP"));
}

// ---- Spooler queries ----

TEST_F(PrinterKeyTest, SpoolerQueriesOfAnUnknownPrinterFailAndLeaveTheBuffer) {
  TestRecord record(u"No Such Printer");
  WCHAR path[kSettingsPathChars] = u"untouched";
  SetLastError(0);
  EXPECT_FALSE(GetDataFileForDevMode(record, path));
  EXPECT_NE(GetLastError(), 0u);
  EXPECT_EQ(std::u16string(path), u"untouched");
  SetLastError(0);
  EXPECT_FALSE(IsNetworkPrinter(nullptr));
  EXPECT_NE(GetLastError(), 0u);
  EXPECT_FALSE(IsSharedPrinter(nullptr));
  EXPECT_FALSE(GetServerName(nullptr, path));
  EXPECT_FALSE(GetDataFile(nullptr, path, nullptr));
  EXPECT_EQ(std::u16string(path), u"untouched");
  EXPECT_FALSE(GetDataFileByPrinterName(nullptr, path));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
}

}  // namespace
