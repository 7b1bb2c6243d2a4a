#pragma once
// The editor of a plug-in driven the way a Linux host shows it: a top-level X window of the
// editor's size whose id goes to effEditOpen, effEditIdle about every 25 ms, and meanwhile a script
// of the user's pointer and key actions (sent through XTest), the host's parameter and program
// changes and reads, waits and screenshots. The editor's work runs on the control thread while the
// blocks run on the audio thread (HostSession's control work).
//
// A wait counts progress, not only time, so that a busy machine makes a script slower but never
// different: "wait MS" ends when MS have passed, the editor has been idled once for each 25 ms of
// them (each time after a round trip to the X server, so that it has what the script sent before),
// and the blocks have played MS of audio since it began (or have all been played). The editor is
// idled as a host's GUI thread does, also right after each input the script sends, so that an idle
// call that took input in would take it before the plug-in's own tick.

#include "tools/kshost/HostRun.h"
#include "tools/kshost/HostScripts.h"

#include <chrono>
#include <functional>
#include <string>
#include <utility>
#include <vector>

typedef struct _XDisplay Display;

namespace kshost
{
struct EditorSettings
{
    std::vector<GuiAction> script;
    std::string pngFile;    ///< a screenshot when the script has ended ("" none)
    double holdSeconds = 0; ///< how long the editor stays open after the script
    int windowX = 0;        ///< where the editor's window is placed on the screen (its left side)
    /// While it answers true the editor stays open after the script (and the hold); then the blocks
    /// end too. None: the script alone decides.
    std::function<bool()> keepOpen;
    /// When the script (and the hold) has ended, the host removes the plug-in at once: the blocks end,
    /// then effEditClose, effMainsChanged 0, effClose and the library's unload follow one another with no
    /// other call between (no final reads, no chunk taken).
    bool removeAtEnd = false;
    /// After each input, each write of a parameter, and each focus, hide, show, reopen and close of the
    /// script (one not made "quick"), a line "host time VERB FROM TO": the milliseconds of the host's clock, from the editor's opening, between which
    /// the host made it (an X server stamps an input with a time of its own clock that lies between).
    bool inputTimes = false;
};

class EditorDriver
{
public:
    EditorDriver(HostSession& session, EditorSettings settings);
    ~EditorDriver();
    EditorDriver(const EditorDriver&) = delete;
    EditorDriver& operator=(const EditorDriver&) = delete;

    /// Opens the display (before the plug-in loads); false with `error` when there is none or it
    /// has no XTest.
    bool connect(std::string& error);
    /// Opens the window and sends effEditOpen; false with `error` when the plug-in has no editor or
    /// the editor does not open.
    bool open(std::string& error);
    /// The control work of one wake-up: idle, then the actions that fall due. When the script and
    /// the hold have ended it closes the editor and answers false.
    bool step();
    /// Closes the editor and the window (done by step at the end; harmless again).
    void close();
    /// The editor closed and its window destroyed, then a new window and the editor opened in it
    /// (a host closing and opening the editor); false with `error` when it does not open again.
    bool reopen(std::string& error);
    /// The editor's width (once open).
    int width() const { return width_; }
    /// Why the run failed (a screenshot that could not be written), or empty.
    const std::string& failure() const { return failure_; }

private:
    using Clock = std::chrono::steady_clock;
    /// `timer`: the host's periodic idle (its timer's), not the one that meets an input at once.
    void idle(bool timer = false);
    /// A new top-level window of the editor's size, mapped, and effEditOpen with its id.
    bool openWindow(std::string& error);
    /// effEditClose, then the window destroyed (the connection stays).
    void closeEditor();
    /// removeAtEnd: once the blocks have ended, the editor closed and the plug-in removed; false then.
    bool removeOnceBlocksEnded();
    void perform(const GuiAction& action);
    void pointerTo(int x, int y);
    /// The pointer off the editor's window (GuiAction::outside).
    void pointerOutside();
    /// Grabs the keyboard on this connection (another client's grab for the plug-in), or ends the grab.
    void grabKeyboard(bool grab);
    void button(int number, bool down);
    /// Presses and releases the key of `symbol` (with Shift where the symbol needs it); a symbol no
    /// key gives is put on a spare key first. True when the key was a spare key.
    bool tapKey(unsigned long symbol);
    /// Presses the key of `symbol` and holds it (the server repeats it as its settings say), or lets it
    /// go; false when no key gives the symbol. Keys still held are let go when the driver closes.
    bool holdKey(unsigned long symbol, bool down);
    /// The key of `symbol` pressed and let go (`only` 1: pressed alone, 2: let go alone), or a notch of the
    /// wheel (`button` 4 to 7), as events that carry no time of their own (0), sent to the window that has
    /// the keyboard focus or that is under the pointer.
    bool sendUntimedKey(unsigned long symbol, int32_t only = 0);
    bool sendUntimedNotch(unsigned button);
    /// A key that gives `symbol` from now on (a spare key of the keyboard's map), or 0 when there is
    /// none.
    unsigned char spareKeyFor(unsigned long symbol);
    /// The keyboard focus to the top-level window under the pointer, as a desktop whose focus
    /// follows the mouse gives it (a popup menu or a dialog as well as the editor).
    void focusUnderPointer();
    bool screenshot(const std::string& path);
    /// The plug-in's own top-level windows that show now (popup menus, lists, dialogs; made on its
    /// connection to the display, also inside a window manager's frames), the editor's host window
    /// aside; bottom-most first.
    std::vector<unsigned long> pluginWindowsShown();
    /// The same while the caller holds the server (it may ask more of them meanwhile).
    std::vector<unsigned long> pluginWindowsShownGrabbed();
    /// What a window manager reads of a window: "popup", "dialog" or "top-level", its title in
    /// quotes, "transient-for host|another|none", then "closable" (it takes WM_DELETE_WINDOW) and
    /// "focused" (it has the keyboard) where they hold. With the server held.
    std::string describeWindow(unsigned long window);
    /// "read windows": a transcript line for each, then their count.
    void readWindows();
    /// "close dialog": WM_DELETE_WINDOW to the front-most window of the plug-in that takes it, as a
    /// window manager's close button sends ("host close dialog"); false when none shows ("host close
    /// dialog: none shows").
    bool closeDialog();
    /// Whether what an await names has come: "new" a window of the plug-in that did not show when
    /// the line before began, "none" no window of the plug-in, "heard TEXT" a transcript line starting
    /// with TEXT added since the line before began, "untouched INDEX" no frame of that parameter open.
    bool awaitedHasCome();

    HostSession& session_;
    EditorSettings settings_;
    std::vector<GuiAction> steps_; ///< the script with clicks and drags taken apart
    bool awaits_ = false;          ///< whether the script has an await
    size_t next_ = 0;
    Clock::time_point waitUntil_{};
    int32_t idlesToWait_ = 0;     ///< editor idles the wait still needs
    int64_t waitUntilSample_ = 0; ///< the block the wait needs the audio thread to have reached
    Clock::time_point holdUntil_{};
    std::string awaited_;         ///< what an await waits for ("" none)
    int32_t awaitedNumber_ = 0;   ///< "await idles": the idle calls it waits for; "untouched": the index
    int32_t idlesWhileShown_ = 0; ///< idle calls that returned while a window of the plug-in showed
    size_t heardFrom_ = 0;        ///< "await heard": the transcript's lines when the line before began
    std::vector<unsigned long> shownBefore_; ///< the plug-in's windows when the last line began
    Clock::time_point awaitUntil_{};         ///< when an await gives up
    bool idling_ = true;                     ///< whether idle() sends effEditIdle
    uint32_t timerTicks_ = 0;                ///< the host timer's ticks so far
    bool scriptDone_ = false;
    bool removing_ = false; ///< removeAtEnd: waiting for the blocks to end
    bool editorOpen_ = false;
    Display* display_ = nullptr;
    unsigned long window_ = 0;
    unsigned long deleteAtom_ = 0;
    bool closedByUser_ = false;
    bool closedByScript_ = false; ///< "close": the editor stays closed while the script goes on
    /// The keys the keyboard's map leaves empty, with the symbol each was given (0 none).
    std::vector<std::pair<int, unsigned long>> spareKeys_;
    bool spareKeysFound_ = false;
    size_t nextSpareKey_ = 0;
    /// Keys pressed by "key SYMBOL down" and not let go yet.
    std::vector<unsigned char> keysHeld_;
    bool keyboardGrabbed_ = false; ///< "grab keyboard" holds
    int width_ = 0, height_ = 0;
    Clock::time_point opened_{}; ///< when the editor first opened (inputTimes)
    std::string failure_;
};
} // namespace kshost
