#pragma once
// The names of the signal states, without a string object (the audio thread prints them).

namespace ks
{
/// "ST_STOP", "ST_STATIC", "ST_RUN", else "GetStatString ERROR" (the texts of GetStatString).
const char16_t* stateName(int state);
} // namespace ks
