/*
 * Applies a truth function to any number of inputs and writes the result as a stepped signal.
 * ProcessInputs updates inputStates sample by sample and, when one switches, calls UpdateOutput,
 * which asks the derived class's GateFunction and announces a new value. OnPlugStateChange wakes
 * the gate and records whether an input streams, which decides if the sleep countdown may run.
 * CreateAudioBuffers must size the per-input arrays before any of this.
 */
#include "modules/control/ug_logic_gate.h"

#include "catalogue/ModuleRegistry.h"
#include "catalogue/Module_Info.h"
#include "modules/control/LogicLevels.h"

#include <algorithm>
#include <typeinfo>

namespace
{
ks::ModuleRegistration andGate("AND Gate", 452, 325, nullptr, &ks::dspFactory<ug_logic_AND>,
                               ModuleFlags::StructureView);
ks::ModuleRegistration nandGate("NAND Gate", 455, 325, nullptr, &ks::dspFactory<ug_logic_NAND>,
                                ModuleFlags::StructureView);
ks::ModuleRegistration norGate("NOR Gate", 357, 325, nullptr, &ks::dspFactory<ug_logic_NOR>,
                               ModuleFlags::StructureView);
ks::ModuleRegistration orGate("OR Gate", 453, 325, nullptr, &ks::dspFactory<ug_logic_OR>,
                              ModuleFlags::StructureView);
ks::ModuleRegistration xorGate("XOR Gate", 454, 325, nullptr, &ks::dspFactory<ug_logic_XOR>,
                               ModuleFlags::StructureView);
} // namespace

ug_logic_gate::ug_logic_gate()
{
    SetProcessFunction(&ug_logic_gate::ProcessInputs);
}

void ug_logic_gate::ListInterface(InterfaceObjectArray& list)
{
    // Output has to come first: plug 0 is the output, and input i sits at plug i + 1 throughout.
    list.push_back(new InterfaceObject(nullptr, typeid(float*), u"Output", DR_OUT, DT_FSAMPLE, u"", CString(),
                                       0, CString(), &output));
    list.push_back(new InterfaceObject(nullptr, typeid(float*), u"Input", DR_IN, DT_FSAMPLE, u"", CString(),
                                       PinFlags::InputMark | PinFlags::AutoDuplicate | PinFlags::NoDspPin));
}

void ug_logic_gate::CreateAudioBuffers()
{
    ug_base::CreateAudioBuffers();
    // The maximum gives 0 inputs when there are no plugs at all. The states start as low.
    inputCount = std::max(0, int32_t(plugs.size()) - 1);
    inputStates = std::make_unique<bool[]>(size_t(inputCount));
    inputPlugStates.assign(size_t(inputCount), ST_STOP);
    inputPointers.assign(size_t(inputCount), nullptr);
    // The input copies are made bare from the design; their pin is not a linear input, so a
    // polyphonic source spreads its voices through the gate.
    for (int32_t i = 1; i <= inputCount; ++i)
        plugs[size_t(i)]->flags |= PF_SPREADS_POLYPHONY;
}

int ug_logic_gate::Open()
{
    ug_base::Open();
    // Announces a first value even if no input ever switches. A NAND gate with all inputs low, for
    // example, starts high.
    RunDelayed(sampleClock, static_cast<ug_func>(&ug_logic_gate::UpdateOutputNow));
    return 0;
}

void ug_logic_gate::UpdateOutputNow()
{
    UpdateOutput(sampleClock);
}

void ug_logic_gate::UpdateOutput(ks::SampleTime time)
{
    const float value = GateFunction() ? ks::kLogicHighLevel : ks::kLogicLowLevel;
    // An input can switch without changing the result, as when a second OR input rises. Nothing is
    // announced then and the countdown is not restarted.
    if (value == currentOutput) return;
    currentOutput = value;
    plugs[PN_OUTPUT]->SetState(time, ST_STATIC);
    ResetSleepCountdown();
    SetProcessFunction(&ug_logic_gate::ProcessInputs);
}

void ug_logic_gate::ProcessInputs(int bufferOffset, int sampleFrames)
{
    for (int32_t i = 0; i < inputCount; ++i)
        inputPointers[size_t(i)] = plugs[size_t(i) + 1]->GetSamplePtr() + bufferOffset;
    float* out = output + bufferOffset;
    const ks::SampleTime start = sampleClock;
    // Samples from the last switch to the end of the stretch count towards sleep.
    int quietSamples = sampleFrames;
    for (int s = 0; s < sampleFrames; ++s)
    {
        bool changed = false;
        for (int32_t i = 0; i < inputCount; ++i)
            changed |= ApplyOnOffHysteresis(inputPointers[size_t(i)][s], inputStates[size_t(i)]);
        if (changed)
        {
            // Several inputs switching at one sample make one update.
            UpdateOutput(start + s);
            quietSamples = sampleFrames - s;
        }
        out[s] = currentOutput;
    }
    if (highestInputState == ST_RUN) return;
    // A switch at sample 40 of a 64-sample stretch takes only 24 off the countdown, so the new
    // value is held for its full time before sleep.
    sleepCount -= quietSamples;
    if (sleepCount < 1) SetProcessFunction(&ug_base::ProcessIdle);
}

void ug_logic_gate::OnPlugStateChange(ks::SampleTime time, UPlug* input, state_type state)
{
    const int32_t i = input->index - 1;
    // The output plug gives -1 here and is ignored.
    if (i < 0 || i >= inputCount) return;
    inputPlugStates[size_t(i)] = state;
    // A static announcement is momentary: the other inputs that announced one now hold still.
    highestInputState = ST_STOP;
    for (int32_t j = inputCount - 1; j >= 0; --j)
    {
        if (j != i && inputPlugStates[size_t(j)] == ST_STATIC) inputPlugStates[size_t(j)] = ST_STOP;
        // Taking the maximum relies on ST_RUN ranking above the other states, so one streaming
        // input keeps the gate awake.
        highestInputState = std::max(highestInputState, inputPlugStates[size_t(j)]);
    }
    // The countdown is left alone: if it has run out and this change does not flip the output, the
    // gate sleeps again after one stretch without streaming.
    SetProcessFunction(&ug_logic_gate::ProcessInputs);
}

bool ug_logic_AND::GateFunction()
{
    // One low input settles the result. Without inputs the loop does not run and the gate is high.
    for (int32_t i = 0; i < inputCount; ++i)
        if (!inputStates[size_t(i)]) return false;
    return true;
}

bool ug_logic_NAND::GateFunction()
{
    for (int32_t i = 0; i < inputCount; ++i)
        if (!inputStates[size_t(i)]) return true;
    return false;
}

bool ug_logic_OR::GateFunction()
{
    for (int32_t i = 0; i < inputCount; ++i)
        if (inputStates[size_t(i)]) return true;
    return false;
}

bool ug_logic_NOR::GateFunction()
{
    for (int32_t i = 0; i < inputCount; ++i)
        if (inputStates[size_t(i)]) return false;
    return true;
}

bool ug_logic_XOR::GateFunction()
{
    bool odd = false;
    // Computes parity: two high inputs give low, three give high.
    for (int32_t i = 0; i < inputCount; ++i)
        odd ^= inputStates[size_t(i)];
    return odd;
}
