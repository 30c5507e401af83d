// qvprinter installs the printer as a user would, a second time harmlessly, and removes it.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include <win/administrators.h>
#include <win/layer.h>
#include <win/windows.h>
#include <winlayer/state_root_test.h>

namespace {

class QvprinterTest : public winlayer::testing::StateRootTest {
 protected:
  void SetUp() override {
    StateRootTest::SetUp();
    // Stand-ins for the built modules and the data file.
    modules_ = Root() + "/modules";
    std::filesystem::create_directories(modules_);
    std::ofstream(modules_ + "/libDrvgfx.so") << "graphics";
    std::ofstream(modules_ + "/libUipack.so") << "resources";
    std::ofstream(modules_ + "/libRasterops.so") << "bitmaps";
    std::ofstream(modules_ + "/libQxImgUser.so") << "dithering";
    std::ofstream(modules_ + "/libQxOCR.so") << "ocr";
    data_ = Root() + "/QUORVANE.INI";
    std::ofstream(data_) << "[Default Settings]\r\nOutput Format=20\r\n[HTTP Upload Settings]\r\nHTTP Utility=C:\\Mine\\http.exe\r\n";
  }

  static DWORD Run(const std::string& arguments) {
    std::u16string line =
        winlayer::FromUtf8("\"" + winlayer::testing::ProgramFolder() + "/qvprinter\" " + arguments);
    STARTUPINFOW si{};
    si.cb = sizeof si;
    PROCESS_INFORMATION pi{};
    if (!CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi)) return 999;
    WaitForSingleObject(pi.hProcess, INFINITE);
    DWORD code = 0;
    GetExitCodeProcess(pi.hProcess, &code);
    CloseHandle(pi.hProcess);
    CloseHandle(pi.hThread);
    return code;
  }

  struct Outcome {
    int code = -1;
    std::string out;  // standard output and standard error
  };

  // qvprinter run by a user of the machine (empty: the test's own), through the host shell.
  static Outcome RunAs(const std::string& user, const std::string& arguments) {
    const std::string command = (user.empty() ? "" : "WINLAYER_USER='" + user + "' ") + "'" +
                                winlayer::testing::ProgramFolder() + "/qvprinter' " + arguments + " 2>&1";
    Outcome o;
    std::FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) return o;
    char buffer[4096];
    for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) o.out.append(buffer, n);
    const int status = pclose(pipe);
    o.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return o;
  }

  // What an install or removal changes: the spooler's keys, the event sources and the driver
  // folder's files.
  static std::string MachineState() {
    std::string state = Tree(HKEY_LOCAL_MACHINE, u"SYSTEM\\CurrentControlSet") +
                        Tree(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion\\Ports");
    const std::string folder = winlayer::HostPath(u"C:\\Windows\\system32\\spool\\drivers\\W32X86");
    std::error_code ec;
    for (auto it = std::filesystem::recursive_directory_iterator(folder, ec);
         !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
      // A file written again has another time (the modules are too large to compare whole).
      state += it->path().string();
      if (it->is_regular_file())
        state += " " + std::to_string(it->file_size()) + " " +
                 std::to_string(it->last_write_time().time_since_epoch().count());
      state += "\n";
    }
    return state;
  }

  static std::string Tree(HKEY root, const std::u16string& path) {
    HKEY key = nullptr;
    if (RegOpenKeyExW(root, path.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) return "";
    std::string out = winlayer::ToUtf8(path) + "\n";
    std::vector<std::u16string> subKeys;
    for (DWORD i = 0;; ++i) {
      WCHAR name[256];
      DWORD chars = 256, type = 0;
      std::vector<BYTE> data(16384);
      DWORD bytes = static_cast<DWORD>(data.size());
      if (RegEnumValueW(key, i, name, &chars, nullptr, &type, data.data(), &bytes) != ERROR_SUCCESS) break;
      out += " " + winlayer::ToUtf8(name) + "=" + std::string(data.begin(), data.begin() + bytes) + "\n";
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

  std::string InstallArguments() const {
    return "install --modules \"" + modules_ + "\" --data \"" + data_ + "\" --monitor /opt/none/Qvportmon";
  }

  static bool PrinterThere(const char16_t* name) {
    std::u16string n = name;
    HANDLE h = nullptr;
    if (!OpenPrinterW(n.data(), &h, nullptr)) return false;
    ClosePrinter(h);
    return true;
  }

  static std::u16string PortMonitor(const char16_t* port) {
    DWORD needed = 0, count = 0;
    EnumPortsW(nullptr, 2, nullptr, 0, &needed, &count);
    std::vector<BYTE> buffer(needed + 1);
    if (!EnumPortsW(nullptr, 2, buffer.data(), needed, &needed, &count)) return u"";
    const auto* ports = reinterpret_cast<PORT_INFO_2W*>(buffer.data());
    for (DWORD i = 0; i < count; ++i)
      if (std::u16string(ports[i].pPortName) == port) return ports[i].pMonitorName;
    return u"";
  }

  std::string modules_;
  std::string data_;
};

TEST_F(QvprinterTest, InstallsTheDriverPortAndPrinterAndASecondRunIsHarmless) {
  ASSERT_EQ(Run(InstallArguments()), 0u);
  ASSERT_EQ(Run(InstallArguments()), 0u);
  ASSERT_TRUE(PrinterThere(u"Quorvane PDF"));
  EXPECT_EQ(PortMonitor(u"QVPORT:"), u"Qvportmon");

  std::u16string name = u"Quorvane PDF";
  HANDLE h = nullptr;
  ASSERT_TRUE(OpenPrinterW(name.data(), &h, nullptr));
  DWORD needed = 0;
  std::vector<BYTE> buffer(4096);
  ASSERT_TRUE(GetPrinterDriverW(h, nullptr, 3, buffer.data(), 4096, &needed));
  const auto* driver = reinterpret_cast<DRIVER_INFO_3W*>(buffer.data());
  EXPECT_EQ(std::u16string(driver->pName), u"Quorvane PDF Driver");
  EXPECT_EQ(std::u16string(driver->pDataFile), u"C:\\Windows\\system32\\spool\\drivers\\W32X86\\3\\QUORVANE.INI");
  EXPECT_EQ(std::u16string(driver->pDriverPath), u"C:\\Windows\\system32\\spool\\drivers\\W32X86\\3\\Drvgfx.dll");
  EXPECT_EQ(std::u16string(driver->pConfigFile), u"C:\\Windows\\system32\\spool\\drivers\\W32X86\\3\\Drvui.dll");
  EXPECT_EQ(std::u16string(driver->pDependentFiles), u"C:\\Windows\\system32\\spool\\drivers\\W32X86\\3\\Uipack.dll");
  // The data file is where the driver names it, with the installed contents.
  std::ifstream ini(winlayer::HostPath(driver->pDataFile), std::ios::binary);
  std::string text((std::istreambuf_iterator<char>(ini)), std::istreambuf_iterator<char>());
  EXPECT_NE(text.find("Output Format=20"), std::string::npos);
  // The preview's image libraries are loaded from the driver folder, so they travel with it.
  const std::string driverFolder = winlayer::HostPath(u"C:\\Windows\\system32\\spool\\drivers\\W32X86\\3");
  for (const char* file : {"/libDrvgfx.so", "/libRasterops.so", "/libQxImgUser.so"})
    EXPECT_TRUE(std::filesystem::exists(driverFolder + file)) << file;
  // The OCR engine under the name that the data file's "QxOCR.Dll" path gives.
  EXPECT_TRUE(std::filesystem::exists(driverFolder + "/QxOCR.dll"));
  // The e-mail sender, the FTP sending program and the upload utility beside the driver, named in
  // the data file where a new user's settings take them from; a program the data file names
  // already stays its own.
  for (const char* file : {"/QxSendEmail.exe", "/QxUploadToFTP.exe", "/QxUploadUtility.exe"})
    EXPECT_TRUE(std::filesystem::exists(driverFolder + file)) << file;
  const std::u16string folder = u"C:\\Windows\\system32\\spool\\drivers\\W32X86\\3\\";
  const struct {
    const char16_t* section;
    const char16_t* key;
    std::u16string program;
  } named[] = {{u"Email Settings", u"Email sending program 32bit", folder + u"QxSendEmail.exe"},
               {u"Email Settings", u"Email sending program 64bit", folder + u"QxSendEmail.exe"},
               {u"FTP Upload Setting", u"FTP Utility", folder + u"QxUploadToFTP.exe"},
               {u"HTTP Upload Settings", u"HTTP Utility", u"C:\\Mine\\http.exe"},
               {u"Database Upload Settings", u"Database Utility", folder + u"QxUploadUtility.exe"},
               {u"M-Files Upload Settings", u"M-Files Utility", folder + u"QxUploadUtility.exe"}};
  for (const auto& n : named) {
    WCHAR value[MAX_PATH] = {};
    GetPrivateProfileStringW(n.section, n.key, u"", value, MAX_PATH, driver->pDataFile);
    EXPECT_EQ(std::u16string(value), n.program) << winlayer::ToUtf8(n.key);
  }
  // The printer's default record (the driver's whole private one) is part of level 2, so ask
  // for the size first.
  GetPrinterW(h, 2, nullptr, 0, &needed);
  ASSERT_GT(needed, 0u);
  buffer.resize(needed);
  ASSERT_TRUE(GetPrinterW(h, 2, buffer.data(), needed, &needed));
  EXPECT_EQ(std::u16string(reinterpret_cast<PRINTER_INFO_2W*>(buffer.data())->pPortName), u"QVPORT:");
  ClosePrinter(h);
  WCHAR def[64];
  DWORD chars = 64;
  ASSERT_TRUE(GetDefaultPrinterW(def, &chars));
  EXPECT_EQ(std::u16string(def), u"Quorvane PDF");

  // The printer's event source, with Drvui's message table for its texts.
  const std::u16string source = u"SYSTEM\\CurrentControlSet\\Services\\EventLog\\Application\\Quorvane PDF";
  HKEY key = nullptr;
  ASSERT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, source.c_str(), 0, KEY_READ, &key), ERROR_SUCCESS);
  WCHAR file[MAX_PATH] = {};
  DWORD bytes = sizeof(file);
  DWORD type = 0;
  ASSERT_EQ(RegQueryValueExW(key, u"EventMessageFile", nullptr, &type, reinterpret_cast<LPBYTE>(file), &bytes),
            ERROR_SUCCESS);
  EXPECT_EQ(std::u16string(file), u"C:\\Windows\\system32\\spool\\drivers\\W32X86\\3\\Drvui.dll");
  DWORD types = 0;
  bytes = sizeof(types);
  ASSERT_EQ(RegQueryValueExW(key, u"TypesSupported", nullptr, &type, reinterpret_cast<LPBYTE>(&types), &bytes),
            ERROR_SUCCESS);
  EXPECT_EQ(type, REG_DWORD);
  RegCloseKey(key);
  EXPECT_EQ(types, 7u);

  ASSERT_EQ(Run("uninstall"), 0u);
  EXPECT_FALSE(PrinterThere(u"Quorvane PDF"));
  HKEY gone = nullptr;
  EXPECT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, source.c_str(), 0, KEY_READ, &gone), ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(PortMonitor(u"QVPORT:"), u"");
  std::u16string driverName = u"Quorvane PDF Driver";
  SetLastError(0);
  EXPECT_FALSE(DeletePrinterDriverW(nullptr, nullptr, driverName.data()));
  EXPECT_EQ(GetLastError(), ERROR_UNKNOWN_PRINTER_DRIVER);
  // A printer that is not there cannot be removed: the command says so and fails.
  EXPECT_EQ(Run("uninstall"), 1u);
  EXPECT_EQ(Run("uninstall --name \"Never Installed\""), 1u);
}

TEST_F(QvprinterTest, ANamedPrinterAndAMissingDataFileAreReported) {
  ASSERT_EQ(Run(InstallArguments() + " --name \"Second PDF\""), 0u);
  EXPECT_TRUE(PrinterThere(u"Second PDF"));
  EXPECT_FALSE(PrinterThere(u"Quorvane PDF"));
  EXPECT_NE(Run("install --modules \"" + modules_ + "\" --data /nonexistent.ini"), 0u);
  EXPECT_EQ(Run("bogus"), 2u);
  ASSERT_EQ(Run("uninstall --name \"Second PDF\""), 0u);
  EXPECT_FALSE(PrinterThere(u"Second PDF"));
}

// Installing and removing are the machine's administration: the first user to install on a
// machine without administrators becomes its administrator, any other user is refused with the
// reason and changes nothing, and an administrator can name further ones.
TEST_F(QvprinterTest, OnlyAnAdministratorInstallsOrRemovesAndTheFirstInstallerBecomesOne) {
  ASSERT_TRUE(winlayer::MachineAdministrators().empty());
  const Outcome first = RunAs("alice", InstallArguments());
  ASSERT_EQ(first.code, 0) << first.out;
  EXPECT_NE(first.out.find("\"alice\" is the administrator of this machine"), std::string::npos) << first.out;
  EXPECT_EQ(winlayer::MachineAdministrators(), std::vector<std::u16string>{u"alice"});

  std::ofstream(Root() + "/other.ini") << "[Default Settings]\r\nOutput Format=40\r\n";
  const std::string before = MachineState();
  struct Refused {
    std::string arguments;
    const char* what;
  };
  const Refused refused[] = {
      {"uninstall", "removing a printer"},
      {"install --modules \"" + modules_ + "\" --data \"" + Root() + "/other.ini\" --monitor /opt/none/Qvportmon",
       "installing a printer"},
      {"install --name \"Bob's PDF\" --modules \"" + modules_ + "\" --data \"" + data_ + "\"", "installing a printer"},
      {"admin add bob", "naming an administrator"},
  };
  for (const auto& r : refused) {
    SCOPED_TRACE(r.arguments);
    const Outcome o = RunAs("bob", r.arguments);
    EXPECT_EQ(o.code, 1);
    EXPECT_NE(o.out.find(std::string("qvprinter: ") + r.what +
                         " needs an administrator of this machine, and \"bob\" is not one; nothing was changed"),
              std::string::npos)
        << o.out;
    EXPECT_EQ(MachineState(), before);
  }
  EXPECT_FALSE(winlayer::IsUserAdministrator(u"bob"));

  // A standard user keeps a record of their own.
  setenv("WINLAYER_USER", "bob", 1);
  std::u16string name = u"Quorvane PDF";
  HANDLE mine = nullptr;
  ASSERT_TRUE(OpenPrinterW(name.data(), &mine, nullptr));
  DEVMODEW dm{};
  dm.dmSize = sizeof dm;
  dm.dmSpecVersion = DM_SPECVERSION;
  dm.dmFields = DM_ORIENTATION;
  dm.dmOrientation = DMORIENT_LANDSCAPE;
  PRINTER_INFO_9W own{&dm};
  EXPECT_TRUE(SetPrinterW(mine, 9, reinterpret_cast<LPBYTE>(&own), 0)) << GetLastError();
  ClosePrinter(mine);
  unsetenv("WINLAYER_USER");

  const Outcome named = RunAs("alice", "admin add bob");
  ASSERT_EQ(named.code, 0) << named.out;
  EXPECT_TRUE(winlayer::IsUserAdministrator(u"bob"));
  const Outcome removed = RunAs("bob", "uninstall");
  EXPECT_EQ(removed.code, 0) << removed.out;
  EXPECT_FALSE(PrinterThere(u"Quorvane PDF"));
  // Usage errors of the new command.
  for (const char* bad : {"admin", "admin add", "admin remove bob", "admin add a\\\\b", "admin add bob carol"})
    EXPECT_EQ(RunAs("alice", bad).code, 2) << bad;
}

// Installing under a name that another kind of printer holds is refused, and the printer that
// holds it stays as it was.
TEST_F(QvprinterTest, ANameTakenByAnotherKindOfPrinterIsRefused) {
  std::ofstream(modules_ + "/libQvRaster.so") << "raster";
  std::ofstream(Root() + "/QVRASTER.INI") << "[Papers]\r\n";
  ASSERT_EQ(Run(InstallArguments()), 0u);
  const std::string before = MachineState();
  const std::string raster = " --raster --name \"Quorvane PDF\" --modules \"" + modules_ + "\" --data \"" + Root() +
                             "/QVRASTER.INI\" --monitor /opt/none/QvRasterPort";
  const Outcome o = RunAs("", "install" + raster);
  EXPECT_EQ(o.code, 1);
  EXPECT_NE(o.out.find("qvprinter: the printer \"Quorvane PDF\" is another kind of printer (driver \"Quorvane PDF "
                       "Driver\", not \"Quorvane Raster Driver\"); nothing was changed"),
            std::string::npos)
      << o.out;
  EXPECT_EQ(o.out.find("installed"), std::string::npos) << o.out;
  EXPECT_EQ(MachineState(), before);
}

}  // namespace
