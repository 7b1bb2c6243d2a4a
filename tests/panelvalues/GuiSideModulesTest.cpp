// The GUI-side value modules in designs made by the builder and loaded by the document loader: each
// module driven through the values behind its pins, by "GuiSide Probe" modules standing in for the
// widgets and modules at the other end of the wires.
#include "GuiSideKit.h"

#include "document/ApplicationServices.h"
#include "document/CControl.h"
#include "document/CLine2.h"
#include "patch/CPatchManager.h"
#include "patchmem/PatchMemFixture.h"
#include "platform/sys/CommandLauncher.h"
#include "platform/sys/ShellExecute.h"
#include "support/StubPrograms.h"
#include "tests/document/DocumentTestKit.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <limits>

using namespace gsk;

// The level enters through an output of one probe and the position is read through an input of
// another, so the module is tested only by way of its wires. The table covers the rising part,
// both ends where the position is held at 0 and 1, and NaN, which must give a plain 0 and not pass
// through to the meter.
TEST(GuiSideModules, AnimationScaleDbTurnsALevelIntoAPosition)
{
    GuiSideDesign d;
    Placed m = d.add("UiAnimationScaleDb", "ui_animation_scaler_db", u"Scale");
    Placed level = d.probe(u"Level");
    Placed meter = d.probe(u"Meter");
    d.wire(level.plug(u"Float Out"), m.plug(u"Db"));
    d.wire(m.plug(u"Animation Position"), meter.plug(u"Float In"));
    d.load();
    // `d.plug` searches the loaded root by title, so these pointers can be taken only after
    // `load()`. The `Placed` nodes used above belong to the builder's description of the design
    // and have no live values.
    auto* db = valueOf<float>(d.plug(u"Level", u"Float Out"));
    auto* shown = controlOf<float>(d.plug(u"Meter", u"Float In"));
    // The expected positions do not lie on one straight line. From -3 to 0 dB the position climbs
    // 0.3, which is 0.1 per dB, and 0 to 3 dB keeps that slope up to 1.0. From -8.75 to -3 dB it
    // climbs 0.2875 over 5.75 dB, only 0.05 per dB. A change to the curve has to keep both slopes.
    const struct
    {
        float db;
        float position;
    } rows[] = {
        {-3.0f, 0.4f}, {-8.75f, 0.1125f}, {-20.0f, 0.0f}, {0.0f, 0.7f},
        {3.0f, 1.0f},  {10.0f, 1.0f},     {-40.0f, 0.0f}, {std::numeric_limits<float>::quiet_NaN(), 0.0f}};
    for (const auto& row : rows)
    {
        SCOPED_TRACE(row.db);
        db->SetFrom(0.5f, nullptr); // away from every row, so each row is a change
        db->SetFrom(row.db, nullptr);
        EXPECT_FLOAT_EQ(shown->GetValue(), row.position);
    }
    // No way back: the position written from outside changes nothing else.
    shown->SetValue(0.9f);
    // This relies on the NaN row being the last of the table: the level still holds what the loop
    // left there. A row added after it would make this check fail although the module is right.
    // `isnan` is needed because NaN never compares equal to itself.
    EXPECT_TRUE(std::isnan(db->Get()));
}

// The numbers fix the direction of the arithmetic: Value Out is Value In divided by Multiply by,
// with Add left at its default of 0. Forward, 0.5 / 0.1 gives 5; backward, 2 * 0.1 gives 0.2.
TEST(GuiSideModules, FloatScalerBothWaysAndMultiplyByZero)
{
    GuiSideDesign d;
    Placed m = d.add("UiFloatScaler", "ui_float_scaler", u"Scaler", {{u"Multiply by", u"0.1"}});
    Placed in = d.probe(u"In");
    Placed out = d.probe(u"Out");
    d.wire(in.plug(u"Float Out"), m.plug(u"Value In"));
    d.wire(m.plug(u"Value Out"), out.plug(u"Float In"));
    d.load();
    auto* valueIn = valueOf<float>(d.plug(u"In", u"Float Out"));
    auto* widget = controlOf<float>(d.plug(u"Out", u"Float In"));

    valueIn->SetFrom(0.5f, nullptr);
    EXPECT_FLOAT_EQ(widget->GetValue(), 5.0f);
    // Value In is an input of the scaler, so the way back ends at the "In" probe's output: the
    // widget's 2.0 travels up through Value Out, is multiplied, and lands in the value at the far
    // end of the wire.
    widget->SetValue(2.0f);
    EXPECT_FLOAT_EQ(valueIn->Get(), 0.2f) << "a widget on Value Out writes Value In back";

    // Dividing by 0 has no usable result, so neither this change nor the next one may reach the
    // widget. It keeps the 2.0 written above; 0.7 was chosen so that Value In really changes.
    valueOf<float>(d.plug(u"Scaler", u"Multiply by"))->SetFrom(0.0f, nullptr);
    valueIn->SetFrom(0.7f, nullptr);
    EXPECT_FLOAT_EQ(widget->GetValue(), 2.0f) << "ignored while Multiply by is 0";

    // A new module multiplies by 0.1.
    std::unique_ptr<CDocOb> made(ModuleRegistry::Instance().CreateDocumentObject(u"UiFloatScaler"));
    // `made` keeps ownership and `fresh` only borrows the object. The cast is checked with ASSERT
    // because the lines below dereference the pointer.
    auto* fresh = dynamic_cast<CUG*>(made.get());
    ASSERT_NE(fresh, nullptr);
    fresh->OnCreate(false);
    // The value texts are compared as written, so the number of decimals counts: "0.1" in place of
    // "0.10" would fail even though the number is the same.
    EXPECT_EQ(fresh->GetPlugByName(u"Multiply by")->GetCurrentValueText(), u"0.10");
    EXPECT_EQ(fresh->GetPlugByName(u"Add")->GetCurrentValueText(), u"0.0");
}

// Both stepper modules run through the same table. They differ in the direction of their button
// pins, which decides how the test presses them, while the list value they step sits in the "List"
// probe and is written back through the wire on Value.
TEST(GuiSideModules, ListSteppersWalkTheListOnRelease)
{
    // The probe's list has the values 1, 5 and 9.
    struct Step
    {
        bool increment;
        int16_t expected;
    };
    // The steps of a row run one after another on the same value, so each starts where the one
    // before ended. In "up past the end wraps", 5 goes to 9 and then to 1; without wrapping, the
    // second step leaves 9 in place.
    const struct
    {
        const char* name;
        int16_t start;
        bool wrap;
        std::vector<Step> steps;
    } rows[] = {
        {"up to the end and stay", 5, false, {{true, 9}, {true, 9}}},
        {"up past the end wraps", 5, true, {{true, 9}, {true, 1}}},
        {"down at the start stays", 1, false, {{false, 1}}},
        {"down at the start wraps", 1, true, {{false, 9}}},
        {"7 is not in the list: up gives the first", 7, false, {{true, 1}}},
        {"7 is not in the list: down gives the last", 7, false, {{false, 9}}},
    };
    for (const char* id : {"Increment", "Increment2"})
        for (const auto& row : rows)
        {
            SCOPED_TRACE(std::string(id) + ": " + row.name);
            // Increment2 has its buttons as outputs, so a widget's control writes them from the
            // far end. Increment has them as inputs, so the probe's own output value drives them.
            // The wiring and the press below both branch on this.
            const bool own = std::string(id) == "Increment2";
            // A fresh design for each row keeps the value and the button states of one case from
            // reaching the next.
            GuiSideDesign d;
            Placed m = d.add(id, own ? "ui_incrementor2" : "ui_incrementor", u"Stepper",
                             {{u"Wrap", row.wrap ? u"1" : u"0"}});
            Placed list = d.probe(u"List", {{u"List Out", IntToText(row.start)}});
            Placed up = d.probe(u"Up");
            Placed down = d.probe(u"Down");
            d.wire(list.plug(u"List Out"), m.plug(u"Value"));
            if (own)
            {
                d.wire(m.plug(u"Increment"), up.plug(u"Bool In"));
                d.wire(m.plug(u"Decrement"), down.plug(u"Bool In"));
            }
            else
            {
                d.wire(up.plug(u"Bool Out"), m.plug(u"Increment"));
                d.wire(down.plug(u"Bool Out"), m.plug(u"Decrement"));
            }
            d.load();
            auto* value = listValueOf(d.plug(u"List", u"List Out"));
            // The buttons are not pressed when the design loads. Were that state taken for a
            // release, the value would already have moved here, and the steps below would start
            // from the wrong entry.
            ASSERT_EQ(value->Get(), row.start) << "loading steps nothing";
            for (const Step& step : row.steps)
            {
                const CString button = step.increment ? u"Up" : u"Down";
                // The value is read again before every press, so that the check in the middle
                // compares with the result of the previous step and not with the row's start.
                const int16_t before = value->Get();
                if (own)
                {
                    auto* widget = controlOf<bool>(d.plug(button, u"Bool In"));
                    widget->SetValue(true);
                    EXPECT_EQ(value->Get(), before) << "a press does nothing";
                    widget->SetValue(false);
                }
                else
                {
                    auto* pressed = valueOf<bool>(d.plug(button, u"Bool Out"));
                    pressed->SetFrom(true, nullptr);
                    EXPECT_EQ(value->Get(), before) << "a press does nothing";
                    pressed->SetFrom(false, nullptr);
                }
                EXPECT_EQ(value->Get(), step.expected);
            }
        }
}

TEST(GuiSideModules, ListStepperWithAnEmptyListChangesNothing)
{
    // With no entries there is no neighbour to step to, so the value comes back unchanged in both
    // directions.
    EXPECT_EQ(ks::guiside::StepListValue(u"", 3, true, true), 3);
    EXPECT_EQ(ks::guiside::StepListValue(u"", 3, false, false), 3);
    // A value met twice: up from its last place, down from its first.
    EXPECT_EQ(ks::guiside::StepListValue(u"a=2,b=4,c=2,d=6", 2, true, false), 6);
    // The first 2 is entry b, whose neighbour below is 1; counting from the last 2, entry d, would
    // give 4. Likewise, the line above expects 6, the neighbour of the last 2, where the first one
    // would give 4.
    EXPECT_EQ(ks::guiside::StepListValue(u"a=1,b=2,c=4,d=2", 2, false, false), 1);
}

// The module's plugs are not fixed: Value stays at index 0 and one bool output per list entry
// follows it. The test changes the list while the design is live and watches which outputs are
// added, renamed, kept or removed.
TEST(GuiSideModules, BoolsToListGrowsShrinksAndKeepsOneBoolTrue)
{
    GuiSideDesign d;
    Placed m = d.add("Bools to List", "ui_bools_to_enum", u"Bools");
    Placed list = d.probe(u"List", {{u"List Out", u"5"}});
    Placed keep = d.probe(u"Keep");
    d.wire(list.plug(u"List Out"), m.plug(u"Value"));
    d.load();
    CUG* bools = d.module(u"Bools");
    ASSERT_EQ(bools->GetPlugCount(), 4) << "one output per entry";
    const char16_t* names[] = {u"a", u"b", u"c"};
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(bools->GetPlug(i + 1)->GetName(), CString(names[i]));
    // Plug 0 is Value, so entry i has its bool at plug i + 1.
    auto boolAt = [&](int i) { return valueOf<bool>(bools->GetPlug(i + 1))->Get(); };
    EXPECT_TRUE(!boolAt(0) && boolAt(1) && !boolAt(2)) << "Value 5 is the second entry";

    // A widget switches the third bool on: Value follows and only that bool stays true.
    IPlug* third = bools->GetPlug(3);
    // The bool outputs are found by position in the loaded module, so this wire is added to the
    // live container and not through the builder. The plug is then told of its new connection
    // before the widget uses it.
    d.design.root->AddLine(third, d.plug(u"Keep", u"Bool In"));
    third->NotifyConnectionsChanged();
    auto* value = listValueOf(d.plug(u"List", u"List Out"));
    controlOf<bool>(d.plug(u"Keep", u"Bool In"))->SetValue(true);
    // The third entry of the probe's list is c=9, so the third bool selects the value 9, not the
    // index 2.
    EXPECT_EQ(value->Get(), 9);
    EXPECT_TRUE(!boolAt(0) && !boolAt(1) && boolAt(2));
    controlOf<bool>(d.plug(u"Keep", u"Bool In"))->SetValue(false);
    EXPECT_EQ(value->Get(), 9) << "switching a bool off chooses nothing";

    // The list shrinks: the wired third output stays, named as before.
    value->GetMetaData().SetEnumList(CString(u"x=1,y=5"));
    // The new list has two entries, yet the count stays 4: Value, x, y and the third output, which
    // is held by its wire. Removing it would leave the "Keep" probe's line without a source.
    ASSERT_EQ(bools->GetPlugCount(), 4);
    EXPECT_EQ(bools->GetPlug(1)->GetName(), CString(u"x"));
    EXPECT_EQ(bools->GetPlug(3)->GetName(), CString(u"c"));
    // Unwired, it goes; an empty list changes nothing.
    delete third->GetLines().GetHead();
    // The list is set again after the wire is gone, which makes the module match its outputs to
    // the entries anew. The count falls from 4 to 2 because y leaves along with the old third
    // output; `third` must not be used from here on.
    value->GetMetaData().SetEnumList(CString(u"x=1"));
    EXPECT_EQ(bools->GetPlugCount(), 2);
    value->GetMetaData().SetEnumList(CString(u""));
    EXPECT_EQ(bools->GetPlugCount(), 2);
}

// Value holds the position of the Spare that is on, counted from 0 and not from the plug index.
// The test drives this from both ends: the widget writes Value and reads the probes, then the
// probes are switched and Value is read.
TEST(GuiSideModules, ListToBoolsSwitchesOneSpareAtATime)
{
    GuiSideDesign d;
    Placed m = d.add("List To Bools", "ui_enum_to_bools", u"Switches", {}, 4);
    Placed widget = d.probe(u"Widget");
    d.wire(m.plug(u"Value"), widget.plug(u"List In"));
    for (int i = 0; i < 4; ++i)
    {
        Placed spare = d.probe(CString(u"S") + IntToText(i));
        // The Spares share one name, and `plug(u"Spare")` would find only the first, so they are
        // addressed by index. Index 0 is Value, which puts Spare i at 1 + i.
        d.wire(spare.plug(u"Bool Out"), m.plugs[size_t(1 + i)]);
    }
    d.load();
    CUG* switches = d.module(u"Switches");
    ASSERT_EQ(switches->GetPlugCount(), 6) << "four wired Spares and the free one";
    auto spare = [&](int i) { return valueOf<bool>(d.plug(CString(u"S") + IntToText(i), u"Bool Out")); };
    // Collecting the positions that are on checks two things with one comparison: the chosen Spare
    // is on and the other wired ones are off.
    auto on = [&]
    {
        std::vector<int> which;
        for (int i = 0; i < 4; ++i)
            if (spare(i)->Get()) which.push_back(i);
        return which;
    };
    auto* value = listControlOf(d.plug(u"Widget", u"List In"));
    // Position 0 is chosen first so that the move to 2 has something to switch off.
    value->SetValue(0);
    value->SetValue(2);
    EXPECT_EQ(on(), std::vector<int>{2}) << "the third on, the one before off";
    // Position 4 is the free Spare, which exists but has no wire; -1 and 9 lie outside the plugs.
    // All three must leave the wired Spares as they were.
    for (int16_t ignored : {int16_t(4), int16_t(-1), int16_t(9)})
    {
        SCOPED_TRACE(ignored);
        value->SetValue(ignored);
        EXPECT_EQ(on(), std::vector<int>{2});
    }
    // A Spare switched on sets the value to its position.
    spare(2)->SetFrom(false, nullptr);
    spare(1)->SetFrom(true, nullptr);
    // The control last held 9 from the loop above, so reading 1 here shows that the Spare's change
    // has overwritten it.
    EXPECT_EQ(value->GetValue(), 1);
    spare(1)->SetFrom(false, nullptr);
    EXPECT_EQ(value->GetValue(), 1) << "a Spare switched off changes nothing";

    // A loaded design takes its value from the Spares.
    GuiSideDesign again;
    Placed n = again.add("List To Bools", "ui_enum_to_bools", u"Switches", {}, 2);
    Placed off = again.probe(u"Off");
    Placed high = again.probe(u"High", {{u"Bool Out", u"1"}});
    again.wire(off.plug(u"Bool Out"), n.plugs[1]);
    again.wire(high.plug(u"Bool Out"), n.plugs[2]);
    again.load();
    // Only the second Spare is on in the design, at position 1. Nothing is written after `load()`,
    // so the value must have been worked out while loading.
    EXPECT_EQ(listValueOf(again.plug(u"Switches", u"Value"))->Get(), 1);
}

// Changes are treated differently by direction: one from a Spare goes to In and to the listeners
// of In, while a write to In goes out to the wired Spares.
TEST(GuiSideModules, BoolSplitterFansInAndOut)
{
    GuiSideDesign d;
    Placed m = d.add("Bool Splitter", "ui_bool_splitter", u"Split", {}, 2);
    Placed one = d.probe(u"One");
    Placed two = d.probe(u"Two");
    Placed widget = d.probe(u"Widget");
    d.wire(one.plug(u"Bool Out"), m.plugs[1]);
    d.wire(two.plug(u"Bool Out"), m.plugs[2]);
    d.wire(m.plug(u"In"), widget.plug(u"Bool In"));
    d.load();
    auto* a = valueOf<bool>(d.plug(u"One", u"Bool Out"));
    auto* b = valueOf<bool>(d.plug(u"Two", u"Bool Out"));
    auto* in = controlOf<bool>(d.plug(u"Widget", u"Bool In"));

    a->SetFrom(true, nullptr);
    EXPECT_TRUE(in->GetValue()) << "a Spare's change reaches In and its listeners";
    EXPECT_FALSE(b->Get()) << "but not the other Spares";
    // Writing false first puts both probes at false, so that the write of true below has to change
    // each of them.
    in->SetValue(false);
    EXPECT_FALSE(a->Get());
    in->SetValue(true);
    EXPECT_TRUE(a->Get());
    EXPECT_TRUE(b->Get()) << "a widget writing In reaches every wired Spare";

    // A new module with one wired Spare takes its value.
    std::unique_ptr<CDocOb> made(ModuleRegistry::Instance().CreateDocumentObject(u"Bool Splitter"));
    auto* fresh = dynamic_cast<CUG*>(made.get());
    ASSERT_NE(fresh, nullptr);
    variable<bool, MetaData_none> outside(true);
    // The order matters here. The plug is created ahead of its module so that its control exists
    // and can be attached to `outside`; the module's own `OnCreate` then finds a Spare that
    // already carries true and takes that for In.
    fresh->GetPlug(1)->OnCreate(false);
    ASSERT_TRUE(fresh->GetPlug(1)->GetControlHolder()->Attach(&outside));
    fresh->OnCreate(false);
    EXPECT_EQ(fresh->GetPlugByName(u"In")->GetCurrentValueText(), u"1");
}

// Value is the number in the "Number" probe and Text is what the "Edit" probe shows. A change of
// the number or of Decimal Places rewrites the text, and an edit of the text is parsed back into
// the number.
TEST(GuiSideModules, TextToFloatFormatsAndParses)
{
    GuiSideDesign d;
    Placed m = d.add("Text To Float", "ui_text_to_float", u"Text", {{u"Decimal Places", u"2"}});
    Placed number = d.probe(u"Number");
    Placed edit = d.probe(u"Edit");
    d.wire(number.plug(u"Float Out"), m.plug(u"Value"));
    d.wire(m.plug(u"Text"), edit.plug(u"Text In"));
    d.load();
    auto* value = valueOf<float>(d.plug(u"Number", u"Float Out"));
    auto* text = textControlOf(d.plug(u"Edit", u"Text In"));
    value->SetFrom(3.14159f, nullptr);
    EXPECT_EQ(text->GetValue(), u"3.14");
    listValueOf(d.plug(u"Text", u"Decimal Places"))->SetFrom(0, nullptr);
    EXPECT_EQ(text->GetValue(), u"3") << "other decimals reformat the text";
    text->SetValue(u"2.5");
    // Decimal Places is still 0 at this point, so this also shows that it affects only the
    // formatting: the parsed number keeps its fraction.
    EXPECT_FLOAT_EQ(value->Get(), 2.5f);
    text->SetValue(u"no number");
    // Text that holds no number does not leave the old 2.5 in place; it writes 0.
    EXPECT_FLOAT_EQ(value->Get(), 0.0f);
    listValueOf(d.plug(u"Text", u"Decimal Places"))->SetFrom(-1, nullptr);
    value->SetFrom(0.05f, nullptr);
    // With -1 the module picks the number of decimals itself. The 0.05 written above gets four,
    // where the earlier setting of 0 would have shown no fraction.
    EXPECT_EQ(text->GetValue(), u"0.0500") << "<auto> chooses by magnitude";
}

TEST(GuiSideModules, SpringReturnsTheKnobOnRelease)
{
    GuiSideDesign d;
    Placed m = d.add("Spring", "ui_spring", u"Spring", {{u"Reset Value", u"0.5"}});
    Placed knob = d.probe(u"Knob", {{u"Float Out", u"0.8"}});
    Placed mouse = d.probe(u"Mouse");
    d.wire(knob.plug(u"Float Out"), m.plug(u"Normalised Value"));
    d.wire(mouse.plug(u"Bool Out"), m.plug(u"Mouse Down"));
    d.load();
    auto* knobValue = valueOf<float>(d.plug(u"Knob", u"Float Out"));
    auto* down = valueOf<bool>(d.plug(u"Mouse", u"Bool Out"));
    // The mouse is up when the design loads. If that were taken for a release, the knob would
    // already stand at the reset value of 0.5.
    EXPECT_FLOAT_EQ(knobValue->Get(), 0.8f) << "loading leaves the knob where the design put it";
    down->SetFrom(true, nullptr);
    // The knob is moved while the button is held, as in a drag, so that the release has a new
    // value to replace.
    knobValue->SetFrom(0.9f, nullptr);
    EXPECT_FLOAT_EQ(knobValue->Get(), 0.9f) << "pressing does nothing";
    down->SetFrom(false, nullptr);
    EXPECT_FLOAT_EQ(knobValue->Get(), 0.5f);
}

// The two converters are opposites, each wired to probes at both ends. List values have 16 bits
// and Choice has 32, so a choice loses its upper half on the way into a list value, whichever end
// it is written from.
TEST(GuiSideModules, Sdk2ConvertersCutChoicesTo16Bits)
{
    GuiSideDesign d;
    Placed toInt = d.add("Sdk2 Enum To IntText", "ui_conv_enum_int_text", u"ToInt");
    Placed toList = d.add("Sdk2 IntText to Enum", "ui_conv_int_text_enum", u"ToList");
    Placed list = d.probe(u"List", {{u"List Out", u"5"}});
    Placed shown = d.probe(u"Shown");
    Placed choice = d.probe(u"Choice", {{u"Int Out", u"65537"}, {u"Text Out", u"p,q"}});
    Placed picked = d.probe(u"Picked");
    d.wire(list.plug(u"List Out"), toInt.plug(u"Value (List)"));
    d.wire(toInt.plug(u"Choice"), shown.plug(u"Int In"));
    d.wire(toInt.plug(u"Item List"), shown.plug(u"Text In"));
    d.wire(choice.plug(u"Int Out"), toList.plug(u"Choice"));
    d.wire(choice.plug(u"Text Out"), toList.plug(u"Item List"));
    d.wire(toList.plug(u"Value (List)"), picked.plug(u"List In"));
    d.load();

    // Loaded: both recomputed from the wires.
    EXPECT_EQ(controlOf<int32_t>(d.plug(u"Shown", u"Int In"))->GetValue(), 5);
    EXPECT_EQ(textControlOf(d.plug(u"Shown", u"Text In"))->GetValue(), CString(kProbeList));
    auto* pickedValue = listControlOf(d.plug(u"Picked", u"List In"));
    // 65537 is 65536 + 1, so the low 16 bits leave 1.
    EXPECT_EQ(pickedValue->GetValue(), 1) << "65537 cut to 16 bits";
    EXPECT_EQ(pickedValue->GetTypedVariable()->GetMetaData().GetEnumListText(), u"p,q");

    controlOf<int32_t>(d.plug(u"Shown", u"Int In"))->SetValue(70000);
    // This goes against the direction of the wires: 70000 - 65536 leaves 4464, which is stored in
    // the source list although none of its entries has that value.
    EXPECT_EQ(listValueOf(d.plug(u"List", u"List Out"))->Get(), int16_t(70000 - 65536));
    // Only the list text changes here, not the value, and that alone must reach Item List.
    listValueOf(d.plug(u"List", u"List Out"))->GetMetaData().SetEnumList(CString(u"x,y"));
    EXPECT_EQ(textControlOf(d.plug(u"Shown", u"Text In"))->GetValue(), u"x,y");

    pickedValue->SetValue(-2);
    // The widening keeps the sign: -2 stays -2 and does not become 65534.
    EXPECT_EQ(valueOf<int32_t>(d.plug(u"Choice", u"Int Out"))->Get(), -2);
    textValueOf(d.plug(u"Choice", u"Text Out"))->SetFrom(u"r,s,t", nullptr);
    EXPECT_EQ(pickedValue->GetTypedVariable()->GetMetaData().GetEnumListText(), u"r,s,t");
}

// On this module "List Out" is an input: it is wired to the control whose list and value the
// module shares. Value, the parameter and that control are meant to agree after a change from any
// of them.
TEST(GuiSideModules, PatchMemoryListFollowsItsListControl)
{
    GuiSideDesign d;
    Placed m = d.add("PatchMemListIn_B", "ui_param_enum_in_B", u"Memory");
    Placed control = d.probe(u"Control", {{u"List Out", u"1"}});
    Placed widget = d.probe(u"Widget");
    d.wire(control.plug(u"List Out"), m.plug(u"List Out"));
    d.wire(m.plug(u"Value"), widget.plug(u"List In"));
    // The parameter has to be stored before `load()`, which writes a patch manager into the root
    // only when there are program names or parameters. Its 2 differs from the control's own 1, so
    // the check after loading can tell which of them won.
    d.storeListParameter(m, 0, u"Memory", {2});
    d.load();
    auto* listControl = listValueOf(d.plug(u"Control", u"List Out"));
    auto* value = listValueOf(d.plug(u"Memory", u"Value"));
    EXPECT_EQ(value->GetMetaData().GetEnumListText(), CString(kProbeList)) << "loaded: the list of List Out";
    EXPECT_EQ(listControl->Get(), 2) << "loaded: the stored value reaches the list control";

    listControl->SetFrom(9, nullptr);
    EXPECT_EQ(value->Get(), 9);
    listControlOf(d.plug(u"Widget", u"List In"))->SetValue(5);
    EXPECT_EQ(listControl->Get(), 5);

    // Code 27 from the plug of another module: its list and its value text are taken over.
    IPlug* origin = d.plug(u"Control", u"List Out");
    listControl->GetMetaData().SetEnumList(CString(u"u,v,w"));
    origin->SetValue(u"2");
    value->Store(7); // so that only the value text can bring 2 back
    // The list and the value text are put in place first, because the code carries neither: the
    // receiver takes both from the plug that sent it.
    origin->PropagateDownstream(origin, CUG::kCodeEnumChanged);
    EXPECT_EQ(value->GetMetaData().GetEnumListText(), u"u,v,w");
    EXPECT_EQ(value->Get(), 2);
}

TEST(GuiSideModules, PatchMemoryListFollowsItsParameterAcrossPrograms)
{
    GuiSideDesign d;
    Placed m = d.add("PatchMemListIn_B", "ui_param_enum_in_B", u"Memory");
    Placed control = d.probe(u"Control");
    d.wire(control.plug(u"List Out"), m.plug(u"List Out"));
    // One value per program: 5 for program 0 and 9 for program 1. The name differs from the
    // module's title, so the check of Name below cannot pass by picking up the title.
    d.storeListParameter(m, 0, u"Choice", {5, 9});
    d.load();
    CPatchManager* manager = d.design.root->GetPatchManager();
    ASSERT_NE(manager, nullptr);
    // The 0 is the parameter id given to `storeListParameter`; together with the module it
    // identifies the parameter.
    PatchParameter_base* parameter = manager->FindParameter(d.module(u"Memory"), 0);
    ASSERT_NE(parameter, nullptr);
    auto* value = listValueOf(d.plug(u"Memory", u"Value"));
    auto* listControl = listValueOf(d.plug(u"Control", u"List Out"));
    EXPECT_EQ(value->Get(), 5) << "loaded: the current program's value";
    EXPECT_EQ(listControl->Get(), 5);
    EXPECT_EQ(textValueOf(d.plug(u"Memory", u"Name"))->Get(), u"Choice") << "Name: the short name";

    manager->SetProgram(1);
    EXPECT_EQ(value->Get(), 9) << "the program change reaches Value";
    EXPECT_EQ(listControl->Get(), 9) << "and the list control behind it";

    // Program 1 is current now, so this writes 1 over its stored 9.
    listControl->SetFrom(1, nullptr);
    EXPECT_EQ(pmtest::asInt(parameter->GetFieldData(kFieldValue, 0, -1)), 1) << "the list reaches the patch";
    manager->SetProgram(0);
    // Program 0 still gives 5, so the write made under program 1 stayed in that program.
    EXPECT_EQ(listControl->Get(), 5);
}

namespace
{
// One recorded request to the shell. The defaulted comparison lets whole lists of calls be checked
// with a single EXPECT_EQ.
struct ShellCall
{
    std::string verb;
    std::string path;
    bool operator==(const ShellCall&) const = default;
};
/// A "System Command2" with `command` and `filename`, its trigger wired to a button that is pressed
/// (then `afterPress` runs) and let go; what the release wrote to standard error.
std::string pressSystemCommand(const char16_t* command, const char16_t* filename,
                               const std::function<void()>& afterPress = {})
{
    GuiSideDesign d;
    Placed m = d.add("System Command2", "ui_system_command", u"Open",
                     {{u"Command", command}, {u"Filename", filename}});
    Placed button = d.probe(u"Button");
    d.wire(m.plug(u"Trigger"), button.plug(u"Bool In"));
    d.load();
    auto* pressed = controlOf<bool>(d.plug(u"Button", u"Bool In"));
    pressed->SetValue(true);
    if (afterPress) afterPress();
    // Capturing starts after the press and after `afterPress`, so the returned text holds only
    // what the release wrote.
    testing::internal::CaptureStderr();
    pressed->SetValue(false);
    return testing::internal::GetCapturedStderr();
}
} // namespace

TEST(GuiSideModules, SystemCommandOpensTheNamedFileOnRelease)
{
    std::vector<ShellCall> calls;
    ks::ScopedShellExecute fake(
        [&](const std::string& verb, const std::string& path)
        {
            calls.push_back({verb, path});
            return true;
        });
    ks::ApplicationServices services;
    services.readFolder = [] { return CString(u"/the/plugin/folder"); };
    ks::ScopedApplicationServices folder(services);

    // Relative names are joined to the folder from `readFolder` and backslashes become slashes; an
    // absolute name is left as it is. With explore the whole file path is still handed over at
    // this point: cutting it down to the folder happens later, in `DesktopOpenCommand`.
    const struct
    {
        const char* name;
        const char16_t* command;
        const char16_t* filename;
        std::vector<ShellCall> expected;
    } rows[] = {
        {"Command 4 opens", u"4", u"readme.txt", {{"open", "/the/plugin/folder/readme.txt"}}},
        {"Command 0 is the default action", u"0", u"readme.txt", {{"", "/the/plugin/folder/readme.txt"}}},
        {"explore", u"2", u"docs\\manual.pdf", {{"explore", "/the/plugin/folder/docs/manual.pdf"}}},
        {"an absolute name stays", u"1", u"/srv/a b.txt", {{"edit", "/srv/a b.txt"}}},
        {"an empty name opens nothing", u"4", u"", {}},
    };
    for (const auto& row : rows)
    {
        SCOPED_TRACE(row.name);
        // The vector is shared by all rows, so without this a row would also see the calls of
        // those before it.
        calls.clear();
        pressSystemCommand(row.command, row.filename,
                           [&] { EXPECT_TRUE(calls.empty()) << "the press opens nothing"; });
        EXPECT_EQ(calls, row.expected);
    }
}

TEST(GuiSideModules, ShellOpenFormsAnArgumentVectorWithoutAShell)
{
    using V = std::vector<std::string>;
    // Each argument vector is expected exactly. Spaces, quotes and `;` stay inside one element. A
    // path that starts with a dash gets "./" in front so that the program does not read it as an
    // option; for explore and find this applies to the folder left after the file name is cut off,
    // so "-d/m.pdf" gives "./-d". An empty vector means there is nothing to run.
    const struct
    {
        const char* verb;
        const char* path;
        V argv;
    } rows[] = {
        {"", "/f/a b \"c\".txt", {"xdg-open", "/f/a b \"c\".txt"}},
        {"open", "/f/x;rm -rf $HOME", {"xdg-open", "/f/x;rm -rf $HOME"}},
        {"edit", "-x", {"xdg-open", "./-x"}},
        {"explore", "/f/docs/m.pdf", {"xdg-open", "/f/docs"}},
        {"explore", "-d/m.pdf", {"xdg-open", "./-d"}},
        {"print", "/f/a.txt", {"lp", "/f/a.txt"}},
        {"print", "-p.txt", {"lp", "./-p.txt"}},
        {"find", "/f/a.txt", {"xdg-open", "/f"}},
        {"find", "a.txt", {"xdg-open", "."}},
        {"properties", "/f/a.txt", {}},
        {"open", "", {}},
    };
    for (const auto& row : rows)
        EXPECT_EQ(ks::DesktopOpenCommand(row.verb, row.path), row.argv) << row.verb << " " << row.path;
}

TEST(GuiSideModules, DesktopOpenerGetsThePathAsOneArgument)
{
    // `mkdtemp` replaces the X characters in place, so this must be a writable array and not a
    // pointer to a literal.
    char folderTemplate[] = "/tmp/ks-open-XXXXXX";
    ASSERT_NE(mkdtemp(folderTemplate), nullptr);
    const std::string folder = folderTemplate;
    const std::string record = folder + "/args";
    {
        std::FILE* script = std::fopen((folder + "/xdg-open").c_str(), "w");
        ASSERT_NE(script, nullptr);
        std::fprintf(script, "#!/bin/sh\nfor a in \"$@\"; do printf '%%s\\n' \"$a\"; done >> '%s'\n",
                     record.c_str());
        std::fclose(script);
        ASSERT_EQ(chmod((folder + "/xdg-open").c_str(), 0755), 0);
    }
    const char* oldPath = std::getenv("PATH");
    // The text is copied because the pointer from `getenv` may no longer be valid once `setenv`
    // has changed the variable.
    const std::string savedPath = oldPath ? oldPath : "";
    setenv("PATH", (folder + ":" + savedPath).c_str(), 1);
    {
        ks::CommandLauncher launcher(folder);
        ks::ScopedCommandLauncher use(launcher);
        EXPECT_TRUE(ks::OpenWithDesktop("open", "/f/a b \"c\";$HOME.txt"));
        // Waiting here lets the first run finish writing before the second starts; otherwise the
        // order of the lines in the record would not be certain.
        EXPECT_TRUE(launcher.WaitForChildren(5000));
        EXPECT_TRUE(ks::OpenWithDesktop("", "-x"));
        EXPECT_TRUE(launcher.WaitForChildren(5000));
        EXPECT_FALSE(ks::OpenWithDesktop("properties", "/f/a.txt")) << "no form here: nothing runs";
        EXPECT_EQ(launcher.Started(), 2u);
    }
    setenv("PATH", savedPath.c_str(), 1);
    std::vector<std::string> lines;
    if (std::FILE* f = std::fopen(record.c_str(), "r"))
    {
        char line[512];
        while (std::fgets(line, sizeof line, f))
        {
            std::string l = line;
            // `fgets` keeps the newline, which the expected strings do not have.
            if (!l.empty() && l.back() == '\n') l.pop_back();
            lines.push_back(l);
        }
        std::fclose(f);
    }
    std::filesystem::remove_all(folder);
    EXPECT_EQ(lines, (std::vector<std::string>{"/f/a b \"c\";$HOME.txt", "./-x"}));
}

// The verbs through the module as a user reaches them (the button let go), with stand-ins for the
// desktop's programs alone on PATH: each verb starts its program once with the path as one argument.
TEST(GuiSideModules, SystemCommandVerbsStartTheDesktopsPrograms)
{
    ks::ApplicationServices services;
    services.readFolder = [] { return CString(u"/the/plugin/folder"); };
    ks::ScopedApplicationServices folder(services);
    using Call = std::vector<std::string>;
    const struct
    {
        const char* name;
        const char16_t* command;
        const char16_t* filename;
        std::vector<Call> expected; // empty: nothing starts and one line says why
    } rows[] = {
        {"print hands the file to lp", u"5", u"docs/a b.txt", {{"lp", "/the/plugin/folder/docs/a b.txt"}}},
        {"find opens the folder", u"3", u"docs/a.txt", {{"xdg-open", "/the/plugin/folder/docs"}}},
        {"explore opens the folder", u"2", u"docs/a.txt", {{"xdg-open", "/the/plugin/folder/docs"}}},
        {"open opens the file", u"4", u"/srv/-x.txt", {{"xdg-open", "/srv/-x.txt"}}},
        {"properties has no form", u"6", u"docs/a.txt", {}},
    };
    for (const bool installed : {true, false})
        for (const auto& row : rows)
        {
            SCOPED_TRACE(std::string(row.name) + (installed ? "" : ", nothing installed"));
            ks::test::StubPrograms stubs({"lp", "xdg-open"});
            ks::test::TempFolder empty;
            // PATH holds this one folder only, so programs installed on the machine cannot affect
            // the result.
            ks::test::ScopedPath path(installed ? stubs.folder() : empty.path());
            ks::CommandLauncher launcher(stubs.folder());
            ks::ScopedCommandLauncher use(launcher);
            const std::string said = pressSystemCommand(row.command, row.filename);
            const bool starts = installed && !row.expected.empty();
            if (starts)
            {
                EXPECT_TRUE(said.empty()) << said;
                EXPECT_TRUE(launcher.WaitForChildren(5000));
                EXPECT_EQ(stubs.waitForCalls(1), row.expected);
            }
            else
            {
                // One newline means exactly one line of explanation. The launcher's count of 0
                // shows that the missing program was noticed before anything was started.
                EXPECT_EQ(std::count(said.begin(), said.end(), '\n'), 1) << said;
                EXPECT_EQ(launcher.Started(), 0u);
                EXPECT_TRUE(stubs.calls().empty());
            }
        }
}

TEST(GuiSideModules, SoundPlayerIsTheFirstOneFoundInPath)
{
    using V = std::vector<std::string>;
    // Each row takes away the player that won the row before, down to none at all. The installed
    // names are in alphabetical order, so the expected order of preference cannot come from the
    // list itself.
    const struct
    {
        const char* name;
        V installed;
        V argv;
    } rows[] = {
        {"PipeWire first", {"aplay", "paplay", "pw-play", "xdg-open"}, {"pw-play", "/r/take.wav"}},
        {"then PulseAudio", {"aplay", "paplay", "xdg-open"}, {"paplay", "/r/take.wav"}},
        {"then ALSA", {"aplay", "xdg-open"}, {"aplay", "/r/take.wav"}},
        {"else the desktop's opener", {"xdg-open"}, {"xdg-open", "/r/take.wav"}},
        {"none", {}, {}},
    };
    for (const auto& row : rows)
    {
        SCOPED_TRACE(row.name);
        ks::test::StubPrograms stubs(row.installed);
        ks::test::ScopedPath path(stubs.folder());
        EXPECT_EQ(ks::SoundPlayerCommand("/r/take.wav"), row.argv);
    }
    ks::test::StubPrograms stubs({"aplay"});
    ks::test::ScopedPath path(stubs.folder());
    EXPECT_EQ(ks::SoundPlayerCommand("-take.wav"), (V{"aplay", "./-take.wav"}));
    // An empty path gives no command although aplay is on PATH at this point.
    EXPECT_EQ(ks::SoundPlayerCommand(""), V{});
}

namespace
{
/// ui_control2 with the value it was given as its initial value.
class AdoptingControl : public ui_control2
{
public:
    using ui_control2::ui_control2;
    // The value is only recorded and not passed to the base class, so `initial` shows exactly what
    // was handed over.
    void SetFloatValue(int, double v) override { initial = v; }
    void Rebuild() override
    {
        ++rebuilds;
        ui_control2::Rebuild();
    }
    // The -1 stands for "never given"; the table below expects it where no value may be taken from
    // the target.
    double initial = -1.0;
    int rebuilds = 0;
};
} // namespace

TEST(GuiSideModules, Control2AdoptsTheCharacterOfItsTarget)
{
    using ks::test::makeInfo;
    using ks::test::pinRecord;
    // The modules receive these descriptions as raw pointers, so they are made once, ahead of the
    // loop, and outlive the modules built from them.
    auto controlInfo =
        makeInfo("Adopting Control", 0x180,
                 {pinRecord(u"Value", DR_OUT, DT_FLOAT), pinRecord(u"Ignore Program Change", DR_IN, DT_BOOL),
                  pinRecord(u"Midi", DR_OUT, DT_MIDI)});
    auto targetInfo =
        makeInfo("Adopted Target", 0x100,
                 {pinRecord(u"Level", DR_IN, DT_FLOAT, PinFlags::IgnorePatchChange, u"0.7"),
                  pinRecord(u"Other", DR_IN, DT_FLOAT, 0, u""), pinRecord(u"Midi In", DR_IN, DT_MIDI)});
    // The second row separates two steps: connecting to "Other" does adopt, with the hint cleared
    // and one rebuild, but its empty value text sets no initial value and, without the flag,
    // Ignore Program Change stays empty. The MIDI row must leave all of it untouched.
    const struct
    {
        const char* name;
        const char16_t* from;
        const char16_t* to;
        bool adopts;
        double initial;
        const char16_t* ignores;
    } rows[] = {
        {"a float target that ignores program changes", u"Value", u"Level", true, 0.7, u"1"},
        {"an empty value text is not taken", u"Value", u"Other", true, -1.0, u""},
        {"MIDI is not adopted", u"Midi", u"Midi In", false, -1.0, u""},
    };
    for (const auto& row : rows)
    {
        SCOPED_TRACE(row.name);
        CContainer main;
        auto* control = new AdoptingControl(controlInfo.get());
        auto* target = new CUG(targetInfo.get());
        main.AddChild(control);
        main.AddChild(target);
        control->OnCreate(false);
        target->OnCreate(false);
        // A hint is set beforehand so that its clearing can be seen; an empty one would look the
        // same with or without adoption.
        control->SetHint(u"old hint");
        main.AddLine(control->GetPlugByName(row.from), target->GetPlugByName(row.to));
        EXPECT_EQ(control->GetHint().IsEmpty(), row.adopts);
        EXPECT_EQ(control->rebuilds, row.adopts ? 1 : 0);
        EXPECT_DOUBLE_EQ(control->initial, row.initial);
        EXPECT_EQ(control->GetPlugByName(u"Ignore Program Change")->GetValueText(), CString(row.ignores));
        // A second wire from the same plug adopts nothing more.
        if (row.adopts)
        {
            main.AddLine(control->GetPlugByName(row.from), target->GetPlugByName(u"Other"));
            EXPECT_EQ(control->rebuilds, 1);
        }
    }
    // Its parameter face differs from the base's in two answers.
    ui_control2 plain(controlInfo.get());
    // This control is built from its description alone, with no container, wire or `OnCreate`, so
    // both answers come from the class itself.
    EXPECT_TRUE(plain.GetReservedFlag1());
    EXPECT_EQ(plain.GetReservedNumber2(), 0);
}
