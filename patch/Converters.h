#pragma once
// Converters and splitters: the self-managing bridges between the plain values of GUI pins
// (`MetaData_none`) and the values of document modules, which often carry a range, a list or an
// extension (flavour M).
//
// `in_gui_converter` (T, M) couples one plain control (the GUI side's) to one flavour-M value: its own
// value is plain, and a member control of flavour M follows the module-side value. `in_gui_splitter`
// (T, M) is a flavour-M value that fans out to any number of plain GUI pins through children it owns.
// The value is copied unchanged between the sides (never between types); metadata does not cross.
// Both own themselves: each deletes itself when the last control bound to its own value leaves
// (after any change in progress on it is over); one that never had a control lives to program end.
// GUI thread only.

#include "patch/Variable.h"

#include <cstdint>
#include <vector>

/// The converter's interface to its builder: the member control to bind to the module-side value.
class in_gui_converter_base
{
public:
    virtual generic_control* GetControl() = 0;

protected:
    ~in_gui_converter_base() = default;
};

/// The splitter's interface to its builder: one child per GUI pin that follows the value.
class in_gui_splitter_base
{
public:
    /// Adds a child bound to the pin; false (the child kept, unbound) when the pin is not a plain
    /// value of the splitter's type.
    virtual bool AddPin(generic_feature* pin) = 0;

protected:
    ~in_gui_splitter_base() = default;
};

namespace ks::detail
{
/// The self-deletion shared by converters and splitters: when the last control leaves the object's
/// own value, the object deletes itself, at once or, when a change on it is in progress, as soon as
/// that change is over (so no walk ever continues on a deleted object).
template <class Value> class self_releasing : public Value
{
public:
    void DetachControl(generic_control* control) override
    {
        generic_feature::DetachControl(control);
        if (releasing_ || this->HasControls()) return;
        if (this->IsWalking())
            releasePending_ = true;
        else
            delete this;
    }

protected:
    /// Called first by the destructors: what leaves during destruction (even a control of the object
    /// bound to its own value) must not start a second deletion.
    void BeginRelease() { releasing_ = true; }

    void OnWalksFinished() override
    {
        if (releasePending_ && !releasing_ && !this->HasControls())
            delete this;
        else
            releasePending_ = false;
    }

private:
    bool releasePending_ = false;
    bool releasing_ = false;
};
} // namespace ks::detail

template <class T, class M>
class in_gui_converter : public ks::detail::self_releasing<variable_addin<T, MetaData_none>>,
                         public has_features,
                         public in_gui_converter_base
{
public:
    in_gui_converter()
    {
        this->SetOwner(this);
        member_.SetOwner(this);
    }
    ~in_gui_converter() override { this->BeginRelease(); }

    /// The control to bind to the module-side value (starts on its placeholder).
    generic_control* GetControl() override { return &member_; }

    /// The module-side value changed: take it, and tell every control of the GUI side.
    void OnControlValueChanged(generic_control*) override { this->SetFrom(member_.GetValue(), &member_); }
    /// Ranges, lists and extensions stay on the module side.
    void OnControlMetadataChanged(generic_control*) override {}
    /// The GUI side changed the value: pass it on to the module-side value.
    void OnVariableChanged(generic_feature*) override { member_.SetValue(this->Get()); }

private:
    control_addin<T, M> member_; // destroyed first: it leaves the module-side value's list
};

template <class T, class M>
class in_gui_splitter : public ks::detail::self_releasing<variable_addin<T, M>>,
                        public has_features,
                        public in_gui_splitter_base
{
public:
    using child_type = control_addin<T, MetaData_none>;

    in_gui_splitter() { this->SetOwner(this); }
    /// Children go last-added first, each leaving its GUI pin's list.
    ~in_gui_splitter() override
    {
        this->BeginRelease();
        while (!children_.empty())
        {
            child_type* child = children_.back();
            children_.pop_back();
            delete child;
        }
    }

    bool AddPin(generic_feature* pin) override
    {
        auto* child = new child_type(this);
        children_.push_back(child);
        return child->Attach(pin);
    }

    /// A GUI pin changed: take its value (every other pin follows through `OnVariableChanged`).
    void OnControlValueChanged(generic_control* control) override
    {
        auto* child = static_cast<child_type*>(control);
        this->SetFrom(child->GetValue(), child);
    }
    void OnControlMetadataChanged(generic_control*) override {}
    /// The value changed: every GUI pin follows, first to last.
    void OnVariableChanged(generic_feature*) override
    {
        const T value = this->Get();
        // Children added while the pins are told are not told of this change.
        const size_t count = children_.size();
        for (size_t i = 0; i < count; ++i)
            children_[i]->SetValue(value);
    }

    int ChildCount() const { return int(children_.size()); }

private:
    std::vector<child_type*> children_; // owned
};

/// Creates the converter for a plug of that datatype (0 short with list, 1 text with extension,
/// 4 bool, 6 float with range, 8 int); null for any other datatype. The result is the converter's
/// own value, to which the GUI side's control is bound; `asGuiConverter` gives its builder interface.
generic_feature* createGuiConverter(int32_t datatype);
in_gui_converter_base* asGuiConverter(generic_feature* feature);

/// Creates the splitter for a plug of that datatype (the same five); null for any other.
generic_feature* createGuiSplitter(int32_t datatype);
in_gui_splitter_base* asGuiSplitter(generic_feature* feature);

/// The converter (resp. splitter) for a plug of that datatype that can be bound to the module side's
/// value (resp. control): the datatype's pair, except that a plain float (a module value without a
/// range) gets a plain float converter or splitter.
generic_feature* createGuiConverterFor(generic_feature* moduleValue, int32_t datatype);
generic_feature* createGuiSplitterFor(generic_control* moduleControl, int32_t datatype);
