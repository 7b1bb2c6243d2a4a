#pragma once
// Standard MIDI Files: a bounded reader of formats 0 and 1 into events timed in samples, and a
// writer of format 0 (one track) or 1 (several) for tests and tools.
//
// The reader walks the chunks by their declared lengths, skips chunks other than "MTrk", resolves
// running status, and times every event at a sample rate through the file's tempo map (tempo
// events of any track; 120 bpm until the first) or, for SMPTE divisions, at frames × ticks per
// second (29 meaning 29.97). A sample time is the floor of the exact time, so tick times never
// drift. Anything that would read outside the file or a track, a data byte without a status, a
// status where data belongs, a delta time over 4 bytes, a tempo of 0, format 2 and a division of 0
// are refused with a one-line reason naming the track and byte offset where it helps.
//
// The tolerant mode reads what a player can still play: the format is not looked at, the header's
// number of tracks is read (fewer when the file holds fewer, none at all when it announces none),
// chunks of other ids are counted, a track that breaks (a truncated event, a data byte without a
// status, a delta time over 4 bytes, a status a file may not hold) or runs past the end of the file
// ends after its last whole event, tempo events of 0 or of a length other than 3 are left out, and
// any SMPTE frame rate is taken. Still refused: no "MThd" header, a header chunk too short or cut,
// and a division of 0.
//
// Thread-safe (no shared state); allocates and, for paths, does blocking I/O: never on the audio
// thread.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace ks
{
enum class MidiFileEventKind
{
    channel, ///< a channel message with its status (running status resolved), 2 or 3 bytes
    sysex,   ///< 0xF0 followed by the stored bytes, which normally end with 0xF7
    escape,  ///< the raw bytes of an 0xF7 event (a sysex continuation or any other bytes)
};

/// One MIDI event of the file.
struct MidiFileEvent
{
    MidiFileEventKind kind = MidiFileEventKind::channel;
    uint64_t tick = 0;
    int64_t sampleTime = 0;
    uint32_t track = 0;
    std::vector<uint8_t> bytes;
};

/// A meta event (0xFF type data), end-of-track included.
struct MidiFileMeta
{
    uint64_t tick = 0;
    int64_t sampleTime = 0;
    uint32_t track = 0;
    uint8_t type = 0;
    std::vector<uint8_t> data;
};

/// A tempo in force from `tick` on.
struct MidiTempo
{
    uint64_t tick = 0;
    int64_t sampleTime = 0;
    uint32_t microsPerQuarter = 500000;
};

/// A whole file, its tracks merged.
struct MidiSequence
{
    uint16_t format = 0;
    uint32_t tracks = 0;   ///< "MTrk" chunks read
    uint16_t division = 0; ///< as stored: ticks per quarter note, or SMPTE when the top bit is set
    double sampleRate = 0;
    /// Ordered by tick, then track, then file order (sample times follow the same order).
    std::vector<MidiFileEvent> events;
    std::vector<MidiFileMeta> metas;     ///< same order
    std::vector<MidiTempo> tempoMap;     ///< starts at tick 0; empty for SMPTE divisions
    uint64_t endTick = 0;                ///< the latest track end
    int64_t endSample = 0;
    uint32_t unknownChunks = 0;          ///< chunks of other ids met before the last track read

    bool isSmpte() const { return (division & 0x8000) != 0; }
};

enum class MidiReadMode
{
    strict,   ///< any fault refuses the file
    tolerant, ///< faults end their track (see above)
};

/// Reads a file image; false with `error` set when it is not a file this reader takes.
bool parseMidiFile(std::span<const uint8_t> image, double sampleRate, MidiSequence& sequence, std::string& error,
                   MidiReadMode mode = MidiReadMode::strict);
bool readMidiFile(const std::string& path, double sampleRate, MidiSequence& sequence, std::string& error);

/// A one-track file that a streaming writer left (its host died while it wrote): a header and one
/// "MTrk" chunk, whose events may run past the length the chunk's header gives, the last of them cut
/// short. The track is cut after its last whole event, given an end of track when that event is not
/// one, and its length set from what is then on the file. False, the file left as it is, when it is no
/// such file or cannot be written.
bool fitMidiTrackToFile(const std::string& path);

/// One event to write: a channel message (status and its 1 or 2 data bytes), a system-exclusive
/// message (0xF0 ... 0xF7, written whole), an escape (0xF7 then raw bytes) or a meta event (0xFF,
/// type, data).
struct MidiWriteEvent
{
    uint64_t tick = 0;
    std::vector<uint8_t> bytes;
};

/// The bytes of one "MTrk" chunk: events stably sorted by tick, an end-of-track added at the last
/// tick when the events have none, running status used when asked.
bool encodeMidiTrack(const std::vector<MidiWriteEvent>& events, bool runningStatus, std::vector<uint8_t>& chunk,
                     std::string& error);
/// A whole file: format 0 for one track, 1 for several. `division` is stored as given.
bool encodeMidiFile(uint16_t division, const std::vector<std::vector<MidiWriteEvent>>& tracks, bool runningStatus,
                    std::vector<uint8_t>& image, std::string& error);
bool writeMidiFile(const std::string& path, uint16_t division, const std::vector<std::vector<MidiWriteEvent>>& tracks,
                   bool runningStatus, std::string& error);

/// Writes `value` (at most 0x0FFFFFFF, four 7-bit groups) as a variable-length quantity into
/// `out` (room for 4 bytes): most significant group first, bit 7 set on all but the last. Returns
/// the bytes written.
size_t writeMidiVlq(uint8_t* out, uint32_t value);

/// A tempo meta event for the writer.
MidiWriteEvent midiTempoEvent(uint64_t tick, uint32_t microsPerQuarter);
} // namespace ks
