#pragma once
// The byte queues under the messaging between the GUI side and the DSP side.
//
// `lock_free_fifo` is a single-writer single-reader byte ring: one thread writes and publishes
// (`Send`), one other thread reads, and neither ever waits or locks. `MyLinkedBlockQue` is a growable
// (optionally capped) byte queue of 1,024-byte blocks for use by one thread only. Both are building
// blocks of `interThreadQue` (engine/QueInterThread.h); nothing here knows about messages.

#include <atomic>
#include <cstdint>
#include <memory>

/// An abstract byte queue. Writers `Write` and then `Send` (publish); readers check the readable
/// count before they `Read` (reads and writes do not check space themselves).
class InterThreadQueBase
{
public:
    virtual ~InterThreadQueBase() = default;
    /// Appends `count` bytes. Returns false when the queue refused them (a capped queue that is full);
    /// a refused write leaves nothing behind.
    virtual bool Write(int32_t count, const void* data) = 0;
    /// Takes `count` bytes, which must be readable.
    virtual void Read(int32_t count, void* destination) = 0;
    /// Publishes everything written so far to the reader.
    virtual void Send() = 0;
    virtual bool IsEmpty() const = 0;
    virtual int32_t GetReadableBytes() const = 0;
};

/// The lock-free ring. Capacity is size - 1 (the last byte is never filled, so a full ring and an
/// empty one differ). Index ownership: the read index belongs to the reader, the write and committed
/// indexes to the writer; bytes are made visible with release/acquire on the indexes.
class lock_free_fifo : public InterThreadQueBase
{
public:
    explicit lock_free_fifo(int32_t size);

    /// Copies at the write position without checking space (see `GetFreeSpace`). Writer thread.
    bool Write(int32_t count, const void* data) override;
    /// Copies from the read position without checking availability. Reader thread.
    void Read(int32_t count, void* destination) override;
    /// Makes every written byte visible to the reader. Writer thread.
    void Send() override;
    bool IsEmpty() const override;
    /// Published bytes not yet read (the reader's view).
    int32_t GetReadableBytes() const override;
    virtual void Reset();

    /// Room left for the writer: (read - write - 1) modulo size. Writer thread.
    int32_t GetFreeSpace() const;
    int32_t GetSize() const { return size_; }
    int32_t GetCapacity() const { return size_ - 1; }
    /// Drops `count` readable bytes. Reader thread.
    void Discard(int32_t count);
    /// Moves the readable bytes up to the end of the buffer, at most `limit` minus what `other`
    /// already holds, into `other` (the reader's large-message buffer). Returns the bytes moved;
    /// 0 when `other` refused them. Reader thread.
    int32_t TransferInto(InterThreadQueBase& other, int32_t limit);

    /// The writer's private position, for taking back an unpublished message. Writer thread.
    int32_t GetWriteIndex() const { return write_; }
    void RewindWriteIndex(int32_t index) { write_ = index; }

private:
    int32_t size_;
    std::unique_ptr<uint8_t[]> buffer_;
    std::atomic<int32_t> read_{0};
    int32_t write_ = 0;
    std::atomic<int32_t> committed_{0};
};

/// A byte queue of 1,024-byte blocks in a circular list, for one thread. It starts with
/// `initialBlocks` (at least 2) and inserts a block whenever the writer would run into the reader;
/// with `maxBlocks` > 0 it never holds more than that many blocks and refuses a write that would
/// need more (so a capped queue preallocated to its cap never allocates after construction).
class MyLinkedBlockQue : public InterThreadQueBase
{
public:
    static constexpr int32_t kBlockBytes = 1024;

    explicit MyLinkedBlockQue(int32_t initialBlocks = 2, int32_t maxBlocks = 0);
    ~MyLinkedBlockQue() override;
    MyLinkedBlockQue(const MyLinkedBlockQue&) = delete;
    MyLinkedBlockQue& operator=(const MyLinkedBlockQue&) = delete;

    /// All or nothing: a write that would need more than `maxBlocks` blocks writes nothing.
    bool Write(int32_t count, const void* data) override;
    void Read(int32_t count, void* destination) override;
    void Send() override {}
    bool IsEmpty() const override;
    int32_t GetReadableBytes() const override;
    virtual void Reset();

    /// Writes one contiguous piece (at most the fifo's free space and `limit`) into the fifo and
    /// returns its size; does not publish the fifo.
    int32_t TransferInto(lock_free_fifo& fifo, int32_t limit = INT32_MAX);
    /// Drops `count` readable bytes.
    void Discard(int32_t count);

    /// True when `count` more bytes fit without passing the block cap.
    bool CanWrite(int32_t count) const;
    /// The number of bytes an empty queue takes without passing the cap (INT32_MAX when uncapped).
    int32_t GetMaxBytes() const;
    int32_t GetBlockCount() const { return blockCount_; }

    /// A write position to go back to (the start of a message that must be taken back).
    struct Mark
    {
        void* block = nullptr;
        int32_t offset = 0;
    };
    Mark GetWriteMark() const { return {writeBlock_, writeOffset_}; }
    /// Forgets everything written after `mark`; the reader must not have passed it.
    void RewindTo(const Mark& mark);

private:
    struct Block;
    void MoveWriteToNextBlock();
    void MoveReadToNextBlock();

    Block* readBlock_ = nullptr;
    Block* writeBlock_ = nullptr;
    int32_t readOffset_ = 0;
    int32_t writeOffset_ = 0;
    int32_t blockCount_ = 0;
    int32_t maxBlocks_ = 0;
    /// Blocks from the read block through the write block (1 when they are the same).
    int32_t usedBlocks_ = 1;
};
