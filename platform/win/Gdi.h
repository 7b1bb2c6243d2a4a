#pragma once
// The drawing layer's values: Windows colour references, the constants that drawing code stores or
// compares (text alignment, text-drawing and text-output options, background modes, raster
// operations, device capabilities, system colour and metric indices, font weights and families), and
// the fixed system colour and metric tables.
//
// The numbers are the Win32 ones, because designs, skins and module libraries store and compare
// them. Colours travel as COLORREF (0x00BBGGRR: low byte red) everywhere above the surface; the
// surfaces hold words 0x00RRGGBB, and the conversion happens only where a colour reaches a pixel.
// Plain values and pure functions, any thread.

#include "platform/afx/Types.h"

#include <cstdint>

typedef uint32_t COLORREF;

/// A colour reference from its three channels (each 0..255): red in the low byte.
constexpr COLORREF RGB(int r, int g, int b)
{
    return COLORREF(uint8_t(r)) | (COLORREF(uint8_t(g)) << 8) | (COLORREF(uint8_t(b)) << 16);
}
constexpr int GetRValue(COLORREF c)
{
    return int(c & 0xFF);
}
constexpr int GetGValue(COLORREF c)
{
    return int((c >> 8) & 0xFF);
}
constexpr int GetBValue(COLORREF c)
{
    return int((c >> 16) & 0xFF);
}

/// What `GetPixel` answers outside the clip box or the surface.
constexpr COLORREF CLR_INVALID = 0xFFFFFFFF;

namespace ks::win
{
/// A colour reference as a surface word 0x00RRGGBB.
constexpr uint32_t colorRefToPixel(COLORREF c)
{
    return (uint32_t(GetRValue(c)) << 16) | (uint32_t(GetGValue(c)) << 8) | uint32_t(GetBValue(c));
}
/// A surface word (top byte ignored) as a colour reference.
constexpr COLORREF pixelToColorRef(uint32_t p)
{
    return RGB(int((p >> 16) & 0xFF), int((p >> 8) & 0xFF), int(p & 0xFF));
}
} // namespace ks::win

// Text alignment (SetTextAlign): horizontal in bits 1-2, vertical in bits 3-4.
constexpr UINT TA_NOUPDATECP = 0;
constexpr UINT TA_UPDATECP = 1;
constexpr UINT TA_LEFT = 0;
constexpr UINT TA_RIGHT = 2;
constexpr UINT TA_CENTER = 6;
constexpr UINT TA_TOP = 0;
constexpr UINT TA_BOTTOM = 8;
constexpr UINT TA_BASELINE = 24;

// ExtTextOut options.
constexpr UINT ETO_OPAQUE = 0x2;
constexpr UINT ETO_CLIPPED = 0x4;

// DrawText format bits.
constexpr UINT DT_TOP = 0x0;
constexpr UINT DT_LEFT = 0x0;
constexpr UINT DT_CENTER = 0x1;
constexpr UINT DT_RIGHT = 0x2;
constexpr UINT DT_VCENTER = 0x4;
constexpr UINT DT_BOTTOM = 0x8;
constexpr UINT DT_WORDBREAK = 0x10;
constexpr UINT DT_SINGLELINE = 0x20;
constexpr UINT DT_NOCLIP = 0x100;
constexpr UINT DT_CALCRECT = 0x400;
constexpr UINT DT_NOPREFIX = 0x800;

// Background modes (SetBkMode).
constexpr int TRANSPARENT = 1;
constexpr int OPAQUE = 2;

// Raster operations of BitBlt.
constexpr DWORD SRCCOPY = 0x00CC0020;
constexpr DWORD SRCAND = 0x008800C6;

// DrawIconEx flags.
constexpr UINT DI_NORMAL = 0x3;

// Pen styles.
constexpr int PS_SOLID = 0;
constexpr int PS_NULL = 5;

// GetDeviceCaps indices.
constexpr int HORZRES = 8;
constexpr int VERTRES = 10;
constexpr int BITSPIXEL = 12;
constexpr int PLANES = 14;
constexpr int LOGPIXELSX = 88;
constexpr int LOGPIXELSY = 90;

// Region kinds answered by the clip operations.
constexpr int RGN_ERROR = 0;
constexpr int NULLREGION = 1;
constexpr int SIMPLEREGION = 2;

// System colour indices (GetSysColor).
constexpr int COLOR_SCROLLBAR = 0;
constexpr int COLOR_BACKGROUND = 1;
constexpr int COLOR_ACTIVECAPTION = 2;
constexpr int COLOR_INACTIVECAPTION = 3;
constexpr int COLOR_MENU = 4;
constexpr int COLOR_WINDOW = 5;
constexpr int COLOR_WINDOWFRAME = 6;
constexpr int COLOR_MENUTEXT = 7;
constexpr int COLOR_WINDOWTEXT = 8;
constexpr int COLOR_CAPTIONTEXT = 9;
constexpr int COLOR_HIGHLIGHT = 13;
constexpr int COLOR_HIGHLIGHTTEXT = 14;
constexpr int COLOR_BTNFACE = 15;
constexpr int COLOR_BTNSHADOW = 16;
constexpr int COLOR_GRAYTEXT = 17;
constexpr int COLOR_BTNTEXT = 18;
constexpr int COLOR_INACTIVECAPTIONTEXT = 19;
constexpr int COLOR_BTNHIGHLIGHT = 20;
constexpr int COLOR_3DDKSHADOW = 21;
constexpr int COLOR_3DLIGHT = 22;
constexpr int COLOR_INFOTEXT = 23;
constexpr int COLOR_INFOBK = 24;

// System metric indices (GetSystemMetrics).
constexpr int SM_CXSCREEN = 0;
constexpr int SM_CYSCREEN = 1;
constexpr int SM_CXVSCROLL = 2;
constexpr int SM_CYHSCROLL = 3;
constexpr int SM_CYCAPTION = 4;
constexpr int SM_CXBORDER = 5;
constexpr int SM_CYBORDER = 6;
constexpr int SM_CYVTHUMB = 9;
constexpr int SM_CXHTHUMB = 10;
constexpr int SM_CXICON = 11;
constexpr int SM_CYICON = 12;
constexpr int SM_CYVSCROLL = 20;
constexpr int SM_CXHSCROLL = 21;
constexpr int SM_CXEDGE = 45;
constexpr int SM_CYEDGE = 46;
constexpr int SM_CXSMICON = 49;
constexpr int SM_CYSMICON = 50;

// Font weights and the pitch-and-family byte of a font description (family in the high nibble).
constexpr LONG FW_DONTCARE = 0;
constexpr LONG FW_LIGHT = 300;
constexpr LONG FW_NORMAL = 400;
constexpr LONG FW_BOLD = 700;
constexpr BYTE FF_DONTCARE = 0x00;
constexpr BYTE FF_ROMAN = 0x10;
constexpr BYTE FF_SWISS = 0x20;
constexpr BYTE FF_MODERN = 0x30;
constexpr BYTE FF_SCRIPT = 0x40;
constexpr BYTE FF_DECORATIVE = 0x50;

/// A colour with a transparency byte on top (0xAARRGGBB, alpha 255 opaque), as the anti-aliased
/// path takes it.
typedef uint32_t ARGB;
constexpr ARGB MakeARGB(int a, int r, int g, int b)
{
    return (ARGB(uint8_t(a)) << 24) | (ARGB(uint8_t(r)) << 16) | (ARGB(uint8_t(g)) << 8) | ARGB(uint8_t(b));
}

/// The fixed system colours: window white, button face (240, 240, 240), button shadow (160, 160,
/// 160), caption colours of a light desktop theme; an unknown index gives black.
COLORREF GetSysColor(int index);
/// The fixed system metrics: small icon 16, icon 32, scroll bar 17, edge 2, border 1, caption 22,
/// screen 1920 x 1080; an unknown index gives 0.
int GetSystemMetrics(int index);
