// The command-line tools follow the conventions people expect: --help on standard output with
// exit 0, --version, and a bad command line on standard error with exit 2.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include <winlayer/state_root_test.h>

namespace {

struct Outcome {
  int code = -1;
  std::string out;  // standard output, or standard error when asked for
};

// Runs a tool of the build through the host shell, capturing one of its streams.
Outcome RunTool(const std::string& tool, const std::string& arguments, bool standardError) {
  const std::string program = winlayer::testing::ProgramFolder() + "/" + tool;
  const std::string command =
      "'" + program + "' " + arguments + (standardError ? " 2>&1 1>/dev/null" : " 2>/dev/null");
  Outcome o;
  std::FILE* pipe = popen(command.c_str(), "r");
  if (!pipe) return o;
  char buffer[4096];
  for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) o.out.append(buffer, n);
  const int status = pclose(pipe);
  o.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return o;
}

TEST(ToolConventions, HelpVersionAndBadCommandLines) {
  for (const std::string tool : {"qvprint", "qvprinter"}) {
    SCOPED_TRACE(tool);
    ASSERT_TRUE(std::filesystem::exists(winlayer::testing::ProgramFolder() + "/" + tool));
    const Outcome help = RunTool(tool, "--help", false);
    EXPECT_EQ(help.code, 0);
    EXPECT_EQ(help.out.rfind("usage: " + tool, 0), 0u) << help.out;
    // One option a line, each with its sentence.
    for (const char* option : {"--help ", "--version "})
      EXPECT_NE(help.out.find(std::string("\n  ") + option), std::string::npos) << option;

    const Outcome version = RunTool(tool, "--version", false);
    EXPECT_EQ(version.code, 0);
    EXPECT_EQ(version.out.rfind(tool + " ", 0), 0u) << version.out;
    EXPECT_NE(version.out.find_first_of("0123456789"), std::string::npos) << version.out;

    const Outcome unknown = RunTool(tool, "--no-such-option x", true);
    EXPECT_EQ(unknown.code, 2);
    EXPECT_NE(unknown.out.find("usage: " + tool), std::string::npos) << unknown.out;
    EXPECT_TRUE(RunTool(tool, "--no-such-option x", false).out.empty());
  }
}

}  // namespace
