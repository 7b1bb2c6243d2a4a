// Skins carried by a design: read with the design, joining the manager only when the load succeeds,
// each stored form at the version that introduced it, and malformed lists refused cleanly.

#include "SkinKit.h"

#include "catalogue/ModuleRegistry.h"
#include "document/CContainer.h"
#include "document/ClassRegistrations.h"
#include "document/DesignLoad.h"
#include "platform/afx/CArchive.h"
#include "platform/afx/CFile.h"

using namespace ks::test;
using ks::gui::AnimDescription;

namespace
{
// An empty design (a root container) carrying skins, written at `version`.
struct SkinDesign
{
    // The builder takes the version first, because both nodes are made through it. `info` and
    // `root` are plain pointers that this struct never deletes.
    explicit SkinDesign(int32_t version = 112700) : b(version)
    {
        info = b.moduleInfo(u"Container", 0, {});
        root = b.container(info, u"Main", {}, {});
    }
    // The list writer gets the same builder that writes the design, so skins and modules share one
    // version and one set of nodes. A test that needs nodes of its own inside the records fills
    // the header itself instead of calling this.
    std::vector<uint8_t> bytes(const std::vector<SkinRecord>& skins)
    {
        DesignHeaderSpec header;
        header.skinList = skinListWriter(b, skins);
        return b.writeDesign(root, {info}, header);
    }
    DesignBuilder b;
    DesignBuilder::Node* info;
    DesignBuilder::Node* root;
};

// A strip of `frames` 4 x 4 frames stacked downwards. The top byte of a pixel is y * 16 + x and
// its blue channel grows with x, so a shifted row or column shows up in a comparison. The top byte
// stays unique up to 4 frames (y 15, x 3 gives 243); a taller strip would lose bits in the shift.
SkinImageRecord knob(int frames = 2)
{
    SkinImageRecord r;
    r.name = u"knob";
    r.image = colourImage(
        4, 4 * frames, [](int x, int y) { return uint32_t(y * 16 + x) << 24 | (0x00405060u + uint32_t(x)); });
    r.description.type = AnimDescription::kSlider;
    r.description.mode = AnimDescription::kRotary;
    r.description.frameWidth = 4;
    r.description.frameHeight = 4;
    // An index, not a count: 2 frames give 1.
    r.description.lastFrame = frames - 1;
    // From here on the numbers differ within each group, so two fields read in the wrong order
    // cannot pass unnoticed.
    r.description.handleRect = CRect(1, 2, 3, 4);
    r.description.rangeFirst = 5;
    r.description.rangeSecond = 6;
    r.description.segmentCount = 7;
    r.description.padLeft = 1, r.description.padRight = 2, r.description.padTop = 3,
    r.description.padBottom = 4;
    return r;
}

// Background and flags differ from what a style has when the design does not store them (-1 and
// 0x1), which lets a test tell a value that was read from a default.
SkinStyleRecord style(const char16_t* name)
{
    return SkinStyleRecord{name, u"DejaVu Serif", 15, 0x0000FF, 0x112233, 0x80};
}
} // namespace

// Loads designs into the manager inherited from `SkinTest`. The registry and the design live as
// long as one test, so repeated loads within a test go into the same `design`.
class DesignSkins : public SkinTest
{
protected:
    // The base set-up runs first, then the registry is filled; every load in these tests is handed
    // that registry through its options.
    void SetUp() override
    {
        SkinTest::SetUp();
        ks::registerDocumentModules(registry);
    }

    // Reads `bytes` from memory as a design, passing its skins to `manager`. The outcome is
    // returned unchecked, since some callers expect failure.
    ks::DesignLoadOutcome load(const std::vector<uint8_t>& bytes)
    {
        CMemFile file(bytes.data(), uint32_t(bytes.size()));
        CArchive ar(&file, CArchive::load);
        ks::DesignLoadOptions options;
        options.registry = &registry;
        options.skins = ks::gui::designSkinReader(manager);
        return ks::loadDesign(ar, design, options);
    }

    ModuleRegistry registry;
    ks::Design design;
};

TEST_F(DesignSkins, TwoSkinsLoadAndASkinAlreadyHeldIsKept)
{
    // The held skin has a tty style of size 9 and no images, while the design brings a "blue" with
    // an image and size 15, so either source can be recognised afterwards.
    folders.text("Blue", "global.txt", "FONT_CATEGORY tty\nfont-size 9\n");
    SkinInfo* held = skin(u"Blue");
    SkinDesign d;
    const std::vector<uint8_t> bytes = d.bytes(
        {SkinRecord{u"blue", {knob()}, {style(u"tty")}}, SkinRecord{u"Green", {knob()}, {style(u"tty")}}});
    const ks::DesignLoadOutcome outcome = load(bytes);
    ASSERT_TRUE(outcome.ok()) << outcome.message.ToUtf8();

    ASSERT_EQ(manager.GetSkinCount(), 2);
    // The same pointer shows that the held skin was not replaced; the empty image list and size 9
    // below show that nothing was merged into it. The names match although their case differs.
    EXPECT_EQ(manager.FindSkin(u"BLUE"), held);
    EXPECT_TRUE(held->GetImages().empty());
    EXPECT_EQ(held->GetStyle(u"tty")->size, 9);

    SkinInfo* green = manager.FindExact(u"green");
    ASSERT_NE(green, nullptr);
    EXPECT_EQ(green->GetName(), u"Green");
    // Not the place in the stored list: Green is the second record and still has 0.
    EXPECT_EQ(green->GetIndex(), 0);
    // Archived images are found in the cache: no file is looked for, nothing is told.
    CountedRef<CAnimBitmap> image = green->GetBitmap(u"knob.png", 0);
    ASSERT_TRUE(image);
    // Row 7, column 3: 7 * 16 + 3 = 115 = 0x73 in the top byte, and 0x405060 + 3 below it.
    EXPECT_EQ(image->GetPixel(3, 7), 0x73405063u);
    EXPECT_EQ(image->GetDescription().lastFrame, 1);
    EXPECT_EQ(green->GetStyle(u"tty")->family, u"DejaVu Serif");
    EXPECT_TRUE(messages.messages().empty());
}

TEST_F(DesignSkins, EachStoredFormReadsBackAtItsVersion)
{
    struct Row
    {
        int32_t version;
        bool padding, kind, styleExtras;
    };
    // 57: one skin and no count; 94960: raw pixels; 94961: a PNG stream; 95061: padding; 95130:
    // style background and flags; 95163: the pixel kind.
    const Row rows[] = {
        {57, false, false, false},    {59, false, false, false},    {94960, false, false, false},
        {94961, false, false, false}, {95060, false, false, false}, {95061, true, false, false},
        {95129, true, false, false},  {95130, true, false, true},   {95162, true, false, true},
        {95163, true, true, true},    {112700, true, true, true},
    };
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.version);
        // Each row needs a manager of its own. With a shared one, "blue" would already be held
        // from the row before, and the checks would look at that older copy.
        SkinManager fresh;
        fresh.SetSkinsFolder(temp.path());
        SkinImageRecord shade;
        shade.name = u"shade";
        shade.kind = CSkinBitmap::kCoverage;
        shade.image = coverageImage(2, 1, [](int x, int) { return uint8_t(x ? 200 : 10); });
        SkinRecord skin{u"blue", {knob(3)}, {style(u"label")}};
        // Added only where the version stores the pixel kind, as the reader could not otherwise
        // tell coverage from colour.
        if (row.kind) skin.images.push_back(shade);
        SkinDesign d(row.version);
        const std::vector<uint8_t> bytes = d.bytes({skin});
        CMemFile file(bytes.data(), uint32_t(bytes.size()));
        CArchive ar(&file, CArchive::load);
        ks::DesignLoadOptions options;
        options.registry = &registry;
        options.skins = ks::gui::designSkinReader(fresh);
        ks::Design loaded;
        const ks::DesignLoadOutcome outcome = ks::loadDesign(ar, loaded, options);
        ASSERT_TRUE(outcome.ok()) << outcome.message.ToUtf8();
        // The reader must consume exactly what was written; a field skipped or read too wide at
        // some version would show here.
        EXPECT_EQ(ar.GetBytesLeft(), 0u);

        ASSERT_EQ(fresh.GetSkinCount(), 1);
        const SkinInfo& s = *fresh.GetSkins()[0];
        ASSERT_EQ(s.GetImages().size(), row.kind ? 2u : 1u);
        const CAnimBitmap& image = *s.GetImages()[0];
        EXPECT_EQ(image.GetPixels().colour, knob(3).image.colour);
        const AnimDescription& a = image.GetDescription();
        EXPECT_EQ(
            (std::vector<int32_t>{a.type, a.mode, a.frameWidth, a.frameHeight, a.lastFrame, a.rangeFirst,
                                  a.rangeSecond, a.segmentCount, a.handleRect.left, a.handleRect.bottom}),
            (std::vector<int32_t>{0, 3, 4, 4, 2, 5, 6, 7, 1, 4}));
        const std::vector<int32_t> padding{a.padLeft, a.padRight, a.padTop, a.padBottom};
        // The parentheses in `(4, 0)` matter: they make four zeros, whereas braces would make the
        // two elements 4 and 0.
        EXPECT_EQ(padding, (row.padding ? std::vector<int32_t>{1, 2, 3, 4} : std::vector<int32_t>(4, 0)));
        if (row.kind)
        {
            const CAnimBitmap& grey = *s.GetImages()[1];
            EXPECT_EQ(grey.GetKind(), CSkinBitmap::kCoverage);
            EXPECT_EQ(grey.GetPixels().coverage, (std::vector<uint8_t>{10, 200}));
        }
        const SkinFontInfo* label = s.GetStyle(u"label");
        EXPECT_EQ(label->family, u"DejaVu Serif");
        EXPECT_EQ(label->size, 15);
        EXPECT_EQ(label->colour, 0x0000FF);
        EXPECT_EQ(label->background, row.styleExtras ? 0x112233 : -1);
        EXPECT_EQ(label->flags, row.styleExtras ? 0x80 : 0x1);
    }
}

TEST_F(DesignSkins, AFailedLoadDropsItsSkins)
{
    SkinDesign d;
    const std::vector<uint8_t> bytes =
        d.bytes({SkinRecord{u"blue", {knob()}, {style(u"tty")}}, SkinRecord{u"green", {knob()}, {}}});
    // Every cut, inside the skin list or after it, fails the whole load and leaves no skin behind.
    for (size_t size = 0; size < bytes.size(); ++size)
    {
        // Every length from 0 to one byte short of the whole design is tried, against the same
        // manager and design.
        const ks::DesignLoadOutcome outcome = load(DesignBuilder::truncate(bytes, size));
        ASSERT_FALSE(outcome.ok()) << size;
        ASSERT_EQ(manager.GetSkinCount(), 0) << size;
    }
    // The complete load has to come last: its two skins stay in the manager and would break the
    // zero count above. It also shows that the failed loads left nothing that hinders a good one.
    EXPECT_TRUE(load(bytes).ok());
    EXPECT_EQ(manager.GetSkinCount(), 2);
}

TEST_F(DesignSkins, MalformedSkinListsAreArchiveErrors)
{
    struct Row
    {
        const char* name;
        int32_t version;
        // Takes the builder because a node shared by two skins must come from the builder that
        // writes the design.
        std::function<std::vector<SkinRecord>(DesignBuilder&)> skins;
        int skinsKept; // -1: the load fails
        // Whether the images that were kept have pixels; it has no effect on rows whose load
        // fails.
        bool pixels = true;
    };
    // The skin "blue" holding one knob image changed by `change`.
    const auto blueKnob = [](void (*change)(SkinImageRecord&))
    {
        // `change` is captured by value, since the returned function runs after `blueKnob` has
        // ended.
        return [change](DesignBuilder&)
        {
            SkinImageRecord r = knob();
            change(r);
            return std::vector<SkinRecord>{{u"blue", {r}, {}}};
        };
    };
    // The version picks the stored form: 94960 has raw pixels, 112700 a PNG stream. The knob is 4
    // x 8, 32 pixels, so a stored count of 31 is one short.
    const Row rows[] = {
        {"raw pixels whose count is not width x height", 94960,
         blueKnob([](SkinImageRecord& r) { r.storedCount = 31; }), -1},
        {"raw pixels of a size that does not fit", 94960,
         blueKnob([](SkinImageRecord& r) { r.storedWidth = 40000; }), -1},
        {"a PNG stream longer than the design", 112700,
         blueKnob([](SkinImageRecord& r) { r.storedCount = 1 << 30; }), -1},
        {"an undecodable PNG stream: an image without pixels", 112700,
         blueKnob(
             [](SkinImageRecord& r) {
                 // Three bytes that are no PNG. Unlike a wrong length, this does not fail the
                 // load: the skin and its image are kept, without pixels.
                 r.pngBytes = std::vector<uint8_t>{1, 2, 3};
             }),
         1, false},
        {"one image in two skins", 112700,
         [](DesignBuilder& b)
         {
             // Both skins refer to one node, and the load accepts that for an image; the next row
             // shows that a shared style fails the whole load.
             DesignBuilder::Node* shared = skinImageNode(b, knob());
             return std::vector<SkinRecord>{{u"blue", {}, {}, {shared}}, {u"green", {}, {}, {shared}}};
         },
         2},
        {"one style in two skins", 112700,
         [](DesignBuilder& b)
         {
             DesignBuilder::Node* shared = skinStyleNode(b, style(u"tty"));
             return std::vector<SkinRecord>{{u"blue", {}, {}, {}, {shared}},
                                            {u"green", {}, {}, {}, {shared}}};
         },
         -1},
    };
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.name);
        SkinManager fresh;
        fresh.SetSkinsFolder(temp.path());
        SkinDesign d(row.version);
        DesignHeaderSpec header;
        header.skinList = skinListWriter(d.b, row.skins(d.b));
        const std::vector<uint8_t> bytes = d.b.writeDesign(d.root, {d.info}, header);
        CMemFile file(bytes.data(), uint32_t(bytes.size()));
        CArchive ar(&file, CArchive::load);
        ks::DesignLoadOptions options;
        options.registry = &registry;
        options.skins = ks::gui::designSkinReader(fresh);
        ks::Design loaded;
        const ks::DesignLoadOutcome outcome = ks::loadDesign(ar, loaded, options);
        EXPECT_EQ(outcome.ok(), row.skinsKept >= 0) << outcome.message.ToUtf8();
        if (row.skinsKept < 0)
        {
            EXPECT_EQ(outcome.result, ks::DesignLoadResult::ArchiveError);
        }
        // Turns the -1 of a failing row into the 0 skins expected of it.
        EXPECT_EQ(fresh.GetSkinCount(), std::max(row.skinsKept, 0));
        // After a failed load there are no skins, so this loop checks nothing.
        for (const std::unique_ptr<SkinInfo>& s : fresh.GetSkins())
            for (const CountedRef<CAnimBitmap>& image : s->GetImages())
                EXPECT_EQ(image->HasPixels(), row.pixels);
    }
}

TEST_F(DesignSkins, TheDesignToolPrintsTheSkinsADesignCarries)
{
    SkinDesign d;
    const std::string path = temp.file("synth.ksd");
    // The tool runs as a separate program, so the design has to be a real file on disk.
    ASSERT_TRUE(writeBytes(path, d.bytes({SkinRecord{u"blue", {knob()}, {style(u"tty")}}})));
    const ToolRun run = runTool(quoted(KS_KSDESIGN_PATH) + " " + quoted(path));
    ASSERT_EQ(run.status, 0) << run.output;
    // Padding is printed as left, top, right, bottom: the knob's left 1, right 2, top 3, bottom 4
    // come out as 1,3,2,4. The leading spaces in the prefixes are part of the match.
    EXPECT_EQ(
        linesStarting(run.output, {"skin", "  image", "  style"}),
        (std::vector<std::string>{
            "skins 1", "skin \"blue\" index 0",
            "  image \"knob\" kind 0 4x8 type 0 frame 4x4 last frame 1 mode 3 padding 1,3,2,4",
            "  style \"tty\" family \"DejaVu Serif\" size 15 colour 0xFF background 0x112233 flags 0x80"}));
}
