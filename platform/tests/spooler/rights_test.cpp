// Who may do what with printers: administrators of the machine everything, every other user
// the use of printers, their own settings and their documents. A call refused leaves the
// machine as it was.
#include <functional>
#include <thread>

#include "spooler_fixture.h"

namespace spooler_test {
namespace {

// Every key and value under a key, as text.
std::string Tree(HKEY root, const std::u16string& path) {
  HKEY key = nullptr;
  if (RegOpenKeyExW(root, path.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) return "(none)";
  std::string out = winlayer::ToUtf8(path) + "\n";
  std::vector<std::u16string> subKeys;
  for (DWORD i = 0;; ++i) {
    WCHAR name[256];
    DWORD chars = 256, type = 0;
    BYTE data[8192];
    DWORD bytes = sizeof data;
    if (RegEnumValueW(key, i, name, &chars, nullptr, &type, data, &bytes) != ERROR_SUCCESS) break;
    out += " " + winlayer::ToUtf8(name) + ":" + std::to_string(type) + "=" +
           std::string(reinterpret_cast<const char*>(data), bytes) + "\n";
  }
  for (DWORD i = 0;; ++i) {
    WCHAR name[256];
    DWORD chars = 256;
    if (RegEnumKeyExW(key, i, name, &chars, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS) break;
    subKeys.emplace_back(name, chars);
  }
  RegCloseKey(key);
  for (const auto& sub : subKeys) out += Tree(root, path + u"\\" + sub);
  return out;
}

std::string MachineState() {
  return Tree(HKEY_LOCAL_MACHINE, u"SYSTEM\\CurrentControlSet\\Control\\Print") +
         Tree(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion\\Ports");
}

HANDLE Open(std::u16string name, ACCESS_MASK access) {
  PRINTER_DEFAULTSW defaults{nullptr, nullptr, access};
  HANDLE h = nullptr;
  return OpenPrinterW(name.data(), &h, access ? &defaults : nullptr) ? h : nullptr;
}

std::vector<BYTE> Level(HANDLE h, DWORD level) {
  DWORD needed = 0;
  GetPrinterW(h, level, nullptr, 0, &needed);
  std::vector<BYTE> buffer(needed);
  if (!GetPrinterW(h, level, buffer.data(), needed, &needed)) buffer.clear();
  return buffer;
}

class RightsTest : public SpoolerTest {
 protected:
  void BeAdministrator(bool administrator) {
    ASSERT_TRUE(winlayer::SetUserAdministrator(winlayer::CurrentUserName(), administrator));
  }
};

// One step of a machine's life, as an administrator and as a standard user would try it.
// The administrator's runs come in order and build on each other (a port is added, then a
// printer on it, ...); the standard user tries each step first, on the same machine.
struct Step {
  const char* what;
  bool everyone;       // a standard user may do it too
  DWORD adminError;    // what the administrator gets (0: success)
  std::function<BOOL(HANDLE testPrinter, ACCESS_MASK access)> run;
};

TEST_F(RightsTest, AdministrationIsForAdministratorsAndUseForEveryone) {
  std::u16string second = u"Second", secondDriver = u"Second Driver", secondPort = u"SECOND:",
                 secondMonitor = u"Second Monitor", recorder = u"Recorder", environment = SPOOLER_ENVIRONMENT,
                 program = winlayer::FromUtf8(winlayer::testing::ProgramFolder() + "/spool_recorder"),
                 gfx = u"TestGfx.dll", ini = u"TEST.INI", ui = u"TestUi.dll", value = u"Setting", key = u"Keyed";
  DWORD data = 7;
  auto devMode = [&](HANDLE h) {
    const auto eight = Level(h, 8);
    return eight.empty() ? std::vector<BYTE>{} : [&] {
      const DEVMODEW* dm = reinterpret_cast<const PRINTER_INFO_8W*>(eight.data())->pDevMode;
      const auto* b = reinterpret_cast<const BYTE*>(dm);
      return std::vector<BYTE>(b, b + dm->dmSize + dm->dmDriverExtra);
    }();
  };
  auto setLevel = [&](HANDLE h, DWORD level) -> BOOL {
    auto info = Level(h, 2);
    if (info.empty()) return FALSE;
    auto* two = reinterpret_cast<PRINTER_INFO_2W*>(info.data());
    std::u16string comment = u"changed";
    two->pComment = comment.data();
    return SetPrinterW(h, level, info.data(), 0);
  };
  auto withDevMode = [&](HANDLE h, DWORD level) -> BOOL {
    auto dm = devMode(h);
    if (dm.empty()) return FALSE;
    PRINTER_INFO_8W info{reinterpret_cast<LPDEVMODEW>(dm.data())};
    return SetPrinterW(h, level, reinterpret_cast<LPBYTE>(&info), 0);
  };
  auto asDword = [](DWORD rc) -> BOOL { return rc == ERROR_SUCCESS ? TRUE : (SetLastError(rc), FALSE); };

  const Step steps[] = {
      {"OpenPrinterW PRINTER_ACCESS_ADMINISTER", false, 0,
       [&](HANDLE, ACCESS_MASK) {
         HANDLE h = Open(u"Test Printer", PRINTER_ACCESS_ADMINISTER);
         return h ? ClosePrinter(h) : FALSE;
       }},
      {"OpenPrinterW PRINTER_ALL_ACCESS", false, 0,
       [&](HANDLE, ACCESS_MASK) {
         HANDLE h = Open(u"Test Printer", PRINTER_ALL_ACCESS);
         return h ? ClosePrinter(h) : FALSE;
       }},
      {"AddMonitorW", false, 0,
       [&](HANDLE, ACCESS_MASK) {
         MONITOR_INFO_2W mi{secondMonitor.data(), environment.data(), program.data()};
         return AddMonitorW(nullptr, 2, reinterpret_cast<LPBYTE>(&mi));
       }},
      {"AddPortExW", false, 0,
       [&](HANDLE, ACCESS_MASK) {
         PORT_INFO_1W pi{secondPort.data()};
         return AddPortExW(nullptr, 1, reinterpret_cast<LPBYTE>(&pi), secondMonitor.data());
       }},
      {"AddPrinterDriverW", false, 0,
       [&](HANDLE, ACCESS_MASK) {
         DRIVER_INFO_2W di{SPOOLER_DRIVER_VERSION, secondDriver.data(), nullptr, gfx.data(), ini.data(), ui.data()};
         return AddPrinterDriverW(nullptr, 2, reinterpret_cast<LPBYTE>(&di));
       }},
      {"AddPrinterW", false, 0,
       [&](HANDLE, ACCESS_MASK) {
         PRINTER_INFO_2W info{};
         info.pPrinterName = second.data();
         info.pPortName = secondPort.data();
         info.pDriverName = secondDriver.data();
         HANDLE h = AddPrinterW(nullptr, 2, reinterpret_cast<LPBYTE>(&info));
         return h ? ClosePrinter(h) : FALSE;
       }},
      {"SetPrinterW 2", false, 0, [&](HANDLE h, ACCESS_MASK) { return setLevel(h, 2); }},
      {"SetPrinterW 3", false, ERROR_INVALID_LEVEL, [&](HANDLE h, ACCESS_MASK) { return setLevel(h, 3); }},
      {"SetPrinterW 7", false, ERROR_INVALID_LEVEL, [&](HANDLE h, ACCESS_MASK) { return setLevel(h, 7); }},
      {"SetPrinterW 8", false, 0, [&](HANDLE h, ACCESS_MASK) { return withDevMode(h, 8); }},
      {"SetPrinterW 0 pause", false, 0,
       [&](HANDLE h, ACCESS_MASK) { return SetPrinterW(h, 0, nullptr, PRINTER_CONTROL_PAUSE); }},
      {"SetPrinterW 0 resume", false, 0,
       [&](HANDLE h, ACCESS_MASK) { return SetPrinterW(h, 0, nullptr, PRINTER_CONTROL_RESUME); }},
      {"SetPrinterDataW", false, 0,
       [&](HANDLE h, ACCESS_MASK) {
         return asDword(SetPrinterDataW(h, value.data(), REG_DWORD, reinterpret_cast<LPBYTE>(&data), sizeof data));
       }},
      {"SetPrinterDataExW", false, 0,
       [&](HANDLE h, ACCESS_MASK) {
         return asDword(SetPrinterDataExW(h, key.c_str(), value.c_str(), REG_DWORD, reinterpret_cast<LPBYTE>(&data),
                                          sizeof data));
       }},
      {"DeletePrinterDataW", false, 0,
       [&](HANDLE h, ACCESS_MASK) { return asDword(DeletePrinterDataW(h, value.data())); }},
      {"GetPrinterW 2", true, 0, [&](HANDLE h, ACCESS_MASK) { return Level(h, 2).empty() ? FALSE : TRUE; }},
      {"SetPrinterW 9", true, 0, [&](HANDLE h, ACCESS_MASK) { return withDevMode(h, 9); }},
      {"DocumentPropertiesW", true, 0,
       [&](HANDLE h, ACCESS_MASK) -> BOOL {
         std::u16string name = u"Test Printer";
         const LONG size = DocumentPropertiesW(nullptr, h, name.data(), nullptr, nullptr, 0);
         if (size <= 0) return FALSE;
         std::vector<BYTE> out(static_cast<std::size_t>(size));
         return DocumentPropertiesW(nullptr, h, name.data(), reinterpret_cast<PDEVMODEW>(out.data()), nullptr,
                                    DM_OUT_BUFFER) == IDOK;
       }},
      {"StartDocPrinterW to EndDocPrinter", true, 0,
       [&](HANDLE h, ACCESS_MASK) -> BOOL {
         std::u16string document = u"mine";
         DOC_INFO_1W info{document.data(), nullptr, nullptr};
         if (!StartDocPrinterW(h, 1, reinterpret_cast<LPBYTE>(&info))) return FALSE;
         BYTE bytes[] = {1, 2, 3};
         DWORD written = 0;
         const BOOL wrote = WritePrinter(h, bytes, sizeof bytes, &written);
         return EndDocPrinter(h) && wrote;
       }},
      {"DeletePrinter", false, 0,
       [&](HANDLE, ACCESS_MASK access) {
         HANDLE h = Open(second, access);
         if (!h) return FALSE;
         const BOOL deleted = DeletePrinter(h);
         const DWORD error = GetLastError();
         ClosePrinter(h);
         SetLastError(error);
         return deleted;
       }},
      {"DeletePrinterDriverW", false, 0,
       [&](HANDLE, ACCESS_MASK) { return DeletePrinterDriverW(nullptr, nullptr, secondDriver.data()); }},
      {"DeletePortW", false, 0, [&](HANDLE, ACCESS_MASK) { return DeletePortW(nullptr, nullptr, secondPort.data()); }},
      {"DeleteMonitorW", false, 0,
       [&](HANDLE, ACCESS_MASK) { return DeleteMonitorW(nullptr, nullptr, secondMonitor.data()); }},
  };

  for (const Step& step : steps) {
    SCOPED_TRACE(step.what);
    BeAdministrator(false);
    HANDLE mine = Open(u"Test Printer", 0);
    ASSERT_NE(mine, nullptr);
    const std::string before = MachineState();
    SetLastError(kSentinel);
    const BOOL standard = step.run(mine, 0);
    const DWORD standardError = GetLastError();
    ClosePrinter(mine);
    if (step.everyone) {
      EXPECT_TRUE(standard) << standardError;
    } else {
      EXPECT_FALSE(standard);
      EXPECT_EQ(standardError, ERROR_ACCESS_DENIED);
      EXPECT_EQ(MachineState(), before);
    }

    BeAdministrator(true);
    HANDLE full = Open(u"Test Printer", PRINTER_ALL_ACCESS);
    ASSERT_NE(full, nullptr);
    SetLastError(kSentinel);
    const BOOL admin = step.run(full, PRINTER_ALL_ACCESS);
    const DWORD adminError = GetLastError();
    ClosePrinter(full);
    if (step.adminError == 0) {
      EXPECT_TRUE(admin) << adminError;
    } else {
      EXPECT_FALSE(admin);
      EXPECT_EQ(adminError, step.adminError);
    }
  }
  // The administrator's steps took effect: the second printer came and went with its pieces.
  EXPECT_EQ(Open(second, 0), nullptr);
  EXPECT_NE(MachineState().find("Test Printer"), std::string::npos);
}

// What OpenPrinterW grants for the access asked: whether the handle opens, and whether it then
// changes the printer (SetPrinterW level 8).
TEST_F(RightsTest, TheAccessGrantedFollowsWhatIsAskedAndWhoAsks) {
  struct Case {
    const char* what;
    ACCESS_MASK desired;
    bool standardOpens, standardChanges, adminChanges;
  };
  const Case cases[] = {
      {"none asked", 0, true, false, false},
      {"PRINTER_ACCESS_USE", PRINTER_ACCESS_USE, true, false, false},
      {"PRINTER_READ", PRINTER_READ, true, false, false},
      {"GENERIC_READ", GENERIC_READ, true, false, false},
      {"GENERIC_WRITE", GENERIC_WRITE, true, false, false},
      {"PRINTER_ACCESS_ADMINISTER", PRINTER_ACCESS_ADMINISTER, false, false, true},
      {"PRINTER_ALL_ACCESS", PRINTER_ALL_ACCESS, false, false, true},
      {"GENERIC_ALL", GENERIC_ALL, false, false, true},
      {"WRITE_DAC", WRITE_DAC, false, false, false},
      {"MAXIMUM_ALLOWED", MAXIMUM_ALLOWED, true, false, true},
  };
  const std::vector<BYTE> dm = [&] {
    const auto eight = Level(printer_, 8);
    const DEVMODEW* d = reinterpret_cast<const PRINTER_INFO_8W*>(eight.data())->pDevMode;
    return std::vector<BYTE>(reinterpret_cast<const BYTE*>(d), reinterpret_cast<const BYTE*>(d) + d->dmSize);
  }();
  ASSERT_FALSE(dm.empty());
  for (const Case& c : cases) {
    for (const bool administrator : {false, true}) {
      SCOPED_TRACE(std::string(c.what) + (administrator ? " as administrator" : " as standard user"));
      BeAdministrator(administrator);
      std::u16string name = u"Test Printer";
      PRINTER_DEFAULTSW defaults{nullptr, nullptr, c.desired};
      HANDLE h = reinterpret_cast<HANDLE>(kSentinel);
      SetLastError(kSentinel);
      const BOOL opened = OpenPrinterW(name.data(), &h, &defaults);
      if (!(administrator || c.standardOpens)) {
        EXPECT_FALSE(opened);
        EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
        EXPECT_EQ(h, nullptr);
        continue;
      }
      ASSERT_TRUE(opened) << GetLastError();
      PRINTER_INFO_8W eight{reinterpret_cast<LPDEVMODEW>(const_cast<BYTE*>(dm.data()))};
      SetLastError(kSentinel);
      const BOOL changed = SetPrinterW(h, 8, reinterpret_cast<LPBYTE>(&eight), 0);
      EXPECT_EQ(changed != FALSE, administrator ? c.adminChanges : c.standardChanges);
      if (!changed) {
        EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
      }
      ClosePrinter(h);
    }
  }
}

// The rights are the calling thread's user's: an administrator's thread that impersonates a
// standard user is refused, and is an administrator again once it reverts.
TEST_F(RightsTest, AnImpersonatingThreadHasItsUsersRights) {
  HANDLE logon = winlayer::LogOnUser(u"plainuser");
  ASSERT_NE(logon, nullptr);
  std::thread([&] {
    ASSERT_TRUE(ImpersonateLoggedOnUser(logon));
    SetLastError(kSentinel);
    EXPECT_EQ(Open(u"Test Printer", PRINTER_ACCESS_ADMINISTER), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
    std::u16string port = u"PLAIN:";
    PORT_INFO_1W pi{port.data()};
    std::u16string monitor = u"Recorder";
    SetLastError(kSentinel);
    EXPECT_FALSE(AddPortExW(nullptr, 1, reinterpret_cast<LPBYTE>(&pi), monitor.data()));
    EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
    HANDLE use = Open(u"Test Printer", PRINTER_ACCESS_USE);
    EXPECT_NE(use, nullptr);
    if (use) ClosePrinter(use);
    ASSERT_TRUE(RevertToSelf());
    HANDLE full = Open(u"Test Printer", PRINTER_ACCESS_ADMINISTER);
    EXPECT_NE(full, nullptr) << GetLastError();
    if (full) ClosePrinter(full);
  }).join();
  CloseHandle(logon);
}

// A standard user's own process prints, and its job reaches the port whole.
TEST_F(RightsTest, AStandardUsersProcessPrints) {
  BeAdministrator(false);
  ASSERT_EQ(Run("spool_writer", "\"Test Printer\" 3 1000 end"), 0u);
  const auto jobs = RecordedJobs(recorded_, 1);
  ASSERT_EQ(jobs.size(), 1u);
  ASSERT_EQ(Verdict(jobs[0]), "out");
  EXPECT_EQ(Recorded(jobs[0]), Pattern(3, 1000));
}

}  // namespace
}  // namespace spooler_test
