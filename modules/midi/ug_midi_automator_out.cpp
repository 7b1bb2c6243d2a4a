/*
 * Turns parameter values into MIDI bytes and sends them from the container's hidden output module.
 * The encoder picks a message form from the automation code, scales the value and writes to a
 * sink; the module is that sink and forwards to its "MIDI Out" pin. Open must have bound that pin
 * before anything goes out, since the encoder asks Ready before it sends a value or a program
 * change. The encoder also keeps the time of its last message and drops controller values that
 * would go back in time.
 */
#include "modules/midi/ug_midi_automator_out.h"

#include "catalogue/ModuleRegistry.h"
#include "catalogue/Module_Info.h"
#include "document/InterfaceObject.h"
#include "engine/TimedMidiOutput.h"
#include "engine/ug_container.h"

#include <typeinfo>

namespace
{
ks::ModuleRegistration midiAutomatorOutRegistration("MIDI Automator Output", 491, 32829, nullptr,
                                                    &ks::dspFactory<ug_patch_automator_out>,
                                                    ModuleFlags::Mark8);
} // namespace

namespace ks
{
namespace
{
// Rounds to nearest and keeps 16 bits; callers split the result into two 7-bit halves. With scale
// 16383, x = 0.5 gives 8192, which is halves 64 and 0.
uint16_t to14Bit(float x, float scale) { return uint16_t(int32_t(x * scale + 0.5f) & 0xFFFF); }
} // namespace

int32_t buildSysexFromTemplate(std::u16string_view templ, float x, int32_t channel, uint8_t* out)
{
    // Expects x in 0..1: 1.0 gives 255, but a larger value wraps in the mask instead of clamping.
    const uint8_t valueByte = uint8_t(int32_t(x * 255.0f + 0.5f) & 0xFF);
    int32_t count = 0;
    bool highHalf = true;
    uint8_t pending = 0;
    // Which half of the value a 'v' yields depends on its place in the byte, not on earlier 'v's.
    // At x = 0.5 the value byte is 0x80, so "F0 vv F7" builds F0 80 F7, while "0v" builds 00.
    for (char16_t ch : templ)
    {
        // Checked before each character, so a long template is cut off at the buffer's end.
        if (count >= kMaxSysexTemplateBytes)
            break;
        int32_t nibble = -1;
        if (ch >= u'0' && ch <= u'9')
            nibble = ch - u'0';
        else if (ch >= u'A' && ch <= u'F')
            nibble = ch - u'A' + 10;
        else if (ch == u'v')
            nibble = highHalf ? valueByte >> 4 : valueByte & 0x0F;
        else if (ch == u'm')
            nibble = channel & 0x0F;
        // A skipped character leaves highHalf alone, so spaces may stand even between the two
        // digits of a byte.
        if (nibble < 0)
            continue;
        if (highHalf)
            pending = uint8_t(nibble << 4);
        else
            out[count++] = uint8_t(pending | nibble);
        highHalf = !highHalf;
    }
    return count;
}

void AutomationEncoder::sendValue(SampleTime now, float x, AutomationCode code, std::u16string_view sysexTemplate,
                                  MidiByteSink& sink)
{
    const uint8_t ch = ChannelNibble();
    // The upper part of the code chooses the message form and the low bits carry the number: 7
    // bits for controllers and keys, 14 for parameters. An unknown kind sends nothing.
    switch (automationKind(code))
    {
    case int32_t(AutomationKind::CC):
        SendControllerValue(now, now, code & 0x7F, 0, x, sink);
        break;
    case int32_t(AutomationKind::RPN):
        SendControllerValue(now, now, 101, code & 0x3FFF, x, sink);
        break;
    case int32_t(AutomationKind::NRPN):
        SendControllerValue(now, now, 99, code & 0x3FFF, x, sink);
        break;
    case int32_t(AutomationKind::SysEx):
    {
        uint8_t bytes[kMaxSysexTemplateBytes];
        const int32_t size = buildSysexFromTemplate(sysexTemplate, x, ch, bytes);
        // The time is noted even when nothing is sent, unlike in SendControllerValue, which
        // returns first if the sink is not ready.
        lastTime = now;
        if (size > 0 && sink.Ready())
            sink.Bytes(now, bytes, size);
        break;
    }
    case int32_t(AutomationKind::Bender):
    {
        // The middle value 0.5 becomes 8192, the centre of the bend range. A pitch-bend message
        // carries its low half first, the reverse of the controller order.
        const uint16_t h = to14Bit(x, 16383.0f);
        lastTime = now;
        if (sink.Ready())
            sink.ShortMessage(now, uint8_t(0xE0 | ch), uint8_t(h & 0x7F), uint8_t((h >> 7) & 0x7F));
        break;
    }
    case int32_t(AutomationKind::PolyAftertouch):
        lastTime = now;
        if (sink.Ready())
            sink.ShortMessage(now, uint8_t(0xA0 | ch), uint8_t(code & 0x7F), uint8_t(int32_t(x * 127.0f + 0.5f) & 0x7F));
        break;
    default:
        break;
    }
}

void AutomationEncoder::SendControllerValue(SampleTime t, SampleTime now, int32_t c, int32_t number, float x,
                                            MidiByteSink& sink)
{
    // Equal times pass, so several values may go out on one sample; an earlier time than the last
    // message is dropped.
    if (c < 0 || !sink.Ready() || t < lastTime || t < now)
        return;
    lastTime = t;
    uint16_t v;
    // A parameter must be selected before its data entry arrives. Registered parameter 1 at x =
    // 0.5 sends 101 = 0, 100 = 1, then 6 = 64 and 38 = 0.
    if (c == 99 || c == 101)
    {
        SendController(t, c, uint16_t(number), sink);
        c = 6;
        v = to14Bit(x, 16383.0f);
    }
    else
    {
        // 16256 is 127 << 7, so x = 1 gives a coarse half of exactly 127 and a fine half of 0.
        v = to14Bit(x, 16256.0f);
    }
    SendController(t, c, v, sink);
}

void AutomationEncoder::SendController(SampleTime t, int32_t c, uint16_t v, MidiByteSink& sink)
{
    const uint8_t status = uint8_t(0xB0 | ChannelNibble());
    sink.ShortMessage(t, status, uint8_t(c & 0x7F), uint8_t((v >> 7) & 0x7F));
    // Selections pair with the number below (99 with 98, 101 with 100), controllers 0..31 with the
    // number 32 above. Others send the coarse half alone, so controller 74 at x = 0.5 sends just
    // 63.
    int32_t partner = -1;
    if (c == 99 || c == 101)
        partner = c - 1;
    else if (c < 32)
        partner = c + 32;
    if (partner >= 0)
        sink.ShortMessage(t, status, uint8_t(partner), uint8_t(v & 0x7F));
}

void AutomationEncoder::SendProgramChange(SampleTime now, int32_t program, MidiByteSink& sink)
{
    // A program change has one data byte, so the last argument is filler. lastTime stays as it
    // was.
    if (sink.Ready())
        sink.ShortMessage(now, uint8_t(0xC0 | ChannelNibble()), uint8_t(program & 0x7F), 0);
}
} // namespace ks

ug_patch_automator_out::ug_patch_automator_out()
{
    SetProcessFunction(&ug_base::ProcessIdle);
}

void ug_patch_automator_out::ListInterface(InterfaceObjectArray& list)
{
    // No DSP code reads "Channel" or "Send All On Patch Change" (the channel comes from
    // SetMidiChannel, the flag from the patch automator), but each instance's audio thread writes
    // them, so each instance keeps its own.
    const CString channels = u"All=-1,1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16";
    list.push_back(new InterfaceObject(&channelPin, typeid(int16_t), u"Channel", DR_IN, DT_ENUM, u"0", channels, 3,
                                       u"MIDI Channel selection"));
    list.push_back(new InterfaceObject(&hiddenInput, typeid(int32_t), u"Hidden Input", DR_IN, DT_MIDI, u"0", CString(), 0));
    list.push_back(new InterfaceObject(&midiOut, typeid(midi_output), u"MIDI Out", DR_OUT, DT_MIDI, CString(), CString(), 0));
    list.push_back(
        new InterfaceObject(&hiddenOutput, typeid(midi_output), u"Hidden Output", DR_OUT, DT_MIDI, u"0", CString(), 256));
    list.push_back(new InterfaceObject(&sendAllOnPatchChangePin, typeid(bool), u"Send All On Patch Change", DR_IN, DT_BOOL, u"0",
                                       CString(), 0x40000));
}

int ug_patch_automator_out::Open()
{
    // The container's automator, which the graph builder placed beside this module.
    if (!patchAutomator && patchOwner)
        patchAutomator = dynamic_cast<ug_patch_automator*>(patchOwner->automator);
    // Index 2 is "MIDI Out", the third pin pushed in ListInterface; the two must stay in step.
    if (plugs.size() > 2)
        midiOut.plug = GetPlug(2);
    return ug_base::Open();
}

bool ug_patch_automator_out::Ready() const
{
    return (flags & UGF_OPEN) != 0 && midiOut.plug && midiOut.plug->IsConnected();
}

void ug_patch_automator_out::ShortMessage(ks::SampleTime time, uint8_t status, uint8_t data1, uint8_t data2)
{
    ks::sendMidi(midiOut, time, status, data1, data2);
}

void ug_patch_automator_out::Bytes(ks::SampleTime time, const uint8_t* data, int32_t size)
{
    ks::sendMidiBytes(midiOut, time, data, size);
}

void ug_patch_automator_out::SendProgramChange(int32_t program)
{
    // Resume comes before sampleClock is read, the same order as in SendParameter.
    Resume();
    encoder.SendProgramChange(sampleClock, program, *this);
}
