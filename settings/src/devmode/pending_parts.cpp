// Stand-ins for the parts of the store that the range check calls and that other areas own.
// Each is replaced when its area lands; until then each does the documented "nothing there"
// thing and reports no success it did not have.
#include "devmode/range_check.h"

namespace devmode {

// Replaced by the paper-list area (named paper-list mutex, process cache, list built from the
// printer's data file). Until then there is no list: the record's paper is left as it is.
std::vector<PaperListEntry> CopyPaperListForRangeCheck(HANDLE hPrinter, BOOL reload) {
  return {};
}

}  // namespace devmode
