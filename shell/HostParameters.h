#pragma once
// The host's view of a design's patch parameters and programs.
//
// The host sees the parameters of the main container's patch manager that are not private as a
// flat list of normalised values (0..1), persistent parameters first, each group ordered by name;
// the list is built once, while the plug-in object is constructed, and never changes. One
// `param_info_new` stands for each entry; one `param_info_patch` carries program changes made off
// the GUI side to the engine.
//
// Threads: a host change made on the GUI side (a thread holding the GUI context, or the thread that
// built the list, which then takes the context) is applied to the patch parameter at once. A change
// from any other thread touches only the adapter's cached value and flags and is handed to the
// engine's parameter ring; the audio thread applies the newest value before its next block. A
// change that arrives while no engine exists is kept and handed to the engine when it starts, so
// `getParameter` and the engine agree. Reports to the host (automation) run on the GUI side.
// Nothing here allocates or locks on the audio thread.
//
// The user's gestures at the editor: a change the user makes there (a drag, a wheel turn, a typed
// value, a choice, a button) reaches the host as begin edit, the automates, end edit, for each parameter
// it changes, on the automates' path; what the host, MIDI or a program changes is not framed. A typed
// value's edit ends when it is committed (UserGesture::Commit); a run of wheel notches or arrow keys, and a
// value a key committed, is one edit until the hand rests or acts (UserGesture.h). While the user holds a
// parameter (from the press on its control, or the gesture's first change of it, until the end edit goes
// out to the host:
// platform/sys/HandHold.h) the hand's value wins: the host's setParameter of it, from any thread, changes
// nothing (a host that records the curve plays it back meanwhile), and applies again once the hold ends
// (what the host writes inside its answer to the end edit, or beside it, applies); a host that wrote a value
// other than the hand's meanwhile hears the hand's last again just before the end edit. A change the hand did
// not make (a program, a chunk) ends the frame of a parameter it moves before the host hears its value,
// also while the frame's begin edit is out. Inside that begin edit the host reads the value before the
// touch, and its text; other threads read the parameter as it is (BeforeTouch).
//
// Order: every host change takes a stamp of the patch memory's order when it is made
// (patch/ChangeOrder.h), so that the engine takes it only when nothing later has reached it, and the
// GUI side only what is later than what it holds; a value goes into the program current in that order
// when it is made (a program change made off the GUI side makes its program current at once). What the host
// reads (the cached value, the current program) is the host's own change until the GUI side has heard that
// the engine took it or holds a later change; from then on it follows the GUI side. A write of the value the
// host reads is no change only where both sides hold it: that is the parameter's value in the program current
// in the order (after a program change the GUI side has not heard of yet, the host still reads the old
// program's value), and the engine made no change of it the GUI side has not heard of (a controller's).

#include "engine/KsAudioMaster.h"
#include "patch/ChangeOrder.h"
#include "patch/GuiHost.h"
#include "platform/afx/CString.h"
#include "platform/sys/HandHold.h"
#include "platform/vst2/HostCallQueue.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

class CContainer;
class KsVst;
class PatchParameter_base;
class dsp_patch_manager;
class dsp_patch_parameter_base;

namespace ks
{
class HostParameters;
class UserGesture;
}

/// One entry the host sees. The cached value is what the host reads back; it may be written by
/// any thread and is read by the audio thread when the change is applied.
class vst_parameter : public ks::QueuedParameter
{
public:
    virtual ~vst_parameter() = default;
    virtual CString GetName() const = 0;
    virtual CString GetDisplay() const = 0;
    virtual CString GetLabel() const = 0;
    /// The cached normalised value; any thread.
    virtual float GetValue() const = 0;
    virtual bool IsAutomatable() const = 0;
    /// True withdraws automation.
    virtual bool IsExcluded() const = 0;
    /// The host list is ordered by this first (greater first).
    virtual uint8_t GetSortKey() const = 0;
    /// Audio thread: applies the newest cached value in the engine.
    void ApplyInDsp(KsAudioMaster& master) override = 0;
    virtual void BindToPlugin(KsVst* plugin, int32_t index) = 0;
};

/// The host entry of one patch parameter (not owned; it outlives the entry's use, being deleted
/// with the document before the entries).
class param_info_new final : public vst_parameter
{
public:
    param_info_new(ks::HostParameters& list, PatchParameter_base* parameter);

    CString GetName() const override;
    CString GetDisplay() const override;
    CString GetLabel() const override { return CString(); }
    float GetValue() const override;
    bool IsAutomatable() const override { return true; }
    bool IsExcluded() const override { return false; }
    uint8_t GetSortKey() const override;
    void ApplyInDsp(KsAudioMaster& master) override;
    /// Caches the patch parameter's value and writes `index` into its host-index field.
    void BindToPlugin(KsVst* plugin, int32_t index) override;

    /// GUI side: the host's value goes into the patch parameter (stored, shown, sent to the twin)
    /// without being reported back to the host.
    void SetFromGui(float value);
    /// Any thread: caches the value and hands the entry to the engine's ring unless it waits there
    /// already (it then applies this newest value).
    void QueueToDsp(float value, KsAudioMaster& master);
    /// GUI side: the patch parameter changed; the host is told unless the change came from it.
    /// `fromHost`: the change is the host's own (echo from the engine, or a restore). Nothing while a
    /// later change of the host's is on its way.
    void ReportToHost(float value, bool fromHost = false);
    /// GUI side: the engine reported on the parameter: the cached value follows the patch parameter
    /// unless a later change of the host's is on its way (the host is not told).
    void FollowGuiSide();

    PatchParameter_base* GetPatchParameter() const { return parameter_; }
    int32_t GetHostIndex() const { return hostIndex_; }

private:
    friend class ks::HostParameters;
    /// What the host reads becomes `value`, the parameter's value in `program` (kNoProgram: not known
    /// to be any one program's).
    void cache(float value, int32_t program);
    /// GUI side: caches `value`, the parameter's value in the program the GUI side plays.
    void cacheGuiSide(float value);
    /// Whether the host writing `value` changes nothing: it reads that value, it is the parameter's
    /// value in `program`, the one current in the order of changes (in every program, for a parameter
    /// that keeps one value), and the engine holds it too (it made no change of its own the GUI side
    /// has not heard of). Any thread.
    bool reads(float value, int32_t program) const;
    /// Any thread: whether the user holds the parameter, which keeps the host's write of `value` out (the
    /// hold hears of it, to tell the hand's last value again before its end edit when it differs).
    bool keptOut(float value);
    /// Any thread: the host's change made off the GUI side, stamped with `change` (taken now, with the
    /// program current then), for the engine and for what the host reads. A change still on its way
    /// made in another program is kept apart (HostParameters::KeepApart), not replaced.
    void takeHostChange(float value, const ks::PlacedChange& change);
    /// GUI side: no change of the host's made off the GUI side is on its way.
    bool caughtUp() const;
    /// The newest change of the host's made off the GUI side, read or not by the engine; false when
    /// none was made.
    bool latestHostChange(float& value, ks::PlacedChange& change) const;

    ks::HostParameters& list_;
    PatchParameter_base* parameter_;
    KsVst* plugin_ = nullptr;
    int32_t hostIndex_ = -1;
    int32_t handle_ = -1;                 // the patch parameter's, which its engine twin shares
    // The float's bits, and above them the program it is the value of: read-modify-writes order it (see
    // .cpp).
    std::atomic<uint64_t> cached_{0};
    std::atomic<bool> keptOnce_{false}; // the parameter keeps one value for every program (GUI side's)
    // The newest change handed to the engine: the float's bits, then the program it was made in, the
    // low bits of its stamp and, at the top, whether the engine has read it.
    std::atomic<uint64_t> request_;
    std::atomic<ks::ChangeStamp> requested_{0}; // the stamp of the newest such change
    std::atomic<bool> waitsForEngine_{false};
    /// While the user holds the parameter (the host's changes are kept out), the number of that hold.
    ks::ParameterHold hold_;
    /// The host's setParameter calls taken as a change (HostParameters::HostSetsTakenOf).
    std::atomic<uint32_t> hostSetsTaken_{0};
    bool inHostSet_ = false;  // GUI side only
    /// What the host reads inside the begin edit of a user's gesture: the value before the touch.
    ks::BeforeTouch touch_;
};

namespace ks
{
/// A host change of a parameter made off the GUI side whose place in its entry a later change, made in
/// another program, took before the engine read it: it travels to the engine by itself, and lands in
/// the program it was made in. One of a fixed set the host parameters keep (no allocation).
class HostChangeApart final : public QueuedParameter
{
public:
    void ApplyInDsp(KsAudioMaster& master) override;

    std::atomic<bool> busy{false};           ///< holds a change (set by the thread that takes it)
    std::atomic<bool> waitsForEngine{false}; ///< to be handed to the engine's ring
    int32_t handle = -1;
    float value = 0.0f;
    ChangeStamp stamp = 0;
    int32_t program = 0;
};
} // namespace ks

/// Carries a program change made off the GUI side to the engine's patch manager.
class param_info_patch final : public vst_parameter
{
public:
    explicit param_info_patch(ks::HostParameters& list) : list_(list) {}

    CString GetName() const override { return CString(u"Program"); }
    CString GetDisplay() const override { return CString(); }
    CString GetLabel() const override { return CString(); }
    float GetValue() const override { return 0.0f; }
    bool IsAutomatable() const override { return false; }
    bool IsExcluded() const override { return false; }
    uint8_t GetSortKey() const override { return 0; }
    void ApplyInDsp(KsAudioMaster& master) override;
    void BindToPlugin(KsVst* plugin, int32_t) override { plugin_ = plugin; }

    void SetFromGui(float) {}
    /// Any thread: stores the program and hands the entry to the ring unless it waits there.
    void QueueToDsp(int32_t program, KsAudioMaster& master);
    int32_t GetProgram() const { return int32_t(program_.load() & 0xFF); }
    /// The engine's patch manager of the main container while an engine is attached; null otherwise.
    const dsp_patch_manager* EngineManager() const { return dspManager_.load(std::memory_order_acquire); }

private:
    friend class ks::HostParameters;

    ks::HostParameters& list_;
    KsVst* plugin_ = nullptr;
    /// Any thread: the host's program change made off the GUI side, stamped now, for the engine.
    void takeHostChange(int32_t program);

    std::atomic<uint64_t> program_{0}; // the program in the low byte, the change's stamp above it
    /// The stamp of the newest program change the host made off the GUI side.
    std::atomic<ks::ChangeStamp> requested_{0};
    std::atomic<bool> waitsForEngine_{false};
    std::atomic<dsp_patch_manager*> dspManager_{nullptr}; // set while an engine is attached
};

namespace ks
{
/// The host parameters and programs of one plug-in instance: the entries in host order, the
/// program carrier, the link to the engine, and the patch manager's way back to the host.
class HostParameters final : public IPatchHost
{
public:
    /// The host callback: opcode, index, value, pointer, float; returns the host's answer.
    using HostCall = std::function<intptr_t(int32_t, int32_t, intptr_t, void*, float)>;

    HostParameters();
    ~HostParameters();
    HostParameters(const HostParameters&) = delete;
    HostParameters& operator=(const HostParameters&) = delete;

    /// GUI side, once: lists the parameters of `main`'s patch manager that are not private in host
    /// order, binds each to `plugin` with its index, and becomes that manager's host. The calling
    /// thread is the GUI thread from now on. `programCount` bounds the host's program numbers;
    /// `currentProgram` (may be null) is the host's current-program field: the host's program
    /// changes, those the engine decides and the GUI side's write it.
    void Build(CContainer* main, KsVst* plugin, HostCall host, int32_t programCount,
               std::atomic<int32_t>* currentProgram = nullptr);

    int32_t Count() const { return int32_t(entries_.size()); }
    /// The entry at a host index; null for an invalid index.
    param_info_new* At(int32_t index) const;
    param_info_patch& ProgramParameter() { return program_; }
    int32_t ProgramCount() const { return programCount_; }
    CContainer* MainContainer() const { return main_; }

    // ---- The host's operations (indices are host indices; invalid ones are ignored) ---------------
    /// Any thread. A value that is not a number is ignored; others are clamped to 0..1.
    void SetParameter(int32_t index, float value);
    float GetParameter(int32_t index) const;
    /// Texts cut to 31 characters; empty for an invalid index. GUI side.
    CString GetParameterName(int32_t index);
    CString GetParameterDisplay(int32_t index);
    CString GetParameterLabel(int32_t index);
    bool CanBeAutomated(int32_t index) const;
    /// Any thread: the host's current program becomes `program` (ignored when not a valid program);
    /// on the GUI side the main container switches at once, elsewhere the engine switches before its
    /// next block.
    void ChangeProgram(int32_t program);
    /// Whether a host change waits for the engine (in its ring, or for an engine to start).
    bool HasChangesOnTheirWay() const;
    /// Any thread: a host change of the parameter `handle` made off the GUI side that a later change
    /// made in another program replaced in its entry goes to the engine by itself. Kept in one of as
    /// many places as the engine's ring has; when all hold a change, or the ring is full, it is lost
    /// as a change the ring cannot take is (counted).
    void KeepApart(int32_t handle, float value, ks::ChangeStamp stamp, int32_t program);
    /// Hands `change` to the engine's ring; one the full ring cannot take is counted as lost. Any thread.
    void Queue(KsAudioMaster& master, ks::QueuedParameter& change);
    /// Host changes lost since construction: the ring was full, or every place kept apart held one.
    uint64_t LostChanges() const { return lost_.load(std::memory_order_relaxed); }
    /// The patch memory's order the host's changes take their stamps from (null before Build).
    ks::ChangeOrder* Order() const { return order_; }
    /// A stamp of that order for a host change made now, and the program current at it (none before
    /// Build). Any thread.
    ks::PlacedChange TakeChange() const { return order_ ? order_->TakeChange() : ks::PlacedChange{}; }
    /// A stamp of that order for the host's program change made now, from which `program` is current
    /// (0 before Build). Any thread.
    ks::ChangeStamp TakeProgram(int32_t program) const { return order_ ? order_->TakeProgram(program) : 0; }
    bool IsValidProgram(int32_t program) const { return program >= 0 && program < programCount_; }

    // ---- The engine -------------------------------------------------------------------------------
    /// After the engine was built, before it runs: finds the engine twins of the entries and hands
    /// every change that waited for an engine to its ring.
    void AttachEngine(KsAudioMaster& master);
    /// Before the engine is torn down, with no block running: forgets it; changes still waiting in
    /// its ring wait for the next engine instead.
    void DetachEngine();
    bool HasEngine() const { return master_.load() != nullptr; }

    // ---- Chunk restore and automation ---------------------------------------------------------------
    /// While set, changes reach the cached values but are not reported to the host.
    void SetRestoring(bool restoring) { restoring_ = restoring; }
    bool IsRestoring() const { return restoring_; }
    /// The parameter at a host index moved from `before` to `value`; the host hears the value (opcode 0)
    /// when `tell`. While the calling thread handles an action of the user's at the editor, opcode 43
    /// (begin edit) before the first for that index in the gesture (or its commit), inside which the host
    /// reads `before`, the value before the touch; any other move first ends the user's frame of the
    /// parameter (opcode 44). GUI side.
    void Automate(int32_t index, float value, float before, bool tell = true);
    /// GUI side: the user's actions at the editor are those of `gesture`; each time it ends, the host
    /// is told the end (opcode 44) of every edit begun in it, and each time a commit or a run in it ends,
    /// of the edits begun there; the parameters they held are let go as it goes out to the host.
    void FrameGestures(std::shared_ptr<ks::UserGesture> gesture);
    /// GUI side: whether the user's gesture at the editor goes on (a run of notches resting on included).
    bool HandIsOn() const { return hand_.handIsOn(); }
    /// GUI side: how many times the user's gesture at the editor has ended (the hand rested) so far.
    uint64_t HandRests() const { return hand_.rests(); }
    /// While the user holds the parameter at that host index, the number of that hold (each hold of a
    /// parameter the next, from 1); 0 otherwise. Any thread.
    uint32_t HoldOf(int32_t index) const;
    /// How many of the host's setParameter calls for that host index were taken as a change (not the
    /// value the host read then, not held by the user), plus 1; 0 for an invalid index. Any thread.
    uint32_t HostSetsTakenOf(int32_t index) const;

    /// True when the calling thread counts as the GUI side.
    bool OnGuiSide() const;

    // ---- IPatchHost (GUI side) ------------------------------------------------------------------------
    int32_t HostCallback(int32_t opcode, int32_t index, intptr_t value, void* ptr, float opt,
                         intptr_t& result) override;
    int32_t NotifyHostParameterChanged(int32_t hostIndex, float normalized, bool fromHost) override;
    void OnEngineReport(int32_t hostIndex) override;
    /// While the calling thread acts in the user's gesture, the user takes the parameter: held from
    /// now until the end of the gesture's (or the commit's) edit goes out to the host.
    void BeforeChange(int32_t hostIndex) override;
    /// While the calling thread acts in the user's gesture, the user presses the parameter's control: held
    /// from now on, and the host hears begin edit at once.
    void Pressed(int32_t hostIndex) override;
    int32_t LatestHostChange(int32_t hostIndex, bool& found, float& normalized,
                             ks::PlacedChange& change) override;

private:
    /// The engine while one is attached, held against detaching until `releaseMaster`.
    KsAudioMaster* acquireMaster();
    void releaseMaster();
    void handToEngine(param_info_new& entry);
    void handProgramToEngine();
    void handApartToEngine(HostChangeApart& change);

    std::vector<std::unique_ptr<param_info_new>> entries_;
    param_info_patch program_;
    ks::ChangeOrder* order_ = nullptr; // the main container's patch memory's
    std::atomic<int32_t>* currentProgram_ = nullptr;
    CContainer* main_ = nullptr;
    KsVst* plugin_ = nullptr;
    HostCall host_;
    int32_t programCount_ = 1;
    bool built_ = false;
    std::thread::id guiThread_;
    bool restoring_ = false; // GUI side only
    std::atomic<KsAudioMaster*> master_{nullptr};
    std::atomic<int32_t> masterUsers_{0};
    static constexpr size_t kApartChanges = size_t(KsAudioMaster::kParameterRingSize);
    std::unique_ptr<HostChangeApart[]> apart_;
    std::atomic<size_t> apartCursor_{0};
    std::atomic<uint64_t> lost_{0};
    ks::HandHold hand_; // GUI side
};

/// The parameters' host order: a precedes b when its sort key is greater, or the keys are equal and
/// its excluded flag is lower, or both are equal and its name is lower (16-bit code units as
/// unsigned numbers). Stable: equal entries keep their order.
bool hostOrderPrecedes(const vst_parameter& a, const vst_parameter& b);
} // namespace ks
