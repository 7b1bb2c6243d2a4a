/*
 * Hands out event records and the byte blocks for their data from per-size free lists, or from the
 * heap when there is no pool. `make` takes a record and, for more than four bytes, a payload
 * block; shorter data lies in the record at `parm3`. `add` is the producer side and pushes whole
 * chains or page runs onto atomic stacks, which `take` detaches in one exchange and then uses up
 * privately. In real-time mode `take` does not allocate: it counts the miss, and `Refill` later
 * turns those counts into new blocks. A block goes back to the list of the class it was served
 * from, so that class travels with it.
 */
#include "engine/KestruneEvent.h"

#include "engine/StateName.h"
#include "engine/TimedMidiOutput.h"
#include "platform/sys/PrefetchLines.h"
#include "platform/sys/ReservedPages.h"
#include "platform/sys/TouchedMemory.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>

CString GetStatString(int state)
{
    return CString(ks::stateName(state));
}

namespace ks
{
const char16_t* stateName(int state)
{
    switch (state)
    {
    case ST_STOP:
        return u"ST_STOP";
    case ST_STATIC:
        return u"ST_STATIC";
    case ST_RUN:
        return u"ST_RUN";
    default:
        return u"GetStatString ERROR";
    }
}

// Gives string literals, so the caller has nothing to free, and an unlisted type still yields
// printable text instead of null.
const char* eventTypeName(int32_t type)
{
    switch (type)
    {
    case UET_SUSPEND:
        return "UET_SUSPEND";
    case UET_RUN_FUNCTION:
        return "UET_RUN_FUNCTION";
    case UET_IO_FUNC:
        return "UET_IO_FUNC";
    case UET_UI_NOTIFY:
        return "UET_UI_NOTIFY";
    case UET_PROG_CHANGE:
        return "UET_PROG_CHANGE";
    case UET_DEACTIVATE_VOICE:
        return "UET_DEACTIVATE_VOICE";
    case UET_EVENT_SETPIN:
        return "UET_EVENT_SETPIN";
    case UET_EVENT_STREAMING_START:
        return "UET_EVENT_STREAMING_START";
    case UET_EVENT_STREAMING_STOP:
        return "UET_EVENT_STREAMING_STOP";
    case UET_EVENT_MIDI:
        return "UET_EVENT_MIDI";
    default:
        return "UnKnowen";
    }
}

EventPool::EventPool(Limits limits)
{
    const int other = limits.otherPayloads > 0 ? limits.otherPayloads : 0;
    // Class 0 is left out because `smallPayloads` sets it below. The assignments after the loop
    // must stay after it: where the loop reaches the 4096-byte class, `largePayloads` replaces its
    // value.
    for (int c = 1; c <= classFor(kReservedPayload); ++c)
        lists_[1 + c].reserve = blockBytes(1 + c) < 4096 ? 8 * other : other;
    lists_[kEventList].reserve = limits.events > 0 ? limits.events : 1;
    lists_[1 + classFor(kSmallPayload)].reserve = limits.smallPayloads > 0 ? limits.smallPayloads : 0;
    lists_[1 + classFor(4096)].reserve = limits.largePayloads > 0 ? limits.largePayloads : 0;
    // What every engine uses is made resident at once (blocks of their own).
    for (int l = 0; l < kLists; ++l)
        if (lists_[l].reserve > 0) add(l, lists_[l].reserve, true);
}

EventPool::~EventPool()
{
    // Events still out belong to lists that outlive the pool only by mistake; the keep-alive in
    // EventProcessor prevents that.
    for (void* block : owned_)
        ::operator delete(block);
    // `reserved_` owns every run descriptor along with its pages, so the chains hanging off the
    // lists need no walk here.
    for (const Reserved& r : reserved_)
    {
        releasePages(r.pages, r.bytes);
        delete r.run;
    }
}

size_t EventPool::blockBytes(int list)
{
    // List 1 holds blocks of kSmallPayload bytes, list 2 twice that, list 3 four times; payload
    // class c is therefore list 1 + c.
    return list == kEventList ? sizeof(KestruneEvent) : kSmallPayload << (list - 1);
}

// The smallest class whose blocks hold `bytes`, or -1 when even the largest is too small.
// kSmallPayload bytes give class 0, one byte more gives class 1.
int EventPool::classFor(size_t bytes)
{
    int c = 0;
    for (size_t room = kSmallPayload; room < bytes; room <<= 1)
        if (++c >= kPayloadClasses) return -1;
    return c;
}

void EventPool::LimitGrowth(size_t bytes)
{
    const size_t now = allocated_.load(std::memory_order_relaxed);
    // The allowance counts from what is allocated at this moment, and a sum that would wrap is
    // pinned to SIZE_MAX.
    growthLimit_.store(bytes > SIZE_MAX - now ? SIZE_MAX : now + bytes, std::memory_order_relaxed);
}

void EventPool::add(int list, int64_t count, bool resident)
{
    if (count <= 0) return;
    const size_t bytes = blockBytes(list);
    {
        // Whatever a host or a design sends, the store stays within its limit.
        const size_t limit = growthLimit_.load(std::memory_order_relaxed);
        const size_t now = allocated_.load(std::memory_order_relaxed);
        // Only whole blocks count: with 10000 bytes left and blocks of 4096, room is 2 and a
        // larger request is cut to 2.
        const size_t room = limit > now ? (limit - now) / bytes : 0;
        if (size_t(count) > room)
        {
            limitReached_.store(true, std::memory_order_relaxed);
            count = int64_t(room);
            if (count <= 0) return;
        }
    }
    List& l = lists_[list];
    if (!resident && size_t(count) * bytes >= kRunBytes)
    {
        // Many at once: pages that become resident only as their blocks are first used.
        const size_t runBytes = size_t(count) * bytes;
        ReservedPages pages(runBytes);
        if (auto* begin = static_cast<char*>(pages.get()))
        {
            auto* run = new (std::nothrow) Run{begin, begin + runBytes, nullptr};
            if (!run) return;
            try
            {
                // The run is recorded for the destructor before any list can see it, and `pages`
                // lets go only once `push_back` has succeeded, so a throw leaves nothing
                // half-owned.
                std::lock_guard<std::mutex> hold(ownedLock_);
                reserved_.push_back(Reserved{pages.get(), runBytes, run});
                pages.release();
            }
            catch (const std::bad_alloc&)
            {
                delete run;
                return;
            }
            allocated_.fetch_add(runBytes, std::memory_order_relaxed);
            // A failed exchange reloads `head`, hence the link is rewritten on each try. The
            // release order makes the run's fields visible to the acquiring exchange in
            // `takeFromRun`.
            Run* head = l.incomingRuns.load(std::memory_order_relaxed);
            do
                run->next = head;
            while (!l.incomingRuns.compare_exchange_weak(head, run, std::memory_order_release,
                                                         std::memory_order_relaxed));
            l.added.fetch_add(count, std::memory_order_relaxed);
            return;
        }
        // Without address space to reserve, blocks are made one by one.
    }
    FreeNode* first = nullptr;
    FreeNode* last = nullptr;
    int64_t made = 0;
    {
        std::lock_guard<std::mutex> hold(ownedLock_);
        // Grown by doubling: the store grows one block at a time while a design is built.
        if (owned_.capacity() < owned_.size() + size_t(count))
            owned_.reserve(std::max(owned_.size() + size_t(count), 2 * owned_.capacity()));
        for (; made < count; ++made)
        {
            void* block = ::operator new(bytes, std::nothrow);
            // Running out of memory keeps the blocks made so far; they are published and counted
            // by `made`, not by `count`.
            if (!block) break;
            // Resident means every page: the allocator wrote only the block's first bytes.
            ks::touchPages(block, bytes);
            owned_.push_back(block);
            // A free block stores its list link in its own first bytes. The chain grows at the
            // front, so `last` stays the first block made and is where the old stack gets
            // attached.
            auto* node = static_cast<FreeNode*>(block);
            node->next = first;
            first = node;
            if (!last) last = node;
        }
    }
    if (!first) return;
    allocated_.fetch_add(size_t(made) * bytes, std::memory_order_relaxed);
    FreeNode* head = l.incoming.load(std::memory_order_relaxed);
    do
        last->next = head;
    while (
        !l.incoming.compare_exchange_weak(head, first, std::memory_order_release, std::memory_order_relaxed));
    l.added.fetch_add(made, std::memory_order_relaxed);
}

// Leaves the class really served in `lastClass_`, which the caller must read before the next take.
// A miss in the wanted size is counted even if a larger block then serves, so `Refill` still
// enlarges the right list.
void* EventPool::takeClass(int c)
{
    // A larger block serves when none of the size is free (asked for by the first try only).
    const int last = std::min(c + kFallbackClasses, kPayloadClasses - 1);
    for (int k = c; k <= last; ++k)
    {
        if (void* block = take(1 + k, k == c))
        {
            lastClass_ = k;
            return block;
        }
    }
    return nullptr;
}

void* EventPool::takeFromRun(List& l, size_t bytes)
{
    // A run's length is an exact multiple of the block size, so `runNext` lands precisely on
    // `runEnd` when the run is used up.
    if (l.runNext == l.runEnd)
    {
        if (!l.runs) l.runs = l.incomingRuns.exchange(nullptr, std::memory_order_acquire);
        if (!l.runs) return nullptr;
        l.runNext = l.runs->begin;
        l.runEnd = l.runs->end;
        l.runs = l.runs->next;
    }
    void* block = l.runNext;
    l.runNext += bytes;
    return block;
}

// The private head, the current run and `lastClass_` change in several separate steps, so two
// threads must not take at once. Other threads may still `add`, since they touch only the incoming
// stacks.
void* EventPool::take(int list, bool countWanted)
{
    List& l = lists_[list];
    // Blocks used before (resident already) come first, then those never used.
    auto next = [&]() -> void*
    {
        // Detaching the whole chain at once, rather than popping shared nodes singly, avoids the
        // ABA problem.
        if (!l.head) l.head = l.incoming.exchange(nullptr, std::memory_order_acquire);
        if (!l.head) return takeFromRun(l, blockBytes(list));
        // A record is written whole: every line it spans; a data block from its start.
        return list == kEventList ? popHead<sizeof(KestruneEvent)>(l) : popHead<1>(l);
    };
    void* block = next();
    // Growing locks a mutex and allocates, which is why it is barred in real-time mode. `add` may
    // produce nothing at the growth limit, so the second try can fail too.
    if (!block && !IsRealTime())
    {
        // Still building: the store grows with what the design sends.
        add(list, 1);
        block = next();
    }
    if (!block)
    {
        if (countWanted) l.wanted.fetch_add(1, std::memory_order_relaxed);
        return nullptr;
    }
    countTaken(l);
    return block;
}

// Joins the two data pieces into one payload: 3 + 1 bytes fit in the record, 3 + 5 need a block.
// Returns null, with the loss counted in `dropped_`, when a record or block cannot be had.
KestruneEvent* EventPool::make(SampleTime time, int32_t type, int32_t parm1, int32_t parm2, int32_t parm3,
                               int32_t parm4, const void* data1, int32_t size1, const void* data2,
                               int32_t size2)
{
    size1 = data1 && size1 > 0 ? size1 : 0;
    size2 = data2 && size2 > 0 ? size2 : 0;
    // Summed in 64 bits because two int32 sizes can exceed the int32 range.
    const int64_t size = int64_t(size1) + size2;
    int payloadClass = -1;
    if (size > 4)
    {
        payloadClass = classFor(size_t(size));
        if (payloadClass < 0)
        {
            dropped_.fetch_add(1, std::memory_order_relaxed);
            return nullptr;
        }
    }
    if (type == UET_EVENT_MIDI && IsRealTime() &&
        freeBlocks(lists_[kEventList]) <=
            endingReserve_.load(std::memory_order_relaxed))
    {
        // The last records are kept for what ends something.
        const auto* bytes = static_cast<const uint8_t*>(data1);
        if (!(size2 == 0 && bytes && endsSomething(bytes, size1)))
        {
            // This path returns before `take`, so the miss must be counted here for `Refill` to
            // see it.
            lists_[kEventList].wanted.fetch_add(1, std::memory_order_relaxed);
            dropped_.fetch_add(1, std::memory_order_relaxed);
            return nullptr;
        }
    }
    void* slot = take(kEventList, true);
    void* payload = nullptr;
    if (slot && payloadClass >= 0)
    {
        payload = takeClass(payloadClass);
        // A fallback may have served a larger class than asked for; keeping the requested one
        // would return the block to the wrong list.
        payloadClass = lastClass_;
        if (!payload)
        {
            // Record and payload are had together or not at all, so the record goes back when its
            // payload fails.
            give(kEventList, slot);
            slot = nullptr;
        }
    }
    if (!slot)
    {
        dropped_.fetch_add(1, std::memory_order_relaxed);
        return nullptr;
    }
    auto* e = new (slot) KestruneEvent(time, type, parm1, parm2, parm3, parm4, payload);
    // Inline data is copied after construction and overwrites the `parm3` argument; bytes it
    // doesn't cover keep that argument's value.
    auto* bytes = static_cast<unsigned char*>(payload ? payload : static_cast<void*>(&e->parm3));
    if (size1) std::memcpy(bytes, data1, size_t(size1));
    if (size2) std::memcpy(bytes + size1, data2, size_t(size2));
    e->pool = this;
    e->payloadClass = int8_t(payloadClass);
    return e;
}

// A data block without an event. `dataClass` is set only on success and must be handed back to
// `giveData` with the block.
void* EventPool::takeData(size_t bytes, int8_t& dataClass)
{
    const int c = classFor(bytes);
    void* block = c >= 0 ? takeClass(c) : nullptr;
    if (!block)
    {
        dropped_.fetch_add(1, std::memory_order_relaxed);
        return nullptr;
    }
    dataClass = int8_t(lastClass_);
    return block;
}

void EventPool::giveData(void* block, int8_t dataClass)
{
    if (block) give(1 + dataClass, block);
}

size_t EventPool::Refill()
{
    size_t added = 0;
    for (int i = 0; i < kLists; ++i)
    {
        List& l = lists_[i];
        // Read and cleared in one step, so a miss counted meanwhile is kept for the next round.
        const int64_t wanted = l.wanted.exchange(0, std::memory_order_relaxed);
        const int64_t available = freeBlocks(l);
        // Room for the reserve, or for as many again as were ever in use at once, plus what was
        // asked for in vain; topped up once less than half of that is free.
        const int64_t spare = std::max(l.reserve, l.peak.load(std::memory_order_relaxed));
        if (wanted == 0 && available * 2 >= spare) continue;
        // What was asked for in vain counts up to as much again as the spare (256 at least): a
        // flood grows the store step by step, never by all it lost at once.
        constexpr int64_t kFewestAdded = 256;
        // With a reserve of 100, a peak of 300 and 120 free, 240 < 300 asks for 180 more. Had 1000
        // been wanted in vain, min(1000, 300) would raise that to 480.
        const int64_t count =
            std::max<int64_t>(spare - available, 0) + std::min(wanted, std::max(spare, kFewestAdded));
        add(i, count);
        added += size_t(count);
    }
    return added;
}

// Makes sure `count` events of this size can be taken, adding only the shortfall: 100 asked with
// 30 free adds 70. A size beyond the largest class reserves nothing, not even records.
void EventPool::Reserve(size_t bytes, int count)
{
    if (count <= 0) return;
    const int c = bytes > 4 ? classFor(bytes) : -1;
    if (bytes > 4 && c < 0) return;
    for (const int list : {kEventList, c < 0 ? kEventList : 1 + c})
    {
        const int64_t missing = count - freeBlocks(lists_[list]);
        if (missing > 0) add(list, missing);
        if (c < 0) break;
    }
}

void EventPool::NoteLoss(int32_t handle, int32_t type, int32_t pin, int64_t bytes)
{
    // Only the first caller gets past the claim, so `loss_` has one writer; the release store then
    // publishes the filled record.
    if (lossClaimed_.exchange(true, std::memory_order_relaxed)) return;
    loss_.handle = handle;
    loss_.type = type;
    loss_.pin = pin;
    loss_.bytes = bytes;
    lossReady_.store(true, std::memory_order_release);
}

bool EventPool::TakeLoss(Loss& loss)
{
    // The order of the tests matters: `lossReported_` is set only once a loss is ready, so an
    // early call doesn't use up the single report. The count is the total dropped by now, not at
    // the first loss.
    if (!lossReady_.load(std::memory_order_acquire) || lossReported_.exchange(true)) return false;
    loss = loss_;
    loss.count = dropped();
    return true;
}

KestruneEvent* newEvent(EventPool* pool, SampleTime time, int32_t type, int32_t parm1, int32_t parm2,
                        int32_t parm3, int32_t parm4, const void* data, int32_t size, const void* data2,
                        int32_t size2)
{
    if (pool) return pool->make(time, type, parm1, parm2, parm3, parm4, data, size, data2, size2);

    // Without a pool the same layout rule holds, but the block is allocated at its exact size.
    size = data && size > 0 ? size : 0;
    size2 = data2 && size2 > 0 ? size2 : 0;
    const size_t total = size_t(size) + size_t(size2);
    void* payload = nullptr;
    if (total > 4)
    {
        payload = std::malloc(total);
        if (!payload) return nullptr;
    }
    auto* e = new KestruneEvent(time, type, parm1, parm2, parm3, parm4, payload);
    auto* bytes = static_cast<unsigned char*>(payload ? payload : static_cast<void*>(&e->parm3));
    if (size) std::memcpy(bytes, data, size_t(size));
    if (size2) std::memcpy(bytes + size, data2, size_t(size2));
    return e;
}

// Only for events made without a pool: the payload came from malloc and the record from new.
// Inline data has no block, and freeing null does nothing.
void deleteHeapEvent(KestruneEvent* e)
{
    std::free(e->extraData);
    delete e;
}
} // namespace ks
