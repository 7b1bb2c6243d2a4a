/*
 * Keeps pending events in a doubly linked list ordered by time stamp, with a second list running
 * through the last event of each time stamp. Searches hop along that second list, so a crowd of
 * events at one time costs a single step. LinkAfter and UnlinkEvent change both lists together,
 * and inserting and dropping duplicates go through them, while RedateEarlierEvents mends the time
 * list itself. Steps walked are reported to the master.
 */
#include "engine/EventProcessor.h"

#include "engine/KsAudioMaster.h"

EventProcessor::EventProcessor() = default;

EventProcessor::~EventProcessor()
{
    // UnlinkEvent moves eventsHead_ on, which ends the loop. The body runs before members are
    // destroyed, so pool_ is still held while the events are deleted.
    while (KestruneEvent* e = eventsHead_)
    {
        UnlinkEvent(e);
        ks::deleteEvent(e);
    }
}

void EventProcessor::SetMaster(KsAudioMaster* m)
{
    master = m;
    // Clearing the master keeps the pool already held. A processor that is its own master takes no
    // reference here; MakeEvent asks the master for the pool instead.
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
    // A loss is noted only where there is a pool, with the bytes of those data blocks that were
    // really given.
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

// Puts `to` in the place of `from` in the time list. `from` must be the last event of its time
// stamp, and both must share that stamp.
void EventProcessor::PassLastOfTime(KestruneEvent* from, KestruneEvent* to)
{
    to->earlierTime = from->earlierTime;
    to->laterTime = from->laterTime;
    if (to->earlierTime)
        to->earlierTime->laterTime = to;
    else
        firstTime_ = to;
    if (to->laterTime) to->laterTime->earlierTime = to;
    to->lastOfTime = true;
    from->lastOfTime = false;
    from->earlierTime = from->laterTime = nullptr;
}

void EventProcessor::UnlinkEvent(KestruneEvent* e)
{
    if (e->lastOfTime)
    {
        // The time list is mended first, while e->prev still tells whether the time stamp has
        // another event. With events at 10, 10 and 20, removing the second 10 makes the first one
        // the end of its stamp.
        if (e->prev && e->prev->timeStamp == e->timeStamp)
        {
            PassLastOfTime(e, e->prev);
        }
        else
        {
            UnlinkOnlyOfTime(e);
        }
    }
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

// Links e behind `after`, or at the head when that is null. The caller must pick a place that
// keeps time stamps ascending; nothing is sorted here.
void EventProcessor::LinkAfter(KestruneEvent* after, KestruneEvent* e)
{
    e->prev = after;
    e->next = after ? after->next : eventsHead_;
    if (e->next)
        e->next->prev = e;
    else
        eventsTail_ = e;
    if (after)
        after->next = e;
    else
        eventsHead_ = e;

    if (e->next && e->next->timeStamp == e->timeStamp) return; // inside its time stamp
    // `after` ended this time stamp until now, so e takes over that role.
    if (after && after->timeStamp == e->timeStamp)
    {
        PassLastOfTime(after, e);
        return;
    }
    // A new time stamp; the event before it (if any) ends the time stamp before.
    e->earlierTime = after;
    // With stamps 10 and 30 in the list, a new 20 goes between them in the time list as well.
    e->laterTime = after ? after->laterTime : firstTime_;
    if (e->laterTime) e->laterTime->earlierTime = e;
    if (after)
        after->laterTime = e;
    else
        firstTime_ = e;
    e->lastOfTime = true;
}

// Returns the last event not later than `time`, or null when there is none, and adds the hops made
// to `steps`. For stamps 10, 20, 30, 40, 50 and time 25, early moves to 20, late moves to 40, then
// 30 is seen to be too late and the event at 20 is returned after three steps. Because early stays
// at or before `time` and late after it, neither hop can meet a null link.
KestruneEvent* EventProcessor::LastAtOrBefore(ks::SampleTime time, uint64_t& steps) const
{
    // Nearly every event lands at the tail.
    KestruneEvent* late = eventsTail_;
    if (!late || late->timeStamp <= time) return late;
    KestruneEvent* early = firstTime_;
    if (early->timeStamp > time) return nullptr;
    // early is at or before `time`, late after it: they close in from both ends.
    for (;;)
    {
        KestruneEvent* later = early->laterTime;
        ++steps;
        if (later->timeStamp > time) return early;
        early = later;
        late = late->earlierTime;
        ++steps;
        if (late->timeStamp <= time) return late;
    }
}

void EventProcessor::InsertEvent(KestruneEvent* e)
{
    uint64_t steps = 0;
    KestruneEvent* at = LastAtOrBefore(e->timeStamp, steps);

    if (!ks::isValueEvent(e->eventType))
    {
        // Other events go behind everything of their time stamp, so they keep their order of
        // arrival.
        LinkAfter(at, e);
    }
    else
    {
        // Value events of one time stamp stay in ascending pin order, one per pin.
        KestruneEvent* pos = at;
        // Walks back over non-value events and higher pins. If a time stamp holds pins 0 and 3 and
        // then a non-value event, pin 2 lands between 0 and 3.
        while (pos)
        {
            if (pos->timeStamp < e->timeStamp)
                break;
            if (ks::isValueEvent(pos->eventType) && pos->parm1 <= e->parm1)
                break;
            pos = pos->prev;
            ++steps;
        }
        LinkAfter(pos, e);
        // The newer value replaces the older one for the same pin and time.
        if (pos && pos->timeStamp == e->timeStamp && ks::isValueEvent(pos->eventType) && pos->parm1 == e->parm1)
        {
            UnlinkEvent(pos);
            ks::deleteEvent(pos);
        }
    }

    if (master) master->CountEventSteps(steps);
}

bool EventProcessor::RunDelayed(ks::SampleTime time, ug_func function)
{
    KestruneEvent* e = MakeEvent(time, ks::kEventDelayedCall);
    if (!e) return false;
    // Set before the event is handed to AddEvent, which takes it from here.
    e->function = function;
    AddEvent(e, true);
    return true;
}

// Walks back from the start of the sub-block, so the first match met is the latest and is the one
// kept. With the start at 64 and matches at 10, 40, 64 and 80, those at 10 and 40 go; 80 lies
// ahead and is not looked at.
void EventProcessor::DropDuplicates(int32_t key, bool byPin)
{
    const ks::SampleTime limit = master ? master->SubBlockStart() : 0;
    uint64_t steps = 0;
    KestruneEvent* e = LastAtOrBefore(limit, steps);

    bool kept = false;
    while (e)
    {
        ++steps;
        // Read now, as e may be deleted below.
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

// Moves events dated before `time` up to it. Their order in the main list stays, since they
// already precede the rest; only the time list is rebuilt. Stamps 5, 5, 8, 20 with time 10 become
// 10, 10, 10, 20, and the third event ends stamp 10.
void EventProcessor::RedateEarlierEvents(ks::SampleTime time)
{
    uint64_t steps = 0;
    KestruneEvent* last = nullptr;
    for (KestruneEvent* e = eventsHead_; e && e->timeStamp < time; e = e->next, ++steps)
    {
        if (e->lastOfTime)
        {
            // The earliest time stamp goes: its events join `time`.
            firstTime_ = e->laterTime;
            if (firstTime_) firstTime_->earlierTime = nullptr;
            e->earlierTime = e->laterTime = nullptr;
            e->lastOfTime = false;
        }
        e->timeStamp = time;
        last = e;
    }
    if (last && !(last->next && last->next->timeStamp == time))
    {
        // No event was at `time` already: the last one moved ends it.
        last->lastOfTime = true;
        last->laterTime = firstTime_;
        if (firstTime_) firstTime_->earlierTime = last;
        firstTime_ = last;
    }
    if (master) master->CountEventSteps(steps);
}

int EventProcessor::GetBlockPosition() const
{
    // A clock of 1000 in a sub-block that starts at 960 gives 40; without a master the clock
    // itself is returned.
    return master ? int(sampleClock - master->SubBlockStart()) : int(sampleClock);
}

int EventProcessor::EventCount() const
{
    int n = 0;
    for (KestruneEvent* e = eventsHead_; e; e = e->next)
        ++n;
    return n;
}
