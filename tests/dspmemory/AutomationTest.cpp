// Automation codes through the automator output and back through the patch automator.

#include "modules/midi/ug_midi_automator_out.h"
#include "modules/midi/ug_patch_automator.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace
{
using ks::AutomationCode;
using ks::AutomationKind;
using ks::automationCode;

// Stores what the encoder sends as plain byte lists, so a test can compare whole messages with ==.
// Times are dropped, so only the order of messages can be checked.
struct Recorder : ks::MidiByteSink
{
    std::vector<std::vector<uint8_t>> messages;
    void ShortMessage(ks::SampleTime, uint8_t s, uint8_t d1, uint8_t d2) override
    {
        // A program change has a single data byte in MIDI, so d2 is left out. Otherwise the
        // comparison with {0xC0, 5} would see a third byte.
        if ((s & 0xF0) == 0xC0)
            messages.push_back({s, d1});
        else
            messages.push_back({s, d1, d2});
    }
    void Bytes(ks::SampleTime, const uint8_t* data, int32_t size) override
    {
        messages.emplace_back(data, data + size);
    }
};

// Collects what the decoder reports, with controllers and programs in separate lists. Their order
// relative to each other is therefore not kept.
struct Automations : ks::AutomationSink
{
    struct Pair
    {
        AutomationCode code;
        float value;
    };
    std::vector<Pair> pairs;
    std::vector<int32_t> programs;
    void OnMidiController(ks::SampleTime, AutomationCode code, float value) override { pairs.push_back({code, value}); }
    void SetProgramFromDsp(ks::SampleTime, int32_t program) override { programs.push_back(program); }
};

// Builds a fresh encoder for each call, because an encoder remembers the time of its last message
// and a reused one could drop an earlier value. The default channel of -1 gives status bytes with
// nibble 0.
std::vector<std::vector<uint8_t>> encode(AutomationCode code, float x, int16_t channel = -1)
{
    ks::AutomationEncoder encoder;
    encoder.channel = channel;
    Recorder out;
    encoder.SendParameter(0, x, code, u"", false, false, out);
    return out.messages;
}

// Feeds all messages to one decoder, since the halves of a 14-bit value and the parameter number
// before it only combine through the decoder's state. Data bytes that a short message lacks are
// passed as 0.
void decodeAll(ks::AutomationDecoder& decoder, const std::vector<std::vector<uint8_t>>& messages, Automations& sink)
{
    for (const auto& m : messages)
        decoder.Decode(0, m[0], m.size() > 1 ? m[1] : 0, m.size() > 2 ? m[2] : 0, sink);
}

struct RoundTrip
{
    const char* name;
    AutomationCode code;
    float value;
    std::vector<std::vector<uint8_t>> bytes;
    // Applies only to the value decoded back; the bytes must match exactly.
    float tolerance;
};

// One step of a 14-bit value, the most a round trip may lose where the low bits are sent or are
// zero.
constexpr float k14 = 1.0f / 16383.0f;

TEST(AutomationRoundTrip, BytesAndBackByKind)
{
    // Controllers scale to 127 * 128 = 16256, so 0.3 gives 4876.8, rounded to 4877 = 38 * 128 +
    // 13. RPN and NRPN scale to 16383, so 0.7 gives 11468 = 89 * 128 + 76. CC 74 sends only the
    // high seven bits: 0.5 becomes 8128, sent as 63 and read back as 63/127, hence the wider
    // tolerance there. Bend sends its low byte first: 2015 = 15 * 128 + 95 goes out as 0x5F, 0x0F.
    const RoundTrip cases[] = {
        {"7-bit CC at 1.0", automationCode(AutomationKind::CC, 74), 1.0f, {{0xB0, 74, 0x7F}}, k14},
        {"7-bit CC at 0.5 rounds the 14-bit value", automationCode(AutomationKind::CC, 74), 0.5f, {{0xB0, 74, 0x3F}},
         1.0f / 127},
        {"CC 7 goes out with its partner 39", automationCode(AutomationKind::CC, 7), 0.5f,
         {{0xB0, 0x07, 0x3F}, {0xB0, 0x27, 0x40}}, k14},
        {"7-bit CC 74 on the 7-bit grid", automationCode(AutomationKind::CC, 74), 64 * 128 / 16256.0f,
         {{0xB0, 74, 64}}, k14},
        {"14-bit CC 1 at 1.0", automationCode(AutomationKind::CC, 1), 1.0f, {{0xB0, 0x01, 0x7F}, {0xB0, 0x21, 0x00}}, k14},
        {"14-bit CC 1 at 0.3", automationCode(AutomationKind::CC, 1), 0.3f, {{0xB0, 0x01, 38}, {0xB0, 0x21, 13}}, k14},
        {"RPN 0 at 256/16383", automationCode(AutomationKind::RPN, 0), 256 / 16383.0f,
         {{0xB0, 101, 0}, {0xB0, 100, 0}, {0xB0, 6, 2}, {0xB0, 38, 0}}, k14},
        {"NRPN 300 at 1.0", automationCode(AutomationKind::NRPN, 300), 1.0f,
         {{0xB0, 0x63, 0x02}, {0xB0, 0x62, 0x2C}, {0xB0, 0x06, 0x7F}, {0xB0, 0x26, 0x7F}}, k14},
        {"NRPN 16383 at 0.7", automationCode(AutomationKind::NRPN, 16383), 0.7f,
         {{0xB0, 99, 127}, {0xB0, 98, 127}, {0xB0, 6, 89}, {0xB0, 38, 76}}, k14},
        {"bend at 0.5", automationCode(AutomationKind::Bender, 0), 0.5f, {{0xE0, 0x00, 0x40}}, k14},
        {"bend at 0.123", automationCode(AutomationKind::Bender, 0), 0.123f, {{0xE0, 0x5F, 0x0F}}, k14},
        {"poly aftertouch note 60", automationCode(AutomationKind::PolyAftertouch, 60), 100 / 127.0f,
         {{0xA0, 60, 100}}, k14},
    };
    for (const RoundTrip& c : cases)
    {
        SCOPED_TRACE(c.name);
        const auto bytes = encode(c.code, c.value);
        EXPECT_EQ(bytes, c.bytes);
        ks::AutomationDecoder decoder;
        Automations back;
        decodeAll(decoder, bytes, back);
        ASSERT_FALSE(back.pairs.empty());
        // A value sent in two halves is reported after each half, so only the last pair holds the
        // complete value.
        EXPECT_EQ(back.pairs.back().code, c.code);
        EXPECT_NEAR(back.pairs.back().value, c.value, c.tolerance);
    }
}

TEST(AutomationOutput, ChannelSysexTimesAndProgramChange)
{
    // Channel 5 (nibble 4), and -1 goes out on channel 1.
    EXPECT_EQ(encode(automationCode(AutomationKind::CC, 74), 1.0f, 4), (std::vector<std::vector<uint8_t>>{{0xB4, 74, 0x7F}}));
    EXPECT_EQ(encode(automationCode(AutomationKind::CC, 74), 1.0f, -1)[0][0], 0xB0);
    // Kinds that send nothing.
    EXPECT_TRUE(encode(automationCode(AutomationKind::PolyGate, 60), 1.0f).empty());
    EXPECT_TRUE(encode(ks::kAutomationNone, 1.0f).empty());

    uint8_t sysex[ks::kMaxSysexTemplateBytes];
    // Channel nibble 3 replaces "m" to make 0x13, and the value 1.0 replaces "vv" with 0xFF. The
    // single digit "a" at the end makes no whole byte and is left out, so five bytes remain.
    const int32_t n = ks::buildSysexFromTemplate(u"F0 7D 1m vv F7 a", 1.0f, 3, sysex);
    EXPECT_EQ(std::vector<uint8_t>(sysex, sysex + n), (std::vector<uint8_t>{0xF0, 0x7D, 0x13, 0xFF, 0xF7}));
    // A long template stops at 64 bytes.
    std::u16string longTemplate(200, u'A');
    // 200 hex digits would describe 100 bytes. The buffer has exactly the limit's size, so the cap
    // is what keeps the writes inside it.
    EXPECT_EQ(ks::buildSysexFromTemplate(longTemplate, 0.0f, 0, sysex), ks::kMaxSysexTemplateBytes);

    // This encoder is shared by the calls below on purpose, because the time check compares each
    // call with the one before.
    ks::AutomationEncoder encoder;
    Recorder out;
    const AutomationCode cc74 = automationCode(AutomationKind::CC, 74);
    encoder.SendParameter(10, 1.0f, cc74, u"", false, false, out);
    encoder.SendParameter(10, 0.0f, cc74, u"", false, false, out); // same time: sent
    encoder.SendControllerValue(5, 10, 74, 0, 1.0f, out);             // earlier: dropped
    EXPECT_EQ(out.messages.size(), 2u);
    // Values re-sent for a program change go out only with "Send All On Patch Change".
    encoder.SendParameter(10, 1.0f, cc74, u"", true, false, out);
    EXPECT_EQ(out.messages.size(), 2u);
    encoder.SendParameter(10, 1.0f, cc74, u"", true, true, out);
    EXPECT_EQ(out.messages.size(), 3u);
    encoder.SendProgramChange(10, 5, out);
    EXPECT_EQ(out.messages.back(), (std::vector<uint8_t>{0xC0, 5}));
}

TEST(PatchAutomatorDecode, NotesControllersAndPrograms)
{
    ks::AutomationDecoder decoder;
    Automations a;
    decoder.Decode(0, 0x90, 69, 127, a);
    // One note on gives three pairs, gate first. Velocity 127 becomes 1.0 in the last.
    ASSERT_EQ(a.pairs.size(), 3u);
    EXPECT_EQ(a.pairs[0].code, automationCode(AutomationKind::PolyGate, 69));
    EXPECT_FLOAT_EQ(a.pairs[1].value, 0.5f);
    EXPECT_FLOAT_EQ(a.pairs[2].value, 1.0f);

    a.pairs.clear();
    decoder.Decode(0, 0x90, 60, 0, a); // note on with velocity 0 is a note off
    ASSERT_EQ(a.pairs.size(), 2u);
    EXPECT_EQ(a.pairs[0].code, automationCode(AutomationKind::PolyVelocityKeyOff, 60));
    EXPECT_EQ(a.pairs[0].value, 0.0f);
    EXPECT_EQ(a.pairs[1].code, automationCode(AutomationKind::PolyGate, 60));

    a.pairs.clear();
    decoder.Decode(0, 0xB0, 7, 127, a);
    decoder.Decode(0, 0xB0, 39, 127, a); // 16383 / 16256 limited to 1.0
    ASSERT_EQ(a.pairs.size(), 2u);
    EXPECT_EQ(a.pairs[1].code, automationCode(AutomationKind::CC, 7));
    EXPECT_EQ(a.pairs[1].value, 1.0f);

    a.pairs.clear();
    decoder.Decode(0, 0xB0, 101, 0, a);
    decoder.Decode(0, 0xB0, 100, 0, a);
    decoder.Decode(0, 0xB0, 6, 2, a);
    decoder.Decode(0, 0xB0, 38, 0, a);
    // The two number messages report nothing. CC 6 alone already gives 2 * 128 = 256, and CC 38
    // with 0 adds nothing, so both pairs carry the same value.
    ASSERT_EQ(a.pairs.size(), 2u);
    for (const auto& p : a.pairs)
    {
        EXPECT_EQ(p.code, automationCode(AutomationKind::RPN, 0));
        EXPECT_FLOAT_EQ(p.value, 256 / 16383.0f);
    }

    decoder.Decode(0, 0xB0, 99, 1, a);
    decoder.Decode(0, 0xB0, 98, 44, a);
    // The number is 1 * 128 + 44 = 172. Choosing one sort of number clears the other, so a later
    // CC 6 or 38 has a single target; the high half alone is enough to clear it.
    EXPECT_EQ(decoder.nonRegisteredNumber, 172);
    EXPECT_EQ(decoder.registeredNumber, ks::AutomationDecoder::kNone);
    decoder.Decode(0, 0xB0, 101, 0, a);
    EXPECT_EQ(decoder.nonRegisteredNumber, ks::AutomationDecoder::kNone);

    a.pairs.clear();
    decoder.Decode(0, 0xB0, 123, 0, a);
    // 257 is 128 * 2 + 1, which matches the two pairs of a note off for each of 128 notes, with
    // the controller itself reported last.
    ASSERT_EQ(a.pairs.size(), 257u);
    EXPECT_EQ(a.pairs.back().code, automationCode(AutomationKind::CC, 123));

    a.pairs.clear();
    // Channel pressure produces no automation.
    decoder.Decode(0, 0xD0, 50, 0, a);
    EXPECT_TRUE(a.pairs.empty());
    // Program 0 arriving by MIDI is passed on like any other.
    decoder.Decode(0, 0xC0, 0, 0, a);
    decoder.Decode(0, 0xC0, 0, 0, a);
    EXPECT_EQ(a.programs, (std::vector<int32_t>{0, 0}));
}
} // namespace
