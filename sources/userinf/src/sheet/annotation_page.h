// The Annotation page of the document property sheet: the line printed on every page (text,
// separator, date and time) with its font, colour, rotation, place and offset, a page preview of
// it, and the switches of the page header and footer whose dialogs it opens.
#pragma once
#include <win/windows.h>

struct PropertySheetContext;
struct QuorvaneDEVMODE;

INT_PTR CALLBACK AnnotateDlgProc(HWND page, UINT message, WPARAM wParam, LPARAM lParam);

// Shows the settings (commands ignored meanwhile), then fills the five lists.
void InitAnnotationPage(HWND page, PropertySheetContext* context);
// Shows the record's settings with the enabling rules; nothing for a NULL record.
void ShowAnnotationSettings(HWND page, QuorvaneDEVMODE* devmode, PropertySheetContext* context);
// Takes the separator, text, offsets and rotation from the edits into the record; with validate
// a number that cannot be read is named, its edit focused, and the result is FALSE.
BOOL SetAnnotation(HWND page, PropertySheetContext* context, BOOL validate);
// The annotation line as it would print now, in `capacity` characters with the terminator; a
// part that does not fit is cut. Empty with the annotation off.
void BuildAnnotationText(QuorvaneDEVMODE* devmode, LPWSTR buffer, DWORD capacity);
// The Julian Day Number of a date (year, month 1-12, day).
LONG GetJulianDayNumber(const SYSTEMTIME& date);
// Draws the page preview into 1380.
void DrawAnnotationPreview(HWND page, QuorvaneDEVMODE* devmode);
// The preview's picture alone; NULL when no bitmap can be made.
HBITMAP DrawAnnotationPreviewPicture(QuorvaneDEVMODE* devmode);

// ---- The rules of the page ----

// The rotation is stored turned the other way: typing t stores -t mod 360 (the remainder with
// the sign of t), and the page shows (360 - stored) mod 360.
LONG StoredAnnotationRotation(LONG typed);
LONG ShownAnnotationRotation(LONG stored);
// A number edit's text: a leading "-" is taken off and remembered, the rest read as "%d" does
// (blanks, a sign, digits); empty is 0. FALSE when no number can be read.
BOOL ReadAnnotationNumber(LPCWSTR text, LONG* value);
