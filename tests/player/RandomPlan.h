#pragma once
// The random player's plan: what a host and a musician do to a plug-in in one run, drawn from a seed.
//
// A run plays for one to five seconds (shorter at the smallest blocks), at a rate of 22,050 to
// 192,000 Hz, in blocks of 1 to 4,096 frames, cut into calls of the block size or of uneven sizes
// below it. The musician strikes notes and chords (often more than the polyphony), strikes held keys
// again (also with the note off at the same frame), plays fast repeats, note ons of velocity 0, the
// sustain pedal, bends, controllers, channel and key pressure, MIDI program changes (controllers and
// program changes on the notes' channels or on any channel), and now and then
// All Notes Off or All Sound Off. The host moves its parameters (single values and knob turns) and
// changes programs at any frame, from the audio thread between calls or from its control thread
// while a call runs; takes the chunk while playing and sets it again later (now and then with a knob
// given a controller, none, or learn from the next one); and suspends and resumes
// the plug-in with a new rate and block size. Now and then a program change from the audio thread or
// by MIDI is followed within a tick by edits and a chunk (a bank's or a program's) from the control
// thread. Now and then controllers and a program change come within one block, in either order (a
// preset recalled from a controller keyboard), after a chunk gave a knob that controller or learn. Now and
// then one block floods the MIDI input beyond any room, so that its note offs are lost. Now and then the
// control thread copies the current program into another, or takes the bank and sets several variants of it
// within a tick (a preset browser stepping through banks). The run ends with every note let go: by note offs
// and the pedal released, by All Notes Off or by All Sound Off; half of the floods come after that, just
// after the host has changed its block size, handed to a call past its end, so that only the plug-in's own
// release ends their notes; such a flood also loses a controller far past the call, and a note struck after
// it is held long after that controller before it is let go. Without such a flood, now and then the host
// waits after that until the plug-in has settled, changes the program (from its audio thread, or the musician
// by MIDI) and within a tick writes parameters from its main thread (or its audio thread), mostly the values
// it reads then, which may still be the old program's: the last word on them, which the host must read at the
// end. Or (where it does not) the host gives a knob a controller and waits until the plug-in has settled, the
// musician moves that controller, and within a tick the host writes the values it read before the controller
// moved the knob (its last word) or copies the current program and switches the plug-in off and on with a new
// rate and block size.
//
// Most plans are ordered: the control thread acts only while a call without MIDI runs (its actions
// wait for one), so that the order in which its changes and the MIDI were made is known and the run
// can be compared with the same changes made from one thread in that order.
//
// The same seed and plug-in (its parameter and program counts) always give the same plan.

#include <cstdint>
#include <string>
#include <vector>

namespace ksplay
{
/// splitmix64: the player's own generator, the same on every machine.
class PlanRandom
{
public:
    explicit PlanRandom(uint64_t seed) : state_(seed) {}
    uint64_t next();
    /// A whole number in [low, high].
    int64_t between(int64_t low, int64_t high);
    /// A number in [0, 1).
    double unit();
    bool chance(double p) { return unit() < p; }

private:
    uint64_t state_;
};

/// A host call other than processing.
struct HostAction
{
    enum Kind
    {
        setParameter,
        setProgram,
        takeChunk,   ///< effGetChunk (a bank's, or a program's when `preset`); the plan sets it again later
        giveChunk,   ///< effSetChunk with the chunk taken last, of its kind (nothing when none was
                     ///< taken), maybe with a knob given another controller
        restart,     ///< suspend, the new rate and block size, resume
        copyProgram, ///< effCopyProgram: the current program copied into program `index`
        takeAside,   ///< effGetChunk of the bank, kept apart from the chunks takeChunk takes
        giveVariant, ///< effSetChunk with the bank taken aside last, the value of its entry `entry` in
                     ///< program `index` made the one that entry has in program `from`, maybe with a
                     ///< knob given another controller (`controller`, as giveChunk's)
        settle,      ///< the audio thread plays blocks of silence until the plug-in says it has settled
                     ///< (what the host reads is what sounds), as a host that waits for its display
    };
    Kind kind = setParameter;
    /// Made by the control thread while the call it belongs to runs; otherwise by the audio thread
    /// (restart: by the control thread while the audio thread waits) before that call.
    bool whileProcessing = false;
    int32_t index = 0;
    float value = 0.0f;
    float rate = 0.0f;
    int32_t block = 0;
    /// giveChunk: the controller code the chunk gives the parameter of its entry `entry` (counted
    /// round its entries), as "Assign Controller" or learn leaves it; kSameControllers: as taken.
    int32_t controller = kSameControllers;
    int32_t entry = 0;
    /// giveVariant: the program whose value the entry takes (counted round the entry's values).
    int32_t from = 0;
    /// takeChunk: a program's chunk (effGetChunk's preset flag), not a bank's.
    bool preset = false;
    /// setParameter: the value written is the one the host reads just before (as an automation lane
    /// writes what it holds), not `value`.
    bool readBack = false;
    /// setParameter: the value written is the one the host read when the plug-in had settled last
    /// (HostAction::settle), before what moved the parameter since (a lane that holds the value a knob
    /// had before a controller moved it), not `value`.
    bool readAtSettle = false;
    /// setParameter: nothing after it in the run moves the parameter: the host reads at the end the
    /// value it wrote (the plug-in took it, or it was the value of the program current already).
    bool lastWord = false;
    /// copyProgram: made again from one thread only once the plug-in has settled (both sides have heard
    /// of every change): a copy holds the engine's newest values however soon after them it is made.
    bool settleWhenAgain = false;
    static constexpr int32_t kSameControllers = INT32_MIN;
};

struct PlanMidi
{
    int32_t delta = 0;
    uint8_t bytes[3] = {};
};

/// One processReplacing call, with the events handed over before it and the host's actions.
struct PlanCall
{
    int32_t frames = 0;
    std::vector<PlanMidi> events;
    std::vector<HostAction> before;
    std::vector<HostAction> during;
    /// A note struck after a flood is held through this call, long after the last event the flood
    /// lost: where a held note sounds, the call is not silent.
    bool held = false;
    /// A key struck a moment before this call is down through it: not let go (on any channel), struck
    /// again, ended by All Notes Off, All Sound Off or a resume, nor lost in a flood.
    bool keyDown = false;
    // Neither is set after a bank select: the bank chosen may be one the plug-in lacks (a SoundFont's),
    // which silences every note.
};

struct Plan
{
    uint64_t seed = 0;
    float rate = 44100.0f;
    int32_t block = 512;
    std::vector<PlanCall> calls;
    /// How the run lets go of its notes: "note offs", "All Notes Off" or "All Sound Off".
    std::string ending;
    /// No call holds both MIDI and actions of the control thread (`PlanCall::during`).
    bool ordered = false;
    /// A block floods the MIDI input: its notes' offs are lost, and the plug-in lets them go.
    bool flooded = false;
    /// The flood comes just after a restart, handed to a call past its end.
    bool floodedPastTheCall = false;
    /// The MIDI chooses a bank or a program (controller 0 or 32, a program change; on any channel).
    bool midiChoosesSounds = false;
};

/// What the plan needs to know of the plug-in.
struct PlanTarget
{
    int32_t parameters = 0;
    int32_t programs = 1;
};

Plan makePlan(uint64_t seed, const PlanTarget& target);

/// The plan as text, one line per call that does more than process (rate, block, events, actions).
std::string describePlan(const Plan& plan);

/// The plan as the command-line host's scripts (kshost run --events, --changes, --call-frames), for
/// shrinking a failure by hand: the events at their frames from the start, the parameter and program
/// changes and the copies of programs before the block that holds them, each from the thread the plan
/// makes it on (kshost makes them between blocks, the control thread's while the audio thread waits),
/// and the frames of every call, comma-separated. Restarts, chunks and writes of what the host reads (or
/// read) have no script line: they are left out, and the frames after a restart count on at its new rate.
/// Events handed to a call past its end are written at the frames they play at, "handed" to that call.
void writeHostScripts(const Plan& plan, std::string& events, std::string& changes, std::string& calls);
} // namespace ksplay
