#include "PlayerHost.h"

#include "shell/SoundState.h"
#include "support/ChunkLandmarks.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <functional>
#include <map>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <vector>

namespace ksplay
{
namespace
{
/// A quiet NaN no arithmetic makes: a sample still holding it was not written.
constexpr uint32_t kUnwrittenBits = 0x7FC5EA1Du;
constexpr int32_t kMostFrames = 4096;
/// Silence: no sample above this for half a second.
constexpr float kSilence = 1.0e-5f;
constexpr double kLongestTailSeconds = 30.0;
/// How long the plug-in may take to settle once the run is over.
constexpr int kSettleSeconds = 60;

/// `chunk` with the controller `a` gives one of its entries, or as it is.
std::vector<uint8_t> withController(const std::vector<uint8_t>& chunk, const HostAction& a)
{
    if (a.controller == HostAction::kSameControllers) return chunk;
    try
    {
        const ks::test::ChunkLandmarks marks = ks::test::chunkLandmarks(chunk);
        if (marks.entries.empty()) return chunk;
        const ks::test::ChunkLandmarks::Entry& entry = marks.entries[size_t(a.entry) % marks.entries.size()];
        return ks::test::chunkWithControllers(chunk, a.controller, entry.handle);
    }
    catch (const std::runtime_error&)
    {
        return chunk; // another layout (not this system's): given as taken
    }
}

/// The bank `chunk` with the value of its entry `a.entry` (counted round its entries of floats) in
/// program `a.index` made the one that entry holds in program `a.from`, and with the controller `a`
/// gives; as it is when it has no such entry (not this system's layout).
std::vector<uint8_t> variantOf(const std::vector<uint8_t>& chunk, const HostAction& a)
{
    std::vector<uint8_t> variant = chunk;
    try
    {
        const ks::test::ChunkLandmarks marks = ks::test::chunkLandmarks(chunk);
        std::vector<const ks::test::ChunkLandmarks::Entry*> floats;
        for (const ks::test::ChunkLandmarks::Entry& e : marks.entries)
        {
            const uint8_t* type = chunk.data() + e.start;
            if (!e.values.empty() && (type[0] | type[1] << 8 | type[2] << 16 | uint32_t(type[3]) << 24) == 6)
                floats.push_back(&e);
        }
        if (!floats.empty())
        {
            const ks::test::ChunkLandmarks::Entry& e = *floats[size_t(a.entry) % floats.size()];
            const size_t to = e.values[size_t(a.index) % e.values.size()];
            const size_t from = e.values[size_t(a.from) % e.values.size()];
            std::copy_n(chunk.begin() + std::ptrdiff_t(from), 4, variant.begin() + std::ptrdiff_t(to));
        }
    }
    catch (const std::runtime_error&)
    {
        return chunk; // another layout (not this system's): given as taken
    }
    return withController(variant, a);
}

float unwrittenMarker()
{
    float f;
    std::memcpy(&f, &kUnwrittenBits, sizeof f);
    return f;
}

bool isMarker(float f)
{
    uint32_t bits;
    std::memcpy(&bits, &f, sizeof bits);
    return bits == kUnwrittenBits;
}

/// The host's answers; the plug-in may call from any thread.
class PlayerHandler : public ks::Vst2HostHandler
{
};

/// What a host change did in the run, for the same changes made again from one thread.
struct MadeChange
{
    /// setParameter: the plug-in took it as a change (the host read another value just before).
    bool took = true;
    /// setParameter: the value written (a write of what the host reads: the value it read).
    float value = 0.0f;
    /// giveChunk: the bytes set and their kind (none: nothing was set).
    std::vector<uint8_t> chunk;
    bool preset = false;
};

/// How a run makes the host's changes.
enum class Hands
{
    /// The audio thread makes its own and the control thread the others, while a call runs; what
    /// each change did is noted.
    two,
    /// The audio thread makes every change between its calls, in the order the plan lists them (a
    /// restart by the control thread while it waits), as the run with two hands did them.
    one,
};

/// The whole bank as the host sees it once the plug-in has settled: the bank's chunk, and every
/// getParameter in every program.
struct BankState
{
    std::vector<uint8_t> chunk;
    std::vector<std::vector<float>> values; // by program, then parameter
};

/// Read on the thread that made the instance (the host's GUI thread), no block running.
BankState bankState(ks::Vst2Plugin& plugin)
{
    BankState state;
    state.chunk = plugin.getChunk(false);
    const int32_t programs = std::max(plugin.effect()->numPrograms, 0);
    const int32_t parameters = std::max(plugin.effect()->numParams, 0);
    for (int32_t p = 0; p < programs; ++p)
    {
        plugin.setProgram(p);
        std::vector<float>& values = state.values.emplace_back(size_t(parameters), 0.0f);
        for (int32_t i = 0; i < parameters; ++i)
            values[size_t(i)] = plugin.getParameter(i);
    }
    return state;
}

/// What the byte at `at` of a chunk of this system's layout is, in words.
std::string chunkPart(const std::vector<uint8_t>& chunk, size_t at)
{
    try
    {
        const ks::test::ChunkLandmarks marks = ks::test::chunkLandmarks(chunk);
        for (size_t n = marks.names.size(); n-- > 0;)
            if (at >= marks.names[n] && (marks.entries.empty() || at < marks.entries.front().start))
                return "the name of program " + std::to_string(n);
        for (size_t e = marks.entries.size(); e-- > 0;)
        {
            const ks::test::ChunkLandmarks::Entry& entry = marks.entries[e];
            if (at < entry.start) continue;
            const std::string which = "the entry of parameter " + std::to_string(entry.handle);
            if (entry.automation != ks::test::ChunkLandmarks::kNoController && at >= entry.automation)
                return which + ": its controller";
            for (size_t v = entry.values.size(); v-- > 0;)
                if (at >= entry.values[v]) return which + ": its value in program " + std::to_string(v);
            return which;
        }
    }
    catch (const std::runtime_error&)
    {
    }
    return "byte " + std::to_string(at);
}

/// Empty when the two banks are the same; else the first difference, in a line.
std::string bankDifference(const BankState& run, const BankState& one, ks::Vst2Plugin& plugin)
{
    char text[256];
    for (size_t p = 0; p < run.values.size() && p < one.values.size(); ++p)
        for (size_t i = 0; i < run.values[p].size() && i < one.values[p].size(); ++i)
            if (run.values[p][i] != one.values[p][i])
            {
                std::snprintf(
                    text, sizeof text,
                    "program %zu, parameter %zu (\"%s\"): getParameter says %.9g, with the same changes "
                    "made from one thread %.9g",
                    p, i, plugin.parameterName(int32_t(i)).c_str(), double(run.values[p][i]),
                    double(one.values[p][i]));
                return text;
            }
    if (run.chunk == one.chunk) return {};
    size_t at = 0;
    while (at < run.chunk.size() && at < one.chunk.size() && run.chunk[at] == one.chunk[at])
        ++at;
    std::snprintf(
        text, sizeof text,
        "the bank's chunk (%zu bytes) differs from the one of the same changes made from one thread (%zu "
        "bytes) first in %s",
        run.chunk.size(), one.chunk.size(), chunkPart(run.chunk, at).c_str());
    return text;
}

/// One call's events in memory the host keeps until the call after it has been processed.
struct CallEvents
{
    std::vector<VstMidiEvent> midi;
    std::vector<std::byte> list;

    VstEvents* build(const std::vector<PlanMidi>& events)
    {
        midi.assign(events.size(), VstMidiEvent());
        list.assign(vstEventsBytes(events.size()), std::byte{0});
        auto* record = new (list.data()) VstEvents;
        record->numEvents = int32_t(events.size());
        auto** slots = reinterpret_cast<VstEvent**>(list.data() + offsetof(VstEvents, events));
        for (size_t i = 0; i < events.size(); ++i)
        {
            midi[i].deltaFrames = events[i].delta;
            for (int b = 0; b < 3; ++b)
                midi[i].midiData[b] = char(events[i].bytes[b]);
            slots[i] = reinterpret_cast<VstEvent*>(&midi[i]);
        }
        return record;
    }
};

/// The control thread's side: work the audio thread hands over, made while a call runs or while
/// the audio thread waits.
class ControlDesk
{
public:
    /// Audio thread: hands `work` over and waits until the control thread has started it.
    void start(std::function<void()> work)
    {
        std::unique_lock lock(mutex_);
        work_ = std::move(work);
        started_ = done_ = false;
        changed_.notify_all();
        changed_.wait(lock, [&] { return started_; });
    }
    /// Audio thread: waits until the work handed over has ended.
    void finish()
    {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [&] { return done_; });
    }
    /// Audio thread: no more work comes.
    void close()
    {
        std::lock_guard lock(mutex_);
        closed_ = true;
        changed_.notify_all();
    }
    /// Control thread: makes the work handed over until the audio thread closes the desk.
    void serve()
    {
        for (;;)
        {
            std::function<void()> work;
            {
                std::unique_lock lock(mutex_);
                changed_.wait(lock, [&] { return closed_ || work_; });
                if (!work_) return;
                work = std::move(work_);
                work_ = nullptr;
                started_ = true;
                changed_.notify_all();
            }
            work();
            std::lock_guard lock(mutex_);
            done_ = true;
            changed_.notify_all();
        }
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    std::function<void()> work_;
    bool started_ = false;
    bool done_ = false;
    bool closed_ = false;
};

class PlanRun
{
public:
    PlanRun(ks::Vst2Plugin& plugin, PlayerHandler& handler, const Plan& plan, const PlayOptions& options,
            Hands hands, std::vector<MadeChange>& made)
        : plugin_(plugin), handler_(handler), plan_(plan), options_(options), hands_(hands), made_(made)
    {
        size_t actions = 0;
        for (const PlanCall& call : plan.calls)
            actions += call.before.size() + call.during.size();
        made_.resize(actions);
        const int32_t ins = std::max(plugin.effect()->numInputs, 0);
        const int32_t outs = std::max(plugin.effect()->numOutputs, 0);
        inputs_.assign(size_t(ins), std::vector<float>(kMostFrames, 0.0f));
        outputs_.assign(size_t(outs), std::vector<float>(kMostFrames, 0.0f));
        for (size_t c = 0; c < inputs_.size(); ++c)
            for (int32_t i = 0; i < kMostFrames; ++i)
                inputs_[c][size_t(i)] = 0.1f * std::sin(float(i) * 0.03f * float(c + 1));
        for (auto& channel : inputs_)
            in_.push_back(channel.data());
        for (auto& channel : outputs_)
            out_.push_back(channel.data());
    }

    Verdict run()
    {
        std::thread audio([&] { audioThread(); });
        desk_.serve();
        audio.join();
        return verdict_;
    }

private:
    void fail(const std::string& problem)
    {
        if (!verdict_.ok) return;
        verdict_.ok = false;
        verdict_.problem = problem;
    }

    /// Host actions the audio thread makes itself; the others it hands to the control thread. Each
    /// is the next of the plan's (one at a time: the threads hand them over), and notes what it did.
    void make(const HostAction& a)
    {
        MadeChange& made = made_[std::min(madeCount_++, made_.size() - 1)];
        const bool again = hands_ == Hands::one;
        switch (a.kind)
        {
        case HostAction::setParameter:
        {
            // A value the host reads already is no change to the plug-in: one it took is made again
            // whatever the instance made again reads then (another value first, which the same value
            // then replaces before the engine's next block). What the host reads may move between its
            // read and its call (the plug-in's tick follows its editor's side): the plug-in says what
            // it took where it can.
            if (!again)
                made.value = a.readAtSettle ? settledRead(a.index)
                             : a.readBack   ? plugin_.getParameter(a.index)
                                            : std::clamp(a.value, 0.0f, 1.0f);
            const float value = made.value;
            if (a.lastWord) lastWords_[a.index] = value;
            if (again && !made.took) break;
            const bool same = plugin_.getParameter(a.index) == value;
            const intptr_t before = plugin_.dispatch(effVendorSpecific, ks::kHostSetsTakenQuery, a.index);
            plugin_.setParameter(a.index, value);
            const bool took =
                before > 0 ? plugin_.dispatch(effVendorSpecific, ks::kHostSetsTakenQuery, a.index) != before
                           : !same;
            if (!again)
            {
                made.took = took;
            }
            else if (!took)
            {
                plugin_.setParameter(a.index, value < 0.5f ? value + 0.25f : value - 0.25f);
                plugin_.setParameter(a.index, value);
            }
            break;
        }
        case HostAction::setProgram:
            plugin_.setProgram(a.index);
            break;
        case HostAction::takeChunk:
            if (again) break;
            chunk_ = plugin_.getChunk(a.preset);
            chunkPreset_ = a.preset;
            break;
        case HostAction::giveChunk:
            if (!again && !chunk_.empty())
            {
                made.chunk = withController(chunk_, a);
                made.preset = chunkPreset_;
            }
            if (!made.chunk.empty()) plugin_.setChunk(made.chunk, made.preset);
            break;
        case HostAction::copyProgram:
        {
            // Made again where both sides have heard of every change: what the copy must hold.
            int64_t blocks = 0;
            if (again && a.settleWhenAgain && !settle(blocks)) break;
            plugin_.dispatch(effCopyProgram, a.index);
            break;
        }
        case HostAction::takeAside:
            if (again) break;
            aside_ = plugin_.getChunk(false);
            break;
        case HostAction::giveVariant:
            if (!again && !aside_.empty())
            {
                made.chunk = variantOf(aside_, a);
                made.preset = false;
            }
            if (!made.chunk.empty()) plugin_.setChunk(made.chunk, made.preset);
            break;
        case HostAction::settle:
            // The audio thread has waited (settle); the host reads what the knobs hold now.
            if (!again)
            {
                settledReads_.resize(size_t(std::max(plugin_.effect()->numParams, 0)));
                for (size_t i = 0; i < settledReads_.size(); ++i)
                    settledReads_[i] = plugin_.getParameter(int32_t(i));
            }
            break;
        case HostAction::restart:
            plugin_.suspend();
            handler_.sampleRate = a.rate;
            handler_.blockSize = a.block;
            plugin_.setSampleRate(a.rate);
            plugin_.setBlockSize(a.block);
            plugin_.resume();
            rate_ = a.rate;
            block_ = a.block;
            break;
        }
    }

    /// Processes one call and judges its outputs; false once something is wrong.
    bool process(int32_t frames, const std::vector<PlanMidi>& events, const std::vector<HostAction>& during)
    {
        CallEvents& list = events_[calls_ % 2];
        if (!events.empty()) plugin_.processEvents(list.build(events));
        const float marker = unwrittenMarker();
        for (auto& channel : outputs_)
            std::fill_n(channel.begin(), frames, marker);
        if (!during.empty())
        {
            desk_.start(
                [&]
                {
                    for (const HostAction& a : during)
                        make(a);
                });
            plugin_.processReplacing(in_.data(), out_.data(), frames);
            desk_.finish();
        }
        else
        {
            plugin_.processReplacing(in_.data(), out_.data(), frames);
        }
        ++calls_;
        if (options_.recording)
            for (int32_t i = 0; i < frames; ++i)
                for (const auto& channel : outputs_)
                    options_.recording->push_back(channel[size_t(i)]);
        loudest_ = 0.0f;
        heldLevel_ = 0.0f;
        soundingLevel_ = 0.0f;
        for (size_t c = 0; c < outputs_.size(); ++c)
            for (int32_t i = 0; i < frames; ++i)
            {
                const float v = outputs_[c][size_t(i)];
                if (isMarker(v) || !std::isfinite(v))
                {
                    char text[160];
                    std::snprintf(text, sizeof text,
                                  "%s output: channel %zu, frame %d of call %zu (%d frames)",
                                  isMarker(v) ? "unwritten" : "non-finite", c, i, calls_ - 1, frames);
                    fail(text);
                    return false;
                }
                loudest_ = std::max(loudest_, std::fabs(v));
                if (int(c) == options_.heldOutput) heldLevel_ = std::max(heldLevel_, std::fabs(v));
                if (int(c) == soundingOutput()) soundingLevel_ = std::max(soundingLevel_, std::fabs(v));
            }
        return true;
    }

    void audioThread()
    {
        rate_ = plan_.rate;
        block_ = plan_.block;
        for (const PlanCall& call : plan_.calls)
        {
            for (const HostAction& a : call.before)
            {
                int64_t blocks = 0;
                if (a.kind == HostAction::settle)
                {
                    settle(blocks);
                    make(a);
                }
                else if (a.kind == HostAction::setParameter || a.kind == HostAction::setProgram ||
                         (hands_ == Hands::one && a.kind != HostAction::restart))
                {
                    make(a);
                }
                else
                {
                    desk_.start([&] { make(a); });
                    desk_.finish();
                }
            }
            if (!verdict_.ok) break;
            if (hands_ == Hands::one)
            {
                // The control thread's of the run made here, before the call: in an ordered plan the
                // call holds no MIDI, so they keep their place among the changes made.
                for (const HostAction& a : call.during)
                {
                    if (a.kind == HostAction::restart)
                    {
                        desk_.start([&] { make(a); });
                        desk_.finish();
                    }
                    else
                    {
                        make(a);
                    }
                }
                if (!process(call.frames, call.events, {}) || !heard(call)) break;
                continue;
            }
            if (!process(call.frames, call.events, call.during) || !heard(call)) break;
        }
        // The plan may end while the note is held.
        heard(PlanCall());
        if (verdict_.ok && soundingOutput() >= 0 && keyDownCalls_ > 0 && !keyDownSounded_)
        {
            char text[160];
            std::snprintf(text, sizeof text,
                          "output %d is silent through all %lld calls a key is held down through",
                          soundingOutput(), static_cast<long long>(keyDownCalls_));
            fail(text);
        }
        // Every note has been let go: the outputs must fall silent, then what the host reads must be
        // what sounds.
        const auto longest = int64_t(kLongestTailSeconds * rate_);
        int64_t quiet = 0;
        while (verdict_.ok)
        {
            if (!process(block_, {}, {})) break;
            verdict_.tailFrames += block_;
            quiet = loudest_ <= kSilence ? quiet + block_ : 0;
            if (quiet >= int64_t(rate_ / 2) || !options_.fallsSilent) break;
            if (verdict_.tailFrames > longest)
            {
                char text[128];
                std::snprintf(text, sizeof text,
                              "still sounding %.0f s after every note was let go (level %g)",
                              kLongestTailSeconds, double(loudest_));
                fail(text);
            }
        }
        if (verdict_.ok) checkTheHostHearsWhatSounds();
        desk_.close();
    }

    /// The output that sounds at some time while a key is held down, or -1.
    int soundingOutput() const
    {
        return options_.soundingOutput >= 0 ? options_.soundingOutput : options_.heldOutput;
    }

    /// Counts the calls a key is held down through, and whether the output that sounds while a key
    /// is held down sounded in one of them. Judges the calls through which a note struck after a flood is
    /// held: that output is not silent through them all (the plug-in's release after the flood did
    /// not cut the note). False once something is wrong.
    bool heard(const PlanCall& call)
    {
        if (call.keyDown)
        {
            ++keyDownCalls_;
            keyDownSounded_ = keyDownSounded_ || soundingLevel_ > kSilence;
        }
        if (call.held)
        {
            if (!held_) heldLoudest_ = 0.0f;
            held_ = true;
            heldLoudest_ = std::max(heldLoudest_, heldLevel_);
            return true;
        }
        if (!held_) return true;
        held_ = false;
        if (options_.heldOutput < 0 || heldLoudest_ > kSilence) return true;
        fail("a note struck after the flooded call, held long after the last event it lost, is silent");
        return false;
    }

    /// Once the plug-in has settled (blocks of silence until it says so, as kshost --settle plays
    /// them), the program getProgram names is the one the engine plays and every getParameter what
    /// it plays. A plug-in that does not say what its engine plays (not one of this system's) is
    /// not judged.
    void checkTheHostHearsWhatSounds()
    {
        if (plugin_.dispatch(effVendorSpecific, ks::kSoundProgramQuery) <= 0) return;
        verdict_.judged = true;
        for (auto& channel : inputs_)
            std::fill(channel.begin(), channel.end(), 0.0f);
        int64_t blocks = 0;
        if (!settle(blocks)) return;
        const int32_t count = std::max(plugin_.effect()->numParams, 0);
        const int32_t soundProgram = int32_t(plugin_.dispatch(effVendorSpecific, ks::kSoundProgramQuery)) - 1;
        std::vector<float> sound(size_t(count), 0.0f), host(size_t(count), 0.0f);
        for (int32_t i = 0; i < count; ++i)
            if (plugin_.dispatch(effVendorSpecific, ks::kSoundParameterQuery, i, &sound[size_t(i)]) != 1)
            {
                fail("the engine does not say what it plays for parameter " + std::to_string(i));
                return;
            }
        // The host reads on its control thread, as its display does.
        int32_t hostProgram = 0;
        desk_.start(
            [&]
            {
                hostProgram = plugin_.getProgram();
                for (int32_t i = 0; i < count; ++i)
                    host[size_t(i)] = plugin_.getParameter(i);
            });
        desk_.finish();
        char text[256];
        if (hostProgram != soundProgram)
        {
            std::snprintf(text, sizeof text,
                          "settled after %lld blocks: getProgram says %d, the engine plays %d",
                          static_cast<long long>(blocks), hostProgram, soundProgram);
            fail(text);
            return;
        }
        // What the host reads of a parameter and what the engine plays, and the rest of the problem.
        const auto wrong = [&](int32_t i, const std::string& rest)
        {
            std::snprintf(
                text, sizeof text,
                "settled after %lld blocks: parameter %d (\"%s\"): getParameter says %.9g, the engine "
                "plays %.9g%s",
                static_cast<long long>(blocks), i, parameterName(i).c_str(), double(host[size_t(i)]),
                double(sound[size_t(i)]), rest.c_str());
            fail(text);
        };
        for (int32_t i = 0; i < count; ++i)
            if (host[size_t(i)] != sound[size_t(i)]) return wrong(i, "");
        // What the host wrote last, after the program change or the controllers that ended the run, holds:
        // the plug-in took it, or both sides held that value already.
        for (const auto& [i, value] : lastWords_)
            if (i >= 0 && i < count && host[size_t(i)] != value)
            {
                char written[96];
                std::snprintf(written, sizeof written, ", but the host wrote %.9g last, at the run's end",
                              double(value));
                return wrong(i, written);
            }
    }

    /// Plays blocks without events, `blocks` counting them, until the plug-in says it has settled (as
    /// kshost --settle plays them); true at once for a plug-in that does not say (not of this system).
    /// False, and failed, when it has not within kSettleSeconds.
    bool settle(int64_t& blocks)
    {
        if (plugin_.dispatch(effVendorSpecific, ks::kSoundProgramQuery) <= 0) return true;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(kSettleSeconds);
        while (plugin_.dispatch(effVendorSpecific, ks::kSettledQuery) != 1)
        {
            if (std::chrono::steady_clock::now() >= deadline)
            {
                fail("not settled " + std::to_string(kSettleSeconds) + " s after " +
                     (calls_ >= plan_.calls.size() ? "the run" : "call " + std::to_string(calls_)) + " (" +
                     std::to_string(blocks) + " blocks without events)");
                return false;
            }
            if (!process(block_, {}, {})) return false;
            ++blocks;
            // A moment for the plug-in's tick, which a busy machine may hold back.
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return true;
    }

    /// What the host read of parameter `index` when the plug-in had settled last (0 before).
    float settledRead(int32_t index) const
    {
        return index >= 0 && size_t(index) < settledReads_.size() ? settledReads_[size_t(index)] : 0.0f;
    }

    /// The parameter's name, read on the control thread.
    std::string parameterName(int32_t index)
    {
        std::string name;
        desk_.start([&] { name = plugin_.parameterName(index); });
        desk_.finish();
        return name;
    }

    ks::Vst2Plugin& plugin_;
    PlayerHandler& handler_;
    const Plan& plan_;
    PlayOptions options_;
    ControlDesk desk_;
    Verdict verdict_;
    std::vector<std::vector<float>> inputs_, outputs_;
    std::vector<float*> in_, out_;
    CallEvents events_[2];
    size_t calls_ = 0;
    float loudest_ = 0.0f;
    float heldLevel_ = 0.0f;     // of the output that sounds while a note is held, in the last call
    float soundingLevel_ = 0.0f; // of the output that sounds while a key is held down, in the last call
    bool held_ = false;
    float heldLoudest_ = 0.0f;
    int64_t keyDownCalls_ = 0;    // calls a key is held down through (PlanCall::keyDown)
    bool keyDownSounded_ = false; // the output that sounds while a key is held down, in one of them
    float rate_ = 44100.0f;
    int32_t block_ = 512;
    std::vector<uint8_t> chunk_;
    bool chunkPreset_ = false;
    std::vector<uint8_t> aside_; // the bank taken aside, whose variants are set

    Hands hands_;
    std::vector<MadeChange>& made_;
    size_t madeCount_ = 0;
    /// The values the host wrote last (HostAction::lastWord), by parameter.
    std::map<int32_t, float> lastWords_;
    /// What the host read of every parameter when the plug-in had settled last (HostAction::settle).
    std::vector<float> settledReads_;
};

/// An instance opened, given the plan's rate and block size and resumed.
void startPlaying(ks::Vst2Plugin& plugin, PlayerHandler& handler, const Plan& plan)
{
    handler.sampleRate = plan.rate;
    handler.blockSize = plan.block;
    plugin.open();
    plugin.setSampleRate(plan.rate);
    plugin.setBlockSize(plan.block);
    plugin.resume();
}
} // namespace

Verdict playPlan(const std::shared_ptr<ks::Vst2Library>& library, uint64_t seed, const PlayOptions& options,
                 std::string* description)
{
    PlayerHandler handler;
    std::string error;
    std::unique_ptr<ks::Vst2Plugin> plugin = ks::Vst2Plugin::create(library, handler, error);
    Verdict verdict;
    if (!plugin)
    {
        verdict.ok = false;
        verdict.problem = "no instance: " + error;
        return verdict;
    }
    PlanTarget target;
    target.parameters = plugin->effect()->numParams;
    target.programs = plugin->effect()->numPrograms;
    const Plan plan = makePlan(seed, target);
    if (description) *description = describePlan(plan);
    startPlaying(*plugin, handler, plan);
    std::vector<MadeChange> made;
    verdict = PlanRun(*plugin, handler, plan, options, Hands::two, made).run();
    if (!verdict.ok || !verdict.judged || !plan.ordered ||
        (plan.midiChoosesSounds && !options.compareMidiChoices))
        return verdict; // closed with `plugin`
    const BankState run = bankState(*plugin);

    // The same changes made from one thread, in the order they were made.
    PlayerHandler oneHandler;
    std::unique_ptr<ks::Vst2Plugin> one = ks::Vst2Plugin::create(library, oneHandler, error);
    if (!one)
    {
        verdict.ok = false;
        verdict.problem = "no second instance for the same changes made from one thread: " + error;
        return verdict;
    }
    startPlaying(*one, oneHandler, plan);
    PlayOptions quiet = options;
    quiet.recording = nullptr;
    const Verdict again = PlanRun(*one, oneHandler, plan, quiet, Hands::one, made).run();
    if (!again.ok)
    {
        verdict.ok = false;
        verdict.problem = "with the same changes made from one thread: " + again.problem;
        return verdict;
    }
    const std::string difference = bankDifference(run, bankState(*one), *plugin);
    verdict.compared = true;
    if (!difference.empty())
    {
        verdict.ok = false;
        verdict.problem =
            "the bank after the run is not the one of the same changes made from one thread: " + difference;
    }
    return verdict;
}
} // namespace ksplay
