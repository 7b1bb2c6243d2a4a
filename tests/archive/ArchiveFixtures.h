#pragma once
// Small serialisable classes and load/store helpers for the archive tests.

#include "platform/afx/CArchive.h"
#include "platform/afx/Collections.h"

#include <functional>
#include <memory>
#include <vector>

/// A node: a value, a typed reference to another node and an untyped reference to anything.
class ArTestNode : public CObject
{
    DECLARE_SERIAL(ArTestNode)
public:
    int32_t value = 0;
    ArTestNode* next = nullptr;
    CObject* any = nullptr;
    void Serialize(CArchive& ar) override;
};

/// Derives from ArTestNode by its registered base chain.
class ArTestLeaf : public ArTestNode
{
    DECLARE_SERIAL(ArTestLeaf)
public:
    CString name;
    void Serialize(CArchive& ar) override;
};

/// Unrelated to ArTestNode.
class ArTestOther : public CObject
{
    DECLARE_SERIAL(ArTestOther)
public:
    int32_t value = 0;
    void Serialize(CArchive& ar) override;
};

/// Schema 5, versionable: remembers the stored schema it was read with.
class ArTestVersioned : public CObject
{
    DECLARE_SERIAL(ArTestVersioned)
public:
    uint32_t storedSchema = 0;
    uint32_t askedAgain = 0;
    void Serialize(CArchive& ar) override;
};

/// No record at all.
class ArTestEmpty : public CObject
{
    DECLARE_SERIAL(ArTestEmpty)
};

/// Registered, but cannot be made (abstract).
class ArTestAbstract : public CObject
{
    DECLARE_SERIAL(ArTestAbstract)
public:
    virtual void pure() = 0;
};

/// Everything the round trip carries: texts of both kinds, numbers, a rectangle, a list of objects.
class ArTestRecord : public CObject
{
    DECLARE_SERIAL(ArTestRecord)
public:
    CString ascii, wide;
    std::u16string standard;
    int8_t i8 = 0;
    uint8_t u8 = 0;
    int16_t i16 = 0;
    uint16_t u16 = 0;
    int32_t i32 = 0;
    uint32_t u32 = 0;
    int64_t i64 = 0;
    float f = 0;
    double d = 0;
    bool flag = false;
    CRect rect;
    CPoint point;
    CSize size;
    CObList list;
    void Serialize(CArchive& ar) override;
};

namespace artest
{
/// Runs `write` on a storing archive over a memory file and returns the bytes.
std::vector<uint8_t> store(const std::function<void(CArchive&)>& write);

/// A loading archive over bytes it keeps; frees every object the archive made when it goes.
class Loader
{
public:
    explicit Loader(std::vector<uint8_t> bytes);
    ~Loader();
    CArchive& ar() { return *ar_; }
    CObject* readObject(const CRuntimeClass* requested = nullptr) { return ar_->ReadObject(requested); }

private:
    std::vector<uint8_t> bytes_;
    CMemFile file_;
    std::unique_ptr<CArchive> ar_;
};

/// The cause of the archive exception `read` raises on `bytes`, or -1 when it raises none.
int failureCause(const std::vector<uint8_t>& bytes, const std::function<void(CArchive&)>& read);

/// Header bytes of a new class record: 0xFFFF, schema, name length, name.
std::vector<uint8_t> newClass(const char* name, uint16_t schema);
std::vector<uint8_t> cat(std::initializer_list<std::vector<uint8_t>> parts);
} // namespace artest
