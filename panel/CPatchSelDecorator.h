#pragma once
// CPatchSelDecorator: the panel object of "KS Patch Automator". It draws nothing and takes no input:
// its host-connect inputs follow the patch manager's "Program", "ProgramName", "ProgramNamesList",
// "MidiChannelIn" and "PatchCommands" parameters, and its outputs feed the panel controls a design
// wires to it. A change on either side is copied to the other, so choosing a program on the panel
// switches it and a program change from the host shows on the panel; increment and decrement buttons,
// a copy button and a file menu become program steps and patch commands. GUI side only.

#include "gui/CPaintObject.h"
#include "gui/GuiPin.h"

#include <cstdint>

class Module_Info;
struct PinDescriptorRecord;

class CPatchSelDecorator : public CPaintObject, public HasGuiPins
{
public:
    static constexpr uint32_t kFlags = 0x110;
    static constexpr int kPinCount = 16;
    /// The channel list: "All" is -1, the items "1" to "16" are 0 to 15.
    static constexpr char16_t kChannelList[] = u"All=-1,1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16";

    CPatchSelDecorator();

    /// The patch command of a file-menu item: 0 none, 1 "Load Bank" 4, 2 "Save Bank" 5, 3 "Load Inst"
    /// 2, 4 "Save Inst" 3, others -1.
    static int32_t FileCommandOf(int32_t item);

private:
    void onProgramIn();
    void onProgramNameIn();
    void onProgramOut();
    void onProgramNameOut();
    void onIncrement();
    void onDecrement();
    void onNamesListIn();
    void onChannelOut();
    void onChannelIn();
    void onCopyButton();
    void onFileMenu();
    void onPatchCommands();
    void step(GuiPinIn<bool>& button, uint8_t& previous, int by);
    void runPatchCommand(int32_t command);

    GuiPinIn<int> programIn_;                // 0
    GuiPinIn<CString> programNameIn_;        // 1
    GuiPinOut<int> programOut_;              // 2
    GuiPinOut<CString> programNameOut_;      // 3
    GuiPinIn<bool> increment_;               // 4
    GuiPinIn<bool> decrement_;               // 5
    GuiPinIn<CString> namesListIn_;          // 6
    GuiPinOut<CString> namesListOut_;        // 7
    GuiPinOut<int> channelOut_;              // 8
    GuiPinOut<CString> channelList_;         // 9
    GuiPinIn<int> channelIn_;                // 10
    GuiPinOut<bool> copyButton_;             // 11
    GuiPinOut<int> fileMenu_;                // 12
    GuiPinIn<CString> patchCommandList_;     // 13
    GuiPinIn<int> patchCommand_;             // 14
    GuiPinOut<CString> patchCommandListOut_; // 15
    uint8_t previousIncrement_ = 0;
    uint8_t previousDecrement_ = 0;
};

namespace ks::panel
{
/// The pins of "KS Patch Automator" by index 0..15; false past them.
bool GetPatchAutomatorPinInfo(int32_t index, PinDescriptorRecord* record);
/// The registration's GUI factory: a new CPatchSelDecorator.
CVisualOb* makePatchSelDecorator(Module_Info* info);
} // namespace ks::panel
