// The engine master: the sub-block grid, uneven host blocks, the run list, handles, notifications,
// time info and the parameter ring.

#include "EngineTestKit.h"
#include "engine/MessageIds.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

namespace ks::test
{
namespace
{
using Call = ProbeModule::ProcessCall;

// For each positive host size in the table the result divides the block evenly and is at most 128:
// 441 is 7 times 63, and 300 is 3 times 100. It is not simply the largest such divisor, as 1000
// gives 100 although 125 would also fit. Zero and negative sizes fall back to 96, so a caller can
// divide by the result.
TEST(EngineMaster, ChooseSubBlockSize)
{
    const struct
    {
        int host;
        int expected;
    } cases[] = {
        {512, 128}, {441, 63},  {1000, 100}, {97, 97},   {64, 64},   {96, 96},  {128, 128}, {256, 128},
        {1024, 128}, {2048, 128}, {300, 100}, {192, 96}, {1, 1},     {0, 96},   {-5, 96},  {4096, 128},
    };
    for (auto c : cases)
    {
        SCOPED_TRACE(c.host);
        EXPECT_EQ(chooseSubBlockSize(c.host), c.expected);
        EXPECT_GT(chooseSubBlockSize(c.host), 0);
    }
}

// The numbers of a piece are its offset in the sub-block, its length in frames and the sample
// clock at its start.
struct GridCase
{
    const char* name;
    int subBlock;
    std::vector<int> hostBlocks;
    std::vector<Call> pieces;
};

// Pieces end at sub-block boundaries even when host blocks do not. With 300 frames on 128, the
// first block gives 128, 128 and 44; the second starts at clock 300, so it first fills the open
// sub-block with 84 frames from offset 44, then runs 128 and 88, again 300 in total.
TEST(EngineMaster, PiecesStayOnTheSubBlockGrid)
{
    const GridCase cases[] = {
        {"512 on 128: four pieces at offset 0", 128, {512},
         {{0, 128, 0}, {0, 128, 128}, {0, 128, 256}, {0, 128, 384}}},
        {"300 on 128, twice", 128, {300, 300},
         {{0, 128, 0}, {0, 128, 128}, {0, 44, 256}, {44, 84, 300}, {0, 128, 384}, {0, 88, 512}}},
        {"short blocks inside one sub-block", 64, {10, 20, 40},
         {{0, 10, 0}, {10, 20, 10}, {30, 34, 30}, {0, 6, 64}}},
        {"a block of 0 still runs every module once", 64, {0, 64}, {{0, 0, 0}, {0, 64, 0}}},
    };
    for (const GridCase& c : cases)
    {
        SCOPED_TRACE(c.name);
        TestEngine engine(c.subBlock);
        auto* m = engine.probe({});
        ASSERT_TRUE(engine.start());
        for (int frames : c.hostBlocks)
            engine.master->Process(frames);
        // The whole list is compared, so an extra, missing or merged piece fails as well as a
        // misplaced one.
        EXPECT_EQ(m->processCalls, c.pieces);
    }
}

TEST(EngineMaster, SubBlockSizeAndRateBelongToEachEngine)
{
    TestEngine small(32);
    TestEngine large(512);
    // Changed after the engine was built, so it is a master made later on this host that shows the
    // new rate.
    small.host.rate = 48000.0f;
    auto* a = small.add<AudioSource>();
    auto* b = large.add<AudioSource>();
    EXPECT_EQ(a->plugs[0]->GetSampleBlock()->GetSize(), 32);
    // A requested 512 becomes 128 through the sub-block choice, while 32 is kept as it is.
    EXPECT_EQ(b->plugs[0]->GetSampleBlock()->GetSize(), 128);
    KsAudioMaster other(&small.host);
    EXPECT_EQ(other.SampleRate(), 48000.0f);
    EXPECT_EQ(large.master->SampleRate(), 44100.0f);
}

// Sources have to come before the modules they feed. That order lets a value travel the whole
// chain within one piece: each receiver has yet to run when its event arrives.
TEST(EngineMaster, RunListIsInDescendingSortOrderAndSourcesRunFirst)
{
    TestEngine engine(64);
    auto* a = engine.probe({{u"Out", DR_OUT, DT_FLOAT}});
    auto* b = engine.probe({{u"In", DR_IN, DT_FLOAT}, {u"Out", DR_OUT, DT_FLOAT}});
    auto* c = engine.probe({{u"In", DR_IN, DT_FLOAT}});
    engine.connect(b, 1, c, 0);
    engine.connect(a, 0, b, 0);
    ASSERT_TRUE(engine.start());
    auto list = engine.runList();
    // The three probes and one further module, which comes after them.
    ASSERT_EQ(list.size(), 4u);
    EXPECT_EQ(list[0], a);
    EXPECT_EQ(list[1], b);
    EXPECT_EQ(list[2], c);

    // A value sent by a during a piece reaches c within the same piece, through b.
    b->onStateChange = [](ProbeModule& self, SampleTime t, UPlug* in, state_type) {
        self.plugs[1]->Storage<float>()[0] = *in->Storage<float>() * 2;
        self.SendPinValue(t, self.plugs[1]);
    };
    a->onProcess = [](ProbeModule& self, int, int) {
        // Acts in the second piece, which covers clocks 64 to 127; the time 70 sent below
        // therefore lies inside the running piece.
        if (self.sampleClock == 64)
        {
            *self.plugs[0]->Storage<float>() = 1.5f;
            self.SendPinValue(70, self.plugs[0]);
        }
    };
    engine.master->Process(64);
    engine.master->Process(64);
    ASSERT_FALSE(c->stateChanges.empty());
    EXPECT_EQ(c->stateChanges.back().time, 70);
    // 1.5 set by a and doubled by b.
    EXPECT_EQ(*c->plugs[0]->Storage<float>(), 3.0f);
}

// The walk order is source, copy, after. Since copy sleeps when source wakes it, it is inserted
// just behind the running module, and the walk must pick it up without skipping or repeating the
// one that follows.
TEST(EngineMaster, AModuleWokenByTheRunningModuleJustBehindItRunsInTheSamePiece)
{
    TestEngine engine(64);
    auto* source = engine.probe({});
    auto* copy = engine.probe({});
    auto* after = engine.probe({});
    source->sortOrder = 10;
    copy->sortOrder = 5;
    after->sortOrder = 1;
    engine.master->AttachContainer(engine.root);
    // Attaching the root and raising this flag takes the place of engine.start() here, with the
    // sort orders set by hand above.
    engine.master->running = true;
    engine.master->Process(64);
    // An idle module leaves the run list in the course of the next block, which the assertion
    // below confirms.
    copy->SetProcessFunction(&ug_base::ProcessIdle);
    engine.master->Process(64);
    ASSERT_FALSE(engine.inRunList(copy));
    copy->SetProcessFunction(&ProbeModule::Process);
    // Drops the calls made before the sleep, so that what is counted afterwards belongs to the
    // piece under test.
    copy->processCalls.clear();
    after->processCalls.clear();

    source->onProcess = [&](ProbeModule&, int, int) {
        // The third piece starts at clock 128. The event at 130 is added with wake set, which is
        // what returns the module to the list.
        if (engine.master->Clock() == 128)
            copy->AddEvent(copy->MakeEvent(130, UET_UI_NOTIFY), true);
    };
    engine.master->Process(64);
    source->onProcess = nullptr;
    ASSERT_TRUE(engine.inRunList(copy));
    // The event lies 2 frames into the piece, so the module runs 2 frames, handles it, and then
    // runs the other 62.
    EXPECT_EQ(copy->processCalls, (std::vector<Call>{{0, 2, 128}, {2, 62, 130}}))
        << "runs the piece it was woken in, split at its event";
    ASSERT_FALSE(copy->handled.empty());
    EXPECT_EQ(copy->handled.back().time, 130) << "the event keeps its time";
    EXPECT_EQ(copy->sampleClock, 192);
    EXPECT_EQ(after->processCalls.size(), 1u) << "the walk goes on past the woken module, once";
}

// The reverse of the case above: waker runs last, when the walk has already gone past the place
// where late is inserted. Running it now would put it out of order behind its receivers, so it has
// to wait for the next piece.
TEST(EngineMaster, AModuleInsertedBehindOneThatRanDoesNotRunThePieceTwice)
{
    // Woken by a module later in the walk: placed behind modules that have run this piece.
    TestEngine engine(64);
    auto* first = engine.probe({});
    auto* late = engine.probe({});
    auto* waker = engine.probe({});
    first->sortOrder = 10;
    late->sortOrder = 5;
    waker->sortOrder = 1;
    engine.master->AttachContainer(engine.root);
    engine.master->running = true;
    engine.master->Process(64);
    late->SetProcessFunction(&ug_base::ProcessIdle);
    engine.master->Process(64);
    ASSERT_FALSE(engine.inRunList(late));
    late->SetProcessFunction(&ProbeModule::Process);
    late->processCalls.clear();

    waker->onProcess = [&](ProbeModule&, int, int) {
        if (engine.master->Clock() == 128)
            late->AddEvent(late->MakeEvent(130, UET_UI_NOTIFY), true);
    };
    engine.master->Process(64);
    EXPECT_TRUE(engine.inRunList(late));
    EXPECT_TRUE(late->processCalls.empty()) << "placed behind a module that ran: not run in this piece";
    // 128 plus the 64 frames of the missed piece. Were the clock left behind, the next piece would
    // start at the wrong time.
    EXPECT_EQ(late->sampleClock, 192) << "starts at the run end";

    waker->onProcess = nullptr;
    engine.master->Process(64);
    EXPECT_EQ(late->processCalls, (std::vector<Call>{{0, 64, 192}}));
    ASSERT_FALSE(late->handled.empty());
    // The event was dated 130, but the module's clock now starts at 192. Left at 130, it would lie
    // in the past and have no offset within the new piece.
    EXPECT_EQ(late->handled.back().time, 192) << "an event dated inside the missed piece is re-dated";
}

// A walk that held on to its next module would step onto b after its removal. Process(128) makes
// two pieces of 64: b runs in the first, is taken out by a at the start of the second, and c must
// still run in both.
TEST(EngineMaster, AModuleThatRemovesTheNextOneDuringTheWalkDoesNotBreakIt)
{
    TestEngine engine(64);
    auto* a = engine.probe({});
    auto* b = engine.probe({});
    auto* c = engine.probe({});
    a->sortOrder = 30;
    b->sortOrder = 20;
    c->sortOrder = 10;
    engine.master->AttachContainer(engine.root);
    a->onProcess = [&](ProbeModule&, int, int) {
        if (engine.master->Clock() == 64)
        {
            engine.master->RemoveFromRunList(b); // b is the walk's next module
            b->takenOut = true;
        }
    };
    engine.master->Process(128);
    EXPECT_EQ(b->processCalls.size(), 1u);
    EXPECT_EQ(c->processCalls.size(), 2u) << "the walk went on past the removed module";
}

// Handles given out by the engine are negative and count downwards, from -20 for the root. Those
// given explicitly are entered in addition, so a is still found under -21 after being refused 7.
TEST(EngineMaster, Handles)
{
    TestEngine engine;
    auto* a = engine.probe({});
    auto* b = engine.probe({});
    EXPECT_EQ(engine.root->handle, -20);
    EXPECT_EQ(a->handle, -21);
    EXPECT_EQ(b->handle, -22);
    engine.master->RegisterUgWithHandle(b, 7);
    engine.master->RegisterUgWithHandle(a, 7);
    EXPECT_EQ(engine.master->FindUgByHandle(7), b) << "the first module under a handle keeps it";
    EXPECT_EQ(engine.master->FindUgByHandle(-21), a);
    EXPECT_EQ(engine.master->FindUgByHandle(99), nullptr);
}

TEST(EngineMaster, ForgettingAModuleOrReceiverFreesOnlyTheHandlesItHolds)
{
    TestEngine engine;
    KsAudioMaster& master = *engine.master;
    auto* a = engine.probe({});
    auto* b = engine.probe({});
    master.RegisterUgWithHandle(b, 7);
    master.RegisterUgWithHandle(b, 8);
    master.RegisterUgWithHandle(a, 7); // b keeps 7
    // a asked for 7 but never held it. Forgetting a must free its own -21 and leave 7 with b.
    master.UnregisterUg(a);
    EXPECT_EQ(master.FindUgByHandle(7), b);
    EXPECT_EQ(master.FindUgByHandle(-21), nullptr);
    master.UnregisterUg(b);
    for (int32_t h : {7, 8, -22})
        EXPECT_EQ(master.FindUgByHandle(h), nullptr) << h;

    dsp_msg_target first;
    dsp_msg_target second;
    master.RegisterMsgTarget(&first, 40);
    master.RegisterMsgTarget(&second, 40); // first keeps 40
    master.RegisterMsgTarget(&second, 41);
    // Frees 41, which second holds, but not 40, which it was refused.
    master.UnregisterMsgTarget(&second);
    EXPECT_EQ(master.FindMsgTarget(40), &first);
    EXPECT_EQ(master.FindMsgTarget(41), nullptr);
    // Refused again while first still holds 40. The refusal is not remembered as a waiting claim,
    // so the handle is empty once first goes.
    master.RegisterMsgTarget(&second, 40);
    master.UnregisterMsgTarget(&first);
    EXPECT_EQ(master.FindMsgTarget(40), nullptr) << "a receiver refused a handle does not get it later";
}

TEST(EngineMaster, ReceiversOfManyHandlesAreFoundWhileOthersComeAndGo)
{
    // Handles in steps of one and far apart, entered and forgotten in turns (receivers of a large
    // design, twins whose handles run on): each is found under its own handle only.
    KsAudioMaster master(nullptr);
    std::vector<std::unique_ptr<dsp_msg_target>> targets;
    std::vector<int32_t> handles;
    // Three interleaved series, beginning 30000, -1064, 8198. No two handles are equal: the one
    // multiple of 4099 that falls among the 30000s is 32792, and that series would need i = 2792,
    // which is not divisible by 3. A duplicate would be refused and upset the checks below.
    for (int32_t i = 0; i < 3000; ++i)
        handles.push_back(i % 3 == 0 ? 30000 + i : (i % 3 == 1 ? -1000 - i * 64 : i * 4099));
    for (size_t i = 0; i < handles.size(); ++i)
    {
        targets.push_back(std::make_unique<dsp_msg_target>());
        master.RegisterMsgTarget(targets.back().get(), handles[i]);
    }
    // Forgets the even indices, then enters every fourth again. Indices 2, 6, 10 and so on stay
    // out, so lookups have to get past gaps as well as reused places.
    for (size_t i = 0; i < handles.size(); i += 2)
        master.UnregisterMsgTarget(targets[i].get());
    for (size_t i = 0; i < handles.size(); i += 4)
        master.RegisterMsgTarget(targets[i].get(), handles[i]);
    for (size_t i = 0; i < handles.size(); ++i)
    {
        // Odd indices were never touched and multiples of 4 came back; the rest must give null.
        const bool entered = i % 2 == 1 || i % 4 == 0;
        ASSERT_EQ(master.FindMsgTarget(handles[i]), entered ? targets[i].get() : nullptr) << handles[i];
    }
    // Close to handles that are or were in use, but never entered: the 30000 series runs from
    // 30000 to 32997.
    for (int32_t h : {1, -1, 29999, 33001})
        EXPECT_EQ(master.FindMsgTarget(h), nullptr) << h;
    // Includes receivers that hold no handle at this point, for which the call must do nothing.
    // The targets are destroyed before the master, which was declared first, so its pointers to
    // them are dropped here.
    for (const auto& t : targets)
        master.UnregisterMsgTarget(t.get());
    for (int32_t h : handles)
        ASSERT_EQ(master.FindMsgTarget(h), nullptr) << h;
}

TEST(EngineMaster, NotificationsAreImmediateWhenStoppedAndEventsWhenRunning)
{
    struct Notified : ProbeModule
    {
        using ProbeModule::ProbeModule;
        // Stores the module's clock with the code and value, which shows when a notification was
        // delivered and not just that it was.
        void OnUiNotify(int32_t code, int32_t value) override { got.push_back({code, value, sampleClock}); }
        std::vector<std::array<int64_t, 3>> got;
    };
    TestEngine engine(64);
    auto* m = engine.add<Notified>();
    m->PostNotify(5, 6);
    EXPECT_TRUE(m->got.empty()) << "posted into the GUI-to-DSP queue";
    engine.master->ServiceMessageQueues();
    ASSERT_EQ(m->got.size(), 1u) << "not running: delivered as it is read";
    EXPECT_EQ(m->got[0][0], 5);
    EXPECT_EQ(m->got[0][1], 6);

    ASSERT_TRUE(engine.start());
    engine.master->Process(64);
    // The clock stands at 64 after the first block. The message becomes an event at 64 when the
    // queue is serviced and is handled when the next block runs, hence one entry still and a
    // second one later.
    m->PostNotify(8, 9);
    engine.master->ServiceMessageQueues();
    EXPECT_EQ(m->got.size(), 1u) << "running: an event at the run end";
    engine.master->Process(64);
    ASSERT_EQ(m->got.size(), 2u);
    EXPECT_EQ(m->got[1][0], 8);
    EXPECT_EQ(m->got[1][2], 64) << "at the run end of the piece it was posted in";
}

TEST(EngineMaster, NotificationsReachTheVoiceCloneTheyArePostedTo)
{
    struct Notified : ProbeModule
    {
        // Clone has to yield a Notified, or the casts below would be invalid.
        ug_base* Create() override { return new Notified; }
        void OnUiNotify(int32_t code, int32_t) override { got.push_back(code); }
        std::vector<int32_t> got;
    };
    TestEngine engine(64);
    auto* m = engine.add<Notified>();
    std::unique_ptr<Notified> first(static_cast<Notified*>(m->Clone()));
    std::unique_ptr<Notified> second(static_cast<Notified*>(m->Clone()));
    // Posted in a different order from the one the modules were made in, so matching messages to
    // receivers by position would fail. Each code names its module: 0 for the original, 1 and 2
    // for the clones.
    second->PostNotify(2, 0);
    m->PostNotify(0, 0);
    first->PostNotify(1, 0);
    engine.master->ServiceMessageQueues();
    EXPECT_EQ(m->got, std::vector<int32_t>{0});
    EXPECT_EQ(first->got, std::vector<int32_t>{1});
    EXPECT_EQ(second->got, std::vector<int32_t>{2});
}

TEST(EngineMaster, MessagesForUnknownHandlesAreDropped)
{
    TestEngine engine(64);
    auto* m = engine.probe({});
    {
        my_msg_que_output_stream out(engine.master->GuiToDspQueue(), 12345, ks::msgid::noti);
        // The length in bytes of the five 32-bit integers that follow. With no receiver to read
        // them, the reader needs this length to skip to the next message.
        out.WriteInt32(20);
        for (int i = 0; i < 5; ++i)
            out.WriteInt32(i);
        out.Send();
    }
    m->PostNotify(1, 0);
    engine.master->ServiceMessageQueues();
    EXPECT_TRUE(engine.master->GuiToDspQueue()->IsEmpty()) << "the reader went on past the unknown handle";
}

TEST(EngineMaster, TimeInfoAdvancedToTheSubBlockStart)
{
    TestEngine engine(128);
    HostTimeInfo info;
    info.samplePos = 1000.0;
    info.ppqPos = 2.0;
    info.tempo = 120.0;
    info.sampleRate = 44100.0;
    engine.host.time = info;
    auto* m = engine.probe({});
    std::vector<HostTimeInfo> seen;
    m->onProcess = [&](ProbeModule&, int, int) {
        const HostTimeInfo* ti = engine.master->GetTimeInfo(kTimePpqPosValid | kTimeBarsValid);
        // A fatal assertion inside the lambda leaves just the lambda, not the test; the size check
        // after the run catches a piece that recorded nothing.
        ASSERT_NE(ti, nullptr);
        seen.push_back(*ti);
    };
    ASSERT_TRUE(engine.start());
    engine.master->Process(300);
    // 300 frames on a grid of 128 make pieces of 128, 128 and 44.
    ASSERT_EQ(seen.size(), 3u);
    EXPECT_EQ(seen[0].samplePos, 1000.0);
    EXPECT_EQ(seen[1].samplePos, 1128.0);
    const double clocksPerSample = 120.0 * 24 / (44100.0 * 60);
    // At 120 beats per minute and 24 clocks to the beat, 128 samples are about 0.0058 beats, so
    // the host's position of 2.0 becomes roughly 2.0058 at the second piece.
    EXPECT_NEAR(seen[1].ppqPos, 2.0 + 128 * clocksPerSample / 24, 1e-12);
    EXPECT_EQ(seen[1].barStartPos, 2.0);
    EXPECT_TRUE(seen[1].flags & kTimePpqPosValid);
    // Position 2.0 is 48 whole clocks, so the next clock falls on this very sample.
    EXPECT_EQ(seen[0].samplesToNextClock, 0);
    // The flags asked for are passed on to the host. The mask allows for others being requested
    // along with them.
    EXPECT_EQ(int(engine.host.timeRequests.at(0) & (kTimePpqPosValid | kTimeBarsValid)), kTimePpqPosValid | kTimeBarsValid);

    // Without a tempo (or a rate) there is no clock: positions move, clock fields stay as given.
    info.tempo = 0.0;
    engine.host.time = info;
    seen.clear();
    engine.master->Process(300);
    ASSERT_FALSE(seen.empty());
    for (const HostTimeInfo& t : seen)
    {
        EXPECT_EQ(t.ppqPos, 2.0);
        EXPECT_FALSE(std::isnan(t.samplePos));
    }

    engine.host.time.reset();
    EXPECT_EQ(engine.master->GetTimeInfo(0), nullptr);
}

class CountingParameter : public QueuedParameter
{
public:
    void ApplyInDsp(KsAudioMaster&) override
    {
        ++applied;
        // pending has to be cleared before the change is applied. Cleared afterwards, a change
        // made meanwhile would be answered with AlreadyPending and never be applied.
        sawPendingClear = !pending.load();
    }
    int applied = 0;
    bool sawPendingClear = false;
};

TEST(ParamRing, AChangeQueuedBeforeTheEngineRunsIsAppliedInTheFirstBlock)
{
    TestEngine engine(64);
    CountingParameter p;
    EXPECT_EQ(engine.master->QueueParameterChange(&p), QueueResult::Queued);
    // The parameter is in the ring once, however often it is queued, so the first block applies it
    // once.
    EXPECT_EQ(engine.master->QueueParameterChange(&p), QueueResult::AlreadyPending);
    EXPECT_FALSE(engine.master->checkFlag) << "not running: no flags";
    ASSERT_TRUE(engine.start());
    engine.master->Process(64);
    EXPECT_EQ(p.applied, 1);
    EXPECT_TRUE(p.sawPendingClear);
    engine.master->Process(64);
    EXPECT_EQ(p.applied, 1);

    EXPECT_EQ(engine.master->QueueParameterChange(&p), QueueResult::Queued);
    // With the engine running, queueing also raises the flag that tells the next block there is
    // something to look at.
    EXPECT_TRUE(engine.master->checkFlag);
    engine.master->Process(64);
    EXPECT_EQ(p.applied, 2);
}

// The ring takes one entry fewer than its size. One parameter more than that is made, and it is
// refused without disturbing the entries waiting.
TEST(ParamRing, AFullRingDropsInsteadOfOverwriting)
{
    std::vector<CountingParameter> params(KsAudioMaster::kParameterRingSize); // outlives the engine
    TestEngine engine(64);
    for (int i = 0; i < KsAudioMaster::kParameterRingSize - 1; ++i)
        ASSERT_EQ(engine.master->QueueParameterChange(&params[size_t(i)]), QueueResult::Queued);
    CountingParameter& last = params.back();
    EXPECT_EQ(engine.master->QueueParameterChange(&last), QueueResult::Dropped);
    EXPECT_FALSE(last.pending) << "a dropped change can be queued again later";
    EXPECT_EQ(engine.master->DroppedParameterChanges(), 1u);

    // Empties the ring directly, without a running engine. Each entry must have been applied
    // exactly once, which shows that the refused one overwrote none of them.
    engine.master->ApplyParameterChanges();
    for (int i = 0; i < KsAudioMaster::kParameterRingSize - 1; ++i)
        EXPECT_EQ(params[size_t(i)].applied, 1);
    EXPECT_EQ(engine.master->QueueParameterChange(&last), QueueResult::Queued);
}

// The change is still in the ring when the engine is destroyed. Teardown releases it without
// applying it; otherwise the parameter would stay pending and could not be queued with a later
// engine.
TEST(ParamRing, ChangesLeftAtTeardownAreNoLongerPending)
{
    CountingParameter p;
    {
        TestEngine engine(64);
        engine.master->QueueParameterChange(&p);
        ASSERT_TRUE(p.pending);
    }
    EXPECT_FALSE(p.pending);
    EXPECT_EQ(p.applied, 0);
}
} // namespace
} // namespace ks::test

namespace ks::test
{
namespace
{
TEST(EngineMaster, AttachResetsTheClockAndFlags)
{
    TestEngine engine(64);
    auto* m = engine.probe({});
    // Raises both flags: the halt itself and the one that makes the engine look at its flags.
    // Starting afterwards must clear the halt and the stop request, or the new run would end at
    // once.
    engine.master->FlagError();
    EXPECT_TRUE(engine.master->haltFlag);
    EXPECT_TRUE(engine.master->checkFlag);
    engine.master->stopRequest = true;
    ASSERT_TRUE(engine.start());
    EXPECT_FALSE(engine.master->haltFlag);
    EXPECT_FALSE(engine.master->stopRequest);
    EXPECT_EQ(engine.master->Clock(), 0);
    EXPECT_TRUE(m->flags & UGF_OPEN);
    // No block has been processed yet, so the opened event is still waiting at the head of the
    // list, dated at the start of the clock.
    ASSERT_NE(m->FirstEvent(), nullptr);
    EXPECT_EQ(m->FirstEvent()->eventType, ks::kEventOpened);
    EXPECT_EQ(m->FirstEvent()->timeStamp, 0);


    m->ShowMessage(u"File not found");
    ASSERT_EQ(engine.host.messages.size(), 1u);
    // The last 17 characters are the separator of 3 and the message of 14; what the engine puts
    // before them is left unchecked.
    EXPECT_EQ(engine.host.messages[0].text.Right(17), CString(u" : File not found"));
}
} // namespace
} // namespace ks::test
