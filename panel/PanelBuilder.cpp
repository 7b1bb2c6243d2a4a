/*
 * Builds the tree of visuals for a container on a panel or structure view and connects the GUI
 * pins in it. PopulateView sets up the view and has the modules create their visuals; the
 * callbacks here add frames and titles, then let the module put its controls inside. BindGuiPins
 * enters each GUI object with pins in a map keyed by module handle and gives its pins a patch
 * parameter or their default text. WireGuiPins has to come last, because it joins pins along the
 * document's lines by looking up both ends in the finished maps.
 */
#include "panel/PanelBuilder.h"

#include "catalogue/ModuleRegistry.h"
#include "catalogue/Module_Info.h"
#include "document/CContainer.h"
#include "document/CUG.h"
#include "document/DocIterators.h"
#include "document/IPlug.h"
#include "document/PanelBuilding.h"
#include "engine/UPlug.h"
#include "gui/CMyView.h"
#include "gui/CUGWndTitle.h"
#include "gui/Frames.h"
#include "gui/TextLabels.h"
#include "panel/PatchSelector.h"
#include "panel/Sdk2GuiPanel.h"
#include "panel/SelfDrawing.h"
#include "patch/CPatchManager.h"
#include "patch/Converters.h"
#include "patch/PatchParameter.h"

namespace
{
// The view modes serve twice: as values compared with GetViewMode, and as bits tested in a module
// description's flags to see whether the module appears on that view.
constexpr int kPanelView = CKestruneViewBase::kPanelViewMode;
constexpr int kStructureView = CKestruneViewBase::kStructureViewMode;
// Module description flags.
constexpr int32_t kContainerDescription = 0x1;
constexpr int32_t kNoVisibleGraphics = 0x2000;
// Module flag: no frame and no title on the panel.
constexpr int32_t kNoFrame = 0x4000;
// Visual flags of the title group, and those the frame takes from it.
constexpr uint32_t kTitleGroupFlags = 0x81100;
/// What an older-interface module's GUI asks for on the visual that receives its controls.
constexpr uint32_t kSdk2ControlVisualFlags = 0x22;
// The same bits as kSdk2ControlVisualFlags. A control's visual sets them on its parent, and
// followModule copies them from the title group to the frame, so a request made by the innermost
// object reaches the outside.
constexpr uint32_t kFrameFromGroup = 0x22;
constexpr uint32_t kControlsGroupFlag = 4;
constexpr uint32_t kAbovePanelGroupFlags = 0x200000;
constexpr int kContainerIcon = 133;

// Null until installScrollWrapperMaker is called; while it is null, PopulateView puts the view
// directly under the decorator.
ks::panel::ScrollWrapperMaker panelScrollWrapperMaker = nullptr;

// A plug that takes part in the GUI pin binding: GUI plugs, neither spare nor container IO plugs.
bool isBoundPlug(IPlug* plug)
{
    return plug && plug->IsGuiPin() && !plug->IsSpare() && !plug->IsIoPlug();
}

bool plugSaysShown(IPlug* plug)
{
    // A line on the plug counts as shown whatever value it carries; without one the text must be
    // exactly "1". A null plug gives false, so the result of a look-up by name can be passed in
    // unchecked.
    return plug && (plug->GetValueText() == CString(u"1") || plug->GetLineCount() > 0);
}

int32_t parameterHandle(PatchParameter_base* parameter)
{
    // Stays -1 when there is no parameter.
    int32_t handle = -1;
    if (parameter) parameter->QueryHandle(handle);
    return handle;
}

// Flattens nested containers into one map, depth first. The container passed in is not entered
// itself, so the caller adds it; emplace keeps the first module found for a handle.
void collectModules(CContainer& container, std::map<int32_t, CUG*>& out)
{
    for (POSITION pos = container.GetFirstModulePosition(); pos;)
    {
        CUG* module = container.GetNextModule(pos);
        if (!module) continue;
        out.emplace(module->GetHandle(), module);
        if (auto* nested = dynamic_cast<CContainer*>(module)) collectModules(*nested, out);
    }
}

void createChildVisuals(CContainer& container, CVisualOb* parent, ks::gui::GuiPinMap& map)
{
    for (POSITION pos = container.GetFirstModulePosition(); pos;)
        if (CUG* module = container.GetNextModule(pos)) module->CreateVisual(parent, &map);
}

// The module's input pin `pin` is taken off whatever it follows and bound to `value`.
void rebind(IGuiPin* pin, generic_feature* value)
{
    // A pin that is not a control, or a null value, leaves the present attachment as it is.
    auto* control = dynamic_cast<generic_control*>(pin);
    if (control && value) control->Attach(value);
}

// Windows, parents and pin maps arrive as void* and are cast back unchecked. A caller must
// therefore have converted exactly a CVisualOb* or a ks::gui::GuiPinMap*; a pointer to a derived
// class could point elsewhere in the object.
class PanelBuilder final : public ks::IPanelBuilder
{
public:
    void PopulateView(CContainer& container, void* window) override
    {
        auto* w = static_cast<CVisualOb*>(window);
        if (!w) return;
        CPatchManager* manager = container.GetPatchManager();
        // Sits between the window and the view so that FindPatchAutomator, climbing from any
        // control in the view, meets it. The chain of parents has to be complete before
        // createChildVisuals runs, since BindGuiPins climbs it while the controls are being made.
        auto* decorator = new PatchAutomationDecorator_ui(manager);
        w->AddOwnedChild(decorator);
        auto* view = new CMyView(&container);
        CVisualOb* scroller = nullptr;
        if (!w->TestFlags(CVisualOb::kNoScrollWindow) && panelScrollWrapperMaker)
            scroller = panelScrollWrapperMaker(container.GetViewOrigin(kPanelView));
        if (scroller)
        {
            scroller->AddOwnedChild(view);
            decorator->AddOwnedChild(scroller);
        }
        else
            decorator->AddOwnedChild(view);
        // Holds only the pins made by this call. These are the ones to wire, but their far ends
        // are sought in the map of the whole view, which may hold pins from earlier calls.
        ks::gui::GuiPinMap fresh;
        createChildVisuals(container, view, fresh);
        ks::gui::GuiPinMap local;
        CKestruneViewBase* editor = w->GetView();
        // Without an editor view the local map takes its place, and far ends are then found among
        // the new pins only.
        ks::gui::GuiPinMap& viewMap = editor ? editor->GetGuiPinMap() : local;
        viewMap.insert(fresh.begin(), fresh.end());
        ks::panel::WireGuiPins(container, fresh, viewMap);
    }

    void CreateModuleVisual(CUG& module, void* parent, void* pinMap) override
    {
        auto* v = static_cast<CVisualOb*>(parent);
        Module_Info* info = module.GetModuleInfo();
        if (!v || !info || !pinMap) return;
        const int kind = v->GetViewMode();
        if ((kind != kPanelView && kind != kStructureView) || !(info->GetFlags() & kind)) return;
        CVisualOb* frame = nullptr;
        CVisualOb* group = nullptr;
        // The structure view gives the module a frame and a title in every case. On the panel the
        // frame depends on the flags, and a module without one puts its controls straight on the
        // parent.
        if (kind == kStructureView)
        {
            frame = new Ctl_Wnd(&module, module.GetRect(kStructureView));
            v->AddOwnedChild(frame);
            group = makeTitleGroup(module, *info, true, frame, true);
        }
        else if (!(info->GetFlags() & kNoVisibleGraphics) && !(module.GetModuleFlags() & kNoFrame))
        {
            frame = new control_frame_grab(&module, module.GetRect(kPanelView));
            v->AddOwnedChild(frame);
            // Without this plug there is no title group at all. With it, a value other than "1"
            // still makes the group, with a blank label in place of the title.
            if (IPlug* titlePlug = module.GetPlugByName(CString(u"Show Title On Panel")))
                group = makeTitleGroup(module, *info, titlePlug->GetValueText() == CString(u"1"), frame);
        }
        // The controls go into the innermost visual there is: group, frame or parent. This
        // precedes followModule because creating the controls may set the flags which that copies
        // to the frame.
        module.CreatePanelControls(group ? group : frame ? frame : v, pinMap);
        if (frame) followModule(module, frame, group);
    }

    void CreateContainerVisual(CContainer& container, void* parent, void* pinMap) override
    {
        auto* v = static_cast<CVisualOb*>(parent);
        if (!v || !pinMap) return;
        const int kind = v->GetViewMode();
        if (kind == kStructureView)
        {
            CreateModuleVisual(container, parent, pinMap);
            return;
        }
        // On the panel a container gets a frame only if it shows its controls on its parent; no
        // title group is made for it here.
        if (kind != kPanelView || !ks::panel::ContainerShowsControlsOnParent(container)) return;
        auto* frame = new control_frame_grab(&container, container.GetRect(kPanelView));
        v->AddOwnedChild(frame);
        container.CreatePanelControls(frame, pinMap);
        frame->SetSelected(container.IsSelected());
    }

    void CreateContainerControls(CContainer& container, void* parent, void* pinMap) override
    {
        auto* v = static_cast<CVisualOb*>(parent);
        if (!v || !pinMap) return;
        auto& map = *static_cast<ks::gui::GuiPinMap*>(pinMap);
        const int kind = v->GetViewMode();
        bool shown = false;
        // A container holding the patch automator shows its patch selector on the structure view.
        if (kind == kStructureView && container.HoldsPatchAutomator(ModuleRegistry::Instance()))
            CreatePatchSelector(container, parent, pinMap);
        if (kind == kPanelView)
            shown = ks::panel::ContainerShowsControlsOnParent(container);
        else if (kind == kStructureView)
            shown = plugSaysShown(container.GetPlugByName(CString(u"Controls on Module")));
        // The patch selector above is made before this test, so it appears even when the
        // container's controls stay hidden.
        if (!shown) return;
        auto* group = new control_group_auto_size(&container, container.GetGroupPosition());
        group->SetFlags(kControlsGroupFlag, true);
        CVisualOb* top = group;
        // A container with its own patch manager gets a second decorator around the group.
        // Controls inside climb to this one first and so use the container's automator instead of
        // the outer one.
        if (CPatchManager* own = container.GetOwnPatchManager())
        {
            top = new PatchAutomationDecorator_ui(own);
            top->AddOwnedChild(group);
        }
        v->AddOwnedChild(top);
        // Passes v and not the group, so the search for the container's own pins starts outside
        // the decorator just made and finds the outer automator. The children created next start
        // from the group and find the inner one.
        ks::panel::BindGuiPins(container, v, group, map);
        createChildVisuals(container, group, map);
    }

    void CreateGuiObjectControls(CUG& module, void* parent, void* pinMap) override
    {
        auto* v = static_cast<CVisualOb*>(parent);
        Module_Info* info = module.GetModuleInfo();
        if (!v || !info || !pinMap) return;
        CVisualOb* gui = info->CreateGuiObject();
        if (!gui) return;
        // An object that already names its document object keeps it.
        if (!gui->GetDocObject()) gui->SetDocObject(&module);
        // placeAbovePanel rearranges the tree, so it must stay the last operand: it runs only for
        // a frameless module on the panel view. When it returns false, the object is added to v
        // like any other.
        if (!(module.GetModuleFlags() & kNoFrame) || v->GetViewMode() != kPanelView ||
            !placeAbovePanel(v, gui))
        {
            v->AddOwnedChild(gui);
            if (!(info->GetFlags() & kNoVisibleGraphics))
                v->SetFlags(gui->GetFlags() & kFrameFromGroup, true);
        }
        ks::panel::BindGuiPins(module, v, gui, *static_cast<ks::gui::GuiPinMap*>(pinMap));
    }

    void CreatePatchSelector(CUG_with_patches& module, void* parent, void* pinMap) override
    {
        if (auto* v = static_cast<CVisualOb*>(parent))
            ks::panel::PatchSelector::Of(module).CreateVisual(v, pinMap);
    }

    int ViewModeOf(void* visual) override
    {
        return visual ? static_cast<CVisualOb*>(visual)->GetViewMode() : 0;
    }

    void CreateSdk2Gui(CPlugin2& module, void* visual, void* pinMap) override
    {
        auto* v = static_cast<CVisualOb*>(visual);
        if (!v) return;
        if (module.GetGuiFlags() & CPlugin2::kGuiFlagControlVisual)
            v->SetFlags(kSdk2ControlVisualFlags, true);
        Sdk2GuiPanel& drawing = Sdk2GuiPanel::Of(module);
        drawing.SetUseWindow(module.IsChildWindow());
        drawing.CreateVisual(v, pinMap);
    }

private:
    static CVisualOb* makeTitleGroup(CUG& module, Module_Info& info, bool titleShown, CVisualOb* frame,
                                     bool structure = false)
    {
        // The group always gets a label, three blanks when the title is hidden, so the controls
        // added later are never its first child.
        auto* group = new CGroupStack();
        group->SetSpacing(0, 0);
        group->SetFlags(kTitleGroupFlags, true);
        frame->AddOwnedChild(group);
        CMyTextLabel* label = nullptr;
        if (titleShown)
        {
            auto* title = new CUGWndTitle(&module);
            title->SetIconFlag(module.IsExcluded());
            title->SetText(module.GetTitle());
            title->SetStyleName(CString(structure ? u"module_title" : u"control_label"));
            if (info.GetFlags() & kContainerDescription) title->SetIconId(kContainerIcon);
            label = title;
        }
        else
        {
            label = new CMyTextLabel(CString(u"   "));
        }
        if (!structure)
        {
            label->SetTransparent(true);
            label->SetCentred(true);
        }
        group->AddOwnedChild(label);
        return group;
    }

    // A module without frame and title puts its object above the whole panel: the panel enclosing
    // `v` moves into a new group under the object. False when there is no such panel.
    static bool placeAbovePanel(CVisualOb* v, CVisualOb* gui)
    {
        CVisualOb* panel = v->FindEnclosingPanel();
        CVisualOb* holder = panel ? panel->GetParent() : nullptr;
        // Tested before anything is moved, so a false result leaves the tree unchanged and the
        // caller can still add the object in the usual way.
        if (!holder) return false;
        holder->RemoveChild(panel);
        auto* group = new CGroup();
        group->SetSpacing(0, 0);
        group->SetFlags(kAbovePanelGroupFlags, true);
        holder->AddOwnedChild(group);
        // The object enters through AddItem and not AddOwnedChild, so it is marked as owned by
        // hand.
        gui->SetFlags(CVisualOb::kOwned, true);
        group->AddItem(gui, 0, 0);
        group->AddItem(panel, 1, 0);
        return true;
    }

    static void followModule(CUG& module, CVisualOb* frame, CVisualOb* group)
    {
        if (group) frame->SetFlags(group->GetFlags() & kFrameFromGroup, true);
        frame->SetSelected(module.IsSelected());
    }
};

PanelBuilder& builder()
{
    // Constructed on the first call, so it is ready even when that call comes during static
    // initialisation.
    static PanelBuilder instance;
    return instance;
}

// Its initialiser installs the builder without an explicit call at start-up. Calling
// installPanelBuilder again does no harm, as it sets the same instance.
const bool kPanelBuilderInstalled = []
{
    ks::panel::installPanelBuilder();
    return true;
}();
} // namespace

PatchAutomationDecorator_ui::PatchAutomationDecorator_ui(IGuiHost* host)
{
    (void)kPanelBuilderInstalled;
    // A null host, as from a container without a patch manager, leaves the decorator without an
    // automator.
    if (host) automator_ = std::make_unique<GuiPatchAutomator>(host);
}

PatchAutomationDecorator_ui::~PatchAutomationDecorator_ui()
{
    // Members are destroyed after this body, so the children go while automator_ still exists;
    // their pins may be connected to it.
    ReleaseChildren();
}

GuiPatchAutomator* FindPatchAutomator(CVisualOb* visual)
{
    // Starts with the visual itself and stops at the nearest decorator, so an inner patch manager
    // hides those further out.
    for (CVisualOb* v = visual; v; v = v->GetParent())
        if (auto* decorator = dynamic_cast<PatchAutomationDecorator_ui*>(v))
            return decorator->GetPatchAutomator();
    return nullptr;
}

void ks::panel::installScrollWrapperMaker(ScrollWrapperMaker maker)
{
    panelScrollWrapperMaker = maker;
}

void ks::panel::installPanelBuilder()
{
    ks::setPanelBuilder(&builder());
}

bool ks::panel::ContainerShowsControlsOnParent(CContainer& container)
{
    // Plugs 0 and 2 by position; an older design without them shows nothing.
    IPlug* onParentOut = container.GetPlugCount() > 0 ? container.GetPlug(0) : nullptr;
    IPlug* onParentIn = container.GetPlugCount() > 2 ? container.GetPlug(2) : nullptr;
    // The text "1" counts on plug 2 only; plug 0 needs a line. With one or two plugs in all, plug
    // 2 is absent and plug 0 decides alone.
    return plugSaysShown(onParentIn) || (onParentOut && onParentOut->GetLineCount() > 0);
}

void ks::panel::BindGuiPins(CUG& module, CVisualOb* parent, CVisualOb* visual, ks::gui::GuiPinMap& map)
{
    // A visual without a pin table is not entered in the map, so WireGuiPins passes its module
    // over.
    auto* pins = dynamic_cast<HasGuiPins*>(visual);
    if (!pins) return;
    map[module.GetHandle()] = pins;
    // Makes pins for the plugs the visual has not declared itself. This is a loop of its own so
    // that the table is complete before the second loop sets values: a change reported by one pin
    // then finds the others in place.
    for (IPlug* plug : module.GetPlugs())
    {
        if (!isBoundPlug(plug) || pins->GetPin(plug->GetId())) continue;
        ClassFactory* factory = GetGuiPinFactory(plug->GetDatatype());
        if (!factory) continue;
        IGuiPin* pin = factory->Create(plug->GetDirection() == DR_OUT ? 1 : 0, plug->IsPolyphonic());
        pins->AddPin(plug->GetId(), pin, true);
        // No member function stands for a pin made here, so its delegate is given the pin table
        // and the plug id.
        if (auto* withDelegates = dynamic_cast<GuiPin*>(pin))
            withDelegates->AddUpdateDelegate(new GuiPinUpdateDelegate_C(pins, plug->GetId()));
    }
    GuiPatchAutomator* automator = FindPatchAutomator(parent);
    CPatchManager* manager = module.GetPatchManager();
    for (IPlug* plug : module.GetPlugs())
    {
        if (!isBoundPlug(plug)) continue;
        IGuiPin* pin = pins->GetPin(plug->GetId());
        if (!pin) continue;
        PatchParameter_base* parameter = nullptr;
        // A parameter pin is looked up by module and parameter id, a host-connected one by name,
        // with the plug's own name standing in for an empty host name.
        if (manager && plug->IsParameterPin())
        {
            parameter = manager->FindParameter(&module, plug->GetParameterId());
        }
        else if (manager && plug->HasHostConnect())
        {
            CString name = plug->GetHostConnect();
            if (name.IsEmpty()) name = plug->GetName();
            parameter = manager->GetHostControlParameter(name, false);
        }
        const bool bound = automator && parameter &&
                           automator->ConnectControlPin(parameterHandle(parameter), plug->GetParameterField(),
                                                        pin, plug->IsPolyphonic());
        // An unbound input takes the plug's text only when no active module feeds it; a wired one
        // is left for WireGuiPins. Outputs are never set from text.
        if (!bound && !pin->IsOutput() && !plug->IsConnectedToActiveModule())
            pin->SetValueFromText(plug->GetValueText().str());
    }
}

void ks::panel::WireGuiPins(CContainer& root, const ks::gui::GuiPinMap& map,
                            const ks::gui::GuiPinMap& viewMap)
{
    std::map<int32_t, CUG*> modules;
    // The root is added by hand because collectModules enters only what lies inside it, while the
    // pin map may hold the root's own handle.
    modules.emplace(root.GetHandle(), &root);
    collectModules(root, modules);
    for (const auto& [handle, pins] : map)
    {
        auto found = modules.find(handle);
        if (found == modules.end() || !pins) continue;
        for (IPlug* plug : found->second->GetPlugs())
        {
            // Unlike isBoundPlug this lets spare plugs through; they are wired if the GUI object
            // has a pin with their id.
            if (!plug || !plug->IsGuiPin() || plug->IsIoPlug()) continue;
            IGuiPin* pin = pins->GetPin(plug->GetId());
            if (!pin) continue;
            const bool input = plug->GetDirection() != DR_OUT;
            it_plug_destinations it(plug);
            for (it.First(); !it.IsDone(); it.Next())
            {
                IPlug* destination = it.CurrentItem();
                CUG* owner = destination ? destination->GetOwner() : nullptr;
                if (!owner) continue;
                auto other = viewMap.find(owner->GetHandle());
                // Both ends have GUI objects on this view, so the input follows the other pin
                // directly, with no document-side holder between them.
                if (input && other != viewMap.end())
                {
                    IGuiPin* target = other->second ? other->second->GetPin(destination->GetId()) : nullptr;
                    rebind(pin, dynamic_cast<generic_feature*>(target));
                }
                else if (input)
                {
                    // The source has no GUI object on this view. The converter is attached to its
                    // document-side value first, so the pin joins a converter that already follows
                    // that value.
                    generic_feature* holder = destination->GetValueHolder();
                    generic_feature* converter =
                        holder ? createGuiConverterFor(holder, destination->GetDatatype()) : nullptr;
                    if (!converter) continue;
                    asGuiConverter(converter)->GetControl()->Attach(holder);
                    rebind(pin, converter);
                }
                else if (other == viewMap.end())
                {
                    generic_control* holder = destination->GetControlHolder();
                    if (!holder) continue;
                    // A holder on a splitter already shares it; one on anything else (nothing, or a
                    // document-side value) follows a new splitter from now on. The holder is the
                    // splitter's only owner: a splitter the holder refuses would never be released,
                    // so it goes at once and the pin stays unwired.
                    in_gui_splitter_base* splitter =
                        holder->IsAttached() ? asGuiSplitter(holder->GetVariable()) : nullptr;
                    // A second view of the same module finds the splitter made for the first and
                    // adds its pin to it, so both pins share one value.
                    if (!splitter)
                        if (generic_feature* made = createGuiSplitterFor(holder, destination->GetDatatype()))
                        {
                            if (holder->Attach(made))
                                splitter = asGuiSplitter(made);
                            else
                                delete made;
                        }
                    if (splitter) splitter->AddPin(dynamic_cast<generic_feature*>(pin));
                }
            }
        }
    }
}
