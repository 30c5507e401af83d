// Stand-ins for the parts of the store that the range check calls and that other areas own.
// Each is replaced when its area lands; until then each does the documented "nothing there"
// thing and reports no success it did not have.
#include "devmode/range_check.h"

namespace devmode {

// Replaced by ApplyWindowsSessionID of the messaging settings area. Until then the record's
// session id is left as it is, as it is when "Use Windows Session ID" is off.
void ApplySessionIdForRangeCheck(QuorvaneDEVMODE* pDevMode) {}

}  // namespace devmode
