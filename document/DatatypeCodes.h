#pragma once
// The data-type codes by which the value and pin templates name the data type of a value type
// (the codes pins and descriptions store). Compile-time constants; usable on any thread.

#include "engine/MpBlob.h"
#include "platform/afx/CString.h"

#include <cstdint>

constexpr int32_t GetFloatDatatype()
{
    return 6;
}
constexpr int32_t GetTextDatatype()
{
    return 1;
}
/// The text of an enumeration or file-name metadata.
constexpr int32_t GetMetadataTextDatatype()
{
    return 1;
}
constexpr int32_t GetBoolDatatype()
{
    return 4;
}
constexpr int32_t GetIntDatatype()
{
    return 8;
}
constexpr int32_t GetBlobDatatype()
{
    return 10;
}

namespace ks
{
/// The code of a value type, for templates over the value types.
template <class T> constexpr int32_t datatypeCodeOf() = delete;
template <> constexpr int32_t datatypeCodeOf<float>()
{
    return GetFloatDatatype();
}
template <> constexpr int32_t datatypeCodeOf<CString>()
{
    return GetTextDatatype();
}
template <> constexpr int32_t datatypeCodeOf<bool>()
{
    return GetBoolDatatype();
}
template <> constexpr int32_t datatypeCodeOf<int32_t>()
{
    return GetIntDatatype();
}
template <> constexpr int32_t datatypeCodeOf<MpBlob>()
{
    return GetBlobDatatype();
}
} // namespace ks
