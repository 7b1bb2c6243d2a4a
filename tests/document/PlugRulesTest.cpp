// Plugs: connection rules, flag queries, decorators, spares, DSP pin indices, container IO twins.
#include "DocumentTestKit.h"
#include "document/CContainer.h"
#include "document/CLine2.h"
#include "document/CPlug4.h"
#include "document/DocIterators.h"
#include "document/PlugDecorators.h"
#include "engine/UPlug.h"
#include "support/DesignBuilder.h"

#include <gtest/gtest.h>

using ks::test::makeInfo;
using ks::test::pinRecord;

namespace
{
// One module type with a pin of every kind the tests need.
struct Kit
{
    // The trailing numbers are the pin ids, which follow from the position in this list. The tests
    // name pins by these ids, as in GetPlugById(7) for Enum Out, so a new pin belongs at the end;
    // one put in the middle shifts the ids after it.
    std::unique_ptr<Module_Info> info = makeInfo(
        "Kit", 0x100,
        {
            pinRecord(u"Audio In", DR_IN, DT_FSAMPLE),                                            // 0
            pinRecord(u"Float In", DR_IN, DT_FLOAT, 0, u"0"),                                     // 1
            pinRecord(u"Float Out", DR_OUT, DT_FLOAT),                                            // 2
            pinRecord(u"Audio Out", DR_OUT, DT_FSAMPLE),                                          // 3
            pinRecord(u"Midi In", DR_IN, DT_MIDI),                                                // 4
            pinRecord(u"Gui In", DR_IN, DT_FLOAT, PinFlags::GuiPin),                              // 5
            pinRecord(u"Enum In", DR_IN, DT_ENUM, 0, u"0", u"a=0,b=1"),                           // 6
            pinRecord(u"Enum Out", DR_OUT, DT_ENUM),                                              // 7
            pinRecord(u"Private", DR_IN, DT_FLOAT, PinFlags::Private),                            // 8
            pinRecord(u"Minimised", DR_IN, DT_FLOAT, PinFlags::Minimised),                        // 9
            pinRecord(u"Own", DR_OUT, DT_FLOAT, PinFlags::OwnValue, u"1"),                        // 10
            pinRecord(u"Spare", DR_IN, DT_FLOAT, PinFlags::AutoDuplicate | PinFlags::AutoRename), // 11
            pinRecord(u"Enum In3", DR_IN, DT_ENUM, 0, u"0", u"a=0,b=1,c=2"),                      // 12
        });
};
} // namespace

// Each row is a pair of plugs with the verdict and the exact text CanConnect has to give. The
// lines made before the table set the state that several rows depend on, so the table does not
// stand on its own.
TEST(PlugRules, CanConnectAnswersWithTheSystemsMessages)
{
    // The modules are built from a raw pointer to the kit's description. Declared first, the kit
    // is destroyed last and the description outlives them.
    Kit kit;
    CUG a(kit.info.get());
    CUG b(kit.info.get());
    auto p = [](CUG& m, int id) { return m.GetPlugById(id); };
    new CLine2(p(b, 2), p(b, 1)); // b's Float In is taken; b's Enum Out drives an enum list
    new CLine2(p(b, 7), p(b, 6));
    struct Row
    {
        const char* name;
        IPlug* a;
        IPlug* b;
        bool allowed;
        const char16_t* message;
    };
    // The order of the two plugs picks the wording: with the taken float input second the text
    // speaks of one input, with it first of one output. Enum Out has no list in its pin record,
    // yet it is held to one here, because it already drives b's Enum In with "a=0,b=1": a's pin 6
    // has the same two entries and is allowed, pin 12 has a third and is refused.
    const Row rows[] = {
        {"itself", p(a, 1), p(a, 1), false, u""},
        {"two outputs", p(a, 2), p(b, 3), false,
         u"Can't connect. An output must go to an input (plugs on the left = Inputs, right = Outputs"},
        {"audio to float", p(a, 3), p(b, 1), false,
         u"Can't connect different plug types (eg you can't connect a voltage p_to a filename)"},
        {"DSP to GUI", p(a, 2), p(b, 5), false, u"Can't connect different plug types (GUI->DSP)"},
        {"a taken float input", p(a, 2), p(b, 1), false, u"This type of plug accepts only one input"},
        {"a taken float input first", p(b, 1), p(a, 2), false, u"This type of plug accepts only one output"},
        {"an enum list of another length", p(b, 7), p(a, 12), false,
         u"These plug's lists are not compatible"},
        {"an enum list of the same values", p(b, 7), p(a, 6), true, u""},
        {"already joined", p(b, 3), p(b, 0), true, u""},
        {"float output to free input", p(a, 2), p(a, 1), true, u""},
    };
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.name);
        // The text starts out filled, so a row that expects an empty message also proves that
        // CanConnect clears what the caller passed in, both when it allows the pair and when it
        // refuses a plug joined to itself.
        CString message(u"stale");
        EXPECT_EQ(CanConnect(row.a, row.b, message), row.allowed);
        EXPECT_EQ(message, CString(row.message));
    }
    // The same pair was allowed in the table, where no line ran between the two plugs yet. An
    // audio input takes several lines, so the refusal below comes from the repeated pair and not
    // from the input being taken.
    new CLine2(p(b, 3), p(b, 0));
    CString message;
    EXPECT_FALSE(CanConnect(p(b, 3), p(b, 0), message));
    EXPECT_EQ(message, u"These two plugs are already connected");
}

// The first half reads plugs without any line; the second adds lines and checks only the answers
// that a line can change or must leave alone.
TEST(PlugRules, QueriesFollowTheFlagsAndTheWires)
{
    Kit kit;
    CUG a(kit.info.get());
    CUG b(kit.info.get());
    auto p = [](CUG& m, int id) { return m.GetPlugById(id); };
    struct Row
    {
        const char* name;
        int id;
        bool acceptsAnother, shown, editable, spare;
    };
    // Private and minimised inputs are hidden while unconnected but still editable. An output is
    // editable only with OwnValue, as pins 2 and 10 show, and neither the MIDI input nor the spare
    // offers a value to edit.
    const Row unconnected[] = {
        {"audio input", 0, true, true, true, false},       {"float input", 1, true, true, true, false},
        {"float output", 2, true, true, false, false},     {"midi input", 4, true, true, false, false},
        {"private input", 8, true, false, true, false},    {"minimised input", 9, true, false, true, false},
        {"own-value output", 10, true, true, true, false}, {"spare", 11, true, true, false, true},
    };
    for (const Row& row : unconnected)
    {
        SCOPED_TRACE(row.name);
        IPlug* plug = p(a, row.id);
        EXPECT_EQ(plug->AcceptsAnotherLine(), row.acceptsAnother);
        EXPECT_EQ(plug->IsShownOnModule(), row.shown);
        EXPECT_EQ(plug->HasEditableValue(), row.editable);
        EXPECT_EQ(plug->IsSpare(), row.spare);
    }
    // Float Out feeds two inputs here, which shows that an output still accepts more lines. The
    // line into pin 8 makes a private plug visible, against its row in the table.
    new CLine2(p(b, 2), p(a, 1));
    new CLine2(p(b, 3), p(a, 0));
    new CLine2(p(b, 2), p(a, 8));
    EXPECT_FALSE(p(a, 1)->AcceptsAnotherLine());
    EXPECT_TRUE(p(a, 0)->AcceptsAnotherLine());
    EXPECT_TRUE(p(b, 2)->AcceptsAnotherLine());
    EXPECT_TRUE(p(a, 8)->IsShownOnModule());
    EXPECT_EQ(p(a, 0)->GetUnits(), u"Volts");
    EXPECT_TRUE(p(a, 1)->GetUnits().IsEmpty());
    // A suppressed plug hides and is not editable.
    p(a, 9)->SetSuppressed(1);
    // The table found this minimised plug editable, so the change of answer is due to the
    // suppression alone.
    EXPECT_FALSE(p(a, 9)->HasEditableValue());
}

// The chain runs from the head through GetWrapped down to the pin's own description. A lower
// priority number lies nearer the head, so the full order built here is name 20, SDK2 30, value
// 40, id 50, then the description.
TEST(PlugRules, DecoratorsStayInPriorityOrderAndTheDefaultOneRemovesItself)
{
    Kit kit;
    CUG m(kit.info.get());
    auto* plug = static_cast<CPlug4*>(m.GetPlugById(1));
    // With nothing attached, the head is the pin's description itself. Keeping the pointer lets
    // the next check prove by identity that setting the default value added no decorator.
    IPlugDescriptionDecorator* description = plug->GetChainHead();

    plug->SetValue(u"0"); // the pin's default: nothing attached
    EXPECT_EQ(plug->GetChainHead(), description);
    plug->SetValue(u"3");
    // This pointer is good only until the value returns to its default further down, where the
    // decorator deletes itself. The later loop therefore looks for the type and does not compare
    // with this pointer.
    auto* byValue = dynamic_cast<Plug_decorator_default*>(plug->GetChainHead());
    ASSERT_NE(byValue, nullptr);
    EXPECT_EQ(plug->GetValueText(), u"3");

    plug->SetName(u"Cutoff"); // 20 goes above 40
    ASSERT_NE(dynamic_cast<Plug_decorator_namable*>(plug->GetChainHead()), nullptr);
    // Comparing the wrapped pointer, and not just its type, shows that the name decorator was put
    // around the existing value decorator, which was neither replaced nor copied.
    EXPECT_EQ(plug->GetChainHead()->GetWrapped(), byValue);
    plug->SetId(7); // 50 goes below 40
    EXPECT_NE(dynamic_cast<Plug_decorator_autoduplicate*>(byValue->GetWrapped()), nullptr);
    EXPECT_EQ(plug->GetId(), 7);
    // AddDecorator places by priority and not simply at the head: the name decorator stays
    // outermost and the new one is found directly beneath it.
    plug->AddDecorator(new Plug_decorator_sdk2(nullptr)); // 30 goes between 20 and 40
    EXPECT_NE(dynamic_cast<Plug_decorator_sdk2*>(plug->GetChainHead()->GetWrapped()), nullptr);

    int32_t previous = 0;
    // The walk ends with the description, so its priority has to be no smaller than that of the
    // decorators above it. Equal neighbours would pass; only a step down fails.
    for (IPlugDescriptionDecorator* d = plug->GetChainHead(); d; d = d->GetWrapped())
    {
        EXPECT_GE(d->GetPriority(), previous);
        previous = d->GetPriority();
    }

    plug->SetValue(u"0"); // back at the default: the decorator removes and deletes itself
    for (IPlugDescriptionDecorator* d = plug->GetChainHead(); d; d = d->GetWrapped())
        EXPECT_EQ(dynamic_cast<Plug_decorator_default*>(d), nullptr);
    // With the value decorator gone, the text comes from the pin's default again.
    EXPECT_EQ(plug->GetValueText(), u"0");

    // Name and value differ here: going back to the default value removes its decorator, while
    // going back to the pin's own name keeps the one for names.
    plug->SetName(u"Float In"); // the name decorator stays with the pin's own name
    EXPECT_NE(dynamic_cast<Plug_decorator_namable*>(plug->GetChainHead()), nullptr);
    EXPECT_EQ(plug->GetName(), u"Float In");

    // SetValue on an unconnected DSP output without its own value changes nothing.
    IPlug* out = m.GetPlugById(2);
    // Pin 2 has neither OwnValue nor a default text, so an empty result means that the "9" was
    // dropped.
    out->SetValue(u"9");
    EXPECT_TRUE(out->GetValueText().IsEmpty());
}

// The plug that was the spare becomes the connected one, and a new spare takes its place. That is
// why the pointer taken before the line still names the connected plug afterwards.
TEST(PlugRules, SpareDuplicatesWithAutoRenameAndGoesWithItsWire)
{
    Kit kit;
    CUG a(kit.info.get());
    CUG b(kit.info.get());
    // The count includes the waiting spare: 13 plugs before the line, 14 while it exists and 13
    // again after it is deleted.
    const int before = a.GetPlugCount();
    IPlug* spare = a.GetPlugById(11);
    ASSERT_TRUE(spare->IsSpare());
    // Building the line is enough to set off the renaming and the duplication; no further call is
    // made on the module.
    auto* line = new CLine2(b.GetPlugById(2), spare);
    EXPECT_EQ(a.GetPlugCount(), before + 1);
    EXPECT_EQ(spare->GetName(), u"Float Out");
    EXPECT_FALSE(spare->IsSpare());
    int spares = 0;
    for (IPlug* p : a.GetPlugs())
        if (p->IsSpare())
        {
            ++spares;
            // The fresh spare bears the pin's name and not the one its predecessor took from the
            // source.
            EXPECT_EQ(p->GetName(), u"Spare");
        }
    EXPECT_EQ(spares, 1);
    // The automatic list names the connected auto-duplicating plugs.
    EXPECT_EQ(a.GetPlugListText(spare, u"x"), u"x");

    // Deleting the line takes the connected plug with it, so the pointer held in spare must not be
    // used beyond this point.
    delete line; // the renamed plug goes; one spare is left
    EXPECT_EQ(a.GetPlugCount(), before);
    // While the line existed, two plugs of a were called Float Out: pin 2 and the renamed one. The
    // total alone would not tell which plug went; one remaining match does.
    int named = 0;
    for (IPlug* p : a.GetPlugs())
        named += p->GetName() == u"Float Out" ? 1 : 0;
    EXPECT_EQ(named, 1); // only the module's own pin of that name
    EXPECT_NE(a.GetPlugByName(u"Spare"), nullptr);
}

// The output starts with its own default "1". The first line replaces that with "4" from b, and
// the second leaves it alone although c holds "6".
TEST(PlugRules, AnOwnValueOutputTakesTheValueOfItsFirstDestination)
{
    Kit kit;
    CUG a(kit.info.get());
    CUG b(kit.info.get());
    CUG c(kit.info.get());
    // Both inputs get their values before any line is made, since the output takes over what its
    // destination holds at the moment of joining.
    b.GetPlugById(1)->SetValue(u"4");
    c.GetPlugById(1)->SetValue(u"6");
    IPlug* own = a.GetPlugById(10);
    new CLine2(own, b.GetPlugById(1));
    EXPECT_EQ(own->GetValueText(), u"4");
    new CLine2(own, c.GetPlugById(1));
    EXPECT_EQ(own->GetValueText(), u"4");
}

// Three numberings meet here: the pin id, the position in the module's plug list and the DSP
// index, which counts only some of the plugs. The list order is Gui 1, Dual 2, In 0, Spare 3, Out
// 4, given as ids.
TEST(PlugRules, DspPinIndicesSkipSparesAndGuiPlugs)
{
    auto info =
        makeInfo("Dsp", 0,
                 {
                     pinRecord(u"In", DR_IN, DT_FSAMPLE),                                          // 0
                     pinRecord(u"Gui", DR_IN, DT_FLOAT, PinFlags::GuiPin),                         // 1
                     pinRecord(u"Dual", DR_IN, DT_FLOAT, PinFlags::GuiPin | PinFlags::DualGuiDsp), // 2
                     pinRecord(u"Spare", DR_IN, DT_FSAMPLE, PinFlags::AutoDuplicate),              // 3
                     pinRecord(u"Out", DR_OUT, DT_FSAMPLE),                                        // 4
                 });
    CUG m(info.get());
    // Not built in: GUI plugs come first (Gui, Dual), then In, Spare, Out.
    ASSERT_EQ(m.GetPlug(0)->GetName(), u"Gui");
    // Walking that list, Gui is passed over, Dual counts as 0 because it also serves the DSP side,
    // In is 1, Spare is passed over and Out is 2. A plug without an index answers -1.
    EXPECT_EQ(m.GetDspPlugIndex(m.GetPlugById(1)), -1);
    EXPECT_EQ(m.GetDspPlugIndex(m.GetPlugById(2)), 0);
    EXPECT_EQ(m.GetDspPlugIndex(m.GetPlugById(0)), 1);
    EXPECT_EQ(m.GetDspPlugIndex(m.GetPlugById(3)), -1);
    EXPECT_EQ(m.GetDspPlugIndex(m.GetPlugById(4)), 2);
    // The plain position counts every plug, so Out is 4 here against 2 as a DSP index.
    EXPECT_EQ(m.IndexOfPlug(m.GetPlugById(4)), 4);
    // In and Spare are both audio inputs, but the spare is left out of the count.
    EXPECT_EQ(m.CountAudioPlugs(DR_IN), 1);
    CUG other(info.get());
    EXPECT_EQ(m.GetDspPlugIndex(other.GetPlug(0)), -1);
    // Five plugs give the positions 0 to 4, so 5 is the first one out of range.
    EXPECT_THROW(m.GetPlug(5), std::invalid_argument);
}

namespace
{
// A container with its IO module and one inner module.
struct Boundary
{
    // The members below are initialised in the order of declaration: the descriptions and the kit
    // have to come before the modules that take pointers to them. The same order makes them
    // outlive outer when the object is destroyed.
    std::unique_ptr<Module_Info> containerInfo =
        makeInfo("Box", 0x101,
                 {pinRecord(u"Spare", DR_IN, DT_FSAMPLE,
                            PinFlags::ContainerIo | PinFlags::AutoDuplicate | PinFlags::AutoRename)});
    std::unique_ptr<Module_Info> ioInfo =
        makeInfo("Io", ModuleFlags::IoModule,
                 {pinRecord(u"Spare", DR_IN, DT_FSAMPLE,
                            PinFlags::ContainerIo | PinFlags::AutoDuplicate | PinFlags::AutoRename)});
    Kit kit;
    CContainer outer;
    CContainer* box = new CContainer(containerInfo.get());
    CUG* io = new CUG(ioInfo.get());
    CUG* inner = new CUG(kit.info.get());
    CUG* outside = new CUG(kit.info.get());
    // The IO module and the inner module share the box as parent, and the box stands beside
    // outside in outer. This nesting lets a plug on io get its twin on the box, where outside can
    // be wired to it.
    Boundary()
    {
        outer.AddChild(box);
        outer.AddChild(outside);
        box->AddChild(io);
        box->AddChild(inner);
    }
};
} // namespace

// One line inside the box turns the IO module's spare into a connected plug and creates its twin
// on the box. The rest of the test compares the two halves and then wires the outer one.
TEST(ContainerIoPlugs, TwinsPairWithNamesAndValuesMirrored)
{
    Boundary w;
    w.inner->GetPlugById(1)->SetValue(u"2.5");
    // The spare has to be fetched before the line is made. Afterwards the same call returns the
    // fresh spare, not this plug.
    CPlugIO4* innerSide = w.io->FindLastSpareIoPlug();
    ASSERT_NE(innerSide, nullptr);
    w.box->AddLine(innerSide, w.inner->GetPlugById(1));

    CPlugIO4* outerSide = innerSide->GetTwin();
    ASSERT_NE(outerSide, nullptr);
    EXPECT_EQ(outerSide->GetTwin(), innerSide);
    EXPECT_EQ(outerSide->GetOwner(), w.box);
    // The pin record says audio input on both sides, but the line decides: the inner side feeds an
    // input, so it becomes an output, its twin faces the other way, and both take the float type.
    EXPECT_EQ(innerSide->GetDirection(), DR_OUT);
    EXPECT_EQ(innerSide->GetDatatype(), DT_FLOAT);
    EXPECT_EQ(outerSide->GetDirection(), DR_IN);
    EXPECT_EQ(outerSide->GetDatatype(), DT_FLOAT);
    EXPECT_EQ(innerSide->GetName(), u"Float In");
    EXPECT_EQ(outerSide->GetName(), u"Float In");
    EXPECT_EQ(outerSide->GetValueText(), u"2.5");
    // One fresh spare on each side.
    EXPECT_TRUE(w.io->FindLastSpareIoPlug() && w.io->FindLastSpareIoPlug() != innerSide);
    EXPECT_TRUE(w.box->FindLastSpareIoPlug() && w.box->FindLastSpareIoPlug() != outerSide);
    // Two plugs on each module are one half of the pair and one fresh spare.
    EXPECT_EQ(w.box->GetPlugCount(), 2);
    EXPECT_EQ(w.io->GetPlugCount(), 2);

    // Renaming either side renames the other.
    outerSide->SetName(u"Cutoff");
    EXPECT_EQ(innerSide->GetName(), u"Cutoff");

    // A wire from outside reaches the inner input through the pair.
    w.outer.AddLine(w.outside->GetPlugById(2), outerSide);
    // The walk crosses the outer line, the pair and the inner line. It reports only the input at
    // the far end, not the IO plugs passed on the way.
    it_plug_destinations walk(w.outside->GetPlugById(2));
    walk.First();
    ASSERT_FALSE(walk.IsDone());
    EXPECT_EQ(walk.CurrentItem(), w.inner->GetPlugById(1));
    walk.Next();
    EXPECT_TRUE(walk.IsDone());
    EXPECT_FALSE(outerSide->IsGuiPin());
}

TEST(ContainerIoPlugs, AnAudioOutputMakesTheInnerSideAnInput)
{
    Boundary w;
    CPlugIO4* innerSide = w.io->FindLastSpareIoPlug();
    w.box->AddLine(w.inner->GetPlugById(3), innerSide);
    ASSERT_NE(innerSide->GetTwin(), nullptr);
    EXPECT_EQ(innerSide->GetDirection(), DR_IN);
    EXPECT_EQ(innerSide->GetTwin()->GetDirection(), DR_OUT);
    EXPECT_EQ(innerSide->GetTwin()->GetDatatype(), DT_FSAMPLE);
    // The outer side is routed while the inner module takes part in the graph.
    EXPECT_FALSE(innerSide->GetTwin()->IsUnroutedIoPlug());
    // Both lines and plugs stay as they are; excluding the inner module is enough to make the
    // outer side count as unrouted.
    w.inner->ToggleExcluded();
    EXPECT_TRUE(innerSide->GetTwin()->IsUnroutedIoPlug());
    // A free IO plug connects to any type and direction.
    CString message;
    // The same spare is offered first as the source of a float input and then as the destination
    // of a float output.
    EXPECT_TRUE(CanConnect(w.io->FindLastSpareIoPlug(), w.inner->GetPlugById(1), message));
    EXPECT_TRUE(CanConnect(w.inner->GetPlugById(2), w.io->FindLastSpareIoPlug(), message));
}

TEST(ContainerIoPlugs, AnUnconnectedIoPlugHasTheDefaultRange)
{
    Boundary w;
    // This differs from a default-built PinRange, which holds 100, 0, 10, 0.
    PinRange r = w.io->FindLastSpareIoPlug()->GetRange();
    EXPECT_EQ(r.values[0], 10);
    EXPECT_EQ(r.values[1], 0);
    EXPECT_EQ(r.values[2], 10);
    EXPECT_EQ(r.values[3], 0);
}

TEST(ContainerIoPlugs, TheLastSpareIoPlugPassesOverOtherSpares)
{
    // A design may store a plain spare after the IO spare: the IO one is still found.
    using ks::test::DesignBuilder;
    DesignBuilder b;
    auto* ioPin =
        b.pin(ks::test::PinSpec{0, 5, u"Io", {}, {}, PinFlags::ContainerIo | PinFlags::AutoDuplicate, 0});
    auto* plainPin = b.pin(ks::test::PinSpec{0, 5, u"Plain", {}, {}, PinFlags::AutoDuplicate, 1});
    auto* m = b.module(nullptr, u"M", {b.ioPlug(ioPin, 0, 5), b.plug(plainPin)});
    auto design = ks::test::loadDesign(b.write({m}), 112700);
    CUG* module = design.root<CUG>(0);
    // These two checks secure the premise: the last plug is a spare but no IO plug, so a search
    // that looked only at the end would miss the right one.
    ASSERT_TRUE(module->GetPlugs().back()->IsSpare());
    ASSERT_EQ(dynamic_cast<CPlugIO4*>(module->GetPlugs().back()), nullptr);
    CPlugIO4* found = module->FindLastSpareIoPlug();
    ASSERT_NE(found, nullptr);
    EXPECT_EQ(found->GetName(), u"Io");
    // The kit does have a spare, pin 11, but without ContainerIo, so the search gives null.
    Kit kit;
    CUG plain(kit.info.get());
    EXPECT_EQ(plain.FindLastSpareIoPlug(), nullptr);
}

TEST(ContainerIoPlugs, PropagationThroughTwinsThatLoopEnds)
{
    // X (output) is wired to its own twin Y (input): upstream from Y leads to X, whose twin is Y again.
    using ks::test::DesignBuilder;
    DesignBuilder b;
    auto* pin =
        b.pin(ks::test::PinSpec{0, 0, u"Spare", {}, {}, PinFlags::ContainerIo | PinFlags::AutoDuplicate});
    auto* x = b.ioPlug(pin, 1, 0);
    auto* y = b.ioPlug(pin, 0, 0);
    b.pairTwins(x, y);
    b.line(x, y);
    auto* m = b.module(nullptr, u"M", {x});
    auto* n = b.module(nullptr, u"N", {y});
    auto design = ks::test::loadDesign(b.write({m, n}), 112700, 2);
    IPlug* yPlug = design.root<CUG>(1)->GetPlug(0);
    // Returning at all is the main result here: a walk that followed twin and line without end
    // would never reach the checks below.
    yPlug->PropagateUpstream(yPlug, 27);
    yPlug->PropagateDownstream(yPlug, 27);
    EXPECT_TRUE(yPlug->GetEnumListText().IsEmpty());
    EXPECT_EQ(yPlug->FindInDirection(1), nullptr);
    // From X the line leads to Y, and Y's twin is X again. No real input lies on that loop, so the
    // walk is done at once.
    it_plug_destinations walk(design.root<CUG>(0)->GetPlug(0));
    walk.First();
    EXPECT_TRUE(walk.IsDone());
}

TEST(PlugRules, BuiltInModulesOrderTheirPlugsByIdAlone)
{
    // Both descriptions are made from this one list, so the BuiltIn flag alone accounts for the
    // different order. Without it the GUI plug, id 1, moves to the front.
    const std::vector<PinDescriptorRecord> pins = {pinRecord(u"In", DR_IN, DT_FSAMPLE),
                                                   pinRecord(u"Gui", DR_IN, DT_FLOAT, PinFlags::GuiPin),
                                                   pinRecord(u"Out", DR_OUT, DT_FSAMPLE)};
    auto plain = makeInfo("Plain", 0, pins);
    auto builtIn = makeInfo("BuiltIn", ModuleFlags::BuiltIn, pins);
    CUG a(plain.get());
    CUG b(builtIn.get());
    std::vector<int32_t> ids, builtInIds;
    for (IPlug* p : a.GetPlugs())
        ids.push_back(p->GetId());
    for (IPlug* p : b.GetPlugs())
        builtInIds.push_back(p->GetId());
    EXPECT_EQ(ids, (std::vector<int32_t>{1, 0, 2}));
    EXPECT_EQ(builtInIds, (std::vector<int32_t>{0, 1, 2}));
}
