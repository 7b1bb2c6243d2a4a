#pragma once
// GmpiGuiHost: what the two panel hosts of a gmpi module's GUI part share (ui_plugin3 draws the
// module into the panel, ui_plugin3_hwnd gives it an X11 window of its own).
//
// It is the module's IMpUserInterfaceHost and the table of GUI pins the module's document object
// binds (HasGuiPins). It carries pin values both ways (a changed GUI pin: the module's setPin, then
// notifyPin; the module's setPin: the GUI pin of that id), "sdk" messages both ways (to the DSP part
// while its engine runs unhalted; from it as the document object's notification 60), the module's
// context-menu entries (command ids 41301 + the module's index) and the host's text, version, handle
// and file-name answers. Queries answer the host's own interfaces only, with one reference added
// that counts nothing: the host lives as long as its panel object, and releases the module's
// interfaces when it goes. A module that gave no interface leaves a host that does nothing.
//
// GUI side only. Nothing the module calls lets an exception out.

#include "catalogue/Module_Info3.h"
#include "document/CUG.h"
#include "gui/CVisualOb.h"
#include "gui/GuiPin.h"
#include "platform/gmpi/GmpiGui.h"

#include <cstdint>

class IContextMenuBuilder;

class GmpiGuiHost : public gmpi::IMpUserInterfaceHost, public HasGuiPins, public IGmpiGuiHost
{
public:
    /// Module menu entries come back as kFirstModuleCommand + the module's index.
    static constexpr int kFirstModuleCommand = 41301;
    static constexpr int kLastModuleCommand = 41799;

    explicit GmpiGuiHost(Module_Info3* info);
    GmpiGuiHost(const GmpiGuiHost&) = delete;
    GmpiGuiHost& operator=(const GmpiGuiHost&) = delete;

    // IMpUnknown: the user-interface host for its own and the base id, the drawing host for its ids.
    int32_t queryInterface(const gmpi::MpGuid& iid, void** returnInterface) override;
    int32_t addRef() override { return 0; }
    int32_t release() override { return 0; }

    // IMpUserInterfaceHost.
    int32_t setPin(int32_t pinId, int32_t size, const void* data, int32_t voice) override;
    int32_t sendMessageToAudio(int32_t id, int32_t size, const void* messageData) override;
    int32_t reserved5(int32_t) override { return gmpi::kResultOk; }
    int32_t getHandle(int32_t* returnHandle) override;
    int32_t getHostId(int32_t maxChars, char16_t* returnString) override;
    int32_t getHostVersion(int32_t* returnVersion) override;
    int32_t reserved9(int32_t* returnValue) override;
    int32_t resolveFilename(const char16_t* shortFilename, int32_t maxChars,
                            char16_t* returnFullFilename) override;
    int32_t addContextMenuItem(const char16_t* text, int32_t index, int32_t ignored) override;
    int32_t getPinCount(int32_t* returnCount) override;

    // IGmpiGuiHost.
    gmpi::IMpUnknown* HostInterface() override { return static_cast<gmpi::IMpUserInterfaceHost*>(this); }
    void TakeModule(gmpi::IMpUnknown* module) override;
    void Discard() override;

    /// A GUI pin changed: the module's setPin with a copy of its value for the voice, then notifyPin.
    void OnPinUpdated(int pinIndex, int voice) override;

    /// 0 when the description has a GUI pin `pinId` of that direction and datatype; otherwise -1
    /// after "SDK3 Module '<name>'. pin <id> : XML file don't match InitPin()".
    virtual int32_t CheckPin(int32_t pinId, int32_t direction, int32_t datatype);

    Module_Info3* GetDescription() const { return info_; }
    gmpi::IMpUserInterface* GetModuleInterface() const { return module_; }

protected:
    /// Releases the module's interfaces (the drawing one first).
    ~GmpiGuiHost();

    /// The id of the module's drawing interface this host uses.
    virtual const gmpi::MpGuid& DrawingId() const = 0;
    /// The host's drawing interface when `iid` names it, else null.
    virtual gmpi::IMpUnknown* DrawingHostFor(const gmpi::MpGuid& iid) = 0;

    /// For OnNotify: code 60 from the host's own document object goes to the module (true); others
    /// are the base's (false).
    bool HandleNotify(Notifier* notifier, int32_t code, intptr_t data);
    /// For AddContextMenuItems (after the base's): the module adds its entries.
    void AddModuleMenuItems(IContextMenuBuilder& builder);
    /// For OnContextMenuCommand: an id of the module's range goes to it (true).
    bool HandleModuleCommand(int id);
    /// The skin's text style `styleName` (lowered) of the panel object: its values and font.
    int32_t TextStyle(const char16_t* styleName, gmpi::MpTextStyle* returnStyle, void** returnFont);
    /// Re-attaches the panel object to its new document object's notifications.
    void FollowDocObject(CUG* previous, CUG* next);

    /// The module's drawing interface (the kind DrawingId names), or null.
    gmpi::IMpUnknown* drawing_ = nullptr;

    /// Gives up the module's interfaces (drawing first). The hosts call it first thing in their
    /// destructors, while the module may still call them back.
    void ReleaseModule();

private:
    gmpi::IMpUserInterface* module_ = nullptr;
    Module_Info3* info_; // not owned
    IContextMenuBuilder* menu_ = nullptr;
};

/// The panel-object side both hosts share, over the panel base `PanelBase` they derive from and
/// the module's drawing interface `Drawing` of their kind: flags 0x832, always interactive and able
/// to take the focus, notification 60 and the module's menu entries and commands, the document
/// object's notifications followed, and the module's measure.
template <class PanelBase, class Drawing> class GmpiPanelHost : public PanelBase, public GmpiGuiHost
{
public:
    static constexpr uint32_t kFlags = 0x832;

    explicit GmpiPanelHost(Module_Info3* info) : GmpiGuiHost(info) { this->SetFlags(kFlags, true); }

    CVisualOb* Visual() override { return this; }
    void OnNotify(Notifier* notifier, int32_t code, intptr_t data) override
    {
        if (!HandleNotify(notifier, code, data)) PanelBase::OnNotify(notifier, code, data);
    }
    void SetDocObject(CUG* docObject) override
    {
        FollowDocObject(this->GetDocObject(), docObject);
        PanelBase::SetDocObject(docObject);
    }
    bool IsInteractive() override { return true; }
    bool CanTakeFocus() override { return true; }
    /// The base's entries, then the module's.
    void AddContextMenuItems(IContextMenuBuilder& builder, int x, int y) override
    {
        PanelBase::AddContextMenuItems(builder, x, y);
        AddModuleMenuItems(builder);
    }
    /// Ids 41301 to 41799 go to the module, others to the base.
    void OnContextMenuCommand(int id, int x, int y) override
    {
        if (!HandleModuleCommand(id)) PanelBase::OnContextMenuCommand(id, x, y);
    }
    /// The drawing interface's answer becomes the measured size ({0, 0} without one).
    CSize Measure(int maxWidth, int maxHeight) override
    {
        gmpi::MpSize desired{0, 0};
        if (drawing()) drawing()->measure(maxWidth, maxHeight, &desired);
        this->measured_ = CSize(desired.width, desired.height);
        return this->measured_;
    }

protected:
    Drawing* drawing() const { return static_cast<Drawing*>(drawing_); }
};

namespace ks::panel
{
/// A new host of a module's GUI part (the module XML descriptions' host factory, installed at load).
IGmpiGuiHost* makeGmpiGuiHost(Module_Info3* info, bool window);
/// The skin's text style `styleName` (lowered) of `visual`: its values and its font (a cairo font
/// face). False without a skin or such a style.
bool skinTextStyle(CVisualOb& visual, const CString& styleName, gmpi::MpTextStyle* returnStyle,
                   void** returnFont);
} // namespace ks::panel
