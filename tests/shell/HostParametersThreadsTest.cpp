// Host parameter changes from a host thread racing the audio thread that applies them, and racing
// the engine's start: the newest value always reaches the engine.
#include "HostParameterRig.h"
#include "platform/sys/GuiContext.h"

#include <atomic>
#include <cstring>
#include <thread>

using namespace hosttest;

namespace
{
constexpr int kChanges = 3000;
constexpr float kLast = 0.999f;

float valueOf(int i)
{
    return float(i % 97 + 1) / 100.0f;
}

/// The host's thread: `count` changes of the parameter, then the last value.
void setValuesThenTheLast(ListRig& rig, int count)
{
    for (int i = 0; i < count; ++i)
        rig.list.SetParameter(0, valueOf(i));
    rig.list.SetParameter(0, kLast);
}

/// The engine's audio thread: takes the host's changes again and again until it is stopped.
class HostParametersEngineLoop
{
public:
    explicit HostParametersEngineLoop(KsAudioMaster& master)
        : thread_(
              [this, &master]
              {
                  while (!done_.load())
                      master.ApplyParameterChanges();
              })
    {
    }
    ~HostParametersEngineLoop() { stop(); }
    void stop()
    {
        done_.store(true);
        if (thread_.joinable()) thread_.join();
    }

private:
    std::atomic<bool> done_{false};
    std::thread thread_;
};
} // namespace

using HostParametersThreads = HostParameterFixture;

TEST_F(HostParametersThreads, AudioThreadAlwaysEndsWithTheNewestValue)
{
    ListRig rig({{u"Level", true}});
    ASSERT_TRUE(rig.Ready());
    KsAudioMaster master(nullptr);
    CountingTwin twin;
    master.RegisterMsgTarget(&twin, rig.parameters[0]->GetHandle());
    rig.list.AttachEngine(master);

    HostParametersEngineLoop audio(master);
    std::thread host([&] { setValuesThenTheLast(rig, kChanges); });
    host.join();
    audio.stop();
    master.ApplyParameterChanges(); // the block after the last change

    EXPECT_FLOAT_EQ(twin.last, kLast);
    EXPECT_FLOAT_EQ(rig.list.GetParameter(0), kLast);
    EXPECT_GE(twin.applied, 1);
    EXPECT_LE(twin.applied, kChanges + 1);
    EXPECT_FALSE(rig.list.At(0)->pending.load());
    EXPECT_EQ(master.DroppedParameterChanges(), 0u);
    rig.list.DetachEngine();
}

TEST_F(HostParametersThreads, ChangesRacingTheEngineStartAreNotLost)
{
    for (int round = 0; round < 20; ++round)
    {
        SCOPED_TRACE(round);
        ListRig rig({{u"Level", true}});
        ASSERT_TRUE(rig.Ready());
        KsAudioMaster master(nullptr);
        CountingTwin twin;
        master.RegisterMsgTarget(&twin, rig.parameters[0]->GetHandle());

        std::thread host([&] { setValuesThenTheLast(rig, 50); });
        rig.list.AttachEngine(master); // the GUI side starts the engine meanwhile
        host.join();
        master.ApplyParameterChanges();

        EXPECT_FLOAT_EQ(twin.last, kLast);
        rig.list.DetachEngine();
    }
}

TEST_F(HostParametersThreads, DetachingWaitsForHostThreadsUsingTheEngine)
{
    ListRig rig({{u"Level", true}});
    ASSERT_TRUE(rig.Ready());
    CountingTwin twin;
    auto master = std::make_unique<KsAudioMaster>(nullptr);
    rig.list.AttachEngine(*master);

    std::thread host([&] { setValuesThenTheLast(rig, kChanges); });
    rig.list.DetachEngine();
    master.reset(); // no host thread may still reach it
    host.join();

    KsAudioMaster next(nullptr);
    next.RegisterMsgTarget(&twin, rig.parameters[0]->GetHandle());
    rig.list.AttachEngine(next);
    next.ApplyParameterChanges();
    EXPECT_FLOAT_EQ(twin.last, kLast);
    rig.list.DetachEngine();
}

namespace
{
/// An engine twin that keeps, for each program, the newest host value placed there (by its stamp, as
/// a twin takes it).
class ProgramTwin : public dsp_patch_parameter_float
{
public:
    void SetNormalized(float x, ks::ChangeStamp stamp, int32_t program) override
    {
        Held& h = held[size_t(program) % std::size(held)];
        if (stamp <= h.stamp) return;
        h.stamp = stamp;
        h.value = x;
    }
    struct Held
    {
        ks::ChangeStamp stamp = 0;
        float value = -1.0f;
    };
    Held held[4];
};
} // namespace

TEST_F(HostParametersThreads, AValueReachesTheProgramItWasMadeInWhenTheNextIsMadeInAnother)
{
    // A host thread changes the program and then the value, again and again, while the engine takes
    // the changes: every program ends with the last value made in it, none lost to the one after it.
    // Each run of 64 pairs waits for the engine to have taken the runs before it, so that the ring
    // never fills however slow the engine's thread is (what a full ring loses is said elsewhere). The
    // last pairs are made while the engine takes nothing.
    ListRig rig({{u"Level", true}}, 4);
    ASSERT_TRUE(rig.Ready());
    KsAudioMaster master(nullptr);
    ProgramTwin twin;
    master.RegisterMsgTarget(&twin, rig.parameters[0]->GetHandle());
    rig.list.AttachEngine(master);

    float made[4] = {-1.0f, -1.0f, -1.0f, -1.0f};
    HostParametersEngineLoop audio(master);
    std::thread host(
        [&]
        {
            for (int i = 0; i < kChanges; ++i)
            {
                if (i % 64 == 0)
                    while (rig.list.HasChangesOnTheirWay())
                        std::this_thread::yield();
                rig.list.ChangeProgram(i % 4);
                rig.list.SetParameter(0, valueOf(i));
                made[i % 4] = valueOf(i);
            }
        });
    host.join();
    audio.stop();
    // Then once more in every program while the engine takes none: each value waits for it in the
    // program it was made in, though the next replaces it in the parameter's entry.
    std::thread last(
        [&]
        {
            for (int p = 0; p < 4; ++p)
            {
                rig.list.ChangeProgram(p);
                rig.list.SetParameter(0, valueOf(kChanges + p));
                made[p] = valueOf(kChanges + p);
            }
        });
    last.join();
    master.ApplyParameterChanges(); // the block after the last change

    for (int p = 0; p < 4; ++p)
        EXPECT_FLOAT_EQ(twin.held[p].value, made[p]) << "program " << p;
    EXPECT_EQ(master.DroppedParameterChanges(), 0u);
    EXPECT_FALSE(rig.list.HasChangesOnTheirWay());
    rig.list.DetachEngine();
}

TEST_F(HostParametersThreads, ACopyMadeWhileTheHostKeepsChangingHoldsItsChangeOnTheWay)
{
    // A host thread changes the value again and again while the engine takes the changes and the GUI
    // side copies the program current into another, again and again; the engine never reports to the
    // GUI side. A copy made once the host has made its last change holds that change, which only the
    // host's entry knows on the GUI side.
    ListRig rig({{u"Level", true}}, 4);
    ASSERT_TRUE(rig.Ready());
    KsAudioMaster master(nullptr);
    CountingTwin twin;
    master.RegisterMsgTarget(&twin, rig.parameters[0]->GetHandle());
    rig.list.AttachEngine(master);

    HostParametersEngineLoop audio(master);
    std::atomic<bool> done{false};
    std::thread host(
        [&]
        {
            setValuesThenTheLast(rig, kChanges);
            done.store(true);
        });
    while (!done.load())
    {
        ks::GuiContextLock gui;
        rig.main->CopyPatches(1, 1);
    }
    host.join();
    audio.stop();
    {
        ks::GuiContextLock gui;
        rig.main->CopyPatches(2, 3);
    }
    for (int32_t program : {2, 3})
    {
        int32_t size = 0;
        const void* data = rig.parameters[0]->GetStoredData(0, program, size);
        ASSERT_EQ(size, 4);
        float value = 0.0f;
        std::memcpy(&value, data, sizeof value);
        EXPECT_FLOAT_EQ(value, kLast * 10.0f) << "program " << program;
        EXPECT_EQ(rig.manager->GetProgramName(program),
                  CString(program == 2 ? u"(Copy 1) " : u"(Copy 2) ") + rig.manager->GetProgramName(0));
    }
    rig.list.DetachEngine();
}
