#pragma once
// A plug-in editor shown through the X11 back end: on the host's effEditOpen it makes an editor
// root inside the host's window and the view's windows in it; effEditIdle pumps the display (the
// process's 25 ms tick pumps it too); effEditClose destroys the view and the root. Every call takes
// the GUI context itself. A question or a dialog that waits when the editor closes ends cancelled.

#include "platform/vst2/AudioEffect.h"
#include "platform/win/BackEnd.h"

#include <memory>
#include <string>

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

    /// The root while the editor is open.
    RootWindow* root() const { return root_.get(); }
    const std::string& lastError() const { return lastError_; }

protected:
    /// Makes the view's windows as children of `root`; false when they cannot be made.
    virtual bool makeView(RootWindow& root) = 0;
    /// Destroys the view's windows (before the root goes).
    virtual void destroyView() {}

private:
    ERect rect_;
    std::unique_ptr<RootWindow> root_;
    std::string lastError_;
};
} // namespace ks::win
