/*
 * Turns blocks of the input signal into a spectrum and a set of band levels for a display. Collect
 * fills a block, then Analyse windows it, transforms it, reduces it to magnitudes in the same work
 * buffer and writes the display arrays. After that WaitForDisplay holds off collecting until the
 * document object has no refresh pending, so the arrays are not rewritten while the GUI still has
 * to read them. SetDisplays supplies the arrays through atomic pointers, and a null pointer skips
 * that display.
 */
#include "modules/control/ug_freq_anal.h"

#include "catalogue/ModuleRegistry.h"
#include "catalogue/Module_Info.h"
#include "catalogue/NamedDocumentFactory.h"
#include "document/CUG.h"
#include "engine/KsAudioMaster.h"

#include <algorithm>
#include <cmath>
#include <typeinfo>

namespace
{
// The panel half, the spectrum display (panel/Ctl_FreqAn.h), lives with the panel controls; the record names
// its class.
constexpr char kFreqAnalDocumentClass[] = "Ctl_FreqAn";
ks::ModuleRegistration freqAnalRegistration("Freq Analyser", 468, 32828,
                                            &ks::namedDocumentFactory<kFreqAnalDocumentClass>,
                                            &ks::dspFactory<ug_freq_anal>,
                                            ModuleFlags::StructureView | ModuleFlags::PanelView);

constexpr float kLowestBand = 10.0f; // Hz
constexpr float kBandScale = 0.1025390625f;
constexpr float kBinScale = 0.0083984379f; // 8.6 / 1024
constexpr float kBinFloor = 1e-11f;

// The magnitude curve at fractional bin x (linear between its neighbours).
float curveAt(const float* m, float x)
{
    // Truncation equals rounding down here because x is not negative. The entry after i is read
    // even when x is whole, so it must exist.
    const int i = int(x);
    const float f = x - float(i);
    return m[i] + (m[i + 1] - m[i]) * f;
}
} // namespace

ug_freq_anal::ug_freq_anal()
{
    flags |= UGF_METER | UGF_BARRIER;
    for (int i = 0; i < kBlock; ++i)
    {
        // A sine-squared (Hann) window: 0 at i = 0, 0.5 at 256 and 1 at 512. It fades the block's
        // ends so that the cut there spreads less into other bins.
        const float s = std::sin(float(i) * 3.1415927f * 0.0009765625f);
        window_[size_t(i)] = s * s;
    }
}

ug_base* ug_freq_anal::Create()
{
    return new ug_freq_anal;
}

void ug_freq_anal::ListInterface(InterfaceObjectArray& list)
{
    list.push_back(new InterfaceObject(nullptr, typeid(float*), u"Signal in", DR_IN, DT_FSAMPLE, u"0", u"",
                                       PinFlags::LinearInput, u"", &signal_));
    list.push_back(new InterfaceObject(&frequencyScale_, typeid(int16_t), u"Freq Scale", DR_IN, DT_ENUM, u"0",
                                       u"1 Volt/Octave, 1 Volt/kHz ",
                                       PinFlags::Minimised | PinFlags::InputMark,
                                       u"Switches between 1 Volt per Octave or 1 Volt per kHz response."));
}

void ug_freq_anal::SetDisplays(float* spectrum, float* bands)
{
    // The release stores pair with the acquire loads in Analyse, so what was written to the arrays
    // before this call is visible there. The spectrum array needs kBins entries and the band array
    // bandCount_, and both must outlive their use here.
    spectrumDisplay_.store(spectrum, std::memory_order_release);
    bandDisplay_.store(bands, std::memory_order_release);
}

int ug_freq_anal::Open()
{
    ug_base::Open();
    fillCount_ = 0;
    analyses_ = 0;
    SetProcessFunction(&ug_freq_anal::Collect);
    RunDelayed(sampleClock + kBlock, static_cast<ug_func>(&ug_freq_anal::FirstAnalysis));
    return 0;
}

void ug_freq_anal::Collect(int bufferOffset, int sampleFrames)
{
    // Samples past the end of the block are dropped: with 1000 of 1024 collected, a call of 64
    // stores 24 and skips 40.
    const int n = std::min(sampleFrames, kBlock - fillCount_);
    std::copy_n(signal_ + bufferOffset, n, input_.begin() + fillCount_);
    fillCount_ += n;
    if (fillCount_ < kBlock) return;
    Analyse();
    SetProcessFunction(&ug_freq_anal::WaitForDisplay);
}

void ug_freq_anal::WaitForDisplay(int, int)
{
    // Without a document object there is nothing to wait for. Collecting resumes with the next
    // call, so the samples of this one are not taken.
    if (!documentObject || !documentObject->HasPendingRefresh()) SetProcessFunction(&ug_freq_anal::Collect);
}

void ug_freq_anal::FirstAnalysis()
{
    // Collecting never pauses before the first analysis, so it has normally made it by now; a second
    // one here would write the displays while the GUI may be reading them.
    if (analyses_ == 0) Analyse();
}

void ug_freq_anal::Analyse()
{
    ++analyses_;
    fillCount_ = 0;
    float* w = work_.data();
    for (int j = 0; j < kBlock; ++j)
        w[j] = window_[size_t(j)] * input_[size_t(j)];
    fft_.Transform(w);

    // Magnitudes into the work buffer: bins 0 .. 512 (DC halved, Nyquist not); 513 reads as 0 where
    // a band's edge interpolates at bin 512.
    const float dc = std::fabs(w[0]);
    // Both end terms must be saved before the loop, whose first pass overwrites w[1].
    const float nyquist = std::fabs(w[1]);
    // Works in place because it runs upwards: bin k is read from 2k and 2k + 1 and written to k, a
    // slot already read or saved. Running downwards would destroy bins not yet read.
    for (int k = 1; k < kBins; ++k)
        w[k] = std::sqrt(w[2 * k] * w[2 * k] + w[2 * k + 1] * w[2 * k + 1]);
    w[0] = dc * 0.5f;
    w[kBins] = nyquist;
    w[kBins + 1] = 0.0f;

    if (float* bands = bandDisplay_.load(std::memory_order_acquire))
        WriteBands(bands, master ? master->SampleRate() : 44100.0f);

    if (float* spectrum = spectrumDisplay_.load(std::memory_order_acquire))
    {
        for (int k = 0; k < kBins; ++k)
        {
            // The floor keeps the logarithm finite: a silent bin gives about -131 dB instead of
            // minus infinity.
            const float db = 10.0f * std::log10(std::max(w[k], kBinFloor) * kBinScale);
            // The display array is also the memory of the smoothing, a quarter new and three
            // quarters old: from -40, a level of 0 dB moves it to -30, then to -22.5. Its starting
            // contents therefore matter.
            spectrum[k] = (db + 3.0f * spectrum[k]) * 0.25f;
        }
    }
    // Requested after both arrays are written; this is also the refresh that WaitForDisplay waits
    // for.
    RequestGuiRefresh();
}

void ug_freq_anal::WriteBands(float* bands, float sampleRate)
{
    const float* m = work_.data();
    // The step is 1/48 of an octave, and l counts octaves above kLowestBand: band 0 is centred on
    // 10 Hz and band 48 on 20 Hz. With h as half a step, neighbouring bands share an edge.
    const float g = float(11.0 / 528.0);
    const float h = g * 0.5f;
    const float top = float(kBins);
    float l = 0.0f;
    for (int i = 0; i < bandCount_; ++i, l += g)
    {
        // The edges as fractional bin positions: bin k's centre, k x fs / 1024, is position k, where
        // the magnitude curve passes through M[k].
        const float lo = kLowestBand * std::exp2(l - h) * float(kBlock) / sampleRate;
        float hi = kLowestBand * std::exp2(l + h) * float(kBlock) / sampleRate;
        // Position 512 is half the sample rate. A band across it is cut there, and one wholly
        // above it stays 0 and ends at the floor level; together the two tests keep the reads
        // inside the buffer.
        hi = std::min(hi, top);
        float band = 0.0f;
        if (!(lo > top))
        {
            const int a = int(lo);
            const int b = int(hi);
            // Low bands are narrower than a bin: at 44100 Hz band 0 runs from about 0.231 to
            // 0.234. The curve is straight between two bins, so its value at the middle times the
            // width is the exact area.
            if (a >= b)
            {
                const float mid = (lo + hi) * 0.5f;
                const float f = mid - float(int(mid));
                band = (m[a] + (m[a + 1] - m[a]) * f) * (hi - lo);
            }
            else
            {
                // The area in three parts. From 2.5 to 5.25: half a bin at the lower edge's value,
                // the averages of bins 3 with 4 and 4 with 5, then a quarter bin at the upper
                // edge's value, 2.75 bins in all.
                band = curveAt(m, lo) * (1.0f - (lo - float(a)));
                for (int k = a + 1; k < b; ++k)
                    band += (m[k] + m[k + 1]) * 0.5f;
                band += (hi - float(b)) * curveAt(m, hi);
            }
        }
        bands[i] = 10.0f * std::log10(std::max(band, kBandFloor) * kBandScale);
    }
}
