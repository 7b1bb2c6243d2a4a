/*
 * Two byte queues and the transfers between them. lock_free_fifo is a fixed ring for one writer
 * and one reader: Write advances write_, Send publishes that position through committed_, and Read
 * or Discard gives the space back through read_. MyLinkedBlockQue is a circle of blocks that
 * inserts another when the writer would run into the reader, up to an optional limit. Each
 * TransferInto call moves at most one contiguous piece, so draining a queue can take several
 * calls, and bytes moved into the ring stay unseen until its Send.
 */
#include "engine/QueBase.h"

#include <algorithm>
#include <cstring>

// ---------------------------------------------------------------------------------------------
// lock_free_fifo

// Zeroed where made: the ring's writer (the audio thread, for the DSP-to-GUI queue) writes no page first.
lock_free_fifo::lock_free_fifo(int32_t size) : size_(std::max<int32_t>(size, 2)), buffer_(new uint8_t[size_]())
{
}

// Does not check for room: the caller keeps count within GetFreeSpace, or unread bytes are
// overwritten. With size_ 10 and write_ 8, five bytes go two at the end and three at the start,
// leaving write_ at 3.
bool lock_free_fifo::Write(int32_t count, const void* data)
{
    auto src = static_cast<const uint8_t*>(data);
    const int32_t first = std::min(count, size_ - write_);
    std::memcpy(buffer_.get() + write_, src, size_t(first));
    if (count > first) std::memcpy(buffer_.get(), src + first, size_t(count - first));
    write_ = (write_ + count) % size_;
    return true;
}

// The caller makes sure that count bytes are readable; nothing here stops at the committed end.
void lock_free_fifo::Read(int32_t count, void* destination)
{
    auto dst = static_cast<uint8_t*>(destination);
    const int32_t read = read_.load(std::memory_order_relaxed);
    const int32_t first = std::min(count, size_ - read);
    std::memcpy(dst, buffer_.get() + read, size_t(first));
    if (count > first) std::memcpy(dst + first, buffer_.get(), size_t(count - first));
    // Release: the writer may reuse these bytes only after our copy is done.
    read_.store((read + count) % size_, std::memory_order_release);
}

void lock_free_fifo::Discard(int32_t count)
{
    const int32_t read = read_.load(std::memory_order_relaxed);
    read_.store((read + count) % size_, std::memory_order_release);
}

void lock_free_fifo::Send()
{
    // Release: the bytes written before become visible together with the new end.
    committed_.store(write_, std::memory_order_release);
}

bool lock_free_fifo::IsEmpty() const
{
    return committed_.load(std::memory_order_acquire) == read_.load(std::memory_order_acquire);
}

int32_t lock_free_fifo::GetReadableBytes() const
{
    const int32_t committed = committed_.load(std::memory_order_acquire);
    const int32_t read = read_.load(std::memory_order_relaxed);
    // The remainder can be negative, hence the added size_: committed 3 and read 8 in a ring of 10
    // give -5, then 5.
    return ((committed - read) % size_ + size_) % size_;
}

int32_t lock_free_fifo::GetFreeSpace() const
{
    const int32_t read = read_.load(std::memory_order_acquire);
    // One byte stays unused, since a full ring would otherwise look empty. Counting from write_
    // treats bytes not yet sent as taken.
    return ((read - write_ - 1) % size_ + size_) % size_;
}

// Moves both the reader's and the writer's positions, so neither side may be using the ring
// meanwhile.
void lock_free_fifo::Reset()
{
    read_.store(0, std::memory_order_relaxed);
    write_ = 0;
    committed_.store(0, std::memory_order_release);
}

int32_t lock_free_fifo::TransferInto(InterThreadQueBase& other, int32_t limit)
{
    const int32_t read = read_.load(std::memory_order_relaxed);
    int32_t count = std::min(GetReadableBytes(), size_ - read);
    // The limit caps what the target holds in total: 1000 with 900 already waiting there allows
    // 100 more.
    count = std::min(count, limit - other.GetReadableBytes());
    if (count <= 0) return 0;
    if (!other.Write(count, buffer_.get() + read)) return 0;
    // Discarding only after the target accepted the bytes means a refused write loses nothing.
    Discard(count);
    return count;
}

// ---------------------------------------------------------------------------------------------
// MyLinkedBlockQue

struct MyLinkedBlockQue::Block
{
    Block* next = nullptr;
    uint8_t data[kBlockBytes];
};

MyLinkedBlockQue::MyLinkedBlockQue(int32_t initialBlocks, int32_t maxBlocks)
{
    initialBlocks = std::max<int32_t>(initialBlocks, 2);
    // A maximum of 0 or less is stored as 0, which means no limit.
    maxBlocks_ = maxBlocks > 0 ? std::max(maxBlocks, initialBlocks) : 0;
    // Zeroed where made, as the ring.
    Block* first = new Block();
    Block* last = first;
    for (int32_t i = 1; i < initialBlocks; ++i)
    {
        last->next = new Block();
        last = last->next;
    }
    last->next = first;
    blockCount_ = initialBlocks;
    readBlock_ = writeBlock_ = first;
}

MyLinkedBlockQue::~MyLinkedBlockQue()
{
    // The read block goes last because the loop recognizes the end of the circle by it.
    Block* b = readBlock_->next;
    while (b != readBlock_)
    {
        Block* next = b->next;
        delete b;
        b = next;
    }
    delete readBlock_;
}

bool MyLinkedBlockQue::CanWrite(int32_t count) const
{
    if (maxBlocks_ == 0) return true;
    // Every 1,024-byte boundary the write crosses (reaching one included) moves it into a further
    // block, taken from the free blocks ahead or newly inserted.
    const int64_t moves = (int64_t(writeOffset_) + count) / kBlockBytes;
    // From offset 1000, 23 more bytes need no further block, but 24 fill this one and need the
    // next.
    return usedBlocks_ + moves <= maxBlocks_;
}

int32_t MyLinkedBlockQue::GetMaxBytes() const
{
    // One byte short of the full capacity, because filling the last block exactly would already
    // move into another. This much fits only when the empty queue starts at the beginning of a
    // block.
    return maxBlocks_ == 0 ? INT32_MAX : maxBlocks_ * kBlockBytes - 1;
}

void MyLinkedBlockQue::MoveWriteToNextBlock()
{
    if (writeBlock_->next == readBlock_)
    {
        // Full: grow instead of overwriting unread bytes.
        Block* fresh = new Block();
        fresh->next = writeBlock_->next;
        writeBlock_->next = fresh;
        ++blockCount_;
    }
    writeBlock_ = writeBlock_->next;
    writeOffset_ = 0;
    ++usedBlocks_;
}

// The block left behind stays in the circle, where the writer can use it again.
void MyLinkedBlockQue::MoveReadToNextBlock()
{
    readBlock_ = readBlock_->next;
    readOffset_ = 0;
    --usedBlocks_;
}

bool MyLinkedBlockQue::Write(int32_t count, const void* data)
{
    if (count <= 0) return true;
    // Checked for the whole count before the first copy, so a refused write leaves no partial
    // data.
    if (!CanWrite(count)) return false;
    auto src = static_cast<const uint8_t*>(data);
    while (count > 0)
    {
        const int32_t n = std::min(count, kBlockBytes - writeOffset_);
        std::memcpy(writeBlock_->data + writeOffset_, src, size_t(n));
        src += n;
        count -= n;
        writeOffset_ += n;
        // Moving on as soon as a block is full keeps writeOffset_ below kBlockBytes; the reader
        // does the same, so equal positions mean empty.
        if (writeOffset_ == kBlockBytes) MoveWriteToNextBlock();
    }
    return true;
}

void MyLinkedBlockQue::Read(int32_t count, void* destination)
{
    auto dst = static_cast<uint8_t*>(destination);
    while (count > 0)
    {
        const int32_t n = std::min(count, kBlockBytes - readOffset_);
        if (dst)
        {
            std::memcpy(dst, readBlock_->data + readOffset_, size_t(n));
            dst += n;
        }
        count -= n;
        readOffset_ += n;
        if (readOffset_ == kBlockBytes) MoveReadToNextBlock();
    }
}

void MyLinkedBlockQue::Discard(int32_t count)
{
    Read(count, nullptr);
}

bool MyLinkedBlockQue::IsEmpty() const
{
    return readBlock_ == writeBlock_ && readOffset_ == writeOffset_;
}

int32_t MyLinkedBlockQue::GetReadableBytes() const
{
    // Reading at 1000 and writing at 10 in the next block gives 10 - 1000 + 1024 = 34 bytes.
    return writeOffset_ - readOffset_ + kBlockBytes * (usedBlocks_ - 1);
}

// Drops unread bytes by moving the reader to the write block; all blocks stay allocated.
void MyLinkedBlockQue::Reset()
{
    readBlock_ = writeBlock_;
    readOffset_ = writeOffset_ = 0;
    usedBlocks_ = 1;
}

int32_t MyLinkedBlockQue::TransferInto(lock_free_fifo& fifo, int32_t limit)
{
    if (IsEmpty()) return 0;
    // In the block still being written, only the bytes before writeOffset_ are valid.
    const int32_t end = readBlock_ == writeBlock_ ? writeOffset_ : kBlockBytes;
    const int32_t count = std::min({end - readOffset_, fifo.GetFreeSpace(), limit});
    if (count <= 0) return 0;
    fifo.Write(count, readBlock_->data + readOffset_);
    readOffset_ += count;
    if (readOffset_ == kBlockBytes) MoveReadToNextBlock();
    return count;
}

// Takes back what was written after the mark. The reader must not have passed the mark, as the
// used blocks are recounted from the reader forward to it; blocks inserted since then remain as
// free ones.
void MyLinkedBlockQue::RewindTo(const Mark& mark)
{
    writeBlock_ = static_cast<Block*>(mark.block);
    writeOffset_ = mark.offset;
    int32_t used = 1;
    for (Block* b = readBlock_; b != writeBlock_; b = b->next)
        ++used;
    usedBlocks_ = used;
}
