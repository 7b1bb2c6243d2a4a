#pragma once
// The text scripts kshost reads: timed MIDI events and timed parameter/program changes and reads.
// One item per line; '#' starts a comment; blank lines are skipped; sample times are whole numbers
// from 0, counted from the start of the run.
//
// Event script lines:     SAMPLE BYTE...            e.g. "512 90 3C 64", "1000 F0 7E 7F 09 01 F7"
//   bytes are two hex digits each; a message starting with F0 is system exclusive (any length),
//   any other is 1 to 3 bytes starting with a status byte.
//                         SAMPLE BYTE... handed AT  the same event handed early, to the call that
//                                                    holds sample AT (AT <= SAMPLE), as a host does
//                                                    that hands an event past the end of its call
// Change script lines:    SAMPLE param INDEX VALUE   a host parameter change (0 to 1)
//                         SAMPLE program NUMBER      a program change
//                         SAMPLE copy NUMBER         the current program copied into program NUMBER
//                                                    (effCopyProgram)
//                         SAMPLE read param INDEX    read a parameter's value and display text
//                         SAMPLE read program        read the current program and its name
//                         SAMPLE signal FILE         create FILE (empty): the run has come so far
//                         SAMPLE wait updateDisplay N   hold the run until the plug-in has asked
//                                                    for N display updates in all
//                         SAMPLE wait file FILE      hold the run until FILE exists
//                         SAMPLE suspend             suspend the instance and resume it
//                         SAMPLE suspend block N     suspend, give the plug-in block size N, resume
//                         SAMPLE suspend rate HZ     suspend, give the plug-in rate HZ, resume (both
//                                                    may follow one suspend: "suspend block N rate HZ")
//                         SAMPLE instance            open another instance of the library, play
//                                                    one block of silence, suspend and close it
//                         SAMPLE chunk FILE          set FILE's bytes as the chunk (bank, or program
//                                                    with --preset) while the instance plays
//                         SAMPLE chunk bank FILE     the same, a bank's chunk whatever --preset says
//                         SAMPLE chunk program FILE  the same, a program's chunk (a preset)
//   A change line may name the thread that makes it after its sample, "SAMPLE audio CHANGE" or
//   "SAMPLE control CHANGE" (e.g. "0 audio program 2"), in place of the run's default.
// Editor script lines (kshost editor; points are in the editor window, times in milliseconds):
//   wait MS | move X Y | move out | down [BUTTON] | up [BUTTON] | click X Y [BUTTON] | drag X1 Y1 X2 Y2 [STEPS]
//   wheel up|down [NOTCHES] | key KEYSYM [down|up] | type TEXT | [audio] param INDEX VALUE | program NUMBER
//   [audio] read param INDEX | read program | png FILE | stop | reopen | close | focus | hide | show |
//   read windows | close dialog | grab keyboard | ungrab keyboard | await untouched INDEX
//   "quick ACTION" (an input action) sends the action with the next one at once, with no wait between.
//   "untimed ACTION" (a wheel turn, a key pressed and let go, or only pressed or let go) sends it with
//   XSendEvent as events of time 0, as hosts that forward input do.
//   "at endEdit INDEX CHANGE" ([audio] param, or program) makes the change inside the host's answer to the
//   plug-in's next end edit of parameter INDEX.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace kshost
{
struct TimedMessage
{
    int64_t sample = 0;
    std::vector<uint8_t> bytes;
    /// The sample of the call the event is handed to, when that is an earlier call than its own
    /// (-1: its own).
    int64_t handed = -1;
    /// Sent as a system-exclusive record: starts with F0, or is no 1-to-3-byte message led by a status
    /// byte (the raw bytes of a MIDI file's escape event).
    bool isSysex() const { return bytes.empty() || bytes[0] == 0xF0 || bytes[0] < 0x80 || bytes.size() > 3; }
};

struct ScriptedChange
{
    enum class Kind
    {
        parameter,
        program,
        copyProgram,
        readParameter,
        readProgram,
        signal,
        waitUpdateDisplay,
        waitFile,
        suspend,
        instance,
        chunk,
        midi, ///< a message handed with the audio thread's next block, at its first frame (`bytes`)
    };
    /// The thread that makes a change: the one the run makes its changes on, or the one its line names.
    enum class Thread
    {
        run,
        control,
        audio,
    };
    int64_t sample = 0;
    Kind kind = Kind::parameter;
    Thread thread = Thread::run;
    int32_t index = 0; ///< parameter index, program number (also a copy's), count of display updates or
                       ///< chunk number
    float value = 0;
    std::string file; ///< the file a signal creates, a wait awaits or a chunk is read from
    /// suspend: the block size and the rate the plug-in is given before its resume (0: not changed).
    int32_t block = 0;
    float rate = 0;
    /// chunk: a bank's or a program's, or the kind the run's chunks are (--preset).
    enum class ChunkKind
    {
        run,
        bank,
        program,
    };
    ChunkKind chunkKind = ChunkKind::run;
    std::vector<uint8_t> bytes; ///< midi: the message
};

/// Parses an event script; false with `error` ("LINE: reason") on the first bad line. Messages are
/// stably sorted by sample time.
bool parseEventScript(std::string_view text, std::vector<TimedMessage>& messages, std::string& error);
/// Parses a change script; false with `error` ("LINE: reason"). Changes are stably sorted by time.
bool parseChangeScript(std::string_view text, std::vector<ScriptedChange>& changes, std::string& error);

/// One step of an editor script: the user's pointer and keys (sent through XTest), the host's
/// parameter and program changes and reads, waits and screenshots.
struct GuiAction
{
    enum class Kind
    {
        wait,
        move,
        down,
        up,
        click,
        drag,
        wheel,
        key,
        type,
        parameter,
        program,
        readParameter,
        readProgram,
        midi,  ///< a MIDI message (`bytes`) the host hands with its next block, as a musician plays it
        chunk, ///< the file `text` set as the chunk from the control thread
        png,
        stop,        ///< the blocks end after the one being played
        reopen,      ///< the editor closed (its window gone) and opened again in a new window
        closeEditor, ///< the editor closed (its window gone) while the script goes on without it
        focus,       ///< the keyboard focus to the top-level window under the pointer
        shown,       ///< the editor's window hidden (number 0: unmapped, the editor still open) or
                     ///< shown again (1)
        idle,        ///< effEditIdle sent from now on (number 1) or not (0)
        await,       ///< until a new window of the plug-in or none of them shows (text "new", "none"), or
                     ///< until effEditIdle has returned `number` times while one shows (text "idles"), or
                     ///< until a call of the plug-in's threads waits for the control thread (text
                     ///< "callback"), or until a line of the transcript added since the line before
                     ///< began starts with TEXT (text "heard TEXT"), or until no frame of the user's of
                     ///< parameter `number` is open (text "untouched INDEX": as many end edits of it heard
                     ///< as begin edits)
        callbacks,   ///< the control thread holds (number 1) the calls of the plug-in's threads unanswered
                     ///< from now on, or serves them again (0)
        readWindows, ///< a line for each window of the plug-in that shows: what a window manager sees
        closeDialog, ///< the window manager's close button on the plug-in's front-most dialog
        grab,        ///< another client's (the host's own connection) grab of the keyboard (number 1), with
                     ///< no grab of the pointer, as an input method's popup or a screenshot tool makes, or
                     ///< its end (0); a grab still held is ended when the driver closes
    };
    Kind kind = Kind::wait;
    /// Points, the button (1 left, 2 middle, 3 right), drag steps, wheel notches (negative: down),
    /// parameter index or program number, milliseconds; for a key, 0 a press and release, 1 the key
    /// pressed and held ("key SYMBOL down"), 2 let go ("key SYMBOL up").
    int32_t x = 0, y = 0, x2 = 0, y2 = 0, number = 0;
    float value = 0;
    std::string text;        ///< key symbol name, text to type, or file
    std::vector<uint8_t> bytes; ///< midi: the message
    bool startsLine = false; ///< the first step of its script line
    /// Sent with the next action at once: no wait after it (a click's press and release with none
    /// between), and no idle call before the next (a quick user: a double click, keys between clicks).
    bool quick = false;
    /// A parameter change the audio thread makes before its next block ("audio param"), as hosts that
    /// play recorded automation do, or a read it makes there ("audio read param"); the script goes on
    /// once it is made.
    bool onAudio = false;
    /// A parameter or program change put off until the host answers the plug-in's next end edit of this
    /// parameter ("at endEdit INDEX CHANGE"): made inside that answer, as a host whose Touch lane takes
    /// over again at the release does (-1: made now).
    int32_t atEndEdit = -1;
    /// Sent as an event that carries no time of its own (time 0, as hosts and tools that forward input
    /// send it) to the window that would get it: "untimed wheel", "untimed key" (a key's press alone, or
    /// its release alone, with "down" or "up": a host that forwards presses without their releases).
    bool untimed = false;
    /// "move out": the pointer off the editor's window, just under it (or right of it where the screen
    /// ends under it).
    bool outside = false;
};

/// Parses an editor script; false with `error` ("LINE: reason").
bool parseGuiScript(std::string_view text, std::vector<GuiAction>& actions, std::string& error);

/// A generated or read input signal.
struct InputSpec
{
    enum class Kind
    {
        silence,
        ramp,
        sine,
        file,
    };
    Kind kind = Kind::silence;
    double frequency = 440.0;
    double amplitude = 0.5;
    std::string path;
};

/// "silence", "ramp", "sine", "sine:HZ", "sine:HZ:AMPLITUDE", or a WAV file path.
bool parseInputSpec(std::string_view text, InputSpec& input, std::string& error);

/// The ramp input: a saw on the 1/32768 grid, period 65536 samples, each channel 8192 samples on.
/// Exactly representable in float and in 16-bit PCM.
float rampSample(int64_t frame, int32_t channel);

/// Reads a whole text file; false when it cannot be read.
bool readTextFile(const std::string& path, std::string& text);
} // namespace kshost
