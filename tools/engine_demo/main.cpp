// engine_demo: builds a small DSP graph in code, runs it in uneven host blocks and prints what each
// module saw.
//
// The graph: a streaming "Ramp" and a static "Level" both feed the audio input of "Meter" (the
// engine inserts a "Float Adder2" to sum them), and a "Knob" sends float values to the Meter at set
// times. Then a graph with a feedback loop (two modules feeding each other) is refused.

#include "engine/EngineHost.h"
#include "engine/KsAudioMaster.h"
#include "engine/ug_base.h"
#include "engine/ug_container.h"
#include "platform/afx/CFile.h"
#include "tools/ToolUsage.h"

#include <cstdio>
#include <string>
#include <typeinfo>
#include <vector>

namespace
{
// Host with the least the engine can be given: a fixed sample rate, names handed back unresolved,
// messages printed, and null or zero for everything else. Both graphs in main share one instance.
class DemoHost : public ks::EngineHost
{
public:
    interThreadQue* dspToGuiQueue() override { return nullptr; }
    ULookup* lookupTable(const CString&, int32_t, bool) override { return nullptr; }
    float sampleRate() override { return 48000.0f; }
    CString resolveFilePath(const CString& name, const CString&) override { return name; }
    std::unique_ptr<CFile> openFile(const CString&, const CString&) override { return nullptr; }
    const ks::HostTimeInfo* timeInfo(int32_t) override { return nullptr; }
    intptr_t callHost(int32_t, int32_t, intptr_t, void*, float) override { return 0; }
    void postMessageBox(const CString& text, unsigned) override
    {
        std::printf("  [message] %s\n", text.ToUtf8().c_str());
    }
};

// Streams a ramp that rises by 0.001 per sample.
class Ramp : public ug_base
{
public:
    ug_base* Create() override { return new Ramp; }
    void ListInterface(InterfaceObjectArray& list) override
    {
        // Passing the address of out_ lets the engine point it at the pin's buffer; Process writes
        // through it and nothing in this class assigns it.
        list.push_back(new InterfaceObject(nullptr, typeid(float*), u"Out", DR_OUT, DT_FSAMPLE, u"0",
                                           CString(), 0, CString(), &out_));
    }
    int Open() override
    {
        ug_base::Open();
        SetProcessFunction(&Ramp::Process);
        // ST_RUN announces a signal that changes from sample to sample, unlike Level, which
        // announces ST_STATIC.
        plugs[0]->SetState(sampleClock, ST_RUN);
        return 0;
    }
    // offset is the place in the buffer, while sampleClock is the time of the piece's first
    // sample, so only i is added to it. With sampleClock 300 and i 5 the value is 0.305. As the
    // value depends on the clock alone, the ramp stays continuous however the blocks are cut.
    void Process(int offset, int count)
    {
        for (int i = 0; i < count; ++i)
            out_[offset + i] = float(sampleClock + i) * 0.001f;
        pieces.push_back(count);
    }
    // Lengths of the processed pieces in call order; main prints them, so they must be read before
    // root is deleted.
    std::vector<int> pieces;

protected:
    CString ClassName() const override { return "Ramp"; }

private:
    float* out_ = nullptr;
};

// A constant audio level: writes its block once, then idles out of the run list.
class Level : public ug_base
{
public:
    ug_base* Create() override { return new Level; }
    void ListInterface(InterfaceObjectArray& list) override
    {
        list.push_back(
            new InterfaceObject(nullptr, typeid(float*), u"Out", DR_OUT, DT_FSAMPLE, u"0", CString(), 0));
    }
    int Open() override
    {
        ug_base::Open();
        // The whole block is filled before the pin is announced as static, because no later call
        // writes it again.
        plugs[0]->GetSampleBlock()->SetAll(10.0f);
        plugs[0]->SetState(0, ST_STATIC);
        SetProcessFunction(&ug_base::ProcessIdle);
        return 0;
    }

protected:
    CString ClassName() const override { return "Level"; }
};

// Sends a float value at a few times of its own choosing.
class Knob : public ug_base
{
public:
    ug_base* Create() override { return new Knob; }
    void ListInterface(InterfaceObjectArray& list) override
    {
        // The pin is bound to value_, which is why Turn can send a value by naming only the pin.
        list.push_back(
            new InterfaceObject(&value_, typeid(float), u"Value", DR_OUT, DT_FLOAT, u"0", CString(), 0));
    }
    int Open() override
    {
        ug_base::Open();
        SetProcessFunction(&ug_base::ProcessIdle);
        // The two times fall inside host blocks, not on their edges: 150 in the first (0 to 299)
        // and 420 in the second (300 to 599). The cast is needed because ug_func points to a base
        // class member; it holds as long as the call is made on a Knob.
        RunDelayed(150, static_cast<ug_func>(&Knob::Turn));
        RunDelayed(420, static_cast<ug_func>(&Knob::Turn));
        return 0;
    }
    void Turn()
    {
        // Change value_ first, then send, or the Meter would get the previous value. The two turns
        // send 0.25 and 0.50.
        value_ += 0.25f;
        SendPinValue(sampleClock, plugs[0]);
    }

protected:
    CString ClassName() const override { return "Knob"; }

private:
    float value_ = 0.0f;
};

// Prints what arrives: state changes, values and the first sample of each piece.
class Meter : public ug_base
{
public:
    ug_base* Create() override { return new Meter; }
    void ListInterface(InterfaceObjectArray& list) override
    {
        // The order of the pins here sets their indexes: audio is 0 and the float is 1. Process
        // and the connect calls in main rely on it.
        list.push_back(
            new InterfaceObject(nullptr, typeid(float*), u"In", DR_IN, DT_FSAMPLE, u"0", CString(), 0));
        list.push_back(
            new InterfaceObject(&knob_, typeid(float), u"Knob", DR_IN, DT_FLOAT, u"0", CString(), 0));
    }
    int Open() override
    {
        ug_base::Open();
        SetProcessFunction(&Meter::Process);
        return 0;
    }
    void OnPlugStateChange(ks::SampleTime time, UPlug* input, state_type state) override
    {
        std::printf("  Meter  t=%-5lld pin %d -> %s", (long long)time, input->index,
                    GetStatString(state).ToUtf8().c_str());
        // Only the float pin has a value to show; it is read from knob_, whose address was
        // registered with the pin.
        if (input->datatype == DT_FLOAT) std::printf(" value %.2f", double(knob_));
        std::printf("\n");
    }
    // Needs count of at least 1, since the last sample is read at offset + count - 1: offset 96
    // with 32 samples reads index 127. A null buffer prints zeros.
    void Process(int offset, int count)
    {
        const float* in = plugs[0]->GetSamplePtr();
        std::printf("  Meter  t=%-5lld piece offset %3d, %3d samples, first %.3f last %.3f\n",
                    (long long)sampleClock, offset, count, in ? double(in[offset]) : 0.0,
                    in ? double(in[offset + count - 1]) : 0.0);
    }

protected:
    CString ClassName() const override { return "Meter"; }

private:
    float knob_ = 0.0f;
};

// Copies its audio input to its output.
class Pass : public ug_base
{
public:
    ug_base* Create() override { return new Pass; }
    void ListInterface(InterfaceObjectArray& list) override
    {
        list.push_back(
            new InterfaceObject(nullptr, typeid(float*), u"In", DR_IN, DT_FSAMPLE, u"0", CString(), 0));
        list.push_back(
            new InterfaceObject(nullptr, typeid(float*), u"Out", DR_OUT, DT_FSAMPLE, u"0", CString(), 0));
    }

protected:
    CString ClassName() const override { return "Pass"; }
};

// Makes a module ready to connect: the pins must exist before their buffers, and both before
// connect indexes into plugs. The returned pointer is for wiring and reading only; main deletes
// the root container and never a module.
template <class T> T* addModule(KsAudioMaster& master, ug_container& root)
{
    T* m = new T;
    master.RegisterUgWithNewHandle(m);
    m->CreatePlugsFromListInterface();
    m->CreateAudioBuffers();
    root.AddUg(m);
    return m;
}

// Indexes follow the order of each module's ListInterface and are not checked, so both pins must
// exist. The call is made on the receiving module, with the source pin first.
void connect(ug_base* from, int out, ug_base* to, int in)
{
    to->ConnectPlugs(from->plugs[size_t(out)], to->plugs[size_t(in)]);
}
} // namespace

int main(int argc, char** argv)
{
    // Tested before the argument count, so --help followed by other words still prints the usage
    // and exits 0.
    if (kstool::asksForHelp(argc, argv))
    {
        std::printf("usage: engine_demo\n"
                    "  run a small DSP graph assembled in code in uneven host blocks and print what each\n"
                    "  module saw, then show that a graph with a feedback loop is refused\n");
        std::fputs(kstool::kExitStatusRule, stdout);
        return 0;
    }
    if (argc > 1) return kstool::usageError("engine_demo", std::string("unexpected argument ") + argv[1]);
    DemoHost host;
    {
        KsAudioMaster master(&host);
        const int hostBlock = 300;
        // ChooseSubBlockSize is not called just for the print: the second graph calls it and drops
        // the result. Keep it ahead of addModule, which creates the audio buffers.
        std::printf("Host block %d samples: sub-block size %d, sample rate %.0f\n", hostBlock,
                    master.ChooseSubBlockSize(hostBlock), double(master.SampleRate()));

        auto* root = new ug_container;
        master.RegisterUgWithNewHandle(root);
        auto* ramp = addModule<Ramp>(master, *root);
        auto* level = addModule<Level>(master, *root);
        auto* knob = addModule<Knob>(master, *root);
        auto* meter = addModule<Meter>(master, *root);
        connect(ramp, 0, meter, 0);
        connect(level, 0, meter, 0); // a second source: a "Float Adder2" joins them
        connect(knob, 0, meter, 1);

        if (!master.SortAndAttach(root)) return 1;
        master.running = true;

        std::printf("Execution order:\n");
        // Read after SortAndAttach, so the list shows the sorted order and the adder that the
        // engine inserted.
        for (ug_base* m : root->voices[0]->modules)
            std::printf("  %-10s order %d\n", m->GetModuleName().ToUtf8().c_str(), m->sortOrder);

        // Together 800 samples, starting at 0, 300, 600 and 637; the 37 puts the last block at an
        // odd start.
        const int blocks[] = {300, 300, 37, 163};
        for (int frames : blocks)
        {
            std::printf("Host block of %d at t=%lld\n", frames, (long long)master.Clock());
            master.Process(frames);
        }
        std::printf("Ramp ran pieces of:");
        for (int n : ramp->pieces)
            std::printf(" %d", n);
        std::printf("\nStill in the run list:");
        // The run list links EventProcessor objects, so the cast skips entries that are not
        // modules.
        for (EventProcessor* m = master.RunListHead(); m; m = m->runNext)
            if (auto* u = dynamic_cast<ug_base*>(m)) std::printf(" %s", u->GetModuleName().ToUtf8().c_str());
        std::printf("\n");

        // Processing is switched off before the modules go, and root is deleted while its master
        // still exists.
        master.running = false;
        delete root;
    }

    std::printf("A graph with a loop:\n");
    {
        KsAudioMaster master(&host);
        master.ChooseSubBlockSize(128);
        auto* root = new ug_container;
        auto* first = addModule<Pass>(master, *root);
        auto* second = addModule<Pass>(master, *root);
        // Output pin 1 of each Pass feeds input pin 0 of the other, so no order can run both after
        // their sources.
        connect(first, 1, second, 0);
        connect(second, 1, first, 0);
        std::fflush(stdout); // the refusal goes to the message service (standard error here)
        const bool started = master.SortAndAttach(root);
        // The outcome is only printed; the exit status is 0 either way.
        std::printf("  started: %s\n", started ? "yes" : "no");
        delete root;
    }
    return 0;
}
