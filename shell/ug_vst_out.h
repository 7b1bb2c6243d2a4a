#pragma once
// ug_vst_out ("VST Output"): the graph's sink towards the host. Its audio plugs (1..) are copied,
// or added, into the host's output buffers sub-block by sub-block, every sample that is not finite
// (a design may divide by 0 V) as 0, counted; MIDI reaching "MIDI In" is kept
// in a timed ring that the plug-in object empties after each block. It also carries the engine's
// heartbeat: a recurring timer event that services the GUI-to-DSP and DSP-to-GUI queues.
//
// Registered with the plug-in object while open. Audio thread only; the ring and the pointer
// tables are allocated before the module runs. MIDI that does not fit in the ring is dropped
// whole and counted, never cut; the plug-in object reports the first such loss.

#include "engine/TimedMidiBuffer.h"
#include "engine/ug_midi_device.h"

#include <atomic>
#include <cstdint>
#include <vector>

class KsVst;

class ug_vst_out : public ug_midi_device
{
public:
    static constexpr int32_t kRingBytes = 1024;
    static constexpr int32_t kTimerEvent = 22;

    ug_vst_out();
    ~ug_vst_out() override;

    void HandleEvent(KestruneEvent* e) override;
    ug_base* Create() override { return new ug_vst_out; }
    void ListInterface(InterfaceObjectArray& list) override;
    int Open() override;
    int Close() override;

    /// The host's output buffers for the coming block; `channels` buffers are written (null
    /// pointers are skipped). Audio thread.
    void SetHostOutputs(float* const* outputs, int32_t channels);
    TimedMidiBuffer& MidiRing() { return ring_; }
    int32_t AudioPlugCount() const { return GetPlugCount() > 0 ? GetPlugCount() - 1 : 0; }
    /// Samples between two services of the message queues (at least one sub-block).
    int32_t TimerInterval() const { return timerInterval_; }
    /// MIDI messages that found the ring full.
    uint32_t DroppedMidi() const { return droppedMidi_.load(std::memory_order_relaxed); }
    /// The byte count of the first message that found the ring full (0: none). Any thread.
    int32_t FirstDroppedMidiBytes() const { return firstDroppedBytes_.load(std::memory_order_relaxed); }
    /// Samples that were not finite (NaN or infinity) and reached the host as 0. Any thread.
    uint64_t NonFiniteSamples() const { return nonFinite_.load(std::memory_order_relaxed); }
    /// The interval for a rate and a sub-block size: whole sub-blocks, about 100 services a
    /// second, never less than one sub-block.
    static int32_t TimerIntervalFor(float sampleRate, int32_t subBlockSize);

protected:
    CString ClassName() const override { return "ug_vst_out"; }

private:
    void ProcessChoose(int bufferOffset, int sampleFrames);
    void ProcessCopy(int bufferOffset, int sampleFrames);
    void ProcessAdd(int bufferOffset, int sampleFrames);
    void ProcessMidiOnly(int bufferOffset, int sampleFrames);
    void ScheduleTimer(ks::SampleTime time);

    TimedMidiBuffer ring_;
    std::vector<float*> hostOutputs_;   // one per audio plug, advanced sub-block by sub-block
    std::vector<const float*> sources_; // the audio plugs' source blocks (null: silence)
    int32_t timerInterval_ = 0;
    bool timerPending_ = false;
    KsVst* plugin_ = nullptr; // not owned
    std::atomic<uint32_t> droppedMidi_{0};
    std::atomic<int32_t> firstDroppedBytes_{0};
    std::atomic<uint64_t> nonFinite_{0};
};
