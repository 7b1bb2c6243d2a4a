/*
 * Turns the notes, bends and aftertouch of one voice into gate, pitch, velocity and aftertouch
 * signals. The note and controller handlers set targets and increments, and SubProcess then
 * renders them block by block. Pitch is the sum of a note ramp and a bend, written by SubProcess
 * straight into the pin's buffer, while the other three signals go through ramped outputs. Gate
 * levels are settled 3 samples after the note by a delayed call to ApplyGateLevel. When nothing is
 * left to do SubProcess switches to the idle routine, so a handler that starts a change has to set
 * the process routine again.
 */
#include "modules/midi/ug_midi_to_cv.h"

#include "catalogue/ModuleRegistry.h"
#include "catalogue/Module_Info.h"
#include "engine/KsAudioMaster.h"
#include "engine/ug_container.h"

#include <algorithm>
#include <cmath>
#include <typeinfo>

namespace
{
ks::ModuleRegistration midiToCvRegistration("Midi to CV", 409, 292, nullptr, &ks::dspFactory<ug_midi_to_cv>,
                                            ModuleFlags::StructureView | ModuleFlags::PolyphonicSource |
                                                ModuleFlags::PolyphonicAggregator);

constexpr float kSemitone = 0.008333333767950535f; // 1/120: one semitone at 1 V per octave, 1.0 = 10 V
// Samples between a note and its final gate level. A retriggered gate is low for this gap, which
// gives an envelope a new rising edge.
constexpr int kGateDelay = 3;

// Samples until a ramp reaches its target, rounded; never negative, and a ramp too slow (or broken)
// to count in an int saturates instead of wrapping.
int samplesToTarget(float target, float position, float increment)
{
    // The 0.5 rounds to the nearest sample: a distance of 0.1 at 0.001 a sample gives 100.5, cut
    // to 100. The negated test below also catches not a number, and an increment pointing away
    // from the target gives 0, which ends the ramp at once.
    const float n = (target - position) / increment + 0.5f;
    if (!(n > 0.0f)) return 0;
    if (n >= 2147483647.0f) return 2147483647;
    return int(n);
}
} // namespace

ug_midi_to_cv::ug_midi_to_cv()
{
    flags |= UGF_MIDI_TO_CV | UGF_TRIGGERS_VOICES;
    gateOut.Init(smart_output::kJump, 4);
    velocityOut.Init(smart_output::kSmooth, 8);
    aftertouchOut.Init(smart_output::kLinear, 4);
}

ug_midi_to_cv::~ug_midi_to_cv() = default;

ug_base* ug_midi_to_cv::Create()
{
    return new ug_midi_to_cv;
}

void ug_midi_to_cv::ListInterface(InterfaceObjectArray& list)
{
    // The base lists the pins before "Bend Range". The order from there on has to match the Pin
    // enum, because plugs[] is indexed with it.
    ug_notesource::ListInterface(list);
    auto output = [&](const char16_t* name, const char16_t* hint, float** samples)
    {
        list.push_back(new InterfaceObject(nullptr, typeid(float*), name, DR_OUT, DT_FSAMPLE, u"0", CString(),
                                           0, hint, samples));
    };
    auto onOff = [&](int16_t* member, const char16_t* name, const char16_t* def, const char16_t* hint)
    {
        list.push_back(new InterfaceObject(member, typeid(int16_t), name, DR_IN, DT_ENUM, def, u"On=1,Off=0",
                                           PinFlags::IgnorePatchChange, hint));
    };
    list.push_back(new InterfaceObject(&bendRange, typeid(int16_t), u"Bend Range", DR_IN, DT_ENUM, u"12",
                                       u"range 0,12", 0, u"Maximum MIDI bender range in semitones"));
    output(u"Gate", u"Use this to control an envelope (ADSR)", nullptr);
    // The one output bound to a sample pointer, since SubProcess writes these samples itself.
    output(u"Pitch", u"Use this to control an Oscillator or Filter Pitch", &pitch_);
    output(u"Velocity", u"Provides MIDI velocity level (How fast you hit the key)", nullptr);
    output(u"Aftertouch", u"Provides MIDI Aftertouch level", nullptr);
    onOff(&monoMode, u"Mono Mode", u"0", u"Limit sound to one voice. Enables the Retrigger option");
    onOff(&retrigger, u"Retrigger", u"1",
          u"Retrigger Envelopes when playing legato (you hit a note before releasing previous). Used with "
          u"Mono Mode.");
    list.push_back(new InterfaceObject(nullptr, typeid(float*), u"Portamento Time", DR_IN, DT_FSAMPLE, u"0",
                                       CString(), PinFlags::IgnorePatchChange | PinFlags::LinearInput,
                                       u"Time for pitch to slide to a new note (When you play legato)"));
    list.push_back(new InterfaceObject(&monoNotePriority, typeid(int16_t), u"Mono Note Priority", DR_IN,
                                       DT_ENUM, u"3", u"Off,Low,High,Last", PinFlags::IgnorePatchChange));
    list.push_back(new InterfaceObject(nullptr, typeid(int32_t), u"Polyphony", DR_IN, DT_INT, u"6", CString(),
                                       PinFlags::NoAutomation));
    list.push_back(new InterfaceObject(nullptr, typeid(int32_t), u"Polyphony Reserve", DR_IN, DT_INT, u"3",
                                       CString(), PinFlags::NoAutomation));
}

int ug_midi_to_cv::Open()
{
    ug_notesource::Open();
    // Pitch has no ramped output to report its state, so this class sets it by hand, here and
    // wherever the pitch starts or stops moving.
    plugs[PN_PITCH]->SetState(sampleClock, ST_STATIC);
    velocityOut.AttachToPlug(plugs[PN_VELOCITY]);
    aftertouchOut.AttachToPlug(plugs[PN_AFTERTOUCH]);
    gateOut.AttachToPlug(plugs[PN_GATE]);
    return 0;
}

void ug_midi_to_cv::Wake()
{
    ug_notesource::Wake();
    gateOut.RearmSleepCountdown();
    velocityOut.RearmSleepCountdown();
    aftertouchOut.RearmSleepCountdown();
}

float ug_midi_to_cv::SampleRate() const
{
    return master ? master->SampleRate() : 44100.0f;
}

float ug_midi_to_cv::PortamentoSeconds(float x)
{
    // Far outside the range the time would reach 0 or infinity and the glide would never end.
    const float volts = std::isnan(x) ? 0.0f : std::clamp(x, -1.0f, 1.0f) * 10.0f;
    // The expression reduces to 2^(volts - 26/3): 0 V gives about 2.5 ms, 10 V about 2.5 s, and
    // each volt more doubles the time.
    return std::exp2((((volts - 2.0f) * 12000.0f / 10.0f) - 8000.0f) / 1200.0f);
}

void ug_midi_to_cv::HandleEvent(KestruneEvent* e)
{
    if (e->eventType == ks::kEventReplayPendingKeys)
    {
        // Replaying pending keys concerns the whole container, so the event ends here and is not
        // passed to the base.
        if (container) container->RetriggerPendingKeys(e->timeStamp);
        return;
    }
    ug_notesource::HandleEvent(e);
}

void ug_midi_to_cv::OnMidiData(ks::SampleTime time, int32_t message)
{
    int status = message & 0xF0;
    if (status == 0xF0) return;
    const int data1 = (message >> 8) & 0xFF;
    const int data2 = (message >> 16) & 0xFF;
    if (status == 0x90 && data2 == 0) status = 0x80;
    if (status == 0xA0)
    {
        // Pressure on a single key is routed by the container, which gets the key and its value;
        // the base does not see the message.
        if (container) container->PolyAftertouch(time, data1, data2);
        return;
    }
    // Controllers 120 (all sound off) and 123 (all notes off) empty the container's held keys
    // first, then still go to the base like other messages.
    if (status == 0xB0 && (data1 == 120 || data1 == 123) && container) container->ClearHeldKeys();
    ug_notesource::OnMidiData(time, message);
}

void ug_midi_to_cv::NoteOn(int16_t key, int16_t velocity)
{
    const ks::SampleTime now = sampleClock;
    currentNote = key;
    SetProcessFunction(&ug_notesource::ProcessSub);

    // A new note takes the channel's present bend at once, without sliding. With a range of 12 a
    // full bend of 1.0 gives 12 / 120 = 0.1, which is 1 V or one octave.
    bendPosition_ = bendTarget_ = ChannelEntry(0).bend * float(bendRange) / 120.0f;
    bendIncrement_ = 0.0f;

    // Has to be read before the next line lowers the gate, which is what tells a held note from a
    // new start.
    const bool legato = monoMode != 0 && gateOut.GetValue() > 0.0f;
    // Only mono mode with retrigger off leaves the gate up, so that a legato note does not restart
    // the envelope.
    if (!(monoMode != 0 && retrigger == 0)) gateOut.SetValueDefaultRamp(now, 0.0f);

    const float v = float(velocity) / 127.0f;
    if (monoMode == 0)
        velocityOut.SetValue(now, v, 0);
    else
        velocityOut.SetValue(now, v, int(std::fabs(v - velocityOut.GetValue()) * 60.0f + 60.0f));

    gateLevel_ = 1.0f;
    RunDelayed(now + kGateDelay, static_cast<ug_func>(&ug_midi_to_cv::ApplyGateLevel));

    // Key 69 gives 0.5 and key 81 gives 12 / 120 + 0.5 = 0.6, one volt higher.
    const float target = float(key - 69) * kSemitone + 0.5f;
    const float rate = SampleRate();
    float x = plugs[PN_PORTAMENTO]->GetValueAtPosition();
    glideTarget_ = target;
    if (legato && x != 0.0f)
    {
        // Starts from wherever an unfinished glide has got to, so the pitch does not jump. The
        // time is never 0, as PortamentoSeconds clamps its input.
        glideIncrement_ = (target - glidePosition_) / (PortamentoSeconds(x) * rate);
    }
    else
    {
        glideIncrement_ = 0.0f;
        glidePosition_ = target;
    }

    x = plugs[PN_PORTAMENTO]->GetValueAtPosition();
    // The ramp is what SubProcess writes sample by sample, while the glide position moves once per
    // block and serves as the start of the next legato note. Without a glide both equal the
    // target, and the increment is 0.
    rampPosition_ = glidePosition_;
    rampTarget_ = target;
    rampIncrement_ = (rampTarget_ - rampPosition_) / (rate * PortamentoSeconds(x));
    plugs[PN_PITCH]->SetState(now, rampIncrement_ != 0.0f || bendIncrement_ != 0.0f ? ST_RUN : ST_STATIC);
    ResetSleepCountdown();
}

void ug_midi_to_cv::NoteOff(int16_t key, int16_t velocity)
{
    const ks::SampleTime now = sampleClock;
    Resume();
    // The delayed call reads gateLevel_ when it runs, so one still pending from a note on less
    // than 3 samples ago finds 0 here and does not raise the gate again. Pitch and velocity keep
    // their values for the release.
    gateLevel_ = 0.0f;
    gateOut.SetValueDefaultRamp(now, 0.0f);
    SetProcessFunction(&ug_notesource::ProcessSub);
    RunDelayed(now + kGateDelay, static_cast<ug_func>(&ug_midi_to_cv::ApplyGateLevel));
}

void ug_midi_to_cv::ApplyGateLevel()
{
    // With sub-blocks shorter than the gate delay the module may have gone idle meanwhile: the gate
    // is written by the process routine, so that runs again.
    SetProcessFunction(&ug_notesource::ProcessSub);
    gateOut.SetValueDefaultRamp(sampleClock, gateLevel_);
}

void ug_midi_to_cv::Bend(float value)
{
    Resume();
    const bool wasStill = bendIncrement_ == 0.0f;
    bendTarget_ = float(bendRange) * value / 120.0f;
    // The slide takes a 60th of a second whatever its size, 800 samples at 48 kHz, and a bend
    // arriving midway starts from the position reached. This smooths the coarse steps of bend
    // messages.
    bendIncrement_ = (bendTarget_ - bendPosition_) / (SampleRate() / 60.0f);
    if (wasStill && bendIncrement_ != 0.0f)
    {
        SetProcessFunction(&ug_notesource::ProcessSub);
        ResetSleepCountdown();
        plugs[PN_PITCH]->SetState(sampleClock, ST_RUN);
    }
}

void ug_midi_to_cv::Aftertouch(float value)
{
    SetProcessFunction(&ug_notesource::ProcessSub);
    aftertouchOut.SetValueDefaultRamp(sampleClock, value);
}

void ug_midi_to_cv::SubProcess(int bufferOffset, int sampleFrames)
{
    // Stays true only if no part below still has work.
    bool canSleep = true;

    if (glideIncrement_ != 0.0f)
    {
        // Samples left in the glide. The last block lands on the exact target, so rounding errors
        // do not carry into the next note.
        const float remaining = (glideTarget_ - glidePosition_) / glideIncrement_;
        if (float(sampleFrames) < remaining)
        {
            glidePosition_ += float(sampleFrames) * glideIncrement_;
            canSleep = false;
        }
        else
        {
            glidePosition_ = glideTarget_;
            glideIncrement_ = 0.0f;
        }
    }

    // Once the count has run out the pitch is steady and is no longer written. Only steady blocks
    // use it up, so a finished ramp still has the whole count left to write its final value.
    if (sleepCount > 0)
    {
        float* out = pitch_ + bufferOffset;
        if (rampIncrement_ == 0.0f && bendIncrement_ == 0.0f)
        {
            const float v = rampPosition_ + bendPosition_;
            for (int i = 0; i < sampleFrames; ++i)
                out[i] = v;
            sleepCount -= sampleFrames;
            if (sleepCount > 0) canSleep = false;
        }
        else
        {
            canSleep = false;
            const ks::SampleTime pieceStart = sampleClock;
            int written = 0;
            while (written < sampleFrames)
            {
                int segment = sampleFrames - written;
                // One more than the block can hold means no end in this block, so a still ramp
                // never equals the segment length.
                int rampLeft = segment + 1;
                int bendLeft = segment + 1;
                if (rampIncrement_ != 0.0f)
                    rampLeft = samplesToTarget(rampTarget_, rampPosition_, rampIncrement_);
                if (bendIncrement_ != 0.0f)
                    bendLeft = samplesToTarget(bendTarget_, bendPosition_, bendIncrement_);
                // Cuts at the nearest end: in a block of 64 with 20 samples of ramp and 50 of bend
                // left, the segments are 20, 30 and 14. A length of 0 writes nothing but still
                // ends its ramp, so the loop cannot hang.
                segment = std::min({segment, rampLeft, bendLeft});
                const bool rampEnds = rampIncrement_ != 0.0f && rampLeft == segment;
                const bool bendEnds = bendIncrement_ != 0.0f && bendLeft == segment;

                for (int i = 0; i < segment; ++i)
                {
                    bendPosition_ += bendIncrement_;
                    rampPosition_ += rampIncrement_;
                    out[written + i] = rampPosition_ + bendPosition_;
                }
                written += segment;

                if (rampEnds)
                {
                    rampPosition_ = rampTarget_;
                    rampIncrement_ = 0.0f;
                    // The stop is announced once, when both parts are still. If both end in the
                    // same segment this branch does it, and the bend branch below is held back by
                    // rampEnds.
                    if (bendIncrement_ == 0.0f || bendEnds)
                        plugs[PN_PITCH]->SetState(pieceStart + written + 1, ST_STOP);
                }
                if (bendEnds)
                {
                    bendPosition_ = bendTarget_;
                    bendIncrement_ = 0.0f;
                    if (rampIncrement_ == 0.0f && !rampEnds)
                        plugs[PN_PITCH]->SetState(pieceStart + written + 1, ST_STOP);
                }
            }
        }
    }

    gateOut.Process(bufferOffset, sampleFrames, canSleep);
    velocityOut.Process(bufferOffset, sampleFrames, canSleep);
    aftertouchOut.Process(bufferOffset, sampleFrames, canSleep);

    if (canSleep) SetProcessFunction(&ug_base::ProcessIdle);
}
