#include "modules/midi/ug_midi_player.h"

#include "catalogue/ModuleRegistry.h"
#include "catalogue/Module_Info.h"
#include "engine/KsAudioMaster.h"
#include "engine/TimedMidiOutput.h"
#include "platform/sys/MidiFile.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <typeinfo>

namespace
{
ks::ModuleRegistration midiPlayerRegistration("MIDI Player", 408, 292, nullptr,
                                              &ks::dspFactory<ug_midi_player>, ModuleFlags::StructureView);

using u128 = unsigned __int128;

// A fraction of a sample is kept exactly while its denominator stays below this; beyond it (after
// many changes of tempo) it is rounded down to the present tempo's denominator.
constexpr u128 kMaxFractionDenominator = u128(1) << 40;
// Unknown chunks are each reported, up to this many per file.
constexpr uint32_t kMaxChunkReports = 8;

u128 gcd(u128 a, u128 b)
{
    while (b != 0)
    {
        const u128 r = a % b;
        a = b;
        b = r;
    }
    return a;
}
} // namespace

ug_midi_player::ug_midi_player()
{
    flags |= UGF_NEVER_SLEEPS;
}

ug_midi_player::~ug_midi_player() = default;

ug_base* ug_midi_player::Create()
{
    return new ug_midi_player;
}

void ug_midi_player::ListInterface(InterfaceObjectArray& list)
{
    list.push_back(new InterfaceObject(&fileName_, typeid(CString), u"File Name", DR_IN, DT_TEXT, u"popcorn",
                                       u"mid", PinFlags::Filename, u"A MIDI filename(*.mid)"));
    list.push_back(new InterfaceObject(nullptr, typeid(float*), u"Tempo", DR_IN, DT_FSAMPLE, u"12",
                                       u"16,5,16,5", PinFlags::LinearInput, u"10V = 100 bpm", &tempo_));
    list.push_back(new InterfaceObject(&midiOut_, typeid(midi_output), u"MIDI Out", DR_OUT, DT_MIDI,
                                       CString(), CString(), 0));
    list.push_back(new InterfaceObject(&ignoreTempo_, typeid(bool), u"Ignore MIDI tempo Changes", DR_IN,
                                       DT_BOOL, u"0", CString(), PinFlags::Minimised,
                                       u"Tempo is usually set by the MIDI file, this setting overrides it."));
    list.push_back(new InterfaceObject(&loop_, typeid(bool), u"Loop Mode", DR_IN, DT_BOOL, u"0", CString(),
                                       PinFlags::Minimised,
                                       u"Entire sequence loops from end, back to beginning"));
}

// ---- Loading ------------------------------------------------------------------------------------

bool ug_midi_player::LoadFile()
{
    loaded_ = false;
    entries_.clear();
    bytes_.clear();
    endTick_ = 0;
    division_ = 0;

    std::unique_ptr<CFile> file = master ? master->OpenFileOrEmbedded(fileName_, u"mid") : nullptr;
    std::vector<uint8_t> image;
    bool read = file && file->GetLength() <= kMaxFileBytes;
    if (read)
    {
        image.resize(size_t(file->GetLength()));
        read = image.empty() || file->Read(image.data(), uint32_t(image.size())) == image.size();
        file->Close();
    }
    if (!read)
    {
        CString text(u"Cannot Find/Load this file.  Check your Audio Preferences MIDI path setting: ");
        text += fileName_;
        ShowMessage(text);
        return false;
    }

    ks::MidiSequence sequence;
    std::string error;
    if (!ks::parseMidiFile(image, double(rate_), sequence, error, ks::MidiReadMode::tolerant))
    {
        ShowMessage(u"This is NOT a Standard MIDI File");
        if (master) master->RequestWake();
        return false;
    }
    for (uint32_t i = 0; i < std::min(sequence.unknownChunks, kMaxChunkReports); ++i)
        ShowMessage(u"We've hit (and skipped over) an UNKNOWN CHUNK\n");

    // One list in playing order. Within a tick the order of tempo changes and events does not
    // matter (a tempo times only what follows its tick): the tempo changes go after the events.
    size_t byteCount = 0;
    for (const ks::MidiFileEvent& e : sequence.events)
        byteCount += e.bytes.size();
    bytes_.reserve(byteCount);
    entries_.reserve(sequence.events.size() + sequence.metas.size());
    for (const ks::MidiFileEvent& e : sequence.events)
    {
        if (e.bytes.empty() || e.bytes.size() > INT32_MAX) continue;
        const Kind kind = e.kind == ks::MidiFileEventKind::channel ? Kind::channel
                          : e.kind == ks::MidiFileEventKind::sysex ? Kind::sysex
                                                                   : Kind::escape;
        entries_.push_back(Entry{e.tick, uint32_t(bytes_.size()), uint32_t(e.bytes.size()), kind});
        bytes_.insert(bytes_.end(), e.bytes.begin(), e.bytes.end());
    }
    for (const ks::MidiFileMeta& m : sequence.metas)
        if (m.type == 0x51 && m.data.size() == 3)
            entries_.push_back(Entry{m.tick, uint32_t(m.data[0]) << 16 | uint32_t(m.data[1]) << 8 | m.data[2],
                                     0, Kind::tempo});
    std::stable_sort(entries_.begin(), entries_.end(),
                     [](const Entry& a, const Entry& b) { return a.tick < b.tick; });
    endTick_ = sequence.endTick;
    division_ = sequence.division;
    loaded_ = true;
    return true;
}

// ---- Tempo ---------------------------------------------------------------------------------------

void ug_midi_player::ApplyTempoPin()
{
    const float volts = plugs.size() > PN_TEMPO ? plugs[PN_TEMPO]->GetValueAtPosition() : 1.2f;
    // Sample units: 1.0 is 10 V, 100 bpm. A whole number of thousandths of a bpm keeps the timing
    // exact (the default 1.2 is 120 bpm, not a hair above it).
    const double bpm = double(volts) * 100.0;
    SetTempo(std::isfinite(bpm) ? int64_t(std::llround(std::clamp(bpm, 1.0, 1000.0) * 1000.0)) : 10000);
}

void ug_midi_player::SetTempo(int64_t milliBpm)
{
    milliBpm_ = std::clamp<int64_t>(milliBpm, 10000, 300000);
    if (division_ & 0x8000)
    {
        // SMPTE: ticks are frames / ticks per frame; the tempo only times the clock.
        const int fps = -int(int8_t(uint8_t(division_ >> 8)));
        const uint64_t perFrame = division_ & 0xFF;
        const uint64_t ntsc = fps == 29 ? 1001 : 1; // 29 stands for 30000 / 1001
        const uint64_t frames = fps == 29 ? 30000 : uint64_t(fps);
        perTickNum_ = u128(rate_) * ntsc;
        perTickDen_ = u128(frames) * perFrame;
        // Ticks per quarter note / 24 = ticks per second × 2.5 / bpm, to the nearest tick.
        const u128 num = perTickDen_ * 2500;
        const u128 den = u128(uint64_t(milliBpm_)) * ntsc;
        clockInterval_ = std::max<uint64_t>(1, uint64_t((num + den / 2) / den));
    }
    else
    {
        perTickNum_ = u128(rate_) * 60000;
        perTickDen_ = u128(division_) * uint64_t(milliBpm_);
        clockInterval_ = std::max<uint64_t>(1, division_ / 24u);
    }
}

// ---- Open and the delayed calls -------------------------------------------------------------------

int ug_midi_player::Open()
{
    ug_base::Open();
    SetProcessFunction(&ug_base::ProcessNothing);
    const double rate = master ? double(master->SampleRate()) : 0.0;
    rate_ = rate >= 1.0 && rate < 1e9 ? uint64_t(std::llround(rate)) : 1;
    steps_ = 0;
    if (!LoadFile()) return 0;
    // Playing starts at this very sample, once every module has opened and the inputs hold their
    // first values.
    RunDelayed(sampleClock, static_cast<ug_func>(&ug_midi_player::Start));
    return 0;
}

void ug_midi_player::Start()
{
    ApplyTempoPin();
    Rewind();
    PlayTick();
    ks::sendMidi(midiOut_, sampleClock, 0xFA);
}

void ug_midi_player::Rewind()
{
    next_ = 0;
    tick_ = nextEvent_ = nextClock_ = 0;
    whole_ = sampleClock;
    fracNum_ = 0;
    fracDen_ = 1;
    loopStart_ = sampleClock;
}

void ug_midi_player::PlayTick()
{
    ++steps_;
    const ks::SampleTime now = sampleClock;
    if (nextClock_ == tick_)
    {
        ks::sendMidi(midiOut_, now, 0xF8);
        nextClock_ += clockInterval_;
    }
    if (nextEvent_ == tick_)
    {
        nextEvent_ = kNone;
        while (next_ < entries_.size() && entries_[next_].tick <= tick_)
            Play(entries_[next_++]);
        if (next_ < entries_.size())
            nextEvent_ = entries_[next_].tick;
        else if (tick_ < endTick_)
            nextEvent_ = endTick_; // the tracks end later than their last event
        if (nextEvent_ == kNone)
        {
            // The end. A loop that took no time at all would rewind for ever: it plays once.
            if (loop_ && now > loopStart_)
                Rewind();
            else
            {
                ks::sendMidi(midiOut_, now, 0xFC);
                RunDelayed(now + ks::SampleTime(rate_ / 2),
                           static_cast<ug_func>(&ug_midi_player::WakeMaster));
            }
        }
    }
    const uint64_t n = std::min(nextClock_, nextEvent_);
    Advance(n - tick_);
    tick_ = n;
    RunDelayed(whole_, static_cast<ug_func>(&ug_midi_player::PlayTick));
}

void ug_midi_player::Advance(uint64_t ticks)
{
    // whole_ + fracNum_ / fracDen_ + ticks × perTickNum_ / perTickDen_, over a common denominator.
    const u128 common = fracDen_ / gcd(fracDen_, perTickDen_) * perTickDen_;
    const u128 total = fracNum_ * (common / fracDen_) + u128(ticks) * perTickNum_ * (common / perTickDen_);
    whole_ += ks::SampleTime(total / common);
    fracNum_ = total % common;
    fracDen_ = common;
    const u128 g = gcd(fracNum_, fracDen_);
    if (fracNum_ == 0)
        fracDen_ = 1;
    else if (g > 1)
    {
        fracNum_ /= g;
        fracDen_ /= g;
    }
    if (fracDen_ > kMaxFractionDenominator)
    {
        fracNum_ = fracNum_ * perTickDen_ / fracDen_;
        fracDen_ = perTickDen_;
    }
}

void ug_midi_player::Play(const Entry& entry)
{
    const ks::SampleTime now = sampleClock;
    // A tempo entry keeps its value in place of an offset: only the other kinds point into the bytes.
    switch (entry.kind)
    {
    case Kind::channel:
    {
        const uint8_t* b = bytes_.data() + entry.offset;
        ks::sendMidi(midiOut_, now, b[0], b[1], entry.size > 2 ? b[2] : 0);
        break;
    }
    case Kind::sysex:
    case Kind::escape:
        // An escape goes out as stored, without a system-exclusive status of its own.
        ks::sendMidiBytes(midiOut_, now, bytes_.data() + entry.offset, int32_t(entry.size));
        break;
    case Kind::tempo:
        if (!ignoreTempo_ && entry.offset != 0) SetTempo(int64_t(60000000u / entry.offset) * 1000);
        break;
    }
}

void ug_midi_player::WakeMaster()
{
    if (master) master->RequestWake();
}

// ---- Events -------------------------------------------------------------------------------------

void ug_midi_player::OnPlugStateChange(ks::SampleTime time, UPlug* input, state_type state)
{
    // The values a design starts with arrive in the first samples; only later changes count.
    if (sampleClock <= 10) return;
    if (input->index == PN_TEMPO && loaded_)
        ApplyTempoPin();
    else if (input->index == PN_FILE_NAME)
        ShowMessage(u"Filename change will take effect next time you push 'Play'");
}
