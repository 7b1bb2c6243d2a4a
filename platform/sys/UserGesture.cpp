#include "platform/sys/UserGesture.h"

namespace ks
{
namespace
{
/// The calling thread's innermost scope.
thread_local const UserGesture::Acting* innermostGestureScope = nullptr;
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

void UserGesture::end()
{
    // The follower may end the gesture's owner: a copy runs.
    if (const std::function<void()> onEnd = onEnd_) onEnd();
}
} // namespace ks
