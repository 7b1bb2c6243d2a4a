#pragma once
// KsException: what the graph build throws when it cannot go on (kind 1: a feedback loop between
// `module` and `other`; kind 2: `module`'s plugs do not match its pins, `detail` says how). Thrown
// and caught on the building thread, never on the audio thread.

#include "platform/afx/CString.h"

#include <cstdint>

class ug_base;

class KsException
{
public:
    enum : int32_t
    {
        kFeedback = 1,
        kDamagedPins = 2,
    };

    KsException(int32_t kind, ug_base* module, ug_base* other) : kind(kind), module(module), other(other) {}
    virtual ~KsException() = default;

    int32_t kind;
    ug_base* module; // where the loop was found
    ug_base* other;  // the other end of the offending connection (the module itself for a self-loop)
    CString detail;  // kDamagedPins: the pin that is wrong
};
