/*
 * Checks how archives store and load object references. A reference is a 16-bit tag or, for large
 * indices, the mark 0x7FFF and 32 more bits; classes and objects share one map, numbered from 1 in
 * order of appearance. The tests read hand-written bytes through a loader, or store a graph and
 * compare the bytes or the graph read back. Malformed input is judged by the cause of the
 * exception it raises, and the last test covers the registry that finds classes by name.
 */
#include "ArchiveFixtures.h"
#include "support/Hex.h"

#include <gtest/gtest.h>

using artest::cat;
using artest::newClass;
using ks::test::bytesFromHex;
using ks::test::hexFromBytes;

namespace
{
std::vector<uint8_t> H(const char* hex)
{
    return bytesFromHex(hex);
}
std::vector<uint8_t> nodeClass(uint16_t schema = 1)
{
    return newClass("ArTestNode", schema);
}

/// Reads untyped objects until the bytes run out.
void readAll(CArchive& ar)
{
    // Null as the requested class admits an object of any registered class, so a type mismatch can
    // come only from a typed reference inside a record. Empty input raises nothing.
    while (ar.GetBytesLeft() > 0)
        ar.ReadObject(nullptr);
}

ArTestNode* node(CObject* o)
{
    // A leaf passes too, being derived from the node class. A failure here does not end the test,
    // since a fatal assertion needs a function returning void, so callers check the pointer
    // themselves.
    auto* n = dynamic_cast<ArTestNode*>(o);
    EXPECT_NE(n, nullptr);
    return n;
}
} // namespace

TEST(ArchiveObjects, NullTagIsNull)
{
    artest::Loader loader(H("00 00"));
    EXPECT_EQ(loader.readObject(), nullptr);
    EXPECT_TRUE(loader.ar().GetLoadedObjects().empty());
}

// Tag 0x8001 has the top bit set, which says class, and index 1, so another node follows without
// its class name. Tags 3 and 2 lack that bit and must yield the same pointers as before. They
// create nothing, hence two loaded objects.
TEST(ArchiveObjects, NewClassThenClassIndexThenBackReference)
{
    // class ArTestNode is entry 1, the nodes entries 2 and 3.
    const auto bytes = cat({nodeClass(), H("07 00 00 00 | 00 00 | 00 00"), //
                            H("01 80 | 08 00 00 00 | 00 00 | 00 00"),      //
                            H("03 00 | 02 00")});
    artest::Loader loader(bytes);
    ArTestNode* a = node(loader.readObject());
    ArTestNode* b = node(loader.readObject());
    ASSERT_TRUE(a && b);
    EXPECT_NE(a, b);
    EXPECT_EQ(a->value, 7);
    EXPECT_EQ(b->value, 8);
    EXPECT_EQ(loader.readObject(), b);
    EXPECT_EQ(loader.readObject(), a);
    EXPECT_EQ(loader.ar().GetLoadedObjects().size(), 2u);
}

// An object has to enter the map before its record is read. B's record holds tag 2 while A is only
// half loaded; if A were entered afterwards, that tag could not lead to it.
TEST(ArchiveObjects, BackReferencesReachObjectsStillBeingRead)
{
    // A (entry 2) refers to itself through `any` and to B (entry 3) through `next`;
    // B's `next` goes back to A while A's record is still being read.
    const auto bytes =
        cat({nodeClass(), H("01 00 00 00"),            // A.value
             H("01 80 | 02 00 00 00 | 02 00 | 00 00"), // A.next = new B {2, next = A, any = null}
             H("02 00")});                             // A.any = A
    artest::Loader loader(bytes);
    ArTestNode* a = node(loader.readObject());
    ASSERT_TRUE(a && a->next);
    EXPECT_EQ(a->any, a);
    EXPECT_EQ(a->next->value, 2);
    EXPECT_EQ(a->next->next, a);
    EXPECT_EQ(a->next->any, nullptr);
}

// The same cycle from the writing side: `b` is written inside the record of `a`, as entry 3. When
// `b` is then stored on its own it is already in the map, so only tag 3 remains of it.
TEST(ArchiveObjects, WriterProducesTheHandWrittenTags)
{
    ArTestNode a, b;
    a.value = 1;
    b.value = 2;
    a.next = &b;
    b.next = &a;
    a.any = &a;
    const auto written =
        artest::store([&](CArchive& ar) { ar << &a << &b << static_cast<CObject*>(nullptr); });
    const auto expected = cat({nodeClass(), H("01 00 00 00 | 01 80 02 00 00 00 02 00 00 00 | 02 00"), //
                               H("03 00 | 00 00")});
    EXPECT_EQ(hexFromBytes(written), hexFromBytes(expected));
}

// The reader must take a big form whatever the size of its index. Here 0x80000001 gives class
// entry 1, 0x00000002 the first node, and 32 zero bits are null.
TEST(ArchiveObjects, BigFormsCarrySmallIndicesToo)
{
    // 0x7FFF + 32 bits with the top bit: a class index; without: an object index.
    const auto bytes = cat({nodeClass(), H("09 00 00 00 00 00 00 00"), //
                            H("ff 7f 01 00 00 80 | 0a 00 00 00 00 00 00 00"), H("ff 7f 02 00 00 00"),
                            H("ff 7f 00 00 00 00")});
    artest::Loader loader(bytes);
    ArTestNode* first = node(loader.readObject());
    ArTestNode* second = node(loader.readObject());
    ASSERT_TRUE(first && second);
    EXPECT_EQ(second->value, 10);
    EXPECT_EQ(loader.readObject(), first);
    EXPECT_EQ(loader.readObject(), nullptr);
}

// A short tag has 15 bits for the index, and 0x7FFF is taken as the mark of the big form, so
// 0x7FFE is the last entry that fits. The test refers to entries on both sides of that border.
TEST(ArchiveObjects, IndicesPast32767UseTheBigForms)
{
    constexpr int emptyCount = 40000; // entries 2 .. 40001; class ArTestEmpty is entry 1
    std::vector<std::unique_ptr<ArTestEmpty>> empties;
    CObList list;
    // The vector owns the objects; the list gets plain pointers. Element i lands in entry i + 2,
    // which is why the lookups below subtract 2.
    for (int i = 0; i < emptyCount; ++i)
    {
        empties.push_back(std::make_unique<ArTestEmpty>());
        list.AddTail(empties.back().get());
    }
    ArTestNode n1, n2;
    n1.value = 1;
    n1.any = empties.back().get(); // entry 40001
    n2.value = 2;
    n2.next = &n1;                  // entry 40003
    n2.any = empties.front().get(); // entry 2
    const auto written = artest::store(
        [&](CArchive& ar)
        {
            list.Serialize(ar);
            ar << &n1 << &n2 << &n2;                                // n1 brings class entry 40002
            ar << static_cast<CObject*>(empties[0x7FFE - 2].get()); // entry 0x7FFE: still short
            ar << static_cast<CObject*>(empties[0x7FFF - 2].get()); // entry 0x7FFF: big form
        });

    // Entry 40001 is 0x9C41, stored low byte first. The class tag of `n2` is 40002 with the top
    // bit of 32 set, 0x80009C42, and `n2` itself is entry 40004, 0x9C44. Its reference to entry 2
    // stays short even after the big ones.
    const auto tail = cat({nodeClass(), H("01 00 00 00 | 00 00 | ff 7f 41 9c 00 00"), // n1 = entry 40003
                           H("ff 7f 42 9c 00 80 | 02 00 00 00 | ff 7f 43 9c 00 00 | 02 00"),
                           H("ff 7f 44 9c 00 00"), H("fe 7f"), H("ff 7f ff 7f 00 00")});
    ASSERT_GT(written.size(), tail.size());
    EXPECT_EQ(hexFromBytes(std::span(written).last(tail.size())), hexFromBytes(tail));
    EXPECT_EQ(hexFromBytes(std::span(written).first(2)), "40 9c"); // the list's count

    artest::Loader loader(written);
    CObList back;
    back.Serialize(loader.ar());
    ASSERT_EQ(back.GetCount(), emptyCount);
    ArTestNode* r1 = node(loader.readObject());
    ArTestNode* r2 = node(loader.readObject());
    ASSERT_TRUE(r1 && r2);
    EXPECT_EQ(loader.readObject(), r2);
    EXPECT_EQ(r1->any, back.GetTail());
    EXPECT_EQ(r2->next, r1);
    EXPECT_EQ(r2->any, back.GetHead());
    EXPECT_EQ(loader.readObject(), back.GetAt(back.FindIndex(0x7FFE - 2)));
    EXPECT_EQ(loader.readObject(), back.GetAt(back.FindIndex(0x7FFF - 2)));
    EXPECT_EQ(loader.ar().GetBytesLeft(), 0u);
}

// Each object is stored twice, so the third and fourth references are tags of objects already
// loaded. The type check has to cover these as well as new objects.
TEST(ArchiveObjects, TypedReadsFollowTheRegisteredBaseChain)
{
    ArTestLeaf leaf;
    leaf.value = 3;
    leaf.name = u"Le\u00e9f";
    ArTestOther other;
    const auto bytes = artest::store([&](CArchive& ar) { ar << &leaf << &other << &leaf << &other; });

    artest::Loader loader(bytes);
    ArTestNode* asNode = nullptr;
    loader.ar() >> asNode; // a leaf is a node
    auto* asLeaf = dynamic_cast<ArTestLeaf*>(asNode);
    ASSERT_NE(asLeaf, nullptr);
    EXPECT_EQ(asLeaf->name, CString(u"Le\u00e9f"));
    CObject* untyped = nullptr;
    loader.ar() >> untyped; // anything goes untyped
    EXPECT_TRUE(untyped && untyped->IsKindOf(RUNTIME_CLASS(ArTestOther)));
    ArTestLeaf* again = nullptr;
    loader.ar() >> again;
    EXPECT_EQ(again, asLeaf);
    {
        // A second archive over the same bytes leaves the first one waiting at the fourth
        // reference. The cast helper answers a mismatch with null instead of an exception, yet the
        // object has been made and is counted.
        artest::Loader casts(bytes);
        EXPECT_NE(ks::readObjectCast<ArTestNode>(casts.ar()), nullptr);
        EXPECT_EQ(ks::readObjectCast<ArTestNode>(casts.ar()), nullptr); // another class: taken as null
        EXPECT_EQ(casts.ar().GetLoadedObjects().size(), 2u);
    }
    try
    {
        loader.ar() >> asNode; // back-reference to an object of another class
        FAIL() << "no exception";
    }
    catch (const CArchiveException& e)
    {
        EXPECT_EQ(e.m_cause, CArchiveException::badClass);
        EXPECT_STREQ(e.what(), "bad class");
    }
}

// A versionable class accepts a stored schema below its own 5, while the plain node class,
// registered with 1, rejects 2. Tag 0x8001 follows the class header directly because these objects
// take no bytes of their own.
TEST(ArchiveObjects, VersionableClassesReportTheStoredSchema)
{
    const auto versioned = [](uint16_t schema) { return newClass("ArTestVersioned", schema); };
    for (uint16_t stored : {uint16_t(3), uint16_t(5)})
    {
        SCOPED_TRACE(stored);
        artest::Loader loader(cat({versioned(stored), H("01 80")}));
        auto* first = dynamic_cast<ArTestVersioned*>(loader.readObject());
        auto* second = dynamic_cast<ArTestVersioned*>(loader.readObject());
        ASSERT_TRUE(first && second);
        EXPECT_EQ(first->storedSchema, stored);
        EXPECT_EQ(second->storedSchema, stored); // by class index: the schema stored with the class
        EXPECT_EQ(first->askedAgain, 0xFFFFFFFFu);
    }
    EXPECT_EQ(artest::failureCause(cat({nodeClass(2), H("00 00 00 00 00 00 00 00")}), readAll),
              CArchiveException::badSchema);
}

TEST(ArchiveObjects, MalformedInputGetsItsCause)
{
    // Only the `value` field; each case adds the reference tags it needs. With 01 00, `next`
    // points at entry 1, which is the class; with 03 00 it points just past the map, as the node
    // is entry 2.
    const auto nodeRecord = H("07 00 00 00");
    // The typed reference fails because `next` allows nodes only. Tag 02 80 asks for class 2 where
    // an object sits. The cut name announces 10 characters and supplies 3; the cut big tag has two
    // of its four index bytes.
    const struct
    {
        const char* name;
        std::vector<uint8_t> bytes;
        int cause;
    } cases[] = {
        {"UnknownClass", cat({newClass("NoSuchClass", 1), H("00 00")}), CArchiveException::badClass},
        {"ClassNamesAreCaseSensitive", cat({newClass("artestnode", 1), H("00 00 00 00 00 00 00 00")}),
         CArchiveException::badClass},
        {"ClassThatCannotBeMade", newClass("ArTestAbstract", 1), CArchiveException::badClass},
        {"TypedReferenceOfAnotherClass",
         cat({nodeClass(), nodeRecord, newClass("ArTestOther", 1), nodeRecord}), CArchiveException::badClass},
        {"WrongSchema", cat({nodeClass(7), nodeRecord, H("00 00 00 00")}), CArchiveException::badSchema},
        {"BackReferenceToClassEntry", cat({nodeClass(), nodeRecord, H("01 00 00 00")}),
         CArchiveException::badIndex},
        {"ClassTagToObjectEntry", cat({nodeClass(), nodeRecord, H("00 00 00 00 02 80")}),
         CArchiveException::badIndex},
        {"ClassTagZero", H("00 80"), CArchiveException::badIndex},
        {"ClassTagBeyondMap", H("05 80"), CArchiveException::badIndex},
        {"ReferenceBeyondMap", cat({nodeClass(), nodeRecord, H("03 00 00 00")}), CArchiveException::badIndex},
        {"BigReferenceBeyondMap", H("ff 7f 05 00 00 00"), CArchiveException::badIndex},
        {"BigClassIndexBeyondMap", H("ff 7f 05 00 00 80"), CArchiveException::badIndex},
        {"BigClassIndexZero", H("ff 7f 00 00 00 80"), CArchiveException::badIndex},
        {"BigReferenceToClassEntry", cat({nodeClass(), nodeRecord, H("ff 7f 01 00 00 00 00 00")}),
         CArchiveException::badIndex},
        {"ClassNameCut", H("ff ff 01 00 0a 00 41 72 54"), CArchiveException::endOfFile},
        {"RecordCut", cat({nodeClass(), H("07 00")}), CArchiveException::endOfFile},
        {"BigTagCut", H("ff 7f 02 00"), CArchiveException::endOfFile},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(artest::failureCause(c.bytes, readAll), c.cause);
    }
}

// Reading a class consumes its tag and header but no object record, so the calls can follow each
// other directly. The requested class may be a base of the stored one.
TEST(ArchiveObjects, ReadClassRefusesAnObjectTag)
{
    EXPECT_EQ(artest::failureCause(H("00 00"), [](CArchive& ar) { ar.ReadClass(); }),
              CArchiveException::badIndex);
    artest::Loader loader(cat({nodeClass(), H("01 80")}));
    EXPECT_EQ(loader.ar().ReadClass(RUNTIME_CLASS(CObject)), RUNTIME_CLASS(ArTestNode));
    EXPECT_EQ(loader.ar().ReadClass(), RUNTIME_CLASS(ArTestNode));
}

// Each record lies inside the one before, so loading goes 1500 levels deep. The default limit is
// lower and gives the generic cause; a limit of exactly 1500 is enough.
TEST(ArchiveObjects, NestingAndMapSizeAreBounded)
{
    // A chain of 1500 nodes, each record holding the next new node.
    std::vector<std::unique_ptr<ArTestNode>> chain;
    for (int i = 0; i < 1500; ++i)
    {
        chain.push_back(std::make_unique<ArTestNode>());
        if (i > 0) chain[size_t(i) - 1]->next = chain.back().get();
    }
    const auto deep = artest::store([&](CArchive& ar) { ar << chain.front().get(); });
    EXPECT_EQ(artest::failureCause(deep, readAll), CArchiveException::genericException);
    EXPECT_EQ(artest::failureCause(deep,
                                   [](CArchive& ar)
                                   {
                                       ar.SetMaxDepth(1500);
                                       readAll(ar);
                                   }),
              -1);

    std::vector<std::unique_ptr<ArTestEmpty>> empties(50);
    CObList list;
    for (auto& e : empties)
        list.AddTail((e = std::make_unique<ArTestEmpty>()).get());
    const auto wide = artest::store([&](CArchive& ar) { list.Serialize(ar); });
    // Binds a limit and returns a reader that applies it before anything is loaded. Classes count
    // towards it too, and exceeding it is reported as a bad index.
    const auto readList = [](uint32_t limit)
    {
        return [limit](CArchive& ar)
        {
            ar.SetMaxMapCount(limit);
            CObList back;
            back.Serialize(ar);
        };
    };
    EXPECT_EQ(artest::failureCause(wide, readList(20)), CArchiveException::badIndex);
    EXPECT_EQ(artest::failureCause(wide, readList(51)), -1); // the class and 50 objects
}

// All bytes belong to one root object, so every proper prefix leaves it unfinished. The whole must
// load first, or the failures would prove nothing about the cuts.
TEST(ArchiveObjects, EveryTruncationIsEndOfFile)
{
    ArTestRecord record;
    record.ascii = u"Osc 1";
    record.wide = u"Gr\u00f6\u00dfe";
    record.standard = std::u16string(1, u'\u20ac');
    record.i32 = -5;
    record.rect = CRect(1, 2, 3, 4);
    ArTestNode a;
    ArTestLeaf b;
    ArTestVersioned v;
    a.next = &b;
    b.next = &a;
    b.any = &v;
    b.name = u"leaf";
    record.list.AddTail(&a);
    record.list.AddTail(nullptr);
    record.list.AddTail(&b);
    record.list.AddTail(&v);
    const auto bytes = artest::store([&](CArchive& ar) { ar << &record; });
    ASSERT_EQ(artest::failureCause(bytes, readAll), -1);
    for (size_t n = 0; n < bytes.size(); ++n)
    {
        SCOPED_TRACE(n);
        const std::vector<uint8_t> cut(bytes.begin(), bytes.begin() + ptrdiff_t(n));
        // Reads directly instead of through readAll, which would find nothing to do at length 0
        // and raise no exception.
        EXPECT_EQ(artest::failureCause(cut, [](CArchive& ar) { ar.ReadObject(nullptr); }),
                  CArchiveException::endOfFile);
    }
}

// The integers sit at or near the ends of their ranges, one coordinate needs more than 16 bits,
// and the floating-point values must return without rounding.
TEST(ArchiveObjects, WriterToReaderRoundTrip)
{
    ArTestRecord record;
    record.ascii = u"Plain text";
    record.wide = u"\u00c9chelle \u266a \U0001F3B9";
    record.standard = std::u16string(300, u'\u00e5');
    record.i8 = -128;
    record.u8 = 255;
    record.i16 = -32768;
    record.u16 = 65535;
    record.i32 = INT32_MIN;
    record.u32 = 0xFFFFFFFFu;
    record.i64 = INT64_MIN + 1;
    record.f = -0.1f;
    record.d = 1.0 / 3.0;
    record.flag = true;
    record.rect = CRect(-10, -20, 70000, 2);
    record.point = CPoint(-1, 1);
    record.size = CSize(640, 480);
    ArTestNode shared;
    shared.value = 42;
    shared.any = &record; // back to the record still being read
    ArTestLeaf leaf;
    leaf.next = &shared;
    leaf.name = u"\u00fc";
    ArTestVersioned versioned;
    record.list.AddTail(&shared);
    record.list.AddTail(&leaf);
    record.list.AddTail(nullptr);
    record.list.AddTail(&shared);
    record.list.AddTail(&versioned);

    const auto bytes = artest::store([&](CArchive& ar) { ar << &record; });
    artest::Loader loader(bytes);
    ArTestRecord* back = nullptr;
    loader.ar() >> back;
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(loader.ar().GetBytesLeft(), 0u);
    EXPECT_EQ(back->ascii, record.ascii);
    EXPECT_EQ(back->wide, record.wide);
    EXPECT_TRUE(back->standard == record.standard);
    EXPECT_EQ(back->i8, record.i8);
    EXPECT_EQ(back->u8, record.u8);
    EXPECT_EQ(back->i16, record.i16);
    EXPECT_EQ(back->u16, record.u16);
    EXPECT_EQ(back->i32, record.i32);
    EXPECT_EQ(back->u32, record.u32);
    EXPECT_EQ(back->i64, record.i64);
    EXPECT_EQ(back->f, record.f);
    EXPECT_EQ(back->d, record.d);
    EXPECT_EQ(back->flag, record.flag);
    EXPECT_EQ(back->rect, record.rect);
    EXPECT_EQ(back->point, record.point);
    EXPECT_EQ(back->size, record.size);
    ASSERT_EQ(back->list.GetCount(), 5);
    // GetNext returns the element and moves `p` on, so these calls must stay in list order. Both
    // references to the shared node must give one pointer.
    POSITION p = back->list.GetHeadPosition();
    auto* s = node(back->list.GetNext(p));
    auto* l = dynamic_cast<ArTestLeaf*>(back->list.GetNext(p));
    EXPECT_EQ(back->list.GetNext(p), nullptr);
    EXPECT_EQ(back->list.GetNext(p), s);
    auto* ver = dynamic_cast<ArTestVersioned*>(back->list.GetNext(p));
    ASSERT_TRUE(s && l && ver);
    EXPECT_EQ(s->value, 42);
    EXPECT_EQ(s->any, back);
    EXPECT_EQ(l->next, s);
    EXPECT_EQ(l->name, CString(u"\u00fc"));
    EXPECT_EQ(ver->storedSchema, 5u);
    EXPECT_EQ(loader.ar().GetLoadedObjects().size(), 4u);
}

// The first record of a name wins: another one is refused and listed, while offering the same
// record again succeeds. The records are static because the registry hands back these very
// pointers, so they must outlive the test.
TEST(ArchiveObjects, RegistryKeepsTheFirstRecordOfAName)
{
    EXPECT_EQ(CRuntimeClass::FromName("ArTestNode"), RUNTIME_CLASS(ArTestNode));
    EXPECT_TRUE(ks::registerClass(RUNTIME_CLASS(ArTestNode))); // explicit after static: harmless
    static const CRuntimeClass impostor{"ArTestNode", 8, 1, nullptr, RUNTIME_CLASS(CObject)};
    EXPECT_TRUE(ks::refusedClassRegistrations().empty()); // nothing linked in claims a taken name
    EXPECT_FALSE(ks::registerClass(&impostor));
    ASSERT_EQ(ks::refusedClassRegistrations().size(), 1u);
    EXPECT_EQ(ks::refusedClassRegistrations().front(), &impostor);
    EXPECT_EQ(CRuntimeClass::FromName("ArTestNode"), RUNTIME_CLASS(ArTestNode));
    static const CRuntimeClass late{"ArTestLateClass", 8, 1, nullptr, RUNTIME_CLASS(ArTestNode)};
    // Building a record does not register it, so the name is unknown until the next call.
    EXPECT_EQ(ks::findClass("ArTestLateClass"), nullptr);
    EXPECT_TRUE(ks::registerClass(&late));
    EXPECT_EQ(ks::findClass("ArTestLateClass"), &late);
    EXPECT_FALSE(ks::registerClass(RUNTIME_CLASS(CObject))); // not serialisable
    EXPECT_EQ(CRuntimeClass::FromName("CObject"), nullptr);

    EXPECT_TRUE(late.IsDerivedFrom(RUNTIME_CLASS(CObject)));
    EXPECT_TRUE(RUNTIME_CLASS(ArTestLeaf)->IsDerivedFrom(RUNTIME_CLASS(ArTestNode)));
    EXPECT_FALSE(RUNTIME_CLASS(ArTestNode)->IsDerivedFrom(RUNTIME_CLASS(ArTestLeaf)));
    EXPECT_EQ(RUNTIME_CLASS(ArTestVersioned)->m_wSchema, VERSIONABLE_SCHEMA | 5);
}
