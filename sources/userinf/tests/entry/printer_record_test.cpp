// The printer's own record: a freshly installed printer gets its default record from this
// module in the spooler's own account, so every user's first load takes the same printer id;
// and each user keeps their own settings after the printer is renamed and after an
// administrator stores a new default record. Each user runs in a fresh process of their own.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <settings/lifecycle.h>
#include <settings/settings.h>
#include <win/layer.h>
#include <win/windows.h>
#include <winlayer/state_root_test.h>

#include "../installed_printer.h"

namespace {

struct Seen {
  unsigned id = 0;
  std::string pages;
};

class PrinterRecordTest : public winlayer::testing::StateRootTest {
 protected:
  void SetUp() override {
    StateRootTest::SetUp();
    unsetenv("WINLAYER_USER");
    ASSERT_TRUE(qvtest::PlaceUiModule());
    printer_ = qvtest::InstallTestPrinter(u"Shared PDF");
    ASSERT_NE(printer_, nullptr);
  }
  void TearDown() override {
    if (printer_) ClosePrinter(printer_);
    unsetenv("WINLAYER_USER");
    StateRootTest::TearDown();
  }

  // Runs the user's program as `user` on the printer; with `pages`, the user stores them.
  Seen RunAs(const char* user, const std::string& printer, const std::string& pages = {}) {
    const std::string result = Root() + "/result.txt";
    std::remove(result.c_str());
    setenv("QV_HOST_RESULT", result.c_str(), 1);
    setenv("WINLAYER_USER", user, 1);
    std::string command = "\"" + winlayer::testing::ProgramFolder() + "/record_host\" \"" + printer + "\"";
    if (!pages.empty()) command += " \"" + pages + "\"";
    std::u16string line = winlayer::FromUtf8(command);
    STARTUPINFOW si{};
    si.cb = sizeof si;
    PROCESS_INFORMATION pi{};
    const BOOL started = CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi);
    unsetenv("WINLAYER_USER");
    unsetenv("QV_HOST_RESULT");
    EXPECT_TRUE(started);
    if (!started) return {};
    EXPECT_EQ(WaitForSingleObject(pi.hProcess, 60000), WAIT_OBJECT_0);
    DWORD code = 99;
    GetExitCodeProcess(pi.hProcess, &code);
    CloseHandle(pi.hProcess);
    CloseHandle(pi.hThread);
    EXPECT_EQ(code, 0u) << user;
    Seen seen;
    std::ifstream in(result);
    std::string line1, line2;
    std::getline(in, line1);
    std::getline(in, line2);
    if (line1.rfind("id=", 0) == 0) seen.id = static_cast<unsigned>(std::strtoul(line1.c_str() + 3, nullptr, 10));
    if (line2.rfind("pages=", 0) == 0) seen.pages = line2.substr(6);
    return seen;
  }

  HANDLE printer_ = nullptr;
};

TEST_F(PrinterRecordTest, EveryUserTakesTheSameIdAndKeepsTheirSettingsThroughRenameAndNewDefaults) {
  // The installed printer holds this module's own record, with its printer id.
  auto stored = std::make_unique<QuorvaneDEVMODE>();
  DWORD needed = 0;
  GetPrinterW(printer_, 8, nullptr, 0, &needed);
  std::vector<BYTE> eight(needed);
  ASSERT_TRUE(GetPrinterW(printer_, 8, eight.data(), needed, &needed));
  const auto* info = reinterpret_cast<const PRINTER_INFO_8W*>(eight.data());
  ASSERT_NE(info->pDevMode, nullptr);
  ASSERT_EQ(DWORD{info->pDevMode->dmSize} + info->pDevMode->dmDriverExtra, sizeof(QuorvaneDEVMODE));
  std::memcpy(stored.get(), info->pDevMode, sizeof(QuorvaneDEVMODE));
  const unsigned installed = stored->dwPrinterID;
  ASSERT_NE(installed, 0u);

  // Two users, each in a fresh process, each on first use: the same id, their own pages.
  const Seen alice = RunAs("alice", "Shared PDF", "1-2");
  const Seen bob = RunAs("bob", "Shared PDF", "3");
  EXPECT_EQ(alice.id, installed);
  EXPECT_EQ(bob.id, installed);
  EXPECT_EQ(alice.pages, "1-2");
  EXPECT_EQ(bob.pages, "3");

  // The administrator renames the printer: each user finds their own settings under the new name.
  auto level2 = [&] {
    DWORD n = 0;
    GetPrinterW(printer_, 2, nullptr, 0, &n);
    std::vector<BYTE> data(n);
    EXPECT_TRUE(GetPrinterW(printer_, 2, data.data(), n, &n));
    return data;
  };
  auto two = level2();
  auto* p2 = reinterpret_cast<PRINTER_INFO_2W*>(two.data());
  std::u16string renamed = u"Renamed PDF";
  p2->pPrinterName = renamed.data();
  p2->pDevMode = nullptr;  // only the name changes
  ASSERT_TRUE(SetPrinterW(printer_, 2, two.data(), 0)) << GetLastError();
  for (const auto& [user, pages] : {std::pair{"alice", "1-2"}, std::pair{"bob", "3"}}) {
    const Seen seen = RunAs(user, "Renamed PDF");
    EXPECT_EQ(seen.id, installed) << user;
    EXPECT_EQ(seen.pages, pages) << user;
  }

  // The administrator stores a new default record (landscape) for the printer, made from the
  // printer's record as it reads now.
  needed = 0;
  GetPrinterW(printer_, 8, nullptr, 0, &needed);
  eight.assign(needed, 0);
  ASSERT_TRUE(GetPrinterW(printer_, 8, eight.data(), needed, &needed));
  info = reinterpret_cast<const PRINTER_INFO_8W*>(eight.data());
  ASSERT_NE(info->pDevMode, nullptr);
  std::memcpy(stored.get(), info->pDevMode, sizeof(QuorvaneDEVMODE));
  EXPECT_EQ(std::u16string(stored->dmPublic.dmDeviceName), u"Renamed PDF");
  stored->dmPublic.dmOrientation = DMORIENT_LANDSCAPE;
  two = level2();
  p2 = reinterpret_cast<PRINTER_INFO_2W*>(two.data());
  p2->pDevMode = reinterpret_cast<DEVMODEW*>(stored.get());
  ASSERT_TRUE(SetPrinterW(printer_, 2, two.data(), 0)) << GetLastError();
  PRINTER_INFO_8W global{reinterpret_cast<DEVMODEW*>(stored.get())};
  ASSERT_TRUE(SetPrinterW(printer_, 8, reinterpret_cast<LPBYTE>(&global), 0)) << GetLastError();
  for (const auto& [user, pages] : {std::pair{"alice", "1-2"}, std::pair{"bob", "3"}}) {
    const Seen seen = RunAs(user, "Renamed PDF");
    EXPECT_EQ(seen.id, installed) << user;
    EXPECT_EQ(seen.pages, pages) << user;
  }
  // A third user arriving now starts from the administrator's record with the same id.
  const Seen carol = RunAs("carol", "Renamed PDF");
  EXPECT_EQ(carol.id, installed);
  EXPECT_EQ(carol.pages, "");
}

}  // namespace
