#include "modules/audio/ug_wave_out.h"

#include "catalogue/ModuleRegistry.h"
#include "catalogue/Module_Info.h"
#include "engine/KsAudioMaster.h"
#include "platform/afx/Number.h"
#include "platform/sys/ByteOrder.h"
#include "platform/sys/Clock.h"
#include "platform/sys/ShellExecute.h"
#include "platform/sys/WavFile.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <typeinfo>

namespace
{
ks::ModuleRegistration waveOutRegistration("Audio Out", 401, 323, nullptr, &ks::dspFactory<ug_wave_out>,
                                           ModuleFlags::StructureView | ModuleFlags::Mark8);

const char16_t* const kFileHint =
    u"Enter the .WAV filename.  Check the menu 'Audio - Preferences' for the default directory.";
// The timer of a run without a file never needs more frames than this.
constexpr int64_t kMaxTimedFrames = int64_t(1) << 52;
// The writer's ring holds at least this much sound, so that a slow disk has time to catch up.
constexpr double kRingSeconds = 2.0;

/// 16-bit PCM: clamped to the single-precision +-0.999, times 32768, rounded to even; NaN gives 0.
inline int16_t toPcm16(float value)
{
    if (std::isnan(value)) return 0;
    const float clamped = std::clamp(value, -0.999f, 0.999f);
    return int16_t(std::lrintf(clamped * 32768.0f));
}

inline void putSample(uint8_t*& out, float value, bool asFloat)
{
    if (asFloat)
    {
        uint32_t bits;
        std::memcpy(&bits, &value, 4);
        ks::writeLe32(out, bits);
        out += 4;
    }
    else
    {
        ks::writeLe16(out, uint16_t(toPcm16(value)));
        out += 2;
    }
}
} // namespace

ug_wave_out::ug_wave_out()
{
    flags |= UGF_BARRIER;
}

ug_wave_out::~ug_wave_out()
{
    // A graph deleted without closing (an engine torn down abruptly) still leaves a whole file.
    CloseFile();
}

ug_base* ug_wave_out::Create()
{
    return new ug_wave_out;
}

void ug_wave_out::ListPins(InterfaceObjectArray& list, bool recorder)
{
    list.push_back(new InterfaceObject(nullptr, typeid(float*), u"Left (Mono)", DR_IN, DT_FSAMPLE, CString(),
                                       CString(), PinFlags::LinearInput, CString(), &left_));
    list.push_back(new InterfaceObject(nullptr, typeid(float*), u"Right", DR_IN, DT_FSAMPLE, CString(),
                                       CString(), PinFlags::LinearInput, CString(), &right_));
    list.push_back(new InterfaceObject(&fileName_, typeid(CString), u"File Name", DR_IN, DT_TEXT, u"Wavefile",
                                       u"wav", PinFlags::Filename, kFileHint));
    auto* format = new InterfaceObject(&format_, typeid(int16_t), u"Format", DR_IN, DT_ENUM, u"0",
                                       u"16 bit, 32 bit float", PinFlags::Minimised, u"Sets the file format");
    if (recorder)
        list.push_back(format);
    else
        list.push_back(new InterfaceObject(
            &mode_, typeid(int16_t), u"Mode", DR_IN, DT_ENUM, u"1", u"File,Speaker,No Audio", 0,
            u"'File' mode directs output to a WAV file, 'Speaker' to the default "
            u"DirectSound device"));
    list.push_back(new InterfaceObject(
        &sampleTime_, typeid(double), recorder ? u"Time Limit" : u"Sample Time", DR_IN, DT_DOUBLE, u"4",
        CString(), PinFlags::Minimised, u"Sets length of WAV file, in seconds"));
    list.push_back(new InterfaceObject(&playWavefile_, typeid(bool), u"Play Wavefile", DR_IN, DT_BOOL, u"0",
                                       CString(), PinFlags::Minimised,
                                       u"Plays sound once it is written to file"));
    list.push_back(new InterfaceObject(&reportStats_, typeid(bool), u"Report Stats", DR_IN, DT_BOOL, u"0",
                                       CString(), PinFlags::Minimised,
                                       u"After writing to File, shows efficiency statistics"));
    if (!recorder) list.push_back(format);
}

void ug_wave_out::ListInterface(InterfaceObjectArray& list)
{
    ListPins(list, false);
}

// ---- Open and close -----------------------------------------------------------------------------

int64_t ug_wave_out::FramesForTime(double sampleRate, double seconds, int64_t limit)
{
    const double frames = std::trunc(sampleRate * seconds);
    if (!(frames >= 1.0)) return 1; // also NaN
    if (frames >= double(limit)) return limit;
    return int64_t(frames);
}

int ug_wave_out::Open()
{
    // A module opened again starts a new file; the last one is completed first.
    CloseFile();
    ug_base::Open();
    framesWritten_ = 0;
    recording_ = false;
    reportedWriteError_ = false;
    writePosition_ = 0;
    filePath_.Empty();
    channels_ = plugs[PN_RIGHT]->HasRealSource() ? 2 : 1;
    if (!left_)
    {
        // Nothing feeds the left input: it records silence.
        silence_.assign(size_t(master ? master->SubBlockSize() : 0), 0.0f);
        left_ = silence_.data();
    }
    switch (mode_)
    {
    case MODE_FILE:
        fileFormat_ = format_;
        bits_ = fileFormat_ == 0 ? 16 : 32;
        frameBytes_ = channels_ * bits_ / 8;
        if (bits_ == 16)
            SetProcessFunction(channels_ == 1 ? &ug_wave_out::ConvertMono16 : &ug_wave_out::ConvertStereo16);
        else
            SetProcessFunction(channels_ == 1 ? &ug_wave_out::CopyMonoFloat : &ug_wave_out::CopyStereoFloat);
        if (fileName_.IsEmpty() || OpenFile() != 0) SetProcessFunction(&ug_base::ProcessNothing);
        break;
    case MODE_NO_AUDIO:
        SetProcessFunction(&ug_base::ProcessNothing);
        break;
    default:
        // The plug-in has no sound card of its own to play to.
        SetProcessFunction(&ug_base::ProcessNothing);
        return 0;
    }

    // The timing step.
    startClock_ = ks::monotonicMilliseconds();
    const double rate = master ? master->SampleRate() : 0.0;
    const int64_t limit =
        recording_ ? int64_t(ks::kMaxWavDataBytes / uint64_t(frameBytes_)) : kMaxTimedFrames;
    const int64_t frames = FramesForTime(rate, sampleTime_, limit);
    if (mode_ == MODE_NO_AUDIO) framesWritten_ = frames;
    if (recording_)
        framesLeft_ = frames;
    else
        RunDelayed(sampleClock + frames - 1, static_cast<ug_func>(&ug_wave_out::OnTimeLimit));
    return 0;
}

int ug_wave_out::OpenFile()
{
    ks::WriteFile file = master ? master->OpenFileForModule(fileName_, u"wav")
                                : ks::OpenFileForWriting(fileName_, u"wav", CString());
    ks::KeepRecoveredTakes(file, &ks::fitWavHeaderToFile, [this](const CString& text) { ShowMessage(text); });
    const float engineRate = master ? master->SampleRate() : 0.0f;
    // A rate not yet known (0) still makes a header a reader takes.
    const auto rate = uint32_t(std::clamp(std::trunc(double(engineRate)), 1.0, 4294967295.0));
    const uint32_t channels = uint32_t(channels_);
    const ks::WavEncoding encoding = bits_ == 16 ? ks::WavEncoding::pcm16 : ks::WavEncoding::float32;
    const uint64_t frameBytes = uint64_t(frameBytes_);
    auto header = [=](uint64_t dataBytes, uint8_t* out)
    {
        // Only whole frames count, and never more than the header can hold.
        const uint64_t counted = std::min(dataBytes - dataBytes % frameBytes,
                                          ks::kMaxWavDataBytes - ks::kMaxWavDataBytes % frameBytes);
        ks::writeWavHeader(out, channels, rate, encoding, uint32_t(counted));
    };
    const auto ringBytes = size_t(double(rate) * double(frameBytes) * kRingSeconds);
    if (!file.ok() || !writer_.open(std::move(file.sink), ks::kWavHeaderBytes, header, ringBytes))
    {
        CString text(u"File open error : ");
        text += file.path;
        ShowMessage(text);
        if (master) master->RequestWake();
        return 1;
    }
    filePath_ = file.path;
    writeError_.Prepare(file);
    recording_ = true;
    // The empty header could not be written: the file is reported, and recording ends.
    if (writer_.failed()) ReportWriteError();
    return 0;
}

void ug_wave_out::FlushBuffer(bool mayWait)
{
    const int pending = writePosition_;
    writePosition_ = 0;
    if (pending == 0 || !recording_) return;
    if (writer_.failed())
    {
        ReportWriteError();
        return;
    }
    const auto size = size_t(pending);
    // Waiting for room is allowed only where the caller may wait, or while the host renders
    // offline (asked only when the ring is full).
    bool taken = writer_.tryAppend(buffer_, size);
    if (!taken && (mayWait || (master && master->ProcessesOffline())))
        taken = writer_.waitForRoom(size) && writer_.tryAppend(buffer_, size);
    if (taken)
    {
        framesWritten_ += pending / frameBytes_;
        return;
    }
    if (writer_.failed())
        ReportWriteError();
    else if (writer_.noteDropped(size))
    {
        CString text(u"The disk did not keep up and audio was dropped from the recording: ");
        text += filePath_;
        ShowMessage(text);
    }
}

void ug_wave_out::ReportWriteError()
{
    recording_ = false;
    SetProcessFunction(&ug_base::ProcessNothing);
    if (reportedWriteError_) return;
    reportedWriteError_ = true;
    ShowMessage(writeError_.Text(writer_.dataBytesWritten() > 0));
    if (master) master->RequestWake();
}

void ug_wave_out::EndRecording()
{
    FlushBuffer(false);
    writer_.finish();
    recording_ = false;
    SetProcessFunction(&ug_base::ProcessNothing);
    if (master) master->RequestWake();
}

void ug_wave_out::CloseFile()
{
    if (!writer_.isOpen()) return;
    FlushBuffer(true);
    recording_ = false;
    const ks::BackgroundFileWriter::Outcome outcome = writer_.close();
    // Told already, but the take went elsewhere than the message said: told again, as it is.
    if (writeError_.KeptAs(outcome.keptAs)) reportedWriteError_ = false;
    if (!outcome.dataWritten) ReportWriteError();
    if (!outcome.headerWritten)
    {
        ShowMessage(u"Error writing file header");
        if (master) master->RequestWake();
    }
    // CloseFile runs where the engine is built and torn down, never on the audio thread.
    // A recording of no frames replaced nothing: there is nothing to play.
    else if (playWavefile_ && outcome.dataWritten && outcome.dataBytes > 0 && !filePath_.IsEmpty())
        ks::PlaySoundFile(filePath_.ToUtf8());
}

void ug_wave_out::OnTimeLimit()
{
    if (master) master->RequestWake();
}

int ug_wave_out::Close()
{
    CloseFile();
    if (reportStats_ && (mode_ == MODE_FILE || mode_ == MODE_NO_AUDIO))
    {
        const double rate = master && master->SampleRate() > 0.0f ? master->SampleRate() : 1.0;
        const double sound = double(sampleClock) / rate;
        const double elapsed =
            double(std::max<int64_t>(ks::monotonicMilliseconds() - startClock_, 1)) / 1000.0;
        const std::string text = ks::formatFixed(sound, 1) + " seconds of sound rendered in " +
                                 ks::formatFixed(elapsed, 2) +
                                 " s.  Efficiency = " + ks::formatFixed(sound * 100.0 / elapsed, 2) + "%\n";
        ShowMessage(CString::FromUtf8(text));
    }
    return ug_base::Close();
}

float ug_wave_out::GetPlayPosition()
{
    const float rate = master ? master->SampleRate() : 0.0f;
    return rate > 0.0f ? float(double(sampleClock) / rate) : 0.0f;
}

void ug_wave_out::BeginFadeOut()
{
    gain = 0.0f;
    if (master) master->RequestWake();
}

// ---- Process routines ---------------------------------------------------------------------------

template <int Channels, bool Float> void ug_wave_out::Record(int bufferOffset, int sampleFrames)
{
    constexpr int frameBytes = Channels * (Float ? 4 : 2);
    const float* left = left_ + bufferOffset;
    const float* right = Channels == 2 ? right_ + bufferOffset : nullptr;
    int frames = sampleFrames;
    const bool last = framesLeft_ <= frames;
    if (last) frames = int(framesLeft_);
    framesLeft_ -= frames;
    int done = 0;
    while (done < frames)
    {
        // The buffer is handed over each time it is full: every 2048 bytes.
        if (writePosition_ == kBufferBytes)
        {
            FlushBuffer(false);
            if (!recording_) return;
        }
        const int piece = std::min(frames - done, (kBufferBytes - writePosition_) / frameBytes);
        uint8_t* out = buffer_ + writePosition_;
        for (int i = done; i < done + piece; ++i)
        {
            putSample(out, left[i], Float);
            if (Channels == 2) putSample(out, right[i], Float);
        }
        writePosition_ += piece * frameBytes;
        done += piece;
    }
    if (writePosition_ == kBufferBytes) FlushBuffer(false);
    if (last && recording_) EndRecording();
}

void ug_wave_out::ConvertMono16(int bufferOffset, int sampleFrames)
{
    Record<1, false>(bufferOffset, sampleFrames);
}

void ug_wave_out::ConvertStereo16(int bufferOffset, int sampleFrames)
{
    Record<2, false>(bufferOffset, sampleFrames);
}

void ug_wave_out::CopyMonoFloat(int bufferOffset, int sampleFrames)
{
    Record<1, true>(bufferOffset, sampleFrames);
}

void ug_wave_out::CopyStereoFloat(int bufferOffset, int sampleFrames)
{
    Record<2, true>(bufferOffset, sampleFrames);
}

// ---- Events -------------------------------------------------------------------------------------

void ug_wave_out::OnPlugStateChange(ks::SampleTime time, UPlug* input, state_type state)
{
    // Every setting is read when the module opens. Plugs 2 and 3 are "File Name" and "Mode" here,
    // "File Name" and "Format" in the recorder.
    if ((input->index == 2 || input->index == 3) && time >= 5 && this == prototype)
        ShowMessage(u"For change to take effect, Restart sound");
}
