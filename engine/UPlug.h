#pragma once
// Pins of DSP modules, the connections between them and the sample blocks that audio flows in.
//
// A UPlug is one pin of one module: direction, datatype, where its value lives, the module member
// that wants its sample pointer, its connections and its signal state. A connector joins one output
// to one input. An audio output owns a USampBlock of one sub-block of samples; inputs read the
// source's block, so audio is never copied. The owning module owns its plugs; a plug deletes its
// connectors. Connections and storage change only while the engine is stopped; during processing
// plugs are read and written on the DSP thread.

#include "engine/BuildArena.h"
#include "engine/KestruneEvent.h"
#include "document/InterfaceObject.h"
#include "platform/afx/CString.h"

#include <cstdint>
#include <vector>

class ug_base;
class UPlug;

/// Data type codes of pins.
enum EPlugDataType : int32_t
{
    DT_ENUM = 0, // 16-bit
    DT_TEXT = 1,
    DT_MIDI = 2,
    DT_DOUBLE = 3,
    DT_BOOL = 4,
    DT_FSAMPLE = 5, // audio
    DT_FLOAT = 6,
    DT_INT = 8,
    DT_BLOB = 10,
};

enum : int32_t
{
    DR_IN = 0,
    DR_OUT = 1,
};

/// Plug flag bits.
enum : uint32_t
{
    PF_SPREADS_POLYPHONY = 0x2, // not a linear input: polyphony spreads through it
    PF_POLY_DESTINATION = 0x4,  // reached by the downstream polyphony marking
    PF_ADDER = 0x10,            // sums any number of sources (an adder's input)
    PF_VALUE_CHANGED = 0x20,    // to be sent by TransmitChangedOutputs
    PF_OWNS_STORAGE = 0x40,
    PF_PARAMETER = 0x80,        // unconnected: default comes from the patch-parameter setter
    PF_HOST_CONTROL = 0x100,    // takes no default value from text
};

/// Storage of a blob pin.
using PlugBlob = std::vector<uint8_t>;

/// One sub-block of float samples shared by an audio output and the inputs it feeds.
/// 16-byte aligned, 8 samples of slack after the block, zero-filled at construction.
class USampBlock
{
public:
    explicit USampBlock(int sampleCount);
    ~USampBlock();
    USampBlock(const USampBlock&) = delete;
    USampBlock& operator=(const USampBlock&) = delete;

    float* GetBlock() const { return samples_; }
    int GetSize() const { return size_; }
    void SetAll(float value);
    void SetRange(int offset, int count, float value);
    void Add(const USampBlock& other);

    int32_t unused = 0;

private:
    float* samples_ = nullptr;
    int size_ = 0;
};

/// One connection: output `from` feeds input `to`. Constructing it links it into both plugs'
/// lists; destroying it unlinks it from both.
class connector
{
public:
    KS_BUILD_ARENA_ALLOCATION
    connector(UPlug* from, UPlug* to);
    ~connector();
    connector(const connector&) = delete;
    connector& operator=(const connector&) = delete;

    UPlug* const from;
    UPlug* const to;
};

/// The value type of a MIDI output pin in a module: learns its plug when first connected.
struct midi_output
{
    UPlug* plug = nullptr;
};

class UPlug
{
public:
    KS_BUILD_ARENA_ALLOCATION
    /// A plug from a pin description (direction reversed for DualGuiDsp pins).
    UPlug(ug_base* owner, const InterfaceObject& description);
    /// A bare plug: no storage, no buffer member, no flags, pin id -1.
    UPlug(ug_base* owner, int32_t direction, int32_t datatype);
    /// A clone's plug: direction, datatype, flags and pin id of `other`; no storage yet.
    UPlug(ug_base* owner, const UPlug& other);
    ~UPlug();
    UPlug(const UPlug&) = delete;
    UPlug& operator=(const UPlug&) = delete;

    /// Creates the value storage the plug needs (audio outputs: a sample block of the engine's
    /// sub-block size; other types only when nothing is bound).
    void CreateStorage();
    bool IsConnected() const { return !connectors.empty(); }
    /// An output with a connection, or an input fed by a module that is not an IO module.
    bool HasRealSource() const;

    USampBlock* GetSampleBlock() const;
    float* GetSamplePtr() const;
    float GetValueAtPosition() const;

    /// Changes the state of an output and tells every connected module: one ST_STATIC per time
    /// stamp for audio, a repeated ST_RUN ignored.
    void SetState(ks::SampleTime time, state_type newState)
    {
        if (newState == state && newState != ST_STATIC)
            return;
        if (newState == ST_STATIC && datatype == DT_FSAMPLE && staticTime == time && state != ST_RUN)
            return;
        state = newState;
        // Without a call where nobody is told (a slider that drives nothing).
        if (!connectors.empty()) tellConnected(time, newState);
        if (newState == ST_STATIC)
        {
            state = ST_STOP;
            staticTime = time;
        }
        else
        {
            staticTime = 0;
        }
    }
    state_type getState() const { return state; }

    void SetValueFromText(const CString& text);
    /// A design default applied while the graph is built or (for connected inputs) while it runs.
    void SetDefaultFromText(const CString& text);

    /// Polyphony marking hooks.
    void MarkDestination();
    void MarkSourceOwner();

    /// Typed access to the storage (null/0 when none).
    template <typename T> T* Storage() const { return static_cast<T*>(storage); }

    bool IsOutput() const { return direction == DR_OUT; }
    bool IsInput() const { return direction == DR_IN; }
    ug_base* UG() const { return owner; }

    ug_base* owner = nullptr;
    void* storage = nullptr;       // where the value lives
    float** bufferMember = nullptr; // module member that Open points at the samples
    int32_t direction = DR_IN;
    int32_t datatype = DT_FLOAT;
    UPlug* twin = nullptr;         // the plug on the other side of a container boundary
    uint32_t flags = 0;
    UPlug* proxy = nullptr;        // connections to this plug go to the proxy instead
    std::vector<connector*> connectors;
    state_type state = ST_STOP;
    ks::SampleTime staticTime = -1; // time of the last ST_STATIC sent
    int32_t pinId = -1;
    int32_t index = -1;            // position in the owner's plug array

private:
    void FreeStorage();
    /// SetState's events for the connected modules.
    void tellConnected(ks::SampleTime time, state_type newState);

    union Cell
    {
        int16_t e;
        bool b;
        float f;
        int32_t i;
        void* p;
    } cell_{};
};
