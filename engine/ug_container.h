#pragma once
// ug_container: a DSP module that owns other modules, grouped into voices.
//
// Here the container holds its modules (voice 0 and any voices added), sorts the whole graph into
// an execution order, opens and closes its modules, and creates the summing modules that fan-in
// needs. Polyphony (marking, cloning, allocation) builds on VoiceList. A container does no
// processing of its own. Built on the GUI thread while the engine is stopped; afterwards the DSP
// thread owns it.

#include "engine/VoiceList.h"
#include "engine/ug_base.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace ks
{
/// A container's patch memory as its engine container sees it (the DSP patch manager, built by the
/// patch side): it takes the container's "setp" and "mono" messages and sends every parameter's
/// value when the container opens. Audio thread, except the build.
class ContainerPatchMemory
{
public:
    virtual ~ContainerPatchMemory() = default;
    virtual void OnGuiMessage(int32_t msgId, my_input_stream* stream) = 0;
    virtual void InitialiseParameters() = 0;
    /// The container's MIDI input channel (-1 all, else 0..15).
    virtual int32_t MidiChannel() const = 0;
    /// What sends the per-note values when a voice of the container starts a note (null: none).
    virtual NoteListener* VoiceNoteListener() { return nullptr; }
    /// Gives the patch-parameter pins of a module the engine made itself (no document: a service
    /// module, an inserted voice mute) twins of the parameters its description names, which feed
    /// those pins. `moduleId` finds the description of a built-in module. Graph build.
    virtual void BindDescribedParameters(ug_base* module, const char* moduleId) {}
};
} // namespace ks

class ug_container : public VoiceList, public ug_base
{
public:
    ug_container();
    ~ug_container() override;

    ug_base* Create() override { return new ug_container; }
    /// A new container with copied plugs and clones of voice 0's modules in its voice 0.
    ug_base* Clone() override;
    void HandleEvent(KestruneEvent* e) override;
    /// Gives the automator modules the patch memory's MIDI channel, opens every module, then the
    /// patch memory sends its values to them.
    int Open() override;
    int Close() override;
    /// "setc" (int32 MIDI channel, clamped to -1..15) goes to both automator modules; "setp" and
    /// "mono" go to the container's own patch memory.
    void OnMessage(int32_t msgId, my_input_stream* stream) override;
    void CloneConnections(ug_base* prototype, CUGLookupList& clones) override;
    dsp_patch_manager* GetPatchManager() override;
    /// The per-note listener of the patch memory that serves this container (its own, else the
    /// nearest enclosing container's), or null.
    ks::NoteListener* GetNoteListener();

    /// Removes the container boundaries (nested containers first): after the polyphony setup,
    /// every module inside connects directly to the modules outside, and no container plug keeps
    /// a connection.
    void BypassIoPlugs();
    /// Adds the (prototype, clone) pairs made by Clone, nested clones included, to `clones`.
    void AddClonePairs(CUGLookupList& clones) const;
    /// The "KS Patch Parameter Setter" of this container, made on first use (null when the
    /// catalogue lacks it).
    ug_base* GetPatchParameterSetter();
    /// The first watcher (flag 0x80000) of voice 0, else a new "KS Patch Parameter Watcher".
    ug_base* GetPatchParameterWatcher();
    /// A module made by catalogue id with its plugs, a new engine handle and this container, in the
    /// last voice. Null when the catalogue lacks the id.
    ug_base* CreateServiceModule(const char* moduleId);
    /// The patch memory serving this container (its own, else its parent's) binds the parameter
    /// pins of `module`, made by the engine and already added to a voice.
    void BindDescribedParameters(ug_base* module, const char* moduleId);

    /// Feeds the inputs of `module` (made by the engine, without a document) whose host connection
    /// names a voice signal from this container's patch-parameter setter; other host connections
    /// stay unconnected.
    void ConnectVoiceSignalPins(ug_base* module);

    /// The module joins this container's last voice; the container owns it from now on.
    void AddUg(ug_base* module);
    void AddUgToVoice(int voice, ug_base* module);
    /// Takes a module back out of the voices (the caller owns it again).
    void RemoveUg(ug_base* module);

    /// A summing module for `datatype` ("Float Adder2" for audio) with its plugs, the master and this
    /// container set, added to the last voice. Null when the type has none or the catalogue lacks it.
    ug_base* CreateAdder(int32_t datatype);

    /// The container's IO module (first module of voice 0 flagged UGF_IO_MOD), made on first use.
    ug_base* GetIoModule();

    /// Gives every module of every voice (nested containers included) its execution order.
    /// Throws KsException on a feedback loop.
    void SortModules();

    /// Every module of every voice, nested containers' modules before the container itself.
    void CollectModules(std::vector<ug_base*>& out);

    ug_base* automatorOut = nullptr; // the patch automator's output module, or null
    ug_base* automator = nullptr;    // the patch automator, or null
    /// Its own DSP patch manager, or null when the parent's serves (set by the patch side).
    dsp_patch_manager* patchManager = nullptr;
    /// Takes ownership of the container's patch memory; `manager` is the same object seen as the
    /// DSP patch manager. The container deletes it with itself. GUI thread, graph build.
    void AdoptPatchManager(dsp_patch_manager* manager, ks::ContainerPatchMemory* memory);
    ug_base* patchParameterSetter = nullptr;

protected:
    CString ClassName() const override { return "ug_container"; }

private:
    /// Where a search of voice 0 for a module flag got to: what it found (and at which position),
    /// else how many modules it looked through, while the voice's `reorders` stays `reorders`.
    struct Voice0Search
    {
        uint32_t reorders = 0;
        size_t lookedThrough = 0;
        ug_base* found = nullptr;
        size_t foundAt = 0;
    };
    /// The first module of voice 0 with `flag`, or null; looks only at what changed since `search`
    /// (the flags a module has when it joins the voice are the ones that count).
    ug_base* FirstOfVoice0(uint32_t flag, Voice0Search& search);

    Voice0Search ioSearch_;
    Voice0Search watcherSearch_;
    std::vector<std::pair<ug_base*, ug_base*>> clonePairs_; // voice 0 of the prototype -> ours
    std::unique_ptr<ks::ContainerPatchMemory> patchMemory_;
};
