#include "document/InterfaceObject.h"

#include "platform/afx/CArchive.h"

IMPLEMENT_SERIAL(InterfaceObject, CObject, 1)

namespace
{
constexpr int32_t kDatatypeAudio = 5;
constexpr int32_t kFieldShortName = 1;
constexpr int32_t kFieldEnumList = 7;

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
        CString notes(record.notes);
        if (notes == u"{FT_SHORT_NAME}")
            parameterField = kFieldShortName;
        else if (notes == u"{FT_ENUM_LIST}")
            parameterField = kFieldEnumList;
    }
    applyAudioInputRule();
}

void InterfaceObject::applyAudioInputRule()
{
    if (direction_ == 0 && datatype_ == kDatatypeAudio &&
        !(flags_ & (PinFlags::InputMark | PinFlags::LinearInput)))
        flags_ |= PinFlags::InputMark;
}

void InterfaceObject::Serialize(CArchive& ar)
{
    if (ar.IsStoring()) AfxThrowArchiveException(CArchiveException::writeOnly, ar.m_strFileName);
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
    for (InterfaceObject* description : list)
        if (description) description->Delete();
    list.clear();
    list.shrink_to_fit();
}
