// The MIDI device base: its pins and the channel filter in front of OnMidiData.

#include "engine/EngineTestKit.h"
#include "engine/ug_midi_device.h"

#include <gtest/gtest.h>

namespace ks::test
{
namespace
{
// Records the status byte of each message that gets past the device's channel filter, so an empty
// list means the message was dropped. The pin test only lists the interface of a device that no
// engine holds. The filter test builds a new engine for each case, queues one event and processes
// past its time.
class MidiRecorder : public ug_midi_device
{
public:
    ug_base* Create() override { return new MidiRecorder; }
    void OnMidiData(SampleTime time, int32_t message) override { received.push_back(message & 0xFF); }
    std::vector<int32_t> received;
};
} // namespace

TEST(MidiDevice, PinsAreChannelThenMidiIn)
{
    MidiRecorder m;
    InterfaceObjectArray pins;
    m.ListInterface(pins);
    ASSERT_EQ(pins.size(), 2u);
    EXPECT_EQ(pins[0]->GetName(), u"Channel");
    EXPECT_EQ(pins[0]->GetDatatype(), DT_ENUM);
    EXPECT_EQ(pins[0]->GetFlags(), 3u);
    EXPECT_EQ(pins[1]->GetName(), u"MIDI In");
    EXPECT_EQ(pins[1]->GetDatatype(), DT_MIDI);
    PinDescriptionList::DeleteAll(pins);
}

TEST(MidiDevice, ChannelFilter)
{
    struct Case
    {
        const char* name;
        // -1 lets all channels through. Other values count from zero, so 2 is the "channel 3" of
        // the names and matches status 0x92.
        int16_t channel;
        std::vector<uint8_t> bytes;
        bool passes;
    };
    const Case cases[] = {
        {"all channels, channel 1", -1, {0x90, 60, 100}, true},
        {"all channels, channel 16", -1, {0x9F, 60, 100}, true},
        {"channel 3 passes its own", 2, {0x92, 60, 100}, true},
        {"channel 3 drops channel 4", 2, {0x93, 60, 100}, false},
        {"clock passes any channel", 2, {0xF8}, true},
        {"sysex of 6 bytes never", -1, {0xF0, 1, 2, 3, 4, 0xF7}, false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        TestEngine e;
        auto* m = e.add<MidiRecorder>();
        m->channel = c.channel;
        ASSERT_TRUE(e.start());
        // Pin 1 is MIDI In, and three samples ahead falls within the 128 processed next.
        m->QueuePinEvent(m->sampleClock + 3, 1, DT_MIDI, c.bytes.data(), int32_t(c.bytes.size()));
        e.master->Process(128);
        if (c.passes)
            EXPECT_EQ(m->received, std::vector<int32_t>{c.bytes[0]});
        else
            EXPECT_TRUE(m->received.empty());
    }
}
} // namespace ks::test
