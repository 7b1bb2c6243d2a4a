// Key symbols as virtual-key codes: Windows names a key by its place on a US keyboard, whatever the
// shift state, so the table reads each key's unshifted symbol.

#include "platform/win/X11Keys.h"

#include <X11/Xutil.h>
#include <X11/keysym.h>

#include <utility>

namespace ks::win
{
// Turns X key symbols into virtual-key codes and into characters. For a key event, virtualKeyOf
// picks the symbol, the keypad's by the modifier state, and virtualKeyOfSymbol maps it by
// contiguous ranges first, then by a table. The character lookup is separate: typedText falls back
// on it when there is no input context and XLookupString gives no single byte. Nothing here keeps
// state between calls, and 0 means no result throughout.
UINT virtualKeyOfSymbol(KeySym s)
{
    // Letter codes are the capitals' ASCII values, so XK_c gives 'A' + 2 = 'C', and so does XK_C
    // below.
    if (s >= XK_a && s <= XK_z) return UINT('A' + (s - XK_a));
    if (s >= XK_A && s <= XK_Z) return UINT('A' + (s - XK_A));
    if (s >= XK_0 && s <= XK_9) return UINT('0' + (s - XK_0));
    if (s >= XK_KP_0 && s <= XK_KP_9) return UINT(VK_NUMPAD0 + (s - XK_KP_0));
    if (s >= XK_F1 && s <= XK_F24) return UINT(VK_F1 + (s - XK_F1));
    // Left and right Shift, Control and Alt share the side-neutral codes because handle() compares
    // with exactly those to work out the modifier state.
    static constexpr std::pair<KeySym, UINT> table[] = {
        {XK_BackSpace, VK_BACK},
        {XK_Tab, VK_TAB},
        {XK_ISO_Left_Tab, VK_TAB},
        {XK_KP_Tab, VK_TAB},
        {XK_Clear, VK_CLEAR},
        {XK_Begin, VK_CLEAR},
        {XK_KP_Begin, VK_CLEAR},
        {XK_Return, VK_RETURN},
        {XK_KP_Enter, VK_RETURN},
        {XK_Shift_L, VK_SHIFT},
        {XK_Shift_R, VK_SHIFT},
        {XK_Control_L, VK_CONTROL},
        {XK_Control_R, VK_CONTROL},
        {XK_Alt_L, VK_MENU},
        {XK_Alt_R, VK_MENU},
        {XK_Meta_L, VK_MENU},
        {XK_Meta_R, VK_MENU},
        {XK_ISO_Level3_Shift, VK_MENU},
        {XK_Pause, VK_PAUSE},
        {XK_Caps_Lock, VK_CAPITAL},
        {XK_Escape, VK_ESCAPE},
        {XK_space, VK_SPACE},
        {XK_KP_Space, VK_SPACE},
        {XK_Prior, VK_PRIOR},
        {XK_KP_Prior, VK_PRIOR},
        {XK_Next, VK_NEXT},
        {XK_KP_Next, VK_NEXT},
        {XK_End, VK_END},
        {XK_KP_End, VK_END},
        {XK_Home, VK_HOME},
        {XK_KP_Home, VK_HOME},
        {XK_Left, VK_LEFT},
        {XK_KP_Left, VK_LEFT},
        {XK_Up, VK_UP},
        {XK_KP_Up, VK_UP},
        {XK_Right, VK_RIGHT},
        {XK_KP_Right, VK_RIGHT},
        {XK_Down, VK_DOWN},
        {XK_KP_Down, VK_DOWN},
        {XK_Print, VK_SNAPSHOT},
        {XK_Insert, VK_INSERT},
        {XK_KP_Insert, VK_INSERT},
        {XK_Delete, VK_DELETE},
        {XK_KP_Delete, VK_DELETE},
        {XK_Super_L, VK_LWIN},
        {XK_Super_R, VK_RWIN},
        {XK_Menu, VK_APPS},
        {XK_KP_Multiply, VK_MULTIPLY},
        {XK_KP_Add, VK_ADD},
        {XK_KP_Separator, VK_SEPARATOR},
        {XK_KP_Subtract, VK_SUBTRACT},
        {XK_KP_Decimal, VK_DECIMAL},
        {XK_KP_Divide, VK_DIVIDE},
        {XK_Num_Lock, VK_NUMLOCK},
        {XK_Scroll_Lock, VK_SCROLL},
        {XK_semicolon, VK_OEM_1},
        {XK_equal, VK_OEM_PLUS},
        {XK_comma, VK_OEM_COMMA},
        {XK_minus, VK_OEM_MINUS},
        {XK_period, VK_OEM_PERIOD},
        {XK_slash, VK_OEM_2},
        {XK_grave, VK_OEM_3},
        {XK_bracketleft, VK_OEM_4},
        {XK_backslash, VK_OEM_5},
        {XK_bracketright, VK_OEM_6},
        {XK_apostrophe, VK_OEM_7},
        {XK_less, VK_OEM_102},
    };
    for (const auto& [symbol, key] : table)
        if (symbol == s) return key;
    // handle() sends no key message for 0, but the press can still type its character.
    return 0;
}

UINT virtualKeyOf(XKeyEvent& event)
{
    KeySym symbol = XLookupKeysym(&event, 0);
    // With Num Lock off, keypad 7 stays XK_KP_Home and gives VK_HOME; with it on, it becomes
    // XK_KP_7 and gives VK_NUMPAD7.
    if (symbol >= XK_KP_Space && symbol <= XK_KP_9)
    {
        // The keypad's digits and its arrows share keys; Num Lock chooses, as on Windows.
        char ignored[8];
        // Only the symbol is wanted: it replaces the unshifted one, and the text is dropped.
        XLookupString(&event, ignored, sizeof ignored, &symbol, nullptr);
    }
    return virtualKeyOfSymbol(symbol);
}

char32_t characterOfSymbol(KeySym s)
{
    // Latin-1 symbols equal their character codes; the control ranges between and below are left
    // out.
    if ((s >= 0x20 && s <= 0x7E) || (s >= 0xA0 && s <= 0xFF)) return char32_t(s);
    // Unicode symbols are 0x01000000 plus the code point: 0x010020AC gives U+20AC.
    if ((s & 0xFF000000) == 0x01000000) return char32_t(s & 0x00FFFFFF);
    return 0;
}
} // namespace ks::win
