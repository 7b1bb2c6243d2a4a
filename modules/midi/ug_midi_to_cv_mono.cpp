/*
 * Registers the single-voice "Midi to CV mono" module, creates its instances and lists its pins.
 * The pins are those of "Midi to CV" without "Mono Mode", "Polyphony" and "Polyphony Reserve", and
 * there is no signal processing here.
 */
#include "modules/midi/ug_midi_to_cv_mono.h"

#include "catalogue/ModuleRegistry.h"
#include "catalogue/Module_Info.h"

#include <typeinfo>

namespace
{
// Not a polyphonic source: the graph builder reads no polyphony from it.
ks::ModuleRegistration midiToCvMonoRegistration("Midi to CV mono", 156, 32829, nullptr,
                                                &ks::dspFactory<ug_midi_to_cv_mono>,
                                                ModuleFlags::StructureView);
} // namespace

ug_base* ug_midi_to_cv_mono::Create()
{
    return new ug_midi_to_cv_mono;
}

// The order of the calls fixes the pin numbers. With no "Mono Mode" pin, "Retrigger" is number 7
// here and 8 in ug_midi_to_cv::Pin, and the two pins after it are shifted in the same way, so that
// enum fits only up to "Aftertouch".
void ug_midi_to_cv_mono::ListInterface(InterfaceObjectArray& list)
{
    auto output = [&](const char16_t* name, const char16_t* hint)
    {
        // None of the four outputs, "Pitch" included, is given a sample pointer, unlike the pitch
        // pin of "Midi to CV".
        list.push_back(
            new InterfaceObject(nullptr, typeid(float*), name, DR_OUT, DT_FSAMPLE, u"0", CString(), 0, hint));
    };
    list.push_back(
        new InterfaceObject(&midiInput, typeid(midi_input), u"MIDI In", DR_IN, DT_MIDI, u"0", CString(), 0));
    list.push_back(ks::midiChannelPin(&channel));
    list.push_back(new InterfaceObject(&bendRange, typeid(int16_t), u"Bend Range", DR_IN, DT_ENUM, u"12",
                                       u"range 0,12", 0, u"Maximum MIDI bender range in semitones"));
    output(u"Gate", u"Use this to control an envelope (ADSR)");
    output(u"Pitch", u"Use this to control an Oscillator or Filter Pitch");
    output(u"Velocity", u"Provides MIDI velocity level (How fast you hit the key)");
    output(u"Aftertouch", u"Provides MIDI Aftertouch level");
    list.push_back(new InterfaceObject(&retrigger, typeid(int16_t), u"Retrigger", DR_IN, DT_ENUM, u"1",
                                       u"On=1,Off=0", PinFlags::IgnorePatchChange,
                                       u"Retrigger Envelopes when playing legato (you hit a note before "
                                       u"releasing previous). Used with Mono Mode."));
    // Has no member behind it, so its value has to be read through the plug.
    list.push_back(new InterfaceObject(nullptr, typeid(float*), u"Portamento Time", DR_IN, DT_FSAMPLE, u"0",
                                       CString(), PinFlags::IgnorePatchChange | PinFlags::LinearInput,
                                       u"Time for pitch to slide to a new note (When you play legato)"));
    // Counted from 0, the default of 3 selects "Last".
    list.push_back(new InterfaceObject(&monoNotePriority, typeid(int16_t), u"Mono Note Priority", DR_IN,
                                       DT_ENUM, u"3", u"Off,Low,High,Last", PinFlags::IgnorePatchChange));
}
