#pragma once
// Ctl_Text ("Text Entry"): the panel side of a text entry. Its text lives in the value variable of its
// "patchValue" output plug (id 9) and is joined to the module's patch parameter 0 while its panel is
// built. The panel shows an edit box (committed on Enter and on focus loss) and, when the first plug
// its "Text Out" is wired to takes a file name, a browse button whose chosen file becomes the text.
//
// Ctl_PushButton: the document class of the old push-button control; it reads its record and puts
// nothing on the panel. GUI thread only.

#include "document/CControl.h"
#include "panel/PanelControlBinding.h"
#include "patch/Variable.h"

class Ctl_Text : public CControl
{
    DECLARE_SERIAL(Ctl_Text)

public:
    static constexpr int32_t kValuePlugId = 9;

    Ctl_Text();
    explicit Ctl_Text(Module_Info* info);
    ~Ctl_Text() override;

    void CreatePanelControls(void* parent, void* pinMap) override;
    void GetPinFeature(int32_t pinId, PinFeatureRecord& record) override;
    void OnVariableChanged(generic_feature*) override { NotifyParameterChanged(true); }

    /// The text becomes the value (the voice is ignored).
    void SetValueFromText(int voice, const CString& text) override;
    CString GetValueText(int voice) override { return value_.Get(); }
    using CControl::GetValueText;
    /// A different metadata text is kept and rebuilds the panel.
    void SetMetadataText(const CString& text) override;

    /// Titled "Program Name": one less than the values kept; otherwise the base's answer.
    int32_t GetMaximum() override;
    /// Titled "Program Name": "=0," then the value text of each kept value, joined by ","; otherwise
    /// the base's (empty) list.
    CString GetEnumList() override;

    /// True when the first plug "Text Out" is wired to takes a file name.
    bool WantsBrowseButton();
    const CString& GetMetadataText() const { return metadata_; }
    variable_base<CString, MetaData_filename>& GetValueVariable() { return value_; }

private:
    void init();
    bool isProgramName() { return GetTitle() == u"Program Name"; }

    CString metadata_{u"xxx"};
    variable_addin<CString, MetaData_filename> value_;
    ks::panel::ControlValueLink<CString> link_;
};

class Ctl_PushButton : public CControl
{
    DECLARE_SERIAL(Ctl_PushButton)

public:
    Ctl_PushButton() = default;
    explicit Ctl_PushButton(Module_Info* info) : CControl(info) {}
};
