#include "modules/audio/ug_wave_in.h"

#include "catalogue/ModuleRegistry.h"
#include "catalogue/Module_Info.h"
#include "engine/KsAudioMaster.h"
#include "engine/LookupTable.h"
#include "modules/audio/CRiffFile.h"
#include "platform/sys/WavFile.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <typeinfo>

namespace
{
ks::ModuleRegistration waveInRegistration("Audio In", 429, 323, nullptr, &ks::dspFactory<ug_wave_in>,
                                          ModuleFlags::StructureView | ModuleFlags::Mark8);

constexpr uint16_t kTagPcm = 1;
constexpr uint16_t kTagFloat = 3;
constexpr uint32_t kWaveForm = MakeRiffChunkId("WAVE");
// What the kernel is asked to read ahead when a file is loaded.
constexpr uint64_t kReadAheadBytes = 1 << 20;

const char16_t* const kNotValid = u"This is not a valid WAVE file format";

// The samples of a step cannot leave the buffer: after a refill moves the position back, the
// largest step still leaves room for the 4 frames the interpolation reads ahead.
static_assert((ug_wave_in::kMaxIncrement >> 24) + ug_wave_in::kHistoryFrames <
              ug_wave_in::kBufferFloats / 2 - 2 * ug_wave_in::kHistoryFrames);

/// 8-tap interpolation over 32 phases with a linear blend between neighbouring phases, taps summed
/// in order in single precision; the scale 2^-20 gives half the sample value.
inline float interpolate(const float* table, const float* taps, int stride, uint32_t phase)
{
    const float* rowA = table + (phase >> 19) * 8;
    const float* rowB = rowA + 8;
    const uint32_t blend = phase & 0x7FFFF;
    float a = 0.0f;
    float b = 0.0f;
    for (int j = 0; j < 8; ++j)
    {
        a += rowA[j] * taps[j * stride];
        b += rowB[j] * taps[j * stride];
    }
    return (float(0x80000 - blend) * a + float(blend) * b) * (1.0f / 1048576.0f);
}
} // namespace

ug_wave_in::ug_wave_in() = default;
ug_wave_in::~ug_wave_in() = default;

ug_base* ug_wave_in::Create()
{
    return new ug_wave_in;
}

void ug_wave_in::ListPins(InterfaceObjectArray& list, const char16_t* gateDefault, bool withMode)
{
    const char16_t* fileHint =
        u"Enter the .WAV filename.  Check the menu 'Audio - Preferences' for the default directory.";
    list.push_back(new InterfaceObject(nullptr, typeid(float*), u"Gate", DR_IN, DT_FSAMPLE, gateDefault,
                                       CString(), PinFlags::InputMark, u"Triggers wave file playback",
                                       &gate_));
    list.push_back(new InterfaceObject(nullptr, typeid(float*), u"Pitch Shift", DR_IN, DT_FSAMPLE, u"5",
                                       u"100, 0, 10, 0", PinFlags::InputMark,
                                       u"1 Volt per Octave, 5V = Original Pitch", &pitch_));
    list.push_back(new InterfaceObject(nullptr, typeid(float*), u"Left Out", DR_OUT, DT_FSAMPLE, CString(),
                                       CString(), 0, CString(), &left_));
    list.push_back(new InterfaceObject(nullptr, typeid(float*), u"Right Out", DR_OUT, DT_FSAMPLE, CString(),
                                       CString(), 0, CString(), &right_));
    list.push_back(new InterfaceObject(&fileName_, typeid(CString), u"File Name", DR_IN, DT_TEXT, u"Wavefile",
                                       u"wav", PinFlags::Filename, fileHint));
    if (withMode)
        list.push_back(new InterfaceObject(&mode_, typeid(int16_t), u"Mode", DR_IN, DT_ENUM, u"1",
                                           u"File,Soundcard In", 0,
                                           u"Selects either live audio or Wave file playback"));
}

void ug_wave_in::ListInterface(InterfaceObjectArray& list)
{
    ListPins(list, u"1", true);
}

// ---- Loading ------------------------------------------------------------------------------------

void ug_wave_in::Report(const CString& text)
{
    // Every voice loads the same name: the first to fail speaks for all of them.
    ug_wave_in& first = VoiceZero();
    if (first.reported_ && first.reportedName_ == fileName_) return;
    first.reported_ = true;
    first.reportedName_ = fileName_;
    ShowMessage(text);
}

void ug_wave_in::Unload()
{
    loadedName_.Empty();
    file_.reset();
    hasLoop_ = false;
    loopStart_ = loopEnd_ = 0;
    dataOffset_ = -1;
    dataSize_ = 0;
    bytesRead_ = 0;
    primed_ = false;
}

int ug_wave_in::LoadFile()
{
    if (file_ && fileName_ == loadedName_) return 0;
    Unload();
    lastName_ = fileName_;
    if (fileName_.IsEmpty()) return 0;

    std::unique_ptr<CFile> file = master ? master->OpenFileOrEmbedded(fileName_, u"wav") : nullptr;
    CRiffFile riff;
    uint32_t form = 0;
    if (!file || riff.Open(*file, form))
    {
        CString text(u"Can't open: ");
        text += fileName_;
        text += u". Check: filename is correct, check it's a WAVE file, check your directory settings "
                u"(Audio/Preferences)";
        Report(text);
        return 1;
    }
    if (form != kWaveForm)
    {
        Report(kNotValid);
        return 1;
    }

    std::unique_ptr<uint8_t[]> format;
    std::unique_ptr<uint8_t[]> loop;
    uint32_t formatBytes = 0;
    uint32_t loopBytes = 0;
    uint32_t dataBytes = 0;
    int64_t dataOffset = -1;
    riff.AddMatch(CRiffFile::riff_match("Format", "WAVE", "fmt ", &format, &formatBytes, 1, nullptr));
    riff.AddMatch(CRiffFile::riff_match("Data", "WAVE", "data", nullptr, &dataBytes, 1, &dataOffset));
    riff.AddMatch(CRiffFile::riff_match("LoopInfo", "WAVE", "smpl", &loop, &loopBytes, 1, nullptr));
    riff.ReadMatches();

    // A format too short to hold its fields, or one of no channels, bits or sample rate, is no format
    // at all (a rate of 0 would play the first frame for ever and never let the module sleep).
    ks::WavFormatFields fields;
    if (!format || !ks::readWavFormatFields({format.get(), formatBytes}, fields) || fields.channels == 0 ||
        fields.bits == 0 || fields.sampleRate == 0 || dataOffset < 0 || dataBytes == 0)
    {
        Report(kNotValid);
        return 1;
    }
    if (fields.channels > 2)
    {
        Report(u"Multichannel WAVE file format is not supported");
        return 1;
    }
    // Float of another size than 32 bits counts as PCM, and so is refused by the PCM rule.
    const uint16_t tag = fields.tag == kTagFloat && fields.bits != 32 ? kTagPcm : fields.tag;
    if (tag == kTagPcm && fields.bits == 8)
        encoding_ = Encoding::pcm8;
    else if (tag == kTagPcm && fields.bits == 16)
        encoding_ = Encoding::pcm16;
    else if (tag == kTagFloat)
        encoding_ = Encoding::float32;
    else
    {
        Report(tag == kTagPcm
                   ? u"This WAVE file format is not supported.  Convert it to 16 bit uncompressed mono "
                     u"or stereo."
                   : u"This WAVE file format is not supported.  Convert it to PCM or Float.");
        return 1;
    }
    channels_ = fields.channels;
    bytesPerSample_ = fields.bits / 8u;
    frameBytes_ = bytesPerSample_ * uint32_t(channels_);
    // A partial frame at the end is no sample.
    const uint32_t frames = dataBytes / frameBytes_;
    if (frames == 0)
    {
        Report(kNotValid);
        return 1;
    }
    dataSize_ = frames * frameBytes_;
    dataOffset_ = dataOffset;
    fileRate_ = fields.sampleRate;
    uint32_t first = 0;
    uint32_t last = 0;
    // A loop must lie inside the data and hold a frame (one of length 0 would spin for ever).
    hasLoop_ = loop && ks::readWavLoop({loop.get(), loopBytes}, frames, first, last);
    loopStart_ = hasLoop_ ? first * frameBytes_ : 0;
    loopEnd_ = hasLoop_ ? (last + 1) * frameBytes_ : 0;

    file_ = std::move(file);
    file_->AdviseSequentialRead(uint64_t(dataOffset_), std::min<uint64_t>(dataSize_, kReadAheadBytes));
    loadedName_ = fileName_;
    return 0;
}

void ug_wave_in::StopOutputs(ks::SampleTime time)
{
    plugs[PN_LEFT]->SetState(time, ST_STOP);
    plugs[PN_RIGHT]->SetState(time, ST_STOP);
}

void ug_wave_in::AfterLoad(ks::SampleTime time, int result)
{
    play_ = &ug_wave_in::PlayIdle;
    if (result != 0)
    {
        SetProcessFunction(&ug_wave_in::PlayIdle);
        StopOutputs(time);
        return;
    }
    SetProcessFunction(&ug_wave_in::ProcessGateScanner);
}

int ug_wave_in::Open()
{
    ug_base::Open();
    interpolation_ = SharedFloatTable(CString(ks::kSincInterpolationTableName), -1,
                                      [](ULookup& t) { ks::fillSincInterpolationTable(t); })
                         ->GetBlock();
    const float rate = master ? master->SampleRate() : 0.0f;
    engineRate_ = rate >= 1.0f ? rate : 1.0f; // a rate not yet known must not divide by 0
    fileMode_ = mode_ == 0;
    if (!fileMode_)
    {
        SetProcessFunction(&ug_base::ProcessNothing);
        return 0;
    }
    // A file named when the engine starts is loaded and its first buffer read here, off the audio
    // thread; the first start of playback then reads nothing.
    if (!fileName_.IsEmpty())
    {
        const int result = LoadFile();
        AfterLoad(sampleClock, result);
        primed_ = result == 0 && !ReadFirstBuffer();
    }
    return 0;
}

// ---- Streaming ----------------------------------------------------------------------------------

uint32_t ug_wave_in::PitchToIncrement(float pitch) const
{
    const float ratio = std::exp2((pitch - 0.5f) * 10.0f);
    const float increment = (ratio / engineRate_) * 16777216.0f * float(fileRate_);
    if (!(increment > 0.0f)) return 0;
    if (increment >= float(kMaxIncrement)) return kMaxIncrement;
    return uint32_t(increment);
}

uint32_t ug_wave_in::ReadData(uint32_t request, bool loop)
{
    uint8_t* out = raw_;
    uint32_t total = 0;
    while (total < request)
    {
        const uint32_t limit = loop ? loopEnd_ : dataSize_;
        const uint32_t piece = std::min(request - total, limit - bytesRead_);
        if (piece > 0)
        {
            const uint32_t got = file_->Read(out + total, piece);
            bytesRead_ += got;
            total += got;
            if (got < piece)
            {
                // The file holds less than its header said (or cannot be read): the data ends here,
                // with its last whole frame.
                dataSize_ = bytesRead_ - bytesRead_ % frameBytes_;
                hasLoop_ = hasLoop_ && loopEnd_ <= dataSize_;
                break;
            }
        }
        // A piece that filled the request short of the loop's end leaves the position where it is.
        if (!loop || bytesRead_ < loopEnd_) break;
        // At the loop's end: back to its start. A file that cannot seek plays on past the loop.
        if (file_->Seek(dataOffset_ + int64_t(loopStart_), CFile::begin) < 0)
        {
            hasLoop_ = false;
            loop = false;
            continue;
        }
        bytesRead_ = loopStart_;
    }
    return total;
}

bool ug_wave_in::Refill(bool gateHigh)
{
    if (bytesRead_ >= dataSize_)
    {
        play_ = &ug_wave_in::PlayIdle;
        ResetSleepCountdown();
        return true;
    }
    const int history = kHistoryFrames * channels_;
    const int room = kBufferFloats - history;
    std::memmove(buffer_, buffer_ + room, size_t(history) * sizeof(float));

    // A loop is taken only while playback has not passed it: it never reads backwards.
    const bool loop = hasLoop_ && gateHigh && bytesRead_ <= loopEnd_;
    const uint32_t got = ReadData(uint32_t(room) * bytesPerSample_, loop);
    const int samples = int(got / frameBytes_) * channels_;
    float* out = buffer_ + history;
    switch (encoding_)
    {
    case Encoding::pcm8:
        for (int i = 0; i < samples; ++i)
            out[i] = float(int(raw_[i]) - 127) * (1.0f / 256.0f);
        break;
    case Encoding::pcm16:
        ks::convertWavSamples(ks::WavEncoding::pcm16, raw_, size_t(samples), out);
        break;
    case Encoding::float32:
        ks::convertWavSamples(ks::WavEncoding::float32, raw_, size_t(samples), out);
        break;
    }
    std::fill(out + samples, buffer_ + kBufferFloats, 0.0f);
    readPos_ -= room;
    return false;
}

bool ug_wave_in::ReadFirstBuffer()
{
    if (file_->Seek(dataOffset_, CFile::begin) < 0) return true;
    bytesRead_ = 0;
    // The first frames have silence before them.
    std::fill(buffer_ + kBufferFloats - 2 * kHistoryFrames, buffer_ + kBufferFloats, 0.0f);
    return Refill(true);
}

void ug_wave_in::StartPlayback(ks::SampleTime time, int index)
{
    if (!file_) return;
    SetProcessFunction(&ug_wave_in::ProcessGateScanner);
    phase_ = 0;
    const bool ended = primed_ ? false : ReadFirstBuffer();
    primed_ = false;
    if (ended)
    {
        play_ = &ug_wave_in::PlayIdle;
        StopOutputs(time);
        return;
    }
    play_ = channels_ == 1 ? &ug_wave_in::PlayMono : &ug_wave_in::PlayStereo;
    readPos_ = kHistoryFrames * channels_;
    bufferEnd_ = kBufferFloats - 4 * channels_;
    plugs[PN_LEFT]->SetState(time, ST_RUN);
    plugs[PN_RIGHT]->SetState(time, ST_RUN);
    increment_ = PitchToIncrement(pitch_[index]);
}

// ---- Process routines ---------------------------------------------------------------------------

template <int Channels> void ug_wave_in::Play(int bufferOffset, int sampleFrames)
{
    float* left = left_ + bufferOffset;
    float* right = right_ + bufferOffset;
    const float* gate = gate_ + bufferOffset;
    const float* pitch = pitch_ + bufferOffset;
    const bool pitchStreams = pitchState_ == ST_RUN;
    const float* table = interpolation_;
    for (int i = 0; i < sampleFrames; ++i)
    {
        if (readPos_ >= bufferEnd_ && Refill(gate[i] > 0.0f))
        {
            StopOutputs(sampleClock + i);
            sleepCount -= sampleFrames - i;
            std::fill(left + i, left + sampleFrames, 0.0f);
            std::fill(right + i, right + sampleFrames, 0.0f);
            return;
        }
        if (pitchStreams) increment_ = PitchToIncrement(pitch[i]);
        // The sample at the position first, then the step: the first frame is played too.
        const float* taps = buffer_ + readPos_ - 3 * Channels;
        const float value = interpolate(table, taps, Channels, phase_);
        left[i] = value;
        right[i] = Channels == 1 ? value : interpolate(table, taps + 1, Channels, phase_);
        phase_ += increment_;
        if (phase_ > 0xFFFFFF)
        {
            readPos_ += int(phase_ >> 24) * Channels;
            phase_ &= 0xFFFFFF;
        }
    }
}

void ug_wave_in::PlayMono(int bufferOffset, int sampleFrames)
{
    Play<1>(bufferOffset, sampleFrames);
}

void ug_wave_in::PlayStereo(int bufferOffset, int sampleFrames)
{
    Play<2>(bufferOffset, sampleFrames);
}

void ug_wave_in::PlayIdle(int bufferOffset, int sampleFrames)
{
    if (sleepCount >= 0)
    {
        std::fill(left_ + bufferOffset, left_ + bufferOffset + sampleFrames, 0.0f);
        std::fill(right_ + bufferOffset, right_ + bufferOffset + sampleFrames, 0.0f);
        sleepCount -= sampleFrames;
    }
    // Without a file there is no gate to wait for: the module may sleep whatever the gate does (a
    // new file name wakes it, and a gate that stayed high then starts the file).
    if ((gateState_ == 0 || !file_) && sleepCount <= 0) SetProcessFunction(&ug_base::ProcessIdle);
}

void ug_wave_in::ProcessGateScanner(int bufferOffset, int sampleFrames)
{
    if (gateState_ == 0)
    {
        (this->*play_)(bufferOffset, sampleFrames);
        return;
    }
    // The clock follows the stretches so that starts and state changes carry their own times; the
    // block runner advances it again afterwards.
    const ks::SampleTime start = sampleClock;
    const int end = bufferOffset + sampleFrames;
    int from = bufferOffset;
    for (int i = bufferOffset; i < end; ++i)
    {
        const bool high = gate_[i] > 0.0f;
        if (high == gateHeld_) continue;
        if (i > from)
        {
            (this->*play_)(from, i - from);
            sampleClock += i - from;
            from = i;
        }
        gateHeld_ = high;
        // A fall changes only the held state: playback continues.
        if (high) StartPlayback(sampleClock, i);
    }
    if (end > from) (this->*play_)(from, end - from);
    sampleClock = start;
    if (gateState_ == 1) gateState_ = 0;
}

// ---- Events -------------------------------------------------------------------------------------

void ug_wave_in::OnPlugStateChange(ks::SampleTime time, UPlug* input, state_type state)
{
    switch (input->index)
    {
    case PN_MODE:
        // The mode is read only when the module opens.
        if (time >= 5 && this == prototype) ShowMessage(u"For change to take effect, Restart sound");
        break;
    case PN_FILE_NAME:
        // The same name again (loaded or not) loads nothing and repeats no message.
        if (!fileMode_ || fileName_ == lastName_) break;
        ResetSleepCountdown();
        AfterLoad(time, LoadFile());
        break;
    case PN_GATE:
        gateState_ = state == ST_RUN ? 2 : 1;
        if (!fileMode_) break;
        if (file_)
            SetProcessFunction(&ug_wave_in::ProcessGateScanner);
        else
        {
            SetProcessFunction(&ug_wave_in::PlayIdle);
            StopOutputs(time);
        }
        break;
    case PN_PITCH:
        pitchState_ = state;
        if (file_) increment_ = PitchToIncrement(input->GetValueAtPosition());
        break;
    default:
        break;
    }
}
