/*
 * Couples the panel controls of a patch selector to host-connect pins by running handlers when
 * pins change. Handlers of host inputs copy the value to the matching output, and handlers of
 * those outputs write it back into the input as raw bytes. Buttons and the file menu are turned
 * into a program step or into a command written to pin 14. The descriptor table and the
 * constructor's Init calls describe the same pins by index, so the two must change together.
 */
#include "panel/CPatchSelDecorator.h"

#include "document/DatatypeCodes.h"
#include "document/InterfaceObject.h"
#include "engine/UPlug.h"

namespace
{
constexpr uint32_t kPrivate = 0x100;
constexpr uint32_t kHostControl = 0x200100;
constexpr int kHighestProgram = 127;

// The position in this table is the pin's index: entry 8 is "Channel", which the constructor binds
// to channelOut_. An entry moved without its Init call would describe one pin and bind another.
const PinDescriptorRecord kPins[CPatchSelDecorator::kPinCount] = {
    {u"Program", DR_IN, DT_INT, nullptr, nullptr, kHostControl, nullptr},
    {u"ProgramName", DR_IN, DT_TEXT, nullptr, nullptr, kHostControl, nullptr},
    {u"Program", DR_OUT, DT_INT, nullptr, nullptr, 0, nullptr},
    {u"Program Name", DR_OUT, DT_TEXT, nullptr, nullptr, 0, nullptr},
    {u"I", DR_IN, DT_BOOL, nullptr, nullptr, kPrivate, nullptr},
    {u"D", DR_IN, DT_BOOL, nullptr, nullptr, kPrivate, nullptr},
    {u"ProgramNamesList", DR_IN, DT_TEXT, nullptr, nullptr, kHostControl, nullptr},
    {u"Program Names List", DR_OUT, DT_TEXT, nullptr, nullptr, 0, nullptr},
    {u"Channel", DR_OUT, DT_INT, nullptr, nullptr, 0, nullptr},
    {u"Channel Item List", DR_OUT, DT_TEXT, nullptr, nullptr, 0, nullptr},
    {u"MidiChannelIn", DR_IN, DT_INT, nullptr, nullptr, kHostControl, nullptr},
    {u"Copy Button", DR_OUT, DT_BOOL, nullptr, nullptr, kPrivate, nullptr},
    {u"File Dropdown", DR_OUT, DT_INT, nullptr, nullptr, kPrivate, nullptr},
    {u"PatchCommands", DR_IN, DT_TEXT, nullptr, nullptr, kHostControl, u"{FT_ENUM_LIST}"},
    {u"PatchCommands", DR_IN, DT_INT, nullptr, nullptr, kHostControl, nullptr},
    {u"PatchCommands", DR_OUT, DT_TEXT, nullptr, nullptr, kPrivate, nullptr},
};

// Writes an input pin's value into what it follows (the patch automator's pin); nothing unbound.
template <class T> void writeInput(GuiPinIn<T>& pin, const T& value)
{
    const std::vector<uint8_t> raw = ks::GuiPinValue<T>::ToRaw(value);
    pin.SetRawValue(raw.data(), int(raw.size()), 0);
}
} // namespace

CPatchSelDecorator::CPatchSelDecorator()
{
    SetFlags(kFlags, true);
    using D = CPatchSelDecorator;
    auto on = [this](void (D::*method)()) { return new GuiPinUpdateDelegate_A(this, method); };
    programIn_.Init(this, 0, on(&D::onProgramIn));
    programNameIn_.Init(this, 1, on(&D::onProgramNameIn));
    programOut_.Init(this, 2, on(&D::onProgramOut));
    programNameOut_.Init(this, 3, on(&D::onProgramNameOut));
    increment_.Init(this, 4, on(&D::onIncrement));
    decrement_.Init(this, 5, on(&D::onDecrement));
    namesListIn_.Init(this, 6, on(&D::onNamesListIn));
    // With no delegate nothing here reacts to a change of this pin: the names go from the input to
    // the panel and are not written back.
    namesListOut_.Init(this, 7, nullptr);
    channelOut_.Init(this, 8, on(&D::onChannelOut));
    channelList_.Init(this, 9, nullptr);
    channelIn_.Init(this, 10, on(&D::onChannelIn));
    copyButton_.Init(this, 11, on(&D::onCopyButton));
    fileMenu_.Init(this, 12, on(&D::onFileMenu));
    patchCommandList_.Init(this, 13, nullptr);
    patchCommand_.Init(this, 14, on(&D::onPatchCommands));
    patchCommandListOut_.Init(this, 15, nullptr);
    channelList_.Set(CString(kChannelList));
}

int32_t CPatchSelDecorator::FileCommandOf(int32_t item)
{
    switch (item)
    {
    case 0:
        return 0;
    case 1:
        return 4;
    case 2:
        return 5;
    case 3:
        return 2;
    case 4:
        return 3;
    default:
        return -1;
    }
}

void CPatchSelDecorator::onProgramIn()
{
    programOut_.Set(programIn_.GetValue());
}

void CPatchSelDecorator::onProgramNameIn()
{
    programNameOut_.Set(programNameIn_.GetValue());
}

void CPatchSelDecorator::onProgramOut()
{
    writeInput(programIn_, programOut_.Get());
}

void CPatchSelDecorator::onProgramNameOut()
{
    writeInput(programNameIn_, programNameOut_.Get());
}

void CPatchSelDecorator::onIncrement()
{
    step(increment_, previousIncrement_, 1);
}

void CPatchSelDecorator::onDecrement()
{
    step(decrement_, previousDecrement_, -1);
}

void CPatchSelDecorator::step(GuiPinIn<bool>& button, uint8_t& previous, int by)
{
    // Acts on the release, not the press: the press stores 1 in `previous`, and the following
    // false value makes the step. With program 5 and `by` 1, the release writes 6. Each button
    // passes its own `previous`, so the two do not disturb each other.
    const bool now = button.GetValue();
    if (previous && !now)
    {
        const int program = programIn_.GetValue();
        // Programs stay within 0 to 127 without wrapping: a step up at 127 or down at 0 writes
        // nothing.
        if ((by > 0 && program < kHighestProgram) || (by < 0 && program > 0))
            writeInput(programIn_, program + by);
    }
    previous = now ? 1 : 0;
}

void CPatchSelDecorator::onNamesListIn()
{
    namesListOut_.Set(namesListIn_.GetValue());
}

void CPatchSelDecorator::onChannelOut()
{
    writeInput(channelIn_, channelOut_.Get());
}

void CPatchSelDecorator::onChannelIn()
{
    channelOut_.Set(channelIn_.GetValue());
}

// Fires on the false value, as the step buttons do. Command 1 is not reachable from the file menu,
// since FileCommandOf does not return it.
void CPatchSelDecorator::onCopyButton()
{
    // Copying patches asks the editor for its dialog: nothing outside an editor view.
    if (!copyButton_.Get() && GetView()) runPatchCommand(1);
}

void CPatchSelDecorator::onFileMenu()
{
    // An unknown item is not filtered out here: its -1 is written like the other commands, then
    // followed by 0.
    runPatchCommand(FileCommandOf(fileMenu_.Get()));
}

void CPatchSelDecorator::runPatchCommand(int32_t command)
{
    // The command is a pulse. Going back to 0 makes a repeated choice a change again: a second
    // "Load Bank" goes from 0 to 4 instead of writing 4 over 4.
    writeInput(patchCommand_, command);
    writeInput(patchCommand_, 0);
}

void CPatchSelDecorator::onPatchCommands()
{
    patchCommandListOut_.Set(patchCommandList_.GetValue());
}

bool ks::panel::GetPatchAutomatorPinInfo(int32_t index, PinDescriptorRecord* record)
{
    // Index 16 and above, negative indexes and a null record are refused before anything is
    // written.
    if (index < 0 || index >= CPatchSelDecorator::kPinCount || !record) return false;
    *record = kPins[index];
    return true;
}

CVisualOb* ks::panel::makePatchSelDecorator(Module_Info*)
{
    return new CPatchSelDecorator();
}
