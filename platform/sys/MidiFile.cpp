/*
 * Turns a Standard MIDI File image into events timed in samples, and turns lists of events back
 * into an image. On reading, TrackReader decodes one chunk at a time into a shared list of
 * RawEvents, which is sorted into one timeline; a tempo map is built from that list, and
 * SampleClock converts ticks to sample positions. The order matters: the map needs the sorted list
 * and must be complete before the event bytes are moved into the result. On writing, each track is
 * encoded in memory first. The repair of a cut-off one-track file reuses TrackReader to find where
 * the whole events end.
 */
#include "platform/sys/MidiFile.h"

#include "platform/sys/ByteOrder.h"
#include "platform/sys/FileImage.h"
#include "platform/sys/UniqueFd.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>

namespace ks
{
namespace
{
using u128 = unsigned __int128;

constexpr uint32_t kDefaultTempo = 500000; // 120 bpm
constexpr uint32_t kMaxDelta = 0x0FFFFFFF; // four 7-bit groups

void putBe16(std::vector<uint8_t>& out, uint32_t v)
{
    out.push_back(uint8_t(v >> 8));
    out.push_back(uint8_t(v));
}

void putBe32(std::vector<uint8_t>& out, uint32_t v)
{
    for (int shift = 24; shift >= 0; shift -= 8)
        out.push_back(uint8_t(v >> shift));
}

// Callers check v against kMaxDelta first, so the quantity fits the 4-byte buffer without losing
// bits.
void putVlq(std::vector<uint8_t>& out, uint32_t v)
{
    uint8_t bytes[4];
    out.insert(out.end(), bytes, bytes + writeMidiVlq(bytes, v));
}

std::string number(uint64_t value)
{
    // The largest 64-bit value has 20 digits, so the conversion cannot run out of room. to_chars
    // writes no terminator, hence the string is built from the end pointer.
    char buffer[24];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    return std::string(buffer, result.ptr);
}

std::string hexByte(uint8_t b)
{
    static const char digits[] = "0123456789ABCDEF";
    return std::string("0x") + digits[b >> 4] + digits[b & 15];
}

// Returns false so that a caller can set the reason and leave in one statement, `return
// fail(...)`.
bool fail(std::string& error, std::string message)
{
    error = std::move(message);
    return false;
}

/// Data bytes that follow a channel status.
int channelDataBytes(uint8_t status)
{
    // The low four bits are the channel and do not affect the length: 0xC5 gives 0xC0 and one data
    // byte, 0x93 gives 0x90 and two.
    const uint8_t kind = status & 0xF0;
    return kind == 0xC0 || kind == 0xD0 ? 1 : 2;
}

/// An event as read, before the tracks are merged and timed.
struct RawEvent
{
    uint64_t tick;
    uint32_t track;
    uint32_t order; ///< position in its track
    bool meta;
    uint8_t type; ///< a meta event's type; otherwise 0 channel, 0xF0 sysex, 0xF7 escape
    std::vector<uint8_t> bytes;
};

/// Reads one track's events, bounded by its chunk.
class TrackReader
{
public:
    // The bytes are not copied, so the image must outlive the reader. `track` counts from 0, and
    // fileOffset is where the chunk's data starts in the file, used in error messages.
    TrackReader(const uint8_t* data, uint32_t size, uint32_t track, uint64_t fileOffset, bool tolerant)
        : data_(data), size_(size), track_(track), fileOffset_(fileOffset), tolerant_(tolerant)
    {
    }

    /// Reads the track; a tolerant reader keeps the events before a fault and ends the track after
    /// the last of them.
    bool read(std::vector<RawEvent>& out, uint64_t& endTick, std::string& error)
    {
        // `out` is appended to, not cleared, because the tracks of a file share one list. An event
        // is pushed when it has been read whole, so a fault leaves no partial event behind.
        lastTick_ = 0;
        if (readEvents(out, endTick, error)) return true;
        if (!tolerant_) return false;
        // The failed read has already set a reason; it is dropped because the caller sees success.
        error.clear();
        endTick = lastTick_;
        return true;
    }
    /// After read: the bytes of the track's whole events, and whether the last of them ends it.
    uint32_t WholeBytes() const { return wholeEnd_; }
    bool Ended() const { return ended_; }

private:
    bool readEvents(std::vector<RawEvent>& out, uint64_t& endTick, std::string& error)
    {
        uint64_t tick = 0;
        uint8_t running = 0;
        uint32_t order = 0;
        while (at_ < size_)
        {
            uint32_t delta;
            if (!readVlq(delta, "a delta time", error)) return false;
            // Each delta is below 2^28 and a chunk is shorter than 2^32 bytes, so the 64-bit sum
            // cannot wrap.
            tick += delta;
            if (at_ >= size_) return failHere(error, "the track ends after a delta time");
            const uint8_t first = data_[at_];
            RawEvent event{tick, track_, order++, false, 0, {}};
            if (first < 0x80)
            {
                // Zero means no running status, which cannot clash with a real one since statuses
                // start at 0x80.
                if (!running) return failHere(error, "a data byte (" + hexByte(first) + ") without a running status");
                // The byte just looked at is not consumed: it is the message's first data byte,
                // and readChannel reads it again. With 0x90 running, the bytes 3C 64 are stored as
                // 90 3C 64.
                if (!readChannel(running, event.bytes, error)) return false;
            }
            else if (first < 0xF0)
            {
                ++at_;
                running = first;
                if (!readChannel(first, event.bytes, error)) return false;
            }
            else if (first == 0xF0 || first == 0xF7)
            {
                ++at_;
                running = 0; // system exclusive cancels running status
                uint32_t length;
                if (!readVlq(length, "a system-exclusive length", error)) return false;
                // at_ never exceeds size_, so this subtraction cannot wrap, while at_ + length
                // could overflow 32 bits with a large declared length.
                if (length > size_ - at_) return failHere(error, "a system-exclusive event runs past the end of the track");
                event.type = first; // which of the two kinds, for the merged list
                // The file stores the length without the 0xF0, so it is put back here. For 0xF7
                // the stored bytes are kept alone, and the type tells the two apart.
                if (first == 0xF0) event.bytes.push_back(0xF0);
                event.bytes.insert(event.bytes.end(), data_ + at_, data_ + at_ + length);
                at_ += length;
            }
            else if (first == 0xFF)
            {
                ++at_;
                running = 0;
                if (at_ >= size_) return failHere(error, "the track ends inside a meta event");
                event.meta = true;
                event.type = data_[at_++];
                uint32_t length;
                if (!readVlq(length, "a meta event length", error)) return false;
                if (length > size_ - at_) return failHere(error, "a meta event runs past the end of the track");
                event.bytes.assign(data_ + at_, data_ + at_ + length);
                at_ += length;
                if (event.type == 0x51)
                {
                    // The length is tested first because the three bytes are read only if they
                    // exist. Tempo events that pass these checks have exactly 3 bytes, which the
                    // tempo map in parseMidiFile relies on.
                    const bool zero = length == 3 && (uint32_t(event.bytes[0]) << 16 | uint32_t(event.bytes[1]) << 8 |
                                                      event.bytes[2]) == 0;
                    if (tolerant_ && (length != 3 || zero))
                    {
                        // The skipped event still counts as whole: its tick can set the track's
                        // end, and its bytes stay within WholeBytes, so reading goes on behind it.
                        lastTick_ = tick;
                        wholeEnd_ = at_;
                        continue; // a tempo that cannot be one is left out
                    }
                    if (length != 3) return failHere(error, "a tempo event of " + number(length) + " bytes");
                    if (zero) return failHere(error, "a tempo of 0 microseconds per quarter note");
                }
                if (event.type == 0x2F)
                {
                    out.push_back(std::move(event));
                    lastTick_ = tick;
                    wholeEnd_ = at_;
                    ended_ = true;
                    break; // whatever follows the end of the track is not part of it
                }
            }
            else
                return failHere(error, "the status byte " + hexByte(first) + ", which a file may not hold");
            out.push_back(std::move(event));
            lastTick_ = tick;
            wholeEnd_ = at_;
        }
        // Also reached when the data runs out right after an event with no end-of-track event,
        // which is accepted in both modes; the track then ends at its last event.
        endTick = tick;
        return true;
    }

    bool failHere(std::string& error, const std::string& what)
    {
        // Tracks are numbered from 1 in messages. The byte is the reader's current position
        // counted from the start of the file, not of the track.
        return fail(error, "track " + number(track_ + 1) + " at byte " + number(fileOffset_ + at_) + ": " + what);
    }

    bool readVlq(uint32_t& value, const char* what, std::string& error)
    {
        value = 0;
        for (int i = 0; i < 4; ++i)
        {
            if (at_ >= size_) return failHere(error, std::string("the track ends inside ") + what);
            const uint8_t b = data_[at_++];
            // Seven bits arrive per byte, most significant first: 81 48 gives 1, then 1 × 128 + 72
            // = 200. Four bytes give at most 28 bits, so the value cannot overflow.
            value = (value << 7) | (b & 0x7F);
            if (!(b & 0x80)) return true;
        }
        return failHere(error, std::string(what) + " longer than 4 bytes");
    }

    bool readChannel(uint8_t status, std::vector<uint8_t>& bytes, std::string& error)
    {
        bytes.push_back(status);
        for (int i = channelDataBytes(status); i > 0; --i)
        {
            if (at_ >= size_) return failHere(error, "the track ends inside a channel message");
            // The position moves on only after the check, so that the error names the offending
            // byte itself.
            const uint8_t b = data_[at_];
            if (b >= 0x80) return failHere(error, "the status byte " + hexByte(b) + " where a data byte belongs");
            bytes.push_back(b);
            ++at_;
        }
        return true;
    }

    const uint8_t* data_;
    uint32_t size_;
    uint32_t track_;
    uint64_t fileOffset_;
    bool tolerant_;
    uint32_t at_ = 0;
    // These three are updated together after each whole event. at_ cannot replace wholeEnd_,
    // because after a fault it may stand inside the broken event.
    uint64_t lastTick_ = 0; // the tick of the last whole event
    uint32_t wholeEnd_ = 0; // where it ends
    bool ended_ = false;    // it is the end of the track
};

/// Ticks to samples for one file and rate.
class SampleClock
{
public:
    // The division must have been checked before: a zero division, or zero ticks per frame, would
    // make the denominator in toSamples zero.
    SampleClock(uint16_t division, double rate) : division_(division), rate_(rate)
    {
        // A whole-number rate that fits 32 bits allows exact integer arithmetic. 44100 qualifies,
        // 44100.5 goes through floating point.
        integralRate_ = rate >= 1 && rate <= 4294967295.0 && std::floor(rate) == rate;
        if (division & 0x8000)
        {
            // The high byte is the negated frame rate in two's complement. For 0xE728, 0xE7 is
            // -25, so 25 frames per second, and 0x28 is 40 ticks per frame, together 1000 ticks
            // per second.
            const int fps = -int(int8_t(uint8_t(division >> 8)));
            const uint32_t perFrame = division & 0xFF;
            // Ticks per second as a fraction: 29 stands for 30000/1001 frames per second.
            smpteNum_ = fps == 29 ? 30000ull * perFrame : uint64_t(fps) * perFrame;
            smpteDen_ = fps == 29 ? 1001 : 1;
        }
    }

    /// Microseconds × division since tick 0 is the exact time unit of a tempo map.
    int64_t samplesFromScaledMicros(u128 scaledMicros) const
    {
        // Dividing by the division and by a million gives seconds. At 480 ticks per quarter and
        // 500000 microseconds, tick 960 is 480000000 units over a denominator of 480000000: 1
        // second, or sample 48000 at 48 kHz.
        const u128 denominator = u128(division_) * 1000000u;
        return toSamples(scaledMicros, denominator);
    }
    // With 29 frames of 40 ticks, 40 ticks are 40 × 1001 / 1200000 seconds; at 48 kHz that is
    // 1601.6, floored to 1601.
    int64_t samplesFromSmpteTicks(uint64_t ticks) const { return toSamples(u128(ticks) * smpteDen_, smpteNum_); }

private:
    /// floor(numerator / denominator seconds × rate), saturated.
    int64_t toSamples(u128 numerator, u128 denominator) const
    {
        constexpr int64_t maxSamples = std::numeric_limits<int64_t>::max();
        // Below 2^90 the product with a rate under 2^32 stays under 2^122 and fits 128 bits.
        // Larger times take the floating-point path below.
        if (integralRate_ && numerator < (u128(1) << 90))
        {
            const u128 samples = numerator * u128(uint64_t(rate_)) / denominator;
            return samples > u128(maxSamples) ? maxSamples : int64_t(samples);
        }
        const long double samples =
            std::floor(static_cast<long double>(numerator) * rate_ / static_cast<long double>(denominator));
        // The comparison comes before the cast because converting an out-of-range floating-point
        // value to an integer is undefined.
        return samples >= static_cast<long double>(maxSamples) ? maxSamples : int64_t(samples);
    }

    uint16_t division_;
    double rate_;
    bool integralRate_ = false;
    uint64_t smpteNum_ = 1;
    uint64_t smpteDen_ = 1;
};
} // namespace

size_t writeMidiVlq(uint8_t* out, uint32_t value)
{
    // Groups are collected least significant first and then written in reverse. 200 gives groups
    // 0x48 and 0x01, written as 81 48. The do loop makes 0 take one byte, and the limit of 4
    // groups drops bits above the 28th.
    uint8_t groups[4];
    size_t n = 0;
    do
    {
        groups[n++] = uint8_t(value & 0x7F);
        value >>= 7;
    } while (value && n < 4);
    size_t at = 0;
    while (n > 1)
        out[at++] = uint8_t(groups[--n] | 0x80);
    out[at++] = groups[0];
    return at;
}

bool parseMidiFile(std::span<const uint8_t> image, double sampleRate, MidiSequence& sequence, std::string& error,
                   MidiReadMode mode)
{
    const bool tolerant = mode == MidiReadMode::tolerant;
    // The result is cleared first. Apart from unknownChunks, which counts during the walk, it is
    // filled after all tracks have been read, so a refused file leaves no events in it.
    sequence = MidiSequence();
    // Written as a negated comparison so that NaN, which compares false with everything, is
    // refused too.
    if (!(sampleRate > 0) || !std::isfinite(sampleRate)) return fail(error, "the sample rate must be positive");
    const uint8_t* base = image.data();
    const uint64_t size = image.size();
    if (size < 8 || std::memcmp(base, "MThd", 4) != 0) return fail(error, "not a Standard MIDI File (no \"MThd\" header)");
    const uint32_t headerBytes = readBe32(base + 4);
    // Six bytes hold the three fields read below. A longer header is accepted and its extra bytes
    // are skipped, since the first chunk is looked for at 8 + headerBytes.
    if (headerBytes < 6) return fail(error, "the header chunk is too short (" + number(headerBytes) + " bytes)");
    if (8 + uint64_t(headerBytes) > size) return fail(error, "the file ends inside the header chunk");
    const uint16_t format = readBe16(base + 8);
    const uint16_t announced = readBe16(base + 10);
    const uint16_t division = readBe16(base + 12);
    if (format > 1 && !tolerant)
        return fail(error, "MIDI file format " + number(format) + " is not supported (only 0 and 1)");
    if (announced == 0 && !tolerant) return fail(error, "the header announces no tracks");
    if (division == 0) return fail(error, "a division of 0 ticks per quarter note");
    if (division & 0x8000)
    {
        const int fps = -int(int8_t(uint8_t(division >> 8)));
        const bool usual = fps == 24 || fps == 25 || fps == 29 || fps == 30;
        // With the top bit set the frame rate comes out between 1 and 128. Strict mode takes the
        // four usual rates; zero ticks per frame is refused in both modes because it would divide
        // by zero.
        if (!(usual || (tolerant && fps > 0)) || (division & 0xFF) == 0)
            return fail(error, "an SMPTE division of " + number(uint32_t(fps < 0 ? 0 : fps)) + " frames per second and " +
                                   number(division & 0xFF) + " ticks per frame is not supported");
    }

    std::vector<RawEvent> raw;
    uint64_t endTick = 0;
    uint32_t tracks = 0;
    uint64_t at = 8 + uint64_t(headerBytes);
    // The walk stops once the announced number of tracks is read, so chunks behind the last of
    // them are neither checked nor counted.
    while (tracks < announced && at + 8 <= size)
    {
        const uint8_t* head = base + at;
        uint32_t length = readBe32(head + 4);
        const bool isTrack = std::memcmp(head, "MTrk", 4) == 0;
        if (at + 8 + length > size)
        {
            // A cut chunk of another id ends the walk without an error of its own; in strict mode
            // the track count below decides whether anything is lacking.
            if (!isTrack) break;
            if (!tolerant)
                return fail(error, "track " + number(tracks + 1) + " runs past the end of the file (" + number(length) +
                                       " bytes declared, " + number(size - at - 8) + " present)");
            length = uint32_t(size - at - 8); // the track ends with the file
        }
        if (isTrack)
        {
            uint64_t trackEnd = 0;
            TrackReader reader(head + 8, length, tracks, at + 8, tolerant);
            if (!reader.read(raw, trackEnd, error)) return false;
            // Tracks may differ in length; the sequence lasts as long as the longest.
            endTick = std::max(endTick, trackEnd);
            ++tracks;
        }
        else
            ++sequence.unknownChunks;
        at += 8 + uint64_t(length);
    }
    if (tracks < announced && !tolerant)
        return fail(error, "the header announces " + number(announced) + " tracks, the file holds " + number(tracks));

    // Track and order make every key distinct, so simultaneous events have one fixed order: track
    // 0 before track 1, and within a track as stored.
    std::stable_sort(raw.begin(), raw.end(), [](const RawEvent& a, const RawEvent& b) {
        if (a.tick != b.tick) return a.tick < b.tick;
        if (a.track != b.track) return a.track < b.track;
        return a.order < b.order;
    });

    const SampleClock clock(division, sampleRate);
    const bool smpte = (division & 0x8000) != 0;
    // The tempo map: a tempo event changes the time per tick from its own tick on; of several at one
    // tick the last in merged order holds.
    std::vector<MidiTempo> tempoMap;
    std::vector<u128> tempoStart; // microseconds × division at each entry
    if (!smpte)
    {
        // The first entry guarantees that each tick has a tempo. A tempo event at tick 0
        // overwrites it in place through the equal-tick case below.
        tempoMap.push_back(MidiTempo{0, 0, kDefaultTempo});
        tempoStart.push_back(0);
        for (const RawEvent& e : raw)
        {
            if (!e.meta || e.type != 0x51) continue;
            const uint32_t tempo = uint32_t(e.bytes[0]) << 16 | uint32_t(e.bytes[1]) << 8 | e.bytes[2];
            if (e.tick == tempoMap.back().tick)
            {
                tempoMap.back().microsPerQuarter = tempo;
                continue;
            }
            const MidiTempo& last = tempoMap.back();
            // Starts add up in exact units rather than in rounded samples, so rounding errors do
            // not build up over many tempo changes. `last` points into the vector and must not be
            // used after the push_back, which may move the entries.
            const u128 start = tempoStart.back() + u128(e.tick - last.tick) * last.microsPerQuarter;
            tempoMap.push_back(MidiTempo{e.tick, clock.samplesFromScaledMicros(start), tempo});
            tempoStart.push_back(start);
        }
    }
    // The cursor only moves forward, so sampleAt must be called with ticks that never decrease.
    // The sorted list ensures this, and it saves searching the map for each event.
    size_t segment = 0;
    auto sampleAt = [&](uint64_t tick) -> int64_t {
        if (smpte) return clock.samplesFromSmpteTicks(tick);
        while (segment + 1 < tempoMap.size() && tempoMap[segment + 1].tick <= tick)
            ++segment;
        const MidiTempo& t = tempoMap[segment];
        // At 480 ticks per quarter, with the tempo going from 500000 to 250000 at tick 960, tick
        // 1440 is 480000000 + 480 × 250000 = 600000000 units: 1.25 seconds, sample 60000 at 48
        // kHz.
        return clock.samplesFromScaledMicros(tempoStart[segment] + u128(tick - t.tick) * t.microsPerQuarter);
    };

    // The bytes are moved out of the raw events here, which is why the tempo map had to be read
    // from them before. Tempo events also remain among the metas.
    for (RawEvent& e : raw)
    {
        const int64_t sample = sampleAt(e.tick);
        if (e.meta)
            sequence.metas.push_back(MidiFileMeta{e.tick, sample, e.track, e.type, std::move(e.bytes)});
        else
        {
            const MidiFileEventKind kind = e.type == 0      ? MidiFileEventKind::channel
                                           : e.type == 0xF0 ? MidiFileEventKind::sysex
                                                            : MidiFileEventKind::escape;
            sequence.events.push_back(MidiFileEvent{kind, e.tick, sample, e.track, std::move(e.bytes)});
        }
    }
    // Must come after the loop: endTick is at or behind every event's tick, so the cursor need not
    // go back.
    sequence.endSample = sampleAt(endTick);
    sequence.format = format;
    sequence.tracks = tracks;
    sequence.division = division;
    sequence.sampleRate = sampleRate;
    sequence.tempoMap = std::move(tempoMap);
    sequence.endTick = endTick;
    return true;
}

bool readMidiFile(const std::string& path, double sampleRate, MidiSequence& sequence, std::string& error)
{
    // Cleared here as well, because a failure to load the file returns before parseMidiFile could
    // do it.
    sequence = MidiSequence();
    // Chunk lengths are 32-bit; a MIDI file larger than this is not one.
    std::vector<uint8_t> image;
    if (!readFileImage(path, uint64_t(1) << 32, "the file is too large for a MIDI file", image, error))
        return false;
    return parseMidiFile(image, sampleRate, sequence, error);
}

// ---- Writing --------------------------------------------------------------------------------------

bool fitMidiTrackToFile(const std::string& path)
{
    constexpr size_t kTrackAt = 22; // "MThd", its length, 6 bytes, "MTrk", its length
    std::vector<uint8_t> image;
    // Four bytes are kept in reserve below the 32-bit limit so that the length still fits once an
    // end of track is added. The header must be exactly 6 bytes long, since the fixed offsets here
    // depend on it.
    if (!readWholeFile(path, image) || image.size() < kTrackAt || image.size() - kTrackAt > UINT32_MAX - 4 ||
        std::memcmp(image.data(), "MThd", 4) != 0 || readBe32(image.data() + 4) != 6 ||
        std::memcmp(image.data() + 14, "MTrk", 4) != 0)
        return false;
    // The size passed is all that follows the chunk header, not the length stored in it, which may
    // be out of date.
    TrackReader reader(image.data() + kTrackAt, uint32_t(image.size() - kTrackAt), 0, kTrackAt, true);
    std::vector<RawEvent> events;
    uint64_t endTick = 0;
    std::string error;
    // A tolerant reader returns true even after a fault, so the result says nothing; WholeBytes
    // and Ended carry the outcome.
    reader.read(events, endTick, error);
    // The track as far as its events are whole, then its end.
    std::vector<uint8_t> tail;
    uint32_t length = reader.WholeBytes();
    if (!reader.Ended())
    {
        // A delta time of 0 followed by an end-of-track event with no data.
        tail = {0x00, 0xFF, 0x2F, 0x00};
        length += uint32_t(tail.size());
    }
    uint8_t lengthField[4];
    writeBe32(lengthField, length);
    UniqueFd fd(::open(path.c_str(), O_WRONLY | O_CLOEXEC | O_NOFOLLOW));
    // The steps run in order and stop at the first failure, with the length field at offset 18
    // written last. With 100 whole bytes and no end of track, the file is cut to 122 bytes, grows
    // to 126, and the length becomes 104.
    return fd.ok() && ::ftruncate(fd.get(), off_t(kTrackAt + reader.WholeBytes())) == 0 &&
           (tail.empty() || ::pwrite(fd.get(), tail.data(), tail.size(),
                                     off_t(kTrackAt + reader.WholeBytes())) == ssize_t(tail.size())) &&
           ::pwrite(fd.get(), lengthField, 4, 18) == 4;
}

bool encodeMidiTrack(const std::vector<MidiWriteEvent>& events, bool runningStatus, std::vector<uint8_t>& chunk,
                     std::string& error)
{
    chunk.clear();
    std::vector<const MidiWriteEvent*> sorted;
    // Pointers are sorted, so the caller's list keeps its order and no event bytes are copied.
    for (const MidiWriteEvent& e : events)
        sorted.push_back(&e);
    std::stable_sort(sorted.begin(), sorted.end(),
                     [](const MidiWriteEvent* a, const MidiWriteEvent* b) { return a->tick < b->tick; });

    std::vector<uint8_t> body;
    uint64_t tick = 0;
    uint8_t running = 0;
    bool ended = false;
    for (size_t i = 0; i < sorted.size(); ++i)
    {
        const MidiWriteEvent& e = *sorted[i];
        const std::vector<uint8_t>& b = e.bytes;
        // The number is the event's place after sorting by tick, counted from 1, which may differ
        // from its place in the caller's list.
        const std::string where = "event " + number(i + 1) + " at tick " + number(e.tick);
        // An end-of-track event must come last after sorting; another event at the same tick but
        // later in the list is refused as well.
        if (ended) return fail(error, where + ": follows the end of the track");
        if (b.empty() || b[0] < 0x80) return fail(error, where + ": does not start with a status byte");
        if (e.tick - tick > kMaxDelta) return fail(error, where + ": the delta time does not fit in 4 bytes");
        putVlq(body, uint32_t(e.tick - tick));
        tick = e.tick;
        const uint8_t status = b[0];
        if (status < 0xF0)
        {
            if (b.size() != size_t(1 + channelDataBytes(status)))
                return fail(error, where + ": a channel message of " + number(b.size()) + " bytes");
            for (size_t k = 1; k < b.size(); ++k)
                if (b[k] >= 0x80) return fail(error, where + ": a data byte above 0x7F");
            // The status is left out when it repeats the previous one: 90 3C 64 followed by 90 40
            // 64 stores just 40 64 after the second delta. Sysex and meta events reset `running`,
            // matching the reader, which forgets the status there.
            if (!(runningStatus && status == running)) body.push_back(status);
            running = status;
            body.insert(body.end(), b.begin() + 1, b.end());
        }
        else if (status == 0xF0 || status == 0xF7)
        {
            if (b.size() - 1 > kMaxDelta) return fail(error, where + ": a system-exclusive event too long");
            body.push_back(status);
            // The length does not count the leading status. For an escape the caller's bytes
            // include the 0xF7, whereas the reader returns them without it, so it must be put in
            // front when read events are written again.
            putVlq(body, uint32_t(b.size() - 1));
            body.insert(body.end(), b.begin() + 1, b.end());
            running = 0;
        }
        else if (status == 0xFF)
        {
            if (b.size() < 2) return fail(error, where + ": a meta event without a type");
            if (b.size() - 2 > kMaxDelta) return fail(error, where + ": a meta event too long");
            body.push_back(0xFF);
            body.push_back(b[1]);
            putVlq(body, uint32_t(b.size() - 2));
            body.insert(body.end(), b.begin() + 2, b.end());
            running = 0;
            ended = b[1] == 0x2F;
        }
        else
            return fail(error, where + ": the status byte " + hexByte(status) + " cannot be stored in a file");
    }
    if (!ended)
    {
        body.push_back(0);
        body.insert(body.end(), {0xFF, 0x2F, 0x00});
    }
    if (body.size() > 0xFFFFFFFFull) return fail(error, "the track is too long");
    // The chunk is filled after every check has passed; on failure it stays empty as cleared at
    // the start.
    chunk.insert(chunk.end(), {'M', 'T', 'r', 'k'});
    putBe32(chunk, uint32_t(body.size()));
    chunk.insert(chunk.end(), body.begin(), body.end());
    return true;
}

bool encodeMidiFile(uint16_t division, const std::vector<std::vector<MidiWriteEvent>>& tracks, bool runningStatus,
                    std::vector<uint8_t>& image, std::string& error)
{
    image.clear();
    if (tracks.empty() || tracks.size() > 0xFFFF) return fail(error, "a MIDI file holds 1 to 65535 tracks");
    if (division == 0) return fail(error, "a division of 0");
    // Built in a local buffer and handed over at the end, so a failure in a later track leaves
    // `image` empty.
    std::vector<uint8_t> out = {'M', 'T', 'h', 'd'};
    putBe32(out, 6);
    putBe16(out, tracks.size() == 1 ? 0 : 1);
    putBe16(out, uint32_t(tracks.size()));
    putBe16(out, division);
    for (size_t t = 0; t < tracks.size(); ++t)
    {
        std::vector<uint8_t> chunk;
        if (!encodeMidiTrack(tracks[t], runningStatus, chunk, error))
        {
            // Puts the track in front of the event's own message, as in "track 2: event 3 at tick
            // 96: ...".
            error = "track " + number(t + 1) + ": " + error;
            return false;
        }
        out.insert(out.end(), chunk.begin(), chunk.end());
    }
    image = std::move(out);
    return true;
}

bool writeMidiFile(const std::string& path, uint16_t division, const std::vector<std::vector<MidiWriteEvent>>& tracks,
                   bool runningStatus, std::string& error)
{
    std::vector<uint8_t> image;
    // Encoding finishes in memory before the path is used, so events that cannot be encoded leave
    // an existing file untouched.
    if (!encodeMidiFile(division, tracks, runningStatus, image, error)) return false;
    return writeFileImage(path, image, error);
}

MidiWriteEvent midiTempoEvent(uint64_t tick, uint32_t microsPerQuarter)
{
    // The value is stored in 24 bits, so at most 16777215 is kept whole; 500000 becomes 07 A1 20.
    // The length byte is not included, as encodeMidiTrack adds it.
    return MidiWriteEvent{tick,
                          {0xFF, 0x51, uint8_t(microsPerQuarter >> 16), uint8_t(microsPerQuarter >> 8),
                           uint8_t(microsPerQuarter)}};
}
} // namespace ks
