/*
 * Translates between the position of a panel control and the value text of an enumeration
 * parameter. SetPosition carries user input to the parameter, by position, by fixed entry or by a
 * step through the list, while OnWatchedValueChanged carries parameter changes back to the
 * control. The parameter is asked for again in each method and may be null.
 */
#include "panel/ControlMapper.h"

#include "document/EnumList.h"
#include "engine/Helpers.h"
#include "patch/GenericParameter.h"
#include "platform/afx/Number.h"

control_mapper_bmc_enum::control_mapper_bmc_enum(generic_parameter* parameter, int32_t mode,
                                                 const CString& valueText)
    : mode_(mode), valueText_(valueText)
{
    Attach(parameter);
}

control_mapper_bmc_enum::~control_mapper_bmc_enum()
{
    Attach(nullptr);
}

generic_parameter* control_mapper_bmc_enum::parameter() const
{
    return static_cast<generic_parameter*>(GetWatched());
}

void control_mapper_bmc_enum::Grab(bool held)
{
    if (generic_parameter* p = parameter()) p->Grab(held);
}

void control_mapper_bmc_enum::SetPosition(float x)
{
    generic_parameter* p = parameter();
    if (mode_ == kContinuous)
    {
        // Holds the user's position while the parameter is being set, so a GetPosition call made
        // during SetNormalized returns x itself and not the position of the entry it landed on. -1
        // means nothing is pending.
        pendingPosition_ = x;
        if (p) p->SetNormalized(x);
        pendingPosition_ = -1.0f;
        return;
    }
    if (!valueText_.IsEmpty())
    {
        // A release does nothing: the lamp follows the parameter.
        if (x > 0.0f && p) p->SetValueText(valueText_);
        return;
    }
    // The button shows pressed or released at once.
    if (control_) control_->SetNormalisedValue(x);
    // Only the press steps; the release, x = 0, just updates the button.
    if (x > 0.0f) step();
}

void control_mapper_bmc_enum::step()
{
    generic_parameter* p = parameter();
    if (!p) return;
    const int32_t current = ks::parseInt32(p->GetValueText().view(), 10);
    it_enum_list it(p->GetEnumList());
    bool any = false;
    bool found = false;
    bool takeNext = false;
    int32_t first = 0, last = 0, previous = 0, chosen = 0;
    // One pass finds the neighbour. With values 0, 2, 5 and current 2, next takes 5 and previous
    // takes 0.
    for (it.First(); !it.IsDone(); it.Next())
    {
        const int32_t value = it.CurrentItem()->value;
        if (!any) first = value;
        // Tested before the comparison below, so the entry after the current one is taken and not
        // the current one itself.
        if (takeNext)
        {
            chosen = value;
            takeNext = false;
            found = true;
        }
        if (!found && value == current)
        {
            if (mode_ == kNext)
            {
                takeNext = true;
            }
            else if (any)
            {
                chosen = previous;
                found = true;
            }
        }
        previous = value;
        last = value;
        any = true;
    }
    // No entry to choose from: nothing changes.
    if (!any) return;
    // Covers the wrap and a current value missing from the list: with 0, 2, 5, next from 5 gives 0
    // and previous from 0 gives 5.
    if (!found) chosen = mode_ == kNext ? first : last;
    p->SetValueText(CString(ks::formatIntWide(chosen)));
}

float control_mapper_bmc_enum::GetPosition()
{
    generic_parameter* p = parameter();
    if (mode_ == kContinuous)
    {
        if (pendingPosition_ >= 0.0f) return pendingPosition_;
        if (!p) return 0.0f;
        return EnumValueToNormalized(p->GetEnumList(), ks::parseInt32(p->GetValueText().view(), 10));
    }
    if (valueText_.IsEmpty() || !control_ || !p) return 0.0f;
    return p->GetValueText() == valueText_ ? 1.0f : 0.0f;
}

CString control_mapper_bmc_enum::GetHint()
{
    generic_parameter* p = parameter();
    return p ? p->GetHint() : CString();
}

void control_mapper_bmc_enum::OnWatchedValueChanged()
{
    generic_parameter* p = parameter();
    if (!control_ || !p) return;
    // Step buttons match neither branch: they have no entry to show.
    if (mode_ == kContinuous)
        control_->SetNormalisedValue(GetPosition());
    else if (!valueText_.IsEmpty())
        control_->SetNormalisedValue(p->GetValueText() == valueText_ ? 1.0f : 0.0f);
}
