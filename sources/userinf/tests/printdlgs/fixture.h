// Shared set-up of the print-time dialog tests: a state root, the resource library, a job record
// that names its printer, readers of the job's values, and pictures of dialogs.
#pragma once
#include <gtest/gtest.h>

#include <array>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <png.h>

#include <settings/devmode.h>
#include <settings/passwords.h>
#include <settings/printer_key.h>
#include <win/uidriver.h>
#include <win/windows.h>
#include <winlayer/state_root_test.h>

namespace printdlgs_test {

inline std::u16string Wide(const std::string& s) { return std::u16string(s.begin(), s.end()); }
inline std::string Narrow(const std::u16string& s) { return std::string(s.begin(), s.end()); }

struct Picture {
  int width = 0;
  int height = 0;
  std::vector<unsigned char> rgb;
  std::array<int, 3> At(int x, int y) const {
    const size_t i = (static_cast<size_t>(y) * width + x) * 3;
    return {rgb[i], rgb[i + 1], rgb[i + 2]};
  }
};

inline Picture ReadPng(const std::string& path) {
  Picture out;
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&image, path.c_str())) return out;
  image.format = PNG_FORMAT_RGB;
  out.width = static_cast<int>(image.width);
  out.height = static_cast<int>(image.height);
  out.rgb.resize(PNG_IMAGE_SIZE(image));
  if (!png_image_finish_read(&image, nullptr, out.rgb.data(), 0, nullptr)) return {};
  return out;
}

// Pictures land beside the build, for people to look at.
inline std::string PicturePath(const std::string& name) {
  std::filesystem::create_directories(QV_PICTURE_DIR);
  return std::string(QV_PICTURE_DIR) + "/" + name;
}

class DialogFixture : public winlayer::testing::StateRootTest {
 protected:
  void SetUp() override {
    StateRootTest::SetUp();
    resources_ = LoadLibraryExW(u"Uipack.dll", nullptr, LOAD_LIBRARY_AS_DATAFILE);
    ASSERT_NE(resources_, nullptr);
    record_ = std::make_unique<QuorvaneDEVMODE>();
    const std::u16string name = u"Dialogs PDF";
    std::copy(name.begin(), name.end(), record_->dmPublic.dmDeviceName);
    DEVMODE_SetFileFormat(record_.get(), 36);
  }
  void TearDown() override {
    winlayer::ui::Stop();
    winlayer::ui::TakeRecord();
    if (resources_) FreeLibrary(resources_);
    StateRootTest::TearDown();
  }
  // Runs the script for the next dialog; the record of what was shown afterwards.
  void Drive(winlayer::ui::Script script) { winlayer::ui::Run(std::move(script)); }
  static std::vector<std::string> Record() { return winlayer::ui::TakeRecord().lines; }
  static bool Shows(const std::vector<std::string>& lines, const std::string& start) {
    for (const auto& l : lines)
      if (l.rfind(start, 0) == 0) return true;
    return false;
  }

  std::u16string JobSection(DWORD job) const { return u"%s\\" + Wide(std::to_string(job)); }
  // A DWORD of the job's key, -1 when missing.
  long long JobDword(DWORD job, const char16_t* value) const {
    DWORD data = 0;
    if (!ReadSettingDword(record_.get(), kMakerKey, JobSection(job).c_str(), value, &data)) return -1;
    return data;
  }
  // A password of the job's key as entered; "<missing>" when there is none.
  std::u16string JobPassword(DWORD job, const char16_t* value) const {
    WCHAR buffer[64] = {};
    DWORD size = sizeof(buffer) - sizeof(WCHAR);
    if (!ReadSettingString(record_.get(), kMakerKey, JobSection(job).c_str(), value, buffer, &size))
      return u"<missing>";
    XorPdfPassword(buffer, GetPdfPasswordKey());
    return buffer;
  }

  HMODULE resources_ = nullptr;
  std::unique_ptr<QuorvaneDEVMODE> record_;
};

}  // namespace printdlgs_test
