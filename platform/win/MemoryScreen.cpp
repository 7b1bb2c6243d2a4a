/*
 * Simulates a screen in memory, so windows can be driven by scripted mouse, key and clock input
 * instead of a real display. Surfaces register themselves in one back-to-front list, which decides
 * where pointer events land and, when no window has focus, where keys go. Input methods turn a
 * call into events, deliver them to the chosen window, then pump messages so the effects have run
 * before they return. Time stands still except in Advance, and dialogs are driven by steps queued
 * beforehand with WhenModal.
 */
#include "platform/win/MemoryScreen.h"

#include "platform/win/WindowInternal.h"

#include <algorithm>
#include <limits>
#include <map>
#include <thread>

namespace ks::win
{
// Holds raw links both ways: the screen lists each surface without owning it, so a surface must be
// destroyed before its screen. The end of surfaces_ is the front.
class MemoryScreen::MemorySurface : public Surface
{
public:
    MemorySurface(MemoryScreen& screen) : screen_(screen) { screen_.surfaces_.push_back(this); }
    ~MemorySurface() override
    {
        // Every pointer the screen keeps to this surface is cleared here; one left behind would
        // dangle at the next pointer event.
        std::erase(screen_.surfaces_, this);
        if (screen_.grab_ == this) screen_.grab_ = nullptr;
        if (screen_.lastPointed_ == this) screen_.lastPointed_ = nullptr;
        if (screen_.pressed_ == this) screen_.pressed_ = nullptr;
    }

    void present(const CBitmap&, const CRect&) override {} // the layer's bitmap is what the screen shows
    void place(const CRect& rect, bool visible) override
    {
        // Only a change from hidden to visible raises the surface. Moving or resizing one that is
        // already shown keeps its place in the stack.
        if (visible && !visible_)
        {
            // Shown in front of the others.
            std::erase(screen_.surfaces_, this);
            screen_.surfaces_.push_back(this);
        }
        rect_ = rect, visible_ = visible;
    }
    void setCursor(HCURSOR cursor) override { screen_.cursor_ = cursor; }
    void grabPointer(bool on) override
    {
        if (on)
            screen_.grab_ = this;
        else if (screen_.grab_ == this)
            screen_.grab_ = nullptr;
    }
    uintptr_t nativeId() const override { return 0; }
    uintptr_t createNativeChild(const CRect& rect, bool visible) override
    {
        // The counter belongs to the screen, so ids stay distinct across surfaces.
        const uintptr_t id = screen_.nextNativeId_++;
        natives_[id] = {rect, visible};
        return id;
    }
    void placeNativeChild(uintptr_t id, const CRect& rect, bool visible) override
    {
        // Unknown ids are ignored; without the check, operator[] would bring a destroyed child
        // back.
        if (natives_.count(id)) natives_[id] = {rect, visible};
    }
    void destroyNativeChild(uintptr_t id) override { natives_.erase(id); }

    const CRect& rect() const { return rect_; }
    bool visible() const { return visible_; }
    const std::map<uintptr_t, std::pair<CRect, bool>>& natives() const { return natives_; }

private:
    MemoryScreen& screen_;
    CRect rect_;
    bool visible_ = false;
    std::map<uintptr_t, std::pair<CRect, bool>> natives_;
};

MemoryScreen::MemoryScreen(int width, int height) : width_(width), height_(height)
{
    setClock([this] { return now_; });
}

MemoryScreen::~MemoryScreen()
{
    // The installed clock captures this, so it must be replaced before the screen goes away.
    setClock({});
}

std::unique_ptr<RootWindow> MemoryScreen::MakeRoot(int width, int height, int x, int y)
{
    auto root = std::make_unique<RootWindow>();
    if (!root->CreateRoot(*this, std::make_unique<MemorySurface>(*this), CRect(x, y, x + width, y + height)))
        return nullptr;
    Pump();
    return root;
}

std::unique_ptr<Surface> MemoryScreen::createPopupSurface()
{
    return std::make_unique<MemorySurface>(*this);
}

MemoryScreen::MemorySurface* MemoryScreen::surfaceAt(CPoint point) const
{
    // An explicit grab wins over a held press, and both win over position, so a drag keeps
    // reaching its surface outside its bounds. Otherwise the front-most visible surface under the
    // point is taken, or null.
    if (grab_) return grab_;
    if (pressed_) return pressed_;
    for (auto it = surfaces_.rbegin(); it != surfaces_.rend(); ++it)
        if ((*it)->visible() && (*it)->rect().PtInRect(point)) return *it;
    return nullptr;
}

UINT MemoryScreen::modifiers() const
{
    return (shift_ ? kShift : 0) | (control_ ? kControl : 0) | (alt_ ? kAlt : 0);
}

void MemoryScreen::pointer(PointerEvent::Kind kind, int x, int y, int button, int delta)
{
    const CPoint point(x, y);
    MemorySurface* surface = surfaceAt(point);
    // Only the first button down picks the surface; pressing a second during a drag just raises
    // the count.
    if (kind == PointerEvent::Press && buttonsDown_++ == 0) pressed_ = surface;
    // The surface being left hears Leave before the new one gets its event.
    if (lastPointed_ && lastPointed_ != surface && lastPointed_->window())
    {
        PointerEvent leave;
        leave.kind = PointerEvent::Leave;
        leave.point = relativeTo(point, lastPointed_->rect().TopLeft());
        leave.modifiers = modifiers();
        deliverPointer(lastPointed_->window(), leave);
    }
    lastPointed_ = surface;
    if (surface && surface->window())
    {
        PointerEvent event;
        event.kind = kind;
        event.button = button;
        event.point = relativeTo(point, surface->rect().TopLeft());
        event.modifiers = modifiers();
        event.wheelDelta = delta;
        deliverPointer(surface->window(), event);
    }
    // Cleared after delivery, so the last release still reaches the pressed surface. The check
    // above zero matters when deliverInput has reset the count while a button was held: the late
    // release must not take it negative.
    if (kind == PointerEvent::Release && buttonsDown_ > 0 && --buttonsDown_ == 0) pressed_ = nullptr;
    Pump();
}

void MemoryScreen::MouseMove(int x, int y)
{
    pointer(PointerEvent::Move, x, y, 0, 0);
}

void MemoryScreen::MouseDown(int x, int y, int button)
{
    pointer(PointerEvent::Press, x, y, button, 0);
}

void MemoryScreen::MouseUp(int x, int y, int button)
{
    pointer(PointerEvent::Release, x, y, button, 0);
}

void MemoryScreen::Click(int x, int y, int button)
{
    MouseMove(x, y);
    MouseDown(x, y, button);
    MouseUp(x, y, button);
}

void MemoryScreen::Wheel(int x, int y, int delta, bool sideways)
{
    pointer(sideways ? PointerEvent::SidewaysWheel : PointerEvent::Wheel, x, y, 0, delta);
}

namespace
{
/// Where keys go: the top-level window of the focus, else the front-most root.
HWND keyboardTarget(const std::vector<Surface*>& surfaces)
{
    if (CWnd* focus = GetFocus()) return focus->GetTopLevelParent();
    for (auto it = surfaces.rbegin(); it != surfaces.rend(); ++it)
        if ((*it)->window() && !((*it)->window()->GetStyle() & WS_POPUP)) return (*it)->window();
    return nullptr;
}
} // namespace

void MemoryScreen::key(UINT key, bool down, bool autoRepeat)
{
    // Modifiers change before delivery, so pressing Shift already carries kShift and releasing it
    // no longer does.
    if (key == VK_SHIFT) shift_ = down;
    if (key == VK_CONTROL) control_ = down;
    if (key == VK_MENU) alt_ = down;
    if (down)
        keysDown_.insert(key);
    else
        keysDown_.erase(key);
    if (HWND target = keyboardTarget({surfaces_.begin(), surfaces_.end()}))
        deliverKey(target, {key, down, autoRepeat, modifiers(), std::nullopt});
    Pump();
    if (!down || alt_) return;
    // Control with a letter gives a control code: C becomes 'C' - 'A' + 1 = 3. Without Control
    // only the five listed keys produce a character; plain letters need Type.
    char16_t typed = 0;
    if (control_ && key >= 'A' && key <= 'Z')
        typed = char16_t(key - 'A' + 1);
    else if (!control_)
        for (const auto& [k, c] : {std::pair{VK_RETURN, u'\r'},
                                   {VK_TAB, u'\t'},
                                   {VK_ESCAPE, u'\x1b'},
                                   {VK_BACK, u'\b'},
                                   {VK_SPACE, u' '}})
            if (key == k) typed = c;
    if (!typed) return;
    // Looked up again because handling the key may have moved the focus or closed the window.
    if (HWND target = keyboardTarget({surfaces_.begin(), surfaces_.end()}))
        deliverCharacter(target, typed, modifiers(), autoRepeat);
    Pump();
}

void MemoryScreen::KeyDown(UINT key, bool autoRepeat)
{
    this->key(key, true, autoRepeat);
}

void MemoryScreen::KeyUp(UINT key)
{
    this->key(key, false, false);
}

void MemoryScreen::PressKey(UINT key)
{
    KeyDown(key);
    KeyUp(key);
}

void MemoryScreen::Type(const CString& text)
{
    // Goes by UTF-16 unit, so a character outside the basic plane arrives as two deliveries. No
    // key events are sent, and the target is found afresh for each unit.
    for (char16_t unit : text.str())
        if (HWND target = keyboardTarget({surfaces_.begin(), surfaces_.end()}))
        {
            deliverCharacter(target, unit, modifiers());
            Pump();
        }
}

void MemoryScreen::Focus(RootWindow& root, bool in)
{
    deliverFocus(&root, in);
    Pump();
}

void MemoryScreen::Advance(int64_t milliseconds)
{
    const int64_t target = now_ + std::max<int64_t>(0, milliseconds);
    int64_t pumpedAt = std::numeric_limits<int64_t>::min();
    for (;;)
    {
        // Steps from one due time to the next, so each timer runs at its own time. With now_ at 0,
        // a 40 ms repeating timer and Advance(100), messages are pumped at 40 and 80, then at 100.
        const std::optional<int64_t> due = nextDueTime();
        if (!due || *due > target) break;
        // An overdue time must not turn the clock back.
        now_ = std::max(now_, *due);
        if (pumpedAt == now_)
        {
            // Something stays due at this time: let the clock move on rather than spin.
            if (now_ >= target) break;
            ++now_;
        }
        pumpMessages();
        pumpedAt = now_;
    }
    now_ = target;
    Pump();
}

void MemoryScreen::Pump()
{
    // A key held here is down until its KeyUp, however long its repeats pause.
    ks::UserGesture::HeldKeys keys;
    keys.down = [this](unsigned key) { return keysDown_.count(key) > 0; };
    restGestures({}, keys);
    pumpMessages();
}

void MemoryScreen::WhenModal(std::function<void()> step)
{
    modalSteps_.push_back(std::move(step));
}

void MemoryScreen::waitForInput(int)
{
    // The wait argument is ignored and the simulated clock stays put.
    std::this_thread::yield();
}

bool MemoryScreen::deliverInput()
{
    if (modalSteps_.empty()) return false;
    // The dialog takes the pointer: a press held when it opened no longer keeps it elsewhere.
    pressed_ = nullptr;
    buttonsDown_ = 0;
    // Taken off the queue before it runs, so a step that opens another dialog lets that one use
    // the next step.
    const std::function<void()> step = std::move(modalSteps_.front());
    modalSteps_.pop_front();
    step();
    return true;
}

std::vector<MemoryScreen::NativeWindow> MemoryScreen::NativeWindows() const
{
    std::vector<NativeWindow> out;
    for (const MemorySurface* surface : surfaces_)
        for (const auto& [id, place] : surface->natives())
            out.push_back({id, surface->window(), place.first, place.second});
    return out;
}
} // namespace ks::win
