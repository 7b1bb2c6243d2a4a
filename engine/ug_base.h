#pragma once
// ug_base: the base class of every DSP module (unit generator).
//
// A module owns its pins (UPlug), inherits a time-ordered event list (EventProcessor) and carries
// its current process function, which the engine calls through the block runner between events.
// The protocol with the engine master: being in or out of the run list, going idle and waking,
// receiving values sample-accurately, sending values and states on, and messages with the GUI side.
// Everything runs on the DSP thread, except building (plugs, connections) which happens while the
// engine is stopped, and PostNotify, which the GUI thread calls.
//
// Writing a module: derive, list the pins in ListInterface (pin order), choose a process function
// in Open and OnPlugStateChange with SetProcessFunction, keep process loops tight.

#include "engine/EventProcessor.h"
#include "engine/KestruneEvent.h"
#include "document/InterfaceObject.h"
#include "engine/LookupTable.h"
#include "engine/UPlug.h"
#include "platform/afx/CString.h"

#include <cstdint>
#include <deque>
#include <memory>
#include <vector>

class ug_base;
class ug_container;
class CUG;
class CUGLookupList;
class dsp_patch_manager;
class my_input_stream;
class KsAudioMaster;
class ULookup;
class ULookup_Integer;

/// A process function: produces `sampleFrames` samples from `bufferOffset` in the sub-block.
typedef void (ug_base::*process_func_ptr)(int bufferOffset, int sampleFrames);

namespace ks
{
/// A module that sums any number of sources on its input pin (the fan-in adders). The connection
/// step hands every further source of a summing input to AddInput.
class SummingModule
{
public:
    virtual void AddInput(UPlug* source) = 0;

protected:
    ~SummingModule() = default;
};
} // namespace ks

class ug_base : public EventProcessor
{
public:
    ug_base();
    ~ug_base() override;

    // Virtual operations (in the system's slot order after EventProcessor's).
    void OnQueueMessage(int32_t msgId, my_input_stream* stream) override;
    void RunBlock(int bufferOffset, int sampleFrames) override;
    void OnUiNotify(int32_t code, int32_t value) override;
    void HandleEvent(KestruneEvent* e) override;
    /// A new, empty module of the same class.
    virtual ug_base* Create() = 0;
    /// Create, then AddClone.
    virtual ug_base* Clone();
    virtual void OnProgramChange(ks::SampleTime time, int32_t program) {}
    /// Unless UGF_NEVER_SLEEPS: out of the run list and suspended until Wake.
    virtual void Sleep();
    virtual void Wake();
    /// An input changed state or value; `input` is the plug (its first connector, if any, is the
    /// connection). The state is ST_STATIC exactly once per change.
    virtual void OnPlugStateChange(ks::SampleTime time, UPlug* input, state_type state) {}
    /// Appends the module's pin descriptions in pin order (new objects; the caller owns them and
    /// frees them with PinDescriptionList::DeleteAll).
    virtual void ListInterface(InterfaceObjectArray& list) {}
    virtual int Open();
    virtual int Close();
    virtual void OnMessage(int32_t msgId, my_input_stream* stream);
    virtual bool HasPolyphonicInput();
    virtual void MarkDownstream();
    virtual void MarkUpstream();
    /// Drum voices: a module takes the first id that reaches it, 0 when a different one follows;
    /// stops at barriers and at modules of other containers.
    virtual void PropagateVoiceDownstream(int32_t voiceId);
    virtual void PropagateVoiceUpstream(int32_t voiceId);
    /// Creates the storage of every plug that needs one.
    virtual void CreateAudioBuffers();
    /// Points a plug made from a catalogue description at the module's own storage.
    virtual void BindDynamicPlug(int32_t pinId, UPlug* plug) {}
    /// Repeats the prototype's connections on this clone: outputs to the clones of polyphonic
    /// destinations (or to a shared destination itself), inputs from shared sources.
    virtual void CloneConnections(ug_base* prototype, CUGLookupList& clones);
    virtual void OnSampleNotify(int32_t index, float value) {}
    virtual dsp_patch_manager* GetPatchManager();
    /// True when no event is pending.
    virtual bool CanSleep();
    /// The module's voice starts a note after it fell silent (it was free). Called at the note's
    /// time. State that runs on by itself (an oscillator's phase, a filter's memory) goes back to
    /// where Open left it, so that a voice starts alike however long it ran or slept while quiet.
    /// Empty in the base.
    virtual void Restart() {}
    /// False for a module that reads no MIDI arriving on its pins (a voice's copy of a note source,
    /// which the original decodes for): MIDI sent to it makes no event, only wakes it.
    virtual bool ReadsMidi() const { return true; }
    /// True for a module whose code takes every plug after its listed pins' own plugs as a copy of
    /// its auto-duplicating pin, of that pin's direction and type (a gate's inputs, a switch's
    /// outputs): the graph check refuses a plug of another there. False where the code looks at
    /// each plug's own type.
    virtual bool TakesLaterPlugsAsCopies() const { return false; }

    // Process functions of the base.
    /// Does nothing (the constructor's process function).
    void ProcessNothing(int bufferOffset, int sampleFrames) {}
    /// Does nothing and leaves the run list once the module may sleep.
    void ProcessIdle(int bufferOffset, int sampleFrames);

    template <class T> void SetProcessFunction(void (T::*f)(int, int))
    {
        processFunction = static_cast<process_func_ptr>(f);
    }
    void SetProcessFunction(process_func_ptr f) { processFunction = f; }
    bool IsProcessFunction(process_func_ptr f) const { return processFunction == f; }

    // Plugs.
    /// The plug at `index`; an index outside the array throws std::invalid_argument (a programming
    /// error; never called with event data on the DSP thread).
    UPlug* GetPlug(int index) const;
    int GetPlugCount() const { return int(plugs.size()); }
    UPlug* FindPlugById(int32_t pinId) const;
    UPlug* FindPlugByName(const CString& name);
    void AddPlug(UPlug* plug);
    /// One plug per pin description of ListInterface (skipping GUI-only, no-DSP and
    /// auto-duplicating pins).
    void CreatePlugsFromListInterface();
    /// One plug per DSP plug of the document module, in its order (bare plugs for its no-DSP and
    /// auto-duplicating pins, none for spares); keeps the document object and makes the buffers.
    void CreatePlugsFromDocument(CUG* document);
    /// The document plugs' value texts become the defaults of this module's inputs.
    void ApplyDocumentPinDefaults();
    /// A clone's plugs: those of ListInterface, then copies of the prototype's later plugs.
    void CopyPlugsFrom(ug_base* prototype);
    /// Connects `source` (an output) to `destination` (an input), following proxies. A second
    /// source on an audio input is summed through a "Float Adder2"; a summing input takes any
    /// number. Returns false (connection unchanged, reported once) when no adder can be had.
    bool ConnectPlugs(UPlug* source, UPlug* destination);

    // Lookup tables shared by name by every module of the plug-in instance. A table that is not
    // initialised is the caller's to fill (then SetInitialised); null without an engine host or
    // when the name holds a table of the other kind. Sample rate -1: independent of the rate.
    void CreateSharedLookup(const CString& name, ULookup*& table, int32_t sampleRate);
    void CreateSharedLookupInteger(const CString& name, ULookup_Integer*& table, int32_t sampleRate);
    /// The shared 8-tap sinc interpolation table, filled on first use.
    ULookup* GetSincInterpolationTable();
    /// The shared table `name`, filled by `fill(table)` (which sets its size and entries) when it is
    /// not initialised for `sampleRate`; then marked initialised and only read. Without an engine
    /// host (or when the name holds a table of the other kind) the module fills a table of its own,
    /// so a module never runs without its table. Called while the module opens, not while it runs.
    template <class Fill>
    const ULookup* SharedFloatTable(const CString& name, int32_t sampleRate, Fill&& fill)
    {
        ULookup* table = nullptr;
        CreateSharedLookup(name, table, sampleRate);
        if (!table)
            table = static_cast<ULookup*>(OwnLookupTable(std::make_unique<ULookup>()));
        if (!table->IsInitialised())
        {
            fill(*table);
            table->SetInitialised();
        }
        return table;
    }
    template <class Fill>
    const ULookup_Integer* SharedIntegerTable(const CString& name, int32_t sampleRate, Fill&& fill)
    {
        ULookup_Integer* table = nullptr;
        CreateSharedLookupInteger(name, table, sampleRate);
        if (!table)
            table = static_cast<ULookup_Integer*>(OwnLookupTable(std::make_unique<ULookup_Integer>()));
        if (!table->IsInitialised())
        {
            fill(*table);
            table->SetInitialised();
        }
        return table;
    }

    /// Makes `clone` a voice clone of this module: appended to the chain of clones, this module as
    /// its prototype, handle, document object, sort order, container, patch owner and master
    /// copied, plugs built like this module's, flags without suspended and open.
    void AddClone(ug_base* clone);

    ug_container* GetContainer() const { return container; }
    void SetPolyphonic(bool on);

    // Values and states.
    /// `source`: who sent a MIDI value (ignored for other types).
    void QueuePinEvent(ks::SampleTime time, int pinIndex, int32_t datatype, const void* data1, int32_t size1,
                       const void* data2 = nullptr, int32_t size2 = 0,
                       ks::MidiSource source = ks::MidiSource::Played);
    /// QueuePinEvent's common case without a call: a value of a word or less (`data` not null) for
    /// a module that is not suspended (a slider's new value, a thousand of them in a bank set's
    /// block). False, nothing queued, for any other value.
    bool QueueSmallPinEvent(ks::SampleTime time, int pinIndex, int32_t datatype, const void* data, int32_t size)
    {
        if (datatype == DT_MIDI || (flags & UGF_SUSPENDED) != 0 || !data || uint32_t(size) > 4) [[unlikely]]
            return false;
        AddEvent(MakeSmallEvent(time, UET_EVENT_SETPIN, pinIndex, data, size), true);
        return true;
    }
    void SendToConnections(ks::SampleTime time, UPlug* plug, int32_t byteCount, const void* data);
    void SendPinValue(ks::SampleTime time, UPlug* plug);
    void TransmitChangedOutputs();
    void ApplyPinEvent(KestruneEvent* e);

    /// The master's walk, for a module with events whose turn comes next (`stage` 0) or after the
    /// next (1): asks the cache for what handling its first event will touch, one link further at
    /// each stage (stage 1: the event's record, the plug array and `writtenOnEvent`; stage 0: the
    /// plug a value event is for). Reads only what the stage before asked for (the module's own
    /// lines were asked for a turn before stage 1). Not virtual: a thousand sliders taking a bank's
    /// values each pass here twice; always inlined (see ks::prefetchSpan).
    [[gnu::always_inline]] void PrefetchEventTurn(int stage) const
    {
        const KestruneEvent* e = eventsHead_;
        if (stage > 0)
        {
            ks::prefetchSpan<sizeof(KestruneEvent), true>(e);
            if (!plugs.empty()) ks::prefetchLines(plugs.data(), plugs.size() * sizeof(UPlug*));
            if (writtenOnEvent) ks::prefetchSpan<sizeof(UPlug), true>(writtenOnEvent);
            return;
        }
        // The event may have gone since stage 1 (the list is read again); its pin is checked against
        // the plugs before the array is read.
        if (!ks::isValueEvent(e->eventType)) return;
        const int32_t pin = e->parm1;
        if (pin >= 0 && size_t(pin) < plugs.size()) ks::prefetchSpan<sizeof(UPlug), true>(plugs[size_t(pin)]);
    }

    // Sleeping.
    void ResetSleepCountdown();
    void SleepIfIdle();

    // The GUI side.
    /// From the GUI thread: OnUiNotify(code, value) is later called on the DSP thread, on this very
    /// module (a voice clone included).
    void PostNotify(int32_t code, int32_t value);
    /// Sends "refr" (body int32 0) to the document object unless one is pending there; the GUI side
    /// clears the pending flag after its refresh. Nothing without a document object or a queue.
    void RequestGuiRefresh();
    /// Has the GUI side show "<module name> : <text>" in a message box.
    void ShowMessage(const CString& text, unsigned flags = 0);
    /// The document module's title; without a document object, the class name.
    CString GetModuleName() const;
    ug_base* GetFirstDownstreamModule() const;

    // Execution order (see ug_container::SortModules).
    ug_base* FindUnsortedSink();
    int32_t ComputeDownstreamDepth(std::vector<ug_base*>& visited);
    void CheckFeedback(std::deque<ug_base*>& queue);
    int32_t AssignSortOrder(std::deque<ug_base*>& queue);

    int32_t voiceNumber = -1;
    std::vector<UPlug*> plugs;
    /// A plug that handling a value event also writes (a slider's output, whose state a new value
    /// sets), asked for with the event by the walk's look-ahead; null for none.
    const UPlug* writtenOnEvent = nullptr;
    ug_container* container = nullptr;
    ug_container* patchOwner = nullptr;
    process_func_ptr processFunction;
    ug_base* prototype;
    ug_base* nextClone = nullptr;
    int32_t sleepCount = 0;
    CUG* documentObject = nullptr;

private:
    /// RunBlock with events in the list: the piece is cut at each event due within it.
    void RunBlockWithEvents(int bufferOffset, int sampleFrames);
    /// ApplyPinEvent's store of a value that is not a float or an integer.
    [[gnu::noinline]] static void StoreEventValue(UPlug* p, const KestruneEvent* e);

    std::vector<std::unique_ptr<LookupTable>> ownTables_;

protected:
    /// Keeps `table` for the module's lifetime (tables of a module without an engine host).
    LookupTable* OwnLookupTable(std::unique_ptr<LookupTable> table);
    /// Sub-block size of the engine (0 before the module is attached).
    int SubBlockSize() const;
    /// Text for GetModuleName of modules without a document object.
    virtual CString ClassName() const;
};
