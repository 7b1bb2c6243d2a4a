#pragma once
// Building the panel of a container: the frames, titles and controls of its modules where the
// designer put them, and the GUI pins of every control bound to the patch memory (through the patch
// automator of the nearest PatchAutomationDecorator_ui), to the plug values of the document and, along
// the wires, to the pins of other panel objects or through converters and splitters to modules off
// the panel. Installed as the document's panel builder at load. GUI side only.
//
// Bad input (plugs missing, no patch manager, an unknown parameter, no GUI object) leaves pins
// unbound and adds nothing.

#include "gui/CKestruneViewBase.h"
#include "gui/Groups.h"
#include "panel/GuiPatchAutomator.h"

#include <memory>

class CContainer;
class CUG;
class IGuiHost;

/// The visual that owns a patch automator for the panel objects below it. Made without a host (no
/// patch manager) it holds none.
class PatchAutomationDecorator_ui : public GroupLoose
{
public:
    explicit PatchAutomationDecorator_ui(IGuiHost* host);
    /// The children first (their pins leave the automator's), then the automator unregisters.
    ~PatchAutomationDecorator_ui() override;
    GuiPatchAutomator* GetPatchAutomator() const { return automator_.get(); }

private:
    std::unique_ptr<GuiPatchAutomator> automator_;
};

/// The automator of the nearest PatchAutomationDecorator_ui at or above `visual`; null without one or
/// when that decorator holds none.
GuiPatchAutomator* FindPatchAutomator(CVisualOb* visual);

namespace ks::panel
{
/// The value text of a container's plug by position: "0" when the plug is absent (older designs).
bool ContainerShowsControlsOnParent(CContainer& container);

/// Makes and binds the GUI pins of `module` on the visual `pins` (nothing unless it is a HasGuiPins),
/// entering it in `map`; `parent` is where the patch automator is looked for.
void BindGuiPins(CUG& module, CVisualOb* parent, CVisualOb* pins, ks::gui::GuiPinMap& map);

/// Connects the pins of the modules in `map` (found in `root` or below) along their wires: to pins of
/// modules in `viewMap`, or through converters and splitters to modules off the view.
void WireGuiPins(CContainer& root, const ks::gui::GuiPinMap& map, const ks::gui::GuiPinMap& viewMap);

/// Makes the scrolling window a view build puts the panel's view in, scrolled to `origin`, unless the
/// hosting window carries the no-scroll-window flag (the plug-in's editor does). The application installs
/// it; without one the view goes in unwrapped.
using ScrollWrapperMaker = CVisualOb* (*)(CPoint origin);
void installScrollWrapperMaker(ScrollWrapperMaker maker);

/// Installs the builder as the document's panel builder (done at load; repeating it is harmless).
void installPanelBuilder();
} // namespace ks::panel
