// The test plug-in: a small VST 2 instrument built from AudioEffectX, with a known identity, a
// gain on its two channels, MIDI counting and a text chunk. Its product string comes from its own
// library's resource "TXT"/1, so that loading it after resources were added shows the plug-in can
// find them. Vendor request 'nIns' answers how many instances this library file has made. The capability text
// "throw" makes its dispatcher throw, to show that no exception leaves the library.

#include "platform/sys/KsResources.h"
#include "platform/vst2/AudioEffectX.h"
#include "platform/vst2/Vst2Entry.h"

#include <cstring>
#include <stdexcept>
#include <string>

namespace
{
// Instances made by this copy of the library: each library file keeps its own.
int instancesMade = 0;

// The size counts the closing zero, so at most size - 1 characters are copied: with size 8, a
// ten-letter text keeps its first seven. It must be at least 1, since size - 1 would wrap around
// for 0.
void copyText(char* out, const std::string& text, size_t size)
{
    const size_t n = text.size() < size - 1 ? text.size() : size - 1;
    std::memcpy(out, text.data(), n);
    out[n] = 0;
}

class TestEditor : public AEffEditor
{
public:
    explicit TestEditor(AudioEffect* effect) : AEffEditor(effect)
    {
        // Only two edges are set; top and left keep the record's defaults, which the tool prints
        // as 0.
        rect_.bottom = 200;
        rect_.right = 300;
    }
    // Hands out the address of a member, so the rectangle is valid only as long as the editor
    // lives.
    bool getRect(ERect** rect) override
    {
        *rect = &rect_;
        return true;
    }
    bool open(void* parent) override
    {
        AEffEditor::open(parent);
        return true;
    }

private:
    ERect rect_;
};

class TestPlugin : public AudioEffectX
{
public:
    static constexpr int32_t kPrograms = 3;
    static constexpr int32_t kParams = 2;

    explicit TestPlugin(audioMasterCallback host) : AudioEffectX(host, kPrograms, kParams)
    {
        setUniqueID(vstFourCharCode('K', 's', 'T', 'p'));
        setNumInputs(2);
        setNumOutputs(2);
        canProcessReplacing();
        programsAreChunks();
        isSynth();
        setEditor(new TestEditor(this));
        std::vector<uint8_t> text;
        // Looks in this library's own file, not in the program that loaded it. On any other status
        // product_ keeps its "no resource" default, which is what the golden identity expects.
        if (ks::loadResource(ks::thisLibraryPath(), "TXT", 1, text) == ks::ResourceStatus::ok)
            product_.assign(text.begin(), text.end());
    }

    void setParameter(int32_t index, float value) override
    {
        // An index out of range is ignored, and the value is stored as given, without clamping to
        // 0..1.
        if (index >= 0 && index < kParams) values_[index] = value;
    }
    float getParameter(int32_t index) override
    {
        return index >= 0 && index < kParams ? values_[index] : 0.0f;
    }
    void getParameterName(int32_t index, char* text) override
    {
        copyText(text, index == 0 ? "Gain" : "Pan", kVstMaxParamStrLen);
    }
    void getParameterLabel(int32_t index, char* text) override
    {
        copyText(text, index == 0 ? "x" : "%", kVstMaxParamStrLen);
    }
    void getParameterDisplay(int32_t index, char* text) override
    {
        // The cast cuts off the fraction: 0.25 shows as 25, and 0.999 as 99.
        copyText(text, std::to_string(int(getParameter(index) * 100.0f)), kVstMaxParamStrLen);
    }

    void getProgramName(char* name) override
    {
        copyText(name, programName(getProgram()), kVstMaxProgNameLen);
    }
    bool getProgramNameIndexed(int32_t category, int32_t index, char* text) override
    {
        if (index < 0 || index >= kPrograms) return false;
        copyText(text, programName(index), kVstMaxProgNameLen);
        return true;
    }

    int32_t getChunk(void** data, bool isPreset) override
    {
        // Built in a member because the host receives only a pointer: the bytes must outlive this
        // call, and they stay valid until the next getChunk or the end of the plug-in. The
        // returned size leaves out the closing zero.
        chunk_ = "gain=" + std::to_string(int(values_[0] * 100.0f)) + ";events=" + std::to_string(events_) +
                 ";rate=" + std::to_string(int(sampleRate)) + ";block=" + std::to_string(blockSize) +
                 ";resumed=" + std::to_string(resumed_);
        *data = chunk_.data();
        return int32_t(chunk_.size());
    }
    int32_t setChunk(void* data, int32_t byteSize, bool isPreset) override
    {
        // Built from the given length, since chunk bytes need not end in a zero.
        const std::string text(static_cast<const char*>(data), size_t(byteSize));
        if (text.rfind("gain=", 0) != 0) return 0;
        // The number starts after the five characters of "gain=", and stoi stops at the first
        // character that is no digit, so a full text from getChunk restores its gain and the other
        // fields are ignored. For "gain=x" stoi throws before the assignment, leaving the old
        // gain.
        values_[0] = float(std::stoi(text.substr(5))) / 100.0f;
        return 1;
    }

    void resume() override { resumed_ = 1; }
    void suspend() override { resumed_ = 0; }

    int32_t processEvents(VstEvents* events) override
    {
        // A null list or a null entry is skipped, and events of other types are not counted. The
        // count runs over the plug-in's whole life; nothing resets it.
        for (int32_t i = 0; events && i < events->numEvents; ++i)
            if (events->events[i] && events->events[i]->type == kVstMidiType) ++events_;
        return 1;
    }

    void processReplacing(float** inputs, float** outputs, int32_t frames) override
    {
        // Overwrites the outputs rather than adding to them. Only the gain is applied; the second
        // parameter, Pan, does not affect the sound.
        for (int c = 0; c < 2; ++c)
            for (int32_t i = 0; i < frames; ++i)
                outputs[c][i] = inputs[c][i] * values_[0];
    }

    bool getInputProperties(int32_t index, VstPinProperties* properties) override
    {
        if (index < 0 || index >= 2) return false;
        copyText(properties->label, "In " + std::to_string(index + 1), kVstMaxLabelLen);
        copyText(properties->shortLabel, "I" + std::to_string(index + 1), kVstMaxShortLabelLen);
        properties->flags = kVstPinIsActive;
        return true;
    }
    bool getOutputProperties(int32_t index, VstPinProperties* properties) override
    {
        if (index < 0 || index >= 2) return false;
        copyText(properties->label, "Out " + std::to_string(index + 1), kVstMaxLabelLen);
        copyText(properties->shortLabel, "O" + std::to_string(index + 1), kVstMaxShortLabelLen);
        properties->flags = kVstPinIsActive | kVstPinIsStereo;
        // The outputs name a stereo arrangement, while the inputs leave this field untouched; the
        // tool prints 1 and 0 for them.
        properties->arrangementType = kSpeakerArrStereo;
        return true;
    }

    bool getEffectName(char* name) override
    {
        copyText(name, "Kestrune Test Plug-in", kVstMaxEffectNameLen);
        return true;
    }
    bool getVendorString(char* text) override
    {
        copyText(text, "Kestrune", kVstMaxVendorStrLen);
        return true;
    }
    bool getProductString(char* text) override
    {
        copyText(text, product_, kVstMaxProductStrLen);
        return true;
    }
    int32_t getVendorVersion() override { return 7; }
    intptr_t vendorSpecific(int32_t index, intptr_t, void*, float) override
    {
        // Counts instances made, not those alive: the number never goes down.
        return index == vstFourCharCode('n', 'I', 'n', 's') ? instancesMade : 0;
    }
    int32_t canDo(char* text) override
    {
        const std::string t(text);
        // Thrown on purpose, so that the host test can see it turned into the answer 0.
        if (t == "throw") throw std::runtime_error("asked to throw");
        if (t == "receiveVstEvents" || t == "receiveVstMidiEvent") return 1;
        // By the VST convention -1 is a definite no, while the 0 below means not known.
        if (t == "sendVstEvents" || t == "sendVstMidiEvent") return -1;
        return 0;
    }

private:
    static std::string programName(int32_t index)
    {
        static const char* const names[kPrograms] = {"Init", "Bright", "Dark"};
        return index >= 0 && index < kPrograms ? names[index] : "";
    }

    // Also the values the tool reports for a new instance, with displays 50 and 25.
    float values_[kParams] = {0.5f, 0.25f};
    int32_t events_ = 0;
    int32_t resumed_ = 0;
    std::string chunk_;
    std::string product_ = "no resource";
};

AEffect* createTestPlugin(audioMasterCallback host)
{
    // Asked with a null effect because none exists yet. Returning null here is how the plug-in
    // refuses, and the count below is not raised for a refused start.
    if (host(nullptr, audioMasterVersion, 0, 0, nullptr, 0.0f) == 0) return nullptr;
    ++instancesMade;
    return (new TestPlugin(host))->getAeffect();
}
} // namespace

// Supplies the exported entry function, which the host test finds under the name VSTPluginMain,
// and has it make the effect through createTestPlugin.
KS_VST2_PLUGIN_ENTRY(createTestPlugin)
