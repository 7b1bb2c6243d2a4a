#pragma once
// The engine tests' builders live in the shared test engine.
#include "support/TestEngine.h"
