/*
 * Keeps a value's list of controls usable while controls come and go in the middle of a
 * notification. Each notification loop runs between BeginWalk and EndWalk, which may nest; in
 * between, a removal only nulls its entry, and the outermost EndWalk closes the gaps. A control
 * leaves through DetachFromVariable, while a dying value works the other way and calls Detach on
 * its controls. The rest finds embedded features by name and instantiates the typed templates.
 */
#include "patch/Variable.h"

#include "engine/MpBlob.h"

#include <algorithm>

generic_feature::~generic_feature()
{
    // The derived parts of the value are already destroyed here, so a control's Detach may repoint
    // itself but must not use the typed value.
    DetachAllControls();
}

int generic_feature::findFirst(const generic_control* control) const
{
    // Holes are skipped because a null argument would otherwise match the same hole forever in
    // DetachControl's loop.
    for (size_t i = 0; i < controls_.size(); ++i)
        if (controls_[i] && controls_[i] == control) return int(i);
    return -1;
}

void generic_feature::removeAt(size_t index)
{
    if (walkDepth_ > 0)
    {
        // With A, B and C attached and B leaving during a walk, erasing would move C to index 1
        // and leave index 2 past the end; a hole keeps C at 2.
        controls_[index] = nullptr;
        hasHoles_ = true;
    }
    else
    {
        controls_.erase(controls_.begin() + std::ptrdiff_t(index));
    }
}

void generic_feature::DetachControl(generic_control* control)
{
    for (int i = findFirst(control); i >= 0; i = findFirst(control))
        removeAt(size_t(i));
}

void generic_feature::AttachControl(generic_control* control)
{
    if (control) controls_.push_back(control);
}

void generic_feature::DetachAllControls()
{
    for (;;)
    {
        auto it =
            std::find_if(controls_.begin(), controls_.end(), [](generic_control* c) { return c != nullptr; });
        if (it == controls_.end()) break;
        generic_control* control = *it;
        // The entry goes before Detach runs, so each pass makes progress, and the search restarts
        // because Detach may change the list.
        removeAt(size_t(it - controls_.begin()));
        control->Detach();
    }
}

bool generic_feature::HasControls() const
{
    return std::any_of(controls_.begin(), controls_.end(), [](generic_control* c) { return c != nullptr; });
}

int generic_feature::ControlCount() const
{
    return int(
        std::count_if(controls_.begin(), controls_.end(), [](generic_control* c) { return c != nullptr; }));
}

size_t generic_feature::BeginWalk()
{
    ++walkDepth_;
    // Controls attached during the walk land beyond this count and are not called by it.
    return controls_.size();
}

void generic_feature::EndWalk()
{
    // SetFrom wraps NotifyControlsExcept in its own walk, so the depth goes 2, 1, 0 and only the
    // last step cleans up.
    if (--walkDepth_ > 0) return;
    if (hasHoles_)
    {
        controls_.erase(std::remove(controls_.begin(), controls_.end(), nullptr), controls_.end());
        hasHoles_ = false;
    }
    OnWalksFinished(); // may delete this object
}

void generic_variable::NotifyControlsExcept(generic_control* originator)
{
    const size_t count = BeginWalk();
    for (size_t i = 0; i < count; ++i)
    {
        // Read afresh at each step, since an earlier control's callback may have nulled this
        // entry.
        generic_control* control = WalkEntry(i);
        if (control && control != originator) control->OnValueChanged();
    }
    EndWalk();
}

void generic_variable::RefreshAllControls()
{
    const size_t count = BeginWalk();
    for (size_t i = 0; i < count; ++i)
    {
        if (generic_control* control = WalkEntry(i)) control->OnMetadataChanged();
        // The control may have left during its metadata call.
        if (generic_control* control = WalkEntry(i)) control->OnValueChanged();
    }
    EndWalk();
}

bool generic_control::Attach(generic_feature* feature)
{
    if (!feature) return false;
    feature->AttachControl(this);
    return true;
}

void generic_control::DetachFromVariable()
{
    // The destructor of control_std calls this while its own GetVariable is still in force; from
    // the base destructor that call would be pure virtual.
    if (generic_feature* feature = GetVariable()) feature->DetachControl(this);
}

generic_control* has_features::FindControlByName(const CString& name)
{
    feature_descriptor d;
    // The descriptor is reset between calls so that fields left unfilled do not carry over from
    // the previous feature.
    for (int i = 0; GetFeatureInfo(i, d); ++i, d = feature_descriptor())
        if (d.name == name) return d.control;
    return nullptr;
}

generic_feature* has_features::FindVariableByName(const CString& name)
{
    feature_descriptor d;
    for (int i = 0; GetFeatureInfo(i, d); ++i, d = feature_descriptor())
        if (d.name == name) return d.variable;
    return nullptr;
}

// The pairs the system uses; instantiating them here keeps every one compiled and checked.
template class variable<bool, MetaData_none>;
template class variable<int, MetaData_none>;
template class variable<short, MetaData_none>;
template class variable<short, MetaData_enum>;
template class variable<float, MetaData_none>;
template class variable<float, MetaData_ranged<float>>;
template class variable<double, MetaData_none>;
template class variable<CString, MetaData_none>;
template class variable<CString, MetaData_filename>;
template class variable_addin<bool, MetaData_none>;
template class variable_addin<int, MetaData_none>;
template class variable_addin<short, MetaData_none>;
template class variable_addin<short, MetaData_enum>;
template class variable_addin<float, MetaData_none>;
template class variable_addin<float, MetaData_ranged<float>>;
template class variable_addin<CString, MetaData_none>;
template class variable_addin<CString, MetaData_filename>;
// The value is held directly, so this needs the complete MpBlob type.
template class variable<MpBlob, MetaData_none>;
template class control_std<double, MetaData_none>;
template class control_std<MpBlob, MetaData_none>;
template class control_addin<bool, MetaData_none>;
template class control_addin<int, MetaData_none>;
template class control_addin<short, MetaData_none>;
template class control_addin<short, MetaData_enum>;
template class control_addin<float, MetaData_none>;
template class control_addin<float, MetaData_ranged<float>>;
template class control_addin<CString, MetaData_none>;
template class control_addin<CString, MetaData_filename>;
