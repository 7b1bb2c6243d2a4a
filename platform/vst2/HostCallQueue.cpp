#include "platform/vst2/HostCallQueue.h"

#include "platform/sys/GuiContext.h"
#include "platform/sys/LibraryStatic.h"
#include "platform/vst2/AudioEffect.h"

#include <algorithm>
#include <atomic>
#include <chrono>

namespace ks
{
namespace
{
/// What the calling thread is to the plug-in, by the last of its calls that tells: a host that runs
/// everything on one thread (a test, a command-line renderer) makes it its GUI thread again when it
/// makes an instance or a call only a GUI thread makes.
enum class ThreadRole : uint8_t
{
    other,   ///< the plug-in's own threads, and host threads that made none of the calls below
    hostGui, ///< a host thread that made an instance or a call only a GUI thread makes
    audio,   ///< a thread that processes
};
thread_local ThreadRole threadRole = ThreadRole::other;
/// HoldBack scopes of the calling thread.
thread_local int heldBack = 0;
/// How many host calls the calling thread is in.
thread_local int hostCallDepth = 0;
/// Calls the calling thread queued inside its outermost host call so far.
thread_local int queuedInHostCall = 0;
/// The calling thread is sending: a host's call back into the plug-in meanwhile sends nothing more.
thread_local bool sendingHere = false;

int64_t nowMilliseconds()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

/// Calls a host makes only on its GUI thread.
bool madeOnGuiThread(int32_t opcode)
{
    switch (opcode)
    {
    case effOpen:
    case effClose:
    case effEditGetRect:
    case effEditOpen:
    case effEditClose:
    case effEditIdle:
    case effEditTop:
    case effEditSleep:
    case effIdle:
    case effEditKeyDown:
    case effEditKeyUp:
        return true;
    default:
        return false;
    }
}

/// The host's GUI thread has been in no call into `effect` for a while: it neither idles nor otherwise
/// calls that instance, and waits on none of its calls.
bool hostIsQuietWith(const AudioEffect& effect)
{
    const HostGuiCalls& calls = effect.hostGuiCalls();
    return calls.inProgress.load(std::memory_order_acquire) == 0 &&
           nowMilliseconds() - calls.last.load(std::memory_order_acquire) >=
               HostCallQueue::kQuietMilliseconds;
}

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

/// Marks the calling thread as sending for the object's lifetime.
class Sending
{
public:
    Sending() { sendingHere = true; }
    ~Sending() { sendingHere = false; }
    Sending(const Sending&) = delete;
    Sending& operator=(const Sending&) = delete;
};
} // namespace

HostCallQueue& HostCallQueue::instance()
{
    // Never destroyed, since a thread may still let go of the context while the library unloads; an
    // empty queue holds no memory (releaseWhenIdle).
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

HostCallQueue::HostCall::HostCall(AudioEffect& effect, int32_t opcode) : effect_(&effect)
{
    if (++hostCallDepth == 1) queuedInHostCall = 0;
    // Events come with the blocks, on the thread that processes them.
    if (opcode == effProcessEvents)
        threadRole = ThreadRole::audio;
    else if (madeOnGuiThread(opcode))
        threadRole = ThreadRole::hostGui;
    if (threadRole != ThreadRole::hostGui) return;
    onGuiThread_ = true;
    HostGuiCalls& calls = effect.hostGuiCalls();
    calls.inProgress.fetch_add(1, std::memory_order_acq_rel);
    calls.last.store(nowMilliseconds(), std::memory_order_release);
}

HostCallQueue::HostCall::~HostCall()
{
    const bool outermost = --hostCallDepth == 0;
    // A closed instance may be gone: nothing of it is read.
    if (!effect_) return;
    if (onGuiThread_)
    {
        HostGuiCalls& calls = effect_->hostGuiCalls();
        calls.last.store(nowMilliseconds(), std::memory_order_release);
        calls.inProgress.fetch_sub(1, std::memory_order_acq_rel);
    }
    if (!outermost || heldBack > 0 || threadRole == ThreadRole::audio) return;
    // Another thread of the host sends what its own call made (a resume's wish for MIDI, a chunk's
    // display update), so that it comes back within that call.
    if (threadRole != ThreadRole::hostGui && queuedInHostCall == 0) return;
    // Only what waits for the instance called: the host may hold that instance's lock, and another's
    // may be held by a thread that waits for this one's.
    try
    {
        instance().send(effect_, false, false);
    }
    catch (...)
    {
    }
}

bool HostCallQueue::inHostCall()
{
    return hostCallDepth > 0;
}

void HostCallQueue::processingThread()
{
    threadRole = ThreadRole::audio;
}

void HostCallQueue::guiThread()
{
    threadRole = ThreadRole::hostGui;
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
    if (hostCallDepth > 0) ++queuedInHostCall;
    std::lock_guard<std::mutex> lock(mutex_);
    calls_.push_back(Call{&effect, opcode, index, value, opt});
}

void HostCallQueue::forget(const AudioEffect& effect)
{
    std::lock_guard<std::mutex> lock(mutex_);
    std::erase_if(calls_, [&](const Call& call) { return call.effect == &effect; });
    releaseWhenIdle();
}

void HostCallQueue::releaseWhenIdle()
{
    // An idle queue holds no memory, so that the library leaves none behind when it unloads (the queue
    // is never destroyed). Assigning {} would keep the capacity.
    if (calls_.empty()) std::vector<Call>().swap(calls_);
    if (out_.empty()) std::vector<const AudioEffect*>().swap(out_);
    if (waiters_.empty()) std::vector<Waiter>().swap(waiters_);
}

size_t HostCallQueue::pending() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return calls_.size();
}

bool HostCallQueue::isOut(const AudioEffect* effect) const
{
    return std::find(out_.begin(), out_.end(), effect) != out_.end();
}

bool HostCallQueue::callOut(const AudioEffect& effect) const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return isOut(&effect);
}

bool HostCallQueue::whenNoCallOut(const AudioEffect& effect, std::function<void()> then)
{
    std::lock_guard<std::mutex> lock(mutex_);
    if (!isOut(&effect)) return false;
    waiters_.push_back(Waiter{&effect, std::move(then)});
    return true;
}

void HostCallQueue::flush()
{
    if (threadRole == ThreadRole::audio || heldBack > 0 || hostCallDepth > 0 || sendingHere ||
        GuiContext::isHeldByThisThread())
        return;
    send(nullptr, false, threadRole != ThreadRole::hostGui);
}

void HostCallQueue::sendClosing(const AudioEffect& effect)
{
    if (threadRole == ThreadRole::audio) return;
    send(&effect, true, false);
}

void HostCallQueue::send(const AudioEffect* only, bool closing, bool whileQuiet)
{
    if (sendingHere) return;
    const Sending sending;
    for (;;)
    {
        Call call;
        audioMasterCallback host = nullptr;
        AEffect* record = nullptr;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            // An instance's calls are taken first to last, so what one instance may not send now waits
            // whole.
            const auto next = std::find_if(calls_.begin(), calls_.end(),
                                           [&](const Call& c)
                                           {
                                               if (closing) return c.effect == only;
                                               return (!only || c.effect == only) && !isOut(c.effect) &&
                                                      (!whileQuiet || hostIsQuietWith(*c.effect));
                                           });
            if (next == calls_.end())
            {
                releaseWhenIdle();
                return;
            }
            call = *next;
            calls_.erase(next);
            // A forgotten host gets nothing; the instance lives while its calls wait (forget).
            host = call.effect->hostCallback();
            if (!host) continue;
            record = call.effect->getAeffect();
            out_.push_back(call.effect);
        }
        try
        {
            host(record, call.opcode, call.index, call.value, nullptr, call.opt);
        }
        catch (...)
        {
        }
        std::vector<Waiter> done;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            out_.erase(std::find(out_.begin(), out_.end(), call.effect));
            if (!isOut(call.effect))
            {
                for (auto it = waiters_.begin(); it != waiters_.end();)
                {
                    if (it->effect != call.effect)
                    {
                        ++it;
                        continue;
                    }
                    done.push_back(std::move(*it));
                    it = waiters_.erase(it);
                }
            }
        }
        // Such a waiter may free the instance: nothing of it is read after.
        for (Waiter& w : done)
        {
            try
            {
                w.then();
            }
            catch (...)
            {
            }
        }
    }
}
} // namespace ks
