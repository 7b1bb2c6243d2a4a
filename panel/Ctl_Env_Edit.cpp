/*
 * Turns an envelope's stored text into an editable list of points, paints them, and writes each
 * finished edit back as text. ParseText fills points_ from GetValueText; the edits change points_,
 * and commitEdit formats them, stores the text and sends a segment table to the DSP side. The
 * window handlers only look up the window size and pass it to Press, Drag, Release, Key and Paint,
 * which share selected_, span_ and offset_ to map between pixels and seconds. A drag runs as
 * Press, Drag, Release: the table goes out during the moves, but the text is rewritten only at the
 * end.
 */
#include "panel/Ctl_Env_Edit.h"

#include "catalogue/NamedDocumentFactory.h"
#include "document/ParameterAdapters.h"
#include "engine/Helpers.h"
#include "engine/ug_base.h"
#include "gui/CVisualOb.h"
#include "gui/ContextMenuBuilder.h"
#include "gui/SkinFontInfo.h"
#include "patch/CPatchManager.h"
#include "patch/PatchParameter.h"
#include "platform/afx/CArchive.h"
#include "platform/afx/Number.h"
#include "platform/win/CDC.h"
#include "platform/win/CWnd.h"
#include "platform/win/Pictures.h"

#include <algorithm>
#include <cmath>

IMPLEMENT_SERIAL(Ctl_Env_Edit, Ctl_SelfDrawing, 1)

namespace
{
// The document class of "Multistage Env".
const ks::NamedDocumentFactoryRegistration
    envelopeEditorDocumentRegistration("Ctl_Env_Edit", &ks::documentFactory<Ctl_Env_Edit>);
} // namespace

namespace
{
const char16_t kEnvelopeDefaultShape[] = u"(0.1,1.0)S(0.4,0.8)(1.0,0.0)";
constexpr COLORREF kEnvelopeGrid = RGB(0, 100, 0);
constexpr COLORREF kEnvelopeLine = RGB(0, 255, 0);
constexpr COLORREF kEnvelopeSelected = RGB(255, 255, 255);
constexpr int kEnvelopeHitHalf = 3;     // a point's square reaches 3 pixels left and up
constexpr int kEnvelopeEdge = 10;       // pixels of the nudging edges
constexpr int kEnvelopeIconsWidth = 24; // the two magnifiers
constexpr int kEnvelopeIconsHeight = 11;
constexpr float kEnvelopeZoomStep = 1.1f;
// Drawing coordinates stay far inside what the back end takes.
constexpr double kEnvelopeCoordinateLimit = 1e6;

int toPixel(double v)
{
    // Casting NaN or an out-of-range double to int is undefined, so NaN becomes 0 and everything
    // else is clamped before the cast.
    if (std::isnan(v)) return 0;
    return int(std::clamp(v, -kEnvelopeCoordinateLimit, kEnvelopeCoordinateLimit));
}

CString fixed(double value, int decimals)
{
    return CString(ks::formatFixed(value, decimals));
}
} // namespace

Ctl_Env_Edit::Ctl_Env_Edit()
{
    init();
}

Ctl_Env_Edit::Ctl_Env_Edit(Module_Info* info) : Ctl_SelfDrawing(info)
{
    init();
}

void Ctl_Env_Edit::init()
{
    SetDatatype(1);
    // This must come before the first text access: without a patch parameter the texts live here,
    // and storeIndex needs at least one entry for its clamp to be valid.
    texts_.resize(size_t(kDefaultPatchValueCount));
    AddParameter(parameter_cug_xtra2::MakeInteger(
                     this, CString(u"Cur Segment"),
                     [this](int32_t index)
                     {
                         // An index outside the current points is ignored, so selected_ is either
                         // -1 or a valid index into points_.
                         if (index < 0 || index >= int32_t(points_.size())) return;
                         selected_ = index;
                         redraw();
                     },
                     [this] { return int32_t(std::max(selected_, 0)); }, CString())
                     .release());
    AddParameter(parameter_cug_xtra2::MakeFloat(
                     this, CString(u"Segment Rate"),
                     [this](float duration)
                     {
                         if (selected_ < 0) return;
                         points_[size_t(selected_)].time = previousTime(selected_) + duration;
                         commitEdit();
                     },
                     [this]
                     {
                         // The duration is not stored but derived as the gap to the preceding
                         // point: with points at 0.1 and 0.4 the second one reports 0.3.
                         if (selected_ < 0) return 0.0f;
                         return points_[size_t(selected_)].time - previousTime(selected_);
                     })
                     .release());
    AddParameter(parameter_cug_xtra2::MakeFloat(
                     this, CString(u"Segment Level"),
                     [this](float volts)
                     {
                         // The end point's level cannot be set here, matching MovePoint, which
                         // holds it at 0.
                         if (selected_ < 0 || selected_ == int(points_.size()) - 1) return;
                         // Levels are kept as -1..1 while the parameter works in volts, so 8 V is
                         // stored as 0.8.
                         points_[size_t(selected_)].level = volts * 0.1f;
                         commitEdit();
                         redraw();
                     },
                     [this] { return selected_ < 0 ? 0.0f : points_[size_t(selected_)].level * 10.0f; })
                     .release());
    SetInitialValueText(CString());
    // With the text just emptied, this call stores the default shape and parses it, so points_ is
    // filled before the constructor returns.
    NotifyParameterChanged(false);
}

Ctl_Env_Edit::~Ctl_Env_Edit()
{
    // Press and Drag may have asked for idle calls; they must not outlast the object.
    CancelIdle();
}

// ---- Module ---------------------------------------------------------------------------------------

void Ctl_Env_Edit::Serialize(CArchive& ar)
{
    Ctl_SelfDrawing::Serialize(ar);
    // The points themselves are not archived here; after loading they are rebuilt from the text.
    if (ar.IsLoading()) ParseText();
}

void Ctl_Env_Edit::OnCreate(bool loaded)
{
    Ctl_SelfDrawing::OnCreate(loaded);
    // Now that the module has its container, the text may come from its patch parameter.
    NotifyParameterChanged(true);
}

void Ctl_Env_Edit::NotifyParameterChanged(bool finished)
{
    // An empty text takes the default shape, so the envelope always has points to edit.
    if (GetValueText(-1).IsEmpty()) SetValueFromText(-1, CString(kEnvelopeDefaultShape));
    // Parsing comes before the base notification and the redraw, so both find points_ in step with
    // the text.
    ParseText();
    Ctl_SelfDrawing::NotifyParameterChanged(finished);
    redraw();
}

ug_base* Ctl_Env_Edit::CreateDspObject()
{
    ug_base* dsp = Ctl_SelfDrawing::CreateDspObject();
    // SendSegments does nothing while there is no DSP object, so earlier edits have not been sent;
    // this passes on the points as they stand now.
    if (dsp) SendSegments();
    return dsp;
}

void Ctl_Env_Edit::OnProgramChange(int32_t program)
{
    Ctl_SelfDrawing::OnProgramChange(program);
    // The new program's text has to be parsed before the table is sent, or the DSP side would get
    // the previous program's points.
    NotifyParameterChanged(true);
    SendSegments();
}

void Ctl_Env_Edit::OnMenuCommand(int32_t viewMode, int32_t id)
{
    const int count = int(points_.size());
    switch (id)
    {
    case kCommandDelete:
        // The last point ends the envelope and stays; the next point becomes the selection.
        if (selected_ < 0 || selected_ >= count - 1) return;
        // Keeps the mark on the same point after the erase: with sustain at 2, deleting point 0
        // moves it to 1, while deleting the sustain point itself leaves none.
        if (sustain_ == selected_)
            sustain_ = -1;
        else if (sustain_ > selected_)
            --sustain_;
        points_.erase(points_.begin() + selected_);
        break;
    case kCommandInsert:
    {
        if (selected_ < 0) return;
        // Copied by value, because the insert below may move the vector's storage. The new point
        // lies halfway between the selected one and its predecessor, or the origin for the first
        // point. In the default shape with point 1 selected, (0.1,1.0) and (0.4,0.8) give
        // (0.25,0.9).
        const ks::env_seg at = points_[size_t(selected_)];
        const ks::env_seg before = selected_ > 0 ? points_[size_t(selected_ - 1)] : ks::env_seg{};
        points_.insert(points_.begin() + selected_,
                       ks::env_seg{(before.level + at.level) * 0.5f, (before.time + at.time) * 0.5f});
        // The new point goes in front of the selected one, so both indices from there on shift up
        // by one and keep naming the same points.
        if (sustain_ >= selected_) ++sustain_;
        ++selected_;
        break;
    }
    case kCommandSustain:
        if (selected_ < 0) return;
        // Choosing the command on the current sustain point clears it; on another point it moves
        // the mark, as there is at most one.
        sustain_ = sustain_ == selected_ ? -1 : selected_;
        break;
    default:
        Ctl_SelfDrawing::OnMenuCommand(viewMode, id);
        // Commands handled by the base leave the points alone, so the commit below is skipped.
        return;
    }
    commitEdit();
    redraw();
}

bool Ctl_Env_Edit::OnIdle()
{
    switch (repeatAction_)
    {
    case kWiden:
    case kNarrow:
    {
        // Each call scales the visible time by 1.1: a span of 3 s becomes 3.3 s or about 2.73 s,
        // held within kMinSpan and kMaxSpan.
        const float span = repeatAction_ == kWiden ? span_ * kEnvelopeZoomStep : span_ / kEnvelopeZoomStep;
        span_ = std::clamp(span, kMinSpan, kMaxSpan);
        redraw();
        return true;
    }
    case kNudgeEarlier:
    case kNudgeLater:
    {
        if (selected_ < 0) return true;
        float& time = points_[size_t(selected_)].time;
        // The signed time the point can really move: nudge_ at most, and less when a neighbour or
        // the end limit is closer.
        const float a = repeatAction_ == kNudgeEarlier
                            ? std::max(previousTime(selected_), time - nudge_) - time
                            : std::min(nextTime(selected_), time + nudge_) - time;
        if ((repeatAction_ == kNudgeEarlier && a < 0.0f) || (repeatAction_ == kNudgeLater && a > 0.0f))
        {
            // The view scrolls against the point, so offset_ + time, and with it the point's
            // pixel, stays the same under the held mouse. For a step of 0.05 s, time goes from 1.0
            // to 1.05 and offset_ from 0 to -0.05.
            offset_ -= a;
            time += a;
            redraw();
        }
        return true;
    }
    default:
        return false;
    }
}

int Ctl_Env_Edit::storeIndex(int patch)
{
    if (patch < 0) patch = GetCurrentPatchIndex();
    // A program number past the last entry shares the last text instead of reading outside the
    // vector.
    return std::clamp(patch, 0, int(texts_.size()) - 1);
}

PatchParameterText* Ctl_Env_Edit::textParameter()
{
    CPatchManager* manager = GetPatchManager();
    // Null without a patch manager or when parameter 0 is not a text parameter; the callers then
    // use texts_ instead.
    return manager ? dynamic_cast<PatchParameterText*>(manager->FindParameter(this, 0)) : nullptr;
}

CString Ctl_Env_Edit::GetValueText(int patch)
{
    if (PatchParameterText* parameter = textParameter())
    {
        // The parameter keeps the text as UTF-16 units, low byte first.
        const std::vector<uint8_t> bytes = parameter->GetFieldData(kFieldValue, 0, patch);
        std::u16string text;
        // Stops before an unpaired last byte. The bytes 0x28 0x00 make one unit, the opening
        // bracket.
        for (size_t i = 0; i + 1 < bytes.size(); i += 2)
            text.push_back(char16_t(bytes[i] | bytes[i + 1] << 8));
        return CString(std::move(text));
    }
    return texts_[size_t(storeIndex(patch))];
}

void Ctl_Env_Edit::SetValueFromText(int patch, const CString& text)
{
    if (PatchParameterText* parameter = textParameter())
    {
        std::vector<uint8_t> bytes;
        for (char16_t c : text.view())
        {
            // Same byte order as GetValueText reads; the two must change together.
            bytes.push_back(uint8_t(c));
            bytes.push_back(uint8_t(c >> 8));
        }
        parameter->SetFieldRaw(kFieldValue, bytes.data(), int32_t(bytes.size()), 0, patch);
        return;
    }
    texts_[size_t(storeIndex(patch))] = text;
}

// ---- Text and segments ------------------------------------------------------------------------------

void Ctl_Env_Edit::ParseText()
{
    // Remembers the selection by index, or the first point if there was none. If the new text has
    // fewer points than that, nothing is selected afterwards.
    const int keep = std::max(selected_, 0);
    points_.clear();
    selected_ = -1;
    sustain_ = -1;
    CString text = GetValueText(-1);
    while (!text.IsEmpty())
    {
        const int open = text.Find(u'('), comma = text.Find(u','), close = text.Find(u')');
        // A malformed remainder ends the parse and keeps the points read so far. Requiring close >
        // 0 also means that each pass shortens the text, so the loop ends.
        if (close <= 0 || open < 0 || comma < 0) break;
        // The mark counts only as the very first character of the remaining text, directly after
        // the previous closing bracket.
        const bool sustain = text[0] == u'S';
        const double time = CStringToDouble(text.Mid(open + 1, std::max(comma - open - 1, 0)));
        const double level = CStringToDouble(text.Mid(comma + 1, std::max(close - comma - 1, 0)));
        // The text gives time first, but env_seg takes level first.
        points_.push_back(ks::env_seg{float(level), float(time)});
        const int index = int(points_.size()) - 1;
        if (index == keep) selected_ = index;
        if (sustain) sustain_ = index;
        text = text.Mid(close + 1);
    }
}

CString Ctl_Env_Edit::FormatText() const
{
    std::u16string out;
    for (size_t i = 0; i < points_.size(); ++i)
    {
        if (int(i) == sustain_) out += u'S';
        out += u'(';
        // Six decimals limit what survives a round trip through the text to steps of one
        // microsecond.
        out += fixed(points_[i].time, 6).str();
        out += u',';
        out += fixed(points_[i].level, 6).str();
        out += u')';
    }
    return CString(out);
}

void Ctl_Env_Edit::SendSegments()
{
    if (!dspObject_) return;
    // The clones are notified only when Append reports success, so they are not told of a table
    // that was not added.
    if (arrays_.Append(ks::MakeSegmentRecords(points_, sustain_))) ForEachDspClone(kNotifyNewSegments, 0);
}

void Ctl_Env_Edit::commitEdit()
{
    SetValueFromText(-1, FormatText());
    // Calls the base version on purpose: this class's override would parse the text again,
    // although points_ is already current. The text is stored first so that whoever is notified
    // finds the new one.
    Ctl_SelfDrawing::NotifyParameterChanged(true);
    SendSegments();
}

float Ctl_Env_Edit::previousTime(int index) const
{
    // The first segment starts at time 0.
    return index > 0 ? points_[size_t(index - 1)].time : 0.0f;
}

float Ctl_Env_Edit::nextTime(int index) const
{
    return index + 1 < int(points_.size()) ? points_[size_t(index + 1)].time : kLastTime;
}

void Ctl_Env_Edit::MovePoint(float dt, float dlevel)
{
    if (selected_ < 0) return;
    ks::env_seg& p = points_[size_t(selected_)];
    // The point may meet its neighbours but not pass them. The clamp needs its lower bound not
    // above the upper one, so it relies on the neighbours being in time order.
    p.time = std::clamp(p.time + dt, previousTime(selected_), nextTime(selected_));
    // dlevel counts downwards like window y, hence the subtraction. Any move of the last point
    // also resets its level to 0.
    p.level = selected_ == int(points_.size()) - 1 ? 0.0f : std::clamp(p.level - dlevel, -1.0f, 1.0f);
}

// ---- Input ----------------------------------------------------------------------------------------

int Ctl_Env_Edit::HitTest(CSize size, int x, int y) const
{
    if (size.cx <= 0 || size.cy <= 0) return -1;
    // Pixels per second: a window 300 wide showing 3 s gives 100.
    const double pps = size.cx / double(span_);
    for (size_t i = 0; i < points_.size(); ++i)
    {
        const int left = toPixel((offset_ + points_[i].time) * pps - kEnvelopeHitHalf);
        // Level 1 maps to the top edge, 0 to the middle and -1 to the bottom. With a height of 50,
        // level 0.8 is at y 5, so its square starts at 2.
        const int top = toPixel(size.cy / 2.0 - points_[i].level * size.cy / 2.0 - kEnvelopeHitHalf);
        // The square covers 3 pixels on either side of the point. Where squares overlap, the
        // earlier point wins.
        if (x >= left && x < left + 7 && y >= top && y < top + 7) return int(i);
    }
    return -1;
}

void Ctl_Env_Edit::Press(CSize size, int x, int y)
{
    if (size.cx <= 0 || size.cy <= 0) return;
    lastX_ = x;
    lastY_ = y;
    repeatAction_ = kNone;
    dragging_ = false;
    if (const int hit = HitTest(size, x, y); hit >= 0)
    {
        dragging_ = true;
        if (hit != selected_)
        {
            selected_ = hit;
            redraw();
        }
        // Five pixels' worth of time at the current zoom: a span of 3 s in 300 pixels gives 0.05 s
        // per nudge.
        nudge_ = span_ * 5.0f / float(size.cx);
        return;
    }
    if (y <= kEnvelopeIconsHeight && x > size.cx - kEnvelopeIconsWidth)
    {
        // In a window 100 wide, x from 77 to 88 narrows the span and x from 89 widens it.
        repeatAction_ = x > size.cx - kEnvelopeIconsWidth / 2 ? kWiden : kNarrow;
        // One step is taken at once, so even a short click zooms; the idle calls then repeat it
        // until Release.
        OnIdle();
        WantIdle();
    }
}

void Ctl_Env_Edit::Drag(CSize size, int x, int y)
{
    const int w = size.cx, h = size.cy;
    if (w <= 0 || h <= 0) return;
    // No point was grabbed, so the move scrolls. With 3 s in 300 pixels, a move of 30 to the right
    // takes offset_ from -0.5 to -0.2.
    if (!dragging_)
    {
        // The time origin stays within 10 pixels of the left edge; scrolling beyond where a point can
        // lie is refused, which keeps the painted tick numbers small.
        offset_ =
            std::clamp(offset_ - float(lastX_ - x) * span_ / float(w), kMinOffset, span_ * 10.0f / float(w));
        redraw();
    }
    else
    {
        // Nudging starts only when the mouse crosses into the outer strip, not on each move within
        // it. It stops once the mouse is back inside; at x equal to kEnvelopeEdge the state is
        // left as it is.
        if (x < kEnvelopeEdge && lastX_ > kEnvelopeEdge - 1)
        {
            repeatAction_ = kNudgeEarlier;
            WantIdle();
        }
        else if (x > w - kEnvelopeEdge && lastX_ < w - kEnvelopeEdge + 1)
        {
            repeatAction_ = kNudgeLater;
            WantIdle();
        }
        else if (x > kEnvelopeEdge && x < w - kEnvelopeEdge + 1)
        {
            repeatAction_ = kNone;
        }
        if (selected_ >= 0)
        {
            // The inverse of the mapping used by Paint. Time follows the mouse position
            // absolutely, while the level changes by the distance moved since the last event,
            // where half the height is one full level.
            const float time = span_ * float(x) / float(w) - offset_;
            MovePoint(time - points_[size_t(selected_)].time, float(y - lastY_) / (float(h) / 2.0f));
        }
        redraw();
        // The DSP side follows the drag, but the stored text is still the old one until Release,
        // so a parse in between would bring back the old points.
        SendSegments();
    }
    lastX_ = x;
    lastY_ = y;
}

void Ctl_Env_Edit::Release()
{
    CancelIdle();
    repeatAction_ = kNone;
    // Zooming and scrolling change only the view, so there is no text to rewrite.
    if (!dragging_) return;
    dragging_ = false;
    redraw();
    SetValueFromText(-1, FormatText());
    Ctl_SelfDrawing::NotifyParameterChanged(true);
}

void Ctl_Env_Edit::Key(CSize size, UINT key, bool shift)
{
    const int w = size.cx, h = size.cy;
    if (w <= 0 || h <= 0 || selected_ < 0) return;
    // One key press moves the point by one pixel, so the step depends on zoom and window size:
    // with a height of 50 the level changes by 0.04.
    const float pixelTime = span_ / float(w), pixelLevel = 1.0f / (float(h) / 2.0f);
    switch (key)
    {
    case VK_TAB:
    {
        const int next = selected_ + (shift ? -1 : 1);
        // Stops at either end instead of wrapping round. The selection is not part of the text, so
        // nothing is committed.
        if (next >= 0 && next < int(points_.size())) selected_ = next;
        redraw();
        return;
    }
    case VK_LEFT:
        MovePoint(-pixelTime, 0.0f);
        break;
    case VK_RIGHT:
        MovePoint(pixelTime, 0.0f);
        break;
    case VK_UP:
        MovePoint(0.0f, -pixelLevel);
        break;
    case VK_DOWN:
        MovePoint(0.0f, pixelLevel);
        break;
    default:
        return;
    }
    commitEdit();
    redraw();
}

void Ctl_Env_Edit::OnLButtonDown(CVisualOb* host, UINT, int x, int y)
{
    if (!host) return;
    const CSize size = host->GetClientRect().Size();
    if (size.cx <= 0 || size.cy <= 0) return;
    // Drags and scrolling come as moves while the window holds the mouse.
    host->SetCapture();
    Press(size, x, y);
}

void Ctl_Env_Edit::OnLButtonUp(CVisualOb*, UINT, int, int)
{
    Release();
}

void Ctl_Env_Edit::OnMouseMove(CVisualOb* host, UINT, int x, int y)
{
    // Moves without the capture are plain hovering and must neither scroll nor drag.
    if (host && host->GetCaptureObject() == host) Drag(host->GetClientRect().Size(), x, y);
}

void Ctl_Env_Edit::OnKeyDown(CVisualOb* host, UINT key, UINT, UINT flags)
{
    // Auto-repeated key messages are dropped, so holding a key gives a single step.
    if (!host || (flags & kRepeatFlag)) return;
    const bool shift = (GetKeyState(VK_SHIFT) & 0x8000) || (GetKeyState(VK_CONTROL) & 0x8000);
    Key(host->GetClientRect().Size(), key, shift);
}

void Ctl_Env_Edit::AddContextMenuItems(CVisualOb* host, IContextMenuBuilder& builder, int x, int y)
{
    if (!host) return;
    // Selects the point under the mouse first, because the menu commands act on selected_. Off any
    // point, the earlier selection stays.
    if (const int hit = HitTest(host->GetClientRect().Size(), x, y); hit >= 0) selected_ = hit;
    // The same condition as in OnMenuCommand: the end point cannot be deleted.
    if (selected_ >= 0 && selected_ < int(points_.size()) - 1)
        builder.AddItem(host, kCommandDelete, CString(u"Del Segment"));
    builder.AddItem(host, kCommandInsert, CString(u"Ins Segment"));
    builder.AddItem(host, kCommandSustain, CString(u"Sustain Seg"), 100,
                    selected_ >= 0 && selected_ == sustain_ ? IContextMenuBuilder::kChecked
                                                            : IContextMenuBuilder::kPlain);
}

// ---- Painting -------------------------------------------------------------------------------------

void Ctl_Env_Edit::OnPaint(CVisualOb* host, CDC& dc)
{
    if (host) Paint(dc, host->GetClientRect().Size(), host->GetSkin());
}

void Ctl_Env_Edit::Paint(CDC& dc, CSize size, SkinInfo* skin)
{
    const int w = size.cx, h = size.cy;
    if (w <= 0 || h <= 0) return;
    const double pps = w / double(span_);
    const CPen grid(PS_SOLID, 1, kEnvelopeGrid), line(PS_SOLID, 1, kEnvelopeLine),
        selected(PS_SOLID, 1, kEnvelopeSelected);
    const CPen oldPen = dc.SelectObject(grid);
    // The horizontal line is level 0; the vertical one is fixed at the window's middle and carries
    // the level labels, whatever the scroll position.
    dc.MoveTo(0, h / 2);
    dc.LineTo(w, h / 2);
    dc.MoveTo(w / 2, 0);
    dc.LineTo(w / 2, h);
    SkinTextScope text;
    text.Select(skin, dc, CString(u"tty"));
    TEXTMETRIC metrics{};
    dc.GetTextMetrics(&metrics);
    const int ch = metrics.tmHeight;

    // Time axis: only the ticks inside the window are walked.
    const bool fine = pps > 400.0;
    const double step = fine ? 0.01 : 0.1;
    const int decimals = fine ? 2 : 1;
    // Puts labels roughly 50 pixels apart, in multiples of five ticks. At 100 pixels per second a
    // tick is 10 pixels, so 50 / 10 = 5 and every fifth tick is labelled. When the rounding gives
    // 0, the max keeps the modulo below from dividing by zero.
    const int every = std::max(1, (toPixel(50.0 / (pps * step)) + 3) / 5 * 5);
    // The first tick at or right of the left edge, never before time 0: with offset_ -0.25 and
    // step 0.1, ceil(2.5) starts at tick 3.
    const int64_t first = std::max<int64_t>(0, int64_t(std::ceil(-double(offset_) / step)));
    for (int64_t i = first;; ++i)
    {
        const double xd = pps * (offset_ + double(i) * step);
        if (xd >= w) break;
        const int x = toPixel(xd);
        const int tick = i % 10 == 0 ? 4 : 2;
        dc.MoveTo(x, h / 2 - tick);
        dc.LineTo(x, h / 2 + tick + 1);
        if (i % every == 0) dc.TextOut(x, h / 2 - tick - ch, fixed(double(i) * step, decimals));
    }
    // Level axis.
    for (int volts = -10; volts <= 10; volts += 5)
        dc.TextOut(w / 2 + 2, h / 2 - volts * h / 20 - ch / 2, fixed(volts, 1));
    text.Restore(dc);

    // The envelope.
    CPoint from(toPixel(offset_ * pps), h / 2);
    // The line starts at time 0 and level 0. Each pass draws the segment that ends in point i and
    // then its square, so the selection colour covers both.
    for (size_t i = 0; i < points_.size(); ++i)
    {
        const double px = (offset_ + points_[i].time) * pps;
        const double py = h / 2.0 - points_[i].level * h / 2.0;
        dc.SelectObject(int(i) == selected_ ? selected : line);
        dc.MoveTo(from.x, from.y);
        const CPoint to(toPixel(px), toPixel(py));
        dc.LineTo(to.x, to.y);
        const int left = toPixel(px - kEnvelopeHitHalf), top = toPixel(py - kEnvelopeHitHalf);
        const POINT square[] = {
            {left, top}, {left + 5, top}, {left + 5, top + 5}, {left, top + 5}, {left, top}};
        dc.Polyline(square, 5);
        if (int(i) == sustain_)
        {
            // The sustain mark sits above the square, or below it when there is no room at the
            // top.
            const int s = top < 7 ? top + 8 : top - 8;
            const POINT shape[] = {{left, s + 5}, {left + 5, s + 5}, {left + 5, s + 2},
                                   {left, s + 2}, {left, s},         {left + 5, s}};
            dc.SelectObject(line);
            dc.Polyline(shape, 6);
        }
        from = to;
    }
    // The local pens must not stay selected when they are destroyed at the end of this method.
    dc.SelectObject(oldPen);

    const CBitmap icons = LoadBitmap(IDB_ZOOM, LR_LOADMAP3DCOLORS);
    CDC source;
    // The icons are drawn last, so a failure here leaves out only them.
    if (icons.IsNull() || !source.CreateCompatibleDC(&dc)) return;
    source.SelectObject(icons);
    dc.BitBlt(w - 25, 1, kEnvelopeIconsWidth, 20, &source, 0, 0, SRCCOPY);
}
