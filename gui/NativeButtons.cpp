/*
 * Two controls built on native Windows buttons. The push button turns mouse and space-bar messages
 * into the value 1 on a press and 0 on release, passed to its parameter, its companion and its own
 * value. The browse button answers a left press with a file dialog fed from its two pins and puts
 * the chosen file into the path pin. Both create their window only on opening.
 */
#include "gui/NativeButtons.h"

#include "document/ApplicationServices.h"
#include "patch/GenericParameter.h"
#include "platform/win/Pictures.h"

namespace
{
constexpr UINT kButtonId = 1;
constexpr uint32_t kPushButtonFlags = 0x96004;
constexpr CSize kCaptionMargin(8, 4);
constexpr CSize kEmptyButton(20, 15);
} // namespace

// ---- CMyButton ---------------------------------------------------------------------------------------

CMyButton::CMyButton(const CRect& rect, const CString& caption, IButtonListener* companion)
    : caption_(caption), companion_(companion)
{
    SetFlags(kPushButtonFlags, true);
    CVisualOb::SetRect(rect);
    if (companion_) companion_->SetOwner(this);
}

CMyButton::~CMyButton()
{
    ParamWatcher::Attach(nullptr);
    DetachFromVariable();
}

void CMyButton::Open()
{
    if (createWindow(WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS | WS_TABSTOP | BS_PUSHBUTTON, kButtonId, 0,
                     caption_.c_str()))
        setStyleFont(ks::gui::styleOf(*this, u"control_edit"));
    NativeControl::Open();
}

CSize CMyButton::GetPreferredSize()
{
    if (caption_.IsEmpty()) return kEmptyButton;
    const CSize text = ks::gui::textExtent(ks::gui::styleOf(*this, u"control_edit").GetFont(), caption_);
    // The margin is the total for both sides: a text of 30 x 13 gives 38 x 17.
    return CSize(text.cx + kCaptionMargin.cx, text.cy + kCaptionMargin.cy);
}

bool CMyButton::GetFeatureInfo(int index, feature_descriptor& out)
{
    if (index != 0) return false;
    out.name = u"Position";
    out.datatype = 6;
    out.control = this;
    return true;
}

void CMyButton::setPressed(float value)
{
    if (auto* parameter = ks::gui::parameterOf(*this)) parameter->SetNormalized(value);
    if (companion_) companion_->OnValueChanged(value);
    SetValue(value);
}

LRESULT CMyButton::WindowProc(UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message)
    {
    case WM_LBUTTONDOWN:
        setPressed(1.0f);
        return CButton::WindowProc(message, wParam, lParam);
    case WM_LBUTTONUP:
    {
        // The native button ends its press first and its result is kept, so the 0 goes out only
        // afterwards.
        const LRESULT result = CButton::WindowProc(message, wParam, lParam);
        setPressed(0.0f);
        return result;
    }
    case WM_KEYDOWN:
        // Windows repeats WM_KEYDOWN while a key is held; KF_REPEAT marks those repeats, which
        // would otherwise send 1 again and again.
        if (wParam == VK_SPACE && !(HIWORD(uint64_t(lParam)) & KF_REPEAT))
        {
            spaceDown_ = true;
            setPressed(1.0f);
        }
        return CButton::WindowProc(message, wParam, lParam);
    case WM_KEYUP:
        // A space released here but pressed while another window had the focus sends no 0.
        if (wParam == VK_SPACE && spaceDown_)
        {
            spaceDown_ = false;
            setPressed(0.0f);
        }
        return CButton::WindowProc(message, wParam, lParam);
    case WM_SETFOCUS:
    {
        const LRESULT result = CButton::WindowProc(message, wParam, lParam);
        RequestFocus();
        return result;
    }
    case WM_CHAR:
        if (HandleTabKeys(UINT(wParam)) == 0) return 0;
        return CButton::WindowProc(message, wParam, lParam);
    default:
        return CButton::WindowProc(message, wParam, lParam);
    }
}

// ---- CMyBrowseButton2 --------------------------------------------------------------------------------

CMyBrowseButton2::CMyBrowseButton2(const CRect& rect)
{
    CVisualOb::SetRect(rect);
    // Neither pin gets a delegate: a change calls nothing here, and browse reads the values when
    // it needs them.
    path.Init(this, kPath, nullptr);
    extension.Init(this, kExtension, nullptr);
}

CMyBrowseButton2::~CMyBrowseButton2()
{
    *alive_ = false;
}

void CMyBrowseButton2::Open()
{
    if (createWindow(WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS | BS_OWNERDRAW, kButtonId))
        LoadBitmaps(IDB_BROWSE_BTNU);
    NativeControl::Open();
}

void CMyBrowseButton2::browse()
{
    if (busy_) return;
    busy_ = true;
    // The local copy keeps the flag itself alive if the button is destroyed during the dialog. The
    // destructor sets it to false, so it must be checked before any member is touched again.
    const std::shared_ptr<bool> alive = alive_;
    CString file = path.GetValue();
    // The dialog waits in a loop of its own: the button may be pressed again, or go, meanwhile.
    const int answer = ks::showOpenSaveFileDialog(true, extension.GetValue(), file);
    if (!*alive) return;
    busy_ = false;
    if (answer == 1) path.SetValue(file);
}

LRESULT CMyBrowseButton2::WindowProc(UINT message, WPARAM wParam, LPARAM lParam)
{
    // The second press of a quick pair arrives as a double click and counts as a press too. After
    // browse the button may be gone, so the code returns without using a member.
    if (message == WM_LBUTTONDOWN || message == WM_LBUTTONDBLCLK)
    {
        RequestFocus();
        browse();
        return 0;
    }
    return CBitmapButton::WindowProc(message, wParam, lParam);
}
