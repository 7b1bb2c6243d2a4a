/*
 * Turns switching inputs into clocked counter and register states and shows those on stepped
 * outputs. The base class finds the moments when an input switches, sets sampleClock to that
 * sample and calls Evaluate; the derived class reads its edges with ReadEdge, updates its state
 * and calls SetOutput. CreateAudioBuffers must come before Open, which attaches the outputs it
 * made to their plugs. Hysteresis is kept twice: inputStates serves the search for switches, and
 * the derived classes hold their own states for telling edges.
 */
#include "modules/control/ug_logic_complex.h"

#include "catalogue/ModuleRegistry.h"
#include "catalogue/Module_Info.h"
#include "engine/KsAudioMaster.h"
#include "modules/control/LogicLevels.h"

#include <algorithm>
#include <typeinfo>

namespace
{
ks::ModuleRegistration binaryCounter("Binary Counter", 482, 325, nullptr, &ks::dspFactory<ug_logic_Bin_Count>,
                                     ModuleFlags::StructureView);
ks::ModuleRegistration stepCounter("Step Counter", 493, 32829, nullptr, &ks::dspFactory<ug_logic_counter>,
                                   ModuleFlags::StructureView);
ks::ModuleRegistration stepCounter2("Step Counter2", 525, 325, nullptr, &ks::dspFactory<ug_logic_counter2>,
                                    ModuleFlags::StructureView);
ks::ModuleRegistration decadeCounter("Decade Counter", 483, 32829, nullptr, &ks::dspFactory<ug_logic_decade>,
                                     ModuleFlags::StructureView);
ks::ModuleRegistration shiftRegister("Shift Register", 485, 325, nullptr, &ks::dspFactory<ug_logic_shift>,
                                     ModuleFlags::StructureView);

void addInput(InterfaceObjectArray& list, const char16_t* name)
{
    list.push_back(new InterfaceObject(nullptr, typeid(float*), name, DR_IN, DT_FSAMPLE, u"", CString(), 0));
}

void addOutput(InterfaceObjectArray& list, const char16_t* name, uint32_t flags = 0)
{
    list.push_back(
        new InterfaceObject(nullptr, typeid(float*), name, DR_OUT, DT_FSAMPLE, u"", CString(), flags));
}

/// "B0", "B1", ... for `count` outputs.
void addBitOutputs(InterfaceObjectArray& list, int count)
{
    // The table has ten names, so count must not exceed 10.
    static const char16_t* const names[] = {u"B0", u"B1", u"B2", u"B3", u"B4",
                                            u"B5", u"B6", u"B7", u"B8", u"B9"};
    for (int i = 0; i < count; ++i)
        addOutput(list, names[i]);
}
} // namespace

// ---- ug_logic_complex --------------------------------------------------------------------------------

ug_logic_complex::ug_logic_complex()
{
    SetProcessFunction(&ug_logic_complex::ProcessOutputs);
}

void ug_logic_complex::CreateAudioBuffers()
{
    ug_base::CreateAudioBuffers();
    // Clearing first lets this run again without listing plugs twice. Plug order is kept, so
    // outputs[i] belongs to outputPlugs[i] and bit k of a module lands on its output k.
    inputPlugs.clear();
    outputPlugs.clear();
    for (UPlug* p : plugs)
    {
        if (p->datatype != DT_FSAMPLE) continue;
        (p->IsInput() ? inputPlugs : outputPlugs).push_back(p);
    }
    inputStates = std::make_unique<bool[]>(inputPlugs.size());
    inputPointers.assign(inputPlugs.size(), nullptr);
    outputs.assign(outputPlugs.size(), smart_output{});
    for (smart_output& o : outputs)
        o.Init(smart_output::kLinear, 4);
}

int ug_logic_complex::Open()
{
    ug_base::Open();
    // Attached here, not with the plugs: a design's graph build makes the output blocks again at
    // the engine's sub-block size after the plugs exist.
    for (size_t i = 0; i < outputs.size(); ++i)
    {
        smart_output& o = outputs[i];
        o.AttachToPlug(outputPlugs[i]);
        // Every later change is a one-sample step.
        o.mode = smart_output::kJump;
    }
    return 0;
}

void ug_logic_complex::OnPlugStateChange(ks::SampleTime time, UPlug* input, state_type state)
{
    Resume();
    // One streaming input is enough to need the sample-by-sample search, which then calls Evaluate
    // itself, so nothing is evaluated here in that case.
    for (auto it = inputPlugs.rbegin(); it != inputPlugs.rend(); ++it)
    {
        if ((*it)->getState() == ST_RUN)
        {
            streaming = true;
            SetProcessFunction(&ug_logic_complex::ProcessStreaming);
            return;
        }
    }
    streaming = false;
    SetProcessFunction(&ug_logic_complex::ProcessOutputs);
    // A static input takes effect at the time of its change.
    Evaluate();
}

bool ug_logic_complex::ReadEdge(int plugIndex, bool& state)
{
    // The hysteresis call reports a change in either direction and updates state; the second test
    // then passes only a rise. A fall still has to be read, or the next rise would not count as a
    // change.
    return ApplyOnOffHysteresis(plugs[size_t(plugIndex)]->GetValueAtPosition(), state) && state;
}

void ug_logic_complex::SetOutput(int index, bool high)
{
    // The change is stamped with sampleClock, so callers must have set the clock to the switching
    // sample.
    outputs[size_t(index)].SetValueDefaultRamp(sampleClock, high ? ks::kLogicHighLevel : ks::kLogicLowLevel);
}

void ug_logic_complex::RunOutputs(int bufferOffset, int sampleFrames, bool& canSleep)
{
    for (smart_output& o : outputs)
        o.Process(bufferOffset, sampleFrames, canSleep);
}

void ug_logic_complex::ProcessStreaming(int bufferOffset, int sampleFrames)
{
    const size_t inputs = inputPlugs.size();
    for (size_t j = 0; j < inputs; ++j)
        inputPointers[j] = inputPlugs[j]->GetSamplePtr() + bufferOffset;
    const ks::SampleTime start = sampleClock;
    bool canSleep = false;
    int done = 0; // samples already written on the outputs
    for (int i = 0; i < sampleFrames; ++i)
    {
        bool changed = false;
        // The non-short-circuit |= updates the state of every input even after one has changed,
        // and simultaneous switches lead to one evaluation.
        for (size_t j = 0; j < inputs; ++j)
            changed |= ApplyOnOffHysteresis(inputPointers[j][i], inputStates[j]);
        if (!changed) continue;
        // The old values must be written up to the switch before Evaluate replaces them. With a
        // switch at sample 20 of 64, samples 0 to 19 keep the old output and 20 to 63 get the new
        // one.
        RunOutputs(bufferOffset + done, i - done, canSleep);
        done = i;
        // Evaluate reads the inputs and stamps the outputs at this sample; the block runner owns
        // the clock again when the stretch returns.
        sampleClock = start + i;
        Evaluate();
    }
    sampleClock = start;
    RunOutputs(bufferOffset + done, sampleFrames - done, canSleep);
}

void ug_logic_complex::ProcessOutputs(int bufferOffset, int sampleFrames)
{
    // Starts true and is passed to each output by reference, so an output still at work can veto
    // sleep.
    bool canSleep = true;
    RunOutputs(bufferOffset, sampleFrames, canSleep);
    if (canSleep && !streaming) SetProcessFunction(&ug_base::ProcessIdle);
}

// ---- Binary Counter ----------------------------------------------------------------------------------

void ug_logic_Bin_Count::ListInterface(InterfaceObjectArray& list)
{
    addInput(list, u"Clock");
    addInput(list, u"Reset");
    addBitOutputs(list, kBits);
}

void ug_logic_Bin_Count::Evaluate()
{
    const bool clockEdge = ReadEdge(PN_CLOCK, clock_);
    const bool resetEdge = ReadEdge(PN_RESET, reset_);
    uint32_t count = count_;
    // Reset is applied before the clock, and a high reset blocks counting, so both edges at one
    // sample give 0.
    if (resetEdge) count = 0;
    // A clock already high when processing starts is not an edge to count.
    if (clockEdge && !reset_ && sampleClock != 0) ++count;
    // Only outputs whose bit differs are set: from 7 to 8 the bits 0 to 3 change, and B4 upwards
    // are left alone.
    const uint32_t changed = count ^ count_;
    count_ = count;
    const int bits = std::min(kBits, OutputCount());
    for (int k = 0; k < bits; ++k)
        if ((changed >> k) & 1u) SetOutput(k, (count >> k) & 1u);
}

// ---- Step counters -----------------------------------------------------------------------------------

void ug_logic_counter::ListInterface(InterfaceObjectArray& list)
{
    addInput(list, u"Clock");
    addInput(list, u"Reset");
    addOutput(list, u"Out", PinFlags::AutoDuplicate);
}

int ug_logic_counter::Open()
{
    ug_logic_complex::Open();
    // The base Open attaches the outputs at 0 first; raising output 0 afterwards makes them agree
    // with step_, which starts at 0.
    stepCount_ = OutputCount();
    if (stepCount_ >= 1) SetOutput(0, true);
    return 0;
}

void ug_logic_counter::Evaluate()
{
    const bool clockEdge = ReadEdge(PN_CLOCK, clock_);
    const bool resetEdge = ReadEdge(PN_RESET, reset_);
    // Without outputs there is no step to show (and none to index).
    if (stepCount_ < 1) return;
    // The edges were read before the early return above, so clock_ and reset_ follow their inputs
    // even without outputs.
    int32_t step = step_;
    if (resetEdge) step = 0;
    if (clockEdge && !reset_ && (countsEdgeAtStart || sampleClock != 0))
    {
        // With four outputs, step 3 goes to 4 and wraps to 0. With a single output the step stays
        // 0 and nothing is sent.
        if (++step >= stepCount_) step = 0;
    }
    if (step == step_) return;
    SetOutput(step_, false);
    SetOutput(step, true);
    step_ = step;
}

void ug_logic_decade::ListInterface(InterfaceObjectArray& list)
{
    // Clock and Reset must stay in this order, since the inherited Evaluate reads them by the base
    // class's pin numbers.
    addInput(list, u"Clock");
    addInput(list, u"Reset");
    addBitOutputs(list, kOutputs);
}

// ---- Shift Register ----------------------------------------------------------------------------------

void ug_logic_shift::ListInterface(InterfaceObjectArray& list)
{
    addInput(list, u"Clock");
    addInput(list, u"Input");
    addInput(list, u"Reset");
    addBitOutputs(list, kBits);
}

void ug_logic_shift::Evaluate()
{
    const bool clockEdge = ReadEdge(PN_CLOCK, clock_);
    // Only the level kept in data_ matters here, so the edge result is dropped. It is read before
    // the shift so that the bit taken in is the one at this sample.
    ReadEdge(PN_INPUT, data_);
    const bool resetEdge = ReadEdge(PN_RESET, reset_);
    uint32_t reg = register_;
    if (resetEdge) reg = 0;
    // Register 101 with a high input becomes 1011 in binary, which changes outputs 1, 2 and 3. If
    // reset rises at the same sample, only the new bit remains.
    if (clockEdge) reg = (reg << 1) | (data_ ? 1u : 0u);
    const uint32_t changed = reg ^ register_;
    register_ = reg;
    const int bits = std::min(kBits, OutputCount());
    for (int k = 0; k < bits; ++k)
        if ((changed >> k) & 1u) SetOutput(k, (reg >> k) & 1u);
}
