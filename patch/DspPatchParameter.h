#pragma once
// dsp_patch_parameter_base: the audio-thread twin of a patch parameter. It shares its handle with
// the editor-side parameter, keeps its own copy of every value (one storage per voice, each
// holding every patch), sends the current value to the module pins it drives and reports every
// change back to the editor twin as one coalesced "ppc". Built on the GUI thread before the
// engine runs; afterwards touched only on the audio thread, where fixed-size values allocate
// nothing.

#include "engine/EventProcessor.h"
#include "platform/afx/CString.h"
#include "engine/QueInterThread.h"
#include "modules/midi/ug_patch_automator.h"
#include "patch/PatchStorage.h"
#include "patch/Persist.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

class dsp_patch_manager;
class UPlug;
class interThreadQue;

class dsp_patch_parameter_base : public PersistentParameter, public dsp_msg_target, public QueClient
{
public:
    static constexpr size_t kSysexTextCapacity = 256;

    dsp_patch_parameter_base();
    ~dsp_patch_parameter_base() override;

    /// A controller or per-note value 0..1 for `voice` (0 unless polyphonic). Audio thread.
    virtual void SetFromNormalized(ks::SampleTime time, int32_t voice, float x) = 0;
    virtual int32_t GetFixedSize() const = 0;
    /// Voice 0's value at the effective patch as 0..1; the base gives 0.
    virtual float GetNormalized() { return 0.0f; }
    /// The default value, parsed from text, for every patch of every voice. GUI thread.
    virtual void InitialiseAllPatchesFromText(const CString& text) {}

    void OnQueueMessage(int32_t msgId, my_input_stream* stream) override;
    /// "ppc" with every dirty (voice, patch), header included. Audio thread, when the queue pumps.
    void WriteMessage(my_output_stream& stream) override;

    /// Stores the code and files the parameter in the manager's controller map.
    void SetAutomationCode(ks::AutomationCode code);
    /// One storage per voice holding `patches` values each. GUI thread, before the engine runs.
    void AllocateStorage(int32_t patches, int32_t voices);
    int32_t GetEffectivePatch() const;
    const void* GetValueRaw(int32_t voice, int32_t& size) const;
    bool SetValueRaw(const void* data, int32_t size, int32_t voice);
    /// GUI thread while the twin is filled.
    void StorePatchValue(const void* data, int32_t size, int32_t patch, int32_t voice);
    /// Stores at the effective patch; a changed value is sent to the modules and reported.
    void SetValueAndSend(ks::SampleTime time, int32_t voice, const void* data, int32_t size);
    /// Sends the value of `voice` from every plug to its connections (non-polyphonic parameters).
    void SendValueToPlugs(ks::SampleTime time, int32_t voice);
    /// Sends the value once per plug and hands the change to the automator output. `patchChange`
    /// when the program changed.
    virtual void UpdateOutputs(bool patchChange, int32_t voice);
    /// Marks the value dirty and queues the parameter to write a "ppc". `fromHost`: the host made
    /// the change, so the editor twin must not report it back to the host.
    void QueueGuiUpdate(bool fromHost, int32_t voice);
    bool IsDrivenByOutputPin() const;
    /// Feeds each module plug from a setter output of its container: the fixed voice outputs for
    /// Voice/Gate, Voice/Active and Voice/VirtualVoiceId, else a new output per module plug.
    /// GUI thread, while the graph is built.
    void ConnectPlugs(const std::vector<UPlug*>& modulePlugs);

    int32_t handle = 0;
    int32_t ownerModuleHandle = 0; ///< negative: no editor twin, nothing is reported
    UPlug* modulePlug = nullptr;
    dsp_patch_manager* manager = nullptr;
    ks::AutomationCode automationCode = ks::kAutomationNone;
    std::u16string sysexText;
    bool polyphonic = false;
    bool gate = false;
    bool unreportedChange = false;
    bool sendImmediately = false;
    std::vector<std::unique_ptr<PatchStorageBase>> storage;
    std::vector<UPlug*> plugs; ///< not owned
    interThreadQue* guiQueue = nullptr; ///< the DSP-to-GUI queue; not owned; null reports nothing
};

namespace ks
{
/// Conversions of the fixed-size twins: float and int over a range, bool.
struct RangedFloat
{
    using value_type = float;
    float minimum = 0.0f, maximum = 10.0f;
    float FromNormalized(float x) const { return minimum + (maximum - minimum) * x; }
    float ToNormalized(float v) const;
    float FromText(const CString& text) const;
};
struct RangedInt
{
    using value_type = int32_t;
    int32_t minimum = 0, maximum = 10;
    int32_t FromNormalized(float x) const { return int32_t(float(minimum) + float(maximum - minimum) * x); }
    float ToNormalized(int32_t v) const;
    int32_t FromText(const CString& text) const;
};
struct BoolValue
{
    using value_type = bool;
    bool FromNormalized(float x) const { return x >= 0.5f; }
    float ToNormalized(bool v) const { return v ? 1.0f : 0.0f; }
    bool FromText(const CString& text) const;
};
} // namespace ks

/// A twin over a fixed-size value type.
template <class Policy> class dsp_patch_parameter : public dsp_patch_parameter_base
{
public:
    using T = typename Policy::value_type;

    void SetFromNormalized(ks::SampleTime time, int32_t voice, float x) override
    {
        const T v = metadata.FromNormalized(x);
        SetValueAndSend(time, voice, &v, int32_t(sizeof(T)));
    }
    int32_t GetFixedSize() const override { return int32_t(sizeof(T)); }
    float GetNormalized() override
    {
        int32_t size = 0;
        const void* data = GetValueRaw(0, size);
        if (!data || size < int32_t(sizeof(T)))
            return 0.0f;
        T v;
        std::memcpy(&v, data, sizeof(T));
        return metadata.ToNormalized(v);
    }
    /// Host automation: voice 0 at the effective patch.
    void SetNormalized(float x)
    {
        const T v = metadata.FromNormalized(x);
        if (SetValueRaw(&v, int32_t(sizeof(T)), 0))
        {
            UpdateOutputs(false, 0);
            QueueGuiUpdate(true, 0);
        }
    }
    void InitialiseAllPatchesFromText(const CString& text) override
    {
        const T v = metadata.FromText(text);
        for (auto& s : storage)
        {
            for (int32_t patch = 0; patch < s->GetPatchCount(); ++patch)
                s->Set(&v, int32_t(sizeof(T)), patch);
        }
    }
    T Value(int32_t voice = 0) const
    {
        int32_t size = 0;
        const void* data = GetValueRaw(voice, size);
        T v{};
        if (data && size >= int32_t(sizeof(T)))
            std::memcpy(&v, data, sizeof(T));
        return v;
    }

    Policy metadata;
};

using dsp_patch_parameter_float = dsp_patch_parameter<ks::RangedFloat>;
using dsp_patch_parameter_int = dsp_patch_parameter<ks::RangedInt>;
using dsp_patch_parameter_bool = dsp_patch_parameter<ks::BoolValue>;
