#pragma once
// The MIDI modules of the tests on a MidiRig: each fed by the "MIDI In" ring (or, for the keyboard,
// by notifications) with its MIDI output on the capture probe, or its voltages on recorders.

#include "MidiModuleKit.h"
#include "modules/midi/ug_adder_midi.h"
#include "modules/midi/ug_cv_midi.h"
#include "modules/midi/ug_drum_trigger.h"
#include "modules/midi/ug_midi_controllers.h"
#include "modules/midi/ug_midi_filter.h"
#include "modules/midi/ug_midi_keyboard.h"
#include "modules/midi/ug_midi_monitor.h"
#include "support/SignalModules.h"
#include "voices/VoiceTestKit.h"

#include <map>
#include <utility>
#include <vector>

namespace ks::test
{
struct FilterRig : MidiRig
{
    FilterRig()
    {
        filter = e.add<ug_midi_filter>();
        e.connect(in, 0, filter, ug_midi_filter::PN_MIDI_IN);
        e.connect(filter, ug_midi_filter::PN_MIDI_OUT, capture, 0);
        e.start();
    }
    ug_midi_filter* filter = nullptr;
};

struct AdderRig : MidiRig
{
    AdderRig()
    {
        adder = e.add<ug_adder_midi>();
        e.connect(in, 0, adder, ug_adder_midi::PN_IN);
        e.connect(adder, ug_adder_midi::PN_OUT, capture, 0);
        e.start();
    }
    ug_adder_midi* adder = nullptr;
};

struct TriggerRig : MidiRig
{
    /// The gate plays `script`; "Pitch" and "Velocity" hold static levels.
    explicit TriggerRig(ScriptedSource::Script script, float pitch = 0.5f, float velocity = 0.5f)
    {
        cv = e.add<ug_cv_midi>();
        gate = e.add<ScriptedSource>(std::move(script));
        e.connect(gate, ScriptedSource::PN_OUT, cv, ug_cv_midi::PN_GATE);
        pitchSource = e.feed(cv, ug_cv_midi::PN_PITCH, pitch);
        velocitySource = e.feed(cv, ug_cv_midi::PN_VELOCITY, velocity);
        e.connect(cv, ug_cv_midi::PN_MIDI_OUT, capture, 0);
        e.start();
    }
    ug_cv_midi* cv = nullptr;
    ScriptedSource* gate = nullptr;
    SignalSource* pitchSource = nullptr;
    SignalSource* velocitySource = nullptr;
};

struct ControllersRig : MidiRig
{
    explicit ControllersRig(float rate = 44100.0f) : MidiRig(64, rate)
    {
        module = e.add<ug_midi_controllers>();
        e.connect(in, 0, module, ug_midi_controllers::PN_MIDI_IN);
        for (int pin = ug_midi_controllers::PN_AFTERTOUCH; pin <= ug_midi_controllers::PN_CONTROLLER4; ++pin)
            outputs.push_back(e.record(module, pin));
        e.start();
    }
    /// The samples of output pin `pin`.
    const std::vector<float>& out(int pin) const
    {
        return outputs[size_t(pin - ug_midi_controllers::PN_AFTERTOUCH)]->samples;
    }

    ug_midi_controllers* module = nullptr;
    std::vector<Recorder*> outputs;
};

struct DrumRig : MidiRig
{
    static constexpr int kSnareTrig = 7;
    static constexpr int kTom1Vel = 15;

    /// Records Kick Trig and Vel, Snare Trig, Hi Hat Trig and Decay, only the "Vel" of Tom1, User1
    /// Trig and User4 Trig; the other groups stay unconnected.
    DrumRig()
    {
        drum = e.add<ug_drum_trigger>();
        e.connect(in, 0, drum, ug_drum_trigger::PN_MIDI_IN);
        // The decay inputs' defaults, as a design's graph gives them.
        e.feed(drum, ug_drum_trigger::PN_OPEN_HH_DECAY, 0.5f);
        e.feed(drum, ug_drum_trigger::PN_PEDAL_HH_DECAY, 0.35f);
        e.feed(drum, ug_drum_trigger::PN_CLOSE_HH_DECAY, 0.25f);
        for (int pin : {int(ug_drum_trigger::PN_KICK_TRIG), ug_drum_trigger::PN_KICK_TRIG + 1, kSnareTrig,
                        int(ug_drum_trigger::PN_HI_HAT_TRIG), int(ug_drum_trigger::PN_HI_HAT_DECAY), kTom1Vel,
                        int(ug_drum_trigger::PN_USER1_TRIG), int(ug_drum_trigger::PN_USER4_TRIG)})
            recorded[pin] = e.record(drum, pin);
        e.root->SetupPolyphony();
        e.root->CreateVoices();
        started = e.start();
        markVoicesSilent(e.root);
    }
    const std::vector<float>& out(int pin) { return recorded.at(pin)->samples; }

    StandInSource standIns;
    ug_drum_trigger* drum = nullptr;
    std::map<int, Recorder*> recorded;
    bool started = false;
};

struct KeyboardRig : MidiRig
{
    KeyboardRig()
    {
        keys = e.add<ug_midi_keyboard>();
        e.connect(keys, ug_midi_keyboard::PN_MIDI_OUT, capture, 0);
        e.start();
        runTo(127);
    }
    /// Notifications posted by the panel between two blocks, read by the engine as the audio thread
    /// reads its queue.
    void post(std::initializer_list<std::pair<int32_t, int32_t>> notes)
    {
        for (const auto& [code, value] : notes)
            keys->PostNotify(code, value);
        e.master->ServiceMessageQueues();
    }
    ug_midi_keyboard* keys = nullptr;
};

struct MonitorLinesRig : MidiRig
{
    explicit MonitorLinesRig(float rate = 44100.0f) : MidiRig(64, rate)
    {
        monitor = e.add<ug_midi_monitor>();
        e.connect(in, 0, monitor, ug_midi_monitor::PN_MIDI_IN);
        e.start();
    }
    ug_midi_monitor* monitor = nullptr;
};
} // namespace ks::test
