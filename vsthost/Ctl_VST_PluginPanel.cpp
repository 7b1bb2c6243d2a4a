// The hosted plug-in module's panels and face (see Ctl_VST_Plugin.h).

#include "vsthost/Ctl_VST_Plugin.h"

#include "document/InterfaceObject.h"
#include "gui/CKestruneViewBase.h"
#include "gui/CWndOb.h"
#include "gui/ContextMenuBuilder.h"
#include "gui/Groups.h"
#include "gui/OwnerDrawn.h"
#include "gui/SkinFontInfo.h"
#include "panel/CPatchSelDecorator.h"
#include "panel/PanelBuilder.h"
#include "panel/PatchSelector.h"
#include "panel/ScrollDecorator.h"
#include "patch/PatchParameter.h"
#include "platform/afx/MessageService.h"
#include "platform/win/CDC.h"
#include "vsthost/CControlClient.h"

#include <cstdio>

namespace
{
// Views that get no hosted plug-in panel.
constexpr int kHostedNoPanelModes[] = {512, 2048, 0x8000};
constexpr uint32_t kHostedPanelStackFlags = 0x81180;
// The scrolling window measures as the plug-in's area (up to 1000 x 1000).
constexpr int kHostedPanelScrollSizeMode = 3;
// Pins of the program selector bound to the host parameters.
constexpr uint32_t kHostedSelectorPinFlag = 0x200000;
constexpr const char16_t* kHostedFaceStyle = u"tty";
constexpr COLORREF kHostedLoadErrorColour = RGB(255, 40, 0);

struct HostedMenuEntry
{
    int32_t id;
    const char16_t* text;
};
constexpr HostedMenuEntry kHostedMenuEntries[] = {
    {Ctl_VST_Plugin::kMenuPanelEdit, u"Panel Edit..."}, {CUG_with_patches::kMenuLoadBank, u"Load Bank"},
    {CUG_with_patches::kMenuSaveBank, u"Save Bank"},    {CUG_with_patches::kMenuLoadProgram, u"Load Inst"},
    {CUG_with_patches::kMenuSaveProgram, u"Save Inst"}, {Ctl_VST_Plugin::kMenuAutomation, u"Automation..."},
};

// The field of a program selector pin: its notes name the enumeration list or the short name.
int32_t hostedPinField(const PinDescriptorRecord& record)
{
    const CString notes = record.notes ? CString(record.notes) : CString();
    if (notes == CString(u"{FT_ENUM_LIST}")) return 7;
    if (notes == CString(u"{FT_SHORT_NAME}")) return kFieldShortName;
    return kFieldValue;
}

/// The stack of the module's panel: its own menu entries, whose commands go to the module.
class HostedPanelStack final : public CGroupStack
{
public:
    explicit HostedPanelStack(Ctl_VST_Plugin& module) : module_(module) {}

    void AddContextMenuItems(IContextMenuBuilder& builder, int x, int y) override
    {
        module_.BuildContextMenu(&builder, x, y, reinterpret_cast<intptr_t>(static_cast<CVisualOb*>(this)));
        CGroupStack::AddContextMenuItems(builder, x, y);
    }
    void OnContextMenuCommand(int id, int x, int y) override
    {
        for (const HostedMenuEntry& entry : kHostedMenuEntries)
            if (entry.id == id)
            {
                module_.OnMenuCommand(0, id);
                return;
            }
        CGroupStack::OnContextMenuCommand(id, x, y);
    }

private:
    Ctl_VST_Plugin& module_;
};

/// The module's face on views other than the panel: the patch selector while a plug-in is loaded,
/// "LOAD ERROR" without one, and when the library changed, the time it changed.
class HostedPluginFace final : public hasOwnerDrawn
{
public:
    explicit HostedPluginFace(Ctl_VST_Plugin& module) : hasOwnerDrawn(&module, true), module_(module) {}

    void OnPaint(CVisualOb* host, CDC& dc) override
    {
        // On the window colour, so that the style's text shows whatever is behind the face.
        FillTileWithWindowColour(dc);
        if (module_.IsPluginLoaded())
        {
            ks::panel::PatchSelector::Of(module_).OnPaint(host, dc);
        }
        else
        {
            SkinTextScope scope;
            scope.Select(host ? host->GetSkin() : nullptr, dc, kHostedFaceStyle);
            dc.SetTextColor(kHostedLoadErrorColour);
            dc.TextOut(0, 20, CString(u"LOAD ERROR"));
            scope.Restore(dc);
        }
        if (module_.GetFileMinute() >= 0)
        {
            char text[32];
            std::snprintf(text, sizeof text, "CREATED %d:%02d", int(module_.GetFileHour()),
                          int(module_.GetFileMinute()));
            SkinTextScope scope;
            scope.Select(host ? host->GetSkin() : nullptr, dc, kHostedFaceStyle);
            dc.TextOut(2, 30, CString::FromUtf8(text));
            scope.Restore(dc);
        }
    }
    void OnLButtonUp(CVisualOb* host, UINT flags, int x, int y) override
    {
        if (module_.IsPluginLoaded()) ks::panel::PatchSelector::Of(module_).OnLButtonUp(host, flags, x, y);
    }
    bool OnMenuCommand(CVisualOb* host, int id) override
    {
        return module_.IsPluginLoaded() && ks::panel::PatchSelector::Of(module_).OnMenuCommand(host, id);
    }
    CSize GetPreferredSize() override { return ks::panel::PatchSelector::Of(module_).GetPreferredSize(); }

private:
    Ctl_VST_Plugin& module_;
};
} // namespace

void Ctl_VST_Plugin::PopulateView(void* window)
{
    auto* w = static_cast<CVisualOb*>(window);
    if (!w) return;
    const int mode = w->GetViewMode();
    for (int refused : kHostedNoPanelModes)
        if (mode == refused) return;
    if (wrapper_.IsEditorOpen())
    {
        AfxMessageBox(kPanelTwiceMessage);
        return;
    }
    auto* decorator = new PatchAutomationDecorator_ui(this);
    w->AddOwnedChild(decorator);
    // The panel shows this module: it goes when the module goes (its automator and editor need it).
    decorator->SetDocObject(this);
    Attach(decorator);
    auto* stack = new HostedPanelStack(*this);
    stack->SetSpacing(0, 0);
    stack->SetFlags(kHostedPanelStackFlags, true);
    decorator->AddOwnedChild(stack);

    CVisualOb* client = nullptr;
    if (wrapper_.HasEditor())
        client = new CControlClient_vst2(&wrapper_);
    else
        client = new CControlClient_vst1(this);
    auto* scroller = new ScrollDecorator();
    scroller->SetSizeMode(kHostedPanelScrollSizeMode);
    scroller->AddOwnedChild(client);

    auto* selector = new CPatchSelDecorator();
    stack->AddOwnedChild(selector);
    stack->AddOwnedChild(scroller);

    GuiPatchAutomator* automator = decorator->GetPatchAutomator();
    for (int32_t i = 0; automator && i < CPatchSelDecorator::kPinCount; ++i)
    {
        PinDescriptorRecord record;
        if (!ks::panel::GetPatchAutomatorPinInfo(i, &record) || !(record.flags & kHostedSelectorPinFlag))
            continue;
        const int32_t id = VstHostParameter::IdOfName(record.name ? CString(record.name) : CString());
        automator->ConnectControlPin(id, hostedPinField(record), selector->GetPin(i), false);
    }
}

void Ctl_VST_Plugin::CreateVisual(void* parent, void* pinMap)
{
    auto* v = static_cast<CVisualOb*>(parent);
    if (!v) return;
    if (v->GetViewMode() == CKestruneViewBase::kPanelViewMode)
    {
        IPlug* shown = GetPlugByName(u"Controls On Panel");
        if (!shown || shown->GetValueText() != CString(u"1")) return;
    }
    CUG_with_patches::CreateVisual(parent, pinMap);
}

void Ctl_VST_Plugin::CreatePanelControls(void* parent, void* pinMap)
{
    auto* v = static_cast<CVisualOb*>(parent);
    if (!v) return;
    // Without a plug-in the panel shows the face too: "LOAD ERROR" says why nothing else shows.
    if (v->GetViewMode() == CKestruneViewBase::kPanelViewMode && IsPluginLoaded())
    {
        PopulateView(parent);
        return;
    }
    if (!face_) face_ = std::make_unique<HostedPluginFace>(*this);
    face_->CreateVisual(v, pinMap);
}

void Ctl_VST_Plugin::BuildContextMenu(void* builder, int32_t x, int32_t y, intptr_t target)
{
    CUG_with_patches::BuildContextMenu(builder, x, y, target);
    auto* menu = static_cast<IContextMenuBuilder*>(builder);
    if (!menu || !IsPluginLoaded()) return;
    for (const HostedMenuEntry& entry : kHostedMenuEntries)
        menu->AddItemWithId(reinterpret_cast<CVisualOb*>(target), entry.id, entry.text);
}
