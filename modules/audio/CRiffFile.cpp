#include "modules/audio/CRiffFile.h"

#include "platform/sys/ByteOrder.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace
{
constexpr uint32_t kRiffId = MakeRiffChunkId("RIFF");
constexpr uint32_t kListId = MakeRiffChunkId("LIST");
constexpr uint64_t kHeaderBytes = 8;   // id and size
constexpr uint64_t kListTypeBytes = 4; // the form or list type that opens a RIFF or LIST chunk
} // namespace

CRiffFile::riff_match::riff_match(std::string_view name, std::string_view listType, std::string_view chunkId,
                                  std::unique_ptr<uint8_t[]>* dataOut, uint32_t* countOut,
                                  uint32_t elementSize, int64_t* offsetOut)
    : name(name), listType(MakeRiffChunkId(listType)), chunkId(MakeRiffChunkId(chunkId)), dataOut(dataOut),
      countOut(countOut), elementSize(std::max<uint32_t>(elementSize, 1)), offsetOut(offsetOut)
{
}

CRiffFile::CRiffFile() = default;

CRiffFile::~CRiffFile()
{
    Release();
}

bool CRiffFile::Open(CFile& file, uint32_t& formType)
{
    formType = 0;
    Release();
    if (auto* memory = dynamic_cast<CMemFile*>(&file))
    {
        memory_ = memory->GetData();
        memorySize_ = memory_ ? memory->GetLength() : 0;
    }
    else if (file.IsOpen())
        file_ = &file;
    else
        return true;
    return ReadHeader(formType);
}

bool CRiffFile::OpenFile(const CString& path, uint32_t& formType)
{
    formType = 0;
    Release();
    auto file = std::make_unique<CFile>();
    if (!file->Open(path, CFile::modeRead)) return true;
    ownedFile_ = std::move(file);
    file_ = ownedFile_.get();
    return ReadHeader(formType);
}

bool CRiffFile::ReadHeader(uint32_t& formType)
{
    formType = 0;
    depth_ = 0;
    uint64_t start = 0;
    if (file_)
    {
        start = file_->GetPosition();
        fileEnd_ = file_->GetLength();
    }
    else
        fileEnd_ = memorySize_;

    uint8_t header[kHeaderBytes + kListTypeBytes];
    if (start > fileEnd_ || !ReadAt(start, header, sizeof header) || ks::readLe32(header) != kRiffId)
    {
        Release();
        return true;
    }
    // A form whose size claims more than the file holds is read up to the end of the file; what lies
    // past a size that claims less is not part of it.
    Level& riff = levels_[0];
    riff.listType = ks::readLe32(header + 8);
    riff.next = start + sizeof header;
    riff.end = std::min(start + kHeaderBytes + ks::readLe32(header + 4), fileEnd_);
    open_ = true;
    formType = riff.listType;
    return false;
}

void CRiffFile::AddMatch(const riff_match& match)
{
    matches_.push_back(match);
}

bool CRiffFile::ReadMatches()
{
    while (open_)
    {
        Level& level = levels_[depth_];
        if (level.next > level.end || level.end - level.next < kHeaderBytes)
        {
            // No further chunk here: back out of a LIST, or the walk is over.
            if (depth_ == 0) break;
            --depth_;
            continue;
        }
        uint8_t header[kHeaderBytes];
        if (!ReadAt(level.next, header, kHeaderBytes)) break;
        const uint32_t id = ks::readLe32(header);
        const uint32_t size = ks::readLe32(header + 4);
        const uint64_t dataStart = level.next + kHeaderBytes;
        // Checked against what the parent holds, never trusted to allocate or read.
        if (size > level.end - dataStart) break;
        level.next = dataStart + size + (size & 1); // past the pad byte of an odd size

        if (id == kListId)
        {
            // A LIST too short to name its type, or nested deeper than the records allow, is passed
            // over whole.
            uint8_t listType[kListTypeBytes];
            if (size < kListTypeBytes || depth_ == kMaxListDepth) continue;
            if (!ReadAt(dataStart, listType, kListTypeBytes)) break;
            Level& inner = levels_[++depth_];
            inner.listType = ks::readLe32(listType);
            inner.next = dataStart + kListTypeBytes;
            inner.end = dataStart + size;
            continue;
        }

        const auto match = std::find_if(matches_.rbegin(), matches_.rend(),
                                        [&](const riff_match& m)
                                        { return m.listType == level.listType && m.chunkId == id; });
        if (match != matches_.rend() && !Deliver(*match, dataStart, size)) break;
    }
    Release();
    return false;
}

bool CRiffFile::Deliver(const riff_match& match, uint64_t dataStart, uint32_t size)
{
    // The buffer is read whole before any output changes, so a chunk that cannot be read leaves
    // the query as the previous chunk (or the caller) left it.
    std::unique_ptr<uint8_t[]> data;
    if (match.dataOut)
    {
        data.reset(new (std::nothrow) uint8_t[size]);
        if (!data || !ReadAt(dataStart, data.get(), size)) return false;
    }
    if (match.countOut) *match.countOut = size / match.elementSize;
    if (match.offsetOut) *match.offsetOut = int64_t(dataStart);
    if (match.dataOut) *match.dataOut = std::move(data);
    return true;
}

bool CRiffFile::ReadAt(uint64_t position, void* buffer, uint64_t count)
{
    if (position > fileEnd_ || count > fileEnd_ - position) return false;
    if (!file_)
    {
        if (count) std::memcpy(buffer, memory_ + position, count);
        return true;
    }
    if (file_->Seek(int64_t(position), CFile::begin) != int64_t(position)) return false;
    auto* out = static_cast<uint8_t*>(buffer);
    while (count > 0)
    {
        const uint32_t piece = uint32_t(std::min<uint64_t>(count, 1u << 30));
        if (file_->Read(out, piece) != piece) return false;
        out += piece;
        count -= piece;
    }
    return true;
}

void CRiffFile::Release()
{
    open_ = false;
    file_ = nullptr;
    ownedFile_.reset();
    memory_ = nullptr;
    memorySize_ = 0;
    fileEnd_ = 0;
    depth_ = 0;
}
