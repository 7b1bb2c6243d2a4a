// The echo plug-in: a small VST 2 effect that the command-line host's tests drive. Its two inputs
// pass to its two outputs unchanged; every event it receives goes back to the host after the
// block at the same offset (system exclusive whole); a change of parameter 0 ("Level") is reported
// back as automation of parameter 1 ("Follow"); its chunk is the text of its parameters and
// program. Nothing on the audio path allocates: events and sysex bytes go through fixed buffers.
// It answers this system's sound questions (shell/SoundState.h) as a plug-in whose engine follows
// its host three blocks late: settled once three blocks have been processed since the last change,
// its values and program then. A call of more frames than the block size it was told plays NaN, a
// host's fault made audible.

#include "platform/vst2/AudioEffectX.h"
#include "platform/vst2/Vst2Entry.h"
#include "shell/SoundState.h"

#include <algorithm>
#include <atomic>
#include <charconv>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <string>

namespace
{
void copyText(char* out, const std::string& text, size_t size)
{
    const size_t n = text.size() < size - 1 ? text.size() : size - 1;
    std::memcpy(out, text.data(), n);
    out[n] = 0;
}

std::string numberText(float value)
{
    char buffer[32];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    return std::string(buffer, result.ptr);
}

class EchoPlugin : public AudioEffectX
{
public:
    static constexpr int32_t kPrograms = 3;
    static constexpr int32_t kParams = 2;
    static constexpr int32_t kMaxEvents = 512;
    static constexpr size_t kSysexBytes = 1 << 16;

    explicit EchoPlugin(audioMasterCallback host) : AudioEffectX(host, kPrograms, kParams)
    {
        setUniqueID(vstFourCharCode('K', 's', 'E', 'c'));
        setNumInputs(2);
        setNumOutputs(2);
        canProcessReplacing();
        programsAreChunks();
        outgoing_.numEvents = 0;
    }

    void setParameter(int32_t index, float value) override
    {
        if (index < 0 || index >= kParams) return;
        values_[index] = value;
        blocksSinceChange_.store(0);
        // The follower reports itself to the host, as a linked control would.
        if (index == 0) setParameterAutomated(1, value);
    }
    void setProgram(int32_t program) override
    {
        AudioEffectX::setProgram(program);
        blocksSinceChange_.store(0);
    }
    intptr_t vendorSpecific(int32_t index, intptr_t value, void* ptr, float) override
    {
        if (index == ks::kSettledQuery) return blocksSinceChange_.load() >= kBlocksToSettle ? 1 : 0;
        if (index == ks::kSoundProgramQuery) return getProgram() + 1;
        if (index != ks::kSoundParameterQuery || value < 0 || value >= kParams || !ptr) return 0;
        *static_cast<float*>(ptr) = values_[value];
        return 1;
    }
    float getParameter(int32_t index) override { return index >= 0 && index < kParams ? values_[index] : 0.0f; }
    void getParameterName(int32_t index, char* text) override
    {
        copyText(text, index == 0 ? "Level" : "Follow", kVstMaxParamStrLen);
    }
    void getParameterDisplay(int32_t index, char* text) override
    {
        copyText(text, std::to_string(int(getParameter(index) * 100.0f + 0.5f)), kVstMaxParamStrLen);
    }
    void getProgramName(char* name) override { copyText(name, programName(getProgram()), kVstMaxProgNameLen); }
    bool getProgramNameIndexed(int32_t, int32_t index, char* text) override
    {
        if (index < 0 || index >= kPrograms) return false;
        copyText(text, programName(index), kVstMaxProgNameLen);
        return true;
    }

    int32_t getChunk(void** data, bool isPreset) override
    {
        chunk_ = "level=" + numberText(values_[0]) + ";follow=" + numberText(values_[1]) +
                 ";program=" + std::to_string(getProgram()) + (isPreset ? ";preset" : ";bank");
        *data = chunk_.data();
        return int32_t(chunk_.size());
    }
    int32_t setChunk(void* data, int32_t byteSize, bool) override
    {
        const std::string text(static_cast<const char*>(data), size_t(byteSize));
        float level = 0, follow = 0;
        int32_t program = 0;
        const size_t a = text.find("level="), b = text.find(";follow="), c = text.find(";program=");
        if (a != 0 || b == std::string::npos || c == std::string::npos) return 0;
        std::from_chars(text.data() + 6, text.data() + b, level);
        std::from_chars(text.data() + b + 8, text.data() + c, follow);
        std::from_chars(text.data() + c + 9, text.data() + text.size(), program);
        values_[0] = level;
        values_[1] = follow;
        setProgram(program);
        return 1;
    }

    int32_t processEvents(VstEvents* events) override
    {
        if (!events) return 0;
        const auto* slots = reinterpret_cast<VstEvent* const*>(reinterpret_cast<const char*>(events) +
                                                               offsetof(VstEvents, events));
        for (int32_t i = 0; i < events->numEvents && count_ < kMaxEvents; ++i)
        {
            const VstEvent* e = slots[i];
            if (!e) continue;
            if (e->type == kVstMidiType)
            {
                midi_[count_] = *reinterpret_cast<const VstMidiEvent*>(e);
                order_[count_] = reinterpret_cast<VstEvent*>(&midi_[count_]);
                ++count_;
            }
            else if (e->type == kVstSysExType)
            {
                const auto* s = reinterpret_cast<const VstMidiSysexEvent*>(e);
                if (s->dumpBytes < 0 || size_t(s->dumpBytes) > kSysexBytes - sysexUsed_) continue;
                std::memcpy(sysexBuffer_ + sysexUsed_, s->sysexDump, size_t(s->dumpBytes));
                sysex_[count_] = *s;
                sysex_[count_].sysexDump = sysexBuffer_ + sysexUsed_;
                sysexUsed_ += size_t(s->dumpBytes);
                order_[count_] = reinterpret_cast<VstEvent*>(&sysex_[count_]);
                ++count_;
            }
        }
        return 1;
    }

    void processReplacing(float** inputs, float** outputs, int32_t frames) override
    {
        for (int c = 0; c < 2; ++c)
            std::memcpy(outputs[c], inputs[c], sizeof(float) * size_t(frames));
        if (frames > getBlockSize())
            for (int c = 0; c < 2; ++c)
                std::fill(outputs[c], outputs[c] + frames, std::nanf(""));
        blocksSinceChange_.fetch_add(1);
        if (count_ == 0) return;
        outgoing_.numEvents = count_;
        auto* slots = reinterpret_cast<VstEvent**>(reinterpret_cast<char*>(&outgoing_) + offsetof(VstEvents, events));
        for (int32_t i = 0; i < count_; ++i)
            slots[i] = order_[i];
        sendVstEventsToHost(&outgoing_);
        count_ = 0;
        sysexUsed_ = 0;
    }

    bool getEffectName(char* name) override
    {
        copyText(name, "Echo", kVstMaxEffectNameLen);
        return true;
    }
    int32_t canDo(char* text) override
    {
        const std::string t(text);
        return t == "receiveVstEvents" || t == "receiveVstMidiEvent" || t == "sendVstEvents" || t == "sendVstMidiEvent"
                   ? 1
                   : 0;
    }

private:
    static std::string programName(int32_t index)
    {
        static const char* const names[kPrograms] = {"Init", "Bright", "Dark"};
        return index >= 0 && index < kPrograms ? names[index] : "";
    }

    static constexpr int kBlocksToSettle = 3;
    float values_[kParams] = {0.5f, 0.5f};
    std::atomic<int> blocksSinceChange_{0};
    std::string chunk_;
    // Events held from processEvents to the end of the block, in arrival order.
    VstMidiEvent midi_[kMaxEvents];
    VstMidiSysexEvent sysex_[kMaxEvents];
    VstEvent* order_[kMaxEvents] = {};
    int32_t count_ = 0;
    char sysexBuffer_[kSysexBytes];
    size_t sysexUsed_ = 0;
    // The record handed to the host, with room for every slot after its declared two.
    struct
    {
        VstEvents head;
        VstEvent* more[kMaxEvents];
    } outgoingStorage_;
    VstEvents& outgoing_ = outgoingStorage_.head;
};

AEffect* createEchoPlugin(audioMasterCallback host)
{
    if (host(nullptr, audioMasterVersion, 0, 0, nullptr, 0.0f) == 0) return nullptr;
    return (new EchoPlugin(host))->getAeffect();
}
} // namespace

KS_VST2_PLUGIN_ENTRY(createEchoPlugin)
