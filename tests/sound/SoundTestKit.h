#pragma once
// The sound-module tests run on the shared test engine.
#include "support/TestEngine.h"

namespace ks::test
{
using SoundEngine = TestEngine;
} // namespace ks::test
