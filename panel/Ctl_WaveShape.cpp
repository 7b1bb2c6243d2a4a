/*
 * Edits and draws a shaping curve whose text on the "shape" pin is the master copy; the eleven
 * points in memory are parsed from it. Loading fills an empty text with the class's default,
 * parses it and repaints. A mouse drag runs through Press, Drag and Release, and each Drag writes
 * the points to the text and loads them back. The second class reuses the loading and the scale
 * but draws a formula, evaluated once per pixel column, and adds a label showing the text. Without
 * a usable pin there is no dragging and no drawing.
 */
#include "panel/Ctl_WaveShape.h"

#include "catalogue/NamedDocumentFactory.h"
#include "document/DocumentVersion.h"
#include "document/ExpressionEvaluator.h"
#include "engine/UPlug.h"
#include "gui/CVisualOb.h"
#include "gui/EditableLabels.h"
#include "gui/Groups.h"
#include "gui/SkinFontInfo.h"
#include "patch/Converters.h"
#include "platform/afx/CArchive.h"
#include "platform/afx/Number.h"
#include "platform/win/CDC.h"

#include <algorithm>
#include <cmath>
#include <memory>

IMPLEMENT_SERIAL(Ctl_WaveShape, Ctl_SelfDrawing2, 1)
IMPLEMENT_SERIAL(Ctl_WaveShape2, Ctl_WaveShape, 1)

namespace
{
// The document classes of "WaveShaper" and "WaveShaper2".
const ks::NamedDocumentFactoryRegistration waveShapeDocumentRegistration("Ctl_WaveShape",
                                                                         &ks::documentFactory<Ctl_WaveShape>);
const ks::NamedDocumentFactoryRegistration
    waveShape2DocumentRegistration("Ctl_WaveShape2", &ks::documentFactory<Ctl_WaveShape2>);

constexpr COLORREF kWaveShapeScale = RGB(0, 100, 0);
constexpr COLORREF kWaveShapeCurve = RGB(0, 255, 0);
// The share of the window that the range -5 to 5 takes in the formula view. PaintScale and
// CurveColumns must use the same value, or the curve no longer meets the ticks: at width 200 both
// put 5 at pixel 195.
constexpr double kWaveShapeFormulaScale = 0.95;
constexpr int kWaveShapeLastPoint = 10;
// Drawing coordinates stay far inside what the back end takes.
constexpr double kWaveShapeCoordinateLimit = 1e6;

// The mouse's last position during a drag; one drag at a time, whichever editor has it.
CPoint waveShapeLastMouse;

int waveShapePixel(double v)
{
    // NaN needs its own test because clamp lets it through, and converting it to int is undefined.
    // Infinite values end at the limit.
    if (std::isnan(v)) return 0;
    return int(std::clamp(v, -kWaveShapeCoordinateLimit, kWaveShapeCoordinateLimit));
}

// "%2.0f".
CString waveShapeLabel(double v)
{
    std::string text = ks::formatFixed(v, 0);
    // Pads on the left to two characters, so 3 becomes " 3" while -5 stays as it is.
    if (text.size() < 2) text.insert(0, 2 - text.size(), ' ');
    return CString(text);
}
} // namespace

// ---- Ctl_WaveShape ----------------------------------------------------------------------------------

Ctl_WaveShape::Ctl_WaveShape() = default;

Ctl_WaveShape::Ctl_WaveShape(Module_Info* info) : Ctl_SelfDrawing2(info) {}

void Ctl_WaveShape::Serialize(CArchive& ar)
{
    // Records older than kRectVersion are read by CUG alone, bypassing the direct base. The reads
    // must match what was stored, or everything after them in the archive shifts. Saving takes the
    // other branch whatever the version.
    if (ar.IsLoading() && GetDocumentVersion() < kRectVersion)
        CUG::Serialize(ar);
    else
        Ctl_SelfDrawing2::Serialize(ar);
}

void Ctl_WaveShape::OnCreate(bool loaded)
{
    Ctl_SelfDrawing2::OnCreate(loaded);
    LoadShape();
}

CString Ctl_WaveShape::GetDefaultShapeText() const
{
    return CString(ks::kDefaultPointsShape);
}

Ctl_WaveShape::ShapeValue* Ctl_WaveShape::ShapeHolder()
{
    IPlug* plug = GetPlugByName(CString(u"shape"));
    // Null means either no such pin or a holder of another type; callers have to test for it.
    return plug ? dynamic_cast<ShapeValue*>(plug->GetValueHolder()) : nullptr;
}

void Ctl_WaveShape::LoadShape()
{
    ShapeValue* shape = ShapeHolder();
    if (!shape) return;
    // The default comes from a virtual method, so each class fills in its own kind of text, points
    // or formula, before the parsing.
    if (shape->Get().IsEmpty()) shape->Set(GetDefaultShapeText());
    ParseWaveShapePoints(points_, shape->Get());
    Refresh();
}

void Ctl_WaveShape::OnVariableChanged(generic_feature* feature)
{
    // The test for null matters: without the pin ShapeHolder also answers null, and a null feature
    // would then count as the shape.
    if (feature && feature == ShapeHolder())
        LoadShape();
    else
        Ctl_SelfDrawing2::OnVariableChanged(feature);
}

void Ctl_WaveShape::CreatePanelControls(void* parent, void* pinMap)
{
    if (auto* visual = static_cast<CVisualOb*>(parent))
        visual->SetFlags(CVisualOb::kKeepWidth | CVisualOb::kKeepHeight, true);
    hasOwnerDrawn::CreateVisual(static_cast<CVisualOb*>(parent), pinMap);
}

// ---- Mouse ------------------------------------------------------------------------------------------

bool Ctl_WaveShape::Press(CSize size, int x, int y)
{
    // Cleared before the checks, so a press that hits nothing also ends any earlier drag.
    dragged_ = -1;
    if (!DragsPoints() || size.cx <= 0 || size.cy <= 0 || !ShapeHolder()) return false;
    const double sx = size.cx * 0.01, sy = size.cy * 0.01;
    // Points are stored in percent of the window, with y measured from the top. The search runs
    // from the last point down, so where two squares overlap the higher index is taken.
    for (int i = kWaveShapeLastPoint; i >= 0; --i)
    {
        const int px = waveShapePixel(points_[size_t(i)].x * sx);
        const int py = waveShapePixel(points_[size_t(i)].y * sy);
        if (x >= px - kPointHalf && x < px + kPointHalf && y >= py - kPointHalf && y < py + kPointHalf)
        {
            dragged_ = i;
            waveShapeLastMouse = CPoint(x, y);
            return true;
        }
    }
    return false;
}

void Ctl_WaveShape::Drag(CSize size, int x, int y)
{
    ShapeValue* shape = ShapeHolder();
    if (dragged_ < 0 || !shape || size.cx <= 0 || size.cy <= 0) return;
    ks::WaveShapePoint& p = points_[size_t(dragged_)];
    // One unit is drawn as a hundredth of the width but needs two hundredths of mouse travel. At
    // width 200, moving 4 pixels adds 1 unit, which shows as 2 pixels.
    p.x += float((x - waveShapeLastMouse.x) / (size.cx * 0.02));
    p.y += float((y - waveShapeLastMouse.y) / (size.cy * 0.02));
    // The end points move only vertically, so the curve spans the full width. Inner points stay at
    // least 1 unit from their neighbours, which keeps x rising: between neighbours at 20 and 40
    // the range is 21 to 39.
    if (dragged_ == 0)
        p.x = 0.0f;
    else if (dragged_ == kWaveShapeLastPoint)
        p.x = 100.0f;
    else
        p.x = std::clamp(p.x, points_[size_t(dragged_ - 1)].x + 1.0f, points_[size_t(dragged_ + 1)].x - 1.0f);
    p.y = std::clamp(p.y, 0.0f, 100.0f);
    waveShapeLastMouse = CPoint(x, y);
    // The text is written first and then parsed back, so the points on screen are those a later
    // load of the same text would give.
    shape->Set(ks::writeWaveShapePoints(points_));
    LoadShape();
}

bool Ctl_WaveShape::Release()
{
    // False tells OnLButtonUp that no drag was running, so it releases only a capture that a
    // successful press took. The repaint after a drag removes the coordinate readout.
    if (dragged_ < 0) return false;
    dragged_ = -1;
    Refresh();
    return true;
}

void Ctl_WaveShape::OnLButtonDown(CVisualOb* host, UINT, int x, int y)
{
    if (!host) return;
    // Capture keeps the moves and the button release coming here when the mouse leaves the window.
    // Selection happens whether or not a point was hit.
    if (Press(host->GetClientRect().Size(), x, y)) host->SetCapture();
    host->SetSelected(true);
}

void Ctl_WaveShape::OnLButtonUp(CVisualOb* host, UINT, int, int)
{
    if (Release() && host) host->ReleaseCapture();
}

void Ctl_WaveShape::OnMouseMove(CVisualOb* host, UINT, int x, int y)
{
    if (host && dragged_ >= 0) Drag(host->GetClientRect().Size(), x, y);
}

// ---- Painting ---------------------------------------------------------------------------------------

void Ctl_WaveShape::OnPaint(CVisualOb* host, CDC& dc)
{
    if (host) Paint(dc, host->GetClientRect().Size(), host->GetSkin());
}

// Draws the axes, diagonal, ticks and labels for -5 to 5 in both directions. The scale is the
// fraction of the window that this range fills, centred: 1.0 reaches the edges.
void Ctl_WaveShape::PaintScale(CDC& dc, CSize size, double scale, SkinInfo* skin)
{
    const int w = size.cx, h = size.cy;
    const CPen pen(PS_SOLID, 1, kWaveShapeScale);
    const CPen oldPen = dc.SelectObject(pen);
    dc.MoveTo(0, h / 2);
    dc.LineTo(w, h / 2);
    dc.MoveTo(w / 2, 0);
    dc.LineTo(w / 2, h);
    // Bottom left to top right is the line where output equals input, a reference for judging the
    // curve.
    dc.MoveTo(0, h);
    dc.LineTo(w, 0);
    const double halfW = w * scale / 2, halfH = h * scale / 2;
    for (int i = -10; i <= 10; i += 2)
    {
        // With steps of 2, only -10, 0 and 10 divide by 5, so the ends and the centre get long
        // ticks. Neighbouring ticks are one unit apart.
        const int reach = i % 5 == 0 ? 4 : 2;
        const int ty = waveShapePixel(h / 2 + i * halfH / 10);
        dc.MoveTo(w / 2 - reach, ty);
        dc.LineTo(w / 2 + reach, ty);
        const int tx = waveShapePixel(w / 2 + i * halfW / 10);
        dc.MoveTo(tx, h / 2 - reach);
        dc.LineTo(tx, h / 2 + reach);
    }
    // The old pen goes back before the local one is destroyed, since GDI should not delete a pen
    // that is still selected.
    dc.SelectObject(oldPen);

    SkinTextScope text;
    text.Select(skin, dc, CString(u"tty"));
    TEXTMETRIC metrics{};
    dc.GetTextMetrics(&metrics);
    // Draws -5, -3, 1, 3 and 5. Pixel y grows downwards, hence the minus, and half the text height
    // centres each label on its tick: at height 200 and scale 1.0, 3 is centred on pixel 40.
    for (int v = -5; v <= 5; v += 2)
        if (v != -1)
            dc.TextOut(w / 2 + 4, waveShapePixel(h / 2 - v * halfH / 5 - metrics.tmHeight / 2),
                       waveShapeLabel(v));
    dc.SetTextAlign(TA_CENTER | TA_TOP);
    for (int v = -4; v <= 4; v += 2)
        dc.TextOut(waveShapePixel(w / 2 + v * halfW / 5), h / 2 + 4, waveShapeLabel(v));
    text.Restore(dc);
}

void Ctl_WaveShape::Paint(CDC& dc, CSize size, SkinInfo* skin)
{
    if (size.cx <= 0 || size.cy <= 0 || !ShapeHolder()) return;
    PaintScale(dc, size, 1.0, skin);
    const double sx = size.cx * 0.01, sy = size.cy * 0.01;
    POINT line[11];
    for (int i = 0; i <= kWaveShapeLastPoint; ++i)
        line[i] = {waveShapePixel(points_[size_t(kWaveShapeLastPoint - i)].x * sx),
                   waveShapePixel(points_[size_t(kWaveShapeLastPoint - i)].y * sy)};
    const CPen pen(PS_SOLID, 1, kWaveShapeCurve);
    const CPen oldPen = dc.SelectObject(pen);
    dc.Polyline(line, 11);
    for (const POINT& p : line)
    {
        // Polyline does not close a shape, so the first corner is repeated as the fifth point.
        const POINT square[5] = {{p.x - kPointHalf, p.y - kPointHalf},
                                 {p.x + kPointHalf, p.y - kPointHalf},
                                 {p.x + kPointHalf, p.y + kPointHalf},
                                 {p.x - kPointHalf, p.y + kPointHalf},
                                 {p.x - kPointHalf, p.y - kPointHalf}};
        dc.Polyline(square, 5);
    }
    dc.SelectObject(oldPen);
    if (dragged_ >= 0)
    {
        const ks::WaveShapePoint& p = points_[size_t(dragged_)];
        // Turns percent into the -5 to 5 range of the scale, cut to whole percent first so the
        // readout moves in tenths: x 73.6 shows 2.3, and y 20, near the top, shows 3.0.
        const double x = int(p.x) / 10.0 - 5.0, y = 5.0 - int(p.y) / 10.0;
        SkinTextScope text;
        text.Select(skin, dc, CString(u"tty"));
        dc.TextOut(0, 0, CString(ks::formatFixed(x, 1) + "," + ks::formatFixed(y, 1)));
        text.Restore(dc);
    }
}

// ---- Ctl_WaveShape2 ---------------------------------------------------------------------------------

CString Ctl_WaveShape2::GetDefaultShapeText() const
{
    return CString(ks::kDefaultFormulaShape);
}

void Ctl_WaveShape2::CreatePanelControls(void* parent, void* pinMap)
{
    auto* visual = static_cast<CVisualOb*>(parent);
    if (visual && std::unique_ptr<it_visual_ob>(visual->CreateChildIterator())->IsSingleSlot())
    {
        // The drawing and the label under it go into a stack of their own: a frame holds one child.
        visual->SetFlags(CVisualOb::kKeepWidth | CVisualOb::kKeepHeight, true);
        auto* stack = new CGroupStack();
        stack->SetSpacing(0, 0);
        visual->AddOwnedChild(stack);
        visual = stack;
    }
    // From here the stack, if one was made, stands in for the parent. The base adds the drawing
    // first, so the label added afterwards comes below it.
    Ctl_WaveShape::CreatePanelControls(visual, pinMap);
    ShapeValue* shape = ShapeHolder();
    if (!visual || !shape) return;
    auto* label = new CMyTextLabel3();
    visual->AddOwnedChild(label);
    // The label's plain text follows the module's text (with its extension) through a converter.
    generic_feature* converter = createGuiConverterFor(shape, DT_TEXT);
    // Without a converter the label stays on the panel but is not linked to the text.
    if (!converter) return;
    asGuiConverter(converter)->GetControl()->Attach(shape);
    if (generic_control* text = label->FindControlByName(CString(u"Text"))) text->Attach(converter);
}

std::vector<int> Ctl_WaveShape2::CurveColumns(const CString& shape, CSize size)
{
    std::vector<int> ys;
    if (size.cx <= 0 || size.cy <= 0) return ys;
    ys.reserve(size_t(size.cx));
    const double w = size.cx, h = size.cy;
    for (int i = 0; i < size.cx; ++i)
    {
        // Inverts the tick placement of PaintScale. At width 200, column 100 gives 0 and column
        // 195 gives 5, while column 0 gives about -5.26, so the curve runs slightly past the scale
        // on both sides.
        const double x = (i - w / 2) * 10 / (w * kWaveShapeFormulaScale);
        const double v = EvaluateWaveShapeFormula(ks::guiSideEvaluator(), shape, x);
        // Adding 0.5 before cutting rounds to the nearest pixel: at height 200 a value of 5 gives
        // 5.5, hence row 5. A NaN result ends up in row 0.
        ys.push_back(waveShapePixel(std::trunc(h / 2 - v * 0.2 * (h * kWaveShapeFormulaScale / 2) + 0.5)));
    }
    return ys;
}

void Ctl_WaveShape2::Paint(CDC& dc, CSize size, SkinInfo* skin)
{
    ShapeValue* shape = ShapeHolder();
    if (size.cx <= 0 || size.cy <= 0 || !shape) return;
    PaintScale(dc, size, kWaveShapeFormulaScale, skin);
    // Evaluated afresh on each paint, one formula call per column, so the cost grows with the
    // width.
    const std::vector<int> ys = CurveColumns(shape->Get(), size);
    const CPen pen(PS_SOLID, 1, kWaveShapeCurve);
    const CPen oldPen = dc.SelectObject(pen);
    for (size_t i = 0; i < ys.size(); ++i)
        if (i == 0)
            dc.MoveTo(0, ys[0]);
        else
            dc.LineTo(int(i), ys[i]);
    dc.SelectObject(oldPen);
}
