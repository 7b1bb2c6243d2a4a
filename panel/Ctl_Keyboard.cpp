/*
 * Turns mouse and computer-key input into notes for the DSP module and paints the keys that are
 * down. Mouse events pass through Press, Drag and Release, computer keys through KeyToNote, and
 * both reach play and release, which change keyDown_ together with the notifications they post.
 * Paint colours the keys from keyDown_. While hold_ is set, letting go leaves a note on and
 * playing it again ends it.
 */
#include "panel/Ctl_Keyboard.h"

#include "catalogue/NamedDocumentFactory.h"
#include "engine/ug_base.h"
#include "gui/CVisualOb.h"
#include "gui/SkinFontInfo.h"
#include "platform/win/CDC.h"
#include "platform/win/CWnd.h"

#include <algorithm>

// The design's class table registers the older keyboard under the panel-control base.
IMPLEMENT_SERIAL(Ctl_Keyboard, CControl, 1)
// The keyboard is stored as a plain module (the class table's base), its own rectangle after it.
IMPLEMENT_SERIAL(Ctl_Keyboard2, CUG, 1)

namespace
{
// The document class of "KeyBoard".
const ks::NamedDocumentFactoryRegistration keyboardDocumentRegistration("Ctl_Keyboard2",
                                                                        &ks::documentFactory<Ctl_Keyboard2>);
} // namespace

namespace
{
constexpr uint32_t kKeyboardParentFlags = 0x22;
constexpr COLORREF kKeyboardDown = RGB(255, 0, 0);
constexpr COLORREF kKeyboardHoldOn = RGB(0, 240, 0);
constexpr COLORREF kKeyboardHoldOff = RGB(100, 100, 100);
// Semitones of the white keys of one octave, and of the black keys by their place (1..6, 0 and 3
// have none) among the white-key boundaries.
constexpr int kKeyboardWhiteSemitones[7] = {0, 2, 4, 5, 7, 9, 11};
// Entries of -1 mark the boundaries without a black key, B-C at 0 and E-F at 3; Paint skips them.
constexpr int kKeyboardBlackSemitones[7] = {-1, 1, 3, -1, 6, 8, 10};

// The computer keys in note order from 48.
constexpr char kKeyboardKeys[] = "ZSXDCVGBHNJMQ2W3ER5T6Y7UI9O0P";

// The 4 keeps the width above zero for an empty window too, which matters because PointToNote
// divides by it. A window 120 wide gives 120 / 50 + 4 = 6.
int whiteKeyWidth(CSize size)
{
    return size.cx / 50 + 4;
}

bool modifierHeld()
{
    return (GetKeyState(VK_SHIFT) & 0x8000) || (GetKeyState(VK_CONTROL) & 0x8000);
}

CSize hostSize(CVisualOb* host)
{
    return host ? host->GetClientRect().Size() : CSize();
}
} // namespace

// ---- Ctl_Keyboard ---------------------------------------------------------------------------------

Ctl_Keyboard::Ctl_Keyboard()
{
    SetDatatype(0);
}

Ctl_Keyboard::Ctl_Keyboard(Module_Info* info) : Ctl_SelfDrawing(info)
{
    SetDatatype(0);
}

// ---- Ctl_Keyboard2 --------------------------------------------------------------------------------

Ctl_Keyboard2::Ctl_Keyboard2() = default;

Ctl_Keyboard2::Ctl_Keyboard2(Module_Info* info) : Ctl_SelfDrawing2(info) {}

void Ctl_Keyboard2::CreatePanelControls(void* parent, void* pinMap)
{
    auto* v = static_cast<CVisualOb*>(parent);
    if (!v) return;
    v->SetFlags(kKeyboardParentFlags, true);
    Ctl_SelfDrawing2::CreatePanelControls(v, pinMap);
}

void Ctl_Keyboard2::ClearDspObject()
{
    // The flags are cleared directly, not through release, which would post a key-up for each.
    // hold_ stays as it was.
    keyDown_.fill(0);
    Refresh();
    Ctl_SelfDrawing2::ClearDspObject();
}

// Places the point on a scale of 14 half-key slots per octave, white keys on even slots and the
// boundaries between them on odd ones. In a 120 x 19 window k is 6, so (10, 15) has b = 1, slot 2
// and note 38, while (10, 3) lies nearest boundary e = 2, slot 3 and note 39.
int Ctl_Keyboard2::PointToNote(CSize size, int x, int y)
{
    const int k = whiteKeyWidth(size);
    const int b = x / k, e = (x + k / 2) / k;
    int p = 2 * b;
    const int q = 2 * e - 1;
    // Adding 14 before the second remainder keeps this within 0..13 for a negative q. Slots 5 and
    // 13 are E-F and B-C, where the white key is kept.
    const int boundary = ((q % 14) + 14) % 14;
    if (y < size.cy / 2 && boundary != 5 && boundary != 13) p = q;
    // Rounds down for negative slots as well, since a captured drag can leave the window on the
    // left: x = -7 with k = 6 gives p = -2, octave -1 and note 35.
    const int octave = p >= 0 ? p / 14 : -((-p + 13) / 14);
    int s = p - 14 * octave;
    if (s > 4) --s;
    if (s > 11) --s;
    return std::clamp(kFirstNote + 12 * octave + s, 0, 127);
}

int Ctl_Keyboard2::KeyToNote(UINT key)
{
    // Letters count in either case. Z gives 48, Q is the thirteenth entry and gives 60, and P, the
    // last, gives 76.
    if (key >= 'a' && key <= 'z') key -= 'a' - 'A';
    for (int i = 0; kKeyboardKeys[i]; ++i)
        if (UINT(kKeyboardKeys[i]) == key) return 48 + i;
    return -1;
}

void Ctl_Keyboard2::play(int note)
{
    if (!dspObject_ || note < 0 || note > 127) return;
    // In hold mode a second press of a sounding note ends it. currentKey_ is set here too, so that
    // a drag staying on the key does not toggle it again.
    if (hold_ && keyDown_[size_t(note)])
    {
        currentKey_ = note;
        release(note);
    }
    else
    {
        currentKey_ = note;
        keyDown_[size_t(note)] = 1;
        dspObject_->PostNotify(kNotifyKeyDown, note);
    }
    Refresh();
}

void Ctl_Keyboard2::release(int note)
{
    // Posts a key-up just for notes marked as down, so callers may pass -1 or an idle note.
    if (note < 0 || note > 127 || !keyDown_[size_t(note)]) return;
    keyDown_[size_t(note)] = 0;
    if (dspObject_) dspObject_->PostNotify(kNotifyKeyUp, note);
}

void Ctl_Keyboard2::Press(CSize size, int x, int y)
{
    if (x <= kHoldCorner && y <= kHoldCorner)
    {
        hold_ = !hold_;
        // Leaving hold mode ends every latched note, since no later key or button release would do
        // it.
        if (!hold_)
            for (int n = 0; n < 128; ++n)
                release(n);
    }
    else
    {
        play(PointToNote(size, x, y));
    }
    Refresh();
}

void Ctl_Keyboard2::Drag(CSize size, int x, int y)
{
    const int note = PointToNote(size, x, y);
    if (note == currentKey_) return;
    // Read before play, which overwrites currentKey_. The new note starts before the old one ends,
    // so the two overlap briefly.
    const int previous = currentKey_;
    play(note);
    if (!hold_) release(previous);
    // play returns early without a DSP module, so the key is recorded here as well.
    currentKey_ = note;
}

void Ctl_Keyboard2::Release()
{
    if (!hold_) release(currentKey_);
    currentKey_ = -1;
    Refresh();
}

void Ctl_Keyboard2::OnLButtonDown(CVisualOb* host, UINT, int x, int y)
{
    // The hold corner takes no capture, so moving on from it does not drag across the keys.
    if (host && !(x <= kHoldCorner && y <= kHoldCorner)) host->SetCapture();
    Press(hostSize(host), x, y);
}

void Ctl_Keyboard2::OnLButtonUp(CVisualOb*, UINT, int, int)
{
    Release();
}

void Ctl_Keyboard2::OnMouseMove(CVisualOb* host, UINT, int x, int y)
{
    if (host && host->GetCaptureObject() == host) Drag(hostSize(host), x, y);
}

void Ctl_Keyboard2::OnKeyDown(CVisualOb*, UINT key, UINT, UINT flags)
{
    if ((flags & kRepeatFlag) || modifierHeld()) return;
    if (const int note = KeyToNote(key); note >= 0) play(note);
}

void Ctl_Keyboard2::OnKeyUp(CVisualOb*, UINT key, UINT, UINT)
{
    if (modifierHeld() || hold_) return;
    if (const int note = KeyToNote(key); note >= 0 && IsDown(note))
    {
        release(note);
        Refresh();
    }
}

void Ctl_Keyboard2::OnVisualCreated(CVisualOb* host)
{
    if (host) host->SetKeyboardGrabber(host);
}

void Ctl_Keyboard2::OnPaint(CVisualOb* host, CDC& dc)
{
    // Paint fills the whole window, so the "T" has to be drawn after it.
    Paint(dc, hostSize(host));
    SkinTextScope text;
    text.Select(host ? host->GetSkin() : nullptr, dc, CString(u"tty"));
    dc.SetBkMode(OPAQUE);
    dc.SetTextColor(hold_ ? kKeyboardHoldOn : kKeyboardHoldOff);
    dc.TextOut(0, 0, CString(u"T"));
    text.Restore(dc);
}

void Ctl_Keyboard2::Paint(CDC& dc, CSize size)
{
    const int w = size.cx, h = size.cy;
    if (w <= 0 || h <= 0) return;
    const CRect all(0, 0, w, h);
    const CBrush white(RGB(255, 255, 255)), red(kKeyboardDown), black(RGB(0, 0, 0));
    dc.FillRect(&all, &white);
    const CPen pen(PS_SOLID, 1, RGB(0, 0, 0));
    const CPen oldPen = dc.SelectObject(pen);
    const int k = whiteKeyWidth(size), b = 2 * k / 3;
    for (int i = 0, x = 0; x < w; ++i, x += k)
    {
        dc.MoveTo(x, 0);
        dc.LineTo(x, h);
        const int note = kFirstNote + 12 * (i / 7) + kKeyboardWhiteSemitones[i % 7];
        if (IsDown(note))
        {
            const CRect key(x, 0, x + k, h);
            dc.FillRect(&key, &red);
        }
    }
    // Black keys come second because they overlap the white ones. The first starts at 2k/3 and is
    // 2k/3 wide, which centres it on the boundary at k; for k = 6 it covers 4 to 8.
    for (int d = 1, c = b; c < w; ++d, c += k)
    {
        const int semitone = kKeyboardBlackSemitones[d % 7];
        if (semitone < 0) continue;
        const int note = kFirstNote + 12 * ((d - 1) / 7) + semitone;
        const CRect key(c, 0, c + b, h / 2);
        dc.FillRect(&key, IsDown(note) ? &red : &black);
    }
    dc.SelectObject(oldPen);
}
