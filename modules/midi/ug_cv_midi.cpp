/*
 * Watches a gate and sends a note on when it rises above 0 and a note off when it falls back.
 * OnPlugStateChange chooses how: a streaming gate is searched for edges by ScanGate, any other
 * state is evaluated once before the module idles. Both ways end in EvaluateGate, which compares
 * the gate with on_ and remembers the note and channel for the matching note off.
 */
#include "modules/midi/ug_cv_midi.h"

#include "catalogue/ModuleRegistry.h"
#include "catalogue/Module_Info.h"
#include "engine/TimedMidiOutput.h"
#include "engine/ug_midi_device.h"

#include <algorithm>
#include <cmath>
#include <typeinfo>

namespace
{
ks::ModuleRegistration cvMidiRegistration("Trigger to MIDI", 484, 292, nullptr, &ks::dspFactory<ug_cv_midi>,
                                          ModuleFlags::StructureView);

constexpr int kNoteOffVelocity = 64;

// Truncates to an integer held to lo..hi; NaN and whatever lies below lo give lo, so that no
// conversion of a value outside int's range can happen.
int truncateInto(float x, int lo, int hi)
{
    if (!(x >= float(lo))) return lo;
    if (x >= float(hi)) return hi;
    return std::clamp(int(x), lo, hi);
}
} // namespace

ug_base* ug_cv_midi::Create()
{
    return new ug_cv_midi;
}

// The order must follow the Pin enum, by which the plugs are indexed. Only the gate has a sample
// pointer; pitch and velocity are read through their plugs at an edge.
void ug_cv_midi::ListInterface(InterfaceObjectArray& list)
{
    auto audio = [&](const char16_t* name, const char16_t* def, const char16_t* hint, float** samples)
    {
        list.push_back(new InterfaceObject(nullptr, typeid(float*), name, DR_IN, DT_FSAMPLE, def, CString(),
                                           PinFlags::InputMark, hint, samples));
    };
    audio(u"Gate", u"0", u"Triggers the Note on message", &gate_);
    audio(u"Pitch", u"5", u"Sets the note pitch", nullptr);
    audio(u"Velocity", u"5", u"Sets the note velocity", nullptr);
    list.push_back(ks::midiChannelPin(&channel, u"0"));
    list.push_back(new InterfaceObject(&midiOut, typeid(midi_output), u"MIDI Out", DR_OUT, DT_MIDI, CString(),
                                       CString(), 0));
    list.push_back(new InterfaceObject(&freqScale, typeid(int16_t), u"Freq Scale", DR_IN, DT_ENUM, u"0",
                                       u"1 Volt/Octave, 1 Volt/kHz ", PinFlags::Minimised,
                                       u"Switches between 1 Volt per Octave or 1 Volt per kHz response."));
}

void ug_cv_midi::OnPlugStateChange(ks::SampleTime, UPlug* input, state_type state)
{
    Resume();
    // Pitch, velocity and channel are read only at the gate's edges.
    if (input->index != PN_GATE) return;
    if (state == ST_RUN)
    {
        SetProcessFunction(&ug_cv_midi::ScanGate);
        return;
    }
    EvaluateGate();
    SetProcessFunction(&ug_base::ProcessIdle);
}

void ug_cv_midi::ScanGate(int bufferOffset, int sampleFrames)
{
    const float* gate = gate_ + bufferOffset;
    const ks::SampleTime start = sampleClock;
    int i = 0;
    while (i < sampleFrames)
    {
        // These tests must agree with the one in EvaluateGate. It flips on_ at the sample where a
        // run ends, and without that flip the loop would stand still. A NaN sample counts as off.
        if (on_)
            while (i < sampleFrames && gate[i] > 0.0f)
                ++i;
        else
            while (i < sampleFrames && !(gate[i] > 0.0f))
                ++i;
        if (i == sampleFrames) break;
        // EvaluateGate reads the plugs and stamps its message at sampleClock, so the clock is
        // moved to the edge first. For a piece starting at 1000 with gate 0, 0, 1, 1, 0 the note
        // on goes out at 1002 and the note off at 1004.
        sampleClock = start + i;
        EvaluateGate();
    }
    // The block runner moves the clock on by the piece it handed over.
    sampleClock = start;
}

int ug_cv_midi::NoteOfPitch(float pitch, int16_t scale)
{
    // Per octave, 5 V gives 69.5, cut to note 69; the extra half turns the cut into rounding. Per
    // kHz, 1 V is 1000 Hz, which gives 83.2 and so note 83.
    const float volts = pitch * 10.0f;
    float n = 0.0f;
    if (scale == kVoltsPerKilohertz)
        n = 12.0f * (std::log(volts * 1000.0f) / std::log(2.0f) - std::log(440.0f) / std::log(2.0f)) + 69.0f;
    else
        n = (volts - 5.0f) * 12.0f + 69.5f;
    return truncateInto(n, 0, 127);
}

int ug_cv_midi::VelocityOf(float velocity)
{
    return truncateInto(velocity * 127.0f, 1, 127);
}

void ug_cv_midi::EvaluateGate()
{
    const bool on = plugs[PN_GATE]->GetValueAtPosition() > 0.0f;
    if (on == on_) return;
    on_ = on;
    if (on)
    {
        // Channel and note are fixed here, so a change of either pin while the gate is on cannot
        // strand the sounding note.
        noteChannel_ = channel < 0 ? 0 : channel & 0x0F;
        const int velocity = VelocityOf(plugs[PN_VELOCITY]->GetValueAtPosition());
        lastNote_ = NoteOfPitch(plugs[PN_PITCH]->GetValueAtPosition(), freqScale);
        ks::sendMidi(midiOut, sampleClock, uint8_t(0x90 | noteChannel_), uint8_t(lastNote_),
                     uint8_t(velocity));
    }
    else
    {
        ks::sendMidi(midiOut, sampleClock, uint8_t(0x80 | noteChannel_), uint8_t(lastNote_),
                     kNoteOffVelocity);
    }
}
