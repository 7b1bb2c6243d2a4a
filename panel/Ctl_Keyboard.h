#pragma once
// The on-screen keyboards.
//
// Ctl_Keyboard2 ("KeyBoard", a plain module with its own panel rectangle) draws a piano keyboard from note 36
// upwards and plays notes from mouse presses and drags and from the computer keyboard (Z row from 48, Q row
// from 60); "T" in the top-left corner latches notes (hold). Notes reach the DSP module only (not its voice
// clones) as notifications 3 (sound) and 4 (release); nothing is played while there is no DSP module. Its
// window becomes the keyboard grabber of its editor, so every key pressed on the panel reaches it.
//
// Ctl_Keyboard is the document class of an older keyboard control: it loads and draws nothing.
// GUI side only.

#include "panel/SelfDrawing.h"

#include <array>

class Ctl_Keyboard : public Ctl_SelfDrawing
{
    DECLARE_SERIAL(Ctl_Keyboard)

public:
    Ctl_Keyboard();
    explicit Ctl_Keyboard(Module_Info* info);

    /// Its code reads nothing of its description's pins: it takes part under any description (old
    /// designs pair it with "KeyBoard").
    bool TakesAnyDescription() const override { return true; }
};

class Ctl_Keyboard2 : public Ctl_SelfDrawing2
{
    DECLARE_SERIAL(Ctl_Keyboard2)

public:
    static constexpr int32_t kNotifyKeyDown = 3;
    static constexpr int32_t kNotifyKeyUp = 4;
    static constexpr int kFirstNote = 36;
    /// The "T" corner (inclusive).
    static constexpr int kHoldCorner = 10;
    static constexpr UINT kRepeatFlag = 0x4000;

    Ctl_Keyboard2();
    explicit Ctl_Keyboard2(Module_Info* info);

    /// Flags 0x22 on `parent`, then the window.
    void CreatePanelControls(void* parent, void* pinMap) override;
    /// The sounding notes are forgotten (no messages), the windows redraw.
    void ClearDspObject() override;

    // ---- Owner-drawn window --------------------------------------------------------------------------
    void OnLButtonDown(CVisualOb* host, UINT flags, int x, int y) override;
    void OnLButtonUp(CVisualOb* host, UINT flags, int x, int y) override;
    void OnMouseMove(CVisualOb* host, UINT flags, int x, int y) override;
    void OnKeyDown(CVisualOb* host, UINT key, UINT repeat, UINT flags) override;
    void OnKeyUp(CVisualOb* host, UINT key, UINT repeat, UINT flags) override;
    void OnPaint(CVisualOb* host, CDC& dc) override;
    /// The window becomes its editor's keyboard grabber.
    void OnVisualCreated(CVisualOb* host) override;
    CSize GetPreferredSize() override { return CSize(120, 19); }

    // ---- What the window's events do, for a window of `size` ---------------------------------------
    /// The note under (x, y), 0..127.
    static int PointToNote(CSize size, int x, int y);
    /// The note of a computer key, -1 for a key that plays nothing.
    static int KeyToNote(UINT key);
    void Press(CSize size, int x, int y);
    void Drag(CSize size, int x, int y);
    void Release();
    void Paint(CDC& dc, CSize size);

    bool IsHeld() const { return hold_; }
    bool IsDown(int note) const { return note >= 0 && note < 128 && keyDown_[size_t(note)] != 0; }
    int CurrentKey() const { return currentKey_; }

private:
    void play(int note);
    void release(int note);

    bool hold_ = false;
    int32_t currentKey_ = -1;
    std::array<uint8_t, 128> keyDown_{};
};
