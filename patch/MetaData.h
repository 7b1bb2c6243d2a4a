#pragma once
// Metadata policies: what travels with a value besides the value itself.
//
// A knob needs the range of its float, a list selector the entries of its list, a file chooser the
// extension it offers. A policy is the second template parameter (M) of the observable values and
// controls and of the typed patch parameters; it is mixed in as a base, holds that description,
// says which parameter fields (5 RangeMinimum, 6 RangeMaximum, 7 EnumList, 8 FileExtension) it keeps
// and in which datatype, moves them in and out as raw UTF-16 / binary bytes, and offers a change hook
// that the class mixing it in overrides (an observable value refreshes its bound controls).
// GUI thread only. Raw copies handed out are the project's raw blocks (engine/Helpers.h): the caller
// releases them with `RawFree`; an empty text gives no block (null) and size 0.

#include "platform/afx/CString.h"

#include <cstdint>
#include <string>
#include <type_traits>

/// Parameter field ids that the policies answer for.
enum : int32_t
{
    kFieldRangeMinimum = 5,
    kFieldRangeMaximum = 6,
    kFieldEnumList = 7,
    kFieldFileExtension = 8,
};

/// No metadata: plain values (GUI pins, bools, texts without extension).
class MetaData_none
{
public:
    /// Sets datatype to 0 and returns -1: no metadata field is stored.
    virtual int32_t GetFieldDatatype(int32_t field, int32_t& datatype) const;
    /// Leaves the outputs untouched.
    void GetFieldData(int32_t field, void*& data, int32_t& size) const {}
    void SetFieldData(int32_t field, const void* data, int32_t size) {}

protected:
    MetaData_none() = default;
    MetaData_none(const MetaData_none&) = default;
    MetaData_none& operator=(const MetaData_none&) = default;
    ~MetaData_none() = default;
};

/// A numeric range, float or int32. The owner reads and writes the bounds directly and calls
/// `OnMetadataChanged` afterwards when its bound controls should redraw.
template <class V> class MetaData_ranged
{
    static_assert(std::is_same_v<V, float> || std::is_same_v<V, int>, "ranges are float or int");

public:
    /// Does nothing here; an observable value refreshes its controls.
    virtual void OnMetadataChanged() {}
    /// Datatype 6 (float) or 8 (int) whatever the field; returns 0.
    virtual int32_t GetFieldDatatype(int32_t field, int32_t& datatype) const
    {
        datatype = std::is_same_v<V, float> ? 6 : 8;
        return 0;
    }

    // The maximum comes first, as the patch parameters store it.
    V maximum = V(10);
    V minimum = V(0);

protected:
    MetaData_ranged() = default;
    MetaData_ranged(const MetaData_ranged&) = default;
    MetaData_ranged& operator=(const MetaData_ranged&) = default;
    ~MetaData_ranged() = default;
};

/// An enumeration list in the system's text form ("a,b,c", "x=5,y", "range 0,127").
class MetaData_enum
{
public:
    virtual std::u16string GetEnumList() const { return list_; }
    virtual CString GetEnumListText() const { return CString(list_); }
    /// Stores a list that differs (exact, case-sensitive) and then calls `OnMetadataChanged`; an
    /// equal list changes and calls nothing.
    virtual void SetEnumList(const std::u16string& list);
    virtual void OnMetadataChanged() {}
    /// Field 7: datatype 1 (text), returns 0. Other fields: -1, datatype untouched.
    virtual int32_t GetFieldDatatype(int32_t field, int32_t& datatype) const;

    void SetEnumList(const CString& list) { SetEnumList(list.str()); }
    void SetEnumListText(const char16_t* list) { SetEnumList(std::u16string(list ? list : u"")); }

    /// Field 7: a raw copy of the list's UTF-16 code units (no terminator) and its byte count;
    /// other fields leave the outputs untouched.
    void GetFieldData(int32_t field, void*& data, int32_t& size) const;
    /// Field 7: the list from `size` bytes of UTF-16 (an equal list changes nothing); others ignored.
    void SetFieldData(int32_t field, const void* data, int32_t size);

    /// The value of the entry at position x in 0..1 (0 for an empty list); returns true.
    bool NormalizedToValue(float x, int32_t& value) const;
    /// Index of the entry holding value / (entries - 1); 0 with fewer than two entries or no such entry.
    float ValueToNormalized(int32_t value) const;
    /// Value of the first entry, or 0.
    int32_t GetMinimum() const;
    /// Upper bound of a range list, else the last entry's value.
    int32_t GetMaximum() const;

protected:
    MetaData_enum() = default;
    MetaData_enum(const MetaData_enum&) = default;
    MetaData_enum& operator=(const MetaData_enum&) = default;
    ~MetaData_enum() = default;

private:
    std::u16string list_;
};

/// The file extension a file chooser offers (without the dot, as the design gives it).
class MetaData_filename
{
public:
    virtual CString GetFileExtension() const { return extension_; }
    virtual void OnMetadataChanged() {}
    /// Datatype 1 (text) whatever the field; returns 0.
    virtual int32_t GetFieldDatatype(int32_t field, int32_t& datatype) const;

    /// Stores and calls `OnMetadataChanged` without comparing: the same extension still refreshes.
    void SetFileExtension(const CString& extension);
    /// Field 8: a raw copy of the UTF-16 code units and their byte count; others untouched.
    void GetFieldData(int32_t field, void*& data, int32_t& size) const;
    /// Field 8: stores the text from `size` bytes of UTF-16 and calls the hook; others ignored.
    void SetFieldData(int32_t field, const void* data, int32_t size);

protected:
    MetaData_filename() = default;
    MetaData_filename(const MetaData_filename&) = default;
    MetaData_filename& operator=(const MetaData_filename&) = default;
    ~MetaData_filename() = default;

private:
    CString extension_;
};

/// The normalised value of a bool: 1.0 for true, 0.0 for false.
inline float BoolToNormalized(bool value)
{
    return value ? 1.0f : 0.0f;
}
