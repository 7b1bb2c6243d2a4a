// Modules that report to their panels: the refresh request, "Control Plugs", "Monitor" and
// "Freq Analyser" with its FFT.

#include "ControlTestKit.h"
#include "document/CUG.h"
#include "engine/MessageIds.h"
#include "engine/TimedMidiOutput.h"
#include "modules/control/RealFft.h"
#include "modules/control/ug_control_plugs.h"
#include "modules/control/ug_freq_anal.h"
#include "modules/control/ug_monitor.h"
#include "patch/MidiControllers.h"
#include "support/AllocationCounter.h"
#include "support/GuiMessages.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <complex>
#include <numbers>
#include <string>

namespace ks::test
{
namespace
{
/// A document object that counts its refreshes and sees whether the refresh was still pending.
struct RefreshedDocument : CUG
{
    // Notes the pending flag from inside the call, because once OnDspMessage returns the flag is
    // already cleared and the order could no longer be seen.
    void Refresh() override
    {
        ++refreshes;
        pendingDuringRefresh = HasPendingRefresh();
    }
    int refreshes = 0;
    bool pendingDuringRefresh = false;
};

/// The messages the modules sent the GUI side so far.
std::vector<QueueMessage> guiMessages(TestEngine& e)
{
    // Passes on what the modules have queued before reading. Reading also empties the queue, so
    // each call returns only what came since the last one, and a result that is needed for several
    // checks must be kept.
    e.master->ServiceMessageQueues();
    return readMessages(e.host.dspToGui);
}

int countOf(const std::vector<QueueMessage>& messages, int32_t id)
{
    return int(
        std::count_if(messages.begin(), messages.end(), [id](const QueueMessage& m) { return m.id == id; }));
}

// Keeps the order of sending, which the monitor tests rely on to match a time stamp with the text
// after it.
std::vector<std::u16string> printed(const std::vector<QueueMessage>& messages)
{
    std::vector<std::u16string> texts;
    for (const QueueMessage& m : messages)
        if (m.id == msgid::prnt) texts.push_back(prntText(m));
    return texts;
}

// Follows the pending flag of the document object through a full cycle: the first request sets it,
// further requests are swallowed while it is set, and handling the message clears it so that the
// next request is sent again.
TEST(GuiRefresh, OneRequestUntilTheGuiHasHandledIt)
{
    TestEngine e;
    ProbeModule* m = e.probe({});
    RefreshedDocument doc;
    m->documentObject = &doc;
    m->RequestGuiRefresh();
    m->RequestGuiRefresh();
    std::vector<QueueMessage> sent = readMessages(e.host.dspToGui);
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].handle, m->handle);
    EXPECT_EQ(sent[0].id, msgid::refr);
    EXPECT_EQ(sent[0].body, (std::vector<uint8_t>{0, 0, 0, 0}));

    // Plays the GUI's part. Without this call the flag would stay set and the request further down
    // would send nothing.
    doc.OnDspMessage(msgid::refr, nullptr);
    EXPECT_EQ(doc.refreshes, 1);
    EXPECT_TRUE(doc.pendingDuringRefresh); // cleared only after the refresh took what it shows
    EXPECT_FALSE(doc.HasPendingRefresh());
    m->RequestGuiRefresh();
    EXPECT_EQ(readMessages(e.host.dspToGui).size(), 1u);

    // Without a document object nothing is sent.
    m->documentObject = nullptr;
    m->RequestGuiRefresh();
    EXPECT_TRUE(readMessages(e.host.dspToGui).empty());
}

// ---- Control Plugs ------------------------------------------------------------------------------

struct PlugsRig
{
    /// Plugs: 0 and 1 audio inputs fed by `level0` (static) and `level1` (streaming), 2 a text input,
    /// 3 a float input.
    PlugsRig(float level0, float level1)
    {
        // The module gets its plugs by hand, so it is registered first, then given its plugs and
        // audio buffers, and only then added to the root container. The sources are connected
        // last, when the plugs exist.
        plugs = new ug_control_plugs;
        e.master->RegisterUgWithNewHandle(plugs);
        plugs->AddPlug(new UPlug(plugs, DR_IN, DT_FSAMPLE));
        plugs->AddPlug(new UPlug(plugs, DR_IN, DT_FSAMPLE));
        plugs->AddPlug(new UPlug(plugs, DR_IN, DT_TEXT));
        plugs->AddPlug(new UPlug(plugs, DR_IN, DT_FLOAT));
        plugs->CreateAudioBuffers();
        e.root->AddUg(plugs);
        // Needed for the refresh counts: a module without a document object sends no refresh
        // requests.
        plugs->documentObject = &doc;
        e.connect(e.add<AudioSource>(level0, false), 0, plugs, 0);
        // The value never changes, yet the source counts as streaming until Set is called on it.
        // The level is captured by value because the function is called long after the constructor
        // has returned.
        source = e.add<SignalSource>([level1](SampleTime) { return level1; });
        e.connect(source, 0, plugs, 1);
    }
    /// Handles the waiting refresh messages as the GUI would; returns how many there were.
    int handleRefreshes()
    {
        // The document is told only when a message was waiting, which clears the pending flag and
        // lets the next request through. Leaving this out of a test would keep later counts at
        // zero.
        const int n = countOf(guiMessages(e), msgid::refr);
        if (n > 0) doc.OnDspMessage(msgid::refr, nullptr);
        return n;
    }

    // The block size of 96 matters to the expected averages, which are worked out from stretches
    // of that length.
    TestEngine e{96, 44100.0f};
    RefreshedDocument doc;
    ug_control_plugs* plugs = nullptr;
    SignalSource* source = nullptr;
};

// A stretch of n samples moves the average towards the input by n / 1000 of the distance. From 0
// towards 1, a stretch of 96 leaves 0.904 of the gap and one of 90 leaves 0.91. The 4410 samples
// between polls are 45 x 96 + 90, so the gap is 0.904^45 x 0.91, about 0.0097, and the published
// value about 0.990.
TEST(ControlPlugs, PublishesTheAveragedInputTenTimesASecond)
{
    PlugsRig r(1.0f, 1.0f);
    ASSERT_TRUE(r.e.start());
    ASSERT_EQ(r.plugs->WatchedCount(), 1); // plug 0 is never watched
    EXPECT_EQ(r.plugs->Watched(0).plugIndex, 1);

    r.e.run(96); // the poll at time 0 ran before any sample was averaged
    EXPECT_EQ(r.plugs->Watched(0).published, 0.0f);
    EXPECT_FALSE(r.plugs->Watched(0).changed);
    EXPECT_EQ(r.handleRefreshes(), 0);

    r.e.run(4410); // the poll at 4410: 45 stretches of 96 and one of 90 averaged
    EXPECT_NEAR(r.plugs->Watched(0).published, 1.0 - std::pow(0.904, 45) * 0.91, 1e-5);
    EXPECT_NEAR(r.plugs->Watched(0).published, 0.990, 0.001);
    EXPECT_EQ(r.handleRefreshes(), 1);
    const float first = r.plugs->Watched(0).published;
    // The second poll, at 8820, finds the average closer still to 1 but not there, which is enough
    // of a change to be published again.
    r.e.run(4410);
    EXPECT_GT(r.plugs->Watched(0).published, first);
    EXPECT_LT(r.plugs->Watched(0).published, 1.0f);
    EXPECT_EQ(r.handleRefreshes(), 1);
}

// The input is half the threshold, so even a fully settled average differs from the published 0 by
// too little, however many polls pass in the second.
TEST(ControlPlugs, ASmallChangePublishesNothing)
{
    PlugsRig r(0.0f, 0.000005f); // the average never moves by 0.00001
    ASSERT_TRUE(r.e.start());
    r.e.run(44100);
    EXPECT_EQ(r.plugs->Watched(0).published, 0.0f);
    EXPECT_EQ(r.handleRefreshes(), 0);
}

TEST(ControlPlugs, TextAndValueChangesAreReportedAtOnce)
{
    PlugsRig r(0.0f, 0.0f);
    ASSERT_TRUE(r.e.start());
    r.e.run(96);
    // Clears whatever start-up has sent and the pending flag, so that the counts below belong to
    // the text change alone.
    r.handleRefreshes();
    // An empty text still has to be reported, since the panel may be showing an older one.
    TestEngine::setTextPin(r.plugs, 2, CString(u""));
    r.e.run(96);
    const std::vector<QueueMessage> sent = guiMessages(r.e);
    ASSERT_EQ(countOf(sent, msgid::updt), 1);
    // The text message must come before the refresh request, so that the panel has the new text
    // when it redraws.
    const QueueMessage& updt = sent[0];
    EXPECT_EQ(updt.id, msgid::updt);
    EXPECT_EQ(updt.handle, r.plugs->handle);
    // Plug index 2, no text: a body of 8 bytes.
    EXPECT_EQ(updt.body, (std::vector<uint8_t>{2, 0, 0, 0, 0, 0, 0, 0}));
    EXPECT_EQ(countOf(sent, msgid::refr), 1);
    r.doc.OnDspMessage(msgid::refr, nullptr);

    TestEngine::setTextPin(r.plugs, 2, CString(u"ab"));
    r.e.run(96);
    const std::vector<QueueMessage> second = guiMessages(r.e);
    ASSERT_FALSE(second.empty());
    // The body holds two little-endian 32-bit numbers, the plug index and the text length, then
    // the text. The length counts characters, not bytes: "ab" gives 2 although it takes 4 bytes.
    EXPECT_EQ(second[0].body, (std::vector<uint8_t>{2, 0, 0, 0, 2, 0, 0, 0, 'a', 0, 'b', 0}));
    r.doc.OnDspMessage(msgid::refr, nullptr);

    // The pin is set by its bit pattern, which is 1.0 as a float. A value change asks for a
    // refresh but sends no text message.
    TestEngine::setPin(r.plugs, 3, 0x3F800000); // a float value
    r.e.run(96);
    const std::vector<QueueMessage> third = guiMessages(r.e);
    EXPECT_EQ(countOf(third, msgid::updt), 0);
    EXPECT_EQ(countOf(third, msgid::refr), 1);
}

TEST(ControlPlugs, IdlesTwoPollsAfterStreamingStops)
{
    PlugsRig r(0.0f, 0.5f);
    ASSERT_TRUE(r.e.start());
    r.e.run(2 * 4410);
    EXPECT_TRUE(r.e.inRunList(r.plugs));
    // The level stays at 0.5; only the state goes from streaming to static. The module has run for
    // 8820 samples by now, so the next poll is due at once and the one after that at 13230.
    r.source->Set(0.5f); // streaming stops (the other source was static from the start)
    r.e.run(4410);       // one poll: it publishes and prepares to stop
    EXPECT_TRUE(r.plugs->PollArmed());
    r.e.run(4410); // the second poll makes it idle
    EXPECT_FALSE(r.plugs->PollArmed());
    // The poll is disarmed first; one more block is run before the module is expected to be gone
    // from the run list.
    r.e.run(96);
    EXPECT_FALSE(r.e.inRunList(r.plugs));

    // The next plug event wakes it and arms the poll again.
    TestEngine::setPin(r.plugs, 3, 0);
    r.e.run(96);
    EXPECT_TRUE(r.plugs->PollArmed());
}

// ---- Monitor ------------------------------------------------------------------------------------

TEST(Monitor, TimeStampsAndMidiTexts)
{
    std::array<char16_t, 128> buffer{};
    // The buffer is reused for every text, so the result is copied into a string of its own before
    // the next call overwrites it.
    auto text = [&](auto write)
    {
        FixedTextWriter out(buffer.data(), buffer.size());
        write(out);
        return std::u16string(out.View());
    };
    // 2691000 samples at 44100 Hz are 61 whole seconds, 2690100 samples, with 900 left over:
    // minute 1, second 01, sample 900. The remainder is padded to five digits.
    EXPECT_EQ(text([](FixedTextWriter& o) { ug_monitor::WriteTimeStamp(o, 2691000, 44100); }),
              u"1:01+00900 ");
    EXPECT_EQ(text([](FixedTextWriter& o) { ug_monitor::WriteTimeStamp(o, 2690100, 44100); }),
              u"1:01+00000 ");
    EXPECT_EQ(text([](FixedTextWriter& o) { ug_monitor::WriteTimeStamp(o, 5, 44100); }), u"0:00+00005 ");

    // Must come before the controller messages are written, because their texts include names from
    // this table.
    BuildMidiControllerNames();
    struct Case
    {
        // The status is the lowest byte, followed by the first and then the second data byte:
        // 0x403C80 is status 80, note 0x3C = 60, velocity 0x40 = 64. The channel in the low half
        // of the status is dropped from the text, so 0x91 reads as a plain Note On. For the
        // bender, 0x40 and 0x00 combine to 8192, the centre, shown as 0.
        int32_t message;
        const char16_t* text;
    } cases[] = {
        {0x000000, u"Zeros bytes!"},
        {0x7F4031, u"Byte = 30 40 7f"},
        {0x403C80, u"Note Off ( 60, 64)"},
        {0x643C91, u"Note On  ( 60,100)"},
        {0x003C90, u"Note Off ( 60,  0)"}, // velocity 0
        {0x0005A0, u"Patern (5)"},
        {0x7F10B0, u"Control (16 - General Purpose 0x7f )"}, // the name cut to 20
        {0x7F90B0, u"Control (16 - General Purpose 0x7f )"}, // data bytes taken as 7 bits
        {0x0000C0, u"Prg change (  0)"},
        {0x0042D0, u"Channel Pressure ( 66)"},
        {0x4000E0, u"Bender (  0)"},
        {0x0005F2, u"SYSTEM (f2  5)"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(text([&](FixedTextWriter& o) { ug_monitor::WriteMidiText(o, c.message); }), c.text)
            << std::hex << c.message;
}

struct MonitorRig
{
    explicit MonitorRig(bool withSource = true, double printTime = 0.0)
    {
        monitor = e.add<ug_monitor>();
        monitor->documentObject = &doc;
        // The feed announces a static signal of 0.25, which the monitor reports as 2.5 V.
        if (withSource)
            source = e.feed(monitor, ug_monitor::PN_SIGNAL_IN, 0.25f);
        else
        {
            // A source that never announces a state.
            ProbeModule* silent = e.probe({{u"Out", DR_OUT, DT_FSAMPLE}});
            e.connect(silent, 0, monitor, ug_monitor::PN_SIGNAL_IN);
        }
        out = e.record(monitor, ug_monitor::PN_SIGNAL_OUT);
        // Set before the engine starts. With a time of 0 the monitor prints no voltage lines, so
        // tests of the state messages see nothing else.
        monitor->plugs[ug_monitor::PN_PRINT_TIME]->SetValueFromText(
            CString(formatFixedWide(printTime, 3).c_str()));
    }
    TestEngine e;
    RefreshedDocument doc;
    ug_monitor* monitor = nullptr;
    // Stays null when the rig is built without a source; only tests that use the default may call
    // Set on it.
    SignalSource* source = nullptr;
    Recorder* out = nullptr;
};

TEST(Monitor, ReportsTheInputsStatesAndTheirFaults)
{
    {
        SCOPED_TRACE("no state at startup: reported once");
        MonitorRig r(false);
        ASSERT_TRUE(r.e.start());
        r.e.run(1024);
        const std::vector<std::u16string> texts = printed(guiMessages(r.e));
        ASSERT_EQ(texts.size(), 2u);
        EXPECT_EQ(texts[0], u"Open");
        EXPECT_EQ(texts[1], u"Inp Status ERR. No Status received at startup.");
    }
    {
        SCOPED_TRACE("an unneeded static announcement, then a change while static");
        MonitorRig r;
        ASSERT_TRUE(r.e.start());
        r.e.run(256);
        // Kept whole because both the texts and the refresh count come from it, and a second read
        // would find the queue empty.
        const std::vector<QueueMessage> sent = guiMessages(r.e);
        std::vector<std::u16string> texts = printed(sent);
        ASSERT_EQ(texts.size(), 3u);
        EXPECT_EQ(texts[0], u"Open");
        EXPECT_EQ(texts[1], u"0:00+00000 ");
        EXPECT_EQ(texts[2], u"Inp ST_STATIC.   2.5 V");
        // Three texts lead to a single refresh request, as later ones find the first still
        // pending.
        EXPECT_EQ(countOf(sent, msgid::refr), 1);
        r.doc.OnDspMessage(msgid::refr, nullptr);

        // The signal does not change, so this announcement is unnecessary. It yields the usual
        // state text and then the complaint with the old and new voltage.
        r.source->Set(0.25f); // announced static again, unchanged
        r.e.run(128);
        texts = printed(guiMessages(r.e));
        ASSERT_EQ(texts.size(), 4u);
        EXPECT_EQ(texts[1], u"Inp ST_STATIC.   2.5 V");
        EXPECT_EQ(texts[3], u"Unnesc ST_STATIC. Input 2.50 V ->  2.50 V");
    }
}

// The source claims to be static and then changes twice. Each change must give one error, not one
// per sample: 0.2 holds from sample 100 to 199 and is reported once.
TEST(Monitor, EveryChangeWhileStaticIsAnError)
{
    TestEngine e;
    auto* monitor = e.add<ug_monitor>();
    ProbeModule* liar = e.probe({{u"Out", DR_OUT, DT_FSAMPLE}});
    liar->onProcess = [](ProbeModule& p, int offset, int count)
    {
        // The only announcement, made in the first block. The later jumps come without one, which
        // is what the monitor has to notice.
        if (p.sampleClock == 0) p.plugs[0]->SetState(0, ST_STATIC);
        float* out = p.plugs[0]->GetSamplePtr();
        for (int i = 0; i < count; ++i)
        {
            const SampleTime t = p.sampleClock + i;
            out[offset + i] = t >= 200 ? 0.3f : t >= 100 ? 0.2f : 0.1f;
        }
    };
    e.connect(liar, 0, monitor, ug_monitor::PN_SIGNAL_IN);
    Recorder* out = e.record(monitor, ug_monitor::PN_SIGNAL_OUT);
    ASSERT_TRUE(e.start());
    e.run(512);
    std::vector<std::u16string> errors;
    const std::vector<std::u16string> texts = printed(guiMessages(e));
    // A time stamp is a message of its own, sent just before the error, so the two are joined to
    // check both together. The first message is "Open", so an error is never at index 0.
    for (size_t i = 0; i < texts.size(); ++i)
        if (texts[i].starts_with(u"Stat-ERR")) errors.push_back(texts[i - 1] + texts[i]);
    EXPECT_EQ(errors, (std::vector<std::u16string>{u"0:00+00100 Stat-ERR. Input 1.0000 V -> 2.0000 V",
                                                   u"0:00+00200 Stat-ERR. Input 2.0000 V -> 3.0000 V"}));
    ASSERT_GE(out->samples.size(), 300u);
    // The faulty signal is reported but not held back or altered.
    EXPECT_EQ(out->samples[150], 0.2f); // passed through
}

TEST(Monitor, PrintsTheVoltageEveryPrintTimeAndMidiWithItsStamp)
{
    // 0.01 s is 441 samples, so several print times pass during the run, but the voltage never
    // changes and is printed once.
    for (double printTime : {0.0, 0.01})
    {
        SCOPED_TRACE(printTime);
        MonitorRig r(true, printTime);
        ProbeModule* keys = r.e.probe({{u"MIDI Out", DR_OUT, DT_MIDI}});
        r.e.connect(keys, 0, r.monitor, ug_monitor::PN_MIDI_IN);
        ASSERT_TRUE(r.e.start());
        r.e.run(128);
        // A note-on with velocity 0 reads as Note Off. The clock stands at 128, so the message is
        // due at sample 133, the stamp expected below. Unlike the state messages, this text
        // carries its stamp in the same message.
        sendMidi(*keys->plugs[0]->Storage<midi_output>(), r.e.master->Clock() + 5, 0x90, 60, 0);
        r.e.run(2048);
        const std::vector<std::u16string> texts = printed(guiMessages(r.e));
        const auto volts = std::count(texts.begin(), texts.end(), u"2.500000 Volts\n");
        EXPECT_EQ(volts, printTime > 0 ? 1 : 0); // printed when the voltage is new
        EXPECT_NE(std::find(texts.begin(), texts.end(), u"0:00+00133 Note Off ( 60,  0)\n"), texts.end());
    }
}

// ---- Freq Analyser ------------------------------------------------------------------------------

TEST(RealFftTransform, EqualsADft)
{
    RealFft fft(1024);
    std::vector<float> x(1024);
    // A fixed seed makes the noise the same on every run. The unsigned arithmetic wraps by
    // definition, and the upper 24 bits are scaled to the range from -1 up to but not including 1.
    uint32_t state = 12345;
    for (float& v : x)
    {
        state = state * 1664525u + 1013904223u;
        v = float(state >> 8) / float(1u << 24) * 2.0f - 1.0f;
    }
    // The transform overwrites its input, while the reference sum still needs the original
    // samples.
    std::vector<float> data = x;
    fft.Transform(data.data());
    auto dft = [&](int k)
    {
        std::complex<double> sum;
        for (int n = 0; n < 1024; ++n)
            sum += double(x[size_t(n)]) * std::polar(1.0, -2.0 * std::numbers::pi * k * n / 1024.0);
        return sum;
    };
    // Scaled to the transform's size: a full-scale bin is 512.
    const double tolerance = 1e-5 * 512.0;
    // For real input bins 0 and 512 have no imaginary part, so they share the first two places.
    // Bins 1 to 511 follow as real and imaginary pairs at 2k and 2k + 1, which fills all 1024
    // values.
    EXPECT_NEAR(data[0], dft(0).real(), tolerance);
    EXPECT_NEAR(data[1], dft(512).real(), tolerance);
    for (int k = 1; k < 512; ++k)
    {
        const std::complex<double> want = dft(k);
        ASSERT_NEAR(data[size_t(2 * k)], want.real(), tolerance) << k;
        ASSERT_NEAR(data[size_t(2 * k + 1)], want.imag(), tolerance) << k;
    }
}

struct AnalyserRig
{
    AnalyserRig(SignalSource::Function f, float rate = 44100.0f) : e(128, rate)
    {
        // A known starting level is needed because each analysis mixes the new value with three
        // parts of the one already shown.
        spectrum.fill(-100.0f);
        bands.fill(0.0f);
        analyser = e.add<ug_freq_anal>();
        analyser->documentObject = &doc;
        // The analyser writes straight into the rig's arrays, so they must stay in place for as
        // long as the engine runs.
        analyser->SetDisplays(spectrum.data(), bands.data());
        e.feed(analyser, 0, std::move(f));
    }
    TestEngine e;
    RefreshedDocument doc;
    ug_freq_anal* analyser = nullptr;
    // Larger than the number of bins, so a test can see whether anything is written beyond them.
    std::array<float, 1024> spectrum{};
    std::array<float, ug_freq_anal::kBands> bands{};
};

// The levels silence is shown at. The 1e-11 keeps the logarithm finite when the power is zero; the
// second factor scales a band or a bin.
const float kBandFloorDb = 10.0f * std::log10(1e-11f * 0.1025390625f);
const float kBinFloorDb = 10.0f * std::log10(1e-11f * 0.0083984379f);

TEST(FreqAnalyser, SilenceSitsAtTheFloorsAndBinsFallAQuarterAStep)
{
    AnalyserRig r([](SampleTime) { return 0.0f; });
    ASSERT_TRUE(r.e.start());
    r.e.run(896);
    EXPECT_EQ(r.analyser->Analyses(), 0);
    r.e.run(128); // 1024 samples after open
    EXPECT_EQ(r.analyser->Analyses(), 1);
    EXPECT_NEAR(kBandFloorDb, -119.9f, 0.05f);
    EXPECT_NEAR(kBinFloorDb, -130.8f, 0.05f);
    for (float b : r.bands)
        ASSERT_FLOAT_EQ(b, kBandFloorDb);
    // A displayed bin is a quarter of the new value plus three quarters of the old: (-130.8 - 300)
    // / 4 is about -107.7. The bands have no such memory and reach their floor at once.
    float want = (kBinFloorDb + 3.0f * -100.0f) * 0.25f;
    for (int k = 0; k < ug_freq_anal::kBins; ++k)
        ASSERT_FLOAT_EQ(r.spectrum[size_t(k)], want) << k;
    EXPECT_EQ(r.spectrum[512], -100.0f); // beyond the bins: untouched

    // Nothing more while the refresh waits, however long.
    r.e.run(8192);
    EXPECT_EQ(r.analyser->Analyses(), 1);
    EXPECT_TRUE(r.analyser->Waiting());
    EXPECT_EQ(countOf(guiMessages(r.e), msgid::refr), 1);
    r.doc.OnDspMessage(msgid::refr, nullptr);
    // Handling the refresh lets a new analysis begin. It needs 1024 fresh samples; the extra two
    // blocks allow for the block in which the module notices.
    r.e.run(1024 + 256);
    EXPECT_EQ(r.analyser->Analyses(), 2);
    want = (kBinFloorDb + 3.0f * want) * 0.25f;
    EXPECT_FLOAT_EQ(r.spectrum[100], want);
}

TEST(FreqAnalyser, ASineShowsInItsBinAndBandAndDcInBinZero)
{
    // A frequency with exactly 64 cycles in 1024 samples peaks in one bin, without a neighbour
    // competing for the maximum.
    const double hz = 64.0 * 44100.0 / 1024.0; // the centre of bin 64: 2756.25 Hz
    AnalyserRig r([hz](SampleTime t)
                  { return float(std::sin(2.0 * std::numbers::pi * hz * double(t) / 44100.0)); });
    ASSERT_TRUE(r.e.start());
    r.e.run(1024);
    ASSERT_EQ(r.analyser->Analyses(), 1);
    const auto peakBin = std::max_element(r.spectrum.begin(), r.spectrum.begin() + 512) - r.spectrum.begin();
    EXPECT_EQ(peakBin, 64);
    const auto peakBand = std::max_element(r.bands.begin(), r.bands.end()) - r.bands.begin();
    // 528 bands span 11 octaves from 10 Hz, 48 to the octave, and each reaches half a step to
    // either side of its centre. For 2756.25 Hz, 48 x log2(275.625) is about 389.1, so the peak
    // belongs in band 389.
    const double g = 11.0 / 528.0;
    EXPECT_LE(10.0 * std::exp2((double(peakBand) - 0.5) * g), hz) << peakBand;
    EXPECT_GE(10.0 * std::exp2((double(peakBand) + 0.5) * g), hz) << peakBand;

    AnalyserRig dc([](SampleTime) { return 0.5f; });
    ASSERT_TRUE(dc.e.start());
    dc.e.run(1024);
    // The windowed sum is 0.5 x 512; bin 0 shows half of it.
    const float bin0 = 10.0f * std::log10(128.0f * 0.0083984379f);
    // 128 x 0.0083984 is about 1.075, or 0.3 dB. Mixed with the starting level this gives (0.3 -
    // 300) / 4, about -74.9.
    EXPECT_NEAR(dc.spectrum[0], (bin0 + 3.0f * -100.0f) * 0.25f, 1e-3f);
}

TEST(FreqAnalyser, BandsAboveTheNyquistBinStayAtTheFloor)
{
    // Declared before the rig, whose source function keeps a reference to it.
    uint32_t state = 99;
    AnalyserRig r(
        [&state](SampleTime)
        {
            state = state * 1664525u + 1013904223u;
            return float(state >> 8) / float(1u << 24) - 0.5f;
        },
        22050.0f);
    ASSERT_TRUE(r.e.start());
    r.e.run(1024);
    ASSERT_EQ(r.analyser->Analyses(), 1);
    int above = 0;
    for (int i = 0; i < ug_freq_anal::kBands; ++i)
    {
        // The band's lower edge, converted from Hz to a position in bins. Bin 512 is 11025 Hz
        // here, so the bands from 486 up lie wholly above it and have no data.
        const double lo = 10.0 * std::exp2((double(i) - 0.5) * 11.0 / 528.0) * 1024.0 / 22050.0;
        // The small margin keeps rounding from deciding a band that starts right at the last bin.
        // Bands starting between 500 and that limit are not checked, as they may be only partly
        // covered.
        if (lo > 512.01)
        {
            ++above;
            EXPECT_EQ(r.bands[size_t(i)], kBandFloorDb) << i;
        }
        else if (lo < 500.0)
        {
            EXPECT_GT(r.bands[size_t(i)], kBandFloorDb + 20.0f) << i;
        }
    }
    // Guards against the loop passing without having tested the upper bands.
    EXPECT_GT(above, 40);
}

// ---- Allocation ---------------------------------------------------------------------------------

TEST(ReportingModules, NoAllocationWhileTheyRun)
{
    if (!AllocationScope::countingAvailable())
        GTEST_SKIP() << "allocations are not counted in sanitizer builds";
    PlugsRig plugs(0.5f, 0.25f);
    AnalyserRig analyser([](SampleTime t) { return float(t % 100) * 0.01f; });
    MonitorRig monitor(true, 0.01);
    // Starting the engines and running the first blocks may allocate, so both happen before
    // counting begins.
    for (TestEngine* e : {&plugs.e, &analyser.e, &monitor.e})
    {
        ASSERT_TRUE(e->start());
        e->run(256);
    }
    // A recorder that kept its samples would grow its vector and be counted as an allocation.
    monitor.out->keep = false;
    AllocationScope scope;
    for (int i = 0; i < 8; ++i)
    {
        plugs.e.run(4410);
        analyser.e.run(2048);
        // Without this the analyser would wait after its first analysis and the later passes would
        // hardly exercise it.
        analyser.doc.OnDspMessage(msgid::refr, nullptr);
        // A new level in each pass makes the monitor report its state and print the voltage again,
        // so its text output is covered too.
        monitor.source->Set(float(i) * 0.1f);
        monitor.e.run(1024);
    }
    EXPECT_EQ(scope.allocations(), 0u) << "first size " << scope.firstSize();
}
} // namespace
} // namespace ks::test
