#pragma once
// A "Wave Recorder" (or "Audio Out") on the test engine, its inputs fed by functions of the sample
// time, writing into a scratch folder that the fake host takes as its write folder; and readers of
// what such a recording left on disk.

#include "WaveKit.h"

#include "modules/audio/ug_wave_out.h"
#include "modules/audio/ug_wave_recorder.h"
#include "platform/sys/ByteOrder.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>

namespace ks::test
{
struct RecorderSettings
{
    CString fileName = u"take";
    int16_t format = 0; // 0 16-bit, 1 32-bit float
    double timeLimit = 60.0;
    SignalSource::Function left;  // unconnected when empty
    SignalSource::Function right; // unconnected when empty: a mono file
    bool reportStats = false;
    bool playWavefile = false;
    int16_t mode = ug_wave_out::MODE_FILE; // "Audio Out" only
};

/// An engine whose modules write into a scratch folder of their own (removed after the engine).
struct RecordingEngine
{
    explicit RecordingEngine(int hostBlockSize = 128, float sampleRate = 44100.0f)
        : engine(hostBlockSize, sampleRate)
    {
        engine.host.writeFolder = CString::FromUtf8(folder.path());
    }
    /// Runs whole host blocks until `frames` more frames have been processed (`frames` a multiple
    /// of the block size).
    void run(int frames) { engine.run(frames); }
    /// Closes the graph's modules, as an engine stop does.
    void close() { engine.root->Close(); }
    /// Deletes the graph without closing it (an engine torn down abruptly).
    void deleteGraph()
    {
        delete engine.root;
        engine.root = nullptr;
    }
    std::string file(const std::string& name) const { return folder.file(name); }
    /// The names in the scratch folder, sorted.
    std::vector<std::string> files() const
    {
        std::vector<std::string> out;
        for (const auto& entry : std::filesystem::directory_iterator(folder.path()))
            out.push_back(entry.path().filename().string());
        std::sort(out.begin(), out.end());
        return out;
    }

    TempFolder folder; // first: it outlives the engine, which may still complete files
    TestEngine engine;
};

template <class T> void setPinValue(ug_base* m, const char16_t* name, const T& value)
{
    if (UPlug* plug = m->FindPlugByName(name)) *plug->Storage<T>() = value;
}

/// Adds a recorder of class T set up as `s` says (values in its pins before the engine starts, as
/// a design gives them).
template <class T = ug_wave_recorder> T* addRecorder(TestEngine& e, const RecorderSettings& s)
{
    T* recorder = e.add<T>();
    if (s.left) e.feed(recorder, ug_wave_out::PN_LEFT, s.left);
    if (s.right) e.feed(recorder, ug_wave_out::PN_RIGHT, s.right);
    setPinValue(recorder, u"File Name", s.fileName);
    setPinValue(recorder, u"Format", s.format);
    setPinValue(recorder, u"Time Limit", s.timeLimit);
    setPinValue(recorder, u"Sample Time", s.timeLimit);
    setPinValue(recorder, u"Report Stats", s.reportStats);
    setPinValue(recorder, u"Play Wavefile", s.playWavefile);
    setPinValue(recorder, u"Mode", s.mode);
    return recorder;
}

/// A function of the sample time that repeats `pattern`.
inline SignalSource::Function repeating(std::vector<float> pattern)
{
    return [pattern](SampleTime t) { return pattern[size_t(t) % pattern.size()]; };
}

/// The fields of a canonical 44-byte WAV header, as stored.
struct WavHeader
{
    uint32_t riffSize = 0;
    uint16_t tag = 0;
    uint16_t channels = 0;
    uint32_t sampleRate = 0;
    uint32_t byteRate = 0;
    uint16_t blockAlign = 0;
    uint16_t bits = 0;
    uint32_t dataSize = 0;
    bool operator==(const WavHeader&) const = default;
};

inline WavHeader readHeader(const std::vector<uint8_t>& file)
{
    WavHeader h;
    if (file.size() < 44 || std::memcmp(file.data(), "RIFF", 4) != 0 ||
        std::memcmp(file.data() + 8, "WAVE", 4) != 0 || std::memcmp(file.data() + 36, "data", 4) != 0)
        return h;
    h.riffSize = readLe32(file.data() + 4);
    h.tag = readLe16(file.data() + 20);
    h.channels = readLe16(file.data() + 22);
    h.sampleRate = readLe32(file.data() + 24);
    h.byteRate = readLe32(file.data() + 28);
    h.blockAlign = readLe16(file.data() + 32);
    h.bits = readLe16(file.data() + 34);
    h.dataSize = readLe32(file.data() + 40);
    return h;
}

inline std::ostream& operator<<(std::ostream& out, const WavHeader& h)
{
    return out << "riff " << h.riffSize << " tag " << h.tag << " channels " << h.channels << " rate "
               << h.sampleRate << " byteRate " << h.byteRate << " align " << h.blockAlign << " bits "
               << h.bits << " data " << h.dataSize;
}

/// The file read back whole: its header counts exactly the bytes behind it, and the reader takes
/// it. False (with the reason) otherwise.
inline ::testing::AssertionResult readsBackWhole(const std::string& path, WavAudio& audio)
{
    const std::vector<uint8_t> bytes = readBytes(path);
    const WavHeader h = readHeader(bytes);
    if (h.riffSize != h.dataSize + 36 || h.dataSize != bytes.size() - 44)
        return ::testing::AssertionFailure() << path << ": " << bytes.size() << " bytes, header " << h;
    std::string error;
    if (!readWavFile(path, audio, error)) return ::testing::AssertionFailure() << path << ": " << error;
    return ::testing::AssertionSuccess();
}
} // namespace ks::test
