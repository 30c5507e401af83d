// The printer's paper and resolution lists: their records, the registry and INI forms, and the
// named lock that serialises building the paper list across every process of the session.
#pragma once

#include <vector>

#include <win/windows.h>

struct QuorvaneDEVMODE;

// ---- Records ----

inline constexpr DWORD kPaperTitleChars = 256;
// The first Windows paper code of custom papers; codes above it are the printer's own.
inline constexpr DWORD kCustomPaperCodeBase = 276;

struct PaperRecord {
  DWORD WindowsPaperCode;
  struct {
    LONG x;  // width
    LONG y;  // height
  } sPhysSize;
  WCHAR Title[kPaperTitleChars];
  DWORD AdvancedPaperSize;
  DWORD Available;
  DWORD nUnits;  // kPaperUnitHundredthsInch, kPaperUnitTenthsMm or kPaperUnitPixels
};

// The most entries a stored list may count; a larger count is damage, not a list.
inline constexpr DWORD kMaxPaperListEntries = 4096;

inline constexpr DWORD kResolutionNameChars = 257;

struct ResolutionRecord {
  WCHAR Name[kResolutionNameChars];
  INT Code;
  INT DpiX;  // 50 to 3000, or -1
  INT DpiY;
  DWORD Visible;
  DWORD Custom;
};
using ResolutionList = std::vector<ResolutionRecord>;

// ---- The paper-list lock ----

// The named mutex of the session: "Local\QXPaperList{CEE51CC2-46A7-4ceb-90CB-86CBD977D04B}".
inline constexpr const WCHAR* kPaperListMutexName =
    u"Local\\QXPaperList{CEE51CC2-46A7-4ceb-90CB-86CBD977D04B}";

// Takes the lock and returns its handle; NULL at once when this thread holds it already (a
// nested bracket costs nothing), and NULL when the mutex cannot be had (the caller goes on
// without it). An abandoned mutex counts as taken.
HANDLE LockPaperList();
// Releases a handle of LockPaperList; NULL does nothing.
void UnlockPaperList(HANDLE lock);
// The same pair under the names the settings dialogs use.
HANDLE BeginPaperListAccess();
void EndPaperListAccess(HANDLE lock);

// ---- Paper lists ----
// A returned list is allocated by the builder and freed with FreePaperList. Every builder sets
// *count to 0 first and to the number of records on success; the record only names the printer.
// The builders, savers and the seeding take no lock themselves.

// The printer's registry list, seeded from the data file when it is missing or empty.
PaperRecord* BuildPaperList(LPCWSTR dataFile, DWORD* count, const QuorvaneDEVMODE* devmode);
// The registry list alone; NULL when there is none.
PaperRecord* BuildPaperListFromRegistryOnly(DWORD* count, const QuorvaneDEVMODE* devmode);
// BuildPaperList with the data file of the printer's driver.
PaperRecord* BuildPaperListForPrinter(LPCWSTR printerName, DWORD* count,
                                      const QuorvaneDEVMODE* devmode);
void FreePaperList(PaperRecord* papers);

// Copies "Paper Size Definitions" of the data file into the registry list of the printer.
// FALSE when the file defines no paper or a write fails (papers written before stay).
BOOL InitPaperListInRegistry(LPCWSTR dataFile, LPCWSTR registryName);
// Writes a list over the printer's registry list; numbered keys above count stay unread.
BOOL SavePaperList(const PaperRecord* papers, DWORD count, LPCWSTR registryName);
// All of A, then each paper of B whose title A lacks (letter case ignored), its code moved above
// every code in the result when A uses it. NULL for a NULL argument or an empty list.
PaperRecord* MergePaperLists(const PaperRecord* a, DWORD countA, const PaperRecord* b,
                             DWORD countB, DWORD* count);

// The process keeps one paper list per printer (its registry name), built on first use. Both
// calls take the paper-list lock. The copy is empty when no list can be had.
std::vector<PaperRecord> CopyCachedPaperList(HANDLE printer, const QuorvaneDEVMODE* devmode,
                                             BOOL reload);
// Frees every cached list (the module is leaving the process).
void FreeCachedPaperLists();

// ---- Resolution lists ----
// Indexes are zero-based and stored one-based.

BOOL LoadResolutionsFromRegistry(const QuorvaneDEVMODE* devmode, ResolutionList* list);
BOOL SaveResolutionsToRegistry(const QuorvaneDEVMODE* devmode, const ResolutionList* list);
BOOL LoadResolutionsFromIni(LPCWSTR file, ResolutionList* list);
// The names the property sheet's code knows the same three functions by.
inline BOOL REG_GetResolutions(const QuorvaneDEVMODE* devmode, ResolutionList* list) {
  return LoadResolutionsFromRegistry(devmode, list);
}
inline BOOL REG_SetResolutions(const QuorvaneDEVMODE* devmode, const ResolutionList* list) {
  return SaveResolutionsToRegistry(devmode, list);
}
inline BOOL ReadResolutionsFromDataFile(LPCWSTR file, ResolutionList* list) {
  return LoadResolutionsFromIni(file, list);
}
BOOL ReadResolutionFromRegistry(ResolutionRecord* record, const QuorvaneDEVMODE* devmode,
                                int index);
BOOL WriteResolutionToRegistry(const ResolutionRecord* record, const QuorvaneDEVMODE* devmode,
                               int index);
BOOL ReadResolutionFromIni(ResolutionRecord* record, LPCWSTR file, int index);

// ---- INI helpers ----

// GetPrivateProfileStringW, where the default may be the buffer itself (its current text).
void ReadIniString(LPWSTR buffer, DWORD chars, LPCWSTR defaultText, LPCWSTR key, LPCWSTR section,
                   LPCWSTR file);
// The value's decimal text through WritePrivateProfileStringW.
BOOL WriteIniInt(LPCWSTR section, LPCWSTR key, int value, LPCWSTR file);
