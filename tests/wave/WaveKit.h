#pragma once
// A "Wave Player" (or "Audio In") on the test engine with its gate and pitch fed, both outputs
// recorded, and its file given either as an embedded file of the fake host or as a file in a
// scratch folder that the fake host takes as the plug-in's folder. And the export of a design
// into a copy of the plug-in library, for the end-to-end tests with the command-line host.

#include "support/TestEngine.h"
#include "support/ToolRun.h"
#include "support/WavBuilder.h"

#include "modules/audio/ug_wave_in.h"
#include "modules/audio/ug_wave_player.h"
#include "platform/sys/WavFile.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace ks::test
{
/// The samples of a 16-bit file of `frames` frames whose sample n holds `value(n)` (in 1/32768).
template <class F> std::vector<int16_t> pcm16Samples(size_t count, F value)
{
    std::vector<int16_t> out(count);
    for (size_t n = 0; n < count; ++n)
        out[n] = int16_t(value(n));
    return out;
}

/// A 16-bit PCM image of interleaved `samples`.
inline std::vector<uint8_t> pcm16Wav(uint16_t channels, const std::vector<int16_t>& samples,
                                     uint32_t rate = 44100, const std::vector<uint8_t>& loop = {})
{
    return wavImage(wavFormatChunk(1, channels, rate, 16), pcm16Bytes(samples), loop);
}

/// A new "File Name" value at `time`.
inline void setFileName(ug_base* m, const CString& name, SampleTime time)
{
    m->QueuePinEvent(time, ug_wave_in::PN_FILE_NAME, DT_TEXT, name.c_str(), name.GetLength() * 2);
}

struct PlayerSettings
{
    SignalSource::Function gate; // a static 10 V when empty
    float gateLevel = 1.0f;
    SignalSource::Function pitch; // a static `pitchLevel` when empty
    float pitchLevel = 0.5f;
};

struct PlayerRig
{
    ug_wave_in* player = nullptr;
    Recorder* left = nullptr;
    Recorder* right = nullptr;
};

/// Adds a player of class T with its inputs fed and its outputs recorded; the file name is set as
/// the design's value (before the engine starts) when not empty.
template <class T = ug_wave_player>
PlayerRig addPlayer(TestEngine& e, const CString& fileName, const PlayerSettings& s = {})
{
    PlayerRig rig;
    rig.player = e.add<T>();
    if (s.gate)
        e.feed(rig.player, ug_wave_in::PN_GATE, s.gate);
    else
        e.feed(rig.player, ug_wave_in::PN_GATE, s.gateLevel);
    if (s.pitch)
        e.feed(rig.player, ug_wave_in::PN_PITCH, s.pitch);
    else
        e.feed(rig.player, ug_wave_in::PN_PITCH, s.pitchLevel);
    rig.left = e.record(rig.player, ug_wave_in::PN_LEFT);
    rig.right = e.record(rig.player, ug_wave_in::PN_RIGHT);
    if (!fileName.IsEmpty())
    {
        // As the graph build does: the value is in the pin's storage when the module opens, and
        // arrives as a change at time 0.
        *rig.player->plugs[ug_wave_in::PN_FILE_NAME]->template Storage<CString>() = fileName;
        setFileName(rig.player, fileName, 0);
    }
    return rig;
}

/// The messages the engine posted, without the module-name prefix.
inline std::vector<std::string> messageTexts(const EngineHostFake& host)
{
    std::vector<std::string> out;
    for (const auto& m : host.messages)
    {
        const std::string text = m.text.ToUtf8();
        const size_t cut = text.find(" : ");
        out.push_back(cut == std::string::npos ? text : text.substr(cut + 3));
    }
    return out;
}

/// The index of the last sample of `r` that sounds, -1 when none. Beside a frame that is not 0 the
/// interpolation leaves residues far below a 16-bit step; they do not count.
inline long lastSound(const std::vector<float>& r)
{
    for (size_t i = r.size(); i > 0; --i)
        if (std::fabs(r[i - 1]) > 1e-6f) return long(i - 1);
    return -1;
}

/// `samples` / 32768 / 2: what the player gives for a 16-bit file at its own pitch.
inline std::vector<float> halfLevel(const std::vector<int16_t>& samples)
{
    std::vector<float> out;
    for (int16_t s : samples)
        out.push_back(float(s) / 32768.0f * 0.5f);
    return out;
}

/// The plug-in library with `design` exported into it, as "<stem>.so" in `folder`.
inline std::string exportDesign(const TempFolder& folder, const std::vector<uint8_t>& design,
                                const std::string& stem = "player")
{
    const std::string designFile = folder.file(stem + ".ksd");
    writeBytes(designFile, design);
    const std::string plain = folder.file("plain.so");
    std::filesystem::copy_file(KS_PLUGIN_PATH, plain, std::filesystem::copy_options::overwrite_existing);
    const std::string library = folder.file(stem + ".so");
    const ToolRun run = runPluginTool(std::string(KS_KSEXPORT_PATH) + " " + quoted(plain) + " " +
                                      quoted(designFile) + " " + quoted(library));
    EXPECT_EQ(run.status, 0) << run.output;
    return library;
}
} // namespace ks::test
