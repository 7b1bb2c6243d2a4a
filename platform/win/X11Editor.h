#pragma once
// A plug-in editor shown through the X11 back end: on the host's effEditOpen it makes an editor
// root inside the host's window and the view's windows in it; effEditClose destroys the view and the
// root. Every call takes the GUI context itself. No host call waits on the user: the input, posted
// messages and timers of the editor's windows are taken in by the process's 25 ms tick only, so a
// dialog, a question or the file chooser a handler opens runs its loop on the tick's thread; the
// host's calls (effEditOpen, effEditIdle) only paint what is invalid. A question or a dialog that
// waits when the editor closes ends cancelled.
//
// The user's input to the editor's windows acts in its gesture (UserGesture.h), and so does the close,
// which commits what was typed (a touch that rests on after the close, tick) and cuts a gesture still held
// (a drag) short.
//
// The messages to the editor's windows are frames of its handlers (HandlerFrames, GuiContext.h): a
// handler that opened a dialog may still wait in it on another thread (the tick's) when the host
// closes the editor. The close ends such dialogs and destroys every window at once, but what the
// handlers may return into (the view and its panel) is freed once the last of them has returned.

#include "platform/sys/GuiContext.h"
#include "platform/sys/UserGesture.h"
#include "platform/vst2/AudioEffect.h"
#include "platform/win/BackEnd.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace ks::win
{
class X11Editor : public AEffEditor
{
public:
    /// An editor of width x height pixels, each clamped to 1..32767 (the rectangle's sides are 16-bit).
    X11Editor(AudioEffect* effect, int width, int height);
    ~X11Editor() override;

    bool getRect(ERect** rect) override;
    /// An open editor is closed first. False, with the reason on standard error and in lastError(),
    /// when the display cannot be opened, `parent` is not a window or the view cannot be made.
    bool open(void* parent) override;
    void close() override;
    void idle() override;
    /// The plug-in's tick (GUI side): after the editor closed, a value its close committed rests on until
    /// the hand has rested (UserGesture::rest), and its end edit goes out from then.
    void tick();

    /// The root while the editor is open.
    RootWindow* root() const { return root_.get(); }
    const std::string& lastError() const { return lastError_; }

    /// The frames of the editor's handlers until it next closes: the messages to its windows count
    /// in them, and so may other GUI-side work that reaches its view (the plug-in's tick work).
    const std::shared_ptr<HandlerFrames>& handlerFrames() const { return frames_; }
    /// The user's gestures at the editor, through every opening and close.
    const std::shared_ptr<UserGesture>& userGesture() const { return gesture_; }
    /// How long endHandlers waits for handlers on other threads.
    static constexpr int kHandlerWaitMilliseconds = 1000;
    /// For the editor's end: ends the nested loops run from its handlers (of every opening) and
    /// waits, letting go of the GUI context meanwhile, until those on other threads have returned and
    /// what the closes handed over is freed, kHandlerWaitMilliseconds at most. A plug-in calls it
    /// before it frees what the handlers reach. False when a handler is still on another thread's
    /// stack (it waits outside a nested loop): the plug-in then keeps what it reaches (afterHandlers).
    bool endHandlers();
    /// Runs `then` once no handler of the editor (of any opening) is on a stack: now when none is,
    /// else on the thread whose last handler returns, with the GUI context held. GUI side.
    void afterHandlers(std::function<void()> then);

protected:
    /// Makes the view's windows as children of `root`; false when they cannot be made.
    virtual bool makeView(RootWindow& root) = 0;
    /// Destroys the view's windows (before the root goes).
    virtual void destroyView() {}
    /// From destroyView: `release` frees what the editor's handlers may return into; it runs now
    /// when none of them is on a stack, else once the last has returned.
    void releaseAfterHandlers(std::function<void()> release);

private:
    ERect rect_;
    std::unique_ptr<RootWindow> root_;
    std::string lastError_;
    std::shared_ptr<HandlerFrames> frames_ = std::make_shared<HandlerFrames>();
    const std::shared_ptr<UserGesture> gesture_ = std::make_shared<UserGesture>();
    /// The frames of earlier openings, while handlers of them were still on a stack when they closed.
    std::vector<std::shared_ptr<HandlerFrames>> closedFrames_;
};
} // namespace ks::win
