#pragma once
// The message ids of the system, packed as the queue carries them (see ks::fourCharId). Bodies are
// described beside their senders and receivers; "updt" and "prnt" have their writers and readers
// in engine/MessageFormats.h.

#include "engine/MessageStream.h"

namespace ks::msgid
{
// GUI to DSP.
inline constexpr int32_t noti = fourCharId("noti");
inline constexpr int32_t setp = fourCharId("setp");
inline constexpr int32_t mono = fourCharId("mono");
inline constexpr int32_t setc = fourCharId("setc");
inline constexpr int32_t CCSX = fourCharId("CCSX");
inline constexpr int32_t meta = fourCharId("meta");
// Both directions, with different bodies.
inline constexpr int32_t ppc = fourCharId("ppc");
inline constexpr int32_t sdk = fourCharId("sdk");
// DSP to GUI (or to the application).
inline constexpr int32_t refr = fourCharId("refr");
inline constexpr int32_t mbox = fourCharId("mbox");
inline constexpr int32_t idle = fourCharId("idle");
inline constexpr int32_t rest = fourCharId("rest");
inline constexpr int32_t ppca = fourCharId("ppca");
inline constexpr int32_t lern = fourCharId("lern");
inline constexpr int32_t pat2 = fourCharId("pat2");
inline constexpr int32_t updt = fourCharId("updt");
inline constexpr int32_t prnt = fourCharId("prnt");
} // namespace ks::msgid
