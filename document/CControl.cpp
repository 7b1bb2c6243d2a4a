/*
 * Converts a control's value to and from text and passes changes on to the parent container and to
 * the parameter's watchers. New titles and appearance plug changes meet in OnAppearanceChanged,
 * which tells the container before it calls Rebuild. The count of values per patch depends on a
 * plug read at each call, and the patch index follows from that count.
 */
#include "document/CControl.h"

#include "document/CContainer.h"
#include "document/IPlug.h"
#include "document/ParameterAdapters.h"
#include "patch/CPatchManager.h"
#include "patch/PatchParameter.h"
#include "platform/afx/CArchive.h"
#include "platform/afx/Number.h"

IMPLEMENT_SERIAL(CControl, CUG, 1)

CControl::CControl()
{
    addHintParameter();
}

CControl::CControl(Module_Info* info) : CUG(info)
{
    addHintParameter();
}

CControl::~CControl() = default;

void CControl::addHintParameter()
{
    // Both lambdas capture this, so the parameter must not be used once the control is gone.
    AddParameter(
        parameter_cug_xtra2::MakeText(
            this, CString(u"Hint"), [this](const CString& text) { SetHint(text); }, [this] { return hint_; })
            .release());
}

void CControl::Grab(bool held)
{
    CPatchManager* manager = GetPatchManager();
    PatchParameter_base* parameter = manager ? manager->FindParameter(this, 0) : nullptr;
    if (!parameter) return;
    // As a skinned control's "Mouse Down" pin writes it: the press is the hand's, the parameter held at once.
    const uint8_t grab = held ? 1 : 0;
    parameter->SetField(kFieldGrab, 0, &grab, 1);
}

void CControl::Serialize(CArchive& ar)
{
    CUG::Serialize(ar);
    ar >> panelRect_;
}

CRect CControl::GetRect(int32_t kind)
{
    return RectWithPanel(panelRect_, kind);
}

void CControl::SetRect(int32_t kind, const RECT& rect)
{
    SetRectWithPanel(panelRect_, kind, rect);
}

void CControl::notifyContainerChanged()
{
    // The integer must be cast back to CDocOb* and no other type, since an object with several
    // bases can have a different address for each.
    if (parent_) parent_->Notify(kChildChanged, reinterpret_cast<intptr_t>(static_cast<CDocOb*>(this)));
}

void CControl::SetTitle(const CString& title)
{
    CUG::SetTitle(title);
    OnAppearanceChanged();
}

void CControl::SendPlugValueToDsp(IPlug* plug)
{
    CUG::SendPlugValueToDsp(plug);
    if (!plug) return;
    const CString name = plug->GetName();
    if (name == u"Appearance" || name == u"Show Readout" || name == u"Show Title On Panel")
        OnAppearanceChanged();
    else if (name == u"MIDI Controller ID")
        generic_parameter::Notify(kCodeMidiControllerChanged, 0);
    else if (name == u"MIDI NRPN")
        generic_parameter::Notify(kCodeMidiNrpnChanged, 0);
}

void CControl::NotifyParameterChanged(bool finished)
{
    generic_parameter::Notify(kValueChanged, finished ? 0 : 1);
}

void CControl::SetValueFromText(int voice, const CString& text)
{
    switch (datatype_)
    {
    case kEnum:
        SetIntValue(voice, ks::parseInt32(text.view(), 10));
        break;
    case kFloat10:
    case kFloat:
        SetFloatValue(voice, ks::parseDouble(text.view()));
        break;
    default:
        break;
    }
}

CString CControl::GetValueText(int voice)
{
    switch (datatype_)
    {
    case kEnum:
        return CString(ks::formatIntWide(GetIntValue(voice)));
    case kFloat10:
    case kFloat:
    {
        const float v = float(GetFloatValue(voice));
        // 0.5 gives "0.500", 12.34 gives "12.34" and 250.5 gives "250.5". The test is on the
        // signed value, so -250.5 gives "-250.500".
        const int decimals = v < 1.0f ? 3 : (v < 100.0f ? 2 : 1);
        return CString(ks::formatFixedWide(double(v), decimals));
    }
    default:
        return CString(u"UnSupported Datatype");
    }
}

void CControl::Rebuild()
{
    NotifyParameterChanged(false);
}

int32_t CControl::GetPatchValueCount()
{
    IPlug* plug = GetPlugByName(CString(u"Ignore Program Change"));
    // The default count of 128 becomes 1 here, while 0 stays 0, so a control without values does
    // not gain one.
    if (!plug || plug->GetValueText() == u"1") return patchValueCount_ > 0 ? 1 : patchValueCount_;
    return patchValueCount_;
}

int32_t CControl::GetCurrentPatchIndex()
{
    // Uses the reduced count, not the field: a control that ignores program changes stays at index
    // 0 whatever the container's program.
    if (GetPatchValueCount() > 1 && parent_) return parent_->GetCurrentProgram();
    return 0;
}

void CControl::OnAppearanceChanged()
{
    notifyContainerChanged();
    Rebuild();
}

void CControl::SetInitialValueText(const CString& text)
{
    // Writes voice 0, where SetValueText passes -1. The raw count is enough, as GetPatchValueCount
    // never changes its sign.
    if (patchValueCount_ > 0) SetValueFromText(0, text);
}
