/*
 * Key notifications become packed note messages in a ring buffer, which the process function
 * empties. OnUiNotify picks status and velocity, Queue packs the message and gets the module
 * running again, and SendQueued sends what waits. The oldest entry is at head_ and count_ entries
 * are waiting, so the next free slot is (head_ + count_) % kQueueSize.
 */
#include "modules/midi/ug_midi_keyboard.h"

#include "catalogue/ModuleRegistry.h"
#include "catalogue/Module_Info.h"
#include "catalogue/NamedDocumentFactory.h"
#include "engine/TimedMidiOutput.h"

#include <typeinfo>

namespace
{
// The panel half, the on-screen keyboard (panel/Ctl_Keyboard.h), lives with the panel controls; the record
// names its class.
constexpr char kMidiKeyboardDocumentClass[] = "Ctl_Keyboard2";
ks::ModuleRegistration midiKeyboardRegistration("KeyBoard", 464, 32828,
                                                &ks::namedDocumentFactory<kMidiKeyboardDocumentClass>,
                                                &ks::dspFactory<ug_midi_keyboard>,
                                                ModuleFlags::StructureView | ModuleFlags::PanelView);

// A notification carries no velocity, so both are fixed here.
constexpr uint8_t kNoteOnVelocity = 90;
constexpr uint8_t kKeyboardNoteOffVelocity = 64;
} // namespace

ug_midi_keyboard::ug_midi_keyboard()
{
    SetProcessFunction(&ug_midi_keyboard::SendQueued);
}

ug_base* ug_midi_keyboard::Create()
{
    return new ug_midi_keyboard;
}

void ug_midi_keyboard::ListInterface(InterfaceObjectArray& list)
{
    list.push_back(new InterfaceObject(&channel, typeid(int16_t), u"Channel", DR_IN, DT_ENUM, u"0",
                                       u"1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16",
                                       PinFlags::InputMark | PinFlags::IgnorePatchChange, u"MIDI Channel"));
    list.push_back(new InterfaceObject(&midiOut, typeid(midi_output), u"MIDI Out", DR_OUT, DT_MIDI, CString(),
                                       CString(), 0));
}

void ug_midi_keyboard::OnUiNotify(int32_t code, int32_t value)
{
    switch (code)
    {
    case kKeyDown:
        Queue(0x90, value, kNoteOnVelocity);
        break;
    case kKeyUp:
        // A negative value stops here: Queue masks the key to seven bits, which would turn -1 into
        // a note off for key 127.
        if (value >= 0) Queue(0x80, value, kKeyboardNoteOffVelocity);
        break;
    default:
        ug_base::OnUiNotify(code, value);
        break;
    }
}

void ug_midi_keyboard::Queue(uint8_t status, int32_t key, uint8_t velocity)
{
    // SendQueued ends by letting the module sleep, so each key has to get it running again before
    // its message can go out.
    Resume();
    SetProcessFunction(&ug_midi_keyboard::SendQueued);
    const int ch = channel < 0 ? 0 : channel & 0x0F;
    // Channel pin 2, key 60, note on: 0x92 | 0x3C << 8 | 0x5A << 16 = 0x5A3C92.
    const uint32_t message = uint32_t(status | ch) | uint32_t(key & 0x7F) << 8 | uint32_t(velocity) << 16;
    if (count_ == kQueueSize)
    {
        ++dropped_;
        // A key let go is never lost: it takes the place of the latest note on still waiting (that
        // note then never starts).
        if (status != 0x80) return;
        // The search runs from the newest entry back and takes the first note on it meets,
        // whatever its key.
        for (int i = count_ - 1; i >= 0; --i)
        {
            uint32_t& waiting = queue_[size_t((head_ + i) % kQueueSize)];
            if ((waiting & 0xF0) == 0x90)
            {
                // The entries behind the removed note on each move one place forward, so their
                // order holds, and the note off goes last. The number waiting stays at kQueueSize.
                for (int j = i; j < count_ - 1; ++j)
                    queue_[size_t((head_ + j) % kQueueSize)] = queue_[size_t((head_ + j + 1) % kQueueSize)];
                queue_[size_t((head_ + count_ - 1) % kQueueSize)] = message;
                return;
            }
        }
        // Only note offs are waiting, so none gives way and the new one is discarded.
        return;
    }
    queue_[size_t((head_ + count_) % kQueueSize)] = message;
    ++count_;
}

void ug_midi_keyboard::SendQueued(int, int)
{
    for (; count_ > 0; --count_)
    {
        const uint32_t m = queue_[size_t(head_)];
        head_ = (head_ + 1) % kQueueSize;
        ks::sendMidi(midiOut, sampleClock, uint8_t(m), uint8_t(m >> 8), uint8_t(m >> 16));
    }
    SleepIfIdle();
}
