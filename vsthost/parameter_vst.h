#pragma once
// parameter_vst: one parameter of a hosted VST 2 plug-in as panels and the host see it (an
// IGuiHostParameter), with the MIDI controller that may drive it; and HostedPluginPanel, what such a
// parameter and the hosted plug-in's DSP module need of the plug-in's document module.
//
// The value lives in the plug-in: reads and writes go to it through the panel's wrapper. The
// parameter adds its controller assignment (an AutomationCode: controller, RPN or NRPN) and the
// 14-bit value its controllers have built.
//
// Threads: the IGuiHostParameter operations, the assignment and PublishToGui run on the GUI side.
// The DSP module reads the assignment and, on the audio thread, builds the controller value and
// calls ApplyControllerValue; the assignment and the changed mark are atomic for that, the
// controller value belongs to the audio thread. Owned by the panel, which outlives its DSP module.

#include "patch/AutomationCode.h"
#include "patch/GuiHost.h"
#include "platform/afx/CString.h"

#include <atomic>
#include <cstdint>
#include <vector>

class VST_Wrapper;
class parameter_vst;

namespace ks
{
/// A text as the value of a parameter field: its UTF-16 code units without a terminator.
std::vector<uint8_t> fieldText(const CString& text);
} // namespace ks

/// The document module of a hosted plug-in as its parameters and its DSP module reach it.
class HostedPluginPanel
{
public:
    /// The panel's wrapper; its plug-in is loaded while parameters and the DSP module exist.
    virtual VST_Wrapper* GetWrapper() = 0;
    /// GUI side: tells every client of the panel's GUI host that a field of parameter `index`
    /// changed (voice -1).
    virtual void NotifyParameterListeners(int32_t index, int32_t field, const void* data, int32_t size) = 0;
    /// GUI side: a parameter's controller assignment changed; the DSP module rebuilds its map.
    virtual void NotifyGuiOfParameterChange() = 0;
    /// The parameters in index order; the DSP module reads them while it builds its controller map.
    virtual int32_t GetParameterCount() = 0;
    virtual parameter_vst* GetParameterAt(int32_t position) = 0;
    /// The host of the panel's parameters, for dialogs that bind to them; null when none.
    virtual IGuiHost* GetGuiHost() { return nullptr; }
    /// Audio thread, as the DSP module starts a processing call of the plug-in (inside the wrapper's
    /// BeginProcessing): what the plug-in's requests from other threads read of the engine is brought
    /// up to date.
    virtual void OnProcessingCall() {}

protected:
    ~HostedPluginPanel() = default;
};

class parameter_vst : public IGuiHostParameter
{
public:
    /// The menu of the panel's parameter list.
    static constexpr char16_t kMenuItems[] = u"Edit...=1,Clear";
    /// A 14-bit controller value of 127 x 128 is the plug-in's 1.0.
    static constexpr float kControllerScale = 16256.0f;

    /// Controller value 0, changed clear, no assignment, panel value 0.
    parameter_vst(HostedPluginPanel* panel, int32_t index);
    virtual ~parameter_vst() = default;
    parameter_vst(const parameter_vst&) = delete;
    parameter_vst& operator=(const parameter_vst&) = delete;

    // ---- IGuiHostParameter (every operation returns 0) ---------------------------------------------
    int32_t QueryAutomatable(bool& result) override;
    int32_t QueryPolyphonic(bool& result) override;
    int32_t QueryReportsHostEchoes(bool& result) override;
    int32_t QueryPrivate(bool& result) override;
    /// The parameter's index in the plug-in.
    int32_t QueryHandle(int32_t& handle) override;
    int32_t QueryFieldDatatype(int32_t field, int32_t& datatype) override;
    /// 4 "menu selection" (2 "Clear" forgets the controller), 11 the assignment, 15 the normalised
    /// value (the new display text follows as field 0); every field is then passed to the listeners.
    int32_t SetField(int32_t field, int32_t voice, const void* data, int32_t size) override;
    int32_t QueryFieldSize(int32_t field, int32_t voice, int32_t& size) override;
    int32_t QueryFieldData(int32_t field, int32_t voice, std::vector<uint8_t>& data) override;

    // ---- Own operations --------------------------------------------------------------------------
    virtual bool CanBeAutomated();
    virtual ks::AutomationCode GetAutomationCode() const
    {
        return automation_.load(std::memory_order_acquire);
    }
    /// A value the panel keeps with the parameter (read and written only by the panel).
    virtual int32_t GetPanelValue() const { return panelValue_; }
    /// Stores the assignment and has the panel tell its DSP module.
    virtual void SetAutomationCode(ks::AutomationCode code);
    virtual void SetPanelValue(int32_t value) { panelValue_ = value; }
    virtual CString GetDisplayText();
    virtual float GetNormalized();
    virtual void SetNormalized(float value);
    /// The text as a decimal number, to the plug-in.
    virtual void SetFromText(const CString& text);
    virtual CString GetName();

    // ---- MIDI automation (audio thread) --------------------------------------------------------------
    /// The 14-bit value the controllers build (high 7 bits, then the partner's low 7 bits).
    int16_t& ControllerValue() { return controllerValue_; }
    /// Sends controller value / 16256, at most 1.0, to the plug-in and marks the parameter changed.
    void ApplyControllerValue();
    /// True once after each ApplyControllerValue (any thread).
    bool TakeChanged() { return changed_.exchange(false, std::memory_order_acq_rel); }
    /// GUI side: the normalised value (field 15) and the display text (field 0) to the listeners.
    void PublishToGui();

    int32_t Index() const { return index_; }

private:
    void NotifyDisplayText();

    int16_t controllerValue_ = 0;
    std::atomic<bool> changed_{false};
    std::atomic<ks::AutomationCode> automation_{ks::kAutomationNone};
    int32_t panelValue_ = 0;
    HostedPluginPanel* const panel_;
    const int32_t index_;
};
