// The envelope editor's side (a stand-in, then the editor itself) appends segment tables and frees the
// old ones on its own thread while the voices of a "Multistage Env" reload them on the audio thread.

#include "SoundTestKit.h"
#include "modules/audio/ug_envelope_ms.h"
#include "panel/Ctl_Env_Edit.h"
#include "support/EnvelopeEditorStandIn.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <functional>
#include <thread>

namespace ks::test
{
namespace
{
std::vector<env_seg> drawing(float sustainLevel)
{
    return {{1.0f, 0.002f}, {sustainLevel, 0.004f}, {0.0f, 0.006f}};
}

/// An envelope whose document object is `editor`, gated on and off, with three voice clones.
std::vector<ug_envelope_ms*> envelopeVoices(SoundEngine& e, CUG& editor)
{
    auto* env = e.add<ug_envelope_ms>();
    env->documentObject = &editor;
    editor.SetDspObject(env);
    e.feed(env, ug_envelope_ms::PN_GATE, [](SampleTime t) { return (t / 300) % 2 ? 0.0f : 0.5f; });
    e.feed(env, ug_envelope_ms::PN_OVERALL, 1.0f);
    std::vector<ug_envelope_ms*> voices = {env};
    for (int i = 0; i < 3; ++i)
        voices.push_back(e.addClone(env));
    return voices;
}

/// Runs the audio side on one thread while `edit(n)` runs `count` times on another (each edit's
/// notifications pumped); answers how often a voice held no table, a torn one (`whole` false) or an
/// out-of-range level.
int editWhileReloading(SoundEngine& e, const std::vector<ug_envelope_ms*>& voices, int count,
                       const std::function<void(int)>& edit,
                       const std::function<bool(const ug_env_seg_pointer&)>& whole)
{
    std::atomic<bool> edited{false};
    int torn = 0;
    std::thread audio(
        [&]
        {
            while (!edited.load())
            {
                e.master->ServiceMessageQueues();
                e.master->Process(64);
                for (ug_envelope_ms* v : voices)
                {
                    const ug_env_seg_pointer* held = v->HeldVersion();
                    if (!held || !whole(*held)) ++torn;
                    if (!(std::fabs(v->Level()) <= 1.0f)) ++torn;
                }
            }
        });
    std::thread gui(
        [&]
        {
            for (int n = 0; n < count; ++n)
            {
                edit(n);
                // What does not fit the queue waits in the writer's overflow until the writer pumps.
                e.master->GuiToDspQueue()->Pump();
                std::this_thread::yield();
            }
            edited.store(true);
        });
    gui.join();
    audio.join();
    return torn;
}

/// Every notification handed over and handled.
void deliverAll(SoundEngine& e)
{
    while (!e.master->GuiToDspQueue()->IsEmpty())
    {
        e.master->GuiToDspQueue()->Pump();
        e.master->ServiceMessageQueues();
        e.master->Process(64);
    }
    e.master->Process(64);
}

/// The editor as a document holds it: made before the engine and gone after it, when its module has
/// gone too.
class EditorOutlivingItsEngine : public Ctl_Env_Edit
{
public:
    ~EditorOutlivingItsEngine() override { ClearDspObject(); }
};

bool threePointTable(const ug_env_seg_pointer& held)
{
    return held.records.size() == 4 && held.records[0].level == 1.0f;
}
} // namespace

TEST(MultistageEnvelopeThreads, VersionsAppendedAndFreedWhileVoicesReload)
{
    EnvelopeEditorStandIn editor;
    SoundEngine e(64);
    const std::vector<ug_envelope_ms*> voices = envelopeVoices(e, editor);
    editor.Prepare(drawing(0.5f), 1);
    ASSERT_TRUE(e.start());
    EXPECT_EQ(editWhileReloading(
                  e, voices, 400, [&](int n) { editor.Draw(drawing(0.3f + 0.6f * float(n % 7) / 7.0f), 1); },
                  threePointTable),
              0);

    // Once every voice has the last drawing, a new one frees all but the two newest.
    deliverAll(e);
    editor.Draw(drawing(0.8f), 1);
    deliverAll(e);
    EXPECT_EQ(editor.arrays.VersionCount(), 3u);
    const ug_env_seg_pointer* newest = voices[0]->HeldVersion();
    ASSERT_NE(newest, nullptr);
    EXPECT_EQ(newest->records[1].level, 0.8f);
    EXPECT_EQ(newest->useCount.load(), 4);
    for (ug_envelope_ms* v : voices)
        EXPECT_EQ(v->HeldVersion(), newest);
}

// The editor itself: each key move rewrites its text and hands over a new table.
TEST(MultistageEnvelopeThreads, EditorKeyMovesWhileVoicesReload)
{
    const CSize window(300, 100);
    EditorOutlivingItsEngine editor; // the default shape
    SoundEngine e(64);
    const std::vector<ug_envelope_ms*> voices = envelopeVoices(e, editor);
    editor.SendSegments();
    ASSERT_TRUE(e.start());
    editor.Key(window, VK_TAB, false); // the sustain point
    EXPECT_EQ(editWhileReloading(
                  e, voices, 300, [&](int n) { editor.Key(window, n % 3 == 2 ? VK_DOWN : VK_UP, false); },
                  threePointTable),
              0);

    deliverAll(e);
    editor.Key(window, VK_DOWN, false);
    deliverAll(e);
    EXPECT_EQ(editor.SegmentArrays().VersionCount(), 3u);
    const ug_env_seg_pointer* newest = voices[0]->HeldVersion();
    ASSERT_NE(newest, nullptr);
    EXPECT_FLOAT_EQ(newest->records[1].level, editor.Points()[1].level);
    for (ug_envelope_ms* v : voices)
        EXPECT_EQ(v->HeldVersion(), newest);
}
} // namespace ks::test
