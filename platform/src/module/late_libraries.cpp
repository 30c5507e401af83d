#include "module/late_libraries.h"

#include <dlfcn.h>
#include <link.h>

#include <cstdio>
#include <cstdlib>
#include <iterator>
#include <mutex>
#include <string>
#include <string_view>

namespace winlayer::late {
namespace {

// A library opened for good: the tables point into it for the rest of the process.
class Library {
 public:
  explicit Library(const char* soname)
      : soname_(soname), handle_(dlopen(soname, RTLD_LAZY | RTLD_LOCAL | RTLD_NODELETE)) {
    if (!handle_) Fail();
  }

  template <class Function>
  void Bind(Function*& target, const std::string& name) const {
    void* symbol = dlsym(handle_, name.c_str());
    if (!symbol) Fail();
    target = reinterpret_cast<Function*>(symbol);
  }

 private:
  [[noreturn]] void Fail() const {
    const char* why = dlerror();
    std::fprintf(stderr, "winlayer: %s cannot be used: %s\n", soname_, why ? why : "unknown error");
    std::abort();
  }

  const char* soname_;
  void* handle_;
};

// ICU's functions carry its major version in their exported names (the headers rename each
// call the same way), so a name is looked up as the headers would have linked it.
std::string IcuName(const char* name) {
#if U_DISABLE_RENAMING
  return name;
#else
  return std::string(name) + "_" + std::to_string(U_ICU_VERSION_MAJOR_NUM);
#endif
}

}  // namespace

const FreeTypeApi& FreeType() {
  static const FreeTypeApi api = [] {
    const Library lib(WINLAYER_FREETYPE_SONAME);
    FreeTypeApi a{};
    lib.Bind(a.FT_Init_FreeType, "FT_Init_FreeType");
    lib.Bind(a.FT_New_Face, "FT_New_Face");
    lib.Bind(a.FT_New_Memory_Face, "FT_New_Memory_Face");
    lib.Bind(a.FT_Done_Face, "FT_Done_Face");
    lib.Bind(a.FT_Set_Char_Size, "FT_Set_Char_Size");
    lib.Bind(a.FT_Set_Transform, "FT_Set_Transform");
    lib.Bind(a.FT_Get_Char_Index, "FT_Get_Char_Index");
    lib.Bind(a.FT_Get_Sfnt_Table, "FT_Get_Sfnt_Table");
    lib.Bind(a.FT_Load_Sfnt_Table, "FT_Load_Sfnt_Table");
    lib.Bind(a.FT_Load_Glyph, "FT_Load_Glyph");
    lib.Bind(a.FT_Outline_EmboldenXY, "FT_Outline_EmboldenXY");
    lib.Bind(a.FT_Outline_Get_CBox, "FT_Outline_Get_CBox");
    lib.Bind(a.FT_Render_Glyph, "FT_Render_Glyph");
    return a;
  }();
  return api;
}

const FontconfigApi& Fontconfig() {
  static const FontconfigApi api = [] {
    const Library lib(WINLAYER_FONTCONFIG_SONAME);
    FontconfigApi a{};
    lib.Bind(a.FcInitLoadConfigAndFonts, "FcInitLoadConfigAndFonts");
    lib.Bind(a.FcConfigDestroy, "FcConfigDestroy");
    lib.Bind(a.FcFini, "FcFini");
    lib.Bind(a.FcConfigSubstitute, "FcConfigSubstitute");
    lib.Bind(a.FcDefaultSubstitute, "FcDefaultSubstitute");
    lib.Bind(a.FcFontMatch, "FcFontMatch");
    lib.Bind(a.FcFontList, "FcFontList");
    lib.Bind(a.FcFontSetDestroy, "FcFontSetDestroy");
    lib.Bind(a.FcObjectSetBuild, "FcObjectSetBuild");
    lib.Bind(a.FcObjectSetDestroy, "FcObjectSetDestroy");
    lib.Bind(a.FcPatternCreate, "FcPatternCreate");
    lib.Bind(a.FcPatternDestroy, "FcPatternDestroy");
    lib.Bind(a.FcPatternAddBool, "FcPatternAddBool");
    lib.Bind(a.FcPatternAddInteger, "FcPatternAddInteger");
    lib.Bind(a.FcPatternAddString, "FcPatternAddString");
    lib.Bind(a.FcPatternGetBool, "FcPatternGetBool");
    lib.Bind(a.FcPatternGetInteger, "FcPatternGetInteger");
    lib.Bind(a.FcPatternGetString, "FcPatternGetString");
    lib.Bind(a.FcWeightToOpenType, "FcWeightToOpenType");
    return a;
  }();
  return api;
}

const PngApi& Png() {
  static const PngApi api = [] {
    const Library lib(WINLAYER_PNG_SONAME);
    PngApi a{};
    lib.Bind(a.png_create_write_struct, "png_create_write_struct");
    lib.Bind(a.png_create_info_struct, "png_create_info_struct");
    lib.Bind(a.png_destroy_write_struct, "png_destroy_write_struct");
    lib.Bind(a.png_set_longjmp_fn, "png_set_longjmp_fn");
    lib.Bind(a.png_init_io, "png_init_io");
    lib.Bind(a.png_set_IHDR, "png_set_IHDR");
    lib.Bind(a.png_write_info, "png_write_info");
    lib.Bind(a.png_write_row, "png_write_row");
    lib.Bind(a.png_write_end, "png_write_end");
    lib.Bind(a.png_image_begin_read_from_memory, "png_image_begin_read_from_memory");
    lib.Bind(a.png_image_finish_read, "png_image_finish_read");
    lib.Bind(a.png_image_free, "png_image_free");
    return a;
  }();
  return api;
}

const IcuUcApi& IcuUc() {
  static const IcuUcApi api = [] {
    const Library lib(WINLAYER_ICU_UC_SONAME);
    IcuUcApi a{};
    lib.Bind(a.u_foldCase, IcuName("u_foldCase"));
    lib.Bind(a.u_toupper, IcuName("u_toupper"));
    lib.Bind(a.u_tolower, IcuName("u_tolower"));
    lib.Bind(a.u_isalpha, IcuName("u_isalpha"));
    lib.Bind(a.u_isalnum, IcuName("u_isalnum"));
    lib.Bind(a.u_isupper, IcuName("u_isupper"));
    lib.Bind(a.u_islower, IcuName("u_islower"));
    lib.Bind(a.unorm2_getNFDInstance, IcuName("unorm2_getNFDInstance"));
    lib.Bind(a.unorm2_getNFKDInstance, IcuName("unorm2_getNFKDInstance"));
    lib.Bind(a.unorm2_getDecomposition, IcuName("unorm2_getDecomposition"));
    return a;
  }();
  return api;
}

const IcuI18nApi& IcuI18n() {
  static const IcuI18nApi api = [] {
    const Library lib(WINLAYER_ICU_I18N_SONAME);
    IcuI18nApi a{};
    lib.Bind(a.ucol_open, IcuName("ucol_open"));
    lib.Bind(a.ucol_close, IcuName("ucol_close"));
    lib.Bind(a.ucol_setAttribute, IcuName("ucol_setAttribute"));
    lib.Bind(a.ucol_strcoll, IcuName("ucol_strcoll"));
    lib.Bind(a.ucal_open, IcuName("ucal_open"));
    lib.Bind(a.ucal_close, IcuName("ucal_close"));
    lib.Bind(a.ucal_setMillis, IcuName("ucal_setMillis"));
    lib.Bind(a.ucal_get, IcuName("ucal_get"));
    lib.Bind(a.ucal_getWindowsTimeZoneID, IcuName("ucal_getWindowsTimeZoneID"));
    return a;
  }();
  return api;
}

namespace {

// Whether an object of that name is loaded now, from the names of the loaded objects. Asking the
// loader with RTLD_NOLOAD instead searches its cache and folders for a library that is not
// there, which every fresh module load would pay once for each library the process lacks.
bool InProcess(std::string_view soname) {
  struct Search {
    std::string_view soname;
    bool found = false;
  } search{soname};
  dl_iterate_phdr(
      [](dl_phdr_info* info, std::size_t, void* data) -> int {
        auto* s = static_cast<Search*>(data);
        const std::string_view path = info->dlpi_name ? info->dlpi_name : "";
        const auto slash = path.rfind('/');
        const std::string_view file = slash == std::string_view::npos ? path : path.substr(slash + 1);
        // Loaded by its soname ("libicuuc.so.72") or by the versioned file it names.
        s->found = file == s->soname || (file.size() > s->soname.size() && file.starts_with(s->soname) &&
                                         file[s->soname.size()] == '.');
        return s->found ? 1 : 0;
      },
      &search);
  return search.found;
}

}  // namespace

void KeepLoaded() {
  static constexpr const char* kNames[] = {WINLAYER_ICU_UC_SONAME, WINLAYER_ICU_I18N_SONAME, WINLAYER_FREETYPE_SONAME,
                                           WINLAYER_FONTCONFIG_SONAME, WINLAYER_PNG_SONAME};
  // A library marked to stay never goes again: it is not asked about twice.
  static std::mutex lock;
  static bool kept[std::size(kNames)] = {};
  std::lock_guard guard(lock);
  for (std::size_t i = 0; i < std::size(kNames); ++i) {
    if (kept[i] || !InProcess(kNames[i])) continue;
    // RTLD_NOLOAD with RTLD_NODELETE marks the library in the process to stay.
    if (void* handle = dlopen(kNames[i], RTLD_LAZY | RTLD_NOLOAD | RTLD_NODELETE)) {
      dlclose(handle);
      kept[i] = true;
    }
  }
}

}  // namespace winlayer::late
