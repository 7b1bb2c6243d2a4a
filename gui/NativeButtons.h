#pragma once
// The panel's platform buttons: CMyButton, a push button that holds its watched parameter, its
// companion listener and its "Position" feature at 1.0 while pressed (by the mouse or the space bar)
// and 0.0 otherwise; CMyBrowseButton2, a bitmap button that asks for a file to open with the
// extension of GUI pin 1 and puts the confirmed path on GUI pin 0. GUI side only.

#include "gui/ButtonListener.h"
#include "gui/NativeControl.h"
#include "gui/ParamWatcher.h"
#include "gui/GuiPin.h"
#include "patch/MetaData.h"
#include "patch/Variable.h"
#include "platform/win/StandardControls.h"

#include <memory>

class CMyButton : public ks::gui::NativeControl<CButton>,
                  public ParamWatcher,
                  public control_std<float, MetaData_ranged<float>>,
                  public has_features
{
public:
    /// `companion` (may be null) is owned and told the pressed value too.
    explicit CMyButton(const CRect& rect = CRect(), const CString& caption = CString(),
                       IButtonListener* companion = nullptr);
    ~CMyButton() override;

    /// Watching a parameter (a Notifier) or binding the float control (a feature).
    using ParamWatcher::Attach;
    using control_std<float, MetaData_ranged<float>>::Attach;

    void Open() override;
    /// Caption + (8, 4) in the style "control_edit", or 20 x 15 without a caption.
    CSize GetPreferredSize() override;
    /// The button shows no value.
    void OnWatchedValueChanged() override {}
    /// 0: "Position" (float) on the button's own control.
    bool GetFeatureInfo(int index, feature_descriptor& out) override;

    const CString& GetCaption() const { return caption_; }

protected:
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;

private:
    void setPressed(float value);

    CString caption_;
    std::unique_ptr<IButtonListener> companion_;
    bool spaceDown_ = false;
};

class CMyBrowseButton2 : public ks::gui::NativeControl<CBitmapButton>, public HasGuiPins
{
public:
    enum Pin
    {
        kPath = 0,
        kExtension = 1,
    };

    explicit CMyBrowseButton2(const CRect& rect = CRect());
    ~CMyBrowseButton2() override;

    void Open() override;
    CSize GetPreferredSize() override { return CSize(20, 20); }
    /// True while its file dialog is open.
    bool IsBusy() const { return busy_; }

    GuiPinIn<CString> path;
    GuiPinIn<CString> extension;

protected:
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;

private:
    void browse();

    bool busy_ = false;
    /// Cleared when the button dies, so that a dialog outliving it touches nothing.
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};
