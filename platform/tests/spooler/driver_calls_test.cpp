// What the spooler asks of a driver's UI module besides its sheets: whether a job's settings
// can print on a printer that holds mismatched documents, and the connection events, which
// the module hears as the spooler's client.
#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "spooler_fixture.h"

namespace spooler_test {
namespace {

std::u16string ReadNote(const WCHAR* name) {
  HKEY key = nullptr;
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, u"SOFTWARE\\SplTestUi", 0, KEY_READ, &key) != ERROR_SUCCESS) return u"";
  WCHAR text[512] = {};
  DWORD bytes = sizeof(text) - 2;
  RegQueryValueExW(key, name, nullptr, nullptr, reinterpret_cast<BYTE*>(text), &bytes);
  RegCloseKey(key);
  return text;
}

void ClearNotes() { RegDeleteTreeW(HKEY_LOCAL_MACHINE, u"SOFTWARE\\SplTestUi"); }

std::u16string SidOf(HANDLE token) {
  BYTE buffer[256] = {};
  DWORD needed = 0;
  if (!GetTokenInformation(token, TokenUser, buffer, sizeof buffer, &needed)) return u"?";
  LPWSTR text = nullptr;
  if (!ConvertSidToStringSidW(reinterpret_cast<TOKEN_USER*>(buffer)->User.Sid, &text)) return u"?";
  std::u16string sid = text;
  LocalFree(text);
  return sid;
}

std::u16string ProcessSid() {
  HANDLE token = nullptr;
  if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) return u"?";
  std::u16string sid = SidOf(token);
  CloseHandle(token);
  return sid;
}

class DriverCallsTest : public SpoolerTest {
 protected:
  void SetUp() override {
    SpoolerTest::SetUp();
    const auto lib =
        std::filesystem::path(winlayer::testing::ProgramFolder()).parent_path() / "lib" / "libSplTestUi.so";
    ASSERT_TRUE(std::filesystem::exists(lib));
    std::filesystem::copy_file(lib, driverDir_ + "/libSplTestUi.so");
    std::u16string name = u"Ui Driver", gfx = u"TestGfx.dll", ini = u"TEST.INI", ui = u"SplTestUi.dll";
    DRIVER_INFO_2W di{SPOOLER_DRIVER_VERSION, name.data(), nullptr, gfx.data(), ini.data(), ui.data()};
    ASSERT_TRUE(AddPrinterDriverW(nullptr, 2, reinterpret_cast<LPBYTE>(&di)));
    holding_ = Add(u"Holding Printer", PRINTER_ATTRIBUTE_ENABLE_DEVQ);
    plain_ = Add(u"Plain Printer", 0);
    WCHAR computer[64] = {};
    DWORD size = 64;
    ASSERT_TRUE(GetComputerNameW(computer, &size));
    computer_ = computer;
    ClearNotes();
  }
  void TearDown() override {
    for (HANDLE h : {holding_, plain_})
      if (h) ClosePrinter(h);
    SpoolerTest::TearDown();
  }
  static HANDLE Add(std::u16string name, DWORD attributes) {
    std::u16string port = u"REC:", driver = u"Ui Driver", share = name.substr(0, name.find(u' ')) + u"share";
    PRINTER_INFO_2W info{};
    info.pPrinterName = name.data();
    info.pShareName = share.data();
    info.pPortName = port.data();
    info.pDriverName = driver.data();
    info.Attributes = attributes;
    HANDLE h = AddPrinterW(nullptr, 2, reinterpret_cast<LPBYTE>(&info));
    EXPECT_NE(h, nullptr) << GetLastError();
    return h;
  }
  // Prints a small job with the orientation given; its id.
  DWORD Print(const std::u16string& printer, SHORT orientation) {
    DEVMODEW dm{};
    dm.dmSize = sizeof dm;
    dm.dmSpecVersion = DM_SPECVERSION;
    dm.dmFields = DM_ORIENTATION;
    dm.dmOrientation = orientation;
    std::copy(printer.begin(), printer.end(), dm.dmDeviceName);
    PRINTER_DEFAULTSW defaults{nullptr, &dm, PRINTER_ACCESS_USE};
    std::u16string name = printer;
    HANDLE h = nullptr;
    EXPECT_TRUE(OpenPrinterW(name.data(), &h, &defaults));
    std::u16string doc = u"doc";
    DOC_INFO_1W info{doc.data(), nullptr, nullptr};
    const DWORD job = StartDocPrinterW(h, 1, reinterpret_cast<LPBYTE>(&info));
    EXPECT_NE(job, 0u);
    const auto data = Pattern(job, 64);
    DWORD written = 0;
    EXPECT_TRUE(WritePrinter(h, const_cast<BYTE*>(data.data()), static_cast<DWORD>(data.size()), &written));
    EXPECT_TRUE(EndDocPrinter(h));
    ClosePrinter(h);
    return job;
  }
  std::u16string Connection(const std::u16string& printer) const { return u"\\\\" + computer_ + u"\\" + printer; }
  bool ConnectionKept(const std::u16string& printer) const {
    HKEY key = nullptr;
    const std::u16string path = u"Printers\\Connections\\,," + computer_ + u"," + printer;
    if (RegOpenKeyExW(HKEY_CURRENT_USER, path.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) return false;
    RegCloseKey(key);
    return true;
  }

  HANDLE holding_ = nullptr;
  HANDLE plain_ = nullptr;
  std::u16string computer_;
};

TEST_F(DriverCallsTest, AJobTheDriverRefusesIsHeldWithItsTextUntilResumed) {
  const DWORD held = Print(u"Holding Printer", DMORIENT_LANDSCAPE);
  BYTE buffer[8192];
  DWORD needed = 0;
  ASSERT_TRUE(GetJobW(holding_, held, 2, buffer, sizeof buffer, &needed));
  const auto* info = reinterpret_cast<JOB_INFO_2W*>(buffer);
  EXPECT_EQ(info->Status & (JOB_STATUS_BLOCKED_DEVQ | JOB_STATUS_PAUSED), JOB_STATUS_BLOCKED_DEVQ | JOB_STATUS_PAUSED);
  ASSERT_NE(info->pStatus, nullptr);
  EXPECT_EQ(std::u16string(info->pStatus), u"Landscape paper is not loaded.");

  // What the driver accepts prints at once, and so does any job of a printer that does not ask.
  const DWORD accepted = Print(u"Holding Printer", DMORIENT_PORTRAIT);
  EXPECT_EQ(Verdict(accepted), "out");
  const DWORD unasked = Print(u"Plain Printer", DMORIENT_LANDSCAPE);
  EXPECT_EQ(Verdict(unasked), "out");
  EXPECT_FALSE(std::filesystem::exists(recorded_ + "/" + std::to_string(held) + ".out"));

  ASSERT_TRUE(SetJobW(holding_, held, 0, nullptr, JOB_CONTROL_RESUME));
  EXPECT_EQ(Verdict(held), "out");
  EXPECT_EQ(Recorded(held), Pattern(held, 64));
}

TEST_F(DriverCallsTest, ConnectionsReachTheDriverUnderTheirOwnName) {
  const std::u16string byName = Connection(u"Plain Printer"), byShare = Connection(u"Holdingshare");
  for (std::u16string name : {byName, byShare}) EXPECT_TRUE(AddPrinterConnectionW(name.data()));
  EXPECT_TRUE(ConnectionKept(u"Plain Printer"));
  EXPECT_TRUE(ConnectionKept(u"Holdingshare"));
  for (std::u16string name : {byName, byShare}) EXPECT_TRUE(DeletePrinterConnectionW(name.data()));
  EXPECT_FALSE(ConnectionKept(u"Plain Printer"));
  EXPECT_FALSE(ConnectionKept(u"Holdingshare"));
  EXPECT_EQ(ReadNote(u"Events"), u"1:" + byName + u";1:" + byShare + u";2:" + byName + u";2:" + byShare + u";");

  const struct {
    const char* what;
    std::u16string name;
    bool add;  // AddPrinterConnectionW, else DeletePrinterConnectionW
  } refused[] = {
      {"a local name", u"Plain Printer", true},
      {"another server", u"\\\\elsewhere\\Plain Printer", true},
      {"no printer of that name", Connection(u"Nobody"), true},
      {"no printer part", u"\\\\" + computer_ + u"\\", true},
      {"a connection never made", byName, false},
  };
  for (const auto& c : refused) {
    SCOPED_TRACE(c.what);
    std::u16string name = c.name;
    SetLastError(kSentinel);
    EXPECT_FALSE(c.add ? AddPrinterConnectionW(name.data()) : DeletePrinterConnectionW(name.data()));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PRINTER_NAME));
  }
  SetLastError(kSentinel);
  EXPECT_FALSE(AddPrinterConnectionW(nullptr));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PRINTER_NAME));
}

// The user's connections are listed under their own names after the local printers, and only
// when asked for.
TEST_F(DriverCallsTest, ConnectionsAreListedWhenAskedFor) {
  const auto listed = [](DWORD flags) {
    std::vector<std::u16string> names;
    DWORD needed = 0, count = 0;
    EnumPrintersW(flags, nullptr, 4, nullptr, 0, &needed, &count);
    std::vector<BYTE> buffer(needed + 1);
    if (!EnumPrintersW(flags, nullptr, 4, buffer.data(), needed, &needed, &count)) return names;
    const auto* info = reinterpret_cast<const PRINTER_INFO_4W*>(buffer.data());
    for (DWORD i = 0; i < count; ++i)
      names.push_back(std::u16string(info[i].pPrinterName) +
                      ((info[i].Attributes & PRINTER_ATTRIBUTE_NETWORK) ? u" (network)" : u""));
    return names;
  };
  const std::vector<std::u16string> local = listed(PRINTER_ENUM_LOCAL);
  std::u16string byShare = Connection(u"Holdingshare");
  ASSERT_TRUE(AddPrinterConnectionW(byShare.data()));
  EXPECT_EQ(listed(PRINTER_ENUM_LOCAL), local);
  EXPECT_EQ(listed(PRINTER_ENUM_CONNECTIONS), std::vector<std::u16string>{byShare + u" (network)"});
  std::vector<std::u16string> both = local;
  both.push_back(byShare + u" (network)");
  EXPECT_EQ(listed(PRINTER_ENUM_LOCAL | PRINTER_ENUM_CONNECTIONS), both);
  ASSERT_TRUE(DeletePrinterConnectionW(byShare.data()));
  EXPECT_TRUE(listed(PRINTER_ENUM_CONNECTIONS).empty());
}

// The module hears the event as the spooler's client (the user the calling thread acts for),
// leaves that identity to act as the spooler, and the caller is as before afterwards.
TEST_F(DriverCallsTest, PrinterEventsComeAsTheCallersClient) {
  std::u16string name = Connection(u"Plain Printer");
  ASSERT_TRUE(AddPrinterConnectionW(name.data()));
  EXPECT_EQ(ReadNote(u"Client"), ProcessSid());
  EXPECT_EQ(ReadNote(u"Self"), ProcessSid());
  HANDLE after = nullptr;
  EXPECT_FALSE(OpenThreadToken(GetCurrentThread(), TOKEN_QUERY, TRUE, &after));

  HANDLE bob = winlayer::LogOnUser(u"bob");
  ASSERT_NE(bob, nullptr);
  const std::u16string bobSid = SidOf(bob);
  ASSERT_TRUE(ImpersonateLoggedOnUser(bob));
  EXPECT_TRUE(AddPrinterConnectionW(name.data()));  // bob's own connection
  EXPECT_EQ(ReadNote(u"Client"), bobSid);
  EXPECT_EQ(ReadNote(u"Self"), ProcessSid());
  ASSERT_TRUE(OpenThreadToken(GetCurrentThread(), TOKEN_QUERY, TRUE, &after));
  EXPECT_EQ(SidOf(after), bobSid);
  CloseHandle(after);
  RevertToSelf();
  CloseHandle(bob);

  // Outside a spooler call there is no client to leave.
  SetLastError(kSentinel);
  EXPECT_EQ(RevertToPrinterSelf(), nullptr);
  EXPECT_FALSE(ImpersonatePrinterClient(nullptr));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
}

// A new printer's default record is asked of its UI module in the spooler's own account: what
// the module keeps for the current user lands in the system account's tree, not the installer's.
TEST_F(DriverCallsTest, ANewPrintersDefaultRecordIsAskedInTheSpoolersOwnAccount) {
  const auto asked = [](HKEY root, const WCHAR* path) {
    HKEY key = nullptr;
    if (RegOpenKeyExW(root, path, 0, KEY_READ, &key) != ERROR_SUCCESS) return false;
    DWORD value = 0, size = sizeof value, type = 0;
    const bool read = RegQueryValueExW(key, u"Asked", nullptr, &type, reinterpret_cast<BYTE*>(&value), &size) ==
                      ERROR_SUCCESS;
    RegCloseKey(key);
    return read && type == REG_DWORD && value == 1;
  };
  // The fixture installed its printers already; the installer's own tree has no mark.
  EXPECT_TRUE(asked(HKEY_USERS, u"S-1-5-18\\SOFTWARE\\SplTestUi"));
  EXPECT_FALSE(asked(HKEY_CURRENT_USER, u"SOFTWARE\\SplTestUi"));
  // The record it gave is the printer's global one.
  DWORD needed = 0;
  GetPrinterW(plain_, 8, nullptr, 0, &needed);
  std::vector<BYTE> global(needed);
  ASSERT_TRUE(GetPrinterW(plain_, 8, global.data(), needed, &needed));
  const auto* eight = reinterpret_cast<const PRINTER_INFO_8W*>(global.data());
  ASSERT_NE(eight->pDevMode, nullptr);
  EXPECT_EQ(eight->pDevMode->dmDriverExtra, 16);
  // A user asking later is asked as themselves.
  DEVMODEW out[2] = {};
  std::u16string name = u"Plain Printer";
  EXPECT_EQ(DocumentPropertiesW(nullptr, plain_, name.data(), out, nullptr, DM_OUT_BUFFER), IDOK);
  EXPECT_TRUE(asked(HKEY_CURRENT_USER, u"SOFTWARE\\SplTestUi"));
}

// Removing a driver tells its UI module, and takes the files no other driver uses when asked.
TEST_F(DriverCallsTest, DriverRemovalTellsTheModuleAndTakesOnlyItsOwnFiles) {
  std::ofstream(driverDir_ + "/LoneGfx.dll") << "graphics";
  std::u16string name = u"Lone Driver", gfx = u"LoneGfx.dll", ini = u"TEST.INI", ui = u"SplTestUi.dll";
  DRIVER_INFO_2W di{SPOOLER_DRIVER_VERSION, name.data(), nullptr, gfx.data(), ini.data(), ui.data()};
  ASSERT_TRUE(AddPrinterDriverW(nullptr, 2, reinterpret_cast<LPBYTE>(&di)));
  const std::string own = driverDir_ + "/3/LoneGfx.dll", shared = driverDir_ + "/3/TEST.INI";
  ASSERT_TRUE(std::filesystem::exists(own));

  const struct {
    const char* what;
    DWORD flags;
    DWORD version;
    DWORD error;
  } refused[] = {
      {"a version this machine does not keep", DPD_DELETE_SPECIFIC_VERSION, 2, ERROR_UNKNOWN_PRINTER_DRIVER},
      {"an unknown flag", 0x10, 0, ERROR_INVALID_PARAMETER},
      {"all files while another driver uses one", DPD_DELETE_ALL_FILES, 0, ERROR_PRINTER_DRIVER_IN_USE},
  };
  for (const auto& c : refused) {
    SCOPED_TRACE(c.what);
    SetLastError(kSentinel);
    EXPECT_FALSE(DeletePrinterDriverExW(nullptr, nullptr, name.data(), c.flags, c.version));
    EXPECT_EQ(GetLastError(), c.error);
    EXPECT_TRUE(std::filesystem::exists(own));
  }
  EXPECT_EQ(ReadNote(u"Events"), u"");  // nothing was removed, so nothing was told

  ASSERT_TRUE(DeletePrinterDriverExW(nullptr, nullptr, name.data(),
                                     DPD_DELETE_UNUSED_FILES | DPD_DELETE_SPECIFIC_VERSION, SPOOLER_DRIVER_VERSION));
  EXPECT_EQ(ReadNote(u"Events"), u"<:Lone Driver;");  // '<' is '0' + 10 + DRIVER_EVENT_DELETE
  EXPECT_FALSE(std::filesystem::exists(own));
  EXPECT_TRUE(std::filesystem::exists(shared));
  EXPECT_TRUE(std::filesystem::exists(driverDir_ + "/3/libSplTestUi.so") ||
              std::filesystem::exists(driverDir_ + "/3/SplTestUi.dll"));
  SetLastError(kSentinel);
  EXPECT_FALSE(DeletePrinterDriverExW(nullptr, nullptr, name.data(), 0, 0));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_UNKNOWN_PRINTER_DRIVER));
}

}  // namespace
}  // namespace spooler_test
