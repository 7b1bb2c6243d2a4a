#include "platform/sys/UserGesture.h"

namespace ks
{
namespace
{
/// The calling thread's innermost scope.
thread_local const UserGesture::Acting* innermostGestureScope = nullptr;
/// The calling thread's innermost commit.
thread_local const UserGesture::Commit* innermostGestureCommit = nullptr;
} // namespace

UserGesture::Acting::Acting(std::shared_ptr<UserGesture> gesture)
    : gesture_(std::move(gesture)), outer_(innermostGestureScope)
{
    innermostGestureScope = this;
    if (gesture_) ++gesture_->scopes_;
}

UserGesture::Acting::~Acting()
{
    innermostGestureScope = outer_;
    if (!gesture_) return;
    --gesture_->scopes_;
    gesture_->endIfOver();
}

UserGesture::Commit::Commit() : gesture_(UserGesture::current()), outer_(innermostGestureCommit)
{
    innermostGestureCommit = this;
    if (gesture_) number_ = ++gesture_->commits_;
}

UserGesture::Commit::~Commit()
{
    innermostGestureCommit = outer_;
    if (gesture_) gesture_->end(number_);
}

uint64_t UserGesture::commit() const
{
    for (const Commit* c = innermostGestureCommit; c; c = c->outer_)
        if (c->gesture_.get() == this) return c->number_;
    return 0;
}

std::shared_ptr<UserGesture> UserGesture::current()
{
    return innermostGestureScope ? innermostGestureScope->gesture_ : nullptr;
}

bool UserGesture::isCurrent() const
{
    return innermostGestureScope && innermostGestureScope->gesture_.get() == this;
}

void UserGesture::press(int button)
{
    if (button >= 0 && button < 32) held_ |= 1u << button;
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
    end();
}

void UserGesture::endIfOver()
{
    if (!isOpen()) end();
}

void UserGesture::end(uint64_t commit)
{
    // The follower may end the gesture's owner: a copy runs.
    if (const std::function<void(uint64_t)> onEnd = onEnd_) onEnd(commit);
}
} // namespace ks
