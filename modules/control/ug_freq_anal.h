#pragma once
// ug_freq_anal ("Freq Analyser"): collects 1024 samples of "Signal in", analyses them (Hann window,
// real FFT) and writes two displays into arrays its panel hands it (SetDisplays): 512 bins in dB,
// smoothed by a quarter a step, and 528 bands spaced logarithmically from 10 Hz (11 octaves), each the
// area under the interpolated magnitude curve between its edges, in dB. After each analysis it asks
// the GUI to refresh and collects nothing until the GUI has handled that request, so the analysis
// rate follows the display rate.
//
// Threads: SetDisplays on the GUI thread (atomic pointers). The audio thread writes the arrays only
// while no refresh is pending; the panel copies them in its refresh, before the pending flag is
// cleared (release), and the next analysis starts after it sees the flag cleared (acquire).

#include "engine/ug_base.h"
#include "modules/control/RealFft.h"

#include <array>
#include <atomic>
#include <cstdint>

class ug_freq_anal : public ug_base
{
public:
    static constexpr int kBlock = 1024;
    static constexpr int kBins = 512;
    static constexpr int kBands = 528;
    static constexpr float kBandFloor = 1e-11f;

    ug_freq_anal();

    ug_base* Create() override;
    void ListInterface(InterfaceObjectArray& list) override;
    int Open() override;

    /// GUI thread: the panel's arrays (at least kBins and exactly kBands floats); null stops writing.
    void SetDisplays(float* spectrum, float* bands);

    void Collect(int bufferOffset, int sampleFrames);
    void WaitForDisplay(int bufferOffset, int sampleFrames);
    /// One analysis of the input buffer (audio thread).
    void Analyse();
    /// The call queued by Open: the first analysis, unless collecting has made it already.
    void FirstAnalysis();

    int32_t Analyses() const { return analyses_; }
    bool Waiting() const
    {
        return IsProcessFunction(static_cast<process_func_ptr>(&ug_freq_anal::WaitForDisplay));
    }

private:
    void WriteBands(float* bands, float sampleRate);

    std::atomic<float*> spectrumDisplay_{nullptr};
    std::atomic<float*> bandDisplay_{nullptr};
    std::array<float, kBlock> input_{};
    int16_t frequencyScale_ = 0;
    float* signal_ = nullptr;
    int32_t fillCount_ = 0;
    std::array<float, kBlock> work_{};
    std::array<float, kBlock> window_{};
    int32_t bandCount_ = kBands;
    ks::RealFft fft_{kBlock};
    int32_t analyses_ = 0;

    CString ClassName() const override { return "ug_freq_anal"; }
};
