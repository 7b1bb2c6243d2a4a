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
    // The windows go now; the panel (its visual objects and automators) and the view go once no
    // handler that entered them is on a stack: one waiting in a dialog returns into them.
    view_->Close();
    view_->SetHostWindow(nullptr);
    if (container_) container_->SetViewOpen(CContainer::kPanelViewOpen, false);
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
