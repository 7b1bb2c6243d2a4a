#include "platform/vst2/HostCallQueue.h"

#include "platform/sys/GuiContext.h"
#include "platform/sys/LibraryStatic.h"
#include "platform/vst2/AudioEffect.h"

#include <optional>
#include <thread>

namespace ks
{
namespace
{
/// HoldBack scopes of the calling thread.
thread_local int heldBack = 0;

void sendOnRelease()
{
    try
    {
        HostCallQueue::instance().flush();
    }
    catch (...)
    {
    }
}
} // namespace

HostCallQueue& HostCallQueue::instance()
{
    // Never destroyed, since a thread may still let go of the context while the library unloads; an
    // empty queue holds no memory (release).
    static NeverDestroyed<HostCallQueue> queue;
    return *queue;
}

HostCallQueue::HoldBack::HoldBack()
{
    ++heldBack;
}

HostCallQueue::HoldBack::~HoldBack()
{
    --heldBack;
}

bool HostCallQueue::onlyTells(int32_t opcode)
{
    switch (opcode)
    {
    case audioMasterAutomate:
    case audioMasterIdle:
    case audioMasterWantMidi:
    case audioMasterIOChanged:
    case audioMasterNeedIdle:
    case audioMasterSizeWindow:
    case audioMasterUpdateDisplay:
    case audioMasterBeginEdit:
    case audioMasterEndEdit:
        return true;
    default:
        return false;
    }
}

intptr_t HostCallQueue::answerOnGuiSide(AudioEffect& effect, int32_t opcode, int32_t index, intptr_t value,
                                        void*, float opt)
{
    if (onlyTells(opcode))
    {
        instance().push(effect, opcode, index, value, opt);
        return 0;
    }
    switch (opcode)
    {
    case audioMasterVersion:
        return effect.hostVersion();
    case audioMasterGetSampleRate:
        return intptr_t(effect.getSampleRate());
    case audioMasterGetBlockSize:
        return effect.getBlockSize();
    case audioMasterGetCurrentProcessLevel:
        // The GUI side is a user thread by definition.
        return kVstProcessLevelUser;
    default:
        // Not known without asking: no time info, no text, cannot tell.
        return 0;
    }
}

void HostCallQueue::push(AudioEffect& effect, int32_t opcode, int32_t index, intptr_t value, float opt)
{
    GuiContext::setReleaseHook(&sendOnRelease);
    std::lock_guard<std::mutex> lock(mutex_);
    calls_.push_back(Call{&effect, opcode, index, value, opt});
    // The thread that made the call sends it when it lets go of the context (another thread's tick
    // in between leaves it): a call made inside a host's call comes back within that call.
    if (!sending_ && claimedBy_ == std::thread::id()) claimedBy_ = std::this_thread::get_id();
}

void HostCallQueue::forget(const AudioEffect& effect)
{
    std::lock_guard<std::mutex> lock(mutex_);
    std::erase_if(calls_, [&](const Call& call) { return call.effect == &effect; });
    if (calls_.empty()) release();
}

void HostCallQueue::release()
{
    claimedBy_ = std::thread::id();
    // An empty queue holds no memory, so that the library leaves none behind when it unloads (the queue
    // is never destroyed). Assigning {} would keep the capacity.
    std::vector<Call>().swap(calls_);
}

size_t HostCallQueue::pending() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return calls_.size();
}

void HostCallQueue::flush()
{
    const std::thread::id me = std::this_thread::get_id();
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (heldBack > 0 || GuiContext::isHeldByThisThread())
        {
            // This thread sends nothing now: the next one to let go of the context sends its calls.
            if (claimedBy_ == me) claimedBy_ = std::thread::id();
            return;
        }
        if (sending_ || calls_.empty()) return;
        if (claimedBy_ != std::thread::id() && claimedBy_ != me) return;
        claimedBy_ = std::thread::id();
        sending_ = true;
    }
    sendAll();
}

void HostCallQueue::sendAll()
{
    for (;;)
    {
        audioMasterCallback host = nullptr;
        AEffect* record = nullptr;
        Call call;
        // The instance counts as in use by a handler of its editor while its call is out: a close
        // meanwhile keeps it (and the library) until the call has returned.
        std::optional<HandlerFrames::Frame> frame;
        {
            GuiContextLock gui;
            {
                std::lock_guard<std::mutex> lock(mutex_);
                if (calls_.empty())
                {
                    // Under the context, as every push: a call queued after this is sent by its own thread.
                    sending_ = false;
                    release();
                    return;
                }
                call = calls_.front();
                calls_.erase(calls_.begin());
            }
            host = call.effect->hostCallback();
            if (!host) continue;
            record = call.effect->getAeffect();
            frame.emplace(call.effect->hostCallFrames());
        }
        try
        {
            host(record, call.opcode, call.index, call.value, nullptr, call.opt);
        }
        catch (...)
        {
        }
        GuiContextLock gui;
        frame.reset();
    }
}
} // namespace ks
