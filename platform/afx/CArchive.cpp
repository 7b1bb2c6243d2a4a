/*
 * Moves numbers, strings, counts and graphs of objects between memory and a CFile through one byte
 * buffer. Storing goes through Write, which fills the buffer and leaves emptying it to Flush;
 * loading goes through take for fixed-width values and Read for runs of bytes, both moving cur_
 * towards end_. Classes and objects share one running index: WriteClass and WriteObject number
 * them in storeMap_, and ReadClass and ReadObject append to loadMap_ in the same order, so an
 * index means the same entry on both sides. The direction is fixed at construction, and after
 * Close or Abort reads and writes raise an exception.
 */
#include "platform/afx/CArchive.h"

#include <algorithm>
#include <bit>
#include <cstring>

namespace
{
constexpr uint16_t nullTag = 0x0000;
constexpr uint16_t newClassTag = 0xFFFF;
constexpr uint16_t classTag = 0x8000;
constexpr uint16_t bigObjectTag = 0x7FFF;
// Bit 31 does in a 32-bit tag what classTag (bit 15) does in a 16-bit one; ReadClass widens short
// tags so that one test serves both forms.
constexpr uint32_t bigClassTag = 0x80000000u;
// The writer's limit, as the class library has it; readers use their own, smaller one.
constexpr uint32_t maxStoreCount = 0x3FFFFFFEu;

/// Makes room for one more element (growing geometrically), so that the next push_back cannot throw.
template <class V> void reserveOne(V& v)
{
    // Capacity goes 16, 32, 64 and so on; reserving just one more each time could copy the whole
    // vector for every element.
    if (v.size() == v.capacity()) v.reserve(v.size() < 16 ? 16 : v.size() * 2);
}
} // namespace

// Returns string literals, so what() can hand the pointer on without owning or allocating
// anything.
const char* CArchiveException::causeName(int cause)
{
    switch (cause)
    {
    case none:
        return "none";
    case genericException:
        return "generic error";
    case readOnly:
        return "read only";
    case endOfFile:
        return "end of file";
    case writeOnly:
        return "write only";
    case badIndex:
        return "bad index";
    case badClass:
        return "bad class";
    case badSchema:
        return "bad schema";
    default:
        return "archive error";
    }
}

const char* CArchiveException::what() const noexcept
{
    return causeName(m_cause);
}

void AfxThrowArchiveException(int cause, const CString& fileName)
{
    throw CArchiveException(cause, fileName);
}

// Storing is the absence of the load bit, since store is 0. The buffer never gets smaller than 64
// bytes, which keeps it larger than the 8 bytes readUnsigned may ask of take in one piece.
CArchive::CArchive(CFile* file, uint32_t mode, int bufferSize)
    : file_(file), loading_((mode & load) != 0), flushOnDelete_((mode & bNoFlushOnDelete) == 0),
      buffer_(size_t(std::max(bufferSize, 64)))
{
    if (file_) m_strFileName = file_->GetFilePath();
    loadMap_.push_back({}); // index 0 is the null reference
}

CArchive::~CArchive()
{
    // After Close or Abort file_ is null, so nothing is flushed a second time.
    if (file_ && flushOnDelete_)
    {
        try
        {
            Close();
        }
        catch (...)
        {
            // A destructor cannot report; a caller who cares calls Close itself.
        }
    }
}

void CArchive::fail(int cause) const
{
    AfxThrowArchiveException(cause, m_strFileName);
}

// The direction is tested before the file, so reading from a storing archive reports "write only"
// even when it is already detached.
void CArchive::requireLoading() const
{
    if (!loading_) fail(CArchiveException::writeOnly);
    if (!file_) fail(CArchiveException::genericException);
}

void CArchive::requireStoring() const
{
    if (loading_) fail(CArchiveException::readOnly);
    if (!file_) fail(CArchiveException::genericException);
}

void CArchive::Flush()
{
    if (!file_) return;
    if (loading_)
    {
        // Give back what was read ahead, so the file stands just after the archive's last byte.
        if (end_ > cur_) file_->Seek(-int64_t(end_ - cur_), CFile::current);
        cur_ = end_ = 0;
        return;
    }
    if (cur_ > 0)
    {
        const uint32_t n = uint32_t(cur_);
        // Cleared before the write: if the write fails and Close is then run again by the
        // destructor, the same bytes are not sent twice.
        cur_ = 0;
        if (!file_->Write(buffer_.data(), n)) fail(CArchiveException::genericException);
    }
}

// If Flush throws, file_ stays set and the archive still counts as attached.
void CArchive::Close()
{
    Flush();
    file_ = nullptr;
}

void CArchive::Abort()
{
    file_ = nullptr;
    cur_ = end_ = 0;
}

uint64_t CArchive::GetBytesLeft() const
{
    if (!loading_ || !file_) return 0;
    // The file's position is already past the buffered bytes, so those are added separately. The
    // comparison below keeps the unsigned subtraction from wrapping when the position lies beyond
    // the end.
    const uint64_t length = file_->GetLength(), position = file_->GetPosition();
    return (end_ - cur_) + (length > position ? length - position : 0);
}

// The returned pointer points into buffer_ and holds only until the next read, which may shift or
// refill the buffer. The count must not exceed the buffer's size.
const uint8_t* CArchive::take(uint32_t count)
{
    requireLoading();
    if (end_ - cur_ < count)
    {
        // Slides the unread tail to the front so that a value split across two file reads becomes
        // contiguous. With 3 bytes left and 8 wanted, the 3 move to offset 0 and the file is asked
        // for up to 4093 more in a 4096-byte buffer.
        std::memmove(buffer_.data(), buffer_.data() + cur_, end_ - cur_);
        end_ -= cur_;
        cur_ = 0;
        while (end_ < count)
        {
            const uint32_t n = file_->Read(buffer_.data() + end_, uint32_t(buffer_.size() - end_));
            if (n == 0) fail(CArchiveException::endOfFile);
            end_ += n;
        }
    }
    const uint8_t* p = buffer_.data() + cur_;
    cur_ += count;
    return p;
}

uint32_t CArchive::Read(void* buffer, uint32_t count)
{
    requireLoading();
    auto* out = static_cast<uint8_t*>(buffer);
    uint32_t done = 0;
    while (done < count)
    {
        if (cur_ == end_)
        {
            cur_ = end_ = 0;
            // The buffer is empty here, so a large remainder can go straight to the caller without
            // breaking the byte order. Whatever this one file read returns ends the call, short or
            // not.
            if (count - done >= buffer_.size())
            {
                done += file_->Read(out + done, count - done);
                break;
            }
            end_ = file_->Read(buffer_.data(), uint32_t(buffer_.size()));
            if (end_ == 0) break;
        }
        const uint32_t n = uint32_t(std::min<size_t>(count - done, end_ - cur_));
        std::memcpy(out + done, buffer_.data() + cur_, n);
        cur_ += n;
        done += n;
    }
    return done;
}

void CArchive::ReadExactly(void* buffer, uint32_t count)
{
    if (Read(buffer, count) != count) fail(CArchiveException::endOfFile);
}

void CArchive::Write(const void* buffer, uint32_t count)
{
    requireStoring();
    // Flushing first keeps the order of bytes: the direct write below must not overtake buffered
    // data. In a 4096-byte buffer holding 4000 bytes, a write of 200 flushes the 4000 and then
    // starts again at offset 0.
    if (count > buffer_.size() - cur_) Flush();
    if (count >= buffer_.size())
    {
        if (!file_->Write(buffer, count)) fail(CArchiveException::genericException);
        return;
    }
    std::memcpy(buffer_.data() + cur_, buffer, count);
    cur_ += count;
}

// Assembles the value by shifts, lowest byte first, so the result does not depend on the machine's
// byte order: bytes 34 12 give 0x1234.
uint64_t CArchive::readUnsigned(uint32_t bytes)
{
    const uint8_t* p = take(bytes);
    uint64_t v = 0;
    for (uint32_t i = 0; i < bytes; ++i)
        v |= uint64_t(p[i]) << (8 * i);
    return v;
}

void CArchive::writeUnsigned(uint64_t v, uint32_t bytes)
{
    uint8_t b[8];
    for (uint32_t i = 0; i < bytes; ++i)
        b[i] = uint8_t(v >> (8 * i));
    Write(b, bytes);
}

CArchive& CArchive::operator<<(uint8_t v)
{
    return writeUnsigned(v, 1), *this;
}
CArchive& CArchive::operator<<(uint16_t v)
{
    return writeUnsigned(v, 2), *this;
}
CArchive& CArchive::operator<<(uint32_t v)
{
    return writeUnsigned(v, 4), *this;
}
CArchive& CArchive::operator<<(uint64_t v)
{
    return writeUnsigned(v, 8), *this;
}
// Floating-point values travel as their bit pattern, so NaNs and negative zero are not altered by
// a numeric conversion.
CArchive& CArchive::operator<<(float v)
{
    return writeUnsigned(std::bit_cast<uint32_t>(v), 4), *this;
}
CArchive& CArchive::operator<<(double v)
{
    return writeUnsigned(std::bit_cast<uint64_t>(v), 8), *this;
}

CArchive& CArchive::operator>>(uint8_t& v)
{
    return v = uint8_t(readUnsigned(1)), *this;
}
CArchive& CArchive::operator>>(uint16_t& v)
{
    return v = uint16_t(readUnsigned(2)), *this;
}
CArchive& CArchive::operator>>(uint32_t& v)
{
    return v = uint32_t(readUnsigned(4)), *this;
}
CArchive& CArchive::operator>>(uint64_t& v)
{
    return v = readUnsigned(8), *this;
}
CArchive& CArchive::operator>>(float& v)
{
    return v = std::bit_cast<float>(uint32_t(readUnsigned(4))), *this;
}
CArchive& CArchive::operator>>(double& v)
{
    return v = std::bit_cast<double>(readUnsigned(8)), *this;
}
CArchive& CArchive::operator>>(bool& v)
{
    return v = readUnsigned(1) != 0, *this;
}

// ---------------------------------------------------------------------------------------------
// Strings

void CArchive::writeStringLength(uint32_t length, bool wide)
{
    if (wide) *this << uint8_t(0xFF) << uint16_t(0xFFFE);
    if (length < 0xFF)
        *this << uint8_t(length);
    else if (length < 0xFFFE) // 0xFFFE in the short form would read as the UTF-16 mark
        *this << uint8_t(0xFF) << uint16_t(length);
    else if (length < 0xFFFFFFFFu)
        *this << uint8_t(0xFF) << uint16_t(0xFFFF) << uint32_t(length);
    else
        *this << uint8_t(0xFF) << uint16_t(0xFFFF) << uint32_t(0xFFFFFFFFu) << uint64_t(length);
}

CArchive& CArchive::operator<<(const CString& s)
{
    const std::u16string& text = s.str();
    // Below 0x80 Windows-1252 and UTF-16 agree, so one byte per character loses nothing; a single
    // higher character switches the whole string to the wide form. "AB" is stored as 02 41 42, and
    // U+00E9 alone as FF FE FF 01 E9 00.
    const bool wide = std::any_of(text.begin(), text.end(), [](char16_t c) { return c >= 0x80; });
    writeStringLength(uint32_t(text.size()), wide);
    if (!wide)
    {
        std::string bytes(text.begin(), text.end());
        Write(bytes.data(), uint32_t(bytes.size()));
        return *this;
    }
    std::vector<uint8_t> bytes(text.size() * 2);
    for (size_t i = 0; i < text.size(); ++i)
    {
        bytes[2 * i] = uint8_t(text[i]);
        bytes[2 * i + 1] = uint8_t(text[i] >> 8);
    }
    Write(bytes.data(), uint32_t(bytes.size()));
    return *this;
}

uint64_t CArchive::readStringLength(bool& wide)
{
    wide = false;
    uint8_t b;
    *this >> b;
    if (b < 0xFF) return b;
    uint16_t w;
    *this >> w;
    if (w == 0xFFFE)
    {
        // UTF-16 mark: the length prefix starts again.
        wide = true;
        *this >> b;
        if (b < 0xFF) return b;
        *this >> w;
    }
    // After the UTF-16 mark a second 0xFFFE is an ordinary length, because the mark is tested only
    // once.
    if (w < 0xFFFF) return w;
    uint32_t d;
    *this >> d;
    if (d < 0xFFFFFFFFu) return d;
    uint64_t q;
    *this >> q;
    return q;
}

CArchive& CArchive::operator>>(CString& s)
{
    bool wide = false;
    return ReadText(s, wide);
}

CArchive& CArchive::ReadText(CString& s, bool& wide)
{
    wide = false;
    const uint64_t length = readStringLength(wide);
    // Doubling could wrap for a huge 64-bit length, but the next line rejects any length above
    // 0x7FFFFFFF whatever this product is. The same limit lets the byte count fit the 32-bit
    // argument of ReadExactly. Both tests come before the allocation, so a false length cannot
    // demand memory the file does not back.
    const uint64_t bytes = wide ? length * 2 : length;
    if (length > 0x7FFFFFFF || bytes > GetBytesLeft()) fail(CArchiveException::endOfFile);
    std::string raw(size_t(bytes), '\0');
    ReadExactly(raw.data(), uint32_t(bytes));
    if (!wide)
    {
        s = CString::FromCp1252(raw);
        return *this;
    }
    std::u16string text(size_t(length), u'\0');
    for (size_t i = 0; i < text.size(); ++i)
        text[i] = char16_t(uint8_t(raw[2 * i]) | (uint8_t(raw[2 * i + 1]) << 8));
    s = CString(std::move(text));
    return *this;
}

void ReadWStringFromArchive(CArchive& ar, std::u16string& text)
{
    CString s;
    ar >> s;
    text = std::move(s.str());
}

void WriteWStringToArchive(CArchive& ar, std::u16string_view text)
{
    ar << CString(text);
}

// ---------------------------------------------------------------------------------------------
// Counts

uint32_t CArchive::ReadCount()
{
    uint16_t w;
    *this >> w;
    uint64_t count = w;
    if (w == 0xFFFF)
    {
        uint32_t d;
        *this >> d;
        count = d;
        if (d == 0xFFFFFFFFu) *this >> count;
    }
    // Every element takes at least one byte, so a larger count can only be a damaged file.
    if (count > GetBytesLeft() || count > UINT32_MAX) fail(CArchiveException::endOfFile);
    return uint32_t(count);
}

// A count of exactly 0xFFFF already needs the long form. 70000 is stored as FF FF 70 11 01 00.
void CArchive::WriteCount(uint32_t count)
{
    if (count < 0xFFFF)
        *this << uint16_t(count);
    else if (count < 0xFFFFFFFFu)
        *this << uint16_t(0xFFFF) << count;
    else
        *this << uint16_t(0xFFFF) << uint32_t(0xFFFFFFFFu) << uint64_t(count);
}

// ---------------------------------------------------------------------------------------------
// Objects

uint32_t CArchive::GetObjectSchema()
{
    const uint32_t schema = objectSchema_;
    objectSchema_ = 0xFFFFFFFFu;
    return schema;
}

void CArchive::checkMapRoom()
{
    // The null entry at index 0 is part of size(), hence > and not >=: with a limit of 3, three
    // real entries fit and the fourth is refused.
    if (loadMap_.size() > maxMapCount_) fail(CArchiveException::badIndex);
    reserveOne(loadMap_);
}

const CRuntimeClass* CArchive::ReadClass(const CRuntimeClass* requested, uint32_t* schema,
                                         uint32_t* objectTag)
{
    requireLoading();
    uint16_t wTag;
    *this >> wTag;
    uint32_t obTag;
    // A short tag has bit 15 moved up to bit 31: 0x8005 becomes 0x80000005, while the object
    // reference 0x0005 stays 5. 0xFFFF becomes 0x80007FFF, which passes the class test below; the
    // new-class case is then told apart by wTag.
    if (wTag == bigObjectTag)
        *this >> obTag;
    else
        obTag = (uint32_t(wTag & classTag) << 16) | (wTag & ~classTag);

    if (!(obTag & bigClassTag))
    {
        if (!objectTag) fail(CArchiveException::badIndex);
        *objectTag = obTag;
        return nullptr;
    }

    const CRuntimeClass* cls;
    uint32_t storedSchema;
    if (wTag == newClassTag)
    {
        uint16_t schema16, nameLength;
        *this >> schema16 >> nameLength;
        if (nameLength > GetBytesLeft()) fail(CArchiveException::endOfFile);
        std::string name(nameLength, '\0');
        ReadExactly(name.data(), nameLength);
        cls = CRuntimeClass::FromName(name);
        if (!cls) fail(CArchiveException::badClass);
        storedSchema = schema16;
        // A differing schema is accepted only from a class marked VERSIONABLE_SCHEMA, and is
        // remembered because later references to the class carry just an index. Equal schemas need
        // no entry: the lookup falls back to the class's own.
        if ((cls->m_wSchema & ~VERSIONABLE_SCHEMA) != storedSchema)
        {
            if (!(cls->m_wSchema & VERSIONABLE_SCHEMA)) fail(CArchiveException::badSchema);
            loadSchemas_[cls] = storedSchema;
        }
        checkMapRoom();
        loadMap_.push_back({cls, nullptr});
    }
    else
    {
        // The class library takes any entry here; an object's entry read as a class would be a
        // wild pointer, so only class entries are accepted.
        const uint32_t index = obTag & ~bigClassTag;
        if (index == 0 || index >= loadMap_.size() || !loadMap_[index].cls) fail(CArchiveException::badIndex);
        cls = loadMap_[index].cls;
        auto it = loadSchemas_.find(cls);
        storedSchema = it != loadSchemas_.end() ? it->second : (cls->m_wSchema & ~VERSIONABLE_SCHEMA);
    }

    if (requested && !cls->IsDerivedFrom(requested)) fail(CArchiveException::badClass);
    if (schema)
        *schema = storedSchema;
    else
        objectSchema_ = storedSchema;
    if (objectTag) *objectTag = obTag;
    return cls;
}

// The first object of a class takes two indices, say class 1 and object 2; the next object of that
// class arrives as tag 0x8001 and takes only index 3.
CObject* CArchive::ReadObject(const CRuntimeClass* requested)
{
    uint32_t schema = 0, obTag = 0;
    const CRuntimeClass* cls = ReadClass(requested, &schema, &obTag);
    if (!cls)
    {
        // Tag 0 lands on the null entry the constructor made and returns null; the test below
        // exempts it from "bad index".
        if (obTag >= loadMap_.size()) fail(CArchiveException::badIndex);
        CObject* object = loadMap_[obTag].object;
        if (obTag != 0 && !object) // a class entry is no object
            fail(CArchiveException::badIndex);
        // The same object may be referred to from places that expect different classes, so each
        // reference is checked anew.
        if (object && requested && !object->IsKindOf(requested)) fail(CArchiveException::badClass);
        return object;
    }

    // Everything that can be refused or run out of memory in the two lists is settled before the
    // object exists.
    if (depth_ >= maxDepth_) fail(CArchiveException::genericException);
    checkMapRoom();
    reserveOne(loadedObjects_);
    CObject* object = cls->CreateObject();
    if (!object) fail(CArchiveException::badClass);
    // Both lists have room reserved: nothing can throw between making the object and listing it.
    loadedObjects_.push_back(object);
    loadMap_.push_back({nullptr, object});

    // Runs on normal return and on an exception alike. Restoring the schema matters because a
    // nested read overwrites objectSchema_, and the outer Serialize may ask for its own only after
    // reading a member object.
    struct Nesting
    {
        CArchive& ar;
        uint32_t savedSchema;
        ~Nesting()
        {
            ar.objectSchema_ = savedSchema;
            --ar.depth_;
        }
    } nesting{*this, objectSchema_};
    ++depth_;
    objectSchema_ = schema;
    // The object is already in loadMap_, so its record can refer back to it or to an enclosing
    // object. If this throws, the object stays in loadedObjects_ for the caller to free.
    object->Serialize(*this);
    return object;
}

void CArchive::WriteClass(const CRuntimeClass* c)
{
    requireStoring();
    // Refused before any byte goes out, as the reader finds a class by its name alone.
    if (!c || !c->IsSerializable() || !c->m_lpszClassName) fail(CArchiveException::badClass);
    auto it = storeMap_.find(c);
    if (it != storeMap_.end())
    {
        const uint32_t index = it->second;
        if (index < bigObjectTag)
            *this << uint16_t(classTag | index);
        else
            *this << bigObjectTag << uint32_t(bigClassTag | index);
        return;
    }
    const size_t nameLength = std::strlen(c->m_lpszClassName);
    if (nameLength > 0xFFFF) fail(CArchiveException::badClass);
    if (storeCount_ >= maxStoreCount) fail(CArchiveException::badIndex);
    *this << newClassTag << uint16_t(c->m_wSchema) << uint16_t(nameLength);
    Write(c->m_lpszClassName, uint32_t(nameLength));
    // The index is taken once the class header is written, matching the place where ReadClass adds
    // its entry.
    storeMap_[c] = storeCount_++;
}

void CArchive::WriteObject(const CObject* object)
{
    requireStoring();
    if (!object)
    {
        *this << nullTag;
        return;
    }
    // Identity is the address, so an object must stay alive until storing is finished; another one
    // created at a freed address would be written as a reference to the first.
    auto it = storeMap_.find(object);
    if (it != storeMap_.end())
    {
        const uint32_t index = it->second;
        if (index < bigObjectTag)
            *this << uint16_t(index);
        else
            *this << bigObjectTag << index;
        return;
    }
    WriteClass(object->GetRuntimeClass());
    if (storeCount_ >= maxStoreCount) fail(CArchiveException::badIndex);
    // Numbered after its class and before its record. The first order matches ReadObject; the
    // second ends cycles, since an object met again inside its own Serialize is written as an
    // index.
    storeMap_[object] = storeCount_++;
    const_cast<CObject*>(object)->Serialize(*this);
}

// ---------------------------------------------------------------------------------------------
// Rectangles and points: field by field, each a 32-bit integer.

CArchive& operator<<(CArchive& ar, const RECT& r)
{
    return ar << r.left << r.top << r.right << r.bottom;
}
CArchive& operator>>(CArchive& ar, RECT& r)
{
    return ar >> r.left >> r.top >> r.right >> r.bottom;
}
// A point and a size both take 8 bytes, horizontal value first, with nothing in the data to tell
// them apart.
CArchive& operator<<(CArchive& ar, POINT p)
{
    return ar << p.x << p.y;
}
CArchive& operator>>(CArchive& ar, POINT& p)
{
    return ar >> p.x >> p.y;
}
CArchive& operator<<(CArchive& ar, SIZE s)
{
    return ar << s.cx << s.cy;
}
CArchive& operator>>(CArchive& ar, SIZE& s)
{
    return ar >> s.cx >> s.cy;
}
