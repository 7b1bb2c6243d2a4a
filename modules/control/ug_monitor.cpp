/*
 * Copies a signal unchanged while checking it against the states announced for it, and reports
 * what it finds as text. State changes, MIDI events and samples arrive through their own handlers,
 * while PrintTick and RefreshTick run on timers that Open starts and that then reschedule
 * themselves. The formatted lines are built in the one buffer line_ and leave through Print.
 * stateCheck_ carries the last announcement from OnPlugStateChange to the sample loop, and
 * recordedState_ carries it to RefreshTick.
 */
#include "modules/control/ug_monitor.h"

#include "catalogue/ModuleRegistry.h"
#include "catalogue/Module_Info.h"
#include "catalogue/NamedDocumentFactory.h"
#include "engine/KsAudioMaster.h"
#include "engine/MessageFormats.h"
#include "engine/StateName.h"
#include "patch/MidiControllers.h"

#include <algorithm>
#include <bit>
#include <chrono>
#include <cmath>
#include <limits>
#include <thread>
#include <typeinfo>

namespace
{
// The panel half, the text console (panel/Ctl_tty.h), lives with the panel controls; the record names its
// class.
constexpr char kMonitorDocumentClass[] = "Ctl_tty";
// The panel half is tied to this module only by the class name in the string, so the two must stay
// in step.
ks::ModuleRegistration monitorRegistration("Monitor", 420, 324,
                                           &ks::namedDocumentFactory<kMonitorDocumentClass>,
                                           &ks::dspFactory<ug_monitor>,
                                           ModuleFlags::StructureView | ModuleFlags::PanelView);

constexpr int32_t kRefreshesPerSecond = 10;
constexpr float kVolts = 10.0f; // a sample value of 1.0 is 10 V
constexpr size_t kControllerNameLength = 20;

// A denormal has an exponent field of zero but is not zero itself: 1e-40 counts, while 1e-37 and
// both signed zeros do not.
bool isDenormal(float x)
{
    return x != 0.0f && (std::bit_cast<uint32_t>(x) & 0x7F800000u) == 0;
}
} // namespace

ug_monitor::ug_monitor()
{
    flags |= UGF_METER;
}

ug_base* ug_monitor::Create()
{
    return new ug_monitor;
}

void ug_monitor::ListInterface(InterfaceObjectArray& list)
{
    // The pins must be listed in the order of Pin, since OnPlugStateChange compares plug->index
    // with those values.
    list.push_back(new InterfaceObject(&midiIn_, typeid(midi_input), u"MIDI In", DR_IN, DT_MIDI, u"", u"", 0,
                                       u"MIDI Input Plug"));
    list.push_back(new InterfaceObject(&channel_, typeid(int16_t), u"Channel", DR_IN, DT_ENUM, u"-1",
                                       u"All=-1,1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16",
                                       PinFlags::InputMark | PinFlags::IgnorePatchChange, u"MIDI Channel"));
    list.push_back(new InterfaceObject(nullptr, typeid(float*), u"Signal in", DR_IN, DT_FSAMPLE, u"0", u"",
                                       PinFlags::LinearInput,
                                       u"Signal to Monitor, passed direct through to Output", &input_));
    list.push_back(new InterfaceObject(nullptr, typeid(float*), u"Signal Out", DR_OUT, DT_FSAMPLE, u"", u"",
                                       0, u"", &output_));
    list.push_back(new InterfaceObject(&printTime_, typeid(double), u"Print Time", DR_IN, DT_DOUBLE, u"0",
                                       u"", PinFlags::Minimised,
                                       u"Time in seconds between debug window printouts. (0 for none"));
    list.push_back(new InterfaceObject(&printStateChanges_, typeid(bool), u"Print Input Stat Changes", DR_IN,
                                       DT_BOOL, u"1", u"", PinFlags::Minimised,
                                       u"Print changes in input status to debug window"));
    list.push_back(new InterfaceObject(&printPerSample_, typeid(bool), u"Print 'tick' processing", DR_IN,
                                       DT_BOOL, u"0", u"", PinFlags::Minimised,
                                       u"Prints debug info for every processed sample (passthru routine)"));
    list.push_back(new InterfaceObject(&displayMode_, typeid(int16_t), u"Disp Mode", DR_IN, DT_ENUM, u"2",
                                       u"Func List, Func Changes, In Voltage, Denormal Count", 0));
    list.push_back(new InterfaceObject(&useTraceWindow_, typeid(bool), u"Use Trace Window", DR_IN, DT_BOOL,
                                       u"0", u"", PinFlags::Minimised,
                                       u"Prints debug info to C++ trace window"));
    list.push_back(new InterfaceObject(&overloadTest_, typeid(bool), u"Engine Overload test", DR_IN, DT_BOOL,
                                       u"0", u"", PinFlags::Minimised,
                                       u"Overloads audio engine briefly when pressed"));
}

int ug_monitor::Open()
{
    ug_base::Open();
    BuildMidiControllerNames();
    SetProcessFunction(&ug_monitor::ProcessPassThrough);
    const float rate = master->SampleRate();
    // At 44100 samples a second this gives 4410. The minimum of 1 keeps RefreshTick from
    // rescheduling itself with no delay.
    refreshInterval_ = std::max(1, int32_t(rate) / kRefreshesPerSecond);
    // 0.5 s at 44100 gives 22050 samples. Times under one sample, negative, NaN or too large for
    // int32_t become 0, and the range is tested before the cast because converting an out-of-range
    // value is undefined.
    const double interval = printTime_ * double(rate);
    printInterval_ =
        interval >= 1.0 && interval < double(std::numeric_limits<int32_t>::max()) ? int32_t(interval) : 0;
    // PrintTick reschedules itself by printInterval_, so it must not be started with 0.
    if (printInterval_ > 0)
        RunDelayed(sampleClock + printInterval_, static_cast<ug_func>(&ug_monitor::PrintTick));
    RunDelayed(sampleClock + refreshInterval_, static_cast<ug_func>(&ug_monitor::RefreshTick));
    Print(u"Open");
    return 0;
}

// Writers from here share line_, so a line has to be handed to Print before the next one is begun.
ks::FixedTextWriter ug_monitor::Line()
{
    return ks::FixedTextWriter(line_.data(), line_.size());
}

// The text is dropped silently when there is no master, host or queue.
void ug_monitor::Print(std::u16string_view text)
{
    KsAudioMaster* m = GetMaster();
    if (interThreadQue* queue = m && m->Host() ? m->Host()->dspToGuiQueue() : nullptr)
        ks::writePrntMessage(queue, handle, text);
}

// Sample 2866623 at a rate of 44100 is 65 s and 123 samples, written "1:05+00123 ". The rate is
// raised to at least 1 so that the divisions are defined.
void ug_monitor::WriteTimeStamp(ks::FixedTextWriter& out, ks::SampleTime time, int32_t sampleRate)
{
    const uint64_t t = uint64_t(time);
    const uint64_t rate = uint64_t(std::max(1, sampleRate));
    const uint64_t seconds = t / rate;
    out.Format("%01d:%02d+%05d ", {double(seconds / 60), double(seconds % 60), double(t % rate)});
}

void ug_monitor::PrintTimeStamp(ks::SampleTime time)
{
    ks::FixedTextWriter out = Line();
    WriteTimeStamp(out, time, int32_t(master->SampleRate()));
    Print(out.View());
}

void ug_monitor::WriteMidiText(ks::FixedTextWriter& out, int32_t message)
{
    // The bytes are unpacked from the lowest up: 0x643C90 is status 0x90, d1 60 and d2 100, which
    // prints as "Note On  ( 60,100)".
    const int status = message & 0xFF;
    const int d1 = (message >> 8) & 0xFF;
    const int d2 = (message >> 16) & 0xFF;
    // The low four bits, the channel of a channel message, are dropped here and so do not appear
    // in the text for one.
    int kind = status & 0xF0;
    // In MIDI a note-on with velocity 0 means note-off, so it is shown as one.
    if (kind == 0x90 && d2 == 0) kind = 0x80;
    switch (kind)
    {
    case 0x00:
        out.Text(u"Zeros bytes!");
        break;
    case 0x80:
        out.Format("Note Off (%3d,%3d)", {double(d1), double(d2)});
        break;
    case 0x90:
        out.Format("Note On  (%3d,%3d)", {double(d1), double(d2)});
        break;
    case 0xA0:
        out.Format("Patern (%d)", {double(d1)});
        break;
    case 0xB0:
    {
        const std::vector<CString>& names = MidiControllerNames();
        // The mask keeps the index within 0 to 127, and the size test leaves the name empty if the
        // table is shorter. The name is then cut to 20 characters so that it takes a bounded part
        // of the line.
        const size_t index = size_t(d1 & 0x7F);
        const std::u16string_view name = index < names.size() ? std::u16string_view(names[index]) : u"";
        out.Text(u"Control (").Text(name.substr(0, kControllerNameLength));
        out.Format(" 0x%02x )", {double(d2)});
        break;
    }
    case 0xC0:
        out.Format("Prg change (%3d)", {double(d1)});
        break;
    case 0xD0:
        out.Format("Channel Pressure (%3d)", {double(d1)});
        break;
    case 0xE0:
        out.Format("Bender (%3d)", {double(d1)});
        break;
    // For system messages the low four bits tell the kind of message, so the whole status byte is
    // printed.
    case 0xF0:
        out.Format("SYSTEM (%2x %2x)", {double(status), double(d1)});
        break;
    default: // 0x10 to 0x70: no status byte
        out.Format("Byte = %02x %02x %02x", {double(kind), double(d1), double(d2)});
        break;
    }
}

void ug_monitor::PrintMidi(int32_t message)
{
    ks::FixedTextWriter out = Line();
    WriteTimeStamp(out, sampleClock, int32_t(master->SampleRate()));
    WriteMidiText(out, message);
    out.Text(u"\n");
    Print(out.View());
}

void ug_monitor::HandleEvent(KestruneEvent* e)
{
    if (e->eventType != UET_EVENT_MIDI)
    {
        ug_base::HandleEvent(e);
        return;
    }
    // Only messages with parm2 from 1 to 4 are printed, with their bytes packed in the 32 bits of
    // parm3; others are ignored without a line.
    if (e->parm2 > 0 && e->parm2 <= 4) PrintMidi(e->parm3);
}

void ug_monitor::OnPlugStateChange(ks::SampleTime, UPlug* plug, state_type state)
{
    if (plug->index == PN_SIGNAL_IN)
    {
        // ST_STOP is stored as ST_STATIC so that the sample loop treats both as a fresh
        // announcement, which it then uses up on one sample.
        stateCheck_ = state == ST_STOP ? ST_STATIC : state;
        if (printStateChanges_)
        {
            // The stamp is sent as a message of its own before Line() is called, because
            // PrintTimeStamp writes in the same buffer.
            PrintTimeStamp(sampleClock);
            ks::FixedTextWriter out = Line();
            out.Text(u"Inp ").Text(ks::stateName(state));
            out.Format(".   %.3g V", {double(plug->GetValueAtPosition() * kVolts)});
            Print(out.View());
            recordedState_ = state;
            RequestGuiRefresh();
        }
        // The samples are copied as they are, so the output has the same state as the input.
        plugs[PN_SIGNAL_OUT]->SetState(sampleClock, state);
    }
    else if (plug->index == PN_OVERLOAD_TEST && overloadTest_)
    {
        // Blocks the calling thread on purpose. The test on overloadTest_ means that switching the
        // pin off does not stall.
        std::this_thread::sleep_for(std::chrono::milliseconds(kOverloadMilliseconds));
    }
}

void ug_monitor::ProcessPassThrough(int bufferOffset, int sampleFrames)
{
    const float* in = input_ + bufferOffset;
    float* out = output_ + bufferOffset;
    for (int i = 0; i < sampleFrames; ++i)
    {
        const float x = in[i];
        if (isDenormal(x)) ++denormalCount_;
        // A running input may change at any sample, so the checks apply only to the other states.
        if (stateCheck_ < ST_RUN)
        {
            const ks::SampleTime t = sampleClock + i;
            if (stateCheck_ == kNoStateYet)
            {
                // Moving to kNoStateReported, which lies below kNoStateYet, makes this message
                // appear once and keeps the checks below off until a state is announced.
                stateCheck_ = kNoStateReported;
                Print(u"Inp Status ERR. No Status received at startup.");
            }
            else if (stateCheck_ >= kNoStateYet)
            {
                // An announcement should come with a new value; if the sample equals the previous
                // one, the announcement was needless.
                if (x == lastInput_ && stateCheck_ == ST_STATIC)
                {
                    PrintTimeStamp(t);
                    ks::FixedTextWriter line = Line();
                    line.Format("Unnesc ST_STATIC. Input %.2f V ->  %.2f V",
                                {lastInput_ * kVolts, x * kVolts});
                    Print(line.View());
                }
                else if (x != lastInput_ && stateCheck_ <= ST_STOP)
                {
                    PrintTimeStamp(t);
                    ks::FixedTextWriter line = Line();
                    line.Format("Stat-ERR. Input %.4f V -> %.4f V", {lastInput_ * kVolts, x * kVolts});
                    Print(line.View());
                }
                // The announcement covers this sample only. If 1 V is announced static and the
                // input later moves to 2 V with no new announcement, that sample is reported as a
                // state error.
                if (stateCheck_ == ST_STATIC) stateCheck_ = ST_STOP;
            }
        }
        // Kept up to date while the input runs too, so the first sample after it settles is
        // compared with the last one streamed.
        lastInput_ = x;
        out[i] = x;
    }
}

void ug_monitor::PrintTick()
{
    if (displayMode_ == kInVoltage)
    {
        const float v = plugs[PN_SIGNAL_IN]->GetValueAtPosition();
        // Only changes are printed. The stored value starts at 0, so an input that stays at 0 V
        // prints nothing, whereas the denormal count starts from -1 and prints its first 0.
        if (v != printedVoltage_)
        {
            printedVoltage_ = v;
            ks::FixedTextWriter out = Line();
            out.Format("%f Volts\n", {v * kVolts});
            Print(out.View());
        }
    }
    else if (displayMode_ == kDenormalCount && denormalCount_ != printedDenormals_)
    {
        printedDenormals_ = denormalCount_;
        ks::FixedTextWriter out = Line();
        out.Format("%d Denormals\n", {double(denormalCount_)});
        Print(out.View());
    }
    RunDelayed(sampleClock + printInterval_, static_cast<ug_func>(&ug_monitor::PrintTick));
}

void ug_monitor::RefreshTick()
{
    // A static announcement takes two ticks to settle. The first sees ST_STATIC, asks for a
    // refresh and then sets recordedState_ to ST_STOP; the second sees that difference and asks
    // again; after that nothing is requested until a new state is recorded.
    if (recordedState_ != refreshedState_)
    {
        RequestGuiRefresh();
        refreshedState_ = recordedState_;
    }
    // Must follow the comparison and the copy above, or the static state would be lost before it
    // was compared.
    if (recordedState_ == ST_STATIC) recordedState_ = ST_STOP;
    RunDelayed(sampleClock + refreshInterval_, static_cast<ug_func>(&ug_monitor::RefreshTick));
}
