#pragma once
// The tool tip on show, as tests and tools read it.
//
// The service behind it: every mouse message over a window passes it; the window, or its nearest
// ancestor that enabled tool tips (CWnd::EnableToolTips), names the tool under the mouse through
// OnToolHitTest. 500 ms after the mouse reached a tool, the tool's text (asked for with TTN_NEEDTEXT
// when it is LPSTR_TEXTCALLBACK) shows below the pointer in the root's tip window, on one line, or
// wrapped at the tip window's maximum width once TTM_SETMAXTIPWIDTH has set one. A press, a key, or
// the mouse leaving the tool hides it; it hides by itself after 5 s. An empty text shows nothing.

#include "platform/afx/CRect.h"
#include "platform/afx/CString.h"

#include <optional>

namespace ks::win
{
struct ToolTipView
{
    CString text;
    /// The tip window and the text inside it, in screen coordinates.
    CRect screenRect;
    CRect textRect;
    /// The wrapping width (-1: none).
    int maxWidth = -1;
};

std::optional<ToolTipView> shownToolTip();
} // namespace ks::win
