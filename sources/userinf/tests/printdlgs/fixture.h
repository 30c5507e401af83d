// Shared set-up of the print-time dialog tests: a state root, the resource library, a job record
// that names its printer, readers of the job's values, and pictures of dialogs.
#pragma once
#include <gtest/gtest.h>

#include <array>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

#include <png.h>

#include <settings/devmode.h>
#include <settings/saveas_options.h>
#include <win/layer.h>
#include <win/winspool.h>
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
    ASSERT_TRUE(winlayer::SetUserAdministrator(winlayer::CurrentUserName(), true));  // to set up the printers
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

  // Printers of a plain driver, for the lists of printers to show.
  void InstallPrinters(std::initializer_list<const char16_t*> names) {
    const auto place = [](const std::u16string& path) {
      const std::string host = winlayer::HostPath(path);
      std::filesystem::create_directories(std::filesystem::path(host).parent_path());
      std::ofstream(host, std::ios::binary) << "module";
      return path;
    };
    std::u16string data = place(u"C:\\install\\PLAIN.INI"), module = place(u"C:\\install\\plain.dll");
    std::u16string driverName = u"Plain Driver";
    DRIVER_INFO_2W driver{};
    driver.cVersion = 3;
    driver.pName = driverName.data();
    driver.pDriverPath = module.data();
    driver.pDataFile = data.data();
    driver.pConfigFile = module.data();
    ASSERT_TRUE(AddPrinterDriverW(nullptr, 2, reinterpret_cast<LPBYTE>(&driver)));
    std::u16string port = u"FILE:", monitor = SPOOLER_LOCAL_PORT_MONITOR, processor = u"winprint", type = u"RAW";
    PORT_INFO_1W portInfo{port.data()};
    AddPortExW(nullptr, 1, reinterpret_cast<LPBYTE>(&portInfo), monitor.data());
    for (const char16_t* name : names) {
      std::u16string printerName = name;
      PRINTER_INFO_2W info{};
      info.pPrinterName = printerName.data();
      info.pPortName = port.data();
      info.pDriverName = driverName.data();
      info.pPrintProcessor = processor.data();
      info.pDatatype = type.data();
      HANDLE printer = AddPrinterW(nullptr, 2, reinterpret_cast<LPBYTE>(&info));
      ASSERT_NE(printer, nullptr) << Narrow(printerName);
      ClosePrinter(printer);
    }
  }
  int DefaultInt(int number) const {
    int value = -1;
    return REG_GetSaveAsDefaultInt(record_.get(), number, &value) ? value : -1;
  }
  std::u16string DefaultText(int number, int index = -1) const {
    WCHAR buffer[300] = {};
    DWORD size = sizeof(buffer);
    const BOOL found = index < 0 ? REG_GetSaveAsDefaultText(record_.get(), number, buffer, &size)
                                 : REG_GetSaveAsDefaultTextIndexed(record_.get(), number, buffer, &size, index);
    return found ? buffer : u"<missing>";
  }
  static std::u16string ItemText(HWND dialog, int id) {
    WCHAR text[300] = {};
    GetDlgItemTextW(dialog, id, text, 300);
    return text;
  }
  static std::vector<std::u16string> ListRows(HWND dialog, int id, bool combo = false) {
    std::vector<std::u16string> rows;
    const UINT count = combo ? CB_GETCOUNT : LB_GETCOUNT, get = combo ? CB_GETLBTEXT : LB_GETTEXT;
    for (int i = 0; i < SendDlgItemMessageW(dialog, id, count, 0, 0); ++i) {
      WCHAR text[300] = {};
      SendDlgItemMessageW(dialog, id, get, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(text));
      rows.emplace_back(text);
    }
    return rows;
  }

  HMODULE resources_ = nullptr;
  std::unique_ptr<QuorvaneDEVMODE> record_;
};

}  // namespace printdlgs_test
