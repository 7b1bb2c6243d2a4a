// Execution order: every module gets a sort order that places it after the modules feeding it
// (higher orders run first). Orders grow from the sinks upwards; a feedback loop is refused.

#include "engine/KsException.h"
#include "engine/ug_base.h"
#include "engine/ug_container.h"

#include <algorithm>

namespace
{
// Both marks are negative, so `sortOrder >= 0` is the test for a module that has its place.
constexpr int32_t kUnsorted = -1;
constexpr int32_t kVisiting = -2;
constexpr int32_t kEarlyBonus = 200;
} // namespace

// Walks downstream from this module, each time to the first unsorted destination found, and
// returns the module where no output leads to an unsorted one. The modules left behind are marked
// as being visited, so a loop ends the walk instead of keeping it going; the marks are taken back
// before returning.
ug_base* ug_base::FindUnsortedSink()
{
    std::vector<ug_base*> marked;
    ug_base* m = this;
    for (;;)
    {
        ug_base* next = nullptr;
        for (auto it = m->plugs.rbegin(); it != m->plugs.rend() && !next; ++it)
        {
            if ((*it)->direction != DR_OUT)
                continue;
            for (connector* c : (*it)->connectors)
            {
                if (c->to->owner->sortOrder == kUnsorted)
                {
                    next = c->to->owner;
                    break;
                }
            }
        }
        if (!next)
            break;
        m->sortOrder = kVisiting;
        marked.push_back(m);
        m = next;
    }
    for (ug_base* u : marked)
        u->sortOrder = kUnsorted;
    return m;
}

// One more than the highest order among the destinations, or 0 without any: destinations at 4 and
// 8 give 9. A module being visited answers -2, which cannot raise the maximum, so a loop ends the
// recursion. The caller must set the modules in `visited` back to unsorted.
int32_t ug_base::ComputeDownstreamDepth(std::vector<ug_base*>& visited)
{
    if (sortOrder != kUnsorted)
        return sortOrder;
    sortOrder = kVisiting;
    visited.push_back(this);
    int32_t deepest = -1;
    for (auto it = plugs.rbegin(); it != plugs.rend(); ++it)
    {
        if ((*it)->direction != DR_OUT)
            continue;
        for (connector* c : (*it)->connectors)
            deepest = std::max(deepest, c->to->owner->ComputeDownstreamDepth(visited));
    }
    return deepest + 1;
}

// Checks the module just placed against what feeds it: a source that already has a lower order
// would run after it, which means feedback. Unsorted sources are marked and queued; the mark keeps
// a source with several connections from being queued twice.
void ug_base::CheckFeedback(std::deque<ug_base*>& queue)
{
    int32_t lowest = INT32_MAX;
    ug_base* culprit = nullptr;
    for (auto it = plugs.rbegin(); it != plugs.rend(); ++it)
    {
        if ((*it)->direction != DR_IN)
            continue;
        for (connector* c : (*it)->connectors)
        {
            ug_base* source = c->from->owner;
            if (source == this)
                throw KsException(KsException::kFeedback, this, this);
            if (source->sortOrder == kUnsorted)
            {
                source->sortOrder = kVisiting;
                queue.push_back(source);
            }
            else if (source->sortOrder != kVisiting && source->sortOrder < lowest)
            {
                lowest = source->sortOrder;
                culprit = source;
            }
        }
    }
    if (culprit && lowest < sortOrder)
        throw KsException(KsException::kFeedback, this, culprit);
}

// Places the module above its highest destination, or returns its negative order unchanged while
// some destination has no place yet.
int32_t ug_base::AssignSortOrder(std::deque<ug_base*>& queue)
{
    if (sortOrder >= 0)
        return sortOrder;

    int32_t highestDestination = -1;
    int32_t lowestSource = 99999;
    ug_base* culprit = nullptr;
    bool selfLoop = false;
    std::vector<ug_base*> sources;
    for (auto it = plugs.rbegin(); it != plugs.rend(); ++it)
    {
        UPlug* p = *it;
        for (connector* c : p->connectors)
        {
            if (p->direction == DR_OUT)
            {
                ug_base* dest = c->to->owner;
                if (dest == this)
                {
                    selfLoop = true;
                    continue;
                }
                if (dest->sortOrder < 0)
                    return sortOrder; // not all destinations placed yet: reached again later
                highestDestination = std::max(highestDestination, dest->sortOrder);
            }
            else
            {
                ug_base* source = c->from->owner;
                if (source == this)
                {
                    selfLoop = true;
                    continue;
                }
                if (source->sortOrder == kUnsorted)
                    sources.push_back(source);
                else if (source->sortOrder >= 0)
                {
                    lowestSource = std::min(lowestSource, source->sortOrder);
                    culprit = source;
                }
            }
        }
    }

    // Queued only after the whole scan: the early return above must not leave sources marked
    // without being in the queue.
    for (ug_base* s : sources)
    {
        if (s->sortOrder == kUnsorted)
        {
            s->sortOrder = kVisiting;
            queue.push_back(s);
        }
    }
    // Destinations at 0 and 8 give 12, or 212 with UGF_SORT_EARLY.
    sortOrder = highestDestination + ((flags & UGF_SORT_EARLY) ? 4 + kEarlyBonus : 4);
    if (selfLoop)
        throw KsException(KsException::kFeedback, this, this);
    // Two modules feeding each other end here: the first was placed at 1, the second gets 1 + 4 =
    // 5, and its source at 1 is lower than that.
    if (lowestSource < sortOrder)
        throw KsException(KsException::kFeedback, this, culprit);
    return sortOrder;
}

// Depth first through the voices; the modules inside a container are listed before the container
// itself.
void ug_container::CollectModules(std::vector<ug_base*>& out)
{
    for (Voice* v : voices)
    {
        for (ug_base* m : v->modules)
        {
            if (auto* c = dynamic_cast<ug_container*>(m))
                c->CollectModules(out);
            out.push_back(m);
        }
    }
}

// Each pass places one sink, then works back through its sources in queue order. A module that has
// an order keeps it, so `front` only moves forward.
void ug_container::SortModules()
{
    std::vector<ug_base*> all;
    CollectModules(all);

    size_t front = 0;
    std::vector<ug_base*> visited;
    std::deque<ug_base*> queue;
    for (;;)
    {
        while (front < all.size() && all[front]->sortOrder >= 0)
            ++front;
        if (front == all.size())
            return;

        ug_base* sink = all[front]->FindUnsortedSink();

        visited.clear();
        const int32_t depth = sink->ComputeDownstreamDepth(visited);
        for (ug_base* m : visited)
            m->sortOrder = kUnsorted;
        sink->sortOrder = (sink->flags & UGF_SORT_EARLY) ? depth + kEarlyBonus : depth;

        queue.clear();
        sink->CheckFeedback(queue);
        while (!queue.empty())
        {
            ug_base* m = queue.front();
            queue.pop_front();
            // Still waiting for a destination: without the mark, the module can be queued again
            // when that destination is placed, or be found by a later pass.
            if (m->AssignSortOrder(queue) == kVisiting)
                m->sortOrder = kUnsorted;
        }
    }
}
