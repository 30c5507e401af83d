// Layer-private: the fonts that dialogs take from their templates, and the dialog base units
// that those fonts give.
#pragma once

#include <win/windows.h>

#include "user/template.h"

namespace winlayer::user {

// The font a template names (FONT / DS_SETFONT), made once per face, size and style and kept
// for the life of the process as the system keeps its dialog fonts; null without a template
// font.
HFONT TemplateFont(const DialogTemplate& t);

// Dialog base units of a font, as Windows measures them: the average width of the 52 Latin
// letters (rounded) and the font's cell height. The system font's when `font` is null.
SIZE FontBaseUnits(HFONT font);

}  // namespace winlayer::user
