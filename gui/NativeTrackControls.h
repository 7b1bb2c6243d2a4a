#pragma once
// The panel's track bar and up-down control on watched parameters. CMySliderCtrl: a vertical track
// of 0..100 whose top is the parameter's normalised 1.0. CMySpinButtonCtrl: steps the value of the
// CMyEdit it is the buddy of, within the parameter's minimum and maximum (1..128 without one), and
// has the edit box commit at each step. GUI side only.

#include "gui/NativeControl.h"
#include "gui/ParamWatcher.h"
#include "platform/win/CommonControls.h"

class CMyEdit;

class CMySliderCtrl : public ks::gui::NativeControl<CSliderCtrl>, public ParamWatcher
{
public:
    explicit CMySliderCtrl(const CRect& rect = CRect());
    ~CMySliderCtrl() override;

    void Open() override;
    CSize GetPreferredSize() override { return CSize(30, 56); }
    /// Position 100 - 100 x the normalised value, rounded.
    void OnWatchedValueChanged() override;

protected:
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;
};

class CMySpinButtonCtrl : public ks::gui::NativeControl<CSpinButtonCtrl>, public ParamWatcher
{
public:
    explicit CMySpinButtonCtrl(const CRect& rect = CRect());
    ~CMySpinButtonCtrl() override;

    /// The edit box it steps (not owned; may be null); given before the control opens.
    void SetBuddyEdit(CMyEdit* buddy) { buddy_ = buddy; }
    void Open() override;
    /// The larger of the average character width and 18; of the character height and 20.
    CSize GetPreferredSize() override;
    /// Position from the value text.
    void OnWatchedValueChanged() override;
    /// Enabled while the parameter is editable.
    void OnWatchedEditableChanged() override;

protected:
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;

private:
    CMyEdit* buddy_ = nullptr;
};
