// Voices re-used while their envelope is still held, played through exported plug-ins as the host plays
// them: the runs the random player found crashing the host (an envelope woken at rest still running the
// segment function of a moving level input), sounding for ever (a re-used voice whose envelope held the
// level it slept with; a SoundFont player's voice released for its key struck again without its
// note-off, which nothing ended or took again), silent (a SoundFont player's voices released at the
// frame they were struck, each holding its voice through a release from silence while the key struck
// after them waited) or hanging it (a monostable woken past its pulse's end),
// shrunk to a few events and changes. Each plays through, its output finite and sounding, and silent
// once every note is let go where the row says so.

#include "PlayingKit.h"
#include "support/ExampleDesign.h"
#include "support/NoteDesigns.h"
#include "support/SoundFontBuilder.h"
#include "support/SoundFontDesigns.h"

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <string>
#include <vector>

namespace ks::test
{
namespace
{
struct ReusedVoiceRow
{
    const char* name;
    /// "example", "example-2" (its polyphony 2), "soundfont-player" (a font that loops a square wave),
    /// "soundfont-player-long-release" (the same released over two seconds) or a played note design.
    const char* design;
    const char* events;
    const char* changes;
    /// The host's block, and more options of kshost run.
    const char* host;
    /// Silent from this frame on (every note let go long before), or -1.
    int silentFrom = -1;
};

// The example's programs: 1 "Pluck", 2 "Pad", 3 "Bass"; its host parameter 6 is "Sustain".
// clang-format off
const ReusedVoiceRow kReusedVoiceRows[] = {
    {"example: Pluck chosen while notes are held, two of them struck again, then more notes", "example",
     "0 90 3C 64\n0 90 40 64\n0 90 43 64\n4600 90 3C 64\n4700 90 40 64\n8000 90 45 64\n8100 90 47 64\n"
     "8200 90 48 64\n8300 90 4A 64\n8400 90 4C 64\n8500 90 4D 64\n8600 90 4F 64\n8700 90 51 64\n8800 90 53 64\n"
     "8900 90 54 64\n40000 B0 7B 00\n",
     "4410 program 1\n", "--block 512"},
    {"example: Bass, then Pluck while a key is struck again and again under the pedal, every key let go",
     "example",
     "0 B0 40 7F\n0 90 3C 64\n8900 90 3C 64\n9000 90 3C 64\n9100 90 3C 64\n9200 90 3C 64\n9300 90 3C 64\n"
     "9400 90 3C 64\n9500 90 3C 64\n9600 90 3C 64\n9700 90 3C 64\n9800 90 3C 64\n9900 80 3C 00\n10000 B0 40 00\n"
     "20000 90 40 64\n20100 90 43 64\n20200 90 45 64\n20300 90 47 64\n40000 B0 7B 00\n",
     "0 program 3\n8820 program 1\n", "--block 512"},
    {"example at polyphony 2: Pad chosen while a key is held, the key struck again, three more keys",
     "example-2",
     "0 90 3C 64\n8900 90 3C 64\n12000 90 40 64\n12100 90 43 64\n12200 90 45 64\n40000 B0 7B 00\n",
     "8820 program 2\n", "--block 512"},
    {"example: one Sustain value while notes are held, a key struck again, more notes than voices", "example",
     "0 90 3C 64\n0 90 40 64\n0 90 43 64\n8900 90 3C 64\n12000 90 45 64\n12100 90 47 64\n12200 90 48 64\n"
     "12300 90 4A 64\n12400 90 4C 64\n12500 90 4D 64\n12600 90 4F 64\n12700 90 51 64\n40000 B0 7B 00\n",
     "8820 param 6 0.2\n", "--block 512"},
    {"8 Stage Env: four notes, a program that moves rates and levels, two keys struck again, more notes",
     "8-stage",
     "0 90 3C 64\n0 90 40 64\n0 90 43 64\n0 90 48 64\n44200 90 3C 64\n44300 90 40 64\n50000 90 4A 64\n"
     "50100 90 4C 64\n50200 90 4F 64\n60000 B0 7B 00\n",
     "44100 program 2\n", "--block 512"},
    {"ADSR whose sustain is the key pressure: a key struck again, one channel pressure, more notes",
     "adsr-aftertouch",
     "0 90 3C 64\n0 90 40 64\n0 90 43 64\n13230 90 3C 64\n13231 D0 40\n20000 90 45 64\n20100 90 47 64\n"
     "20200 90 48 64\n20300 90 4A 64\n40000 B0 7B 00\n",
     "", "--block 2"},
    {"example: a key struck twice at one frame among more notes than voices, its first voice re-used by a "
     "waiting note that All Sound Off ends within the gate's delay; every key let go",
     "example",
     "675 90 38 31\n1119 90 43 40\n1119 90 45 36\n1119 90 30 47\n1119 90 31 54\n10154 90 47 6B\n"
     "10154 90 32 7C\n10154 90 34 5A\n10154 90 34 61\n10154 90 39 7A\n10154 90 36 04\n10154 90 31 7D\n"
     "10225 B0 78 00\n15963 80 34 67\n",
     "", "--rate 22050 --block 16 --call-frames 5", 44100},
    {"Monostable of a one-sample pulse: a key struck three times at one frame among other notes (a voice "
     "re-used after it slept before its pulse's end)",
     "gate-logic",
     "31272 90 50 52\n31272 90 4D 37\n31272 90 4F 5E\n31272 90 4D 6C\n31272 90 4D 29\n31619 90 50 29\n"
     "40000 B0 7B 00\n",
     "16082 param 0 0\n", "--rate 48000 --block 4 --call-frames 2"},
    {"SoundFont player: a key struck again and again without its note-off (more times than the voices), "
     "let go, then another key",
     "soundfont-player",
     "100 90 3C 64\n200 90 3C 64\n300 90 3C 64\n400 90 3C 64\n500 90 3C 64\n600 90 3C 64\n700 90 3C 64\n"
     "800 90 3C 64\n900 90 3C 64\n1000 90 3C 64\n4410 80 3C 00\n10000 90 40 64\n12000 80 40 00\n",
     "", "--block 512", 30000},
    {"SoundFont player of a long release: a key struck eleven times at one frame (more than the voices), "
     "held half a second, then let go",
     "soundfont-player-long-release",
     "4026 90 2A 7A\n4026 90 2A 68\n4026 90 2A 7C\n4026 90 2A 76\n4026 90 2A 33\n4026 90 2A 3B\n"
     "4026 90 2A 4C\n4026 90 2A 2C\n4026 90 2A 34\n4026 90 2A 6D\n4026 90 2A 6D\n27657 90 2A 00\n",
     "", "--rate 44100 --block 27"},
};
// clang-format on

/// The looped square wave of `loopedSquareFont`, released over two seconds.
std::vector<uint8_t> reusedLongReleaseFont()
{
    SoundFontBuilder b;
    SoundFontBuilder::Sample sample;
    sample.points.resize(400);
    for (size_t i = 0; i < sample.points.size(); ++i)
        sample.points[i] = (i / 50) % 2 ? 12000 : -12000;
    sample.loopEnd = 400;
    const uint16_t s = b.addSample(sample);
    // sampleModes: loop; releaseVolEnv: 1200 timecents.
    b.addInstrument("Square", {{generator(54, 1), generator(38, 1200), sampleId(s)}});
    b.addPreset("Square", 0, 0, {{instrumentId(0)}});
    return b.bytes();
}

std::vector<uint8_t> reusedVoiceDesign(const std::string& name)
{
    if (name == "example") return writeExampleDesign();
    if (name == "soundfont-player-long-release")
        return writeSoundFontPlayerPlugIn(u"font.sf2", reusedLongReleaseFont());
    if (name == "soundfont-player") return writeSoundFontPlayerPlugIn(u"font.sf2", loopedSquareFont());
    if (name == "example-2")
    {
        ExampleDesignOptions options;
        options.polyphony = 2;
        return writeExampleDesign(options);
    }
    return writeNoteDesign(playedNoteDesign(name).plan);
}

TEST(ReusedVoices, ShrunkRunsOfTheRandomPlayerPlayThrough)
{
    TempFolder folder;
    std::map<std::string, std::string> libraries;
    for (const ReusedVoiceRow& row : kReusedVoiceRows)
    {
        std::string& library = libraries[row.design];
        if (library.empty()) library = exportPlaying(folder, reusedVoiceDesign(row.design), row.design);
    }
    ASSERT_FALSE(HasFailure());
    for (const ReusedVoiceRow& row : kReusedVoiceRows)
    {
        SCOPED_TRACE(row.name);
        const std::string& library = libraries[row.design];
        writeText(folder.file("events.txt"), row.events);
        writeText(folder.file("changes.txt"), row.changes);
        const Played p = playLibrary(folder, library,
                                     "--frames 66150 " + std::string(row.host) + " --events " +
                                         quoted(folder.file("events.txt")) + " --changes " +
                                         quoted(folder.file("changes.txt")));
        EXPECT_EQ(p.run.status, 0) << p.run.output;
        if (p.run.status != 0) continue;
        float peak = 0.0f;
        bool finite = true;
        for (float v : p.audio.samples)
        {
            finite = finite && std::isfinite(v);
            peak = std::max(peak, std::fabs(v));
        }
        EXPECT_TRUE(finite);
        EXPECT_GT(peak, 0.0f);
        if (row.silentFrom < 0) continue;
        float after = 0.0f;
        for (size_t i = size_t(row.silentFrom) * p.audio.channels; i < p.audio.samples.size(); ++i)
            after = std::max(after, std::fabs(p.audio.samples[i]));
        EXPECT_EQ(after, 0.0f) << "a note still sounds";
    }
}

/// A mono part's one voice, released (by its note-off or All Notes Off while the key is held) and
/// fallen silent, is muted before it sleeps; a key struck then takes it again and must sound.
struct MonoRetakenRow
{
    const char* name;
    /// "mono-legato" or "mono-retrigger".
    const char* design;
    const char* events;
    /// The converter's gate is up from this frame to the end: the last key is held.
    int heldFrom;
};

// At 22,050 Hz in blocks of 1,983 frames; each key struck while the voice waits, muted, to sleep.
// clang-format off
const MonoRetakenRow kMonoRetakenRows[] = {
    {"legato: a key let go, another struck as its voice falls silent", "mono-legato",
     "100 90 37 44\n1000 80 37 00\n3000 90 3F 7D\n", 3100},
    {"legato: All Notes Off while a key is held, another key struck", "mono-legato",
     "100 90 37 44\n2000 B0 7B 00\n4000 90 3F 7D\n", 4100},
    {"retrigger: a key let go, another struck as its voice falls silent", "mono-retrigger",
     "100 90 37 44\n1000 80 37 00\n2900 90 3F 7D\n", 3000},
    {"retrigger: All Notes Off while a key is held, another key struck", "mono-retrigger",
     "100 90 37 44\n2000 B0 7B 00\n4000 90 3F 7D\n", 4100},
};
// clang-format on

/// The frames of [from, to) in which the converter's gate of `design` is up, `library` played by kshost
/// with `events` and `arguments` (rate, block, frames: `frames` of them).
int gateUpFrames(const TempFolder& folder, const std::string& library, const char* design,
                 const std::string& events, const std::string& arguments, size_t frames, int from, int to)
{
    writeText(folder.file("events.txt"), events);
    const Played p = playLibrary(folder, library, arguments + " --events " + quoted(folder.file("events.txt")));
    EXPECT_EQ(p.run.status, 0) << p.run.output;
    const std::vector<float> gate = p.channel(uint32_t(playedNoteDesign(design).heldOutput));
    EXPECT_EQ(gate.size(), frames);
    int up = 0;
    for (int i = from; i < to && size_t(i) < gate.size(); ++i)
        up += gate[size_t(i)] > 0.5f ? 1 : 0;
    return up;
}

TEST(ReusedVoices, MonoVoiceTakenAgainAsItFallsSilentSounds)
{
    TempFolder folder;
    std::map<std::string, std::string> libraries;
    for (const MonoRetakenRow& row : kMonoRetakenRows)
    {
        std::string& library = libraries[row.design];
        if (library.empty())
            library = exportPlaying(folder, writeNoteDesign(playedNoteDesign(row.design).plan), row.design);
    }
    ASSERT_FALSE(HasFailure());
    for (const MonoRetakenRow& row : kMonoRetakenRows)
    {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(gateUpFrames(folder, libraries[row.design], row.design, row.events,
                               "--frames 22050 --rate 22050 --block 1983", 22050, row.heldFrom, 22050),
                  22050 - row.heldFrom)
            << "frames of the held key with its gate up";
    }
}

/// The release after a flood, and All Sound Off, end a mono part's note as All Notes Off does: the
/// later key, struck while the released voice waits, muted, to sleep, takes it again and sounds.
struct MonoReleasedRow
{
    const char* name;
    /// The events before the later key (kshost's event script); empty: floodPastItsCall().
    const char* before;
    /// The later key, struck here and held to frame 20000.
    int struck;
};

/// The shrunk seed 109277: a flood handed past its call's end (the call at 256 of 256 frames) that
/// fills the room for a 256-frame block with notes and note offs, so that the plug-in lets go of
/// what it kept after the last of them.
std::string floodPastItsCall()
{
    std::string events;
    for (int i = 0; i < 14336; ++i)
        events += "530 90 24 64 handed 256\n";
    for (int i = 0; i < 2049; ++i)
        events += "530 80 0A 00 handed 256\n";
    return events;
}

// At 48,000 Hz in blocks of 256 frames.
const MonoReleasedRow kMonoReleasedRows[] = {
    {"a flood handed past its call's end, the later key struck after the plug-in let go", "", 768},
    {"All Sound Off just after a key, the later key struck a block on", "512 90 24 64\n542 B0 78 00\n", 1000},
};

TEST(ReusedVoices, MonoVoiceTakenAgainAfterTheReleaseAfterAFloodSounds)
{
    TempFolder folder;
    const std::string library = exportPlaying(folder, reusedVoiceDesign("mono-legato"), "mono-legato");
    ASSERT_FALSE(HasFailure());
    for (const MonoReleasedRow& row : kMonoReleasedRows)
    {
        SCOPED_TRACE(row.name);
        const std::string before = *row.before ? row.before : floodPastItsCall();
        EXPECT_EQ(gateUpFrames(folder, library, "mono-legato",
                               before + std::to_string(row.struck) + " 90 3C 64\n20000 80 3C 40\n",
                               "--rate 48000 --block 256 --frames 22000", 22000, row.struck + 200, 20000),
                  20000 - (row.struck + 200))
            << "frames of the held key with its gate up";
    }
}
} // namespace
} // namespace ks::test
