#pragma once
// A question of this system's own that a host may put to a plug-in through effVendorSpecific: does the
// user hold a parameter at the editor now? While the user holds it (from the press on its control, or
// the gesture's first change of it, until the end edit of the gesture or the typed value's commit goes out
// to the host: platform/sys/HandHold.h) the host's setParameter of it changes nothing. A host that writes
// while the user drags (as hosts that play back the curve they record do) asks it before and after a write to
// tell that the write came while the parameter was held all along: the command-line host does, and says when
// such a write changed what it reads.

#include <cstdint>

namespace ks
{
/// The effVendorSpecific index ("KsHd"); `value`: a host parameter index. The answer: while the user
/// holds the parameter, the number of that hold (each hold of a parameter gets the next number, from
/// 1); 0 when the user does not hold it or the index is invalid. Other plug-ins answer 0. Any thread.
inline constexpr int32_t kHoldStateQuery = 0x4B734864;
} // namespace ks
