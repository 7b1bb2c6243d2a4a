#pragma once
// What the hosting tests share: the hosting test plug-in opened with its control, a recording owner
// of a wrapper (VST_HostApp), a fake document module for parameters and the DSP module, and an
// engine with one hosted plug-in module between sources, recorders and a MIDI probe.

#include "plugin/HostingTestControl.h"

#include "engine/TimedMidiOutput.h"
#include "platform/sys/GuiContext.h"
#include "support/TestEngine.h"
#include "vsthost/VST_Wrapper.h"
#include "vsthost/parameter_vst.h"
#include "vsthost/ug_vst_plugin.h"

#include <gtest/gtest.h>

#include <dlfcn.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace vsthosttest
{
inline const std::string kPlugin = KS_HOSTING_PLUGIN;
/// The same plug-in built to play louder (output c is its input times c + 5).
inline const std::string kPluginLoud = KS_HOSTING_PLUGIN_LOUD;
/// An installed reverb with an editor (scripts/deps.sh installs dragonfly-reverb-vst).
inline const std::string kReverb = "/usr/lib/lxvst/DragonflyRoomReverb-vst.so";

/// The test plug-in's library held open by the test, its control reset to the defaults.
class HostingPlugin
{
public:
    explicit HostingPlugin(const std::string& path = kPlugin) : path_(path)
    {
        handle_ = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (!handle_) return;
        auto function =
            reinterpret_cast<hostingtest::ControlFunction>(dlsym(handle_, hostingtest::kControlSymbol));
        control_ = function ? function() : nullptr;
        if (control_) control_->reset();
    }
    ~HostingPlugin()
    {
        if (handle_) dlclose(handle_);
    }
    HostingPlugin(const HostingPlugin&) = delete;
    HostingPlugin& operator=(const HostingPlugin&) = delete;

    hostingtest::Control& control() { return *control_; }
    hostingtest::Behaviour& behaviour() { return control_->behaviour; }
    bool ok() const { return control_ != nullptr; }
    CString path() const { return CString::FromUtf8(path_); }

    /// The logged calls of one kind (all dispatcher calls when `kind` is dispatch).
    std::vector<hostingtest::Call> calls(hostingtest::CallKind kind) const
    {
        std::vector<hostingtest::Call> out;
        for (int32_t i = 0; i < control_->callCount; ++i)
            if (control_->calls[i].kind == kind) out.push_back(control_->calls[i]);
        return out;
    }
    /// The opcodes of the logged dispatcher calls, in order.
    std::vector<int32_t> opcodes() const
    {
        std::vector<int32_t> out;
        for (const auto& c : calls(hostingtest::CallKind::dispatch))
            out.push_back(c.opcode);
        return out;
    }

private:
    // Wrappers that load the same path get the image held here, so that its control steers them.
    std::string path_;
    void* handle_ = nullptr;
    hostingtest::Control* control_ = nullptr;
};

/// True while the library at `path` is loaded in the process.
inline bool libraryIsLoaded(const std::string& path)
{
    void* h = dlopen(path.c_str(), RTLD_NOW | RTLD_NOLOAD);
    if (h) dlclose(h);
    return h != nullptr;
}

/// An owner that records what the plug-in's requests asked of it; MIDI goes to `module` when set.
class RecordingHostApp : public VST_HostApp
{
public:
    void WantIdle() override { log.push_back("WantIdle"); }
    void CancelIdle() override { log.push_back("CancelIdle"); }
    void ProcessEvents(VstEvents* events) override
    {
        if (module)
            module->SendPluginMidi(events);
        else
            log.push_back("ProcessEvents");
    }
    int32_t SetTime(VstTimeInfo* time) override
    {
        log.push_back("SetTime");
        return 0;
    }
    VstTimeInfo* GetTime(int32_t filter) override
    {
        log.push_back("GetTime " + std::to_string(filter));
        return &time;
    }
    int32_t GetSampleRate() override { return 48000; }
    int32_t GetBlockSize() override { return 64; }
    int32_t OpenFileSelector(int32_t mode, const CString& initial, CString& chosen) override
    {
        log.push_back("OpenFileSelector " + std::to_string(mode) + " '" + initial.ToUtf8() + "'");
        chosen = u"/tmp/chosen.wav";
        return 1;
    }
    void Automate(int32_t index, float value) override
    {
        log.push_back("Automate " + std::to_string(index) + " " + std::to_string(value));
    }
    void UpdateDisplay() override { log.push_back("UpdateDisplay"); }

    std::vector<std::string> log;
    VstTimeInfo time;
    ug_vst_plugin* module = nullptr;
};

/// The document module of a hosted plug-in, faked: it owns the parameters, records what they
/// tell it, and is the GUI host of its parameters (handle = index) for dialogs.
class FakePanel : public HostedPluginPanel, public IGuiHost
{
public:
    struct Notice
    {
        int32_t index;
        int32_t field;
        std::vector<uint8_t> data;
    };

    explicit FakePanel(VST_Wrapper* wrapper, int32_t parameters = 0) : wrapper_(wrapper)
    {
        for (int32_t i = 0; i < parameters; ++i)
            parameters_.push_back(std::make_unique<parameter_vst>(this, i));
    }
    VST_Wrapper* GetWrapper() override { return wrapper_; }
    void NotifyParameterListeners(int32_t index, int32_t field, const void* data, int32_t size) override
    {
        const auto* bytes = static_cast<const uint8_t*>(data);
        notices.push_back(
            {index, field,
             bytes && size > 0 ? std::vector<uint8_t>(bytes, bytes + size) : std::vector<uint8_t>()});
    }
    void NotifyGuiOfParameterChange() override { ++assignmentChanges; }
    int32_t GetParameterCount() override { return int32_t(parameters_.size()); }
    parameter_vst* GetParameterAt(int32_t position) override { return parameters_[size_t(position)].get(); }
    parameter_vst& parameter(int32_t i) { return *parameters_[size_t(i)]; }
    IGuiHost* GetGuiHost() override { return this; }
    int32_t RegisterClient(IPluginGui*) override { return 0; }
    int32_t UnregisterClient(IPluginGui*) override { return 0; }
    int32_t GetParameter(int32_t handle, IGuiHostParameter*& parameter) override
    {
        const bool known = handle >= 0 && handle < GetParameterCount();
        parameter = known ? parameters_[size_t(handle)].get() : nullptr;
        return known ? 0 : 1;
    }
    int32_t CreateParameterIterator(int32_t, IGuiHostParameterIterator*& iterator) override
    {
        iterator = nullptr;
        return 1;
    }

    std::vector<Notice> notices;
    int assignmentChanges = 0;

private:
    VST_Wrapper* wrapper_;
    std::vector<std::unique_ptr<parameter_vst>> parameters_;
};

/// Records the MIDI that reaches its "MIDI In" (the first 64 bytes of each message), into room made
/// when it opens.
class MidiProbe : public ug_base
{
public:
    struct Message
    {
        ks::SampleTime time = 0;
        int32_t size = 0;
        uint8_t data[64] = {};
        std::vector<uint8_t> bytes() const { return std::vector<uint8_t>(data, data + std::min(size, 64)); }
    };
    ug_base* Create() override { return new MidiProbe; }
    void ListInterface(InterfaceObjectArray& list) override
    {
        list.push_back(
            new InterfaceObject(&in_, typeid(int32_t), u"MIDI In", DR_IN, DT_MIDI, u"0", CString(), 0));
    }
    int Open() override
    {
        ug_base::Open();
        flags |= UGF_NEVER_SLEEPS;
        received.reserve(8192);
        return 0;
    }
    void HandleEvent(KestruneEvent* e) override
    {
        if (e->eventType == UET_EVENT_MIDI)
        {
            Message m;
            m.time = e->timeStamp;
            m.size = e->parm2;
            std::memcpy(m.data, e->Data(), size_t(std::clamp(e->parm2, 0, 64)));
            if (received.size() < received.capacity()) received.push_back(m);
            return;
        }
        ug_base::HandleEvent(e);
    }
    std::vector<Message> received;

private:
    int32_t in_ = 0;
};

/// The plug-ins's input signal: distinct, non-zero values.
inline float testInput(ks::SampleTime t)
{
    return 0.001f * float(t % 1000) - 0.25f;
}

/// One engine with a hosted plug-in module shaped for `inputs` x `outputs` (plugs 3.. the inputs,
/// then the outputs), each input fed by testInput (channel c offset by c), each output recorded,
/// "MIDI Out" probed. The wrapper is loaded by the caller before start().
struct PluginRig
{
    PluginRig(int hostBlock, int32_t inputs, int32_t outputs, VST_Wrapper* wrapper, HostedPluginPanel* panel,
              float rate = 44100.0f)
        : engine(hostBlock, rate), inputs(inputs), outputs(outputs)
    {
        module = engine.add<ug_vst_plugin>(inputs, outputs);
        module->SetWrapper(wrapper);
        module->SetPanel(panel);
        for (int32_t i = 0; i < inputs; ++i)
            engine.feed(module, 3 + i, [i](ks::SampleTime t) { return testInput(t) + 0.125f * float(i); });
        for (int32_t c = 0; c < outputs; ++c)
            recorders.push_back(engine.record(module, 3 + inputs + c));
        probe = engine.add<MidiProbe>();
        engine.connect(module, 2, probe, 0);
    }
    int optionPlug(int k) const
    {
        return 3 + inputs + outputs + k;
    } // 0 replacing fix, 1 alignment, 2 automation
    /// Before start: the pin's value as a design gives it; while running: a value event now.
    void setPin(int plug, int32_t value)
    {
        if (started)
            ks::test::TestEngine::setPin(module, plug, value);
        else
            module->plugs[size_t(plug)]->SetValueFromText(CString::FromUtf8(std::to_string(value)));
    }
    void setOption(int k, bool on) { setPin(optionPlug(k), on ? 1 : 0); }
    void setChannel(int channel) { setPin(1, channel); }
    bool start() { return started = engine.start(); }
    /// MIDI bytes on "MIDI In" at `time`.
    void midi(ks::SampleTime time, std::vector<uint8_t> bytes)
    {
        module->QueuePinEvent(time, 0, DT_MIDI, bytes.data(), int32_t(bytes.size()));
    }

    ks::test::TestEngine engine;
    int32_t inputs;
    int32_t outputs;
    ug_vst_plugin* module = nullptr;
    std::vector<ks::test::Recorder*> recorders;
    MidiProbe* probe = nullptr;
    bool started = false;
};
} // namespace vsthosttest
