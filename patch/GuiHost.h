#pragma once
// The small interfaces through which panels, the patch automator and the plug-in shell reach the
// patch memory, and through which the patch memory reaches the host. Every operation returns 0 and
// hands its result through an out argument (so that the slot layout never depends on return
// types). GUI thread only. No host SDK types: the host is reached through `IPatchHost`, which the
// plug-in shell implements and tests fake.

#include "patch/ChangeOrder.h"

#include <cstdint>
#include <vector>

/// A listener of parameter changes (a patch automator, a bound panel).
class IPluginGui
{
public:
    /// One field of the parameter with that handle changed; `data` holds `size` bytes of the new
    /// field value and is valid only during the call.
    virtual int32_t OnParameterUpdate(int32_t handle, int32_t field, int32_t voice, const void* data,
                                      int32_t size) = 0;

protected:
    ~IPluginGui() = default;
};

/// One patch parameter as seen from a panel or the host.
class IGuiHostParameter
{
public:
    virtual int32_t Reserved() { return 0; }
    virtual int32_t QueryAutomatable(bool& result) = 0;
    virtual int32_t QueryPolyphonic(bool& result) = 0;
    virtual int32_t QueryReportsHostEchoes(bool& result) = 0;
    virtual int32_t QueryPrivate(bool& result) = 0;
    virtual int32_t QueryHandle(int32_t& handle) = 0;
    /// The datatype of a field; returns -1 (datatype 0) when the field has none.
    virtual int32_t QueryFieldDatatype(int32_t field, int32_t& datatype) = 0;
    /// Writes a field of the current patch.
    virtual int32_t SetField(int32_t field, int32_t voice, const void* data, int32_t size) = 0;
    virtual int32_t QueryFieldSize(int32_t field, int32_t voice, int32_t& size) = 0;
    /// The field's bytes in the current patch (empty when the field has none).
    virtual int32_t QueryFieldData(int32_t field, int32_t voice, std::vector<uint8_t>& data) = 0;

protected:
    ~IGuiHostParameter() = default;
};

class IGuiHostParameterIterator
{
public:
    virtual int32_t First() = 0;
    virtual int32_t Next() = 0;
    virtual int32_t IsDone(bool& done) = 0;
    virtual int32_t Current(IGuiHostParameter*& parameter) = 0;
    /// Deletes the iterator.
    virtual int32_t Release() = 0;

protected:
    virtual ~IGuiHostParameterIterator() = default;
};

/// The patch memory as panels see it.
class IGuiHost
{
public:
    virtual int32_t RegisterClient(IPluginGui* client) = 0;
    virtual int32_t UnregisterClient(IPluginGui* client) = 0;
    virtual int32_t GetParameter(int32_t handle, IGuiHostParameter*& parameter) = 0;
    /// A new iterator over the parameters of the module with that handle (or inside the container
    /// with that handle, at any depth); the caller releases it.
    virtual int32_t CreateParameterIterator(int32_t moduleHandle, IGuiHostParameterIterator*& iterator) = 0;

protected:
    ~IGuiHost() = default;
};

/// The host, as the patch memory reaches it through the plug-in shell.
class IPatchHost
{
public:
    static constexpr int32_t kOpcodeUpdateDisplay = 42;

    /// The host callback with an opcode; `result` receives the host's answer.
    virtual int32_t HostCallback(int32_t opcode, int32_t index, intptr_t value, void* ptr, float opt,
                                 intptr_t& result) = 0;
    /// A parameter with that host index changed to the normalised value. The shell reports it to
    /// the host unless the index is -1 or the change came from the host (`fromHost`).
    virtual int32_t NotifyHostParameterChanged(int32_t hostIndex, float normalized, bool fromHost) = 0;
    /// The engine reported on the parameter with that host index (its value, or that it took a change
    /// of the host's): the value the host reads follows the editor's side, unless a change of the
    /// host's is still on its way to the engine.
    virtual void OnEngineReport(int32_t hostIndex) {}
    /// The editor's side is about to change the current value of the parameter with that host index,
    /// before the change takes its stamp in the order of changes.
    virtual void BeforeChange(int32_t hostIndex) {}
    /// The user pressed the control of the parameter with that host index at the editor (its grab field
    /// set): the hand holds it from now on, before any change.
    virtual void Pressed(int32_t hostIndex) {}
    /// The newest change the host made off the editor's side to the parameter with that host index
    /// (its normalised value, its stamp and the program it went into), whether or not the engine has
    /// taken it yet; `found` false when there is none.
    virtual int32_t LatestHostChange(int32_t hostIndex, bool& found, float& normalized,
                                     ks::PlacedChange& change)
    {
        found = false;
        return 0;
    }

protected:
    ~IPatchHost() = default;
};
