#pragma once
// Observable values ("features") and the controls bound to them.
//
// Every value a user, a panel widget, a GUI pin or a document module can see or change is a
// `variable` (T, M) to which any number of `control_std` (T, M) are bound. The rule every user
// relies on: a control that changes a value stores it in the value, and the value then tells every
// other bound control, never the one that made the change. An object embedding values and controls
// (`has_features`) hears of their changes through its own interface (the add-in flavours).
//
// A control binds only to a value of exactly its own (T, M); otherwise it stays on the shared inert
// placeholder of its pair, which accepts and ignores changes. A control never owns its value, a
// value never owns its controls; a dying value sends every control back to its placeholder, a dying
// control leaves its value's list. Controls may leave (or be destroyed) while a value notifies; they
// are not called after leaving, and a value that must delete itself when its last control leaves
// waits until its notification is over.
// GUI thread only; nothing is locked.

#include "patch/MetaData.h"
#include "platform/afx/CString.h"

#include <cstdint>
#include <new>
#include <vector>

class generic_control;
class has_features;

/// The untyped observable: the list of attached controls, in order of attachment.
class generic_feature
{
public:
    generic_feature() = default;
    generic_feature(const generic_feature&) = delete;
    generic_feature& operator=(const generic_feature&) = delete;
    /// Sends every attached control back to its placeholder (`DetachAllControls`).
    virtual ~generic_feature();

    /// Removes every entry of that control; does not touch the control itself.
    virtual void DetachControl(generic_control* control);
    /// Tells every attached control but the originator (null: every control) that the value changed.
    virtual void NotifyControlsExcept(generic_control* originator) = 0;
    /// Hook after a change made through `SetFrom`.
    virtual void OnChanged() = 0;

    /// Appends the control (no check for an entry already present).
    void AttachControl(generic_control* control);
    /// Takes the first control, removes its entry and calls its `Detach`, until none is left.
    void DetachAllControls();
    /// True while at least one control is attached.
    bool HasControls() const;
    /// Attached controls, one per entry.
    int ControlCount() const;

protected:
    /// A walk over the list: entries that leave during it are nulled, not erased, and removed when
    /// the outermost walk ends, so a walk never calls a control that has left.
    size_t BeginWalk();
    /// The entry at that index of the list as it was when the walk began; null once it has left.
    generic_control* WalkEntry(size_t index) const { return controls_[index]; }
    /// Ends a walk. When the outermost one ends, `OnWalksFinished` runs; it may delete this object,
    /// so nothing may touch the object after `EndWalk`.
    void EndWalk();
    bool IsWalking() const { return walkDepth_ > 0; }
    /// Called when the outermost walk ends (a self-deleting value deletes itself here).
    virtual void OnWalksFinished() {}

private:
    int findFirst(const generic_control* control) const;
    void removeAt(size_t index);

    std::vector<generic_control*> controls_;
    int walkDepth_ = 0;
    bool hasHoles_ = false;
};

/// A feature that implements the notification walks.
class generic_variable : public generic_feature
{
public:
    /// Calls `OnValueChanged` on every control but the originator, in attachment order.
    void NotifyControlsExcept(generic_control* originator) override;
    /// Calls `OnMetadataChanged` and then `OnValueChanged` on each control in turn.
    void RefreshAllControls();
};

/// An event feature; the system makes none, it only completes the family.
class generic_event : public generic_feature
{
public:
    virtual void OnEvent() {}
};

/// The untyped control: an interface with defaults.
class generic_control
{
public:
    virtual ~generic_control() = default;
    /// Binds to the feature; the base appends itself without any test and answers true.
    virtual bool Attach(generic_feature* feature);
    /// Lets go of the value without touching its list (the value calls this when it dies).
    virtual void Detach() = 0;
    virtual void ReservedHook(intptr_t) {}
    /// The bound value changed.
    virtual void OnValueChanged() {}
    /// The bound value's range, list or extension changed (and on binding, before the value).
    virtual void OnMetadataChanged() {}
    /// The bound value, or the placeholder.
    virtual generic_feature* GetVariable() = 0;
    /// False while on the placeholder.
    virtual bool IsAttached() = 0;

    /// Leaves the list of whatever value this control points at.
    void DetachFromVariable();
};

/// What `has_features::GetFeatureInfo` reports for one embedded feature.
struct feature_descriptor
{
    CString name;
    int32_t datatype = 0;
    /// An enumeration list ("Normal,Read-Only") or empty.
    CString metadata;
    generic_control* control = nullptr;
    generic_feature* variable = nullptr;
    uint8_t flagByte = 0;
    int32_t flags = 0;
};

/// An object that embeds values and controls and is told when they change.
class has_features
{
public:
    virtual ~has_features() = default;
    /// Fills the descriptor of feature number index (0, 1, 2, ...); false past the last one.
    virtual bool GetFeatureInfo(int index, feature_descriptor& out) { return false; }
    virtual void OnControlValueChanged(generic_control* control) {}
    virtual void OnControlMetadataChanged(generic_control* control) {}
    virtual void OnVariableChanged(generic_feature* feature) {}
    virtual int ReservedQuery1(intptr_t) { return 0; }
    virtual int ReservedQuery2(intptr_t) { return 0; }

    /// The control end of the first descriptor of that exact name, or null.
    generic_control* FindControlByName(const CString& name);
    /// The variable end of the first descriptor of that exact name, or null.
    generic_feature* FindVariableByName(const CString& name);
};

namespace ks
{
/// Equality that decides whether a set is a change: exact for numbers (a NaN always differs),
/// same characters for texts. Value types with their own notion (blobs) overload it.
template <class T> bool featureValuesEqual(const T& a, const T& b)
{
    return a == b;
}
} // namespace ks

/// The typed operations of a value of type T with metadata M.
template <class T, class M> class variable_base : public generic_variable
{
public:
    /// Stores a different value, calls `OnChanged`, then tells every control but the originator.
    virtual void SetFrom(const T& value, generic_control* originator) = 0;
    /// Stores a different value and tells every control; the owner's hook is not called.
    virtual void Set(const T& value) = 0;
    /// Stores without comparing and without telling anyone.
    virtual void Store(const T& value) = 0;
    virtual T Get() const = 0;
    /// The range, list or extension carried with the value.
    virtual M& GetMetaData() = 0;
};

namespace ks::detail
{
// The metadata flavours get their policy's change hook overridden to refresh every bound control;
// the plain flavour has no hook and offers `RefreshAllControls` directly.
template <class T, class M> class variable_with_metadata : public variable_base<T, M>, public M
{
public:
    void OnMetadataChanged() override { this->RefreshAllControls(); }
};
template <class T>
class variable_with_metadata<T, MetaData_none> : public variable_base<T, MetaData_none>, public MetaData_none
{
};
} // namespace ks::detail

/// A value of type T with metadata M.
template <class T, class M> class variable : public ks::detail::variable_with_metadata<T, M>
{
public:
    variable() = default;
    explicit variable(const T& initial) : value_(initial) {}

    void OnChanged() override {}

    void SetFrom(const T& value, generic_control* originator) override
    {
        if (ks::featureValuesEqual(value, value_)) return;
        value_ = value;
        // The whole change is one walk, so that a value deleting itself when its last control
        // leaves during the hook or the notifications waits until the change is complete.
        this->BeginWalk();
        this->OnChanged();
        this->NotifyControlsExcept(originator);
        this->EndWalk();
    }

    void Set(const T& value) override
    {
        if (ks::featureValuesEqual(value, value_)) return;
        value_ = value;
        this->NotifyControlsExcept(nullptr);
    }

    void Store(const T& value) override { value_ = value; }
    T Get() const override { return value_; }
    M& GetMetaData() override { return *this; }

private:
    T value_{};
};

/// The inert value: changes go nowhere. `Store` and `Get` still work.
template <class T, class M> class variable_dummy : public variable<T, M>
{
public:
    void OnChanged() override {}
    void SetFrom(const T&, generic_control*) override {}
    void Set(const T&) override {}
};

/// The one placeholder of the pair (T, M), shared by every unattached control of that pair. It lives
/// in static storage and is never destroyed, so controls destroyed during program exit, in any
/// order, still find it.
template <class T, class M> variable_dummy<T, M>* variable_placeholder()
{
    alignas(variable_dummy<T, M>) static unsigned char storage[sizeof(variable_dummy<T, M>)];
    static variable_dummy<T, M>* const instance = new (storage) variable_dummy<T, M>();
    return instance;
}

/// A value embedded in an object that hears of changes made by the value's controls.
template <class T, class M> class variable_addin : public variable<T, M>
{
public:
    explicit variable_addin(has_features* owner = nullptr) : owner_(owner) {}
    /// Tells the owner (changes made through `SetFrom` only).
    void OnChanged() override
    {
        if (owner_) owner_->OnVariableChanged(this);
    }
    void SetOwner(has_features* owner) { owner_ = owner; }
    has_features* GetOwner() const { return owner_; }

private:
    has_features* owner_; // not owned
};

/// A control of a value of exactly (T, M).
template <class T, class M> class control_std : public generic_control
{
public:
    control_std() : variable_(variable_placeholder<T, M>()) {}
    control_std(const control_std&) = delete;
    control_std& operator=(const control_std&) = delete;
    ~control_std() override { DetachFromVariable(); }

    /// Binds to a value of exactly (T, M): enters its list, then tells itself of the metadata and of
    /// the value, in that order. Anything else leaves the control on its placeholder and answers
    /// false. A control is bound to one value at a time: binding first leaves the value it was bound
    /// to (so no value keeps a pointer to a control that points elsewhere); binding again to the same
    /// value keeps the one entry and tells the control again.
    bool Attach(generic_feature* feature) override
    {
        auto* typed = dynamic_cast<variable_base<T, M>*>(feature);
        if (typed != variable_)
        {
            DetachFromVariable(); // may delete a self-releasing value, never `typed`
            variable_ = variable_placeholder<T, M>();
        }
        if (!typed) return false;
        if (variable_ != typed)
        {
            variable_ = typed;
            typed->AttachControl(this);
        }
        OnMetadataChanged();
        OnValueChanged();
        return true;
    }
    void Detach() override { variable_ = variable_placeholder<T, M>(); }
    generic_feature* GetVariable() override { return variable_; }
    bool IsAttached() override { return variable_ != variable_placeholder<T, M>(); }

    /// The bound value (or the placeholder) with its typed operations and metadata.
    variable_base<T, M>* GetTypedVariable() const { return variable_; }
    T GetValue() const { return variable_->Get(); }
    /// Changes the bound value; every other control hears of it, this one does not.
    void SetValue(const T& value) { variable_->SetFrom(value, this); }

private:
    variable_base<T, M>* variable_; // never null, not owned
};

/// A control embedded in an object that hears of what the control hears.
template <class T, class M> class control_addin : public control_std<T, M>
{
public:
    explicit control_addin(has_features* owner = nullptr) : owner_(owner) {}
    void OnValueChanged() override
    {
        if (owner_) owner_->OnControlValueChanged(this);
    }
    void OnMetadataChanged() override
    {
        if (owner_) owner_->OnControlMetadataChanged(this);
    }
    void SetOwner(has_features* owner) { owner_ = owner; }
    has_features* GetOwner() const { return owner_; }

private:
    has_features* owner_; // not owned
};
