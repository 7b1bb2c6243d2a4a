#pragma once
// The GUI side of the gmpi module interface: the module's user interface and its two ways of
// drawing (into the host's cairo context, or in an X11 window of its own), and the hosts it talks to.
//
// Binary interfaces, declared as Gmpi.h explains (documented slot order, no virtual destructor,
// UTF-16 texts, int32 results). Everything here is called on the host's GUI side only.
//
// What travels as a handle: a device context is a `cairo_t*` with its origin at the module's top-left
// corner and its clip set to the module's rectangle; a font is a `cairo_font_face_t*` owned by the
// host; a window is an X11 window id. A module library built on its own needs cairo (and, for a
// window GUI, Xlib) and this header: nothing else of the host.

#include "platform/gmpi/Gmpi.h"

#include <cstdint>

namespace gmpi
{
/// The host side of a module's user interface.
inline constexpr MpGuid kIidUserInterfaceHost{
    0x174F9DDC, 0x1850, 0x40DB, {0xBA, 0xF0, 0xE0, 0xB4, 0x1D, 0x07, 0x96, 0x45}};
/// The host a composited module draws through.
inline constexpr MpGuid kIidGraphicsHostComposited{
    0x2A3F4D28, 0x52C5, 0x4A31, {0xBF, 0x85, 0xB7, 0x98, 0x53, 0x26, 0x5F, 0x65}};
/// The host of a module with a window of its own (either id answers).
inline constexpr MpGuid kIidGraphicsHostWindow{
    0xE52FAA41, 0x42C3, 0x40A6, {0xA1, 0x1A, 0xE6, 0x9D, 0xB3, 0x35, 0xCE, 0x50}};
inline constexpr MpGuid kIidGraphicsHostWindow2{
    0xB1EFF8C9, 0x9ADC, 0x450B, {0xBC, 0xD6, 0xD3, 0x59, 0xCF, 0xDC, 0x82, 0x75}};
/// The module's user interface.
inline constexpr MpGuid kIidUserInterface{
    0xCACB3203, 0x4A57, 0x4209, {0x9E, 0x00, 0x0C, 0x4B, 0x95, 0x04, 0x57, 0xF6}};
/// The module's drawing into the host's context.
inline constexpr MpGuid kIidGraphicsComposited{
    0x0157347B, 0x3FD3, 0x4CEE, {0x94, 0x7E, 0x88, 0xF6, 0x94, 0x34, 0x92, 0x54}};
/// The module's window drawing.
inline constexpr MpGuid kIidGraphicsWindow{
    0x76FAC807, 0x0C89, 0x465D, {0x9F, 0xAF, 0x49, 0xB1, 0x2D, 0x96, 0x41, 0x18}};
/// This system's own extension of the window-drawing host (not a gmpi interface): the editor's X
/// connection for a module whose window lives on it.
inline constexpr MpGuid kIidX11WindowHost{
    0x6B5E0A1C, 0x2D47, 0x4F83, {0x9A, 0x61, 0x4B, 0x73, 0x53, 0x58, 0x31, 0x31}};

/// A rectangle as the interfaces pass it: top, bottom, left, right.
struct MpRect
{
    int32_t top;
    int32_t bottom;
    int32_t left;
    int32_t right;
};
static_assert(sizeof(MpRect) == 16);

/// A size a module asks for.
struct MpSize
{
    int32_t width;
    int32_t height;
};

/// What a text style gives a module (get text style): its font size, text colour, background
/// colour (0x00BBGGRR, -1 none), style bits and the height of its average character.
struct MpTextStyle
{
    int32_t fontSize;
    int32_t colour;
    int32_t background;
    int32_t flags;
    int32_t averageCharHeight;
};

/// What the host offers a module's user interface (both kinds of host).
class IMpUserInterfaceHost : public IMpUnknown
{
public:
    /// Slot 3: the module's new value of GUI pin `pinId` for `voice`; kResultFail for an unknown pin.
    virtual int32_t setPin(int32_t pinId, int32_t size, const void* data, int32_t voice) = 0;
    /// Slot 4: bytes for the module's DSP part (while an engine runs); kResultFail for a negative
    /// size or missing bytes.
    virtual int32_t sendMessageToAudio(int32_t id, int32_t size, const void* messageData) = 0;
    /// Slot 5: answers 0.
    virtual int32_t reserved5(int32_t value) = 0;
    /// Slot 6: the handle of the module's document object.
    virtual int32_t getHandle(int32_t* returnHandle) = 0;
    /// Slot 7: the host's name into a buffer of `maxChars` characters (terminator included); a
    /// buffer too small gets an empty text, one of no size nothing.
    virtual int32_t getHostId(int32_t maxChars, char16_t* returnString) = 0;
    /// Slot 8.
    virtual int32_t getHostVersion(int32_t* returnVersion) = 0;
    /// Slot 9: answers 0.
    virtual int32_t reserved9(int32_t* returnValue) = 0;
    /// Slot 10: the full path of a file the design names, cut to `maxChars` characters.
    virtual int32_t resolveFilename(const char16_t* shortFilename, int32_t maxChars,
                                    char16_t* returnFullFilename) = 0;
    /// Slot 11: while the module fills its context menu: an entry `text` whose choice comes back to
    /// the module's onContextMenu as `index`.
    virtual int32_t addContextMenuItem(const char16_t* text, int32_t index, int32_t ignored) = 0;
    /// Slot 12: the number of GUI pins of the host.
    virtual int32_t getPinCount(int32_t* returnCount) = 0;

protected:
    ~IMpUserInterfaceHost() = default;
};

/// A module's user interface.
class IMpUserInterface : public IMpUnknown
{
public:
    /// Slot 3.
    virtual int32_t open() = 0;
    /// Slot 4: a GUI pin's new value (`size` bytes, valid during the call).
    virtual int32_t setPin(int32_t pinId, int32_t voice, int32_t size, const void* data) = 0;
    /// Slot 5: after setPin.
    virtual int32_t notifyPin(int32_t pinId, int32_t voice) = 0;
    /// Slot 6: bytes the module's DSP part sent.
    virtual int32_t receiveMessageFromAudio(int32_t id, int32_t size, const void* messageData) = 0;
    /// Slot 7: the module adds its context-menu entries (host slot 11) during the call.
    virtual int32_t onCreateContextMenu() = 0;
    /// Slot 8: the entry of that index was chosen.
    virtual int32_t onContextMenu(int32_t index) = 0;

protected:
    ~IMpUserInterface() = default;
};

/// A module that draws into the host's context.
class IMpGraphicsComposited : public IMpUnknown
{
public:
    /// Slot 3: `deviceContext` is a cairo_t* (see the header).
    virtual int32_t paint(void* deviceContext) = 0;
    /// Slot 4.
    virtual int32_t measure(int32_t availableWidth, int32_t availableHeight, MpSize* returnDesiredSize) = 0;
    /// Slot 5: the module's rectangle in its parent's coordinates.
    virtual int32_t arrange(const MpRect& finalRect) = 0;
    /// Slot 6.
    virtual int32_t open() = 0;
    /// Slot 7.
    virtual int32_t close() = 0;
    /// Slots 8 to 10: points in the module's coordinates; `flags` the Win32 mouse-key bits.
    virtual int32_t onLButtonDown(int32_t flags, int32_t x, int32_t y) = 0;
    virtual int32_t onMouseMove(int32_t flags, int32_t x, int32_t y) = 0;
    virtual int32_t onLButtonUp(int32_t flags, int32_t x, int32_t y) = 0;

protected:
    ~IMpGraphicsComposited() = default;
};

/// A module with a window of its own.
class IMpGraphicsWindow : public IMpUnknown
{
public:
    /// Slot 3.
    virtual int32_t measure(int32_t availableWidth, int32_t availableHeight, MpSize* returnDesiredSize) = 0;
    /// Slot 4: the window's place in its parent window's coordinates.
    virtual int32_t setPosition(const MpRect& rect) = 0;
    /// Slot 5: the module makes its window as a child of `parentWindow` (an X11 window id) and
    /// answers its id in `returnWindow`.
    virtual int32_t openWindow(uintptr_t parentWindow, uintptr_t* returnWindow) = 0;
    /// Slot 6: the module destroys its window.
    virtual int32_t closeWindow() = 0;

protected:
    ~IMpGraphicsWindow() = default;
};

/// What a composited module draws through.
class IKsGraphicsHostComposited : public IMpUnknown
{
public:
    /// Slot 3: the module gets the mouse until it lets go.
    virtual int32_t setCapture() = 0;
    /// Slot 4: 1 when the module holds the mouse, else 0.
    virtual int32_t getCapture(int32_t* returnValue) = 0;
    /// Slot 5.
    virtual int32_t releaseCapture() = 0;
    /// Slot 6: `rect` (left, top, right, bottom in the module's coordinates), or null for all of it.
    virtual int32_t invalidateRect(const int32_t* rect) = 0;
    /// Slot 7: a module point into the coordinates of the window it shows in, in place.
    virtual int32_t mapPointToWindow(int32_t* x, int32_t* y) = 0;
    /// Slot 8: the skin's text style `styleName` (any letter case) and its font (a cairo_font_face_t*
    /// that the host owns).
    virtual int32_t getTextStyle(const char16_t* styleName, MpTextStyle* returnStyle, void** returnFont) = 0;

protected:
    ~IKsGraphicsHostComposited() = default;
};

/// What a module with its own window talks to.
class IMpGraphicsHostWindow : public IMpUnknown
{
protected:
    ~IMpGraphicsHostWindow() = default;
};

class IKsGraphicsHostWindow : public IMpGraphicsHostWindow
{
public:
    /// Slot 3: as IKsGraphicsHostComposited's getTextStyle.
    virtual int32_t getTextStyle(const char16_t* styleName, MpTextStyle* returnStyle, void** returnFont) = 0;

protected:
    ~IKsGraphicsHostWindow() = default;
};

/// Called with each event (an XEvent*) of a module's window after the host saw it.
using X11EventHandler = void (*)(void* context, void* event);

/// The extension of the window-drawing host (kIidX11WindowHost). A module that makes its window on
/// the editor's connection has its events pass the host first (a press asks for the keyboard focus),
/// then reach `handler`. A module may instead open a connection of its own; its window then still
/// shows, moves and closes, but the host sees none of its events.
class IKsX11WindowHost : public IMpUnknown
{
public:
    /// Slot 3: the editor's connection (an Xlib Display*), or null while the editor has none.
    virtual int32_t getDisplay(void** returnDisplay) = 0;
    /// Slot 4: events of `window` (made on that connection, its events selected by the module) go to
    /// the host, then to `handler`; until the window is destroyed or the host closes.
    virtual int32_t routeEvents(uintptr_t window, X11EventHandler handler, void* context) = 0;

protected:
    ~IKsX11WindowHost() = default;
};
} // namespace gmpi
