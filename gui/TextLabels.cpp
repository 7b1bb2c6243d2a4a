/*
 * Draws one line of text in a skin style and, as a button, drives a parameter from the mouse or
 * the space bar. Text reaches a label by a direct call, by a notification or from the watched
 * parameter, and all three go through SetText, which redraws. The button sends presses and
 * releases through setValue; its colour follows the parameter through the watcher callback, not
 * the press itself.
 */
#include "gui/TextLabels.h"

#include "gui/NativeControl.h"
#include "gui/SkinInfo.h"
#include "patch/GenericParameter.h"
#include "platform/win/CDC.h"

// ---- CMyTextLabel ------------------------------------------------------------------------------------

CMyTextLabel::CMyTextLabel(const CString& text, const CRect& rect, bool transparent) : text_(text)
{
    if (transparent) styleBits_ |= kTransparent;
    SetRect(rect);
}

CMyTextLabel::~CMyTextLabel()
{
    // Detaches from the parameter while the label's own members still exist.
    ParamWatcher::Attach(nullptr);
}

void CMyTextLabel::SetText(const CString& text)
{
    text_ = text;
    Invalidate();
}

void CMyTextLabel::setStyleBit(uint32_t bit, bool on)
{
    // Other bits are kept: switching 0x8 on turns 0x1 into 0x9, switching it off gives 0x1 again.
    styleBits_ = on ? (styleBits_ | bit) : (styleBits_ & ~bit);
    Invalidate();
}

void CMyTextLabel::SetTransparent(bool on)
{
    setStyleBit(kTransparent, on);
}

void CMyTextLabel::SetCentred(bool on)
{
    setStyleBit(kCentred, on);
}

void CMyTextLabel::SetTextColour(COLORREF colour)
{
    textColour_ = colour;
    Invalidate();
}

void CMyTextLabel::SetBackgroundColour(COLORREF colour)
{
    backgroundColour_ = colour;
    Invalidate();
}

void CMyTextLabel::Open()
{
    // The style's colour replaces the marker for good, so later opens keep it. White set
    // explicitly before opening equals the marker and is replaced as well.
    if (textColour_ == kStyleColour) textColour_ = COLORREF(ks::gui::styleOf(*this, styleName_).colour);
    CPaintObject::Open();
}

void CMyTextLabel::OnNotify(Notifier* notifier, int32_t code, intptr_t data)
{
    CPaintObject::OnNotify(notifier, code, data);
    if (code != kSetTextCode) return;
    // The data is used as an address, so a sender of this code must pass a text that stays valid
    // during the call.
    SetText(CString(reinterpret_cast<const char16_t*>(data)));
}

void CMyTextLabel::OnWatchedValueChanged()
{
    if (auto* parameter = ks::gui::parameterOf(*this)) SetText(parameter->GetValueText());
}

CSize CMyTextLabel::Measure(int, int)
{
    // The limits passed in are ignored, so the result may be larger than the space offered;
    // painting clips to the client rectangle.
    measured_ = ks::gui::textExtent(ks::gui::styleOf(*this, styleName_).GetFont(), text_);
    return measured_;
}

void CMyTextLabel::OnPaint(CDC& dc)
{
    SkinTextScope scope;
    scope.Select(GetSkin(), dc, styleName_, -1);
    const COLORREF oldBackground = dc.SetBkColor(backgroundColour_);
    dc.SetTextColor(textColour_);
    const CRect r = GetClientRect();
    int x = 0;
    // The alignment decides which point of the text x names: in a label 100 wide, 50 is its middle
    // and 100 its right end. Centred wins when both bits are set.
    if (styleBits_ & kCentred)
    {
        dc.SetTextAlign(TA_CENTER);
        x = r.Width() / 2;
    }
    else if (styleBits_ & kRightAligned)
    {
        dc.SetTextAlign(TA_RIGHT);
        x = r.Width();
    }
    else
        dc.SetTextAlign(TA_LEFT);
    // Only the opaque option fills the whole rectangle with the background colour; clipping
    // applies either way.
    const UINT options = (styleBits_ & kTransparent) ? ETO_CLIPPED : ETO_CLIPPED | ETO_OPAQUE;
    dc.ExtTextOut(x, 0, options, &r, text_);
    dc.SetBkColor(oldBackground);
    scope.Restore(dc);
}

// ---- CMyTextButton -----------------------------------------------------------------------------------

CMyTextButton::CMyTextButton(const CString& text, const CRect& rect, COLORREF offColour, COLORREF onColour,
                             IButtonListener* listener)
    : CMyTextLabel(text, rect), offColour_(offColour), onColour_(onColour), listener_(listener)
{
    if (listener_) listener_->SetOwner(this);
}

void CMyTextButton::OnWatchedValueChanged()
{
    auto* parameter = ks::gui::parameterOf(*this);
    if (!parameter) return;
    // Replaces the label's behaviour, so the caption stays and only the colour changes. Exactly
    // 0.5 counts as off.
    SetTextColour(parameter->GetNormalized() > 0.5f ? onColour_ : offColour_);
}

void CMyTextButton::setValue(float value)
{
    // The parameter is set before the listener is told, so a listener that reads it finds the new
    // value. Without a parameter the listener is still told.
    if (auto* parameter = ks::gui::parameterOf(*this)) parameter->SetNormalized(value);
    if (listener_) listener_->OnValueChanged(value);
}

void CMyTextButton::DoLButtonDown(UINT flags, int x, int y)
{
    // A display-only button takes no capture, so the matching release does nothing either; the
    // base class still gets the click.
    if (!TestFlags(kDisplayOnly))
    {
        SetCapture();
        setValue(1.0f);
    }
    CMyTextLabel::DoLButtonDown(flags, x, y);
}

void CMyTextButton::DoLButtonUp(UINT flags, int x, int y)
{
    // Ignores a release whose press did not start here. Capture is given up before the listener
    // runs.
    if (GetCaptureObject() != this) return;
    ReleaseCapture();
    setValue(0.0f);
}

void CMyTextButton::DoKeyDown(UINT key, UINT repeat, UINT flags)
{
    // The repeat count is ignored, and each further key-down message sets 1.0 again. The
    // display-only flag does not apply to the keyboard.
    if (key == VK_SPACE) setValue(1.0f);
}

void CMyTextButton::DoKeyUp(UINT key, UINT repeat, UINT flags)
{
    if (key == VK_SPACE) setValue(0.0f);
}

void CMyTextButton::OnContextMenuCommand(int id, int, int)
{
    if (listener_) listener_->OnMenuCommand(GetViewMode(), id);
}
