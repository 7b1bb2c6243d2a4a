// Building a container's panel: frames by the module descriptions, GUI pins made and started from the
// plugs, and pins wired along the design's wires to other panel objects or to modules off the panel.
#include "GuiSideKit.h"

#include "document/CUG2.h"
#include "gui/CKestruneViewBase.h"
#include "gui/CMyView.h"
#include "gui/CUGWndTitle.h"
#include "gui/Frames.h"
#include "gui/Groups.h"
#include "gui/OwnerDrawn.h"
#include "gui/VisualIterators.h"
#include "panel/CPatchSelDecorator.h"
#include "panel/PanelBuilder.h"
#include "panel/PatchSelector.h"
#include "platform/sys/GuiContext.h"

#include <gtest/gtest.h>

namespace
{
using gsk::GuiSideDesign;

// The window fixes panel mode in its constructor. It also releases its children in its own
// destructor, which runs before the base destructors, so the children go while the window object
// is still whole.
class PanelBuildWindow : public CKestruneViewBase
{
public:
    PanelBuildWindow() { SetViewMode(kPanelViewMode); }
    ~PanelBuildWindow() override { ReleaseChildren(); }
};

/// Hears code 44 from a container: the codes and the byte the pointer shows.
class PanelBuildListener : public Notifiable
{
public:
    void OnNotify(Notifier* notifier, int32_t code, intptr_t data) override
    {
        // When the notifier is being destroyed, the listener takes itself off and returns early,
        // so this notice never lands in codes.
        if (code == Notifier::kDestroying)
        {
            notifier->Detach(this);
            return;
        }
        // Other codes are dropped, so the length of codes counts the code 44 notices and a
        // repeated one would fail the comparison in the test.
        if (code != 44) return;
        codes.push_back(code);
        // The integer argument carries an address. The byte is copied during the call, so the
        // listener keeps no pointer to the sender's data.
        byteSeen = *reinterpret_cast<const uint8_t*>(data);
    }
    std::vector<int32_t> codes;
    uint8_t byteSeen = 0xFF;
};

/// A panel object holding GUI pins.
class PanelBuildPins : public GroupLoose, public HasGuiPins
{
};

/// A panel object of `window` with the pins of `module`, bound and entered in `map`.
PanelBuildPins* panelBuildBound(CVisualOb& window, CUG& module, ks::gui::GuiPinMap& map)
{
    // The window takes the object over through AddOwnedChild and no test deletes it, so the
    // returned pointer is good only as long as the window lives.
    auto* pins = new PanelBuildPins();
    window.AddOwnedChild(pins);
    ks::panel::BindGuiPins(module, &window, pins, map);
    return pins;
}

// Lists the direct children in iterator order and does not descend. Tests call it once per level,
// as in window, decorator, view, frames, groups, labels.
std::vector<CVisualOb*> panelBuildChildren(CVisualOb* v)
{
    std::vector<CVisualOb*> out;
    std::unique_ptr<it_visual_ob> it(v->CreateChildIterator());
    for (it->First(); !it->IsDone(); it->Next())
        out.push_back(it->CurrentItem());
    return out;
}

// Reads a pin through its raw bytes, so T must be trivially copyable and have the size of the
// pin's value. The buffer handed back by GetRawValue is released here with free.
template <class T> T panelBuildValue(HasGuiPins& pins, IPlug* plug)
{
    void* data = nullptr;
    int size = 0;
    pins.GetPin(plug->GetId())->GetRawValue(&data, &size, 0);
    T v{};
    // A size other than sizeof(T) leaves the zero value. A result of 0 or false can therefore also
    // mean that the pin holds a different type, which matters when a test expects 0.
    if (size == int(sizeof(T))) memcpy(&v, data, sizeof(T));
    free(data);
    return v;
}

// The cast finds the pin only if it is an output of exactly type T, so an int pin cannot be set as
// a float. The function returns void because ASSERT_NE needs that, and a failure leaves only this
// helper, not the calling test.
template <class T> void panelBuildSet(HasGuiPins& pins, IPlug* plug, T value)
{
    auto* out = dynamic_cast<GuiPinOut<T>*>(pins.GetPin(plug->GetId()));
    ASSERT_NE(out, nullptr);
    out->SetFrom(value, nullptr);
}
} // namespace

// The rows differ by single bits. 0x180 is 0x100 with 0x80 added and gives one frame, while 0x2180
// also sets 0x2000 and loses the frame again. The decorator and the view must be there in each
// row, even when no frame is.
TEST(PanelBuild, PanelFramesFollowTheDescriptionFlags)
{
    const struct
    {
        const char* name;
        int32_t flags;
        size_t frames;
    } rows[] = {
        {"no panel flag: no visual", 0x100, 0},
        {"panel flag: a frame, no title group", 0x180, 1},
        {"no visible graphics: no frame", 0x2180, 0},
    };
    for (const auto& row : rows)
    {
        SCOPED_TRACE(row.name);
        GuiSideDesign d;
        d.probeFlags = row.flags;
        d.probe(u"A");
        d.load();
        PanelBuildWindow window;
        d.design.root->PopulateView(&window);
        auto top = panelBuildChildren(&window);
        ASSERT_EQ(top.size(), 1u);
        auto* decorator = dynamic_cast<PatchAutomationDecorator_ui*>(top[0]);
        ASSERT_NE(decorator, nullptr);
        // Compares presence with presence, so the check holds for a design with a patch manager
        // and for one without.
        EXPECT_EQ(decorator->GetPatchAutomator() != nullptr, d.design.root->GetPatchManager() != nullptr);
        auto views = panelBuildChildren(decorator);
        ASSERT_EQ(views.size(), 1u);
        auto frames = panelBuildChildren(views[0]);
        ASSERT_EQ(frames.size(), row.frames);
        for (CVisualOb* frame : frames)
        {
            ASSERT_NE(dynamic_cast<control_frame_grab*>(frame), nullptr);
            EXPECT_TRUE(panelBuildChildren(frame).empty()) << "no title group without the title plug";
        }
    }
}

// A nested container gets a frame when its plug text is 1 or when its output plug is wired; either
// is enough. The second row has text 0 and one wire and still expects one frame.
TEST(PanelBuild, NestedContainersShowTheirControlsOnTheParentByTheirPlugs)
{
    const struct
    {
        const char* name;
        const char16_t* onParent;
        bool wired;
        bool withPlugs;
        size_t frames;
    } rows[] = {
        {"\"Controls on Parent\" 1", u"1", false, true, 1},
        {"not 1 but the output wired", u"0", true, true, 1},
        {"not 1, nothing wired", u"0", false, true, 0},
        {"an older container without the plugs", u"", false, false, 0},
    };
    for (const auto& row : rows)
    {
        SCOPED_TRACE(row.name);
        GuiSideDesign d;
        auto inner = d.nested(u"Inner", row.onParent, row.withPlugs);
        if (row.wired)
        {
            auto probe = d.probe(u"P");
            // The wire's far end only has to exist. The extra module P adds no frame, as the
            // expected count for this row stays 1.
            d.wire(inner.plug(u"Controls on Parent Out"), probe.plug(u"Bool In"));
        }
        d.load();
        PanelBuildListener panelBuilt;
        // The listener is attached after loading, when the module can be looked up, and before
        // PopulateView, which sends the notice. Attached later, it would miss it.
        d.module(u"Inner")->Attach(&panelBuilt);
        PanelBuildWindow window;
        d.design.root->PopulateView(&window);
        CVisualOb* view = panelBuildChildren(panelBuildChildren(&window)[0])[0];
        auto frames = panelBuildChildren(view);
        ASSERT_EQ(frames.size(), row.frames);
        for (CVisualOb* frame : frames)
        {
            auto groups = panelBuildChildren(frame);
            ASSERT_EQ(groups.size(), 1u);
            EXPECT_NE(dynamic_cast<control_group_auto_size*>(groups[0]), nullptr);
            EXPECT_TRUE(groups[0]->TestFlags(4));
            // The view's pin map is keyed by module handle, so this shows that the nested
            // container's own pins were entered while its panel was built.
            EXPECT_EQ(window.GetGuiPinMap().count(d.module(u"Inner")->GetHandle()), 1u);
        }
        // The whole vector is compared: exactly one notice when a frame is made, and none when the
        // container shows nothing.
        EXPECT_EQ(panelBuilt.codes, row.frames ? std::vector<int32_t>{44} : std::vector<int32_t>{})
            << "code 44 once the controls are made";
        if (row.frames)
        {
            EXPECT_EQ(panelBuilt.byteSeen, d.as<CContainer>(u"Inner")->GetPanelFlag());
        }
    }
}

// Both settings give one frame, one group stack and one label. Only the label's kind and text
// differ, so the checks down to the label are shared by both runs.
TEST(PanelBuild, ShowTitleOnPanelChoosesTheTitleOrABlankLabel)
{
    for (const char16_t* shown : {u"1", u"0"})
    {
        SCOPED_TRACE(CString(shown).ToUtf8());
        GuiSideDesign d;
        d.probeFlags = 0x180;
        d.probeTitlePlug = true;
        d.probe(u"Knob A", {{u"Show Title On Panel", shown}});
        d.load();
        PanelBuildWindow window;
        d.design.root->PopulateView(&window);
        CVisualOb* view = panelBuildChildren(panelBuildChildren(&window)[0])[0];
        auto frames = panelBuildChildren(view);
        ASSERT_EQ(frames.size(), 1u);
        auto groups = panelBuildChildren(frames[0]);
        ASSERT_EQ(groups.size(), 1u);
        ASSERT_NE(dynamic_cast<CGroupStack*>(groups[0]), nullptr);
        auto labels = panelBuildChildren(groups[0]);
        ASSERT_EQ(labels.size(), 1u);
        auto* label = dynamic_cast<CMyTextLabel*>(labels[0]);
        ASSERT_NE(label, nullptr);
        if (CString(shown) == u"1")
        {
            ASSERT_NE(dynamic_cast<CUGWndTitle*>(label), nullptr);
            EXPECT_EQ(label->GetText(), CString(u"Knob A"));
            EXPECT_EQ(label->GetStyleName(), CString(u"control_label"));
        }
        else
        {
            // With the setting at 0 the label is still made, as a plain CMyTextLabel holding three
            // spaces, so the group is never empty.
            EXPECT_EQ(dynamic_cast<CUGWndTitle*>(label), nullptr);
            EXPECT_EQ(label->GetText(), CString(u"   "));
        }
    }
}

// Calls BindGuiPins directly, without building a panel, to show that the pin values come from the
// binding step: the text "1" arrives as true and "7" as 7.
TEST(PanelBuild, BoundPinsStartFromThePlugTexts)
{
    GuiSideDesign d;
    d.probe(u"A", {{u"Bool In", u"1"}, {u"Int In", u"7"}});
    d.load();
    PanelBuildWindow window;
    ks::gui::GuiPinMap map;
    PanelBuildPins* pins = panelBuildBound(window, *d.module(u"A"), map);
    ASSERT_EQ(map.size(), 1u);
    EXPECT_EQ(map.begin()->second, pins);
    EXPECT_EQ(pins->GetPinCount(), 10);
    EXPECT_TRUE(panelBuildValue<bool>(*pins, d.plug(u"A", u"Bool In")));
    EXPECT_EQ(panelBuildValue<int>(*pins, d.plug(u"A", u"Int In")), 7);
    EXPECT_EQ(pins->GetPin(d.plug(u"A", u"Int Out")->GetId())->IsOutput(), 1);

    // A visual without pins is not entered.
    GroupLoose plain;
    ks::gui::GuiPinMap none;
    // The object has no HasGuiPins side, and the map must stay empty rather than receive a null
    // entry for the module.
    ks::panel::BindGuiPins(*d.module(u"A"), &window, &plain, none);
    EXPECT_TRUE(none.empty());
}

// The plug text is 7 in each row. Only a wire from a module that is not excluded keeps it from the
// pin, which then reads 0.
TEST(PanelBuild, AnInputWiredToARunningModuleIsNotSetFromItsText)
{
    const struct
    {
        const char* name;
        bool wired;
        int16_t sourceExcluded;
        int expected;
    } rows[] = {
        {"wired to a running module: not set", true, 0, 0},
        {"wired to an excluded module: its text", true, 1, 7},
        {"not wired: its text", false, 0, 7},
    };
    for (const auto& row : rows)
    {
        SCOPED_TRACE(row.name);
        GuiSideDesign d;
        auto a = d.probe(u"A", {{u"Int In", u"7"}});
        auto b = d.probe(u"B");
        b.module->excluded = row.sourceExcluded;
        if (row.wired) d.wire(b.plug(u"Int Out"), a.plug(u"Int In"));
        d.load();
        PanelBuildWindow window;
        ks::gui::GuiPinMap map;
        // WireGuiPins is not called here, so the 0 in the first row is a pin left unset and not a
        // value brought over the wire.
        PanelBuildPins* pins = panelBuildBound(window, *d.module(u"A"), map);
        EXPECT_EQ(panelBuildValue<int>(*pins, d.plug(u"A", u"Int In")), row.expected);
    }
}

TEST(PanelBuild, WiresReachPanelPinsConvertersAndSplitters)
{
    GuiSideDesign d;
    auto a = d.probe(u"A");
    auto b = d.probe(u"B");
    auto c = d.probe(u"C");
    d.wire(b.plug(u"Bool Out"), a.plug(u"Bool In")); // off the panel into a panel input
    d.wire(a.plug(u"Int Out"), b.plug(u"Int In"));   // panel outputs to a module off the panel
    d.wire(c.plug(u"Int Out"), b.plug(u"Int In"));
    d.wire(a.plug(u"Float Out"), c.plug(u"Float In")); // between two panels of one view
    d.wire(b.plug(u"Float Out"), a.plug(u"Float In")); // plain floats of SDK2 plugs
    d.load();
    PanelBuildWindow window;
    // The view holds one node: the two panels' objects sit in a group under it.
    auto* panels = new GroupLoose();
    window.AddOwnedChild(panels);
    auto* pinsA = new PanelBuildPins();
    auto* pinsC = new PanelBuildPins();
    panels->AddOwnedChild(pinsA);
    panels->AddOwnedChild(pinsC);

    ks::gui::GuiPinMap first;
    ks::panel::BindGuiPins(*d.module(u"A"), &window, pinsA, first);
    // This is a reference to the window's own map. The entries inserted below are the ones later
    // WireGuiPins calls search for pins already on the panel.
    ks::gui::GuiPinMap& viewMap = window.GetGuiPinMap();
    viewMap.insert(first.begin(), first.end());
    // Each panel is bound, entered in the view's map and then wired. At this point C is not in the
    // map, so A's wire to C goes to the module's own input; C's panel pin joins when the second
    // panel is wired.
    ks::panel::WireGuiPins(*d.design.root, first, viewMap);

    ks::gui::GuiPinMap second;
    ks::panel::BindGuiPins(*d.module(u"C"), &window, pinsC, second);
    viewMap.insert(second.begin(), second.end());
    ks::panel::WireGuiPins(*d.design.root, second, viewMap);

    // Input through a converter.
    gsk::valueOf<bool>(d.plug(u"B", u"Bool Out"))->SetFrom(true, nullptr);
    EXPECT_TRUE(panelBuildValue<bool>(*pinsA, d.plug(u"A", u"Bool In")));

    // Outputs through one splitter, made for the first pin and reused for the second.
    auto* holder = gsk::controlOf<int32_t>(d.plug(u"B", u"Int In"));
    panelBuildSet<int>(*pinsA, d.plug(u"A", u"Int Out"), 5);
    EXPECT_EQ(holder->GetValue(), 5);
    panelBuildSet<int>(*pinsC, d.plug(u"C", u"Int Out"), 9);
    EXPECT_EQ(holder->GetValue(), 9);
    EXPECT_EQ(panelBuildValue<int>(*pinsA, d.plug(u"A", u"Int Out")), 9) << "the splitter fans out both ways";

    // The second panel's input follows the first panel's pin; the module's own input, wired off the
    // panel while the first panel was built, follows it through a plain float splitter (which the
    // module's control releases with the design).
    panelBuildSet<float>(*pinsA, d.plug(u"A", u"Float Out"), 0.25f);
    // 0.25 and 1.5 are exact in binary floating point, so the float checks can use plain equality.
    EXPECT_EQ(panelBuildValue<float>(*pinsC, d.plug(u"C", u"Float In")), 0.25f);
    EXPECT_EQ(gsk::controlOf<float>(d.plug(u"C", u"Float In"))->GetValue(), 0.25f);
    gsk::valueOf<float>(d.plug(u"B", u"Float Out"))->SetFrom(1.5f, nullptr);
    EXPECT_EQ(panelBuildValue<float>(*pinsA, d.plug(u"A", u"Float In")), 1.5f) << "through a converter";
}

// The two flag words differ only in bit 0x4000. Without it the object becomes a child of the view;
// with it the object and the view become siblings in a new group.
TEST(PanelBuild, GuiObjectsGoOnThePanelOrAboveTheWholePanel)
{
    for (int32_t flags : {0x180, 0x4180})
    {
        SCOPED_TRACE(flags);
        Module_Info info;
        info.FillFromCallbacks(ModuleProperties{"Panel Object Test", u"Test/Panel Object", flags}, nullptr,
                               &ks::panel::makePatchSelDecorator);
        // The module is declared before the window, so the window and the panel object that points
        // back to the module are destroyed first.
        CUG2 module(&info);
        PanelBuildWindow window;
        auto* view = new CMyView(nullptr);
        window.AddOwnedChild(view);
        ks::gui::GuiPinMap map;
        module.CreatePanelControls(view, &map);
        ASSERT_EQ(map.size(), 1u) << "the object's pins are entered";
        // The map stores the object by its pin interface, so a dynamic_cast is needed to reach the
        // full type made by the factory given above.
        auto* object = dynamic_cast<CPatchSelDecorator*>(map.begin()->second);
        ASSERT_NE(object, nullptr);
        EXPECT_EQ(object->GetDocObject(), &module);
        if (flags & 0x4000)
        {
            auto top = panelBuildChildren(&window);
            ASSERT_EQ(top.size(), 1u);
            auto* group = dynamic_cast<CGroup*>(top[0]);
            ASSERT_NE(group, nullptr);
            // The group takes the view's place as the window's single child, and the object comes
            // before the view in child order.
            EXPECT_EQ(panelBuildChildren(group), (std::vector<CVisualOb*>{object, view}));
        }
        else
        {
            EXPECT_EQ(panelBuildChildren(view), std::vector<CVisualOb*>{object});
        }
    }
}

// Here CreatePanelControls runs on the root container itself, with the window as the parent, so a
// selector appears directly under the window.
TEST(PanelBuild, AContainerHoldingTheAutomatorShowsItsPatchSelectorOnTheStructureView)
{
    for (const bool withAutomator : {true, false})
    {
        SCOPED_TRACE(withAutomator ? "with the automator" : "without");
        ks::GuiContextLock guiSide; // the selector's host is a window
        GuiSideDesign d;
        if (withAutomator) d.guiObject("KS Patch Automator", u"Patch Automator", CRect(0, 0, 10, 10));
        d.probe(u"A");
        d.load();
        PanelBuildWindow window;
        window.SetViewMode(CKestruneViewBase::kStructureViewMode);
        ks::gui::GuiPinMap map;
        d.design.root->CreatePanelControls(&window, &map);
        auto top = panelBuildChildren(&window);
        ASSERT_EQ(top.size(), withAutomator ? 1u : 0u);
        // Without the automator there is no child, so the checks below must not index into top.
        if (!withAutomator) continue;
        auto* host = dynamic_cast<CMyOwnerDrawn*>(top[0]);
        ASSERT_NE(host, nullptr) << "the selector is drawn in a window of its own";
        // Compares addresses: the host draws the very selector that Of returns for the root
        // container, not an equal copy.
        EXPECT_EQ(host->GetDrawingOwner(), &ks::panel::PatchSelector::Of(*d.design.root));
        // The size is the selector's own; the 10 by 10 rectangle given to the automator above has
        // no part in it.
        EXPECT_EQ(host->GetDrawingOwner()->GetPreferredSize(), CSize(128, 50));
    }
}
