#pragma once
// ug_wave_out ("Audio Out", hidden): records its one or two audio inputs into a WAV file and, after
// "Sample Time" seconds, asks the engine to stop. The visible "Wave Recorder" is the same class
// with a shorter pin list (ug_wave_recorder).
//
// Mode "File" writes the file named by "File Name" into the host's write folder (engine/
// DocumentFiles.h: nothing leaves that folder, whatever the name). Stereo when "Right" has a
// source, else mono; "Format" 16-bit PCM (the input clamped to +-0.999, times 32768, rounded to
// even; NaN gives 0) or 32-bit float (stored unchanged); the header is the canonical 44 bytes. The
// samples of each block are converted into a 2048-byte buffer, which is handed, each time it is
// full, to a background writer (platform/sys/BackgroundFileWriter.h): the audio thread
// does no I/O and allocates nothing while it records. A full writer ring waits while the host
// renders offline and otherwise drops and counts what does not fit, reporting the loss once.
//
// Exactly trunc(rate x "Sample Time") frames are kept (at least one; no more than a WAV file can
// count); then the file is completed and the stop request set, and the engine runs on. The file is
// also completed when the module closes and when it is deleted without closing. It is written under
// a temporary name and renamed over the file named when complete; a run that records no frame (a
// host's scan) leaves the file named as it was, and plays nothing. "Speaker" mode does
// nothing; "No Audio" only times the run (and reports it with "Report Stats"). With "Play Wavefile"
// set, a file completed whole is handed to the desktop's sound player when the module closes it
// (platform/sys/ShellExecute.h PlaySoundFile: not waited for, never from the audio thread).
//
// A take that cannot be written whole (a full disk, a write error) replaces nothing: it is kept beside
// the file named, as "<name> (incomplete).wav", and so is a take that a host which died left behind,
// when the same file is recorded again.
//
// Messages (through the module's message box): "File open error : " and the path (or the refused
// name), "Error writing file" with where the take went and the file named left as it was, and
// "Error writing file header" (once each per file, with the stop request), a take an earlier run
// left unfinished and where it is kept, the loss of audio that did not fit, the statistics, and
// "For change to take effect, Restart sound". Audio thread after Open; Open, Close and the destructor on the
// engine's builder.

#include "engine/DocumentFiles.h"
#include "modules/control/ug_soundcard_out.h"
#include "platform/sys/BackgroundFileWriter.h"

#include <cstdint>
#include <vector>

class ug_wave_out : public ug_soundcard_out_base
{
public:
    enum Pin
    {
        PN_LEFT,
        PN_RIGHT,
        PN_FILE_NAME,
        PN_MODE,
        PN_SAMPLE_TIME,
        PN_PLAY,
        PN_REPORT_STATS,
        PN_FORMAT,
    };
    enum Mode : int16_t
    {
        MODE_FILE,
        MODE_SPEAKER,
        MODE_NO_AUDIO,
    };
    static constexpr int kBufferBytes = 2048;

    ug_wave_out();
    ~ug_wave_out() override;

    ug_base* Create() override;
    void OnPlugStateChange(ks::SampleTime time, UPlug* input, state_type state) override;
    void ListInterface(InterfaceObjectArray& list) override;
    int Open() override;
    int Close() override;
    /// The module's sample time in seconds.
    float GetPlayPosition() override;
    /// Silences the output and sets the stop request.
    void BeginFadeOut() override;

    /// The frames a recording of `seconds` at `sampleRate` keeps: trunc(rate x seconds), at least 1
    /// (also for a negative or NaN time), at most `limit`.
    static int64_t FramesForTime(double sampleRate, double seconds, int64_t limit);

    // The process routines of File mode.
    void ConvertMono16(int bufferOffset, int sampleFrames);
    void ConvertStereo16(int bufferOffset, int sampleFrames);
    void CopyMonoFloat(int bufferOffset, int sampleFrames);
    void CopyStereoFloat(int bufferOffset, int sampleFrames);

    /// The full path of the file being written (empty when none).
    const CString& FilePath() const { return filePath_; }
    int Channels() const { return channels_; }
    /// Frames handed to the writer so far (in No Audio mode: the planned frames).
    int64_t FramesWritten() const { return framesWritten_; }
    /// Bytes that found the writer's ring full and were dropped.
    uint64_t DroppedBytes() const { return writer_.droppedBytes(); }

protected:
    /// The pins of "Audio Out", or of "Wave Recorder" (no "Mode", "Format" third, "Time Limit").
    void ListPins(InterfaceObjectArray& list, bool recorder);

private:
    template <int Channels, bool Float> void Record(int bufferOffset, int sampleFrames);
    /// Opens the file and the writer: 0 on success, 1 on failure (the message shown, the stop
    /// request set).
    int OpenFile();
    /// Hands the buffer's bytes to the writer (when it is full, at the time limit and at close);
    /// `mayWait` when the caller may be kept waiting for room.
    void FlushBuffer(bool mayWait);
    /// The time limit reached while recording: the file is completed, the stop request set.
    void EndRecording();
    /// Hands over what is left, completes the file and reports its errors.
    void CloseFile();
    /// The delayed call at the time limit of a run that writes no file.
    void OnTimeLimit();
    void ReportWriteError();

    // Pins.
    float* left_ = nullptr;
    float* right_ = nullptr;
    CString fileName_;
    int16_t mode_ = MODE_FILE;
    double sampleTime_ = 4.0;
    bool playWavefile_ = false;
    bool reportStats_ = false;
    int16_t format_ = 0;

    // State fixed at open.
    int channels_ = 1;
    int16_t fileFormat_ = 0;
    int bits_ = 16;
    int frameBytes_ = 2;
    int64_t startClock_ = 0; // milliseconds at open
    int64_t framesWritten_ = 0;
    int64_t framesLeft_ = 0; // frames still to be recorded into the file
    bool recording_ = false; // samples go to the file
    bool reportedWriteError_ = false;
    CString filePath_;
    ks::TakeWriteError writeError_;
    ks::BackgroundFileWriter writer_;
    std::vector<float> silence_; // the left input's samples when nothing feeds it
    int writePosition_ = 0;
    alignas(16) uint8_t buffer_[kBufferBytes] = {};

    CString ClassName() const override { return "ug_wave_out"; }
};
