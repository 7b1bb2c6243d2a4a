/*
 * Shows a spectrum as a curve over a labelled level and frequency grid. CreateDspObject hands the
 * analyser pointers to bins and bands; Refresh copies both into the shown arrays, and Paint reads
 * only those copies. IsLogarithmic is asked on each paint and decides between bins on a linear
 * axis and bands on a logarithmic one. LabelPlaces and LevelToY hold the axis mappings and depend
 * on nothing but their arguments.
 */
#include "panel/Ctl_FreqAn.h"

#include "catalogue/NamedDocumentFactory.h"
#include "document/IPlug.h"
#include "gui/CVisualOb.h"
#include "gui/SkinFontInfo.h"
#include "modules/control/ug_freq_anal.h"
#include "platform/afx/Number.h"
#include "platform/win/CDC.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

IMPLEMENT_SERIAL(Ctl_FreqAn, Ctl_SelfDrawing, 1)

/// The sample rate of the instance resumed last (the application's).
float GetGlobalSampleRate();

namespace
{
// The document class of "Freq Analyser".
const ks::NamedDocumentFactoryRegistration
    spectrumDisplayDocumentRegistration("Ctl_FreqAn", &ks::documentFactory<Ctl_FreqAn>);
} // namespace

namespace
{
constexpr uint32_t kSpectrumParentFlags = 0x22;
constexpr COLORREF kSpectrumGrid = RGB(0, 80, 0);
constexpr COLORREF kSpectrumCurve = RGB(0, 255, 0);
constexpr int kSpectrumRange = 75; // dB over the window height
constexpr int kSpectrumTop = 5;    // dB at the top edge
constexpr int kSpectrumOctaves = 11;
constexpr double kSpectrumLowest = 10.0; // Hz at the left edge of the log axis
constexpr int kSpectrumShortTick = 8;
// Drawing coordinates stay far inside what the back end takes.
constexpr double kSpectrumCoordinateLimit = 1e6;

int saturatingRound(double v)
{
    // NaN becomes a large positive coordinate, which as a window row lies far below the visible
    // area.
    if (std::isnan(v)) return int(kSpectrumCoordinateLimit);
    return int(std::clamp(v, -kSpectrumCoordinateLimit, kSpectrumCoordinateLimit));
}

CString labelText(int f)
{
    if (f > 999)
    {
        std::string text = ks::formatFixed(f / 1000.0, 1);
        // Whole thousands lose their decimal: 2000 gives "2k", while 1500 stays "1.5k".
        if (text.size() > 2 && text.ends_with(".0")) text.resize(text.size() - 2);
        return CString(text + "k");
    }
    return CString(std::to_string(f));
}
} // namespace

Ctl_FreqAn::Ctl_FreqAn()
{
    init();
}

Ctl_FreqAn::Ctl_FreqAn(Module_Info* info) : Ctl_SelfDrawing(info)
{
    init();
}

void Ctl_FreqAn::init()
{
    SetDatatype(0);
    // At -100 dB the curve lies below the window, so nothing shows until real levels have been
    // copied.
    bins.fill(kFloor);
    bands.fill(kFloor);
    shownBins.fill(kFloor);
    shownBands.fill(kFloor);
}

ug_base* Ctl_FreqAn::CreateDspObject()
{
    ug_base* dsp = Ctl_SelfDrawing::CreateDspObject();
    // The analyser receives raw pointers into this object's own arrays, so they must stay in place
    // for as long as it writes to them.
    if (auto* analyser = dynamic_cast<ug_freq_anal*>(dsp)) analyser->SetDisplays(bins.data(), bands.data());
    return dsp;
}

void Ctl_FreqAn::SendPlugValueToDsp(IPlug* plug)
{
    Ctl_SelfDrawing::SendPlugValueToDsp(plug);
    // The scale is looked up anew on each paint, so a redraw is enough to switch the axis.
    if (plug && plug->GetName() == CString(u"Freq Scale")) CDocOb::Notify(kCodeRedraw);
}

void Ctl_FreqAn::Refresh()
{
    // Only the first half of bins is displayed. The copy comes before the base call, so the redraw
    // it starts shows the new values.
    std::copy_n(bins.begin(), kShownBins, shownBins.begin());
    shownBands = bands;
    Ctl_SelfDrawing::Refresh();
}

void Ctl_FreqAn::CreatePanelControls(void* parent, void* pinMap)
{
    if (auto* v = static_cast<CVisualOb*>(parent)) v->SetFlags(kSpectrumParentFlags, true);
    Ctl_SelfDrawing::CreatePanelControls(parent, pinMap);
}

bool Ctl_FreqAn::IsLogarithmic()
{
    IPlug* scale = GetPlugByName(CString(u"Freq Scale"));
    // A missing plug counts as logarithmic, and so does any text other than "0".
    return !(scale && scale->GetValueText() == CString(u"0"));
}

int Ctl_FreqAn::LevelToY(float db, int height)
{
    // The scale runs from +5 dB at the top to -70 dB at the bottom. At height 75, -20 dB gives
    // 25.5 and so row 25, the same row as Paint's -20 grid line.
    return saturatingRound((double(kSpectrumTop) - double(db)) * height / kSpectrumRange + 0.5);
}

std::vector<std::pair<int, int>> Ctl_FreqAn::LabelPlaces(bool logarithmic, int width, float fs)
{
    std::vector<std::pair<int, int>> places;
    if (logarithmic)
    {
        // 10 Hz is x 0 and each octave takes an eleventh of the width: at width 110, 20 Hz lands
        // on x 10.
        auto place = [&](int f) {
            places.emplace_back(
                f, saturatingRound(width * std::log2(f / kSpectrumLowest) / kSpectrumOctaves + 0.5));
        };
        // The three loops together run strictly downwards, since Paint's overlap check expects the
        // labels from right to left.
        for (int f = 20000; f >= 1000; f -= 1000)
            place(f);
        for (int f = 900; f >= 100; f -= 100)
            place(f);
        for (int f = 90; f >= 20; f -= 10)
            place(f);
    }
    else if (fs > 0.0f && std::isfinite(fs))
    {
        const int rate = saturatingRound(fs);
        // Integer division picks the top label: 44100 / 10000 * 5000 is 20000. Half the sample
        // rate falls on the right edge. A rate below 10000 gives no labels.
        for (int f = rate / 10000 * 5000; f > 10; f -= 1000)
            places.emplace_back(f, saturatingRound(double(f) * width * 2 / fs));
    }
    return places;
}

void Ctl_FreqAn::OnPaint(CVisualOb* host, CDC& dc)
{
    if (host) Paint(dc, host->GetClientRect().Size(), GetGlobalSampleRate(), host->GetSkin());
}

void Ctl_FreqAn::Paint(CDC& dc, CSize size, float fs, SkinInfo* skin)
{
    const int w = size.cx, h = size.cy;
    if (w <= 0 || h <= 0) return;
    const CPen grid(PS_SOLID, 1, kSpectrumGrid), curve(PS_SOLID, 1, kSpectrumCurve);
    const CPen oldPen = dc.SelectObject(grid);
    SkinTextScope text;
    text.Select(skin, dc, CString(u"tty"));

    for (int k = 0; k < 4; ++k)
    {
        // Lines at 0, -20, -40 and -60 dB; at height 75 they are rows 5, 25, 45 and 65.
        const int y = (kSpectrumTop + 20 * k) * h / kSpectrumRange;
        dc.MoveTo(15, y);
        dc.LineTo(w, y);
        dc.TextOut(5, y - 5, CString(std::to_string(-20 * k)));
    }

    const bool logarithmic = IsLogarithmic();
    // Starts beyond the right edge so that the first label is not suppressed.
    int limit = w + 100;
    for (const auto& [f, x] : LabelPlaces(logarithmic, w, fs))
    {
        dc.MoveTo(x, h);
        if (x < limit)
        {
            const CString label = labelText(f);
            const CSize extent = dc.GetTextExtentPoint32(label);
            dc.LineTo(x, extent.cy);
            const int left = x - extent.cx / 2;
            dc.TextOut(left, 0, label);
            // The next label must be centred at least this label's width further left. With x 200
            // and a label 20 wide, left is 190 and limit 170, so a frequency at x 171 gets only a
            // short tick.
            limit = left - extent.cx;
        }
        else
        {
            dc.LineTo(x, h - kSpectrumShortTick);
        }
    }

    dc.SelectObject(curve);
    std::vector<POINT> points;
    if (!logarithmic)
    {
        // Starting outside the window at the bottom hides the line leading up to the first value.
        // The 512 shown bins fill the width: at width 128, bin 511 is at x 127.
        points.push_back({-1, h});
        for (int k = 0; k < kShownBins; ++k)
            points.push_back({LONG(int64_t(k) * 2 * w / kBins), LevelToY(shownBins[size_t(k)], h)});
    }
    else
    {
        // The 528 bands over 11 octaves make 48 per octave, so the curve lines up with the
        // logarithmic labels.
        points.push_back({-100, h});
        for (int i = 0; i < kBands; ++i)
            points.push_back({LONG(int64_t(i) * w / kBands), LevelToY(shownBands[size_t(i)], h)});
    }
    dc.Polyline(points.data(), int(points.size()));
    text.Restore(dc);
    // Puts the former pen back before the local pens are destroyed.
    dc.SelectObject(oldPen);
}
