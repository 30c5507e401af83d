// Computing services of the document property sheet and the settings dialogs that the entry
// points and the print-time code use. The dialogs of that family (form list, option sheets,
// browsing for files) live with their dialogs.
#pragma once
#include <settings/paper_list.h>
#include <win/windows.h>

struct QuorvaneDEVMODE;

// The user's Documents folder, a sub folder of it (made when missing) and a final "\"; FALSE,
// the buffer unchanged, when the folder cannot be found or made or the path does not fit.
BOOL GetDocumentsSubfolder(LPWSTR output, DWORD outputChars, LPCWSTR subFolder);

// The printer's resolutions: the registry list, else the data file's, else (when the data file
// was found) the seven built-in ones, each visible unless the data file's "UI Resolutions"
// hides it and none user-defined. Their names come from the resource library's strings 65-71,
// the English texts without one. Without a data file the list stays as it was. Always TRUE.
int BuildResolutionList(HMODULE resources, const QuorvaneDEVMODE* devmode, HANDLE printer,
                        ResolutionList* list);

// A switch of the printer's "UI Tabs Settings", else of the data file (the printer's when no
// path is given), default on.
BOOL IsUiTabsSwitchOn(const QuorvaneDEVMODE* devmode, LPCWSTR switchName, LPCWSTR dataFile);

// Which options a format has; each format sets at most one flag.
struct FormatOptionFlags {
  BOOL pdf36;     // 36
  BOOL html37;    // 37
  BOOL xml39;     // 39
  BOOL tiff;      // 3-9, 21-23, 30, 42-47, one-bit colour only
  BOOL jpeg;      // 16, 17, 28, 33
  BOOL imagePdf;  // 20, 35
  BOOL pdfA;      // 38
  BOOL pdf40;     // 40, 41
};
// The flags of the format at the colour mode (0 one bit ... 3 24-bit); TRUE when any is set.
BOOL ClassifyFormatOptions(DWORD format, DWORD colourMode, FormatOptionFlags* flags);

// TRUE when the data file's "UI FileFormats" sets the format's name to 0.
BOOL IsFileFormatHidden(LPCWSTR formatName, LPCWSTR dataFile);

// TRUE when the printer's OCR engine library is set and can be read.
BOOL IsOcrEngineAvailable(const QuorvaneDEVMODE* devmode);

// Opens a page of the printer's help file (the data file's "CHM Help File", expanded) by topic
// number 0 to 33; the help viewer's window, 0 without a help file or for another number.
INT_PTR ShowHelpTopic(HANDLE printer, int topic);

// Places the about texts 40001, 40000, 40003, 40006, 40005, 40004, 40002 and 40007 (and the
// Cancel button when both its coordinates are at least 1) at 96-DPI positions scaled to the
// window's DPI, and shows them. The positions in order: x and y of 40001, 40000, 40003, 40006,
// 40005, 40004; a value not used; the y of 40002; x and y of Cancel; a value not used; the y
// of 40007 (40002 and 40007 are centred). Always 1.
int LayoutAboutControlsForDpi(HWND window, int x40001, int y40001, int x40000, int y40000, int x40003, int y40003,
                    int x40006, int y40006, int x40005, int y40005, int x40004, int y40004, int unused1,
                    int y40002, int xCancel, int yCancel, int unused2, int y40007);
