#pragma once
// Questions of this system's own that a host may put to a plug-in through effVendorSpecific: has what
// the host, the editor and MIDI changed reached both sides (the editor's side, which the host reads,
// and the engine's, which sounds), and what does the engine play? A host that checks that what it reads
// (getProgram, getParameter, the chunk) is what sounds asks them: the command-line host with --settle,
// the random player at the end of each run. And which of the host's setParameter calls were a change
// (the random player, to make the same changes again). And how many steps the blocks took, for tests
// and benchmarks that bound one block's work. Other plug-ins answer 0 to all of them.

#include <cstdint>

namespace ks
{
/// "KsSt". The answer: 1 when nothing waits between the two sides (no host change on its way to the
/// engine, no message either way between the editor's side and the engine), 0 while something does or
/// no engine runs. Asked on the thread that processes, between blocks. The editor's side reads the
/// engine's reports on the plug-in's 25 ms tick: a host plays blocks and asks again until the answer
/// is 1.
inline constexpr int32_t kSettledQuery = 0x4B735374;
/// "KsSp". `value`: a host parameter index; `ptr`: a float that receives the normalised value (0 to 1)
/// the engine plays for it (voice 0): the value its modules were given last by the time it takes
/// effect, not only what the engine holds. The answer: 1, or 0 (nothing written) for an invalid index,
/// a null `ptr` or no engine. Asked on the thread that processes, between blocks.
inline constexpr int32_t kSoundParameterQuery = 0x4B735370;
/// "KsSg". The answer: the program the engine plays plus 1; 0 when no engine runs. Asked on the thread
/// that processes, between blocks.
inline constexpr int32_t kSoundProgramQuery = 0x4B735367;
/// "KsHs". `value`: a host parameter index. The answer: how many of the host's setParameter calls for
/// it the plug-in took as a change, plus 1 (a call with the value the host reads then is none, nor is
/// one while the user holds the parameter); 0 for an invalid index. Any thread. What the host reads
/// may move between its read and its call (the plug-in's tick follows the editor's side, a program
/// changed off it for one): a host that must know whether a call was a change asks before and after.
inline constexpr int32_t kHostSetsTakenQuery = 0x4B734873;
/// "KsEv". The answer: the steps the plug-in's blocks have taken over their event lists so far (the
/// engine's own count, kept by the audio thread: what one block took is the difference around it).
inline constexpr int32_t kEventStepsQuery = 0x4B734576;
/// "KsMg". The answer: the steps the plug-in's blocks have taken so far over what the editor's side
/// sent them (messages, the values of a batch, parameters walked for their controllers), as "KsEv".
inline constexpr int32_t kMessageStepsQuery = 0x4B734D67;
} // namespace ks
