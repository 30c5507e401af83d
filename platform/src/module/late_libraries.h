// Libraries of the machine that only some paths of the layer need: FreeType and fontconfig
// (text), libpng (pictures of surfaces and icons), ICU's common part (case and character classes
// outside ASCII, decompositions) and its i18n part (collation, time zones by name). Every process of the system links the layer, and many of them (the port monitor, the
// post-print program, the spooler's helpers) never draw text, save a picture or sort by
// language; opening these on first use rather than at every process start spares each such
// process their loading, relocation and page faults. Each table is filled once, from the
// library's own headers' declarations, so a call through it is checked as a direct call is.
#pragma once

#include <fontconfig/fontconfig.h>
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_OUTLINE_H
#include FT_TRUETYPE_TABLES_H
#include <png.h>
#include <unicode/uchar.h>
#include <unicode/ucal.h>
#include <unicode/ucol.h>
#include <unicode/unorm2.h>

namespace winlayer::late {

struct FreeTypeApi {
  decltype(&::FT_Init_FreeType) FT_Init_FreeType;
  decltype(&::FT_New_Face) FT_New_Face;
  decltype(&::FT_New_Memory_Face) FT_New_Memory_Face;
  decltype(&::FT_Done_Face) FT_Done_Face;
  decltype(&::FT_Set_Char_Size) FT_Set_Char_Size;
  decltype(&::FT_Set_Transform) FT_Set_Transform;
  decltype(&::FT_Get_Char_Index) FT_Get_Char_Index;
  decltype(&::FT_Get_Sfnt_Table) FT_Get_Sfnt_Table;
  decltype(&::FT_Load_Sfnt_Table) FT_Load_Sfnt_Table;
  decltype(&::FT_Load_Glyph) FT_Load_Glyph;
  decltype(&::FT_Outline_EmboldenXY) FT_Outline_EmboldenXY;
  decltype(&::FT_Outline_Get_CBox) FT_Outline_Get_CBox;
  decltype(&::FT_Render_Glyph) FT_Render_Glyph;
};

struct FontconfigApi {
  decltype(&::FcInitLoadConfigAndFonts) FcInitLoadConfigAndFonts;
  decltype(&::FcConfigDestroy) FcConfigDestroy;
  decltype(&::FcFini) FcFini;
  decltype(&::FcConfigSubstitute) FcConfigSubstitute;
  decltype(&::FcDefaultSubstitute) FcDefaultSubstitute;
  decltype(&::FcFontMatch) FcFontMatch;
  decltype(&::FcFontList) FcFontList;
  decltype(&::FcFontSetDestroy) FcFontSetDestroy;
  decltype(&::FcObjectSetBuild) FcObjectSetBuild;
  decltype(&::FcObjectSetDestroy) FcObjectSetDestroy;
  decltype(&::FcPatternCreate) FcPatternCreate;
  decltype(&::FcPatternDestroy) FcPatternDestroy;
  decltype(&::FcPatternAddBool) FcPatternAddBool;
  decltype(&::FcPatternAddInteger) FcPatternAddInteger;
  decltype(&::FcPatternAddString) FcPatternAddString;
  decltype(&::FcPatternGetBool) FcPatternGetBool;
  decltype(&::FcPatternGetInteger) FcPatternGetInteger;
  decltype(&::FcPatternGetString) FcPatternGetString;
  decltype(&::FcWeightToOpenType) FcWeightToOpenType;
};

struct PngApi {
  decltype(&::png_create_write_struct) png_create_write_struct;
  decltype(&::png_create_info_struct) png_create_info_struct;
  decltype(&::png_destroy_write_struct) png_destroy_write_struct;
  decltype(&::png_set_longjmp_fn) png_set_longjmp_fn;
  decltype(&::png_init_io) png_init_io;
  decltype(&::png_set_IHDR) png_set_IHDR;
  decltype(&::png_write_info) png_write_info;
  decltype(&::png_write_row) png_write_row;
  decltype(&::png_write_end) png_write_end;
  decltype(&::png_image_begin_read_from_memory) png_image_begin_read_from_memory;
  decltype(&::png_image_finish_read) png_image_finish_read;
  decltype(&::png_image_free) png_image_free;
};

struct IcuUcApi {
  decltype(&::u_foldCase) u_foldCase;
  decltype(&::u_toupper) u_toupper;
  decltype(&::u_tolower) u_tolower;
  decltype(&::u_isalpha) u_isalpha;
  decltype(&::u_isalnum) u_isalnum;
  decltype(&::u_isupper) u_isupper;
  decltype(&::u_islower) u_islower;
  decltype(&::unorm2_getNFDInstance) unorm2_getNFDInstance;
  decltype(&::unorm2_getNFKDInstance) unorm2_getNFKDInstance;
  decltype(&::unorm2_getDecomposition) unorm2_getDecomposition;
};

struct IcuI18nApi {
  decltype(&::ucol_open) ucol_open;
  decltype(&::ucol_close) ucol_close;
  decltype(&::ucol_setAttribute) ucol_setAttribute;
  decltype(&::ucol_strcoll) ucol_strcoll;
  decltype(&::ucal_open) ucal_open;
  decltype(&::ucal_close) ucal_close;
  decltype(&::ucal_setMillis) ucal_setMillis;
  decltype(&::ucal_get) ucal_get;
  decltype(&::ucal_getWindowsTimeZoneID) ucal_getWindowsTimeZoneID;
};

// Each opens its library on the first call of the process. A library that cannot be opened, or
// lacks a function, ends the process with the loader's message, as the same library missing at
// start would have: the layer has no working form without it.
const FreeTypeApi& FreeType();
const FontconfigApi& Fontconfig();
const PngApi& Png();
const IcuUcApi& IcuUc();
const IcuI18nApi& IcuI18n();

// Keeps for the rest of the process each of these libraries that a module just loaded brought
// in, as it would be had the layer linked it: ICU never gives back its caches, so a module that
// took it in and goes again must not take it out with it.
void KeepLoaded();

}  // namespace winlayer::late
