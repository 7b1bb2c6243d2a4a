#pragma once
// VST 2 bank and program files ("fxb", "fxp"): the fields every form of them shares, and the
// opaque-chunk form whole.
//
// Every file starts with seven big-endian words (chunk magic 'CcnK', byte size, file magic, version,
// plug-in id, plug-in version, count), and a program record goes on with a 28-byte name field. The
// opaque-chunk forms then hold one chunk of the plug-in's own bytes:
//   program ('FPCh'): head, name (28), chunk size at 56, chunk from 60;
//   bank    ('FBCh'): head, 128 reserved zero bytes, chunk size at 156, chunk from 160.
// The parameter forms ('FxCk' records of values, 'FxBk' banks of them) reuse the head and the name.
//
// Pure functions over bytes, thread-safe; the reader never reads outside the bytes it is given.

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

namespace ks
{
namespace fx
{
inline constexpr uint32_t kChunkMagic = 0x43636E4B;    // 'CcnK'
inline constexpr uint32_t kProgramChunk = 0x46504368;  // 'FPCh': a program as an opaque chunk
inline constexpr uint32_t kBankChunk = 0x46424368;     // 'FBCh': a bank as an opaque chunk
inline constexpr uint32_t kProgramParams = 0x4678436B; // 'FxCk': a program as parameter values
inline constexpr uint32_t kBankParams = 0x4678426B;    // 'FxBk': a bank of such programs
inline constexpr size_t kHeadSize = 28;                // the seven words
inline constexpr size_t kNameSize = 28;                // the program-name field after them
inline constexpr size_t kProgramChunkOffset = 60;      // where a program's chunk starts
inline constexpr size_t kBankChunkOffset = 160;        // where a bank's chunk starts
} // namespace fx

/// The seven words at the start of every bank and program file (and of each program record).
struct FxHead
{
    uint32_t chunkMagic = fx::kChunkMagic;
    uint32_t byteSize = 0; // written as 0; nothing reads it
    uint32_t fxMagic = 0;
    uint32_t version = 1;
    uint32_t fxId = 0;
    uint32_t fxVersion = 0;
    uint32_t count = 0; // programs of a bank, 1 or parameters of a program
};

/// Writes the seven words big-endian at `p` (kHeadSize bytes).
void writeFxHead(uint8_t* p, const FxHead& head);
/// Reads the seven words at `p` (kHeadSize bytes).
FxHead readFxHead(const uint8_t* p);
/// Fills the name field at `field` (kNameSize bytes): the bytes of `name` (at most kNameSize - 1 of
/// them, so the field always ends with a zero), the rest zero. The caller cuts the text as its
/// format wants.
void writeFxName(uint8_t* field, std::string_view name);
/// The bytes of the name field up to its first zero byte, never beyond the field.
std::string_view readFxName(const uint8_t* field);

/// An opaque-chunk program or bank file as read: views into the bytes given to the reader.
struct FxChunkFile
{
    FxHead head;
    std::string_view name; // the program's name field (empty for a bank)
    const uint8_t* chunk = nullptr;
    uint32_t chunkSize = 0;
};

enum class FxReadResult
{
    ok,
    shortHead,  // the file ends before its header is complete
    wrongMagic, // not 'CcnK', or not the file magic asked for
    shortChunk, // the chunk size is negative or larger than the bytes after the header
};

/// Reads an opaque-chunk program (`program` true: 'FPCh') or bank ('FBCh') file. Bytes after the
/// chunk are ignored. `out` is filled as far as the bytes allow, whatever the result.
FxReadResult readFxChunkFile(const uint8_t* data, size_t size, bool program, FxChunkFile& out);

/// The bytes of an opaque-chunk program or bank file: `head` as given (its file magic included), the
/// name field (programs only), the chunk size and the chunk.
std::vector<uint8_t> writeFxChunkFile(const FxHead& head, std::string_view name, const uint8_t* chunk,
                                      uint32_t chunkSize, bool program);
} // namespace ks
