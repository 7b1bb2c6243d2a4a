/*
 * Plays a soundfont sample, or a stereo pair, for each note that the gate starts. StartNote picks
 * the zone and works out the pitch mapping, and ChooseProcess then selects the inner loop, play_,
 * from the playing flag, the pitch plug's state and the presence of a partner sample. While the
 * gate streams, ProcessGateScan runs play_ in pieces between gate crossings; otherwise play_ is
 * the process function itself. The plug states and "present value" reads depend on sampleClock, so
 * the loops move it to the sample in question and put it back afterwards.
 */
#include "modules/audio/ug_osc_sf.h"

#include "catalogue/ModuleRegistry.h"
#include "catalogue/Module_Info.h"
#include "catalogue/NamedDocumentFactory.h"
#include "engine/KsAudioMaster.h"
#include "modules/audio/Saturate.h"

#include <algorithm>
#include <cmath>
#include <typeinfo>
#include <utility>

namespace
{
// The panel half (panel/Ctl_Soundfont.h) lives with the panel controls; the record names its class.
constexpr char kOscSfDocumentClass[] = "Cosc_sf";
ks::ModuleRegistration oscSfRegistration("Soundfont Oscillator", 514, 144,
                                         &ks::namedDocumentFactory<kOscSfDocumentClass>,
                                         &ks::dspFactory<ug_osc_sf>,
                                         ModuleFlags::PanelView | ModuleFlags::StructureView);

} // namespace

ug_osc_sf::ug_osc_sf()
{
    SetProcessFunction(&ug_osc_sf::ProcessSilent);
}

ug_osc_sf::~ug_osc_sf()
{
    ReleaseFont();
}

ug_base* ug_osc_sf::Create()
{
    return new ug_osc_sf;
}

// The order of the entries sets the plug indexes that the PN_ constants address, so pins must not
// be moved here alone.
void ug_osc_sf::ListInterface(InterfaceObjectArray& list)
{
    const auto audio = [&](const char16_t* name, int32_t direction, const char16_t* def,
                           const char16_t* range, uint32_t flags, const char16_t* hint, float** member)
    {
        list.push_back(new InterfaceObject(nullptr, typeid(float*), name, direction, DT_FSAMPLE, def, range,
                                           flags, hint, member));
    };
    list.push_back(
        new InterfaceObject(&unused_, typeid(CString), u"Unused", DR_IN, DT_TEXT, u"", u"sf2",
                            PinFlags::IgnorePatchChange | PinFlags::Filename | PinFlags::Private,
                            u"A Soundfont-2 (*.sf2) file. (Use a 'Audio In' module for wave files, *.wav)"));
    ListBankAndPatch(list, &bank_, &patch_);
    audio(u"Gate", DR_IN, u"0", u"", PinFlags::InputMark, u"Triggers the sample when greater then 0 V ",
          &gate_);
    audio(u"Pitch", DR_IN, u"5", u"100, 0, 10, 0", PinFlags::InputMark, u"1 Volt per Octave, 5V = Middle A",
          &pitch_);
    audio(u"Velocity", DR_IN, u"8", u"100, 0, 10, 0", PinFlags::InputMark,
          u"Chooses between velocity-split samples in soundfont file (if any)", &velocity_);
    audio(u"Left (mono)", DR_OUT, u"", u"", 0, u"", &left_);
    audio(u"Right", DR_OUT, u"", u"", 0, u"", &right_);
    list.push_back(
        new InterfaceObject(&ignoreProgramChange_, typeid(bool), u"Ignore Program Change", DR_IN, DT_BOOL,
                            u"1", u"", PinFlags::Minimised,
                            u"Prevents this control responding to patch changes from 'Patch Select' "
                            u"module"));
    ListFileName(list);
}

int ug_osc_sf::Open()
{
    ug_base::Open();
    sampleRate_ = master ? master->SampleRate() : 44100.0f;
    TakeInterpolationTable(*this);
    TakeFont(documentObject);
    playing_ = false;
    ChooseProcess();
    // Queued rather than done here, so the gate is judged by its value when the call runs.
    RunDelayed(sampleClock, static_cast<ug_func>(&ug_osc_sf::MarkStaticUnlessGate));
    return 0;
}

void ug_osc_sf::MarkStaticUnlessGate()
{
    // With the gate already above 0 the outputs are left to StartNote, which sets them running.
    if (plugs[PN_GATE]->GetValueAtPosition() > 0.0f) return;
    plugs[PN_LEFT]->SetState(sampleClock, ST_STATIC);
    plugs[PN_RIGHT]->SetState(sampleClock, ST_STATIC);
}

ug_osc_sf& ug_osc_sf::Voice0()
{
    // A voice without a prototype of this class is its own original; sample status and bank or
    // preset choices go to the original.
    auto* original = dynamic_cast<ug_osc_sf*>(prototype);
    return original ? *original : *this;
}

// ---- Notes -----------------------------------------------------------------------------------------

void ug_osc_sf::StartNote(float pitch, float velocity)
{
    if (!font) return;
    Resume();
    // 5 V (0.5) is key 69, 1 V (0.1) an octave. A pitch far out of range (or no number) clamps.
    const int32_t key = std::clamp(ks::saturateToInt32(std::floor((pitch - 0.5f) * 120.0f + 69.5f)), 0, 127);
    // Velocity 10 V (1.0) gives 127; anything above is clamped to it.
    const int32_t vel = std::clamp(ks::saturateToInt32(velocity * 127.0f), 0, 127);
    ChooseZone(0, int16_t(key), int16_t(vel));
    // Both cases end in silence, but only a ROM sample changes the reported status.
    if (!zone || IsRomSample())
    {
        if (zone && SetSampleStatus(Voice0(), kStatusRomSample)) RequestGuiRefresh();
        playing_ = false;
        ChooseProcess();
        return;
    }
    if (SetSampleStatus(Voice0(), kStatusPlayable)) RequestGuiRefresh();
    playing_ = true;
    ChooseProcess();
    plugs[PN_LEFT]->SetState(sampleClock, ST_RUN);
    plugs[PN_RIGHT]->SetState(sampleClock, ST_RUN);

    const int32_t root = RootKey();
    // The sum is in semitones: fine tune and the sample's correction are in cents, hence the
    // division by 100, while coarse tune is in semitones already.
    const float tune = float(zone->GetGenerator(kGenFineTune) + sample->correction) / 100.0f +
                       float(zone->GetGenerator(kGenCoarseTune));
    // Scale tuning is in cents per key. The usual 100 gives 10 octaves per 1.0 of pitch, which is
    // one octave per volt; 0 plays every key at the same ratio.
    pitchScale_ = float(zone->GetGenerator(kSfGenScaleTuning)) * 0.1f;
    const float keyPitch = float(key - 69) / 120.0f + 0.5f;
    // This is the pitch at which the sample plays at its own rate. With key 69, root 60 and no
    // tuning it is 0.5 - 9 / 120 = 0.425, so a pitch of 0.5 at scale 10 gives 2^0.75, nine
    // semitones up.
    pitchOffset_ = keyPitch - (tune + float(key - root)) / 120.0f;

    // Must follow the new scale and offset: with a static pitch, ChooseProcess above has already
    // set an increment from the previous note's mapping.
    increment = PitchToIncrement(pitch);
    // The first step lands on the start point with phase 0.
    phase = 0u - increment;
}

void ug_osc_sf::StopNote()
{
    // The stop is stamped with sampleClock, so a caller in the middle of a block sets the clock
    // first.
    plugs[PN_LEFT]->SetState(sampleClock, ST_STOP);
    plugs[PN_RIGHT]->SetState(sampleClock, ST_STOP);
    playing_ = false;
    ClearZone();
    ChooseProcess();
}

void ug_osc_sf::Restart()
{
    // Only a sounding note starts again, from its beginning and with the present pitch and
    // velocity, so that a new bank or patch is heard at once.
    if (!playing_) return;
    StopNote();
    StartNote(plugs[PN_PITCH]->GetValueAtPosition(), plugs[PN_VELOCITY]->GetValueAtPosition());
}

uint32_t ug_osc_sf::PitchToIncrement(float pitch) const
{
    if (!sample) return 0;
    const float ratio = std::exp2((pitch - pitchOffset_) * pitchScale_);
    // The increment has 24 fractional bits, so 16777216 is one sample per step. A 22050 Hz sample
    // at ratio 1 and a 44100 Hz output gives 8388608, half a sample.
    return ks::saturateToUint32(ratio * float(sample->sampleRate) / sampleRate_ * 16777216.0f);
}

// ---- Process functions ----------------------------------------------------------------------------

void ug_osc_sf::ChooseProcess()
{
    if (!playing_)
        play_ = &ug_osc_sf::ProcessSilent;
    else if (plugs[PN_PITCH]->getState() == ST_RUN)
        play_ = partner ? &ug_osc_sf::ProcessPlay<true, true> : &ug_osc_sf::ProcessPlay<false, true>;
    else
    {
        // A static pitch needs the exponential only once, here; the loops for a streaming pitch
        // work it out for every sample.
        increment = PitchToIncrement(plugs[PN_PITCH]->GetValueAtPosition());
        play_ = partner ? &ug_osc_sf::ProcessPlay<true, false> : &ug_osc_sf::ProcessPlay<false, false>;
    }
    // play_ is chosen first in either case, because ProcessGateScan calls it for its stretches.
    if (plugs[PN_GATE]->getState() == ST_RUN)
        SetProcessFunction(&ug_osc_sf::ProcessGateScan);
    else
        SetProcessFunction(play_);
}

void ug_osc_sf::ProcessSilent(int bufferOffset, int sampleFrames)
{
    std::fill_n(left_ + bufferOffset, sampleFrames, 0.0f);
    std::fill_n(right_ + bufferOffset, sampleFrames, 0.0f);
}

// Both choices are template parameters, so the loop does not test them for each sample.
template <bool Stereo, bool PitchStreams> void ug_osc_sf::ProcessPlay(int bufferOffset, int sampleFrames)
{
    float* left = left_ + bufferOffset;
    float* right = right_ + bufferOffset;
    const float* pitch = pitch_ + bufferOffset;
    // One read is enough, since ProcessGateScan cuts the block wherever the gate crosses 0.
    const bool held = gateHeld_;
    for (int i = 0; i < sampleFrames; ++i)
    {
        if constexpr (PitchStreams) increment = PitchToIncrement(pitch[i]);
        if (!Step(held))
        {
            // The sample is over at this sample: the outputs stop here and stay silent.
            const ks::SampleTime start = sampleClock;
            // StopNote then marks the outputs stopped at the exact sample where the data ended. It
            // also turns play_ into ProcessSilent, so later stretches of a gate scan stay silent.
            sampleClock += i;
            StopNote();
            sampleClock = start;
            std::fill(left + i, left + sampleFrames, 0.0f);
            std::fill(right + i, right + sampleFrames, 0.0f);
            return;
        }
        if constexpr (Stereo)
        {
            // With a partner, the partner sample feeds the left output and the zone's own sample
            // the right.
            left[i] = Interpolate(partnerPosition);
            right[i] = Interpolate(position);
        }
        else
        {
            left[i] = right[i] = Interpolate(position);
        }
    }
}

void ug_osc_sf::ProcessGateScan(int bufferOffset, int sampleFrames)
{
    // The block runs in stretches between the samples where the gate crosses 0; the note starts at
    // the rising sample with the pitch and velocity of that sample. The module's clock follows the
    // stretches so that what reads "the present value" reads that sample.
    const ks::SampleTime start = sampleClock;
    const float* gate = gate_ + bufferOffset;
    int done = 0;
    for (int i = 0; i < sampleFrames; ++i)
    {
        const bool high = gate[i] > 0.0f;
        if (high == gateHeld_) continue;
        // A crossing at the very start of a stretch leaves nothing to render. With 64 samples, a
        // rise at 10 and a fall at 40, play_ gets 0 to 9, 10 to 39 and, after the loop, 40 to 63.
        if (i > done)
        {
            sampleClock = start + done;
            (this->*play_)(bufferOffset + done, i - done);
        }
        done = i;
        sampleClock = start + i;
        // A falling gate only clears this flag; the note is not stopped here, as the play loop
        // passes the flag to Step, which decides when the sample is over.
        gateHeld_ = high;
        if (high) StartNote(pitch_[bufferOffset + i], velocity_[bufferOffset + i]);
    }
    sampleClock = start + done;
    (this->*play_)(bufferOffset + done, sampleFrames - done);
    sampleClock = start;
}

// ---- Events ----------------------------------------------------------------------------------------

void ug_osc_sf::OnPlugStateChange(ks::SampleTime time, UPlug* input, state_type state)
{
    switch (input->index)
    {
    case PN_GATE:
    {
        if (state == ST_RUN)
        {
            gateStreamed_ = true;
            SetProcessFunction(&ug_osc_sf::ProcessGateScan);
            break;
        }
        // Every new static value above 0 starts the sample again. A stream that comes to rest above 0
        // (a slider's glide) was scanned up to here: when it already rose, its note goes on.
        const bool wasHeld = gateHeld_;
        const bool afterStream = std::exchange(gateStreamed_, false);
        gateHeld_ = input->GetValueAtPosition() > 0.0f;
        ChooseProcess();
        if (gateHeld_ && !(afterStream && wasHeld))
            StartNote(plugs[PN_PITCH]->GetValueAtPosition(), plugs[PN_VELOCITY]->GetValueAtPosition());
        break;
    }
    case PN_PITCH:
        // Swaps between the streaming and static loops and, when a playing note's pitch comes to
        // rest, takes the increment from the new value.
        ChooseProcess();
        break;
    case PN_BANK:
        SelectBank(Voice0(), PanelSlot(), bank_);
        RequestGuiRefresh();
        Restart();
        break;
    case PN_PATCH:
        // Takes the same path as a preset chosen on the panel, then restarts a sounding note with
        // it.
        OnSampleNotify(PanelSlot(), float(patch_));
        Restart();
        break;
    default:
        ug_base::OnPlugStateChange(time, input, state);
        break;
    }
}

void ug_osc_sf::OnSampleNotify(int32_t index, float value)
{
    SelectPreset(Voice0(), index, value);
    RequestGuiRefresh();
}

void ug_osc_sf::OnUiNotify(int32_t code, int32_t value)
{
    switch (code)
    {
    case 1:
        ApplyPanelSlots(documentObject, 1);
        RequestGuiRefresh();
        break;
    case 9:
        // The note ends first, so that its zone is cleared before the font is taken anew; no note
        // is started afterwards.
        StopNote();
        TakeFont(documentObject);
        break;
    default:
        ug_base::OnUiNotify(code, value);
        break;
    }
}
