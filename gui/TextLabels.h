#pragma once
// Drawn one-line texts of the panel: CMyTextLabel shows a fixed text or a watched parameter's value
// text in a skin text style (titles, read-outs, captions); CMyTextButton is such a label working as a
// momentary push button on its watched parameter.
//
// Colours are Windows colour references. A label whose text colour is left at 0xFFFFFF takes its
// style's colour when it opens. GUI side only.

#include "gui/ButtonListener.h"
#include "gui/CPaintObject.h"
#include "gui/ParamWatcher.h"
#include "platform/win/Gdi.h"

#include <memory>

class CMyTextLabel : public CPaintObject, public ParamWatcher
{
public:
    // Style bits.
    static constexpr uint32_t kTransparent = 0x1;
    static constexpr uint32_t kCentred = 0x8;
    static constexpr uint32_t kRightAligned = 0x10;
    /// Bits of module titles: small icon 139 (0x2) or 141 (0x20).
    static constexpr uint32_t kIconFlag = 0x2;
    static constexpr uint32_t kMarkFlag = 0x20;
    /// The text colour meaning "the style's colour".
    static constexpr COLORREF kStyleColour = 0xFFFFFF;
    /// OnNotify code: the data points at a zero-terminated wide text that becomes the label's text.
    static constexpr int32_t kSetTextCode = 10;

    explicit CMyTextLabel(const CString& text = CString(), const CRect& rect = CRect(),
                          bool transparent = false);
    ~CMyTextLabel() override;

    void SetText(const CString& text);
    const CString& GetText() const { return text_; }
    void SetTransparent(bool on);
    void SetCentred(bool on);
    void SetTextColour(COLORREF colour);
    COLORREF GetTextColour() const { return textColour_; }
    void SetBackgroundColour(COLORREF colour);
    /// Stored; drawn from the next paint on.
    void SetStyleName(const CString& name) { styleName_ = name; }
    const CString& GetStyleName() const { return styleName_; }
    uint32_t GetStyleBits() const { return styleBits_; }
    /// Sets or clears style bit 0x2 (a module title's small icon) and redraws.
    void SetIconFlag(bool on) { setStyleBit(kIconFlag, on); }

    void Open() override;
    void OnNotify(Notifier* notifier, int32_t code, intptr_t data) override;
    /// The watched parameter's value text becomes the text.
    void OnWatchedValueChanged() override;
    /// The text's extent in the style's font (an empty text as one space).
    CSize Measure(int maxWidth, int maxHeight) override;
    void OnPaint(CDC& dc) override;

protected:
    /// Sets or clears style bits, then redraws.
    void setStyleBit(uint32_t bit, bool on);

private:
    uint32_t styleBits_ = 0;
    CString text_;
    COLORREF textColour_ = kStyleColour;
    COLORREF backgroundColour_ = 0xFF0000;
    CString styleName_{u"control_label"};
};

/// A text label that is a momentary push button: pressed by the mouse (unless flag 0x40) or the
/// space bar, it sets its watched parameter's normalised value to 1.0 and tells its listener; let go,
/// 0.0. Its text colour shows the parameter's state (on above 0.5).
class CMyTextButton : public CMyTextLabel
{
public:
    static constexpr uint32_t kDisplayOnly = 0x40;

    /// `listener` (may be null) is owned.
    CMyTextButton(const CString& text, const CRect& rect, COLORREF offColour, COLORREF onColour,
                  IButtonListener* listener = nullptr);

    void OnWatchedValueChanged() override;
    bool IsInteractive() override { return true; }
    void DoLButtonDown(UINT flags, int x, int y) override;
    void DoLButtonUp(UINT flags, int x, int y) override;
    void DoKeyDown(UINT key, UINT repeat, UINT flags) override;
    void DoKeyUp(UINT key, UINT repeat, UINT flags) override;
    /// The listener's menu command (view mode, id).
    void OnContextMenuCommand(int id, int x, int y) override;

private:
    void setValue(float value);

    COLORREF offColour_;
    COLORREF onColour_;
    /// Always 0: the button is momentary.
    uint8_t toggle_ = 0;
    std::unique_ptr<IButtonListener> listener_;
};
