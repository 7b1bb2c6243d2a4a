#pragma once
// What the SoundFont playback tests share: sample point patterns, the zone user on its own over a
// loaded font, and the two modules on a test engine with a stand-in panel.

#include "engine/LookupTable.h"
#include "modules/audio/SoundFontData.h"
#include "modules/audio/ug_osc_sf.h"
#include "modules/audio/ug_sample_player2.h"
#include "modules/audio/ug_soundfont_user.h"
#include "modules/midi/ug_midi_in.h"
#include "support/SoundFontBuilder.h"
#include "support/SoundFontPanelStandIn.h"
#include "support/TestEngine.h"
#include "voices/VoiceTestKit.h"

#include <cmath>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

namespace ks::test
{
/// The point value of the samples most playback tests use.
constexpr int16_t kLevel = 16000;

/// `count` points of `level`.
inline std::vector<int16_t> constantPoints(size_t count, int16_t level)
{
    return std::vector<int16_t>(count, level);
}

/// `count` zero points but one of `level` at `at`.
inline std::vector<int16_t> impulsePoints(size_t count, size_t at, int16_t level)
{
    std::vector<int16_t> p(count, 0);
    p[at] = level;
    return p;
}

/// What the interpolation gives for a long run of one point value (row sums are 1).
inline float steadyLevel(int16_t point)
{
    return float(point) * 0x1p-17f;
}

/// One preset (bank 0, preset 0) over one instrument whose zones are given.
inline std::vector<uint8_t> oneInstrumentFont(SoundFontBuilder& b,
                                              const std::vector<SoundFontBuilder::Zone>& zones)
{
    b.addInstrument("I", zones);
    b.addPreset("P", 0, 0, {{instrumentId(0)}});
    return b.bytes();
}

/// The zone user on its own: a loaded font with bank 0, preset 0 on slot 0, and the shared
/// interpolation table. The font is not shared, so nothing gives references back.
class ZoneRig
{
public:
    explicit ZoneRig(const std::vector<uint8_t>& bytes)
    {
        CMemFile file(bytes.data(), uint32_t(bytes.size()));
        loaded = font.Load(file) == 0;
        font.SetChannelBank(0, 0);
        font.SetChannelPreset(0, 0);
        fillSincInterpolationTable(table);
        user.font = &font;
        user.interpolationTable = table.GetBlock();
    }

    /// Chooses the zone for the key and velocity and sets the increment; the first step lands on the
    /// start with phase 0.
    const Jzone* choose(int16_t key, int16_t velocity, uint32_t increment)
    {
        const Jzone* z = user.ChooseZone(0, key, velocity);
        user.increment = increment;
        user.phase = 0u - increment;
        return z;
    }

    /// The positions after each of up to `steps` steps (held for the first `heldSteps`), relative
    /// to `from`, separated by spaces; "end" when the sample is over.
    std::string positions(int steps, int heldSteps, int64_t from)
    {
        std::string out;
        for (int i = 0; i < steps; ++i)
        {
            if (!out.empty()) out += ' ';
            if (!user.Step(i < heldSteps)) return out + "end";
            out += std::to_string(user.position - from);
        }
        return out;
    }

    bool loaded = false;
    SoundFontData font;
    ULookup table;
    ug_soundfont_user user;
};

/// One SoundFont module on a test engine: its stand-in panel, recorders on its two outputs and the
/// engine run block by block.
class PlaybackRig
{
public:
    static constexpr int kBlock = 64;

    explicit PlaybackRig(float engineRate) : e(kBlock, engineRate) {}

    /// Runs whole blocks until the clock has passed `t`, servicing the GUI-to-DSP queue before each.
    void runTo(SampleTime t)
    {
        while (e.master->Clock() <= t)
        {
            e.master->ServiceMessageQueues();
            e.master->Process(kBlock);
        }
    }

    TestEngine e;
    SoundFontPanelStandIn panel; // after the engine: it goes first
    Recorder* left = nullptr;
    Recorder* right = nullptr;
    std::string loadError;

protected:
    /// Records the outputs (unless not `record`: benchmarks leave them unconnected), attaches the
    /// panel and has it load `bytes`.
    void attach(ug_base* module, int leftPin, int rightPin, const std::vector<uint8_t>& bytes, bool record)
    {
        if (record)
        {
            left = e.record(module, leftPin);
            right = e.record(module, rightPin);
        }
        panel.AttachTo(module);
        loadError = panel.Load(bytes);
        e.master->ServiceMessageQueues();
    }
};

/// A "Soundfont Oscillator" with static sources on its inputs (or functions of the time).
class OscillatorRig : public PlaybackRig
{
public:
    explicit OscillatorRig(const std::vector<uint8_t>& bytes, float engineRate = 44100.0f, bool record = true)
        : PlaybackRig(engineRate)
    {
        osc = e.add<ug_osc_sf>();
        attach(osc, ug_osc_sf::PN_LEFT, ug_osc_sf::PN_RIGHT, bytes, record);
    }

    /// The inputs: each a static level or a function of the time.
    template <class Gate, class Pitch, class Velocity> bool start(Gate gate, Pitch pitch, Velocity velocity)
    {
        gateSource = e.feed(osc, ug_osc_sf::PN_GATE, gate);
        pitchSource = e.feed(osc, ug_osc_sf::PN_PITCH, pitch);
        velocitySource = e.feed(osc, ug_osc_sf::PN_VELOCITY, velocity);
        return e.start();
    }

    ug_osc_sf* osc = nullptr;
    SignalSource* gateSource = nullptr;
    SignalSource* pitchSource = nullptr;
    SignalSource* velocitySource = nullptr;
};

/// A "MIDI In" feeding a "Soundfont Player" in a polyphonic root container, with a recorder on each
/// output of each voice.
class PlayerRig : public PlaybackRig
{
public:
    explicit PlayerRig(const std::vector<uint8_t>& bytes, int polyphony = 4, bool record = true)
        : PlaybackRig(44100.0f)
    {
        in = e.add<ug_midi_in>();
        player = e.add<ug_sample_player2>();
        e.connect(in, 0, player, ug_sample_player2::PN_MIDI_IN);
        attach(player, ug_sample_player2::PN_LEFT, ug_sample_player2::PN_RIGHT, bytes, record);
        // The design's values: bank 0, preset 0 on the panel's current slot.
        TestEngine::setPin(player, ug_sample_player2::PN_BANK, 0);
        TestEngine::setPin(player, ug_sample_player2::PN_PATCH, 0);
        e.root->SetPolyphony(int16_t(polyphony));
        e.root->SetPolyphonyReserve(0);
        e.root->SetupPolyphony();
        e.root->CreateVoices();
        started = e.start();
        // The voice monitor would have found every voice silent before the first note.
        for (int n = 0; n < e.root->GetVoiceCount(); ++n)
        {
            e.root->GetVoice(n)->state = 0;
            e.root->GetVoice(n)->releaseTime = 0;
        }
    }

    bool ok() const { return started && loadError.empty(); }
    void midi(SampleTime t, std::initializer_list<uint8_t> bytes)
    {
        in->PushMidi(t, bytes.begin(), int32_t(bytes.size()));
    }
    /// Room for `samples` (and a few hundred state changes) in every voice's recorders, so that
    /// recording allocates nothing.
    void reserve(size_t samples)
    {
        for (Recorder* r : {left, right})
            for (ug_base* m = r; m; m = m->nextClone)
            {
                static_cast<Recorder*>(m)->samples.reserve(samples);
                static_cast<Recorder*>(m)->states.reserve(256);
            }
    }
    int voiceOfKey(int key) const { return e.root->FindVoiceOfKey(key); }
    ug_sample_player2* playerOfVoice(int voice) const
    {
        for (ug_base* m = player; m; m = m->nextClone)
            if (m->voiceNumber == voice) return static_cast<ug_sample_player2*>(m);
        return nullptr;
    }
    ug_sample_player2* playerOfKey(int key) const { return playerOfVoice(voiceOfKey(key)); }
    static Recorder* ofVoice(Recorder* r, int voice)
    {
        for (ug_base* m = r; m; m = m->nextClone)
            if (m->voiceNumber == voice) return static_cast<Recorder*>(m);
        return nullptr;
    }

    StandInSource standIns;
    ug_midi_in* in = nullptr;
    ug_sample_player2* player = nullptr;
    bool started = false;
};
} // namespace ks::test
