// The range check's seams: the paper list it looks the record's paper up in, and the parts it
// shares with other areas of the store.
#pragma once

#include <span>
#include <vector>

#include <settings/devmode.h>

namespace devmode {

// What the range check needs of one paper-list entry.
struct PaperListEntry {
  DWORD code;
  LONG width;
  LONG height;
  DWORD unit;  // kPaperUnitHundredthsInch, kPaperUnitTenthsMm or kPaperUnitPixels
};

// A copy of the process's cached paper list of the record's printer, taken under the paper-list
// lock; the list is built first when there is none or when `reload` is set. Empty when no list
// can be had, which leaves the record's paper as it is.
std::vector<PaperListEntry> CopyPaperListForRangeCheck(HANDLE hPrinter,
                                                       const QuorvaneDEVMODE* pDevMode,
                                                       BOOL reload);

// The range check on a record whose paper list has been fetched (every step but the paper-list
// fetch and the session id).
// separateY false takes the Y resolution equal to X for the page's pixel size.
void CheckDevModeRanges(QuorvaneDEVMODE* pDevMode, std::span<const PaperListEntry> papers,
                        DWORD printerKind, bool separateY = true);

#if defined(SETTINGS_VARIANT_DRVGFX)
// Whether the page keeps a Y resolution apart from X: the printer's data file allows
// anisotropic resolutions, or fax output asks for one; never for the formats 36 to 41.
bool KeepsSeparateYResolution(HANDLE hPrinter, const QuorvaneDEVMODE* pDevMode);
#endif

}  // namespace devmode
