// The printer's Bates numbering formats: the record, its registry layout under the printer's
// "BatesNumbering" key, and the process's table of formats that the sheets edit (the working
// list and each format as last read from or written to the registry).
#pragma once
#include <win/windows.h>

struct PropertySheetContext;
struct QuorvaneDEVMODE;

inline constexpr int kMaxBatesFormats = 30;
inline constexpr DWORD kBatesNameChars = 40;
inline constexpr DWORD kBatesPrefixChars = 30;
inline constexpr const char16_t* kDefaultBatesFormatName = u"Default Bates Format";

struct BatesFormat {
  WCHAR Name[kBatesNameChars];
  int UsePrefix;
  WCHAR Prefix[kBatesPrefixChars];
  int StartWith;
  int Transparent;
  int Position;
  int XOffset;
  int YOffset;
  int OffsetUnit;
  int Rotation;
  COLORREF Color;
  LOGFONTW Font;
  BYTE NumberLength;
  WCHAR PaddingCharacter;
  int ResetAtEveryPrinting;
  int ResetNumber;
  int IncreaseOnEachDocument;
};

// A new format with the defaults of a new format and the given name.
BatesFormat MakeDefaultBatesFormat(LPCWSTR name);

int LoadNumberOfBatesFormatsFromRegistry(const PropertySheetContext* context);
void SaveNumberOfBatesFormatsToRegistry(const PropertySheetContext* context);
// The format with the one-based index; FALSE when it is out of the stored count or a text of
// it cannot be read.
BOOL LoadBatesFormatFromRegistry(const PropertySheetContext* context, int index, BatesFormat* format);
void SaveBatesFormatToRegistry(int index, const PropertySheetContext* context, const BatesFormat* format);
BOOL LoadAllBatesFormats(const PropertySheetContext* context);
void SaveAllBatesFormats(const PropertySheetContext* context);
// Appends a format; FALSE when the table is full.
BOOL AddBatesFormat(LPCWSTR name);
void RevertSelectedBatesFormat(const PropertySheetContext* context);
BOOL IsBatesChanged(HWND page, const PropertySheetContext* context);

// The table, read and changed under its lock.
int GetBatesFormatCount();
// A copy of the working format (zero-based); FALSE outside the table.
BOOL GetBatesFormat(int index, BatesFormat* format);
BOOL SetBatesFormat(int index, const BatesFormat* format);
// Sets the stored copy of a format equal to its working one.
BOOL MarkBatesFormatStored(int index);
// Removes a format and closes the gap.
BOOL RemoveBatesFormat(int index);

// The same storage keyed by a printer's record, for callers without a sheet.
BOOL LoadBatesFormatForDevMode(const QuorvaneDEVMODE* devmode, int index, BatesFormat* format);
