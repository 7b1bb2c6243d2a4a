#pragma once
// The random player's host: plays one plan through an instance of a plug-in library loaded as a
// Linux VST 2 host loads it (dlopen, the entry, the dispatcher), with an audio thread of its own for
// processEvents and processReplacing and the calling thread as the host's control thread, and judges
// what it heard.
//
// The audio thread hands each call's events over, fills the outputs with a marker, processes and looks
// at every sample: a marker left is an unwritten sample, any other value that is not finite a fault.
// The control thread makes the actions the plan gives it while the call they belong to runs (the audio
// thread waits for them to start before it processes and for them to end before it goes on), and
// suspends and resumes the plug-in while the audio thread waits. After the plan the blocks go on with
// no events until the outputs have held silence for half a second; a plug-in that still sounds 30
// seconds after every note was let go is a fault, and so is an output that sounds while a note is held
// (PlayOptions::heldOutput) silent through the calls a note struck after a flood is held, and so is one
// that sounds while a key is held down (that output, or PlayOptions::soundingOutput) silent through
// every call a key is held down through. Then blocks of silence until the plug-in says it has settled
// (shell/SoundState.h; 60 seconds at most), and what the host reads must be what sounds: getProgram the
// program the engine plays, every getParameter exactly the value it plays (what its modules were given
// last), and a parameter the host wrote last after the program change or the controllers that ended the
// run the value it wrote. Plug-ins that do not say what their engine plays (not of this system) are not
// judged so.
//
// An ordered plan (RandomPlan.h) is then played again by a new instance with the same changes made
// from one thread in the order they were made: the audio thread makes every change of the host's
// between its calls (a restart still by the control thread while it waits), the MIDI as before; a
// setParameter the plug-in took as no change (the host read that value just before) is left out, a
// chunk (a variant of a bank too) is set as it was given, and a program is copied again (one the host copied
// within a tick of a controller's moves, once the plug-in has settled: the copy holds the engine's newest
// values however soon after them it was made). Both settled, the
// whole bank must be the same: the bank's chunk byte for byte (every program's name and values, every
// controller) and, program by program, every getParameter.

#include "RandomPlan.h"

#include "platform/vst2/Vst2Host.h"

#include <memory>
#include <string>
#include <vector>

namespace ksplay
{
struct Verdict
{
    bool ok = true;
    /// What went wrong, in a line.
    std::string problem;
    /// Frames played after the plan until silence.
    int64_t tailFrames = 0;
    /// What the host reads was compared with what sounds (the plug-in says what its engine plays).
    bool judged = false;
    /// The whole bank was compared with the same changes made from one thread.
    bool compared = false;
};

struct PlayOptions
{
    /// The outputs must fall silent once every note is let go.
    bool fallsSilent = true;
    /// The output that sounds exactly while a note is held, whatever the host and the musician did
    /// before (-1: none).
    int heldOutput = -1;
    /// The output that sounds at some time while a key is held down (-1: `heldOutput`).
    int soundingOutput = -1;
    /// An ordered plan whose MIDI chooses a bank or a program is compared with the same changes made
    /// from one thread (false: it is not).
    bool compareMidiChoices = true;
    /// When given, receives every output sample of the run, interleaved (the rate is the plan's; a
    /// restart's new rate is not marked).
    std::vector<float>* recording = nullptr;
};

/// Makes a new instance from `library`, draws the plan of `seed` for it (its parameter and program
/// counts), plays it and closes the instance. `description`, when given, receives the plan as text.
Verdict playPlan(const std::shared_ptr<ks::Vst2Library>& library, uint64_t seed, const PlayOptions& options,
                 std::string* description = nullptr);
} // namespace ksplay
