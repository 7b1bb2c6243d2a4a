#pragma once
// GuiPatchAutomator: the bridge between a host of parameters (`IGuiHost`: a container's patch manager,
// a hosted plug-in) and the widgets of a panel.
//
// For every (parameter handle, field id) some widget asks for, the automator keeps one output GUI pin
// holding that field, made on the first request with the field's data type and loaded from the
// parameter. A widget connects one of its input pins to it. A widget's change reaches the pin's
// delegate, which writes the field back into the parameter; a change on the host side arrives through
// `OnParameterUpdate` and is written into the pin, which tells the widgets but not its own delegate, so
// nothing is echoed. The per-entry `busy` byte keeps a host update travelling through the pin from
// being written back. Pins live until the automator dies. GUI thread only.

#include "gui/GuiPin.h"
#include "patch/GuiHost.h"

#include <cstdint>
#include <map>
#include <utility>

class GuiPatchAutomator : public IPluginGui, public HasGuiPins
{
public:
    /// Registers itself as a client of `host` (not owned).
    explicit GuiPatchAutomator(IGuiHost* host);
    /// Unregisters, then deletes its pins from the highest index down (attached widgets are detached).
    ~GuiPatchAutomator() override;
    GuiPatchAutomator(const GuiPatchAutomator&) = delete;
    GuiPatchAutomator& operator=(const GuiPatchAutomator&) = delete;

    /// Connects a widget's input pin to the pin of (handle, field); false, and nothing connected, for
    /// an output pin, an unknown handle or a field without a pin type.
    bool ConnectControlPin(int handle, int field, IGuiPin* widgetPin, bool perVoice);
    /// Makes the pin of (handle, field) when it does not exist and attaches `caller` to it. The pin's
    /// type is the field's type as the parameter reports it (`datatype` is not used).
    bool GetParameterPin(int handle, int field, int datatype, generic_control* caller, bool perVoice);

    int32_t OnParameterUpdate(int32_t handle, int32_t field, int32_t voice, const void* data,
                              int32_t size) override;

    /// Writes the pin's value (voice 0) into the parameter's field.
    void WriteBack(int handle, int field);
    /// Writes the pin's value of that voice into the parameter's field.
    void WriteBackVoice(int handle, int field, int voice);

    /// The pin of (handle, field), or null.
    IGuiPin* FindParameterPin(int handle, int field) const;

private:
    struct Entry
    {
        IGuiPin* pin = nullptr;
        uint8_t busy = 0;
    };
    using Key = std::pair<int, int>;

    IGuiPin* makePin(int handle, int field, bool perVoice);

    std::map<Key, Entry> entries_;
    std::vector<IGuiPin*> made_; // by pin index
    IGuiHost* host_;             // not owned
};
