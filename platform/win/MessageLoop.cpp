// The GUI side's message loop without a loop of its own: posted messages, timers, tool-tip delays
// and painting, run each time a back end pumps; and the layer's clock.

#include "platform/afx/MessageService.h"
#include "platform/sys/Clock.h"
#include "platform/sys/GuiContext.h"
#include "platform/sys/LibraryStatic.h"
#include "platform/sys/TickThread.h"
#include "platform/vst2/AudioEffect.h"
#include "platform/win/BackEnd.h"
#include "platform/win/CDC.h"
#include "platform/win/WindowInternal.h"

#include <algorithm>

using namespace ks::win;

namespace
{
// Each due timer fires once; one that fell behind (the clock jumped) is not fired again to catch
// up, as Win32 folds WM_TIMER messages together.
void fireTimers(int64_t time)
{
    Layer& layer = Layer::get();
    std::vector<Timer> due;
    for (const Timer& t : layer.timers)
        if (t.due <= time) due.push_back(t);
    std::stable_sort(due.begin(), due.end(), [](const Timer& a, const Timer& b) { return a.due < b.due; });
    for (const Timer& candidate : due)
    {
        // An earlier handler may have killed or restarted this timer, or destroyed its window.
        const auto t = std::find_if(layer.timers.begin(), layer.timers.end(),
                                    [&](const Timer& x)
                                    { return x.window == candidate.window && x.id == candidate.id; });
        if (t == layer.timers.end() || t->due > time) continue;
        t->due += t->interval;
        if (t->due <= time) t->due = time + t->interval;
        Layer::send(candidate.window, WM_TIMER, candidate.id, 0);
    }
}

void paintAll()
{
    std::vector<std::shared_ptr<WindowData>> tops;
    for (WindowData* top : Layer::get().topLevels)
        tops.push_back(top->shared_from_this());
    for (const auto& top : tops)
        if (!top->destroyed) Layer::paint(top.get());
}

constexpr int64_t kRepeatDelay = 400;
constexpr int64_t kRepeatRate = 50;

struct Repeat
{
    std::weak_ptr<WindowData> window;
    std::function<void()> step;
    int64_t due = 0;
    /// The gesture of the button held: each step is part of it.
    std::shared_ptr<ks::UserGesture> gesture;
};

Repeat& repeat()
{
    static ks::LibraryStatic<Repeat> held(&Layer::idleWithoutWindows<Repeat>);
    return *held;
}

void repeatTick(int64_t time)
{
    Repeat& r = repeat();
    if (!r.step || time < r.due) return;
    const auto w = r.window.lock();
    if (!w || w->destroying)
    {
        stopRepeat();
        return;
    }
    r.due = time + kRepeatRate;
    const std::function<void()> step = r.step; // the step may stop the repeat
    const ks::UserGesture::Acting acting(r.gesture, ks::UserGesture::Act::Within, {0, time});
    step();
}

/// One clipboard for the process when the back end has none of its own.
CString& processClipboard()
{
    static ks::LibraryStatic<CString> text(&Layer::idleWithoutWindows<CString>);
    return *text;
}
} // namespace

namespace ks::win
{
void setClock(std::function<int64_t()> clock)
{
    if (onGuiSide("setClock")) Layer::get().clock = std::move(clock);
}

int64_t now()
{
    const Layer& layer = Layer::get();
    return layer.clock ? layer.clock() : ks::monotonicMilliseconds();
}

void pumpMessages()
{
    if (!onGuiSide("pumpMessages")) return;
    Layer& layer = Layer::get();
    // Messages that handlers post while this runs wait for the next round; a handler that posts to
    // itself every time cannot keep the pump from returning.
    for (int round = 0; round < 8; ++round)
    {
        std::deque<Posted> batch;
        batch.swap(layer.queue);
        for (const Posted& p : batch)
            if (const auto w = p.window.lock(); w && !w->destroying)
            {
                // What an action of the user posted is handled as part of it (a value it commits rests from
                // now).
                const ks::UserGesture::Acting acting(p.gesture, ks::UserGesture::Act::Within, {0, now()});
                if (!p.task)
                {
                    Layer::send(w.get(), p.message, p.wParam, p.lParam);
                    continue;
                }
                const ks::HandlerFrames::Frame frame(handlerFramesOf(w.get()));
                p.task();
            }
        fireTimers(now());
        toolTipsTick(now());
        repeatTick(now());
        if (layer.queue.empty()) break;
    }
    paintAll();
    // Message boxes raised during the painting above show once it is done.
    showWaitingMessageBoxes();
    paintAll();
}

void postTask(HWND window, std::function<void()> task)
{
    WindowData* d = onGuiSide("postTask") ? Layer::dataOf(window) : nullptr;
    if (!d || !task) return;
    Posted posted;
    posted.window = d->weak_from_this();
    posted.task = std::move(task);
    posted.gesture = ks::UserGesture::current();
    Layer::get().queue.push_back(std::move(posted));
}

void paintWindows()
{
    if (onGuiSide("paintWindows")) paintAll();
}

std::optional<int64_t> nextDueTime()
{
    if (!onGuiSide("nextDueTime")) return std::nullopt;
    std::optional<int64_t> next = toolTipsDue();
    if (const Repeat& r = repeat(); r.step && (!next || r.due < *next)) next = r.due;
    for (const Timer& t : Layer::get().timers)
        if (!next || t.due < *next) next = t.due;
    return next;
}

void startRepeat(WindowData* w, std::function<void()> step)
{
    Repeat& r = repeat();
    r.window = w->weak_from_this();
    r.step = std::move(step);
    r.due = now() + kRepeatDelay;
    r.gesture = ks::UserGesture::current();
}

void stopRepeat()
{
    repeat() = Repeat();
}

bool runModalLoop(HWND window, const std::function<bool()>& done)
{
    WindowData* d = onGuiSide("runModalLoop") ? Layer::dataOf(window) : nullptr;
    if (!d) return false;
    if (AudioEffect::inHostCall())
    {
        // The host's call would return only once the user closed the dialog (its input is the tick's).
        ks::printMessage("A dialog was asked for inside the host's call to the plug-in and ended unanswered: "
                         "the host's calls never wait on the user.");
        return false;
    }
    const std::weak_ptr<WindowData> alive = d->weak_from_this();
    BackEnd* backEnd = topLevelOf(d)->top->backEnd;
    auto gone = [&]
    {
        const auto w = alive.lock();
        return !w || w->destroying || ks::HandlerFrames::endedOnThisThread();
    };
    for (;;)
    {
        pumpMessages();
        if (done()) return true;
        if (gone()) return false;
        // Opened by the tick's own work on the ticking thread: the loop runs the ticks meanwhile.
        const std::optional<int> tick = ks::TickThread::instance().tickFromNestedLoop();
        if (gone()) return false;
        if (done()) return true;
        const std::optional<int64_t> due = nextDueTime();
        int wait = due ? int(std::clamp<int64_t>(*due - now(), 0, 25)) : 25;
        if (tick) wait = std::min(wait, *tick);
        {
            ks::GuiContextRelease release;
            backEnd->waitForInput(wait);
        }
        // The host may have closed the editor while the context was free.
        if (gone()) return false;
        if (!backEnd->deliverInput())
        {
            pumpMessages();
            return done();
        }
    }
}

void BackEnd::setClipboardText(const CString& text)
{
    processClipboard() = text;
}

CString BackEnd::clipboardText() const
{
    return processClipboard();
}

CBitmap RootWindow::Snapshot()
{
    WindowData* root = onGuiSide("Snapshot") ? Layer::dataOf(this) : nullptr;
    if (!root) return CBitmap();
    Layer& layer = Layer::get();
    paintAll();
    // A copy of the root, with the popups of its back end drawn over it in their order.
    CBitmap picture;
    const CBitmap& buffer = root->top->buffer;
    picture.CreateBitmap(buffer.Width(), buffer.Height(), 1, 32);
    CDC into, from;
    into.SelectObject(picture);
    from.SelectObject(buffer);
    into.BitBlt(0, 0, buffer.Width(), buffer.Height(), &from, 0, 0, SRCCOPY);
    for (WindowData* top : layer.topLevels)
    {
        if (top == root || !top->top || top->top->backEnd != root->top->backEnd || !(top->style & WS_VISIBLE))
            continue;
        const CPoint at = relativeTo(top->rect.TopLeft(), root->rect.TopLeft());
        from.SelectObject(top->top->buffer);
        into.BitBlt(at.x, at.y, top->rect.Width(), top->rect.Height(), &from, 0, 0, SRCCOPY);
    }
    return picture;
}

bool RootWindow::SavePng(const std::string& path, std::string& error)
{
    const CBitmap picture = Snapshot();
    if (picture.IsNull())
    {
        error = "no window to save";
        return false;
    }
    return picture.SavePng(path, error);
}
} // namespace ks::win
