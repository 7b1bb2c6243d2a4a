#include "platform/win/X11Editor.h"

#include "platform/afx/MessageService.h"
#include "platform/sys/GuiContext.h"
#include "platform/win/X11Screen.h"

#include <algorithm>
#include <cstdio>

namespace ks::win
{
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
    if (root_) root_->SetHandlerFrames(frames_);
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
    AEffEditor::open(parent);
    screen.pump();
    return true;
}

void X11Editor::close()
{
    GuiContextLock gui;
    if (root_)
    {
        // A dialog a handler of the editor opened ends as cancelled, also one it gave another owner.
        frames_->end();
        destroyView();
        X11Screen::instance().detach(std::move(root_));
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

void X11Editor::endHandlers()
{
    GuiContextLock gui;
    frames_->end();
    // Waiting lets other threads change the list: wait on a copy.
    std::vector<std::shared_ptr<HandlerFrames>> all = closedFrames_;
    all.push_back(frames_);
    for (const auto& frames : all)
        frames->awaitOtherThreads();
    std::erase_if(closedFrames_, [](const auto& frames) { return !frames->inUse(); });
}

void X11Editor::idle()
{
    GuiContextLock gui;
    if (root_) X11Screen::instance().pump();
}
} // namespace ks::win
