/*
 * Receives text lines from the DSP side and shows them as a short console. A message passes from
 * OnDspMessage into the pending queue, which Refresh drains through AddLine into the displayed
 * lines before the base class refreshes; OnPaint reads only the displayed lines.
 */
#include "panel/Ctl_tty.h"

#include "catalogue/NamedDocumentFactory.h"
#include "engine/MessageFormats.h"
#include "gui/CVisualOb.h"
#include "gui/SkinFontInfo.h"
#include "platform/win/CDC.h"

IMPLEMENT_SERIAL(Ctl_tty, Ctl_SelfDrawing, 1)

namespace
{
// The document class of "Monitor" and "MIDI Monitor".
const ks::NamedDocumentFactoryRegistration consoleDocumentRegistration("Ctl_tty",
                                                                       &ks::documentFactory<Ctl_tty>);
} // namespace

Ctl_tty::Ctl_tty()
{
    SetDatatype(0);
}

Ctl_tty::Ctl_tty(Module_Info* info) : Ctl_SelfDrawing(info)
{
    SetDatatype(0);
}

void Ctl_tty::OnDspMessage(int32_t msg_id, my_input_stream* stream)
{
    if (msg_id != ks::msgid::prnt)
    {
        CUG::OnDspMessage(msg_id, stream);
        return;
    }
    CString text;
    if (!ks::readPrntBody(stream, text)) return;
    std::erase(text.str(), u'\n');
    pending_.push_back(std::move(text));
    pendingRefresh_.store(false, std::memory_order_release);
    Refresh();
}

void Ctl_tty::Refresh()
{
    while (!pending_.empty())
    {
        AddLine(pending_.front());
        pending_.pop_front();
    }
    Ctl_SelfDrawing::Refresh();
}

void Ctl_tty::AddLine(const CString& text)
{
    if (!text.IsEmpty() && text[0] == u'<')
    {
        if (text == CString(u"<CLS>")) lines_.clear();
        return;
    }
    lines_.push_back(text);
    // Lines enter one at a time, so removing a single one is enough to hold the limit: the eighth
    // push drops the oldest.
    if (lines_.size() > kMaxLines) lines_.pop_front();
}

void Ctl_tty::OnPaint(CVisualOb* host, CDC& dc)
{
    SkinTextScope text;
    text.Select(host ? host->GetSkin() : nullptr, dc, CString(u"tty"));
    int y = 0;
    for (const CString& line : lines_)
    {
        dc.TextOut(0, y, line);
        // Seven lines of 12 units end at 84, inside the preferred height of 100.
        y += kLineHeight;
    }
    text.Restore(dc);
}
