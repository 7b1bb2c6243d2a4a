#include "platform/sys/HandHold.h"

#include "platform/sys/UserGesture.h"

#include <algorithm>

namespace ks
{
uint32_t ParameterHold::take()
{
    if (++taken_ == 0) ++taken_;
    state_.store(taken_, std::memory_order_release);
    return taken_;
}

HandHold::~HandHold()
{
    if (gesture_) gesture_->setOnEnd({});
}

void HandHold::follow(std::shared_ptr<UserGesture> gesture)
{
    if (gesture_) gesture_->setOnEnd({});
    end(0);
    gesture_ = std::move(gesture);
    if (gesture_)
        gesture_->setOnEnd(
            [this](uint64_t part)
            {
                rests_ += part == 0 ? 1 : 0;
                end(part);
            });
}

bool HandHold::handActs() const
{
    return gesture_ && gesture_->isCurrent();
}

bool HandHold::handIsOn() const
{
    return gesture_ && gesture_->isOpen();
}

HandHold::Frame* HandHold::frameOf(int32_t index)
{
    const auto at =
        std::find_if(frames_.begin(), frames_.end(), [&](const Frame& f) { return f.index == index; });
    return at == frames_.end() ? nullptr : &*at;
}

HandHold::Frame& HandHold::open(int32_t index, ParameterHold& hold)
{
    // The part of the gesture the hand acts in now: a run it did not go on with ends first, its frames
    // with it.
    const uint64_t part = gesture_ ? gesture_->part() : 0;
    if (Frame* frame = frameOf(index)) return *frame;
    // Held before the change that takes it is stamped: a write of the host's that gets past the hold is
    // older than every change the hand makes while holding.
    const uint32_t number = hold.take();
    frames_.push_back(Frame{index, &hold, number, part, false});
    return frames_.back();
}

void HandHold::begin(Frame& frame, float before)
{
    if (frame.begun) return;
    frame.begun = true;
    if (telling_.beginEdit) telling_.beginEdit(frame.index, before);
}

void HandHold::press(int32_t index, ParameterHold& hold, float value)
{
    if (!handActs()) return;
    begin(open(index, hold), value);
    hold.handHolds(value);
}

void HandHold::take(int32_t index, ParameterHold& hold)
{
    if (handActs()) open(index, hold);
}

void HandHold::moved(int32_t index, ParameterHold& hold, float before)
{
    if (handActs())
    {
        begin(open(index, hold), before);
        return;
    }
    // Not the hand's: the host hears the frame's end before the new value; the hand's next move opens
    // another frame.
    const auto at =
        std::find_if(frames_.begin(), frames_.end(), [&](const Frame& f) { return f.index == index; });
    if (at == frames_.end()) return;
    const Frame frame = *at;
    frames_.erase(at);
    close(frame);
}

void HandHold::end(uint64_t part)
{
    // What the gesture held outside its commits and runs was taken in the gesture itself (part 0).
    const uint64_t taken = part == UserGesture::kHeld ? 0 : part;
    std::vector<Frame> ended;
    std::erase_if(frames_,
                  [&](const Frame& f)
                  {
                      if (part != 0 && f.part != taken) return false;
                      ended.push_back(f);
                      return true;
                  });
    for (const Frame& f : ended)
        close(f);
}

void HandHold::close(const Frame& frame)
{
    // A frame the host never heard begin holds nothing beyond it.
    if (!frame.begun || !telling_.endEdit)
        frame.hold->letGo(frame.number);
    else
        telling_.endEdit(frame.index, *frame.hold, frame.number);
}
} // namespace ks
