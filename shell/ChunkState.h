#pragma once
// A question of this system's own that a host may put to a plug-in through effVendorSpecific: what
// became of the last chunk it set? effSetChunk answers 1 for a chunk applied, wholly or in part, and
// 0 for one refused or ignored; only this question tells a chunk applied in part (some of its
// parameters are not in the design) from one applied whole. The command-line host asks it.

#include <cstdint>

namespace ks
{
/// The effVendorSpecific index ("KsCk"). The answer, for the last effSetChunk: 1 applied whole,
/// 2 applied in part, -1 refused or ignored, 0 none yet. Other plug-ins answer 0 too.
inline constexpr int32_t kChunkStateQuery = 0x4B73436B;
inline constexpr int32_t kChunkAppliedWhole = 1;
inline constexpr int32_t kChunkAppliedInPart = 2;
inline constexpr int32_t kChunkRefused = -1;
} // namespace ks
