#include "tools/kshost/HostEditor.h"

#include "gui/SkinPng.h"
#include "platform/afx/CString.h"
#include "tools/kshost/HostText.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <thread>

// Xlib's macros clash with other headers: included last.
#include <X11/XKBlib.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>

namespace kshost
{
namespace
{
constexpr auto kStepTime = std::chrono::milliseconds(25);
/// How long an await waits for what it names before the run fails.
constexpr auto kAwaitTime = std::chrono::seconds(60);

GuiAction primitive(GuiAction::Kind kind, int32_t x = 0, int32_t y = 0, int32_t number = 0)
{
    GuiAction a;
    a.kind = kind;
    a.x = x;
    a.y = y;
    a.number = number;
    return a;
}

/// The characters of UTF-8 text (read as the run-time reads UTF-8).
std::vector<char32_t> charactersOf(const std::string& text)
{
    const std::u16string units = CString::FromUtf8(text).str();
    std::vector<char32_t> out;
    for (size_t i = 0; i < units.size(); ++i)
    {
        const char16_t u = units[i];
        const bool pair = u >= 0xD800 && u < 0xDC00 && i + 1 < units.size() && units[i + 1] >= 0xDC00 &&
                          units[i + 1] < 0xE000;
        out.push_back(pair ? 0x10000 + ((char32_t(u) - 0xD800) << 10) + (char32_t(units[++i]) - 0xDC00) : u);
    }
    return out;
}

/// The key symbol of a character: Latin-1 characters are their own, others are 0x1000000 + the code.
unsigned long symbolOf(char32_t c)
{
    if (c == U' ') return XK_space;
    return c < 0x100 ? c : 0x1000000u + c;
}

/// Clicks and drags as moves, presses, releases and waits of one step each.
std::vector<GuiAction> takeApart(const std::vector<GuiAction>& script)
{
    using Kind = GuiAction::Kind;
    const int32_t step = int32_t(kStepTime.count());
    std::vector<GuiAction> out;
    for (const GuiAction& a : script)
    {
        const size_t first = out.size();
        if (a.kind == Kind::click)
        {
            out.push_back(primitive(Kind::move, a.x, a.y));
            out.push_back(primitive(Kind::down, 0, 0, a.number));
            if (!a.quick) out.push_back(primitive(Kind::wait, 0, 0, step));
            out.push_back(primitive(Kind::up, 0, 0, a.number));
        }
        else if (a.kind == Kind::drag)
        {
            out.push_back(primitive(Kind::move, a.x, a.y));
            out.push_back(primitive(Kind::down, 0, 0, 1));
            for (int32_t i = 1; i <= a.number; ++i)
            {
                out.push_back(primitive(Kind::wait, 0, 0, step));
                out.push_back(primitive(Kind::move, a.x + (a.x2 - a.x) * i / a.number,
                                        a.y + (a.y2 - a.y) * i / a.number));
            }
            out.push_back(primitive(Kind::wait, 0, 0, step));
            out.push_back(primitive(Kind::up, 0, 0, 1));
        }
        else
            out.push_back(a);
        out[first].startsLine = true;
        for (size_t i = first; i < out.size(); ++i)
            out[i].quick = a.quick;
        // Every step leaves the plug-in a tick to take it in, but a quick one, which goes with the next.
        if (a.kind != Kind::wait && !a.quick) out.push_back(primitive(Kind::wait, 0, 0, step));
    }
    return out;
}
} // namespace

EditorDriver::EditorDriver(HostSession& session, EditorSettings settings)
    : session_(session), settings_(std::move(settings)), steps_(takeApart(settings_.script)),
      awaits_(std::any_of(steps_.begin(), steps_.end(),
                          [](const GuiAction& a) { return a.kind == GuiAction::Kind::await; }))
{
}

EditorDriver::~EditorDriver()
{
    close();
}

bool EditorDriver::connect(std::string& error)
{
    const char* name = std::getenv("DISPLAY");
    display_ = XOpenDisplay(nullptr);
    if (!display_)
    {
        error = std::string("no X display: cannot open \"") + (name ? name : "") +
                "\" (the editor needs one; set DISPLAY)";
        return false;
    }
    int event = 0, errorBase = 0, major = 0, minor = 0;
    if (!XTestQueryExtension(display_, &event, &errorBase, &major, &minor))
    {
        error = "the X display has no XTest extension";
        return false;
    }
    return true;
}

bool EditorDriver::open(std::string& error)
{
    ks::Vst2Plugin& plugin = *session_.plugin();
    ERect* rect = nullptr;
    if (!(plugin.effect()->flags & effFlagsHasEditor) || !plugin.dispatch(effEditGetRect, 0, 0, &rect) ||
        !rect)
    {
        error = "the plug-in has no editor";
        return false;
    }
    width_ = std::max(1, rect->right - rect->left);
    height_ = std::max(1, rect->bottom - rect->top);
    if (!openWindow(error)) return false;
    waitUntil_ = Clock::now();
    opened_ = waitUntil_;
    return true;
}

bool EditorDriver::openWindow(std::string& error)
{
    ks::Vst2Plugin& plugin = *session_.plugin();
    const int screen = DefaultScreen(display_);
    window_ =
        XCreateSimpleWindow(display_, RootWindow(display_, screen), settings_.windowX, 0, unsigned(width_),
                            unsigned(height_), 0, BlackPixel(display_, screen), BlackPixel(display_, screen));
    XStoreName(display_, window_, ("kshost: " + plugin.effectName()).c_str());
    XSizeHints hints{};
    hints.flags = PMinSize | PMaxSize;
    hints.min_width = hints.max_width = width_;
    hints.min_height = hints.max_height = height_;
    XSetWMNormalHints(display_, window_, &hints);
    Atom deleteAtom = XInternAtom(display_, "WM_DELETE_WINDOW", False);
    deleteAtom_ = deleteAtom;
    XSetWMProtocols(display_, window_, &deleteAtom, 1);
    XSelectInput(display_, window_, StructureNotifyMask);
    XMapWindow(display_, window_);
    XSync(display_, False);
    const auto deadline = Clock::now() + std::chrono::seconds(2);
    for (bool mapped = false; !mapped && Clock::now() < deadline;)
    {
        while (XPending(display_))
        {
            XEvent e;
            XNextEvent(display_, &e);
            mapped = mapped || e.type == MapNotify;
        }
        if (!mapped) std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    session_.transcript().add("host editor open " + formatInt(width_) + " x " + formatInt(height_));
    if (!plugin.dispatch(effEditOpen, 0, 0, reinterpret_cast<void*>(uintptr_t(window_))))
    {
        error = "the plug-in's editor did not open";
        return false;
    }
    editorOpen_ = true;
    return true;
}

void EditorDriver::closeEditor()
{
    if (editorOpen_)
    {
        editorOpen_ = false;
        session_.plugin()->dispatch(effEditClose);
        session_.transcript().add("host editor close");
    }
    if (display_ && window_)
    {
        XDestroyWindow(display_, window_);
        XSync(display_, False);
    }
    window_ = 0;
}

bool EditorDriver::reopen(std::string& error)
{
    closeEditor();
    closedByScript_ = false;
    return display_ && openWindow(error);
}

void EditorDriver::idle(bool timer)
{
    // What the server made of the script's requests has gone out to the editor's connection.
    if (display_) XSync(display_, False);
    // A host that records a curve while it plays it back (Qtractor 0.9.31) idles the editor on a timer of
    // its own, about every 67 ms, and nowhere else.
    const bool writesBack = session_.handler().writeBack;
    if (editorOpen_ && idling_ && (!writesBack || (timer && ++timerTicks_ % 3 == 0)))
    {
        // A host that keeps its calls apart with a lock does some work of its own under it first.
        const std::unique_lock<std::recursive_mutex> work = session_.handler().hostWork();
        if (work.owns_lock()) std::this_thread::sleep_for(std::chrono::milliseconds(10));
        // There it writes back what it kept, just before it idles the editor.
        if (writesBack) session_.handler().writeBackTick(session_.plugin());
        session_.plugin()->dispatch(effEditIdle);
        // The call returned: counted when a window of the plug-in (a dialog) shows meanwhile.
        if (awaited_ == "idles" && !pluginWindowsShown().empty()) ++idlesWhileShown_;
    }
    while (display_ && XPending(display_))
    {
        XEvent e;
        XNextEvent(display_, &e);
        if (e.type == ClientMessage && Atom(e.xclient.data.l[0]) == Atom(deleteAtom_)) closedByUser_ = true;
        if (e.type == MappingNotify) XRefreshKeyboardMapping(&e.xmapping);
    }
}

bool EditorDriver::step()
{
    // Closed by the script, the editor stays closed while the script goes on (the instance lives on).
    if (!editorOpen_ && !closedByScript_) return false;
    if (removing_) return removeOnceBlocksEnded();
    idle(true);
    if (idlesToWait_ > 0) --idlesToWait_;
    const auto now = Clock::now();
    const auto waited = [&]
    {
        if (!awaited_.empty())
        {
            if (awaitedHasCome())
                awaited_.clear();
            else if (now >= awaitUntil_)
            {
                if (failure_.empty())
                    failure_ = "await " + awaited_ + ": it did not come within " +
                               std::to_string(kAwaitTime.count()) + " s";
                awaited_.clear();
            }
            else
                return false;
        }
        return now >= waitUntil_ && idlesToWait_ == 0 &&
               (session_.currentSample() >= waitUntilSample_ || session_.blocksEnded());
    };
    while (!scriptDone_ && waited())
    {
        if (next_ >= steps_.size())
        {
            scriptDone_ = true;
            if (!settings_.pngFile.empty() && !screenshot(settings_.pngFile) && failure_.empty())
                failure_ = settings_.pngFile + ": cannot write the screenshot";
            holdUntil_ = now + std::chrono::milliseconds(int64_t(settings_.holdSeconds * 1000.0));
            break;
        }
        const GuiAction& a = steps_[next_++];
        if (a.kind == GuiAction::Kind::wait)
        {
            waitUntil_ = now + std::chrono::milliseconds(a.number);
            idlesToWait_ = int32_t((a.number + kStepTime.count() - 1) / kStepTime.count());
            waitUntilSample_ = session_.currentSample() +
                               int64_t(std::ceil(double(a.number) * session_.sampleRate() / 1000.0));
        }
        else
            perform(a);
    }
    if (!scriptDone_ || (now < holdUntil_ && !closedByUser_)) return true;
    if (settings_.keepOpen)
    {
        if (settings_.keepOpen()) return true;
        session_.stopBlocks();
    }
    if (settings_.removeAtEnd)
    {
        removing_ = true;
        session_.stopBlocks();
        return removeOnceBlocksEnded();
    }
    close();
    return false;
}

bool EditorDriver::removeOnceBlocksEnded()
{
    // Nothing is asked of the plug-in meanwhile: the removal follows what the script did last, once the
    // audio thread has ended.
    session_.endWithTheBlocks();
    if (!session_.audioEnded()) return true;
    closeEditor();
    session_.close();
    close();
    return false;
}

namespace
{
/// What a "host time" line calls an action; null for those it is not written for.
const char* timedVerb(const GuiAction& a)
{
    using Kind = GuiAction::Kind;
    switch (a.kind)
    {
    case Kind::move:
        return "move";
    case Kind::down:
        return "down";
    case Kind::up:
        return "up";
    case Kind::wheel:
        return "wheel";
    case Kind::key:
        return "key";
    case Kind::grab:
        return a.number ? "grab" : "ungrab";
    case Kind::type:
        return "type";
    case Kind::parameter:
        return a.onAudio ? "audio param" : "param";
    // What takes the keyboard focus from the editor, or the editor itself.
    case Kind::focus:
        return "focus";
    case Kind::shown:
        return a.number ? "show" : "hide";
    case Kind::reopen:
        return "reopen";
    case Kind::closeEditor:
        return "close";
    default:
        return nullptr;
    }
}
} // namespace

void EditorDriver::perform(const GuiAction& a)
{
    using Kind = GuiAction::Kind;
    const Clock::time_point began = Clock::now();
    // What an await on a later line counts as new is what did not show before this line's first step.
    if (awaits_ && a.startsLine && a.kind != Kind::await)
    {
        shownBefore_ = pluginWindowsShown();
        heardFrom_ = session_.transcript().lines();
    }
    if (a.atEndEdit >= 0)
    {
        // Made inside the host's answer to that end edit.
        ScriptedChange c;
        c.kind = a.kind == Kind::program ? ScriptedChange::Kind::program : ScriptedChange::Kind::parameter;
        c.index = a.number;
        c.value = a.value;
        c.thread = a.onAudio ? ScriptedChange::Thread::audio : ScriptedChange::Thread::run;
        session_.makeAtEndEdit(a.atEndEdit, c);
        return;
    }
    auto change = [&](ScriptedChange::Kind kind, float value)
    {
        ScriptedChange c;
        c.kind = kind;
        c.sample = session_.currentSample();
        c.index = a.number;
        c.value = value;
        // On the audio thread before its next block; once the blocks have ended this thread makes it (the
        // transcript says which thread did).
        if (!a.onAudio || !session_.makeOnAudio(c)) session_.applyChange(c);
    };
    switch (a.kind)
    {
    case Kind::move:
        if (a.outside)
            pointerOutside();
        else
            pointerTo(a.x, a.y);
        break;
    case Kind::down:
    case Kind::up:
        button(a.number, a.kind == Kind::down);
        break;
    case Kind::wheel:
        for (int32_t i = 0; i < std::abs(a.number); ++i)
        {
            if (a.untimed)
            {
                sendUntimedNotch(a.number > 0 ? 4 : 5);
                continue;
            }
            button(a.number > 0 ? 4 : 5, true);
            button(a.number > 0 ? 4 : 5, false);
        }
        break;
    case Kind::key:
        if (a.untimed)
            sendUntimedKey(XStringToKeysym(a.text.c_str()), a.number);
        else if (a.number != 0)
            holdKey(XStringToKeysym(a.text.c_str()), a.number == 1);
        else
            tapKey(XStringToKeysym(a.text.c_str()));
        break;
    case Kind::type:
    {
        // A character on a spare key keeps that key while there are others (spareKeyFor): the plug-in's
        // tick, which reads the key's symbol when it takes the key in, may do so after later keys. As
        // far as there are keys, they are given their symbols before the first is pressed, so that the
        // plug-in meets the changes of the keyboard's map before the keys that need them.
        const std::vector<char32_t> characters = charactersOf(a.text);
        std::vector<unsigned long> given;
        for (char32_t c : characters)
        {
            const unsigned long symbol = symbolOf(c);
            if (XKeysymToKeycode(display_, KeySym(symbol)) ||
                std::find(given.begin(), given.end(), symbol) != given.end())
                continue;
            given.push_back(symbol);
            if (!spareKeyFor(symbol) || given.size() >= spareKeys_.size()) break;
        }
        for (char32_t c : characters)
            tapKey(symbolOf(c));
        break;
    }
    case Kind::parameter:
        change(ScriptedChange::Kind::parameter, a.value);
        break;
    case Kind::program:
        change(ScriptedChange::Kind::program, 0);
        break;
    case Kind::midi:
    {
        ScriptedChange c;
        c.kind = ScriptedChange::Kind::midi;
        c.bytes = a.bytes;
        // Once the blocks have ended no musician plays (the transcript says nothing was handed).
        if (!session_.makeOnAudio(c))
            session_.transcript().add("host midi not handed: the blocks have ended");
        break;
    }
    case Kind::readParameter:
        change(ScriptedChange::Kind::readParameter, 0);
        break;
    case Kind::readProgram:
        change(ScriptedChange::Kind::readProgram, 0);
        break;
    case Kind::chunk:
        if (!session_.setChunkFile(a.text) && failure_.empty()) failure_ = a.text + ": cannot read the file";
        break;
    case Kind::png:
        if (!screenshot(a.text) && failure_.empty()) failure_ = a.text + ": cannot write the screenshot";
        break;
    case Kind::stop:
        session_.stopBlocks();
        break;
    case Kind::reopen:
    {
        std::string error;
        if (!reopen(error) && failure_.empty()) failure_ = "reopen: " + error;
        break;
    }
    case Kind::closeEditor:
        closedByScript_ = true;
        closeEditor();
        break;
    case Kind::focus:
        focusUnderPointer();
        break;
    case Kind::shown:
        // A host hides the plug-in's window and shows it again without closing the editor.
        if (display_ && window_)
        {
            a.number ? XMapWindow(display_, window_) : XUnmapWindow(display_, window_);
            XSync(display_, False);
            session_.transcript().add(a.number ? "host editor shown" : "host editor hidden");
        }
        break;
    case Kind::idle:
        idling_ = a.number != 0;
        break;
    case Kind::callbacks:
        session_.handler().holdCallbacks(a.number != 0);
        break;
    case Kind::await:
        awaited_ = a.text;
        awaitUntil_ = Clock::now() + kAwaitTime;
        awaitedNumber_ = a.number;
        idlesWhileShown_ = 0;
        break;
    case Kind::readWindows:
        readWindows();
        break;
    case Kind::closeDialog:
        closeDialog();
        break;
    case Kind::grab:
        grabKeyboard(a.number != 0);
        break;
    default:
        break;
    }
    // A quick action goes out with the next one, at once.
    if (a.quick)
    {
        XFlush(display_);
        return;
    }
    XSync(display_, False);
    if (const char* verb = timedVerb(a); verb && settings_.inputTimes)
    {
        auto since = [&](Clock::time_point t)
        { return formatFloat(float(std::chrono::duration<double, std::milli>(t - opened_).count())); };
        session_.transcript().add(std::string("host time ") + verb + " " + since(began) + " " +
                                  since(Clock::now()));
    }
    // A host idles its editors every few milliseconds: the input just sent meets an idle call at once.
    if (a.kind == Kind::move || a.kind == Kind::down || a.kind == Kind::up || a.kind == Kind::wheel ||
        a.kind == Kind::key || a.kind == Kind::type)
        idle();
}

std::vector<unsigned long> EditorDriver::pluginWindowsShown()
{
    // The plug-in may destroy a window while we ask about it (an error that would end the host): the
    // server serves no one else meanwhile.
    XGrabServer(display_);
    std::vector<unsigned long> shown = pluginWindowsShownGrabbed();
    XUngrabServer(display_);
    XFlush(display_);
    return shown;
}

std::vector<unsigned long> EditorDriver::pluginWindowsShownGrabbed()
{
    std::vector<unsigned long> shown;
    // The plug-in's connection: the one that made the editor's window inside ours. A server gives
    // each connection its own range of ids under one mask.
    Window rootWindow = 0, parent = 0, *children = nullptr;
    unsigned int count = 0;
    if (!window_) return shown; // the editor closed: none of its windows shows
    if (!XQueryTree(display_, window_, &rootWindow, &parent, &children, &count)) return shown;
    // Xlib keeps the mask the server gave our connection in the display's fourth private id.
    const unsigned long mask = reinterpret_cast<_XPrivDisplay>(display_)->private4;
    const unsigned long plugin = count > 0 ? children[0] & ~mask : 0;
    if (children) XFree(children);
    if (!plugin) return shown;
    children = nullptr;
    auto viewable = [&](Window w)
    {
        XWindowAttributes attributes{};
        return XGetWindowAttributes(display_, w, &attributes) && attributes.map_state == IsViewable;
    };
    if (XQueryTree(display_, DefaultRootWindow(display_), &rootWindow, &parent, &children, &count))
        for (unsigned int i = 0; i < count; ++i)
        {
            if (children[i] == window_ || !viewable(children[i])) continue;
            if ((children[i] & ~mask) == plugin)
            {
                shown.push_back(children[i]);
                continue;
            }
            // A window manager's frame may hold a window of the plug-in (a dialog).
            Window* inside = nullptr;
            unsigned int insideCount = 0;
            if (XQueryTree(display_, children[i], &rootWindow, &parent, &inside, &insideCount))
                for (unsigned int j = 0; j < insideCount; ++j)
                    if ((inside[j] & ~mask) == plugin && viewable(inside[j])) shown.push_back(inside[j]);
            if (inside) XFree(inside);
        }
    if (children) XFree(children);
    return shown;
}

bool EditorDriver::awaitedHasCome()
{
    if (awaited_ == "idles")
    {
        if (idlesWhileShown_ < awaitedNumber_) return false;
        session_.transcript().add("host idled the editor " + formatInt(idlesWhileShown_) +
                                  " times while a window of the plug-in showed");
        return true;
    }
    if (awaited_ == "callback") return session_.handler().callbacksWaiting() > 0;
    if (awaited_.rfind("untouched ", 0) == 0) return !session_.frameOpen(awaitedNumber_);
    if (awaited_.rfind("heard ", 0) == 0)
        return session_.transcript().linesStarting(awaited_.substr(6), heardFrom_) > 0;
    const std::vector<unsigned long> shown = pluginWindowsShown();
    if (awaited_ == "none") return shown.empty();
    return std::any_of(
        shown.begin(), shown.end(),
        [&](unsigned long w)
        { return std::find(shownBefore_.begin(), shownBefore_.end(), w) == shownBefore_.end(); });
}

std::string EditorDriver::describeWindow(unsigned long w)
{
    // Under the caller's grab of the server: the window is still there.
    XWindowAttributes attributes{};
    XGetWindowAttributes(display_, w, &attributes);
    std::string kind = attributes.override_redirect ? "popup" : "top-level";
    const Atom typeAtom = XInternAtom(display_, "_NET_WM_WINDOW_TYPE", False);
    const Atom dialogAtom = XInternAtom(display_, "_NET_WM_WINDOW_TYPE_DIALOG", False);
    const Atom utf8 = XInternAtom(display_, "UTF8_STRING", False);
    auto property = [&](Atom name, Atom type, std::string& bytes, unsigned long& first)
    {
        Atom actual = 0;
        int format = 0;
        unsigned long items = 0, after = 0;
        unsigned char* data = nullptr;
        bytes.clear();
        first = 0;
        const bool found = XGetWindowProperty(display_, w, name, 0, 4096, False, type, &actual, &format,
                                              &items, &after, &data) == Success &&
                           data && actual != None;
        if (found && format == 8) bytes.assign(reinterpret_cast<const char*>(data), items);
        if (found && format == 32 && items > 0) first = reinterpret_cast<unsigned long*>(data)[0];
        if (data) XFree(data);
        return found;
    };
    std::string title;
    unsigned long first = 0;
    if (!attributes.override_redirect && property(typeAtom, XA_ATOM, title, first) &&
        Atom(first) == dialogAtom)
        kind = "dialog";
    if (!property(XInternAtom(display_, "_NET_WM_NAME", False), utf8, title, first))
        property(XA_WM_NAME, AnyPropertyType, title, first);
    std::string line = kind + " \"" + title + "\"";
    Window owner = 0;
    if (!XGetTransientForHint(display_, w, &owner))
        line += " transient-for none";
    else
        line += owner == window_ ? " transient-for host" : " transient-for another";
    Atom* protocols = nullptr;
    int protocolCount = 0;
    const Atom deleteAtom = Atom(deleteAtom_);
    if (XGetWMProtocols(display_, w, &protocols, &protocolCount))
    {
        if (std::find(protocols, protocols + protocolCount, deleteAtom) != protocols + protocolCount)
            line += " closable";
        XFree(protocols);
    }
    Window focus = 0;
    int revert = 0;
    XGetInputFocus(display_, &focus, &revert);
    if (focus == w) line += " focused";
    return line;
}

void EditorDriver::readWindows()
{
    XGrabServer(display_);
    std::vector<std::string> lines;
    for (unsigned long w : pluginWindowsShownGrabbed())
        lines.push_back(describeWindow(w));
    XUngrabServer(display_);
    XFlush(display_);
    for (const std::string& line : lines)
        session_.transcript().add("host window " + line);
    session_.transcript().add("host windows " + formatInt(int64_t(lines.size())));
}

bool EditorDriver::closeDialog()
{
    // The front-most window of the plug-in that a window manager gives a close button, asked to close
    // as the button does.
    XGrabServer(display_);
    const std::vector<unsigned long> shown = pluginWindowsShownGrabbed();
    Window closing = 0;
    for (auto it = shown.rbegin(); it != shown.rend() && !closing; ++it)
    {
        XWindowAttributes attributes{};
        Atom* protocols = nullptr;
        int protocolCount = 0;
        if (!XGetWindowAttributes(display_, *it, &attributes) || attributes.override_redirect ||
            !XGetWMProtocols(display_, *it, &protocols, &protocolCount))
            continue;
        if (std::find(protocols, protocols + protocolCount, Atom(deleteAtom_)) != protocols + protocolCount)
            closing = *it;
        XFree(protocols);
    }
    if (closing)
    {
        XEvent e{};
        e.xclient.type = ClientMessage;
        e.xclient.window = closing;
        e.xclient.message_type = XInternAtom(display_, "WM_PROTOCOLS", False);
        e.xclient.format = 32;
        e.xclient.data.l[0] = long(deleteAtom_);
        e.xclient.data.l[1] = CurrentTime;
        XSendEvent(display_, closing, False, NoEventMask, &e);
    }
    XUngrabServer(display_);
    XFlush(display_);
    session_.transcript().add(closing ? "host close dialog" : "host close dialog: none shows");
    return closing != 0;
}

void EditorDriver::pointerTo(int x, int y)
{
    // While the editor is closed, where its window stood.
    int rootX = settings_.windowX + x, rootY = y;
    Window child = 0;
    if (window_)
        XTranslateCoordinates(display_, window_, DefaultRootWindow(display_), x, y, &rootX, &rootY, &child);
    XTestFakeMotionEvent(display_, -1, rootX, rootY, CurrentTime);
}

void EditorDriver::pointerOutside()
{
    // Just under the window, off every window of the plug-in (a second editor stands right of it), or
    // right of it where the screen ends under it.
    int left = 0, top = 0;
    Window child = 0;
    XTranslateCoordinates(display_, window_, DefaultRootWindow(display_), 0, 0, &left, &top, &child);
    const int screen = DefaultScreen(display_);
    if (top + height_ + 10 < DisplayHeight(display_, screen))
        XTestFakeMotionEvent(display_, -1, left + width_ / 2, top + height_ + 10, CurrentTime);
    else
        XTestFakeMotionEvent(display_, -1, std::min(left + width_ + 10, DisplayWidth(display_, screen) - 1),
                             top + height_ / 2, CurrentTime);
}

void EditorDriver::grabKeyboard(bool grab)
{
    if (grab == keyboardGrabbed_) return;
    keyboardGrabbed_ = grab;
    if (!grab)
    {
        XUngrabKeyboard(display_, CurrentTime);
        session_.transcript().add("host ungrab keyboard");
        return;
    }
    // On the screen's root, as a desktop's shortcut or a screenshot tool grabs: the keys go to this
    // connection, not the plug-in's, until the grab ends.
    const int result = XGrabKeyboard(display_, DefaultRootWindow(display_), False, GrabModeAsync,
                                     GrabModeAsync, CurrentTime);
    keyboardGrabbed_ = result == GrabSuccess;
    session_.transcript().add(keyboardGrabbed_ ? std::string("host grab keyboard")
                                               : "host grab keyboard: failed (" + formatInt(result) + ")");
}

void EditorDriver::button(int number, bool down)
{
    XTestFakeButtonEvent(display_, unsigned(number), down ? True : False, CurrentTime);
}

bool EditorDriver::tapKey(unsigned long symbol)
{
    KeyCode code = XKeysymToKeycode(display_, KeySym(symbol));
    const bool spare = !code || std::any_of(spareKeys_.begin(), spareKeys_.end(),
                                            [&](const auto& k) { return k.first == code; });
    if (!code) code = spareKeyFor(symbol);
    if (!code) return false;
    const KeySym first = XkbKeycodeToKeysym(display_, code, 0, 0);
    const KeySym second = XkbKeycodeToKeysym(display_, code, 0, 1);
    // The keypad's keys choose their symbol by Num Lock, not by Shift: it is locked on for the digits
    // and the point, off for the others, while the key is typed.
    const bool keypad = !spare && (IsKeypadKey(first) || IsKeypadKey(second)) &&
                        (first == KeySym(symbol) || second == KeySym(symbol));
    const unsigned numLock = keypad ? XkbKeysymToModifiers(display_, XK_Num_Lock) : 0;
    XkbStateRec state{};
    if (numLock) XkbGetState(display_, XkbUseCoreKbd, &state);
    const unsigned wanted = second == KeySym(symbol) ? numLock : 0;
    const bool relock = numLock && (state.locked_mods & numLock) != wanted;
    if (relock) XkbLockModifiers(display_, XkbUseCoreKbd, numLock, wanted);
    const bool shift = !spare && !keypad && first != KeySym(symbol);
    const KeyCode shiftCode = XKeysymToKeycode(display_, XK_Shift_L);
    if (shift) XTestFakeKeyEvent(display_, shiftCode, True, CurrentTime);
    XTestFakeKeyEvent(display_, code, True, CurrentTime);
    XTestFakeKeyEvent(display_, code, False, CurrentTime);
    if (shift) XTestFakeKeyEvent(display_, shiftCode, False, CurrentTime);
    if (relock) XkbLockModifiers(display_, XkbUseCoreKbd, numLock, state.locked_mods & numLock);
    return spare;
}

bool EditorDriver::holdKey(unsigned long symbol, bool down)
{
    const KeyCode code = XKeysymToKeycode(display_, KeySym(symbol));
    if (!code) return false;
    const auto held = std::find(keysHeld_.begin(), keysHeld_.end(), code);
    if (down == (held != keysHeld_.end())) return true;
    XTestFakeKeyEvent(display_, code, down ? True : False, CurrentTime);
    if (down)
        keysHeld_.push_back(code);
    else
        keysHeld_.erase(held);
    return true;
}

namespace
{
/// The deepest window under the pointer from `window` down, and the pointer's place in it and on the
/// screen.
Window windowUnderPointer(Display* display, Window window, int& x, int& y, int& rootX, int& rootY)
{
    for (;;)
    {
        Window root = 0, child = 0;
        unsigned mask = 0;
        if (!XQueryPointer(display, window, &root, &child, &rootX, &rootY, &x, &y, &mask) || !child)
            return window;
        window = child;
    }
}

/// A press and a release of a key (`code`) or a button, with no time of their own (0), sent to `to` where
/// the pointer is in it; `only` 1 the press alone, 2 the release alone.
void sendUntimedPressAndRelease(Display* display, Window to, bool key, unsigned code, int32_t only = 0)
{
    int x = 0, y = 0, rootX = 0, rootY = 0;
    windowUnderPointer(display, to, x, y, rootX, rootY);
    for (const bool down : {true, false})
    {
        if ((only == 1 && !down) || (only == 2 && down)) continue;
        // A key's event and a button's share their fields but the last ones.
        XEvent e{};
        XKeyEvent& k = e.xkey;
        k.type = key ? (down ? KeyPress : KeyRelease) : (down ? ButtonPress : ButtonRelease);
        k.display = display;
        k.window = to;
        k.root = DefaultRootWindow(display);
        k.time = CurrentTime;
        k.x = x;
        k.y = y;
        k.x_root = rootX;
        k.y_root = rootY;
        k.same_screen = True;
        if (key)
            k.keycode = code;
        else
        {
            e.xbutton.button = code;
            e.xbutton.state = down ? 0 : (Button1Mask << (code - 1));
        }
        const long mask =
            key ? (down ? KeyPressMask : KeyReleaseMask) : (down ? ButtonPressMask : ButtonReleaseMask);
        XSendEvent(display, to, False, mask, &e);
    }
}
} // namespace

bool EditorDriver::sendUntimedKey(unsigned long symbol, int32_t only)
{
    const KeyCode code = XKeysymToKeycode(display_, KeySym(symbol));
    Window focus = 0;
    int revert = 0;
    XGetInputFocus(display_, &focus, &revert);
    int x = 0, y = 0, rootX = 0, rootY = 0;
    if (focus == PointerRoot)
        focus = windowUnderPointer(display_, DefaultRootWindow(display_), x, y, rootX, rootY);
    if (!code || focus == None) return false;
    sendUntimedPressAndRelease(display_, focus, true, code, only);
    return true;
}

bool EditorDriver::sendUntimedNotch(unsigned button)
{
    int x = 0, y = 0, rootX = 0, rootY = 0;
    const Window under = windowUnderPointer(display_, DefaultRootWindow(display_), x, y, rootX, rootY);
    if (under == DefaultRootWindow(display_)) return false;
    sendUntimedPressAndRelease(display_, under, false, button);
    return true;
}

unsigned char EditorDriver::spareKeyFor(unsigned long symbol)
{
    // Keys the keyboard's map leaves empty, found once, are given the symbols no key has (as tools
    // that type any text do), each symbol a key of its own for as long as there are keys: the
    // editor reads a key's symbol when it takes the key in, maybe after later keys were typed. The
    // map tells every client; the keys are emptied again when the driver closes.
    if (!spareKeysFound_)
    {
        spareKeysFound_ = true;
        int low = 0, high = 0, perKey = 0;
        XDisplayKeycodes(display_, &low, &high);
        KeySym* map = XGetKeyboardMapping(display_, KeyCode(low), high - low + 1, &perKey);
        for (int k = high; map && k >= low; --k)
        {
            bool empty = true;
            for (int i = 0; i < perKey; ++i)
                empty = empty && map[(k - low) * perKey + i] == NoSymbol;
            if (empty) spareKeys_.push_back({k, 0});
        }
        if (map) XFree(map);
    }
    if (spareKeys_.empty()) return 0;
    for (const auto& [key, given] : spareKeys_)
        if (given == symbol) return KeyCode(key);
    // The key given a symbol longest ago takes this one.
    auto& [key, given] = spareKeys_[nextSpareKey_++ % spareKeys_.size()];
    given = symbol;
    KeySym mapped = KeySym(symbol);
    XChangeKeyboardMapping(display_, key, 1, &mapped, 1);
    XSync(display_, False);
    return KeyCode(key);
}

void EditorDriver::focusUnderPointer()
{
    const Window root = DefaultRootWindow(display_);
    Window rootBack = 0, child = 0;
    int rootX = 0, rootY = 0, x = 0, y = 0;
    unsigned mask = 0;
    if (XQueryPointer(display_, root, &rootBack, &child, &rootX, &rootY, &x, &y, &mask) && child)
        XSetInputFocus(display_, child, RevertToPointerRoot, CurrentTime);
}

bool EditorDriver::screenshot(const std::string& path)
{
    // What the plug-in painted reaches the server on its own connection: give it two ticks.
    for (int i = 0; i < 2; ++i)
    {
        idle();
        XSync(display_, False);
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    // What the user sees over the editor's area: the screen is read, not the window, so that popup
    // menus and drop-down lists over the editor show; a part off the screen stays black.
    const Window root = DefaultRootWindow(display_);
    int left = 0, top = 0;
    Window child = 0;
    if (!window_ || !XTranslateCoordinates(display_, window_, root, 0, 0, &left, &top, &child)) return false;
    const int screen = DefaultScreen(display_);
    const int x0 = std::max(0, left), y0 = std::max(0, top);
    const int x1 = std::min(left + width_, DisplayWidth(display_, screen));
    const int y1 = std::min(top + height_, DisplayHeight(display_, screen));
    ks::gui::SkinPixels pixels;
    pixels.width = width_;
    pixels.height = height_;
    pixels.colour.assign(size_t(width_) * size_t(height_), 0);
    if (x1 > x0 && y1 > y0)
    {
        XImage* image =
            XGetImage(display_, root, x0, y0, unsigned(x1 - x0), unsigned(y1 - y0), AllPlanes, ZPixmap);
        if (!image) return false;
        for (int y = y0; y < y1; ++y)
            for (int x = x0; x < x1; ++x)
                pixels.colour[size_t(y - top) * size_t(width_) + size_t(x - left)] =
                    uint32_t(XGetPixel(image, x - x0, y - y0)) & 0xFFFFFFu;
        XDestroyImage(image);
    }
    session_.transcript().add("host png " + path);
    return WritePngFile(path, pixels, false);
}

void EditorDriver::close()
{
    closeEditor();
    // A key held by the script is let go: the server would repeat it for every client after; and so is
    // the keyboard.
    for (const unsigned char code : display_ ? keysHeld_ : std::vector<unsigned char>())
        XTestFakeKeyEvent(display_, code, False, CurrentTime);
    keysHeld_.clear();
    if (display_ && keyboardGrabbed_) XUngrabKeyboard(display_, CurrentTime);
    keyboardGrabbed_ = false;
    for (auto& [key, given] : spareKeys_)
        if (display_ && given)
        {
            KeySym none = NoSymbol;
            XChangeKeyboardMapping(display_, key, 1, &none, 1);
            given = 0;
        }
    if (display_)
    {
        XCloseDisplay(display_);
        display_ = nullptr;
    }
}
} // namespace kshost
