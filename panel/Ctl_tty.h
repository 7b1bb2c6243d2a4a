#pragma once
// Ctl_tty: the text console of "Monitor" and "MIDI Monitor". The DSP module prints lines ("prnt");
// they wait in a queue until the next refresh adds them to the display, which keeps the last seven.
// A line "<CLS>" clears the display; any other line starting with "<" is dropped. GUI side only.

#include "panel/SelfDrawing.h"

#include <deque>

class Ctl_tty : public Ctl_SelfDrawing
{
    DECLARE_SERIAL(Ctl_tty)

public:
    static constexpr size_t kMaxLines = 7;
    static constexpr int kLineHeight = 12;

    Ctl_tty();
    explicit Ctl_tty(Module_Info* info);

    /// "prnt": the text without its line feeds is queued and shown (a body shorter than its count
    /// is dropped); other ids go to the module.
    void OnDspMessage(int32_t msg_id, my_input_stream* stream) override;
    /// The queued lines join the display, which then redraws.
    void Refresh() override;
    /// One line into the display (see above).
    void AddLine(const CString& text);

    void OnPaint(CVisualOb* host, CDC& dc) override;
    CSize GetPreferredSize() override { return CSize(200, 100); }

    const std::deque<CString>& Lines() const { return lines_; }
    const std::deque<CString>& Pending() const { return pending_; }

private:
    std::deque<CString> lines_;   // shown, oldest first
    std::deque<CString> pending_; // received, not yet shown
};
