// The edit box: its text is the window's text; the caret, the selection and the scroll state are
// its own.

#include "platform/win/StandardControls.h"
#include "platform/win/WindowDC.h"
#include "platform/win/WindowInternal.h"

#include <algorithm>
#include <string>

using namespace ks::win;

namespace
{
// Positions in the text count UTF-16 units, so a character beyond the basic plane takes two of
// them, a high unit followed by a low one. Caret steps test both halves so as not to stop between
// them.
bool isHighSurrogate(char16_t c)
{
    return c >= 0xD800 && c <= 0xDBFF;
}
bool isLowSurrogate(char16_t c)
{
    return c >= 0xDC00 && c <= 0xDFFF;
}

/// Lines of the text: where each starts and ends (its line break excluded). A line break is "\r\n"
/// or "\n"; a one-line box has one line.
struct Lines
{
    // Parallel lists in text offsets, both of the same length and with at least one entry, even
    // for empty text.
    std::vector<int> start, end;

    // For "ab\r\ncd" this gives the starts 0 and 4 and the ends 2 and 6. Text that ends in a line
    // break gets an empty last line ("a\n": starts 0 and 2, ends 1 and 2), where the caret can
    // stand. A '\r' without '\n' after it breaks no line.
    Lines(const std::u16string& text, bool multiLine)
    {
        start.push_back(0);
        const int n = int(text.size());
        for (int i = 0; multiLine && i < n; ++i)
        {
            if (text[size_t(i)] == u'\r' && i + 1 < n && text[size_t(i) + 1] == u'\n')
            {
                end.push_back(i);
                start.push_back(i + 2);
                ++i;
            }
            else if (text[size_t(i)] == u'\n')
            {
                end.push_back(i);
                start.push_back(i + 1);
            }
        }
        // Closes the last line, which no break ends; without it `end` would be one entry short of
        // `start`.
        end.push_back(n);
    }
    int count() const { return int(start.size()); }
    int lineOf(int position) const
    {
        const auto after = std::upper_bound(start.begin(), start.end(), position);
        return std::max(0, int(after - start.begin()) - 1);
    }
};

/// C0 and C1 controls and DEL: keys and the clipboard bring them (Delete's DEL, a pasted form feed),
/// and no box keeps one as text.
bool isControlCharacter(char16_t c)
{
    return c < 0x20 || (c >= 0x7F && c <= 0x9F);
}

// Anything but a space, a tab or a line break counts, punctuation included: a double click in
// "foo,bar baz" on the first part selects "foo,bar".
bool isWordCharacter(char16_t c)
{
    return !(c == u' ' || c == u'\t' || c == u'\r' || c == u'\n');
}
} // namespace

struct CEdit::State
{
    // Offset into the text in UTF-16 units, at most its length: the end of the selection that
    // moves.
    int caret = 0;
    // The end of the selection that stays put while it is extended. It may lie on either side of
    // the caret; equal to the caret means nothing is selected.
    int anchor = 0;
    /// How far the text is scrolled to the left, in pixels.
    int scrollX = 0;
    // Index of the line at the top of a multi-line box; a one-line box leaves it at 0.
    int firstLine = 0;
    // Both margins are in pixels. They narrow the painted area and the room the caret is kept in.
    int leftMargin = 1;
    int rightMargin = 1;
    // Set by every replaceSelection, cleared by WM_SETTEXT, and read or set from outside through
    // EM_GETMODIFY and EM_SETMODIFY.
    bool modified = false;
    // True from a button press in the box until the release or the loss of the capture; meanwhile
    // mouse moves extend the selection.
    bool selecting = false;
};

namespace
{
/// What the edit box's handlers need at hand: the window, its text and the measuring context.
class EditView
{
public:
    // Built anew for a message, because it keeps what it measured: the font goes into the context
    // here and the line height is read once. `text` refers to the window's own string, so edits
    // through it change the window's text directly.
    EditView(CEdit* edit, WindowData* d, CEdit::State& s)
        : edit(edit), d(d), s(s), text(d->text.str()), multi(d->style & ES_MULTILINE)
    {
        measure.SelectObject(windowFont(*d));
        TEXTMETRIC tm;
        measure.GetTextMetrics(&tm);
        // At least 1, since the height is a divisor in visibleLines and positionAt.
        lineHeight = std::max(1, int(tm.tmHeight));
    }

    CEdit* edit;
    WindowData* d;
    CEdit::State& s;
    std::u16string& text;
    bool multi;
    CDC measure;
    int lineHeight = 1;

    bool readOnly() const { return d->style & ES_READONLY; }
    CSize client() const { return clientSize(*d); }
    int selStart() const { return std::min(s.caret, s.anchor); }
    int selEnd() const { return std::max(s.caret, s.anchor); }
    // Pixels taken by the text from `from` up to, not including, `to`; 0 when the range is empty
    // or reversed, so callers need not check the order.
    int width(int from, int to)
    {
        return from >= to
                   ? 0
                   : measure.GetTextExtentPoint32(CString(text.substr(size_t(from), size_t(to - from)))).cx;
    }
    // Counts whole lines and answers at least 1, so paging moves even in a box lower than a line.
    // A height of 50 with lines of 16 gives 3.
    int visibleLines() const { return multi ? std::max(1, client().cy / lineHeight) : 1; }
    /// The top of a line in the client area.
    int lineTop(int line) const
    {
        // Multi-line text hangs from the first visible line, so lines scrolled off get a negative
        // top. A single line is centred: height 20 and line height 14 put it at 3.
        return multi ? (line - s.firstLine) * lineHeight : (client().cy - lineHeight) / 2;
    }
    // Client x of a line's first character; it goes negative once the text is scrolled further
    // than the margin.
    int textLeft() const { return s.leftMargin - s.scrollX; }

    /// The boundary before `position`: a line break and a surrogate pair are stepped over whole.
    int previous(int position) const
    {
        if (position <= 0) return 0;
        if (position >= 2 && text[size_t(position) - 2] == u'\r' && text[size_t(position) - 1] == u'\n')
            return position - 2;
        if (position >= 2 && isLowSurrogate(text[size_t(position) - 1]) &&
            isHighSurrogate(text[size_t(position) - 2]))
            return position - 2;
        return position - 1;
    }
    // Mirror of previous(): from 2 in "ab\r\ncd" it answers 4. At the end of the text it stays
    // there.
    int next(int position) const
    {
        const int n = int(text.size());
        if (position >= n) return n;
        if (position + 1 < n && text[size_t(position)] == u'\r' && text[size_t(position) + 1] == u'\n')
            return position + 2;
        if (position + 1 < n && isHighSurrogate(text[size_t(position)]) &&
            isLowSurrogate(text[size_t(position) + 1]))
            return position + 2;
        return position + 1;
    }

    /// The boundary of `line` nearest to `x` (pixels from the line's unscrolled start).
    int positionInLine(const Lines& lines, int line, int x)
    {
        int lo = lines.start[size_t(line)], hi = lines.end[size_t(line)];
        const int first = lo;
        while (lo < hi)
        {
            // Rounded up, so that `lo = mid` makes progress when two candidates are left; rounded
            // down, the loop would not end.
            const int mid = (lo + hi + 1) / 2;
            if (width(first, mid) <= x)
                lo = mid;
            else
                hi = mid - 1;
        }
        // lo is the last boundary at or left of x; the next one may be nearer.
        const int after = std::min(next(lo), lines.end[size_t(line)]);
        if (after > lo && x - width(first, lo) > width(first, after) - x) lo = after;
        // The bisection tries plain offsets and can stop between the halves of a surrogate pair;
        // this steps back to the pair's start.
        if (lo > first && lo < int(text.size()) && isLowSurrogate(text[size_t(lo)])) --lo;
        return lo;
    }

    /// The text position at a client point.
    int positionAt(CPoint point)
    {
        const Lines lines(text, multi);
        // A point above the client area counts as one line up, since dividing a small negative y
        // would give 0. Dragging the selection past the top thus reaches a hidden line, and
        // moveCaret scrolls it into view.
        const int line =
            multi ? std::clamp(s.firstLine + (point.y < 0 ? -1 : point.y / lineHeight), 0, lines.count() - 1)
                  : 0;
        return positionInLine(lines, line, point.x - s.leftMargin + s.scrollX);
    }

    // To be called after a change of caret, text, font, size or margins. It moves the view no
    // further than needed, then refreshes the scroll bar, whose range follows the line count.
    void scrollCaretIntoView()
    {
        const Lines lines(text, multi);
        const int line = lines.lineOf(s.caret);
        const int start = lines.start[size_t(line)];
        // Pixels between the margins. In a client 100 wide with margins of 1 this is 98; a caret
        // at x = 120 then sets scrollX to 120 - 98 + 1 = 23, which shows it in the last column,
        // 97.
        const int room = std::max(1, client().cx - s.leftMargin - s.rightMargin);
        const int x = width(start, s.caret);
        if (x < s.scrollX)
            s.scrollX = x;
        else if (x > s.scrollX + room - 1)
            s.scrollX = x - room + 1;
        // A line that fits whole is shown from its start; otherwise the view would stay scrolled
        // after text was deleted.
        if (width(start, lines.end[size_t(line)]) < room) s.scrollX = 0;
        if (multi)
        {
            const int shown = visibleLines();
            if (line < s.firstLine) s.firstLine = line;
            if (line >= s.firstLine + shown) s.firstLine = line - shown + 1;
            s.firstLine = std::clamp(s.firstLine, 0, std::max(0, lines.count() - 1));
        }
        updateScrollBar(lines);
    }

    // Positions are line indices. With 10 lines and 4 shown, the range 0 to 9 and a page of 4 let
    // the thumb reach 6, the same limit scrollLines uses. SIF_DISABLENOSCROLL keeps the bar on
    // show, disabled, when there is nothing to scroll.
    void updateScrollBar(const Lines& lines)
    {
        if (!multi || !(d->style & WS_VSCROLL)) return;
        SCROLLINFO info;
        info.fMask = SIF_RANGE | SIF_PAGE | SIF_POS | SIF_DISABLENOSCROLL;
        info.nMin = 0;
        info.nMax = lines.count() - 1;
        info.nPage = UINT(visibleLines());
        info.nPos = s.firstLine;
        edit->SetScrollInfo(SB_VERT, &info);
    }

    // Moves the view and leaves the caret where it is, perhaps out of sight. The first line ends
    // up between 0 and `top`, so callers may pass more than there is to scroll, as SB_BOTTOM does
    // with the line count.
    void scrollLines(int by)
    {
        const Lines lines(text, multi);
        const int top = std::max(0, lines.count() - visibleLines());
        s.firstLine = std::clamp(s.firstLine + by, 0, std::max(top, s.firstLine));
        s.firstLine = std::min(s.firstLine, top);
        updateScrollBar(lines);
        edit->Invalidate(FALSE);
    }

    // With `extend` the anchor stays and the selection grows or shrinks; without it the selection
    // collapses to the new position, which is clamped to the text.
    void moveCaret(int position, bool extend)
    {
        s.caret = std::clamp(position, 0, int(text.size()));
        if (!extend) s.anchor = s.caret;
        scrollCaretIntoView();
        edit->Invalidate(FALSE);
    }

    /// Puts `inserted` in place of the selection (the caret after it) and reports the change.
    void replaceSelection(const std::u16string& inserted)
    {
        // Taken before the text changes, as it is also where the caret is reckoned from: 2 units
        // put in at 5 leave caret and anchor at 7.
        const int from = selStart();
        text.replace(size_t(from), size_t(selEnd() - from), inserted);
        s.caret = s.anchor = from + int(inserted.size());
        s.modified = true;
        scrollCaretIntoView();
        edit->Invalidate(FALSE);
        // Comes last, when text, caret and scroll state agree again, because the parent's handler
        // runs inside this call and may read or change the box.
        notifyParent(d, EN_CHANGE);
    }

    std::u16string selectedText() const
    {
        return text.substr(size_t(selStart()), size_t(selEnd() - selStart()));
    }

    // The clipboard belongs to the back end of the top-level window. Null when there is none, and
    // copy() and paste() then do nothing.
    BackEnd* backEnd() const
    {
        const WindowData* top = topLevelOf(d);
        return top && top->top ? top->top->backEnd : nullptr;
    }

    void copy()
    {
        if (selEnd() > selStart())
            if (BackEnd* b = backEnd()) b->setClipboardText(CString(selectedText()));
    }

    void paste()
    {
        BackEnd* b = backEnd();
        if (readOnly() || !b) return;
        std::u16string pasted = b->clipboardText().str();
        // A one-line box takes the text up to the first line break. With no break the search
        // answers npos, and substr keeps the whole.
        if (!multi) pasted = pasted.substr(0, pasted.find_first_of(u"\r\n"));
        // A multi-line box keeps line breaks and tabs; no other control enters the text.
        std::erase_if(
            pasted, [this](char16_t c)
            { return isControlCharacter(c) && !(multi && (c == u'\r' || c == u'\n' || c == u'\t')); });
        replaceSelection(pasted);
    }

    void cut()
    {
        // A read-only box ignores the request altogether; the selection is not copied either.
        if (readOnly() || selEnd() == selStart()) return;
        copy();
        replaceSelection(u"");
    }

    // Spreads both ways from the position: 2 in "ab cd" touches the end of "ab" and selects 0 to
    // 2. Between two blanks nothing is selected.
    void selectWordAt(int position)
    {
        int from = position, to = position;
        while (from > 0 && isWordCharacter(text[size_t(from) - 1]))
            --from;
        while (to < int(text.size()) && isWordCharacter(text[size_t(to)]))
            ++to;
        s.anchor = from;
        // Extends, so that the anchor just set at the word's start is kept.
        moveCaret(to, true);
    }

    void paint()
    {
        CPaintDC dc(edit);
        const CSize size = client();
        const CRect all(CPoint(), size);
        const bool enabled = edit->IsWindowEnabled(), focused = Layer::get().focus == d;
        const CBrush background(GetSysColor(readOnly() || !enabled ? COLOR_BTNFACE : COLOR_WINDOW));
        dc.FillRect(&all, &background);
        dc.SelectObject(windowFont(*d));
        dc.SetBkMode(TRANSPARENT);
        dc.IntersectClipRect(s.leftMargin, 0, size.cx - s.rightMargin, size.cy);
        const COLORREF ink = GetSysColor(enabled ? COLOR_WINDOWTEXT : COLOR_GRAYTEXT);
        const Lines lines(text, multi);
        // One line beyond the whole visible ones, so that a line cut off by the bottom edge is
        // painted too.
        const int last = multi ? std::min(lines.count() - 1, s.firstLine + visibleLines()) : 0;
        for (int line = multi ? s.firstLine : 0; line <= last; ++line)
        {
            const int start = lines.start[size_t(line)], end = lines.end[size_t(line)];
            const int x = textLeft(), y = lineTop(line);
            const CString shown(text.substr(size_t(start), size_t(end - start)));
            dc.SetTextColor(ink);
            dc.TextOut(x, y, shown);
            const int from = std::max(selStart(), start), to = std::min(selEnd(), end);
            // The selection shows while the box has the focus; it is kept, unseen, without it.
            if (focused && from < to)
            {
                const CRect band(x + width(start, from), y, x + width(start, to), y + lineHeight);
                const CBrush highlight(GetSysColor(COLOR_HIGHLIGHT));
                dc.FillRect(&band, &highlight);
                // The whole line is drawn again, clipped to the band, rather than its selected
                // piece alone, so the characters stay exactly where the first pass put them.
                // Restoring the context gives the next line the full clip back.
                dc.SaveDC();
                dc.IntersectClipRect(band);
                dc.SetTextColor(GetSysColor(COLOR_HIGHLIGHTTEXT));
                dc.TextOut(x, y, shown);
                dc.RestoreDC(-1);
            }
        }
        // The caret is part of the painting, which is why moving it and changing the focus
        // invalidate the window.
        if (focused)
        {
            const int line = lines.lineOf(s.caret);
            const int x = textLeft() + width(lines.start[size_t(line)], s.caret), y = lineTop(line);
            const CPen pen(PS_SOLID, 1, GetSysColor(COLOR_WINDOWTEXT));
            const CPen old = dc.SelectObject(pen);
            dc.MoveTo(x, y);
            dc.LineTo(x, y + lineHeight);
            dc.SelectObject(old);
        }
    }

    /// Keys that move the caret or edit; true when the key was one of them.
    bool key(UINT key)
    {
        const bool shift = GetKeyState(VK_SHIFT) < 0, control = GetKeyState(VK_CONTROL) < 0;
        const Lines lines(text, multi);
        const int line = lines.lineOf(s.caret);
        // Goes to the same pixel distance from the line's start, not the same character count, so
        // the caret moves straight up or down in a proportional font. Beyond the first or last
        // line the target is clamped.
        auto toLine = [&](int target)
        {
            target = std::clamp(target, 0, lines.count() - 1);
            const int x = width(lines.start[size_t(line)], s.caret);
            moveCaret(positionInLine(lines, target, x), shift);
        };
        switch (key)
        {
        case VK_LEFT:
            // Without Shift, an arrow key first collapses a selection to its end on that side
            // instead of stepping from the caret.
            if (!shift && selEnd() > selStart())
                moveCaret(selStart(), false);
            else
                moveCaret(previous(s.caret), shift);
            return true;
        case VK_RIGHT:
            if (!shift && selEnd() > selStart())
                moveCaret(selEnd(), false);
            else
                moveCaret(next(s.caret), shift);
            return true;
        case VK_HOME:
            moveCaret(control ? 0 : lines.start[size_t(line)], shift);
            return true;
        case VK_END:
            moveCaret(control ? int(text.size()) : lines.end[size_t(line)], shift);
            return true;
        case VK_UP:
        case VK_DOWN:
            if (multi) toLine(line + (key == VK_UP ? -1 : 1));
            return multi;
        case VK_PRIOR:
        case VK_NEXT:
            if (multi) toLine(line + (key == VK_PRIOR ? -1 : 1) * visibleLines());
            return multi;
        case VK_DELETE:
            if (shift)
                cut();
            else if (readOnly())
                return true;
            else if (selEnd() > selStart())
                replaceSelection(u"");
            else if (s.caret < int(text.size()))
            {
                // Selects what follows the caret, so that the replacement removes a line break or
                // a surrogate pair whole: at 2 in "ab\r\ncd" the anchor becomes 4.
                s.anchor = next(s.caret);
                replaceSelection(u"");
            }
            return true;
        case VK_INSERT:
            if (control)
                copy();
            else if (shift)
                paste();
            return true;
        default:
            return false;
        }
    }

    // Ctrl with a letter arrives as a control character, A as 1 and X as 24. These are handled
    // first, since the general check below drops control characters.
    void character(char16_t c)
    {
        switch (c)
        {
        case 0x01: // Ctrl+A
            s.anchor = 0;
            moveCaret(int(text.size()), true);
            return;
        case 0x03: // Ctrl+C
            copy();
            return;
        case 0x16: // Ctrl+V
            paste();
            return;
        case 0x18: // Ctrl+X
            cut();
            return;
        case u'\b':
            if (readOnly()) return;
            // With nothing selected, the character before the caret is selected and then replaced
            // by nothing.
            if (selEnd() == selStart()) s.anchor = previous(s.caret);
            replaceSelection(u"");
            return;
        case u'\r':
            if (multi && !readOnly()) replaceSelection(u"\r\n");
            return;
        case u'\t':
            if (multi && !readOnly()) replaceSelection(u"\t");
            return;
        default:
            break;
        }
        if (isControlCharacter(c) || readOnly()) return;
        // Limits typed characters; text from paste() or EM_REPLACESEL does not come this way.
        if ((d->style & ES_NUMBER) && !(c >= u'0' && c <= u'9')) return;
        replaceSelection(std::u16string(1, c));
    }
};
} // namespace

CEdit::CEdit() = default;

CEdit::~CEdit()
{
    // Done here while `state_` and this class's overrides still exist; once the base destructor
    // runs, virtual calls no longer reach CEdit.
    DestroyWindow();
}

BOOL CEdit::Create(DWORD style, const RECT& rect, CWnd* parent, UINT id)
{
    return CreateEx(0, nullptr, u"", style, rect, parent, id);
}

BOOL CEdit::CreateEx(DWORD exStyle, LPCTSTR className, LPCTSTR windowName, DWORD style, const RECT& rect,
                     CWnd* parent, UINT id, void* param)
{
    // Must come before the window is made: without a state, DefWindowProc passes messages straight
    // to the base class.
    state_ = std::make_unique<State>();
    return CWnd::CreateEx(exStyle, className ? className : controlClass(IDC_IBEAM, true), windowName, style,
                          rect, parent, id, param);
}

void CEdit::SetSel(int start, int end, BOOL noScroll)
{
    SendMessage(EM_SETSEL, WPARAM(start), LPARAM(end));
    if (!noScroll) SendMessage(EM_SCROLLCARET);
}

void CEdit::GetSel(int& start, int& end) const
{
    DWORD from = 0, to = 0;
    // Passes pointers because the message's return value has just 16 bits for each end.
    const_cast<CEdit*>(this)->SendMessage(EM_GETSEL, WPARAM(&from), LPARAM(&to));
    start = int(from), end = int(to);
}

void CEdit::ReplaceSel(LPCTSTR text, BOOL canUndo)
{
    SendMessage(EM_REPLACESEL, WPARAM(canUndo), LPARAM(text));
}

BOOL CEdit::SetReadOnly(BOOL readOnly)
{
    return BOOL(SendMessage(EM_SETREADONLY, WPARAM(readOnly)));
}

void CEdit::SetMargins(UINT left, UINT right)
{
    SendMessage(EM_SETMARGINS, EC_LEFTMARGIN | EC_RIGHTMARGIN, MAKELPARAM(int(left), int(right)));
}

DWORD CEdit::GetMargins() const
{
    return DWORD(const_cast<CEdit*>(this)->SendMessage(EM_GETMARGINS));
}

int CEdit::GetLineCount() const
{
    return int(const_cast<CEdit*>(this)->SendMessage(EM_GETLINECOUNT));
}

int CEdit::GetFirstVisibleLine() const
{
    return int(const_cast<CEdit*>(this)->SendMessage(EM_GETFIRSTVISIBLELINE));
}

BOOL CEdit::GetModify() const
{
    return BOOL(const_cast<CEdit*>(this)->SendMessage(EM_GETMODIFY));
}

void CEdit::SetModify(BOOL modified)
{
    SendMessage(EM_SETMODIFY, WPARAM(modified));
}

void CEdit::Cut()
{
    SendMessage(WM_CUT);
}

void CEdit::Copy()
{
    SendMessage(WM_COPY);
}

void CEdit::Paste()
{
    SendMessage(WM_PASTE);
}

void CEdit::Clear()
{
    SendMessage(WM_CLEAR);
}

LRESULT CEdit::DefWindowProc(UINT message, WPARAM wParam, LPARAM lParam)
{
    WindowData* d = Layer::dataOf(this);
    // Without window data or a state there is nothing to edit, so the base class answers.
    if (!d || !state_) return CWnd::DefWindowProc(message, wParam, lParam);
    State& s = *state_;
    EditView v(this, d, s);
    const CPoint point(GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam));
    switch (message)
    {
    case WM_PAINT:
        v.paint();
        return 0;
    case WM_ERASEBKGND:
        return 1; // the paint covers the client area
    case WM_SIZE:
    case WM_SETFONT:
    {
        const LRESULT result = CWnd::DefWindowProc(message, wParam, lParam);
        // A fresh view, after the base class has handled the message: `v` was set up before it and
        // still measures with the earlier font.
        EditView(this, d, s).scrollCaretIntoView();
        return result;
    }
    case WM_SETTEXT:
        CWnd::DefWindowProc(message, wParam, lParam);
        // Old offsets mean nothing in the new text and could lie past its end, so they are reset
        // before anything measures with them.
        s.caret = s.anchor = 0;
        s.scrollX = 0;
        s.firstLine = 0;
        s.modified = false;
        v.scrollCaretIntoView();
        Invalidate(FALSE);
        // A multi-line box does not report a text set this way; edits through replaceSelection are
        // reported for both kinds.
        if (!v.multi) notifyParent(d, EN_CHANGE);
        return TRUE;
    case WM_LBUTTONDOWN:
    {
        if (GetFocus() != this) SetFocus();
        // Taking the focus runs the parent's handlers, which may have destroyed the window.
        if (!Layer::dataOf(this)) return 0;
        const bool extend = GetKeyState(VK_SHIFT) < 0;
        EditView after(this, d, s); // the focus handlers may have changed the text
        after.moveCaret(after.positionAt(point), extend);
        s.selecting = true;
        SetCapture();
        return 0;
    }
    case WM_LBUTTONDBLCLK:
    {
        // The second press of a double click takes the focus as the first did (Enter or Tab may have
        // moved it on in between), then selects the word under it, ready for what is typed next.
        if (GetFocus() != this) SetFocus();
        if (!Layer::dataOf(this)) return 0;
        EditView after(this, d, s); // the focus handlers may have changed the text
        after.selectWordAt(after.positionAt(point));
        return 0;
    }
    case WM_MOUSEMOVE:
        if (s.selecting && GetCapture() == this) v.moveCaret(v.positionAt(point), true);
        return 0;
    case WM_LBUTTONUP:
        if (s.selecting && GetCapture() == this) ReleaseCapture();
        s.selecting = false;
        return 0;
    case WM_CAPTURECHANGED:
        s.selecting = false;
        return 0;
    case WM_SETFOCUS:
        // Caret and highlight appear with the focus and go with it, hence the repaint here and in
        // WM_KILLFOCUS.
        v.scrollCaretIntoView();
        Invalidate(FALSE);
        notifyParent(d, EN_SETFOCUS);
        return 0;
    case WM_KILLFOCUS:
        Invalidate(FALSE);
        notifyParent(d, EN_KILLFOCUS);
        return 0;
    case WM_ENABLE:
        Invalidate(FALSE);
        return 0;
    case WM_KEYDOWN:
        v.key(UINT(wParam));
        return 0;
    case WM_CHAR:
        v.character(char16_t(wParam));
        return 0;
    case WM_VSCROLL:
        // A zero lParam means the window's own scroll bar; a scroll bar control would pass its
        // handle.
        if (v.multi && !lParam)
        {
            const Lines lines(v.text, true);
            const int shown = v.visibleLines();
            switch (LOWORD(wParam))
            {
            case SB_LINEUP:
                v.scrollLines(-1);
                break;
            case SB_LINEDOWN:
                v.scrollLines(1);
                break;
            case SB_PAGEUP:
                v.scrollLines(-shown);
                break;
            case SB_PAGEDOWN:
                v.scrollLines(shown);
                break;
            case SB_THUMBTRACK:
            case SB_THUMBPOSITION:
                v.scrollLines(int(HIWORD(wParam)) - s.firstLine);
                break;
            case SB_TOP:
                v.scrollLines(-s.firstLine);
                break;
            case SB_BOTTOM:
                v.scrollLines(lines.count());
                break;
            default:
                break;
            }
            return 0;
        }
        return CWnd::DefWindowProc(message, wParam, lParam);
    case WM_MOUSEWHEEL:
        if (!v.multi) return CWnd::DefWindowProc(message, wParam, lParam);
        // One notch away from the user is 120 and scrolls three lines up: -120 / 120 * 3 = -3.
        v.scrollLines(-GET_WHEEL_DELTA_WPARAM(wParam) / WHEEL_DELTA * 3);
        return 0;
    case WM_GETDLGCODE:
        // Enter is claimed from the dialog only with ES_WANTRETURN in a multi-line box; otherwise
        // it can press the default button. Tab and Escape are not claimed.
        return DLGC_WANTCHARS | DLGC_HASSETSEL | DLGC_WANTARROWS |
               (v.multi && (d->style & ES_WANTRETURN) && wParam == VK_RETURN ? DLGC_WANTALLKEYS : 0);
    case WM_CUT:
        v.cut();
        return 0;
    case WM_COPY:
        v.copy();
        return 0;
    case WM_PASTE:
        v.paste();
        return 0;
    case WM_CLEAR:
        if (!v.readOnly() && v.selEnd() > v.selStart()) v.replaceSelection(u"");
        return 0;
    case EM_SETSEL:
    {
        const int n = int(v.text.size()), start = int(wParam), end = int(lParam);
        // A start of -1 drops the selection and leaves the caret. Otherwise start becomes the
        // anchor and end the caret, so 5 and 2 select 2 to 5 with the caret at 2; a negative end
        // means the text's end, so 0 and -1 select everything.
        if (start == -1)
            s.anchor = s.caret;
        else
        {
            s.anchor = std::clamp(start, 0, n);
            s.caret = end < 0 ? n : std::min(end, n);
        }
        Invalidate(FALSE);
        return 0;
    }
    case EM_GETSEL:
        if (wParam) *reinterpret_cast<DWORD*>(wParam) = DWORD(v.selStart());
        if (lParam) *reinterpret_cast<DWORD*>(lParam) = DWORD(v.selEnd());
        // Each half is capped at 65535 so a longer offset does not wrap; the pointers above
        // receive the full values.
        return MAKELPARAM(std::min(v.selStart(), 0xFFFF), std::min(v.selEnd(), 0xFFFF));
    case EM_REPLACESEL:
        // Not stopped by ES_READONLY, which binds the user's edits. A null text deletes the
        // selection.
        v.replaceSelection(lParam ? std::u16string(reinterpret_cast<LPCTSTR>(lParam)) : std::u16string());
        return 0;
    case EM_SCROLLCARET:
        v.scrollCaretIntoView();
        Invalidate(FALSE);
        return TRUE;
    case EM_SETREADONLY:
        ModifyStyle(wParam ? 0 : ES_READONLY, wParam ? ES_READONLY : 0);
        Invalidate(FALSE);
        return TRUE;
    case EM_SETMARGINS:
        // wParam says which margins to set: the left from the low word, the right from the high
        // one. The other keeps its value.
        if (wParam & EC_LEFTMARGIN) s.leftMargin = LOWORD(uint64_t(lParam));
        if (wParam & EC_RIGHTMARGIN) s.rightMargin = HIWORD(uint64_t(lParam));
        v.scrollCaretIntoView();
        Invalidate(FALSE);
        return 0;
    case EM_GETMARGINS:
        return MAKELPARAM(s.leftMargin, s.rightMargin);
    case EM_GETLINECOUNT:
        return Lines(v.text, v.multi).count();
    case EM_GETFIRSTVISIBLELINE:
        return v.multi ? s.firstLine : 0;
    case EM_GETMODIFY:
        return s.modified;
    case EM_SETMODIFY:
        s.modified = wParam != 0;
        return 0;
    default:
        return CWnd::DefWindowProc(message, wParam, lParam);
    }
}
