// Removing a printer, a connection or the driver: the printer's settings tree, its printer id
// entries and the print system's cached records go for every user (logged off, logged on, the
// current one), the machine and the built-in accounts; another printer's stay.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include <drvui/drvui.h>
#include <win/layer.h>
#include <win/windows.h>
#include <winlayer/state_root_test.h>

#include "../installed_printer.h"

namespace {

// Prefix of the module's settings below each root; printer names, server names and PrinterIDs
// follow it.
const std::u16string kMaker = u"SOFTWARE\\Quorvane Software LLC\\";

// Creates the key with any missing parents and writes a REG_SZ value whose size counts the
// terminator.
void Put(HKEY root, const std::u16string& path, const std::u16string& name, const std::u16string& text) {
  HKEY key = nullptr;
  ASSERT_EQ(RegCreateKeyExW(root, path.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr),
            ERROR_SUCCESS)
      << winlayer::ToUtf8(path);
  ASSERT_EQ(RegSetValueExW(key, name.c_str(), 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()),
                           static_cast<DWORD>((text.size() + 1) * sizeof(WCHAR))),
            ERROR_SUCCESS);
  RegCloseKey(key);
}

bool KeyExists(HKEY root, const std::u16string& path) {
  HKEY key = nullptr;
  if (RegOpenKeyExW(root, path.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) return false;
  RegCloseKey(key);
  return true;
}

// True only when the key opens and the value is present.
bool ValueExists(HKEY root, const std::u16string& path, const std::u16string& name) {
  HKEY key = nullptr;
  if (RegOpenKeyExW(root, path.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) return false;
  const bool found = RegQueryValueExW(key, name.c_str(), nullptr, nullptr, nullptr, nullptr) == ERROR_SUCCESS;
  RegCloseKey(key);
  return found;
}

// One place where a user's (or the machine's) settings live: a root and a prefix below it.
struct Place {
  std::string label;
  HKEY root;
  // Either empty or ending in a backslash, so a key path can be appended directly.
  std::u16string prefix;
};

class RemovalTest : public winlayer::testing::StateRootTest {
 protected:
  void SetUp() override {
    StateRootTest::SetUp();
    unsetenv("WINLAYER_USER");
    // Every user's first use of HKEY_CURRENT_USER makes the profile and mounts the hive.
    for (const char* user : {"alice", "bob"}) {
      // Writing under HKEY_CURRENT_USER as each user creates that user's profile and loads the
      // hive.
      setenv("WINLAYER_USER", user, 1);
      Put(HKEY_CURRENT_USER, u"Environment", u"Who", winlayer::FromUtf8(user));
    }
    unsetenv("WINLAYER_USER");
    // The current user, with no WINLAYER_USER set, gets a hive of its own as well.
    Put(HKEY_CURRENT_USER, u"Environment", u"Who", u"me");
    // alice logs off: her settings are only in her profile's hive file.
    ASSERT_EQ(RegUnLoadKeyW(HKEY_USERS, Sid("alice").c_str()), ERROR_SUCCESS);
    // A damaged profile entry, walked before the others.
    Put(HKEY_LOCAL_MACHINE,
        u"SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion\\ProfileList\\S-1-5-21-0", u"Other", u"no path");
  }
  void TearDown() override {
    unsetenv("WINLAYER_USER");
    StateRootTest::TearDown();
  }

  // The user's SID as text, the key name of a loaded hive below HKEY_USERS.
  static std::u16string Sid(const char* user) { return winlayer::UserSid(winlayer::FromUtf8(user)); }

  // Writes into alice's hive while she is logged off, as her next logon would find it.
  template <typename F>
  void AsAlice(F&& write) {
    // Acting as alice loads her hive again; after writing, the unload leaves the data only in her
    // hive file, as for a logged-off user. The unload is asserted because with her hive still
    // loaded the logged-off path would go untested.
    setenv("WINLAYER_USER", "alice", 1);
    write(HKEY_CURRENT_USER);
    unsetenv("WINLAYER_USER");
    ASSERT_EQ(RegUnLoadKeyW(HKEY_USERS, Sid("alice").c_str()), ERROR_SUCCESS);
  }
  template <typename F>
  bool AliceSees(F&& check) {
    setenv("WINLAYER_USER", "alice", 1);
    const bool seen = check(HKEY_CURRENT_USER);
    unsetenv("WINLAYER_USER");
    // Unloads again so the following steps find alice logged off.
    RegUnLoadKeyW(HKEY_USERS, Sid("alice").c_str());
    return seen;
  }

  // Each place where a hive is loaded: bob, the current user, the machine, .DEFAULT and the
  // LocalSystem and NetworkService accounts. alice is logged off and is checked through AliceSees
  // instead.
  std::vector<Place> MountedPlaces() {
    return {{"bob (logged on)", HKEY_USERS, Sid("bob") + u"\\"},
            {"current user", HKEY_CURRENT_USER, u""},
            {"machine", HKEY_LOCAL_MACHINE, u""},
            {".DEFAULT", HKEY_USERS, u".DEFAULT\\"},
            {"S-1-5-18", HKEY_USERS, u"S-1-5-18\\"},
            {"S-1-5-20", HKEY_USERS, u"S-1-5-20\\"}};
  }
};

void SeedPrinters(HKEY root, const std::u16string& prefix) {
  for (const char16_t* printer : {u"Gone", u"Kept"}) {
    // For each printer: its page settings, its cached per-user record under DevModePerUser, named
    // with the ,LocalOnly,DrvConvert suffix, and its ConvertUserDevModesCount entry.
    Put(root, prefix + kMaker + printer + u"\\Page Settings", u"Force Paper Name", u"A4");
    Put(root, prefix + u"Printers\\DevModePerUser", std::u16string(printer) + u",LocalOnly,DrvConvert", u"x");
    Put(root, prefix + u"Printers\\ConvertUserDevModesCount", printer, u"1");
  }
  Put(root, prefix + kMaker + u"PrinterIDs\\1", u"Printer name", u"Gone");
  // Id 7 names the printer in lower case and is expected removed, so the name match ignores case.
  Put(root, prefix + kMaker + u"PrinterIDs\\7", u"Printer name", u"gone");
  // Ids whose names are no numbers, or 0, belong to another printer and stay.
  Put(root, prefix + kMaker + u"PrinterIDs\\0", u"Printer name", u"Kept");
  Put(root, prefix + kMaker + u"PrinterIDs\\x", u"Printer name", u"Kept");
}

// What is left of both printers at one place: "gone" parts must be absent, "kept" present.
void ExpectRemoved(HKEY root, const std::u16string& prefix, const std::string& label) {
  SCOPED_TRACE(label);
  // The whole Gone tree goes, while Kept's settings, ids 0 and x, and Kept's cached values stay.
  EXPECT_FALSE(KeyExists(root, prefix + kMaker + u"Gone"));
  EXPECT_TRUE(KeyExists(root, prefix + kMaker + u"Kept\\Page Settings"));
  EXPECT_FALSE(KeyExists(root, prefix + kMaker + u"PrinterIDs\\1"));
  EXPECT_FALSE(KeyExists(root, prefix + kMaker + u"PrinterIDs\\7"));
  EXPECT_TRUE(KeyExists(root, prefix + kMaker + u"PrinterIDs\\0"));
  EXPECT_TRUE(KeyExists(root, prefix + kMaker + u"PrinterIDs\\x"));
  EXPECT_FALSE(ValueExists(root, prefix + u"Printers\\DevModePerUser", u"Gone,LocalOnly,DrvConvert"));
  EXPECT_TRUE(ValueExists(root, prefix + u"Printers\\DevModePerUser", u"Kept,LocalOnly,DrvConvert"));
  EXPECT_FALSE(ValueExists(root, prefix + u"Printers\\ConvertUserDevModesCount", u"Gone"));
  EXPECT_TRUE(ValueExists(root, prefix + u"Printers\\ConvertUserDevModesCount", u"Kept"));
}

TEST_F(RemovalTest, DeletingAPrinterRemovesItsDataForEveryUserAndKeepsAnothersPrinters) {
  // alice is seeded while logged off and the others while loaded, so the removal must reach both
  // kinds of hive.
  AsAlice([](HKEY hkcu) { SeedPrinters(hkcu, u""); });
  for (const auto& place : MountedPlaces()) SeedPrinters(place.root, place.prefix);

  // The name the spooler hands over may carry a suffix after a comma.
  std::u16string name = u"Gone,LocalOnly";
  // Ids 1 and 7 are expected gone, so the part after the comma is not matched.
  EXPECT_TRUE(DrvPrinterEvent(name.data(), PRINTER_EVENT_DELETE, 0, 0));

  for (const auto& place : MountedPlaces()) ExpectRemoved(place.root, place.prefix, place.label);
  EXPECT_TRUE(AliceSees([](HKEY hkcu) {
    ExpectRemoved(hkcu, u"", "alice (logged off)");
    return true;
  }));
  // The walk leaves no hive of its own behind.
  EXPECT_FALSE(KeyExists(HKEY_USERS, u"QUORVANE_TEMPORARY_PROFILE"));
}

TEST_F(RemovalTest, OtherEventsRemoveNothing) {
  SeedPrinters(HKEY_CURRENT_USER, u"");
  std::u16string name = u"Gone";
  // Each returns TRUE and removes nothing.
  for (int event : {PRINTER_EVENT_ADD_CONNECTION, PRINTER_EVENT_INITIALIZE, PRINTER_EVENT_CACHE_REFRESH})
    EXPECT_TRUE(DrvPrinterEvent(name.data(), event, 0, 0));
  EXPECT_TRUE(KeyExists(HKEY_CURRENT_USER, kMaker + u"Gone\\Page Settings"));
  EXPECT_TRUE(KeyExists(HKEY_CURRENT_USER, kMaker + u"PrinterIDs\\1"));
}

// Whatever the name turns out to be, the spooler thread gets its client's identity back.
TEST_F(RemovalTest, TheClientsIdentityIsTakenUpAgainForEveryName) {
  // A plain name, an empty name before a comma, a lone comma, and two backslashes with no server
  // after them.
  for (const char16_t* given : {u"Gone", u",x", u",", u"\\\\"}) {
    SCOPED_TRACE(winlayer::ToUtf8(given));
    // Gives the thread an impersonation token, as a spooler thread serving a client has.
    ASSERT_TRUE(ImpersonateSelf(SecurityImpersonation));
    std::u16string name = given;
    EXPECT_TRUE(DrvPrinterEvent(name.data(), PRINTER_EVENT_DELETE, 0, 0));
    HANDLE token = nullptr;
    // Succeeds only while the thread still holds a token, that is, while it still impersonates
    // after the call.
    EXPECT_TRUE(OpenThreadToken(GetCurrentThread(), TOKEN_QUERY, TRUE, &token));
    if (token) CloseHandle(token);
    RevertToSelf();
  }
}

// A connection \\server\printer at every place; bob also has another connection through the
// same server, so his server key must stay.
void SeedConnection(const std::vector<Place>& places, const std::u16string& bob, const std::u16string& server) {
  const std::u16string full = u"\\\\" + server + u"\\printer";
  for (const auto& place : places) {
    Put(place.root, place.prefix + kMaker + server + u"\\printer\\Page Settings", u"x", u"1");
    Put(place.root, place.prefix + kMaker + u"PrinterIDs\\3", u"Printer name", full);
    Put(place.root, place.prefix + u"Printers\\DevModePerUser", full + u",LocalOnly,DrvConvert", u"x");
  }
  // Only in bob's hive, so his server key keeps a subkey after the connection goes.
  Put(HKEY_USERS, bob + u"\\" + kMaker + server + u"\\other", u"Driver name", u"d");
}

void ExpectConnectionRemoved(const std::vector<Place>& places, const std::u16string& server) {
  const std::u16string full = u"\\\\" + server + u"\\printer";
  for (const auto& place : places) {
    SCOPED_TRACE(place.label);
    EXPECT_FALSE(KeyExists(place.root, place.prefix + kMaker + server + u"\\printer"));
    EXPECT_FALSE(KeyExists(place.root, place.prefix + kMaker + u"PrinterIDs\\3"));
    EXPECT_FALSE(ValueExists(place.root, place.prefix + u"Printers\\DevModePerUser", full + u",LocalOnly,DrvConvert"));
    // bob's server key stays for his other connection; at every other place the server key, empty
    // now, goes too.
    if (place.label.starts_with("bob"))
      EXPECT_TRUE(KeyExists(place.root, place.prefix + kMaker + server + u"\\other"));
    else
      EXPECT_FALSE(KeyExists(place.root, place.prefix + kMaker + server));
  }
}

TEST_F(RemovalTest, RemovingAConnectionRemovesTheServerKeyWhenItIsEmpty) {
  SeedConnection(MountedPlaces(), Sid("bob"), u"server");
  std::u16string name = u"\\\\server\\printer";
  EXPECT_TRUE(DrvPrinterEvent(name.data(), PRINTER_EVENT_DELETE_CONNECTION, 0, 0));
  ExpectConnectionRemoved(MountedPlaces(), u"server");
}

void SeedDriverPrinters(HKEY root, const std::u16string& prefix) {
  // Printers are matched by Driver name: Mine exactly and srv\conn in another case, while Theirs
  // and mixed\foreign name another driver.
  Put(root, prefix + kMaker + u"Mine", u"Driver name", u"Quorvane PDF Driver");
  Put(root, prefix + kMaker + u"Theirs", u"Driver name", u"Another Driver");
  Put(root, prefix + kMaker + u"srv\\conn", u"Driver name", u"quorvane pdf driver");
  Put(root, prefix + kMaker + u"mixed\\conn", u"Driver name", u"Quorvane PDF Driver");
  Put(root, prefix + kMaker + u"mixed\\foreign", u"Driver name", u"Another Driver");
}

bool ExpectDriverPrintersRemoved(HKEY root, const std::u16string& prefix) {
  EXPECT_FALSE(KeyExists(root, prefix + kMaker + u"Mine"));
  EXPECT_TRUE(KeyExists(root, prefix + kMaker + u"Theirs"));
  // srv goes whole once its only printer is removed, while mixed stays for foreign.
  EXPECT_FALSE(KeyExists(root, prefix + kMaker + u"srv"));
  EXPECT_FALSE(KeyExists(root, prefix + kMaker + u"mixed\\conn"));
  EXPECT_TRUE(KeyExists(root, prefix + kMaker + u"mixed\\foreign"));
  // Returns true so it can serve as AliceSees's check, whose result is expected true.
  return true;
}

TEST_F(RemovalTest, RemovingTheDriverRemovesEveryPrinterSetUpWithIt) {
  SeedDriverPrinters(HKEY_CURRENT_USER, u"");
  SeedDriverPrinters(HKEY_USERS, Sid("bob") + u"\\");
  AsAlice([&](HKEY hkcu) { SeedDriverPrinters(hkcu, u""); });

  std::u16string driver = u"Quorvane PDF Driver";
  // Level 3 driver information with only the version and name filled in.
  DRIVER_INFO_3W info{};
  info.cVersion = 3;
  info.pName = driver.data();
  EXPECT_TRUE(DrvDriverEvent(DRIVER_EVENT_DELETE, 3, reinterpret_cast<LPBYTE>(&info), 0));

  ExpectDriverPrintersRemoved(HKEY_CURRENT_USER, u"");
  ExpectDriverPrintersRemoved(HKEY_USERS, Sid("bob") + u"\\");
  EXPECT_TRUE(AliceSees([&](HKEY hkcu) { return ExpectDriverPrintersRemoved(hkcu, u""); }));
}

// The same removals as the print system starts them, with this module installed as the
// printers' UI module: deleting a printer, a connection to it, and the driver.
class SpoolerRemovalTest : public RemovalTest {
 protected:
  void SetUp() override {
    RemovalTest::SetUp();
    // Installs this module as the UI module of the printers made below, so the print system's own
    // calls reach it.
    ASSERT_TRUE(qvtest::PlaceUiModule());
    WCHAR computer[64] = {};
    DWORD size = 64;
    ASSERT_TRUE(GetComputerNameW(computer, &size));
    // The computer's name is the server part of a connection to a printer on this machine.
    computer_ = computer;
  }
  std::u16string computer_;
};

TEST_F(SpoolerRemovalTest, DeletePrinterRemovesItsDataForEveryUserAndKeepsAnothers) {
  HANDLE gone = qvtest::InstallTestPrinter(u"Gone");
  ASSERT_NE(gone, nullptr);
  HANDLE kept = qvtest::InstallTestPrinter(u"Kept");
  ASSERT_NE(kept, nullptr);
  AsAlice([](HKEY hkcu) { SeedPrinters(hkcu, u""); });
  for (const auto& place : MountedPlaces()) SeedPrinters(place.root, place.prefix);

  // The print system hands the deletion to the module, which must clear the same places as the
  // direct event call.
  ASSERT_TRUE(DeletePrinter(gone));
  ClosePrinter(gone);
  for (const auto& place : MountedPlaces()) ExpectRemoved(place.root, place.prefix, place.label);
  EXPECT_TRUE(AliceSees([](HKEY hkcu) {
    ExpectRemoved(hkcu, u"", "alice (logged off)");
    return true;
  }));
  EXPECT_FALSE(KeyExists(HKEY_USERS, u"QUORVANE_TEMPORARY_PROFILE"));
  ClosePrinter(kept);
}

TEST_F(SpoolerRemovalTest, DeletePrinterConnectionRemovesTheConnectionsDataForEveryUser) {
  HANDLE printer = qvtest::InstallTestPrinter(u"printer");
  ASSERT_NE(printer, nullptr);
  std::u16string name = u"\\\\" + computer_ + u"\\printer";
  ASSERT_TRUE(AddPrinterConnectionW(name.data()));
  SeedConnection(MountedPlaces(), Sid("bob"), computer_);
  AsAlice([&](HKEY hkcu) {
    Put(hkcu, kMaker + computer_ + u"\\printer\\Page Settings", u"x", u"1");
    Put(hkcu, kMaker + u"PrinterIDs\\3", u"Printer name", name);
  });
  // The local printer named printer has its settings directly below the prefix, not under the
  // computer's key, and they must stay.
  Put(HKEY_CURRENT_USER, kMaker + u"printer\\Page Settings", u"x", u"1");

  ASSERT_TRUE(DeletePrinterConnectionW(name.data()));
  ExpectConnectionRemoved(MountedPlaces(), computer_);
  EXPECT_TRUE(AliceSees([&](HKEY hkcu) {
    EXPECT_FALSE(KeyExists(hkcu, kMaker + computer_));
    EXPECT_FALSE(KeyExists(hkcu, kMaker + u"PrinterIDs\\3"));
    return true;
  }));
  // The printer itself keeps its own settings.
  EXPECT_TRUE(KeyExists(HKEY_CURRENT_USER, kMaker + u"printer\\Page Settings"));
  ClosePrinter(printer);
}

TEST_F(SpoolerRemovalTest, DeletePrinterDriverExRemovesEveryPrinterSetUpWithIt) {
  HANDLE printer = qvtest::InstallTestPrinter(u"Only");
  ASSERT_NE(printer, nullptr);
  ASSERT_TRUE(DeletePrinter(printer));  // a driver in use cannot go
  ClosePrinter(printer);
  SeedDriverPrinters(HKEY_CURRENT_USER, u"");
  SeedDriverPrinters(HKEY_USERS, Sid("bob") + u"\\");
  AsAlice([&](HKEY hkcu) { SeedDriverPrinters(hkcu, u""); });

  std::u16string driver = u"Quorvane PDF Driver";
  // With flags 0 only the driver itself is deleted, yet its printers' settings are expected gone
  // at every place.
  ASSERT_TRUE(DeletePrinterDriverExW(nullptr, nullptr, driver.data(), 0, 0));
  ExpectDriverPrintersRemoved(HKEY_CURRENT_USER, u"");
  ExpectDriverPrintersRemoved(HKEY_USERS, Sid("bob") + u"\\");
  EXPECT_TRUE(AliceSees([&](HKEY hkcu) { return ExpectDriverPrintersRemoved(hkcu, u""); }));
}

}  // namespace
