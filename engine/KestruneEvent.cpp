#include "engine/KestruneEvent.h"

#include "engine/StateName.h"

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
    const int events = limits.events > 0 ? limits.events : 1;
    const int small = limits.smallPayloads > 0 ? limits.smallPayloads : 0;
    const int large = limits.largePayloads > 0 ? limits.largePayloads : 0;

    eventStore_ = static_cast<unsigned char*>(::operator new(sizeof(KestruneEvent) * size_t(events)));
    freeEvents_.reserve(size_t(events));
    for (int i = events - 1; i >= 0; --i)
        freeEvents_.push_back(
            reinterpret_cast<KestruneEvent*>(eventStore_ + sizeof(KestruneEvent) * size_t(i)));

    if (small) smallStore_ = static_cast<unsigned char*>(::operator new(kSmallPayload* size_t(small)));
    freeSmall_.reserve(size_t(small));
    for (int i = small - 1; i >= 0; --i)
        freeSmall_.push_back(smallStore_ + kSmallPayload * size_t(i));

    if (large) largeStore_ = static_cast<unsigned char*>(::operator new(kLargePayload* size_t(large)));
    freeLarge_.reserve(size_t(large));
    for (int i = large - 1; i >= 0; --i)
        freeLarge_.push_back(largeStore_ + kLargePayload * size_t(i));
}

EventPool::~EventPool()
{
    // Events still out belong to lists that outlive the pool only by mistake; the keep-alive in
    // EventProcessor prevents that.
    ::operator delete(eventStore_);
    ::operator delete(smallStore_);
    ::operator delete(largeStore_);
}

KestruneEvent* EventPool::make(SampleTime time, int32_t type, int32_t parm1, int32_t parm2, int32_t parm3,
                               int32_t parm4, const void* data, int32_t size)
{
    const bool needsPayload = data && size > 4;
    if (freeEvents_.empty() || (needsPayload && size_t(size) > kLargePayload))
    {
        ++dropped_;
        return nullptr;
    }
    void* payload = nullptr;
    uint8_t payloadClass = 0;
    if (needsPayload)
    {
        if (size_t(size) <= kSmallPayload && !freeSmall_.empty())
        {
            payload = freeSmall_.back();
            freeSmall_.pop_back();
            payloadClass = 1;
        }
        else if (!freeLarge_.empty())
        {
            payload = freeLarge_.back();
            freeLarge_.pop_back();
            payloadClass = 2;
        }
        else
        {
            ++dropped_;
            return nullptr;
        }
        std::memcpy(payload, data, size_t(size));
    }
    KestruneEvent* slot = freeEvents_.back();
    freeEvents_.pop_back();
    auto* e = new (slot) KestruneEvent(time, type, parm1, parm2, parm3, parm4, payload);
    if (data && size > 0 && size <= 4) std::memcpy(&e->parm3, data, size_t(size));
    e->pool = this;
    e->payloadClass = payloadClass;
    ++eventsInUse_;
    return e;
}

void EventPool::release(KestruneEvent* e)
{
    if (e->payloadClass == 1)
        freeSmall_.push_back(e->extraData);
    else if (e->payloadClass == 2)
        freeLarge_.push_back(e->extraData);
    e->~KestruneEvent();
    freeEvents_.push_back(e);
    --eventsInUse_;
}

KestruneEvent* newEvent(EventPool* pool, SampleTime time, int32_t type, int32_t parm1, int32_t parm2,
                        int32_t parm3, int32_t parm4, const void* data, int32_t size)
{
    if (pool) return pool->make(time, type, parm1, parm2, parm3, parm4, data, size);

    void* payload = nullptr;
    if (data && size > 4)
    {
        payload = std::malloc(size_t(size));
        std::memcpy(payload, data, size_t(size));
    }
    auto* e = new KestruneEvent(time, type, parm1, parm2, parm3, parm4, payload);
    if (data && size > 0 && size <= 4) std::memcpy(&e->parm3, data, size_t(size));
    return e;
}

void deleteEvent(KestruneEvent* e)
{
    if (!e) return;
    if (e->pool)
    {
        e->pool->release(e);
        return;
    }
    std::free(e->extraData);
    delete e;
}
} // namespace ks
