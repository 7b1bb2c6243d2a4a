#pragma once
// The library's own string table: the display texts that module registrations name by string id.
// Constant data; safe from any thread and during static initialisation.

#include "platform/afx/CString.h"

#include <cstdint>

namespace ks
{
/// The string `id` cut to fit a buffer of `bufferChars` characters (terminator included, so at most
/// bufferChars - 1 characters); empty when the table has no such string or the buffer has no room.
CString loadLibraryString(int32_t id, int32_t bufferChars = 100);
} // namespace ks
