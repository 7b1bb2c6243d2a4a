/*
 * Builds, stores and answers for a pin description that many plugs share. The constructors turn
 * three kinds of source record into the same fields, and the value constructors finish with the
 * audio input rule. Computed queries ask the plug instead of reading the fields here, so a
 * decorator on that plug can change the outcome; calls without a plug argument read this
 * description's flags directly. The plug setters leave the shared fields alone and hang a
 * decorator on the one plug, and only when the new value differs.
 */
#include "document/InterfaceObject.h"

#include "document/CUG.h"
#include "document/IPlug.h"
#include "document/PlugDecorators.h"
#include "platform/afx/CArchive.h"

IMPLEMENT_SERIAL(InterfaceObject, CObject, 1)

namespace
{
constexpr int32_t kIoDatatypeEnum = 0;
constexpr int32_t kIoDatatypeMidi = 2;
constexpr int32_t kIoDatatypeAudio = 5;
constexpr int32_t kPinFieldShortName = 1;
constexpr int32_t kPinFieldEnumList = 7;

CString textOrEmpty(const char16_t* text)
{
    return text ? CString(text) : CString();
}
} // namespace

InterfaceObject::InterfaceObject(void* variable, const std::type_info& /*type*/, const CString& name,
                                 int32_t direction, int32_t datatype, const CString& defaultValue,
                                 const CString& metadata, uint32_t flags, const CString& hint,
                                 void* dataPointer)
    : dataPointer_(dataPointer), direction_(direction), hintText(hint), name_(name), default_(defaultValue),
      metadata_(metadata), flags_(flags), datatype_(datatype), variable_(variable)
{
    // With this flag the pin's name doubles as the host connection name, since this form has no
    // separate text for it.
    if (flags_ & PinFlags::HostConnect) hostConnectName = name_;
    applyAudioInputRule();
}

InterfaceObject::InterfaceObject(const PinDescriptorRecord& record, int32_t id)
    : direction_(record.direction), name_(textOrEmpty(record.name)),
      default_(textOrEmpty(record.defaultValue)), metadata_(textOrEmpty(record.metadata)),
      flags_(record.flags), datatype_(record.datatype), id_(id)
{
    // Only a notes text that opens with a brace names a parameter field; anything else is prose.
    if (record.notes && record.notes[0] == u'{')
    {
        // The match is exact, so a text such as "{FT_SHORT_NAME} " with a trailing blank leaves
        // the field at 0.
        CString notes(record.notes);
        if (notes == u"{FT_SHORT_NAME}")
            parameterField = kPinFieldShortName;
        else if (notes == u"{FT_ENUM_LIST}")
            parameterField = kPinFieldEnumList;
    }
    applyAudioInputRule();
}

InterfaceObject::InterfaceObject(const XmlPinRecord& record, int32_t id)
    : direction_(record.direction), name_(record.name), default_(record.defaultValue),
      metadata_(record.metadata), flags_(record.flags), datatype_(record.datatype), id_(id),
      hostConnectName(record.hostConnect)
{
    applyAudioInputRule();
}

void InterfaceObject::applyAudioInputRule()
{
    // An audio input with flags 0x80 becomes 0x81, while 0x200 stays 0x200. Outputs and other
    // datatypes pass unchanged. Serialize does not run this, so archived flags load exactly as
    // stored.
    if (direction_ == 0 && datatype_ == kIoDatatypeAudio &&
        !(flags_ & (PinFlags::InputMark | PinFlags::LinearInput)))
        flags_ |= PinFlags::InputMark;
}

void InterfaceObject::Serialize(CArchive& ar)
{
    if (ar.IsStoring()) AfxThrowArchiveException(CArchiveException::writeOnly, ar.m_strFileName);
    // The fields carry no tags, so this order must stay identical to the one in StoreRecord.
    ar >> direction_ >> name_ >> default_ >> metadata_ >> flags_ >> datatype_ >> id_ >> parameterId >>
        parameterField >> hostConnectName;
    variable_ = nullptr;
    dataPointer_ = nullptr;
    hintText.Empty();
}

void InterfaceObject::StoreRecord(CArchive& ar) const
{
    ar << direction_ << name_ << default_ << metadata_ << flags_ << datatype_ << id_ << parameterId
       << parameterField << hostConnectName;
}

void PinDescriptionList::DeleteAll(InterfaceObjectArray& list)
{
    // Null entries are skipped. Plugs or decorators still pointing at these descriptions would
    // dangle, so they must be gone first.
    for (InterfaceObject* description : list)
        if (description) description->Delete();
    list.clear();
    list.shrink_to_fit();
}

InterfaceObject* InterfaceObject::Clone() const
{
    // Copying is deleted, so fields are carried over by hand; a new field must be added here too.
    // The hint is copied, though the archive form drops it.
    auto* copy = new InterfaceObject;
    copy->direction_ = direction_;
    copy->hintText = hintText;
    copy->name_ = name_;
    copy->default_ = default_;
    copy->metadata_ = metadata_;
    copy->flags_ = flags_;
    copy->datatype_ = datatype_;
    copy->id_ = id_;
    copy->parameterId = parameterId;
    copy->parameterField = parameterField;
    copy->hostConnectName = hostConnectName;
    return copy;
}

bool InterfaceObject::HasEditableValue(IPlug* plug)
{
    if (plug->GetDatatype() == kIoDatatypeMidi) return false;
    // The editable side is the input for ordinary pins but the output for SDK2 pins. An SDK2 pin
    // of direction 0 therefore has no editable value unless OwnValue is set.
    const int32_t valueDirection = plug->IsSdk2Pin() ? 1 : 0;
    return plug->GetSuppressed() == 0 && !plug->IsSpare() &&
           (plug->GetDirection() == valueDirection || KeepsOwnValue());
}

bool InterfaceObject::IsRenamable(IPlug* plug)
{
    return plug->IsAutoRename() && !plug->IsSpare();
}

bool InterfaceObject::AcceptsAnotherLine(IPlug* plug)
{
    const int32_t type = plug->GetDatatype();
    // Outputs fan out freely and audio or MIDI inputs take several wires; an enum input with one
    // wire refuses a second.
    return plug->GetLineCount() == 0 || type == kIoDatatypeAudio || type == kIoDatatypeMidi ||
           plug->GetDirection() == 1;
}

bool InterfaceObject::IsRemovableSpare(IPlug* plug)
{
    // IsSpare gives this same answer, so one wire is enough to turn a spare into a regular pin.
    return plug->IsAutoDuplicate() && plug->GetLineCount() == 0;
}

bool InterfaceObject::UsesOwnValue(IPlug* plug)
{
    return (plug->GetDirection() == 0 && !plug->IsConnectedToActiveModule()) || plug->IsDualGuiDspPin() ||
           KeepsOwnValue();
}

bool InterfaceObject::IsShownOnModule(IPlug* plug)
{
    // Wires come first: a connected pin stays visible even when it is private, minimised or
    // suppressed.
    if (plug->GetLineCount() > 0) return true;
    if ((flags_ & PinFlags::HideWithParentControls) && plug->GetOwner() &&
        plug->GetOwner()->ShowsControlsOnParent())
        return false;
    return !plug->IsMinimised() && plug->GetSuppressed() == 0 && !plug->IsPrivate() &&
           !(flags_ & PinFlags::NoAutomation);
}

bool InterfaceObject::IsAutoEnumList(IPlug* plug)
{
    if (plug->GetDatatype() != kIoDatatypeEnum) return false;
    // GUI pins go by the flag alone; for others the metadata must be exactly "{AUTO}".
    if (plug->IsGuiPin()) return flags_ & PinFlags::AutoEnumGui;
    return metadata_ == u"{AUTO}";
}

CString InterfaceObject::GetCurrentValueText(IPlug* plug)
{
    return plug->GetValueText();
}

CString InterfaceObject::GetFileExtension(IPlug* plug)
{
    // For filename pins the enum list text holds the extension.
    return plug->IsFilename() ? plug->GetEnumListText() : CString();
}

UPlug* InterfaceObject::GetDspPlug(IPlug* plug)
{
    return plug->GetOwner() ? plug->GetOwner()->GetDspPlug(plug) : nullptr;
}

CString InterfaceObject::GetUnits(IPlug* plug)
{
    return plug->GetDatatype() == kIoDatatypeAudio ? CString(u"Volts") : CString();
}

void InterfaceObject::SetValue(IPlug* plug, const CString& text)
{
    // Comparing with the shared default avoids a decorator that would change nothing.
    if (text == default_) return;
    auto* decorator = new Plug_decorator_default(this);
    plug->AddDecorator(decorator);
    decorator->SetValue(plug, text);
}

void InterfaceObject::SetDefault(IPlug* plug, const CString& text)
{
    if (text == default_) return;
    auto* decorator = new Plug_decorator_default(this);
    plug->AddDecorator(decorator);
    decorator->SetDefault(plug, text);
}

void InterfaceObject::SetName(IPlug* plug, const CString& name)
{
    if (name == name_) return;
    auto* decorator = new Plug_decorator_namable(this);
    plug->AddDecorator(decorator);
    decorator->SetName(plug, name);
}

void InterfaceObject::SetId(IPlug* plug, int32_t id)
{
    if (id == id_) return;
    // The id goes in through the constructor, so no call follows as in the other setters.
    plug->AddDecorator(new Plug_decorator_autoduplicate(this, id));
}

CTypedPtrList<CObList, CLine2*>& InterfaceObject::GetLineList()
{
    // Callers all receive this same object, so nothing may be added to it.
    static CTypedPtrList<CObList, CLine2*> empty;
    return empty;
}
