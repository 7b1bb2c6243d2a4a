// Message boxes, the message service's sink while dialog services are installed, and the boxes
// that wait for the GUI side or for a paint to end.

#include "platform/afx/FileDialogService.h"
#include "platform/afx/MessageService.h"
#include "platform/sys/GuiContext.h"
#include "platform/sys/LibraryStatic.h"
#include "platform/win/Dialog.h"
#include "platform/win/DialogServices.h"
#include "platform/win/WindowDC.h"
#include "platform/win/WindowInternal.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <mutex>

using namespace ks::win;

namespace
{
// Shows message boxes built from ordinary dialog controls and routes the message service to them
// while a DialogServices object exists. MessageBox() runs a box modally and returns the answer,
// while a plain OK message from the service becomes a notice that does not block and deletes
// itself. Messages from other threads, and OK messages that arrive during a paint, are queued
// under a mutex until showWaitingMessageBoxes() shows them. Text that no window can show goes to
// standard error.
constexpr int kMargin = 16;
constexpr int kIcon = 32;
// The width at which the text wraps; shorter text makes a narrower box.
constexpr int kTextWidth = 360;
constexpr int kButtonWidth = 75, kButtonHeight = 23, kButtonGap = 8;

// State shared between threads; its fields are used with the mutex held.
struct Services
{
    std::mutex mutex;
    // How many DialogServices objects exist; the sinks are installed while it is above zero.
    int installs = 0;
    CString caption = u"Message";
    struct Waiting
    {
        CString text;
        unsigned type = 0;
    };
    std::vector<Waiting> waiting;
};

Services& services()
{
    // Kept while dialog services are installed: the message service's sink reaches it from any thread.
    static ks::LibraryStatic<Services> held([](const Services& s) { return s.installs == 0; });
    return *held;
}

// Returns a copy made under the lock. The mutex is not recursive, so a caller must not already
// hold it.
CString caption()
{
    std::lock_guard lock(services().mutex);
    return services().caption;
}

void toStandardError(const CString& text)
{
    std::fprintf(stderr, "%s\n", text.ToUtf8().c_str());
}

/// A filled circle of many sides (GDI's Ellipse, which the drawing layer does not have).
void drawDisc(CDC& dc, CPoint centre, int radius, COLORREF colour)
{
    POINT points[36];
    // One corner every 10 degrees, rounded to whole pixels. With radius 15, i = 9 lies straight
    // below the centre, at y + 15.
    for (int i = 0; i < 36; ++i)
    {
        const double angle = i * 2 * 3.14159265358979 / 36;
        points[i] = {centre.x + int(std::lround(radius * std::cos(angle))),
                     centre.y + int(std::lround(radius * std::sin(angle)))};
    }
    fillPolygon(dc, points, 36, colour, colour);
}

void drawIcon(CDC& dc, const CRect& r, unsigned icon)
{
    const CPoint c = r.CenterPoint();
    const char16_t* glyph = u"i";
    COLORREF ink = RGB(255, 255, 255);
    if (icon == MB_ICONWARNING)
    {
        const POINT corners[] = {{c.x, r.top + 1}, {r.right - 1, r.bottom - 2}, {r.left + 1, r.bottom - 2}};
        fillPolygon(dc, corners, 3, RGB(150, 110, 0), RGB(255, 200, 0));
        glyph = u"!", ink = RGB(0, 0, 0);
    }
    else
    {
        // A pixel is left free at the edge: an icon 32 wide gets a disc of radius 15.
        drawDisc(dc, c, r.Width() / 2 - 1, icon == MB_ICONSTOP ? RGB(200, 40, 40) : RGB(40, 100, 200));
        glyph = icon == MB_ICONSTOP ? u"X" : icon == MB_ICONQUESTION ? u"?" : u"i";
    }
    LOGFONT lf;
    // A negative height asks for the size of the characters without the font's internal leading.
    lf.lfHeight = -18;
    lf.lfWeight = FW_BOLD;
    lf.lfPitchAndFamily = FF_SWISS;
    CFont font;
    font.CreateFontIndirect(&lf);
    dc.SelectObject(font);
    dc.SetBkMode(TRANSPARENT);
    dc.SetTextColor(ink);
    CRect box = r;
    // The triangle is wide at the bottom, so the glyph is centred in a box that starts 6 lower,
    // which moves it down by 3.
    if (icon == MB_ICONWARNING) box.top += 6;
    dc.DrawText(glyph, &box, DT_CENTER | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX);
}

// One box, used modally from the stack by MessageBox() or on the heap as a notice. Both kinds are
// in live() from constructor to destructor.
class MessageBoxDialog : public CDialog
{
public:
    MessageBoxDialog(const CString& text, const CString& title, unsigned type, CWnd* owner)
        : CDialog(makeTemplate(title), owner), text_(text), type_(type)
    {
        static const std::pair<const char16_t*, int> ok[] = {{u"OK", IDOK}},
                                                     okCancel[] = {{u"OK", IDOK}, {u"Cancel", IDCANCEL}},
                                                     yesNo[] = {{u"Yes", IDYES}, {u"No", IDNO}},
                                                     yesNoCancel[] = {{u"Yes", IDYES},
                                                                      {u"No", IDNO},
                                                                      {u"Cancel", IDCANCEL}};
        // The first button in the chosen list becomes the default one. Types without a case here
        // get a single OK.
        switch (type & MB_TYPEMASK)
        {
        case MB_OKCANCEL:
            buttons_.assign(std::begin(okCancel), std::end(okCancel));
            break;
        case MB_YESNO:
            buttons_.assign(std::begin(yesNo), std::end(yesNo));
            break;
        case MB_YESNOCANCEL:
            buttons_.assign(std::begin(yesNoCancel), std::end(yesNoCancel));
            break;
        default:
            buttons_.assign(std::begin(ok), std::end(ok));
            break;
        }
        live().push_back(this);
    }
    // Leaves the list first, so shownMessageBoxes() cannot meet a box that is being taken apart.
    ~MessageBoxDialog() override
    {
        std::erase(live(), this);
        DestroyWindow();
    }

    static std::vector<MessageBoxDialog*>& live()
    {
        // Kept while a box lives: it leaves the list when it goes.
        static ks::LibraryStatic<std::vector<MessageBoxDialog*>> boxes(
            [](const std::vector<MessageBoxDialog*>& b) { return b.empty(); });
        return *boxes;
    }

    /// From now on the box deletes itself when its window goes (a notice that does not block).
    void ownItself() { ownsItself_ = true; }
    // Tells a button's answer from a dialog that ended in another way.
    bool answered() const { return answered_; }
    bool has(int id) const
    {
        return std::any_of(buttons_.begin(), buttons_.end(), [id](const auto& b) { return b.second == id; });
    }
    /// What a question that ends without an answer answers.
    int unanswered() const { return has(IDCANCEL) ? IDCANCEL : has(IDNO) ? IDNO : IDOK; }

    MessageBoxView view() const
    {
        MessageBoxView v;
        v.window = const_cast<MessageBoxDialog*>(this);
        v.caption = GetTemplate().caption;
        v.text = text_;
        v.type = type_;
        GetWindowRect(&v.screenRect);
        for (const auto& [text, id] : buttons_)
        {
            MessageBoxView::Button b{text, id, CRect()};
            // A button without a window yet keeps the empty rectangle.
            if (CWnd* button = GetDlgItem(id)) button->GetWindowRect(&b.screenRect);
            v.buttons.push_back(b);
        }
        return v;
    }

protected:
    // Sizes the box from its text and buttons, as the template carries nothing but the caption.
    BOOL OnInitDialog() override
    {
        CDC measure;
        measure.SelectObject(*GetFont());
        CRect text(0, 0, kTextWidth, 0);
        // DT_CALCRECT draws nothing; it changes the rectangle to the size of the wrapped text.
        measure.DrawText(text_, &text, DT_CALCRECT | DT_WORDBREAK | DT_NOPREFIX);
        const bool icon = (type_ & MB_ICONMASK) != 0;
        const int left = icon ? kMargin + kIcon + 12 : kMargin;
        // Text lower than the icon is centred beside it: 13 high gives 16 + (32 - 13) / 2 = 25 for
        // its top.
        text.OffsetRect(left, kMargin + (icon && text.Height() < kIcon ? (kIcon - text.Height()) / 2 : 0));
        // There is no gap after the last button: three take 3 * 83 - 8 = 241.
        const int row = int(buttons_.size()) * (kButtonWidth + kButtonGap) - kButtonGap;
        // Text 100 wide without an icon and a single button give the largest of 132, 107 and 180,
        // so 180, and the button then starts at (180 - 75) / 2 = 52.
        const int width = std::max({int(text.right) + kMargin, row + 2 * kMargin, 180});
        const int bottom = std::max(int(text.bottom), icon ? kMargin + kIcon : 0);
        const int height = bottom + kMargin + kButtonHeight + 12;
        textWindow_.Create(text_, WS_CHILD | WS_VISIBLE | SS_LEFT | SS_NOPREFIX, text, this);
        textWindow_.SetFont(GetFont(), FALSE);
        int x = (width - row) / 2;
        for (size_t i = 0; i < buttons_.size(); ++i, x += kButtonWidth + kButtonGap)
        {
            auto button = std::make_unique<CButton>();
            const CRect place(x, height - 12 - kButtonHeight, x + kButtonWidth, height - 12);
            button->Create(buttons_[i].first,
                           WS_CHILD | WS_VISIBLE | WS_TABSTOP | (i == 0 ? BS_DEFPUSHBUTTON : 0), place, this,
                           UINT(buttons_[i].second));
            button->SetFont(GetFont(), FALSE);
            buttonWindows_.push_back(std::move(button));
        }
        CRect window(0, 0, width, height);
        // Width and height so far are those of the client area; this adds the frame and caption.
        CalcWindowRect(&window);
        SetWindowPos(nullptr, 0, 0, window.Width(), window.Height(),
                     SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
        if (!buttonWindows_.empty()) buttonWindows_.front()->SetFocus();
        // FALSE tells the dialog code that the focus has been set here and must stay on the first
        // button.
        return FALSE;
    }

    void OnPaint() override
    {
        // Made even without an icon, because it is what marks the window as painted.
        CPaintDC dc(this);
        if (const unsigned icon = type_ & MB_ICONMASK)
            drawIcon(dc, CRect(kMargin, kMargin, kMargin + kIcon, kMargin + kIcon), icon);
    }

    BOOL OnCommand(WPARAM wParam, LPARAM) override
    {
        if (HIWORD(wParam) != BN_CLICKED) return FALSE;
        int id = LOWORD(wParam);
        // Escape: Cancel where there is one; an OK box closes with OK; a Yes/No box stays.
        if (id == IDCANCEL && !has(IDCANCEL))
        {
            // With several buttons and no Cancel the command is swallowed, so a Yes/No box waits
            // for a real answer.
            if (buttons_.size() != 1) return TRUE;
            id = IDOK;
        }
        if (!has(id)) return FALSE;
        // Set before EndDialog, after which no member is touched: a box that owns itself is
        // deleted when its window goes.
        answered_ = true;
        EndDialog(id);
        return TRUE;
    }

    void PostNcDestroy() override
    {
        // Right only for a box made with new, as in showNotice(). A modal box on the stack leaves
        // the flag false.
        if (ownsItself_) delete this;
    }

private:
    // Static because it runs for the base class constructor, before this object's members exist.
    static DialogTemplate makeTemplate(const CString& title)
    {
        DialogTemplate t;
        t.caption = title;
        return t;
    }

    CString text_;
    unsigned type_;
    std::vector<std::pair<CString, int>> buttons_;
    CStatic textWindow_;
    std::vector<std::unique_ptr<CButton>> buttonWindows_;
    bool ownsItself_ = false;
    bool answered_ = false;
};

/// A box that does not block (OK only); false when no window can show it.
bool showNotice(const CString& text, unsigned type)
{
    // Keeps the icon and forces a single OK button, since nobody waits for an answer.
    auto* box = new MessageBoxDialog(text, caption(), (type & MB_ICONMASK) | MB_OK, nullptr);
    if (!box->CreateIndirect())
    {
        delete box;
        return false;
    }
    // After creation has succeeded, so that a failed box is deleted once, by the branch above.
    box->ownItself();
    return true;
}

// True while one of the top-level windows is painting.
bool paintInProgress()
{
    for (const WindowData* top : Layer::get().topLevels)
        if (top->top && top->top->painting) return true;
    return false;
}

void wait(const CString& text, unsigned type)
{
    std::lock_guard lock(services().mutex);
    services().waiting.push_back({text, type});
}

// Where the message service delivers. Another thread gets IDOK at once and its message is queued;
// on the GUI thread an OK message returns without waiting, and a question blocks until it is
// answered.
int messageSink(const CString& text, unsigned type)
{
    if (!ks::isGuiThread())
    {
        wait(text, type);
        return IDOK;
    }
    if ((type & MB_TYPEMASK) == MB_OK)
    {
        // A window is not created in the middle of a paint; the message joins the queue instead.
        if (paintInProgress())
            wait(text, type);
        else if (!showNotice(text, type))
            toStandardError(text);
        return IDOK;
    }
    return MessageBox(nullptr, text, caption(), type);
}
} // namespace

namespace ks::win
{
void showWaitingMessageBoxes()
{
    std::vector<Services::Waiting> waiting;
    {
        std::lock_guard lock(services().mutex);
        // The queue is taken under the lock but shown after it is released, because showNotice()
        // calls caption(), which locks the same mutex. Messages that arrive meanwhile stay for the
        // next call.
        waiting.swap(services().waiting);
    }
    for (const auto& box : waiting)
        if (!showNotice(box.text, box.type)) toStandardError(box.text);
}

DialogServices::DialogServices(const CString& title)
{
    std::lock_guard lock(services().mutex);
    services().caption = title;
    // The first object installs the sinks; a further one replaces the caption and is counted.
    if (services().installs++ == 0)
    {
        ks::setMessageSink(messageSink);
        ks::setFileDialogSink(chooseFile);
    }
}

DialogServices::~DialogServices()
{
    std::lock_guard lock(services().mutex);
    // The sinks go with the last object, in whatever order they are destroyed.
    if (--services().installs == 0)
    {
        ks::setMessageSink({});
        ks::setFileDialogSink({});
    }
}

int MessageBox(CWnd* owner, const CString& text, const CString& title, unsigned type)
{
    if (!onGuiSide("MessageBox")) return IDOK;
    MessageBoxDialog box(text, title, type, owner);
    const INT_PTR answer = box.DoModal();
    // The dialog could not be shown, so the text goes to standard error and IDOK is the answer.
    if (answer == -1)
    {
        toStandardError(text);
        return IDOK;
    }
    // A loop that ended without a button gives the mildest answer the box has: Cancel, else No,
    // else OK. A Yes/No box gives IDNO.
    return box.answered() ? int(answer) : box.unanswered();
}

std::vector<MessageBoxView> shownMessageBoxes()
{
    std::vector<MessageBoxView> views;
    if (!onGuiSide("shownMessageBoxes")) return views;
    // A box is listed from its construction, before it has a window, so those not yet on the
    // screen are left out.
    for (const MessageBoxDialog* box : MessageBoxDialog::live())
        if (IsWindow(const_cast<MessageBoxDialog*>(box)) && box->IsWindowVisible())
            views.push_back(box->view());
    return views;
}
} // namespace ks::win
