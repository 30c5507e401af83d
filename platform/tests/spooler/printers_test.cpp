// Printers, their DEVMODEs as Windows keeps them, the default printer and document settings.
#include <cstring>

#include "spooler_fixture.h"

namespace spooler_test {
namespace {

// Builds a DEVMODE record as a flat byte vector: the vector is sized for the header plus `extra`
// bytes and filled with `fill`, then the zeroed header is copied over its front. Only the
// driver-extra tail keeps `fill`. The header declares its own size, the tail length and just the
// orientation field. For example, extra 100 and fill 0x22 give sizeof(DEVMODEW) + 100 bytes, the
// last 100 of them 0x22.
std::vector<BYTE> MakeDevMode(SHORT orientation, WORD extra, BYTE fill) {
  DEVMODEW dm{};
  dm.dmSize = sizeof dm;
  dm.dmDriverExtra = extra;
  dm.dmSpecVersion = DM_SPECVERSION;
  dm.dmFields = DM_ORIENTATION;
  dm.dmOrientation = orientation;
  std::vector<BYTE> bytes(sizeof dm + extra, fill);
  std::memcpy(bytes.data(), &dm, sizeof dm);
  return bytes;
}

// The first call passes no buffer only to learn the byte count in `needed`; its FALSE result is
// expected and ignored. The second call fills a buffer of that size. The strings and DEVMODE that
// the returned structure points to are packed into the same buffer, so those pointers are valid
// only while the returned vector lives.
std::vector<BYTE> GetLevel(HANDLE h, DWORD level) {
  DWORD needed = 0;
  GetPrinterW(h, level, nullptr, 0, &needed);
  std::vector<BYTE> buffer(needed);
  EXPECT_TRUE(GetPrinterW(h, level, buffer.data(), needed, &needed)) << GetLastError();
  return buffer;
}

// The DEVMODE a level answers, as bytes; empty when there is none.
std::vector<BYTE> DevModeAt(HANDLE h, DWORD level) {
  // Any level other than 2 is read through the level-8 structure. That also covers level 9,
  // because both hold nothing but one DEVMODE pointer.
  const auto info = GetLevel(h, level);
  const DEVMODEW* dm = level == 2 ? reinterpret_cast<const PRINTER_INFO_2W*>(info.data())->pDevMode
                                  : reinterpret_cast<const PRINTER_INFO_8W*>(info.data())->pDevMode;
  if (!dm) return {};
  const auto* b = reinterpret_cast<const BYTE*>(dm);
  // Copies dmSize + dmDriverExtra bytes, the header and the driver's private tail. Comparisons
  // against MakeDevMode vectors therefore check the tail bytes as well.
  return std::vector<BYTE>(b, b + dm->dmSize + dm->dmDriverExtra);
}

using PrintersTest = SpoolerTest;

// Each case must make AddPrinterW return null and leave exactly its own error code. The lower-case
// duplicate shows that names clash regardless of case, and level 1 is refused even with valid
// fields.
TEST_F(PrintersTest, AddPrinterRefusesWhatCannotBeAPrinter) {
  struct Bad {
    const char16_t* name;
    const char16_t* driver;
    const char16_t* port;
    DWORD level;
    DWORD error;
  };
  const Bad cases[] = {
      {u"Test Printer", u"Test Driver", u"REC:", 2, ERROR_PRINTER_ALREADY_EXISTS},
      {u"test printer", u"Test Driver", u"REC:", 2, ERROR_PRINTER_ALREADY_EXISTS},
      {u"Other", u"No Driver", u"REC:", 2, ERROR_UNKNOWN_PRINTER_DRIVER},
      {u"Other", u"Test Driver", u"NOPORT:", 2, ERROR_UNKNOWN_PORT},
      {u"A,B", u"Test Driver", u"REC:", 2, ERROR_INVALID_PRINTER_NAME},
      {u"A\\B", u"Test Driver", u"REC:", 2, ERROR_INVALID_PRINTER_NAME},
      {u"", u"Test Driver", u"REC:", 2, ERROR_INVALID_PRINTER_NAME},
      {u"Other", u"Test Driver", u"REC:", 1, ERROR_INVALID_LEVEL},
  };
  for (const auto& c : cases) {
    // The info fields are writable pointers, so the literals are copied into local strings that
    // outlive the call.
    std::u16string name = c.name, driver = c.driver, port = c.port;
    PRINTER_INFO_2W info{};
    info.pPrinterName = name.data();
    info.pDriverName = driver.data();
    info.pPortName = port.data();
    // Presetting a sentinel proves the following error code was set by AddPrinterW itself, not
    // left over from an earlier call.
    SetLastError(kSentinel);
    EXPECT_EQ(AddPrinterW(nullptr, c.level, reinterpret_cast<LPBYTE>(&info)), nullptr);
    EXPECT_EQ(GetLastError(), c.error) << winlayer::ToUtf8(name);
  }
}

TEST_F(PrintersTest, GlobalAndPerUserDevModesLiveWhereWindowsKeepsThem) {
  // A new printer starts with the spooler's default as its global record.
  const auto initial = DevModeAt(printer_, 8);
  // The spooler's default record has no driver-extra bytes. No user record exists yet, so level 9
  // is empty and level 2 reports the global one.
  ASSERT_EQ(initial.size(), sizeof(DEVMODEW));
  EXPECT_EQ(DevModeAt(printer_, 2), initial);
  EXPECT_TRUE(DevModeAt(printer_, 9).empty());

  auto global = MakeDevMode(DMORIENT_LANDSCAPE, 100, 0x22);
  // The record as read, with a new DEVMODE, as a program changes a printer.
  auto current = GetLevel(printer_, 2);
  PRINTER_INFO_2W two{};
  // Copying the whole structure keeps every other field, and its string pointers, as read.
  // `current` must therefore stay alive until SetPrinterW returns.
  std::memcpy(&two, current.data(), sizeof two);
  two.pDevMode = reinterpret_cast<LPDEVMODEW>(global.data());
  ASSERT_TRUE(SetPrinterW(printer_, 2, reinterpret_cast<LPBYTE>(&two), 0)) << GetLastError();
  // With no user record, levels 2 and 8 both answer the global record just stored.
  EXPECT_EQ(DevModeAt(printer_, 2), global);
  EXPECT_EQ(DevModeAt(printer_, 8), global);

  auto user = MakeDevMode(DMORIENT_PORTRAIT, 50, 0x33);
  PRINTER_INFO_9W nine{reinterpret_cast<LPDEVMODEW>(user.data())};
  ASSERT_TRUE(SetPrinterW(printer_, 9, reinterpret_cast<LPBYTE>(&nine), 0));
  EXPECT_EQ(DevModeAt(printer_, 9), user);
  // Level 8 keeps answering the global record while level 2 prefers the user's.
  EXPECT_EQ(DevModeAt(printer_, 2), user);  // the user's own record first
  EXPECT_EQ(DevModeAt(printer_, 8), global);

  HKEY key = nullptr;
  // The user record is stored as a value named after the printer. Its size, sizeof(DEVMODEW) + 50,
  // matches the full record including the tail.
  ASSERT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, u"Printers\\DevModePerUser", 0, KEY_READ, &key), ERROR_SUCCESS);
  DWORD size = 0;
  EXPECT_EQ(RegQueryValueExW(key, u"Test Printer", nullptr, nullptr, nullptr, &size), ERROR_SUCCESS);
  EXPECT_EQ(size, user.size());
  RegCloseKey(key);
  // The global record lives under the printer's machine key as "Default DevMode", sized
  // sizeof(DEVMODEW) + 100.
  ASSERT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, u"SYSTEM\\CurrentControlSet\\Control\\Print\\Printers\\Test Printer",
                          0, KEY_READ, &key),
            ERROR_SUCCESS);
  EXPECT_EQ(RegQueryValueExW(key, u"Default DevMode", nullptr, nullptr, nullptr, &size), ERROR_SUCCESS);
  EXPECT_EQ(size, global.size());
  RegCloseKey(key);

  // What level 2 stores is what it answers next, also with a user's own record in place.
  auto again = MakeDevMode(DMORIENT_LANDSCAPE, 10, 0x44);
  // Assigning a new vector frees the old buffer that `two` still points into. The structure is
  // copied again so its string pointers refer to the live buffer.
  current = GetLevel(printer_, 2);
  std::memcpy(&two, current.data(), sizeof two);
  two.pDevMode = reinterpret_cast<LPDEVMODEW>(again.data());
  ASSERT_TRUE(SetPrinterW(printer_, 2, reinterpret_cast<LPBYTE>(&two), 0));
  EXPECT_EQ(DevModeAt(printer_, 2), again);

  // Dropping the user's record falls back to the global one.
  nine.pDevMode = nullptr;
  // A level-9 record with a null DEVMODE removes the user's record rather than storing an empty
  // one.
  ASSERT_TRUE(SetPrinterW(printer_, 9, reinterpret_cast<LPBYTE>(&nine), 0));
  EXPECT_TRUE(DevModeAt(printer_, 9).empty());
  EXPECT_EQ(DevModeAt(printer_, 2), again);
}

// The handle is opened without defaults. It may store the user's own record (level 9) but neither
// the global record (level 8) nor a deletion.
TEST_F(PrintersTest, ChangingThePrinterNeedsAdministerAccessButTheUsersRecordDoesNot) {
  std::u16string name = u"Test Printer";
  HANDLE user = nullptr;
  ASSERT_TRUE(OpenPrinterW(name.data(), &user, nullptr));
  auto dm = MakeDevMode(DMORIENT_LANDSCAPE, 0, 0);
  PRINTER_INFO_8W eight{reinterpret_cast<LPDEVMODEW>(dm.data())};
  SetLastError(kSentinel);
  EXPECT_FALSE(SetPrinterW(user, 8, reinterpret_cast<LPBYTE>(&eight), 0));
  EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
  SetLastError(kSentinel);
  EXPECT_FALSE(DeletePrinter(user));
  EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
  // The level-8 structure is reused for level 9 because both have the same single-pointer layout.
  EXPECT_TRUE(SetPrinterW(user, 9, reinterpret_cast<LPBYTE>(&eight), 0));
  // A record whose sizes do not hold is refused before anything is stored.
  reinterpret_cast<DEVMODEW*>(dm.data())->dmSize = 10;
  SetLastError(kSentinel);
  EXPECT_FALSE(SetPrinterW(user, 9, reinterpret_cast<LPBYTE>(&eight), 0));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
  ClosePrinter(user);
}

// Writes a record straight into the registry, bypassing SetPrinterW's size checks, to see how the
// reader copes.
TEST_F(PrintersTest, ADamagedStoredDevModeIsNotHandedOut) {
  HKEY key = nullptr;
  ASSERT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, u"SYSTEM\\CurrentControlSet\\Control\\Print\\Printers\\Test Printer",
                          0, KEY_ALL_ACCESS, &key),
            ERROR_SUCCESS);
  auto dm = MakeDevMode(DMORIENT_LANDSCAPE, 100, 0);
  dm.resize(dm.size() - 1);  // dmDriverExtra promises a byte more than there is
  ASSERT_EQ(RegSetValueExW(key, u"Default DevMode", 0, REG_BINARY, dm.data(), static_cast<DWORD>(dm.size())),
            ERROR_SUCCESS);
  RegCloseKey(key);
  // Both levels report no DEVMODE rather than a record running past the stored bytes.
  EXPECT_TRUE(DevModeAt(printer_, 8).empty());
  EXPECT_TRUE(DevModeAt(printer_, 2).empty());
}

// Before any choice is made, the query fails with ERROR_FILE_NOT_FOUND. A name matching no printer
// is refused.
TEST_F(PrintersTest, DefaultPrinterFollowsTheUsersChoiceAndLeavesWithThePrinter) {
  DWORD chars = 100;
  WCHAR name[100];
  SetLastError(kSentinel);
  EXPECT_FALSE(GetDefaultPrinterW(name, &chars));
  EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
  SetLastError(kSentinel);
  EXPECT_FALSE(SetDefaultPrinterW(u"Nobody"));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PRINTER_NAME);
  // The choice is accepted in any case, but the answer uses the printer's stored spelling.
  ASSERT_TRUE(SetDefaultPrinterW(u"test printer"));
  // `chars` is in/out, so it is reset to the buffer size before every call.
  chars = 100;
  ASSERT_TRUE(GetDefaultPrinterW(name, &chars));
  EXPECT_EQ(std::u16string(name), u"Test Printer");

  DWORD needed = 0, count = 0;
  std::vector<BYTE> buffer(4096);
  // Level 4 on the default enumeration yields exactly the chosen printer, and its attributes carry
  // the default flag.
  ASSERT_TRUE(EnumPrintersW(PRINTER_ENUM_DEFAULT, nullptr, 4, buffer.data(), 4096, &needed, &count));
  ASSERT_EQ(count, 1u);
  EXPECT_TRUE(reinterpret_cast<PRINTER_INFO_4W*>(buffer.data())->Attributes & PRINTER_ATTRIBUTE_DEFAULT);

  auto nine = MakeDevMode(1, 0, 0);
  PRINTER_INFO_9W info{reinterpret_cast<LPDEVMODEW>(nine.data())};
  // A user record is stored first, so the deletion below can be shown to remove it as well.
  ASSERT_TRUE(SetPrinterW(printer_, 9, reinterpret_cast<LPBYTE>(&info), 0));
  ASSERT_TRUE(DeletePrinter(printer_));
  chars = 100;
  // Deleting the printer also clears it as the user's default.
  EXPECT_FALSE(GetDefaultPrinterW(name, &chars));
  HKEY key = nullptr;
  ASSERT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, u"Printers\\DevModePerUser", 0, KEY_READ, &key), ERROR_SUCCESS);
  EXPECT_EQ(RegQueryValueExW(key, u"Test Printer", nullptr, nullptr, nullptr, nullptr), ERROR_FILE_NOT_FOUND);
  RegCloseKey(key);
  // With no buffer, the call succeeds only because nothing remains to return: both `needed` and
  // `count` are zero.
  ASSERT_TRUE(EnumPrintersW(PRINTER_ENUM_LOCAL | PRINTER_ENUM_CONNECTIONS, nullptr, 1, nullptr, 0, &needed, &count));
  EXPECT_EQ(count, 0u);
  EXPECT_EQ(needed, 0u);
  // The driver and the port stay while nothing else goes: the driver's files with them.
  std::u16string port = u"REC:", driver = u"Test Driver";
  EXPECT_TRUE(DeletePortW(nullptr, nullptr, port.data()));
  EXPECT_TRUE(DeletePrinterDriverW(nullptr, nullptr, driver.data()));
}

TEST_F(PrintersTest, DocumentSettingsWithoutAUiModuleComeFromTheStoredRecord) {
  std::u16string name = u"Test Printer";
  // With no buffers and mode 0, the call returns the record size. Here that is the bare header,
  // since the stored record has no tail.
  const LONG size = DocumentPropertiesW(nullptr, printer_, name.data(), nullptr, nullptr, 0);
  ASSERT_EQ(size, static_cast<LONG>(sizeof(DEVMODEW)));
  auto in = MakeDevMode(DMORIENT_LANDSCAPE, 0, 0);
  // One byte more than needed, filled with 0xCC. This lets the check below prove nothing is
  // written past `size`.
  std::vector<BYTE> out(size + 1, 0xCC);
  // Only orientation is flagged in the input's dmFields. That field is merged into the stored
  // record and the other fields, such as paper size, stay as stored.
  ASSERT_EQ(DocumentPropertiesW(nullptr, printer_, name.data(), reinterpret_cast<PDEVMODEW>(out.data()),
                                reinterpret_cast<PDEVMODEW>(in.data()), DM_IN_BUFFER | DM_OUT_BUFFER),
            IDOK);
  const auto* dm = reinterpret_cast<const DEVMODEW*>(out.data());
  EXPECT_EQ(dm->dmOrientation, DMORIENT_LANDSCAPE);
  EXPECT_EQ(dm->dmPaperSize, DMPAPER_LETTER);  // kept from the stored record
  EXPECT_EQ(out[size], 0xCC);

  // DC_SIZE answers the stored header size.
  EXPECT_EQ(DeviceCapabilitiesW(u"Test Printer", u"REC:", DC_SIZE, nullptr, nullptr), static_cast<int>(sizeof(DEVMODEW)));
  // With no output buffer, DC_PAPERS returns the count. The second call fills one WORD per paper,
  // cast to the parameter's declared pointer type.
  const int papers = DeviceCapabilitiesW(u"Test Printer", u"REC:", DC_PAPERS, nullptr, nullptr);
  ASSERT_GT(papers, 0);
  std::vector<WORD> ids(papers);
  EXPECT_EQ(DeviceCapabilitiesW(u"Test Printer", u"REC:", DC_PAPERS, reinterpret_cast<LPWSTR>(ids.data()), nullptr),
            papers);
  EXPECT_EQ(ids[0], DMPAPER_LETTER);
  SetLastError(kSentinel);
  // An unknown printer gives -1 and ERROR_INVALID_PRINTER_NAME.
  EXPECT_EQ(DeviceCapabilitiesW(u"Nobody", u"REC:", DC_SIZE, nullptr, nullptr), -1);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PRINTER_NAME);
}

}  // namespace
}  // namespace spooler_test

namespace spooler_test {
namespace {

// A driver whose UI module (pConfigFile) is installed answers the document settings and
// capabilities, and hears of its printers coming and going.
TEST_F(SpoolerTest, TheDriversUiModuleAnswersWhenItIsThere) {
  // The shared library must sit in the fixture's driver directory before the driver is added,
  // because the driver record names it as its config file.
  const auto lib = std::filesystem::path(winlayer::testing::ProgramFolder()).parent_path() / "lib" / "libSplTestUi.so";
  ASSERT_TRUE(std::filesystem::exists(lib));
  std::filesystem::copy_file(lib, driverDir_ + "/libSplTestUi.so");
  std::u16string name = u"Ui Driver", gfx = u"TestGfx.dll", ini = u"TEST.INI", ui = u"SplTestUi.dll";
  // Fields in order: version, driver name, environment (left null), driver file, data file and
  // config (UI) file.
  DRIVER_INFO_2W di{SPOOLER_DRIVER_VERSION, name.data(), nullptr, gfx.data(), ini.data(), ui.data()};
  ASSERT_TRUE(AddPrinterDriverW(nullptr, 2, reinterpret_cast<LPBYTE>(&di)));
  std::u16string printer = u"Ui Printer", port = u"REC:";
  PRINTER_INFO_2W info{};
  info.pPrinterName = printer.data();
  info.pPortName = port.data();
  info.pDriverName = name.data();
  HANDLE h = AddPrinterW(nullptr, 2, reinterpret_cast<LPBYTE>(&info));
  ASSERT_NE(h, nullptr);

  // The new printer's record is the module's default.
  const auto stored = DevModeAt(h, 8);
  // The module's default carries a 16-byte tail, and its last byte is set by the module. The
  // spooler's own default has no tail.
  ASSERT_EQ(stored.size(), sizeof(DEVMODEW) + 16);
  EXPECT_EQ(stored.back(), 0x5A);

  const LONG size = DocumentPropertiesW(nullptr, h, printer.data(), nullptr, nullptr, 0);
  // The size query is now answered by the module, so it includes the tail.
  ASSERT_EQ(size, static_cast<LONG>(sizeof(DEVMODEW) + 16));
  auto in = MakeDevMode(DMORIENT_LANDSCAPE, 0, 0);
  std::vector<BYTE> out(size, 0);
  ASSERT_EQ(DocumentPropertiesW(nullptr, h, printer.data(), reinterpret_cast<PDEVMODEW>(out.data()),
                                reinterpret_cast<PDEVMODEW>(in.data()), DM_IN_BUFFER | DM_OUT_BUFFER),
            IDOK);
  EXPECT_EQ(reinterpret_cast<DEVMODEW*>(out.data())->dmOrientation, DMORIENT_LANDSCAPE);
  // A4 comes from the module's record, unlike the Letter size of the spooler's default. This shows
  // the module, not the stored record, served the call.
  EXPECT_EQ(reinterpret_cast<DEVMODEW*>(out.data())->dmPaperSize, DMPAPER_A4);
  // 42 is the module's own answer, passed through unchanged.
  EXPECT_EQ(DeviceCapabilitiesW(u"Ui Printer", nullptr, DC_PAPERS, nullptr, nullptr), 42);

  ASSERT_TRUE(DeletePrinter(h));
  ClosePrinter(h);
  // The driver is deleted after its printer so the module is also notified of the driver going.
  ASSERT_TRUE(DeletePrinterDriverW(nullptr, nullptr, name.data()));
  HKEY key = nullptr;
  ASSERT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, u"SOFTWARE\\SplTestUi", 0, KEY_READ, &key), ERROR_SUCCESS);
  WCHAR events[256] = {};
  // Two bytes are held back so the final WCHAR stays zero and the value reads as a terminated
  // string.
  DWORD bytes = sizeof(events) - 2;
  ASSERT_EQ(RegQueryValueExW(key, u"Events", nullptr, nullptr, reinterpret_cast<BYTE*>(events), &bytes), ERROR_SUCCESS);
  RegCloseKey(key);
  // The module appends one entry per notification as they arrive. The expected string therefore
  // also fixes the order: two printer entries, then one driver entry.
  EXPECT_EQ(std::u16string(events), u"3:Ui Printer;4:Ui Printer;<:Ui Driver;");  // '<' is '0' + 12
}

// A UI module without document settings fails the call: the spooler never answers for it.
TEST_F(SpoolerTest, AUiModuleWithoutDocumentSettingsFailsTheirQuery) {
  const auto lib = std::filesystem::path(winlayer::testing::ProgramFolder()).parent_path() / "lib" / "libSplBareUi.so";
  ASSERT_TRUE(std::filesystem::exists(lib));
  std::filesystem::copy_file(lib, driverDir_ + "/libSplBareUi.so");
  std::u16string name = u"Bare Driver", gfx = u"TestGfx.dll", ini = u"TEST.INI", ui = u"SplBareUi.dll";
  DRIVER_INFO_2W di{SPOOLER_DRIVER_VERSION, name.data(), nullptr, gfx.data(), ini.data(), ui.data()};
  ASSERT_TRUE(AddPrinterDriverW(nullptr, 2, reinterpret_cast<LPBYTE>(&di)));
  std::u16string printer = u"Bare Printer", port = u"REC:";
  PRINTER_INFO_2W info{};
  info.pPrinterName = printer.data();
  info.pPortName = port.data();
  info.pDriverName = name.data();
  HANDLE h = AddPrinterW(nullptr, 2, reinterpret_cast<LPBYTE>(&info));
  ASSERT_NE(h, nullptr);

  SetLastError(kSentinel);
  // No fallback to the stored record: both the size query and an output request give -1 with
  // ERROR_NOT_SUPPORTED.
  EXPECT_EQ(DocumentPropertiesW(nullptr, h, printer.data(), nullptr, nullptr, 0), -1);
  EXPECT_EQ(GetLastError(), ERROR_NOT_SUPPORTED);
  std::vector<BYTE> out(4096, 0xCC);
  SetLastError(kSentinel);
  EXPECT_EQ(DocumentPropertiesW(nullptr, h, printer.data(), reinterpret_cast<PDEVMODEW>(out.data()), nullptr,
                                DM_OUT_BUFFER),
            -1);
  EXPECT_EQ(GetLastError(), ERROR_NOT_SUPPORTED);
  // The failing call leaves the output buffer untouched.
  EXPECT_EQ(out[0], 0xCC);
  ClosePrinter(h);
}

}  // namespace
}  // namespace spooler_test

namespace spooler_test {
namespace {

// Sets up everything the rename must carry over: a user record, the default choice, one printer
// data value, and the global record as it was before.
TEST_F(SpoolerTest, ARenamedPrinterKeepsItsSettingsAndTheUsersChoices) {
  auto user = MakeDevMode(DMORIENT_LANDSCAPE, 4, 0x66);
  PRINTER_INFO_9W nine{reinterpret_cast<LPDEVMODEW>(user.data())};
  ASSERT_TRUE(SetPrinterW(printer_, 9, reinterpret_cast<LPBYTE>(&nine), 0));
  ASSERT_TRUE(SetDefaultPrinterW(u"Test Printer"));
  std::u16string value = u"Kept";
  DWORD one = 1;
  // 4 is the size of the DWORD value.
  ASSERT_EQ(SetPrinterDataW(printer_, value.data(), REG_DWORD, reinterpret_cast<LPBYTE>(&one), 4), ERROR_SUCCESS);
  const auto global = DevModeAt(printer_, 8);

  auto current = GetLevel(printer_, 2);
  PRINTER_INFO_2W two{};
  std::memcpy(&two, current.data(), sizeof two);
  std::u16string renamed = u"Renamed Printer";
  two.pPrinterName = renamed.data();
  // A null DEVMODE leaves the stored records alone, so only the name changes.
  two.pDevMode = nullptr;
  ASSERT_TRUE(SetPrinterW(printer_, 2, reinterpret_cast<LPBYTE>(&two), 0)) << GetLastError();

  std::u16string old = u"Test Printer";
  HANDLE h = nullptr;
  SetLastError(kSentinel);
  // The old name no longer opens anything, while the new one does.
  EXPECT_FALSE(OpenPrinterW(old.data(), &h, nullptr));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PRINTER_NAME);
  ASSERT_TRUE(OpenPrinterW(renamed.data(), &h, nullptr));
  EXPECT_EQ(DevModeAt(h, 9), user);
  // The stored record named the printer: it names it by its new name, and is otherwise kept.
  auto renamedGlobal = global;
  auto* named = reinterpret_cast<DEVMODEW*>(renamedGlobal.data());
  std::fill(std::begin(named->dmDeviceName), std::end(named->dmDeviceName), u'\0');
  std::copy(renamed.begin(), renamed.end(), named->dmDeviceName);
  EXPECT_EQ(DevModeAt(h, 8), renamedGlobal);
  DWORD type = 0, data = 0, needed = 0;
  EXPECT_EQ(GetPrinterDataW(h, value.data(), &type, reinterpret_cast<LPBYTE>(&data), 4, &needed), ERROR_SUCCESS);
  EXPECT_EQ(data, 1u);
  WCHAR name[64];
  DWORD chars = 64;
  ASSERT_TRUE(GetDefaultPrinterW(name, &chars));
  EXPECT_EQ(std::u16string(name), u"Renamed Printer");
  // The handle that renamed the printer goes on naming it.
  const auto after = GetLevel(printer_, 2);
  EXPECT_EQ(std::u16string(reinterpret_cast<const PRINTER_INFO_2W*>(after.data())->pPrinterName), u"Renamed Printer");
  ClosePrinter(h);

  // Not onto a printer that exists.
  HANDLE other = AddTestPrinter(u"Other Printer", u"REC:");
  current = GetLevel(printer_, 2);
  std::memcpy(&two, current.data(), sizeof two);
  std::u16string taken = u"Other Printer";
  two.pPrinterName = taken.data();
  SetLastError(kSentinel);
  // Renaming onto another printer's name is refused with ERROR_PRINTER_ALREADY_EXISTS.
  EXPECT_FALSE(SetPrinterW(printer_, 2, reinterpret_cast<LPBYTE>(&two), 0));
  EXPECT_EQ(GetLastError(), ERROR_PRINTER_ALREADY_EXISTS);
  ClosePrinter(other);
}

}  // namespace
}  // namespace spooler_test
