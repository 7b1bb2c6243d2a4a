#include "platform/vst2/HostCallQueue.h"

#include "platform/sys/GuiContext.h"
#include "platform/sys/LibraryStatic.h"
#include "platform/vst2/AudioEffect.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <chrono>
#include <limits>
#include <utility>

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
/// The calling thread's outermost host call reads, and sent what waited before it read (sendBeforeReading).
thread_local bool sentBeforeReadingHere = false;
/// What the calling thread's next call to the host holds while it is out (Touching).
struct PendingTouch
{
    BeforeTouch* touch = nullptr;
    float before = 0;
    uint32_t frame = 0;
};
thread_local PendingTouch pendingTouch;
/// The touch whose begin edit the calling thread has out: it is inside that call.
thread_local const BeforeTouch* touchingHere = nullptr;
/// The hold the calling thread's next call to the host lets go as it goes out (Hearing).
struct PendingHearing
{
    ParameterHold* hold = nullptr;
    uint32_t number = 0;
    void letGo() const
    {
        if (hold) hold->letGo(number);
    }
};
thread_local PendingHearing pendingHearing;

constexpr uint64_t kTouchHeld = uint64_t(1) << 32;
constexpr int kTouchFrameShift = 33;

uint32_t touchFrameOf(uint64_t state)
{
    return uint32_t(state >> kTouchFrameShift);
}
/// What a time query asks for: where the transport is in beats and bars, at which tempo and metre.
constexpr intptr_t kTimeAsked = kVstPpqPosValid | kVstTempoValid | kVstBarsValid | kVstTimeSigValid;

/// A call that frames or carries a user's edit of a parameter (its index is the parameter's).
bool tellsAnEdit(int32_t opcode)
{
    return opcode == audioMasterAutomate || opcode == audioMasterBeginEdit || opcode == audioMasterEndEdit;
}

/// Asks the host the time on the calling thread, the answer unread: a host may take an edit only on a
/// thread that has.
void askTime(audioMasterCallback host, AEffect* record)
{
    host(record, audioMasterGetTime, 0, kTimeAsked, nullptr, 0.0f);
}

/// Just before the end edit of a user's gesture (its time asked): when the host wrote the parameter a
/// value other than the hand's while the hand held it, the hand's last value again, then the time again
/// for the end edit.
void tellHandsLast(audioMasterCallback host, AEffect* record, int32_t index, const ParameterHold& hold,
                   uint32_t number)
{
    float hand = 0;
    if (!hold.toTellAgain(number, hand)) return;
    host(record, audioMasterAutomate, index, 0, nullptr, hand);
    askTime(host, record);
}

/// One call to the host; a begin edit of a user's gesture holds what the host reads of its parameter
/// inside it while it is out.
intptr_t callHolding(audioMasterCallback host, AEffect* record, int32_t opcode, int32_t index, intptr_t value,
                     void* ptr, float opt, const PendingTouch& touch)
{
    if (!touch.touch) return host(record, opcode, index, value, ptr, opt);
    touch.touch->hold(touch.before, touch.frame);
    struct Release
    {
        const PendingTouch& touch;
        const BeforeTouch* outer = std::exchange(touchingHere, touch.touch);
        ~Release()
        {
            touchingHere = outer;
            touch.touch->release(touch.frame);
        }
    } release{touch};
    return host(record, opcode, index, value, ptr, opt);
}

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

float BeforeTouch::read(float current) const
{
    const uint64_t state = state_.load(std::memory_order_acquire);
    return heldHere(state) ? std::bit_cast<float>(uint32_t(state)) : current;
}

bool BeforeTouch::holdsHere() const
{
    return heldHere(state_.load(std::memory_order_acquire));
}

bool BeforeTouch::heldHere(uint64_t state) const
{
    // Inside the begin edit: the thread that sent it, or the host's GUI thread, which may answer it for the
    // plug-in's own threads. The host's other threads (its audio thread) read the parameter as it is.
    return (state & kTouchHeld) && (touchingHere == this || threadRole == ThreadRole::hostGui);
}

uint32_t BeforeTouch::frame() const
{
    return touchFrameOf(state_.load(std::memory_order_acquire));
}

void BeforeTouch::end()
{
    // The next frame's number, holding nothing: a begin edit of the frame ended holds nothing any more.
    uint64_t state = state_.load(std::memory_order_relaxed);
    while (!state_.compare_exchange_weak(state, uint64_t(touchFrameOf(state) + 1) << kTouchFrameShift,
                                         std::memory_order_acq_rel))
    {
    }
}

void BeforeTouch::hold(float before, uint32_t frame)
{
    const uint64_t held = uint64_t(frame) << kTouchFrameShift | kTouchHeld | std::bit_cast<uint32_t>(before);
    uint64_t state = state_.load(std::memory_order_relaxed);
    do
    {
        if (touchFrameOf(state) != frame) return;
    } while (!state_.compare_exchange_weak(state, held, std::memory_order_acq_rel));
}

void BeforeTouch::release(uint32_t frame)
{
    uint64_t state = state_.load(std::memory_order_relaxed);
    do
    {
        if (touchFrameOf(state) != frame || !(state & kTouchHeld)) return;
    } while (
        !state_.compare_exchange_weak(state, uint64_t(frame) << kTouchFrameShift, std::memory_order_acq_rel));
}

HostCallQueue::Touching::Touching(BeforeTouch& touch, float before)
{
    pendingTouch = PendingTouch{&touch, before, touch.frame()};
}

HostCallQueue::Touching::~Touching()
{
    pendingTouch = PendingTouch{};
}

HostCallQueue::Hearing::Hearing(ParameterHold& hold, uint32_t number)
{
    pendingHearing = PendingHearing{&hold, number};
}

HostCallQueue::Hearing::~Hearing()
{
    // No call took it (no host): nobody will hear the end, and nothing holds the parameter beyond it.
    std::exchange(pendingHearing, PendingHearing{}).letGo();
}

intptr_t HostCallQueue::callNow(const AudioEffect& effect, AEffect* record, int32_t opcode, int32_t index,
                                intptr_t value, void* ptr, float opt)
{
    const PendingTouch touch = std::exchange(pendingTouch, PendingTouch{});
    const PendingHearing hearing = std::exchange(pendingHearing, PendingHearing{});
    audioMasterCallback host = effect.hostCallback();
    // The audio thread asks nothing it need not: it takes no edit of the user's.
    if (host && tellsAnEdit(opcode) && threadRole != ThreadRole::audio)
    {
        askTime(host, record);
        // The host may have closed the instance meanwhile.
        host = effect.hostCallback();
    }
    if (host && hearing.hold) tellHandsLast(host, record, index, *hearing.hold, hearing.number);
    // The end goes out now: what the host writes from here on, inside the call or beside it, is its word.
    hearing.letGo();
    if (!host) return 0;
    return callHolding(host, record, opcode, index, value, ptr, opt, touch);
}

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

HostCallQueue::HostCall::HostCall(AudioEffect& effect, int32_t opcode)
    : effect_(&effect), hostWrites_(opcode == kSetParameter)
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
    // A write sends nothing: the plug-in's threads do not wait on it once it has returned.
    if (!hostWrites_) calls.last.store(nowMilliseconds(), std::memory_order_release);
}

HostCallQueue::HostCall::~HostCall()
{
    const bool outermost = --hostCallDepth == 0;
    // A closed instance may be gone: nothing of it is read.
    if (!effect_) return;
    if (onGuiThread_)
    {
        HostGuiCalls& calls = effect_->hostGuiCalls();
        if (!hostWrites_) calls.last.store(nowMilliseconds(), std::memory_order_release);
        calls.inProgress.fetch_sub(1, std::memory_order_acq_rel);
    }
    // Told inside the host's own write, the user's edits would be taken for its echo.
    if (!outermost || heldBack > 0 || threadRole == ThreadRole::audio || hostWrites_) return;
    // Another thread of the host sends what its own call made (a resume's wish for MIDI, a chunk's
    // display update), so that it comes back within that call.
    const bool readFirst = std::exchange(sentBeforeReadingHere, false); // after its answer, only what it made
    if ((threadRole != ThreadRole::hostGui || readFirst) && queuedInHostCall == 0) return;
    // Only what waits for the instance called: the host may hold that instance's lock, and another's
    // may be held by a thread that waits for this one's.
    try
    {
        instance().send(effect_, false, false, onGuiThread_);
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

bool HostCallQueue::readsState(int32_t opcode)
{
    switch (opcode)
    {
    case effGetProgram:
    case effGetProgramName:
    case effGetParamLabel:
    case effGetParamDisplay:
    case effGetChunk:
    case effGetProgramNameIndexed:
        return true;
    default:
        return false;
    }
}

void HostCallQueue::sendBeforeReading(AudioEffect& effect)
{
    if (threadRole != ThreadRole::hostGui || hostCallDepth != 1 || heldBack > 0) return;
    // The call is in progress meanwhile, so the plug-in's threads leave the instance to it; what the host's
    // answers made the plug-in queue waits for a later call, as what its threads queue while the call reads
    // does: nothing goes out after the answer is taken.
    sentBeforeReadingHere = true;
    try
    {
        instance().send(&effect, false, false, true);
    }
    catch (...)
    {
    }
    queuedInHostCall = 0;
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
    const PendingTouch touch = std::exchange(pendingTouch, PendingTouch{});
    const PendingHearing hearing = std::exchange(pendingHearing, PendingHearing{});
    std::lock_guard<std::mutex> lock(mutex_);
    if (!touch.touch && !hearing.hold && merge(effect, opcode, index, opt)) return;
    if (opcode == audioMasterBeginEdit && hostIsBehind(effect)) dropUnheardFrames(effect, index, false);
    calls_.push_back(Call{&effect, opcode, index, value, opt, made_++, touch.touch, touch.before, touch.frame,
                          hearing.hold, hearing.number});
}

bool HostCallQueue::merge(const AudioEffect& effect, int32_t opcode, int32_t index, float opt)
{
    if (opcode == audioMasterUpdateDisplay)
    {
        // The host reads the display again when it is sent, after this change too.
        return std::any_of(calls_.begin(), calls_.end(),
                           [&](const Call& c)
                           { return c.effect == &effect && c.opcode == audioMasterUpdateDisplay; });
    }
    if (opcode != audioMasterAutomate) return false;
    // Into the parameter's last call waiting, when that is an automate: it stays in the same frame.
    for (auto c = calls_.rbegin(); c != calls_.rend(); ++c)
    {
        if (c->effect != &effect || c->index != index || !tellsAnEdit(c->opcode)) continue;
        if (c->opcode != audioMasterAutomate) return false;
        c->opt = opt;
        return true;
    }
    return false;
}

bool HostCallQueue::hostIsBehind(const AudioEffect& effect)
{
    if (std::find(behind_.begin(), behind_.end(), &effect) != behind_.end()) return true;
    // A call of the instance out for a whole share: the host has not answered it yet.
    const int64_t now = nowMilliseconds();
    if (std::none_of(out_.begin(), out_.end(),
                     [&](const Out& o)
                     { return o.effect == &effect && now - o.since >= kShareMilliseconds; }))
        return false;
    fallsBehind(effect);
    return true;
}

void HostCallQueue::fallsBehind(const AudioEffect& effect)
{
    if (std::find(behind_.begin(), behind_.end(), &effect) == behind_.end()) behind_.push_back(&effect);
    // What piled up goes now, but each parameter's last frame: a host that falls behind while the hand rests
    // hears each knob's last touch and no more than it would have had the hand gone on.
    std::vector<int32_t> indices;
    for (const Call& c : calls_)
        if (c.effect == &effect && c.opcode == audioMasterBeginEdit &&
            std::find(indices.begin(), indices.end(), c.index) == indices.end())
            indices.push_back(c.index);
    for (const int32_t index : indices)
        dropUnheardFrames(effect, index, true);
}

void HostCallQueue::dropUnheardFrames(const AudioEffect& effect, int32_t index, bool keepLast)
{
    const auto ofParameter = [&](const Call& c)
    { return c.effect == &effect && c.index == index && tellsAnEdit(c.opcode); };
    // The parameter's frames that wait whole (an instance's calls go out in order: a begin edit waiting is
    // its frame's first call waiting), by their begin edits; each ended when its end edit waits too.
    std::vector<size_t> begins;
    size_t ends = 0;
    for (size_t i = 0; i < calls_.size(); ++i)
        if (ofParameter(calls_[i]) && calls_[i].opcode == audioMasterBeginEdit)
            begins.push_back(i);
        else if (ofParameter(calls_[i]) && calls_[i].opcode == audioMasterEndEdit && !begins.empty())
            ++ends;
    // Those that go: every one that has ended, but the last when it is kept.
    size_t going = std::min(begins.size() - (keepLast && !begins.empty() ? 1 : 0), ends);
    if (going == 0) return;
    const size_t from = begins.front(), to = going < begins.size() ? begins[going] : calls_.size();
    // They go whole, with the values that ended them; the parameter's last value among those, a frame's or
    // one of theirs, stays outside any frame in its place (in the parameter's automate waiting before them,
    // when there is one).
    size_t kept = to, before = from;
    for (size_t i = from; i < to; ++i)
        if (ofParameter(calls_[i]) && calls_[i].opcode == audioMasterAutomate) kept = i;
    for (size_t i = from; i-- > 0;)
        if (ofParameter(calls_[i]))
        {
            if (calls_[i].opcode == audioMasterAutomate) before = i;
            break;
        }
    if (kept != to && before != from)
    {
        calls_[before].opt = calls_[kept].opt;
        kept = to;
    }
    effect.countUntoldTouches(uint32_t(going));
    size_t at = from;
    for (size_t i = from; i < calls_.size(); ++i)
    {
        Call& c = calls_[i];
        if (i >= to || i == kept || !ofParameter(c))
        {
            if (at != i) calls_[at] = std::move(c);
            ++at;
        }
        // Never heard: the host's writes apply from now on.
        else if (c.opcode == audioMasterEndEdit && c.heard)
            c.heard->letGo(c.heldNumber);
    }
    calls_.resize(at);
}

void HostCallQueue::settleShare(const std::vector<const AudioEffect*>& served, uint64_t until, bool shareUsed)
{
    for (const AudioEffect* effect : served)
    {
        const bool left = std::any_of(calls_.begin(), calls_.end(),
                                      [&](const Call& c) { return c.effect == effect && c.made < until; });
        if (left && shareUsed)
            fallsBehind(*effect);
        else if (!left)
            std::erase(behind_, effect);
    }
}

void HostCallQueue::forget(const AudioEffect& effect)
{
    std::lock_guard<std::mutex> lock(mutex_);
    std::erase_if(calls_,
                  [&](const Call& call)
                  {
                      if (call.effect != &effect) return false;
                      // Never heard: the host that is done with the instance writes to it no more.
                      if (call.heard) call.heard->letGo(call.heldNumber);
                      return true;
                  });
    std::erase_if(guiSends_, [&](const GuiSend& s) { return s.effect == &effect; });
    std::erase(behind_, &effect);
    releaseWhenIdle();
}

void HostCallQueue::releaseWhenIdle()
{
    // An idle queue holds no memory, so that the library leaves none behind when it unloads (the queue
    // is never destroyed). Assigning {} would keep the capacity.
    if (calls_.empty()) std::vector<Call>().swap(calls_);
    if (out_.empty()) std::vector<Out>().swap(out_);
    if (behind_.empty()) std::vector<const AudioEffect*>().swap(behind_);
    if (waiters_.empty()) std::vector<Waiter>().swap(waiters_);
    if (guiSends_.empty()) std::vector<GuiSend>().swap(guiSends_);
}

size_t HostCallQueue::pending() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return calls_.size();
}

HostCallQueue::GuiSend* HostCallQueue::guiSendOf(const AudioEffect* effect)
{
    const auto at = std::find_if(guiSends_.begin(), guiSends_.end(),
                                 [&](const GuiSend& s) { return s.effect == effect; });
    return at == guiSends_.end() ? nullptr : &*at;
}

bool HostCallQueue::guiThreadSentLately(const AudioEffect* effect)
{
    const GuiSend* at = guiSendOf(effect);
    return at && (at->sending > 0 || nowMilliseconds() - at->ended < kQuietMilliseconds);
}

bool HostCallQueue::isOut(const AudioEffect* effect) const
{
    return std::any_of(out_.begin(), out_.end(), [&](const Out& o) { return o.effect == effect; });
}

void HostCallQueue::endOut(const AudioEffect* effect)
{
    out_.erase(std::find_if(out_.begin(), out_.end(), [&](const Out& o) { return o.effect == effect; }));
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

void HostCallQueue::send(const AudioEffect* only, bool closing, bool whileQuiet, bool inGuiCall)
{
    if (sendingHere) return;
    const Sending sending;
    // The host's GUI thread sending at the end of its call into `only` is in that call still: the plug-in's
    // own threads leave the instance to it, as they do while it is quiet.
    struct GuiCallSend
    {
        HostCallQueue& queue;
        const AudioEffect* effect;
        GuiCallSend(HostCallQueue& q, const AudioEffect* e) : queue(q), effect(e)
        {
            if (!effect) return;
            std::lock_guard<std::mutex> lock(queue.mutex_);
            GuiSend* at = queue.guiSendOf(effect);
            if (!at) at = &queue.guiSends_.emplace_back(GuiSend{effect});
            ++at->sending;
        }
        ~GuiCallSend()
        {
            if (!effect) return;
            std::lock_guard<std::mutex> lock(queue.mutex_);
            // Gone when the instance was forgotten meanwhile.
            if (GuiSend* at = queue.guiSendOf(effect))
            {
                --at->sending;
                at->ended = nowMilliseconds();
            }
        }
    } guiCallSend(*this, inGuiCall ? only : nullptr);
    // What waits now, and no more: what the tick adds while the host answers goes with a later call.
    // The close sends all its instance has (it queues no more).
    uint64_t until = std::numeric_limits<uint64_t>::max();
    if (!closing)
    {
        std::lock_guard<std::mutex> lock(mutex_);
        until = made_;
    }
    // A slow host hears a share at a time: the rest waits for the instance's next call.
    const auto shareEnds = std::chrono::steady_clock::now() + std::chrono::milliseconds(kShareMilliseconds);
    // The instance whose call this thread has asked the time for (out meanwhile), and that call's order.
    const AudioEffect* asking = nullptr;
    uint64_t askedFor = 0;
    // The instances whose calls this send took: whether their host keeps up is judged when it ends.
    std::vector<const AudioEffect*> served;
    for (;;)
    {
        Call call;
        audioMasterCallback host = nullptr;
        AEffect* record = nullptr;
        bool timeFirst = false;
        bool found = false;
        std::vector<Waiter> done;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            const AudioEffect* asked = std::exchange(asking, nullptr);
            if (asked) endOut(asked);
            // The call the time was asked for goes next, unless a close has sent it itself. Otherwise an
            // instance's calls are taken first to last, so what one instance may not send now waits whole.
            auto next =
                std::find_if(calls_.begin(), calls_.end(),
                             [&](const Call& c) { return asked && c.effect == asked && c.made == askedFor; });
            if (next == calls_.end())
                next = std::find_if(calls_.begin(), calls_.end(),
                                    [&](const Call& c)
                                    {
                                        if (closing) return c.effect == only;
                                        return c.made < until && (!only || c.effect == only) &&
                                               !isOut(c.effect) &&
                                               (!whileQuiet || (hostIsQuietWith(*c.effect) &&
                                                                !guiThreadSentLately(c.effect)));
                                    });
            found = next != calls_.end();
            if (found)
            {
                if (!closing && std::find(served.begin(), served.end(), next->effect) == served.end())
                    served.push_back(next->effect);
                // A forgotten host gets nothing; the instance lives while its calls wait (forget).
                host = next->effect->hostCallback();
                record = next->effect->getAeffect();
                // An edit's call asks the time first, its instance out meanwhile and the call left waiting:
                // it goes out next unless a close has sent it itself.
                timeFirst =
                    host && tellsAnEdit(next->opcode) && !(next->effect == asked && next->made == askedFor);
                if (timeFirst)
                {
                    asking = next->effect;
                    askedFor = next->made;
                    out_.push_back(Out{asking, nowMilliseconds()});
                }
                else
                {
                    call = *next;
                    calls_.erase(next);
                    if (host) out_.push_back(Out{call.effect, nowMilliseconds()});
                }
            }
            else
            {
                settleShare(served, until, false);
                releaseWhenIdle();
            }
            if (asked) takeWaiters(asked, done);
        }
        // Such a waiter may free the instance: nothing of it is read after.
        runWaiters(done);
        if (!found) return;
        if (!host)
        {
            if (call.heard) call.heard->letGo(call.heldNumber);
            continue;
        }
        if (!timeFirst && call.heard)
        {
            try
            {
                tellHandsLast(host, record, call.index, *call.heard, call.heldNumber);
            }
            catch (...)
            {
            }
            // The end goes out now: what the host writes from here on, inside the call or beside it, is its
            // word.
            call.heard->letGo(call.heldNumber);
        }
        try
        {
            if (timeFirst)
                askTime(host, record);
            else
                callHolding(host, record, call.opcode, call.index, call.value, nullptr, call.opt,
                            PendingTouch{call.touch, call.before, call.touchFrame});
        }
        catch (...)
        {
        }
        if (timeFirst) continue;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            endOut(call.effect);
            takeWaiters(call.effect, done);
        }
        runWaiters(done);
        if (!closing && std::chrono::steady_clock::now() >= shareEnds)
        {
            std::lock_guard<std::mutex> lock(mutex_);
            settleShare(served, until, true);
            return;
        }
    }
}

void HostCallQueue::takeWaiters(const AudioEffect* effect, std::vector<Waiter>& done)
{
    if (isOut(effect)) return;
    for (auto it = waiters_.begin(); it != waiters_.end();)
    {
        if (it->effect != effect)
        {
            ++it;
            continue;
        }
        done.push_back(std::move(*it));
        it = waiters_.erase(it);
    }
}

void HostCallQueue::runWaiters(std::vector<Waiter>& done)
{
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
    done.clear();
}
} // namespace ks
