// The main of every test program. Before any test runs, the process gets a fresh, empty state
// root of its own, and the fallback for an unset root points inside it too: a test that does not
// make its own root (or clears it) still never reads or writes the user's state, and the
// programs it starts inherit the same root.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

#include <win/layer.h>

int main(int argc, char** argv) {
  std::string root = (std::filesystem::temp_directory_path() / "winlayer-tests-XXXXXX").string();
  if (!mkdtemp(root.data())) {
    std::perror("test state root");
    return 1;
  }
  setenv(winlayer::kStateRootVariable, root.c_str(), 1);
  setenv("XDG_STATE_HOME", (root + "/fallback").c_str(), 1);

  ::testing::InitGoogleTest(&argc, argv);
  const int result = RUN_ALL_TESTS();

  std::error_code ec;
  std::filesystem::remove_all(root, ec);
  return result;
}
