/*
 * Gives each test its own state root in a fresh mkdtemp folder, restoring the earlier value
 * afterwards.
 */
#include <winlayer/state_root_test.h>

#include <cstdlib>
#include <filesystem>
#include <system_error>

#include <win/layer.h>

namespace winlayer::testing {

void StateRootTest::SetUp() {
  // An unset variable is saved as "", and TearDown hands that back.
  const char* old = std::getenv(kStateRootVariable);
  previous_ = old ? old : "";
  auto base = std::filesystem::temp_directory_path() / "winlayer-test-XXXXXX";
  std::string pattern = base.string();
  // mkdtemp fills in the XXXXXX in place, so pattern becomes the folder's real name.
  ASSERT_NE(mkdtemp(pattern.data()), nullptr);
  root_ = pattern;
  SetStateRoot(root_);
}

void StateRootTest::TearDown() {
  SetStateRoot(previous_);
  std::error_code ec;
  // Errors are ignored, so a root that was never made does not fail TearDown.
  std::filesystem::remove_all(root_, ec);
}

std::string ProgramFolder() {
  std::error_code ec;
  // If the link cannot be read, the path is empty and the result is "".
  return std::filesystem::read_symlink("/proc/self/exe", ec).parent_path().string();
}

}  // namespace winlayer::testing
