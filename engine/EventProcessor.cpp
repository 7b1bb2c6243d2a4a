#include "engine/EventProcessor.h"

#include "engine/KsAudioMaster.h"

EventProcessor::EventProcessor() = default;

EventProcessor::~EventProcessor()
{
    while (KestruneEvent* e = eventsHead_)
    {
        UnlinkEvent(e);
        ks::deleteEvent(e);
    }
}

void EventProcessor::SetMaster(KsAudioMaster* m)
{
    master = m;
    if (m && m != this)
        pool_ = m->EventPoolRef();
}

KestruneEvent* EventProcessor::MakeEvent(ks::SampleTime time, int32_t type, int32_t parm1, int32_t parm2,
                                         int32_t parm3, int32_t parm4, const void* data, int32_t size,
                                         const void* data2, int32_t size2)
{
    ks::EventPool* pool = pool_.get();
    if (!pool && master)
        pool = master->EventPoolRef().get();
    KestruneEvent* e = ks::newEvent(pool, time, type, parm1, parm2, parm3, parm4, data, size, data2, size2);
    if (!e && pool)
        pool->NoteLoss(handle, type, parm1, int64_t(data ? size : 0) + (data2 ? size2 : 0));
    return e;
}

void EventProcessor::Resume()
{
    if (takenOut)
    {
        takenOut = false;
        if (master)
            master->EnsureInRunList(this);
    }
}

void EventProcessor::UnlinkEvent(KestruneEvent* e)
{
    if (e->prev)
        e->prev->next = e->next;
    else
        eventsHead_ = e->next;
    if (e->next)
        e->next->prev = e->prev;
    else
        eventsTail_ = e->prev;
    e->prev = e->next = nullptr;
}

namespace
{
// Links `e` right after `after` (at the head when `after` is null).
void linkAfter(KestruneEvent*& head, KestruneEvent*& tail, KestruneEvent* after, KestruneEvent* e)
{
    e->prev = after;
    e->next = after ? after->next : head;
    if (e->next)
        e->next->prev = e;
    else
        tail = e;
    if (after)
        after->next = e;
    else
        head = e;
}
} // namespace

void EventProcessor::AddEvent(KestruneEvent* e, bool wake)
{
    if (!e)
        return;

    // Nearly every event lands at the tail: search from there.
    uint64_t steps = 0;
    KestruneEvent* at = eventsTail_;
    while (at && at->timeStamp > e->timeStamp)
    {
        at = at->prev;
        ++steps;
    }

    if (!ks::isValueEvent(e->eventType))
    {
        linkAfter(eventsHead_, eventsTail_, at, e);
    }
    else
    {
        // Value events of one time stamp stay in ascending pin order, one per pin.
        KestruneEvent* pos = at;
        while (pos)
        {
            if (pos->timeStamp < e->timeStamp)
                break;
            if (ks::isValueEvent(pos->eventType) && pos->parm1 <= e->parm1)
                break;
            pos = pos->prev;
            ++steps;
        }
        linkAfter(eventsHead_, eventsTail_, pos, e);
        if (pos && pos->timeStamp == e->timeStamp && ks::isValueEvent(pos->eventType) && pos->parm1 == e->parm1)
        {
            UnlinkEvent(pos);
            ks::deleteEvent(pos);
        }
    }

    if (master) master->CountEventSteps(steps);
    if (wake && takenOut && (flags & UGF_SUSPENDED) == 0)
        Resume();
}

bool EventProcessor::RunDelayed(ks::SampleTime time, ug_func function)
{
    KestruneEvent* e = MakeEvent(time, ks::kEventDelayedCall);
    if (!e) return false;
    e->function = function;
    AddEvent(e, true);
    return true;
}

void EventProcessor::DropDuplicates(int32_t key, bool byPin)
{
    const ks::SampleTime limit = master ? master->SubBlockStart() : 0;
    uint64_t steps = 0;
    KestruneEvent* e = eventsTail_;
    while (e && e->timeStamp > limit)
    {
        e = e->prev;
        ++steps;
    }

    bool kept = false;
    while (e)
    {
        ++steps;
        KestruneEvent* prev = e->prev;
        const bool match = byPin ? (ks::isValueEvent(e->eventType) && e->parm1 == key) : e->eventType == key;
        if (match)
        {
            if (kept)
            {
                UnlinkEvent(e);
                ks::deleteEvent(e);
            }
            kept = true;
        }
        e = prev;
    }
    if (master) master->CountEventSteps(steps);
}

void EventProcessor::DropDuplicatePinEvents(int32_t pin)
{
    DropDuplicates(pin, true);
}

void EventProcessor::DropDuplicateEventsOfType(int32_t type)
{
    DropDuplicates(type, false);
}

void EventProcessor::RedateEventsBefore(ks::SampleTime time)
{
    uint64_t steps = 0;
    for (KestruneEvent* e = eventsHead_; e && e->timeStamp < time; e = e->next, ++steps)
        e->timeStamp = time;
    if (master) master->CountEventSteps(steps);
}

int EventProcessor::GetBlockPosition() const
{
    return master ? int(sampleClock - master->SubBlockStart()) : int(sampleClock);
}

int EventProcessor::EventCount() const
{
    int n = 0;
    for (KestruneEvent* e = eventsHead_; e; e = e->next)
        ++n;
    return n;
}
