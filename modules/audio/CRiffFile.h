#pragma once
// CRiffFile: reads the chunks of a RIFF file that its queries name, in one pass.
//
// The caller opens the file (a disk file, or a memory file such as a file embedded in the design),
// hands it to the reader, checks the form type, adds one query per wanted chunk and walks the file
// once. For each chunk a query names, the reader hands out a new buffer with the chunk's data, its
// element count and the position of its data in the file, as the query asks.
//
// Bounded: a chunk whose size runs past its parent chunk or past the end of the file is not
// delivered and ends the walk (earlier results stay); LIST chunks nested deeper than 29 levels are
// passed over whole; a buffer is never larger than the file. A file that ends early or lies about
// its sizes is never an error: queries the walk did not reach keep what the caller preset.
//
// A reader is a local object of one loading call, used by one thread at a time. It allocates (query
// list, buffers) and does file I/O: never on the audio thread.

#include "platform/afx/CFile.h"

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

/// A chunk id or form type as RIFF stores it: the first character in the lowest byte ("RIFF" reads
/// as 0x46464952). A text shorter than four characters counts zero bytes for the missing ones.
/// (Message ids are the other way round: `MakeFourCharCode` puts the first character highest.)
constexpr uint32_t MakeRiffChunkId(std::string_view text)
{
    uint32_t code = 0;
    for (size_t i = 0; i < 4 && i < text.size() && text[i] != '\0'; ++i)
        code |= uint32_t(uint8_t(text[i])) << (8 * i);
    return code;
}

class CRiffFile
{
public:
    /// Records of the RIFF chunk and of at most this many nested LIST chunks.
    static constexpr int kMaxListDepth = 29;

    /// One query: which chunk, and where its data, count and position go. Every output is optional
    /// (null: not wanted). The caller presets the outputs to their empty values (null buffer, count
    /// 0, offset -1) and treats an output still empty after the walk as a missing chunk.
    struct riff_match
    {
        /// `listType` is the form type of the RIFF chunk when the chunk lies directly in it, else the
        /// list type of the LIST chunk that directly holds it. An element size below 1 counts as 1.
        riff_match(std::string_view name, std::string_view listType, std::string_view chunkId,
                   std::unique_ptr<uint8_t[]>* dataOut, uint32_t* countOut, uint32_t elementSize,
                   int64_t* offsetOut);

        std::string name; ///< a label for the query, not used by the walk
        uint32_t listType;
        uint32_t chunkId;
        /// Receives a new buffer of exactly the chunk's size (a non-null buffer of 0 bytes for an
        /// empty chunk). A later chunk for the same query replaces (and frees) an earlier one.
        std::unique_ptr<uint8_t[]>* dataOut;
        /// Receives the chunk size divided by the element size, rounded down.
        uint32_t* countOut;
        uint32_t elementSize;
        /// Receives the position of the chunk's data: from the start of a memory file, or the disk
        /// file's own offset.
        int64_t* offsetOut;
    };

    CRiffFile();
    ~CRiffFile();
    CRiffFile(const CRiffFile&) = delete;
    CRiffFile& operator=(const CRiffFile&) = delete;

    /// Takes an open file: a CMemFile is read from its start, a disk file from its present position
    /// (it stays open and belongs to the caller; its position moves). False on success with
    /// `formType` set; true on failure (not an open file, no "RIFF" chunk there) with `formType` 0.
    bool Open(CFile& file, uint32_t& formType);
    /// The same for a file named by path, opened for reading and closed by the walk or the reader.
    bool OpenFile(const CString& path, uint32_t& formType);
    /// Appends a copy of the query. When several queries name the same list type and chunk id, the
    /// one added last receives the chunk. A query for "LIST" never receives anything: LIST chunks
    /// are always entered.
    void AddMatch(const riff_match& match);
    /// Walks the file once, filling the queries' outputs, then lets go of the file. A reader serves
    /// one file once. Returns false.
    bool ReadMatches();

private:
    bool ReadHeader(uint32_t& formType);
    /// Reads `count` bytes at `position` of the file; false when they are not all there.
    bool ReadAt(uint64_t position, void* buffer, uint64_t count);
    /// Hands the chunk's data to the query; false when it cannot be read whole (the walk ends).
    bool Deliver(const riff_match& match, uint64_t dataStart, uint32_t size);
    void Release();

    struct Level
    {
        uint32_t listType = 0; ///< form type of the RIFF chunk, list type of a LIST chunk
        uint64_t next = 0;     ///< where the next chunk inside it starts
        uint64_t end = 0;      ///< end of its data (never past the end of the file)
    };

    std::vector<riff_match> matches_;
    CFile* file_ = nullptr;            ///< the disk file read, when not a memory file
    std::unique_ptr<CFile> ownedFile_; ///< the file OpenFile opened
    const uint8_t* memory_ = nullptr;  ///< the bytes of a memory file
    uint64_t memorySize_ = 0;
    bool open_ = false;
    uint64_t fileEnd_ = 0;
    int depth_ = 0;
    Level levels_[kMaxListDepth + 1];
};
