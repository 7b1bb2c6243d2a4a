// Fuzz target of the class-library archive reader: object tags, class records, schemas, strings of
// both kinds, counts, typed and untyped references, versionable classes and raw blocks.

#include "FuzzTarget.h"
#include "platform/afx/CArchive.h"
#include "platform/afx/Collections.h"
#include "support/Hex.h"

#include <functional>
#include <memory>

class FuzzNode : public CObject
{
    DECLARE_SERIAL(FuzzNode)
public:
    int32_t value = 0;
    double level = 0;
    CString name;
    CRect rect;
    FuzzNode* next = nullptr;
    CObject* any = nullptr;
    CTypedPtrList<CObList, FuzzNode*> children;
    void Serialize(CArchive& ar) override
    {
        if (ar.IsStoring())
            ar << value << level << name << rect << next << any;
        else
            ar >> value >> level >> name >> rect >> next >> any;
        children.Serialize(ar);
    }
};

class FuzzLeaf : public FuzzNode
{
    DECLARE_SERIAL(FuzzLeaf)
public:
    std::u16string text;
    void Serialize(CArchive& ar) override
    {
        FuzzNode::Serialize(ar);
        if (ar.IsStoring())
            WriteWStringToArchive(ar, text);
        else
            ReadWStringFromArchive(ar, text);
    }
};

class FuzzVersioned : public CObject
{
    DECLARE_SERIAL(FuzzVersioned)
public:
    int32_t extra = 0;
    void Serialize(CArchive& ar) override
    {
        if (ar.IsStoring())
            ar << extra;
        else if (ar.GetObjectSchema() >= 2)
            ar >> extra;
    }
};

class FuzzBlob : public CObject
{
    DECLARE_SERIAL(FuzzBlob)
public:
    std::vector<uint8_t> bytes;
    void Serialize(CArchive& ar) override
    {
        if (ar.IsStoring())
        {
            ar.WriteCount(uint32_t(bytes.size()));
            ar.Write(bytes.data(), uint32_t(bytes.size()));
            return;
        }
        bytes.resize(ar.ReadCount());
        ar.ReadExactly(bytes.data(), uint32_t(bytes.size()));
    }
};

IMPLEMENT_SERIAL(FuzzNode, CObject, 1)
IMPLEMENT_SERIAL(FuzzLeaf, FuzzNode, 1)
IMPLEMENT_SERIAL(FuzzVersioned, CObject, VERSIONABLE_SCHEMA | 3)
IMPLEMENT_SERIAL(FuzzBlob, CObject, 2)

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > UINT32_MAX) return 0;
    CMemFile file(data, uint32_t(size));
    CArchive ar(&file, CArchive::load);
    ar.SetMaxMapCount(100000);
    try
    {
        // The first reference typed, the rest untyped, as a document's header does.
        FuzzNode* root = nullptr;
        ar >> root;
        for (int i = 0; i < 64 && ar.GetBytesLeft() > 0; ++i)
            ar.ReadObject(nullptr);
    }
    catch (const CArchiveException&)
    {
    }
    // The archive owns nothing: free exactly what it made, finished or not.
    for (CObject* o : ar.GetLoadedObjects())
        delete o;
    return 0;
}

namespace
{
std::vector<uint8_t> store(const std::function<void(CArchive&)>& write)
{
    CMemFile file;
    {
        CArchive ar(&file, CArchive::store);
        write(ar);
    }
    return file.Detach();
}
} // namespace

std::vector<ks::fuzz::Seed> ks::fuzz::seeds()
{
    std::vector<Seed> out;
    {
        FuzzNode a;
        a.value = 1;
        a.name = u"Osc";
        a.rect = CRect(1, 2, 3, 4);
        out.push_back({"single-node", store([&](CArchive& ar) { ar << &a; })});
    }
    {
        FuzzNode a, b;
        FuzzLeaf leaf;
        FuzzVersioned v;
        FuzzBlob blob;
        blob.bytes = {1, 2, 3, 4, 5};
        leaf.text = u"Gr\u00f6\u00dfe \u266a";
        leaf.name = std::u16string(300, u'x');
        a.next = &b;
        b.next = &a;
        b.any = &leaf;
        a.any = &a;
        a.children.AddTail(&b);
        a.children.AddTail(&leaf);
        a.children.AddTail(nullptr);
        leaf.any = &v;
        out.push_back({"cycles-and-kinds", store([&](CArchive& ar) { ar << &a << &blob << &v << &leaf; })});
    }
    {
        std::vector<std::unique_ptr<FuzzVersioned>> many(40);
        FuzzNode holder; // its typed list holds objects of another class, as a damaged file may
        for (auto& v : many)
        {
            v = std::make_unique<FuzzVersioned>();
            static_cast<CObList&>(holder.children).AddTail(v.get());
        }
        out.push_back({"object-list", store([&](CArchive& ar) { ar << &holder; })});
    }
    // Big-form tags for small indices, which this writer never produces: a node whose `next` is
    // itself, then a second node by class index.
    const char* const record =
        "00 00 00 00 00 00 00 00 | 00 | 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00";
    out.push_back(
        {"big-forms",
         ks::test::bytesFromHex(std::string("ff ff 01 00 08 00 46 75 7a 7a 4e 6f 64 65 |"
                                            "01 00 00 00 ") +
                                record + "| ff 7f 02 00 00 00 | 00 00 | 00 00 |" +
                                "ff 7f 01 00 00 80 | 02 00 00 00 " + record + "| 00 00 | 02 00 | 00 00")});
    return out;
}
