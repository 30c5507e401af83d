// Watermark picture files for the redirect tests: bitmap files in each header form, and PNG.
#pragma once

#include <png.h>

#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include <win/windows.h>

namespace redirect_testing {

// A pixel's colour, (0, 0) the top-left corner.
using Paint = std::function<RGBQUAD(LONG x, LONG y)>;

inline Paint Solid(BYTE r, BYTE g, BYTE b) {
  return [=](LONG, LONG) { return RGBQUAD{b, g, r, 0}; };
}

enum class BmpForm {
  kCore,         // 12-byte header, 24 bits
  kInfo,         // 40-byte header, 24 bits
  kInfoGap,      // 40-byte header, the rows 32 bytes after the header (the file header says where)
  kInfo8,        // 40-byte header, 8 bits with a palette of the colours used (at most 256)
  kV4,           // 108-byte header, 24 bits
  kV5Bitfields,  // 124-byte header, 32 bits with colour masks
};

inline void PutU32(std::string& b, DWORD v) { b.append(reinterpret_cast<const char*>(&v), 4); }
inline void PutU16(std::string& b, WORD v) { b.append(reinterpret_cast<const char*>(&v), 2); }

// A whole bitmap file, bottom-up rows.
inline std::string BmpFile(LONG w, LONG h, BmpForm form, const Paint& paint) {
  const bool eight = form == BmpForm::kInfo8, wide = form == BmpForm::kV5Bitfields;
  const WORD bits = eight ? 8 : wide ? 32 : 24;
  std::vector<RGBQUAD> palette;
  std::vector<BYTE> indices;
  if (eight) {
    for (LONG y = 0; y < h; ++y)
      for (LONG x = 0; x < w; ++x) {
        const RGBQUAD c = paint(x, y);
        std::size_t i = 0;
        while (i < palette.size() && std::memcmp(&palette[i], &c, 3) != 0) ++i;
        if (i == palette.size()) palette.push_back(c);
        indices.push_back(static_cast<BYTE>(i));
      }
  }
  std::string header;
  switch (form) {
    case BmpForm::kCore:
      PutU32(header, 12);
      PutU16(header, static_cast<WORD>(w));
      PutU16(header, static_cast<WORD>(h));
      PutU16(header, 1);
      PutU16(header, bits);
      break;
    default: {
      const DWORD size = form == BmpForm::kV4 ? 108 : wide ? 124 : 40;
      BITMAPINFOHEADER info{};
      info.biSize = size;
      info.biWidth = w;
      info.biHeight = h;
      info.biPlanes = 1;
      info.biBitCount = bits;
      info.biCompression = wide ? BI_BITFIELDS : BI_RGB;
      info.biClrUsed = static_cast<DWORD>(palette.size());
      header.append(reinterpret_cast<const char*>(&info), sizeof info);
      if (size > 40) {
        std::string rest(size - 40, '\0');
        if (wide) {
          const DWORD masks[4] = {0x00FF0000, 0x0000FF00, 0x000000FF, 0xFF000000};
          std::memcpy(rest.data(), masks, sizeof masks);
        }
        header += rest;
      }
    }
  }
  for (const RGBQUAD& c : palette) header.append(reinterpret_cast<const char*>(&c), 4);
  if (form == BmpForm::kInfoGap) header.append(32, '\x5A');
  const std::size_t stride = (static_cast<std::size_t>(w) * bits + 31) / 32 * 4;
  std::string rows(stride * static_cast<std::size_t>(h), '\0');
  for (LONG y = 0; y < h; ++y) {
    char* row = rows.data() + stride * static_cast<std::size_t>(h - 1 - y);
    for (LONG x = 0; x < w; ++x) {
      const RGBQUAD c = paint(x, y);
      if (eight) {
        row[x] = static_cast<char>(indices[static_cast<std::size_t>(y * w + x)]);
      } else {
        char* p = row + x * (bits / 8);
        p[0] = static_cast<char>(c.rgbBlue);
        p[1] = static_cast<char>(c.rgbGreen);
        p[2] = static_cast<char>(c.rgbRed);
        if (wide) p[3] = static_cast<char>(0xFF);
      }
    }
  }
  std::string file = "BM";
  const DWORD offBits = static_cast<DWORD>(14 + header.size());
  PutU32(file, static_cast<DWORD>(offBits + rows.size()));
  PutU32(file, 0);
  PutU32(file, offBits);
  return file + header + rows;
}

// An RGB PNG file at `path` (a host path); false when it cannot be written.
inline bool WritePng(const std::string& path, LONG w, LONG h, const Paint& paint) {
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return false;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png ? png_create_info_struct(png) : nullptr;
  bool ok = false;
  if (png && info && setjmp(png_jmpbuf(png)) == 0) {
    png_init_io(png, f);
    png_set_IHDR(png, info, static_cast<png_uint_32>(w), static_cast<png_uint_32>(h), 8, PNG_COLOR_TYPE_RGB,
                 PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    std::vector<png_byte> row(static_cast<std::size_t>(w) * 3);
    for (LONG y = 0; y < h; ++y) {
      for (LONG x = 0; x < w; ++x) {
        const RGBQUAD c = paint(x, y);
        row[3 * x] = c.rgbRed;
        row[3 * x + 1] = c.rgbGreen;
        row[3 * x + 2] = c.rgbBlue;
      }
      png_write_row(png, row.data());
    }
    png_write_end(png, nullptr);
    ok = true;
  }
  png_destroy_write_struct(&png, &info);
  std::fclose(f);
  return ok;
}

// A JPEG file at `path` written by the JPEG codec library; false when it cannot be.
inline bool WriteJpeg(const std::u16string& path, LONG w, LONG h, const Paint& paint) {
  const std::string file = BmpFile(w, h, BmpForm::kInfo, paint);
  HGLOBAL dib = GlobalAlloc(GMEM_MOVEABLE, file.size() - 14);
  if (!dib) return false;
  std::memcpy(GlobalLock(dib), file.data() + 14, file.size() - 14);
  GlobalUnlock(dib);
  bool ok = false;
  if (HMODULE codec = LoadLibraryW(u"Jfifops.dll")) {
    using Save = int(WINAPI*)(LPCWSTR, HGLOBAL, void*);
    auto save = reinterpret_cast<Save>(reinterpret_cast<void*>(GetProcAddress(codec, "SaveDIBInJPEGFileExW")));
    ok = save && save(path.c_str(), dib, nullptr) == 0;
    FreeLibrary(codec);
  }
  GlobalFree(dib);
  return ok;
}

}  // namespace redirect_testing
