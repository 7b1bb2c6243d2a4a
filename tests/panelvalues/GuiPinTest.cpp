// GUI pins: text and raw forms per value type, who hears which change, per-voice pins, disconnection,
// the busy byte, private values of unconnected inputs and the factory table.
#include "PinProbes.h"

#include <gtest/gtest.h>

#include <climits>
#include <clocale>
#include <memory>
#include <string>

using namespace pvtest;

namespace
{
/// Switches the process to a decimal-comma locale when one is installed, and back.
class CommaLocale
{
public:
    CommaLocale() : saved_(std::setlocale(LC_ALL, nullptr))
    {
        for (const char* name : {"de_DE.UTF-8", "de_DE.utf8", "fr_FR.UTF-8", "de_DE", "C.UTF-8"})
            if (std::setlocale(LC_ALL, name)) break;
    }
    ~CommaLocale() { std::setlocale(LC_ALL, saved_.c_str()); }

private:
    std::string saved_;
};

struct TextRow
{
    const char* name;
    int datatype;
    const char16_t* text;
    std::vector<uint8_t> raw; // what the output pin holds afterwards
};
} // namespace

TEST(GuiPinValues, TextToValuePerTypeWithoutLocale)
{
    const TextRow rows[] = {
        {"int from letters", 8, u"abc", bytesOf<int32_t>(0)},
        {"int prefix", 8, u"12abc", bytesOf<int32_t>(12)},
        {"int saturates up", 8, u"2147483648", bytesOf<int32_t>(INT32_MAX)},
        {"int saturates down", 8, u"-2147483649", bytesOf<int32_t>(INT32_MIN)},
        {"enumeration is int", 0, u"7", bytesOf<int32_t>(7)},
        {"text copied", 1, u"abc", utf16Bytes(u"abc")},
        {"double", 3, u"2.5", bytesOf<double>(2.5)},
        {"double from letters", 3, u"abc", bytesOf<double>(0.0)},
        {"bool two", 4, u"2", {1}},
        {"bool yes", 4, u"yes", {0}},
        {"float", 6, u"2.5", bytesOf<float>(2.5f)},
        {"blob takes no text", 10, u"abc", {}},
    };
    CommaLocale comma;
    for (const TextRow& row : rows)
    {
        SCOPED_TRACE(row.name);
        std::unique_ptr<IGuiPin> out(GetGuiPinFactory(row.datatype)->Create(1, false));
        out->SetValueFromText(row.text);
        EXPECT_EQ(rawOf(*out), row.raw);
    }
}

namespace
{
struct RawRow
{
    const char* name;
    int datatype;
    std::vector<uint8_t> good;
    std::vector<uint8_t> wrongSize; // ignored (empty: every size is taken)
};
} // namespace

TEST(GuiPinValues, RawSizesAndChangeTest)
{
    const RawRow rows[] = {
        {"int", 8, bytesOf<int32_t>(-5), {1, 2, 3}},
        {"double", 3, bytesOf<double>(0.5), bytesOf<float>(0.5f)},
        {"bool", 4, {1}, {1, 0}},
        {"float", 6, bytesOf<float>(1.5f), bytesOf<double>(1.5)},
        {"text", 1, utf16Bytes(u"xyz"), {}},
        {"blob", 10, {9, 8, 7}, {}},
    };
    for (const RawRow& row : rows)
    {
        SCOPED_TRACE(row.name);
        ClassFactory* f = GetGuiPinFactory(row.datatype);
        Log log;
        std::unique_ptr<IGuiPin> out(f->Create(1, false));
        std::unique_ptr<IGuiPin> in(f->Create(0, false));
        in->Init(nullptr, 0, new LogDelegate("in", log));
        ASSERT_TRUE(
            dynamic_cast<generic_control*>(in.get())->Attach(dynamic_cast<generic_feature*>(out.get())));
        log.clear();

        setRaw(*out, row.good);
        EXPECT_EQ(rawOf(*out), row.good);
        EXPECT_EQ(rawOf(*in), row.good);
        EXPECT_EQ(joined(log), "in");
        // The same value again is no change.
        setRaw(*out, row.good);
        EXPECT_EQ(joined(log), "in");
        if (!row.wrongSize.empty())
        {
            setRaw(*out, row.wrongSize);
            setRaw(*in, row.wrongSize);
            EXPECT_EQ(rawOf(*out), row.good);
            EXPECT_EQ(joined(log), "in");
        }
    }
    // A text of 7 bytes keeps 3 characters; 3 characters are 6 bytes.
    std::unique_ptr<IGuiPin> text(GetGuiPinFactory(1)->Create(1, false));
    const std::vector<uint8_t> seven = {'a', 0, 'b', 0, 'c', 0, 'd'};
    setRaw(*text, seven);
    EXPECT_EQ(rawOf(*text), utf16Bytes(u"abc"));
}

namespace
{
struct Pair
{
    Log log; // first: the pins' delegates write into it until the pins go
    GuiPinOut<int> out;
    GuiPinIn<int> a;
    GuiPinIn<int> b;
    Pair()
    {
        out.Init(nullptr, 0, new LogDelegate("out", log));
        a.Init(nullptr, 1, new LogDelegate("a", log));
        b.Init(nullptr, 2, new LogDelegate("b", log));
        a.Attach(&out);
        b.Attach(&out);
        log.clear();
    }
};
} // namespace

TEST(GuiPinNotification, WhoHearsEachKindOfChange)
{
    struct Row
    {
        const char* name;
        std::function<void(Pair&)> act;
        const char* heard;
    };
    const auto four = bytesOf<int32_t>(4);
    const Row rows[] = {
        {"output raw value: inputs only", [&](Pair& p) { setRaw(p.out, four); }, "a b"},
        {"output Set: inputs only", [](Pair& p) { p.out.Set(4); }, "a b"},
        {"output text: delegates, then inputs", [](Pair& p) { p.out.SetValueFromText(u"4"); }, "out a b"},
        {"output SetFrom: delegates, then inputs", [](Pair& p) { p.out.SetFrom(4, nullptr); }, "out a b"},
        {"output SetFrom by an input: not back to it", [](Pair& p) { p.out.SetFrom(4, &p.a); }, "out b"},
        {"input text: output, other inputs, itself last", [](Pair& p) { p.a.SetValueFromText(u"4"); },
         "out b a"},
        {"input raw value: every control", [&](Pair& p) { setRaw(p.a, four); }, "out a b"},
        {"input SetValue: not itself", [](Pair& p) { p.a.SetValue(4); }, "out b"},
        {"unchanged value: nobody", [](Pair& p) { p.out.SetValueFromText(u"0"); }, ""},
    };
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.name);
        Pair p;
        row.act(p);
        EXPECT_EQ(joined(p.log), row.heard);
        EXPECT_EQ(p.out.Get(), row.heard[0] ? 4 : 0);
        EXPECT_EQ(p.b.GetValue(), p.out.Get());
    }
}

TEST(GuiPinNotification, BusyByteStopsALoop)
{
    Pair p;
    auto* echo = new LogDelegate("echo", p.log);
    // A delegate that sets the pin again while it is being set: ignored.
    echo->onUpdate = [&] { p.out.SetValueFromText(u"9"); };
    p.out.AddUpdateDelegate(echo);
    p.out.SetValueFromText(u"3");
    EXPECT_EQ(p.out.Get(), 3);
    EXPECT_EQ(joined(p.log), "out echo a b");
    // An input whose delegate writes back while the output tells it: ignored as well.
    p.log.clear();
    auto* writer = new LogDelegate("writer", p.log);
    writer->onUpdate = [&] { p.a.SetValue(11); };
    p.a.AddUpdateDelegate(writer);
    p.out.Set(5);
    EXPECT_EQ(p.out.Get(), 5);
    EXPECT_EQ(p.b.GetValue(), 5);
}

TEST(GuiPinConnection, DisconnectionIsToldUntilHandled)
{
    Log log;
    auto out = std::make_unique<GuiPinOut<float>>();
    GuiPinIn<float> in;
    out->Init(nullptr, 0, new LogDelegate("out", log));
    in.Init(nullptr, 0, new LogDelegate("in1", log, false, true));
    in.AddUpdateDelegate(new LogDelegate("in2", log));
    in.Attach(out.get());
    log.clear();
    // The output going detaches the input: its first delegate handles it, the second is not asked.
    out.reset();
    EXPECT_EQ(joined(log), "out:released in1:x");
    EXPECT_FALSE(in.IsAttached());

    // An input leaving tells the output's delegates, all of them when none handles it.
    log.clear();
    GuiPinOut<float> out2;
    out2.Init(nullptr, 0, new LogDelegate("o1", log));
    struct Handler
    {
        int calls = 0;
        bool onLost()
        {
            ++calls;
            return false;
        }
    } handler;
    out2.AddUpdateDelegate(new GuiPinDisconnectDelegate(&handler, &Handler::onLost));
    out2.AddUpdateDelegate(new LogDelegate("o2", log));
    {
        GuiPinIn<float> transient;
        transient.Attach(&out2);
        log.clear();
    }
    EXPECT_EQ(joined(log), "o1:x o2:x");
    EXPECT_EQ(handler.calls, 1);
    EXPECT_EQ(out2.ControlCount(), 0);
}

TEST(GuiPinPerVoice, ConnectingAnnouncesEveryVoiceInOrder)
{
    Log log;
    auto owned = std::make_unique<GuiArrayPin<float, StoragePolicyOutput>>();
    auto& out = *owned;
    GuiArrayPin<float, StoragePolicyInput> in;
    GuiArrayPin<float, StoragePolicyInput> other;
    out.Init(nullptr, 0, new LogDelegate("out", log, true));
    in.Init(nullptr, 0, new LogDelegate("in", log, true));
    other.Init(nullptr, 0, new LogDelegate("other", log, true));
    ASSERT_TRUE(in.Attach(&out));
    Log expected;
    for (int v = 0; v < 128; ++v)
        expected.push_back("in:" + std::to_string(v));
    EXPECT_EQ(log, expected);
    other.Attach(&out);
    log.clear();

    // The output's own raw value reaches the inputs with the voice, not the output's delegates.
    setRaw(out, bytesOf(0.5f), 5);
    EXPECT_EQ(joined(log), "in:5 other:5");
    EXPECT_EQ(rawOf(in, 5), bytesOf(0.5f));
    // An input's write reaches the other inputs and the output's delegates.
    log.clear();
    setRaw(in, bytesOf(0.25f), 127);
    EXPECT_EQ(joined(log), "in:127 other:127 out:127");
    EXPECT_EQ(rawOf(out, 127), bytesOf(0.25f));

    // Voices outside 0..127 and wrong sizes are ignored; reads there give 0.
    log.clear();
    setRaw(out, bytesOf(1.0f), 128);
    setRaw(out, bytesOf(1.0f), -1);
    setRaw(in, bytesOf(1.0f), 128);
    setRaw(in, bytesOf(1.0), 3);
    EXPECT_EQ(joined(log), "");
    EXPECT_EQ(rawOf(out, 128), bytesOf(0.0f));
    EXPECT_EQ(rawOf(in, -7), bytesOf(0.0f));

    // Disconnection is silent; an unconnected input reads zero and ignores writes.
    owned.reset();
    EXPECT_EQ(joined(log), "out:released");
    EXPECT_FALSE(in.IsAttached());
    setRaw(in, bytesOf(0.75f), 1);
    EXPECT_EQ(rawOf(in, 5), bytesOf(0.0f));
    // A single-valued output is no per-voice source.
    GuiPinOut<float> single;
    EXPECT_FALSE(in.Attach(&single));
    EXPECT_EQ(single.ControlCount(), 0);
}

TEST(GuiPinDefaults, UnconnectedInputKeepsAPrivateValueUntilItsLastControlLeaves)
{
    using Private = gui_default_variable<int>;
    const int before = Private::LiveCount();
    Log log;
    auto in = std::make_unique<GuiPinIn<int>>();
    in->Init(nullptr, 0, new LogDelegate("in", log));
    setRaw(*in, bytesOf<int32_t>(3));
    EXPECT_EQ(rawOf(*in), bytesOf<int32_t>(0));
    EXPECT_EQ(joined(log), "");

    in->SetValueFromText(u"5");
    EXPECT_EQ(rawOf(*in), bytesOf<int32_t>(5));
    EXPECT_EQ(joined(log), "in");
    EXPECT_EQ(Private::LiveCount(), before + 1);
    // A second value reuses the private variable.
    in->SetValueFromText(u"6");
    EXPECT_EQ(Private::LiveCount(), before + 1);

    // Another control on the private value keeps it alive after the pin goes.
    control_std<int, MetaData_none> other;
    other.Attach(in->GetVariable());
    in.reset();
    EXPECT_EQ(Private::LiveCount(), before + 1);
    EXPECT_EQ(other.GetValue(), 6);
    other.DetachFromVariable();
    other.Detach();
    EXPECT_EQ(Private::LiveCount(), before);

    // Connecting to an output lets go of the private value.
    GuiPinIn<int> pin;
    GuiPinOut<int> out;
    pin.SetValueFromText(u"1");
    EXPECT_EQ(Private::LiveCount(), before + 1);
    pin.Attach(&out);
    EXPECT_EQ(Private::LiveCount(), before);
}

TEST(GuiPinFactory, TableByDatatype)
{
    struct Row
    {
        int datatype;
        int pinDatatype; // -1: no factory
    };
    const Row rows[] = {{-1, -1}, {0, 8},  {1, 1}, {2, -1}, {3, 3},   {4, 4},  {5, -1},
                        {6, 6},   {7, -1}, {8, 8}, {9, -1}, {10, 10}, {11, -1}};
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.datatype);
        ClassFactory* f = GetGuiPinFactory(row.datatype);
        ASSERT_EQ(f != nullptr, row.pinDatatype >= 0);
        if (!f) continue;
        for (int direction : {0, 1})
            for (bool perVoice : {false, true})
            {
                std::unique_ptr<IGuiPin> pin(f->Create(direction, perVoice));
                EXPECT_EQ(pin->GetDatatype(), row.pinDatatype);
                EXPECT_EQ(pin->IsOutput(), direction);
                EXPECT_EQ(dynamic_cast<generic_control*>(pin.get()) != nullptr, direction == 0);
            }
    }
}

TEST(GuiPinOwners, TableKeepsTheFirstPinAndDeletesOwnedOnes)
{
    Log log;
    auto owner = std::make_unique<HasGuiPins>();
    auto* owned = new GuiPinOut<int>();
    owned->Init(nullptr, 0, new LogDelegate("owned", log));
    GuiPinOut<int> kept;
    kept.Init(owner.get(), 1, nullptr);
    owner->AddPin(1, owned, true);
    owner->AddPin(2, owned, true);
    EXPECT_EQ(owner->GetPin(1), &kept);
    EXPECT_EQ(owner->GetPin(2), owned);
    EXPECT_EQ(owner->GetPin(3), nullptr);
    owner.reset();
    EXPECT_EQ(joined(log), "owned:released");

    // Delegate C passes changes to its owner with the pin index and voice.
    struct Forwarding : HasGuiPins
    {
        std::vector<std::pair<int, int>> heard;
        void OnPinUpdated(int pinIndex, int voice) override { heard.emplace_back(pinIndex, voice); }
    } forwarding;
    GuiArrayPin<int, StoragePolicyOutput> out;
    GuiArrayPin<int, StoragePolicyInput> in;
    in.Init(&forwarding, 4, new GuiPinUpdateDelegate_C(&forwarding, 4));
    in.Attach(&out);
    forwarding.heard.clear();
    setRaw(out, bytesOf<int32_t>(2), 9);
    EXPECT_EQ(forwarding.heard, (std::vector<std::pair<int, int>>{{4, 9}}));
}
