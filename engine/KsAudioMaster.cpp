#include "engine/KsAudioMaster.h"

#include "engine/MessageBatch.h"

#include "engine/KsException.h"
#include "engine/ug_base.h"
#include "engine/ug_container.h"
#include "platform/afx/CFile.h"
#include "platform/afx/MessageService.h"
#include "platform/sys/TouchedMemory.h"

#include "engine/MessageIds.h"

#include <algorithm>
#include <chrono>
#include <cmath>

namespace
{
/// Lines of a module asked for ahead of its turn: a module's object (run-list links, event list,
/// process function, then its own state) takes 200 to 450 bytes.
constexpr int kPrefetchLines = 8;

/// Asks for the first lines of `module` while the module before it runs. The walk would otherwise
/// wait for each module's memory in turn: a piece's sample buffers push the modules out of the
/// nearest cache, and the next module is known only when the current one is reached.
/// `module` is not null (where such a function tests for it, GCC 12 may drop the prefetches).
inline void prefetchModule(const EventProcessor* module)
{
    const char* p = reinterpret_cast<const char*>(module);
#pragma GCC unroll 8
    for (int line = 0; line < kPrefetchLines; ++line)
        __builtin_prefetch(p + 64 * line);
}
} // namespace

namespace ks
{
int chooseSubBlockSize(int n)
{
    if (n <= 0)
        return 96; // unknown host block size: the grid's preferred size
    if (n < 96)
        return n;
    const int q = n / 96;
    int d = 1;
    for (int i = q; i >= 1; --i)
    {
        if (n % i == 0)
        {
            d = i;
            break;
        }
    }
    int c = n / d;
    const int lim = n / std::max(192 - c, 30);
    for (int b = q + 1; b < lim; ++b)
    {
        if (n % b == 0)
        {
            c = n / b;
            break;
        }
    }
    return c;
}
} // namespace ks

KsAudioMaster::KsAudioMaster(ks::EngineHost* host, ks::EventPool::Limits poolLimits)
    : host_(host), pool_(std::make_shared<ks::EventPool>(poolLimits)),
      guiToDsp_(ks::kGuiToDspQueueBytes, ks::QueLimits::AudioThreadReader())
{
    queueReader_.master = this;
    guiToDsp_.SetSendObserver([](void* master, int32_t bytes)
                              { static_cast<KsAudioMaster*>(master)->ReserveForMessage(bytes); },
                              this);
    for (auto& slot : ring_)
        slot.store(nullptr, std::memory_order_relaxed);
    handle = kMasterHandle;
    master = this;
    if (host_)
    {
        const float rate = host_->sampleRate();
        if (rate > 0.0f)
            sampleRate_ = rate;
    }
}

KsAudioMaster::~KsAudioMaster()
{
    running.store(false);
    ReleaseUndelivered();
    // Changes still waiting will never be applied: let their parameters be queued again.
    for (auto& slot : ring_)
    {
        if (ks::QueuedParameter* p = slot.exchange(nullptr))
            p->pending.store(false);
    }
    // Modules that outlive the master must not reach it.
    for (EventProcessor* m = runHead_; m;)
    {
        EventProcessor* next = m->runNext;
        m->runPrev = m->runNext = nullptr;
        m->inRunList = false;
        m = next;
    }
    for (auto& [h, m] : handles_)
    {
        if (m)
            m->master = nullptr;
    }
}

int KsAudioMaster::ChooseSubBlockSize(int hostBlockSize)
{
    subBlockSize_ = ks::chooseSubBlockSize(hostBlockSize);
    return subBlockSize_;
}

void KsAudioMaster::AttachContainer(ug_container* root)
{
    clock_ = subBlockStart_ = runEnd_ = blockStart_ = 0;
    sampleClock = 0;
    master = this;
    checkFlag = false;
    haltFlag = false;
    stopRequest = false;
    while (runHead_)
        RemoveFromRunList(runHead_);
    root->SetMaster(this);
    const int64_t startEvents = ReserveForValues(root);
    root->Open();
    // What the design sent while opening has sized the event store: room for as much again, and for
    // what its first blocks send, then no growth while blocks run.
    pool_->Refill();
    pool_->Reserve(0, int(std::min<int64_t>(startEvents, INT32_MAX)));
    pool_->EnterRealTime();
    pool_->LimitGrowth(kEventStoreGrowth);
}

void KsAudioMaster::ReserveForHostMidi(const midi_output& midi, int32_t events, size_t sysexBytes)
{
    if (!midi.plug || events <= 0) return;
    // Each event reaches every module that reads it, and may make one more there (a note for a
    // voice, a delayed call); all of them may be pending at once when they share a time.
    int64_t readers = 0;
    for (const connector* c : midi.plug->connectors)
        if (c->to && c->to->owner && c->to->owner->ReadsMidi()) ++readers;
    const int64_t records = int64_t(events) * std::min<int64_t>(readers + 1, 4);
    pool_->LimitGrowth(SIZE_MAX);
    pool_->Reserve(0, int(records));
    // A block of 4 KiB serves any shorter message when those of its own size have run out.
    constexpr size_t kSysexBlock = 4096;
    if (readers > 0 && sysexBytes >= kSysexBlock)
        pool_->Reserve(kSysexBlock, int(std::min<size_t>(sysexBytes / kSysexBlock, size_t(events))));
    pool_->KeepForEnding(std::max<int64_t>(events / 8, 256));
    pool_->LimitGrowth(kEventStoreGrowth);
}

namespace
{
// The bytes of the value a text or blob plug holds.
size_t ksValueBytes(const UPlug* p)
{
    if (!p->storage)
        return 0;
    if (p->datatype == DT_TEXT)
        return size_t(static_cast<const CString*>(p->storage)->GetLength()) * 2;
    if (p->datatype == DT_BLOB)
        return static_cast<const PlugBlob*>(p->storage)->size();
    return 0;
}
} // namespace

int64_t KsAudioMaster::ReserveForValues(ug_container* root)
{
    std::vector<ug_base*> modules;
    root->CollectModules(modules);
    int fanOut = 1;
    int64_t connections = 0;
    for (ug_base* m : modules)
        for (UPlug* p : m->plugs)
            if (p->direction == DR_OUT)
            {
                connections += int64_t(p->connectors.size());
                if (p->datatype == DT_TEXT || p->datatype == DT_BLOB)
                    fanOut = std::max(fanOut, int(p->connectors.size()));
            }

    // `out` sends values of up to `bytes` to each input it feeds, `hops` times over: room in the
    // store per size of data block, and in the inputs, which store the value when it arrives.
    std::map<size_t, int> blocks;
    auto roomFor = [&](UPlug* out, size_t bytes, int hops)
    {
        if (bytes <= 4)
            return;
        blocks[ks::EventPool::BlockBytesFor(bytes)] += int(out->connectors.size()) * hops;
        for (connector* c : out->connectors)
        {
            UPlug* to = c->to;
            if (!to->storage || to->datatype != out->datatype)
                continue;
            // The audio thread writes the value there: the room is touched here.
            if (to->datatype == DT_TEXT)
            {
                std::u16string& text = static_cast<CString*>(to->storage)->str();
                text.reserve(bytes / 2);
                ks::touchReserved(text);
            }
            else if (to->datatype == DT_BLOB)
            {
                auto* blob = static_cast<PlugBlob*>(to->storage);
                blob->reserve(bytes);
                ks::touchReserved(*blob);
            }
        }
    };
    // Every text or blob output is sent at the latest when its module first runs.
    for (ug_base* m : modules)
        for (UPlug* p : m->plugs)
            if (p->direction == DR_OUT)
                roomFor(p, ksValueBytes(p), 1);
    // Values kept outside the graph (the patches of a parameter) reach the inputs their receiver's
    // plugs feed, and may be passed on once more to the widest fan-out.
    for (const auto& [h, target] : msgTargets_)
    {
        size_t largest = 0;
        std::vector<UPlug*> plugs;
        target->ValueRoom(largest, plugs);
        for (UPlug* p : plugs)
            roomFor(p, largest, 1 + fanOut);
    }
    for (const auto& [bytes, count] : blocks)
        pool_->Reserve(bytes, count);
    valueFanOut_.store(fanOut, std::memory_order_relaxed);
    // When the engine starts every output sends its value and its state over each of its
    // connections, and every module may queue a call of its own, before the modules fed have run.
    return kStartEventsPerConnection * connections + kStartEventsPerModule * int64_t(modules.size());
}

void KsAudioMaster::ReserveForMessage(int32_t bytes)
{
    // A long message from the GUI side is read into a data block, or carries a value that a module
    // then sends on to the inputs it feeds: room for the value (its size lies within the message's
    // few header bytes of the message's own) at every hop of the widest fan-out.
    constexpr int32_t kHeaderRoom = 64;
    if (bytes <= int32_t(ks::EventPool::kReservedPayload) / 16)
        return;
    const int count = 1 + valueFanOut_.load(std::memory_order_relaxed);
    pool_->Reserve(size_t(bytes), count);
    if (ks::EventPool::BlockBytesFor(size_t(bytes - kHeaderRoom)) != ks::EventPool::BlockBytesFor(size_t(bytes)))
        pool_->Reserve(size_t(bytes - kHeaderRoom), count);
}

bool KsAudioMaster::SortAndAttach(ug_container* root)
{
    try
    {
        root->SortModules();
    }
    catch (const KsException&)
    {
        // Modules with document objects are named by the document side, which catches the
        // exception itself; engine-only graphs get the short form.
        AfxMessageBox(u"This patch contains a FEEDBACK path, Please remove.", MB_OK);
        return false;
    }
    AttachContainer(root);
    return true;
}

bool KsAudioMaster::BuildAndAttach(ug_container* root)
{
    root->BypassIoPlugs();
    try
    {
        root->SortModules();
    }
    catch (const KsException&)
    {
        AfxMessageBox(u"This patch contains a FEEDBACK path, Please remove.", MB_OK);
        return false;
    }
    root->CreateVoices();
    AttachContainer(root);
    return true;
}

void KsAudioMaster::Process(int sampleFrames)
{
    if (checkFlag.exchange(false))
        parametersPending.store(0);
    // What the GUI side sent before this block is heard from its start, before the host's changes
    // made off the GUI side since, which come after it in the order of changes.
    if (servesGuiEachBlock_) guiToDsp_.ReadMessages(&queueReader_);
    // Drained whenever a change waits, also one queued before the engine ran.
    if (ring_[ringRead_.load(std::memory_order_relaxed)].load(std::memory_order_acquire))
        ApplyParameterChanges();

    blockStart_ = clock_;
    ks::SampleTime next = subBlockStart_ + subBlockSize_;
    int frames = sampleFrames > 0 ? sampleFrames : 0;
    do
    {
        int piece;
        if (next == clock_)
        {
            subBlockStart_ = clock_;
            next += subBlockSize_;
            piece = subBlockSize_;
        }
        else
        {
            piece = int(next - clock_);
        }
        piece = std::min(piece, frames);

        runEnd_ = clock_ + piece;
        const int offset = int(clock_ - subBlockStart_);
        for (EventProcessor* m = runHead_; m; m = nextToRun_)
        {
            nextToRun_ = m->runNext;
            if (nextToRun_) prefetchModule(nextToRun_);
            running_ = m;
            m->RunBlock(offset, piece);
        }
        nextToRun_ = nullptr;
        running_ = nullptr;

        clock_ += piece;
        frames -= piece;
        sampleClock = clock_;
    } while (frames > 0);
}

void KsAudioMaster::PrefetchAheadOfWalk(const EventProcessor* running)
{
    // Only in a row of modules with events due: a module alone with its events (a voice's own timing)
    // reads nothing further of the walk, whose next module is only being fetched.
    const bool inRow = running->runPrev && running->runPrev == lastWithEvents_;
    lastWithEvents_ = running;
    if (!inRow) return;
    // Three turns ahead the module is asked for, and two turns ahead and one turn ahead, for a
    // module with events, what they lead to (the events, then what handling them touches, each a
    // turn before it is read), so that the turns do not each wait for memory. Each module is reached
    // through the one before it, so these are found again from the list at every turn (a module may
    // join or leave it meanwhile).
    EventProcessor* const next = nextToRun_;
    if (!next) return;
    if (next->HasEvents() && next->isModule) static_cast<const ug_base*>(next)->PrefetchEventTurn(0);
    if (EventProcessor* const second = next->runNext)
    {
        if (EventProcessor* const third = second->runNext) prefetchModule(third);
        if (second->HasEvents() && second->isModule) static_cast<const ug_base*>(second)->PrefetchEventTurn(1);
    }
}

void KsAudioMaster::InsertIntoRunList(EventProcessor* module)
{
    if (module->inRunList)
        return;

    EventProcessor* prev = nullptr;
    EventProcessor* at = runHead_;
    if (lastInserted_ && lastInserted_->inRunList && lastInserted_->sortOrder >= module->sortOrder)
    {
        prev = lastInserted_->runPrev;
        at = lastInserted_;
    }
    while (at && at->sortOrder >= module->sortOrder)
    {
        prev = at;
        at = at->runNext;
    }

    module->runPrev = prev;
    module->runNext = at;
    if (prev)
        prev->runNext = module;
    else
        runHead_ = module;
    if (at)
        at->runPrev = module;
    module->inRunList = true;
    lastInserted_ = module;

    // Placed right behind the running module (a note source waking another voice's copy), the module
    // must run next in this piece, or events it was sent for this piece arrive a piece late: the walk's
    // next step was taken before the running module woke it, so it is pointed here. A module placed
    // behind one that has already run this piece is not reached by the walk: it starts after the piece.
    bool reachedByWalk = false;
    if (prev && prev == running_)
    {
        nextToRun_ = module;
        reachedByWalk = true;
    }
    else
    {
        reachedByWalk = prev && prev->sampleClock != runEnd_;
    }
    const ks::SampleTime start = reachedByWalk ? clock_ : runEnd_;
    module->sampleClock = start;
    module->RedateEventsBefore(start);
}

void KsAudioMaster::RemoveFromRunList(EventProcessor* module)
{
    lastInserted_ = nullptr;
    if (!module->inRunList)
        return;
    if (nextToRun_ == module)
        nextToRun_ = module->runNext;
    if (module->runPrev)
        module->runPrev->runNext = module->runNext;
    else
        runHead_ = module->runNext;
    if (module->runNext)
        module->runNext->runPrev = module->runPrev;
    module->runPrev = nullptr;
    module->inRunList = false;
    // runNext is left as it was: a module that removes itself while it runs still leads the walk on.
}

void KsAudioMaster::EnsureInRunList(EventProcessor* module)
{
    InsertIntoRunList(module);
}

ks::QueueResult KsAudioMaster::QueueParameterChange(ks::QueuedParameter* p)
{
    if (p->pending.exchange(true, std::memory_order_acq_rel))
        return ks::QueueResult::AlreadyPending;

    int32_t w;
    for (;;)
    {
        w = ringWrite_.load(std::memory_order_acquire);
        const int32_t read = ringRead_.load(std::memory_order_acquire);
        const int32_t next = (w + 1) % kParameterRingSize;
        if (next == read)
        {
            // Full only if no other writer moved the index meanwhile (else `w` was stale).
            if (ringWrite_.load(std::memory_order_acquire) != w)
                continue;
            p->pending.store(false, std::memory_order_release);
            droppedParameters_.fetch_add(1, std::memory_order_relaxed);
            return ks::QueueResult::Dropped;
        }
        if (ringWrite_.compare_exchange_weak(w, next, std::memory_order_acq_rel, std::memory_order_relaxed))
            break;
    }
    ring_[w].store(p, std::memory_order_release);
    if (running.load(std::memory_order_relaxed))
    {
        parametersPending.store(1, std::memory_order_relaxed);
        checkFlag.store(true, std::memory_order_release);
    }
    return ks::QueueResult::Queued;
}

void KsAudioMaster::ApplyParameterChanges()
{
    int32_t r = ringRead_.load(std::memory_order_relaxed);
    for (;;)
    {
        ks::QueuedParameter* p = ring_[r].load(std::memory_order_acquire);
        if (!p)
            break; // reserved but not written yet: the next block picks it up
        ring_[r].store(nullptr, std::memory_order_relaxed);
        r = (r + 1) % kParameterRingSize;
        ringRead_.store(r, std::memory_order_release);
        // Cleared first: a change arriving while this one applies queues the parameter again.
        p->pending.store(false, std::memory_order_release);
        p->ApplyInDsp(*this);
    }
}

void KsAudioMaster::RegisterUgWithHandle(ug_base* module, int32_t h)
{
    if (handles_.emplace(h, module).second)
    {
        handlesOfUg_.emplace(module, h);
        indexTarget(h);
    }
    module->handle = h;
    if (module->master != this)
        module->SetMaster(this);
}

void KsAudioMaster::RegisterUgWithNewHandle(ug_base* module)
{
    RegisterUgWithHandle(module, nextEngineHandle_--);
}

ug_base* KsAudioMaster::FindUgByHandle(int32_t h) const
{
    auto it = handles_.find(h);
    return it == handles_.end() ? nullptr : it->second;
}

void KsAudioMaster::UnregisterUg(ug_base* module)
{
    // A module may have been entered under more than one handle: every handle it holds goes.
    auto [first, last] = handlesOfUg_.equal_range(module);
    for (auto it = first; it != last; ++it)
    {
        handles_.erase(it->second);
        indexTarget(it->second);
    }
    handlesOfUg_.erase(first, last);
    if (lastInserted_ == module)
        lastInserted_ = nullptr;
}

void KsAudioMaster::RegisterMsgTarget(dsp_msg_target* target, int32_t h)
{
    if (target && msgTargets_.emplace(h, target).second)
    {
        handlesOfTarget_.emplace(target, h);
        indexTarget(h);
    }
}

void KsAudioMaster::UnregisterMsgTarget(dsp_msg_target* target)
{
    auto [first, last] = handlesOfTarget_.equal_range(target);
    for (auto it = first; it != last; ++it)
    {
        msgTargets_.erase(it->second);
        indexTarget(it->second);
    }
    handlesOfTarget_.erase(first, last);
}

void KsAudioMaster::indexTarget(int32_t h)
{
    dsp_msg_target* target = FindUgByHandle(h);
    if (!target)
    {
        auto it = msgTargets_.find(h);
        if (it != msgTargets_.end()) target = it->second;
    }
    targets_.Set(h, target);
}

dsp_msg_target* KsAudioMaster::FindMsgTarget(int32_t h) const
{
    return targets_.Find(h);
}

namespace
{
struct HandOverEntry
{
    std::atomic<int32_t> id{0};
    std::atomic<ks::HandOverRelease> release{nullptr};
};
HandOverEntry handOverEntries[8];

ks::HandOverRelease handOverReleaseOf(int32_t msgId)
{
    for (HandOverEntry& e : handOverEntries)
        if (e.id.load(std::memory_order_acquire) == msgId) return e.release.load(std::memory_order_acquire);
    return nullptr;
}
} // namespace

void ks::registerHandOverMessage(int32_t msgId, HandOverRelease release)
{
    for (HandOverEntry& e : handOverEntries)
    {
        int32_t free = 0;
        if (e.id.load(std::memory_order_acquire) == msgId ||
            e.id.compare_exchange_strong(free, msgId, std::memory_order_acq_rel))
        {
            e.release.store(release, std::memory_order_release);
            return;
        }
    }
}

bool ks::isHandOverMessage(int32_t msgId)
{
    return handOverReleaseOf(msgId) != nullptr;
}

void ks::releaseUndelivered(int32_t msgId, my_input_stream& body)
{
    if (HandOverRelease release = handOverReleaseOf(msgId)) release(msgId, body);
}

void KsAudioMaster::DispatchMessage(int32_t h, int32_t msgId, my_input_stream* stream)
{
    DispatchMessageTo(FindMsgTarget(h), h, msgId, stream);
}

void KsAudioMaster::DispatchMessageTo(dsp_msg_target* t, int32_t h, int32_t msgId, my_input_stream* stream)
{
    if (t)
    {
        CountMessageSteps(1);
        t->OnQueueMessage(msgId, stream);
        return;
    }
    // A block handed over to a receiver that is gone goes back to the GUI side to be freed.
    interThreadQue* back = host_ ? host_->dspToGuiQueue() : nullptr;
    if (!stream || !back || !ks::isHandOverMessage(msgId)) return;
    const int32_t left = stream->BytesLeft();
    if (left < 0) return;
    my_msg_que_output_stream out(back, ks::kHandleMasterOrApp, ks::kMsgUndelivered);
    out.WriteInt32(4 + left);
    out.WriteInt32(msgId);
    uint8_t chunk[64];
    for (int32_t done = 0; done < left;)
    {
        const int32_t n = std::min<int32_t>(left - done, int32_t(sizeof chunk));
        stream->Read(chunk, n);
        out.Write(chunk, n);
        done += n;
    }
    out.Send();
}

void KsAudioMaster::QueueReader::OnQueueMessage(int32_t handle, int32_t msgId, my_input_stream* stream)
{
    if (handle == kMasterHandle && msgId == ks::kMsgBatch && stream)
        master->DispatchBatch(*stream);
    else
        master->DispatchMessage(handle, msgId, stream);
}

void KsAudioMaster::DispatchBatch(my_input_stream& stream)
{
    void* batch = ks::readAddress(stream);
    if (!batch) return;
    // The receivers of the messages ahead are asked to fetch what they will touch, nearer and
    // nearer: each message's memory has come by the time it is read. Each receiver is looked up a
    // few messages after its slot of the table was asked for, and its first lines asked for then.
    struct Ahead
    {
        int32_t handle, id, length;
        const uint8_t* body;
        dsp_msg_target* target;
    };
    constexpr size_t kStages = dsp_msg_target::kPrefetchStages, kStep = 1, kFar = kStages * kStep + kStep,
                     kLook = 8;
    Ahead ahead[32];
    static_assert(kFar + kLook < std::size(ahead));
    size_t first = 0, count = 0;
    const auto lookUp = [&](Ahead& a)
    {
        a.target = FindMsgTarget(a.handle);
        if (a.target)
        {
            __builtin_prefetch(a.target);
            __builtin_prefetch(reinterpret_cast<const char*>(a.target) + 64);
            __builtin_prefetch(reinterpret_cast<const char*>(a.target) + 128);
        }
    };
    const auto dispatchFirst = [&]
    {
        const Ahead& now = ahead[first];
        ks::MemoryInputStream message(now.body, now.length);
        DispatchMessageTo(now.target, now.handle, now.id, &message);
        first = (first + 1) % std::size(ahead);
        --count;
    };
    const auto scout = [&](int32_t h, int32_t id, ks::MemoryInputStream& body)
    {
        targets_.Prefetch(h);
        ahead[(first + count++) % std::size(ahead)] = {h, id, body.BytesLeft(), body.Unread(), nullptr};
        if (count <= kLook) return;
        lookUp(ahead[(first + count - 1 - kLook) % std::size(ahead)]);
        if (count <= kFar + kLook) return;
        for (size_t stage = 0; stage < kStages; ++stage)
        {
            const Ahead& a = ahead[(first + kStep * (stage + 1)) % std::size(ahead)];
            if (a.target) a.target->PrefetchQueueMessage(a.id, a.body, a.length, int(stage));
        }
        dispatchFirst();
    };
    ks::forEachBatchedMessage(batch, scout);
    // The last few were not looked up yet.
    for (size_t i = count > kLook ? count - kLook : 0; i < count; ++i)
        lookUp(ahead[(first + i) % std::size(ahead)]);
    while (count > 0)
        dispatchFirst();
    // Only a GUI side sends batches, and it reads this queue: the bytes go back to be freed there.
    if (interThreadQue* back = host_ ? host_->dspToGuiQueue() : nullptr)
    {
        my_msg_que_output_stream out(back, ks::kHandleMasterOrApp, ks::kMsgBatchDone);
        out.WriteInt32(8);
        ks::writeAddress(out, batch);
        out.Send();
    }
}

void KsAudioMaster::ReadLastMessages(LastMessageTaker take)
{
    // Each message the engine will never dispatch is offered to `take`; what those it leaves hand over
    // is freed, a batch with the blocks its messages hold.
    struct LastMessagesReader : interThreadQueUser
    {
        const KsAudioMaster& master;
        LastMessageTaker take;
        LastMessagesReader(const KsAudioMaster& m, LastMessageTaker t) : master(m), take(t) {}
        bool taken(int32_t handle, int32_t msgId, my_input_stream& body) const
        {
            return take && take(master.FindMsgTarget(handle), msgId, body);
        }
        void OnQueueMessage(int32_t handle, int32_t msgId, my_input_stream* stream) override
        {
            if (!stream) return;
            if (handle == kMasterHandle && msgId == ks::kMsgBatch)
                ks::releaseUndeliveredBatch(ks::readAddress(*stream),
                                            [this](int32_t h, int32_t id, my_input_stream& body)
                                            { return taken(h, id, body); });
            else if (!taken(handle, msgId, *stream))
                ks::releaseUndelivered(msgId, *stream);
        }
    } reader(*this, take);
    // No block runs: this thread may read the queue it writes. Messages still in the writer's
    // overflow are moved into the ring first.
    for (int round = 0; round < 1024 && !guiToDsp_.IsEmpty(); ++round)
    {
        guiToDsp_.Pump();
        guiToDsp_.ReadMessages(&reader);
    }
}

void KsAudioMaster::ServiceMessageQueues()
{
    guiToDsp_.ReadMessages(&queueReader_);
    if (host_)
    {
        if (interThreadQue* q = host_->dspToGuiQueue())
            q->Pump();
    }
}

void KsAudioMaster::PostNotify(ug_base* module, int32_t code, int32_t value)
{
    // Body: milliseconds at posting, a word and, where the original layout had the 32-bit target
    // pointer, the target's place among the voice clones of the module the header's handle names
    // (voice clones share their prototype's handle), then code and value.
    const auto now = std::chrono::steady_clock::now().time_since_epoch();
    const auto ms = int32_t(std::chrono::duration_cast<std::chrono::milliseconds>(now).count());
    int32_t clone = 0;
    for (const ug_base* m = module->prototype; m && m != module; m = m->nextClone)
        ++clone;
    my_msg_que_output_stream out(&guiToDsp_, module->handle, ks::msgid::noti);
    out.WriteInt32(20);
    out.WriteInt32(ms);
    out.WriteInt32(0);
    out.WriteInt32(clone);
    out.WriteInt32(code);
    out.WriteInt32(value);
    out.Send();
}

void KsAudioMaster::DeliverNotify(ug_base* module, int32_t code, int32_t value)
{
    if (!running.load(std::memory_order_acquire))
    {
        module->OnUiNotify(code, value);
        return;
    }
    module->AddEvent(module->MakeEvent(runEnd_, UET_UI_NOTIFY, code, value), true);
}

void KsAudioMaster::PostMessageBox(const CString& text, unsigned flags)
{
    if (host_)
        host_->postMessageBox(text, flags);
    else
        AfxMessageBox(text, flags);
}

void KsAudioMaster::ReportOnce(const CString& text)
{
    if (reported_)
        return;
    reported_ = true;
    PostMessageBox(text, MB_OK | MB_ICONWARNING);
}

void KsAudioMaster::ServiceEventStore()
{
    pool_->Refill();
    ks::EventPool::Loss loss;
    if (!pool_->TakeLoss(loss))
        return;
    CString what;
    if (loss.type == UET_EVENT_SETPIN || loss.type == UET_EVENT_MIDI)
    {
        what = loss.type == UET_EVENT_MIDI ? u"a MIDI message of " : u"a value of ";
        what += CString(std::to_string(loss.bytes)) + u" bytes for pin " + CString(std::to_string(loss.pin));
    }
    else if (loss.type == 0)
    {
        what = CString(u"a message of ") + CString(std::to_string(loss.bytes)) + u" bytes from the panel";
    }
    else
    {
        what = CString(u"an event of type ") + CString(std::to_string(loss.type));
    }
    CString where = u"the engine";
    if (const ug_base* m = FindUgByHandle(loss.handle))
        where = CString(u"\"") + m->GetModuleName() + u"\"";
    // The words depend on what was lost, not on when the report comes.
    CString text = u"Events were lost: the engine's event store had no room for " + what + u" of " + where +
                   u" (more came at once than it holds; it grows by at most " +
                   CString(std::to_string(kEventStoreGrowth / (1024 * 1024))) +
                   u" MB while the plug-in runs, and what ends a note always finds room).";
    PostMessageBox(text, MB_OK | MB_ICONWARNING);
}

void KsAudioMaster::FlagError()
{
    checkFlag.store(true);
    haltFlag.store(true);
}

const ks::HostTimeInfo* KsAudioMaster::GetTimeInfo(int32_t flags)
{
    if (!host_)
        return nullptr;
    const ks::HostTimeInfo* ti = host_->timeInfo(flags | ks::kTimePpqPosValid | ks::kTimeBarsValid);
    if (!ti)
        return nullptr;
    timeInfo_ = *ti;

    const double diff = double(subBlockStart_) - double(blockStart_);
    timeInfo_.samplePos += diff;
    if (flags & ks::kTimePpqPosValid)
    {
        // MIDI clocks per sample; without a tempo or a rate there is no clock to advance.
        if (timeInfo_.tempo > 0.0 && sampleRate_ > 0.0f)
        {
            const double c = timeInfo_.tempo * 24.0 / (double(sampleRate_) * 60.0);
            const double clocks = timeInfo_.ppqPos * 24.0 + diff * c;
            timeInfo_.ppqPos = clocks / 24.0;
            if (flags & ks::kTimeBarsValid)
                timeInfo_.barStartPos = std::floor(timeInfo_.ppqPos);
            timeInfo_.samplesToNextClock = int32_t((std::floor(clocks) - clocks) / c);
            timeInfo_.flags |= ks::kTimePpqPosValid;
        }
    }
    return &timeInfo_;
}

intptr_t KsAudioMaster::CallHost(int32_t opcode, int32_t index, intptr_t value, void* ptr, float opt)
{
    return host_ ? host_->callHost(opcode, index, value, ptr, opt) : 0;
}

CString KsAudioMaster::ResolveFilePath(const CString& name, const CString& defaultExtension)
{
    return host_ ? host_->resolveFilePath(name, defaultExtension) : name;
}

std::unique_ptr<CFile> KsAudioMaster::OpenFileOrEmbedded(const CString& name, const CString& defaultExtension)
{
    return host_ ? host_->openFile(name, defaultExtension) : nullptr;
}

ks::WriteFile KsAudioMaster::OpenFileForModule(const CString& name, const CString& defaultExtension)
{
    if (host_) return host_->openFileForWriting(name, defaultExtension);
    return ks::OpenFileForWriting(name, defaultExtension, CString());
}

bool KsAudioMaster::ProcessesOffline()
{
    return host_ && host_->processesOffline();
}

void KsAudioMaster::RequestWake()
{
    checkFlag.store(true);
    stopRequest.store(true);
}
