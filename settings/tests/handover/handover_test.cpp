// Job hand-over values: the per-job key, the printer-level values, post-print ids (also across
// real processes), the recorded environment variables and the three macro expanders.
#include <gtest/gtest.h>

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <settings/job_handover.h>
#include <settings/passwords.h>
#include <settings/printer_key.h>
#include <settings/registry_settings.h>
#include <win/layer.h>
#include <winlayer/state_root_test.h>

#include "../registry_probe.h"
#include "../test_record.h"
#include "store/store_internal.h"

extern char** environ;

namespace {

using namespace qvtest;

class HandoverTest : public winlayer::testing::StateRootTest {
 protected:
  void SetUp() override {
    StateRootTest::SetUp();
    unsetenv("WINLAYER_PACKAGE_FULL_NAME");
    qvsettings::ResetProcessStateForTesting();
  }
  void TearDown() override {
    unsetenv("WINLAYER_PACKAGE_FULL_NAME");
    qvsettings::ResetProcessStateForTesting();
    StateRootTest::TearDown();
  }
  static std::u16string Key(std::u16string_view rest) { return kMaker + u"\\" + std::u16string(rest); }
};

// ---- Per-job key ----

TEST_F(HandoverTest, JobValuesLandInTheJobsKey) {
  TestRecord record(u"Job Printer");
  ASSERT_TRUE(REG_SetJobMessagingInterfaceName(record, 42, u"Pipe"));
  ASSERT_TRUE(REG_SetJobWindowsSessionId(record, 42, 3));
  ASSERT_TRUE(REG_SetJobAbortJob(record, 42, 5));
  ASSERT_TRUE(REG_SetJobMessagingInterfaceId(record, 42, 77));
  EXPECT_EQ(record.SessionId(), 77u);
  ASSERT_TRUE(REG_SetJobPostPrintId(record, 42, 1234));
  ASSERT_TRUE(REG_SetJobPromptUserForPassword(record, 42, 2));
  ASSERT_TRUE(REG_SetJobPasswordPromptResult(record, 42, 0));
  const std::u16string job = Key(u"Job Printer\\42");
  EXPECT_EQ(ReadStored(HKEY_CURRENT_USER, job, u"Messaging Interface Name")->Text(), u"Pipe");
  EXPECT_EQ(ReadStored(HKEY_CURRENT_USER, job, u"Windows Session ID")->Dword(), 3u);
  EXPECT_EQ(ReadStored(HKEY_CURRENT_USER, job, u"Abort Job")->Dword(), 1u);
  EXPECT_EQ(ReadStored(HKEY_CURRENT_USER, job, u"Messaging Interface ID")->Dword(), 77u);
  EXPECT_EQ(ReadStored(HKEY_CURRENT_USER, job, u"Prompt User for Password")->Dword(), 1u);
  int value = -1;
  ASSERT_TRUE(REG_GetJobPostPrintId(record, 42, &value));
  EXPECT_EQ(value, 1234);
  ASSERT_TRUE(REG_GetJobPostPrintId(record, 43, &value));
  EXPECT_EQ(value, 0);
  ASSERT_TRUE(REG_GetJobPromptUserForPassword(record, 42, &value));
  EXPECT_EQ(value, 1);
  EXPECT_FALSE(REG_GetJobPromptUserForPassword(nullptr, 42, &value));
  ASSERT_TRUE(REG_GetJobAbortJob(record, 42, &value));
  EXPECT_EQ(value, 1);
  ASSERT_TRUE(REG_GetJobAbortJob(record, 43, &value));  // no key for the job
  EXPECT_EQ(value, 0);
  ASSERT_TRUE(REG_SetJobAbortJob(record, 42, FALSE));
  value = -1;
  ASSERT_TRUE(REG_GetJobAbortJob(record, 42, &value));
  EXPECT_EQ(value, 0);
  EXPECT_FALSE(REG_GetJobAbortJob(nullptr, 42, &value));
  EXPECT_FALSE(REG_GetJobAbortJob(record, 42, nullptr));
  EXPECT_FALSE(REG_SetJobAbortJob(nullptr, 42, 0));
  EXPECT_FALSE(REG_SetJobMessagingInterfaceName(record, 42, std::u16string(260, u'x').c_str()));
}

TEST_F(HandoverTest, JobPasswordsAreStoredEncodedAndBounded) {
  TestRecord record(u"Pw");
  ASSERT_TRUE(REG_SetJobDocumentUserPassword(record, 9, u"secret"));
  auto stored = ReadStored(HKEY_CURRENT_USER, Key(u"Pw\\9"), u"Document User Password");
  ASSERT_TRUE(stored);
  std::u16string text = stored->Text();
  EXPECT_NE(text, u"secret");
  XorPdfPassword(text.data(), GetPdfPasswordKey());
  EXPECT_EQ(text, u"secret");
  EXPECT_TRUE(REG_SetJobDocumentOwnerPassword(record, 9, std::u16string(32, u'a').c_str()));
  EXPECT_FALSE(REG_SetJobDocumentOwnerPassword(record, 9, std::u16string(33, u'a').c_str()));
  EXPECT_FALSE(REG_SetJobDocumentUserPassword(record, 9, nullptr));
}

TEST_F(HandoverTest, DeletingAJobKeyKeepsOneThatHasSubKeys) {
  TestRecord record(u"Del");
  ASSERT_TRUE(REG_SetJobAbortJob(record, 1, 0));
  ASSERT_TRUE(REG_SetJobAbortJob(record, 2, 0));
  ASSERT_TRUE(CreateKeyWith(HKEY_CURRENT_USER, Key(u"Del\\2\\Inner"), 0));
  DeleteJobHandoverKey(u"Del", 1);
  DeleteJobHandoverKey(u"Del", 2);
  EXPECT_FALSE(KeyExists(HKEY_CURRENT_USER, Key(u"Del\\1")));
  EXPECT_TRUE(KeyExists(HKEY_CURRENT_USER, Key(u"Del\\2")));
}

TEST_F(HandoverTest, PrinterLevelValues) {
  WriteLastJobId(u"Lvl", 17);
  EXPECT_EQ(ReadStored(HKEY_CURRENT_USER, Key(u"Lvl"), u"LastJobID")->Dword(), 17u);
  WriteAbortJobToRegistry(u"Lvl", 5);
  WritePortMonitorFinishedTheJobToRegistry(u"Lvl", 5, TRUE);
  WritePortMonitorFinishedTheJobToRegistry(u"Lvl", 6, FALSE);
  EXPECT_EQ(ReadStored(HKEY_CURRENT_USER, Key(u"Lvl\\PostPrint_TMP\\5"), u"Ready")->Text(), u"Abort");
  EXPECT_EQ(ReadStored(HKEY_CURRENT_USER, Key(u"Lvl\\PostPrint_TMP\\5"), u"Job Status")->Text(),
            u"Aborted");
  EXPECT_EQ(ReadStored(HKEY_CURRENT_USER, Key(u"Lvl\\PostPrint_TMP\\6"), u"Job Status")->Text(),
            u"Job Finished");
  TestRecord record(u"Lvl");
  int number = -1;
  ASSERT_TRUE(REG_GetLastDocNumber(record, &number));
  EXPECT_EQ(number, 0);
  ASSERT_TRUE(PutDword(HKEY_CURRENT_USER, Key(u"Lvl"), u"LastDocNumber", 31));
  ASSERT_TRUE(REG_GetLastDocNumber(record, &number));
  EXPECT_EQ(number, 31);
}

// ---- Post-print ids ----

TEST_F(HandoverTest, NextIdIsAboveBothCountersAndIsWrittenBack) {
  TestRecord record(u"Counter");
  UINT id = 99;
  ASSERT_TRUE(AllocatePostPrintId(record, &id));
  EXPECT_EQ(id, 1u);
  ASSERT_TRUE(PutDword(HKEY_CURRENT_USER, Key(u"Counter"), u"LastPostPrintID", 7));
  ASSERT_TRUE(PutDword(HKEY_LOCAL_MACHINE, Key(u"Counter"), u"LastPostPrintID", 12));
  ASSERT_TRUE(AllocatePostPrintId(record, &id));
  EXPECT_EQ(id, 13u);
  EXPECT_EQ(ReadStored(HKEY_CURRENT_USER, Key(u"Counter"), u"LastPostPrintID")->Dword(), 13u);
  EXPECT_EQ(ReadStored(HKEY_LOCAL_MACHINE, Key(u"Counter"), u"LastPostPrintID")->Dword(), 12u);
  EXPECT_FALSE(AllocatePostPrintId(record, nullptr));
}

// A counter that cannot be written must not hand out an id: the next document would get it too.
TEST_F(HandoverTest, AnUnwritableCounterFailsInsteadOfReusingAnId) {
  // A printer connection's key is two levels deep; a volatile server level refuses the
  // printer's lasting key below it.
  ASSERT_TRUE(CreateKeyWith(HKEY_CURRENT_USER, kMaker, REG_OPTION_NON_VOLATILE));
  ASSERT_TRUE(CreateKeyWith(HKEY_CURRENT_USER, Key(u"srv"), REG_OPTION_VOLATILE));
  TestRecord record(u"\\\\srv\\Prn");
  UINT id = 99;
  SetLastError(0);
  EXPECT_FALSE(AllocatePostPrintId(record, &id));
  EXPECT_EQ(id, 0u);
  EXPECT_NE(GetLastError(), 0u);
}

pid_t Start(const std::string& program, std::vector<std::string> args, int stdoutFd) {
  const std::string path = winlayer::testing::ProgramFolder() + "/" + program;
  args.insert(args.begin(), path);
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, stdoutFd, 1);
  pid_t pid = -1;
  const int rc = posix_spawn(&pid, path.c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  return rc == 0 ? pid : -1;
}

int Wait(pid_t pid) {
  int status = 0;
  if (waitpid(pid, &status, 0) != pid) return -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

TEST_F(HandoverTest, ProcessesTakingIdsAtOnceNeverShareOne) {
  constexpr int kProcesses = 4;
  constexpr int kIdsEach = 25;
  std::vector<pid_t> children;
  std::vector<std::string> outputs;
  for (int i = 0; i < kProcesses; ++i) {
    outputs.push_back(Root() + "/ids" + std::to_string(i) + ".txt");
    FILE* out = std::fopen(outputs.back().c_str(), "w");
    ASSERT_NE(out, nullptr);
    children.push_back(Start("post_print_ids", {"Shared Printer", std::to_string(kIdsEach)}, fileno(out)));
    std::fclose(out);
    ASSERT_GT(children.back(), 0);
  }
  for (pid_t child : children) EXPECT_EQ(Wait(child), 0);
  std::set<unsigned> ids;
  int total = 0;
  for (const auto& file : outputs) {
    std::ifstream in(file);
    unsigned id = 0;
    while (in >> id) {
      ++total;
      EXPECT_TRUE(ids.insert(id).second) << "id " << id << " handed out twice";
    }
  }
  EXPECT_EQ(total, kProcesses * kIdsEach);
  ASSERT_FALSE(ids.empty());
  EXPECT_EQ(*ids.begin(), 1u);
  EXPECT_EQ(*ids.rbegin(), static_cast<unsigned>(kProcesses * kIdsEach));
}

// ---- Path macros ----

class PathMacroTest : public HandoverTest {
 protected:
  void SetUp() override {
    HandoverTest::SetUp();
    SetEnvironmentVariableW(u"USERNAME", u"alice");
    SetEnvironmentVariableW(u"QVTEST_DIR", u"Reports");
    SetEnvironmentVariableW(u"NOSUCHVAR", nullptr);
  }
};

TEST_F(PathMacroTest, ExpandOutputPathCodes) {
  const std::u16string longName(300, u'x');
  SetEnvironmentVariableW(u"QVTEST_LONG", longName.c_str());
  const struct {
    const char16_t* path;
    int code;
    const char16_t* output;
  } cases[] = {
      {u"C:\\Out\\<<USERNAME>>", 1, u"C:\\Out\\alice"},
      {u"C:\\Out\\<<NOSUCHVAR>>", -1, u""},
      {u"C:\\Out\\<<USERNAME", -3, u""},
      {u"C:\\Out\\%NOSUCHVAR%", 1, u"C:\\Out\\%NOSUCHVAR%"},
      {u"C:\\Out\\%QVTEST_DIR%\\50%", 1, u"C:\\Out\\Reports\\50%"},
      {u"Out\\x", -5, u"Out\\x"},
      {u"\\Out", -5, u"\\Out"},
      {u".\\Out", -5, u".\\Out"},
      {u"\\\\server\\share\\x", 1, u"\\\\server\\share\\x"},
      {u"C:\\a\\..\\b", -5, u"C:\\a\\..\\b"},
      {u"C:\\a?b", -4, u"C:\\a?b"},
      {u"C:\\a/b", -4, u"C:\\a/b"},
      {u"C:\\a<b", -3, u"C:\\a<b"},
      // An expansion past the path buffer is an error, never a cut path.
      {u"C:\\<<QVTEST_LONG>>", -6, u""},
      {u"C:\\%QVTEST_LONG%", -6, u""},
      {u"", 0, u""},
  };
  for (const auto& c : cases) {
    WCHAR output[kSettingsPathChars];
    std::fill(std::begin(output), std::end(output), u'#');
    EXPECT_EQ(ExpandOutputPath(nullptr, c.path, output), c.code) << winlayer::ToUtf8(c.path);
    if (c.path[0]) { EXPECT_EQ(std::u16string(output), c.output) << winlayer::ToUtf8(c.path); }
  }
  SetEnvironmentVariableW(u"QVTEST_LONG", nullptr);
  EXPECT_EQ(ExpandOutputPath(nullptr, u"C:\\x", nullptr), 0);
}

TEST_F(PathMacroTest, ExpandingAndRecordingWriteTheVariablesUsed) {
  TestRecord record(u"Env");
  WCHAR output[kSettingsPathChars] = {};
  ASSERT_EQ(ExpandOutputPath(record, u"C:\\Out\\<<USERNAME>>", output), 1);
  EXPECT_EQ(ReadStored(HKEY_CURRENT_USER, Key(u"Env\\EnvVars"), u"USERNAME")->Text(), u"alice");
  EXPECT_EQ(RecordPathEnvVars(record, u"%QVTEST_DIR%\\<<USERNAME>>\\%NOSUCHVAR%\\x"), 1);
  EXPECT_EQ(ReadStored(HKEY_CURRENT_USER, Key(u"Env\\EnvVars"), u"QVTEST_DIR")->Text(), u"Reports");
  EXPECT_FALSE(ReadStored(HKEY_CURRENT_USER, Key(u"Env\\EnvVars"), u"NOSUCHVAR"));
  EXPECT_EQ(RecordPathEnvVars(record, u"C:\\<<NOSUCHVAR>>"), -1);
  EXPECT_EQ(RecordPathEnvVars(record, u"C:\\<<USERNAME"), -3);
  EXPECT_EQ(RecordPathEnvVars(record, nullptr), 0);
}

TEST_F(PathMacroTest, RecordedValuesWinOverTheCurrentEnvironment) {
  TestRecord record(u"Recorded");
  ASSERT_TRUE(REG_SetEnvVar(record, u"USERNAME", u"printing-user"));
  WCHAR output[kSettingsPathChars] = {};
  EXPECT_TRUE(ExpandPathWithRecordedEnvVars(record, u"C:\\<<USERNAME>>\\%USERNAME%\\%QVTEST_DIR%", output));
  EXPECT_EQ(std::u16string(output), u"C:\\printing-user\\printing-user\\Reports");
  EXPECT_FALSE(ExpandPathWithRecordedEnvVars(record, u"C:\\<<NOSUCHVAR>>\\%NOSUCHVAR%\\50%", output));
  EXPECT_EQ(std::u16string(output), u"C:\\<<NOSUCHVAR>>\\%NOSUCHVAR%\\50%");
  // A piece that does not fit is left out, and the path is not reported good.
  ASSERT_TRUE(REG_SetEnvVar(record, u"BIG", std::u16string(250, u'b').c_str()));
  EXPECT_FALSE(ExpandPathWithRecordedEnvVars(record, u"C:\\<<BIG>>\\<<BIG>>", output));
  EXPECT_EQ(std::u16string(output).size(), 3u + 250u + 1u);
  EXPECT_FALSE(ExpandPathWithRecordedEnvVars(nullptr, u"C:\\x", output));
}

TEST_F(PathMacroTest, DocumentNameMacros) {
  TestRecord record(u"Doc");
  ASSERT_TRUE(REG_SetPdfDocumentTitle(record, u"Quarterly"));
  const struct {
    const char16_t* text;
    DWORD capacity;
    const char16_t* expected;
  } cases[] = {
      {u"Page <<PAGENUM>> of <<docname>>", 260, u"Page 1 of DocumentName"},
      {u"<<UNKNOWNVAR>> and <<USERNAME>>", 260, u"<<UNKNOWNVAR>> and alice"},
      {u"<<Document Title>>/<<DOCUMENT AUTHOR>>", 260, u"Quarterly/<<DOCUMENT AUTHOR>>"},
      {u"<<PRINTERNAME>> <<COPY", 260, u"Doc 1"},  // an open token runs to the end
      {u"abc<<PAGENUM>>", 4, u"abc"},  // "1" no longer fits before the terminator
  };
  for (const auto& c : cases) {
    std::vector<WCHAR> output(c.capacity, u'#');
    ExpandDocumentNameMacros(record, c.text, output.data(), c.capacity);
    EXPECT_EQ(std::u16string(output.data()), c.expected) << winlayer::ToUtf8(c.text);
  }
}

// ---- A packaged process first ----

// The first process of a user to touch a printer may run inside an app package; its volatile
// copy must not make the user's settings root volatile, or every later lasting write would fail.
TEST_F(HandoverTest, APackagedFirstUseLeavesTheSettingsRootLasting) {
  setenv("WINLAYER_PACKAGE_FULL_NAME", "Vendor.App_1.0.0.0_x86__abc", 1);
  qvsettings::ResetProcessStateForTesting();
  TestRecord record(u"First Touch");
  ASSERT_TRUE(WriteSettingDword(record, kMaker.c_str(), u"%s\\Page Settings", u"Probe", 1));
  unsetenv("WINLAYER_PACKAGE_FULL_NAME");
  qvsettings::ResetProcessStateForTesting();
  EXPECT_FALSE(IsVolatileKey(HKEY_CURRENT_USER, u"SOFTWARE"));
  EXPECT_FALSE(IsVolatileKey(HKEY_CURRENT_USER, kMaker.c_str()));
  EXPECT_TRUE(WriteSettingDword(record, kMaker.c_str(), u"%s\\Page Settings", u"Probe", 2));
  EXPECT_TRUE(REG_SetJobAbortJob(record, 3, 0));
}

}  // namespace
