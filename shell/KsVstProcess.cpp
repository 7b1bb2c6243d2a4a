// The plug-in object's side of the host's audio cycle: host events kept until the block, the
// engine run for each block between the host's buffers, MIDI back to the host, and resume,
// suspend and engine changes on the GUI side, all meeting processing only through the flags.

#include "document/CContainer.h"
#include "engine/Helpers.h"
#include "engine/KsAudioMaster.h"
#include "engine/TimedMidiBuffer.h"
#include "engine/TimedMidiOutput.h"
#include "platform/afx/MessageService.h"
#include "platform/sys/FloatModes.h"
#include "platform/sys/GuiContext.h"
#include "shell/KestruneDoc.h"
#include "shell/KsVst.h"
#include "shell/ug_vst_in.h"
#include "shell/ug_vst_out.h"

#include <chrono>
#include <cmath>
#include <cstring>
#include <thread>

namespace
{
void silence(float** outputs, int32_t channels, int32_t frames)
{
    if (!outputs) return;
    for (int32_t c = 0; c < channels; ++c)
        if (outputs[c]) std::memset(outputs[c], 0, size_t(frames) * sizeof(float));
}
} // namespace

int32_t KsVst::processEvents(VstEvents* events)
{
    // The events are copied before the call returns: hosts differ in how long they keep the list.
    inEvents_.store(1);
    if (sizingEvents_.load() == 0)
    {
        if (clearHostEvents_.exchange(0)) hostEvents_.Clear();
        hostEvents_.Add(events);
    }
    inEvents_.store(0);
    return 1;
}

void KsVst::PrepareHostEvents(KsAudioMaster& master)
{
    sizingEvents_.store(1);
    for (int32_t tries = 0; (inEvents_.load() || inBlock_.load()) && tries < blockWaitTries_; ++tries)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    const bool midi = hostIn_ && hostIn_->MidiOut().plug && !hostIn_->MidiOut().plug->connectors.empty();
    const int32_t events = midi ? ks::HostEventQueue::EventsFor(blockSize) : 0;
    const size_t sysexBytes = midi ? ks::HostEventQueue::SysexBytesFor(blockSize) : 0;
    hostEvents_.Prepare(events, sysexBytes);
    if (midi) master.ReserveForHostMidi(hostIn_->MidiOut(), events, sysexBytes);
    sizingEvents_.store(0);
}

void KsVst::process(float** inputs, float** outputs, int32_t sampleFrames)
{
    replacing_.store(0);
    ProcessBlock(inputs, outputs, sampleFrames, false);
}

void KsVst::processReplacing(float** inputs, float** outputs, int32_t sampleFrames)
{
    ProcessBlock(inputs, outputs, sampleFrames, true);
}

void KsVst::ProcessBlock(float** inputs, float** outputs, int32_t frames, bool replacingCall)
{
    // Denormals become 0 while the engine runs; the host gets its own modes back on return.
    const ks::DenormalsToZero denormals;
    inBlock_.store(1);
    // While the GUI side makes the events' room, the block leaves them alone.
    const bool eventsReady = sizingEvents_.load() == 0;
    if (eventsReady && clearHostEvents_.exchange(0)) hostEvents_.Clear();
    bool processed = false;
    if (running_.load() && frames > 0)
    {
        KsAudioMaster* master = app_.GetEngine();
        ug_vst_in* in = hostIn_;
        ug_vst_out* out = hostOut_;
        if (master && in && out)
        {
            out->SetHostOutputs(outputs, outputs ? getAeffect()->numOutputs : 0);
            in->SetHostInputs(inputs, inputs ? getAeffect()->numInputs : 0);
            const ks::SampleTime blockStart = master->Clock();
            const uint64_t stepsBefore = master->EventSteps();
            const uint64_t messageStepsBefore = master->MessageSteps();
            const midi_output& midi = in->MidiOut();
            if (eventsReady)
            {
                hostEvents_.Deliver([&](int32_t delta, const uint8_t* bytes)
                                    { ks::sendMidi(midi, blockStart + delta, bytes[0], bytes[1], bytes[2]); },
                                    [&](int32_t delta, const uint8_t* bytes, int32_t size)
                                    { ks::sendMidiBytes(midi, blockStart + delta, bytes, size); });
                // Not even the room kept for note offs was enough: every note is let go at the
                // block's end rather than left sounding. It stands for the musician's lost note
                // offs and pedal up: what those drive moves, no knob learns from it. Events the host
                // handed past the block's end play in a later block: the release comes again after
                // the last of them kept, so that the notes they start are let go too, and never
                // later, where it would cut the notes the musician strikes after the flood.
                if (hostEvents_.EndingLost())
                {
                    const auto release = [&midi](ks::SampleTime at)
                    {
                        for (uint8_t channel = 0; channel < 16; ++channel)
                        {
                            ks::sendMidi(midi, at, uint8_t(0xB0 | channel), 64, 0, ks::MidiSource::Release);
                            ks::sendMidi(midi, at, uint8_t(0xB0 | channel), 123, 0, ks::MidiSource::Release);
                        }
                    };
                    release(blockStart + frames - 1);
                    if (hostEvents_.LastDelta() >= frames) release(blockStart + hostEvents_.LastDelta());
                }
            }
            master->Process(frames);
            processed = true;
            eventSteps_.fetch_add(master->EventSteps() - stepsBefore, std::memory_order_relaxed);
            messageSteps_.fetch_add(master->MessageSteps() - messageStepsBefore, std::memory_order_relaxed);
            TimedMidiBuffer& ring = out->MidiRing();
            if (!ring.IsEmpty())
            {
                SendMidiToHost(ring, master->Clock() - frames, frames);
                if (outgoing_.Count() > 0) callHost(audioMasterProcessEvents, 0, 0, outgoing_.Block());
            }
        }
    }
    // A block not processed (paused for a reload or restart, suspended, starting, no engine) is
    // silence, never whatever the host's buffers held; an adding call adds nothing.
    if (!processed && replacingCall && frames > 0) silence(outputs, getAeffect()->numOutputs, frames);
    // Events are delivered by the block that follows them, or not at all.
    if (eventsReady) hostEvents_.EndBlock();
    inBlock_.store(0);
}

void KsVst::SendMidiToHost(TimedMidiBuffer& ring, ks::SampleTime blockStart, int32_t frames)
{
    outgoing_.Clear();
    ks::takeDueRecords(ring, blockStart, frames,
                       [this](int32_t delta, const TimedMidiBuffer::Record& r)
                       { outgoing_.AddMessage(delta, r.data1, r.size1, r.data2, r.size2); });
}

bool KsVst::WaitForBlockEnd(int32_t tries)
{
    for (int32_t tried = 0; inBlock_.load(); ++tried)
    {
        if (tried >= tries) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

bool KsVst::PauseProcessing(bool& wasRunning, bool waitForBlock)
{
    wasRunning = running_.exchange(0) != 0;
    return WaitForBlockEnd(waitForBlock ? blockWaitTries_ : 0);
}

void KsVst::RestoreProcessing(bool wasRunning)
{
    if (wasRunning) running_.store(1);
}

void KsVst::resume()
{
    ks::GuiContextLock gui;
    running_.store(0);
    if (!WaitForBlockEnd())
    {
        // The engine is never rebuilt under a running block: the next resume tries again.
        AfxMessageBox(u"Timeout during resume()", MB_OK | MB_ICONERROR);
        return;
    }
    if (restartNeeded_.load())
    {
        app_.TearDown();
        restartNeeded_.store(0);
    }
    app_.SetSampleRate(sampleRate);
    clearHostEvents_.store(1);
    if (!mainContainer_) return;
    if (mainContainer_->FindMidiInputPlug()) callHost(audioMasterWantMidi, 0, 1);
    app_.StartDsp(Document() ? Document()->GetRoot() : nullptr);
    KsAudioMaster* master = app_.GetEngine();
    designState_.store(master ? 1 : -1);
    // Every resume lets go of the notes; the musician sent no All Notes Off, so no knob learns
    // or follows it.
    if (master && hostIn_)
        ks::sendMidi(hostIn_->MidiOut(), master->Clock(), 0xB0, 123, 0, ks::MidiSource::PlugIn);
    replacing_.store(1);
    running_.store(1);
}

void KsVst::suspend()
{
    ks::GuiContextLock gui;
    running_.store(0);
    if (!WaitForBlockEnd()) AfxMessageBox(u"Timeout during suspend()", MB_OK | MB_ICONERROR);
    app_.StopDsp();
    // What was lost in the last blocks is said now, not only at the next tick.
    if (KsAudioMaster* master = app_.GetEngine()) master->ServiceEventStore();
    ReportLostMidi();
}

void KsVst::setSampleRate(float rate)
{
    // The engine counts every time span in samples: at no rate, a negative one, one below 1 Hz or
    // none at all (not a number, infinite) those spans are empty or endless. Such a rate is refused
    // and the plug-in keeps the one it had.
    if (!(rate >= 1.0f) || !std::isfinite(rate))
    {
        CString text(u"The host's sample rate of ");
        text += CString(DoubleToText(rate));
        text += u" Hz cannot be used (it must be 1 Hz or more): the plug-in keeps ";
        text += CString(DoubleToText(sampleRate));
        text += u" Hz.";
        AfxMessageBox(text, MB_OK | MB_ICONWARNING);
        return;
    }
    if (rate == sampleRate) return;
    sampleRate = rate;
    restartNeeded_.store(1);
}

void KsVst::setBlockSize(int32_t size)
{
    // Every audio plug of the engine holds a block of samples: a block beyond what memory could
    // hold for a whole design is refused, and the plug-in keeps the size it had.
    if (size > kMaxBlockSize)
    {
        CString text(u"The host's block size of ");
        text += IntToText(size);
        text += u" samples cannot be used (it must be ";
        text += IntToText(kMaxBlockSize);
        text += u" samples or fewer): the plug-in keeps ";
        text += IntToText(blockSize);
        text += u" samples.";
        AfxMessageBox(text, MB_OK | MB_ICONWARNING);
        return;
    }
    if (size == blockSize) return;
    blockSize = size;
    restartNeeded_.store(1);
}

bool KsVst::setBlockSizeAndSampleRate(int32_t size, float rate)
{
    setBlockSize(size);
    setSampleRate(rate);
    return true;
}
