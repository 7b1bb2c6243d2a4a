/*
 * Turns raw MIDI into notes, bends, pressure and program changes for the per-voice copies of one
 * module. HandleEvent does two jobs: on the original it filters MIDI by channel and passes it to
 * OnMidiData, and on any copy it unpacks queued events into the NoteOn, NoteOff, Bend and
 * Aftertouch hooks. Notes go by way of the container's voice list, while bend and pressure are
 * queued straight on the copies. A clone's ChannelEntry reaches the original's table only after
 * Open has run.
 */
#include "modules/midi/ug_notesource.h"

#include "engine/ug_container.h"

#include <typeinfo>

namespace
{
constexpr float kBendScale = 0.0001220703125f;          // 1 / 8192
constexpr float kVelocityScale = 0.007874015718698502f; // 1 / 127
constexpr uint16_t kNonRegistered = 0xFFFF;

void set14BitMsb(uint16_t& word, int value)
{
    word = uint16_t((word & 0x7F) | ((value & 0x7F) << 7));
}

void set14BitLsb(uint16_t& word, int value)
{
    word = uint16_t((word & ~0x7F) | (value & 0x7F));
}
} // namespace

ug_notesource::ug_notesource()
{
    // Never suspended with its voice (Sleep): voice 0's copy decodes the MIDI for every voice. It
    // still leaves the run list while idle, like any module.
    flags |= UGF_POLYPHONIC | UGF_NOTE_SOURCE | UGF_NEVER_SLEEPS | UGF_SORT_EARLY;
    // ProcessSub forwards to the virtual SubProcess, so a derived class overrides that and need
    // not install a function of its own.
    SetProcessFunction(&ug_notesource::ProcessSub);
}

ug_notesource::~ug_notesource() = default;

ug_base* ug_notesource::Create()
{
    return new ug_notesource;
}

void ug_notesource::ListInterface(InterfaceObjectArray& list)
{
    list.push_back(
        new InterfaceObject(&midiInput, typeid(midi_input), u"MIDI In", DR_IN, DT_MIDI, u"0", CString(), 0));
    // Must stay the second pin: OnPlugStateChange recognises it by kChannelPlug, which is 1.
    list.push_back(ks::midiChannelPin(&channel));
}

VoiceList* ug_notesource::Voices() const
{
    return container;
}

const ug_notesource::ChannelBendEntry& ug_notesource::ChannelEntry(int ch) const
{
    // original_ is null in the original itself and in a clone before Open; both then read their
    // own table.
    const ug_notesource* owner = original_ ? original_ : this;
    return owner->table_[size_t(ch & 0x0F)];
}

int ug_notesource::Open()
{
    if (!IsOriginal())
    {
        original_ = dynamic_cast<ug_notesource*>(prototype);
        --sortOrder;
    }
    ug_base::Open();
    // Every open starts again from a centred bend and a range of 2 semitones.
    if (IsOriginal()) table_.fill(ChannelBendEntry{});
    return 0;
}

int ug_notesource::Close()
{
    return ug_base::Close();
}

void ug_notesource::HandleEvent(KestruneEvent* e)
{
    switch (e->eventType)
    {
    case ks::kEventNoteOn:
        NoteOn(int16_t(e->parm2), int16_t(e->parm3));
        break;
    case ks::kEventNoteOff:
        NoteOff(int16_t(e->parm2), int16_t(e->parm3));
        break;
    case kEventBend:
        Bend(float(e->parm2) * kBendScale);
        break;
    case kEventAftertouch:
        // The voice list's polyphonic aftertouch puts the amount first and the key second; channel
        // pressure is queued the same way.
        Aftertouch(float(e->parm1) / 127.0f);
        break;
    case UET_EVENT_MIDI:
    {
        if (e->parm2 <= 0 || e->parm2 > 4 || !IsOriginal()) break;
        const auto status = uint8_t(e->parm3 & 0xFF);
        // System messages (0xF0 and up) carry no channel, so they pass whatever channel is set;
        // for the others the low nibble must match.
        if (channel == -1 || status >= 0xF0 || (status & 0x0F) == channel) OnMidiData(e->timeStamp, e->parm3);
        break;
    }
    default:
        ug_base::HandleEvent(e);
        break;
    }
}

void ug_notesource::OnMidiData(ks::SampleTime time, int32_t message)
{
    int status = message & 0xF0;
    const int ch = message & 0x0F;
    const int data1 = (message >> 8) & 0xFF;
    const int data2 = (message >> 16) & 0xFF;
    if (status == 0x90 && data2 == 0) status = 0x80;

    VoiceList* voices = Voices();
    switch (status)
    {
    case 0x90:
        if (voices)
        {
            // Mono mode packs the note priority above the low byte: priority 3 gives 768 +
            // kModeMono.
            const int32_t mode = monoMode != 0 ? monoNotePriority * 256 + ks::kModeMono : 1;
            voices->NoteOn(time, data1, data2, mode, -1);
        }
        break;
    case 0x80:
        if (voices)
            voices->NoteOff(time, data1, float(data2) * kVelocityScale, monoMode != 0, monoNotePriority);
        break;
    case 0xB0:
        OnController(time, ch, data1, data2);
        break;
    case 0xC0:
        // Program changes are direct calls made at once, not queued events as bend and pressure
        // are.
        for (ug_base* m = this; m; m = m->nextClone)
            m->OnSampleNotify(ch, float(data1));
        break;
    case 0xD0:
        QueueOnEveryCopy(kEventAftertouch, -1, data1);
        break;
    case 0xE0:
    {
        // Data 0, 64 is the centre and gives 0; 127, 127 gives 63 * 128 + 127 = 8191; 0, 0 gives
        // -8192. The event carries this integer, and HandleEvent scales it.
        const int bend = (data2 - 64) * 128 + data1;
        table_[size_t(ch)].bend = float(bend) * kBendScale;
        QueueOnEveryCopy(kEventBend, bend, 0);
        break;
    }
    default:
        break;
    }
}

void ug_notesource::OnController(ks::SampleTime time, int ch, int controller, int value)
{
    VoiceList* voices = Voices();
    switch (controller)
    {
    case 0:
        // On channel nibble 9 (MIDI channel 10, by custom the drums) bank 0 is reported as 128,
        // which no 7-bit value can equal.
        OnBankSelect(ch, ch == 9 && value == 0 ? 128 : value);
        break;
    case 6:
        if (rpnNumber == 0)
        {
            set14BitMsb(dataEntry, value);
            UpdateBendRange(ch);
        }
        break;
    case 38:
        if (rpnNumber == 0)
        {
            set14BitLsb(dataEntry, value);
            UpdateBendRange(ch);
        }
        break;
    case 64:
    case 69:
        if (voices) voices->SetHoldPedal(time, value >= 64);
        break;
    case 98:
    case 99:
        // Blocks data entry until RPN 0 is selected again. Both halves are needed: controller 101
        // with 0 leaves 0x7F, then controller 100 with 0 gives 0.
        rpnNumber = kNonRegistered;
        break;
    case 100:
        set14BitLsb(rpnNumber, value);
        break;
    case 101:
        set14BitMsb(rpnNumber, value);
        break;
    case 120:
    case 123:
        if (voices) voices->ReleaseKey(time, -1, 64);
        break;
    default:
        break;
    }
}

void ug_notesource::UpdateBendRange(int ch)
{
    // The coarse half counts semitones and the fine half 1/128ths: 2 and 64 make 320, or 2.5
    // semitones. No event is queued, so copies see the new range when they next read the table.
    table_[size_t(ch)].bendRange = float(dataEntry) * 0.0078125f;
}

void ug_notesource::QueueOnEveryCopy(int32_t type, int32_t key, int32_t value)
{
    // Channel pressure travels in the first field, like the voice list's polyphonic aftertouch.
    const int32_t parm1 = type == kEventAftertouch ? value : 0;
    for (ug_base* m = this; m; m = m->nextClone)
        m->AddEvent(m->MakeEvent(sampleClock, type, parm1, key), true);
}

void ug_notesource::OnPlugStateChange(ks::SampleTime time, UPlug* input, state_type state)
{
    if (IsOriginal() && input && input->index == kChannelPlug && channel != lastChannel)
    {
        // `channel` already holds the new value, so note offs on the old channel would now be
        // filtered out and their notes would hang; hence the release first.
        if (VoiceList* voices = Voices()) voices->ReleaseKey(time, -1, 64);
        OnChannelChanged();
        lastChannel = channel;
    }
    ug_base::OnPlugStateChange(time, input, state);
}
