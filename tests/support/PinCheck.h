#pragma once
// What a test expects of one pin of a module, in its interface list or its catalogue record.

#include "document/InterfaceObject.h"

#include <cstdint>

namespace ks::test
{
struct ExpectedPin
{
    const char16_t* name;
    int32_t direction;
    int32_t datatype;
    const char16_t* defaultValue;
    uint32_t flags;
};

/// Checks the name, direction, datatype, default and flags of `pin` (non-fatal failures).
void expectPin(const InterfaceObject& pin, const ExpectedPin& expected);
} // namespace ks::test
