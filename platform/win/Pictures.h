#pragma once
// The pictures the editor loads from its own resources, drawn by the layer in code: the small icons
// of module titles and the bitmaps of the envelope editor's zoom buttons, the image placeholder and
// the browse button. GUI side only.

#include "platform/win/GdiObjects.h"

/// Small icon of a container module's title.
constexpr UINT IDI_CONTAINER = 133;
/// Small icon of an excluded module's title.
constexpr UINT IDI_EXCLUDED = 139;
/// Small icon a module title may ask for; it has no picture.
constexpr UINT IDI_TITLE_MARK = 141;
/// Two magnifiers, "+" left and "-" right, 24 x 11.
constexpr UINT IDB_ZOOM = 166;
/// The 14 x 16 marker of an image control without image.
constexpr UINT IDB_NO_IMAGE = 182;
/// The 20 x 20 face of the browse button ("IDB_BROWSE_BTNU").
constexpr UINT IDB_BROWSE_BTNU = 10001;

/// LoadBitmap flag: light grey (192, 192, 192) becomes the button face, grey (128, 128, 128) the
/// button shadow and (223, 223, 223) the 3-D light colour.
constexpr UINT LR_LOADMAP3DCOLORS = 0x1000;

/// The icon `id` drawn at cx x cy (0 takes the small-icon size); empty for an icon without picture.
HICON LoadIcon(UINT id, int cx = 0, int cy = 0);
/// The bitmap resource `id` as a 24-bit bitmap; empty for an unknown id.
CBitmap LoadBitmap(UINT id, UINT flags = 0);
