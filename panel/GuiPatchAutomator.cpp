/*
 * Keeps one GUI pin per requested parameter field and carries values between that pin and the
 * host's parameter. Connecting a widget finds or makes the pin and attaches the widget to it. Host
 * updates enter through OnParameterUpdate and widget edits leave through the write-back delegates,
 * with the entry's busy mark separating the two directions.
 */
#include "panel/GuiPatchAutomator.h"

#include <cstdlib>

GuiPatchAutomator::GuiPatchAutomator(IGuiHost* host) : host_(host)
{
    if (host_) host_->RegisterClient(this);
}

GuiPatchAutomator::~GuiPatchAutomator()
{
    // Unregistered first, so that no update reaches an automator whose pins are going.
    if (host_) host_->UnregisterClient(this);
    for (auto it = made_.rbegin(); it != made_.rend(); ++it)
        delete *it;
    made_.clear();
    entries_.clear();
}

bool GuiPatchAutomator::ConnectControlPin(int handle, int field, IGuiPin* widgetPin, bool perVoice)
{
    auto* control = dynamic_cast<generic_control*>(widgetPin);
    if (!control || widgetPin->IsOutput()) return false;
    return GetParameterPin(handle, field, widgetPin->GetDatatype(), control, perVoice);
}

bool GuiPatchAutomator::GetParameterPin(int handle, int field, int, generic_control* caller, bool perVoice)
{
    IGuiPin* pin = FindParameterPin(handle, field);
    // The first request decides whether the pin is per voice; later requests for the same key
    // share that pin whatever they pass. The pin is made even when no caller is given, though the
    // result is then false.
    if (!pin) pin = makePin(handle, field, perVoice);
    if (!pin || !caller) return false;
    return caller->Attach(dynamic_cast<generic_feature*>(pin));
}

IGuiPin* GuiPatchAutomator::FindParameterPin(int handle, int field) const
{
    auto it = entries_.find(Key(handle, field));
    return it == entries_.end() ? nullptr : it->second.pin;
}

IGuiPin* GuiPatchAutomator::makePin(int handle, int field, bool perVoice)
{
    IGuiHostParameter* parameter = nullptr;
    if (!host_ || host_->GetParameter(handle, parameter) != 0 || !parameter) return nullptr;
    int32_t datatype = -1;
    if (parameter->QueryFieldDatatype(field, datatype) != 0) return nullptr;
    ClassFactory* factory = GetGuiPinFactory(datatype);
    if (!factory) return nullptr;

    IGuiPin* pin = factory->Create(1, perVoice);
    entries_[Key(handle, field)] = Entry{pin, 0};
    made_.push_back(pin);

    // A single-valued pin shows voice 0, whatever voices the parameter keeps. Loading tells nobody:
    // no widget is attached yet and the pin's delegate is registered afterwards.
    bool polyphonic = false;
    parameter->QueryPolyphonic(polyphonic);
    const int count = perVoice && polyphonic ? kGuiPinVoices : 1;
    std::vector<uint8_t> data;
    for (int voice = 0; voice < count; ++voice)
    {
        parameter->QueryFieldData(field, voice, data);
        pin->SetRawValue(data.data(), int(data.size()), voice);
    }
    parameter->Reserved();

    // The per-voice delegate passes on the voice that changed; the plain one carries none, so
    // WriteBack uses voice 0.
    IGuiPinUpdateDelegate* delegate = nullptr;
    if (perVoice)
        delegate = new GuiPinUpdateDelegate_D(this, &GuiPatchAutomator::WriteBackVoice, handle, field);
    else
        delegate = new GuiPinUpdateDelegate_B(this, &GuiPatchAutomator::WriteBack, handle, field);
    // The pin was just appended, so its index is the last position in made_: 0 for the first pin,
    // 1 for the second.
    pin->Init(this, int(made_.size()) - 1, delegate);
    return pin;
}

int32_t GuiPatchAutomator::OnParameterUpdate(int32_t handle, int32_t field, int32_t voice, const void* data,
                                             int32_t size)
{
    auto it = entries_.find(Key(handle, field));
    // An update for an entry already being updated is ignored. Otherwise busy stays 1 while the
    // value spreads to the widgets, so a WriteBackVoice triggered meanwhile returns early.
    if (it == entries_.end() || it->second.busy) return 0;
    it->second.busy = 1;
    it->second.pin->SetRawValue(data, size, voice);
    it->second.busy = 0;
    return 0;
}

void GuiPatchAutomator::WriteBack(int handle, int field)
{
    WriteBackVoice(handle, field, 0);
}

void GuiPatchAutomator::WriteBackVoice(int handle, int field, int voice)
{
    auto it = entries_.find(Key(handle, field));
    // A busy entry is the host's own update travelling through the pin: not echoed back.
    if (it == entries_.end() || it->second.busy) return;
    void* data = nullptr;
    int size = 0;
    it->second.pin->GetRawValue(&data, &size, voice);
    IGuiHostParameter* parameter = nullptr;
    if (host_ && host_->GetParameter(handle, parameter) == 0 && parameter)
    {
        parameter->SetField(field, voice, data, size);
        parameter->Reserved();
    }
    // The buffer from GetRawValue belongs to this function and is freed even when the parameter
    // was not found.
    std::free(data);
}
