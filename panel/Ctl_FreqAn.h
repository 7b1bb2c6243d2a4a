#pragma once
// Ctl_FreqAn: the display of "Freq Analyser". It owns the two arrays its DSP module writes (512 FFT
// bins and 528 logarithmic bands, in dB), copies them on each refresh and paints the copy as a green
// curve on a dB grid (+5 dB at the top, 75 dB over the height) with a linear (bins, "Freq Scale" "0")
// or logarithmic (bands, 10 Hz and 11 octaves) frequency axis.
//
// Threads: the DSP module writes the arrays only while no refresh is pending; the refresh copies them
// before the pending flag is cleared ("refr", CUG::OnDspMessage), so painting never reads what the
// audio thread writes. GUI side otherwise.

#include "panel/SelfDrawing.h"

#include <array>
#include <utility>
#include <vector>

class SkinInfo;

class Ctl_FreqAn : public Ctl_SelfDrawing
{
    DECLARE_SERIAL(Ctl_FreqAn)

public:
    static constexpr int kBins = 1024;
    static constexpr int kShownBins = 512;
    static constexpr int kBands = 528;
    static constexpr float kFloor = -100.0f;

    Ctl_FreqAn();
    explicit Ctl_FreqAn(Module_Info* info);

    /// The module's DSP object; an analyser gets the arrays.
    ug_base* CreateDspObject() override;
    /// The control's handling; "Freq Scale" redraws in the new scale.
    void SendPlugValueToDsp(IPlug* plug) override;
    /// The arrays copied for painting, then the windows redraw.
    void Refresh() override;
    /// Flags 0x22 on `parent`, then the window.
    void CreatePanelControls(void* parent, void* pinMap) override;

    void OnPaint(CVisualOb* host, CDC& dc) override;
    CSize GetPreferredSize() override { return CSize(128, 50); }

    /// Paints a window of `size` at sample rate `fs`, text in the skin's "tty" style.
    void Paint(CDC& dc, CSize size, float fs, SkinInfo* skin = nullptr);
    /// True unless "Freq Scale" holds exactly "0".
    bool IsLogarithmic();
    /// The window row of a level in dB, saturating (-inf and NaN go below the window).
    static int LevelToY(float db, int height);
    /// The label frequencies and their x for a window `width` wide at `fs`, highest first.
    static std::vector<std::pair<int, int>> LabelPlaces(bool logarithmic, int width, float fs);

    // What the DSP module writes, and the copy painted.
    std::array<float, kBins> bins;
    std::array<float, kBands> bands;
    std::array<float, kShownBins> shownBins;
    std::array<float, kBands> shownBands;

private:
    void init();
};
