// Document objects: selection, titles, paths, exclusion, wires' ends, self-contained descriptions,
// SDK2 parameter ids, automatic lists, notifications and the document walks.
#include "DocumentTestKit.h"
#include "document/ApplicationServices.h"
#include "document/CContainer.h"
#include "document/CLine2.h"
#include "document/CPlug2.h"
#include "document/CPlug4.h"
#include "document/DocIterators.h"
#include "document/PlugDecorators.h"
#include "engine/MessageIds.h"
#include "support/DesignBuilder.h"

#include <gtest/gtest.h>

using ks::test::makeInfo;
using ks::test::pinRecord;

namespace
{
// Keeps the notification codes in the order they arrive, so tests can compare a whole sequence and
// also notice a code that was sent twice or not at all. It detaches itself when the object it
// watches is destroyed, but not when it is destroyed first. A test whose recorder goes out of
// scope before the watched object must therefore call Detach.
struct Recorder : Notifiable
{
    std::vector<int32_t> codes;
    void OnNotify(Notifier* n, int32_t code, intptr_t) override
    {
        codes.push_back(code);
        if (code == Notifier::kDestroying) n->Detach(this);
    }
};

// Pin ids follow the position in the list: In is 0, Out 1, Mode 2, Mode Out 3, List 4, list 5 and
// Voice 6. The tests fetch plugs by these numbers, so a new pin belongs at the end. Modules point
// at the returned record, so it has to outlive them.
std::unique_ptr<Module_Info> filterInfo()
{
    return makeInfo("Filter", 0x100,
                    {pinRecord(u"In", 0, 5), pinRecord(u"Out", 1, 5),
                     pinRecord(u"Mode", 0, 0, 0, u"0", u"lp=0,hp=1"), pinRecord(u"Mode Out", 1, 0),
                     pinRecord(u"List", 0, 0, 0, u"0", u"{AUTO}"),
                     pinRecord(u"list", 0, 0, 0, u"0", u"{auto}"),
                     pinRecord(u"Voice", 0, 5, PinFlags::AutoDuplicate | PinFlags::AutoRename)});
}
} // namespace

// The second argument of SetSelected makes the selection exclusive within the container.
TEST(DocumentObject, SelectingExclusivelyDeselectsTheSiblingsFirst)
{
    CContainer root;
    auto* a = new CUG;
    auto* b = new CUG;
    root.AddChild(a);
    root.AddChild(b);
    Recorder ra, rb;
    a->Attach(&ra);
    b->Attach(&rb);
    b->SetSelected(true, false);
    a->SetSelected(true, true);
    EXPECT_FALSE(b->IsSelected());
    EXPECT_TRUE(a->IsSelected());
    // The first code comes from selecting b, the second from its deselection when a was selected
    // exclusively. Module a changed once and has one code.
    EXPECT_EQ(rb.codes, (std::vector<int32_t>{9, 9}));
    EXPECT_EQ(ra.codes, (std::vector<int32_t>{9}));
    a->SetSelected(true, false); // no change, no code
    EXPECT_EQ(ra.codes.size(), 1u);
    // The recorders are declared after the root and so go out of scope before it. Left attached,
    // they would be notified by modules deleted later, when they no longer exist.
    a->Detach(&ra);
    b->Detach(&rb);
}

TEST(DocumentObject, TitlesPathsAndExclusionFollowTheContainers)
{
    auto info = filterInfo();
    CContainer root;
    auto* main = new CContainer;
    main->SetTitle(u"Main");
    auto* filter = new CUG(info.get());
    auto* top = new CUG(info.get());
    root.AddChild(main);
    root.AddChild(top);
    main->AddChild(filter);
    filter->SetTitle(u"Filter");
    // The path is made of the titles from the outside in, and the untitled root adds nothing to
    // it.
    EXPECT_EQ(filter->GetPath(), u"/Main/Filter");
    // The record has no display name here: a module titled like it shows the name alone.
    EXPECT_EQ(top->GetPropertiesTitle(), u"");
    top->SetTitle(u"Mine");
    EXPECT_EQ(top->GetPath(), u"/Mine");
    EXPECT_EQ(top->GetPropertiesTitle(), CString(u" 'Mine'"));

    EXPECT_FALSE(filter->IsExcludedFromDsp());
    // Main alone is toggled. The filter inside must count as excluded for the DSP, while top,
    // which lies beside Main, must not.
    main->ToggleExcluded();
    EXPECT_TRUE(filter->IsExcludedFromDsp());
    EXPECT_FALSE(top->IsExcludedFromDsp());

    // Children are listed front to back with wires at the end.
    auto* wire = main->AddLine(filter->GetPlugById(1), filter->GetPlugById(0));
    EXPECT_EQ(main->GetChildren().GetTail(), wire);
    EXPECT_EQ(wire->GetTitle(), u"Line");
}

TEST(DocumentObject, ExcludingAModuleBuildsARunningEngineAgain)
{
    for (const bool running : {true, false})
    {
        SCOPED_TRACE(running ? "running" : "stopped");
        int stops = 0, restarts = 0;
        ks::ApplicationServices services;
        services.engineRunning = [&](CDocOb&) { return running; };
        // A stopped engine that still exists keeps its graph: nothing stops it here.
        services.stopEngine = [&](CDocOb&)
        {
            ++stops;
            return ks::EngineStop::stopped;
        };
        services.restartEngine = [&](CDocOb&) { ++restarts; };
        // Must be in place before the module is toggled, since that is when the callbacks are
        // asked.
        ks::ScopedApplicationServices scoped(services);
        auto info = filterInfo();
        CUG m(info.get());
        m.ToggleExcluded();
        EXPECT_TRUE(m.IsExcluded());
        // Toggling must leave stopping alone in both cases. A running engine gets one restart
        // request and a stopped one gets none.
        EXPECT_EQ(stops, 0);
        EXPECT_EQ(restarts, running ? 1 : 0);
    }
}

// The constructor does not rely on the order of its arguments: it looks at the directions and
// makes the output the source.
TEST(DocumentObject, AWireOrdersItsEnds)
{
    auto info = filterInfo();
    CUG m(info.get());
    IPlug* in = m.GetPlugById(0);
    IPlug* out = m.GetPlugById(1);
    // The plugs keep the wire and delete it together with the module, so the test does not delete
    // it itself.
    auto* a = new CLine2(in, out);
    EXPECT_EQ(a->GetFrom(), out);
    EXPECT_EQ(a->GetTo(), in);
    IPlug* mode = m.GetPlugById(2);
    auto* b = new CLine2(in, mode); // two inputs: the second is the source
    EXPECT_EQ(b->GetFrom(), mode);
    Recorder r;
    a->Attach(&r);
    a->HighlightRed();
    // Highlighting sends two codes, and their order is part of what is checked.
    EXPECT_EQ(r.codes, (std::vector<int32_t>{35, 36}));
    EXPECT_TRUE(a->IsHighlighted());
    a->Detach(&r);
}

// An output has no list of its own and takes the one of the input it drives. Mode Out is empty
// until it is wired to Mode of the other module, and then reads lp=0,hp=1.
TEST(DocumentObject, EnumerationListsTravelFromTheInputToItsDriver)
{
    auto info = filterInfo();
    CUG a(info.get());
    CUG b(info.get());
    IPlug* modeOut = a.GetPlugById(3);
    EXPECT_TRUE(modeOut->GetEnumListText().IsEmpty());
    new CLine2(modeOut, b.GetPlugById(2));
    EXPECT_EQ(modeOut->GetEnumListText(), u"lp=0,hp=1");
    EXPECT_TRUE(a.GetPlugById(4)->IsAutoEnumList());
    // The marker is compared with regard to case: {AUTO} makes a list automatic, {auto} does not.
    EXPECT_FALSE(a.GetPlugById(5)->IsAutoEnumList());
    EXPECT_EQ(a.GetPlugById(4)->GetEnumListText(), u"<none>");
    new CLine2(b.GetPlugById(1), a.GetPlugById(6));
    EXPECT_EQ(a.GetPlugById(4)->GetEnumListText(), u"Out");
}

// Code 10 tells observers about a new name. During a load the name is changed as well, but
// silently.
TEST(DocumentObject, RenamingOutsideALoadTellsThePlugsObservers)
{
    auto info = filterInfo();
    CUG m(info.get());
    auto* plug = static_cast<CPlug4*>(m.GetPlugById(0));
    Recorder r;
    plug->Attach(&r);
    plug->SetName(u"Signal");
    EXPECT_EQ(r.codes, (std::vector<int32_t>{10}));
    {
        // While this scope lives, a load counts as being in progress. The count checked after it
        // is still 1, and the name is nevertheless Quiet.
        ks::DocumentVersionScope loading(112700);
        plug->SetName(u"Quiet");
    }
    EXPECT_EQ(r.codes.size(), 1u);
    EXPECT_EQ(plug->GetName(), u"Quiet");
    plug->Detach(&r);
}

TEST(DocumentObject, SelfContainedDescriptionsAndSdk2Ids)
{
    using ks::test::DesignBuilder;
    for (int32_t version : {111379, 111380})
    {
        SCOPED_TRACE(version);
        DesignBuilder b(version);
        auto* pin = b.pin(ks::test::PinSpec(1, 6, u"Par", u"0", u"", PinFlags::AutoDuplicate, 0));
        // The pin has parameter id 2, but the decorator above it has 8. The plug must answer 8, or
        // -1 where the version does not store it, and never fall through to the 2.
        pin->pin.parameterId = 2;
        auto* sdk = b.plug(b.decorator("Plug_decorator_sdk2", pin, {}, 8));
        // A self-contained description carries its own id and name instead of pointing at a pin of
        // a record, so these plugs work although the module has no record.
        auto* own = b.plug(b.selfContained(4, u"Gui", 6, 1, true));
        auto* inOwn = b.plug(b.selfContained(5, u"Gui In", 6, 0, false));
        auto design = ks::test::loadDesign(b.write({b.module(nullptr, u"M", {sdk, own, inOwn})}), version);
        CUG* m = design.root<CUG>(0);
        EXPECT_EQ(m->GetPlug(0)->GetParameterId(), version >= 111380 ? 8 : -1);
        IPlug* self = m->GetPlug(1);
        EXPECT_EQ(self->GetName(), u"Gui");
        EXPECT_EQ(self->GetId(), 4);
        EXPECT_TRUE(self->IsMinimised());
        EXPECT_FALSE(self->IsShownOnModule());
        EXPECT_TRUE(self->HasEditableValue());
        EXPECT_FALSE(m->GetPlug(2)->HasEditableValue());
        PinRange r = self->GetRange();
        EXPECT_EQ(r.values[0], 10);
        EXPECT_EQ(r.values[2], 10);
        self->SetValue(u"3"); // attaches a default decorator above the description
        EXPECT_EQ(self->GetValueText(), u"3");
        // Deleting the module deletes every decorator and the self-contained descriptions (checked by
        // the sanitizer build), never the shared description.
    }
}

TEST(DocumentObject, ParameterIterationWalksInputsAndAutoRenamingOutputs)
{
    using ks::test::DesignBuilder;
    DesignBuilder b(100000);
    auto design = ks::test::loadDesign(
        b.write({b.module(nullptr, u"M", {b.legacyPlug(0, u"1"), b.legacyPlug(1, u"2")})}), 100000);
    CUG* m = design.root<CUG>(0);
    auto info = makeInfo("L", 0, {pinRecord(u"A", 0, 6), pinRecord(u"B", 1, 6)});
    // Legacy plugs learn their direction from this record. Without it, both would answer with the
    // fallback name and direction 0, and B could not be told from an input.
    m->SetModuleInfo(info.get());
    std::unique_ptr<GenericIterator<generic_parameter>> it(m->CreateParameterIterator());
    std::vector<CString> names;
    for (it->First(); !it->IsDone(); it->Next())
        names.push_back(it->CurrentItem()->GetName());
    // B is an output without the auto-rename flag and is left out. Title comes after the plugs and
    // belongs to the module itself.
    EXPECT_EQ(names, (std::vector<CString>{u"A", u"Title"}));
}

// The expected order is depth first: a container, then its children, then its next sibling. The
// root itself is not visited, and an empty container is visited without ending the walk.
TEST(DocumentIterators, TheRecursiveWalkVisitsEachContainerBeforeItsChildren)
{
    CContainer root;
    auto* a = new CUG;
    auto* c = new CContainer;
    auto* b1 = new CUG;
    auto* b2 = new CUG;
    auto* empty = new CContainer;
    auto* d = new CUG;
    // Added at the front: add in reverse to list A, C, EMPTY, D.
    root.AddChild(d);
    root.AddChild(empty);
    root.AddChild(c);
    root.AddChild(a);
    // The same reversal applies inside C: b2 is added first and b1 then goes in front of it.
    c->AddChild(b2);
    c->AddChild(b1);
    it_doc_ob_recursive walk(&root);
    std::vector<CDocOb*> seen;
    for (walk.First(); !walk.IsDone(); walk.Next())
        seen.push_back(walk.CurrentItem());
    EXPECT_EQ(seen, (std::vector<CDocOb*>{a, c, b1, b2, empty, d}));
}

// The refr message alone answers a pending refresh. After pat2 the flag is still set; after refr
// it is cleared, and Refresh has run once over both messages.
TEST(DocumentObject, ARefreshMessageClearsThePendingRefresh)
{
    struct Counting : CUG
    {
        int refreshed = 0;
        void Refresh() override { ++refreshed; }
    } m;
    m.SetPendingRefresh();
    m.OnDspMessage(ks::msgid::pat2, nullptr);
    EXPECT_TRUE(m.HasPendingRefresh());
    m.OnDspMessage(ks::msgid::refr, nullptr);
    EXPECT_FALSE(m.HasPendingRefresh());
    EXPECT_EQ(m.refreshed, 1);
}
