// Fuzz target of the Standard MIDI File reader: the bytes are taken as a MIDI file and read at two
// rates. Whatever the reader accepts must come out in time order with well-formed events, and its
// events written as a file must read back the same. The tolerant reading must accept whatever the
// strict one does, with the same events; and a "MIDI Player" playing the bytes (as a file embedded
// in the design) for half a second must come back from every block within a bound of steps.

#include "FuzzTarget.h"
#include "modules/midi/ug_midi_player.h"
#include "platform/sys/MidiFile.h"
#include "support/TestEngine.h"

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace
{
void checkSequence(const ks::MidiSequence& s)
{
    for (size_t i = 0; i < s.events.size(); ++i)
    {
        const ks::MidiFileEvent& e = s.events[i];
        if (e.sampleTime < 0 || e.tick > s.endTick || e.sampleTime > s.endSample) __builtin_trap();
        if (i > 0 && (e.tick < s.events[i - 1].tick || e.sampleTime < s.events[i - 1].sampleTime))
            __builtin_trap();
        if (e.kind == ks::MidiFileEventKind::sysex && (e.bytes.empty() || e.bytes[0] != 0xF0))
            __builtin_trap();
        if (e.kind == ks::MidiFileEventKind::channel)
        {
            if (e.bytes.empty() || e.bytes[0] < 0x80 || e.bytes[0] >= 0xF0) __builtin_trap();
            const size_t expected = (e.bytes[0] & 0xE0) == 0xC0 ? 2 : 3;
            if (e.bytes.size() != expected) __builtin_trap();
        }
    }
}

void playThroughMidiPlayer(const uint8_t* data, size_t size)
{
    ks::test::TestEngine e(512, 44100.0f, {4096, 256, 16});
    e.host.embed(u"fuzz.mid", std::vector<uint8_t>(data, data + size));
    auto* player = e.add<ug_midi_player>();
    e.feed(player, ug_midi_player::PN_TEMPO, 3.0f); // the fastest tempo: the most steps
    *player->plugs[ug_midi_player::PN_FILE_NAME]->Storage<CString>() = CString(u"fuzz");
    *player->plugs[ug_midi_player::PN_LOOP]->Storage<bool>() = true;
    if (!e.start()) __builtin_trap();
    constexpr int kSamples = 22050;
    e.run(kSamples);
    // A clock or an event tick at most every quarter of a sample, and a rewind at most every sample.
    if (player->Steps() > uint64_t(kSamples) * 6 + 16) __builtin_trap();
    if (e.host.messages.size() > 9) __builtin_trap();
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::span<const uint8_t> image(data, size);
    std::string error;
    ks::MidiSequence tolerant;
    const bool readTolerantly =
        ks::parseMidiFile(image, 44100.0, tolerant, error, ks::MidiReadMode::tolerant);
    if (readTolerantly) checkSequence(tolerant);
    playThroughMidiPlayer(data, size);

    ks::MidiSequence sequence;
    if (!ks::parseMidiFile(image, 44100.0, sequence, error))
    {
        if (error.empty()) __builtin_trap();
        return 0;
    }
    checkSequence(sequence);
    if (!readTolerantly || tolerant.events.size() != sequence.events.size()) __builtin_trap();
    for (size_t i = 0; i < sequence.events.size(); ++i)
        if (tolerant.events[i].bytes != sequence.events[i].bytes ||
            tolerant.events[i].sampleTime != sequence.events[i].sampleTime)
            __builtin_trap();
    ks::MidiSequence other;
    if (!ks::parseMidiFile(image, 12345.678, other, error) || other.events.size() != sequence.events.size())
        __builtin_trap();
    checkSequence(other);

    // Channel messages and complete system-exclusive messages written again read back unchanged.
    std::vector<ks::MidiWriteEvent> events;
    for (const ks::MidiFileEvent& e : sequence.events)
        if (e.kind == ks::MidiFileEventKind::channel ||
            (e.kind == ks::MidiFileEventKind::sysex && e.bytes.size() >= 2 && e.bytes.back() == 0xF7))
            events.push_back({e.tick, e.bytes});
    std::vector<uint8_t> written;
    if (ks::encodeMidiFile(96, {events}, true, written, error))
    {
        ks::MidiSequence back;
        if (!ks::parseMidiFile(written, 44100.0, back, error) || back.events.size() != events.size())
            __builtin_trap();
        for (size_t i = 0; i < events.size(); ++i)
            if (back.events[i].bytes != events[i].bytes || back.events[i].tick != events[i].tick)
                __builtin_trap();
    }
    return 0;
}

std::vector<ks::fuzz::Seed> ks::fuzz::seeds()
{
    std::vector<ks::fuzz::Seed> seeds;
    std::string error;
    std::vector<uint8_t> image;
    // Format 0 with running status, a tempo change and a system-exclusive message.
    ks::encodeMidiFile(96,
                       {{ks::midiTempoEvent(0, 600000),
                         {0, {0x90, 0x3C, 0x64}},
                         {48, {0x90, 0x3C, 0x00}},
                         {48, {0xC1, 0x05}},
                         {96, {0xF0, 0x7E, 0x7F, 0x09, 0x01, 0xF7}},
                         {200, {0xE0, 0x00, 0x40}}}},
                       true, image, error);
    seeds.push_back({"format0_running_status", image});
    // Format 1, two tracks, an escape and a text meta event.
    ks::encodeMidiFile(480,
                       {{ks::midiTempoEvent(0, 500000), {960, {0xFF, 0x01, 'h', 'i'}}},
                        {{0, {0xB0, 0x07, 0x64}}, {480, {0xF7, 0xF8}}, {960, {0x80, 0x40, 0x00}}}},
                       false, image, error);
    seeds.push_back({"format1_two_tracks", image});
    // SMPTE timing: 25 frames per second, 40 ticks per frame.
    ks::encodeMidiFile(0xE728, {{{1000, {0x90, 0x40, 0x40}}}}, false, image, error);
    seeds.push_back({"smpte_milliseconds", image});
    return seeds;
}
