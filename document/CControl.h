#pragma once
// CControl: the document-module base of every panel control (sliders, lists, meters, buttons, text,
// the self-drawing controls, the sequencers, GUI-side value modules).
//
// Beside its module record a control keeps its rectangle on the panel view, a value data type, how
// many values it keeps per patch and a "Hint" text (the tool tip of its widgets, also offered as an
// editable "Hint" parameter). It holds no value itself: subclasses keep theirs in their plugs and
// override the typed get and set operations; this base turns them into text and back by data type
// (0 integer or enumeration, 3 and 6 floating point). Its `generic_parameter` face lets watchers,
// wrapped widgets and control mappers read and write the value as text or as a position 0..1, and be
// told (code 31) when it changes. Two notifiers: the module's own (codes 7, 8, 35 ...) and the
// parameter face's (codes 8, 31, 32, 33). GUI thread only.

#include "document/CUG.h"
#include "patch/GenericParameter.h"

#include <cstdint>

class CControl : public CUG, public generic_parameter
{
    DECLARE_SERIAL(CControl)

public:
    static constexpr int32_t kDefaultPatchValueCount = 128;
    static constexpr int32_t kCodeMidiControllerChanged = 32;
    static constexpr int32_t kCodeMidiNrpnChanged = 33;

    /// The archive's form; the "Hint" parameter after "Title".
    CControl();
    explicit CControl(Module_Info* info);
    /// The parameter face tells its watchers code 8 first, then the module goes.
    ~CControl() override;

    /// The module record, then the panel rectangle as four int32 (a short read raises end of file).
    void Serialize(CArchive& ar) override;

    /// Kind 128: the panel rectangle; other kinds as a module.
    CRect GetRect(int32_t kind) override;
    /// Kind 128: a changed rectangle is stored and code 35 with 128 sent; other kinds as a module.
    void SetRect(int32_t kind, const RECT& rect) override;
    /// The module's title change, then code 7 to the container and a rebuild.
    void SetTitle(const CString& title) override;
    /// The module's handling, then: "Appearance", "Show Readout", "Show Title On Panel" rebuild the
    /// control; "MIDI Controller ID" and "MIDI NRPN" send codes 32 and 33 to the parameter's watchers.
    void SendPlugValueToDsp(IPlug* plug) override;

    // ---- What subclasses override ------------------------------------------------------------------
    virtual void ReservedControlHook() {}
    /// Code 31 to the parameter's watchers: data 0 when `finished`, else 1.
    virtual void NotifyParameterChanged(bool finished);
    virtual void SetIntValue(int voice, int value) {}
    virtual void SetFloatValue(int voice, double value) {}
    /// By data type: 0 an integer (no number gives 0), 3 and 6 a floating-point number; others nothing.
    virtual void SetValueFromText(int voice, const CString& text);
    virtual double GetFloatValue(int voice) { return 0.0; }
    virtual int GetIntValue(int voice) { return 0; }
    /// By data type: 0 "%d"; 3 and 6 the value as a float with "%.3f" below 1, "%.2f" below 100, else
    /// "%.1f"; others "UnSupported Datatype".
    virtual CString GetValueText(int voice);
    virtual void SetRangeMetadata(const int32_t (&)[8]) {}
    virtual void SetMetadataText(const CString&) {}
    /// The appearance must be rebuilt; here only code 31 (data 1) to the watchers.
    virtual void Rebuild();

    // ---- Plain operations ----------------------------------------------------------------------------
    void SetDatatype(int32_t datatype) { datatype_ = datatype; }
    int32_t GetDatatype() const { return datatype_; }
    void SetPatchValueCountField(int32_t count) { patchValueCount_ = count; }
    /// One value when there is no "Ignore Program Change" plug or it holds "1" (and the count is
    /// positive); otherwise the control's count.
    int32_t GetPatchValueCount();
    /// The container's current program when the control keeps more than one value, else 0.
    int32_t GetCurrentPatchIndex();
    /// Code 7 to the container, then a rebuild.
    void OnAppearanceChanged();
    /// The initial value from text, for a control that keeps values.
    void SetInitialValueText(const CString& text);
    void SetHint(const CString& hint) { hint_ = hint; }

    // ---- generic_parameter -----------------------------------------------------------------------------
    CString GetReservedText() override { return CString(); }
    bool HasPerPatchValues() override { return GetPatchValueCount() > 1; }
    bool IsPanelControl() override { return true; }
    bool IsEditable() override { return true; }
    /// The current value (voice -1) as text.
    CString GetValueText() override { return GetValueText(-1); }
    void SetValueText(const CString& text) override { SetValueFromText(-1, text); }
    /// The module's title.
    CString GetName() override { return GetTitle(); }
    void SetName(const CString& name) override { SetTitle(name); }
    int32_t GetKind() override { return datatype_; }
    CString GetEnumList() override { return CString(); }
    CString GetHint() override { return hint_; }
    CString GetExtraText() override { return CString(); }
    bool GetExtraFlag() override { return false; }
    /// Into the grab field of the control's patch parameter (its first), when it has one.
    void Grab(bool held) override;

protected:
    int32_t patchValueCount_ = kDefaultPatchValueCount;
    /// Subclasses with a record of their own read it where their record keeps it.
    CRect panelRect_;

private:
    void addHintParameter();
    void notifyContainerChanged();

    CString hint_;
    int32_t datatype_ = 3;
};
