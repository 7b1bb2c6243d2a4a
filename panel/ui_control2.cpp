// ui_control2: a panel control that takes over the character of the plug its output is first wired
// to: its hint is emptied, the target's range and list are offered to it, it is rebuilt, it takes the
// wire's value as its initial value, and it ignores program changes when the target does.

#include "document/CLine2.h"
#include "document/IPlug.h"
#include "engine/UPlug.h"
#include "panel/GuiSideModules.h"

#include <cstring>

IMPLEMENT_SERIAL(ui_control2, CControl, 1)

void ui_control2::OnCreate(bool loaded)
{
    CControl::OnCreate(loaded);
    if (!loaded) OnNewControl();
}

void ui_control2::OnLineAdded(CLine2* line)
{
    CControl::OnLineAdded(line);
    IPlug* source = line ? line->GetFrom() : nullptr;
    IPlug* other = line ? line->GetTo() : nullptr;
    if (!source || !other || source->GetOwner() != this) return;
    if (source->GetLineCount() != 1 || source->GetDatatype() == DT_MIDI) return;
    IPlug* target = other->FindInDirection(DR_IN);
    if (!target || target == source) return;

    SetHint(CString());
    if (source->GetDatatype() != DT_ENUM)
    {
        // The range as the eight 32-bit words of its four doubles.
        const PinRange range = target->GetRange();
        int32_t words[8];
        static_assert(sizeof(words) == sizeof(range.values));
        std::memcpy(words, range.values, sizeof(words));
        SetRangeMetadata(words);
    }
    SetMetadataText(target->GetEnumListText());
    Rebuild();
    const CString value = other->GetValueText();
    if (!value.IsEmpty()) SetInitialValueText(value);
    if (target->IgnoresPatchChange())
        if (IPlug* ignore = GetPlugByName(CString(u"Ignore Program Change"))) ignore->SetValue(CString(u"1"));
}
