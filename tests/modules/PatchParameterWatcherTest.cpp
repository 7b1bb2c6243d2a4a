// "KS Patch Parameter Watcher": changes of a watched module output reach the parameter that
// follows it, for the right voice.

#include "modules/midi/ug_midi_automator_out.h"
#include "modules/midi/ug_patch_param_watcher.h"
#include "patch/DspPatchParameter.h"
#include "support/TestEngine.h"

#include <gtest/gtest.h>

using namespace ks::test;

namespace
{
// Holds an engine whose container has an automator output and a parameter watcher. watchedOutput
// hangs a probe output on the watcher, and send later changes that output. The tests do all wiring
// before they start the engine.
struct WatchRig
{
    WatchRig()
    {
        // Set ahead of the watcher request; the second test expects the watcher's plug 1 to lead
        // to this module's "Hidden Input".
        e.root->automatorOut = e.add<ug_patch_automator_out>();
        watcher = dynamic_cast<ug_patch_param_watcher*>(e.root->GetPatchParameterWatcher());
    }
    /// A module with one float output that a parameter follows.
    ProbeModule* watchedOutput(dsp_patch_parameter_float& p, int voices, bool polyphonic)
    {
        ProbeModule* source = e.probe({{u"Value", DR_OUT, DT_FLOAT}});
        // Storage is indexed by voice in the test, so a parameter expected to change for voice 5
        // needs more than one; the polyphonic cases get 8.
        p.AllocateStorage(1, voices);
        p.polyphonic = polyphonic;
        p.ownerModuleHandle = 1; // has an editor twin: changes are reported
        p.modulePlug = source->plugs[0];
        // The watcher is handed just the parameter, so modulePlug must already name the output to
        // follow.
        watcher->WatchOutputPlug(&p);
        return source;
    }
    static void send(ProbeModule* source, float value)
    {
        *source->plugs[0]->Storage<float>() = value;
        source->SendPinValue(source->GetMaster()->Clock(), source->plugs[0]);
    }

    TestEngine e;
    ug_patch_param_watcher* watcher = nullptr;
};
} // namespace

TEST(PatchParameterWatcher, ReportsAChangeForTheVoiceOfAPolyphonicOutput)
{
    struct Case
    {
        const char* name;
        bool sourcePolyphonic;
        bool parameterPolyphonic;
        int expectedVoice;
    };
    const Case cases[] = {
        {"module not polyphonic: voice 0 whatever the watcher's voice id", false, true, 0},
        {"polyphonic module and parameter: the watcher's voice id", true, true, 5},
        {"polyphonic module, parameter not polyphonic: voice 0", true, false, 0},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        WatchRig r;
        ASSERT_NE(r.watcher, nullptr);
        dsp_patch_parameter_float p;
        ProbeModule* source = r.watchedOutput(p, c.parameterPolyphonic ? 8 : 1, c.parameterPolyphonic);
        if (c.sourcePolyphonic)
            source->flags |= UGF_POLYPHONIC;
        // Five differs from the fallback voice 0, so the cases that expect 0 can reveal a wrongly
        // used voice id.
        r.watcher->voiceId = 5;
        ASSERT_TRUE(r.e.start());
        r.e.run(128);
        // Nothing was sent yet, so the flag found set further down must come from the send.
        EXPECT_FALSE(p.unreportedChange);

        WatchRig::send(source, 0.75f);
        r.e.run(128);
        EXPECT_EQ(p.Value(c.expectedVoice), 0.75f);
        EXPECT_TRUE(p.storage[size_t(c.expectedVoice)]->IsDirty(0)) << "queued for the GUI side";
        EXPECT_TRUE(p.unreportedChange);
        if (c.expectedVoice != 0)
        {
            EXPECT_EQ(p.Value(0), 0.0f);
        }
    }
}

TEST(PatchParameterWatcher, EachWatchedOutputGetsAnInputAndMidiOutIsConnectedOnce)
{
    WatchRig r;
    dsp_patch_parameter_float first;
    dsp_patch_parameter_float second;
    ProbeModule* a = r.watchedOutput(first, 1, false);
    ProbeModule* b = r.watchedOutput(second, 1, false);

    // Three plugs of its own plus one input per watched output, 3 + 2 = 5; the inputs follow the
    // order of watching, at 3 and 4.
    ASSERT_EQ(r.watcher->GetPlugCount(), 5);
    EXPECT_EQ(r.watcher->plugs[3]->connectors.front()->from, a->plugs[0]);
    EXPECT_EQ(r.watcher->plugs[4]->connectors.front()->from, b->plugs[0]);
    EXPECT_TRUE(r.watcher->plugs[3]->flags & PF_SPREADS_POLYPHONY);
    ASSERT_EQ(r.watcher->plugs[1]->connectors.size(), 1u);
    EXPECT_EQ(r.watcher->plugs[1]->connectors.front()->to,
              r.e.root->automatorOut->FindPlugByName(u"Hidden Input"));
    EXPECT_EQ(r.e.root->GetPatchParameterWatcher(), r.watcher) << "found again by its flag";

    ASSERT_TRUE(r.e.start());
    // Only the second output sends, so a mix-up between the inputs would show as a change of the
    // first parameter.
    WatchRig::send(b, 0.25f);
    r.e.run(128);
    EXPECT_EQ(second.Value(0), 0.25f);
    EXPECT_EQ(first.Value(0), 0.0f);
}
