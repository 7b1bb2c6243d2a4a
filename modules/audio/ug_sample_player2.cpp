/*
 * Plays one note per voice from a SoundFont zone. NoteOn picks the zone, sets the pitch step and
 * starts the envelope; ProcessPlay then reads sample points, scales them by the level and lets
 * NextStage move the envelope on at stageEnd_. EndVoice, reached from the envelope, the end of a
 * sample or a font change, installs ProcessFinish, which writes one silent block, stops the
 * outputs and leaves ProcessSilent in place. The installed process function thus doubles as the
 * ended state that Ended reads. Preset choices and the sample status go to the voice-0 instance.
 */
#include "modules/audio/ug_sample_player2.h"

#include "catalogue/ModuleRegistry.h"
#include "catalogue/Module_Info.h"
#include "catalogue/NamedDocumentFactory.h"
#include "engine/KsAudioMaster.h"
#include "engine/ug_container.h"
#include "modules/audio/Saturate.h"

#include <algorithm>
#include <cmath>
#include <typeinfo>

namespace
{
// The panel half (panel/Ctl_Soundfont.h) lives with the panel controls; the record names its class.
constexpr char kSamplePlayer2DocumentClass[] = "Ctl_SamplePlay2";
ks::ModuleRegistration samplePlayer2Registration("Soundfont Player", 486, 144,
                                                 &ks::namedDocumentFactory<kSamplePlayer2DocumentClass>,
                                                 &ks::dspFactory<ug_sample_player2>,
                                                 ModuleFlags::PolyphonicSource |
                                                     ModuleFlags::PolyphonicAggregator |
                                                     ModuleFlags::PanelView | ModuleFlags::StructureView);

// Volume-envelope generators.
enum : uint16_t
{
    kGenAttack = 34,
    kGenDecay = 36,
    kGenSustain = 37,
    kGenRelease = 38,
};

/// A volume-envelope time in timecents on the 0-to-10 scale of the stages.
float timeScale(int32_t timecents)
{
    // -8000 timecents map to 0 and 4000 to 10; 0 timecents, which is one second, give 6.67.
    // StartRamp undoes this mapping.
    return float(timecents + 8000) * 10.0f / 12000.0f;
}
} // namespace

ug_sample_player2::ug_sample_player2()
{
    channel = -1;
    flags |= UGF_TRIGGERS_VOICES;
    SetProcessFunction(&ug_sample_player2::ProcessSilent);
}

ug_sample_player2::~ug_sample_player2()
{
    ReleaseFont();
}

ug_base* ug_sample_player2::Create()
{
    return new ug_sample_player2;
}

// The entries keep the order of Pin, since plugs[] and OnPlugStateChange go by it; the two helpers
// have to fill exactly the bank, patch and file name places.
void ug_sample_player2::ListInterface(InterfaceObjectArray& list)
{
    const auto output = [&](const char16_t* name, float** member)
    {
        list.push_back(new InterfaceObject(nullptr, typeid(float*), name, DR_OUT, DT_FSAMPLE, u"", u"", 0,
                                           CString(), member));
    };
    list.push_back(
        new InterfaceObject(&midiInput, typeid(midi_input), u"MIDI In", DR_IN, DT_MIDI, u"0", CString(), 0));
    output(u"Left Out", &left_);
    output(u"Right Out", &right_);
    ListBankAndPatch(list, &bank_, &patch_);
    // Read by the container's voice list, not by the module.
    list.push_back(new InterfaceObject(nullptr, typeid(int32_t), u"Polyphony", DR_IN, DT_INT, u"6", CString(),
                                       PinFlags::NoAutomation));
    list.push_back(new InterfaceObject(nullptr, typeid(int32_t), u"Polyphony Reserve", DR_IN, DT_INT, u"3",
                                       CString(), PinFlags::NoAutomation));
    ListFileName(list);
}

int ug_sample_player2::Open()
{
    ug_notesource::Open();
    sampleRate_ = master ? master->SampleRate() : 44100.0f;
    bend_ = Voice0().bend_;
    envState_ = kIdle;
    level_ = 0.0f;
    TakeInterpolationTable(*this);
    TakeFont(documentObject);
    SetProcessFunction(&ug_sample_player2::ProcessSilent);
    plugs[PN_LEFT]->SetState(sampleClock, ST_STATIC);
    plugs[PN_RIGHT]->SetState(sampleClock, ST_STATIC);
    return 0;
}

ug_sample_player2& ug_sample_player2::Voice0()
{
    // A null prototype, or one of another class, makes the cast null, so such an instance is its
    // own voice 0.
    auto* original = dynamic_cast<ug_sample_player2*>(prototype);
    return original ? *original : *this;
}

void ug_sample_player2::SetStatus(int32_t status)
{
    if (SetSampleStatus(Voice0(), status)) RequestGuiRefresh();
}

// ---- Notes -----------------------------------------------------------------------------------------

void ug_sample_player2::NoteOn(int16_t key, int16_t velocity)
{
    currentNote = key;
    Resume();
    bend_ = ChannelEntry(0).bend;
    // Every note plays the zones of slot 0, whatever channel it came on.
    ChooseZone(0, key, velocity);
    if (!zone || IsRomSample())
    {
        if (zone) SetStatus(kStatusRomSample);
        SetProcessFunction(&ug_sample_player2::ProcessSilent);
        // kIdle lies above kRelease, so a later NoteOff does not advance the envelope.
        envState_ = kIdle;
        return;
    }
    SetStatus(kStatusPlayable);
    if (partner)
        SetProcessFunction(&ug_sample_player2::ProcessPlay<true>);
    else
        SetProcessFunction(&ug_sample_player2::ProcessPlay<false>);

    attack_ = timeScale(zone->GetGenerator(kGenAttack));
    decay_ = timeScale(zone->GetGenerator(kGenDecay));
    release_ = timeScale(zone->GetGenerator(kGenRelease));
    // Generator 0 gives 10, 250 gives 7.5, and 1000 or more gives 0; NextStage multiplies by 0.1
    // to get the level.
    sustain_ = std::max(10.0f - float(zone->GetGenerator(kGenSustain)) / 100.0f, 0.0f);

    plugs[PN_LEFT]->SetState(sampleClock, ST_RUN);
    plugs[PN_RIGHT]->SetState(sampleClock, ST_RUN);
    ComputeIncrement();
    // ProcessPlay calls Step before each read, so the phase starts one increment below zero,
    // modulo 2^32; adding the increment once gives 0.
    phase = 0u - increment;
    // From idle, NextStage begins the attack at level 0 even if this voice was still sounding. The
    // stage times have to be set by then.
    envState_ = kIdle;
    NextStage();
}

void ug_sample_player2::NoteOff(int16_t, int16_t)
{
    Resume();
    // The release starts from the level reached in attack, decay or sustain.
    if (envState_ < kRelease)
    {
        // Posing as sustain makes NextStage skip the rest of an attack or decay.
        envState_ = kSustain;
        NextStage();
    }
}

// Needs a zone, which NoteOn and Bend test for first. The step has 24 fraction bits: a key 12
// above the root at scale tuning 100, with no tuning or bend and equal sample rates, gives 2 x
// 16777216 = 33554432. Steps of 256 sample points or more saturate.
void ug_sample_player2::ComputeIncrement()
{
    const int32_t root = RootKey();
    const float tune = float(zone->GetGenerator(kGenFineTune) + sample->correction) * 0.01f +
                       float(zone->GetGenerator(kGenCoarseTune));
    const float semitones = tune +
                            float((currentNote - root) * zone->GetGenerator(kSfGenScaleTuning)) * 0.01f +
                            bend_ * ChannelEntry(0).bendRange;
    increment = ks::saturateToUint32(std::exp2(semitones * (1.0f / 12.0f)) * float(sample->sampleRate) /
                                     sampleRate_ * 16777216.0f);
}

void ug_sample_player2::Bend(float value)
{
    // Without a zone there is nothing to retune, and NoteOn takes the bend from ChannelEntry(0)
    // itself.
    if (!zone) return;
    bend_ = value;
    ComputeIncrement();
}

// ---- Envelope --------------------------------------------------------------------------------------

void ug_sample_player2::NextStage()
{
    // Cleared first, because sustain and idle have no end time of their own; StartRamp sets a new
    // one for the other stages.
    stageEnd_ = -1;
    switch (envState_)
    {
    case kIdle:
        envState_ = kAttack;
        level_ = 0.0f;
        StartRamp(1.0f, attack_);
        break;
    case kAttack:
        envState_ = kDecay;
        StartRamp(sustain_ * 0.1f, decay_);
        break;
    case kDecay:
        envState_ = kSustain;
        // Sets the exact level, since adding the rate sample by sample leaves a rounding error.
        level_ = sustain_ * 0.1f;
        rate_ = 0.0f;
        if (sustain_ == 0.0f) EndVoice();
        break;
    case kSustain:
        if (level_ <= 0.0f)
        {
            // Let go before it made a sound (a key struck again at the frame it was struck): a
            // release from silence would hold the voice through the whole release time, inaudible,
            // while the notes struck after it wait for a voice.
            envState_ = kIdle;
            level_ = rate_ = 0.0f;
            EndVoice();
            break;
        }
        envState_ = kRelease;
        StartRamp(0.0f, release_);
        break;
    default: // release
        envState_ = kIdle;
        level_ = rate_ = 0.0f;
        EndVoice();
        break;
    }
}

void ug_sample_player2::StartRamp(float target, float scaled)
{
    // Turns the 0..10 scale back into timecents and those into 2^(timecents / 1200) seconds. 6.67
    // gives one second, or 44100 samples at 44100 Hz, so an attack from 0 to 1 rises by 1/44100
    // per sample.
    float samples = std::exp2((scaled * 12000.0f / 10.0f - 8000.0f) / 1200.0f) * sampleRate_;
    if (!(samples >= 1.0f)) samples = 1.0f; // a stage under one sample (or no number) lasts one
    rate_ = (target - level_) / samples;
    // Counts from sampleClock, so the clock has to stand at the frame where the stage begins.
    stageEnd_ = sampleClock + ks::saturateToInt32(samples);
}

// Installing ProcessFinish is what makes Ended true. The zone is dropped as well, so code in the
// middle of rendering has to test Ended before it steps or reads again.
void ug_sample_player2::EndVoice()
{
    SetProcessFunction(&ug_sample_player2::ProcessFinish);
    if (VoiceList* voices = Voices()) voices->ForgetKeyOfModule(this);
    ClearZone();
}

// ---- Process functions ----------------------------------------------------------------------------

void ug_sample_player2::ProcessSilent(int bufferOffset, int sampleFrames)
{
    std::fill_n(left_ + bufferOffset, sampleFrames, 0.0f);
    std::fill_n(right_ + bufferOffset, sampleFrames, 0.0f);
}

void ug_sample_player2::ProcessFinish(int bufferOffset, int sampleFrames)
{
    ProcessSilent(bufferOffset, sampleFrames);
    // The stop is dated to the frame after this block, so its zeros still belong to the running
    // output.
    const ks::SampleTime after = sampleClock + sampleFrames;
    plugs[PN_LEFT]->SetState(after, ST_STOP);
    plugs[PN_RIGHT]->SetState(after, ST_STOP);
    SetProcessFunction(&ug_sample_player2::ProcessSilent);
}

// With Stereo the partner's point goes left and the zone's own goes right; otherwise one point
// feeds both sides. The variable done counts the frames written, and whatever remains when the
// voice ends early is zeroed after the loop.
template <bool Stereo> void ug_sample_player2::ProcessPlay(int bufferOffset, int sampleFrames)
{
    // The block runs in pieces that end where the envelope changes stage; the module's clock follows
    // the pieces so that the next stage is timed from there.
    const ks::SampleTime start = sampleClock;
    float* left = left_ + bufferOffset;
    float* right = right_ + bufferOffset;
    int done = 0;
    while (done < sampleFrames)
    {
        sampleClock = start + done;
        // A stage change due at the start of the block (the end of the last one) is taken first.
        if (stageEnd_ >= 0 && stageEnd_ <= sampleClock) NextStage();
        if (Ended()) break;
        // With start 1000, 64 frames and stageEnd_ 1040, the first piece covers frames 0 to 39 and
        // the second, in the next stage, frames 40 to 63.
        const int end =
            stageEnd_ >= 0 && stageEnd_ - start < sampleFrames ? int(stageEnd_ - start) : sampleFrames;
        const bool held = envState_ < kRelease;
        float level = level_;
        const float rate = rate_;
        for (int i = done; i < end; ++i)
        {
            if (!Step(held))
            {
                // Past the end of a sample that does not loop: the voice ends here, before its release.
                level_ = level;
                sampleClock = start + i;
                EndVoice();
                done = i;
                break;
            }
            // The level moves before it is used, so a ramp's last sample is already at about its
            // target.
            level += rate;
            if constexpr (Stereo)
            {
                left[i] = Interpolate(partnerPosition) * level;
                right[i] = Interpolate(position) * level;
            }
            else
            {
                left[i] = right[i] = Interpolate(position) * level;
            }
            done = i + 1;
        }
        if (Ended()) break;
        level_ = level;
        sampleClock = start + done;
        // Also takes a change that falls exactly on the end of the block, so the next call starts
        // in the new stage.
        if (sampleClock == stageEnd_) NextStage();
    }
    std::fill(left + done, left + sampleFrames, 0.0f);
    std::fill(right + done, right + sampleFrames, 0.0f);
    // The pieces moved the clock for StartRamp's sake; ProcessFinish counts on finding it at the
    // start of a block.
    sampleClock = start;
}

// ---- Events ----------------------------------------------------------------------------------------

void ug_sample_player2::HandleEvent(KestruneEvent* e)
{
    if (e->eventType == ks::kEventReplayPendingKeys)
    {
        if (VoiceList* voices = Voices()) voices->RetriggerPendingKeys(e->timeStamp);
        return;
    }
    ug_notesource::HandleEvent(e);
}

void ug_sample_player2::OnMidiData(ks::SampleTime time, int32_t message)
{
    // The low four bits of the message are the channel. Without a font every message is dropped.
    if (font && font->IsChannelEnabled(int16_t(message & 0x0F))) ug_notesource::OnMidiData(time, message);
}

void ug_sample_player2::OnPlugStateChange(ks::SampleTime time, UPlug* input, state_type state)
{
    switch (input->index)
    {
    case PN_BANK:
        // Only the voice-0 instance answers; a playing sample is not restarted.
        if (IsOriginal()) OnBankSelect(PanelSlot(), bank_);
        break;
    case PN_PATCH:
        if (IsOriginal()) OnSampleNotify(PanelSlot(), float(patch_));
        break;
    default:
        ug_notesource::OnPlugStateChange(time, input, state);
        break;
    }
}

void ug_sample_player2::OnSampleNotify(int32_t index, float value)
{
    SelectPreset(Voice0(), index, value);
    RequestGuiRefresh();
}

void ug_sample_player2::OnBankSelect(int32_t slot, int32_t bank)
{
    SelectBank(Voice0(), slot, bank);
    RequestGuiRefresh();
}

void ug_sample_player2::OnChannelChanged()
{
    RequestGuiRefresh();
}

void ug_sample_player2::OnUiNotify(int32_t code, int32_t value)
{
    switch (code)
    {
    case 1:
        ApplyPanelSlots(documentObject, SoundFontData::kChannelSlots);
        RequestGuiRefresh();
        break;
    case 9:
        // The voice ends before the font is exchanged, so that it does not go on playing a zone of
        // the old font.
        EndVoice();
        TakeFont(documentObject);
        break;
    default:
        ug_notesource::OnUiNotify(code, value);
        break;
    }
}
