#pragma once
// The seam through which document modules build their panels: the document knows only untyped visual
// objects and pin maps, the panel layer (panel/PanelBuilder) installs the one builder that knows the
// visual classes. Without an installed builder no visual is made. GUI side only.

class CContainer;
class CPlugin2;
class CUG;
class CUG_with_patches;

namespace ks
{
class IPanelBuilder
{
public:
    /// Fills a window (a visual object) with the panel of `container`.
    virtual void PopulateView(CContainer& container, void* window) = 0;
    /// The visuals of a module (frame, title, controls) under `parent`; `pinMap` collects its pins.
    virtual void CreateModuleVisual(CUG& module, void* parent, void* pinMap) = 0;
    /// A nested container's visuals on its parent's panel (or its frame on a structure view).
    virtual void CreateContainerVisual(CContainer& container, void* parent, void* pinMap) = 0;
    /// The controls of a container (its group of child controls).
    virtual void CreateContainerControls(CContainer& container, void* parent, void* pinMap) = 0;
    /// The GUI object of a module whose description has a GUI factory, bound to its pins.
    virtual void CreateGuiObjectControls(CUG& module, void* parent, void* pinMap) = 0;
    /// The drawn patch selector of a module with patches (current program, its list, "EDIT").
    virtual void CreatePatchSelector(CUG_with_patches& module, void* parent, void* pinMap) = 0;
    /// The view kind of a visual object (128 panel, 0 when unknown).
    virtual int ViewModeOf(void* visual) { return 0; }
    /// The drawn GUI of an older-interface external module under `visual` (the module's drawing is
    /// made on first use; flag bits 0x22 go on `visual` first when the module asks for them).
    virtual void CreateSdk2Gui(CPlugin2& module, void* visual, void* pinMap) {}

protected:
    ~IPanelBuilder() = default;
};

/// Installs the builder (null removes it); the previous one is returned.
IPanelBuilder* setPanelBuilder(IPanelBuilder* builder);
/// The installed builder, or null.
IPanelBuilder* panelBuilder();
} // namespace ks
