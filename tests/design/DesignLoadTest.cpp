// Loading whole designs: header, containers, descriptions, post-load steps and validation.
#include "DesignKit.h"
#include "document/CLine2.h"
#include "document/CPlug4.h"
#include "engine/Handle.h"
#include "patch/CPatchManager.h"
#include "platform/afx/MessageService.h"

#include <gtest/gtest.h>

using namespace ks::test;

namespace
{
// What describeTree must print for NestedDesign. Modules appear in reverse of their stored order,
// since each one read goes to the front: Inner holds IO then B, yet B is printed first. Wires
// follow the modules. A chain runs from the outermost decorator to the pin, and B's input, a pin
// called In, prints as Freq because its outer decorator renames it.
const char* const kNestedTree =
    "container \"Main\" id \"Container\"\n"
    "  container \"Inner\" id \"Container\"\n"
    "    plug \"Signal\" in type 6 chain PlugDescriptionSelfContained wires 1 twin IO.Signal\n"
    "    module \"B\" id \"Osc\"\n"
    "      plug \"Out\" out type 6 chain InterfaceObject wires 0\n"
    "      plug \"Freq\" in type 6 chain Plug_decorator_namable Plug_decorator_default "
    "InterfaceObject wires 1\n"
    "    module \"IO\" id \"IO Mod\"\n"
    "      plug \"Signal\" out type 6 chain PlugDescriptionSelfContained wires 1 twin "
    "Inner.Signal\n"
    "    wire IO.Signal -> B.Freq\n"
    "  module \"A\" id \"Osc\"\n"
    "    plug \"Out\" out type 6 chain InterfaceObject wires 1\n"
    "    plug \"In\" in type 6 chain Plug_decorator_default InterfaceObject wires 0\n"
    "  wire A.Out -> Inner.Signal\n";

// Looks at direct children alone and returns the first container in list order, or null if there
// is none, so callers must check the result before using it.
CContainer* childContainer(CContainer* c)
{
    for (POSITION pos = c->GetFirstModulePosition(); pos;)
        if (auto* inner = dynamic_cast<CContainer*>(c->GetNextModule(pos))) return inner;
    return nullptr;
}
} // namespace

TEST(DesignLoad, NestedDesignLoadsIntoTheExpectedTree)
{
    TestRegistry r;
    NestedDesign n;
    DesignHeaderSpec header;
    header.idText = u"Abcd";
    header.programCount = 32;
    header.productText = u"kept only for editing";
    ks::Design design;
    // Starts at a value the load should not leave, so the zero expected below has to come from
    // loadBytes and shows that the reader used up the whole stream.
    uint64_t left = 99;
    ks::DesignLoadOutcome outcome = loadBytes(n.bytes(header), design, r.registry, &left);
    ASSERT_TRUE(outcome.ok()) << outcome.message.ToUtf8();
    EXPECT_EQ(left, 0u);
    EXPECT_EQ(ks::describeTree(design.root.get()), kNestedTree);

    EXPECT_EQ(design.header.version, 112700);
    EXPECT_EQ(design.header.idText, u"Abcd");
    EXPECT_EQ(design.header.programCount, 32);
    EXPECT_TRUE(design.header.productText.IsEmpty()); // the embedded design drops editing fields
    // The call takes no design, so the version it reports is shared state outside this Design
    // object, and the load has to leave it matching the header.
    EXPECT_EQ(GetDocumentVersion(), 112700);

    CContainer* root = design.root.get();
    CContainer* inner = childContainer(root);
    ASSERT_NE(inner, nullptr);
    EXPECT_EQ(root->GetParent(), nullptr);
    EXPECT_EQ(inner->GetParent(), root);
    auto* innerPlug = dynamic_cast<CPlugIO4*>(inner->GetPlug(0));
    ASSERT_NE(innerPlug, nullptr);
    ASSERT_NE(innerPlug->GetTwin(), nullptr);
    // Twins must point at each other. The plug on Inner's outside is paired with the IO module's
    // plug inside it, so from the twin the path owner, then parent, leads back to Inner.
    EXPECT_EQ(innerPlug->GetTwin()->GetTwin(), innerPlug);
    EXPECT_EQ(innerPlug->GetTwin()->GetOwner()->GetParent(), inner);
    // Handles from the file are entered in the design's registry.
    EXPECT_EQ(design.handles.FindObject(102), static_cast<UniqueSnowflake*>(inner));
    // The root keeps the programs; a nested container without the automator asks its parent.
    EXPECT_TRUE(root->HasPatchManager());
    EXPECT_FALSE(inner->HasPatchManager());
    // Both calls must give the very same object, not equal copies, so that a program change
    // reaches the nested container.
    EXPECT_EQ(inner->GetPatchManager(), root->GetPatchManager());
    EXPECT_EQ(root->GetPatchManager()->GetOwnerContainer(), root);
}

TEST(DesignLoad, SequencerAndEmbeddedFileLoadWithTheDesign)
{
    TestRegistry r;
    // The flag puts a sequencer at the head of the root's children and one embedded file in the
    // list written with the design.
    NestedDesign n(112700, true);
    ks::Design design;
    uint64_t left = 99;
    ks::DesignLoadOutcome outcome = loadBytes(n.bytes(), design, r.registry, &left);
    ASSERT_TRUE(outcome.ok()) << outcome.message.ToUtf8();
    EXPECT_EQ(left, 0u);
    EXPECT_EQ(design.embeddedFiles.size(), 1u);
    // The sequencer was read first, so it is listed last of the modules.
    const std::string tree = ks::describeTree(design.root.get());
    // Matches a fragment from A through Seq to the root's wire, enough to fix the sequencer's
    // place among the modules without repeating Inner's part of the tree.
    EXPECT_NE(
        tree.find("  module \"A\" id \"Osc\"\n    plug \"Out\" out type 6 chain InterfaceObject wires 1\n"
                  "    plug \"In\" in type 6 chain Plug_decorator_default InterfaceObject wires 0\n"
                  "  module \"Seq\" id \"Step Seq\"\n  wire A.Out -> Inner.Signal\n"),
        std::string::npos)
        << tree;
}

// Loads the same three containers written at versions around each format change. The builder gets
// every field in each row, and the row's columns say which of them should come back; a field that
// version does not store must show its default.
TEST(DesignLoad, ContainerRecordVersionGates)
{
    struct Row
    {
        const char* name;
        int32_t version;
        bool counted;     // children preceded by a count
        bool legacyNames; // program names stored in the container
        bool panelByte;   // stored from 111341
        bool groupPos;    // stored from 110001
        bool origins;     // stored from 28
    };
    const Row rows[] = {
        {"9: children in an object list", 9, false, false, false, false, false},
        {"28: counted children, origins", 28, true, false, false, false, true},
        {"50: program names", 50, true, true, false, false, true},
        {"95269: last with program names", 95269, true, true, false, false, true},
        {"95320: patch manager reference and count", 95320, true, false, false, false, true},
        {"95321: null-ended children", 95321, false, false, false, false, true},
        {"110001: group position", 110001, false, false, false, true, true},
        {"111341: panel byte", 111341, false, false, true, true, true},
        {"112700: current", 112700, false, false, true, true, true},
    };
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.name);
        TestRegistry r;
        DesignBuilder b(row.version);
        auto* info = b.moduleInfo(u"Container", 0, {});
        DesignBuilder::Node* first = b.container(info, u"First", {}, {});
        DesignBuilder::Node* second = b.container(info, u"Second", {}, {});
        DesignBuilder::Node* root = b.container(info, u"Main", {}, {first, second});
        // These values differ from the defaults expected below, so a field that was skipped cannot
        // pass for one that was read.
        root->panelByte = 3;
        root->groupPosition = POINT{40, 50};
        root->viewFlags = 0x180;
        root->skin = u"blue";
        root->controlsOnParent = 1;
        root->legacyNames = {u"One", u"Two"};
        // Counted from zero, so program 1 is the second name, Two.
        root->legacyProgram = 1;
        ks::Design design;
        uint64_t left = 99;
        ks::DesignLoadOutcome outcome = loadBytes(b.writeDesign(root, {info}), design, r.registry, &left);
        ASSERT_TRUE(outcome.ok()) << outcome.message.ToUtf8();
        EXPECT_EQ(left, 0u);
        CContainer* c = design.root.get();
        // First was stored first and so ends up last. The result is the same for an object list,
        // counted children and null-ended children, which is why the counted column needs no check
        // of its own.
        EXPECT_EQ(ks::describeTree(c), "container \"Main\" id \"Container\"\n"
                                       "  container \"Second\" id \"Container\"\n"
                                       "  container \"First\" id \"Container\"\n");
        EXPECT_EQ(c->GetPanelFlag(), row.panelByte ? 3 : 0);
        // Without a stored position the container reports -99999 in both coordinates.
        EXPECT_EQ(c->GetGroupPosition(), row.groupPos ? CPoint(40, 50) : CPoint(-99999, -99999));
        EXPECT_EQ(c->GetViewOrigin(128), row.origins ? CPoint(11, 12) : CPoint(0, 0));
        EXPECT_EQ(c->GetViewWindowRect(128), CRect(30, 30, 530, 330));
        // This gate and the two after it have no column and are computed from the version. Version
        // 28 falls back to the default skin and 50 reads blue; controls on the parent are missing
        // at 50 and present at 95269.
        EXPECT_EQ(c->GetSkinName(), row.version > 47 ? CString(u"blue") : CString(u"default"));
        EXPECT_EQ(c->GetViewFlags(), row.version > 8 ? 0x180 : 0);
        EXPECT_EQ(c->ShowsControlsOnParent(), row.version > 94950);
        ASSERT_TRUE(c->HasPatchManager());
        // With stored names, program 1 gives Two. Otherwise the patch manager starts with its own
        // name for the first program, whose number is padded with spaces.
        EXPECT_EQ(c->GetCurrentProgramName(), row.legacyNames ? CString(u"Two") : CString(u"Patch   1"));
        (void)row.counted;
    }
}

TEST(DesignLoad, NewerDesignsAreCancelledWithTheirVersion)
{
    TestRegistry r;
    ks::MessageCapture capture;
    std::vector<uint8_t> bytes = NestedDesign().bytes();
    // The version is the first int32, low byte first: 0x0001B8AD is 112813. The rest remains a
    // sound 112700 design, so the version alone must cause the refusal.
    bytes = DesignBuilder::overwrite(bytes, 0, {0xAD, 0xB8, 0x01, 0x00}); // 112813
    ks::Design design;
    ks::DesignLoadOutcome outcome = loadBytes(bytes, design, r.registry);
    EXPECT_EQ(outcome.result, ks::DesignLoadResult::NewerVersion);
    // Exactly one message may be raised; the capture holds it for the test to read.
    ASSERT_EQ(capture.count(), 1u);
    EXPECT_EQ(capture.messages()[0].text, u"Load Cancelled.  File created by a newer version of Kestrune "
                                          u"(V1128.13). See Kestrune web site for latest version.");
    EXPECT_EQ(design.root, nullptr);
    // The text splits the version by hundreds: 112813 gives 1128 and 13, while 112701 gives 1127
    // and 1, so this second case shows that the remainder is padded to two digits.
    EXPECT_EQ(ks::newerVersionMessage(112701),
              u"Load Cancelled.  File created by a newer version of Kestrune "
              u"(V1127.01). See Kestrune web site for latest version.");
}

// Writes one header at several versions and checks which items are read. Items a version lacks
// take the loader's defaults: 16 programs, flags of 0, mono on and empty texts.
TEST(DesignLoad, HeaderItemsFollowTheirVersions)
{
    struct Row
    {
        const char* name;
        int32_t version;
        bool embedded;
        int32_t programCount;
        uint32_t flags;
        bool mono;
        const char16_t* id;
        const char16_t* vendor;
        const char16_t* product;
    };
    const Row rows[] = {
        {"55: no texts, 16 programs, mono", 55, true, 16, 0, true, u"", u"", u""},
        {"63: id and about, mono by default", 63, true, 16, 0, true, u"Ks01", u"", u""},
        {"68: no flags word", 68, true, 16, 0, false, u"Ks01", u"", u""},
        {"69: flags and program count", 69, true, 32, 3, false, u"Ks01", u"", u""},
        {"71: vendor", 71, true, 32, 3, false, u"Ks01", u"vendor", u""},
        {"83: embedded-file list", 83, true, 32, 3, false, u"Ks01", u"vendor", u""},
        {"112700 for editing keeps the product", 112700, false, 32, 3, false, u"Ks01", u"vendor", u"product"},
        {"112700 embedded drops the product", 112700, true, 32, 3, false, u"Ks01", u"vendor", u""},
    };
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.name);
        TestRegistry r;
        DesignBuilder b(row.version);
        DesignBuilder::Node* info = b.moduleInfo(u"Container", 0, {});
        DesignBuilder::Node* root = b.container(info, u"Main", {}, {});
        DesignHeaderSpec h;
        h.programCount = 32;
        h.flags = 3;
        // The opposite of the default, so a false result from version 68 on proves the value was
        // read. The same goes for 32 programs against the default 16.
        h.mono = 0;
        const std::vector<uint8_t> bytes = b.writeDesign(root, {info}, h);
        CMemFile file(bytes.data(), uint32_t(bytes.size()));
        CArchive ar(&file, CArchive::load);
        ks::DesignLoadOptions options;
        options.registry = &r.registry;
        // The last two rows have identical bytes and differ in this option alone. The embedded
        // load must still read past the product text it drops, or the bytes-left check would fail.
        // loadBytes has no way to pass the option, hence the archive set up by hand.
        options.embedded = row.embedded;
        ks::Design design;
        ks::DesignLoadOutcome outcome = ks::loadDesign(ar, design, options);
        ASSERT_TRUE(outcome.ok()) << outcome.message.ToUtf8();
        EXPECT_EQ(ar.GetBytesLeft(), 0u);
        EXPECT_EQ(design.header.programCount, row.programCount);
        EXPECT_EQ(design.header.flags, row.flags);
        EXPECT_EQ(design.header.mono, row.mono);
        EXPECT_EQ(design.header.idText, row.id);
        EXPECT_EQ(design.header.vendorName, row.vendor);
        EXPECT_EQ(design.header.productText, row.product);
    }
}

TEST(DesignLoad, AHeaderWithASkinListNeedsItsReader)
{
    TestRegistry r;
    // The skin-block flag is the int32 before the last header int32 (version > 95272).
    DesignBuilder b;
    DesignBuilder::Node* info = b.moduleInfo(u"Container", 0, {});
    DesignBuilder::Node* root = b.container(info, u"Main", {}, {});
    DesignHeaderSpec h;
    std::vector<uint8_t> plain = b.writeDesign(root, {info}, h);
    // Header length: everything before the root's class tag (0xFFFF).
    size_t rootAt = 0;
    // Takes the first pair of 0xFF bytes as the root's tag, which holds as long as no header value
    // puts two such bytes side by side, as a stored -1 would.
    for (size_t i = 0; i + 1 < plain.size(); ++i)
        if (plain[i] == 0xFF && plain[i + 1] == 0xFF)
        {
            rootAt = i;
            break;
        }
    // Also guards the subtraction below, which would wrap round for an unsigned offset smaller
    // than 8.
    ASSERT_GT(rootAt, 8u);
    // The last header int32 fills the four bytes before the root, so the flag starts eight before
    // it. It is set to 1 with no list inserted behind it.
    plain = DesignBuilder::overwrite(plain, rootAt - 8, {1, 0, 0, 0});
    ks::Design design;
    // loadBytes supplies no skin reader, so the flagged header must be refused instead of being
    // read on as if the list were absent.
    EXPECT_EQ(loadBytes(plain, design, r.registry).result, ks::DesignLoadResult::ArchiveError);

    CMemFile file(plain.data(), uint32_t(plain.size()));
    CArchive ar(&file, CArchive::load);
    ks::DesignLoadOptions options;
    options.registry = &r.registry;
    // A reader of an empty skin list, counting what the load asks of it.
    struct EmptySkinList : ks::SkinListLoad
    {
        // The log is held by reference because the load is handed the reader through a unique_ptr
        // and may destroy it before the test looks at the calls.
        explicit EmptySkinList(std::string& calls) : calls(calls) {}
        // Must leave the archive untouched: no skin bytes follow the flag, so taking even one
        // would shift the rest of the header and the root.
        void Read(CArchive&) override { calls += "read "; }
        std::vector<CObject*> KeptObjects() const override { return {}; }
        void Adopt() override { calls += "adopt "; }
        void Publish() override { calls += "publish"; }
        std::string& calls;
    };
    std::string calls;
    options.skins = [&calls] { return std::make_unique<EmptySkinList>(calls); };
    EXPECT_TRUE(ks::loadDesign(ar, design, options).ok());
    // Each step runs once and in this order: the list is read, then adopted, and published last.
    EXPECT_EQ(calls, "read adopt publish");
}
