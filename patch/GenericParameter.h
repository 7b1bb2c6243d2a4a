#pragma once
// generic_parameter: the one untyped, text-based interface through which property lists,
// parameter-bound widgets and list selectors read and change any editable property without knowing
// its type (a container's "Skin", a module's "Title", a panel control's value, a legacy plug, an entry
// of the MIDI-controller map).
//
// Everything is exchanged as text (raw text, display text, enumeration list) or as a position 0..1.
// Implementers supply the raw operations (raw text in and out, kind, list, name); this base turns
// them into display texts and positions for enumeration (kind 0), float 0..10 (kind 3) and bool
// (kind 4) values. Watchers attach through the `Notifier` base and hear code 31 (value changed;
// data 0 finished, 1 changing), 37 (list or metadata changed) and 8 (the parameter is going).
// GUI thread only.

#include "engine/Notifier.h"
#include "platform/afx/CString.h"

#include <cstdint>

class CVisualOb;

class generic_parameter : public Notifier
{
public:
    /// Notification codes sent to watchers.
    static constexpr int32_t kValueChanged = 31;
    static constexpr int32_t kMetadataChanged = 37;

    /// Kinds (datatype codes) the base treats specially; the others pass through as raw text.
    enum Kind : int32_t
    {
        kEnum = 0,
        kText = 1,
        kFloat10 = 3,
        kBool = 4,
        kFloat = 6,
        kInt = 8,
    };

    generic_parameter() = default;
    /// Tells every watcher code 8 so that they let go, then the `Notifier` base lets go of the rest.
    ~generic_parameter() override;

    virtual bool GetReservedFlag1() { return false; }
    virtual bool GetReservedFlag2() { return false; }
    virtual int GetReservedNumber1() { return -1; }
    virtual int GetReservedNumber2() { return -1; }
    virtual void SetReservedNumber1(int) {}
    virtual void SetReservedNumber2(int) {}
    /// An in-place editing widget for property lists, or null. The caller owns it.
    virtual CVisualOb* CreateListEntry() { return nullptr; }
    /// Kind 0: position of the value in the list; kind 3: value x 0.1 (not clamped); kind 4: 1 or 0.
    virtual float GetNormalized();
    /// Kind 0: the entry at that position; kind 4: "1" above 0.5, else "0". Other kinds: nothing.
    virtual void SetNormalized(float x);
    virtual CString GetReservedText() = 0;
    /// True when the property keeps one value per patch.
    virtual bool HasPerPatchValues() = 0;
    virtual bool IsPanelControl() = 0;
    /// An edit box bound to a parameter that answers false is read-only.
    virtual bool IsEditable() = 0;
    /// The raw value as text.
    virtual CString GetValueText() = 0;
    /// The text a position would show (while dragging): kind 0 the entry's text, kind 4 "true" or
    /// "false", other kinds the current raw text.
    virtual CString NormalizedToText(float x);
    /// Kind 0: the entry's text; kind 4: "true"/"false"; other kinds: the raw text.
    virtual CString GetDisplayText();
    /// Sets the raw value from text.
    virtual void SetValueText(const CString& text) = 0;
    virtual CString GetName() = 0;
    /// Implementers whose name is fixed do nothing.
    virtual void SetName(const CString& name) = 0;
    /// The kind: a datatype code.
    virtual int32_t GetKind() = 0;
    /// The enumeration list, empty when there is none.
    virtual CString GetEnumList() = 0;
    /// The value of the list's first entry (0 for an empty list).
    virtual int32_t GetMinimum();
    /// A range list's upper bound, else the last entry's value.
    virtual int32_t GetMaximum();
    /// The help text of the property.
    virtual CString GetHint() = 0;
    virtual CString GetExtraText() = 0;
    virtual bool GetExtraFlag() = 0;
    virtual int GetReservedNumber3() { return 0; }
    /// The hand presses a control of the value (true: it holds the value from now on, still or moving,
    /// as a parameter's grab field takes a press) or lets go of it (false). Nothing by default.
    virtual void Grab(bool held) {}

    /// Code 31, data 0.
    void NotifyValueChanged() { Notify(kValueChanged, 0); }
    /// Code 31, data 1.
    void NotifyValueChanging() { Notify(kValueChanged, 1); }
    /// Code 37, data 0.
    void NotifyMetadataChanged() { Notify(kMetadataChanged, 0); }
};
