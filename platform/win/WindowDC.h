#pragma once
// Device contexts on windows: CPaintDC for a window's WM_PAINT, CClientDC for drawing into a window
// outside of painting. Both draw into the window's top-level bitmap with the origin at the window's
// client corner, clipped to the window's visible client part (CPaintDC further to the part being
// painted). GUI side only; a context lives within the handler that made it.

#include "platform/win/CDC.h"
#include "platform/win/WindowTypes.h"

namespace ks::win
{
/// Where a window's context draws: the top-level bitmap, the client corner on it, and the area.
struct WindowTarget
{
    CBitmap bitmap;
    CPoint origin;
    CRect area;
};
} // namespace ks::win

/// BeginPaint and EndPaint: made in a WM_PAINT handler, it clips to the part being painted and sends
/// WM_ERASEBKGND first when the window was asked to erase (m_ps.fErase stays TRUE when nobody
/// erased). Made outside WM_PAINT it draws nothing.
class CPaintDC : public CDC
{
public:
    explicit CPaintDC(CWnd* window);
    PAINTSTRUCT m_ps;
    HWND m_hWnd;

private:
    CPaintDC(CWnd* window, const ks::win::WindowTarget& target);
};

/// A context over the window's visible client area; what it draws is shown when it is destroyed.
class CClientDC : public CDC
{
public:
    explicit CClientDC(CWnd* window);
    ~CClientDC();
    HWND m_hWnd;

private:
    CClientDC(CWnd* window, const ks::win::WindowTarget& target);
    CRect area_;
};
