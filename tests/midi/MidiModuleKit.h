#pragma once
// MIDI-module tests: a "MIDI In" ring feeding the module under test and a capture probe on its MIDI
// output, on the shared test engine; the texts a module printed on the real DSP-to-GUI queue.

#include "engine/MessageIds.h"
#include "engine/TimedMidiOutput.h"
#include "modules/midi/ug_midi_in.h"
#include "support/GuiMessages.h"
#include "support/TestEngine.h"

#include <array>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

namespace ks::test
{
/// One message as a module received it.
struct CapturedMidi
{
    SampleTime time = 0;
    std::vector<uint8_t> bytes;
    bool operator==(const CapturedMidi&) const = default;
};

/// A module with one MIDI input "MIDI In" that keeps every message reaching it. Storage is reserved
/// up front (messages of up to 16 bytes), so that it allocates nothing while the engine runs.
class MidiCapture : public ug_base
{
public:
    static constexpr size_t kCapacity = 1024;
    static constexpr size_t kMaxBytes = 16;

    MidiCapture() { kept_.reserve(kCapacity); }
    ug_base* Create() override { return new MidiCapture; }
    void ListInterface(InterfaceObjectArray& list) override
    {
        list.push_back(
            new InterfaceObject(&input_, typeid(int32_t), u"MIDI In", DR_IN, DT_MIDI, u"0", CString(), 0));
    }
    void HandleEvent(KestruneEvent* e) override
    {
        if (e->eventType != UET_EVENT_MIDI)
        {
            ug_base::HandleEvent(e);
            return;
        }
        Kept k;
        k.time = e->timeStamp;
        k.size = std::min(size_t(std::max(0, e->parm2)), kMaxBytes);
        const auto* p = static_cast<const uint8_t*>(e->Data());
        std::copy(p, p + k.size, k.bytes.begin());
        if (kept_.size() < kCapacity) kept_.push_back(k);
    }
    /// Every message so far, oldest first.
    std::vector<CapturedMidi> messages() const
    {
        std::vector<CapturedMidi> out;
        for (const Kept& k : kept_)
            out.push_back({k.time, std::vector<uint8_t>(k.bytes.begin(), k.bytes.begin() + long(k.size))});
        return out;
    }
    void clear() { kept_.clear(); }

private:
    struct Kept
    {
        SampleTime time;
        size_t size;
        std::array<uint8_t, kMaxBytes> bytes;
    };
    int32_t input_ = 0;
    std::vector<Kept> kept_;
};

/// A test engine with a "MIDI In" (its ring fed by push) and a capture probe.
struct MidiRig
{
    explicit MidiRig(int block = 64, float rate = 44100.0f) : e(block, rate)
    {
        in = e.add<ug_midi_in>();
        capture = e.add<MidiCapture>();
    }
    /// Queues a whole message on the ring for sample `t`.
    void push(SampleTime t, std::initializer_list<uint8_t> bytes)
    {
        const std::vector<uint8_t> b(bytes);
        in->PushMidi(t, b.data(), int32_t(b.size()));
    }
    void push(SampleTime t, const std::vector<uint8_t>& b) { in->PushMidi(t, b.data(), int32_t(b.size())); }
    /// Runs whole blocks until the clock has passed `t`.
    void runTo(SampleTime t)
    {
        while (e.master->Clock() <= t)
            e.master->Process(e.blockSize);
    }
    std::vector<CapturedMidi> got() const { return capture->messages(); }

    TestEngine e;
    ug_midi_in* in = nullptr;
    MidiCapture* capture = nullptr;
};

/// The texts of the "prnt" messages a module sent to `handle` so far, read from the engine's real
/// DSP-to-GUI queue after it was pumped.
inline std::vector<std::u16string> printedTexts(TestEngine& e, int32_t handle,
                                                std::vector<QueueMessage>* raw = nullptr)
{
    e.master->ServiceMessageQueues();
    std::vector<std::u16string> texts;
    for (const QueueMessage& m : readMessages(e.host.dspToGui))
    {
        if (m.id != msgid::prnt || m.handle != handle) continue;
        texts.push_back(prntText(m));
        if (raw) raw->push_back(m);
    }
    return texts;
}
} // namespace ks::test
