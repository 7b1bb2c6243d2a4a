/*
 * Stands between a module's GUI part and the panel object that shows it. TakeModule obtains the
 * module's interfaces; from then on pin changes, messages from the audio side and menu commands
 * are passed to the module, while the module calls back to set pins, send messages, add menu
 * entries and ask for facts about the host. Calls towards the module are skipped when it gave no
 * interface. The factory at the end picks the windowed or the panel-drawn host.
 */
#include "panel/GmpiGuiHost.h"

#include "catalogue/ug_plugin3.h"
#include "document/ApplicationServices.h"
#include "document/CDocOb.h"
#include "document/CUG2.h"
#include "engine/DocumentFiles.h"
#include "engine/Helpers.h"
#include "gui/CVisualOb.h"
#include "gui/ContextMenuBuilder.h"
#include "gui/SkinFontInfo.h"
#include "gui/SkinInfo.h"
#include "panel/ui_plugin3.h"
#include "panel/ui_plugin3_hwnd.h"
#include "platform/win/GdiObjects.h"

#include <cstdlib>
#include <string_view>

GmpiGuiHost::GmpiGuiHost(Module_Info3* info) : info_(info) {}

GmpiGuiHost::~GmpiGuiHost()
{
    ReleaseModule();
}

void GmpiGuiHost::ReleaseModule()
{
    // Both pointers hold references gained in TakeModule. Nulling them makes a second call
    // harmless, which matters because the destructor calls this again after the derived hosts have
    // done so.
    if (drawing_) drawing_->release();
    drawing_ = nullptr;
    if (module_) module_->release();
    module_ = nullptr;
}

int32_t GmpiGuiHost::queryInterface(const gmpi::MpGuid& iid, void** returnInterface)
{
    if (!returnInterface) return gmpi::kResultNotSupported;
    *returnInterface = nullptr;
    if (iid == gmpi::kIidUnknown || iid == gmpi::kIidUserInterfaceHost)
        *returnInterface = static_cast<gmpi::IMpUserInterfaceHost*>(this);
    else if (gmpi::IMpUnknown* drawingHost = DrawingHostFor(iid))
        *returnInterface = drawingHost;
    if (!*returnInterface) return gmpi::kResultNotSupported;
    addRef();
    return gmpi::kResultOk;
}

void GmpiGuiHost::TakeModule(gmpi::IMpUnknown* module)
{
    // Interfaces of an earlier module go first. Each successful query leaves a reference that
    // ReleaseModule later gives back; the reference behind the argument itself is not released
    // here. A pointer filled in by a failed query is released at once instead of being kept.
    ReleaseModule();
    if (!module) return;
    void* ui = nullptr;
    if (module->queryInterface(gmpi::kIidUserInterface, &ui) == gmpi::kResultOk)
        module_ = static_cast<gmpi::IMpUserInterface*>(ui);
    else if (ui)
        static_cast<gmpi::IMpUnknown*>(ui)->release();
    void* drawing = nullptr;
    if (module->queryInterface(DrawingId(), &drawing) == gmpi::kResultOk)
        drawing_ = static_cast<gmpi::IMpUnknown*>(drawing);
    else if (drawing)
        static_cast<gmpi::IMpUnknown*>(drawing)->release();
}

void GmpiGuiHost::Discard()
{
    // The host is part of its own visual, so this deletes the object it runs on; nothing may use
    // the host afterwards.
    CVisualOb* visual = Visual();
    visual->DeleteOwnedChildren();
    delete visual;
}

// ---- What the module calls ----------------------------------------------------------------------

int32_t GmpiGuiHost::setPin(int32_t pinId, int32_t size, const void* data, int32_t voice)
{
    IGuiPin* pin = GetPin(pinId);
    // Zero bytes with a null pointer is accepted as an empty value; only a positive size needs
    // data.
    if (!pin || size < 0 || (size > 0 && !data)) return gmpi::kResultFail;
    try
    {
        pin->SetRawValue(data, size, voice);
        return gmpi::kResultOk;
    }
    catch (...)
    {
        return gmpi::kResultFail;
    }
}

int32_t GmpiGuiHost::sendMessageToAudio(int32_t id, int32_t size, const void* messageData)
{
    // A size the bytes cannot back would have the queue copy from nowhere.
    if (size < 0 || (size > 0 && !messageData)) return gmpi::kResultFail;
    CUG* object = Visual()->GetDocObject();
    try
    {
        // Without a document object the message is dropped and the call still reports success.
        if (object) ks::sendSdkToDsp(*object, id, size, messageData);
    }
    catch (...)
    {
        return gmpi::kResultFail;
    }
    return gmpi::kResultOk;
}

int32_t GmpiGuiHost::getHandle(int32_t* returnHandle)
{
    if (returnHandle) *returnHandle = Visual()->GetDocObjectHandle();
    return gmpi::kResultOk;
}

int32_t GmpiGuiHost::getHostId(int32_t maxChars, char16_t* returnString)
{
    // A buffer of no size gets nothing at all, not even a terminator.
    return ks::gmpihost::copyWholeText(ks::gmpihost::kHostId, maxChars, returnString);
}

int32_t GmpiGuiHost::getHostVersion(int32_t* returnVersion)
{
    if (returnVersion) *returnVersion = ks::gmpihost::kHostVersion;
    return gmpi::kResultOk;
}

int32_t GmpiGuiHost::reserved9(int32_t* returnValue)
{
    if (returnValue) *returnValue = 0;
    return gmpi::kResultOk;
}

int32_t GmpiGuiHost::resolveFilename(const char16_t* shortFilename, int32_t maxChars,
                                     char16_t* returnFullFilename)
{
    if (!shortFilename || !returnFullFilename) return gmpi::kResultFail;
    try
    {
        const CString full =
            ks::ResolveDocumentFilePath(CString(shortFilename), CString(), ks::documentReadFolder());
        // Nothing is written into a buffer of no size.
        CopyCStringToBuffer(full, returnFullFilename, maxChars);
        return gmpi::kResultOk;
    }
    catch (...)
    {
        return gmpi::kResultFail;
    }
}

int32_t GmpiGuiHost::addContextMenuItem(const char16_t* text, int32_t index, int32_t)
{
    // Entries are accepted only while AddModuleMenuItems has a builder set. The id range 41301 to
    // 41799 leaves room for indexes 0 to 498.
    if (!menu_ || !text || index < 0 || index > kLastModuleCommand - kFirstModuleCommand)
        return gmpi::kResultFail;
    try
    {
        menu_->AddItemWithId(Visual(), kFirstModuleCommand + index, CString(text), 100, 0);
        return gmpi::kResultOk;
    }
    catch (...)
    {
        return gmpi::kResultFail;
    }
}

int32_t GmpiGuiHost::getPinCount(int32_t* returnCount)
{
    if (returnCount) *returnCount = GetPinCount();
    return gmpi::kResultOk;
}

// ---- What the panel calls -----------------------------------------------------------------------

void GmpiGuiHost::OnPinUpdated(int pinIndex, int voice)
{
    IGuiPin* pin = GetPin(pinIndex);
    if (!pin || !module_) return;
    void* data = nullptr;
    int size = 0;
    // GetRawValue hands over a buffer that is freed below, so the module must copy what it wants
    // to keep. The value goes before the notification so that the module already has it when told
    // of the change.
    pin->GetRawValue(&data, &size, voice);
    module_->setPin(pinIndex, voice, size, data);
    module_->notifyPin(pinIndex, voice);
    std::free(data);
}

int32_t GmpiGuiHost::CheckPin(int32_t pinId, int32_t direction, int32_t datatype)
{
    return ks::gmpihost::checkModulePin(info_, true, pinId, direction, datatype);
}

bool GmpiGuiHost::HandleNotify(Notifier* notifier, int32_t code, intptr_t data)
{
    CUG* object = Visual()->GetDocObject();
    // The data is read as an SdkData pointer only once code and sender match. True is returned
    // even without a module, so the base class does not see the notification.
    if (code != CDocOb::kSdkData || !object || notifier != object) return false;
    const auto* sdk = reinterpret_cast<const CUG2::SdkData*>(data);
    if (module_ && sdk) module_->receiveMessageFromAudio(sdk->id, sdk->size, sdk->bytes);
    return true;
}

void GmpiGuiHost::AddModuleMenuItems(IContextMenuBuilder& builder)
{
    if (!module_) return;
    menu_ = &builder;
    module_->onCreateContextMenu();
    menu_ = nullptr;
}

bool GmpiGuiHost::HandleModuleCommand(int id)
{
    // Undoes the offset added by addContextMenuItem: 41304 reaches the module as index 3.
    if (id < kFirstModuleCommand || id > kLastModuleCommand) return false;
    if (module_) module_->onContextMenu(id - kFirstModuleCommand);
    return true;
}

int32_t GmpiGuiHost::TextStyle(const char16_t* styleName, gmpi::MpTextStyle* returnStyle, void** returnFont)
{
    if (!styleName) return gmpi::kResultFail;
    return ks::panel::skinTextStyle(*Visual(), CString(styleName), returnStyle, returnFont)
               ? gmpi::kResultOk
               : gmpi::kResultFail;
}

bool ks::panel::skinTextStyle(CVisualOb& visual, const CString& styleName, gmpi::MpTextStyle* returnStyle,
                              void** returnFont)
{
    SkinInfo* skin = visual.GetSkin();
    if (!skin) return false;
    try
    {
        const SkinFontInfo* style = skin->GetStyle(CString(styleName).MakeLower());
        // The values are filled before the font is fetched, so a false result can leave
        // returnStyle already written.
        if (returnStyle)
            *returnStyle = {style->size, style->colour, style->background, style->flags,
                            int32_t(style->GetAverageCharSize().cy)};
        if (returnFont) *returnFont = style->GetFont().GetCairoFontFace();
        return true;
    }
    catch (...)
    {
        return false;
    }
}

void GmpiGuiHost::FollowDocObject(CUG* previous, CUG* next)
{
    // Runs before the base class stores the new object, so the previous one can still be found and
    // detached. Setting the same object again leaves the attachment alone.
    if (previous == next) return;
    if (previous) previous->Detach(Visual());
    if (next) next->Attach(Visual());
}

namespace
{
// Initialising this constant installs the factory in Module_Info3; its value carries no meaning.
const bool kGmpiGuiHostsInstalled = []
{
    Module_Info3::SetGuiHostFactory(&ks::panel::makeGmpiGuiHost);
    return true;
}();
} // namespace

IGmpiGuiHost* ks::panel::makeGmpiGuiHost(Module_Info3* info, bool window)
{
    (void)kGmpiGuiHostsInstalled;
    if (window) return new ui_plugin3_hwnd(info);
    return new ui_plugin3(info);
}
