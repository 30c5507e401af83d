// The FTP connection test: the sending program run on a temporary key against real servers on
// the loopback, with the result, the reply code and the key's removal on every path.
#include <gtest/gtest.h>

#include <sys/socket.h>
#include <netinet/in.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include <settings/devmode.h>
#include <settings/settings.h>
#include <win/layer.h>
#include <win/windows.h>
#include <winlayer/state_root_test.h>

#include "loopback_server.h"
#include "sheet/ftp_connections.h"

namespace {

constexpr const char16_t* kPrinter = u"Ftp Test PDF";
constexpr const char* kUser = "qvuser";
constexpr const char* kPassword = "S3cret-pw";
const std::u16string kTestFolder = u"SOFTWARE\\Quorvane Software LLC\\Ftp Test PDF\\QXFTP_TMP";

int ClosedPort() {
  const int s = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t size = sizeof address;
  bind(s, reinterpret_cast<sockaddr*>(&address), size);
  getsockname(s, reinterpret_cast<sockaddr*>(&address), &size);
  close(s);
  return ntohs(address.sin_port);
}

class FtpTestConnection : public winlayer::testing::StateRootTest {
 protected:
  void SetUp() override {
    StateRootTest::SetUp();
    devmode_ = std::make_unique<QuorvaneDEVMODE>();
    const std::u16string name = kPrinter;
    std::copy(name.begin(), name.end(), devmode_->dmPublic.dmDeviceName);
    served_ = Root() + "/served";
    std::filesystem::create_directories(served_ + "/upload");
    const std::u16string program = winlayer::FromUtf8(winlayer::testing::ProgramFolder() + "/QxUploadToFTP");
    ASSERT_TRUE(REG_SetPostPrintFtpSendingProgram(devmode_.get(), program.c_str()));
    connection_ = {};
    lstrcpynW(connection_.connectionName, u"Loopback", 129);
    lstrcpynW(connection_.serverAddress, u"127.0.0.1", 129);
    lstrcpynW(connection_.loginName, winlayer::FromUtf8(kUser).c_str(), 129);
    lstrcpynW(connection_.password, winlayer::FromUtf8(kPassword).c_str(), 65);
    lstrcpynW(connection_.remoteDirectory, u"/upload", 261);
    connection_.isPassive = TRUE;
    connection_.uploadDocument = TRUE;
  }

  // The test keys under the printer's QXFTP_TMP.
  int TestKeys() {
    HKEY folder = nullptr;
    if (RegOpenKeyExW(HKEY_CURRENT_USER, kTestFolder.c_str(), 0, KEY_ENUMERATE_SUB_KEYS, &folder) != ERROR_SUCCESS)
      return 0;
    int count = 0;
    for (DWORD i = 0;; ++i) {
      WCHAR name[256] = {};
      DWORD chars = 256;
      if (RegEnumKeyExW(folder, i, name, &chars, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS) break;
      ++count;
    }
    RegCloseKey(folder);
    return count;
  }

  std::unique_ptr<QuorvaneDEVMODE> devmode_;
  FtpConnection connection_;
  std::string served_;
};

TEST_F(FtpTestConnection, ResultsAndReplyCodesFromRealServers) {
  loopback::Server ftp({"ftp", served_, kUser, kPassword});
  ASSERT_NE(ftp.port(), 0);
  loopback::Server refusing({"ftp421"});
  ASSERT_NE(refusing.port(), 0);
  // A key an earlier, broken test left behind: it goes first.
  HKEY stale = nullptr;
  ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, (kTestFolder + u"\\Test12").c_str(), 0, nullptr, 0, KEY_SET_VALUE,
                            nullptr, &stale, nullptr),
            ERROR_SUCCESS);
  RegCloseKey(stale);

  struct Case {
    const char* what;
    int port;
    const char16_t* password;
    int result;
    int reply;
    bool message;
  } cases[] = {
      {"good login", ftp.port(), u"S3cret-pw", 0, 0, false},
      {"wrong password", ftp.port(), u"wrong-pw", kFtpTestServerRefused, 530, false},
      {"server answers 421", refusing.port(), u"S3cret-pw", kFtpTestServerRefused, 421, false},
      {"nobody listens", ClosedPort(), u"S3cret-pw", 2, 0, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    connection_.port = c.port;
    lstrcpynW(connection_.password, c.password, 65);
    int reply = -7;
    WCHAR message[1024];
    std::fill(std::begin(message), std::end(message), u'x');
    EXPECT_EQ(TestConnection(&connection_, devmode_.get(), &reply, message, sizeof(message)), c.result);
    EXPECT_EQ(reply, c.reply);
    EXPECT_EQ(message[0] != u'\0', c.message) << winlayer::ToUtf8(message);
    EXPECT_EQ(TestKeys(), 0);
  }
}

TEST_F(FtpTestConnection, AServerThatNeverAnswersIsGivenUpAfterAMinute) {
  // A minute of the layer's time passes in a fraction of a second here.
  setenv(winlayer::kTimeScaleVariable, "200", 1);
  loopback::Server silent({"silent"});
  ASSERT_NE(silent.port(), 0);
  connection_.port = silent.port();
  int reply = -7;
  WCHAR message[64] = {};
  const ULONGLONG start = GetTickCount64();
  EXPECT_EQ(TestConnection(&connection_, devmode_.get(), &reply, message, sizeof(message)), kFtpTestTimedOut);
  EXPECT_GE(GetTickCount64() - start, kFtpTestTimeoutMs);
  EXPECT_EQ(reply, 0);
  EXPECT_EQ(TestKeys(), 0);
}

TEST_F(FtpTestConnection, ProgramAndKeyFailures) {
  int reply = -7;
  WCHAR message[64] = {u'x'};
  // No program: nothing is written.
  ASSERT_TRUE(REG_SetPostPrintFtpSendingProgram(devmode_.get(), u""));
  EXPECT_EQ(TestConnection(&connection_, devmode_.get(), &reply, message, sizeof(message)), kFtpTestNoProgram);
  EXPECT_EQ(message[0], u'\0');
  EXPECT_EQ(TestKeys(), 0);
  // A program that cannot start: the key is gone all the same.
  ASSERT_TRUE(REG_SetPostPrintFtpSendingProgram(devmode_.get(), u"C:\\kn\\missing\\QxUploadToFTP.exe"));
  EXPECT_EQ(TestConnection(&connection_, devmode_.get(), &reply, message, sizeof(message)), kFtpTestNotStarted);
  EXPECT_EQ(TestKeys(), 0);
}

TEST(FtpRemoteDirectory, RefusesTheCharactersAPathCannotHold) {
  EXPECT_FALSE(IsValidRemoteDirectory(nullptr));
  EXPECT_TRUE(IsValidRemoteDirectory(u""));
  EXPECT_TRUE(IsValidRemoteDirectory(u"/in box/2024"));
  for (const char16_t* bad : {u"/a<b", u"/a>b", u"/a?b", u"/a*b", u"/a\"b", u"C:/x", u"/a|b"})
    EXPECT_FALSE(IsValidRemoteDirectory(bad)) << winlayer::ToUtf8(bad);
}

}  // namespace
