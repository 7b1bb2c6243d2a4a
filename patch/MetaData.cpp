/*
 * Moves enumeration lists and file extensions in and out as raw UTF-16 bytes, and converts
 * enumeration values to and from positions in 0..1. Writes store the text first and then call
 * OnMetadataChanged, so the hook finds the new text. Reads go through the virtual getters, so an
 * override decides which text is handed out.
 */
#include "patch/MetaData.h"

#include "engine/Helpers.h"

namespace
{
// Field bytes are UTF-16 code units without terminator, in the project's raw-copy blocks.
void copyOutText(const CString& text, void*& data, int32_t& size)
{
    RawCopyOfCStringWithSize(text, data, size);
}

CString textFromBytes(const void* data, int32_t size)
{
    CString text;
    CStringFromRaw(text, data, size);
    return text;
}
} // namespace

int32_t MetaData_none::GetFieldDatatype(int32_t, int32_t& datatype) const
{
    datatype = 0;
    return -1;
}

void MetaData_enum::SetEnumList(const std::u16string& list)
{
    // Compares with the stored list, not with GetEnumList, so overriding the getter has no say in
    // whether the hook runs.
    if (list == list_) return;
    list_ = list;
    OnMetadataChanged();
}

int32_t MetaData_enum::GetFieldDatatype(int32_t field, int32_t& datatype) const
{
    if (field != kFieldEnumList) return -1;
    datatype = 1;
    return 0;
}

void MetaData_enum::GetFieldData(int32_t field, void*& data, int32_t& size) const
{
    if (field == kFieldEnumList) copyOutText(CString(GetEnumList()), data, size);
}

void MetaData_enum::SetFieldData(int32_t field, const void* data, int32_t size)
{
    // Goes through the virtual SetEnumList, so its comparison also covers lists that arrive as
    // bytes.
    if (field == kFieldEnumList) SetEnumList(textFromBytes(data, size).str());
}

int32_t MetaData_filename::GetFieldDatatype(int32_t, int32_t& datatype) const
{
    datatype = 1;
    return 0;
}

void MetaData_filename::SetFileExtension(const CString& extension)
{
    extension_ = extension;
    OnMetadataChanged();
}

void MetaData_filename::GetFieldData(int32_t field, void*& data, int32_t& size) const
{
    if (field == kFieldFileExtension) copyOutText(GetFileExtension(), data, size);
}

void MetaData_filename::SetFieldData(int32_t field, const void* data, int32_t size)
{
    if (field != kFieldFileExtension) return;
    extension_ = textFromBytes(data, size);
    OnMetadataChanged();
}

bool MetaData_enum::NormalizedToValue(float x, int32_t& value) const
{
    value = NormalizedToEnumValue(GetEnumListText(), x);
    return true;
}

float MetaData_enum::ValueToNormalized(int32_t value) const
{
    // Positions count entries, not values: in "x=5,y" the value 5 is entry 0 and gives 0 / 1 =
    // 0.0.
    return EnumValueToNormalized(GetEnumListText(), value);
}

int32_t MetaData_enum::GetMinimum() const
{
    return EnumListFirstValue(GetEnumListText());
}

int32_t MetaData_enum::GetMaximum() const
{
    // For a plain list this need not be the largest value: "a=9,b=2" gives 2.
    return EnumListMaximum(GetEnumListText());
}
