// The DSP sides of "KeyBoard" (key notifications become note messages at the next piece's first
// sample) and "MIDI Monitor" (each message becomes one line on the DSP-to-GUI queue), and "Midi to CV
// mono", which converts nothing.

#include "MidiModuleRigs.h"
#include "modules/audio/ug_adsr.h"
#include "modules/audio/ug_oscillator2.h"
#include "modules/midi/ug_midi_keyboard.h"
#include "modules/midi/ug_midi_monitor.h"
#include "modules/midi/ug_midi_to_cv_mono.h"
#include "patch/MidiControllers.h"

#include <algorithm>

#include <gtest/gtest.h>

namespace ks::test
{
namespace
{
// ---- KeyBoard -----------------------------------------------------------------------------------

TEST(Keyboard, KeysBecomeNotesInOrderAtTheNextPiecesFirstSample)
{
    // The rig's constructor has already run to 127 in blocks of 64, so the clock stands at 128
    // here and the first sample any posted key can reach is 128.
    KeyboardRig r;
    EXPECT_FALSE(r.e.inRunList(r.keys)) << "asleep until a key";
    // Code 3 is a key down and code 4 a key up. The up for key -1 gives no message, and 0x80 + 61
    // comes out as key 61, so four notifications leave three messages.
    r.post({{3, 60}, {4, 60}, {4, -1}, {3, 0x80 + 61}});
    r.runTo(300);
    // All three carry 128, in the order they were posted. The velocities are fixed: 0x5A for a
    // note on, 0x40 for a note off.
    EXPECT_EQ(r.got(), (std::vector<CapturedMidi>{
                           {128, {0x90, 0x3C, 0x5A}}, {128, {0x80, 0x3C, 0x40}}, {128, {0x90, 61, 0x5A}}}));
    // With its queue sent, the module leaves the run list again and waits for the next key.
    EXPECT_FALSE(r.e.inRunList(r.keys));

    r.capture->clear();
    TestEngine::setPin(r.keys, ug_midi_keyboard::PN_CHANNEL, 15); // the item "16"
    // The clock stood at 320 after the last run and stops at 448 here, which is why the second
    // batch is expected at 448.
    r.runTo(400);
    // Code 1 is neither key down nor key up and must produce nothing.
    r.post({{3, 60}, {4, 60}, {1, 0}});
    r.runTo(500);
    EXPECT_EQ(r.got(), (std::vector<CapturedMidi>{{448, {0x9F, 0x3C, 0x5A}}, {448, {0x8F, 0x3C, 0x40}}}));
}

TEST(Keyboard, AFullQueueDropsAndCounts)
{
    KeyboardRig r;
    // No block runs between these notifications, so nothing is taken out and the last ten find the
    // queue full.
    for (int i = 0; i < ug_midi_keyboard::kQueueSize + 10; ++i)
        r.e.master->DeliverNotify(r.keys, 3, i % 128);
    r.runTo(300);
    EXPECT_EQ(r.keys->DroppedCount(), 10);
    const std::vector<CapturedMidi> got = r.got();
    ASSERT_EQ(got.size(), size_t(ug_midi_keyboard::kQueueSize));
    // The newest notes are the ones dropped: the last one kept is key 127. Had the oldest been
    // overwritten instead, the last would be key 9, from the final notification.
    EXPECT_EQ(got.back().bytes, (std::vector<uint8_t>{0x90, 127, 0x5A}));
    // Room again once sent.
    r.e.master->DeliverNotify(r.keys, 4, 5);
    r.runTo(400);
    EXPECT_EQ(r.got().back().bytes, (std::vector<uint8_t>{0x80, 5, 0x40}));
}

// ---- MIDI Monitor -------------------------------------------------------------------------------

TEST(MidiMonitor, OneLinePerMessage)
{
    // The controller rows expect names such as "Mod Wheel" in their lines, so the names are built
    // before any message is printed.
    BuildMidiControllerNames();
    struct Row
    {
        std::vector<uint8_t> message;
        const char16_t* line;
    };
    // Channels and programs print from 1, and a note on of velocity 0 prints as a note off. Bender
    // bytes come low seven bits first: 0x00, 0x50 is 0x50 * 128 - 8192 = 2048, shown as 0.250,
    // while 8191 rounds to 1.000. A system exclusive longer than ten bytes shows its first ten and
    // dots. The last three rows start with a byte below 0x80, which still gets a line.
    const Row rows[] = {
        {{0x90, 60, 100}, u"C 1 Note On  ( 60,100)"},
        {{0x93, 60, 0}, u"C 4 Note Off ( 60,  0)"},
        {{0x8F, 1, 64}, u"C16 Note Off (  1, 64)"},
        {{0xA2, 60, 5}, u"C 3 Poly After-touch (60, 5)"},
        {{0xBF, 1, 64}, u"C16 CC1 64 - Mod Wheel"},
        {{0xB0, 3, 0}, u"C 1 CC3 0 3"},
        {{0xB0, 16, 1}, u"C 1 CC16 1 - General Purpose Sl"},
        {{0xC0, 0}, u"C 1 Prg change (  1)"},
        {{0xC1, 127}, u"C 2 Prg change (128)"},
        {{0xD0, 66}, u"C 1 Channel Pressure ( 66)"},
        {{0xE0, 0x00, 0x40}, u"C 1 Bender (000) 0.000"},
        {{0xE0, 0x7F, 0x7F}, u"C 1 Bender (8191) 1.000"},
        {{0xE0, 0x00, 0x00}, u"C 1 Bender (-8192) -1.000"},
        {{0xE0, 0x00, 0x50}, u"C 1 Bender (2048) 0.250"},
        {{0xF0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 0xF7}, u"SYSEX F0 01 02 03 04 05 06 07 08 09..."},
        {{0xF0, 0x7E, 0x0A, 0xF7}, u"SYSEX F0 7E 0A F7"},
        {{0xF8}, u"CLOCK"},
        {{0xFA}, u"CLOCK - Start"},
        {{0xFB}, u"CLOCK - Continue"},
        {{0xFC}, u"CLOCK - Stop"},
        {{0xF2, 1, 2}, u"SYSTEM (f2)"},
        {{0xFE}, u"SYSTEM (fe)"},
        {{0x35, 0x40, 0x7F}, u"C 6 Byte = 30 40 7f"},
        {{0x00, 0, 0}, u"C 1 Zeros bytes!"},
        {{0x0A}, u"C11 Zeros bytes!"},
    };
    MonitorLinesRig r;
    // One block is enough for the monitor to print its opening line. Reading it here keeps it out
    // of the list compared at the end.
    r.runTo(0);
    std::vector<QueueMessage> raw;
    EXPECT_EQ(printedTexts(r.e, r.monitor->handle, &raw), std::vector<std::u16string>{u"Sound ON"});
    // The whole message, bytes pinned: header fields, then the count and the UTF-16 text.
    ASSERT_EQ(raw.size(), 1u);
    EXPECT_EQ(raw[0].id, msgid::prnt);
    // The count 8 takes four bytes, low byte first, and counts characters, not bytes: the text
    // after it is 16 bytes long.
    EXPECT_EQ(raw[0].body, (std::vector<uint8_t>{8,   0, 0,   0, 'S', 0, 'o', 0, 'u', 0,
                                                 'n', 0, 'd', 0, ' ', 0, 'O', 0, 'N', 0}));

    // The clock is at 64 after the first block, so 100 is still ahead. The 25 rows end at sample
    // 2500, well inside the first second at 44100, so every stamp reads 0:00 plus the row's own
    // sample number.
    SampleTime t = 100;
    std::vector<std::u16string> expected;
    for (const Row& row : rows)
    {
        r.push(t, row.message);
        // A stamp such as "0:00+00100 " is 11 characters, so 16 are enough.
        std::array<char16_t, 16> stamp{};
        FixedTextWriter s(stamp.data(), stamp.size());
        s.Format("0:00+%05d ", {double(t)});
        expected.push_back(std::u16string(s.View()) + row.line + u"\n");
        t += 100;
    }
    r.runTo(t);
    EXPECT_EQ(printedTexts(r.e, r.monitor->handle), expected);
}

TEST(MidiMonitor, TimeStampAndARateOfZero)
{
    {
        MonitorLinesRig r(1000.0f);
        // At 1000 samples a second, sample 60005 is one minute and 5 samples: the part after the
        // plus counts samples, not milliseconds.
        r.push(60 * 1000 + 5, {0xF8});
        r.runTo(60 * 1000 + 100);
        const std::vector<std::u16string> lines = printedTexts(r.e, r.monitor->handle);
        // The first line is the opening "Sound ON", so the clock message is the second.
        ASSERT_EQ(lines.size(), 2u);
        EXPECT_EQ(lines[1], u"1:00+00005 CLOCK\n");
    }
    {
        // Before the first resume the engine knows no rate: taken as 1 sample a second.
        MonitorLinesRig r(0.0f);
        // At one sample a second, sample 100 is 100 seconds, or 1:40 with no samples left over.
        r.push(100, {0xF8});
        r.runTo(200);
        const std::vector<std::u16string> lines = printedTexts(r.e, r.monitor->handle);
        ASSERT_EQ(lines.size(), 2u);
        EXPECT_EQ(lines[1], u"1:40+00000 CLOCK\n");
    }
}

// ---- Midi to CV mono ----------------------------------------------------------------------------

TEST(MidiToCvMono, ConvertsNothing)
{
    MidiRig r;
    auto* mono = r.e.add<ug_midi_to_cv_mono>();
    r.e.connect(r.in, 0, mono, ug_midi_to_cv_mono::PN_MIDI_IN);
    // The envelope and the oscillator hang on the gate and pitch outputs as they would in a patch;
    // the envelope is recorded too, to show that no gate ever reaches it.
    auto* envelope = r.e.add<ug_adsr>();
    auto* oscillator = r.e.add<ug_oscillator2>();
    r.e.connect(mono, ug_midi_to_cv_mono::PN_GATE, envelope, ug_adsr::PN_GATE);
    r.e.connect(mono, ug_midi_to_cv_mono::PN_PITCH, oscillator, ug_oscillator2::PN_PITCH);
    std::vector<Recorder*> outputs;
    for (int pin : {ug_midi_to_cv_mono::PN_GATE, ug_midi_to_cv_mono::PN_PITCH,
                    ug_midi_to_cv_mono::PN_VELOCITY, ug_midi_to_cv_mono::PN_AFTERTOUCH})
        outputs.push_back(r.e.record(mono, pin));
    Recorder* envelopeOut = r.e.record(envelope, ug_adsr::PN_OUT);
    ASSERT_TRUE(r.e.start());
    TestEngine::setPin(mono, ug_midi_to_cv_mono::PN_BEND_RANGE, 2);
    TestEngine::setPin(mono, ug_midi_to_cv_mono::PN_PRIORITY, 1);
    // A note, a full bend, channel pressure and a note off: between them, input that a converting
    // module would turn into changes on its outputs.
    r.push(100, {0x90, 60, 100});
    r.push(150, {0xE0, 0x7F, 0x7F});
    r.push(160, {0xD0, 100});
    r.push(400, {0x80, 60, 0});
    r.runTo(1000);
    // The settings do arrive at the module, even though no output depends on them.
    EXPECT_EQ(mono->bendRange, 2);
    EXPECT_EQ(mono->monoNotePriority, 1);
    for (Recorder* out : outputs)
    {
        // The length is checked first because all_of is true for an empty range, which would let a
        // recorder that captured nothing pass.
        ASSERT_GE(out->samples.size(), 1000u);
        EXPECT_TRUE(std::all_of(out->samples.begin(), out->samples.end(), [](float x) { return x == 0.0f; }));
    }
    EXPECT_TRUE(std::all_of(envelopeOut->samples.begin(), envelopeOut->samples.end(),
                            [](float x) { return x == 0.0f; }));
}
} // namespace
} // namespace ks::test
