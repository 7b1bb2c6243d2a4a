// What the host meets at each process call: the processor's flush-to-zero and denormals-are-zero
// modes are set while the plug-in runs and the host's own modes come back on return; samples that
// are not finite (a design dividing by 0 V) reach the host as 0 and are counted.
#include "EngineRunSupport.h"

#include "catalogue/ModuleRegistry.h"
#include "catalogue/Module_Info.h"
#include "engine/UPlug.h"
#include "engine/ug_base.h"
#include "platform/sys/FloatModes.h"
#include "shell/ug_vst_out.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <typeinfo>

using namespace shelltest;

namespace
{
/// "Test Divide": Output = Input 1 × 0.1 / Input 2 per sample (volts in, volts out), as a design's
/// divider computes it.
class TestDivide : public ug_base
{
public:
    // Used both to register the module and to name it in the design, so the two must stay equal.
    static constexpr const char* kId = "Test Divide";

    ug_base* Create() override { return new TestDivide; }
    // The order of the entries gives the plug numbers: 0 and 1 are the inputs, 2 the output. Open
    // and the pins in writeDivideDesign rely on the same order. Each entry also hands over the
    // address of the member that will point to that plug's samples.
    void ListInterface(InterfaceObjectArray& list) override
    {
        list.push_back(new InterfaceObject(nullptr, typeid(float*), u"Input 1", DR_IN, DT_FSAMPLE, u"8", u"",
                                           PinFlags::LinearInput, u"", &dividend_));
        list.push_back(new InterfaceObject(nullptr, typeid(float*), u"Input 2", DR_IN, DT_FSAMPLE, u"8", u"",
                                           1, u"", &divisor_));
        list.push_back(new InterfaceObject(nullptr, typeid(float*), u"Output", DR_OUT, DT_FSAMPLE, u"0", u"",
                                           0, u"", &quotient_));
    }
    int Open() override
    {
        ug_base::Open();
        // Plug 2 is the output. It is put in the running state from the current clock because
        // Divide writes fresh samples to it on each call.
        plugs[2]->SetState(sampleClock, ST_RUN);
        SetProcessFunction(&TestDivide::Divide);
        return 0;
    }
    void Divide(int offset, int count)
    {
        // The divisor is deliberately not checked. Equal inputs give 0.1, a nonzero value over 0
        // gives infinity, and 0 over 0 gives NaN, which are the cases the test needs.
        for (int i = offset; i < offset + count; ++i)
            quotient_[i] = dividend_[i] * 0.1f / divisor_[i];
    }
    static void Register()
    {
        // The static local makes registration happen once per process, however often Register is
        // called.
        static const bool registered =
            ks::registerBuiltInModule(ModuleRegistry::Instance(), kId, 0, 0, nullptr,
                                      &ks::dspFactory<TestDivide>, ModuleFlags::StructureView);
        (void)registered;
    }

private:
    // These three are filled in through the addresses given in ListInterface and are not owned
    // here.
    float* dividend_ = nullptr;
    float* divisor_ = nullptr;
    float* quotient_ = nullptr;
};

/// Main container "Divide": one "Test Divide" per pair of input values (volts, as text), its
/// output on the host output of the same number.
std::vector<uint8_t> writeDivideDesign(const std::vector<std::pair<CString, CString>>& divisions)
{
    using N = DesignBuilder::Node;
    DesignBuilder b;
    N* containerInfo = b.moduleInfo(u"Container", 0, {});
    N* ioInfo = b.moduleInfo(u"IO Mod", 0x4, {});
    // One pin description serves both ends of each output pair.
    N* spare = b.pin(PinSpec{0, 5, u"Spare", u"0", u"", 0x8004C, 0});
    N* dividend = b.pin(PinSpec{0, 5, u"Input 1", u"8", u"", 0x200, 0});
    N* divisor = b.pin(PinSpec{0, 5, u"Input 2", u"8", u"", 1, 1});
    N* quotient = b.pin(PinSpec{1, 5, u"Output", u"0", u"", 0, 2});
    N* divideInfo = b.moduleInfo(CString(TestDivide::kId), 0x100, {dividend, divisor, quotient});
    std::vector<N*> mainPlugs, ioPlugs, children;
    // Each pair adds one host output, so the position in `divisions` is also the output's number.
    for (const auto& [a, d] : divisions)
    {
        // The outer plug belongs to the container and faces out (1); its twin on the IO module
        // faces in (0). Pairing them carries what arrives at the inner plug out of the container.
        N* outer = b.ioPlug(b.decorator("Plug_decorator_namable", spare, u"Out"), 1, 5);
        N* inner = b.ioPlug(b.decorator("Plug_decorator_namable", spare, u"Out"), 0, 5);
        b.pairTwins(outer, inner);
        mainPlugs.push_back(outer);
        ioPlugs.push_back(inner);
        N* output = b.plug(quotient);
        // No line leads to the inputs, so the default texts supply the two voltages.
        children.push_back(b.module(divideInfo, u"Divide",
                                    {b.plug(b.decorator("Plug_decorator_default", dividend, a)),
                                     b.plug(b.decorator("Plug_decorator_default", divisor, d)), output}));
        children.push_back(b.line(output, inner));
    }
    // Inserted after the loop, since the IO module needs the complete list of inner plugs, yet
    // placed ahead of the other children.
    children.insert(children.begin(), b.module(ioInfo, u"IO", ioPlugs));
    N* main = b.container(containerInfo, u"Divide", mainPlugs, children);
    N* root = b.container(containerInfo, u"Root", {}, {main});
    DesignHeaderSpec header;
    header.flags = 0;
    return b.writeDesign(root, {containerInfo, ioInfo, divideInfo}, header);
}
} // namespace

using HostBoundary = EngineRunFixture;

TEST_F(HostBoundary, NonFiniteSamplesReachTheHostAsZeroAndAreCounted)
{
    // Must come before the instance is created, so that the design's module id can be found.
    TestDivide::Register();
    // 1 V / 0 V, 0 V / 0 V and 5 V / 5 V; a replacing host, and one that accumulates (it keeps its
    // own samples where the design's are not finite).
    for (bool accumulating : {false, true})
    {
        SCOPED_TRACE(accumulating ? "accumulating" : "replacing");
        RunningInstance run(folder, writeDivideDesign({{u"1", u"0"}, {u"0", u"0"}, {u"5", u"5"}}), 44100.0f,
                            256);
        ASSERT_NE(run.effect(), nullptr);
        ASSERT_EQ(run.effect()->numOutputs, 3);
        run.resume();
        ug_vst_out* out = run.plugin()->GetHostOutputModule();
        ASSERT_NE(out, nullptr);

        constexpr int32_t kFrames = 256;
        // What a non-finite sample should leave behind: 0 when replacing, and the host's own 0.25
        // when accumulating, because 0 is added to it.
        const float host = accumulating ? 0.25f : 0.0f;
        for (int block = 1; block <= 2; ++block)
        {
            // The design takes no audio in, hence zero input channels and three outputs.
            Buffers in(0, kFrames), outputs(3, kFrames);
            // When replacing, the buffers start at 7 so that an output left unwritten fails
            // instead of passing for silence.
            outputs.fill(accumulating ? host : 7.0f);
            if (accumulating)
                run.accumulating(in.get(), outputs.get(), kFrames);
            else
                run.replacing(in.get(), outputs.get(), kFrames);
            for (int32_t s = 0; s < kFrames; ++s)
            {
                ASSERT_EQ(outputs.data[0][size_t(s)], host) << "1 V / 0 V, sample " << s;
                ASSERT_EQ(outputs.data[1][size_t(s)], host) << "0 V / 0 V, sample " << s;
                ASSERT_EQ(outputs.data[2][size_t(s)], host + 0.1f) << "5 V / 5 V, sample " << s;
            }
            // Two of the three outputs are non-finite, and the count runs on across blocks: 2 *
            // 256 = 512 after the first and 1024 after the second. A new instance starts again
            // from 0.
            EXPECT_EQ(out->NonFiniteSamples(), uint64_t(2 * kFrames * block));
        }
        run.suspend();
    }
}

TEST_F(HostBoundary, DenormalsAreZeroDuringEachProcessCallAndTheHostKeepsItsModes)
{
    if (ks::kDenormalsToZeroBits == 0) GTEST_SKIP() << "no flush-to-zero control on this processor";
    RunningInstance run(folder, writePassThroughDesign(), 44100.0f, 64);
    ASSERT_NE(run.effect(), nullptr);
    run.resume();
    // The host hears the MIDI during the block: its callback sees the modes the engine runs with.
    uint64_t during = 0;
    // Runs on the thread that makes the process call, which matters because floating-point modes
    // belong to a thread.
    host.onEvents = [&] { during = ks::readFloatControl(); };

    const uint64_t original = ks::readFloatControl();
    // Clears just the denormal bits, so the rows differ in those and keep the rest of the thread's
    // modes.
    const uint64_t withoutFlush = original & ~ks::kDenormalsToZeroBits;
    struct Row
    {
        const char* name;
        uint64_t hostModes;
        bool accumulating;
    };
    const Row rows[] = {
        {"host without flush-to-zero, replacing", withoutFlush, false},
        {"host with flush-to-zero, replacing", withoutFlush | ks::kDenormalsToZeroBits, false},
        {"host without flush-to-zero, accumulating", withoutFlush, true},
    };
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.name);
        // Each row queues its own note; without one the callback would not run in that block.
        HostEvents events;
        events.midi(3, 0x90, 60, 100);
        run.events(events.block());
        Buffers in(2, 64), out(2, 64);
        // Cleared so that a callback that did not run fails the check below instead of reusing the
        // previous row's value.
        during = 0;
        // Set immediately before the call, so the plug-in is entered with exactly the row's modes.
        ks::writeFloatControl(row.hostModes);
        if (row.accumulating)
            run.accumulating(in.get(), out.get(), 64);
        else
            run.replacing(in.get(), out.get(), 64);
        // Read before anything else can change the modes. The original ones are then put back
        // ahead of the checks, so gtest and the next row do not run under the row's modes.
        const uint64_t after = ks::readFloatControl();
        ks::writeFloatControl(original);
        EXPECT_EQ(during & ks::kDenormalsToZeroBits, ks::kDenormalsToZeroBits);
        EXPECT_EQ(during & ~ks::kDenormalsToZeroBits, row.hostModes & ~ks::kDenormalsToZeroBits)
            << "the host's other modes (rounding) stay as they are";
        // The whole value is compared: a host that had flush-to-zero on must get it back on, and
        // one that had it off must get it back off.
        EXPECT_EQ(after, row.hostModes);
    }
    run.suspend();
}
