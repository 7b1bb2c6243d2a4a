#pragma once
// Test modules at the two ends of a signal, entered in the process catalogue so that builder-made
// designs can wire them: "KS Test Source" (ScriptedSource: an audio output that plays a script of
// levels and states) and "KS Test Recorder" (Recorder of TestEngine.h: records its input). On the
// test engine a ScriptedSource is made with its script directly.

#include "catalogue/ModuleRegistry.h"
#include "catalogue/Module_Info.h"
#include "support/TestEngine.h"

#include <string>
#include <vector>

namespace ks::test
{
/// An audio output "Out" that plays a script: from each step's time on the output holds the step's
/// level; a static step announces ST_STATIC at its time, a streaming step ST_RUN (a later streaming
/// step only changes the level, sample-accurately). Before the first step the output is 0, with no
/// announcement. Never sleeps.
///
/// In designs the text input "Script" carries the script: steps separated by blanks or ';', each
/// "TIME:LEVEL" (static) or "TIME:LEVEL~" (streaming), with TIME the sample time and LEVEL the sample
/// value (1.0 = 10 V; "nan" and "inf" allowed), times not decreasing; e.g. "0:0 100:0.5 200:0.3~".
/// The text is read when it arrives on the pin (at the start of the run).
class ScriptedSource : public ug_base
{
public:
    enum Pin
    {
        PN_OUT,
        PN_SCRIPT,
    };
    struct Step
    {
        SampleTime time = 0;
        float level = 0.0f;
        bool streaming = false;
    };
    using Script = std::vector<Step>;

    static constexpr const char* kModuleId = "KS Test Source";

    ScriptedSource() = default;
    explicit ScriptedSource(Script script) : script_(std::move(script)) {}

    ug_base* Create() override { return new ScriptedSource; }
    void ListInterface(InterfaceObjectArray& list) override;
    int Open() override;
    void OnPlugStateChange(SampleTime time, UPlug* input, state_type state) override;
    void Play(int bufferOffset, int sampleFrames);

    /// Reads a script text; false (and `error` says why) when a step is malformed.
    static bool Parse(const CString& text, Script& script, std::string& error);
    /// The script in its text form.
    static CString Format(const Script& script);
    /// Why the last script text was refused (empty when it was read).
    const std::string& error() const { return error_; }

private:
    Script script_;
    size_t next_ = 0;
    float level_ = 0.0f;
    float* out_ = nullptr;
    CString text_;
    std::string error_;
};

/// Registers the DSP side of a test module, made by its default constructor, with the pins given.
template <class Module, size_t N> void registerTestDsp(const char* id, const PinDescriptorRecord (&pins)[N])
{
    DspModuleDescriptorRecord record;
    record.id = id;
    record.nameStringId = -1;
    record.dspFactory = &dspFactory<Module>;
    record.flags = 0x100;
    record.pins = pins;
    record.pinCount = int32_t(N);
    ModuleRegistry::Instance().RegisterDspStatic(record);
}

/// Enters "KS Test Source" and "KS Test Recorder" in the process catalogue (once).
void registerSignalModules();
} // namespace ks::test
