/*
 * Presents one parameter of a hosted plug-in, addressed by its index, through the host's parameter
 * interface. The plug-in keeps the value: name, display text and normalised value are fetched
 * through the panel's wrapper on each request, and new values go straight to it. Without a panel
 * or wrapper, reads give empty text or 0 and writes do not reach a plug-in. Changes made through
 * SetField are passed to the panel's listeners at once, whereas a controller value is applied
 * first and shown by a separate call to PublishToGui.
 */
#include "vsthost/parameter_vst.h"

#include "document/ApplicationServices.h"

#include "engine/Helpers.h"
#include "patch/PatchParameter.h"
#include "vsthost/VST_Wrapper.h"

#include <algorithm>
#include <cstring>

namespace
{
using ks::fieldText;

// Copies the value's memory as it stands, in the machine's byte order, so T must be trivially
// copyable.
template <class T> std::vector<uint8_t> rawValue(T value)
{
    std::vector<uint8_t> bytes(sizeof(T));
    std::memcpy(bytes.data(), &value, sizeof(T));
    return bytes;
}

// Reads four bytes whatever the caller holds, so the size has to be checked before. Copying also
// allows data that is not aligned for an int.
int32_t readInt(const void* data)
{
    int32_t v = 0;
    std::memcpy(&v, data, 4);
    return v;
}
} // namespace

// Two bytes per UTF-16 unit and no terminator: "Gain" becomes 8 bytes, an empty text none.
// Receivers need the size to find the end.
std::vector<uint8_t> ks::fieldText(const CString& text)
{
    const std::u16string& s = text.str();
    std::vector<uint8_t> bytes(s.size() * 2);
    if (!s.empty()) std::memcpy(bytes.data(), s.data(), bytes.size());
    return bytes;
}

parameter_vst::parameter_vst(HostedPluginPanel* panel, int32_t index) : panel_(panel), index_(index) {}

// ---- IGuiHostParameter ---------------------------------------------------------------------------

int32_t parameter_vst::QueryAutomatable(bool& result)
{
    result = CanBeAutomated();
    return 0;
}

int32_t parameter_vst::QueryPolyphonic(bool& result)
{
    result = false;
    return 0;
}

int32_t parameter_vst::QueryReportsHostEchoes(bool& result)
{
    result = false;
    return 0;
}

int32_t parameter_vst::QueryPrivate(bool& result)
{
    result = false;
    return 0;
}

int32_t parameter_vst::QueryHandle(int32_t& handle)
{
    handle = index_;
    return 0;
}

int32_t parameter_vst::QueryFieldDatatype(int32_t field, int32_t& datatype)
{
    // Only the value field is decided here; QueryFieldData delivers it as the plug-in's display
    // text, not as a number.
    datatype = field == kFieldValue ? 1 : FieldTypeToDatatype(field);
    return 0;
}

int32_t parameter_vst::SetField(int32_t field, int32_t voice, const void* data, int32_t size)
{
    // The three fields that act carry an int or a float: shorter data is not read.
    const bool fourBytes = data && size >= 4;
    switch (field)
    {
    case kFieldMenuSelection:
        // Choice 1 opens the assignment dialog and choice 2 removes the automation; other choices
        // do nothing here but still reach the listeners below.
        if (fourBytes && readInt(data) == 1) ks::showAssignControllerDialog(panel_ ? panel_->GetGuiHost() : nullptr, this, nullptr);
        if (fourBytes && readInt(data) == 2) SetAutomationCode(ks::kAutomationNone);
        break;
    case kFieldAutomation:
        if (fourBytes) SetAutomationCode(readInt(data));
        break;
    case kFieldNormalized:
        if (fourBytes)
        {
            float value = 0.0f;
            std::memcpy(&value, data, 4);
            SetNormalized(value);
            // Must follow SetNormalized, since the text is the plug-in's own rendering of the
            // value it now has.
            NotifyDisplayText();
        }
        break;
    default:
        break;
    }
    // Reached for every field, including those without a case above, with the caller's data
    // unchanged. For a normalised value the listeners therefore get the new display text first,
    // then the value.
    if (panel_) panel_->NotifyParameterListeners(index_, field, data, size);
    return 0;
}

// Sizes are in bytes and have to match what QueryFieldData delivers, so a display text of 12
// characters counts as 24.
int32_t parameter_vst::QueryFieldSize(int32_t field, int32_t voice, int32_t& size)
{
    switch (field)
    {
    case kFieldValue:
        size = GetDisplayText().GetLength() * 2;
        break;
    case kFieldShortName:
    case kFieldLongName:
        size = GetName().GetLength() * 2;
        break;
    case kFieldMenuItems:
        // The array's size includes its terminator, which is taken off because the delivered text
        // has none.
        size = int32_t(std::size(kMenuItems) - 1) * 2;
        break;
    case kFieldEnumList:
    case kFieldFileExtension:
        size = 0;
        break;
    case kFieldRangeMinimum:
    case kFieldRangeMaximum:
    case kFieldDefault:
        size = 4;
        break;
    default:
        size = FieldTypeToValueSize(field);
        break;
    }
    return 0;
}

int32_t parameter_vst::QueryFieldData(int32_t field, int32_t voice, std::vector<uint8_t>& data)
{
    // Cleared first, so a field without a case answers with no bytes rather than with the caller's
    // old content.
    data.clear();
    switch (field)
    {
    case kFieldValue:
        data = fieldText(GetDisplayText());
        break;
    case kFieldShortName:
    case kFieldLongName:
        data = fieldText(GetName());
        break;
    case kFieldMenuItems:
        data = fieldText(CString(kMenuItems));
        break;
    case kFieldMenuSelection:
        // A menu choice is an action and is not remembered, so reading it back gives 0.
        data = rawValue<int32_t>(0);
        break;
    case kFieldRangeMinimum:
        data = rawValue(0.0f);
        break;
    case kFieldRangeMaximum:
        data = rawValue(1.0f);
        break;
    case kFieldAutomation:
        data = rawValue<int32_t>(GetAutomationCode());
        break;
    case kFieldDefault:
        // A fixed middle value; the plug-in is not asked for a default.
        data = rawValue(0.5f);
        break;
    case kFieldNormalized:
        data = rawValue(GetNormalized());
        break;
    case kFieldIgnoreProgramChange:
    case kFieldPrivate:
    case kFieldGrab:
    case kFieldIsHostControl:
        data.assign(1, 0);
        break;
    default: // empty texts for the list and extension, nothing for the sysex text
        break;
    }
    return 0;
}

// ---- Own operations ------------------------------------------------------------------------------

bool parameter_vst::CanBeAutomated()
{
    VST_Wrapper* w = panel_ ? panel_->GetWrapper() : nullptr;
    return w && w->CanBeAutomated(index_);
}

void parameter_vst::SetAutomationCode(ks::AutomationCode code)
{
    automation_.store(code, std::memory_order_release);
    // Told after the store, so a reader that reacts to the notice finds the new code.
    if (panel_) panel_->NotifyGuiOfParameterChange();
}

CString parameter_vst::GetDisplayText()
{
    VST_Wrapper* w = panel_ ? panel_->GetWrapper() : nullptr;
    return w ? w->GetParameterDisplay(index_) : CString();
}

float parameter_vst::GetNormalized()
{
    VST_Wrapper* w = panel_ ? panel_->GetWrapper() : nullptr;
    // GetParameter calls the effect record directly and needs a loaded plug-in, hence the extra
    // check; the wrapper's text calls answer for an empty wrapper themselves.
    return w && w->IsLoaded() ? w->GetParameter(index_) : 0.0f;
}

// Changes the plug-in only; SetField tells the listeners itself.
void parameter_vst::SetNormalized(float value)
{
    VST_Wrapper* w = panel_ ? panel_->GetWrapper() : nullptr;
    if (w && w->IsLoaded()) w->SetParameter(index_, value);
}

void parameter_vst::SetFromText(const CString& text)
{
    // The typed number is taken as the normalised value, not in the units displayed: "0.25" sets a
    // quarter of the range even if the plug-in shows decibels.
    SetNormalized(float(CStringToDouble(text)));
}

CString parameter_vst::GetName()
{
    VST_Wrapper* w = panel_ ? panel_->GetWrapper() : nullptr;
    return w ? w->GetParameterName(index_) : CString();
}

// ---- MIDI automation -----------------------------------------------------------------------------

void parameter_vst::ApplyControllerValue()
{
    // 16383 / 16256 would pass 1.0: plug-ins take normalised values.
    const float value = std::clamp(float(controllerValue_) / kControllerScale, 0.0f, 1.0f);
    VST_Wrapper* w = panel_ ? panel_->GetWrapper() : nullptr;
    if (w && w->IsLoaded()) w->SetParameter(index_, value);
    // Listeners are not called here; the flag only records that there is something to show. It is
    // raised after the value is set, and also when no plug-in was there to take it.
    changed_.store(true, std::memory_order_release);
}

void parameter_vst::NotifyDisplayText()
{
    if (!panel_) return;
    const std::vector<uint8_t> text = fieldText(GetDisplayText());
    // The pointer is valid only during this call, so a listener that keeps the text must copy it.
    panel_->NotifyParameterListeners(index_, kFieldValue, text.data(), int32_t(text.size()));
}

void parameter_vst::PublishToGui()
{
    if (!panel_) return;
    // Reads the value back from the plug-in instead of using the controller's, so listeners see
    // what the plug-in actually holds.
    const float value = GetNormalized();
    panel_->NotifyParameterListeners(index_, kFieldNormalized, &value, 4);
    NotifyDisplayText();
}
