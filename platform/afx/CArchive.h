#pragma once
// CArchive: reads and writes the class library's binary archive format over a CFile.
//
// Format (all fields little-endian):
// - fixed-width integers, float and double as their bytes; bool as one byte (any non-zero reads true);
// - strings: a length, then the characters. The length is a byte below 0xFF; else 0xFF and a 16-bit
//   length below 0xFFFF; else 0xFF 0xFFFF and a 32-bit length (0xFFFFFFFF there escapes to 64 bits).
//   The prefix 0xFF 0xFFFE marks a UTF-16 string, after which the length prefix starts again and
//   counts 16-bit characters; 8-bit strings are Windows-1252. This writer stores a string as 8-bit
//   when every character is below 0x80 and in the UTF-16 form otherwise, and writes lengths from
//   0xFFFE up in 32 bits (0xFFFE in 16 bits would read as the mark);
// - counts: 16 bits, or 0xFFFF and 32 bits;
// - object references: 0x0000 null; 0xFFFF a new class (16-bit schema, 16-bit name length, the name)
//   followed by the object's record; 0x8000|i a new object of the class entered at index i; any
//   other value a reference to an object read before; 0x7FFF followed by 32 bits carries either form
//   for indices of 0x7FFF and above (top bit set: a class index). Classes and objects are numbered
//   from 1 in one map, in the order they first occur; an object is entered before its record is read,
//   so records may refer to an object still being read. A class index must name a class entry and a
//   reference an object entry ("bad index" otherwise).
//
// Errors raise CArchiveException (by value). Input from outside is bounded: every count and length is
// checked against the bytes left (a count may not exceed them), object nesting is limited
// (SetMaxDepth, "generic error") and so is the map (SetMaxMapCount, "bad index"). Loading is for the
// GUI side only: it allocates and throws. The archive owns nothing it reads: objects it created are
// listed by GetLoadedObjects so that a failed load can free exactly them.

#include "platform/afx/CFile.h"
#include "platform/afx/CObject.h"
#include "platform/afx/CRect.h"
#include "platform/afx/CString.h"

#include <concepts>
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

class CArchiveException : public CException
{
public:
    enum
    {
        none,
        genericException,
        readOnly,
        endOfFile,
        writeOnly,
        badIndex,
        badClass,
        badSchema,
    };

    explicit CArchiveException(int cause = none, const CString& fileName = CString())
        : m_cause(cause), m_strFileName(fileName)
    {
    }
    /// The cause's name ("end of file", "bad class", ...).
    const char* what() const noexcept override;
    static const char* causeName(int cause);

    int m_cause;
    CString m_strFileName;
};

[[noreturn]] void AfxThrowArchiveException(int cause, const CString& fileName = CString());

class CArchive
{
public:
    enum Mode : uint32_t
    {
        store = 0,
        load = 1,
        bNoFlushOnDelete = 2,
    };

    /// The file must outlive the archive. A loading archive starts at the file's position.
    CArchive(CFile* file, uint32_t mode, int bufferSize = 4096);
    /// Flushes a storing archive that was not closed (unless bNoFlushOnDelete); a failure there is dropped.
    ~CArchive();
    CArchive(const CArchive&) = delete;
    CArchive& operator=(const CArchive&) = delete;

    bool IsLoading() const { return loading_; }
    bool IsStoring() const { return !loading_; }
    CFile* GetFile() const { return file_; }
    /// Writes buffered bytes to the file (storing); a loading archive gives back what it buffered
    /// ahead by moving the file's position back.
    void Flush();
    /// Flushes and detaches from the file.
    void Close();
    /// Detaches from the file without writing.
    void Abort();

    /// Reads up to `count` bytes; returns how many there were (never raises "end of file").
    uint32_t Read(void* buffer, uint32_t count);
    /// Reads exactly `count` bytes or raises "end of file".
    void ReadExactly(void* buffer, uint32_t count);
    void Write(const void* buffer, uint32_t count);

    /// Bytes left to read: buffered ones plus the rest of the file.
    uint64_t GetBytesLeft() const;

    CArchive& operator<<(uint8_t v);
    CArchive& operator<<(int8_t v) { return *this << uint8_t(v); }
    CArchive& operator<<(char v) { return *this << uint8_t(v); }
    CArchive& operator<<(uint16_t v);
    CArchive& operator<<(int16_t v) { return *this << uint16_t(v); }
    CArchive& operator<<(char16_t v) { return *this << uint16_t(v); }
    CArchive& operator<<(uint32_t v);
    CArchive& operator<<(int32_t v) { return *this << uint32_t(v); }
    CArchive& operator<<(uint64_t v);
    CArchive& operator<<(int64_t v) { return *this << uint64_t(v); }
    CArchive& operator<<(float v);
    CArchive& operator<<(double v);
    /// Only a real bool: a pointer or number does not quietly become one.
    template <std::same_as<bool> B> CArchive& operator<<(B v) { return *this << uint8_t(v ? 1 : 0); }
    CArchive& operator<<(const CString& s);
    CArchive& operator<<(const char16_t* s) { return *this << CString(s); }
    /// UTF-8 text, stored as a CString.
    CArchive& operator<<(const char* s) { return *this << CString(s); }
    CArchive& operator<<(const CObject* object)
    {
        WriteObject(object);
        return *this;
    }

    CArchive& operator>>(uint8_t& v);
    CArchive& operator>>(int8_t& v) { return readAs<uint8_t>(v); }
    CArchive& operator>>(char& v) { return readAs<uint8_t>(v); }
    CArchive& operator>>(uint16_t& v);
    CArchive& operator>>(int16_t& v) { return readAs<uint16_t>(v); }
    CArchive& operator>>(char16_t& v) { return readAs<uint16_t>(v); }
    CArchive& operator>>(uint32_t& v);
    CArchive& operator>>(int32_t& v) { return readAs<uint32_t>(v); }
    CArchive& operator>>(uint64_t& v);
    CArchive& operator>>(int64_t& v) { return readAs<uint64_t>(v); }
    CArchive& operator>>(float& v);
    CArchive& operator>>(double& v);
    CArchive& operator>>(bool& v);
    CArchive& operator>>(CString& s);
    /// As >> for a text; `wide` tells whether it was stored as UTF-16 (else as 8-bit characters).
    CArchive& ReadText(CString& s, bool& wide);
    /// Untyped object read: any registered class, or null.
    CArchive& operator>>(CObject*& object)
    {
        object = ReadObject(nullptr);
        return *this;
    }
    CArchive& operator>>(const CObject*& object)
    {
        object = ReadObject(nullptr);
        return *this;
    }

    /// A collection count; raises "end of file" when it exceeds the bytes left.
    uint32_t ReadCount();
    void WriteCount(uint32_t count);

    /// Reads an object reference. With `requested`, the object's class must be it or derive from it
    /// by its registered base chain ("bad class" otherwise); null is always accepted. A new object is
    /// made by its class's factory, entered in the map, then read by its Serialize with the stored
    /// schema available from GetObjectSchema.
    CObject* ReadObject(const CRuntimeClass* requested);
    /// Writes a reference to `object` (null allowed): its class and record the first time, an index after.
    void WriteObject(const CObject* object);
    /// Reads a class reference (a new class or a class index). The stored schema goes to `schema`
    /// when given (else to GetObjectSchema); `objectTag` receives the tag, and when given, an object
    /// tag is answered with null instead of "bad index".
    const CRuntimeClass* ReadClass(const CRuntimeClass* requested = nullptr, uint32_t* schema = nullptr,
                                   uint32_t* objectTag = nullptr);
    void WriteClass(const CRuntimeClass* c);

    /// The schema stored for the object being read; answers once, then (uint32_t)-1.
    uint32_t GetObjectSchema();
    void SetObjectSchema(uint32_t schema) { objectSchema_ = schema; }

    /// Objects this archive made while loading, in the order they were made (the caller owns them).
    const std::vector<CObject*>& GetLoadedObjects() const { return loadedObjects_; }

    /// Deepest nesting of objects whose records are being read at once (default 1000).
    void SetMaxDepth(int depth) { maxDepth_ = depth; }
    /// Most entries (classes and objects) the map may hold (default 1,000,000).
    void SetMaxMapCount(uint32_t count) { maxMapCount_ = count; }

    CString m_strFileName;

private:
    struct MapEntry
    {
        const CRuntimeClass* cls = nullptr;
        CObject* object = nullptr;
    };

    template <class Wire, class T> CArchive& readAs(T& v)
    {
        Wire w;
        *this >> w;
        v = T(w);
        return *this;
    }
    [[noreturn]] void fail(int cause) const;
    void requireLoading() const;
    void requireStoring() const;
    /// Makes `count` bytes available at cur_, or raises "end of file".
    const uint8_t* take(uint32_t count);
    uint64_t readUnsigned(uint32_t bytes);
    void writeUnsigned(uint64_t v, uint32_t bytes);
    void writeStringLength(uint32_t length, bool wide);
    uint64_t readStringLength(bool& wide);
    void checkMapRoom();

    CFile* file_;
    bool loading_;
    bool flushOnDelete_;
    std::vector<uint8_t> buffer_;
    size_t cur_ = 0; // next byte to read / first free byte to write
    size_t end_ = 0; // end of buffered input
    uint32_t objectSchema_ = 0xFFFFFFFFu;
    int depth_ = 0;
    int maxDepth_ = 1000;
    uint32_t maxMapCount_ = 1000000;
    std::vector<MapEntry> loadMap_;
    std::unordered_map<const CRuntimeClass*, uint32_t> loadSchemas_;
    std::vector<CObject*> loadedObjects_;
    std::unordered_map<const void*, uint32_t> storeMap_;
    uint32_t storeCount_ = 1;
};

CArchive& operator<<(CArchive& ar, const RECT& r);
CArchive& operator>>(CArchive& ar, RECT& r);
CArchive& operator<<(CArchive& ar, POINT p);
CArchive& operator>>(CArchive& ar, POINT& p);
CArchive& operator<<(CArchive& ar, SIZE s);
CArchive& operator>>(CArchive& ar, SIZE& s);
inline CArchive& operator>>(CArchive& ar, CRect& r)
{
    return ar >> static_cast<RECT&>(r);
}
inline CArchive& operator>>(CArchive& ar, CPoint& p)
{
    return ar >> static_cast<POINT&>(p);
}
inline CArchive& operator>>(CArchive& ar, CSize& s)
{
    return ar >> static_cast<SIZE&>(s);
}

/// A standard wide string in the archive's string format (the same bytes as a CString).
void ReadWStringFromArchive(CArchive& ar, std::u16string& text);
void WriteWStringToArchive(CArchive& ar, std::u16string_view text);
