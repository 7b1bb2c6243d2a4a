/*
 * Steps through the text of an enumeration list and exposes each item through current_. Init
 * decides once whether the text is a range, and that flag then picks the branch for stepping,
 * counting and searching. First sets the counters one step before the start and lets Next move
 * onto the first item. A new iterator already reads as done, so First or one of the Find methods
 * has to run before current_ holds an item.
 */
#include "document/EnumList.h"

#include "platform/afx/Number.h"

#include <limits>

namespace
{
constexpr int32_t kInt32Max = std::numeric_limits<int32_t>::max();
} // namespace

it_enum_list::it_enum_list(const CString& list) : list_(list)
{
    Init();
}

it_enum_list::it_enum_list(const char16_t* list) : list_(list)
{
    Init();
}

void it_enum_list::Init()
{
    isRange_ = list_.view().substr(0, 5) == u"range";
    if (!isRange_) return;
    rangeLow_ = ks::parseInt32(list_.view().substr(5), 10);
    const int comma = list_.Find(u',');
    rangeHigh_ = comma < 0 ? rangeLow_ : ks::parseInt32(list_.view().substr(size_t(comma) + 1), 10);
}

void it_enum_list::First()
{
    current_.index = -1;
    if (isRange_)
    {
        // Held in 64 bits because one below a low bound of INT32_MIN does not fit in 32.
        rangeValue_ = int64_t(rangeLow_) - 1;
        rangePosition_ = -1;
    }
    else
    {
        textPosition_ = 0;
        current_.value = -1;
    }
    Next();
}

void it_enum_list::Next()
{
    if (isRange_)
    {
        ++rangeValue_;
        ++rangePosition_;
        if (rangeValue_ > rangeHigh_)
        {
            current_.index = -1;
            current_.text.Empty();
            return;
        }
        // The position in a range of more than 2^31 items outgrows the index, which then stays at
        // the maximum; it must not wrap to -1, the mark for done.
        current_.index = rangePosition_ < kInt32Max ? int32_t(rangePosition_) : kInt32Max;
        current_.value = int32_t(rangeValue_);
        current_.text = CString(ks::formatIntWide(current_.value));
        return;
    }

    if (textPosition_ >= list_.GetLength())
    {
        // textPosition_ stays at the end, so further calls to Next remain done.
        current_.index = -1;
        current_.text.Empty();
        return;
    }
    // For "a,b=5,c" the values are 0, 5 and 6: the counter reaches 1 at "b", is replaced by 5, and
    // goes on from there. An empty item in the middle, as in "a,,b", still takes a position and a
    // value.
    ++current_.index;
    // "x=2147483647,y" wraps as the 32-bit counter always did, without undefined overflow.
    current_.value = int32_t(uint32_t(current_.value) + 1u);

    const int comma = list_.Find(u',', textPosition_);
    const int end = comma < 0 ? list_.GetLength() : comma;
    CString item = list_.Mid(textPosition_, end - textPosition_);
    textPosition_ = comma < 0 ? list_.GetLength() : comma + 1;

    const int equals = item.Find(u'=');
    if (equals > 0)
    {
        // The number has to be read before the next statement cuts it off the item.
        current_.value = ks::parseInt32(item.view().substr(size_t(equals) + 1), 10);
        item = item.Left(equals);
    }
    item.Trim();
    current_.text = item;
}

int64_t it_enum_list::GetCount64() const
{
    if (isRange_)
    {
        const int64_t span = int64_t(rangeHigh_) - int64_t(rangeLow_);
        return (span < 0 ? -span : span) + 1;
    }
    if (list_.IsEmpty()) return 0;
    int commas = 0;
    for (int i = 1; i < list_.GetLength(); ++i)
        if (list_[i] == u',') ++commas;
    return 1 + commas;
}

int it_enum_list::GetCount() const
{
    const int64_t count = GetCount64();
    return count < kInt32Max ? int(count) : kInt32Max;
}

bool it_enum_list::FindValue(int value)
{
    if (isRange_)
    {
        // Stepping through a range of billions would take seconds; the arithmetic lands on the same item.
        if (value < rangeLow_ || value > rangeHigh_)
        {
            // Placed on the high bound, so that Next steps past it and leaves the iterator done.
            rangeValue_ = int64_t(rangeHigh_);
            Next();
            return false;
        }
        // Both counters stop one short because Next adds one. In "range 10,20" the value 13 sets
        // them to 12 and 2, and Next arrives at value 13, index 3.
        rangeValue_ = int64_t(value) - 1;
        rangePosition_ = int64_t(value) - int64_t(rangeLow_) - 1;
        Next();
        return true;
    }
    for (First(); !IsDone(); Next())
        if (current_.value == value) return true;
    return false;
}

bool it_enum_list::FindIndex(int index)
{
    if (isRange_)
    {
        const int64_t count = int64_t(rangeHigh_) - int64_t(rangeLow_) + 1;
        if (index < 0 || index >= count)
        {
            rangeValue_ = int64_t(rangeHigh_);
            Next();
            return false;
        }
        rangeValue_ = int64_t(rangeLow_) + index - 1;
        rangePosition_ = int64_t(index) - 1;
        Next();
        return true;
    }
    for (First(); !IsDone(); Next())
        if (current_.index == index) return true;
    return false;
}
