#pragma once
// CFile and CMemFile: the one file abstraction over disk files and memory.
//
// Every operation reports failure by value (a short count, false, -1) and never throws, so files may
// be read on the audio thread. A CMemFile over caller bytes is read-only and allocates nothing while
// it is read or positioned; a growable CMemFile owns its bytes and allocates when written.
// Paths are CStrings, handed to the file system as UTF-8. One object serves one thread at a time.

#include "platform/afx/CString.h"

#include <cstdint>
#include <exception>
#include <string>
#include <vector>

/// Base of the class library's exceptions; they are thrown by value and caught by reference.
class CException : public std::exception
{
public:
    const char* what() const noexcept override { return "class library exception"; }
};

/// Why a file operation failed. CFile never throws it: Open fills one on request.
class CFileException : public CException
{
public:
    enum
    {
        none,
        genericException,
        fileNotFound,
        badPath,
        tooManyOpenFiles,
        accessDenied,
        invalidFile,
        removeCurrentDir,
        directoryFull,
        badSeek,
        hardIO,
        sharingViolation,
        lockViolation,
        diskFull,
        endOfFile,
    };

    explicit CFileException(int cause = none, int32_t osError = 0, const CString& fileName = CString())
        : m_cause(cause), m_lOsError(osError), m_strFileName(fileName)
    {
    }
    const char* what() const noexcept override;
    /// The file and the system's text of the error: "<file>: <text>" ("<file>: <cause>" without an
    /// error number).
    CString Describe() const;

    int m_cause;
    /// The operating system's error number (errno), 0 when none.
    int32_t m_lOsError;
    CString m_strFileName;
};

class CFile
{
public:
    enum OpenFlags : uint32_t
    {
        modeRead = 0x0000,
        modeWrite = 0x0001,
        modeReadWrite = 0x0002,
        shareCompat = 0x0000,
        shareExclusive = 0x0010,
        shareDenyWrite = 0x0020,
        shareDenyRead = 0x0030,
        shareDenyNone = 0x0040,
        modeNoInherit = 0x0080,
        modeCreate = 0x1000,
        modeNoTruncate = 0x2000,
        typeText = 0x4000,
        typeBinary = 0x8000,
    };
    enum SeekPosition : uint32_t
    {
        begin = 0,
        current = 1,
        end = 2,
    };

    CFile() = default;
    /// Closes the file.
    virtual ~CFile();
    CFile(const CFile&) = delete;
    CFile& operator=(const CFile&) = delete;

    /// Opens a disk file (modeRead/modeWrite/modeReadWrite, modeCreate creates and empties it unless
    /// modeNoTruncate; sharing and type flags have no meaning here). A directory is refused
    /// (accessDenied). On failure `error`, when given, says why.
    virtual bool Open(const CString& path, uint32_t flags, CFileException* error = nullptr);
    /// Reads up to `count` bytes at the position; fewer at the end; 0 at the end or on failure.
    virtual uint32_t Read(void* buffer, uint32_t count);
    /// Writes all `count` bytes at the position; false when they could not all be written.
    virtual bool Write(const void* buffer, uint32_t count);
    /// Moves the position; returns the new one, or -1 (position unchanged) when it would be negative
    /// or the file is not open.
    virtual int64_t Seek(int64_t offset, uint32_t from);
    virtual uint64_t GetPosition() const;
    virtual uint64_t GetLength() const;
    virtual bool SetLength(uint64_t length);
    virtual bool Flush();
    /// Tells the system that the bytes from `offset` on will be read in order, and starts reading
    /// `ahead` of them into its cache (a hint: nothing for memory files, no error reported).
    virtual void AdviseSequentialRead(uint64_t offset, uint64_t ahead);
    /// Closes the file (nothing when it is not open).
    virtual void Close();
    /// Closes the file, ignoring any failure.
    virtual void Abort() { Close(); }
    virtual bool IsOpen() const { return fd_ >= 0; }

    void SeekToBegin() { Seek(0, begin); }
    int64_t SeekToEnd() { return Seek(0, end); }
    const CString& GetFilePath() const { return path_; }
    /// The last component of the path.
    CString GetFileName() const;
    /// errno of the last failed operation, 0 when none failed.
    int32_t GetLastOsError() const { return lastError_; }

protected:
    /// Takes an open descriptor as the file at `path` (the file closes it).
    void AttachDescriptor(int fd, const CString& path);

    CString path_;
    int32_t lastError_ = 0;

private:
    int fd_ = -1;
};

/// A file in memory: either a read-only view of bytes the caller keeps alive (embedded files, chunks
/// handed in by a host) or a growable buffer the file owns (archives being written).
class CMemFile : public CFile
{
public:
    /// An empty, writable file that grows as it is written.
    explicit CMemFile(uint32_t growBytes = 1024);
    /// A read-only view of `size` bytes at `data`; the bytes are not copied and must outlive the file.
    CMemFile(const uint8_t* data, uint32_t size);

    /// Makes the file a read-only view of other bytes, dropping what it held; position 0.
    void Attach(const uint8_t* data, uint32_t size);
    /// Hands out the bytes (a copy for a view) and leaves the file empty and writable.
    std::vector<uint8_t> Detach();
    /// The file's bytes (GetLength of them); null when empty.
    const uint8_t* GetData() const { return data_; }
    bool IsReadOnly() const { return readOnly_; }

    bool Open(const CString& path, uint32_t flags, CFileException* error = nullptr) override;
    uint32_t Read(void* buffer, uint32_t count) override;
    /// Fails on a read-only view; a write past the end grows the file (a gap reads as zeros).
    bool Write(const void* buffer, uint32_t count) override;
    int64_t Seek(int64_t offset, uint32_t from) override;
    uint64_t GetPosition() const override { return position_; }
    uint64_t GetLength() const override { return size_; }
    bool SetLength(uint64_t length) override;
    bool Flush() override { return true; }
    /// Empties the file; it stays usable as an empty writable file.
    void Close() override;
    bool IsOpen() const override { return true; }

private:
    void syncOwned();

    std::vector<uint8_t> owned_;
    const uint8_t* data_ = nullptr;
    uint64_t size_ = 0;
    uint64_t position_ = 0;
    uint32_t growBytes_ = 1024;
    bool readOnly_ = false;
};

/// A file written beside its target and put in the target's place only when it is complete: Open
/// makes a new temporary file in the target's folder (never through a link), Close flushes it to the
/// disk and renames it over the target, so a reader sees the old file or the whole new one. A file
/// abandoned (Abort, destruction without Close, or Close after a failed write) removes the temporary
/// file and leaves the target as it was. The new file keeps the mode of a regular file it replaces.
/// Write-only; blocking I/O, never on the audio thread. GetFilePath names the target.
class CReplacingFile : public CFile
{
public:
    CReplacingFile() = default;
    /// Abandons the file when it was not closed.
    ~CReplacingFile() override;

    /// Opens the temporary file for the target `path`; the flags are not used. False (with `error`
    /// naming the target) when its folder does not take a new file.
    bool Open(const CString& path, uint32_t flags = modeCreate | modeWrite,
              CFileException* error = nullptr) override;
    /// Writes at the position; a failed write makes the file one that Close abandons.
    bool Write(const void* buffer, uint32_t count) override;
    /// Puts the written file in the target's place; false (the target untouched, the temporary file
    /// removed, GetLastOsError saying why) when a write, the flush or the rename failed.
    bool Commit();
    /// Commit, ignoring the answer.
    void Close() override { Commit(); }
    /// Removes the temporary file; the target stays as it was.
    void Abort() override;

private:
    std::string tempPath_;
    bool failed_ = false;
};
