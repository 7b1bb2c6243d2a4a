/*
 * Supplies the serialisable classes and byte helpers the archive tests share. The classes cover
 * object links, inheritance, schemas and plain fields; each writes and reads its members in one
 * fixed order. The helpers turn a writing function into bytes, run a reading function over bytes,
 * and assemble class headers by hand for input no normal store would produce.
 */
#include "ArchiveFixtures.h"

#include <cstring>

IMPLEMENT_SERIAL(ArTestNode, CObject, 1)
IMPLEMENT_SERIAL(ArTestLeaf, ArTestNode, 1)
IMPLEMENT_SERIAL(ArTestOther, CObject, 1)
IMPLEMENT_SERIAL(ArTestVersioned, CObject, VERSIONABLE_SCHEMA | 5)
IMPLEMENT_SERIAL(ArTestEmpty, CObject, 1)
IMPLEMENT_SERIAL(ArTestAbstract, CObject, 1)
IMPLEMENT_SERIAL(ArTestRecord, CObject, 1)

void ArTestNode::Serialize(CArchive& ar)
{
    // Both branches must name the members in the same order, since the fields carry no tags.
    if (ar.IsStoring())
        ar << value << next << any;
    else
        ar >> value >> next >> any;
}

void ArTestLeaf::Serialize(CArchive& ar)
{
    // The base part goes first in both directions; otherwise the name would be read from the
    // node's bytes.
    ArTestNode::Serialize(ar);
    if (ar.IsStoring())
        ar << name;
    else
        ar >> name;
}

void ArTestOther::Serialize(CArchive& ar)
{
    if (ar.IsStoring())
        ar << value;
    else
        ar >> value;
}

void ArTestVersioned::Serialize(CArchive& ar)
{
    if (ar.IsLoading())
    {
        // Both answers are kept, so a test can see whether asking a second time changes the
        // result.
        storedSchema = ar.GetObjectSchema();
        askedAgain = ar.GetObjectSchema();
    }
}

void ArTestRecord::Serialize(CArchive& ar)
{
    if (ar.IsStoring())
    {
        ar << ascii << wide;
        WriteWStringToArchive(ar, standard);
        ar << i8 << u8 << i16 << u16 << i32 << u32 << i64 << f << d << flag << rect << point << size;
    }
    else
    {
        ar >> ascii >> wide;
        ReadWStringFromArchive(ar, standard);
        ar >> i8 >> u8 >> i16 >> u16 >> i32 >> u32 >> i64 >> f >> d >> flag >> rect >> point >> size;
    }
    // Outside the branches because the list tests the direction itself.
    list.Serialize(ar);
}

namespace artest
{
std::vector<uint8_t> store(const std::function<void(CArchive&)>& write)
{
    CMemFile file;
    {
        CArchive ar(&file, CArchive::store);
        write(ar);
        // Closing flushes the buffer; the bytes are complete only then, so Detach has to follow.
        ar.Close();
    }
    return file.Detach();
}

Loader::Loader(std::vector<uint8_t> bytes) : bytes_(std::move(bytes))
{
    // The file reads from bytes_ in place, which must therefore stay unchanged while the loader
    // lives.
    file_.Attach(bytes_.data(), uint32_t(bytes_.size()));
    ar_ = std::make_unique<CArchive>(&file_, CArchive::load);
}

Loader::~Loader()
{
    // The loader owns what was read: tests must neither delete these objects nor use them after
    // it.
    for (CObject* o : ar_->GetLoadedObjects())
        delete o;
}

int failureCause(const std::vector<uint8_t>& bytes, const std::function<void(CArchive&)>& read)
{
    Loader loader(bytes);
    try
    {
        read(loader.ar());
    }
    catch (const CArchiveException& e)
    {
        return e.m_cause;
    }
    // No archive exception occurred. Exceptions of other types pass through to the test.
    return -1;
}

std::vector<uint8_t> newClass(const char* name, uint16_t schema)
{
    const size_t n = std::strlen(name);
    // For "ArTestLeaf" with schema 1 this gives ff ff 01 00 0a 00, then the ten letters without a
    // terminator.
    std::vector<uint8_t> out{0xFF, 0xFF, uint8_t(schema), uint8_t(schema >> 8), uint8_t(n), uint8_t(n >> 8)};
    for (size_t i = 0; i < n; ++i)
        out.push_back(uint8_t(name[i]));
    return out;
}

std::vector<uint8_t> cat(std::initializer_list<std::vector<uint8_t>> parts)
{
    std::vector<uint8_t> out;
    for (const auto& p : parts)
        out.insert(out.end(), p.begin(), p.end());
    return out;
}
} // namespace artest
