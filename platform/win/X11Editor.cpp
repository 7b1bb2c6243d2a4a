#include "platform/win/X11Editor.h"

#include "platform/afx/MessageService.h"
#include "platform/sys/DynamicLibrary.h"
#include "platform/sys/GuiContext.h"
#include "platform/win/X11Screen.h"

#include <algorithm>
#include <chrono>
#include <cstdio>

#include <cairo.h>
#include <fontconfig/fontconfig.h>
// Xlib's macros clash with other headers: included last.
#include <X11/Xlib.h>

namespace ks::win
{
namespace
{
/// Once an editor has shown, the drawing libraries stay loaded for the life of the process. A host
/// that does not use them itself unloads them with the plug-in's library, and their caches (the font
/// configuration, the fonts' faces, Xlib's databases), which they never free, would be built again at
/// every load: memory that grows with each load and editor shown. They are kept, never torn down (the
/// host may use them too); the libraries they need stay with them.
void keepDrawingLibrariesLoaded()
{
    static bool kept = false; // GUI side
    if (kept) return;
    kept = true;
    for (const void* function : {reinterpret_cast<const void*>(&cairo_create), reinterpret_cast<const void*>(&FcInit),
                                 reinterpret_cast<const void*>(&XOpenDisplay)})
        keepLibraryOfAddressLoaded(function);
}
} // namespace

X11Editor::X11Editor(AudioEffect* effect, int width, int height) : AEffEditor(effect)
{
    rect_.right = int16_t(std::clamp(width, 1, 32767));
    rect_.bottom = int16_t(std::clamp(height, 1, 32767));
}

X11Editor::~X11Editor()
{
    // A derived editor closes in its own destructor while its view still exists; this is the
    // last chance for one that did not.
    if (root_)
    {
        GuiContextLock gui;
        X11Screen::instance().detach(std::move(root_));
    }
}

bool X11Editor::getRect(ERect** rect)
{
    *rect = &rect_;
    return true;
}

bool X11Editor::open(void* parent)
{
    GuiContextLock gui;
    if (root_) close();
    X11Screen& screen = X11Screen::instance();
    root_ = screen.attach(reinterpret_cast<uintptr_t>(parent), rect_.right - rect_.left,
                          rect_.bottom - rect_.top, lastError_);
    if (root_)
    {
        root_->SetHandlerFrames(frames_);
        root_->SetUserGesture(gesture_);
    }
    if (root_ && !makeView(*root_))
    {
        lastError_ = "cannot make the editor's windows";
        destroyView();
        screen.detach(std::move(root_));
    }
    if (!root_)
    {
        ks::printMessage("editor: " + lastError_);
        return false;
    }
    lastError_.clear();
    keepDrawingLibrariesLoaded();
    AEffEditor::open(parent);
    screen.paint();
    return true;
}

void X11Editor::close()
{
    GuiContextLock gui;
    if (root_)
    {
        {
            // What the close commits (a value typed and not entered) is the user's: the hand leaves the
            // editor, and the value rests on after the close as one given by a key does (tick).
            const UserGesture::Acting acting(gesture_, UserGesture::Act::Away, {0, now()});
            // A dialog a handler of the editor opened ends as cancelled, also one it gave another owner.
            frames_->end();
            destroyView();
            X11Screen::instance().detach(std::move(root_));
        }
        // A drag still held ends with the editor; a value committed rests on.
        gesture_->cutShort();
        std::erase_if(closedFrames_, [](const auto& frames) { return !frames->inUse(); });
        if (frames_->inUse()) closedFrames_.push_back(frames_);
        frames_ = std::make_shared<HandlerFrames>();
    }
    AEffEditor::close();
}

void X11Editor::releaseAfterHandlers(std::function<void()> release)
{
    frames_->releaseWhenUnused(std::move(release));
}

bool X11Editor::endHandlers()
{
    GuiContextLock gui;
    frames_->end();
    // Waiting lets other threads change the list: wait on a copy. One bound for them all.
    std::vector<std::shared_ptr<HandlerFrames>> all = closedFrames_;
    all.push_back(frames_);
    const auto deadline =
        std::chrono::steady_clock::now() + std::chrono::milliseconds(kHandlerWaitMilliseconds);
    bool returned = true;
    for (const auto& frames : all)
    {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        returned = frames->awaitOtherThreads(int(std::max<int64_t>(0, left.count()))) && returned;
    }
    std::erase_if(closedFrames_, [](const auto& frames) { return !frames->inUse(); });
    return returned;
}

void X11Editor::afterHandlers(std::function<void()> then)
{
    std::vector<std::shared_ptr<HandlerFrames>> used;
    for (const auto& frames : closedFrames_)
        if (frames->inUse()) used.push_back(frames);
    if (frames_->inUse()) used.push_back(frames_);
    if (used.empty())
    {
        then();
        return;
    }
    // The last of them to be left runs it.
    auto waiting = std::make_shared<size_t>(used.size());
    auto last = std::make_shared<std::function<void()>>(std::move(then));
    for (const auto& frames : used)
        frames->releaseWhenUnused(
            [waiting, last]
            {
                if (--*waiting == 0) (*last)();
            });
}

void X11Editor::tick()
{
    // While the editor shows, the back end's tick rests the gesture when it has taken the input in.
    if (!root_ && gesture_->runs()) gesture_->rest(now(), {}); // no key is known to be down any more
}

void X11Editor::idle()
{
    // The input is the tick's: a handler run here could open a dialog, whose loop would hold the
    // host's call until the user closes it.
    GuiContextLock gui;
    if (root_) X11Screen::instance().paint();
}
} // namespace ks::win
