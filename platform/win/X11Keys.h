#pragma once
// Keys of the X11 back end (its own sources only: it includes Xlib): key symbols as Win32
// virtual-key codes, and the characters of key symbols where no input method says them.

#include "platform/win/WindowTypes.h"

#include <X11/Xlib.h>

namespace ks::win
{
/// The virtual-key code of a key event: its unshifted symbol's (the keypad's as Num Lock makes it);
/// 0 for a key without one.
UINT virtualKeyOf(XKeyEvent& event);
/// The virtual-key code of a key symbol; 0 for none.
UINT virtualKeyOfSymbol(KeySym symbol);
/// The character of a Latin-1 or Unicode key symbol; 0 for any other.
char32_t characterOfSymbol(KeySym symbol);
} // namespace ks::win
