#pragma once
// The sound-module tests run on the shared test engine.
#include "support/TestEngine.h"

#include <limits>

namespace ks::test
{
using SoundEngine = TestEngine;

constexpr double kRate = 44100.0;
constexpr int kSubBlock = 64; // the test engine's sub-block with host blocks of 64
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
} // namespace ks::test
