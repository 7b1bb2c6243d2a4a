// Recordings that end abruptly or meet a disk that stalls or fills: the file still reads back whole,
// real-time processing never waits for the disk, an offline render waits and loses nothing, and a
// failed write is reported once.

#include "RecorderKit.h"

#include "support/Eventually.h"
#include "support/FaultySinks.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

namespace ks::test
{
namespace
{
float leftAt(SampleTime t)
{
    return float(int32_t(t % 5000) - 2500) / 4096.0f;
}

float rightAt(SampleTime t)
{
    return float(int32_t(t % 777)) / 1024.0f;
}

/// A stereo 16-bit recording of leftAt and rightAt named "take", with no time limit to speak of.
ug_wave_out* addStereoRecorder(RecordingEngine& r)
{
    RecorderSettings s;
    s.left = leftAt;
    s.right = rightAt;
    s.timeLimit = 3600.0;
    return addRecorder(r.engine, s);
}

/// Frames of `audio` from the first on that differ from the inputs (16-bit values hold exactly).
size_t framesDiffering(const WavAudio& audio)
{
    size_t wrong = 0;
    for (size_t t = 0; t < audio.frames(); ++t)
        wrong += audio.samples[2 * t] != leftAt(SampleTime(t)) ||
                 audio.samples[2 * t + 1] != rightAt(SampleTime(t));
    return wrong;
}

TEST(WaveRecorder, AbruptStopsLeaveWholeFiles)
{
    // 640 frames: a flush period (512 stereo 16-bit frames) and a part of the next.
    struct Case
    {
        const char* name;
        double timeLimit;
        void (*stop)(RecordingEngine&);
    } cases[] = {
        {"closed mid-way through a flush period", 3600.0, [](RecordingEngine& r) { r.close(); }},
        {"graph deleted without close", 3600.0, [](RecordingEngine& r) { r.deleteGraph(); }},
        {"deleted after the time limit", 640.5 / 44100.0, [](RecordingEngine& r) { r.deleteGraph(); }},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        RecordingEngine r;
        auto* recorder = addStereoRecorder(r);
        setPinValue(recorder, u"Time Limit", c.timeLimit);
        ASSERT_TRUE(r.engine.start());
        r.run(c.timeLimit < 1.0 ? 1024 : 640);
        c.stop(r);
        WavAudio audio;
        ASSERT_TRUE(readsBackWhole(r.file("take.wav"), audio));
        EXPECT_EQ(audio.frames(), 640u);
        EXPECT_EQ(framesDiffering(audio), 0u);
        EXPECT_TRUE(r.engine.host.messages.empty());
    }
}

TEST(WaveRecorder, AFailedWriteIsReportedOnceAndTheHeaderCountsWhatReachedTheFile)
{
    RecordingEngine r;
    // The disk fills after 10,002 data bytes: 2,500 whole frames and half of the next.
    r.engine.host.wrapSink = [](std::unique_ptr<FileSink> sink)
    { return std::make_unique<FailingSink>(std::move(sink), 44 + 10002); };
    auto* recorder = addStereoRecorder(r);
    ASSERT_TRUE(r.engine.start());
    // More than the disk takes, then a block now and then until the writer's failure has been seen
    // (a block's flush finds it): slow enough that the ring never fills however late the writer is.
    r.run(128 * 21);
    EXPECT_TRUE(eventually(
        [&]
        {
            r.run(128);
            return r.engine.master->stopRequest.load();
        },
        kEventDeadline, std::chrono::milliseconds(20)));
    r.run(128 * 40);
    r.close();
    // The take is kept under a name of its own; the file named is left as it was (there was none).
    EXPECT_EQ(messageTexts(r.engine.host),
              std::vector<std::string>{"Error writing file : the take stopped short and is kept as " +
                                       r.file("take (incomplete).wav") + "; " + r.file("take.wav") +
                                       " is left as it was"});
    EXPECT_EQ(r.files(), std::vector<std::string>{"take (incomplete).wav"});
    const std::vector<uint8_t> bytes = readBytes(r.file("take (incomplete).wav"));
    ASSERT_EQ(bytes.size(), 44u + 10002u);
    EXPECT_EQ(readHeader(bytes).dataSize, 10000u);
    EXPECT_EQ(readHeader(bytes).riffSize, 10036u);
    WavAudio audio;
    std::string error;
    ASSERT_TRUE(readWavFile(r.file("take (incomplete).wav"), audio, error)) << error;
    EXPECT_EQ(audio.frames(), 2500u);
    EXPECT_EQ(framesDiffering(audio), 0u);
    EXPECT_GE(recorder->FramesWritten(), 2500);
}

// The disk stalls (every data write waits at a gate) for longer than the writer's ring lasts.
constexpr int kStallFrames = 400 * 1024; // 1.6 MB of stereo 16-bit: more than the 1 MiB ring

void haltWrites(RecordingEngine& r, const std::shared_ptr<SinkGate>& gate)
{
    r.engine.host.wrapSink = [gate](std::unique_ptr<FileSink> sink)
    { return std::make_unique<HaltedSink>(std::move(sink), gate); };
}

TEST(WaveRecorderThreads, AStalledDiskNeverHoldsUpRealTimeAndTheLossIsReportedOnce)
{
    RecordingEngine r(256);
    auto gate = std::make_shared<SinkGate>();
    haltWrites(r, gate);
    auto* recorder = addStereoRecorder(r);
    ASSERT_TRUE(r.engine.start());
    // A few flush periods, then the writer is waited for at the gate (on a busy machine it may not
    // have reached it yet): every block after that comes back while the disk is stalled.
    constexpr int kFirstFrames = 4 * 1024;
    r.run(kFirstFrames);
    ASSERT_TRUE(eventually([&] { return gate->held() >= 1; }));
    r.run(kStallFrames - kFirstFrames);
    EXPECT_FALSE(gate->timedOut());
    const std::string path = r.file("take.wav");
    EXPECT_EQ(messageTexts(r.engine.host),
              std::vector<std::string>{"The disk did not keep up and audio was dropped from the recording: " +
                                       path});
    EXPECT_GT(recorder->DroppedBytes(), 0u);
    const int64_t kept = recorder->FramesWritten();
    EXPECT_EQ(uint64_t(kept) * 4 + recorder->DroppedBytes(), uint64_t(kStallFrames) * 4);

    gate->open();
    r.close();
    // What the ring took is on the file, from the start; the rest was dropped.
    WavAudio audio;
    ASSERT_TRUE(readsBackWhole(path, audio));
    EXPECT_EQ(int64_t(audio.frames()), kept);
    EXPECT_EQ(framesDiffering(audio), 0u);
    EXPECT_EQ(r.engine.host.messages.size(), 1u);
}

TEST(WaveRecorderThreads, AnOfflineRenderWaitsForAStalledDiskAndLosesNothing)
{
    RecordingEngine r(256);
    r.engine.host.offline = true;
    auto gate = std::make_shared<SinkGate>();
    haltWrites(r, gate);
    auto* recorder = addStereoRecorder(r);
    ASSERT_TRUE(r.engine.start());
    std::atomic<bool> rendered{false};
    std::thread audio(
        [&]
        {
            r.run(kStallFrames);
            rendered = true;
        });
    // The disk holds the first write: the render cannot end before it opens, as it cannot pass a full
    // ring without losing what the disk has not taken (which the file below would show).
    EXPECT_TRUE(eventually([&] { return gate->held() > 0; }));
    EXPECT_FALSE(rendered.load()) << "the render went on past a full ring";
    gate->open();
    audio.join();
    EXPECT_FALSE(gate->timedOut());
    r.close();
    WavAudio file;
    ASSERT_TRUE(readsBackWhole(r.file("take.wav"), file));
    EXPECT_EQ(file.frames(), uint32_t(kStallFrames));
    EXPECT_EQ(framesDiffering(file), 0u);
    EXPECT_EQ(recorder->DroppedBytes(), 0u);
    EXPECT_TRUE(r.engine.host.messages.empty());
}
} // namespace
} // namespace ks::test
