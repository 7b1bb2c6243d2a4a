#pragma once
// dsp_patch_manager: the audio-thread half of a container's patch memory. It owns the container's
// DSP parameter twins, keeps the current program, routes MIDI controller and per-note values (as
// automation codes) to the parameters assigned to them and runs MIDI learn. Built on the GUI
// thread before the engine runs (constructor, SetProgram, SetMidiChannel, AddParameter); from then
// on used only on the audio thread, without locks and without allocating: each parameter it owns
// brings one node of the controller map when it is added, which is filed while the parameter has a
// controller and kept aside while it has none, so a code given, taken away or learnt (the editor's
// side, MIDI learn) moves that node and never makes or frees one.
//
// Program changes come from the editor's side ("setp"), from the host's audio thread (the host
// parameters' ring) and from MIDI; each carries the stamp of its patch memory's order
// (patch/ChangeOrder.h), and one older than the program the engine plays is not applied: the editor's
// side and the engine end on the same program, the one changed last. A change the engine makes itself
// (MIDI, a module's output) goes into the program current in the order when it is made: the engine
// plays that program first, before the message that made it current has arrived. Controllers the
// editor's side gives are taken from it directly (TakeGivenControllers), not through the queue.

#include "engine/ug_container.h"
#include "modules/midi/ug_patch_automator.h"
#include "patch/ChangeOrder.h"
#include "patch/DspPatchParameter.h"

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <vector>

class my_input_stream;
struct ParameterRecord;
class UPlug;
class ug_container;
class interThreadQue;

namespace ks
{
/// What the manager tells the GUI side ("pat2", "lern"), and the plug-in's program count and
/// current-program field. Implemented by the engine's link to the DSP-to-GUI queue. Audio thread.
class PatchManagerReporter
{
public:
    virtual ~PatchManagerReporter() = default;
    virtual int32_t ProgramCount() const { return 128; }
    /// "pat2": the program the engine plays, the stamp of the change that chose it, and the stamp of
    /// the latest program change of the host's that the engine has taken (applied, or found older).
    /// `decided`: the engine has just chosen this program itself (MIDI, a host change it applied), and
    /// the host's current-program field says so at once.
    virtual void ProgramChangedFromDsp(int32_t containerHandle, int32_t program, ChangeStamp stamp,
                                       ChangeStamp hostHandled, bool decided)
    {
    }
    /// "lern": the parameter `handle` learnt `code` by the change `stamp`.
    virtual void ControllerLearnt(int32_t handle, AutomationCode code, ChangeStamp stamp) {}
};

/// The plug-in's side of program changes made on the audio thread: its program count and the
/// current-program field the host's get-program call reads (null: none). Set by the plug-in shell
/// on the editor-side patch manager before the graph is built.
struct ProgramLink
{
    int32_t programCount = 128;
    std::atomic<int32_t>* currentProgram = nullptr;
    /// The stamp of the newest program change the host made off the editor's side (null: none). Until
    /// the editor's side has heard that the engine took it, or holds a newer program, the field keeps
    /// the host's program.
    const std::atomic<ChangeStamp>* hostRequested = nullptr;
};

/// The reporter every DSP patch manager is given: writes "pat2" and "lern" into the application's
/// DSP-to-GUI queue and commits each at once (audio thread; the queue's overflow is preallocated,
/// a message that does not fit is dropped and counted by the queue).
class QueuePatchReporter : public PatchManagerReporter
{
public:
    int32_t ProgramCount() const override { return link.programCount; }
    void ProgramChangedFromDsp(int32_t containerHandle, int32_t program, ChangeStamp stamp,
                               ChangeStamp hostHandled, bool decided) override;
    void ControllerLearnt(int32_t handle, AutomationCode code, ChangeStamp stamp) override;

    interThreadQue* queue = nullptr; ///< not owned; null reports nothing
    ProgramLink link;
};
} // namespace ks

class dsp_patch_manager : public ks::AutomationSink, public ks::ContainerPatchMemory, public ks::NoteListener
{
public:
    static constexpr int32_t kProgramCount = 128;

    explicit dsp_patch_manager(ug_container* owner) : container(owner) {}
    ~dsp_patch_manager() override;
    dsp_patch_manager(const dsp_patch_manager&) = delete;
    dsp_patch_manager& operator=(const dsp_patch_manager&) = delete;

    /// Stores the program, clamped to 0..127.
    void SetProgram(int32_t newProgram);
    void SetMidiChannel(int32_t channel) { midiChannel = channel; }
    int32_t MidiChannel() const override { return midiChannel; }
    int32_t Program() const { return program; }

    /// Takes ownership; the manager becomes the parameter's manager. Off the audio thread (it
    /// allocates the parameter's node of the controller map).
    void AddParameter(std::unique_ptr<dsp_patch_parameter_base> parameter);

    /// A twin of the registered DSP class `typeId`, appended; null (nothing made) when none is.
    dsp_patch_parameter_base* CreateParameterByTypeId(int32_t typeId);
    /// A twin for a module built from its description alone, bound to `modulePlug`. `pinFlags`:
    /// the pin description's flags (0x400000 polyphonic, 0x800000 gate). Null when the record's
    /// datatype has no DSP twin (MIDI, double, audio): no parameter is made.
    dsp_patch_parameter_base* CreateParameter(const ParameterRecord& record, uint32_t pinFlags,
                                              UPlug* modulePlug);
    /// Each input parameter pin of an engine-made module gets a twin of the parameter its
    /// description names (a negative id counts as 0), made by CreateParameter.
    void BindDescribedParameters(ug_base* module, const char* moduleId) override;
    /// When the container opens: every value to the modules, and the per-voice list.
    void InitialiseParameters() override;
    const std::vector<dsp_patch_parameter_base*>& PerVoiceParameters() const { return perVoiceParameters; }

    /// "setp" (int32 program, clamped to 0..127, then the change's stamp: applied only when newer than
    /// the program's) and "mono" (int32 mode); other ids are ignored.
    void OnGuiMessage(int32_t msgId, my_input_stream* stream) override;
    /// Every non-polyphonic parameter sends its value of the current program, to take effect at `at`
    /// (no earlier than its modules' clock: by default at once).
    void ApplyProgram(ks::SampleTime at = 0);
    /// A program change decided on the audio side (MIDI at `time`), a change of its own; programs not
    /// below the program count are ignored. Its values take effect at `time`, after what MIDI earlier
    /// in the block moved.
    void SetProgramFromDsp(ks::SampleTime time, int32_t newProgram) override;
    /// The host's program change made off the editor's side, with the stamp it took then: applied when
    /// newer than the program's; either way the editor's side hears that the engine took it.
    void SetProgramFromHost(int32_t newProgram, ks::ChangeStamp stamp);
    /// The order the manager's changes take their stamps from: the editor side's, else its own.
    ks::ChangeOrder& Order() { return order ? *order : ownOrder_; }
    /// A stamp for a change the engine makes now, at `at` (by default at once). The engine first plays
    /// the program current in the order (a program change of the editor's side, or of the host's off
    /// it, made before this change and still on its way here), from `at`: the change goes into the
    /// program the engine plays.
    ks::ChangeStamp TakeChange(ks::SampleTime at = 0);
    /// Every parameter takes the controller the editor's side gave it, when newer than its own; done
    /// before MIDI is routed, so a controller given before the MIDI came drives (or stops driving, or
    /// waits to learn) however long its messages take; of those given -2, the one given it last waits
    /// (ChangeOrder::LatestLearnGiven), while it still holds it. Allocates nothing; a step for each
    /// parameter. A parameter takes its own also before it handles a message or a host change, and a
    /// per-voice one before a note.
    void TakeGivenControllers();
    /// Re-files `parameter` (one of this manager's) under `code` (its kind alone when polyphonic); -2
    /// makes it the learn target, any other negative code leaves it unassigned. Taking a filed
    /// parameter out is a step of the engine's message count: it keeps its own entry, none is searched.
    void AssignController(dsp_patch_parameter_base* parameter, ks::AutomationCode code);
    /// A parameter waiting to learn learns `code`; then every parameter given `code` moves.
    void OnMidiController(ks::SampleTime time, ks::AutomationCode code, float value) override;
    /// Every parameter given `code` moves; none learns.
    void ReleaseController(ks::SampleTime time, ks::AutomationCode code, float value) override;
    /// A voice starts note `key`: every per-voice parameter sends its value for that key; a
    /// Voice/Trigger parameter only when `trigger`, with the trigger counter increased first.
    void SendVoiceParameters(ks::SampleTime time, int32_t key, bool unused, bool trigger);
    /// The voice list's note-on: the per-voice values for the key; Voice/Trigger only for a new
    /// note (not for a legato note or a mono return to a held key).
    void OnVoiceNote(ks::SampleTime time, int32_t voice, int32_t key, int32_t velocity,
                     bool newNote) override;
    ks::NoteListener* VoiceNoteListener() override { return this; }

    const std::vector<std::unique_ptr<dsp_patch_parameter_base>>& Parameters() const { return parameters; }
    dsp_patch_parameter_base* LearnTarget() const { return learnTarget; }

    ks::PatchManagerReporter* reporter = nullptr; ///< not owned; null reports nothing
    ks::ChangeOrder* order = nullptr;             ///< the editor side's; not owned
    ks::ChangeStamp programStamp = 0;             ///< of the change that chose the program
    ks::ChangeStamp hostProgramHandled = 0;       ///< the latest host program change taken
    /// The reporter the graph build hands the manager (reporter points at it then).
    ks::QueuePatchReporter queueReporter;
    ug_container* container;
    int32_t containerHandle = 0;
    int32_t midiChannel = -1;
    int32_t voiceAllocationMode = 0;
    int32_t triggerCounter = 0;

private:
    std::vector<std::unique_ptr<dsp_patch_parameter_base>> parameters;
    std::vector<dsp_patch_parameter_base*> perVoiceParameters;
    using ControllerMap = ks::ControllerMap;
    ControllerMap controllerMap;
    /// The nodes of the parameters that have no controller now (room for one per parameter).
    std::vector<ControllerMap::node_type> spareNodes;
    dsp_patch_parameter_base* learnTarget = nullptr;
    int32_t program = 0;
    ks::ChangeOrder ownOrder_;
    ks::ChangeStamp controllersTaken_ = 0; ///< the latest controller given that was looked for
    /// The block (its start) whose MIDI last walked the parameters for their controllers (-1: none yet).
    ks::SampleTime walkedInBlock_ = -1;
    /// Of the parameters given "learn", the one given it by the latest change, and that change.
    dsp_patch_parameter_base* lastLearnTaken_ = nullptr;
    ks::ChangeStamp lastLearnStamp_ = 0;
    /// Plays the program current in the order, placed by `now` (a stamp and the program current at it),
    /// from `at` (ApplyProgram).
    void followOrder(const ks::PlacedChange& now, ks::SampleTime at = 0);
    /// Before MIDI at `time` moves anything: the controllers the editor's side gave, and the program it
    /// made current, which plays from `time`.
    void CatchUpWithEditor(ks::SampleTime time);
    /// The learn target is the parameter the editor's side set waiting last, while it still waits.
    void settleLearnTarget();
    /// Every parameter given `code` moves to `value` (a per-voice kind, for the code's note).
    void MoveControlled(ks::SampleTime time, ks::AutomationCode code, float value);
    /// Whether `candidate` is one of the plug-in's programs (below its count and 128).
    bool isProgram(int32_t candidate) const;
    /// Stores and applies `newProgram` chosen by the change `stamp` (from `at`, ApplyProgram), unless
    /// an older change.
    bool takeProgram(int32_t newProgram, ks::ChangeStamp stamp, ks::SampleTime at = 0);
};
