#pragma once
// For the fuzz targets that play a host: one plug-in instance made in process from a builder-made
// design (placed as the ".dat" file beside a library path), kept for the whole run, with the tick
// thread switched off and message boxes captured; and the designs those targets load.

#include "platform/afx/MessageService.h"
#include "platform/sys/TickThread.h"
#include "platform/vst2/Vst2Interface.h"
#include "shell/KsVst.h"
#include "support/DesignBuilder.h"
#include "support/DesignBuilderPatch.h"
#include "support/ToolRun.h"

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

namespace ks::fuzz
{
/// A root holding the main container "Synth", which keeps 16 programs (it holds a patch automator)
/// and one patch parameter of each type: enumeration, text, bool, float, int and blob.
inline std::vector<uint8_t> parameterDesign()
{
    using namespace ks::test;
    using N = DesignBuilder::Node;
    DesignBuilder b;
    N* containerInfo = b.moduleInfo(u"Container", 0, {});
    N* automatorInfo = b.moduleInfo(u"KS Patch Automator", 0x2180, {});
    N* automator = b.module(automatorInfo, u"Patch Automator", {});
    automator->handle = 3;
    PatchManagerSpec pm;
    pm.programNames = {{0, u"First"}, {1, u"Second"}};
    int32_t handle = 2001;
    for (int32_t type : {0, 1, 4, 6, 8, 10})
    {
        PatchParameterSpec p;
        p.typeId = type;
        p.handle = handle++;
        p.name = CString(u"P") + CString::FromUtf8(std::to_string(type));
        p.enumList = u"Off,On=4,Max";
        p.values = oneVoice(std::vector<std::vector<uint8_t>>(16, type == 1   ? valueBytes(CString(u"text"))
                                                                  : type == 6 ? valueBytes(2.5f)
                                                                              : valueBytes(int32_t(1))));
        pm.parameters.push_back(p);
    }
    N* out = b.plug(b.pin(PinSpec{1, 5, u"Out"}));
    N* main = containerWithPatchManager(b, containerInfo, u"Synth", {out}, {automator}, patchManager(b, pm));
    N* root = b.container(containerInfo, u"Root", {}, {main});
    DesignHeaderSpec header;
    header.programCount = 16;
    return b.writeDesign(root, {containerInfo, automatorInfo}, header);
}

/// Plays `design` as a host plays a plug-in: an instance made for it (the design as the ".dat" file
/// beside a library path in a temporary folder), the rate and block size set, resumed, a few blocks
/// processed with a chord struck and released, suspended and closed. Every step must return; a
/// design the plug-in refuses makes no instance or plays silence.
inline void playDesignAsHost(const uint8_t* data, size_t size)
{
    static ks::MessageCapture* messages = new ks::MessageCapture;
    (void)messages;
    ks::TickThread::instance().setAutomatic(false);
    ks::test::TempFolder folder;
    if (!ks::test::writeBytes(folder.file("play.dat"), std::vector<uint8_t>(data, data + size))) return;
    auto host = [](AEffect*, int32_t opcode, int32_t, intptr_t, void*, float) -> intptr_t {
        if (opcode == audioMasterVersion) return 2400;
        return opcode == audioMasterProcessEvents ? 1 : 0;
    };
    AEffect* effect = ks::createPluginInstance(host, folder.file("play.so"));
    if (!effect) return;
    auto dispatch = [effect](int32_t opcode, int32_t index = 0, intptr_t value = 0, void* ptr = nullptr,
                             float opt = 0) { return effect->dispatcher(effect, opcode, index, value, ptr, opt); };
    constexpr int32_t kFrames = 64;
    dispatch(effSetSampleRate, 0, 0, nullptr, 44100.0f);
    dispatch(effSetBlockSize, 0, kFrames);
    dispatch(effMainsChanged, 0, 1);
    std::vector<std::vector<float>> inputs(size_t(std::max(effect->numInputs, 0)) + 1,
                                           std::vector<float>(kFrames, 0.25f));
    std::vector<std::vector<float>> outputs(size_t(std::max(effect->numOutputs, 0)) + 1,
                                            std::vector<float>(kFrames, 0.0f));
    std::vector<float*> in, out;
    for (auto& channel : inputs)
        in.push_back(channel.data());
    for (auto& channel : outputs)
        out.push_back(channel.data());
    // A chord struck at the first block and released at the fourth. The event records stay valid
    // until the block that follows has been processed, as a host keeps them.
    VstMidiEvent midi[2];
    VstEvents events;
    auto notes = [&](uint8_t status, uint8_t velocity) {
        for (int i = 0; i < 2; ++i)
        {
            midi[i] = VstMidiEvent();
            midi[i].deltaFrames = 3 * i;
            midi[i].midiData[0] = char(status);
            midi[i].midiData[1] = char(60 + 7 * i);
            midi[i].midiData[2] = char(velocity);
        }
        events = VstEvents();
        events.numEvents = 2;
        events.events[0] = reinterpret_cast<VstEvent*>(&midi[0]);
        events.events[1] = reinterpret_cast<VstEvent*>(&midi[1]);
        dispatch(effProcessEvents, 0, 0, &events);
    };
    for (int block = 0; block < 6; ++block)
    {
        if (block == 0) notes(0x90, 100);
        if (block == 3) notes(0x80, 64);
        effect->processReplacing(effect, in.data(), out.data(), kFrames);
    }
    dispatch(effMainsChanged, 0, 0);
    dispatch(effClose);
}

/// A running instance, made on first use and kept until the process ends (never deleted: fuzzers
/// run millions of inputs through one instance, as a host runs many blocks).
class HostedInstance
{
public:
    HostedInstance(const std::vector<uint8_t>& design, int32_t blockSize)
    {
        static ks::MessageCapture* messages = new ks::MessageCapture;
        (void)messages;
        ks::TickThread::instance().setAutomatic(false);
        ks::test::TempFolder folder;
        ks::test::writeBytes(folder.file("fuzz.dat"), design);
        effect_ = ks::createPluginInstance(&HostedInstance::host, folder.file("fuzz.so"));
        if (!effect_) return;
        dispatch(effSetSampleRate, 0, 0, nullptr, 44100.0f);
        dispatch(effSetBlockSize, 0, blockSize);
        dispatch(effMainsChanged, 0, 1);
    }
    AEffect* effect() const { return effect_; }
    intptr_t dispatch(int32_t opcode, int32_t index = 0, intptr_t value = 0, void* ptr = nullptr,
                      float opt = 0)
    {
        return effect_->dispatcher(effect_, opcode, index, value, ptr, opt);
    }
    /// One block of `frames` samples of silence in; the outputs are thrown away.
    void process(int32_t frames)
    {
        const size_t n = size_t(frames > 0 ? frames : 1);
        inputs_.assign(size_t(effect_->numInputs) + 1, std::vector<float>(n, 0.0f));
        outputs_.assign(size_t(effect_->numOutputs) + 1, std::vector<float>(n, 0.0f));
        std::vector<float*> in, out;
        for (auto& channel : inputs_)
            in.push_back(channel.data());
        for (auto& channel : outputs_)
            out.push_back(channel.data());
        effect_->processReplacing(effect_, in.data(), out.data(), frames);
    }

private:
    static intptr_t host(AEffect*, int32_t opcode, int32_t, intptr_t, void*, float)
    {
        if (opcode == audioMasterVersion) return 2400;
        return opcode == audioMasterProcessEvents ? 1 : 0;
    }

    AEffect* effect_ = nullptr;
    std::vector<std::vector<float>> inputs_;
    std::vector<std::vector<float>> outputs_;
};
} // namespace ks::fuzz
