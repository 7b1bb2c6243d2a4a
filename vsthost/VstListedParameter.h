#pragma once
// VstListedParameter: one parameter of a hosted plug-in as the module's parameter interface lists it
// (a generic_parameter), so that the parameter table of a plug-in without an editor can show it: its
// name, its display text in an editable label (a text typed there goes to the plug-in as the
// normalised value) and its units. Owned by the module, next to the parameter it shows. GUI side only.

#include "patch/GenericParameter.h"
#include "patch/MetaData.h"
#include "patch/Variable.h"

class VST_Wrapper;
class parameter_vst;

class VstListedParameter final : public generic_parameter, public has_features
{
public:
    VstListedParameter(parameter_vst& parameter, VST_Wrapper& wrapper);

    /// An editable label of the display text (owned by the caller).
    CVisualOb* CreateListEntry() override;
    CString GetReservedText() override { return CString(); }
    bool HasPerPatchValues() override { return true; }
    /// Listed in the table.
    bool IsPanelControl() override { return true; }
    bool IsEditable() override { return true; }
    /// The plug-in's display text.
    CString GetValueText() override;
    /// The text as a normalised value, to the plug-in.
    void SetValueText(const CString& text) override;
    CString GetName() override;
    void SetName(const CString&) override {}
    int32_t GetKind() override { return kText; }
    CString GetEnumList() override { return CString(); }
    /// The plug-in's units text.
    CString GetHint() override;
    CString GetExtraText() override { return CString(); }
    bool GetExtraFlag() override { return false; }

    /// The label typed into.
    void OnVariableChanged(generic_feature* feature) override;
    /// The display text read again and shown.
    void Refresh();
    /// The plug-in's index of the parameter shown.
    int32_t Index() const;

private:
    parameter_vst& parameter_;
    VST_Wrapper& wrapper_;
    variable_addin<CString, MetaData_none> shown_{this};
};
