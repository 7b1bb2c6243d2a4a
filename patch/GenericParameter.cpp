#include "patch/GenericParameter.h"

#include "document/EnumList.h"
#include "engine/Helpers.h"
#include "platform/afx/Number.h"

#include <cmath>

namespace
{
constexpr float kBoolThreshold = 0.5f;
constexpr float kEnumEpsilon = 0.00001f;
constexpr float kFloatScale = 0.1f;

// The entry at `index` of the list, with the index held inside the list: a position below 0 gives
// the first entry, one past the end the last. False for a list without entries.
bool entryAt(it_enum_list& it, int index, enum_entry& out)
{
    const int count = it.GetCount();
    if (count <= 0) return false;
    if (index >= count) index = count - 1;
    if (index < 0) index = 0;
    if (it.FindIndex(index))
    {
        out = *it.CurrentItem();
        return true;
    }
    // The count includes a final comma (no item) and reversed ranges give none: the last real entry.
    bool found = false;
    for (it.First(); !it.IsDone(); it.Next())
    {
        out = *it.CurrentItem();
        found = true;
    }
    return found;
}
} // namespace

generic_parameter::~generic_parameter()
{
    Notify(kDestroying, 0);
}

float generic_parameter::GetNormalized()
{
    switch (GetKind())
    {
    case kEnum:
        return EnumValueToNormalized(GetEnumList(), ks::parseInt32(GetValueText().view(), 10));
    case kFloat10:
    {
        const float value = float(ks::parseDouble(GetValueText().view()));
        return float(double(value) * double(kFloatScale));
    }
    case kBool:
        return GetValueText() == u"1" ? 1.0f : 0.0f;
    default:
        return 0.0f;
    }
}

void generic_parameter::SetNormalized(float x)
{
    switch (GetKind())
    {
    case kEnum:
    {
        it_enum_list it(GetEnumList());
        const float position = std::floor((float(it.GetCount()) - kEnumEpsilon) * x);
        // A position far outside 0..1 (or NaN) must not overflow the conversion.
        const int index = !(position >= 0.0f) ? -1 : (position >= 2147483520.0f ? 2147483520 : int(position));
        enum_entry entry;
        if (entryAt(it, index, entry)) SetValueText(IntToText(entry.value));
        break;
    }
    case kBool:
        SetValueText(x > kBoolThreshold ? u"1" : u"0");
        break;
    default:
        break;
    }
}

CString generic_parameter::NormalizedToText(float x)
{
    switch (GetKind())
    {
    case kEnum:
    {
        it_enum_list it(GetEnumList());
        const long double position = std::trunc((long double)it.GetCount() * (long double)x);
        const int index = !(position >= 0) ? -1 : (position >= 2147483520.0L ? 2147483520 : int(position));
        enum_entry entry;
        return entryAt(it, index, entry) ? entry.text : CString();
    }
    case kBool:
        return x > kBoolThreshold ? u"true" : u"false";
    default:
        return GetValueText();
    }
}

CString generic_parameter::GetDisplayText()
{
    switch (GetKind())
    {
    case kEnum:
        return EnumValueToText(GetEnumList(), ks::parseInt32(GetValueText().view(), 10));
    case kBool:
        return GetValueText() == u"1" ? u"true" : u"false";
    default:
        return GetValueText();
    }
}

int32_t generic_parameter::GetMinimum()
{
    return EnumListFirstValue(GetEnumList());
}

int32_t generic_parameter::GetMaximum()
{
    return EnumListMaximum(GetEnumList());
}
