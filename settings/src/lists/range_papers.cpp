// The paper list as the range check sees it.
#include <settings/paper_list.h>

#include "devmode/range_check.h"

namespace devmode {

std::vector<PaperListEntry> CopyPaperListForRangeCheck(HANDLE hPrinter,
                                                       const QuorvaneDEVMODE* pDevMode,
                                                       BOOL reload) {
  const std::vector<PaperRecord> papers = CopyCachedPaperList(hPrinter, pDevMode, reload);
  std::vector<PaperListEntry> entries;
  entries.reserve(papers.size());
  for (const PaperRecord& p : papers) {
    entries.push_back({p.WindowsPaperCode, p.sPhysSize.x, p.sPhysSize.y, p.nUnits});
  }
  return entries;
}

}  // namespace devmode
