#pragma once
// What a test expects of one pin of a module, in its interface list or its catalogue record.

#include "document/InterfaceObject.h"

#include <cstdint>
#include <vector>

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

/// Checks that the catalogue holds `id` with a DSP factory, the flags and string ids, and exactly
/// the DSP pins `pins` (non-fatal failures).
void expectRegisteredModule(const char16_t* id, int32_t flags, int32_t nameStringId, int32_t groupStringId,
                            const std::vector<ExpectedPin>& pins);
} // namespace ks::test
