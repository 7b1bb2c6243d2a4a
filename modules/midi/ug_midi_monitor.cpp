/*
 * Each incoming MIDI event is turned into one line of text and posted to the panel through the
 * host's queue. HandleEvent builds the line in line_, with the time stamp first, then the
 * description from WriteMessage, then the line end, and SendText posts it. WriteMessage handles
 * some channel messages itself, leaves system messages to writeSystemMessage and passes the rest
 * to ug_monitor, which also writes the time stamp.
 */
#include "modules/midi/ug_midi_monitor.h"

#include "catalogue/ModuleRegistry.h"
#include "catalogue/Module_Info.h"
#include "catalogue/NamedDocumentFactory.h"
#include "engine/KsAudioMaster.h"
#include "engine/MessageFormats.h"
#include "modules/control/ug_monitor.h"
#include "patch/MidiControllers.h"

#include <algorithm>
#include <typeinfo>

namespace
{
// The panel half, the text console (panel/Ctl_tty.h), lives with the panel controls; the record names its
// class.
constexpr char kMidiMonitorDocumentClass[] = "Ctl_tty";
ks::ModuleRegistration midiMonitorRegistration("MIDI Monitor", 477, 292,
                                               &ks::namedDocumentFactory<kMidiMonitorDocumentClass>,
                                               &ks::dspFactory<ug_midi_monitor>,
                                               ModuleFlags::StructureView | ModuleFlags::PanelView);

constexpr size_t kControllerNameLength = 20;
constexpr int32_t kSysexBytesShown = 10;

// The shown part of a controller's name: from a '-' after its first character on ("- Mod Wheel"
// of "1 - Mod Wheel"), else the whole entry; at most 20 characters.
std::u16string_view controllerName(int controller)
{
    // The list is held by reference because the returned view points into its strings. A
    // controller beyond the end of the list gets an empty name.
    const std::vector<CString>& names = MidiControllerNames();
    std::u16string_view name = size_t(controller) < names.size()
                                   ? std::u16string_view(names[size_t(controller)])
                                   : std::u16string_view();
    const size_t dash = name.find(u'-');
    if (dash != std::u16string_view::npos && dash > 0) name = name.substr(dash);
    return name.substr(0, kControllerNameLength);
}

void writeSystemMessage(ks::FixedTextWriter& out, const uint8_t* bytes, int32_t count)
{
    // Reads the first byte unchecked, so count must be at least 1; WriteMessage gets here only
    // with a status of 0xF0 or above, which an empty message cannot have.
    const int status = bytes[0];
    switch (status)
    {
    case 0xF0:
        out.Ascii("SYSEX");
        // The leading 0xF0 is one of the bytes shown: a 12-byte message prints its first ten and
        // then "...", a 10-byte one prints whole without dots.
        for (int32_t i = 0; i < std::min(count, kSysexBytesShown); ++i)
            out.Format(" %02X", {double(bytes[i])});
        if (count > kSysexBytesShown) out.Ascii("...");
        break;
    case 0xF8:
        out.Ascii("CLOCK");
        break;
    case 0xFA:
        out.Ascii("CLOCK - Start");
        break;
    case 0xFB:
        out.Ascii("CLOCK - Continue");
        break;
    case 0xFC:
        out.Ascii("CLOCK - Stop");
        break;
    default:
        out.Format("SYSTEM (%x)", {double(status)});
        break;
    }
}
} // namespace

ug_base* ug_midi_monitor::Create()
{
    return new ug_midi_monitor;
}

void ug_midi_monitor::ListInterface(InterfaceObjectArray& list)
{
    list.push_back(new InterfaceObject(&midiInput, typeid(midi_input), u"MIDI In", DR_IN, DT_MIDI, CString(),
                                       CString(), 0, u"MIDI Input Plug"));
    list.push_back(ks::midiChannelPin(&channel));
}

int ug_midi_monitor::Open()
{
    ug_base::Open();
    // The names are built here, before controllerName looks them up for a message.
    BuildMidiControllerNames();
    SendText(u"Sound ON");
    SetProcessFunction(&ug_base::ProcessIdle);
    return 0;
}

void ug_midi_monitor::SendText(std::u16string_view text)
{
    KsAudioMaster* m = GetMaster();
    // Without a master, a host or a queue the text is silently discarded.
    if (interThreadQue* queue = m && m->Host() ? m->Host()->dspToGuiQueue() : nullptr)
        ks::writePrntMessage(queue, handle, text);
}

void ug_midi_monitor::WriteMessage(ks::FixedTextWriter& out, const uint8_t* bytes, int32_t count)
{
    // Bytes the message does not have read as 0, so a two-byte program change or an empty message
    // never reads past its end.
    const int s = count > 0 ? bytes[0] : 0;
    const int d1 = count > 1 ? bytes[1] : 0;
    const int d2 = count > 2 ? bytes[2] : 0;
    const int kind = s & 0xF0;
    // System messages leave before the channel prefix, since their low nibble is not a channel.
    if (kind == 0xF0)
    {
        writeSystemMessage(out, bytes, count);
        return;
    }
    out.Format("C%2d ", {double((s & 0x0F) + 1)});
    switch (kind)
    {
    case 0xA0:
        out.Format("Poly After-touch (%d, %d)", {double(d1), double(d2)});
        break;
    case 0xB0:
        if (d1 > 127)
        {
            out.Ascii("Cntlr: ILEGAL CNTRLR");
            break;
        }
        out.Format("CC%d %d ", {double(d1), double(d2)});
        out.Text(controllerName(d1));
        break;
    case 0xC0:
        // Programs are shown counted from 1: data byte 0 prints as 1, 127 as 128.
        out.Format("Prg change (%3d)", {double(d1 + 1)});
        break;
    case 0xE0:
    {
        // The second data byte is the high seven bits, and the centre 8192 is taken off: bytes 0,
        // 64 give 0, bytes 0, 0 give -8192 (-1.000) and bytes 127, 127 give 8191, just under 1.
        const int v = d2 * 128 + d1 - 8192;
        out.Format("Bender (%.3d) %.3f", {double(v), double(float(v) / 8192.0f)});
        break;
    }
    default: // notes, channel pressure and bytes without a status: as the "Monitor" shows them
        // WriteMidiText takes the three bytes packed into one integer, status lowest.
        ug_monitor::WriteMidiText(out, s | d1 << 8 | d2 << 16);
        break;
    }
}

void ug_midi_monitor::HandleEvent(KestruneEvent* e)
{
    if (e->eventType != UET_EVENT_MIDI)
    {
        ug_base::HandleEvent(e);
        return;
    }
    // The writer works directly in line_, which every event reuses, so the text has to be sent
    // before the next event is formatted.
    ks::FixedTextWriter out(line_.data(), line_.size());
    // The rate is at least 1: a monitor that runs before the first resume knows none yet.
    const int32_t rate = master ? std::max(1, int32_t(master->SampleRate())) : 1;
    ug_monitor::WriteTimeStamp(out, sampleClock, rate);
    // The event's parm2 is used as the byte count; a negative one is treated as an empty message.
    WriteMessage(out, static_cast<const uint8_t*>(e->Data()), std::max(0, e->parm2));
    out.Ascii("\n");
    SendText(out.View());
}
