// Input from a back end turned into window messages: mouse to the capture or the window under the
// pointer, keys and characters to the focus, the focus and the capture themselves, the key state
// that GetKeyState answers, and editor roots.

#include "platform/win/BackEnd.h"
#include "platform/win/WindowInternal.h"

#include <algorithm>
#include <cstdlib>
#include <iterator>
#include <optional>
#include <utility>

using namespace ks::win;

namespace
{
constexpr UINT kButtonKeys[] = {VK_LBUTTON, VK_RBUTTON, VK_MBUTTON};

bool isDown(const Layer& layer, UINT key)
{
    return layer.keys[key & 0xFF] & 0x80;
}

void setDown(Layer& layer, UINT key, bool down)
{
    uint8_t& k = layer.keys[key & 0xFF];
    if (down && !(k & 0x80)) k ^= 0x01; // each press toggles (caps lock and the like)
    k = down ? uint8_t(k | 0x80) : uint8_t(k & ~0x80);
}

void setModifiers(Layer& layer, UINT modifiers)
{
    const struct
    {
        UINT bit, key;
    } keys[] = {{kShift, VK_SHIFT}, {kControl, VK_CONTROL}, {kAlt, VK_MENU}};
    for (const auto& k : keys)
        if (bool(modifiers & k.bit) != isDown(layer, k.key)) setDown(layer, k.key, modifiers & k.bit);
}

UINT mouseKeyFlags(const Layer& layer)
{
    UINT flags = 0;
    if (isDown(layer, VK_LBUTTON)) flags |= MK_LBUTTON;
    if (isDown(layer, VK_RBUTTON)) flags |= MK_RBUTTON;
    if (isDown(layer, VK_MBUTTON)) flags |= MK_MBUTTON;
    if (isDown(layer, VK_SHIFT)) flags |= MK_SHIFT;
    if (isDown(layer, VK_CONTROL)) flags |= MK_CONTROL;
    return flags;
}

WindowData* topOf(HWND window, const char* call)
{
    if (!onGuiSide(call)) return nullptr;
    WindowData* d = Layer::dataOf(window);
    return d && d->top && !d->destroying ? d : nullptr;
}

// A second press of the same button on the same window, soon and near enough, of a class that asks
// for double clicks. Soon: by the presses' own times when both have one (the back end's clock),
// else by the layer's clock when they were delivered.
bool isDoubleClick(Layer& layer, WindowData* target, int button, CPoint screen,
                   std::optional<uint32_t> eventTime)
{
    const int64_t time = now();
    const auto& last = layer.lastPress;
    const bool soon = eventTime && last.eventTime
                          ? uint32_t(*eventTime - *last.eventTime) < GetDoubleClickTime()
                          : time - last.time < GetDoubleClickTime();
    const bool twice = (target->windowClass->style & CS_DBLCLKS) && last.window.lock().get() == target &&
                       last.button == button && soon && std::abs(screen.x - last.point.x) <= 2 &&
                       std::abs(screen.y - last.point.y) <= 2;
    layer.lastPress =
        twice ? Layer::Press{} : Layer::Press{target->weak_from_this(), button, time, eventTime, screen};
    return twice;
}

/// When the hand acted: the back end's time of the input when it gave one (0: none), and the layer's clock
/// now.
ks::UserGesture::Moment momentOf(std::optional<uint32_t> eventTime)
{
    return {eventTime.value_or(0), now()};
}

bool isModifierKey(UINT key)
{
    return key == VK_SHIFT || key == VK_CONTROL || key == VK_MENU;
}

/// Another window took the pointer: a button held at `top` is let go there, not here. The capture of a
/// drag goes with it (WM_CAPTURECHANGED), and so does the gesture.
void losePointer(WindowData* top)
{
    Layer& layer = Layer::get();
    const std::shared_ptr<ks::UserGesture> gesture = userGestureOf(top);
    const ks::UserGesture::Acting acting(gesture, ks::UserGesture::Act::Away, momentOf(std::nullopt));
    bool held = false;
    for (int button = 0; button < 3; ++button)
    {
        held = held || isDown(layer, kButtonKeys[button]);
        setDown(layer, kButtonKeys[button], false);
        if (gesture) gesture->release(button);
    }
    if (held && layer.capture && rootOf(layer.capture) == rootOf(top)) Layer::setCapture(nullptr);
}

void activate(WindowData* top)
{
    Layer& layer = Layer::get();
    if (layer.focus && topLevelOf(layer.focus) == top) return;
    const auto last = top->top->lastFocus.lock();
    WindowData* to =
        last && !last->destroying && topLevelOf(last.get()) == top && takesInput(*last) ? last.get() : top;
    Layer::setFocus(to);
}
} // namespace

namespace ks::win
{
void Layer::setFocus(WindowData* w)
{
    Layer& layer = get();
    if (w && (w->destroying || !takesInput(*w))) return;
    if (layer.focus == w) return;
    WindowData* old = layer.focus;
    const auto keepOld = old ? old->shared_from_this() : nullptr;
    const auto keepNew = w ? w->shared_from_this() : nullptr;
    layer.focus = w;
    if (w) topLevelOf(w)->top->lastFocus = w->weak_from_this();
    if (old)
    {
        // The focus leaving one editor for another's window (a press there) is the hand leaving the first:
        // what that commits (a value typed in a box) is a touch of the first's own gesture, and the keys
        // held there go up elsewhere.
        const std::shared_ptr<ks::UserGesture> own = userGestureOf(old);
        const std::shared_ptr<ks::UserGesture> acting = ks::UserGesture::current();
        std::optional<ks::UserGesture::Acting> away;
        if (own && acting && own != acting)
        {
            const ks::UserGesture::Moment moment = momentOf(std::nullopt);
            away.emplace(own, ks::UserGesture::Act::Away, moment);
            own->keyUp(0, moment);
        }
        send(old, WM_KILLFOCUS, WPARAM(w ? w->self : nullptr), 0);
    }
    // The kill-focus handler may have moved the focus on, or destroyed the window taking it.
    if (w && layer.focus == w && !w->destroyed)
        send(w, WM_SETFOCUS, WPARAM(old && !old->destroyed ? old->self : nullptr), 0);
}

void Layer::setCapture(WindowData* w)
{
    Layer& layer = get();
    if (layer.capture == w) return;
    WindowData* old = layer.capture;
    layer.capture = w;
    if (old) send(old, WM_CAPTURECHANGED, 0, LPARAM(w ? w->self : nullptr));
}

void deliverPointer(HWND topLevel, const PointerEvent& event)
{
    WindowData* top = topOf(topLevel, "deliverPointer");
    if (!top) return;
    const auto keepTop = top->shared_from_this();
    Layer& layer = Layer::get();
    if (event.kind == PointerEvent::Lost)
    {
        losePointer(top);
        return;
    }
    const CPoint screen = top->rect.TopLeft() + event.point;
    layer.cursorPosition = screen;
    const std::shared_ptr<ks::UserGesture> gesture = userGestureOf(top);
    if (event.kind == PointerEvent::Leave)
    {
        // The hand left the editor: a run of the wheel ends (one of keys follows the keyboard focus).
        const ks::UserGesture::Acting left(gesture, ks::UserGesture::Act::Left, momentOf(event.time));
        setModifiers(layer, event.modifiers);
        toolTipsSeePointer(nullptr, event);
        return;
    }
    const bool notch = event.kind == PointerEvent::Wheel || event.kind == PointerEvent::SidewaysWheel;
    const ks::UserGesture::Acting acting(
        gesture, notch ? ks::UserGesture::Act::Notch : ks::UserGesture::Act::Within, momentOf(event.time));
    setModifiers(layer, event.modifiers);
    const int button = event.button >= 0 && event.button < 3 ? event.button : 0;
    if (event.kind == PointerEvent::Press)
    {
        setDown(layer, kButtonKeys[button], true);
        if (gesture) gesture->press(button);
    }
    if (event.kind == PointerEvent::Release)
    {
        setDown(layer, kButtonKeys[button], false);
        // What the release does is still part of the gesture, which ends with its scope.
        if (gesture) gesture->release(button);
    }
    layer.pointerTop = top->weak_from_this();
    if (menuIsOpen())
    {
        menuPointer(screen, event);
        // The press that dismissed a menu is the menu's, and so is its release.
        if (event.kind == PointerEvent::Press && !menuIsOpen()) layer.swallowedRelease = button;
        return;
    }
    if (event.kind == PointerEvent::Release && layer.swallowedRelease == button)
    {
        layer.swallowedRelease = -1;
        return;
    }
    if (scrollBarTracking())
    {
        scrollBarPointer(screen, event);
        return;
    }
    WindowData* under = Layer::hitTest(top, event.point);
    toolTipsSeePointer(under, event);
    if (event.kind == PointerEvent::Press && top->top->isRoot) activate(top);
    WindowData* target = layer.capture ? layer.capture : under;
    if (!target || target->destroying || !takesInput(*target)) return; // a disabled window gets nothing
    const auto keep = target->shared_from_this();
    const CPoint client = relativeTo(screen, clientOriginOnScreen(*target));
    const LPARAM clientPoint = MAKELPARAM(client.x, client.y), screenPoint = MAKELPARAM(screen.x, screen.y);
    const bool inClient = layer.capture || CRect(CPoint(), clientSize(*target)).PtInRect(client);
    const int hit = inClient ? HTCLIENT : int(Layer::send(target, WM_NCHITTEST, 0, screenPoint));

    static constexpr UINT downs[] = {WM_LBUTTONDOWN, WM_RBUTTONDOWN, WM_MBUTTONDOWN};
    static constexpr UINT ups[] = {WM_LBUTTONUP, WM_RBUTTONUP, WM_MBUTTONUP};
    static constexpr UINT doubles[] = {WM_LBUTTONDBLCLK, WM_RBUTTONDBLCLK, WM_MBUTTONDBLCLK};
    UINT message = WM_MOUSEMOVE;
    switch (event.kind)
    {
    case PointerEvent::Press:
        message = isDoubleClick(layer, target, button, screen, event.time) ? doubles[button] : downs[button];
        break;
    case PointerEvent::Release:
        message = ups[button];
        break;
    case PointerEvent::Wheel:
    case PointerEvent::SidewaysWheel:
        Layer::send(target, event.kind == PointerEvent::Wheel ? WM_MOUSEWHEEL : WM_MOUSEHWHEEL,
                    MAKEWPARAM(int(mouseKeyFlags(layer)), event.wheelDelta), screenPoint);
        return;
    default:
        break;
    }
    if (!layer.capture)
        Layer::send(target, WM_SETCURSOR, WPARAM(target->self), MAKELPARAM(hit, int(message)));
    if (inClient)
        Layer::send(target, message, mouseKeyFlags(layer), clientPoint);
    else if (message == WM_MOUSEMOVE)
        Layer::send(target, WM_NCMOUSEMOVE, WPARAM(hit), screenPoint);
    else if (message == WM_LBUTTONDOWN)
        Layer::send(target, WM_NCLBUTTONDOWN, WPARAM(hit), screenPoint);
    else if (message == WM_LBUTTONUP)
        Layer::send(target, WM_NCLBUTTONUP, WPARAM(hit), screenPoint);
}

bool pointerButtonsHeld()
{
    if (!onGuiSide("pointerButtonsHeld")) return false;
    const Layer& layer = Layer::get();
    return std::any_of(std::begin(kButtonKeys), std::end(kButtonKeys),
                       [&](UINT key) { return isDown(layer, key); });
}

void pointerReleasedElsewhere()
{
    if (!onGuiSide("pointerReleasedElsewhere")) return;
    Layer& layer = Layer::get();
    const auto top = layer.pointerTop.lock();
    if (top && top->top && !top->destroying)
    {
        losePointer(top.get());
        return;
    }
    for (UINT key : kButtonKeys)
        setDown(layer, key, false);
}

void deliverKey(HWND topLevel, const KeyEvent& event)
{
    WindowData* top = topOf(topLevel, "deliverKey");
    if (!top) return;
    // A key pressed is an act of the hand (one that goes on with a run of keys or not); a key let go, or
    // a modifier held for what comes next, is not.
    const bool act = event.down && !isModifierKey(event.key);
    const std::shared_ptr<ks::UserGesture> gesture = userGestureOf(top);
    const ks::UserGesture::Moment moment = momentOf(event.time);
    const ks::UserGesture::Acting acting(
        gesture, act ? ks::UserGesture::Act::Key : ks::UserGesture::Act::Within, moment);
    // A key held down (its repeats included) keeps a run it goes on with from resting until it is let go.
    if (gesture && act) gesture->keyDown(event.key);
    if (gesture && !event.down && !isModifierKey(event.key)) gesture->keyUp(event.key, moment);
    Layer& layer = Layer::get();
    setModifiers(layer, event.modifiers);
    setDown(layer, event.key, event.down);
    toolTipsSeeKey();
    // A key press whose character follows: it is typed unless the press is used up here.
    layer.swallowCharacter = false;
    if (menuIsOpen())
    {
        if (event.down) menuKey(event);
        layer.swallowCharacter = event.down;
        return;
    }
    WindowData* target = layer.focus ? layer.focus : top;
    if (!takesInput(*target)) return;
    const auto keep = target->shared_from_this();
    if (preTranslateKey(target, event))
    {
        layer.swallowCharacter = event.down;
        return;
    }
    UINT flags = event.down ? (event.autoRepeat ? KF_REPEAT : 0) : (KF_REPEAT | KF_UP);
    if (event.modifiers & kAlt) flags |= KF_ALTDOWN;
    Layer::send(target, event.down ? WM_KEYDOWN : WM_KEYUP, event.key, LPARAM(1 | (flags << 16)));
}

void deliverCharacter(HWND topLevel, char16_t unit, UINT modifiers, bool autoRepeat,
                      std::optional<uint32_t> time)
{
    WindowData* top = topOf(topLevel, "deliverCharacter");
    if (!top || menuIsOpen()) return;
    const ks::UserGesture::Acting acting(userGestureOf(top), ks::UserGesture::Act::Typed, momentOf(time));
    Layer& layer = Layer::get();
    if (std::exchange(layer.swallowCharacter, false)) return;
    setModifiers(layer, modifiers);
    WindowData* target = layer.focus ? layer.focus : top;
    if (!takesInput(*target)) return;
    UINT flags = autoRepeat ? KF_REPEAT : 0;
    if (modifiers & kAlt) flags |= KF_ALTDOWN;
    Layer::send(target, WM_CHAR, unit, LPARAM(1 | (flags << 16)));
}

void deliverFocus(HWND topLevel, bool in)
{
    WindowData* top = topOf(topLevel, "deliverFocus");
    if (!top) return;
    // The focus taken away commits what was typed, and ends a run of the wheel or of keys.
    const std::shared_ptr<ks::UserGesture> gesture = userGestureOf(top);
    const ks::UserGesture::Moment moment = momentOf(std::nullopt);
    const ks::UserGesture::Acting acting(
        gesture, in ? ks::UserGesture::Act::Within : ks::UserGesture::Act::Away, moment);
    // The keys held go up elsewhere.
    if (gesture && !in) gesture->keyUp(0, moment);
    Layer& layer = Layer::get();
    if (in)
        activate(top);
    else if (layer.focus && topLevelOf(layer.focus) == top)
        Layer::setFocus(nullptr);
}

void deliverKeysGone(HWND topLevel)
{
    WindowData* top = topOf(topLevel, "deliverKeysGone");
    if (!top) return;
    if (const std::shared_ptr<ks::UserGesture> gesture = userGestureOf(top))
        gesture->keyUp(0, momentOf(std::nullopt));
}

void restGestures(const std::function<bool(HWND root)>& hidden, const ks::UserGesture::HeldKeys& keys)
{
    if (!onGuiSide("restGestures")) return;
    // What a run's end sets off may change the windows: a copy is walked.
    std::vector<std::pair<HWND, std::shared_ptr<ks::UserGesture>>> gestures;
    for (WindowData* w : Layer::get().topLevels)
        if (w->top && w->top->isRoot && w->top->userGesture && !w->destroying)
            gestures.emplace_back(w->self, w->top->userGesture);
    const int64_t time = now();
    for (const auto& [root, gesture] : gestures)
    {
        if (gesture->runs() && hidden && hidden(root)) gesture->away();
        gesture->rest(time, keys);
    }
}

void deliverExpose(HWND topLevel, const CRect& area)
{
    if (WindowData* top = topOf(topLevel, "deliverExpose")) Layer::invalidate(top, area, true);
}

void deliverMoved(HWND topLevel, CPoint screenTopLeft)
{
    if (WindowData* top = topOf(topLevel, "deliverMoved")) top->rect.MoveToXY(screenTopLeft);
}

// ---- roots -------------------------------------------------------------------------------------

RootWindow::~RootWindow()
{
    DestroyWindow();
}

BOOL RootWindow::CreateRoot(BackEnd& backEnd, std::unique_ptr<Surface> surface, const CRect& screenRect)
{
    if (!onGuiSide("CreateRoot") || !surface) return FALSE;
    auto top = std::make_unique<TopLevel>();
    top->backEnd = &backEnd;
    top->surface = std::move(surface);
    top->isRoot = true;
    const LPCTSTR windowClass =
        AfxRegisterWndClass(0, LoadCursor(nullptr, IDC_ARROW), GetSysColorBrush(COLOR_WINDOW));
    return create(0, windowClass, u"", WS_VISIBLE | WS_CLIPCHILDREN, screenRect, nullptr, 0, nullptr,
                  std::move(top));
}

void RootWindow::SetHandlerFrames(std::shared_ptr<ks::HandlerFrames> frames)
{
    WindowData* d = onGuiSide("SetHandlerFrames") ? Layer::dataOf(this) : nullptr;
    if (d && d->top) d->top->handlerFrames = std::move(frames);
}

void RootWindow::SetUserGesture(std::shared_ptr<ks::UserGesture> gesture)
{
    WindowData* d = onGuiSide("SetUserGesture") ? Layer::dataOf(this) : nullptr;
    if (d && d->top) d->top->userGesture = std::move(gesture);
}

void RootWindow::OnSetFocus(CWnd*)
{
    if (CWnd* child = GetWindow(GW_CHILD)) child->SetFocus();
}
} // namespace ks::win

SHORT GetKeyState(int key)
{
    if (!onGuiSide("GetKeyState")) return 0;
    const uint8_t k = Layer::get().keys[size_t(key) & 0xFF];
    return SHORT(((k & 0x80) ? 0x8000 : 0) | (k & 0x01));
}

BOOL GetCursorPos(LPPOINT point)
{
    if (!onGuiSide("GetCursorPos") || !point) return FALSE;
    *point = Layer::get().cursorPosition;
    return TRUE;
}
