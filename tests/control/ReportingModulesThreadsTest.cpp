// The panel side and the audio thread together: the analyser's displays handed over through the
// pending refresh, and the sequencer's tempo, reload, beat and chain position read and set while it
// plays and its document is edited.

#include "document/Sequencer.h"
#include "engine/MessageIds.h"
#include "modules/control/ug_freq_anal.h"
#include "modules/control/ug_step_sequencer.h"
#include "support/GuiMessages.h"
#include "support/TestEngine.h"

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <thread>

namespace ks::test
{
namespace
{
/// The panel's copy of what the analyser wrote, taken in the refresh.
struct SpectrumPanel : CUG
{
    void Refresh() override
    {
        shown = spectrum;
        shownBands = bands;
        ++refreshes;
    }
    std::array<float, 1024> spectrum{};
    std::array<float, ug_freq_anal::kBands> bands{};
    std::array<float, 1024> shown{};
    std::array<float, ug_freq_anal::kBands> shownBands{};
    std::atomic<int> refreshes{0};
};

TEST(ReportingModulesThreads, PanelsReadAndSetWhileTheAudioThreadPlays)
{
    TestEngine e;
    SpectrumPanel panel;
    panel.spectrum.fill(-100.0f);
    auto* analyser = e.add<ug_freq_anal>();
    analyser->documentObject = &panel;
    e.feed(analyser, 0, [](SampleTime t) { return float(t % 64) / 64.0f - 0.5f; });
    CStepSeq2 doc;
    auto* seq = e.add<ug_step_sequencer>();
    seq->documentObject = &doc;
    doc.SetDspObject(seq);
    ASSERT_TRUE(e.start());
    analyser->SetDisplays(panel.spectrum.data(), panel.bands.data());

    std::atomic<bool> done{false};
    std::thread audio(
        [&]
        {
            // Until the panel has taken a few analyses (a bounded wait for a slow GUI thread).
            for (int block = 0; block < 400 || (panel.refreshes < 3 && block < 400000); ++block)
            {
                e.master->ServiceMessageQueues();
                e.master->Process(e.blockSize);
            }
            done = true;
        });
    int32_t beats = 0;
    while (!done)
    {
        for (const QueueMessage& m : readMessages(e.host.dspToGui))
        {
            if (m.id != msgid::refr) continue;
            if (m.handle == analyser->handle) panel.OnDspMessage(msgid::refr, nullptr);
            if (m.handle == seq->handle) doc.OnDspMessage(msgid::refr, nullptr);
        }
        doc.SetStep(1, 3, SeqStep{60 + beats % 12, 100, 1, 0, false});
        doc.SetTempo(float(100 + beats % 50));
        doc.SetCurrentPattern(1 + beats % 2);
        beats += seq->GetStepCounter() + seq->GetSongPosition();
        std::this_thread::yield();
    }
    audio.join();
    EXPECT_GT(panel.refreshes.load(), 0);
    EXPECT_GT(panel.shownBands[300], -119.0f); // the panel's copy holds an analysis
    doc.ClearDspObject();
}
} // namespace
} // namespace ks::test
