// The bases of the self-drawing controls as designs load them, the frame of a module on a structure
// view, and the sequencers' panel group.
#include "../design/DesignKit.h"
#include "GuiSideKit.h"

#include "document/Sequencer.h"
#include "gui/CKestruneViewBase.h"
#include "gui/CUGWndTitle.h"
#include "gui/Groups.h"
#include "gui/VisualIterators.h"
#include "panel/Ctl_Keyboard.h"
#include "panel/Ctl_tty.h"
#include "support/CatalogueDesign.h"

#include <gtest/gtest.h>

#include <memory>

namespace
{
// Tests how rectangles and titles pass between modules and the objects that draw them on panel and
// structure views. The first test writes designs to bytes, loads them and compares the panel
// rectangle each module ends up with. The later ones put a frame or a sequencer's group into a
// SelfDrawingView, change the rectangle on one side and read it back on the other, or walk the
// nested children of a populated view. In these tests the module holds the rectangle and is
// created before the view, so it outlives whatever points at it.
class SelfDrawingView : public CKestruneViewBase
{
public:
    explicit SelfDrawingView(int mode) { SetViewMode(mode); }
    // Runs before the base destructors, so the children go while the base view is still whole.
    ~SelfDrawingView() override { ReleaseChildren(); }
};

/// Counts the rectangle notifications of a module.
class SelfDrawingRectCount : public Notifiable
{
public:
    void OnNotify(Notifier*, int32_t code, intptr_t data) override
    {
        // Other codes are dropped, so a test can compare the whole vector without caring what else
        // the module announces.
        if (code == CDocOb::kRectChanged) rectData.push_back(data);
    }
    // One entry per rectangle change, in order of arrival; the entry is the notification's data,
    // which the keyboard test expects to be the view kind.
    std::vector<intptr_t> rectData;
};

// Takes a snapshot of the direct children in iteration order. The iterator belongs to the caller
// and is freed here; the pointers are borrowed and go stale once the view deletes a child.
std::vector<CVisualOb*> selfDrawingChildren(CVisualOb* v)
{
    std::vector<CVisualOb*> out;
    std::unique_ptr<it_visual_ob> it(v->CreateChildIterator());
    for (it->First(); !it->IsDone(); it->Next())
        out.push_back(it->CurrentItem());
    return out;
}

// Left, top, right and bottom all differ, giving 200 by 100, so exchanged or shifted edges cannot
// compare equal by chance.
constexpr RECT kSelfDrawingPanelRect{10, 20, 210, 120};
} // namespace

// Each row writes one module into a container, loads the bytes and reads the panel rectangle back.
// 110999 and 111000 sit on either side of the version limit, and the keyboard row shows that the
// limit does not apply to it.
TEST(SelfDrawingBases, PanelRectangleIsReadFromVersion111000AndAlwaysByTheKeyboard)
{
    using namespace ks;
    using namespace ks::test;
    ks::registerDocumentSide();
    struct Case
    {
        const char* name;
        int32_t version;
        const char* id;
        const char* documentClass;
        // Tells whether the record carries the rectangle. It must agree with what the class reads
        // at that version, otherwise the reader and the bytes fall out of step.
        bool written;
        CRect expected;
    };
    const Case cases[] = {
        {"console before 111000", 110999, "Monitor", "Ctl_tty", false, CRect()},
        {"console from 111000", 111000, "Monitor", "Ctl_tty", true, CRect(kSelfDrawingPanelRect)},
        {"keyboard before 111000", 110999, "KeyBoard", "Ctl_Keyboard2", true, CRect(kSelfDrawingPanelRect)},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        DesignBuilder b(c.version);
        CatalogueModule m = catalogueModule(b, c.id, u"Shown", {}, c.documentClass);
        // Without this function the record holds no rectangle, which is right for the console of
        // 110999 and is the cause of the failed load at the end of the test.
        if (c.written) m.module->record = [](CArchive& ar) { ar << kSelfDrawingPanelRect; };
        DesignBuilder::Node* containerInfo = b.moduleInfo(u"Container", 0, {});
        DesignBuilder::Node* root = b.container(containerInfo, u"Main", {}, {m.module});
        Design design;
        const DesignLoadOutcome outcome =
            loadBytes(b.writeDesign(root, {containerInfo, m.info}), design, ModuleRegistry::Instance());
        ASSERT_EQ(outcome.result, DesignLoadResult::Loaded) << outcome.message.ToUtf8();
        POSITION pos = design.root->GetFirstModulePosition();
        CUG* module = design.root->GetNextModule(pos);
        ASSERT_NE(module, nullptr);
        // Makes sure the module was created as the named document class, since the rectangle rule
        // under test depends on the class.
        EXPECT_EQ(module->GetRuntimeClass()->m_lpszClassName, std::string(c.documentClass));
        EXPECT_EQ(module->GetRect(ks::kViewPanel), c.expected);
    }

    // A console of 111000 without its rectangle is a short read.
    DesignBuilder b(111000);
    CatalogueModule m = catalogueModule(b, "Monitor", u"Shown", {}, "Ctl_tty");
    DesignBuilder::Node* containerInfo = b.moduleInfo(u"Container", 0, {});
    DesignBuilder::Node* root = b.container(containerInfo, u"Main", {}, {m.module});
    Design design;
    // Any result other than Loaded will do; the kind of failure is not pinned down.
    EXPECT_NE(
        loadBytes(b.writeDesign(root, {containerInfo, m.info}), design, ModuleRegistry::Instance()).result,
        DesignLoadResult::Loaded);
}

// The first SetRect moves the rectangle away from its initial value and is announced once with
// kViewPanel as data. The second passes the same rectangle, so a second entry in rectData would
// fail the comparison.
TEST(SelfDrawingBases, AnUnchangedPanelRectangleSendsNothing)
{
    Ctl_Keyboard2 keys;
    SelfDrawingRectCount count;
    static_cast<CDocOb&>(keys).Attach(&count);
    keys.SetRect(ks::kViewPanel, kSelfDrawingPanelRect);
    keys.SetRect(ks::kViewPanel, kSelfDrawingPanelRect);
    EXPECT_EQ(count.rectData, std::vector<intptr_t>{ks::kViewPanel});
    EXPECT_EQ(keys.GetRect(ks::kViewPanel), CRect(kSelfDrawingPanelRect));
    // The counter is declared after the keyboard and so is destroyed first; detaching keeps the
    // keyboard from holding a pointer to a dead observer.
    static_cast<CDocOb&>(keys).Detach(&count);
}

// Follows one frame in both directions: its own SetRect writes the module's structure rectangle,
// and a change of that rectangle in the module moves the frame.
TEST(SelfDrawingBases, StructureFrameKeepsItsRectangleInTheModuleAndFollowsOnlyItsOwnViewKind)
{
    Ctl_Keyboard2 module;
    SelfDrawingView view(CKestruneViewBase::kStructureViewMode);
    auto* frame = new Ctl_Wnd(&module, CRect(5, 5, 60, 40));
    // Masking with kFrameFlags and comparing with the same value demands that all of those bits
    // are set, not just one.
    EXPECT_EQ(frame->GetFlags() & Ctl_Wnd::kFrameFlags, Ctl_Wnd::kFrameFlags);
    // The view owns the frame from here on, which is why it is made with new and later removed
    // through DeleteChild.
    view.AddOwnedChild(frame);

    frame->SetRect(CRect(10, 10, 110, 60));
    EXPECT_EQ(module.GetRect(ks::kViewStructure), CRect(10, 10, 110, 60)) << "written into the module";
    EXPECT_EQ(frame->GetRect(), CRect(10, 10, 110, 60));
    // The panel rectangle changing (code 35 with 128) leaves the frame where it is.
    module.SetRect(ks::kViewPanel, CRect(0, 0, 30, 30));
    EXPECT_EQ(frame->GetDrawnRect(), CRect(10, 10, 110, 60));
    // The structure rectangle changing moves it.
    module.SetRect(ks::kViewStructure, CRect(20, 30, 120, 80));
    EXPECT_EQ(frame->GetDrawnRect(), CRect(20, 30, 120, 80));
    // It follows the module's selection.
    module.SetSelected(true, false);
    EXPECT_TRUE(frame->TestFlags(CVisualOb::kSelected));
    view.DeleteChild(frame);
}

// The same call is made on both kinds of view: the structure view stays empty, while the panel
// gets a single group tied to the sequencer. A rectangle set on the group ends up in the
// sequencer's panel rectangle.
TEST(SelfDrawingBases, SequencerPutsOneEmptyGroupOnItsPanelThatKeepsItsRectangle)
{
    CDrumSeq drums;
    SelfDrawingView structure(CKestruneViewBase::kStructureViewMode);
    drums.CreatePanelControls(&structure, nullptr);
    EXPECT_TRUE(selfDrawingChildren(&structure).empty()) << "panels only";

    SelfDrawingView panel(CKestruneViewBase::kPanelViewMode);
    drums.CreatePanelControls(&panel, nullptr);
    const std::vector<CVisualOb*> made = selfDrawingChildren(&panel);
    ASSERT_EQ(made.size(), 1u);
    auto* group = dynamic_cast<ctl_step_seq*>(made[0]);
    ASSERT_NE(group, nullptr);
    EXPECT_EQ(group->GetDocObject(), &drums);
    EXPECT_EQ(group->GetKind(), drums.GetPanelKind());
    EXPECT_TRUE(selfDrawingChildren(group).empty());
    group->Open();
    group->SetRect(CRect(kSelfDrawingPanelRect));
    EXPECT_EQ(drums.GetRect(ks::kViewPanel), CRect(kSelfDrawingPanelRect));
    panel.DeleteChild(group);
}

// Descends one level at a time: window, the root's view, the view inside it, the module's frame,
// the frame's group stack, and the title as the stack's first child. Each level is checked for its
// size before it is indexed.
TEST(SelfDrawingBases, StructureViewShowsEachModuleInAFrameWithItsTitle)
{
    gsk::GuiSideDesign d;
    d.probeFlags = 0x180;
    d.probe(u"A");
    d.load();
    SelfDrawingView window(CKestruneViewBase::kStructureViewMode);
    d.design.root->PopulateView(&window);
    const auto top = selfDrawingChildren(&window);
    ASSERT_EQ(top.size(), 1u);
    const auto views = selfDrawingChildren(top[0]);
    ASSERT_EQ(views.size(), 1u);
    const auto frames = selfDrawingChildren(views[0]);
    ASSERT_EQ(frames.size(), 1u);
    auto* frame = dynamic_cast<Ctl_Wnd*>(frames[0]);
    ASSERT_NE(frame, nullptr);
    CUG* module = frame->GetDocObject();
    ASSERT_NE(module, nullptr);
    EXPECT_EQ(module->GetTitle(), CString(u"A"));
    EXPECT_EQ(frame->GetRect(), module->GetRect(ks::kViewStructure));
    const auto groups = selfDrawingChildren(frame);
    ASSERT_EQ(groups.size(), 1u);
    ASSERT_NE(dynamic_cast<CGroupStack*>(groups[0]), nullptr);
    const auto labels = selfDrawingChildren(groups[0]);
    ASSERT_FALSE(labels.empty());
    EXPECT_NE(dynamic_cast<CUGWndTitle*>(labels[0]), nullptr);
}
