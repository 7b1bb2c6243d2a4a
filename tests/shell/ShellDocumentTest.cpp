// The plug-in's document: design loading from bytes, the main container, the unique id and the
// embedded data files shared between instances.
#include "ShellTestSupport.h"

#include "document/CContainer.h"
#include "document/EmbeddedFile.h"
#include "engine/MessageStream.h"
#include "gui/SkinManager.h"
#include "platform/afx/CArchive.h"
#include "platform/afx/CFile.h"
#include "platform/afx/MessageService.h"
#include "platform/sys/GuiContext.h"
#include "shell/KestruneApp.h"
#include "shell/KestruneDoc.h"
#include "support/SkinBuilder.h"
#include <thread>

#include <gtest/gtest.h>

using namespace shelltest;

namespace
{
// An application and a document loaded from bytes in this process, with no plug-in library or host
// between. A failed load does not stop construction: `loaded` keeps the result, and each test
// checks it before relying on the content.
struct LoadedApp
{
    explicit LoadedApp(const std::vector<uint8_t>& bytes)
    {
        document = std::make_unique<CKestruneDocVSTForTest>(&app);
        loaded = document->LoadFromBytes(bytes);
    }
    struct CKestruneDocVSTForTest : CKestruneDocVST
    {
        using CKestruneDocVST::CKestruneDocVST;
    };
    struct App : CKestruneAppBase
    {
        // Null until a test sets it. The constructor leaves it alone, so GetDocument answers null
        // during the load itself.
        CKestruneDocBase* doc = nullptr;
        CKestruneDocBase* GetDocument() const override { return doc; }
    } app;
    // Declared after `app` so that it is destroyed first, while the application it was given still
    // exists.
    std::unique_ptr<CKestruneDocVST> document;
    bool loaded = false;
};
} // namespace

TEST(ShellDocument, LoadsMainContainerAndHeader)
{
    // Declared before the document so that it is released last: loading, checks and destruction
    // all happen under the lock.
    ks::GuiContextLock gui;
    ShellDesignSpec shape;
    // An id shorter than four characters is filled with spaces: "Ab" becomes 41 62 20 20.
    shape.header.idText = u"Ab";
    shape.header.productText = u"never shown";
    LoadedApp loaded(writeShellDesign(shape));
    ASSERT_TRUE(loaded.loaded);
    CContainer* main = loaded.document->GetMainContainer();
    ASSERT_NE(main, nullptr);
    // The title is the spec's default and not "Root", which shows that the main container is the
    // root's child and not the root itself.
    EXPECT_EQ(main->GetTitle(), u"Synth One");
    EXPECT_EQ(loaded.document->GetUniqueId(), int32_t(0x41622020)); // "Ab  "
    EXPECT_TRUE(loaded.document->GetProductText().IsEmpty());
    EXPECT_EQ(loaded.document->GetVendorName(), u"vendor");
    EXPECT_EQ(loaded.document->GetVersion(), 112700);
}

// The skin manager serves the whole process, so the test compares its count with the one before
// loading instead of a fixed number, and looks for a skin name of its own.
TEST(ShellDocument, SkinsOfTheDesignJoinTheProcessOnlyWhenItLoads)
{
    ks::GuiContextLock gui;
    ks::test::DesignBuilder skinNodes;
    ks::test::SkinImageRecord knob;
    knob.name = u"knob";
    knob.image = ks::test::colourImage(2, 2, [](int x, int y) { return uint32_t(x + y); });
    ShellDesignSpec shape;
    shape.header.skinList = ks::test::skinListWriter(skinNodes, {{u"Shell Skin A", {knob}, {}}});
    const std::vector<uint8_t> bytes = writeShellDesign(shape);
    const int before = GetSkinManager().GetSkinCount();
    {
        // Collects what the failed load reports; its scope ends before the good load, which needs
        // no capture.
        ks::MessageCapture quiet;
        // Without its last eight bytes the design ends too early, and the load has to fail.
        LoadedApp cut(std::vector<uint8_t>(bytes.begin(), bytes.end() - 8));
        EXPECT_FALSE(cut.loaded);
    }
    EXPECT_EQ(GetSkinManager().GetSkinCount(), before) << "a failed load keeps none of its skins";
    LoadedApp loaded(bytes);
    ASSERT_TRUE(loaded.loaded);
    // The lookup ignores case: the design stores the name as "Shell Skin A".
    SkinInfo* skin = GetSkinManager().FindExact(u"shell skin a");
    ASSERT_NE(skin, nullptr);
    EXPECT_TRUE(skin->GetBitmap(u"knob"));
}

// Reads only the header, at versions on either side of each change in its layout: 63 and 64, 68
// and 69, 82 and 83. A wrong threshold in the reader then fails in exactly one neighbouring pair.
TEST(ShellDocument, HeaderFieldsFollowTheArchiveVersion)
{
    ks::GuiContextLock gui;
    struct Case
    {
        int32_t version;
        bool mono;
        uint32_t flags;
        int32_t programs;
        size_t embedded;
    } cases[] = {
        {63, true, 0, 16, 0},  // mono flag absent: 1; no flags word: 16 programs
        {64, false, 0, 16, 0}, // mono flag read
        {68, false, 0, 16, 0}, // still no flags word nor program count
        {69, false, 9, 40, 0}, // both read
        {82, false, 9, 40, 0}, // no embedded-file list
        {83, false, 9, 40, 1}, // embedded-file list read
        {112700, false, 9, 40, 1},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.version);
        ShellDesignSpec shape;
        // These values differ from those a header gets when the field is absent (mono 1, flags 0,
        // 16 programs), so each case tells a field that was read from one left at its default.
        shape.header.mono = 0;
        shape.header.flags = 9;
        shape.header.programCount = 40;
        shape.header.productText = u"product";
        shape.embedded = {{u"take.wav", {1, 2, 3}}};
        const std::vector<uint8_t> bytes = writeShellDesign(shape, c.version);
        CMemFile file(bytes.data(), uint32_t(bytes.size()));
        CArchive ar(&file, CArchive::load);
        ks::DocumentHeader header;
        int32_t version = 0;
        // The version comes first in the stream and is read by hand, because readDocumentHeader
        // takes it from `header.version`; without this step the header would be read four bytes
        // early.
        ar >> version;
        ASSERT_EQ(version, c.version);
        header.version = version;
        std::vector<CObject*> files;
        ks::readDocumentHeader(ar, header, true, {}, files);
        EXPECT_EQ(header.mono, c.mono);
        EXPECT_EQ(header.flags, c.flags);
        EXPECT_EQ(header.programCount, c.programs);
        EXPECT_EQ(files.size(), c.embedded);
        EXPECT_TRUE(header.productText.IsEmpty()); // kept only when editing
        // The reader hands back plain pointers, which the test has to free.
        for (CObject* object : files)
            delete object;
    }
    // The whole design of the current version loads, and keeps its wav file.
    ShellDesignSpec shape;
    // The upper-case extension still counts as a wav file.
    shape.embedded = {{u"TAKE.WAV", {1, 2, 3}}};
    LoadedApp loaded(writeShellDesign(shape));
    loaded.app.doc = loaded.document.get();
    ASSERT_TRUE(loaded.loaded);
    EXPECT_EQ(loaded.app.EmbeddedFileCount(), 1u);
}

TEST(ShellDocument, NewerDesignIsCancelledWithItsVersion)
{
    ks::GuiContextLock gui;
    ks::MessageCapture capture;
    // One above 112700, the version the other designs load with, so this is the smallest step that
    // must be refused. The rest keeps two digits in the message: 112701 gives V1127.01.
    LoadedApp loaded(writeShellDesign({}, 112701));
    EXPECT_FALSE(loaded.loaded);
    // A cancelled load leaves no half-read root behind.
    EXPECT_EQ(loaded.document->GetRoot(), nullptr);
    ASSERT_EQ(capture.messages().size(), 1u);
    EXPECT_EQ(capture.messages()[0].text.ToUtf8(),
              "Load Cancelled.  File created by a newer version of Kestrune (V1127.01). See Kestrune web "
              "site for latest version.");
}

TEST(ShellDocument, EmbeddedDataFilesAreSharedBetweenInstances)
{
    ks::GuiContextLock gui;
    // A module library carried by the design is written into the cache folder: keep it private.
    TempFolder cache;
    // Must come before the first load; the last argument replaces a value the environment already
    // holds.
    setenv("XDG_CACHE_HOME", cache.file("cache").c_str(), 1);
    ShellDesignSpec shape;
    // The wav and mid files are kept and the txt file is not, hence the counts of two below.
    shape.embedded = {{u"Loop.WAV", {1, 2, 3, 4}}, {u"song.mid", {9}}, {u"notes.txt", {7}}};
    const auto bytes = writeShellDesign(shape);
    // The shared list spans the process, so later counts are taken relative to this one.
    const size_t before = ks::sharedEmbeddedFileCount();
    // Held by pointer so that the two instances can end one at a time.
    auto first = std::make_unique<LoadedApp>(bytes);
    auto second = std::make_unique<LoadedApp>(bytes);
    ASSERT_TRUE(first->loaded && second->loaded);
    EXPECT_EQ(first->app.EmbeddedFileCount(), 2u);
    EXPECT_EQ(second->app.EmbeddedFileCount(), 2u);
    // Two instances with two files each add two entries and not four.
    EXPECT_EQ(ks::sharedEmbeddedFileCount(), before + 2);
    // Equal results mean one shared object, found by file name with folder and case ignored. Two
    // nulls would be equal too; the check on `kept` below rules that out.
    EXPECT_EQ(first->app.FindEmbeddedFile(u"loop.wav"),
              second->app.FindEmbeddedFile(u"some/folder/LOOP.wav"));
    EXPECT_EQ(second->app.FindEmbeddedFile(u"notes.txt"), nullptr);

    // The data must survive the instance that loaded it first, as long as another one uses it.
    first.reset();
    auto kept = second->app.FindEmbeddedFile(u"loop.wav");
    ASSERT_NE(kept, nullptr);
    EXPECT_EQ(kept->GetData(), (std::vector<uint8_t>{1, 2, 3, 4}));
    // Let go before the last instance, so that no reference held by the test can keep the file
    // listed.
    kept.reset();
    second.reset();
    EXPECT_EQ(ks::sharedEmbeddedFileCount(), before);
}

// The name is the path without folder and extension, and keeps its space; the full path follows in
// brackets.
TEST(ShellDocument, MissingDataFileMessageNamesTheFile)
{
    EXPECT_EQ(ks::missingDataFileMessage("/opt/plugins/My Synth.dat").ToUtf8(),
              "My Synth: Can't find plugin data file. (/opt/plugins/My Synth.dat)");
}

TEST(ShellApplication, QueueMessagesReachOnlyKnownTargets)
{
    ks::GuiContextLock gui;
    LoadedApp loaded(writeShellDesign({}));
    loaded.app.doc = loaded.document.get();
    // Makes the test's own thread the GUI side, which the OnGuiIdle call below stands on.
    loaded.app.SetGuiThread(std::this_thread::get_id());
    ASSERT_TRUE(loaded.loaded);
    ks::MessageCapture capture;
    interThreadQue& queue = loaded.app.DspToGuiQueue();
    {
        // A handle nobody registered, and an idle request naming one: both dropped.
        my_msg_que_output_stream unknown(&queue, 424242, "data");
        // After handle and name, a message carries the byte length of its body and then the body:
        // here 4, then one integer.
        unknown.WriteInt32(4);
        unknown.WriteInt32(7);
        unknown.Send();
        my_msg_que_output_stream idle(&queue, ks::kHandleMasterOrApp, "idle");
        idle.WriteInt32(4);
        idle.WriteInt32(424242);
        idle.Send();
        my_msg_que_output_stream box(&queue, ks::kHandleMasterOrApp, "mbox");
        const CString text(u"from the DSP side");
        // The body is a character count, two bytes per character and the box type: for these 17
        // characters, 4 + 34 + 4 = 42 bytes.
        box.WriteInt32(int32_t(4 + 2 * text.GetLength() + 4));
        box.WriteInt32(text.GetLength());
        for (char16_t c : text.str())
            box.Write(&c, 2);
        box.WriteInt32(int32_t(MB_ICONINFORMATION));
        box.Send();
    }
    loaded.app.OnGuiIdle();
    EXPECT_EQ(loaded.app.IdleClientCount(), 0u);
    // The box was queued last, so its arrival also shows that the two dropped messages were
    // consumed whole and left the queue in step.
    ASSERT_EQ(capture.messages().size(), 1u);
    EXPECT_EQ(capture.messages()[0].text, u"from the DSP side");
    EXPECT_EQ(capture.messages()[0].type, unsigned(MB_ICONINFORMATION));
}

TEST(ShellApplication, DocumentObjectsAskForIdleCallsOfTheirOwnApplication)
{
    ks::GuiContextLock gui;
    LoadedApp loaded(writeShellDesign({}));
    // A second application in the same process, there to show that a request does not reach the
    // wrong one.
    LoadedApp other(writeShellDesign({}));
    ASSERT_TRUE(loaded.loaded && other.loaded);
    // Holding the GUI context makes this the GUI side, whichever thread set the application up.
    struct Probe : CDocOb
    {
        int calls = 0;
        bool more = true;
        bool OnIdle() override
        {
            ++calls;
            return more;
        }
    };
    auto* probe = new Probe;
    // The probe is told of no application; being a child of this document's root is its only tie
    // to `loaded`.
    loaded.document->GetRoot()->AddChild(probe);
    probe->WantIdle();
    probe->WantIdle();
    // Asking twice lists the object once, so a tick calls it once.
    EXPECT_EQ(loaded.app.IdleClientCount(), 1u);
    EXPECT_EQ(other.app.IdleClientCount(), 0u);
    EXPECT_EQ(probe->calls, 0) << "listed, not asked at once";
    loaded.app.OnGuiIdle();
    EXPECT_EQ(probe->calls, 1);
    // Takes the probe off although it last answered true; the next tick must not call it.
    probe->CancelIdle();
    loaded.app.OnGuiIdle();
    EXPECT_EQ(probe->calls, 1);
    EXPECT_EQ(loaded.app.IdleClientCount(), 0u);

    // Listed until it answers false, or until it goes.
    probe->WantIdle();
    // The coming tick still calls the probe once, and the false answer then removes it from the
    // list.
    probe->more = false;
    loaded.app.OnGuiIdle();
    EXPECT_EQ(loaded.app.IdleClientCount(), 0u);
    probe->more = true;
    probe->WantIdle();
    // Deleted while still listed: the entry has to go with the object, or the tick below would
    // call into freed memory. `probe` must not be used after this.
    probe->Delete();
    EXPECT_EQ(loaded.app.IdleClientCount(), 0u);
    loaded.app.OnGuiIdle();
}

TEST(ShellApplication, TickEnteredFromAMessageBoxReturnsAtOnce)
{
    ks::GuiContextLock gui;
    LoadedApp loaded(writeShellDesign({}));
    loaded.app.doc = loaded.document.get();
    uint64_t countInside = 0;
    // The sink captures locals by reference and outlasts this statement, so it has to be cleared
    // before they go out of scope.
    ks::setMessageSink(
        [&](const CString&, unsigned)
        {
            loaded.app.OnGuiIdle(); // the timer firing while the box is open
            countInside = loaded.app.GuiIdleCount();
            return IDOK;
        });
    my_msg_que_output_stream box(&loaded.app.DspToGuiQueue(), ks::kHandleMasterOrApp, "mbox");
    // The smallest box message: 8 bytes of body, made of a character count of 0 and a type of 0.
    box.WriteInt32(8);
    box.WriteInt32(0);
    box.WriteInt32(0);
    box.Send();
    // This tick raises the count to 1 and then delivers the box; the nested call from the sink
    // returns without counting, so the count is 1 inside the box and still 1 afterwards.
    loaded.app.OnGuiIdle();
    ks::setMessageSink({});
    EXPECT_EQ(countInside, 1u);
    EXPECT_EQ(loaded.app.GuiIdleCount(), 1u);
}
