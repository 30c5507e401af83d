// A fresh state root, the user "alice", and a host environment without the Windows variables
// of the user model (restored afterwards).
#pragma once

#include <cstdlib>
#include <map>
#include <optional>
#include <string>

#include <winlayer/state_root_test.h>

namespace envtest {

// Base fixture for the environment tests. SetUp runs the state-root setup first, then clears every
// name in kTouched and sets WINLAYER_USER. TearDown puts the host values back before the
// state-root teardown runs.
class EnvironmentTest : public winlayer::testing::StateRootTest {
 protected:
  void SetUp() override {
    StateRootTest::SetUp();
    for (const char* name : kTouched) {
      const char* value = std::getenv(name);
      // A variable that was missing is kept as nullopt, so TearDown unsets it again instead of
      // creating it with an empty value.
      saved_[name] = value ? std::optional<std::string>(value) : std::nullopt;
      unsetenv(name);
    }
    // Set after the loop, because the loop has just unset WINLAYER_USER along with the rest.
    setenv("WINLAYER_USER", "alice", 1);
  }
  void TearDown() override {
    for (const auto& [name, value] : saved_) {
      if (value)
        setenv(name.c_str(), value->c_str(), 1);
      else
        unsetenv(name.c_str());
    }
    StateRootTest::TearDown();
  }

 private:
  static constexpr const char* kTouched[] = {
      "WINLAYER_USER", "USERNAME", "USERDOMAIN", "COMPUTERNAME", "USERPROFILE", "APPDATA", "LOCALAPPDATA",
      "PROGRAMDATA", "TEMP", "TMP", "SystemRoot", "windir", "ProgramFiles", "ALLUSERSPROFILE", "PUBLIC",
      "SystemDrive", "WINLAYER_PACKAGE_FULL_NAME", "WINLAYER_TEST_VAR", "WinLayer_Mixed", "WINLAYER_MIXED",
      "winlayer_mixed", "TZ", "WINLAYER_UNSET_VARIABLES", "WINLAYER_CLOCK", "WINLAYER_TIME_ZONE", "WINLAYER_DPI"};
  // Filled only by SetUp, with one entry per name in kTouched, and read back by TearDown.
  std::map<std::string, std::optional<std::string>> saved_;
};

// Written into output buffers before a call; any element that still holds it afterwards was not
// written by the call.
inline constexpr char16_t kGuard = 0xBEEF;

}  // namespace envtest
