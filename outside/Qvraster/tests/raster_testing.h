// For tests that print to the plain raster printer: install it with qvprinter, find its pages
// and its log, and read a page back.
#pragma once

#include <png.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <win/layer.h>
#include <win/windows.h>
#include <winlayer/state_root_test.h>

namespace qvraster::testing {

inline DWORD RunProgram(const std::string& commandLine) {
  std::u16string line = winlayer::FromUtf8(commandLine);
  STARTUPINFOW si{};
  si.cb = sizeof si;
  PROCESS_INFORMATION pi{};
  if (!CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi)) return 999;
  WaitForSingleObject(pi.hProcess, INFINITE);
  DWORD code = 0;
  GetExitCodeProcess(pi.hProcess, &code);
  CloseHandle(pi.hProcess);
  CloseHandle(pi.hThread);
  return code;
}

inline DWORD InstallRasterPrinter(const std::string& name) {
  return RunProgram("\"" + winlayer::testing::ProgramFolder() + "/qvprinter\" install --raster --name \"" + name +
                    "\"");
}

// Host folder of the printer's pages and log.
inline std::string RasterFolder(const std::string& name) {
  return winlayer::HostPath(u"C:\\QvRaster\\" + winlayer::FromUtf8(name));
}

inline std::string RasterLog(const std::string& name) {
  std::ifstream in(RasterFolder(name) + "/raster.log");
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

inline int CountLines(const std::string& text, const std::string& part) {
  int n = 0;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);)
    if (line.find(part) != std::string::npos) ++n;
  return n;
}

// Waits (at most a minute) until the log has `count` lines holding `part`.
inline bool WaitForLogLines(const std::string& name, const std::string& part, int count) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (std::chrono::steady_clock::now() < end) {
    if (CountLines(RasterLog(name), part) >= count) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return false;
}

struct Picture {
  int width = 0;
  int height = 0;
  std::vector<unsigned char> rgb;
  bool Dark(int x, int y) const {
    if (x < 0 || y < 0 || x >= width || y >= height) return false;
    const std::size_t i = (static_cast<std::size_t>(y) * width + x) * 3;
    return rgb[i] + rgb[i + 1] + rgb[i + 2] < 3 * 96;
  }
};

inline Picture ReadPng(const std::string& path) {
  Picture p;
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) return p;
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png ? png_create_info_struct(png) : nullptr;
  if (png && info && setjmp(png_jmpbuf(png)) == 0) {
    png_init_io(png, f);
    png_read_info(png, info);
    png_set_strip_16(png);
    png_set_palette_to_rgb(png);
    png_set_strip_alpha(png);
    png_read_update_info(png, info);
    p.width = static_cast<int>(png_get_image_width(png, info));
    p.height = static_cast<int>(png_get_image_height(png, info));
    p.rgb.resize(static_cast<std::size_t>(p.width) * p.height * 3);
    for (int y = 0; y < p.height; ++y) png_read_row(png, p.rgb.data() + static_cast<std::size_t>(y) * p.width * 3, nullptr);
  }
  png_destroy_read_struct(&png, &info, nullptr);
  std::fclose(f);
  return p;
}

// Names the call of the printer's that is to fail (the `n`th in each process).
inline void InjectFailure(const std::u16string& printer, const char16_t* call, DWORD n) {
  HKEY key = nullptr;
  const std::u16string path = u"SOFTWARE\\Winlayer\\Injected Failures\\" + printer;
  ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, path.c_str(), 0, nullptr, 0, KEY_SET_VALUE, nullptr, &key, nullptr),
            ERROR_SUCCESS);
  RegSetValueExW(key, call, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&n), sizeof n);
  RegCloseKey(key);
}

}  // namespace qvraster::testing
