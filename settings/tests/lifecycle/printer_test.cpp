// A printer installed in the spooler, loaded by fresh processes as each deliverable loads it:
// the first load of a user seeds that user's settings from the driver's data file, another user
// gets settings of their own, a renamed printer keeps its settings, and the spooler gives back
// the record that the load saved.
#include <gtest/gtest.h>

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <settings/devmode.h>
#include <settings/lifecycle.h>
#include <settings/paper_list.h>
#include <settings/printer_key.h>
#include <win/layer.h>
#include <win/winspool.h>
#include <winlayer/state_root_test.h>

#include "../registry_probe.h"
#include "store/store_internal.h"

extern char** environ;

namespace {

using namespace qvtest;

std::u16string PlaceFile(const std::u16string& windowsPath, const std::string& content) {
  const std::string host = winlayer::HostPath(windowsPath);
  std::filesystem::create_directories(std::filesystem::path(host).parent_path());
  std::ofstream(host, std::ios::binary) << content;
  return windowsPath;
}

std::string ShippedDataFile() {
  std::ifstream in(std::string(QV_SOURCE_DIR) + "/tools/data/QUORVANE.INI", std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// What a loader process printed: "id=.. format=.. device=.. own=..".
struct Loaded {
  int exitCode = -1;
  std::map<std::string, std::string> fields;
};

class PrinterTest : public winlayer::testing::StateRootTest {
 protected:
  void SetUp() override {
    StateRootTest::SetUp();
    qvsettings::ResetProcessStateForTesting();
    FreeCachedPaperLists();
    unsetenv("WINLAYER_USER");
  }
  void TearDown() override {
    unsetenv("WINLAYER_USER");
    FreeCachedPaperLists();
    StateRootTest::TearDown();
  }

  // Installs the driver with the given data file and a printer of it, as the install tool does.
  void Install(const std::u16string& printer, const std::string& dataFile) {
    ASSERT_TRUE(winlayer::SetUserAdministrator(winlayer::CurrentUserName(), true));  // installing is an administrator's work
    std::u16string data = PlaceFile(u"C:\\install\\QUORVANE.INI", dataFile);
    std::u16string module = PlaceFile(u"C:\\install\\Drvgfx.dll", "graphics module");
    std::u16string config = PlaceFile(u"C:\\install\\Drvui.dll", "ui module");
    std::u16string driverName = u"Quorvane PDF Driver";
    DRIVER_INFO_2W driver{};
    driver.cVersion = 3;
    driver.pName = driverName.data();
    driver.pDriverPath = module.data();
    driver.pDataFile = data.data();
    driver.pConfigFile = config.data();
    ASSERT_TRUE(AddPrinterDriverW(nullptr, 2, reinterpret_cast<LPBYTE>(&driver))) << GetLastError();
    // A local file port, as a fresh machine has.
    std::u16string filePort = u"FILE:", localMonitor = SPOOLER_LOCAL_PORT_MONITOR;
    PORT_INFO_1W portInfo{filePort.data()};
    AddPortExW(nullptr, 1, reinterpret_cast<LPBYTE>(&portInfo), localMonitor.data());
    std::u16string name = printer, port = u"FILE:", processor = u"winprint", datatype = u"RAW";
    PRINTER_INFO_2W info{};
    info.pPrinterName = name.data();
    info.pPortName = port.data();
    info.pDriverName = driverName.data();
    info.pPrintProcessor = processor.data();
    info.pDatatype = datatype.data();
    HANDLE added = AddPrinterW(nullptr, 2, reinterpret_cast<LPBYTE>(&info));
    ASSERT_NE(added, nullptr) << GetLastError();
    ClosePrinter(added);
  }

  // Runs the loader in a process of its own, as the given user (empty: the test's user).
  Loaded LoadInProcess(const std::u16string& printer, const std::string& user = {}) {
    const std::string out = Root() + "/loader" + std::to_string(runs_++) + ".txt";
    const std::string path = winlayer::testing::ProgramFolder() + "/devmode_loader";
    std::vector<std::string> args{path, winlayer::ToUtf8(printer)};
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e)
      if (std::strncmp(*e, "WINLAYER_USER=", 14) != 0) env.emplace_back(*e);
    if (!user.empty()) env.push_back("WINLAYER_USER=" + user);
    std::vector<char*> envp;
    for (auto& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    FILE* file = std::fopen(out.c_str(), "w");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fileno(file), 1);
    pid_t pid = -1;
    Loaded loaded;
    if (posix_spawn(&pid, path.c_str(), &actions, nullptr, argv.data(), envp.data()) == 0) {
      int status = 0;
      waitpid(pid, &status, 0);
      loaded.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128;
    }
    posix_spawn_file_actions_destroy(&actions);
    std::fclose(file);
    std::ifstream in(out);
    std::string word;
    while (in >> word) {
      const auto eq = word.find('=');
      if (eq != std::string::npos) loaded.fields[word.substr(0, eq)] = word.substr(eq + 1);
    }
    return loaded;
  }

  // A value of a user's settings, read through HKEY_USERS so that any user's hive can be seen.
  std::optional<StoredValue> UserValue(const std::string& user, const std::u16string& key,
                                       const std::u16string& name) {
    const std::u16string sid =
        winlayer::UserSid(user.empty() ? winlayer::CurrentUserName() : winlayer::FromUtf8(user));
    return ReadStored(HKEY_USERS, sid + u"\\" + kMaker + u"\\" + key, name);
  }

 private:
  int runs_ = 0;
};

TEST_F(PrinterTest, FirstLoadSeedsTheUserAndTheSpoolerKeepsTheRecord) {
  Install(u"Quorvane PDF", ShippedDataFile());
  const Loaded first = LoadInProcess(u"Quorvane PDF");
  ASSERT_EQ(first.exitCode, 0);
  EXPECT_EQ(first.fields.at("own"), "1");
  EXPECT_EQ(first.fields.at("format"), "40");
  const std::string id = first.fields.at("id");
  ASSERT_NE(id, "0");
  // Seeded from the data file: the paper list and the PDF settings are there.
  EXPECT_EQ(UserValue("", u"Quorvane PDF\\PapersList", u"Count")->Dword(), 11u);
  EXPECT_EQ(UserValue("", u"Quorvane PDF\\Pdf Settings", u"JPEG Quality")->Text(), u"85");
  EXPECT_EQ(UserValue("", u"PrinterIDs\\" + winlayer::FromUtf8(id), u"Printer name")->Text(),
            u"Quorvane PDF");

  // The spooler gives back the record the load saved.
  std::u16string name = u"Quorvane PDF";
  HANDLE printer = nullptr;
  ASSERT_TRUE(OpenPrinterW(name.data(), &printer, nullptr));
  DWORD needed = 0;
  GetPrinterW(printer, 2, nullptr, 0, &needed);
  std::vector<BYTE> buffer(needed);
  ASSERT_TRUE(GetPrinterW(printer, 2, buffer.data(), needed, &needed));
  const auto* info = reinterpret_cast<const PRINTER_INFO_2W*>(buffer.data());
  ASSERT_NE(info->pDevMode, nullptr);
  const auto* stored = reinterpret_cast<const QuorvaneDEVMODE*>(info->pDevMode);
  ASSERT_TRUE(IsOwnDevMode(stored, u"Quorvane PDF"));
  EXPECT_EQ(std::to_string(DWORD{stored->dwPrinterID}), id);
  ClosePrinter(printer);

  // A second process takes the stored record and keeps the user's settings as they are.
  ASSERT_TRUE(PutText(HKEY_CURRENT_USER, kMaker + u"\\Quorvane PDF\\Pdf Settings", u"JPEG Quality", u"50"));
  const Loaded second = LoadInProcess(u"Quorvane PDF");
  ASSERT_EQ(second.exitCode, 0);
  EXPECT_EQ(second.fields.at("id"), id);
  EXPECT_EQ(UserValue("", u"Quorvane PDF\\Pdf Settings", u"JPEG Quality")->Text(), u"50");
}

TEST_F(PrinterTest, AnotherUserGetsSettingsOfTheirOwn) {
  Install(u"Shared PDF", ShippedDataFile());
  ASSERT_EQ(LoadInProcess(u"Shared PDF").exitCode, 0);
  ASSERT_TRUE(PutText(HKEY_CURRENT_USER, kMaker + u"\\Shared PDF\\Pdf Settings", u"JPEG Quality", u"10"));
  const Loaded other = LoadInProcess(u"Shared PDF", "second-user");
  ASSERT_EQ(other.exitCode, 0);
  EXPECT_EQ(UserValue("second-user", u"Shared PDF\\Pdf Settings", u"JPEG Quality")->Text(), u"85");
  EXPECT_EQ(UserValue("second-user", u"Shared PDF\\PapersList", u"Count")->Dword(), 11u);
  EXPECT_EQ(UserValue("", u"Shared PDF\\Pdf Settings", u"JPEG Quality")->Text(), u"10");
}

TEST_F(PrinterTest, ARenamedPrinterKeepsItsSettings) {
  Install(u"Old Name", ShippedDataFile());
  const Loaded first = LoadInProcess(u"Old Name");
  ASSERT_EQ(first.exitCode, 0);
  ASSERT_TRUE(PutText(HKEY_CURRENT_USER, kMaker + u"\\Old Name\\Pdf Settings", u"JPEG Quality", u"33"));
  // The spooler renames the printer: the same printer, with its stored record, under a new name.
  std::vector<BYTE> record;
  {
    std::u16string name = u"Old Name";
    HANDLE printer = nullptr;
    PRINTER_DEFAULTSW access{nullptr, nullptr, PRINTER_ALL_ACCESS};
    ASSERT_TRUE(OpenPrinterW(name.data(), &printer, &access));
    DWORD needed = 0;
    GetPrinterW(printer, 2, nullptr, 0, &needed);
    std::vector<BYTE> buffer(needed);
    ASSERT_TRUE(GetPrinterW(printer, 2, buffer.data(), needed, &needed));
    const auto* info = reinterpret_cast<const PRINTER_INFO_2W*>(buffer.data());
    ASSERT_NE(info->pDevMode, nullptr);
    const BYTE* bytes = reinterpret_cast<const BYTE*>(info->pDevMode);
    record.assign(bytes, bytes + sizeof(QuorvaneDEVMODE));
    ASSERT_TRUE(DeletePrinter(printer)) << GetLastError();
    ClosePrinter(printer);
  }
  {
    std::u16string name = u"New Name", port = u"FILE:", processor = u"winprint", datatype = u"RAW";
    std::u16string driverName = u"Quorvane PDF Driver";
    PRINTER_INFO_2W info{};
    info.pPrinterName = name.data();
    info.pPortName = port.data();
    info.pDriverName = driverName.data();
    info.pPrintProcessor = processor.data();
    info.pDatatype = datatype.data();
    info.pDevMode = reinterpret_cast<LPDEVMODEW>(record.data());
    HANDLE added = AddPrinterW(nullptr, 2, reinterpret_cast<LPBYTE>(&info));
    ASSERT_NE(added, nullptr) << GetLastError();
    ClosePrinter(added);
  }
  const Loaded renamed = LoadInProcess(u"New Name");
  ASSERT_EQ(renamed.exitCode, 0);
  EXPECT_EQ(renamed.fields.at("id"), first.fields.at("id"));
  EXPECT_EQ(UserValue("", u"New Name\\Pdf Settings", u"JPEG Quality")->Text(), u"33");
  EXPECT_EQ(UserValue("", u"PrinterIDs\\" + winlayer::FromUtf8(first.fields.at("id")), u"Printer name")->Text(),
            u"New Name");
  // The old keys stay.
  EXPECT_TRUE(UserValue("", u"Old Name\\Pdf Settings", u"JPEG Quality"));
}

TEST_F(PrinterTest, WithoutADataFileTheBuiltInDefaultsAreSaved) {
  Install(u"Bare", "; no keys at all\r\n");
  const Loaded loaded = LoadInProcess(u"Bare");
  ASSERT_EQ(loaded.exitCode, 0);
  EXPECT_EQ(loaded.fields.at("own"), "1");
  EXPECT_EQ(loaded.fields.at("format"), "40");
}

// A new printer never takes an id that another printer of the user holds.
TEST_F(PrinterTest, ANewPrinterIdNeverCollidesWithAnotherPrinters) {
  Install(u"Taken", ShippedDataFile());
  // Every id around this moment already belongs to some other printer.
  const DWORD now = GetTickCount();
  for (DWORD id = now; id < now + 200; ++id) {
    ASSERT_TRUE(PutText(HKEY_CURRENT_USER, kMaker + u"\\PrinterIDs\\" + winlayer::FromUtf8(std::to_string(id)),
                        u"Printer name", u"Someone Else"));
  }
  std::u16string name = u"Taken";
  HANDLE printer = nullptr;
  ASSERT_TRUE(OpenPrinterW(name.data(), &printer, nullptr));
  auto record = std::make_unique<QuorvaneDEVMODE>();
  ASSERT_TRUE(LoadDevMode(printer, record.get(), FALSE));
  ClosePrinter(printer);
  const DWORD id = record->dwPrinterID;
  ASSERT_NE(id, 0u);
  auto holder = ReadStored(HKEY_CURRENT_USER, kMaker + u"\\PrinterIDs\\" + winlayer::FromUtf8(std::to_string(id)),
                           u"Printer name");
  ASSERT_TRUE(holder);
  EXPECT_EQ(holder->Text(), u"Taken");
}

TEST_F(PrinterTest, SpoolerQueriesOfAnInstalledPrinter) {
  Install(u"Queried", ShippedDataFile());
  std::u16string name = u"Queried";
  HANDLE printer = nullptr;
  ASSERT_TRUE(OpenPrinterW(name.data(), &printer, nullptr));
  WCHAR dataFile[kSettingsPathChars] = {};
  WCHAR driver[kSettingsPathChars] = {};
  ASSERT_TRUE(GetDataFile(printer, dataFile, driver));
  EXPECT_EQ(std::u16string(driver), u"Quorvane PDF Driver");
  EXPECT_TRUE(std::filesystem::exists(winlayer::HostPath(dataFile)));
  EXPECT_FALSE(IsNetworkPrinter(printer));
  EXPECT_FALSE(IsSharedPrinter(printer));
  // Each attribute answers from the spooler's record of the printer.
  const std::u16string key = u"SYSTEM\\CurrentControlSet\\Control\\Print\\Printers\\Queried";
  for (const DWORD attributes : {DWORD{PRINTER_ATTRIBUTE_LOCAL | PRINTER_ATTRIBUTE_SHARED},
                                 DWORD{PRINTER_ATTRIBUTE_NETWORK}}) {
    HKEY printerKey = nullptr;
    ASSERT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, key.c_str(), 0, KEY_SET_VALUE, &printerKey), ERROR_SUCCESS);
    EXPECT_EQ(RegSetValueExW(printerKey, u"Attributes", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&attributes),
                             sizeof attributes),
              ERROR_SUCCESS);
    RegCloseKey(printerKey);
    EXPECT_EQ(IsSharedPrinter(printer), (attributes & PRINTER_ATTRIBUTE_SHARED) ? TRUE : FALSE) << attributes;
    EXPECT_EQ(IsNetworkPrinter(printer), (attributes & PRINTER_ATTRIBUTE_NETWORK) ? TRUE : FALSE) << attributes;
  }
  // A record larger than the first buffer of a query is asked for again at its size.
  {
    HKEY printerKey = nullptr;
    ASSERT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, key.c_str(), 0, KEY_SET_VALUE, &printerKey), ERROR_SUCCESS);
    const std::u16string comment(40000, u'c');
    EXPECT_EQ(RegSetValueExW(printerKey, u"Description", 0, REG_SZ, reinterpret_cast<const BYTE*>(comment.c_str()),
                             static_cast<DWORD>((comment.size() + 1) * sizeof(WCHAR))),
              ERROR_SUCCESS);
    RegCloseKey(printerKey);
    WCHAR server[kSettingsPathChars] = u"kept";
    EXPECT_TRUE(GetServerName(printer, server));
    EXPECT_EQ(std::u16string(server), u"kept");  // a local printer has no server name
  }
  ClosePrinter(printer);
  WCHAR byName[kSettingsPathChars] = {};
  ASSERT_TRUE(GetDataFileByPrinterName(u"Queried", byName));
  EXPECT_EQ(std::u16string(byName), std::u16string(dataFile));
}

// The record the spooler answers at level 2 for this process's user.
std::vector<BYTE> StoredRecord(const std::u16string& printerName) {
  std::u16string name = printerName;
  HANDLE printer = nullptr;
  if (!OpenPrinterW(name.data(), &printer, nullptr)) return {};
  DWORD needed = 0;
  GetPrinterW(printer, 2, nullptr, 0, &needed);
  std::vector<BYTE> buffer(needed);
  std::vector<BYTE> record;
  if (needed && GetPrinterW(printer, 2, buffer.data(), needed, &needed)) {
    const auto* info = reinterpret_cast<const PRINTER_INFO_2W*>(buffer.data());
    if (info->pDevMode) {
      const auto* bytes = reinterpret_cast<const BYTE*>(info->pDevMode);
      record.assign(bytes, bytes + info->pDevMode->dmSize + info->pDevMode->dmDriverExtra);
    }
  }
  ClosePrinter(printer);
  return record;
}

TEST_F(PrinterTest, TheDefaultFlagRebuildsAValidRecordAndSavesIt) {
  Install(u"Rebuilt", ShippedDataFile());
  std::u16string name = u"Rebuilt";
  HANDLE printer = nullptr;
  ASSERT_TRUE(OpenPrinterW(name.data(), &printer, nullptr));
  auto record = std::make_unique<QuorvaneDEVMODE>();
  ASSERT_TRUE(LoadDevMode(printer, record.get(), FALSE));
  const DWORD id = record->dwPrinterID;
  record->FileFormat = 36;
  SavePrinterDevMode(printer, record.get());
  ASSERT_EQ(DWORD{reinterpret_cast<const QuorvaneDEVMODE*>(StoredRecord(u"Rebuilt").data())->FileFormat}, 36u);
  // With the default flag the stored record is ignored: the defaults come back, same id.
  ASSERT_TRUE(LoadDevMode(printer, record.get(), TRUE));
  EXPECT_EQ(DWORD{record->FileFormat}, 40u);
  EXPECT_EQ(DWORD{record->dwPrinterID}, id);
  const std::vector<BYTE> stored = StoredRecord(u"Rebuilt");
  ASSERT_EQ(stored.size(), sizeof(QuorvaneDEVMODE));
  EXPECT_EQ(DWORD{reinterpret_cast<const QuorvaneDEVMODE*>(stored.data())->FileFormat}, 40u);
  ClosePrinter(printer);
  EXPECT_FALSE(LoadDevMode(printer, nullptr, FALSE));
}

TEST_F(PrinterTest, AForeignRecordIsReplacedKeepingItsPrinterIdWhenItHasOne) {
  Install(u"Foreign", ShippedDataFile());
  std::u16string name = u"Foreign";
  HANDLE printer = nullptr;
  PRINTER_DEFAULTSW access{nullptr, nullptr, PRINTER_ALL_ACCESS};
  ASSERT_TRUE(OpenPrinterW(name.data(), &printer, &access));
  // Another driver's record of the same length, carrying an id where ours does.
  auto foreign = std::make_unique<QuorvaneDEVMODE>();
  ASSERT_TRUE(DefaultEnvironment(nullptr, foreign.get()));
  foreign->dwPrinterID = 5150;
  foreign->dmPublic.dmSpecVersion = 0x400;
  PRINTER_INFO_9W user{reinterpret_cast<LPDEVMODEW>(foreign.get())};
  ASSERT_TRUE(SetPrinterW(printer, 9, reinterpret_cast<LPBYTE>(&user), 0)) << GetLastError();
  auto record = std::make_unique<QuorvaneDEVMODE>();
  ASSERT_TRUE(LoadDevMode(printer, record.get(), FALSE));
  EXPECT_TRUE(IsOwnDevMode(record.get(), u"Foreign"));
  EXPECT_EQ(DWORD{record->dwPrinterID}, 5150u);
  const std::vector<BYTE> stored = StoredRecord(u"Foreign");
  ASSERT_EQ(stored.size(), sizeof(QuorvaneDEVMODE));
  EXPECT_TRUE(IsOwnDevMode(reinterpret_cast<const QuorvaneDEVMODE*>(stored.data()), u"Foreign"));
  ClosePrinter(printer);
}

// The printer as a user installs it with the install tool and the data file it ships; then a
// fresh process's first load seeds that user's settings from it.
TEST_F(PrinterTest, TheInstallToolsPrinterIsSeededOnFirstUse) {
  const std::string modules = Root() + "/modules";
  std::filesystem::create_directories(modules);
  std::ofstream(modules + "/libDrvgfx.so") << "graphics";
  std::u16string line = winlayer::FromUtf8("\"" + winlayer::testing::ProgramFolder() + "/qvprinter\" install --modules \"" +
                                           modules + "\" --monitor /opt/none/Qvportmon");
  STARTUPINFOW si{};
  si.cb = sizeof si;
  PROCESS_INFORMATION pi{};
  ASSERT_TRUE(CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi));
  WaitForSingleObject(pi.hProcess, INFINITE);
  DWORD code = 1;
  GetExitCodeProcess(pi.hProcess, &code);
  CloseHandle(pi.hProcess);
  CloseHandle(pi.hThread);
  ASSERT_EQ(code, 0u);
  const Loaded loaded = LoadInProcess(u"Quorvane PDF");
  ASSERT_EQ(loaded.exitCode, 0);
  EXPECT_EQ(loaded.fields.at("own"), "1");
  EXPECT_EQ(UserValue("", u"Quorvane PDF\\PapersList", u"Count")->Dword(), 11u);
  // No resolution list of the user's own: the list comes from the data file (a count of 0 or none).
  const auto resolutions = UserValue("", u"Quorvane PDF\\Resolutions", u"Number of Resolutions");
  EXPECT_TRUE(!resolutions || resolutions->Dword() == 0u) << resolutions->Dword();
}

}  // namespace
