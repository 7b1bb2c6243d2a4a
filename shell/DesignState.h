#pragma once
// A question of this system's own that a host may put to a plug-in through effVendorSpecific: did it
// start its design? A refused design (plugs that do not match their pins, a feedback path) leaves the
// plug-in playing silence, which no standard call tells; the command-line host asks after resume.

#include <cstdint>

namespace ks
{
/// The effVendorSpecific index ("KsDs"). The answer: 1 the design runs, -1 the plug-in refused to
/// start it, 0 not resumed yet. Other plug-ins answer 0 too.
inline constexpr int32_t kDesignStateQuery = 0x4B734473;
} // namespace ks
