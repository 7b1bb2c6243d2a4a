// "MIDI Automator Output": the values of "Channel" and "Send All On Patch Change" belong to each
// instance, so instances running on different audio threads never write the same memory.

#include "modules/midi/ug_midi_automator_out.h"
#include "support/TestEngine.h"

#include <gtest/gtest.h>

#include <thread>

namespace ks::test
{
namespace
{
const char16_t* const kInstancePins[] = {u"Channel", u"Send All On Patch Change"};

/// Sets the enumeration or bool pin `name` of `m` through a pin event and runs a block.
void setPin(TestEngine& e, ug_base* m, const char16_t* name, int32_t value)
{
    UPlug* plug = m->FindPlugByName(CString(name));
    ASSERT_NE(plug, nullptr);
    m->QueuePinEvent(e.master->Clock(), plug->index, plug->datatype, &value, 4);
    e.run(e.blockSize);
}
} // namespace

TEST(AutomatorOutPins, EachInstanceStoresItsOwnValues)
{
    TestEngine e;
    auto* a = e.add<ug_patch_automator_out>();
    auto* b = e.add<ug_patch_automator_out>();
    for (const char16_t* name : kInstancePins)
    {
        SCOPED_TRACE(CString(name).ToUtf8());
        UPlug* pa = a->FindPlugByName(CString(name));
        UPlug* pb = b->FindPlugByName(CString(name));
        ASSERT_TRUE(pa && pb);
        EXPECT_NE(pa->storage, pb->storage);
    }
    EXPECT_EQ(a->FindPlugByName(u"Channel")->storage, static_cast<void*>(&a->channelPin));
    EXPECT_EQ(a->FindPlugByName(u"Send All On Patch Change")->storage,
              static_cast<void*>(&a->sendAllOnPatchChangePin));

    ASSERT_TRUE(e.start());
    setPin(e, a, u"Channel", 5);
    setPin(e, a, u"Send All On Patch Change", 1);
    EXPECT_EQ(a->channelPin, 5);
    EXPECT_TRUE(a->sendAllOnPatchChangePin);
    EXPECT_EQ(b->channelPin, 0) << "the other instance keeps its own value";
    EXPECT_FALSE(b->sendAllOnPatchChangePin);
}

TEST(AutomatorOutPinsThreads, InstancesOnTwoAudioThreads)
{
    auto play = [](int32_t channel, int16_t* seen)
    {
        TestEngine e(32);
        auto* m = e.add<ug_patch_automator_out>();
        if (!e.start()) return;
        for (int i = 0; i < 200; ++i)
            setPin(e, m, u"Channel", channel);
        *seen = m->channelPin;
    };
    int16_t first = -1, second = -1;
    std::thread t1(play, 3, &first);
    std::thread t2(play, 9, &second);
    t1.join();
    t2.join();
    EXPECT_EQ(first, 3);
    EXPECT_EQ(second, 9);
}
} // namespace ks::test
