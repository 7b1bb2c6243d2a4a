#pragma once
// The class library's fixed-width integer names, for code that keeps the documented signatures.
//
// Every one is exactly as wide as on the original platform: DWORD and LONG are 32 bits here too
// (the platform's `long` is 64 bits and is never used for stored or exchanged values).

#include <cstdint>

typedef uint8_t BYTE;
typedef uint16_t WORD;
typedef uint32_t DWORD;
typedef uint32_t UINT;
typedef int32_t LONG;
typedef int64_t LONGLONG;
typedef uint64_t ULONGLONG;
