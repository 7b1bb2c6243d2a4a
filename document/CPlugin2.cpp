/*
 * Carries calls both ways between a document module and the GUI object its library may supply.
 * Outward, document events such as idle calls, new lines, value changes and DSP data go through
 * CallGui as numbered opcodes. Inward, HandleGuiCallback takes the GUI object's numbered requests
 * and reads or changes plugs, flags and sizes. Both directions name a plug by its position in the
 * plug vector, so adding or removing a plug can shift the numbers behind it. OnCreate asks for the
 * GUI object, and the destructor tells it goodbye before letting go of it.
 */
#include "document/CPlugin2.h"

#include "document/ApplicationServices.h"
#include "document/CLine2.h"
#include "document/CUG2.h"
#include "document/PanelBuilding.h"
#include "document/PlugDecorators.h"
#include "engine/DocumentFiles.h"
#include "engine/Helpers.h"
#include "engine/KsAudioMaster.h"
#include "engine/MessageIds.h"
#include "engine/MessageStream.h"
#include "engine/ug_base.h"
#include "patch/MetaData.h"
#include "patch/Variable.h"
#include "platform/afx/CArchive.h"

#include <algorithm>
#include <cstring>
#include <vector>

IMPLEMENT_SERIAL(CPlugin2, CPlugin, 1)
IMPLEMENT_SERIAL(CPlugSdk2Dynamic, CPlug4, 1)

namespace legacy = gmpi::legacy;

namespace
{
// Host opcodes: the system calls the GUI object.
enum : int32_t
{
    kGuiCreated = 0,
    kGuiDestroyed = 1,
    kGuiDspData = 6,
    kGuiValueChanged = 7,
    kGuiIdle = 10,
    kGuiLineAdded = 11,
    kGuiLineRemoved = 12,
};

constexpr int32_t kRectChangedPanel = 0x80;

// Saturates instead of truncating: where intptr_t has 64 bits, 0x100000000 becomes INT32_MAX,
// while a plain cast would give 0 and pass for a real size or index.
int32_t clampToInt(intptr_t value)
{
    return int32_t(std::clamp<intptr_t>(value, INT32_MIN, INT32_MAX));
}

// Expects null-terminated UTF-8. A null pointer gives an empty string, so callback 8 can add a
// plug without a name.
CString fromNarrow(const void* text)
{
    return text ? CString::FromUtf8(static_cast<const char*>(text)) : CString();
}
} // namespace

CPlugin2::CPlugin2(Module_Info* info) : CPlugin(info) {}

CPlugin2::~CPlugin2()
{
    // The visuals still shown call the GUI object no more.
    drawing_.reset();
    CallGui(kGuiDestroyed);
    // From here on CallGui returns 0, so nothing reaches the GUI object after it was told that it
    // is destroyed.
    gui_ = nullptr;
}

// Reads only. The rectangle follows the base record in the stream, so the order of the two reads
// is fixed, and it goes straight into panelRect_ because SetRect would notify observers during
// loading.
void CPlugin2::Serialize(CArchive& ar)
{
    CPlugin::Serialize(ar);
    CRect rect;
    ar >> rect;
    panelRect_ = rect;
}

void CPlugin2::OnCreate(bool loaded)
{
    CPlugin::OnCreate(loaded);
    // Stored before the GUI object is made, so that callback 31 already gives the right answer if
    // it comes during that creation.
    loaded_ = loaded;
    if (auto* record = dynamic_cast<Module_Info_Plugin*>(GetModuleInfo()); record && !gui_)
        record->CreateGuiPlugin(this);
    CallGui(kGuiCreated, loaded ? 1 : 0);
}

CRect CPlugin2::GetRect(int32_t kind)
{
    return kind == ks::kViewPanel ? panelRect_ : CPlugin::GetRect(kind);
}

void CPlugin2::SetRect(int32_t kind, const RECT& rect)
{
    if (kind != ks::kViewPanel)
    {
        CPlugin::SetRect(kind, rect);
        return;
    }
    // An unchanged rectangle ends here, so an observer that writes the same rectangle back does
    // not start another round of notifications.
    if (CRect(rect) == panelRect_) return;
    panelRect_ = rect;
    Notify(kRectChanged, kRectChangedPanel);
}

bool CPlugin2::OnIdle()
{
    return gui_ && CallGui(kGuiIdle) != 0;
}

void CPlugin2::OnLineAdded(CLine2* line)
{
    if (!line) return;
    // The end the line leads to is preferred: a wire from this module back into itself is reported
    // by the plug it arrives at, not the one it leaves.
    IPlug* plug = line->GetTo() && line->GetTo()->GetOwner() == this ? line->GetTo() : line->GetFrom();
    CallGui(kGuiLineAdded, IndexOfPlug(plug));
}

// IndexOfPlug gives -1 for a plug that is not in the vector, which is the case once
// CUG::RemovePlug has erased it.
void CPlugin2::OnLineRemoved(IPlug* plug)
{
    CallGui(kGuiLineRemoved, IndexOfPlug(plug));
}

void CPlugin2::OnDspMessage(int32_t msgId, my_input_stream* stream)
{
    CPlugin::OnDspMessage(msgId, stream);
    if (msgId != ks::msgid::sdk || !stream) return;
    const int32_t id = stream->ReadInt32();
    const int32_t size = stream->ReadInt32();
    // A negative BytesLeft is taken as an unknown length. The announced size is then checked by
    // the read below alone, which drops the message when fewer bytes arrive. With 8 bytes left, an
    // announced size of 16 is refused here before any memory is taken for it.
    const int32_t left = stream->BytesLeft();
    if (size < 0 || (left >= 0 && size > left)) return; // a size the body does not hold
    std::vector<uint8_t> bytes(static_cast<size_t>(size));
    if (size > 0 && stream->Read(bytes.data(), size) < size) return;
    // The bytes live only until this call returns; a GUI object that needs them longer has to copy
    // them.
    CallGui(kGuiDspData, size, id, bytes.data());
}

void CPlugin2::CreateVisual(void* parent, void* pinMap)
{
    ks::IPanelBuilder* builder = ks::panelBuilder();
    // guiWidth_ starts at 0 and changes only through callback 3, so a panel shows nothing of the
    // module until its GUI object has asked for a size. Without a panel builder the view cannot be
    // identified and the base decides.
    if (guiWidth_ <= 0 && builder && builder->ViewModeOf(parent) == ks::kViewPanel) return;
    CPlugin::CreateVisual(parent, pinMap);
}

void CPlugin2::CreatePanelControls(void* visual, void* pinMap)
{
    CPlugin::CreatePanelControls(visual, pinMap);
    ks::IPanelBuilder* builder = ks::panelBuilder();
    if (guiWidth_ <= 0 || !builder) return;
    if ((guiFlags_ & kGuiFlagPanelOnly) && builder->ViewModeOf(visual) != ks::kViewPanel) return;
    builder->CreateSdk2Gui(*this, visual, pinMap);
}

// The dispatcher may call back into HandleGuiCallback before it returns, and that can add or
// delete plugs. Callers should not keep using a plug pointer or position across this call.
intptr_t CPlugin2::CallGui(int32_t opcode, intptr_t index, intptr_t value, void* pointer, float opt)
{
    if (!gui_ || !gui_->dispatcher) return 0;
    return gui_->dispatcher(gui_, opcode, index, value, pointer, opt);
}

// The index comes from the library, so a bad one gives null here, whereas CUG::GetPlug throws.
IPlug* CPlugin2::PlugAt(intptr_t index) const
{
    return index >= 0 && index < intptr_t(plugs_.size()) ? plugs_[size_t(index)] : nullptr;
}

// The answer is 0 whether or not the data went out; a failure shows only in droppedGuiData_.
intptr_t CPlugin2::SendToDsp(int32_t id, intptr_t size, const void* bytes)
{
    if (!ks::sendSdkToDsp(*this, id, size, bytes)) ++droppedGuiData_;
    return 0;
}

generic_feature* CPlugin2::GuiValueOf(IPlug* plug)
{
    if (!plug->IsGuiPin()) return nullptr;
    if (plug->GetDirection() == DR_OUT) return plug->GetValueHolder();
    generic_control* control = plug->GetControlHolder();
    return control && control->IsAttached() ? control->GetVariable() : nullptr;
}

CString CPlugin2::PlugText(IPlug* plug)
{
    CString text;
    // When the holder yields no text, as HolderText reports by returning false, the plug's own
    // current value is used instead.
    if (plug->IsGuiPin() && Plug_decorator_sdk2::HolderText(GuiValueOf(plug), text)) return text;
    return plug->GetCurrentValueText();
}

void CPlugin2::SetPlugText(IPlug* plug, const CString& text)
{
    // A GUI plug's value lives in its holder; the holder's change tells the module (and the GUI).
    if (plug->IsGuiPin())
    {
        Plug_decorator_sdk2::SetHolderFromText(GuiValueOf(plug), plug->GetDatatype(), text);
        return;
    }
    plug->SetValue(text);
}

void CPlugin2::SetPlugList(IPlug* plug, const CString& list)
{
    generic_feature* value = nullptr;
    if (plug->GetDirection() == DR_IN)
    {
        if (generic_control* control = plug->GetControlHolder(); control && control->IsAttached())
            value = control->GetVariable();
    }
    else if (plug->IsGuiPin())
    {
        value = plug->GetValueHolder();
    }
    // A null value fails both casts, so a plug without a holder ignores the list. An enumeration
    // accepts it in either direction, a file name only on an output, where the text becomes the
    // file extension.
    if (auto* e = dynamic_cast<variable_base<int16_t, MetaData_enum>*>(value))
        e->GetMetaData().SetEnumList(list);
    else if (auto* t = dynamic_cast<variable_base<CString, MetaData_filename>*>(value);
             t && plug->GetDirection() == DR_OUT)
        t->GetMetaData().SetFileExtension(list);
}

// Finds plugs by the control they hold, while OnVariableChanged finds them by the value they hold;
// a change that belongs to no plug sends nothing.
void CPlugin2::OnControlValueChanged(generic_control* control)
{
    TellValueChanged([control](IPlug* plug) { return plug->GetControlHolder() == control; });
}

void CPlugin2::OnVariableChanged(generic_feature* feature)
{
    CPlugin::OnVariableChanged(feature);
    TellValueChanged([feature](IPlug* plug) { return plug->GetValueHolder() == feature; });
}

void CPlugin2::TellValueChanged(const std::function<bool(IPlug*)>& isThePlug)
{
    for (size_t i = 0; i < plugs_.size(); ++i)
        if (isThePlug(plugs_[i]))
        {
            // The loop ends right after the call, because the GUI object may change plugs_ while
            // it is being told.
            CallGui(kGuiValueChanged, intptr_t(i));
            return;
        }
}

// The meaning of index, value, pointer and opt depends on the opcode, and an unknown opcode
// answers 0. Plug positions go through PlugAt, so one out of range changes nothing. Setting a
// plug's value can send host opcode 7 back to the GUI object before this returns.
intptr_t CPlugin2::HandleGuiCallback(int32_t opcode, intptr_t index, intptr_t value, void* pointer, float opt)
{
    switch (opcode)
    {
    case 0: // redraw
        Notify(kPatchesChanged);
        return 0;
    case 1:
        return GetHandle();
    case 2:
        // For this opcode value carries the id and index the byte count, the reverse of the order
        // SendToDsp takes them in.
        return SendToDsp(clampToInt(value), index, pointer);
    case 3:
        guiWidth_ = clampToInt(index);
        guiHeight_ = clampToInt(value);
        return 0;
    case 4:
        // Touches the control bit alone: flags 0x2 become 0x3 with index 1 and return to 0x2 with
        // index 0. Callback 13 replaces the whole word instead.
        guiFlags_ = index >= 1 ? (guiFlags_ | kGuiFlagControlVisual) : (guiFlags_ & ~kGuiFlagControlVisual);
        return 0;
    case 5:
        return GetPlugCount();
    case 6: // set a plug's text
        if (IPlug* plug = PlugAt(index); plug && pointer) SetPlugText(plug, fromNarrow(pointer));
        return 0;
    case 7: // get a plug's text
    {
        IPlug* plug = PlugAt(index);
        if (!plug) return 0;
        textBuffer_ = PlugText(plug).ToUtf8();
        // The pointer reaches into textBuffer_ and holds only until the next callback 7 or the end
        // of the module.
        return reinterpret_cast<intptr_t>(textBuffer_.c_str());
    }
    case 8: // add a plug
    {
        // A value of 1 makes an input (direction 0), 0 makes an output (direction 1), and any
        // other number a minimised output.
        const int32_t direction = value == 1 ? 0 : 1;
        const bool minimised = value != 1 && value != 0;
        auto* description = new PlugDescriptionSelfContained(GetPlugCount(), fromNarrow(pointer),
                                                             clampToInt(index), direction, minimised);
        auto* plug = new CPlugSdk2Dynamic(this, description);
        // The plug gets its owner and position first, then its decorator, and is created last.
        // OnCreate is called by hand because the walk in CUG::OnCreate does not reach a plug added
        // later.
        AddPlugAndNotify(plug);
        plug->AddDecorator(new Plug_decorator_sdk2());
        plug->OnCreate(false);
        return 0;
    }
    case 9:
        return 0;
    case 10: // font of a skin style
    case 12: // window of a visual
    case 18: // capture, release, has capture
    case 19:
    case 20:
    case 27: // parent of a visual
    case 28: // map a point between visuals
    case 29: // a point into window coordinates
    case 30: // invalidate
        return drawing_ ? drawing_->VisualCall(opcode, index, value, pointer) : 0;
    case 11:
        childWindow_ = index != 0;
        return 0;
    case 13:
        guiFlags_ = clampToInt(index);
        return 0;
    case 14: // get a plug's value
    {
        IPlug* plug = PlugAt(index);
        // Only a bad position answers 1. A null pointer or a datatype not handled below answers 0
        // and leaves the caller's memory as it was.
        if (!plug) return 1;
        if (!pointer) return 0;
        const int32_t datatype = plug->GetDatatype();
        const CString text = PlugText(plug);
        if (datatype == DT_ENUM || datatype == DT_BOOL || datatype == DT_INT)
        {
            const int32_t v = CStringToLong(text);
            // Four bytes are written for each of these kinds, a bool included, and memcpy copes
            // with a pointer that is not aligned.
            std::memcpy(pointer, &v, 4);
        }
        else if (datatype == DT_FLOAT)
        {
            const auto v = float(CStringToDouble(text));
            std::memcpy(pointer, &v, 4);
        }
        return 0;
    }
    case 15: // set a plug's value
    {
        IPlug* plug = PlugAt(index);
        if (!plug) return 0;
        const int32_t datatype = plug->GetDatatype();
        if (datatype == DT_ENUM || datatype == DT_BOOL || datatype == DT_INT)
            SetPlugText(plug, IntToText(clampToInt(value)));
        else if (datatype == DT_FLOAT)
            SetPlugText(plug, FloatToText(opt, -1));
        return 0;
    }
    case 16: // set a plug's list
        if (IPlug* plug = PlugAt(index); plug && pointer) SetPlugList(plug, fromNarrow(pointer));
        return 0;
    case 17: // get a plug's list
    {
        IPlug* plug = PlugAt(index);
        if (!plug) return 0;
        const CString list = plug->GetEnumListText();
        // Asking with value 0 gives the needed size in characters with the terminator, 4 for the
        // list "a,b"; a second call with that capacity fetches the text.
        if (value == 0) return list.GetLength() + 1;
        CopyCStringToBuffer(list, static_cast<char16_t*>(pointer), clampToInt(value));
        return 0;
    }
    case 21: // call the VST host
    {
        // The host call's own opcode and arguments come packed in this record; the outer index,
        // value and opt are not used.
        const auto* call = static_cast<const legacy::HostCallRecord*>(pointer);
        if (!call) return 0;
        return ks::callVstHost(GetDocument(), call->opcode, call->index, call->value, call->pointer,
                               call->opt);
    }
    case 22: // idle calls
        wantsIdle_ = index != 0;
        if (wantsIdle_)
            WantIdle();
        else
            CancelIdle();
        return 0;
    case 23: // library path
    {
        auto* record = dynamic_cast<Module_Info_Plugin*>(GetModuleInfo());
        CopyCStringToBuffer(record ? record->GetLibraryPath() : CString(), static_cast<char16_t*>(pointer),
                            clampToInt(value));
        return 0;
    }
    case 24: // resolve a file name in place
    {
        auto* buffer = static_cast<char16_t*>(pointer);
        // Counts char16_t units, not bytes. The buffer is both input and output, so the name is
        // copied out before the result overwrites it.
        const int32_t capacity = clampToInt(value);
        if (!buffer || capacity <= 0) return 0;
        // The name is read only up to the buffer's end, terminated or not.
        const char16_t* begin = buffer;
        const CString name(std::u16string(begin, std::find(begin, begin + capacity, u'\0')));
        CopyCStringToBuffer(ks::ResolveDocumentFilePath(name, CString(), ks::documentReadFolder()), buffer,
                            capacity);
        return 0;
    }
    case 25:
        return kInterfaceLevel;
    case 26: // remove a plug
        if (IPlug* plug = PlugAt(index))
        {
            // Deletes the plug, and the plugs behind it move down: after removing position 2, the
            // old 3 answers to 2. RemovePlug does not tell the parent, hence the call that
            // follows.
            RemovePlug(plug);
            OnStructureChanged();
        }
        return 0;
    case 31:
        return loaded_ ? 1 : 0;
    default:
        return 0;
    }
}
