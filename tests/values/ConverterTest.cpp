#include "Probes.h"
#include "patch/Converters.h"

#include <gtest/gtest.h>

#include <memory>

namespace
{
using RangedFloat = variable<float, MetaData_ranged<float>>;
using PlainFloat = variable<float, MetaData_none>;
using PlainProbe = Probe<float, MetaData_none>;
using RangedProbe = Probe<float, MetaData_ranged<float>>;

int g_deaths = 0;

// Counts its own end, so the tests see each self-deletion happen exactly once.
struct CountedConverter : in_gui_converter<float, MetaData_ranged<float>>
{
    ~CountedConverter() override { ++g_deaths; }
};
struct CountedSplitter : in_gui_splitter<float, MetaData_ranged<float>>
{
    ~CountedSplitter() override { ++g_deaths; }
};

// The panel builder's order: member to the module-side value, then the GUI side's control to the
// converter.
CountedConverter* bridge(RangedFloat& moduleValue, generic_control& guiControl)
{
    auto* converter = new CountedConverter();
    EXPECT_TRUE(converter->GetControl()->Attach(&moduleValue));
    EXPECT_TRUE(guiControl.Attach(converter));
    return converter;
}
} // namespace

TEST(Converter, CopiesValuesBothWaysAndKeepsMetadataOnTheModuleSide)
{
    g_deaths = 0;
    Log log;
    RangedFloat moduleValue;
    moduleValue.Store(3.0f);
    RangedProbe moduleControl("k", log);
    moduleControl.Attach(&moduleValue);
    {
        PlainProbe gui("g", log);
        bridge(moduleValue, gui);
        EXPECT_EQ(gui.GetValue(), 3.0f);
        log.clear();

        gui.SetValue(-7.25f); // unchanged, even outside the range
        EXPECT_EQ(moduleValue.Get(), -7.25f);
        EXPECT_EQ(joined(log), "k:v");
        log.clear();

        moduleControl.SetValue(12.5f);
        EXPECT_EQ(gui.GetValue(), 12.5f);
        EXPECT_EQ(joined(log), "g:v");
        log.clear();

        moduleValue.maximum = 1.0f;
        moduleValue.OnMetadataChanged();
        EXPECT_EQ(joined(log), "k:m k:v"); // the plain control hears nothing
        EXPECT_EQ(g_deaths, 0);
    }
    // The GUI side's control went: the converter deleted itself and left the module-side value.
    EXPECT_EQ(g_deaths, 1);
    EXPECT_EQ(moduleValue.ControlCount(), 1);
    log.clear();
    moduleValue.Set(1.0f);
    EXPECT_EQ(joined(log), "k:v");
}

TEST(Converter, DetachingTheOnlyControlDeletesIt)
{
    g_deaths = 0;
    Log log;
    RangedFloat moduleValue;
    PlainProbe gui("g", log);
    auto* converter = bridge(moduleValue, gui);
    EXPECT_EQ(moduleValue.ControlCount(), 1);

    converter->DetachControl(&gui);
    gui.Detach();
    EXPECT_EQ(g_deaths, 1);
    EXPECT_EQ(moduleValue.ControlCount(), 0);
    log.clear();
    moduleValue.Set(4.0f);
    EXPECT_TRUE(log.empty());
}

TEST(Converter, ConverterThatNeverHadAControlStays)
{
    g_deaths = 0;
    {
        auto converter = std::make_unique<CountedConverter>();
        EXPECT_EQ(g_deaths, 0);
    } // program end, here played by the test
    EXPECT_EQ(g_deaths, 1);
}

TEST(Converter, MemberOfAnotherFlavourStaysOnItsPlaceholder)
{
    g_deaths = 0;
    Log log;
    PlainFloat plainModuleValue; // not a ranged value
    PlainProbe gui("g", log);
    auto* converter = new CountedConverter();
    EXPECT_FALSE(converter->GetControl()->Attach(&plainModuleValue));
    gui.Attach(converter);
    gui.SetValue(2.0f);
    EXPECT_EQ(plainModuleValue.Get(), 0.0f);
    gui.DetachFromVariable();
    gui.Detach();
    EXPECT_EQ(g_deaths, 1);
}

// The GUI side's control destroys itself while the converter tells it of a change: the converter
// goes only after the change is complete, and nothing touches it afterwards.
TEST(Converter, LastControlLeavingDuringANotification)
{
    g_deaths = 0;
    Log log;
    RangedFloat moduleValue;
    RangedProbe moduleControl("k", log);
    moduleControl.Attach(&moduleValue);
    auto* gui = new PlainProbe("g", log);
    PlainProbe second("s", log);
    auto* converter = bridge(moduleValue, *gui);
    second.Attach(converter);
    second.onValue = [&second, converter]
    {
        converter->DetachControl(&second);
        second.Detach();
    };
    gui->onValue = [gui] { delete gui; };
    log.clear();

    moduleControl.SetValue(5.0f);
    EXPECT_EQ(joined(log), "g:v s:v s:d");
    EXPECT_EQ(g_deaths, 1);
    EXPECT_EQ(moduleValue.ControlCount(), 1);
    moduleControl.SetValue(6.0f); // reaches nobody, touches nothing freed
}

namespace
{
// A module-side control K on a splitter and three GUI pins, each with one control of its own.
struct SplitterFixture
{
    Log log;
    std::unique_ptr<PlainFloat> pins[3] = {std::make_unique<PlainFloat>(), std::make_unique<PlainFloat>(),
                                           std::make_unique<PlainFloat>()};
    std::unique_ptr<PlainProbe> pinControls[3];
    std::unique_ptr<RangedProbe> k = std::make_unique<RangedProbe>("K", log);
    CountedSplitter* splitter = new CountedSplitter();

    SplitterFixture()
    {
        g_deaths = 0;
        k->Attach(splitter);
        for (int i = 0; i < 3; ++i)
        {
            pinControls[i] = std::make_unique<PlainProbe>("p" + std::to_string(i + 1), log);
            pinControls[i]->Attach(pins[i].get());
            EXPECT_TRUE(splitter->AddPin(pins[i].get()));
        }
        log.clear();
    }
};
} // namespace

TEST(Splitter, ModuleSideChangeReachesEveryPinOnce)
{
    SplitterFixture f;
    f.k->SetValue(8.0f);
    EXPECT_EQ(joined(f.log), "p1:v p2:v p3:v");
    for (auto& pin : f.pins)
        EXPECT_EQ(pin->Get(), 8.0f);
}

TEST(Splitter, PinChangeReachesTheOtherPinsAndTheModuleSideButNotTheOriginator)
{
    SplitterFixture f;
    PlainProbe originator("o", f.log);
    originator.Attach(f.pins[1].get());
    f.log.clear();

    originator.SetValue(0.5f);
    EXPECT_EQ(joined(f.log), "p2:v p1:v p3:v K:v");
    EXPECT_EQ(f.k->GetValue(), 0.5f);
    EXPECT_EQ(f.pins[0]->Get(), 0.5f);
    EXPECT_EQ(f.pins[2]->Get(), 0.5f);
}

TEST(Splitter, PinOfAnotherTypeGivesFalseButKeepsTheChild)
{
    SplitterFixture f;
    variable<int, MetaData_none> intPin;
    EXPECT_FALSE(f.splitter->AddPin(&intPin));
    EXPECT_EQ(f.splitter->ChildCount(), 4);
    EXPECT_FALSE(intPin.HasControls());
    f.k->SetValue(3.0f); // the unbound child goes to its placeholder: nothing
    EXPECT_EQ(intPin.Get(), 0);
}

TEST(Splitter, DeletedWithItsLastModuleSideControlLeavingThePinsIntact)
{
    SplitterFixture f;
    EXPECT_EQ(f.pins[0]->ControlCount(), 2);
    f.k.reset();
    EXPECT_EQ(g_deaths, 1);
    for (int i = 0; i < 3; ++i)
    {
        EXPECT_EQ(f.pins[i]->ControlCount(), 1);
        f.log.clear();
        f.pins[i]->Set(float(i + 10));
        EXPECT_EQ(joined(f.log), "p" + std::to_string(i + 1) + ":v");
    }
}

TEST(Splitter, PinDestroyedFirstLeavesItsChildOnThePlaceholder)
{
    SplitterFixture f;
    f.pins[2].reset();
    f.k->SetValue(1.0f);
    EXPECT_EQ(joined(f.log), "p3:d p1:v p2:v");
    f.k.reset();
    EXPECT_EQ(g_deaths, 1);
}

TEST(GuiBridges, MadeByPlugDatatype)
{
    struct Row
    {
        int32_t datatype;
        bool made;
    };
    const Row rows[] = {{0, true},  {1, true},  {4, true},  {6, true},   {8, true},
                        {2, false}, {3, false}, {5, false}, {10, false}, {-1, false}};
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.datatype);
        std::unique_ptr<generic_feature> converter(createGuiConverter(row.datatype));
        std::unique_ptr<generic_feature> splitter(createGuiSplitter(row.datatype));
        EXPECT_EQ(converter != nullptr, row.made);
        EXPECT_EQ(splitter != nullptr, row.made);
        if (row.made)
        {
            EXPECT_NE(asGuiConverter(converter.get()), nullptr);
            EXPECT_NE(asGuiSplitter(splitter.get()), nullptr);
            EXPECT_EQ(asGuiSplitter(converter.get()), nullptr);
        }
    }

    // The pairs match: a plain text control binds to a text converter, whose member binds to a text
    // value with an extension.
    Log log;
    variable<CString, MetaData_filename> file;
    Probe<CString, MetaData_none> gui("g", log);
    generic_feature* converter = createGuiConverter(1);
    EXPECT_TRUE(asGuiConverter(converter)->GetControl()->Attach(&file));
    EXPECT_TRUE(gui.Attach(converter));
    gui.SetValue(u"sample.wav");
    EXPECT_EQ(file.Get(), CString(u"sample.wav"));
    gui.DetachFromVariable(); // deletes the converter
    gui.Detach();
    EXPECT_EQ(file.ControlCount(), 0);
}

// A splitter told to follow itself (a builder's mistake) must still be deleted exactly once.
TEST(Splitter, ChildBoundToTheSplitterItselfDoesNotDeleteItTwice)
{
    Log log;
    auto* splitter = new in_gui_splitter<int, MetaData_none>();
    Probe<int, MetaData_none> k("k", log);
    k.Attach(splitter);
    EXPECT_TRUE(splitter->AddPin(splitter));
    k.SetValue(3);
    k.DetachFromVariable(); // the child still holds on: the splitter stays
    k.Detach();
    EXPECT_EQ(splitter->ControlCount(), 1);
    delete splitter; // the program's end
}

TEST(GuiBridges, FloatBridgesTakeTheModuleSidesFlavour)
{
    // SDK2 holders are plain floats, others carry a range: each module side gets a bridge it binds to.
    control_addin<float, MetaData_none> plainControl;
    control_addin<float, MetaData_ranged<float>> rangedControl;
    for (generic_control* holder :
         {static_cast<generic_control*>(&plainControl), static_cast<generic_control*>(&rangedControl)})
    {
        generic_feature* splitter = createGuiSplitterFor(holder, 6);
        ASSERT_NE(asGuiSplitter(splitter), nullptr);
        EXPECT_TRUE(holder->Attach(splitter));
        holder->DetachFromVariable(); // the last control: the splitter goes
        holder->Detach();
    }
    variable<float, MetaData_none> plainValue;
    variable<float, MetaData_ranged<float>> rangedValue;
    for (generic_feature* value :
         {static_cast<generic_feature*>(&plainValue), static_cast<generic_feature*>(&rangedValue)})
    {
        std::unique_ptr<generic_feature> converter(createGuiConverterFor(value, 6));
        EXPECT_TRUE(asGuiConverter(converter.get())->GetControl()->Attach(value));
    }
    std::unique_ptr<generic_feature> text(createGuiSplitterFor(&plainControl, 1));
    EXPECT_NE(asGuiSplitter(text.get()), nullptr) << "other datatypes keep their pair";
}
