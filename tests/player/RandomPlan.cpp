#include "RandomPlan.h"

#include "patch/AutomationCode.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>
#include <set>
#include <utility>

namespace ksplay
{
uint64_t PlanRandom::next()
{
    uint64_t z = (state_ += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
}

int64_t PlanRandom::between(int64_t low, int64_t high)
{
    if (high <= low) return low;
    return low + int64_t(next() % uint64_t(high - low + 1));
}

double PlanRandom::unit()
{
    return double(next() >> 11) * (1.0 / 9007199254740992.0);
}

namespace
{
constexpr std::array<float, 8> kPlanRates{22050.0f, 32000.0f, 44100.0f,  48000.0f,
                                          88200.0f, 96000.0f, 176400.0f, 192000.0f};
/// A run makes at most about this many calls: blocks of a frame play a short run.
constexpr double kPlanCalls = 30000.0;
/// A key struck this long ago sounds, whatever the attack of what it plays.
constexpr double kSoundsAfterSeconds = 0.02;

/// Something that happens at a time in seconds: MIDI bytes or a host action.
struct Happening
{
    double at = 0.0;
    bool midi = true;
    std::array<uint8_t, 3> bytes{};
    HostAction action;
    /// From 0: MIDI handed to the call that holds it this many frames past that call's end, as a host
    /// does that lays out its block's events before it cuts the block to a smaller size it told.
    int32_t pastTheCall = -1;
    /// Part of a flood: the plug-in lets go of the call's notes itself.
    bool flood = false;
};

/// A happening of MIDI bytes at `at`.
Happening midiAt(double at, uint8_t status, int a, int b)
{
    Happening h;
    h.at = at;
    h.bytes = {status, uint8_t(a & 0x7F), uint8_t(b & 0x7F)};
    return h;
}

/// A happening of the host's action `a` at `at`.
Happening actionAt(double at, const HostAction& a)
{
    Happening h;
    h.at = at;
    h.midi = false;
    h.action = a;
    return h;
}

int32_t drawBlock(PlanRandom& r)
{
    const double u = r.unit();
    if (u < 0.12) return int32_t(r.between(1, 32));
    if (u < 0.55) return int32_t(1) << r.between(6, 12); // 64 .. 4096, as most hosts
    return int32_t(r.between(33, 4096));
}

/// The musician and the host, drawing what happens over `seconds`.
class Performer
{
public:
    Performer(PlanRandom& r, const PlanTarget& target, double seconds)
        : r_(r), target_(target), seconds_(seconds)
    {
        const double u = r_.unit();
        if (u < 0.3)
        {
            lowKey_ = int(r_.between(36, 80));
            highKey_ = lowKey_ + int(r_.between(0, 5)); // few keys: struck again and again
        }
        else if (u < 0.75)
        {
            lowKey_ = 48;
            highKey_ = 72;
        }
        else
        {
            lowKey_ = 21;
            highKey_ = 108;
        }
        manyChannels_ = r_.chance(0.1);
        density_ = 4.0 + r_.unit() * 26.0;
    }

    std::vector<Happening> perform()
    {
        double t = r_.unit() * 0.01;
        while (t < seconds_)
        {
            happenAt(t);
            t += -std::log(1.0 - r_.unit()) / density_;
        }
        std::stable_sort(all_.begin(), all_.end(),
                         [](const Happening& a, const Happening& b) { return a.at < b.at; });
        letGo(seconds_);
        return all_;
    }

    std::string ending;

private:
    int channel()
    {
        const int ch = manyChannels_ ? int(r_.between(0, 15)) : 0;
        used_.insert(ch);
        return ch;
    }
    /// Controllers and program changes come on the notes' channels, or half the time on any channel
    /// (a keyboard split, a second controller, a sequencer's track).
    int anyChannel()
    {
        if (!r_.chance(0.5)) return channel();
        const int ch = int(r_.between(0, 15));
        used_.insert(ch);
        return ch;
    }
    int key() { return int(r_.between(lowKey_, highKey_)); }
    int velocity() { return r_.chance(0.1) ? int(r_.between(1, 127)) : int(r_.between(40, 127)); }
    int32_t program() { return int32_t(r_.between(0, std::max(target_.programs, 1) - 1)); }

    /// The chunk taken last set again, now and then with a knob given another controller.
    HostAction chunkGiven()
    {
        HostAction give = hostAction(HostAction::giveChunk);
        if (r_.chance(0.6))
        {
            // Controllers the musician plays (above), learn, none, and per-note kinds.
            static const int32_t kCodes[] = {
                ks::automationCode(ks::AutomationKind::CC, 1),
                ks::automationCode(ks::AutomationKind::CC, 7),
                ks::automationCode(ks::AutomationKind::CC, 74),
                ks::automationCode(ks::AutomationKind::CC, 6),
                ks::automationCode(ks::AutomationKind::Bender, 0),
                ks::automationCode(ks::AutomationKind::PolyGate, 60),
                ks::automationCode(ks::AutomationKind::PolyVelocityKeyOn, 0),
                ks::kAutomationLearn,
                ks::kAutomationNone,
            };
            give.controller = kCodes[size_t(r_.between(0, int64_t(std::size(kCodes)) - 1))];
            give.entry = int32_t(r_.between(0, 63));
        }
        return give;
    }

    /// False for a time past the end of the run (what would happen then does not).
    bool midi(double at, uint8_t status, int a, int b)
    {
        if (at > seconds_) return false;
        Happening h;
        h.at = at;
        h.bytes = {status, uint8_t(a & 0x7F), uint8_t(b & 0x7F)};
        all_.push_back(h);
        return true;
    }
    void act(double at, HostAction a)
    {
        if (at > seconds_) return;
        Happening h;
        h.at = at;
        h.midi = false;
        h.action = a;
        all_.push_back(h);
    }

    void noteOn(double at, int ch, int k, int vel)
    {
        if (!midi(at, uint8_t(0x90 | ch), k, vel)) return;
        if (vel > 0)
            held_.insert({ch, k});
        else
            held_.erase({ch, k});
    }
    void noteOff(double at, int ch, int k)
    {
        // A note on of velocity 0 is a note off too.
        const bool sent = r_.chance(0.25) ? midi(at, uint8_t(0x90 | ch), k, 0)
                                          : midi(at, uint8_t(0x80 | ch), k, int(r_.between(0, 127)));
        if (sent) held_.erase({ch, k});
    }
    std::pair<int, int> anyHeld()
    {
        auto it = held_.begin();
        std::advance(it, r_.between(0, int64_t(held_.size()) - 1));
        return *it;
    }

    HostAction hostAction(HostAction::Kind kind)
    {
        HostAction a;
        a.kind = kind;
        a.whileProcessing = r_.chance(0.5);
        return a;
    }
    float parameterValue()
    {
        const double u = r_.unit();
        if (u < 0.15) return 0.0f;
        if (u < 0.3) return 1.0f;
        return float(r_.unit());
    }

    void happenAt(double t)
    {
        const double u = r_.unit() * 100.0;
        if (u < 30.0)
        {
            // A note, often a held key struck again, now and then with its note off at the same frame.
            const int ch = channel();
            const int k = key();
            if (held_.count({ch, k}) && r_.chance(0.5)) noteOff(t, ch, k);
            noteOn(t, ch, k, r_.chance(0.05) ? 0 : velocity());
        }
        else if (u < 38.0)
        {
            // A chord, struck at once or spread over a few frames, often more notes than voices.
            const int ch = channel();
            const int notes = int(r_.between(2, 12));
            const double spread = r_.chance(0.5) ? 0.0 : r_.unit() * 0.002;
            for (int n = 0; n < notes; ++n)
                noteOn(t + spread * n, ch, key(), velocity());
        }
        else if (u < 41.0)
        {
            // Fast repeats of one key.
            const int ch = channel();
            const int k = key();
            const int times = int(r_.between(2, 8));
            const double gap = 0.005 + r_.unit() * 0.06;
            for (int n = 0; n < times; ++n)
            {
                noteOn(t + gap * n, ch, k, velocity());
                if (r_.chance(0.7)) noteOff(t + gap * n + gap * r_.unit(), ch, k);
            }
        }
        else if (u < 68.0)
        {
            if (held_.empty()) return;
            const auto [ch, k] = anyHeld();
            noteOff(t, ch, k);
        }
        else if (u < 73.0)
        {
            // The sustain pedal (now and then the hold 2 pedal).
            pedal_ = !pedal_;
            midi(t, uint8_t(0xB0 | channel()), r_.chance(0.9) ? 64 : 69,
                 pedal_ ? int(r_.between(64, 127)) : 0);
        }
        else if (u < 78.0)
        {
            // A bend: a few steps over a short time, now and then a single jump.
            const int ch = channel();
            const int steps = r_.chance(0.2) ? 1 : int(r_.between(4, 16));
            const double length = r_.unit() * 0.3;
            int from = int(r_.between(0, 16383));
            const int to = r_.chance(0.3) ? 8192 : int(r_.between(0, 16383));
            for (int s = 1; s <= steps; ++s)
            {
                const int v = from + (to - from) * s / steps;
                midi(t + length * s / steps, uint8_t(0xE0 | ch), v & 0x7F, v >> 7);
            }
        }
        else if (u < 82.0)
        {
            static constexpr int kControllers[] = {1, 2, 7, 10, 11, 71, 74, 91, 93, 0, 6, 38, 100, 101, 121};
            const int controller = r_.chance(0.8) ? kControllers[r_.between(0, std::size(kControllers) - 1)]
                                                  : int(r_.between(0, 119));
            midi(t, uint8_t(0xB0 | anyChannel()), controller, int(r_.between(0, 127)));
        }
        else if (u < 87.0)
        {
            // Pressure: of the channel, or of a held key; now and then a sweep.
            const int ch = channel();
            const int steps = r_.chance(0.3) ? int(r_.between(2, 10)) : 1;
            const bool ofKey = !held_.empty() && r_.chance(0.4);
            const auto [kch, k] = ofKey ? anyHeld() : std::pair<int, int>{ch, 0};
            for (int s = 0; s < steps; ++s)
            {
                const double at = t + 0.02 * s;
                if (ofKey)
                    midi(at, uint8_t(0xA0 | kch), k, int(r_.between(0, 127)));
                else
                    midi(at, uint8_t(0xD0 | ch), int(r_.between(0, 127)), 0);
            }
        }
        else if (u < 88.0)
        {
            // A panic, a stop or a loop in the host: every note ends.
            if (midi(t, uint8_t(0xB0 | channel()), r_.chance(0.5) ? 123 : 120, 0)) held_.clear();
        }
        else if (u < 90.0)
        {
            // A program change from the keyboard, mostly to one of the plug-in's programs.
            const int program = r_.chance(0.8) ? int(r_.between(0, std::max(target_.programs, 1) - 1))
                                               : int(r_.between(0, 127));
            midi(t, uint8_t(0xC0 | anyChannel()), program, 0);
        }
        else if (u < 95.0)
        {
            if (target_.parameters <= 0) return;
            // A value set, or a knob turned through many.
            HostAction a = hostAction(HostAction::setParameter);
            a.index = int32_t(r_.between(0, target_.parameters - 1));
            const int steps = r_.chance(0.4) ? int(r_.between(3, 30)) : 1;
            const double length = 0.02 + r_.unit() * 0.8;
            const float from = parameterValue();
            const float to = parameterValue();
            for (int s = 1; s <= steps; ++s)
            {
                a.value = steps == 1 ? to : from + (to - from) * float(s) / float(steps);
                act(t + length * (s - 1) / steps, a);
            }
        }
        else if (u < 97.0)
        {
            HostAction a = hostAction(HostAction::setProgram);
            a.index = program();
            act(t, a);
        }
        else if (u < 98.0)
        {
            if (chunks_ >= 3) return;
            ++chunks_;
            HostAction take = hostAction(HostAction::takeChunk);
            take.preset = r_.chance(0.4);
            act(t, take);
            act(t + r_.unit() * 1.0, chunkGiven());
        }
        else if (u < 99.0)
        {
            // A program change from the host's audio thread or from the keyboard, and within one tick
            // the host's main thread edits what it shows and sets a chunk (a preset, or a bank).
            if (bursts_ >= 3) return;
            ++bursts_;
            if (r_.chance(0.5))
            {
                HostAction a = hostAction(HostAction::setProgram);
                a.whileProcessing = false;
                a.index = program();
                act(t, a);
            }
            else
            {
                midi(t, uint8_t(0xC0 | anyChannel()), program(), 0);
            }
            HostAction take = hostAction(HostAction::takeChunk);
            take.preset = r_.chance(0.6);
            take.whileProcessing = true;
            act(std::max(t - r_.unit() * 0.5, 0.0), take);
            const int edits = int(r_.between(1, 4));
            for (int e = 0; e < edits; ++e)
            {
                const double at = t + 0.0005 + r_.unit() * 0.02;
                if (target_.parameters > 0 && r_.chance(0.6))
                {
                    HostAction a = hostAction(HostAction::setParameter);
                    a.whileProcessing = true;
                    a.index = int32_t(r_.between(0, target_.parameters - 1));
                    a.value = parameterValue();
                    act(at, a);
                }
                else
                {
                    HostAction give = chunkGiven();
                    give.whileProcessing = true;
                    act(at, give);
                }
            }
        }
        else
        {
            if (restarts_ >= 2) return;
            ++restarts_;
            HostAction a;
            a.kind = HostAction::restart;
            a.rate = kPlanRates[size_t(r_.between(0, kPlanRates.size() - 1))];
            a.block = std::max(drawBlock(r_), 16);
            act(t, a);
        }
    }

    /// The keys still down once everything drawn has happened, in time order (a chord or a run of
    /// repeats is drawn ahead of notes drawn after it).
    std::set<std::pair<int, int>> keysDown() const
    {
        std::set<std::pair<int, int>> down;
        for (const Happening& h : all_)
        {
            if (!h.midi) continue;
            const int kind = h.bytes[0] & 0xF0;
            const std::pair<int, int> key{h.bytes[0] & 0x0F, h.bytes[1]};
            if (kind == 0x90 && h.bytes[2] > 0)
                down.insert(key);
            else if (kind == 0x80 || kind == 0x90)
                down.erase(key);
            else if (kind == 0xB0 && (h.bytes[1] == 120 || h.bytes[1] == 123))
                down.clear();
        }
        return down;
    }

    /// Every note let go, after everything else (the happenings are in time order by now).
    void letGo(double at)
    {
        const double u = r_.unit();
        if (u < 0.5)
        {
            ending = "note offs";
            for (const auto& [ch, k] : keysDown())
                noteOff(at, ch, k);
            for (int ch : used_)
            {
                midi(at, uint8_t(0xB0 | ch), 64, 0);
                midi(at, uint8_t(0xB0 | ch), 69, 0);
            }
            return;
        }
        const int controller = u < 0.75 ? 123 : 120;
        ending = controller == 123 ? "All Notes Off" : "All Sound Off";
        for (int ch : used_)
            midi(at, uint8_t(0xB0 | ch), controller, 0);
        if (used_.empty()) midi(at, 0xB0, controller, 0);
    }

    PlanRandom& r_;
    PlanTarget target_;
    double seconds_;
    int lowKey_ = 48, highKey_ = 72;
    bool manyChannels_ = false;
    double density_ = 10.0;
    bool pedal_ = false;
    int chunks_ = 0;
    int bursts_ = 0;
    int restarts_ = 0;
    std::set<std::pair<int, int>> held_;
    std::set<int> used_;
    std::vector<Happening> all_;
};

/// A block that floods the MIDI input, drawn now and then by a generator of its own (the rest of a
/// seed's plan stays as it was): at one frame, more notes than the largest room for a block's events
/// holds, then note offs of a key never struck that fill what is kept for note offs, then the
/// notes' own offs, which find no room. The plug-in lets every note go itself at the block's end.
/// Half of the floods come at the end, after the musician has let go, from a host that has just
/// changed its block size (a restart with a new rate and block size just before) and hands the flood
/// to the first call after it from that call's end on, up to a block further: the notes the plug-in
/// keeps start after the call, nothing the musician plays takes their voices, and only the plug-in's
/// release can end them. That flood also loses a controller far past the call, and the musician
/// strikes a note after every event the plug-in may keep and holds it until long after that
/// controller: the plug-in's release comes after the last event it kept, so the note sounds on.
struct Flood
{
    std::vector<Happening> happenings;
    bool pastTheCall = false;
    /// The note struck after the flood, on and off, and the stretch it must sound through (seconds).
    std::vector<Happening> after;
    double heldFrom = -1.0, heldTo = -1.0;
};

Flood drawFlood(uint64_t seed, double seconds)
{
    PlanRandom r(seed ^ 0x666C6F6F64ull);
    Flood flood;
    if (!r.chance(0.025)) return flood;
    const double at = r.unit() * seconds * 0.8;
    const int channel = r.chance(0.8) ? 0 : int(r.between(0, 15));
    const auto add = [&](uint8_t status, int data1, int data2)
    {
        Happening h;
        h.at = at;
        h.bytes = {status, uint8_t(data1), uint8_t(data2)};
        h.flood = true;
        flood.happenings.push_back(h);
    };
    // The largest room: 131,072 events, the last eighth kept for what ends something.
    constexpr int kNotes = 118000, kFillingOffs = 16400;
    for (int i = 0; i < kNotes; ++i)
        add(uint8_t(0x90 | channel), 36 + i % 48, int(r.between(1, 127)));
    for (int i = 0; i < kFillingOffs; ++i)
        add(uint8_t(0x80 | channel), 10, 0);
    for (int key = 36; key < 84; ++key)
        add(uint8_t(0x80 | channel), key, 64);
    if (r.chance(0.5))
    {
        flood.pastTheCall = true;
        for (Happening& h : flood.happenings)
            h.at = seconds;
        Happening restart;
        restart.at = seconds;
        restart.midi = false;
        restart.action.kind = HostAction::restart;
        restart.action.rate = kPlanRates[size_t(r.between(0, kPlanRates.size() - 1))];
        restart.action.block = std::max(drawBlock(r), 16);
        // The host's own block is up to twice the size it told; its events lie in order past the call.
        const int64_t span = r.between(0, restart.action.block);
        const auto count = int64_t(flood.happenings.size());
        for (int64_t i = 0; i < count; ++i)
            flood.happenings[size_t(i)].pastTheCall = int32_t(span * i / count);
        // What the flood keeps lies within the call and a block past it (the call is at most a block).
        const int32_t block = restart.action.block;
        const double rate = restart.action.rate;
        add(uint8_t(0xB0 | channel), 1, 64);
        flood.happenings.back().at = seconds;
        flood.happenings.back().pastTheCall = 2 * block + int32_t(0.2 * rate);
        Happening on;
        on.at = seconds + (2.0 * block + 2.5) / rate;
        on.bytes = {uint8_t(0x90 | channel), 60, 100};
        flood.heldFrom = seconds + 3.0 * block / rate + 0.7;
        flood.heldTo = flood.heldFrom + 0.1;
        Happening off = on;
        off.at = flood.heldTo;
        off.bytes = {uint8_t(0x80 | channel), 60, 64};
        flood.after = {on, off};
        flood.happenings.insert(flood.happenings.begin(), restart);
    }
    return flood;
}
/// Copies of the current program and banks set again and again within a tick, drawn now and then by a
/// generator of their own (the rest of a seed's plan stays as it was), all made by the control thread:
/// a copy into another program (or the current one, or one the plug-in does not have), and the bank
/// taken aside, then two to four variants of it set one right after the other, each with one value
/// of one program made another program's (now and then with a knob given another controller).
std::vector<Happening> drawCopiesAndBanks(uint64_t seed, double seconds, const PlanTarget& target)
{
    PlanRandom r(seed ^ 0x636F707962616E6Bull);
    std::vector<Happening> drawn;
    const auto at = [&](double t, const HostAction& a)
    {
        drawn.push_back(actionAt(t, a));
        drawn.back().action.whileProcessing = true;
    };
    const int32_t programs = std::max(target.programs, 1);
    if (r.chance(0.35))
        for (int64_t n = r.between(1, 3); n > 0; --n)
        {
            HostAction copy;
            copy.kind = HostAction::copyProgram;
            copy.index = int32_t(r.chance(0.9) ? r.between(0, programs - 1) : r.between(programs, 130));
            at(r.unit() * seconds, copy);
        }
    if (r.chance(0.25))
    {
        double t = r.unit() * seconds * 0.9;
        HostAction take;
        take.kind = HostAction::takeAside;
        at(t, take);
        t += r.unit() * 0.5;
        for (int64_t n = r.between(2, 4); n > 0; --n)
        {
            HostAction give;
            give.kind = HostAction::giveVariant;
            give.entry = int32_t(r.between(0, 63));
            give.index = int32_t(r.between(0, programs - 1));
            give.from = int32_t(r.between(0, programs - 1));
            if (r.chance(0.3))
            {
                static const int32_t kCodes[] = {
                    ks::automationCode(ks::AutomationKind::CC, 1),
                    ks::automationCode(ks::AutomationKind::CC, 74),
                    ks::kAutomationLearn,
                    ks::kAutomationNone,
                };
                give.controller = kCodes[size_t(r.between(0, int64_t(std::size(kCodes)) - 1))];
            }
            at(t, give);
            t += r.unit() * 0.004;
        }
    }
    std::stable_sort(drawn.begin(), drawn.end(),
                     [](const Happening& a, const Happening& b) { return a.at < b.at; });
    return drawn;
}

/// A controller as the musician plays it: 1, 7 or 74, or -1 for the bender.
int drawRecallController(PlanRandom& r)
{
    static constexpr int kControllers[] = {1, 7, 74, -1};
    return kControllers[size_t(r.between(0, int64_t(std::size(kControllers)) - 1))];
}

/// The host takes a chunk at `takeAt` and sets it again at `giveAt` with a knob given `controller`
/// (drawRecallController's), or learn, so that the controller moves a knob; from either thread, or
/// (`audioThread`) the audio thread.
void giveAKnobTheController(PlanRandom& r, double takeAt, double giveAt, int controller, bool audioThread,
                            std::vector<Happening>& drawn)
{
    HostAction take;
    take.kind = HostAction::takeChunk;
    take.preset = r.chance(0.4);
    take.whileProcessing = !audioThread && r.chance(0.5);
    drawn.push_back(actionAt(takeAt, take));
    HostAction give;
    give.kind = HostAction::giveChunk;
    give.whileProcessing = !audioThread && r.chance(0.5);
    give.controller = r.chance(0.2)    ? ks::kAutomationLearn
                      : controller < 0 ? ks::automationCode(ks::AutomationKind::Bender, 0)
                                       : ks::automationCode(ks::AutomationKind::CC, controller);
    give.entry = int32_t(r.between(0, 63));
    drawn.push_back(actionAt(giveAt, give));
}

/// A move of `controller` (drawRecallController's) on `channel` at `at`, to any value.
Happening controllerMove(PlanRandom& r, double at, int channel, int controller)
{
    if (controller < 0)
        return midiAt(at, uint8_t(0xE0 | channel), int(r.between(0, 127)), int(r.between(0, 127)));
    return midiAt(at, uint8_t(0xB0 | channel), controller, int(r.between(0, 127)));
}

/// From `at` on `channel`, one to three moves of `controller` (drawRecallController's) and a program
/// change, in either order, a few frames apart or on one frame: a controller keyboard recalling a
/// preset sends both within one block. The program change comes after every move with the chance
/// `programLast`, else anywhere among them.
void recallAPreset(PlanRandom& r, double at, int channel, int controller, const PlanTarget& target,
                   double programLast, std::vector<Happening>& drawn)
{
    const int64_t moves = r.between(1, 3);
    const int64_t programAt =
        r.chance(programLast) ? moves : r.between(0, moves); // its place among the moves
    const double step = r.chance(0.3) ? 0.0 : r.unit() * 0.0005;
    for (int64_t m = 0; m <= moves; ++m, at += step)
    {
        if (m == programAt)
            drawn.push_back(
                midiAt(at, uint8_t(0xC0 | channel), int(r.between(0, std::max(target.programs, 1) - 1)), 0));
        else
            drawn.push_back(controllerMove(r, at, channel, controller));
    }
}

/// Controllers and a program change within one block (recallAPreset), drawn now and then by a
/// generator of their own (the rest of a seed's plan stays as it was); most after the host took a
/// chunk and set it again with a knob given that controller, or learn.
std::vector<Happening> drawPresetRecalls(uint64_t seed, double seconds, const PlanTarget& target)
{
    PlanRandom r(seed ^ 0x7265636C616C6Cull);
    std::vector<Happening> drawn;
    if (!r.chance(0.3)) return drawn;
    for (int64_t n = r.between(1, 3); n > 0; --n)
    {
        const double t = 0.35 + r.unit() * std::max(seconds * 0.9 - 0.35, 0.0);
        const int channel = r.chance(0.7) ? 0 : int(r.between(0, 15));
        const int controller = drawRecallController(r);
        if (r.chance(0.7))
            giveAKnobTheController(r, t - 0.3 + r.unit() * 0.1, t - 0.1 + r.unit() * 0.05, controller, false,
                                   drawn);
        recallAPreset(r, t, channel, controller, target, 0.3, drawn);
    }
    std::stable_sort(drawn.begin(), drawn.end(),
                     [](const Happening& a, const Happening& b) { return a.at < b.at; });
    return drawn;
}

/// After the musician has let go, now and then (drawn by a generator of its own) the host waits until
/// the plug-in has settled (what it reads is what sounds: nothing the MIDI moved is still on its way to
/// it), then a program change from the host's audio thread or by MIDI (now and then a preset recalled
/// with controllers, recallAPreset, after the host gave a knob the controller, then a wait until the
/// plug-in has settled again), and within a tick one to three writes of parameters, most of the value the
/// host reads then (the old program's while the plug-in's tick has not followed the change), from the main
/// thread or, after the host's own change or in a plan that is not ordered (where the control thread would
/// act while the MIDI plays), from the audio thread: nothing moves them after that.
std::vector<Happening> drawEndingWrites(uint64_t seed, double seconds, const PlanTarget& target, bool ordered)
{
    PlanRandom r(seed ^ 0x656E64696E67ull);
    std::vector<Happening> drawn;
    if (!r.chance(0.25) || target.parameters <= 0) return drawn;
    const int32_t programs = std::max(target.programs, 1);
    const bool byMidi = r.chance(0.35);
    const int channel = r.chance(0.7) ? 0 : int(r.between(0, 15));
    const int controller = drawRecallController(r);
    const bool recalled = byMidi && r.chance(0.7);
    if (recalled) giveAKnobTheController(r, seconds, seconds, controller, true, drawn);
    HostAction settle;
    settle.kind = HostAction::settle;
    drawn.push_back(actionAt(seconds, settle));
    if (recalled)
    {
        // Within the call after the wait (at its first frame, the program's values and the
        // controllers' would take effect together whatever their order). The writes after the plug-in
        // has settled again: what a controller moved after the program change is what the host reads
        // then.
        recallAPreset(r, seconds + r.unit() * 0.005, channel, controller, target, 0.6, drawn);
        drawn.push_back(actionAt(seconds, settle));
    }
    else if (byMidi)
    {
        drawn.push_back(midiAt(seconds, uint8_t(0xC0 | channel), int(r.between(0, programs - 1)), 0));
    }
    else
    {
        HostAction change;
        change.kind = HostAction::setProgram;
        change.index = int32_t(r.between(0, programs - 1));
        drawn.push_back(actionAt(seconds, change));
    }
    // One thread makes them all, in this order, each of another parameter: a value the host reads is
    // then one the plug-in gave it (not one the host wrote, which it rounds to what the parameter
    // holds), and it is the last word on its parameter.
    const bool mainThread = (ordered || !byMidi) && r.chance(0.75);
    std::set<int32_t> written;
    for (int64_t n = r.between(1, 3); n > 0; --n)
    {
        HostAction write;
        write.kind = HostAction::setParameter;
        write.whileProcessing = mainThread;
        write.index = int32_t(r.between(0, target.parameters - 1));
        write.readBack = r.chance(0.8);
        write.value = float(r.unit());
        write.lastWord = write.readBack;
        if (written.insert(write.index).second) drawn.push_back(actionAt(seconds, write));
    }
    return drawn;
}

/// After the musician has let go, now and then (drawn by a generator of its own, where drawEndingWrites drew
/// nothing) the host gives a knob a controller (or learn: a chunk taken and set again) and waits until the
/// plug-in has settled, reading every parameter; the musician moves that controller one to three times; and
/// within a tick the host writes what it read before the controller moved the knob (as a lane that sends a
/// point only where it changes), of one to three parameters or of every one, each its last word (from the
/// main thread in an ordered plan, else from the audio thread), or copies the current program (onto itself or
/// into another) and switches the plug-in off and on with a new rate and block size (the engine is built
/// anew).
std::vector<Happening> drawAfterControllers(uint64_t seed, double seconds, const PlanTarget& target,
                                            bool ordered)
{
    PlanRandom r(seed ^ 0x6B6E6F62736D6F76ull);
    std::vector<Happening> drawn;
    if (!r.chance(0.25) || target.parameters <= 0) return drawn;
    const int channel = r.chance(0.7) ? 0 : int(r.between(0, 15));
    const int controller = drawRecallController(r);
    giveAKnobTheController(r, seconds, seconds, controller, true, drawn);
    HostAction settle;
    settle.kind = HostAction::settle;
    drawn.push_back(actionAt(seconds, settle));
    double at = seconds + r.unit() * 0.005;
    for (int64_t n = r.between(1, 3); n > 0; --n, at += r.unit() * 0.0005)
        drawn.push_back(controllerMove(r, at, channel, controller));
    // Made before the call after the moves' (the control thread's in an ordered plan while it runs).
    if (r.chance(0.5))
    {
        const bool mainThread = ordered && r.chance(0.75);
        std::vector<int32_t> written;
        if (r.chance(0.5))
            for (int32_t i = 0; i < target.parameters; ++i)
                written.push_back(i);
        for (int64_t n = written.empty() ? r.between(1, 3) : 0; n > 0; --n)
            if (const auto i = int32_t(r.between(0, target.parameters - 1));
                std::find(written.begin(), written.end(), i) == written.end())
                written.push_back(i);
        for (const int32_t i : written)
        {
            HostAction write;
            write.kind = HostAction::setParameter;
            write.whileProcessing = mainThread;
            write.index = i;
            write.readAtSettle = true;
            write.lastWord = true;
            drawn.push_back(actionAt(seconds, write));
        }
        return drawn;
    }
    HostAction copy;
    copy.kind = HostAction::copyProgram;
    copy.index = int32_t(r.between(0, std::max(target.programs, 1) - 1));
    copy.settleWhenAgain = true;
    drawn.push_back(actionAt(seconds, copy));
    HostAction restart;
    restart.kind = HostAction::restart;
    restart.rate = kPlanRates[size_t(r.between(0, kPlanRates.size() - 1))];
    restart.block = std::max(drawBlock(r), 16);
    drawn.push_back(actionAt(seconds, restart));
    return drawn;
}

/// Whether a key struck at least `settle` frames before the call (at frame `position` of its stretch)
/// stays down through it, and the keys down after it in `down`. Conservative: a key let go on any
/// channel, or struck again, counts as let go on every channel; All Notes Off and All Sound Off on
/// any channel let go of every key. A bank select (`banked`) ends the judging for the rest of the run:
/// the bank chosen may be one the plug-in lacks, which silences every note.
bool keyDownThrough(const PlanCall& call, std::map<std::pair<int, int>, int64_t>& down, int64_t position,
                    int64_t settle, bool& banked)
{
    std::set<int> lasting; // keys
    for (const auto& [key, struck] : down)
        if (struck <= position - settle) lasting.insert(key.second);
    for (const PlanMidi& m : call.events)
    {
        const int kind = m.bytes[0] & 0xF0;
        const int key = m.bytes[1];
        if (kind == 0x90 || kind == 0x80)
        {
            lasting.erase(key);
            for (int ch = 0; ch < 16; ++ch)
                down.erase({ch, key});
            if (kind == 0x90 && m.bytes[2] > 0) down[{m.bytes[0] & 0x0F, key}] = position + m.delta;
        }
        else if (kind == 0xB0 && (key == 120 || key == 123 || key == 0 || key == 32))
        {
            banked = banked || key == 0 || key == 32;
            lasting.clear();
            down.clear();
        }
    }
    return !lasting.empty() && !banked;
}
} // namespace

Plan makePlan(uint64_t seed, const PlanTarget& target)
{
    PlanRandom r(seed);
    Plan plan;
    plan.seed = seed;
    plan.rate = kPlanRates[size_t(r.between(0, kPlanRates.size() - 1))];
    plan.block = drawBlock(r);
    // 0: whole blocks; 1: blocks, now and then cut short; 2: any size up to the block.
    const int64_t style = r.between(0, 2);
    double seconds = 1.0 + r.unit() * 4.0;
    seconds = std::min(seconds, kPlanCalls * std::max(plan.block / 2, 1) / plan.rate);
    seconds = std::max(seconds, 0.05);
    plan.ordered = r.chance(0.75);
    Performer performer(r, target, seconds);
    std::vector<Happening> happenings = performer.perform();
    plan.ending = performer.ending;
    const Flood flood = drawFlood(seed, seconds);
    if (!flood.happenings.empty())
    {
        const double at = flood.happenings.front().at;
        const auto place = std::find_if(happenings.begin(), happenings.end(),
                                        [at](const Happening& h) { return h.at > at; });
        happenings.insert(place, flood.happenings.begin(), flood.happenings.end());
        plan.flooded = true;
        plan.floodedPastTheCall = flood.pastTheCall;
        for (const Happening& h : flood.after)
            happenings.insert(std::find_if(happenings.begin(), happenings.end(),
                                           [&h](const Happening& other) { return other.at > h.at; }),
                              h);
    }
    std::vector<Happening> drawn = drawCopiesAndBanks(seed, seconds, target);
    for (const Happening& h : drawPresetRecalls(seed, seconds, target))
        drawn.push_back(h);
    for (const Happening& h : drawn)
    {
        if (h.at > seconds || h.at < 0.0) continue;
        const auto place = std::find_if(happenings.begin(), happenings.end(),
                                        [&h](const Happening& other) { return other.at > h.at; });
        happenings.insert(place, h);
    }
    // After everything else (the musician's letting go at the end included), when no flood comes then.
    if (!flood.pastTheCall)
    {
        std::vector<Happening> ending = drawEndingWrites(seed, seconds, target, plan.ordered);
        if (ending.empty()) ending = drawAfterControllers(seed, seconds, target, plan.ordered);
        happenings.insert(happenings.end(), ending.begin(), ending.end());
    }

    // Cut the run into calls. Times in seconds become frames at the rate of the stretch they fall in
    // (a restart starts a stretch at a new rate).
    float rate = plan.rate;
    int32_t block = plan.block;
    double stretchStart = 0.0; // seconds
    int64_t position = 0;      // frames into the stretch
    auto frameOf = [&](const Happening& h) { return int64_t(std::floor((h.at - stretchStart) * rate)); };
    size_t next = 0;
    // Ordered plans: actions of the control thread waiting for a call without MIDI.
    std::vector<HostAction> waiting;
    // The keys down (channel, key) and the frame of the stretch each was struck at.
    std::map<std::pair<int, int>, int64_t> down;
    bool banked = false;
    // The frame of the stretch up to which MIDI handed to a call past its end plays.
    int64_t handedUntil = 0;
    while (next < happenings.size() || !waiting.empty())
    {
        PlanCall call;
        // Host actions of the audio thread, and restarts, made before this call; a wait until the
        // plug-in has settled once the control thread's waiting actions are made.
        while (next < happenings.size() && !happenings[next].midi &&
               !happenings[next].action.whileProcessing && frameOf(happenings[next]) <= position &&
               (happenings[next].action.kind != HostAction::settle || waiting.empty()))
        {
            const HostAction& a = happenings[next].action;
            call.before.push_back(a);
            if (a.kind == HostAction::restart)
            {
                // Every resume lets go of the notes.
                down.clear();
                stretchStart = happenings[next].at;
                position = 0;
                handedUntil = 0;
                rate = a.rate;
                block = a.block;
            }
            ++next;
        }
        int32_t frames = block;
        if (style == 1 && r.chance(0.3)) frames = int32_t(r.between(1, block));
        if (style == 2) frames = int32_t(r.between(1, block));
        // An action of the audio thread, or a restart, inside the call cuts it short there.
        for (size_t i = next; i < happenings.size(); ++i)
        {
            const int64_t at = frameOf(happenings[i]);
            if (at >= position + frames) break;
            if (!happenings[i].midi && !happenings[i].action.whileProcessing && at > position)
            {
                frames = int32_t(at - position);
                break;
            }
        }
        if (plan.ordered)
        {
            // The control thread acts only while a call without MIDI runs: a call its actions fall in
            // ends before the first MIDI in it, or, holding MIDI from its first frame, leaves them to
            // the next call without. MIDI handed to a call before past its end may play in it.
            bool acts = !waiting.empty();
            int64_t firstMidi = position < handedUntil ? position : -1;
            for (size_t i = next; i < happenings.size() && firstMidi < 0; ++i)
            {
                const int64_t at = std::max(frameOf(happenings[i]), position);
                if (at >= position + frames) break;
                if (happenings[i].midi)
                    firstMidi = at;
                else if (happenings[i].action.whileProcessing)
                    acts = true;
            }
            if (acts && firstMidi > position) frames = int32_t(firstMidi - position);
        }
        bool floods = false;
        while (next < happenings.size())
        {
            const Happening& h = happenings[next];
            const int64_t at = std::max(frameOf(h), position);
            if (at >= position + frames) break;
            if (!h.midi && !h.action.whileProcessing) break; // the next call's, at its first frame
            if (h.midi)
            {
                floods = floods || h.flood;
                PlanMidi m;
                m.delta = h.pastTheCall >= 0 ? frames + h.pastTheCall : int32_t(at - position);
                std::copy(h.bytes.begin(), h.bytes.end(), m.bytes);
                call.events.push_back(m);
            }
            else
            {
                (plan.ordered ? waiting : call.during).push_back(h.action);
            }
            ++next;
        }
        if (plan.ordered && call.events.empty() && position >= handedUntil)
        {
            call.during = std::move(waiting);
            waiting.clear();
        }
        for (const PlanMidi& m : call.events)
            if (m.delta >= frames) handedUntil = std::max(handedUntil, position + m.delta + 1);
        // A host hands a call's events in time order.
        std::stable_sort(call.events.begin(), call.events.end(),
                         [](const PlanMidi& a, const PlanMidi& b) { return a.delta < b.delta; });
        call.frames = frames;
        call.keyDown =
            keyDownThrough(call, down, position, int64_t(rate * kSoundsAfterSeconds), banked) && !floods;
        if (floods) down.clear();
        const double callAt = stretchStart + double(position) / rate;
        call.held = callAt >= flood.heldFrom && callAt < flood.heldTo && !banked;
        position += frames;
        plan.calls.push_back(std::move(call));
    }
    plan.midiChoosesSounds =
        banked ||
        std::any_of(plan.calls.begin(), plan.calls.end(),
                    [](const PlanCall& c)
                    {
                        return std::any_of(c.events.begin(), c.events.end(),
                                           [](const PlanMidi& m) { return (m.bytes[0] & 0xF0) == 0xC0; });
                    });
    return plan;
}

namespace
{
std::string actionText(const HostAction& a)
{
    char text[128];
    switch (a.kind)
    {
    case HostAction::setParameter:
        if (a.readAtSettle)
            std::snprintf(text, sizeof text, "param %d, the value it read when the plug-in settled", a.index);
        else if (a.readBack)
            std::snprintf(text, sizeof text, "param %d, the value it reads", a.index);
        else
            std::snprintf(text, sizeof text, "param %d %.6g", a.index, double(a.value));
        if (a.lastWord) std::strncat(text, " (its last word)", sizeof text - std::strlen(text) - 1);
        break;
    case HostAction::setProgram:
        std::snprintf(text, sizeof text, "program %d", a.index);
        break;
    case HostAction::takeChunk:
        std::snprintf(text, sizeof text, "take %s chunk", a.preset ? "program" : "bank");
        break;
    case HostAction::giveChunk:
        if (a.controller == HostAction::kSameControllers)
            std::snprintf(text, sizeof text, "give chunk");
        else
            std::snprintf(text, sizeof text, "give chunk, entry %d controller 0x%08X", a.entry,
                          unsigned(a.controller));
        break;
    case HostAction::restart:
        std::snprintf(text, sizeof text, "restart rate %.0f block %d", double(a.rate), a.block);
        break;
    case HostAction::copyProgram:
        std::snprintf(text, sizeof text, "copy into program %d%s", a.index,
                      a.settleWhenAgain ? " (made again once settled)" : "");
        break;
    case HostAction::takeAside:
        std::snprintf(text, sizeof text, "take bank chunk aside");
        break;
    case HostAction::settle:
        std::snprintf(text, sizeof text, "wait until settled");
        break;
    case HostAction::giveVariant:
        if (a.controller == HostAction::kSameControllers)
            std::snprintf(text, sizeof text, "give bank aside, entry %d of program %d as in program %d",
                          a.entry, a.index, a.from);
        else
            std::snprintf(text, sizeof text,
                          "give bank aside, entry %d of program %d as in program %d, its controller 0x%08X",
                          a.entry, a.index, a.from, unsigned(a.controller));
        break;
    }
    return text;
}
} // namespace

std::string describePlan(const Plan& plan)
{
    std::string out;
    char text[256];
    int64_t frames = 0;
    std::snprintf(text, sizeof text, "seed %llu: rate %.0f block %d, %zu calls, %sending with %s%s\n",
                  static_cast<unsigned long long>(plan.seed), double(plan.rate), plan.block,
                  plan.calls.size(),
                  plan.floodedPastTheCall ? "a block flooded past its call's end after a restart, "
                  : plan.flooded          ? "a block flooded, "
                                          : "",
                  plan.ending.c_str(),
                  plan.ordered ? "; ordered (no call holds MIDI and the control thread's actions)" : "");
    out += text;
    for (size_t i = 0; i < plan.calls.size(); ++i)
    {
        const PlanCall& c = plan.calls[i];
        if (!c.before.empty() || !c.during.empty() || !c.events.empty())
        {
            std::snprintf(text, sizeof text, "call %zu at %lld, %d frames:", i,
                          static_cast<long long>(frames), c.frames);
            out += text;
            for (const HostAction& a : c.before)
                out += " [audio thread, before] " + actionText(a) + ";";
            for (const PlanMidi& m : c.events)
            {
                std::snprintf(text, sizeof text, " +%d %02X %02X %02X;", m.delta, m.bytes[0], m.bytes[1],
                              m.bytes[2]);
                out += text;
            }
            for (const HostAction& a : c.during)
                out += " [control thread, during] " + actionText(a) + ";";
            out += "\n";
        }
        frames += c.frames;
    }
    return out;
}

void writeHostScripts(const Plan& plan, std::string& events, std::string& changes, std::string& calls)
{
    int64_t frames = 0;
    char text[160];
    for (const PlanCall& c : plan.calls)
    {
        for (const std::vector<HostAction>* actions : {&c.before, &c.during})
            for (const HostAction& a : *actions)
            {
                // Each from the thread the plan makes it on.
                const char* thread = actions == &c.before ? "audio" : "control";
                if (a.kind == HostAction::setParameter && (a.readBack || a.readAtSettle))
                    continue;
                else if (a.kind == HostAction::setParameter)
                    std::snprintf(text, sizeof text, "%lld %s param %d %.6g\n",
                                  static_cast<long long>(frames), thread, a.index, double(a.value));
                else if (a.kind == HostAction::setProgram)
                    std::snprintf(text, sizeof text, "%lld %s program %d\n", static_cast<long long>(frames),
                                  thread, a.index);
                else if (a.kind == HostAction::copyProgram)
                    std::snprintf(text, sizeof text, "%lld %s copy %d\n", static_cast<long long>(frames),
                                  thread, a.index);
                else
                    continue;
                changes += text;
            }
        for (const PlanMidi& m : c.events)
        {
            const int length = (m.bytes[0] & 0xE0) == 0xC0 ? 2 : 3;
            std::snprintf(text, sizeof text, "%lld", static_cast<long long>(frames + m.delta));
            events += text;
            for (int b = 0; b < length; ++b)
            {
                std::snprintf(text, sizeof text, " %02X", m.bytes[b]);
                events += text;
            }
            if (m.delta >= c.frames)
            {
                std::snprintf(text, sizeof text, " handed %lld", static_cast<long long>(frames));
                events += text;
            }
            events += "\n";
        }
        frames += c.frames;
        calls += (calls.empty() ? "" : ",") + std::to_string(c.frames);
    }
}
} // namespace ksplay
