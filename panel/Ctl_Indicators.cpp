/*
 * Shows a measured float on the panel through a skinned bitmap or a text label. A new value comes
 * in from the patch parameter through link_ or through SetFloatValue; both paths store it in
 * value_ and then notify the watchers, and the second also pushes it to the parameter. The derived
 * controls choose the widget, and the peak meter also rescales what it reports.
 */
#include "panel/Ctl_Indicators.h"

#include "catalogue/NamedDocumentFactory.h"
#include "gui/CMyBmpCtrl3.h"
#include "gui/TextLabels.h"
#include "patch/PatchParameter.h"

IMPLEMENT_SERIAL(Ctl_LED, CControl, 1)
IMPLEMENT_SERIAL(Ctl_PeakMeter, CControl, 1)
IMPLEMENT_SERIAL(Ctl_VoltMeter, CControl, 1)

namespace
{
const ks::NamedDocumentFactoryRegistration ledDocumentRegistration("Ctl_LED", &ks::documentFactory<Ctl_LED>);
const ks::NamedDocumentFactoryRegistration peakMeterDocumentRegistration("Ctl_PeakMeter",
                                                                         &ks::documentFactory<Ctl_PeakMeter>);
const ks::NamedDocumentFactoryRegistration voltMeterDocumentRegistration("Ctl_VoltMeter",
                                                                         &ks::documentFactory<Ctl_VoltMeter>);

constexpr float kPeakMeterScale = 0.01f;
constexpr uint32_t kVoltMeterLabelFlags = 0x10;
constexpr COLORREF kVoltMeterBackground = 0;
} // namespace

IndicatorControl::IndicatorControl()
{
    init();
}

IndicatorControl::IndicatorControl(Module_Info* info) : CControl(info)
{
    init();
}

void IndicatorControl::init()
{
    patchValueCount_ = 1;
    SetDatatype(kFloat10);
    value_.SetOwner(this);
    // The value is stored and announced but not pushed back, so a change from the parameter does
    // not circle between the two.
    link_.onParameterChanged = [this](const float& v)
    {
        value_.Set(v);
        NotifyParameterChanged(true);
    };
}

void IndicatorControl::GetPinFeature(int32_t pinId, PinFeatureRecord& record)
{
    if (pinId == kValuePlugId) record.variable = &value_;
}

void IndicatorControl::SetFloatValue(int, double value)
{
    value_.Set(float(value));
    NotifyParameterChanged(true);
    link_.Push(float(value));
}

void IndicatorControl::buildBitmapIndicator(CVisualOb* parent, const char16_t* image)
{
    // Leaving before the allocation means that without a parent no widget is created and no link
    // to the parameter is made.
    if (!parent) return;
    auto* bitmap = new CMyBmpCtrl3();
    bitmap->GetPin(CMyBmpCtrl3::kFilename)->SetValueFromText(image);
    ks::panel::connectControlPin(*this, parent, bitmap->GetPin(CMyBmpCtrl3::kAnimationPosition),
                                 kFieldNormalized);
    parent->AddOwnedChild(bitmap);
    bitmap->SetFlags(CMyBmpCtrl3::kDisplayOnly, true);
    linkToParameter(parent);
}

void Ctl_LED::CreatePanelControls(void* parent, void*)
{
    buildBitmapIndicator(static_cast<CVisualOb*>(parent), u"led");
}

double Ctl_PeakMeter::GetFloatValue(int voice)
{
    // The scale applies to reading alone: after SetFloatValue(0, 50) value_ holds 50 and this
    // returns about 0.5.
    return float(IndicatorControl::GetFloatValue(voice)) * kPeakMeterScale;
}

void Ctl_PeakMeter::CreatePanelControls(void* parent, void*)
{
    buildBitmapIndicator(static_cast<CVisualOb*>(parent), u"bar_graph1");
}

void Ctl_VoltMeter::CreatePanelControls(void* parentVisual, void*)
{
    auto* parent = static_cast<CVisualOb*>(parentVisual);
    // As with the bitmaps, nothing is built or linked without a parent.
    if (!parent) return;
    auto* label = new CMyTextLabel(CString(), CRect(), false);
    label->SetFlags(kVoltMeterLabelFlags, true);
    label->SetBackgroundColour(kVoltMeterBackground);
    parent->AddOwnedChild(label);
    ks::panel::watchParameter(*label, *this);
    linkToParameter(parent);
}
