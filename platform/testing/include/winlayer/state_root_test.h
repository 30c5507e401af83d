// A GoogleTest fixture that gives each test a fresh, empty state root of its own.
#pragma once

#include <gtest/gtest.h>

#include <string>

namespace winlayer::testing {

class StateRootTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // Host path of this test's state root.
  const std::string& Root() const { return root_; }

 private:
  std::string root_;
  std::string previous_;
};

// Folder of the running test program (where helper programs land too).
std::string ProgramFolder();

}  // namespace winlayer::testing
