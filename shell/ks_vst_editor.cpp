#include "shell/ks_vst_editor.h"

#include "document/CContainer.h"
#include "platform/sys/GuiContext.h"

ks_vst_editor::ks_vst_editor(AudioEffect* effect, CContainer* container, int width, int height)
    : X11Editor(effect, width, height), container_(container)
{
    ks::GuiContextLock gui;
    newView();
}

ks_vst_editor::~ks_vst_editor()
{
    close();
    endHandlers();
}

void ks_vst_editor::newView()
{
    view_ = std::make_unique<CKestruneViewVST>();
    view_->SetDocObject(container_);
    ERect* rect = nullptr;
    getRect(&rect);
    view_->SetRect(CRect(0, 0, rect->right, rect->bottom));
}

bool ks_vst_editor::makeView(ks::win::RootWindow& root)
{
    view_->SetHostWindow(&root);
    if (container_)
    {
        // The panel builder takes the view as a visual object.
        container_->PopulateView(static_cast<CVisualOb*>(view_.get()));
        container_->SetViewOpen(CContainer::kPanelViewOpen, true);
    }
    return view_->CreatePanelWindow();
}

void ks_vst_editor::destroyView()
{
    // A handler that entered the panel may still be on a stack (waiting in a dialog on the tick's
    // thread): then the windows go now, the panel and its view once it has returned, and the next
    // opening shows a new view.
    const bool entered = handlerFrames()->inUse();
    if (entered)
        view_->Close();
    else
        view_->ClosePanel();
    view_->SetHostWindow(nullptr);
    if (container_) container_->SetViewOpen(CContainer::kPanelViewOpen, false);
    if (!entered) return;
    releaseAfterHandlers(
        [view = view_.release()]
        {
            view->ClosePanel();
            // The container may show a newer view by now: this one no longer counts as its view.
            view->SetDocObject(nullptr);
            delete view;
        });
    newView();
}
