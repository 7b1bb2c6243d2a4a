// Fuzz target of the WAV readers: the bytes are taken as a WAV file. Whatever the file reader accepts
// must lie inside the image, decode to whole frames, and survive being written and read again. Then
// a "Wave Player" plays the bytes for a second as a file embedded in the design: it either refuses
// them with one message and stays silent, or plays them without a message.

#include "FuzzTarget.h"
#include "modules/audio/ug_wave_player.h"
#include "platform/sys/WavFile.h"
#include "support/TestEngine.h"
#include "support/WavBuilder.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>
#include <string>
#include <vector>

namespace
{
void playThroughWavePlayer(const uint8_t* data, size_t size)
{
    // A small event pool: the few modules here queue only their state changes.
    ks::test::TestEngine e(512, 44100.0f, {256, 64, 4});
    e.host.embed(u"fuzz.wav", std::vector<uint8_t>(data, data + size));
    auto* player = e.add<ug_wave_player>();
    // The gate falls and rises again (a restart, the loop left and taken again); the pitch sweeps
    // from just below to just above the file's own.
    e.feed(player, ug_wave_in::PN_GATE, [](ks::SampleTime t) { return (t % 20000) < 15000 ? 1.0f : 0.0f; });
    e.feed(player, ug_wave_in::PN_PITCH, [](ks::SampleTime t) { return 0.45f + float(t % 4410) * 3e-5f; });
    const CString name(u"fuzz");
    *player->plugs[ug_wave_in::PN_FILE_NAME]->Storage<CString>() = name;
    player->QueuePinEvent(0, ug_wave_in::PN_FILE_NAME, DT_TEXT, name.c_str(), name.GetLength() * 2);
    if (!e.start()) __builtin_trap();
    const float* left = player->plugs[ug_wave_in::PN_LEFT]->GetSamplePtr();
    const int block = e.master->SubBlockSize();
    bool sounded = false;
    // One sub-block at a time, so that every sample passes through the output block.
    for (int done = 0; done < 44100; done += block)
    {
        e.master->Process(block);
        for (int i = 0; i < block; ++i)
            sounded = sounded || left[i] != 0.0f;
    }
    if (e.host.messages.size() > 1 || (sounded && !e.host.messages.empty())) __builtin_trap();
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    playThroughWavePlayer(data, size);

    const std::span<const uint8_t> image(data, size);
    std::string error;
    ks::WavLayout layout;
    if (!ks::parseWavLayout(image, layout, error))
    {
        if (error.empty()) __builtin_trap();
        return 0;
    }
    if (layout.dataOffset + uint64_t(layout.frames) * layout.frameBytes() > size) __builtin_trap();
    if (layout.hasLoop && (layout.loopStart > layout.loopEnd || layout.loopEnd >= layout.frames)) __builtin_trap();

    ks::WavAudio audio;
    if (!ks::decodeWav(image, audio, error) || audio.frames() != layout.frames) __builtin_trap();
    // Written as float, the samples read back bit for bit (NaN payloads included).
    std::vector<uint8_t> again;
    if (audio.frames() > 0 &&
        ks::encodeWav(audio.channels, audio.sampleRate, audio.samples, ks::WavEncoding::float32, again, error))
    {
        ks::WavAudio back;
        if (!ks::decodeWav(again, back, error) || back.samples.size() != audio.samples.size() ||
            std::memcmp(back.samples.data(), audio.samples.data(), audio.samples.size() * sizeof(float)) != 0)
            __builtin_trap();
    }
    return 0;
}

std::vector<ks::fuzz::Seed> ks::fuzz::seeds()
{
    std::vector<float> ramp;
    for (int i = 0; i < 64; ++i)
        ramp.push_back(float(i - 32) / 32.0f);
    std::vector<ks::fuzz::Seed> seeds;
    std::string error;
    struct Plain
    {
        const char* name;
        uint32_t channels;
        ks::WavEncoding encoding;
    };
    for (const Plain& p : {Plain{"stereo_pcm16", 2, ks::WavEncoding::pcm16}, Plain{"mono_float", 1, ks::WavEncoding::float32}})
    {
        std::vector<uint8_t> image;
        ks::encodeWav(p.channels, 44100, ramp, p.encoding, image, error);
        seeds.push_back({p.name, image});
    }
    // A 24-bit extensible file with a loop chunk, laid out by hand: the writer makes only the two
    // plain encodings.
    std::vector<uint8_t> image = {'R', 'I', 'F', 'F', 0, 0, 0, 0, 'W', 'A', 'V', 'E', 'f', 'm', 't', ' ', 40, 0, 0, 0,
                                  0xFE, 0xFF, 1, 0, 0x44, 0xAC, 0, 0, 0, 0, 0, 0, 3, 0, 24, 0, 22, 0, 24, 0, 4, 0, 0, 0,
                                  1, 0, 0, 0, 0, 0, 0x10, 0, 0x80, 0, 0, 0xAA, 0, 0x38, 0x9B, 0x71,
                                  'd', 'a', 't', 'a', 12, 0, 0, 0, 0, 0, 0x80, 0xFF, 0xFF, 0x7F, 0, 0, 0x40, 1, 2, 3,
                                  's', 'm', 'p', 'l', 60, 0, 0, 0};
    std::vector<uint8_t> smpl(60, 0);
    smpl[28] = 1;
    smpl[44] = 1;
    smpl[48] = 2;
    image.insert(image.end(), smpl.begin(), smpl.end());
    const uint32_t riffSize = uint32_t(image.size() - 8);
    for (int i = 0; i < 4; ++i)
        image[4 + i] = uint8_t(riffSize >> (8 * i));
    seeds.push_back({"extensible_pcm24_loop", image});
    // What the player takes and the file reader reads otherwise: 8-bit with a loop.
    std::vector<uint8_t> bytes;
    for (int i = 0; i < 64; ++i)
        bytes.push_back(uint8_t(i * 4));
    seeds.push_back({"pcm8_loop", ks::test::wavImage(ks::test::wavFormatChunk(1, 1, 22050, 8), bytes,
                                                     ks::test::wavLoopChunk(8, 40))});
    return seeds;
}
