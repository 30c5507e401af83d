// The e-mail sender and the FTP sending program against real servers on the loopback.
#include <gtest/gtest.h>

#include <sys/socket.h>
#include <netinet/in.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <regex>
#include <string>
#include <thread>

#include <settings/passwords.h>
#include <win/layer.h>
#include <win/windows.h>
#include <winlayer/state_root_test.h>

#include "loopback_server.h"

namespace {

constexpr DWORD kPatience = 60000;
constexpr const char* kUser = "qvuser";
constexpr const char* kPassword = "S3cret-pw";

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// A port on which nothing listens: bound, then closed again.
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

std::u16string Wide(const std::string& text) { return winlayer::FromUtf8(text); }

class SendersTest : public winlayer::testing::StateRootTest {
 protected:
  void SetUp() override {
    StateRootTest::SetUp();
    served_ = Root() + "/served";
    std::filesystem::create_directories(served_);
    record_ = Root() + "/ui.record";
    script_ = Root() + "/ui.script";
    std::ofstream(script_) << "answer IDOK\n";
  }

  // Runs a sender with the arguments; gives its exit code. Its message boxes go to record_.
  DWORD Run(const char* program, const std::u16string& arguments) {
    std::u16string line = u"\"" + Wide(winlayer::testing::ProgramFolder() + "/" + program) + u"\" " + arguments;
    setenv("WINLAYER_UI_SCRIPT", script_.c_str(), 1);
    setenv("WINLAYER_UI_RECORD", record_.c_str(), 1);
    STARTUPINFOW si{};
    si.cb = sizeof si;
    PROCESS_INFORMATION pi{};
    const BOOL started = CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi);
    unsetenv("WINLAYER_UI_RECORD");
    unsetenv("WINLAYER_UI_SCRIPT");
    if (!started) {
      ADD_FAILURE() << "CreateProcessW failed: " << GetLastError();
      return 0xdeadbeef;
    }
    EXPECT_EQ(WaitForSingleObject(pi.hProcess, kPatience), WAIT_OBJECT_0);
    DWORD code = 0xdeadbeef;
    EXPECT_TRUE(GetExitCodeProcess(pi.hProcess, &code));
    CloseHandle(pi.hThread);
    CloseHandle(pi.hProcess);
    return code;
  }

  void SetText(const std::u16string& key, LPCWSTR name, const std::u16string& value) {
    HKEY k = nullptr;
    ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, key.c_str(), 0, nullptr, 0, KEY_SET_VALUE, nullptr, &k, nullptr),
              ERROR_SUCCESS);
    RegSetValueExW(k, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                   static_cast<DWORD>((value.size() + 1) * sizeof(WCHAR)));
    RegCloseKey(k);
  }
  std::u16string GetText(const std::u16string& key, LPCWSTR name) {
    WCHAR buffer[2048] = {};
    DWORD bytes = sizeof(buffer) - sizeof(WCHAR);
    HKEY k = nullptr;
    if (RegOpenKeyExW(HKEY_CURRENT_USER, key.c_str(), 0, KEY_QUERY_VALUE, &k) != ERROR_SUCCESS) return u"<none>";
    const LSTATUS status = RegQueryValueExW(k, name, nullptr, nullptr, reinterpret_cast<BYTE*>(buffer), &bytes);
    RegCloseKey(k);
    return status == ERROR_SUCCESS ? std::u16string(buffer) : u"<none>";
  }
  bool KeyExists(const std::u16string& key) {
    HKEY k = nullptr;
    if (RegOpenKeyExW(HKEY_CURRENT_USER, key.c_str(), 0, KEY_QUERY_VALUE, &k) != ERROR_SUCCESS) return false;
    RegCloseKey(k);
    return true;
  }

  // An FTP hand-over key as the connection test writes it.
  std::u16string FtpKey(int port, const std::string& password, bool test) {
    const std::u16string key = u"SOFTWARE\\Quorvane Software LLC\\Kn Printer\\QXFTP_TMP\\Test77";
    WCHAR encoded[256] = {};
    EXPECT_TRUE(EncodeStoredPassword(Wide(password).c_str(), encoded, 256));
    SetText(key, u"Printer Name", u"Kn Printer");
    SetText(key, u"Server Address", u"127.0.0.1");
    SetText(key, u"Security Mode", u"0");
    SetText(key, u"Port", Wide(std::to_string(port)));
    SetText(key, u"Login Name", Wide(kUser));
    SetText(key, u"Password", encoded);
    SetText(key, u"Remote Directory", u"/in box/2024");
    SetText(key, u"Is Passive", u"1");
    SetText(key, u"Logging", u"1");
    SetText(key, u"Logfile", Wide(Root() + "/ftp.log"));
    SetText(key, u"Test Connection", test ? u"1" : u"0");
    SetText(key, u"Error Message", u"");
    return key;
  }

  std::string served_;
  std::string record_;
  std::string script_;
};

TEST_F(SendersTest, FtpTestGivesThePartsCodes) {
  loopback::Server ftp({"ftp", served_, kUser, kPassword});
  ASSERT_NE(ftp.port(), 0);
  std::filesystem::create_directories(served_ + "/in box/2024");
  loopback::Server refusing({"ftp421"});
  ASSERT_NE(refusing.port(), 0);
  const int nobody = ClosedPort();

  struct Case {
    const char* what;
    int port;
    const char* password;
    DWORD code;
    bool message;
  } cases[] = {
      {"good login", ftp.port(), kPassword, 0, false},
      {"wrong password", ftp.port(), "wrong-pw", (530u << 16) | 9, false},
      {"server answers 421", refusing.port(), kPassword, (421u << 16) | 9, false},
      {"nobody listens", nobody, kPassword, 2, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::u16string key = FtpKey(c.port, c.password, true);
    EXPECT_EQ(Run("QxUploadToFTP", u"\"" + key + u"\""), c.code);
    // Only a failure without a reply code explains itself in the key; the test's key stays for
    // the dialog that reads it.
    const std::u16string message = GetText(key, u"Error Message");
    EXPECT_EQ(!message.empty() && message != u"<none>", c.message) << winlayer::ToUtf8(message);
    EXPECT_TRUE(KeyExists(key));
    RegDeleteTreeW(HKEY_CURRENT_USER, key.c_str());
  }
  const std::string log = ReadFile(Root() + "/ftp.log");
  EXPECT_NE(log.find("Connection test passed"), std::string::npos) << log;
  EXPECT_EQ(log.find(kPassword), std::string::npos);
  EXPECT_EQ(log.find("wrong-pw"), std::string::npos);
}

TEST_F(SendersTest, FtpUploadSendsTheFileWholeAndRemovesTheJobKey) {
  loopback::Server ftp({"ftp", served_, kUser, kPassword});
  ASSERT_NE(ftp.port(), 0);
  std::string content;
  for (int i = 0; i < 70000; ++i) content += static_cast<char>((i * 7919) & 0xFF);  // every byte value, CR and LF too
  const std::string file = Root() + "/job output.pdf";
  std::ofstream(file, std::ios::binary) << content;
  const std::u16string key = FtpKey(ftp.port(), kPassword, false);
  EXPECT_EQ(Run("QxUploadToFTP", u"\"" + key + u"\" \"" + Wide(file) + u"\""), 0u);
  EXPECT_EQ(ReadFile(served_ + "/in box/2024/job output.pdf"), content);
  EXPECT_FALSE(KeyExists(key));
}

TEST_F(SendersTest, FtpUploadDoesWhatTheConnectionSaysWithAFileOfTheSameName) {
  loopback::Server ftp({"ftp", served_, kUser, kPassword});
  ASSERT_NE(ftp.port(), 0);
  const std::string file = Root() + "/report.pdf";
  const std::string folder = served_ + "/in box/2024";
  const struct {
    const char16_t* action;
    std::string left;  // what the server's report.pdf holds afterwards
    std::string kept;  // the file beside it ("report (2).pdf"), empty for none
    const char* logged;
  } cases[] = {
      {u"0", "new", "", "Uploaded"},
      {u"1", "oldnew", "", "Uploaded"},
      {u"3", "old", "new", "uploaded as report (2).pdf"},
      {u"5", "old", "", "Skipped: the server holds report.pdf already"},
  };
  for (const auto& c : cases) {
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder);
    std::ofstream(folder + "/report.pdf", std::ios::binary) << "old";
    std::ofstream(file, std::ios::binary) << "new";
    std::filesystem::remove(Root() + "/ftp.log");
    const std::u16string key = FtpKey(ftp.port(), kPassword, false);
    SetText(key, u"Action on Existing Files", c.action);
    EXPECT_EQ(Run("QxUploadToFTP", u"\"" + key + u"\" \"" + Wide(file) + u"\""), 0u) << winlayer::ToUtf8(c.action);
    EXPECT_EQ(ReadFile(folder + "/report.pdf"), c.left) << winlayer::ToUtf8(c.action);
    EXPECT_EQ(std::filesystem::exists(folder + "/report (2).pdf"), !c.kept.empty()) << winlayer::ToUtf8(c.action);
    if (!c.kept.empty()) {
      EXPECT_EQ(ReadFile(folder + "/report (2).pdf"), c.kept);
    }
    const std::string log = ReadFile(Root() + "/ftp.log");
    EXPECT_NE(log.find(c.logged), std::string::npos) << log;
  }
  // A file not on the server yet, into a folder not made yet, is uploaded whatever the action.
  std::filesystem::remove_all(served_ + "/in box");
  const std::u16string key = FtpKey(ftp.port(), kPassword, false);
  SetText(key, u"Action on Existing Files", u"5");
  EXPECT_EQ(Run("QxUploadToFTP", u"\"" + key + u"\" \"" + Wide(file) + u"\""), 0u);
  EXPECT_EQ(ReadFile(folder + "/report.pdf"), "new");

  // A server that cannot be asked is no server holding the file: the upload fails, with the
  // server's refusal code when it gave one, and is never reported as skipped.
  const int nobody = ClosedPort();
  const struct {
    const char16_t* action;
    int port;
    const char* password;
    DWORD code;
  } unanswered[] = {
      {u"5", nobody, kPassword, 2},
      {u"3", nobody, kPassword, 2},
      {u"5", ftp.port(), "wrong-pw", (530u << 16) | 9},
  };
  for (const auto& c : unanswered) {
    SCOPED_TRACE(winlayer::ToUtf8(c.action) + " on port " + std::to_string(c.port));
    std::filesystem::remove(Root() + "/ftp.log");
    const std::u16string failing = FtpKey(c.port, c.password, false);
    SetText(failing, u"Action on Existing Files", c.action);
    EXPECT_EQ(Run("QxUploadToFTP", u"\"" + failing + u"\" \"" + Wide(file) + u"\""), c.code);
    const std::string log = ReadFile(Root() + "/ftp.log");
    EXPECT_EQ(log.find("Skipped"), std::string::npos) << log;
    EXPECT_NE(log.find("Upload failed"), std::string::npos) << log;
    RegDeleteTreeW(HKEY_CURRENT_USER, failing.c_str());
  }
}

TEST_F(SendersTest, FtpUploadGoesThroughTheConnectionsProxy) {
  loopback::Server ftp({"ftp", served_, kUser, kPassword});
  ASSERT_NE(ftp.port(), 0);
  const std::string file = Root() + "/report.pdf";
  std::ofstream(file, std::ios::binary) << "through the proxy";
  // A SOCKS5 proxy where none listens: the upload goes there, not to the server, and fails.
  const std::u16string key = FtpKey(ftp.port(), kPassword, false);
  SetText(key, u"Proxy Type", u"3");
  SetText(key, u"Proxy Server Address", u"127.0.0.1");
  SetText(key, u"Proxy Port", Wide(std::to_string(ClosedPort())));
  SetText(key, u"Show Error", u"0");
  EXPECT_EQ(Run("QxUploadToFTP", u"\"" + key + u"\" \"" + Wide(file) + u"\""), 2u);
  EXPECT_FALSE(std::filesystem::exists(served_ + "/in box/2024/report.pdf"));
  const std::string log = ReadFile(Root() + "/ftp.log");
  EXPECT_NE(log.find("Upload failed"), std::string::npos) << log;
}

// SFTP talks only to a server whose host key the known-hosts file lists for it: the user's own
// file in the profile, or the one the connection names. A refused server is offered no password
// and gets no file, and the refusal is reported as the failure it is, also where the upload
// first asks whether the file is there.
TEST_F(SendersTest, SftpUploadGoesOnlyToAServerWhoseHostKeyIsKnown) {
  const std::string state = Root() + "/sftp";
  std::filesystem::create_directories(state);
  loopback::Server sftp({"sftp", served_, kUser, kPassword, state});
  ASSERT_NE(sftp.port(), 0);
  WCHAR profile[MAX_PATH] = {};
  ASSERT_EQ(SHGetFolderPathW(nullptr, CSIDL_PROFILE, nullptr, SHGFP_TYPE_CURRENT, profile), S_OK);
  const std::string userFile = winlayer::HostPath(std::u16string(profile) + u"\\.ssh\\known_hosts");
  const std::string namedFile = Root() + "/trusted hosts";
  const std::string host = "[127.0.0.1]:" + std::to_string(sftp.port()) + " ";
  std::string serverKey = ReadFile(state + "/host_key.pub");
  ASSERT_FALSE(serverKey.empty());
  serverKey.pop_back();  // its line end
  // The same server under another key: what a known host looks like when someone poses as it.
  const std::string otherKey = "ssh-ed25519 AAAAC3NzaC1lZDI1NTE5AAAAIBMeuGGm/RuHHD3Ye1lyfmiZz2VwMWzjNvmH0Xs6cZ7N";
  const std::string folder = served_ + "/in box/2024";
  const std::string file = Root() + "/report.pdf";
  std::ofstream(file, std::ios::binary) << "over ssh";

  const struct {
    const char* what;
    std::string userLines;   // the user's known-hosts file; none when empty
    std::string namedLines;  // the file the connection names; not named when empty
    const char16_t* action;
    bool test;
    DWORD code;
    const char* logged;
  } cases[] = {
      {"no known-hosts file", "", "", u"0", false, 2, "is not in the known-hosts file"},
      {"another key for the server, asked first whether the file is there", host + otherKey, "", u"5", false, 2,
       "differs from the one the known-hosts file"},
      {"connection test to an unknown server", "", "", u"0", true, 2, "is not in the known-hosts file"},
      {"the server's key in the user's file", host + serverKey, "", u"0", false, 0, "Uploaded"},
      {"the server's key in the named file, another in the user's", host + otherKey, host + serverKey, u"3", false,
       0, "Uploaded"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::filesystem::remove_all(served_ + "/in box");
    std::filesystem::remove(Root() + "/ftp.log");
    std::filesystem::remove(state + "/logins");
    std::filesystem::remove(userFile);
    if (!c.userLines.empty()) {
      std::filesystem::create_directories(std::filesystem::path(userFile).parent_path());
      std::ofstream(userFile) << c.userLines << "\n";
    }
    std::ofstream(namedFile) << c.namedLines << "\n";
    const std::u16string key = FtpKey(sftp.port(), kPassword, c.test);
    SetText(key, u"Security Mode", u"3");
    SetText(key, u"Action on Existing Files", c.action);
    if (!c.namedLines.empty()) SetText(key, u"Known Hosts File", Wide(namedFile));
    const std::u16string arguments = u"\"" + key + u"\"" + (c.test ? u"" : u" \"" + Wide(file) + u"\"");
    EXPECT_EQ(Run("QxUploadToFTP", arguments), c.code);
    EXPECT_EQ(ReadFile(folder + "/report.pdf"), c.code == 0 ? "over ssh" : "");
    EXPECT_EQ(ReadFile(state + "/logins"), c.code == 0 ? std::string(kUser) + "\n" : "");
    const std::string log = ReadFile(Root() + "/ftp.log");
    EXPECT_NE(log.find(c.logged), std::string::npos) << log;
    if (c.test) {
      EXPECT_NE(winlayer::ToUtf8(GetText(key, u"Error Message")).find(c.logged), std::string::npos);
      RegDeleteTreeW(HKEY_CURRENT_USER, key.c_str());
    }
  }
  // Nothing was added to either file: a server is trusted only by the user's own hand.
  EXPECT_EQ(ReadFile(userFile), host + otherKey + "\n");
  EXPECT_EQ(ReadFile(namedFile), host + serverKey + "\n");
}

// The text between the attachment's headers and the next boundary, base64 decoded.
std::string Attachment(const std::string& mail) {
  const std::size_t part = mail.find("filename=");
  if (part == std::string::npos) return "<no attachment>";
  const std::size_t start = mail.find("\r\n\r\n", part);
  const std::size_t end = mail.find("\r\n--", start);
  static const std::string digits = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  unsigned bits = 0;
  int count = 0;
  for (std::size_t i = start + 4; i < end; ++i) {
    const std::size_t v = digits.find(mail[i]);
    if (v == std::string::npos) continue;  // line breaks and padding
    bits = (bits << 6) | static_cast<unsigned>(v);
    count += 6;
    if (count >= 8) {
      count -= 8;
      out += static_cast<char>((bits >> count) & 0xFF);
    }
  }
  return out;
}

// The headers of a mail: up to its first empty line.
std::string Headers(const std::string& mail) { return mail.substr(0, mail.find("\r\n\r\n")); }

// Every message carries its date and an id of its own at the sender's domain.
void ExpectDateAndMessageId(const std::string& mail, const std::string& domain) {
  const std::string headers = Headers(mail);
  EXPECT_TRUE(std::regex_search(headers, std::regex("(^|\r\n)Date: (Mon|Tue|Wed|Thu|Fri|Sat|Sun), [0-9]{2} "
                                                    "(Jan|Feb|Mar|Apr|May|Jun|Jul|Aug|Sep|Oct|Nov|Dec) [0-9]{4} "
                                                    "[0-9]{2}:[0-9]{2}:[0-9]{2} \\+0000(\r\n|$)")))
      << headers;
  EXPECT_TRUE(std::regex_search(headers, std::regex("(^|\r\n)Message-ID: <[0-9a-f.]+@" + domain + ">(\r\n|$)")))
      << headers;
}

std::string MessageId(const std::string& mail) {
  std::smatch id;
  const std::string headers = Headers(mail);
  return std::regex_search(headers, id, std::regex("Message-ID: (<[^>]*>)")) ? id[1].str() : std::string();
}

TEST_F(SendersTest, EmailTestMessageReachesTheServerAndSetsTheFinishEvent) {
  loopback::Server smtp({"smtp", served_, kUser, kPassword});
  ASSERT_NE(smtp.port(), 0);
  const std::u16string port = Wide(std::to_string(smtp.port()));
  HANDLE finished = CreateEventW(nullptr, FALSE, FALSE, u"Global\\FleetdeskEmailSenderFinish");
  ASSERT_NE(finished, nullptr);

  EXPECT_EQ(Run("QxSendEmail", u"\"127.0.0.1\" \"" + port + u"\" \"qvuser\" \"S3cret-pw\" \"No\" \"me@example.test\""), 0u);
  EXPECT_EQ(WaitForSingleObject(finished, 0), WAIT_OBJECT_0);
  EXPECT_EQ(ReadFile(served_ + "/1.env"), "from me@example.test\nto me@example.test\n");
  EXPECT_NE(ReadFile(served_ + "/1.eml").find("Subject: Test e-mail"), std::string::npos);
  ExpectDateAndMessageId(ReadFile(served_ + "/1.eml"), "example\\.test");

  // A refused login: nothing is sent, the event is set all the same, and the user learns why
  // without seeing the password.
  EXPECT_EQ(Run("QxSendEmail", u"\"127.0.0.1\" \"" + port + u"\" \"qvuser\" \"wrong-pw\" \"No\" \"me@example.test\""), 1u);
  EXPECT_EQ(WaitForSingleObject(finished, 0), WAIT_OBJECT_0);
  EXPECT_FALSE(std::filesystem::exists(served_ + "/2.eml"));
  const std::string shown = ReadFile(record_);
  EXPECT_NE(shown.find("could not be sent"), std::string::npos) << shown;
  EXPECT_NE(shown.find("535"), std::string::npos) << shown;
  EXPECT_EQ(shown.find("wrong-pw"), std::string::npos);
  EXPECT_EQ(shown.find(kPassword), std::string::npos);
  CloseHandle(finished);
}

TEST_F(SendersTest, EmailJobSendsTheOutputToEveryRecipient) {
  loopback::Server smtp({"smtp", served_, kUser, kPassword});
  ASSERT_NE(smtp.port(), 0);
  std::string content;
  for (int i = 0; i < 5000; ++i) content += static_cast<char>((i * 31) & 0xFF);
  const std::string file = Root() + "/Invoice 7.pdf";
  std::ofstream(file, std::ios::binary) << content;
  const std::u16string key = u"SOFTWARE\\Quorvane Software LLC\\Kn Printer\\Email_TMP\\12";
  const std::u16string settings = key + u"\\Email Settings";
  WCHAR hex[128] = {};
  ASSERT_TRUE(EncodeHexText(Wide(kPassword).c_str(), hex, 128));
  // The job's key as the port monitor writes it; the sender removes it once done.
  auto writeKey = [&](const std::u16string& sender) {
    SetText(key, u"Output Filename", Wide(file));
    SetText(settings, u"SMTP Server", u"127.0.0.1");
    SetText(settings, u"SMTP Port", Wide(std::to_string(smtp.port())));
    SetText(settings, u"SMTP UserName", Wide(kUser));
    SetText(settings, u"SMTP Password", hex);
    SetText(settings, u"SMTP Enable SSL", u"No");
    SetText(settings, u"SMTP Sender Email", sender);
    SetText(settings, u"Email To", u"a@example.test; b@example.test");
    SetText(settings, u"Email Cc", u"c@example.test");
    SetText(settings, u"Email Bcc", u"d@example.test");
    // A line break in a setting stays inside its header.
    SetText(settings, u"Email Subject", u"Invoice\r\nBcc: evil@example.test");
    SetText(settings, u"Email Body", u"Please find the invoice attached.");
  };
  writeKey(u"printer@example.test");

  EXPECT_EQ(Run("QxSendEmail", u"\"" + key + u"\""), 0u);
  EXPECT_EQ(ReadFile(served_ + "/1.env"),
            "from printer@example.test\nto a@example.test\nto b@example.test\nto c@example.test\nto d@example.test\n");
  const std::string mail = ReadFile(served_ + "/1.eml");
  EXPECT_EQ(Attachment(mail), content);
  EXPECT_NE(mail.find("Invoice 7.pdf"), std::string::npos);
  EXPECT_EQ(mail.find("\nBcc:"), std::string::npos);
  // Bcc stays out of the headers; the message id, at the sender's domain, may end in "d" too.
  std::string withoutId = mail;
  if (const std::string id = MessageId(mail); !id.empty()) withoutId.erase(withoutId.find(id), id.size());
  EXPECT_EQ(withoutId.find("d@example.test"), std::string::npos) << mail;
  ExpectDateAndMessageId(mail, "example\\.test");
  EXPECT_FALSE(KeyExists(key));

  // A second message of the same job settings gets an id of its own, at its sender's domain.
  writeKey(u"printer@printers");
  EXPECT_EQ(Run("QxSendEmail", u"\"" + key + u"\""), 0u);
  const std::string second = ReadFile(served_ + "/2.eml");
  ExpectDateAndMessageId(second, "printers");
  EXPECT_NE(MessageId(second), MessageId(mail));
}

}  // namespace
