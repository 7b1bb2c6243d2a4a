/*
 * Converts incoming channel pressure, pitch bend and four selectable controllers into gliding
 * output voltages. OnMidiData decodes a message and hands the new value to SetOutput, which starts
 * a ramp and switches processing on. ProcessOutputs then renders all outputs and returns the
 * module to idle once none of them needs more work. Open must run first, as it gives each ramp its
 * length and its output pin.
 */
#include "modules/midi/ug_midi_controllers.h"

#include "catalogue/ModuleRegistry.h"
#include "catalogue/Module_Info.h"
#include "engine/KsAudioMaster.h"
#include "patch/MidiControllers.h"

#include <typeinfo>

namespace
{
ks::ModuleRegistration midiControllersRegistration("Controllers", 431, 292, nullptr,
                                                   &ks::dspFactory<ug_midi_controllers>,
                                                   ModuleFlags::StructureView);

// At 48000 Hz a glide lasts 48000 / 60 = 800 samples.
constexpr int kGlidesPerSecond = 60;
} // namespace

ug_base* ug_midi_controllers::Create()
{
    return new ug_midi_controllers;
}

void ug_midi_controllers::ListInterface(InterfaceObjectArray& list)
{
    list.push_back(
        new InterfaceObject(&midiInput, typeid(midi_input), u"MIDI In", DR_IN, DT_MIDI, u"0", CString(), 0));
    list.push_back(ks::midiChannelPin(&channel));
    const CString controllers = MidiControllerListText();
    const char16_t* defaults[kSlots] = {u"1", u"2", u"3", u"4"};
    for (int n = 0; n < kSlots; ++n)
        list.push_back(new InterfaceObject(
            &type[size_t(n)], typeid(int16_t), u"Type", DR_IN, DT_ENUM, defaults[n], controllers,
            PinFlags::InputMark, u"Choose which MIDI controller you want converted to a Voltage output"));
    // These names must follow the order of the Pin enum from PN_AFTERTOUCH on, because Open and
    // SetOutput find an output by its offset from that pin.
    for (const char16_t* name :
         {u"Aftertouch", u"Bender", u"Controller", u"Controller", u"Controller", u"Controller"})
        list.push_back(
            new InterfaceObject(nullptr, typeid(float*), name, DR_OUT, DT_FSAMPLE, CString(), CString(), 0));
}

int ug_midi_controllers::Open()
{
    ug_midi_device::Open();
    const int32_t ramp = master ? int32_t(master->SampleRate()) / kGlidesPerSecond : 0;
    for (int i = 0; i < kOutputs; ++i)
    {
        smart_output& out = outputs_[size_t(i)];
        out.Init(smart_output::kLinear, ramp);
        out.AttachToPlug(plugs[size_t(PN_AFTERTOUCH + i)]);
    }
    values_.fill(0);
    SetProcessFunction(&ug_midi_controllers::ProcessOutputs);
    return 0;
}

void ug_midi_controllers::Wake()
{
    ug_midi_device::Wake();
    for (smart_output& out : outputs_)
        out.RearmSleepCountdown();
}

void ug_midi_controllers::SetOutput(ks::SampleTime time, int pin, float value)
{
    // The module may be idle when a message arrives; without this switch the new ramp would not be
    // rendered.
    SetProcessFunction(&ug_midi_controllers::ProcessOutputs);
    smart_output& out = outputs_[size_t(pin - PN_AFTERTOUCH)];
    out.SetValueDefaultRamp(time, value);
    out.sleepCountdown = SubBlockSize();
}

void ug_midi_controllers::ProcessOutputs(int bufferOffset, int sampleFrames)
{
    // One flag is shared by the six outputs, so a single one still moving keeps the whole module
    // running.
    bool canSleep = true;
    for (int i = kOutputs - 1; i >= 0; --i)
        outputs_[size_t(i)].Process(bufferOffset, sampleFrames, canSleep);
    if (canSleep) SetProcessFunction(&ug_base::ProcessIdle);
}

void ug_midi_controllers::OnMidiData(ks::SampleTime time, int32_t message)
{
    const int kind = message & 0xF0;
    const int d1 = (message >> 8) & 0xFF;
    const int d2 = (message >> 16) & 0xFF;
    switch (kind)
    {
    case 0xD0:
        SetOutput(time, PN_AFTERTOUCH, float(d1) / 127.0f);
        break;
    case 0xE0:
        // The 14-bit bend is centred on 8192: 0 gives -1.0, 8192 gives 0 and 16383 gives just
        // under 1.0.
        SetOutput(time, PN_BENDER, float(d2 * 128 + d1 - 8192) / 8192.0f);
        break;
    case 0xB0:
        // The loop runs through all slots, so one message can move several. Controller 33 is the
        // fine half for a slot set to 1 and the coarse half for a slot set to 33.
        for (int n = 0; n < kSlots; ++n)
        {
            const int c = type[size_t(n)];
            int16_t& value = values_[size_t(n)];
            if (d1 == c)
                Set14BitMsb(value, d2);
            else if (c >= 0 && c < 32 && d1 == c + 32)
                Set14BitLsb(value, d2);
            else
                continue;
            SetOutput(time, PN_CONTROLLER1 + n, Normalize14BitValue(value));
        }
        break;
    default:
        break;
    }
}
