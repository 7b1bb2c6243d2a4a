// Reading modules, plugs, wires, pin descriptions and records from a design archive.
#include "DocumentTestKit.h"
#include "document/CLine2.h"
#include "document/CPlug2.h"
#include "document/CPlug4.h"
#include "document/DocumentVersion.h"
#include "document/PlugDecorators.h"
#include "engine/Handle.h"
#include "support/DesignBuilder.h"

#include <gtest/gtest.h>

using ks::test::DesignBuilder;
using ks::test::loadDesign;
using ks::test::PinSpec;

namespace
{
// Two modules joined by one wire: A.Out (float output) -> B.In (float input); B.In carries a default
// decorator and an SDK2 decorator. Legacy versions store CPlug2 plugs instead.
struct TwoModules
{
    // The version decides the node classes as well as the fields. Above 110000 the plugs point at
    // pin descriptions, while up to and including 110000 they are legacy plugs that carry just a
    // pin id and a value text.
    explicit TwoModules(int32_t version) : b(version)
    {
        using N = DesignBuilder::Node;
        // The first value is the direction, 1 for an output and 0 for an input, and the last is
        // the pin id. Out therefore has id 0 and In has id 1.
        N* out = b.pin(PinSpec{1, 6, u"Out", u"0", u"", 0, 0});
        N* in = b.pin(PinSpec{0, 6, u"In", u"0", u"", 0, 1});
        // The record owns both pin descriptions and also one parameter with id 3 and datatype 6,
        // which the version test looks up again after the load.
        info = b.moduleInfo(u"Pair", 0x100, {out, in}, {}, {{3, 6, 0x1000000}});
        if (version > 110000)
        {
            // The chain is built from the inside out: the pin, then the default decorator with the
            // text 7, then the SDK2 decorator with parameter id 9. The plug receives the outermost
            // one, so the SDK2 decorator is the head of the chain after loading.
            N* inChain =
                b.decorator("Plug_decorator_sdk2", b.decorator("Plug_decorator_default", in, u"7"), {}, 9);
            plugOut = b.plug(out);
            plugIn = b.plug(inChain);
        }
        else
        {
            // The ids 0 and 1 match those of the pins above, so both branches describe the same
            // two ends.
            plugOut = b.legacyPlug(0, u"0");
            plugIn = b.legacyPlug(1, u"7");
        }
        a = b.module(info, u"A", {plugOut});
        c = b.module(info, u"B", {plugIn});
        // Handle and exclusion are set on different modules, so the tests can tell a value that
        // was read from one that is the same everywhere.
        a->handle = 1234;
        c->excluded = 1;
        wire = b.line(plugOut, plugIn);
    }
    DesignBuilder b;
    DesignBuilder::Node *info, *plugOut, *plugIn, *a, *c, *wire;
};
} // namespace

// Each row states what a design of that version stores, and the rows sit on both sides of a format
// change. Version 35 has no wires and 36 has them, 36 has no rectangle and 37 has one, 110000 is
// legacy and 110001 is not, and 111379 lacks the parameter id that 111380 stores. A new format
// change needs a pair of rows of its own.
TEST(DesignArchive, VersionGatesReadEveryFieldAndConsumeEveryByte)
{
    struct Row
    {
        const char* name;
        int32_t version;
        bool docOb;       // module description and handle stored
        bool rect;        // structure rectangle stored
        bool legacy;      // CPlug2 plugs
        bool legacyLines; // legacy plugs store their wires
        bool sdk2Id;      // the SDK2 decorator stores its parameter id
    };
    const Row rows[] = {
        {"35: legacy plugs without wires", 35, false, false, true, false, false},
        {"36: legacy plugs with wires", 36, false, false, true, true, false},
        {"37: rectangle, base record without description", 37, false, true, true, true, false},
        {"58: former parent link", 58, false, true, true, true, false},
        {"59: no parent link", 59, false, true, true, true, false},
        {"110000: last legacy version", 110000, false, true, true, true, false},
        {"110001: descriptions, handles, CPlug4", 110001, true, true, false, true, false},
        {"111379: SDK2 decorator without parameter id", 111379, true, true, false, true, false},
        {"111380: SDK2 decorator with parameter id", 111380, true, true, false, true, true},
        {"112700: current", 112700, true, true, false, true, true},
    };
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.name);
        // The builder and the loader must be given the same version, since the gates on both sides
        // are compared with it.
        TwoModules m(row.version);
        auto design = loadDesign(m.b.write({m.a, m.c}), row.version, 2);
        // This catches a gate that skips a stored field at the end, which no value check below
        // would notice.
        EXPECT_EQ(design.bytesLeft, 0u);
        CUG* a = design.root<CUG>(0);
        CUG* b = design.root<CUG>(1);
        ASSERT_TRUE(a && b);
        EXPECT_EQ(a->GetTitle(), u"A");
        EXPECT_FALSE(a->IsExcluded());
        EXPECT_TRUE(b->IsExcluded());
        // Versions 35 and 36 store no rectangle, so the module keeps the empty default. From 37
        // on, the rectangle is 1, 2, 3, 4.
        EXPECT_EQ(a->GetRect(256), row.rect ? CRect(1, 2, 3, 4) : CRect());
        // The fixture sets 1234 for every version, but rows without docOb do not store it, and the
        // module then counts as unregistered.
        EXPECT_EQ(a->GetHandle(), row.docOb ? 1234 : UniqueSnowflake::kUnregistered);
        EXPECT_EQ(a->GetModuleInfo() != nullptr, row.docOb);
        EXPECT_EQ(design.infos.size(), row.docOb ? 1u : 0u);
        ASSERT_EQ(a->GetPlugCount(), 1);
        IPlug* out = a->GetPlug(0);
        IPlug* in = b->GetPlug(0);
        EXPECT_EQ(dynamic_cast<CPlug2*>(out) != nullptr, row.legacy);
        // The fixture joins the plugs in every version, yet version 35 has no place for the wire,
        // so the plug comes back with none.
        EXPECT_EQ(out->GetLineCount(), row.legacyLines ? 1 : 0);
        // Legacy plugs take their name from the module's record, and those rows load none, so
        // names and decorators are checked for the newer plugs alone.
        if (!row.legacy)
        {
            // The pin's own default is 0. Reading 7 shows that the default decorator answers
            // before the description below it.
            EXPECT_EQ(in->GetValueText(), u"7");
            EXPECT_EQ(in->GetName(), u"In");
            auto* sdk2 = dynamic_cast<Plug_decorator_sdk2*>(static_cast<CPlug4*>(in)->GetChainHead());
            ASSERT_NE(sdk2, nullptr);
            // At 111379 the id 9 is not stored and the decorator reports -1. At 111380 it is
            // stored and read back as 9.
            EXPECT_EQ(sdk2->GetOwnParameterId(), row.sdk2Id ? 9 : -1);
            EXPECT_EQ(design.infos[0]->FindParameter(3)->datatype, 6);
        }
    }
}

// The archive stores an object once and refers back to it afterwards. Both plugs must therefore
// end up with the same wire object, not with two equal ones, because deleting either plug has to
// remove the wire from the other.
TEST(DesignArchive, AWireListedByTwoPlugsIsReadOnce)
{
    TwoModules m(112700);
    auto design = loadDesign(m.b.write({m.a, m.c}), 112700, 2);
    IPlug* out = design.root<CUG>(0)->GetPlug(0);
    IPlug* in = design.root<CUG>(1)->GetPlug(0);
    ASSERT_EQ(out->GetLineCount(), 1);
    ASSERT_EQ(in->GetLineCount(), 1);
    CLine2* line = out->GetLines().GetHead();
    EXPECT_EQ(line, in->GetLines().GetHead());
    EXPECT_EQ(line->GetFrom(), out);
    EXPECT_EQ(line->GetTo(), in);
    EXPECT_TRUE(out->IsConnectedTo(in));
    // Both plugs of the pin type share the one description the record owns.
    EXPECT_EQ(static_cast<CPlug4*>(out)->GetDescription(), design.infos[0]->FindDspPin(0));
}

// Ownership runs from module to plug to wire, and a wire must leave the list of the plug at its
// other end before it is gone.
TEST(DesignArchive, ModulesAndWiresAreGoneWithoutLeftovers)
{
    TwoModules m(112700);
    auto design = loadDesign(m.b.write({m.a, m.c}), 112700, 2);
    design.roots[0].reset(); // module A deletes its plug, which deletes the wire
    // Module B is still held by the second root, so its plug can be asked. A count of 1 here would
    // mean a dangling wire pointer.
    EXPECT_EQ(design.root<CUG>(1)->GetPlug(0)->GetLineCount(), 0);
}

// Tries each prefix from zero bytes up to one byte short of the whole design, so a load can break
// off inside any object. The three versions cover legacy plugs without a rectangle, the last
// legacy format and the current one. The assertion sees the exception alone; leaked objects show
// up when the test runs under a leak checker.
TEST(DesignArchive, EveryTruncationIsRefusedAndFreesWhatItMade)
{
    for (int32_t version : {36, 110000, 112700})
    {
        TwoModules m(version);
        const auto bytes = m.b.write({m.a, m.c});
        for (size_t size = 0; size < bytes.size(); ++size)
        {
            // The trace names the prefix length, without which a failure among so many sizes could
            // not be located.
            SCOPED_TRACE(size);
            EXPECT_THROW(loadDesign(DesignBuilder::truncate(bytes, size), version, 2), CArchiveException);
        }
    }
}

// Some references demand a particular class and refuse anything else, unlike the lenient reads
// tested next.
TEST(DesignArchive, ATypedReadOfTheWrongClassIsRefused)
{
    DesignBuilder b;
    auto* pin = b.pin(PinSpec{0, 6, u"In"});
    auto* plug = b.plug(pin);
    // The twin of an IO plug must be an IO plug.
    auto* io = b.ioPlug(pin, 0, 6);
    // An ordinary plug takes the place of the twin, so the object is well formed and just its
    // class is wrong.
    io->twin = plug;
    auto* module = b.module(nullptr, u"M", {io, plug});
    try
    {
        // A try block is used instead of EXPECT_THROW because the cause is checked too: a design
        // that ran out of bytes would raise the same exception type.
        loadDesign(b.write({module}), 112700);
        FAIL() << "no exception";
    }
    catch (const CArchiveException& e)
    {
        EXPECT_EQ(e.m_cause, CArchiveException::badClass);
    }
    // The module description a document record names must be a Module_Info.
    DesignBuilder c;
    auto* other = c.pin(PinSpec{});
    auto* wrongInfo = c.module(nullptr, u"M", {});
    // The pin description overwrites the null record reference of the module, which puts an object
    // of the wrong class where a Module_Info belongs.
    wrongInfo->info = other;
    EXPECT_THROW(loadDesign(c.write({wrongInfo}), 112700), CArchiveException);
}

// In these places an object of another class is still read in full, but the reference to it
// becomes null, and the load goes on.
TEST(DesignArchive, CastToReadsGiveNullAndPlugListsSkipThem)
{
    DesignBuilder b;
    auto* pin = b.pin(PinSpec{0, 6, u"In"});
    auto* plug = b.plug(pin);
    // The pin and the null entry are both dropped, so three entries give one plug. The pin is
    // still needed: the plug refers back to it for its description, which is why the name In can
    // be checked below.
    auto* module = b.module(nullptr, u"M", {pin, nullptr, plug});
    auto design = loadDesign(b.write({module}), 112700);
    ASSERT_EQ(design.root<CUG>(0)->GetPlugCount(), 1);
    EXPECT_EQ(design.root<CUG>(0)->GetPlug(0)->GetName(), u"In");

    // A wire whose end is a pin description reads that end as null.
    DesignBuilder c;
    auto* cpin = c.pin(PinSpec{});
    auto* line = c.line(nullptr, nullptr);
    // The ends are replaced after the wire is made, so the line node is not entered in the lists
    // of any plug.
    line->from = cpin;
    const auto bytes = c.write({line});
    CMemFile file(bytes.data(), uint32_t(bytes.size()));
    CArchive ar(&file, CArchive::load);
    // The session is declared last and so is destroyed first, while the archive and the file it
    // reads from still exist.
    ks::LoadSession session(ar, 112700);
    auto* read = dynamic_cast<CLine2*>(session.Read(nullptr));
    ASSERT_NE(read, nullptr);
    EXPECT_EQ(read->GetFrom(), nullptr);
    // The session frees both objects: nothing owns them.
}

// Plug lists skip strangers in the current format, but the lists tested here throw. Version 100000
// lies below the change at 110001, so its modules expect CPlug2 entries.
TEST(DesignArchive, TypedListsRefuseElementsOfAnotherClass)
{
    {
        SCOPED_TRACE("a legacy plug list holding a CPlug4");
        DesignBuilder b(100000);
        auto* module = b.module(nullptr, u"M", {b.plug(b.pin(PinSpec{}))});
        EXPECT_THROW(loadDesign(b.write({module}), 100000), CArchiveException);
    }
    {
        SCOPED_TRACE("a wire list holding a module");
        DesignBuilder b;
        auto* plug = b.plug(b.pin(PinSpec{}));
        auto* stray = b.module(nullptr, u"X", {});
        // The module is put directly into the plug's wire list, since the builder's own line call
        // makes nothing but wires.
        plug->lines.push_back(stray);
        EXPECT_THROW(loadDesign(b.write({b.module(nullptr, u"M", {plug})}), 112700), CArchiveException);
    }
}

// The classes are right in all these designs, and what is wrong is how the objects are linked.
// Accepting them would leave shared ownership, endless chains or pointers to plugs that no module
// owns.
TEST(DesignArchive, LinksThatDoNotFormADesignAreRefused)
{
    struct Case
    {
        const char* name;
        // Each function builds its nodes in the builder it is given and returns the root objects
        // to be written.
        std::function<std::vector<DesignBuilder::Node*>(DesignBuilder&)> make;
        // Must equal the length of the vector that make returns. With a smaller number the faulty
        // link might lie in a root that is not read.
        size_t roots;
    };
    const Case cases[] = {
        {"a plug owned by two modules",
         [](DesignBuilder& b) -> std::vector<DesignBuilder::Node*>
         {
             // Modules delete their plugs, so two owners would delete this one twice.
             auto* plug = b.plug(b.pin(PinSpec{}));
             return {b.module(nullptr, u"A", {plug}), b.module(nullptr, u"B", {plug})};
         },
         2},
        {"a decorator shared by two plugs",
         [](DesignBuilder& b) -> std::vector<DesignBuilder::Node*>
         {
             auto* d = b.decorator("Plug_decorator_default", b.pin(PinSpec{}), u"3");
             return {b.module(nullptr, u"A", {b.plug(d), b.plug(d)})};
         },
         1},
        {"a chain that wraps itself",
         [](DesignBuilder& b) -> std::vector<DesignBuilder::Node*>
         {
             auto* d = b.decorator("Plug_decorator_namable", nullptr, u"n");
             // The link can be set only once the node exists. Following such a chain to its
             // description would never end.
             d->wrapped = d;
             return {b.module(nullptr, u"A", {b.plug(d)})};
         },
         1},
        {"a decorator that wraps nothing",
         [](DesignBuilder& b) -> std::vector<DesignBuilder::Node*> {
             return {b.module(nullptr, u"A", {b.plug(b.decorator("Plug_decorator_default", nullptr, u"1"))})};
         },
         1},
        {"a plug without a description",
         [](DesignBuilder& b) -> std::vector<DesignBuilder::Node*>
         { return {b.module(nullptr, u"A", {b.plug(nullptr)})}; },
         1},
        {"a wire to a plug outside the design",
         [](DesignBuilder& b) -> std::vector<DesignBuilder::Node*>
         {
             auto* pin = b.pin(PinSpec{});
             auto* mine = b.plug(pin);
             auto* outside = b.plug(pin);
             // The outside plug reaches the archive through this wire alone. It is not listed by
             // the module, so nothing in the design would own it.
             b.line(outside, mine);
             return {b.module(nullptr, u"A", {mine})};
         },
         1},
        {"twins that do not point at each other",
         [](DesignBuilder& b) -> std::vector<DesignBuilder::Node*>
         {
             auto* pin = b.pin(PinSpec{0, 5, u"Spare", {}, {}, 0x80008});
             auto* x = b.ioPlug(pin, 0, 5);
             auto* y = b.ioPlug(pin, 1, 5);
             auto* z = b.ioPlug(pin, 1, 5);
             // The twins run from x to y, from y to z and from z to y. The last two agree with
             // each other, but x names a plug that does not point back.
             x->twin = y;
             y->twin = z;
             z->twin = y;
             return {b.module(nullptr, u"A", {x, y, z})};
         },
         1},
        {"a pin description claimed by two records",
         [](DesignBuilder& b) -> std::vector<DesignBuilder::Node*>
         {
             auto* pin = b.pin(PinSpec{});
             // A record owns its pin descriptions, so one that appears in two records would have
             // two owners.
             return {b.module(b.moduleInfo(u"A", 0, {pin}), u"A", {}),
                     b.module(b.moduleInfo(u"B", 0, {pin}), u"B", {})};
         },
         2},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        DesignBuilder b;
        const auto bytes = b.write(c.make(b));
        // The throw may come from reading or from the commit; either way nothing of the design may
        // be handed out.
        EXPECT_THROW(loadDesign(bytes, 112700, c.roots), CArchiveException);
    }
}

// A file may hold a negative number as a module's handle. Registering must then give out a fresh
// non-negative handle, under which the registry finds the module.
TEST(DesignArchive, ReservedHandlesFromAFileAreReplacedWhenRegistered)
{
    for (int32_t stored : {-4, -20, -21, -2})
    {
        SCOPED_TRACE(stored);
        DesignBuilder b;
        auto* module = b.module(nullptr, u"M", {});
        module->handle = stored;
        auto design = loadDesign(b.write({module}), 112700);
        HandleRegistry registry(7);
        design.roots[0]->RegisterHandles(registry);
        EXPECT_GE(design.roots[0]->GetHandle(), 0);
        EXPECT_EQ(registry.FindObject(design.roots[0]->GetHandle()), design.roots[0].get());
    }
}

// Here the module is moved from its loaded record to a registered one that has no pin with id 5.
// The plug must survive the end of the loaded record without pointing into it.
TEST(DesignArchive, APlugKeepsADescriptionItsModuleTypeNoLongerHas)
{
    DesignBuilder b;
    auto* gone = b.pin(PinSpec{0, 6, u"Gone", u"1", u"", 0, 5});
    auto* module = b.module(b.moduleInfo(u"Old", 0x100, {gone}), u"M", {b.plug(gone)});
    const auto bytes = b.write({module});

    // The registered record of the type lacks pin 5: the plug keeps its own copy, and the design's
    // record (with the loaded description) goes as the loader frees it.
    auto current = ks::test::makeInfo("Old", 0, {ks::test::pinRecord(u"Kept", 0, 6)});
    ks::test::LoadedDesign design;
    {
        CMemFile file(bytes.data(), uint32_t(bytes.size()));
        CArchive ar(&file, CArchive::load);
        // The enclosing block ends the session, and with it the loaded records, before the plug is
        // questioned. A plug still using the loaded description would then read freed memory.
        ks::LoadSession session(ar, 112700);
        auto* m = dynamic_cast<CUG*>(session.Read(nullptr));
        // After the commit the caller owns the module, and the next line puts it into the design.
        session.Commit({m});
        design.roots.emplace_back(m);
        // The registered record has to be in place before OnCreate, which settles the plug's
        // description while the loaded one still exists.
        m->SetModuleInfo(current.get());
        m->OnCreate(true);
        // The design's records are not kept.
    }
    IPlug* plug = design.root<CUG>(0)->GetPlug(0);
    EXPECT_EQ(plug->GetName(), u"Gone");
    EXPECT_EQ(plug->GetValueText(), u"1");
    EXPECT_EQ(plug->GetId(), 5);
}

// The counterpart of the test above: the registered record does have pin 0, so the plug gives up
// the loaded description and uses the registered one.
TEST(DesignArchive, APlugBindsToTheRegisteredDescriptionOfItsPin)
{
    DesignBuilder b;
    auto* loaded = b.pin(PinSpec{0, 6, u"Old name", u"1", u"", 0, 0});
    auto* module = b.module(b.moduleInfo(u"T", 0x100, {loaded}), u"M", {b.plug(loaded)});
    const auto bytes = b.write({module});
    auto current = ks::test::makeInfo("T", 0, {ks::test::pinRecord(u"New name", 0, 6)});
    CMemFile file(bytes.data(), uint32_t(bytes.size()));
    CArchive ar(&file, CArchive::load);
    ks::LoadSession session(ar, 112700);
    std::unique_ptr<CUG> m(dynamic_cast<CUG*>(session.Read(nullptr)));
    session.Commit({m.get()});
    m->SetModuleInfo(current.get());
    m->OnCreate(true);
    // Comparing the pointers shows that the description is shared and not copied. The changed name
    // below follows from that.
    EXPECT_EQ(static_cast<CPlug4*>(m->GetPlug(0))->GetDescription(), current->FindDspPin(0));
    EXPECT_EQ(m->GetPlug(0)->GetName(), u"New name");
}

// The record attached later has one pin, so id 0 is in range while 4 and -3 fall outside it on
// either side. A negative id must not be used as an index.
TEST(DesignArchive, LegacyPlugsAnswerFromTheirRecordOrTheFallback)
{
    DesignBuilder b(100000);
    auto* known = b.legacyPlug(0, u"0.5");
    auto* beyond = b.legacyPlug(4, u"x");
    auto* negative = b.legacyPlug(-3, u"y");
    auto* module = b.module(nullptr, u"M", {known, beyond, negative});
    auto design = loadDesign(b.write({module}), 100000);
    CUG* m = design.root<CUG>(0);
    auto info = ks::test::makeInfo("L", 0, {ks::test::pinRecord(u"Level", 1, 6, 0x20)});

    // Without a record, and for ids outside the record, the fallback answers.
    for (IPlug* p : m->GetPlugs())
    {
        EXPECT_EQ(p->GetName(), u"?");
        EXPECT_EQ(p->GetDatatype(), 5);
        EXPECT_EQ(p->GetDirection(), 0);
    }
    // Nothing is loaded or created again after this call, so the changed answers show that a
    // legacy plug looks its description up through its module each time.
    m->SetModuleInfo(info.get());
    EXPECT_EQ(m->GetPlug(0)->GetName(), u"Level");
    EXPECT_TRUE(m->GetPlug(0)->KeepsOwnValue());
    EXPECT_EQ(m->GetPlug(1)->GetName(), u"?");
    EXPECT_EQ(m->GetPlug(2)->GetName(), u"?");
    // The fallback replaces the description but not the stored id.
    EXPECT_EQ(m->GetPlug(2)->GetId(), -3);
    EXPECT_EQ(m->GetPlug(0)->GetValueText(), u"0.5");
    EXPECT_TRUE(m->GetPlug(0)->GetCurrentValueText().IsEmpty());
    EXPECT_FALSE(m->GetPlug(0)->IsConnectedTo(m->GetPlug(1)));
}

// Serializing any of these objects into a storing archive must raise the writeOnly cause.
TEST(DesignArchive, RecordsOnlyLoad)
{
    CMemFile file;
    CArchive ar(&file, CArchive::store);
    for (CObject* object : std::initializer_list<CObject*>{new CUG, new CLine2, new CPlug4, new CPlug2,
                                                           new Plug_decorator_default, new Module_Info})
    {
        // Ownership is taken before the call because Serialize is expected to leave by an
        // exception.
        std::unique_ptr<CObject> owned(object);
        try
        {
            object->Serialize(ar);
            // ADD_FAILURE does not return, so the remaining classes are still tried and each one
            // that fails is named.
            ADD_FAILURE() << object->GetRuntimeClass()->m_lpszClassName;
        }
        catch (const CArchiveException& e)
        {
            EXPECT_EQ(e.m_cause, CArchiveException::writeOnly);
        }
    }
    ar.Abort();
}
