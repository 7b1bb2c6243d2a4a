/*
 * Plays rendered pattern bars as MIDI, one clock at a time. ClockTick is the heart: it is run by
 * its own timer in internal sync, or by OnMidi for each incoming clock while running. It advances
 * two cursors over the bars' events, and PlayCursor hands due messages to Play, which applies
 * channel and transposition. When the clock count reaches the bar's length, LoadNextBar picks the
 * next pattern and starts a cursor on it. The note table ties each note-off to its note-on.
 */
#include "modules/control/ug_step_sequencer.h"

#include "catalogue/ModuleRegistry.h"
#include "catalogue/Module_Info.h"
#include "engine/KsAudioMaster.h"
#include "engine/TimedMidiOutput.h"

#include <algorithm>
#include <cmath>
#include <typeinfo>

namespace
{
constexpr int32_t kPanelModule = ModuleFlags::StructureView | ModuleFlags::PanelView;
ks::ModuleRegistration stepRegistration("Step Sequencer", 444, 32829, &ks::documentFactory<CStepSeq2>,
                                        &ks::dspFactory<ug_step_sequencer>, kPanelModule);
ks::ModuleRegistration drumRegistration("Drum Sequencer", 446, 32829, &ks::documentFactory<CDrumSeq>,
                                        &ks::dspFactory<ug_step_sequencer>, kPanelModule);

constexpr float kMinTempo = 1.0f;
constexpr float kMaxTempo = 300.0f;
constexpr int32_t kMiddleC = 60;

enum : uint8_t
{
    kNoteOff = 0x80,
    kNoteOn = 0x90,
    kSystem = 0xF0,
    kClock = 0xF8,
    kStart = 0xFA,
    kContinue = 0xFB,
    kStop = 0xFC,
};

int32_t clampNote(int32_t n)
{
    return std::clamp(n, 0, 127);
}
} // namespace

ug_step_sequencer::ug_step_sequencer()
{
    // A table entry is the transposition its note started with, from -60 to 67, where 0 is a valid
    // value; 9999 lies outside that range and can mark silence.
    noteOffTable_.fill(kNotSounding);
    SetTempo(120.0f);
}

ug_base* ug_step_sequencer::Create()
{
    return new ug_step_sequencer;
}

void ug_step_sequencer::ListInterface(InterfaceObjectArray& list)
{
    list.push_back(new InterfaceObject(&channel_, typeid(int16_t), u"Channel", DR_IN, DT_ENUM, u"-1",
                                       u"All=-1,1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16",
                                       PinFlags::InputMark | PinFlags::IgnorePatchChange, u"MIDI Channel"));
    list.push_back(new InterfaceObject(&midiIn_, typeid(midi_input), u"MIDI In", DR_IN, DT_MIDI, u"0", u"", 0,
                                       u"Used to Sync tempo to an external MIDI clock source."));
    list.push_back(new InterfaceObject(
        &ignoreProgramChange_, typeid(bool), u"Ignore Program Change", DR_IN, DT_BOOL, u"0", u"",
        PinFlags::Minimised, u"Prevents this responding to patch changes from 'Patch Select' module"));
    list.push_back(new InterfaceObject(&midiOut_, typeid(midi_output), u"MIDI Out", DR_OUT, DT_MIDI, u"", u"",
                                       0, u"Connect this to a Synth.  Also outputs MIDI time sync info."));
    list.push_back(new InterfaceObject(&clockSync_, typeid(int16_t), u"Clock Sync", DR_IN, DT_ENUM, u"0",
                                       u"Internal,MIDI In", PinFlags::Minimised,
                                       u"Synchronise Timing to MIDI Input, or Self-Generate Timing"));
}

void ug_step_sequencer::SetTempo(float bpm)
{
    // The negated comparison also sends NaN to the minimum, which keeps the divisor in
    // SamplesPerClock above zero.
    if (!(bpm > kMinTempo))
        bpm = kMinTempo;
    else if (bpm >= kMaxTempo)
        bpm = kMaxTempo;
    tempo_.store(bpm, std::memory_order_relaxed);
}

float ug_step_sequencer::SamplesPerClock(float sampleRate) const
{
    // At 120 beats per minute and 44100 Hz this is 44100 / (2 x 24) = 918.75 samples.
    return sampleRate / (Tempo() / 60.0f * float(kClocksPerBeat));
}

int ug_step_sequencer::Open()
{
    ug_base::Open();
    if (plugs.size() > PN_MIDI_OUT) midiOut_.plug = plugs[PN_MIDI_OUT];
    document_ = dynamic_cast<ks::PatternSource*>(documentObject);
    // LoadNextBar reads the document and compares with the current bar's pattern, so both pointers
    // must be set before it is called.
    currentBar_ = &bars_[0];
    chainPosition_.store(0, std::memory_order_relaxed);
    running_ = false;
    LoadNextBar();
    if (clockSync_ == kInternal)
    {
        RunDelayed(0, static_cast<ug_func>(&ug_step_sequencer::ClockTick));
        SendMidiByte(kStart);
    }
    SetProcessFunction(&ug_base::ProcessNothing);
    return 0;
}

void ug_step_sequencer::Send(int status, int data1, int data2)
{
    ks::sendMidi(midiOut_, sampleClock, uint8_t(status), uint8_t(data1), uint8_t(data2));
}

void ug_step_sequencer::SendMidiByte(uint8_t status)
{
    Send(status);
}

void ug_step_sequencer::FillBar(int32_t pattern, ks::MidiBar& bar)
{
    bar.Clear();
    if (document_)
    {
        document_->RenderPattern(pattern, bar);
        return;
    }
    bar.length = kEmptyBarLength; // nothing to play without a document
}

// The status is in the lowest byte, then the note, then the second data byte: 0x643C90 is a
// note-on for note 60 with velocity 100.
void ug_step_sequencer::Play(int32_t message)
{
    const int status = message & 0xFF;
    const int note = (message >> 8) & 0x7F;
    const int data2 = (message >> 16) & 0xFF;
    const int kind = status & 0xF0;
    if (status >= kSystem)
    {
        // System messages go out unchanged, as channel bits would turn them into other messages.
        Send(status, (message >> 8) & 0xFF, data2);
    }
    else if (kind == kNoteOn)
    {
        // The table is indexed by the note as written in the pattern. With transposition 4, note
        // 40 sounds as 44; if the transposition becomes 7 before the note-off, the stored 4 still
        // ends 44.
        noteOffTable_[size_t(note)] = transpose_;
        Send(kind | ChannelBits(), clampNote(note + transpose_), data2);
    }
    else if (kind == kNoteOff)
    {
        const int32_t shift = noteOffTable_[size_t(note)];
        // A note-off for a note that is not sounding, for example one already ended by Stop, is
        // dropped.
        if (shift == kNotSounding) return;
        Send(kind | ChannelBits(), clampNote(note + shift), data2);
        noteOffTable_[size_t(note)] = kNotSounding;
    }
    else
    {
        Send(kind | ChannelBits(), (message >> 8) & 0xFF, data2);
    }
}

// A delta is the number of clocks since the previous event. After an event the loop goes on at
// once, so deltas 0, 0, 6 play two events on this clock and the third six clocks later.
void ug_step_sequencer::PlayCursor(BarCursor& cursor)
{
    while (cursor.HasNode())
    {
        const ks::MidiEvent& e = cursor.bar->GetEvent(cursor.node);
        if (e.delta != cursor.count)
        {
            ++cursor.count;
            return;
        }
        ++cursor.node;
        cursor.count = 0;
        // An empty message sends nothing and ends this clock's work; counting for the next event
        // begins on the following clock.
        if (e.message == 0) return;
        Play(e.message);
    }
}

// The cursors play before the count is raised and tested, so a bar of 96 clocks plays on counts 0
// to 95 and the next bar's first events wait for the following clock.
void ug_step_sequencer::ClockTick()
{
    SendMidiByte(kClock);
    PlayCursor(cursors_[1]);
    PlayCursor(cursors_[0]);

    const int32_t phase = clockCount_ % kBeatPeriod;
    // The display is refreshed just at the two edges, not on every clock; the count restarts with
    // each bar, and the light with it.
    if (phase == 0 || phase == kBeatLit)
    {
        beatValue_.store(phase == 0 ? kBeatOn : 0, std::memory_order_relaxed);
        RequestGuiRefresh();
    }
    // A bar ends once its count reaches its length, so a bar shorter than one clock ends too.
    if (++clockCount_ >= currentBar_->length) LoadNextBar();

    if (clockSync_ == kInternal)
    {
        // Carrying the fraction stops the tempo from drifting: 918.75 samples a clock gives waits
        // of 918, 919, 919 and 919, exactly 3675 for four clocks.
        const float t = SamplesPerClock(master->SampleRate()) + fraction_;
        const float whole = std::floor(t);
        fraction_ = t - whole;
        RunDelayed(sampleClock + std::max(ks::SampleTime(1), ks::SampleTime(whole)),
                   static_cast<ug_func>(&ug_step_sequencer::ClockTick));
    }
}

void ug_step_sequencer::LoadNextBar()
{
    clockCount_ = 0;
    int32_t pattern = document_ ? document_->GetCurrentPattern() : 0;
    if (document_ && document_->IsSongMode() && !chainEnded_)
    {
        const int32_t position = chainPosition_.load(std::memory_order_relaxed) + 1;
        // The position is tested first, so the document is not asked for an entry past the chain's
        // end; a negative entry ends the chain too.
        const int32_t entry = position < ks::kSeqSongLength ? document_->GetSongEntry(position) : -1;
        if (entry < 0)
        {
            chainEnded_ = true;
            reload_.store(false, std::memory_order_relaxed);
            pattern = -1;
        }
        else
        {
            chainPosition_.store(position, std::memory_order_relaxed);
            pattern = entry;
        }
    }
    // When the first cursor still has events, such as note-offs beyond the bar's length, the new
    // bar goes to the second so that these can still play.
    BarCursor& cursor = cursors_[0].HasNode() ? cursors_[1] : cursors_[0];
    currentCursor_ = &cursor;
    // The flag is read and cleared in one step before rendering, so a change made during the
    // rendering stays set for the next bar.
    const bool reload = reload_.exchange(false, std::memory_order_relaxed);
    if (pattern != currentBar_->pattern || reload)
    {
        // A new pattern goes to the other bar, because a cursor may still be reading this one. If
        // that bar already holds the pattern, it is not rendered again: patterns 3, 5, 3, 5 are
        // rendered once each.
        currentBar_ = currentBar_ == &bars_[0] ? &bars_[1] : &bars_[0];
        if (pattern != currentBar_->pattern || reload)
        {
            FillBar(pattern, *currentBar_);
            currentBar_->pattern = pattern;
        }
    }
    cursor.Start(currentBar_);
    clockCount_ = 0;
    RequestGuiRefresh();
}

void ug_step_sequencer::HandleEvent(KestruneEvent* e)
{
    // MIDI events with parm2 outside 1 to 4 are dropped here, not passed to the base.
    if (e->eventType == UET_EVENT_MIDI && e->parm2 > 0 && e->parm2 <= 4)
        OnMidi(e->timeStamp, e->parm3);
    else if (e->eventType != UET_EVENT_MIDI)
        ug_base::HandleEvent(e);
}

void ug_step_sequencer::OnMidi(ks::SampleTime, int32_t message)
{
    const int status = message & 0xFF;
    if (status >= kSystem)
    {
        if (clockSync_ != kMidiIn) return;
        switch (status)
        {
        case kClock:
            // Clocks that arrive before Start or Continue are ignored.
            if (running_) ClockTick();
            break;
        case kStart:
            running_ = true;
            // Rewinding first sends the pending note-offs ahead of the Start message.
            Rewind();
            SendMidiByte(kStart);
            break;
        case kContinue:
            // Cursors and count are as Stop left them, so play resumes inside the bar.
            running_ = true;
            SendMidiByte(kContinue);
            break;
        case kStop:
            SendMidiByte(kStop);
            running_ = false;
            AllNotesOff();
            break;
        default:
            break;
        }
        return;
    }
    // A received note 64 sets the transposition to 4; the note itself is not passed to the output.
    if ((status & 0xF0) == kNoteOn) transpose_ = ((message >> 8) & 0x7F) - kMiddleC;
}

void ug_step_sequencer::AllNotesOff()
{
    for (int32_t i = 0; i < 128; ++i)
    {
        int32_t& shift = noteOffTable_[size_t(i)];
        if (shift >= kNotSounding) continue;
        Send(kNoteOff | ChannelBits(), clampNote(i + shift), 0);
        shift = kNotSounding;
    }
}

void ug_step_sequencer::Rewind()
{
    AllNotesOff();
    clockCount_ = 0;
    if (currentCursor_) currentCursor_->Start(currentCursor_->bar ? currentCursor_->bar : currentBar_);
}
