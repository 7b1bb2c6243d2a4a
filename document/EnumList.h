#pragma once
// Enumeration lists: the text form in which the system describes the choices of an enumerated value
// (list pins, enumeration parameters, menus, list boxes, program names).
//
// Two forms. An item list "a,b=5,c" gives items separated by commas; the value starts at -1 and goes
// up by one before each item, and "text=number" sets it (an "=" in the first place is text). Texts are
// trimmed of white space; a comma at the very end starts no item. A range list "range lo,hi" (exactly
// "range", case-sensitive) gives the integers lo..hi, each with its decimal text; without a comma
// hi = lo. The list stays text everywhere and is read on demand with `it_enum_list`; numbers are read
// without a locale. Any thread; an iterator belongs to one thread at a time.

#include "document/Iterator.h"
#include "platform/afx/CString.h"

#include <cstdint>

/// The current item of an enumeration list: its position from 0 (-1 once the iteration is done), its
/// value and its text.
struct enum_entry
{
    int32_t index = -1;
    int32_t value = 0;
    CString text;
};

/// Reads an enumeration list item by item. Keeps its own copy of the text. The current entry is owned
/// by the iterator and valid until the next step.
class it_enum_list : public GenericIterator<enum_entry>
{
public:
    explicit it_enum_list(const CString& list);
    /// A zero-terminated wide text; null reads as an empty list.
    explicit it_enum_list(const char16_t* list);

    void First() override;
    void Next() override;
    bool IsDone() override { return current_.index == -1; }
    enum_entry* CurrentItem() override { return &current_; }

    /// Range list: |hi - lo| + 1 (counted even when lo > hi, where iteration gives no item), pinned to
    /// INT32_MAX for the ranges longer than that. Item list: 0 for an empty text, else 1 plus the
    /// commas of the text, a comma in the first position not counted (a final comma is counted although
    /// it starts no item).
    int GetCount() const;
    /// The exact count of a range list (2^32 for the full int32 range); `GetCount` otherwise.
    int64_t GetCount64() const;

    /// Steps from `First` to the first item with that value; false, and done, when none has it.
    bool FindValue(int value);
    /// Steps from `First` to the item at that position; false, and done, when there is none.
    bool FindIndex(int index);

    bool IsRange() const { return isRange_; }
    /// The bounds of a range list as written (0 for an item list).
    int32_t RangeLow() const { return rangeLow_; }
    int32_t RangeHigh() const { return rangeHigh_; }

private:
    void Init();

    CString list_;
    enum_entry current_;
    bool isRange_ = false;
    int32_t rangeLow_ = 0;
    int32_t rangeHigh_ = 0;
    // Range lists step a 64-bit value so that lo = INT32_MIN and hi = INT32_MAX neither wrap nor run on.
    int64_t rangeValue_ = 0;
    int64_t rangePosition_ = 0;
    int textPosition_ = 0;
};
