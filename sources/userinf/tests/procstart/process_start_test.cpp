// Starting programs from the printing process, with real processes: as the user a thread
// impersonates, outside a confining job through the management service, and the fallbacks;
// and the session and rights tests.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <drvui/drvui.h>
#include <drvui/print_time.h>
#include <win/windows.h>
#include <winlayer/state_root_test.h>
#include <win/layer.h>

namespace {

using winlayer::FromUtf8;
using winlayer::ToUtf8;

// One start of the recorder: its single-valued lines, and its environment entries.
struct Record {
  // Keys are the text before the first '=' of a line other than "env"; if a key appears twice in
  // one start, the later value overwrites the earlier.
  std::map<std::string, std::string> values;
  // Holds whole "NAME=value" entries from lines whose key is "env". Being a set, it keeps a
  // repeated entry once and does not keep the recorder's order.
  std::set<std::string> env;
  bool HasEnv(const std::string& entry) const { return env.contains(entry); }
  // Matches the name followed by '='. For name "HOME" the first 5 characters are compared with
  // "HOME=", so "HOMEPATH=x" does not match but "HOME=/x" does.
  bool HasEnvName(const std::string& name) const {
    for (const auto& e : env)
      if (e.compare(0, name.size() + 1, name + "=") == 0) return true;
    return false;
  }
};

// Splits the recorder's log into one Record per "end" line. Only "end" pushes a record, so lines
// after the last "end" are dropped. A missing log gives an empty vector, which the tests take to
// mean nothing was started.
std::vector<Record> ReadRecords(const std::string& file) {
  std::vector<Record> records;
  std::ifstream in(file);
  std::string line;
  Record current;
  while (std::getline(in, line)) {
    if (line == "end") {
      records.push_back(std::move(current));
      // Resets the record after the move, so the next start's lines never mix with this one.
      current = Record{};
      continue;
    }
    const auto eq = line.find('=');
    // Lines with no '=' (other than "end") are ignored.
    if (eq == std::string::npos) continue;
    // Compares the whole key, not a prefix: it matches only when the key is exactly "env" (eq is
    // 3). A line "envx=1" goes to values.
    if (line.compare(0, eq, "env") == 0)
      current.env.insert(line.substr(eq + 1));
    else
      current.values[line.substr(0, eq)] = line.substr(eq + 1);
  }
  return records;
}

// Reads a flat key=value file such as the host's result file. It splits at the first '=', a later
// duplicate key wins, and a missing file gives an empty map, so a later at() call throws.
std::map<std::string, std::string> ReadPairs(const std::string& file) {
  std::map<std::string, std::string> pairs;
  std::ifstream in(file);
  std::string line;
  while (std::getline(in, line))
    if (auto eq = line.find('='); eq != std::string::npos) pairs[line.substr(0, eq)] = line.substr(eq + 1);
  return pairs;
}

// A missing file gives an empty string, so the find calls made on it fail and print the text that
// was read.
std::string ReadAll(const std::string& file) {
  std::ifstream in(file);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// Creates the key if it is missing and writes a REG_SZ value. The byte size includes the
// terminating null: a 5-character value is (5+1)*sizeof(WCHAR) bytes. An ASSERT failure here
// returns from this helper only, not from the calling test.
void PutText(HKEY root, const std::u16string& key, const WCHAR* name, const std::u16string& value) {
  HKEY k = nullptr;
  ASSERT_EQ(RegCreateKeyExW(root, key.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &k, nullptr), ERROR_SUCCESS);
  ASSERT_EQ(RegSetValueExW(k, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                           static_cast<DWORD>((value.size() + 1) * sizeof(WCHAR))),
            ERROR_SUCCESS);
  RegCloseKey(k);
}

class ProcessStartTest : public winlayer::testing::StateRootTest {
 protected:
  // Clears the user, session and version overrides, so each test starts in the default console
  // session. The log lives in the test's state root. The System folder must exist because it
  // serves as the started program's working directory.
  void SetUp() override {
    StateRootTest::SetUp();
    unsetenv("WINLAYER_USER");
    unsetenv("WINLAYER_SESSION_ID");
    unsetenv("WINLAYER_WINDOWS_VERSION");
    log_ = Root() + "/recorder.log";
    recorder_ = winlayer::testing::ProgramFolder() + "/qvrecorder";
    ASSERT_TRUE(winlayer::EnsureUserFolder(winlayer::UserFolderId::System, system_));
  }
  // Clears everything the tests set in this process, including the session and version overrides,
  // so nothing reaches the next test.
  void TearDown() override {
    unsetenv("QV_RECORDER_LOG");
    unsetenv("QV_PARENT_ONLY");
    unsetenv("WINLAYER_SESSION_ID");
    unsetenv("WINLAYER_WINDOWS_VERSION");
    StateRootTest::TearDown();
  }

  // Waits at most 60 seconds. A timeout fails the expectation, but the test carries on.
  static void Wait(HANDLE process) {
    ASSERT_NE(process, nullptr);
    EXPECT_EQ(WaitForSingleObject(process, 60000), WAIT_OBJECT_0);
  }

  std::string log_;
  std::string recorder_;
  std::u16string system_;
};

// The hand-off's start as the printing user, from a thread that impersonates that user.
struct TokenStart {
  // Written by the worker thread and read only after join, so no lock is needed.
  BOOL started = FALSE;
  DWORD error = 0;
  // Zero-initialised, so a start that never happens leaves null handles; the privilege test checks
  // this.
  PROCESS_INFORMATION info{};
};

// Runs on a fresh thread so that impersonation never changes the test thread's token. Joining
// before the return means the result is read after the thread has written it. If impersonation
// itself fails, the result is started FALSE with error 0.
TokenStart StartAsImpersonatedUser(HANDLE logon, const std::u16string& commandLine, const std::u16string& folder) {
  TokenStart result;
  std::thread([&] {
    if (!ImpersonateLoggedOnUser(logon)) return;
    HANDLE threadToken = nullptr, primary = nullptr;
    LPVOID environment = nullptr;
    SECURITY_ATTRIBUTES attributes{sizeof attributes, nullptr, FALSE};
    // The steps build on each other: open the thread token (OpenAsSelf TRUE), duplicate it as a
    // primary token, then build that user's environment without inheriting this process's (FALSE).
    // That last step is why parent-only variables must not reach the child.
    if (OpenThreadToken(GetCurrentThread(), TOKEN_QUERY | TOKEN_IMPERSONATE | TOKEN_DUPLICATE, TRUE, &threadToken) &&
        DuplicateTokenEx(threadToken, 0x1000018B, &attributes, SecurityImpersonation, TokenPrimary, &primary) &&
        CreateEnvironmentBlock(&environment, primary, FALSE)) {
      // Copies the command line into a writable, null-terminated buffer, because the start call
      // takes a non-const wide string.
      std::vector<WCHAR> line(commandLine.begin(), commandLine.end());
      line.push_back(0);
      // A writable array because lpDesktop is a non-const pointer.
      WCHAR desktop[] = u"winsta0\\default";
      STARTUPINFOW startup{};
      startup.cb = sizeof startup;
      startup.dwFlags = STARTF_USESHOWWINDOW;
      startup.wShowWindow = SW_HIDE;
      startup.lpDesktop = desktop;
      result.started = StartProcessWithTokenOutsideJob(primary, LOGON_WITH_PROFILE, nullptr, line.data(),
                                                       CREATE_UNICODE_ENVIRONMENT, environment, folder.c_str(),
                                                       &startup, &result.info, &result.error);
    }
    // Runs whether or not the start succeeded, and releases only what was actually obtained.
    if (environment) DestroyEnvironmentBlock(environment);
    if (primary) CloseHandle(primary);
    if (threadToken) CloseHandle(threadToken);
    // Drops the impersonation before the thread ends.
    RevertToSelf();
  }).join();
  return result;
}

TEST_F(ProcessStartTest, ImpersonatingThreadStartsProgramAsThatUserWithOnlyHisEnvironment) {
  // The printing process may start programs for others (an administrator's process holds the
  // impersonation privilege); the printing user's own variables name the recorder's log.
  ASSERT_TRUE(winlayer::SetUserAdministrator(winlayer::CurrentUserName(), true));
  // Gives the printing user's logon token, which the worker thread impersonates.
  HANDLE logon = winlayer::LogOnUser(u"printuser");
  ASSERT_NE(logon, nullptr);
  // The log path is placed only in the printing user's registry environment. The recorder can find
  // its log only if it received that user's environment block.
  PutText(HKEY_USERS, winlayer::UserSid(u"printuser") + u"\\Environment", u"QV_RECORDER_LOG", FromUtf8(log_));
  // Set in this process only; its absence in the child shows the host's environment was not
  // inherited.
  setenv("QV_PARENT_ONLY", "1", 1);

  TokenStart start = StartAsImpersonatedUser(logon, u"\"" + FromUtf8(recorder_) + u"\" 7,8,1,Printer", system_);
  ASSERT_TRUE(start.started) << start.error;
  Wait(start.info.hProcess);
  CloseHandle(start.info.hProcess);
  CloseHandle(start.info.hThread);

  const auto records = ReadRecords(log_);
  ASSERT_EQ(records.size(), 1u);
  const Record& r = records[0];
  EXPECT_EQ(r.values.at("user"), "printuser");
  EXPECT_EQ(r.values.at("desktop"), "winsta0\\default");
  EXPECT_EQ(r.values.at("cwd"), winlayer::HostPath(system_));
  // Session "1" is what the session test shows for an unset WINLAYER_SESSION_ID.
  EXPECT_EQ(r.values.at("session"), "1");
  EXPECT_EQ(r.values.at("cmdline"), "\"" + recorder_ + "\" 7,8,1,Printer");
  EXPECT_TRUE(r.HasEnv("USERNAME=printuser"));
  EXPECT_TRUE(r.HasEnv("USERPROFILE=C:\\Users\\printuser"));
  EXPECT_TRUE(r.HasEnv("APPDATA=C:\\Users\\printuser\\AppData\\Roaming"));
  EXPECT_FALSE(r.HasEnvName("QV_PARENT_ONLY"));
  // HOME is absent too, so nothing of this process's environment leaked into the child.
  EXPECT_FALSE(r.HasEnvName("HOME"));
  const std::string startLog = ReadAll(Root() + "/log/process-starts.log");
  // The start log is tab-separated. The line for this start must carry the "token" route, the
  // recorder's own pid and the user name.
  EXPECT_NE(startLog.find("\ttoken\t" + r.values.at("pid") + "\tprintuser\t"), std::string::npos) << startLog;
  CloseHandle(logon);
}

// Without SetUserAdministrator, the process lacks the privilege needed to start for another user.
// The call must report ERROR_PRIVILEGE_NOT_HELD, leave hProcess null and start no recorder.
TEST_F(ProcessStartTest, CallerWithoutImpersonationPrivilegeGetsTheErrorAndNoProcess) {
  HANDLE logon = winlayer::LogOnUser(u"printuser");
  ASSERT_NE(logon, nullptr);
  TokenStart start = StartAsImpersonatedUser(logon, u"\"" + FromUtf8(recorder_) + u"\"", system_);
  EXPECT_FALSE(start.started);
  EXPECT_EQ(start.error, ERROR_PRIVILEGE_NOT_HELD);
  EXPECT_EQ(start.info.hProcess, nullptr);
  EXPECT_TRUE(ReadRecords(log_).empty());
  CloseHandle(logon);
}

// A host program starts the recorder; the table says how it should have been started.
struct HostCase {
  // Becomes the test-name suffix through the name generator at the instantiation.
  const char* name;
  const char* host;
  // Passed to the host as "job" or "nojob", which decides whether the host runs inside a job.
  bool inJob;
  // Chooses the command the host is asked to start; see the switch in the test.
  enum { FullPath, BareName, LongLine } line;
  // The expected route: true means started through the management service ("wmi" in the start
  // log); false means an ordinary child of the host.
  bool throughService;
};

class HostStartTest : public ProcessStartTest, public ::testing::WithParamInterface<HostCase> {};

TEST_P(HostStartTest, StartsOutsideTheJobOnlyForTheNamedHostAndFallsBack) {
  const HostCase& c = GetParam();
  // The service gives the program the user's own environment; an ordinary child inherits the
  // host's. Both name the same log.
  setenv("QV_RECORDER_LOG", log_.c_str(), 1);
  // The log path is given both ways: the process environment reaches an inherited child, and the
  // registry environment reaches a program the service starts.
  PutText(HKEY_CURRENT_USER, u"Environment", u"QV_RECORDER_LOG", FromUtf8(log_));
  // The recorder ends only once the host has what the start gave back: a program that ended
  // first (a busy machine) would leave the service's start no process to open.
  const std::string hold = "QvHostSawRecorder";
  // A named, manual-reset event created unsignalled. Its name is given both through this process's
  // environment and the user's registry environment, so the recorder finds it whichever way it was
  // started.
  HANDLE seen = CreateEventW(nullptr, TRUE, FALSE, FromUtf8(hold).c_str());
  ASSERT_NE(seen, nullptr);
  setenv("QV_RECORDER_HOLD", hold.c_str(), 1);
  PutText(HKEY_CURRENT_USER, u"Environment", u"QV_RECORDER_HOLD", FromUtf8(hold));
  std::string command;
  switch (c.line) {
    case HostCase::FullPath: command = "\"" + recorder_ + "\" 5,6,0,Printer"; break;
    // Found beside the host by an ordinary start, but not on the service's search path: the
    // service answers "path not found" and the ordinary start follows.
    case HostCase::BareName: command = "qvrecorder.exe 5,6,0,Printer"; break;
    // Adds 300 'x' characters, making the line longer than the service accepts, so the host falls
    // back to an ordinary start.
    case HostCase::LongLine: command = "\"" + recorder_ + "\" " + std::string(300, 'x'); break;
  }
  const std::string resultFile = Root() + "/host.result";
  setenv("QV_HOST_COMMAND", command.c_str(), 1);
  setenv("QV_HOST_RESULT", resultFile.c_str(), 1);
  // The host executable from the program folder, followed by its job argument.
  const std::u16string hostLine =
      u"\"" + FromUtf8(winlayer::testing::ProgramFolder() + "/" + c.host) + u"\" " + (c.inJob ? u"job" : u"nojob");
  std::vector<WCHAR> line(hostLine.begin(), hostLine.end());
  line.push_back(0);
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION host{};
  // Inherits this process's environment (null environment block), which is how the QV_HOST_*
  // variables reach the host.
  ASSERT_TRUE(CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &host));
  Wait(host.hProcess);
  // Starts at 99, so an exit code that cannot be read fails the zero check below.
  DWORD code = 99;
  GetExitCodeProcess(host.hProcess, &code);
  CloseHandle(host.hProcess);
  CloseHandle(host.hThread);
  // Unset before the ASSERT below, because an ASSERT failure would return before they could be
  // cleared, and TearDown does not clear them.
  unsetenv("QV_HOST_COMMAND");
  unsetenv("QV_HOST_RESULT");
  unsetenv("QV_RECORDER_HOLD");
  CloseHandle(seen);
  ASSERT_EQ(code, 0u);

  // The host's result file carries the keys pid, process, thread and host, as read below.
  const auto result = ReadPairs(resultFile);
  const auto records = ReadRecords(log_);
  ASSERT_EQ(records.size(), 1u);
  const Record& r = records[0];
  EXPECT_EQ(r.values.at("cmdline"), command);
  // The pid the host got back must be the recorder's own pid.
  EXPECT_EQ(result.at("pid"), r.values.at("pid"));
  EXPECT_EQ(result.at("process"), "1");
  const std::string startLog = ReadAll(Root() + "/log/process-starts.log");
  if (c.throughService) {
    // Through the service, the recorder runs outside any job and is not the host's child, and the
    // host gets no thread handle ("thread" is 0).
    EXPECT_EQ(r.values.at("injob"), "0");
    EXPECT_NE(r.values.at("ppid"), result.at("host"));
    EXPECT_EQ(result.at("thread"), "0");
    EXPECT_NE(startLog.find("\twmi\t" + r.values.at("pid") + "\t"), std::string::npos) << startLog;
  } else {
    // Through an ordinary start, the recorder inherits the host's job state, is the host's child,
    // and comes with a thread handle.
    EXPECT_EQ(r.values.at("injob"), c.inJob ? "1" : "0");
    EXPECT_EQ(r.values.at("ppid"), result.at("host"));
    EXPECT_EQ(result.at("thread"), "1");
    EXPECT_EQ(startLog.find("\twmi\t"), std::string::npos) << startLog;
  }
}

// Only the first case goes through the service: the named host, inside a job, with a full path.
// Running outside a job, another host, a bare name, or a too-long line each fall back to an
// ordinary start.
INSTANTIATE_TEST_SUITE_P(
    Hosts, HostStartTest,
    ::testing::Values(HostCase{"NamedHostInJob", "AutoCAD_host", true, HostCase::FullPath, true},
                      HostCase{"OtherHostInJob", "plain_host", true, HostCase::FullPath, false},
                      HostCase{"NamedHostOutsideJob", "AutoCAD_host", false, HostCase::FullPath, false},
                      HostCase{"ServiceCannotFindProgram", "AutoCAD_host", true, HostCase::BareName, false},
                      HostCase{"LineTooLongForService", "AutoCAD_host", true, HostCase::LongLine, false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(ProcessStartTest, StoppedServiceFailsTheServiceStartAndNothingIsStarted) {
  // Makes the service report itself stopped.
  setenv(WINLAYER_WMI_STOPPED_VARIABLE, "1", 1);
  // Filled with non-zero values, so the test can see that the failed call clears them.
  PROCESS_INFORMATION info{reinterpret_cast<HANDLE>(1), reinterpret_cast<HANDLE>(1), 1, 1};
  const std::u16string line = u"\"" + FromUtf8(recorder_) + u"\"";
  EXPECT_FALSE(StartProcessViaWmiThread(line.c_str(), &info));
  unsetenv(WINLAYER_WMI_STOPPED_VARIABLE);
  EXPECT_EQ(info.hProcess, nullptr);
  EXPECT_EQ(info.hThread, nullptr);
  EXPECT_EQ(info.dwProcessId, 0u);
  EXPECT_TRUE(ReadRecords(log_).empty());
}

TEST_F(ProcessStartTest, SessionAndServiceSessionFollowTheSessionAndVersion) {
  struct Case {
    const char* session;
    const char* version;
    DWORD expectedSession;
    BOOL service;
  };
  // Session 0 is a service session with the default version but not with 5.1.2600. Session 3 on
  // 10.0.19045 is not one, and with no override the session is 1.
  const Case cases[] = {
      {nullptr, nullptr, 1, FALSE},  // the interactive console session
      {"0", nullptr, 0, TRUE},       // the services' session
      {"0", "5.1.2600", 0, FALSE},   // no service session before version 6
      {"3", "10.0.19045", 3, FALSE},
  };
  for (const Case& c : cases) {
    // "-" marks an unset variable in the trace.
    SCOPED_TRACE(std::string(c.session ? c.session : "-") + " " + (c.version ? c.version : "-"));
    // Each case sets or clears both variables, so no value carries over from the previous case.
    if (c.session) setenv("WINLAYER_SESSION_ID", c.session, 1); else unsetenv("WINLAYER_SESSION_ID");
    if (c.version) setenv("WINLAYER_WINDOWS_VERSION", c.version, 1); else unsetenv("WINLAYER_WINDOWS_VERSION");
    EXPECT_EQ(GetWindowsSessionID(), c.expectedSession);
    EXPECT_EQ(IsServiceSession(), c.service);
  }
}

TEST_F(ProcessStartTest, AdministratorTestReadsTheThreadTokenElseTheProcessToken) {
  const std::u16string me = winlayer::CurrentUserName();
  ASSERT_TRUE(winlayer::SetUserAdministrator(u"adminuser", true));
  HANDLE admin = winlayer::LogOnUser(u"adminuser");
  HANDLE plain = winlayer::LogOnUser(u"plainuser");
  ASSERT_NE(admin, nullptr);
  ASSERT_NE(plain, nullptr);
  // A token whose Administrators entry only denies still belongs to an administrator.
  SID_IDENTIFIER_AUTHORITY nt = SECURITY_NT_AUTHORITY;
  PSID administrators = nullptr;
  // Builds the built-in Administrators group SID from its two well-known sub-authorities.
  ASSERT_TRUE(AllocateAndInitializeSid(&nt, 2, SECURITY_BUILTIN_DOMAIN_RID, DOMAIN_ALIAS_RID_ADMINS, 0, 0, 0, 0, 0, 0,
                                       &administrators));
  // Attributes 0; the entry is passed as the SID to disable, which makes it deny-only in the new
  // token.
  SID_AND_ATTRIBUTES disable{administrators, 0};
  HANDLE filtered = nullptr;
  // One SID to disable and no privileges or restricting SIDs removed, so the token differs from
  // admin only by the deny-only Administrators entry.
  ASSERT_TRUE(CreateRestrictedToken(admin, 0, 1, &disable, 0, nullptr, 0, nullptr, &filtered));
  FreeSid(administrators);

  struct Case {
    const char* name;
    bool processAdmin;
    HANDLE impersonate;
    BOOL expected;
  };
  // An impersonating thread's token decides over the process token, in both directions. A
  // deny-only Administrators entry still counts as an administrator.
  const Case cases[] = {
      {"process user, not an administrator", false, nullptr, FALSE},
      {"process user, administrator", true, nullptr, TRUE},
      {"thread as an administrator", false, admin, TRUE},
      {"thread as a plain user in an administrator's process", true, plain, FALSE},
      {"thread with a deny-only administrators entry", false, filtered, TRUE},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Sets whether this process's user is an administrator, anew for each case.
    ASSERT_TRUE(winlayer::SetUserAdministrator(me, c.processAdmin));
    // -1 is neither TRUE nor FALSE, so a case where impersonation failed cannot pass by accident.
    BOOL result = -1;
    std::thread([&] {
      // A null handle means no impersonation, so IsUserAdmin reads the process token.
      if (c.impersonate && !ImpersonateLoggedOnUser(c.impersonate)) return;
      result = IsUserAdmin();
      RevertToSelf();
    }).join();
    EXPECT_EQ(result, c.expected);
  }
  for (HANDLE h : {admin, plain, filtered}) CloseHandle(h);
}

TEST_F(ProcessStartTest, HiveLeavesTheProcessPrivilegesAsItFoundThem) {
  ASSERT_TRUE(winlayer::SetUserAdministrator(winlayer::CurrentUserName(), true));
  HANDLE token = nullptr;
  ASSERT_TRUE(OpenProcessToken(GetCurrentProcess(), TOKEN_ADJUST_PRIVILEGES | TOKEN_QUERY, &token));
  // Reads the token's privileges fresh on each call, so it sees the state after Hive. The first
  // call gets the size and the second fills the buffer.
  auto enabled = [&](const WCHAR* name) {
    LUID luid{};
    EXPECT_TRUE(LookupPrivilegeValueW(nullptr, name, &luid));
    DWORD size = 0;
    GetTokenInformation(token, TokenPrivileges, nullptr, 0, &size);
    std::vector<BYTE> buffer(size);
    EXPECT_TRUE(GetTokenInformation(token, TokenPrivileges, buffer.data(), size, &size));
    const auto* privileges = reinterpret_cast<const TOKEN_PRIVILEGES*>(buffer.data());
    for (DWORD i = 0; i < privileges->PrivilegeCount; ++i)
      if (privileges->Privileges[i].Luid.LowPart == luid.LowPart)
        return (privileges->Privileges[i].Attributes & SE_PRIVILEGE_ENABLED) != 0;
    return false;
  };
  // Backup already on, restore off: afterwards exactly so again.
  TOKEN_PRIVILEGES backupOn{1, {{{0, 0}, SE_PRIVILEGE_ENABLED}}};
  ASSERT_TRUE(LookupPrivilegeValueW(nullptr, SE_BACKUP_NAME, &backupOn.Privileges[0].Luid));
  // Turns backup on and leaves restore as it was, which is off at the checks below.
  ASSERT_TRUE(AdjustTokenPrivileges(token, FALSE, &backupOn, 0, nullptr, nullptr));
  // The missing hive file makes Hive fail; the privileges it adjusted must still be put back.
  EXPECT_FALSE(Hive(u"NoSuchHive", u"C:\\missing\\NTUSER.DAT", TRUE));
  EXPECT_TRUE(enabled(SE_BACKUP_NAME));
  EXPECT_FALSE(enabled(SE_RESTORE_NAME));
  CloseHandle(token);
}

}  // namespace
