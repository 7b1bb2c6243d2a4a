// The window demo: a panel with two push buttons, a text line, a colour swatch with a tool tip, a
// progress bar moved by a timer and a status line; a right click opens the panel's menu (colours
// with a check mark, a separator, a submenu of sizes).
//
// Script lines, with points in the root's client coordinates ('#' starts a comment):
//   move X Y | down X Y [right] | up X Y [right] | click X Y [right] | wheel X Y DELTA
//   key NAME [down|up]   a letter or digit, or escape, enter, tab, space, backspace, up, down, left,
//                        right, home, end, shift, control, alt, or a virtual-key number
//   type TEXT            the rest of the line, as characters
//   advance MS | menu TEXT (choose the open menu's entry) | dismiss (close the open menu)
//   png FILE             saves the picture as it is now (a dialog that is open shows in it)

#include "WindowDemo.h"

#include "ControlsDemo.h"

#include "platform/sys/GuiContext.h"
#include "platform/sys/TickThread.h"
#include "platform/win/CMenu.h"
#include "platform/win/DialogServices.h"
#include "platform/win/MemoryScreen.h"
#include "platform/win/ToolTips.h"
#include "platform/win/WindowDC.h"
#include "platform/win/X11Screen.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>

namespace
{
// The root's place on the screen and its size. Script points are relative to the root, so runLine
// adds 100 and 80 to them before they reach the screen.
constexpr int kRootX = 100, kRootY = 80, kWidth = 480, kHeight = 320;
constexpr UINT kCountId = 1, kTimerId = 2;
// Menu entries and buttons arrive in the same OnCommand, so these ids must differ from kCountId
// and kTimerId.
constexpr UINT kRed = 501, kGreen = 502, kBlue = 503, kSmall = 511, kLarge = 512;
constexpr UINT kStatusMessage = WM_APP + 1;

CFont demoFont(int pixels, LONG weight = FW_NORMAL)
{
    LOGFONT lf;
    // A negative height asks for the size of the characters themselves, without the leading a
    // positive one would include.
    lf.lfHeight = -pixels;
    lf.lfWeight = weight;
    lf.lfPitchAndFamily = FF_SWISS;
    CFont font;
    font.CreateFontIndirect(&lf);
    return font;
}

void frame(CDC& dc, const CRect& r, COLORREF colour)
{
    const CPen pen(PS_SOLID, 1, colour);
    const CPen old = dc.SelectObject(pen);
    // Callers fill an area first and frame it afterwards, so the empty brush is there to leave the
    // inside alone. The pen and the brush are put back for the drawing that follows.
    const CBrush oldBrush = dc.SelectObject(CBrush());
    dc.Rectangle(&r);
    dc.SelectObject(old);
    dc.SelectObject(oldBrush);
}

/// A push button drawn in code: pressed while the mouse holds it, a command to its parent when
/// released over it.
class Button : public CWnd
{
public:
    ~Button() override { DestroyWindow(); }

protected:
    void OnPaint() override
    {
        CPaintDC dc(this);
        CRect r;
        GetClientRect(&r);
        const CBrush face(pressed_ ? RGB(160, 190, 230) : GetSysColor(COLOR_BTNFACE));
        dc.FillRect(&r, &face);
        frame(dc, r, RGB(90, 90, 90));
        CString text;
        GetWindowText(text);
        dc.SetBkMode(TRANSPARENT);
        dc.SelectObject(demoFont(13));
        dc.DrawText(text, &r, DT_CENTER | DT_VCENTER | DT_SINGLELINE);
    }
    void OnLButtonDown(UINT, CPoint) override
    {
        // With the capture the button gets the moves and the release even when the mouse has left
        // it, so it cannot stay pressed.
        SetCapture();
        setPressed(true);
    }
    void OnMouseMove(UINT, CPoint point) override
    {
        // Without the capture the mouse is merely passing over.
        if (GetCapture() != this) return;
        CRect r;
        GetClientRect(&r);
        // The button springs back while the mouse is outside and goes down again on return. On the
        // 100 pixels wide Count button, a press at x = 10 dragged to x = 150 is released unpressed
        // and sends no command.
        setPressed(r.PtInRect(point));
    }
    void OnLButtonUp(UINT, CPoint) override
    {
        if (GetCapture() != this) return;
        ReleaseCapture();
        // The order matters: the capture is given back first, so that the command's handler is
        // free to take it, and pressed_ is cleared last, since it decides whether there is a
        // command. The 0 in the high word is BN_CLICKED. SendMessage returns after the parent has
        // dealt with it.
        if (pressed_) GetParent()->SendMessage(WM_COMMAND, MAKEWPARAM(GetDlgCtrlID(), 0), LPARAM(this));
        setPressed(false);
    }

private:
    void setPressed(bool on)
    {
        if (on == pressed_) return;
        pressed_ = on;
        // No erasing is needed, as OnPaint fills the whole client area.
        Invalidate(FALSE);
    }
    bool pressed_ = false;
};

/// A line of text typed into it while it has the focus; Backspace takes the last character away.
class TextLine : public CWnd
{
public:
    ~TextLine() override { DestroyWindow(); }

protected:
    void OnPaint() override
    {
        CPaintDC dc(this);
        CRect r;
        GetClientRect(&r);
        const CBrush white(RGB(255, 255, 255));
        dc.FillRect(&r, &white);
        const bool focused = GetFocus() == this;
        frame(dc, r, focused ? RGB(40, 90, 200) : RGB(120, 120, 120));
        CString text;
        GetWindowText(text);
        dc.SelectObject(demoFont(13));
        dc.SetBkMode(TRANSPARENT);
        dc.TextOut(5, 4, text);
        if (focused)
        {
            // The caret stands one pixel after the text, which starts at x = 5; it is measured
            // with the font selected above.
            const int x = 6 + dc.GetTextExtentPoint32(text).cx;
            dc.MoveTo(x, 4), dc.LineTo(x, r.bottom - 4);
        }
    }
    void OnLButtonDown(UINT, CPoint) override { SetFocus(); }
    void OnSetFocus(CWnd*) override { Invalidate(FALSE); }
    void OnKillFocus(CWnd*) override { Invalidate(FALSE); }
    void OnChar(UINT character, UINT, UINT) override
    {
        // The window's own text is the sole store of what was typed; it is read, changed and put
        // back for each character.
        CString text;
        GetWindowText(text);
        // Backspace arrives as character 8. On an empty line the length is held at 0. Other
        // control characters, such as Enter or Tab, leave the text as it is.
        if (character == VK_BACK)
            text = text.Left(std::max(0, text.GetLength() - 1));
        else if (character >= 32)
            text += CString(char16_t(character));
        SetWindowText(text);
        Invalidate(FALSE);
    }
};

/// The demo's panel: it owns the other windows, answers their commands and its own menu, names the
/// swatch as a tool, and moves the progress bar on its timer.
class Panel : public CWnd
{
public:
    ~Panel() override { DestroyWindow(); }

    bool build(CWnd* root)
    {
        // The class has no background brush, so OnPaint has to fill the panel. The two classes
        // below differ from it in their cursor. WS_CLIPCHILDREN keeps that fill off the buttons
        // and the text line, which matters while the timer repaints the panel ten times a second.
        const LPCTSTR panelClass = AfxRegisterWndClass(0, LoadCursor(nullptr, IDC_ARROW));
        if (!Create(panelClass, u"", WS_CHILD | WS_VISIBLE | WS_CLIPCHILDREN, CRect(0, 0, kWidth, kHeight),
                    root, 10))
            return false;
        const LPCTSTR hand = AfxRegisterWndClass(0, LoadCursor(nullptr, IDC_HAND));
        const LPCTSTR ibeam = AfxRegisterWndClass(0, LoadCursor(nullptr, IDC_IBEAM));
        // Makes the framework ask OnToolHitTest what lies under the mouse; without it the swatch
        // would show no tip.
        EnableToolTips();
        return count_.Create(hand, u"Count", WS_CHILD | WS_VISIBLE, CRect(20, 50, 120, 80), this, kCountId) &&
               timer_.Create(hand, u"Timer", WS_CHILD | WS_VISIBLE, CRect(140, 50, 240, 80), this,
                             kTimerId) &&
               text_.Create(ibeam, u"", WS_CHILD | WS_VISIBLE, CRect(20, 100, 240, 126), this, 3);
    }

protected:
    void OnPaint() override
    {
        CPaintDC dc(this);
        const CBrush face(GetSysColor(COLOR_BTNFACE));
        // Just the part that needs painting is filled.
        dc.FillRect(&dc.m_ps.rcPaint, &face);
        dc.SetBkMode(TRANSPARENT);
        dc.SelectObject(demoFont(16, FW_BOLD));
        dc.TextOut(20, 14, u"Window layer demo");
        dc.SelectObject(demoFont(13));
        dc.TextOut(20, 140, CString("Count: " + std::to_string(clicks_)));
        // The swatch, the progress bar and the status line.
        const CBrush colour(swatchColour_);
        const CRect place = swatch();
        dc.FillRect(&place, &colour);
        frame(dc, place, RGB(0, 0, 0));
        const CRect bar(20, 200, 240, 216);
        const CBrush white(RGB(255, 255, 255)), fill(RGB(60, 160, 60));
        dc.FillRect(&bar, &white);
        CRect done = bar;
        // Multiplying before dividing keeps the whole-number result exact enough: the bar is 220
        // wide, so 50 percent gives 110 and a right edge at 130, where 50 / 100 first would give
        // 0.
        done.right = bar.left + bar.Width() * progress_ / 100;
        dc.FillRect(&done, &fill);
        frame(dc, bar, RGB(0, 0, 0));
        dc.TextOut(20, 290, status_);
    }
    // Takes the buttons' commands and the menu's alike. Each case changes the state and leaves the
    // switch for the repaint at the end; an unknown id returns FALSE before it, as not handled.
    BOOL OnCommand(WPARAM wParam, LPARAM) override
    {
        switch (LOWORD(wParam))
        {
        case kCountId:
            ++clicks_;
            setStatus(u"Count clicked");
            break;
        case kTimerId:
            ticking_ = !ticking_;
            // The same timer id, 1, starts and stops it. progress_ is kept, so the bar goes on
            // from where it stopped.
            ticking_ ? SetTimer(1, 100) : KillTimer(1);
            setStatus(ticking_ ? u"Timer started" : u"Timer stopped");
            break;
        case kRed:
        case kGreen:
        case kBlue:
        {
            static const std::map<UINT, std::pair<COLORREF, const char16_t*>> colours = {
                {kRed, {RGB(210, 40, 40), u"Menu: red"}},
                {kGreen, {RGB(40, 170, 60), u"Menu: green"}},
                {kBlue, {RGB(40, 70, 210), u"Menu: blue"}}};
            chosen_ = LOWORD(wParam);
            // at() cannot miss here: the three case labels are the three keys of the map. A new
            // colour needs both, and an entry in the menu.
            swatchColour_ = colours.at(chosen_).first;
            setStatus(colours.at(chosen_).second);
            break;
        }
        case kSmall:
        case kLarge:
            large_ = LOWORD(wParam) == kLarge;
            setStatus(large_ ? u"Menu: large swatch" : u"Menu: small swatch");
            break;
        default:
            return FALSE;
        }
        Invalidate(FALSE);
        return TRUE;
    }
    // The menu is built anew on each right click, so its check marks come from the present chosen_
    // and large_. The point is in screen coordinates, which TrackPopupMenu expects too; the chosen
    // entry comes back as a command to this panel.
    void OnContextMenu(CWnd*, CPoint point) override
    {
        CMenu menu, sizes;
        menu.CreatePopupMenu();
        sizes.CreatePopupMenu();
        menu.AppendMenu(MF_STRING, kRed, u"Red");
        menu.AppendMenu(MF_STRING, kGreen, u"Green");
        menu.AppendMenu(MF_STRING, kBlue, u"Blue");
        // Must follow the entries, as it looks for one with this id.
        menu.CheckMenuItem(chosen_, MF_CHECKED);
        menu.AppendMenu(MF_SEPARATOR);
        sizes.AppendMenu(MF_STRING | (large_ ? 0 : MF_CHECKED), kSmall, u"Small");
        sizes.AppendMenu(MF_STRING | (large_ ? MF_CHECKED : 0), kLarge, u"Large");
        // Detach gives the submenu's handle up to the menu, which destroys it with itself;
        // otherwise sizes would destroy it a second time.
        menu.AppendMenu(MF_POPUP, UINT_PTR(sizes.Detach()), u"Swatch size");
        menu.TrackPopupMenu(TPM_RIGHTBUTTON, point.x, point.y, this);
    }
    void OnTimer(UINT_PTR) override
    {
        // Runs 0, 5, ... 95, 100 and then 105 % 105 = 0, so the full bar is shown for one tick.
        // With % 100 it would never be seen full.
        progress_ = (progress_ + 5) % 105;
        Invalidate(FALSE);
    }
    // Answers -1 where there is no tool and the tool's number on the swatch. The text is left to a
    // callback, which arrives as TTN_NEEDTEXT in OnNotify. The rectangle tells the tip where the
    // tool ends.
    INT_PTR OnToolHitTest(CPoint point, TOOLINFO* info) const override
    {
        if (!swatch().PtInRect(point)) return -1;
        info->hwnd = const_cast<Panel*>(this);
        info->uId = 1;
        info->rect = swatch();
        info->lpszText = LPSTR_TEXTCALLBACK;
        return 1;
    }
    BOOL OnNotify(WPARAM, LPARAM lParam, LRESULT*) override
    {
        auto* info = reinterpret_cast<NMTTDISPINFO*>(lParam);
        if (info->hdr.code != TTN_NEEDTEXT) return FALSE;
        // A width limit makes the tip break its text into several lines.
        info->hdr.hwndFrom->SendMessage(TTM_SETMAXTIPWIDTH, 0, 128);
        // Static because the tip reads the text through the pointer after this method has
        // returned.
        static char16_t hint[] =
            u"The colour chosen from the panel's menu (right click anywhere on the panel)";
        info->lpszText = hint;
        return TRUE;
    }

private:
    // Painting and the tool tip's hit test both take the place from here, so they agree after a
    // change of size.
    CRect swatch() const { return large_ ? CRect(280, 50, 460, 230) : CRect(300, 50, 400, 150); }
    void setStatus(const CString& text) { status_ = text; }

    Button count_, timer_;
    TextLine text_;
    // The same blue as the kBlue entry in OnCommand; it and chosen_ must start out as a pair, or
    // the menu would check another colour than the one shown.
    COLORREF swatchColour_ = RGB(40, 70, 210);
    UINT chosen_ = kBlue;
    bool large_ = false;
    bool ticking_ = false;
    int progress_ = 0;
    CString status_ = u"Ready";
    int clicks_ = 0;
};

/// A key name of a script.
bool keyCode(const std::string& name, UINT& key)
{
    // Names are tried first, then single characters, then numbers. So "5" is the digit key with
    // code 53, not code 5, while "13" is read as a number and means Enter.
    static const std::map<std::string, UINT> names = {
        {"escape", VK_ESCAPE},   {"enter", VK_RETURN}, {"tab", VK_TAB},   {"space", VK_SPACE},
        {"backspace", VK_BACK},  {"up", VK_UP},        {"down", VK_DOWN}, {"left", VK_LEFT},
        {"right", VK_RIGHT},     {"home", VK_HOME},    {"end", VK_END},   {"shift", VK_SHIFT},
        {"control", VK_CONTROL}, {"alt", VK_MENU}};
    if (const auto found = names.find(name); found != names.end())
    {
        key = found->second;
        return true;
    }
    if (name.size() == 1 && std::isalnum(static_cast<unsigned char>(name[0])))
    {
        // The virtual-key codes of letters and digits are their upper-case ASCII codes.
        key = UINT(std::toupper(static_cast<unsigned char>(name[0])));
        return true;
    }
    char* end = nullptr;
    const long value = std::strtol(name.c_str(), &end, 10);
    // Refuses an empty name, anything after the digits ("13x") and codes outside 1 to 255; a
    // number too large for long comes back as its limit and is refused too.
    if (name.empty() || *end || value <= 0 || value > 255) return false;
    key = UINT(value);
    return true;
}

/// Runs one script line; false with the reason when it is not a command.
bool runLine(ks::win::MemoryScreen& screen, ks::win::RootWindow& root, const std::string& line,
             std::string& error)
{
    // The stream takes its own copy of the line. A command can open a dialog whose modal loop runs
    // further script lines, and these overwrite the caller's string while this call is still under
    // way.
    std::istringstream words(line);
    std::string command;
    words >> command;
    if (command.empty() || command[0] == '#') return true;
    // Reads the next word, so it may be called once the point has been taken. Anything but
    // "right", a missing word included, means the left button, 0.
    auto button = [&]
    {
        std::string which;
        words >> which;
        return which == "right" ? 1 : 0;
    };
    int x = 0, y = 0;
    const bool pointed =
        command == "move" || command == "down" || command == "up" || command == "click" || command == "wheel";
    if (pointed && !(words >> x >> y))
    {
        error = "expected a point after \"" + command + "\"";
        return false;
    }
    // From the root's client coordinates to the screen's: "click 30 60" lands at 130, 140, on the
    // Count button.
    x += kRootX, y += kRootY;
    if (command == "move")
        screen.MouseMove(x, y);
    else if (command == "down")
        screen.MouseDown(x, y, button());
    else if (command == "up")
        screen.MouseUp(x, y, button());
    else if (command == "click")
        screen.Click(x, y, button());
    else if (command == "wheel")
    {
        int delta = 0;
        // The comma sets the reason and then returns false; the same form is used for the errors
        // below.
        if (!(words >> delta)) return error = "expected the wheel's turn", false;
        screen.Wheel(x, y, delta);
    }
    else if (command == "key")
    {
        std::string name, how;
        words >> name >> how;
        UINT key = 0;
        if (!keyCode(name, key)) return error = "unknown key \"" + name + "\"", false;
        if (how == "down")
            screen.KeyDown(key);
        else if (how == "up")
            screen.KeyUp(key);
        else
            screen.PressKey(key);
    }
    else if (command == "type")
    {
        std::string text;
        // Skips the blanks after the command and takes the rest with its inner and trailing
        // spaces.
        std::getline(words >> std::ws, text);
        screen.Type(CString::FromUtf8(text));
    }
    else if (command == "advance")
    {
        long long ms = 0;
        if (!(words >> ms) || ms < 0) return error = "expected milliseconds", false;
        screen.Advance(ms);
    }
    else if (command == "menu")
    {
        std::string text;
        std::getline(words >> std::ws, text);
        if (!ks::win::chooseMenuItem(CString::FromUtf8(text)))
            return error = "no open menu entry \"" + text + "\"", false;
        screen.Pump();
    }
    else if (command == "dismiss")
    {
        ks::win::dismissMenu();
        screen.Pump();
    }
    else if (command == "png")
    {
        std::string path;
        std::getline(words >> std::ws, path);
        // The new text is put together from the old error before it replaces it.
        if (!root.SavePng(path, error)) return error = path + ": " + error, false;
    }
    else
        return error = "unknown command \"" + command + "\"", false;
    return true;
}
} // namespace

int runWindowDemo(const std::string& pngPath, const std::string& scriptPath, bool controls)
{
    std::ifstream script;
    // The script is opened before any window is made, so a wrong path ends the demo early. An
    // empty path means no script: the picture shows the panel as it was built.
    if (!scriptPath.empty())
    {
        script.open(scriptPath);
        if (!script)
        {
            std::fprintf(stderr, "win_demo: cannot read the script %s\n", scriptPath.c_str());
            return 1;
        }
    }
    // Declared first and so released last, after the panels, the root and the screen have gone.
    // The panels come after the root for the same reason: they must be destroyed before their
    // parent.
    ks::GuiContextLock gui;
    ks::win::MemoryScreen screen;
    ks::win::DialogServices dialogs(u"win_demo");
    const auto root = screen.MakeRoot(kWidth, kHeight, kRootX, kRootY);
    Panel panel;
    std::unique_ptr<CWnd> controlsPanel;
    // One of the two panels is built; with controls set, the plain Panel stays an object without a
    // window.
    if (!root || !(controls ? (controlsPanel = makeControlsPanel(root.get(), kWidth, kHeight)) != nullptr
                            : panel.build(root.get())))
    {
        std::fprintf(stderr, "win_demo: cannot make the windows\n");
        return 1;
    }
    screen.Pump();

    // The script's lines run one by one; while a dialog or a question waits, its modal loop takes
    // them as the user's input.
    std::string line, error;
    // Counts blank lines and comments too, so that the number in an error message is that of the
    // line in the file.
    int number = 0;
    bool done = !script.is_open(), failed = false;
    auto next = [&]
    {
        if (done) return;
        if (!std::getline(script, line))
        {
            done = true;
            return;
        }
        ++number;
        // A failure ends the reading as well, whichever loop it happened in: the main one below or
        // that of a dialog.
        if (!runLine(screen, *root, line, error)) done = failed = true;
    };
    // A named std::function, because the step has to hand itself over again. It does so before
    // running the line, so that a line which opens another dialog finds the step in place.
    std::function<void()> modalStep = [&]
    {
        if (done) return; // no more input: the dialog ends cancelled
        screen.WhenModal(modalStep);
        next();
    };
    screen.WhenModal(modalStep);
    // Lines used up by a dialog are gone from the stream, so this loop goes on with the one after
    // them.
    while (!done)
        next();
    if (failed)
    {
        std::fprintf(stderr, "win_demo: %s line %d: %s\n", scriptPath.c_str(), number, error.c_str());
        return 1;
    }
    // Reached after a script without errors; a failed one leaves no final picture.
    if (!root->SavePng(pngPath, error))
    {
        std::fprintf(stderr, "win_demo: %s: %s\n", pngPath.c_str(), error.c_str());
        return 1;
    }
    std::printf("wrote %s (%d x %d)\n", pngPath.c_str(), kWidth, kHeight);
    return 0;
}

int runX11Demo(uintptr_t parent, bool controls)
{
    // The demo plays the host: its loop pumps the back end, as a host's idle calls do, on one thread.
    ks::TickThread::instance().setAutomatic(false);
    ks::GuiContextLock gui;
    ks::win::X11Screen& screen = ks::win::X11Screen::instance();
    ks::win::X11Screen::ownProcessIoErrors();
    ks::win::DialogServices dialogs(u"win_demo");
    std::string error;
    // With a parent the root is put into that window; without one it becomes a top-level window of
    // its own.
    auto root = parent ? screen.attach(parent, kWidth, kHeight, error)
                       : screen.attachTopLevel(u"Window layer demo", kWidth, kHeight, error);
    if (!root)
    {
        std::fprintf(stderr, "win_demo: %s\n", error.c_str());
        return 1;
    }
    int status = 0;
    {
        // The block ends the panels' lives before the root is detached below, since their windows
        // are its children.
        Panel panel;
        std::unique_ptr<CWnd> controlsPanel;
        if (!(controls ? (controlsPanel = makeControlsPanel(root.get(), kWidth, kHeight)) != nullptr
                       : panel.build(root.get())))
        {
            std::fprintf(stderr, "win_demo: cannot make the windows\n");
            status = 1;
        }
        // Skipped when the panel could not be built, yet the root is still detached on the way
        // out.
        while (status == 0 && screen.isShowing(*root))
        {
            screen.pump();
            // Gives up the lock for the wait alone, so that other threads can have it; the end of
            // the loop's body takes it back before the screen is touched again.
            ks::GuiContextRelease release;
            // The wait is limited to one tick, so the next pump comes even when there is no input.
            screen.waitForInput(ks::TickThread::kPeriodMilliseconds);
        }
        // Tells a lost connection from a window the user closed: the first ends with status 1, the
        // second with 0.
        if (screen.connectionLost())
        {
            std::fprintf(stderr, "win_demo: the connection to the X server was lost\n");
            status = 1;
        }
    }
    screen.detach(std::move(root));
    return status;
}
