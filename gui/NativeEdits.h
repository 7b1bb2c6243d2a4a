#pragma once
// The panel's edit boxes: CMyEdit shows and sets a watched parameter's value text; CMyEdit2 and
// CMyEdit3 edit a text feature (the in-place editors of labels use CMyEdit2).
//
// Typing never changes the value by itself: Enter and Tab move the focus on (unless a multi-line box
// takes Enter as a new line), and the commit hands the whole window text to the value when anything was
// typed or changed since the last commit or refresh: at the focus loss, or at Enter or Tab where the focus
// stays (no other box to go to). A refresh (the value changed) replaces the window text, but while the
// user types in the box (it has the focus and its text was edited): the text and the caret stay the
// user's until the commit, and the box shows the value as it then is after the focus loss or on Escape,
// which drops what was typed. A read-only box (flag 0x40) refuses typing and keeps its text. GUI side
// only.

#include "gui/NativeControl.h"
#include "gui/ParamWatcher.h"
#include "patch/MetaData.h"
#include "patch/Variable.h"
#include "platform/win/StandardControls.h"

#include <type_traits>

namespace ks::gui
{
/// What the three edit boxes share: creation, measuring, focus, keys and the commit on focus loss.
class EditBox : public NativeControl<CEdit>
{
public:
    static constexpr uint32_t kReadOnly = 0x40;

    /// Flag 0x40 and the control's read-only state follow `on`.
    void SetReadOnly(bool on);
    void SetEditable(bool on) { SetReadOnly(!on); }
    /// Width in average characters; -1 automatic.
    void SetWidthInChars(int characters) { widthInChars_ = characters; }
    /// n x average character + 2 by the style's font, n the width or, when automatic, the default.
    CSize GetPreferredSize() override;
    /// Hands the window text to the value now (unless `onlyWhenEdited` and nothing was typed).
    void CommitText(bool onlyWhenEdited = true);
    bool IsEdited() const { return edited_; }

protected:
    explicit EditBox(const CRect& rect);
    /// Creates the window with the font of the style and the content, then opens the node.
    void openEditBox(const SkinFontInfo& style, const CString& content, bool multiLine);
    /// The window text becomes `text`; nothing counts as typed.
    void showText(const CString& text);
    /// The value changed and `text` tells it: shown, unless the user is typing in the box (then shown
    /// once the typing is committed or dropped).
    void followText(const CString& text);
    /// What the box shows of the value as it is now.
    virtual CString valueText() = 0;

    virtual const SkinFontInfo& textStyle() = 0;
    virtual int defaultWidthInChars() { return 6; }
    virtual bool isMultiLine() { return false; }
    virtual void giveText(const CString& text) = 0;
    /// After the commit on focus loss.
    virtual void afterFocusLoss() {}

    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;

private:
    /// Whether the user is typing in the box: it has the focus and its text was edited.
    bool typing();
    /// What was typed is dropped: the box shows the value as it is now, chosen whole for typing anew.
    void dropTyping();

    int widthInChars_ = -1;
    bool edited_ = false;
    bool behind_ = false; ///< the value changed while the user typed: not shown yet
};
} // namespace ks::gui

/// An edit box on a watched parameter (set from the whole text on focus loss).
class CMyEdit : public ks::gui::EditBox, public ParamWatcher
{
public:
    /// `datatype` chooses the automatic width (1, text: 6 characters, others 4) until a parameter
    /// is attached, whose kind replaces it.
    explicit CMyEdit(const CRect& rect = CRect(), int datatype = 1);
    ~CMyEdit() override;

    void Open() override;
    /// Also sets flag 0x4000 and takes the parameter's kind.
    void Attach(Notifier* parameter) override;
    void OnWatchedValueChanged() override;
    void OnWatchedEditableChanged() override;

protected:
    const SkinFontInfo& textStyle() override;
    int defaultWidthInChars() override { return datatype_ == 1 ? 6 : 4; }
    void giveText(const CString& text) override;
    CString valueText() override;

private:
    int datatype_;
};

namespace ks::gui
{
/// The edit boxes on features: "Text" (text), "Style" (StyleT: an index or a name) and "Multiline";
/// the in-place editors close themselves once they have lost the focus.
template <class StyleT, class StyleM> class FeatureEditBox : public EditBox, public has_features
{
public:
    void Open() override { openEditBox(textStyle(), text.GetValue(), isMultiLine()); }
    bool GetFeatureInfo(int index, feature_descriptor& out) override
    {
        if (index < 0 || index > 2) return false;
        static const char16_t* const names[] = {u"Text", u"Style", u"Multiline"};
        const int32_t styleType = std::is_same_v<StyleT, CString> ? 1 : 0;
        out.name = names[index];
        out.datatype = index == 0 ? 1 : index == 1 ? styleType : 4;
        out.metadata = index == 1 && styleType == 0 ? GetSkinStyleNames() : CString();
        out.control = index == 0   ? static_cast<generic_control*>(&text)
                      : index == 1 ? static_cast<generic_control*>(&style)
                                   : &multiLine;
        return true;
    }
    /// A new "Text" replaces the window text (but what the user is typing).
    void OnControlValueChanged(generic_control* control) override
    {
        if (control == &text) followText(text.GetValue());
    }

    control_addin<CString, MetaData_none> text{this};
    control_addin<StyleT, StyleM> style{this};
    control_addin<bool, MetaData_none> multiLine{this};

protected:
    explicit FeatureEditBox(const CRect& rect) : EditBox(rect) { SetFlags(0x10010, true); }
    bool isMultiLine() override { return multiLine.GetValue(); }
    void giveText(const CString& value) override { text.SetValue(value); }
    CString valueText() override { return text.GetValue(); }
    void afterFocusLoss() override { closeAfterFocusLoss(); }
};
} // namespace ks::gui

/// An edit box on the features "Text", "Style" (a style index) and "Multiline".
class CMyEdit2 : public ks::gui::FeatureEditBox<short, MetaData_enum>
{
public:
    explicit CMyEdit2(const CRect& rect = CRect()) : FeatureEditBox(rect) {}

protected:
    const SkinFontInfo& textStyle() override;
};

/// As CMyEdit2 with the style given by name.
class CMyEdit3 : public ks::gui::FeatureEditBox<CString, MetaData_none>
{
public:
    explicit CMyEdit3(const CRect& rect = CRect()) : FeatureEditBox(rect) {}

protected:
    const SkinFontInfo& textStyle() override;
};
