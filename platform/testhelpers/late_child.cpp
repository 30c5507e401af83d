// Child for the late-library tests: a fresh process of the layer, which starts without the
// libraries the layer opens on first use and must still case-map, collate, draw text and save a
// picture once it needs them, and keeps such a library that a module brought in when the module
// goes. Each step writes one line to the file $LATE_CHILD_OUT: its name,
// whether its result was right, and the late libraries the process holds after it.
#include <dlfcn.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include <win/layer.h>
#include <win/windows.h>
#include <win/winddi.h>

namespace {

std::string Loaded() {
  std::string out;
  for (const char* name : {WINLAYER_ICU_UC_SONAME, WINLAYER_ICU_I18N_SONAME, WINLAYER_FREETYPE_SONAME,
                           WINLAYER_FONTCONFIG_SONAME, WINLAYER_PNG_SONAME}) {
    if (void* handle = dlopen(name, RTLD_LAZY | RTLD_NOLOAD)) {
      dlclose(handle);
      out += out.empty() ? name : std::string(" ") + name;
    }
  }
  return out.empty() ? "-" : out;
}

void Step(std::FILE* f, const char* name, bool ok) {
  std::fprintf(f, "%s %s %s\n", name, ok ? "ok" : "wrong", Loaded().c_str());
}

bool AsciiWork() {
  HKEY key = nullptr;
  if (RegCreateKeyExW(HKEY_CURRENT_USER, u"Software\\LateChild", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key,
                      nullptr) != ERROR_SUCCESS)
    return false;
  const DWORD value = 7;
  bool ok = RegSetValueExW(key, u"Count", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value), sizeof value) ==
            ERROR_SUCCESS;
  RegCloseKey(key);
  // Found again under other cases of its names.
  DWORD read = 0, size = sizeof read;
  ok = ok && RegOpenKeyExW(HKEY_CURRENT_USER, u"SOFTWARE\\latechild", 0, KEY_READ, &key) == ERROR_SUCCESS;
  if (ok) {
    ok = RegQueryValueExW(key, u"COUNT", nullptr, nullptr, reinterpret_cast<BYTE*>(&read), &size) == ERROR_SUCCESS &&
         read == 7;
    RegCloseKey(key);
  }
  WCHAR text[] = u"Abc-9";
  CharUpperW(text);
  return ok && std::u16string(text) == u"ABC-9" && IsCharAlphaW(u'q') && !IsCharAlphaW(u'7');
}

bool CaseBeyondAscii() {
  WCHAR text[] = u"\u00e9t\u00e9";
  CharUpperW(text);
  return std::u16string(text) == u"\u00c9T\u00c9" && IsCharAlphaW(u'\u00df') && IsCharLowerW(u'\u00df');
}

bool Collation() {
  // Linguistically "a" sorts before "B", unlike the code units' order.
  return CompareStringW(LOCALE_USER_DEFAULT, 0, u"a", 1, u"B", 1) == CSTR_LESS_THAN &&
         CompareStringW(LOCALE_USER_DEFAULT, NORM_IGNORECASE, u"r\u00e9sum\u00e9", -1, u"R\u00c9SUM\u00c9", -1) ==
             CSTR_EQUAL;
}

bool Text() {
  HDC dc = CreateCompatibleDC(nullptr);
  if (!dc) return false;
  LOGFONTW lf{};
  lf.lfHeight = -32;
  const std::u16string face = u"Arial";
  face.copy(lf.lfFaceName, face.size());
  HFONT font = CreateFontIndirectW(&lf);
  HGDIOBJ old = SelectObject(dc, font);
  SIZE size{};
  const bool ok = GetTextExtentPoint32W(dc, u"Hello", 5, &size) && size.cx > 32 && size.cy >= 32;
  SelectObject(dc, old);
  DeleteObject(font);
  DeleteDC(dc);
  return ok;
}

bool Picture(const std::string& path) {
  HBITMAP bitmap = EngCreateBitmap(SIZEL{8, 4}, 32, BMF_32BPP, BMF_TOPDOWN, nullptr);
  if (!bitmap) return false;
  SURFOBJ* surface = EngLockSurface(reinterpret_cast<HSURF>(bitmap));
  bool ok = surface && winlayer::SaveSurfaceAsPng(surface, winlayer::FromUtf8(path));
  if (surface) EngUnlockSurface(surface);
  EngDeleteSurface(reinterpret_cast<HSURF>(bitmap));
  if (!ok) return false;
  unsigned char signature[8] = {};
  std::FILE* f = std::fopen(path.c_str(), "rb");
  ok = f && std::fread(signature, 1, 8, f) == 8 && signature[0] == 0x89 && signature[1] == 'P' &&
       signature[2] == 'N' && signature[3] == 'G';
  if (f) std::fclose(f);
  return ok;
}

// A module that brought libpng in goes again; libpng stays, as it would had the layer linked it.
bool ModuleGoesLibraryStays() {
  HMODULE module = LoadLibraryW(u"WlModPng.dll");
  if (!module) return false;
  using Version = unsigned (*)();
  const auto version = reinterpret_cast<Version>(reinterpret_cast<void*>(GetProcAddress(module, "WlModPngVersion")));
  const bool called = version && version() != 0;
  const bool freed = FreeLibrary(module) != FALSE;
  void* still = dlopen(WINLAYER_PNG_SONAME, RTLD_LAZY | RTLD_NOLOAD);
  if (still) dlclose(still);
  return called && freed && still;
}

}  // namespace

int main() {
  const char* out = std::getenv("LATE_CHILD_OUT");
  if (!out) return 100;
  std::FILE* f = std::fopen(out, "w");
  if (!f) return 101;
  Step(f, "start", true);
  Step(f, "ascii", AsciiWork());
  Step(f, "case", CaseBeyondAscii());
  Step(f, "collation", Collation());
  Step(f, "module", ModuleGoesLibraryStays());
  Step(f, "text", Text());
  Step(f, "picture", Picture(std::string(out) + ".png"));
  std::fclose(f);
  return 0;
}
