#include "shell/ks_vst_editor.h"

#include "document/CContainer.h"
#include "platform/sys/GuiContext.h"

ks_vst_editor::ks_vst_editor(AudioEffect* effect, CContainer* container, int width, int height)
    : X11Editor(effect, width, height), container_(container)
{
    ks::GuiContextLock gui;
    view_.SetDocObject(container);
    ERect* rect = nullptr;
    getRect(&rect);
    view_.SetRect(CRect(0, 0, rect->right, rect->bottom));
}

ks_vst_editor::~ks_vst_editor()
{
    close();
}

bool ks_vst_editor::makeView(ks::win::RootWindow& root)
{
    view_.SetHostWindow(&root);
    if (container_)
    {
        // The panel builder takes the view as a visual object.
        container_->PopulateView(static_cast<CVisualOb*>(&view_));
        container_->SetViewOpen(CContainer::kPanelViewOpen, true);
    }
    return view_.CreatePanelWindow();
}

void ks_vst_editor::destroyView()
{
    view_.ClosePanel();
    view_.SetHostWindow(nullptr);
    if (container_) container_->SetViewOpen(CContainer::kPanelViewOpen, false);
}
