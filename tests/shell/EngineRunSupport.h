#pragma once
// A host for the engine-run tests: records what the plug-in sends it (MIDI events, the wish for
// MIDI) and drives an in-process instance through the VST 2 entry points (dispatcher, process).
#include "ShellTestSupport.h"
#include "support/PassThroughDesigns.h"

#include "platform/afx/MessageService.h"
#include "platform/sys/TickThread.h"
#include "platform/vst2/Vst2Interface.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace shelltest
{
struct HostMidi
{
    int32_t type = 0;
    int32_t delta = 0;
    std::vector<uint8_t> bytes; // MIDI: the 4 message bytes; system exclusive: the dump
};

class RecordingHost
{
public:
    RecordingHost() { current() = this; }
    ~RecordingHost() { current() = nullptr; }

    static RecordingHost*& current()
    {
        static RecordingHost* host = nullptr;
        return host;
    }
    static intptr_t callback(AEffect*, int32_t opcode, int32_t, intptr_t value, void* ptr, float)
    {
        if (opcode == audioMasterVersion) return 2400;
        RecordingHost* self = current();
        if (!self) return 0;
        if (opcode == audioMasterWantMidi && value == 1) self->wantMidi.fetch_add(1);
        if (opcode == audioMasterProcessEvents && ptr)
        {
            auto* events = static_cast<VstEvents*>(ptr);
            auto* const* list = reinterpret_cast<VstEvent* const*>(reinterpret_cast<const std::byte*>(events) +
                                                                   offsetof(VstEvents, events));
            self->eventCount.fetch_add(events->numEvents);
            if (!self->keep) return 1;
            for (int32_t i = 0; i < events->numEvents; ++i)
            {
                HostMidi m;
                m.type = list[i]->type;
                m.delta = list[i]->deltaFrames;
                if (m.type == kVstMidiType)
                {
                    auto* midi = reinterpret_cast<VstMidiEvent*>(list[i]);
                    m.bytes.assign(midi->midiData, midi->midiData + 4);
                }
                else
                {
                    auto* sysex = reinterpret_cast<VstMidiSysexEvent*>(list[i]);
                    m.bytes.assign(sysex->sysexDump, sysex->sysexDump + sysex->dumpBytes);
                }
                self->received.push_back(std::move(m));
            }
            if (self->onEvents) self->onEvents();
            return 1;
        }
        return 0;
    }

    std::vector<HostMidi> received;
    std::atomic<int> wantMidi{0};
    std::atomic<int> eventCount{0};
    bool keep = true; // false: count the events only (a host that allocates nothing)
    std::function<void()> onEvents; // runs inside the plug-in's block
};

/// A block of host events built in the host's own records.
class HostEvents
{
public:
    void midi(int32_t delta, uint8_t status, uint8_t d1, uint8_t d2)
    {
        auto e = std::make_unique<VstMidiEvent>();
        e->deltaFrames = delta;
        e->midiData[0] = char(status);
        e->midiData[1] = char(d1);
        e->midiData[2] = char(d2);
        midis_.push_back(std::move(e));
        order_.push_back(reinterpret_cast<VstEvent*>(midis_.back().get()));
    }
    void sysex(int32_t delta, std::vector<uint8_t> bytes, bool nullData = false)
    {
        dumps_.push_back(std::make_unique<std::vector<uint8_t>>(std::move(bytes)));
        auto e = std::make_unique<VstMidiSysexEvent>();
        e->deltaFrames = delta;
        e->dumpBytes = int32_t(dumps_.back()->size());
        e->sysexDump = nullData ? nullptr : reinterpret_cast<char*>(dumps_.back()->data());
        sysexes_.push_back(std::move(e));
        order_.push_back(reinterpret_cast<VstEvent*>(sysexes_.back().get()));
    }
    void null() { order_.push_back(nullptr); }
    /// The block as a host hands it over (numEvents may be forced).
    VstEvents* block(std::optional<int32_t> forcedCount = {})
    {
        storage_.assign(vstEventsBytes(order_.size()), std::byte{0});
        auto* events = new (storage_.data()) VstEvents;
        events->numEvents = forcedCount ? *forcedCount : int32_t(order_.size());
        auto** slots = reinterpret_cast<VstEvent**>(storage_.data() + offsetof(VstEvents, events));
        for (size_t i = 0; i < order_.size(); ++i)
            slots[i] = order_[i];
        return events;
    }
    VstMidiEvent& midiAt(size_t i) { return *midis_[i]; }

private:
    std::vector<std::unique_ptr<VstMidiEvent>> midis_;
    std::vector<std::unique_ptr<VstMidiSysexEvent>> sysexes_;
    std::vector<std::unique_ptr<std::vector<uint8_t>>> dumps_;
    std::vector<VstEvent*> order_;
    std::vector<std::byte> storage_;
};

/// An instance driven the way a host drives it.
class RunningInstance
{
public:
    RunningInstance(const TempFolder& folder, const std::vector<uint8_t>& design, float rate = 44100.0f,
                    int32_t block = 512)
        : instance_(folder, "run", design, &RecordingHost::callback)
    {
        if (!instance_.effect()) return;
        setRate(rate);
        setBlock(block);
    }
    AEffect* effect() const { return instance_.effect(); }
    KsVst* plugin() const { return instance_.plugin(); }
    void setRate(float rate) { instance_.dispatch(effSetSampleRate, 0, 0, nullptr, rate); }
    void setBlock(int32_t block) { instance_.dispatch(effSetBlockSize, 0, block); }
    void resume() { instance_.dispatch(effMainsChanged, 0, 1); }
    void suspend() { instance_.dispatch(effMainsChanged, 0, 0); }
    intptr_t events(VstEvents* events) { return instance_.dispatch(effProcessEvents, 0, 0, events); }
    void replacing(float** in, float** out, int32_t frames)
    {
        effect()->processReplacing(effect(), in, out, frames);
    }
    void accumulating(float** in, float** out, int32_t frames) { effect()->process(effect(), in, out, frames); }

private:
    Instance instance_;
};

/// Host buffers of `channels` channels of `frames` samples.
struct Buffers
{
    Buffers(int32_t channels, int32_t frames)
        : data(size_t(channels), std::vector<float>(size_t(frames), 0.0f)), pointers(size_t(channels))
    {
        for (size_t c = 0; c < data.size(); ++c)
            pointers[c] = data[c].data();
    }
    void fill(float value)
    {
        for (auto& channel : data)
            std::fill(channel.begin(), channel.end(), value);
    }
    float** get() { return pointers.data(); }
    std::vector<std::vector<float>> data;
    std::vector<float*> pointers;
};

/// A distinct, exactly representable value for sample `n` of channel `c`.
inline float rampSample(int32_t c, int64_t n)
{
    return float((n % 4096) + 1) * (c == 0 ? 1.0f / 8192.0f : -1.0f / 4096.0f);
}

/// Base of the engine-run fixtures: the tick thread off, message boxes captured, and the host
/// recording what instances made in the test send it.
class EngineRunFixture : public ::testing::Test
{
protected:
    void SetUp() override { ks::TickThread::instance().setAutomatic(false); }
    TempFolder folder;
    ks::MessageCapture messages;
    RecordingHost host;
};
} // namespace shelltest
