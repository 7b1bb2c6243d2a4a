#pragma once
// ks_vst_editor: the plug-in's editor, the design's panel in the host's window. It is made with the
// instance, at the document's panel size, and opens and closes any number of times while the
// document and the engine stay: open makes the editor's root in the host's window, lets the main
// container build its panel into the view (binding its GUI pins, registering its automators) and
// makes the view's window in the root; close destroys the window and the panel, empties the GUI-pin
// map and so unregisters the automators. Idle calls paint; the 25 ms tick takes the input in.
// Every call takes the GUI context. A handler of the panel that still waits in a dialog when the
// editor closes keeps that panel (and the view it is in) until it has returned; the next opening
// shows a new view.

#include "platform/win/X11Editor.h"
#include "shell/CKestruneViewVST.h"

#include <memory>

class CContainer;

class ks_vst_editor : public ks::win::X11Editor
{
public:
    /// An editor of the panel's `width` x `height` showing `container`'s panel (clamped to
    /// 1..32767 each).
    ks_vst_editor(AudioEffect* effect, CContainer* container, int width, int height);
    ~ks_vst_editor() override;

    /// The view the editor shows now, or will show when it opens (a new one after a close that left
    /// the old one to a handler still running in it).
    CKestruneViewVST& GetView() { return *view_; }

protected:
    bool makeView(ks::win::RootWindow& root) override;
    void destroyView() override;

private:
    /// A view of the container at the editor's size, not open yet.
    void newView();

    CContainer* container_; // owned by the document
    std::unique_ptr<CKestruneViewVST> view_;
};
