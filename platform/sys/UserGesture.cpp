#include "platform/sys/UserGesture.h"

#include <algorithm>
#include <limits>

namespace ks
{
namespace
{
/// The calling thread's innermost scope.
thread_local const UserGesture::Acting* innermostGestureScope = nullptr;
/// The calling thread's innermost commit.
thread_local const UserGesture::Commit* innermostGestureCommit = nullptr;

bool notchOrKey(UserGesture::Act act)
{
    return act == UserGesture::Act::Notch || act == UserGesture::Act::Key;
}

/// A time long past, in the layer's clock (a rest after it is still long past).
constexpr int64_t kLongAgo = std::numeric_limits<int64_t>::min() / 4;
} // namespace

UserGesture::Acting::Acting(std::shared_ptr<UserGesture> gesture, Act act, Moment moment)
    : gesture_(std::move(gesture)), outer_(innermostGestureScope), act_(act), moment_(moment)
{
    innermostGestureScope = this;
    if (!gesture_) return;
    ++gesture_->scopes_;
    if (act != Act::Within)
    {
        begins_ = true;
        action_ = ++gesture_->actions_;
        gesture_->begin(*this);
    }
    else if (outer_ && outer_->gesture_ == gesture_)
    {
        act_ = outer_->act_;
        action_ = outer_->action_;
        moment_ = outer_->moment_;
    }
    else
        action_ = gesture_->actions_; // posted or repeated work: part of the latest action
}

UserGesture::Acting::~Acting()
{
    innermostGestureScope = outer_;
    if (!gesture_) return;
    --gesture_->scopes_;
    if (begins_) gesture_->endAction(*this);
    gesture_->endIfOver();
}

UserGesture::Commit::Commit() : gesture_(UserGesture::current()), outer_(innermostGestureCommit)
{
    innermostGestureCommit = this;
    if (gesture_) number_ = ++gesture_->parts_;
}

UserGesture::Commit::~Commit()
{
    innermostGestureCommit = outer_;
    if (!gesture_) return;
    // A value given whole is touched until the hand rests, as a run of keys is, whatever committed it: a key,
    // or the focus leaving (a press elsewhere, in another editor, the host's window, the close). A host in
    // Touch records no touch that ends within milliseconds of its begin.
    if (gesture_->scope())
        gesture_->commitRests(number_);
    else
        gesture_->end(number_);
}

const UserGesture::Acting* UserGesture::scope() const
{
    return innermostGestureScope && innermostGestureScope->gesture_.get() == this ? innermostGestureScope
                                                                                  : nullptr;
}

std::shared_ptr<UserGesture> UserGesture::current()
{
    return innermostGestureScope ? innermostGestureScope->gesture_ : nullptr;
}

bool UserGesture::isCurrent() const
{
    return scope() != nullptr;
}

void UserGesture::begin(const Acting& scope)
{
    // Keys follow the keyboard focus, the wheel the pointer: the pointer leaving ends a run of notches.
    if (scope.act_ == Act::Away)
        leave();
    else if (scope.act_ == Act::Left && run_ && !run_->byKeys)
        endRun();
    else if (notchOrKey(scope.act_) && run_ && run_->restedBefore(scope.moment_))
        endRun(); // the hand had rested before this, though the tick has not seen it yet
}

bool UserGesture::Run::timedByItself(Moment moment) const
{
    return moment.event != 0 && (!timed || int64_t(int32_t(moment.event - firstEvent)) >= lastEvent);
}

bool UserGesture::Run::restedBefore(Moment moment) const
{
    // A key held down keeps the hand on the run.
    if (key != 0) return false;
    if (!timedByItself(moment) || !timed) return moment.taken >= restsAt;
    // By the input's own time against the run's inputs that had theirs, and by when the editor took it in
    // against those that had none.
    const int64_t event = int64_t(int32_t(moment.event - firstEvent));
    return event - lastEvent >= kRestMilliseconds &&
           event + std::min(lag, moment.taken - event) >= lastTaken + kRestMilliseconds;
}

void UserGesture::endAction(const Acting& scope)
{
    // A notch or key that went on with no run (a key that moved the focus, a notch over nothing the run
    // keeps to) is the hand doing something else.
    if (notchOrKey(scope.act_) && run_ && run_->action != scope.action_) endRun();
}

void UserGesture::timeRun(Run& run, const Acting& scope)
{
    timeInput(run, scope.moment_);
    run.action = scope.action_;
    run.key = scope.act_ == Act::Key ? keyPressed_ : 0;
    run.byKeys = scope.act_ != Act::Notch;
}

void UserGesture::timeInput(Run& run, Moment moment)
{
    // The input's own times tell the rests; the least delay seen from them to the layer's clock turns
    // the last into a time of the layer's (never later than the back end's own: a run never ends early).
    // An input without a time of its own, or with one older than the run's latest, counts from when the
    // editor took it in.
    if (run.timedByItself(moment))
    {
        if (!run.timed)
        {
            run.timed = true;
            run.firstEvent = moment.event;
        }
        const int64_t event = int64_t(int32_t(moment.event - run.firstEvent));
        run.lag = std::min(run.lag, moment.taken - event);
        run.lastEvent = event;
    }
    else
        run.lastTaken = std::max(run.lastTaken, moment.taken);
    run.restsAt = std::max(run.timed ? run.lag + run.lastEvent : kLongAgo, run.lastTaken) + kRestMilliseconds;
}

void UserGesture::runOn(const void* target)
{
    const Acting* scope = innermostGestureScope;
    if (!scope || !scope->gesture_ || !notchOrKey(scope->act_) || !target) return;
    UserGesture& gesture = *scope->gesture_;
    if (gesture.held_ != 0) return;
    if (gesture.run_ && gesture.run_->target == target)
    {
        gesture.timeRun(*gesture.run_, *scope);
        return;
    }
    gesture.endRun();
    gesture.startRun(++gesture.parts_, target, *scope);
}

bool UserGesture::runsOn(const void* target)
{
    return target && runTarget() == target;
}

const void* UserGesture::runTarget()
{
    const Acting* scope = innermostGestureScope;
    if (!scope || !scope->gesture_ || !scope->gesture_->run_) return nullptr;
    return scope->gesture_->run_->target;
}

void UserGesture::commitRests(uint64_t number)
{
    if (run_ && run_->number != number) endRun();
    startRun(number, nullptr, *scope());
}

void UserGesture::startRun(uint64_t number, const void* target, const Acting& scope)
{
    Run run;
    run.number = number;
    run.target = target;
    run.lag = std::numeric_limits<int64_t>::max();
    run.lastTaken = kLongAgo;
    timeRun(run, scope);
    run_ = run;
}

uint64_t UserGesture::part()
{
    // A value committed is continued by nothing: the hand's next change (the press that committed it going
    // on to drag a control too) ends it.
    const Acting* acting = scope();
    if (run_ && (!acting || run_->action != acting->action_ || !run_->target)) endRun();
    for (const Commit* c = innermostGestureCommit; c; c = c->outer_)
        if (c->gesture_.get() == this) return c->number_;
    return run_ ? run_->number : 0;
}

void UserGesture::press(int button)
{
    if (button >= 0 && button < 32) held_ |= 1u << button;
    endRun();
}

void UserGesture::release(int button)
{
    if (button < 0 || button >= 32) return;
    held_ &= ~(1u << button);
    endIfOver();
}

void UserGesture::cutShort()
{
    held_ = 0;
    leave();
    // A value committed (by the close, say) rests on: the tick rests it, also after the close.
    end(run_ ? kHeld : 0);
}

void UserGesture::keyDown(unsigned key)
{
    keyPressed_ = key;
}

void UserGesture::keyUp(unsigned key, Moment moment)
{
    if (key == 0 || key == keyPressed_) keyPressed_ = 0;
    if (!run_ || run_->key == 0 || (key != 0 && run_->key != key)) return;
    // The run rests from the release on.
    run_->key = 0;
    timeInput(*run_, moment);
}

void UserGesture::away()
{
    leave();
    endIfOver();
}

void UserGesture::rest(int64_t now, const HeldKeys& keys)
{
    if (!run_) return;
    int64_t endsAt = run_->restsAt;
    if (run_->key != 0)
    {
        // A key the server holds down keeps the hand on the run. One it does not (its release went where
        // the editor cannot see, or it never had it down: a host that sends presses on) counts as let go
        // after its last press once no repeat of it came for longer than the server waits before it
        // repeats a key, and a margin.
        if (keys.down && keys.down(run_->key)) return;
        endsAt = std::max(endsAt, run_->restsAt - kRestMilliseconds + std::max(0, keys.repeatDelay) +
                                      kRepeatMarginMilliseconds);
    }
    if (now < endsAt) return;
    endRun();
    endIfOver();
}

void UserGesture::endRun()
{
    if (!run_) return;
    const uint64_t number = run_->number;
    run_.reset();
    end(number);
}

void UserGesture::leave()
{
    if (run_ && run_->target) endRun();
}

void UserGesture::endIfOver()
{
    if (!isOpen()) end();
}

void UserGesture::end(uint64_t part)
{
    // The follower may end the gesture's owner: a copy runs.
    if (const std::function<void(uint64_t)> onEnd = onEnd_) onEnd(part);
}
} // namespace ks
