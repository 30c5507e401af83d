// What a string drawn on the page becomes in the record stream when the job asks for text.
#pragma once

#include <win/windows.h>
#include <win/winddi.h>

#include <string>

// The family name of a font's metrics, read inside the metrics record; empty when there is none.
std::u16string FontFamilyName(const IFIMETRICS* metrics);
// The string object's text (up to its first zero unit), or its remap for fonts embedded under a
// temporary name.
std::u16string GetTextString(STROBJ* str, const std::u16string& family);
// The font's size in points, 0 when it cannot be known.
int GetFontPointSize(FONTOBJ* font, const IFIMETRICS* metrics);
// The text of a record: with formatting style 1 a prefix giving the box, size, style and family.
std::u16string BuildTextRecordText(const RECTL& box, int pointSize, USHORT selection,
                                   const std::u16string& family, const std::u16string& text,
                                   BYTE formattingStyle);
