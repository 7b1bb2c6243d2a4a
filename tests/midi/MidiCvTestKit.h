#pragma once
// A "MIDI In" feeding a "Midi to CV" in a polyphonic root container, with a recorder on each
// output (cloned per voice with the rest of the polyphonic part) and a static "Portamento Time".

#include "modules/midi/ug_midi_in.h"
#include "modules/midi/ug_midi_to_cv.h"
#include "sound/SoundTestKit.h"
#include "voices/VoiceTestKit.h"

#include <cmath>
#include <initializer_list>
#include <string>
#include <vector>

namespace ks::test
{
/// A Midi to CV that also records program changes and bank selects (every copy is one of these).
class ObservedMidiToCv : public ug_midi_to_cv
{
public:
    ug_base* Create() override { return new ObservedMidiToCv; }
    void OnSampleNotify(int32_t index, float value) override
    {
        calls += "P" + std::to_string(index) + ":" + std::to_string(int(value)) + " ";
    }
    void OnBankSelect(int32_t ch, int32_t bank) override
    {
        calls += "B" + std::to_string(ch) + ":" + std::to_string(bank) + " ";
    }
    std::string calls;
};

struct CvSettings
{
    int polyphony = 4;
    int reserve = 0;
    float portamento = 0.0f;
    int block = 64; // the host block size, and so the sub-block size up to 95
};

class CvRig
{
public:
    static constexpr float kSemitone = 0.008333333767950535f;
    explicit CvRig(CvSettings s = {}) : block(s.block), e(s.block, 44100.0f)
    {
        in = e.add<ug_midi_in>();
        cv = e.add<ObservedMidiToCv>();
        e.connect(in, 0, cv, ug_midi_to_cv::PN_MIDI_IN);
        e.feed(cv, ug_midi_to_cv::PN_PORTAMENTO, s.portamento);
        gate = e.record(cv, ug_midi_to_cv::PN_GATE);
        pitch = e.record(cv, ug_midi_to_cv::PN_PITCH);
        velocity = e.record(cv, ug_midi_to_cv::PN_VELOCITY);
        aftertouch = e.record(cv, ug_midi_to_cv::PN_AFTERTOUCH);
        e.root->SetPolyphony(int16_t(s.polyphony));
        e.root->SetPolyphonyReserve(s.reserve);
        e.root->SetupPolyphony();
        e.root->CreateVoices();
        started = e.start();
        markVoicesSilent(e.root);
    }

    /// Sets an enumeration pin on every copy, effective at the present time.
    void setPin(int pin, int32_t value)
    {
        for (ug_base* m = cv; m; m = m->nextClone)
            SoundEngine::setPin(m, pin, value);
    }
    void mono(int priority, bool retrigger)
    {
        setPin(ug_midi_to_cv::PN_MONO_MODE, 1);
        setPin(ug_midi_to_cv::PN_PRIORITY, priority);
        setPin(ug_midi_to_cv::PN_RETRIGGER, retrigger ? 1 : 0);
    }
    void midi(SampleTime t, std::initializer_list<uint8_t> bytes)
    {
        std::vector<uint8_t> b(bytes);
        in->PushMidi(t, b.data(), int32_t(b.size()));
    }
    /// Runs whole blocks until the clock has passed `t`.
    void runTo(SampleTime t)
    {
        while (e.master->Clock() <= t)
            e.master->Process(block);
    }
    static Recorder* ofVoice(Recorder* r, int voice)
    {
        for (ug_base* m = r; m; m = m->nextClone)
            if (m->voiceNumber == voice) return static_cast<Recorder*>(m);
        return nullptr;
    }
    ObservedMidiToCv* cvOfVoice(int voice) const
    {
        for (ug_base* m = cv; m; m = m->nextClone)
            if (m->voiceNumber == voice) return static_cast<ObservedMidiToCv*>(m);
        return nullptr;
    }
    float at(Recorder* r, int voice, SampleTime t) const { return ofVoice(r, voice)->samples.at(size_t(t)); }
    int voiceOfKey(int key) const { return e.root->FindVoiceOfKey(key); }
    static float pitchOf(int key) { return float(key - 69) * kSemitone + 0.5f; }
    /// The key a pitch sample stands for (nearest).
    static int keyOf(float p) { return int(std::lround((p - 0.5f) / kSemitone)) + 69; }

    int block;
    StandInSource standIns;
    SoundEngine e;
    ug_midi_in* in = nullptr;
    ObservedMidiToCv* cv = nullptr;
    Recorder* gate = nullptr;
    Recorder* pitch = nullptr;
    Recorder* velocity = nullptr;
    Recorder* aftertouch = nullptr;
    bool started = false;
};
} // namespace ks::test
