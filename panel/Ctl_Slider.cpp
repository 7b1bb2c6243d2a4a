/*
 * Holds the value of a slider, knob or button and builds the matching widget. Edits by number,
 * text or position end in takeValue, which stores the value, tells the watchers and pushes it to
 * the patch parameter; a change from the parameter is stored and announced without a push. The
 * range comes from two pins and is read on creation and again whenever one of them is sent on. The
 * appearance is read from its plug at each use, and decides both the widget and whether reading
 * snaps to an end of the range.
 */
#include "panel/Ctl_Slider.h"

#include "catalogue/NamedDocumentFactory.h"
#include "document/IPlug.h"
#include "gui/CMyBmpCtrl3.h"
#include "gui/Groups.h"
#include "gui/NativeButtons.h"
#include "gui/NativeEdits.h"
#include "gui/NativeTrackControls.h"
#include "patch/PatchParameter.h"
#include "platform/afx/Number.h"

#include <algorithm>
#include <cmath>

IMPLEMENT_SERIAL(Ctl_Slider, CControl, 1)

namespace
{
const ks::NamedDocumentFactoryRegistration sliderDocumentRegistration("Ctl_Slider",
                                                                      &ks::documentFactory<Ctl_Slider>);

// The group: owned, hint from the parent, centred in its column.
constexpr uint32_t kSliderGroupFlags = 0x80104;
constexpr int kSliderReadoutChars = 5;

struct SliderLook
{
    // The row number is the appearance, so rows must stay in the order of the Appearance
    // enumeration, and users check the bounds before indexing.
    const char16_t* image; // null: a native widget or none
    bool toggle;
    bool snapped;
};

// By appearance 0..9.
constexpr SliderLook kSliderLooks[] = {
    {nullptr, false, false},     {u"vslider_med", false, false}, {u"hslider_med", false, false},
    {u"knob_med", false, false}, {u"button", false, true},       {u"button", true, true},
    {nullptr, false, true},      {u"knob_sm", false, false},     {u"button_sm", false, true},
    {u"button_sm", true, true},
};

// A plug's value text as a 16-bit unsigned number; `absent` without the plug.
int32_t sliderPlugNumber(CUG& module, const char16_t* name, int32_t absent)
{
    IPlug* plug = module.GetPlugByName(CString(name));
    if (!plug) return absent;
    // The narrowing wraps: a text of "-1" becomes 65535, which lies above the last appearance and
    // so selects no widget.
    return int32_t(uint16_t(ks::parseInt32(plug->GetValueText().view(), 10)));
}
} // namespace

Ctl_Slider::Ctl_Slider()
{
    init();
}

Ctl_Slider::Ctl_Slider(Module_Info* info) : CControl(info)
{
    init();
}

Ctl_Slider::~Ctl_Slider() = default;

void Ctl_Slider::init()
{
    SetDatatype(kFloat10);
    value_.SetOwner(this);
    // No push here, since the value has just come from the parameter.
    link_.onParameterChanged = [this](const float& v)
    {
        value_.Set(v);
        NotifyParameterChanged(true);
    };
}

void Ctl_Slider::OnCreate(bool loaded)
{
    // The base class goes first, then the pins are read, so the range follows their texts once
    // creation is done.
    CControl::OnCreate(loaded);
    readRange();
}

void Ctl_Slider::readRange()
{
    IPlug* lo = GetPlugByName(CString(u"Lo Value"));
    IPlug* hi = GetPlugByName(CString(u"Hi Value"));
    value_.minimum = lo ? float(ks::parseDouble(lo->GetValueText().view())) : 0.0f;
    value_.maximum = hi ? float(ks::parseDouble(hi->GetValueText().view())) : 10.0f;
    // Called after both ends are set, so that whoever reacts does not see one new end with one old
    // one.
    value_.OnMetadataChanged();
}

void Ctl_Slider::SendPlugValueToDsp(IPlug* plug)
{
    CControl::SendPlugValueToDsp(plug);
    if (!plug) return;
    const CString name = plug->GetName();
    if (name == u"Lo Value" || name == u"Hi Value")
    {
        readRange();
        // The watchers are told although the value may be the same, because its position moves
        // with the range: 5 sits at 0.5 in 0..10 but at 0.25 in 0..20.
        NotifyParameterChanged(true);
    }
}

void Ctl_Slider::GetPinFeature(int32_t pinId, PinFeatureRecord& record)
{
    if (pinId == kValuePlugId) record.variable = &value_;
}

bool Ctl_Slider::GetFeatureInfo(int index, feature_descriptor& out)
{
    // The module's one feature, without the module's flag word.
    if (!CUG::GetFeatureInfo(index, out)) return false;
    out.flags = 0;
    return true;
}

int32_t Ctl_Slider::GetAppearance()
{
    return sliderPlugNumber(*this, u"Appearance", kPlainSlider);
}

double Ctl_Slider::GetFloatValue(int)
{
    const float v = value_.Get();
    const int32_t appearance = GetAppearance();
    // The bounds test must come before the table lookup, as the appearance is whatever number the
    // pin's text holds.
    if (appearance < 0 || appearance > kSmallButtonToggle || !kSliderLooks[appearance].snapped) return v;
    const float maximum = value_.maximum;
    const float minimum = value_.minimum;
    // Only the reported value snaps; value_ keeps what was stored. In 0..10 a stored 4.9 reads as
    // 0, and 5 is a tie that reads as 10.
    return std::fabs(maximum - v) <= std::fabs(v - minimum) ? maximum : minimum;
}

void Ctl_Slider::takeValue(float value)
{
    value_.Set(value);
    NotifyParameterChanged(true);
    link_.Push(value);
}

void Ctl_Slider::SetFloatValue(int, double value)
{
    takeValue(float(value));
}

void Ctl_Slider::SetValueFromText(int voice, const CString& text)
{
    // A number outside the range becomes its nearer end (a range may run either way): the box, the knob,
    // the host's text and the chunk then all tell a value the control can take.
    const double lo = std::min(value_.minimum, value_.maximum), hi = std::max(value_.minimum, value_.maximum);
    // std::clamp needs its bounds in ascending order, hence the sorted ends: with a range of 10..0
    // the text "12" becomes 10.
    SetFloatValue(voice, std::clamp(ks::parseDouble(text.view()), lo, hi));
}

float Ctl_Slider::GetNormalized()
{
    if (GetDatatype() != kFloat10) return CControl::GetNormalized();
    const double span = double(value_.maximum) - double(value_.minimum);
    // An empty range has no position (and would divide by zero).
    if (span == 0.0) return 0.0f;
    // Works for a reversed range too: in 10..0 the value 2 gives (2 - 10) / -10 = 0.8. Reading
    // through GetFloatValue means that a snapping button reports 0 or 1 here.
    const double x = (GetFloatValue(-1) - double(value_.minimum)) / span;
    if (!(x > 0.0)) return 0.0f; // NaN too
    return x > 1.0 ? 1.0f : float(x);
}

void Ctl_Slider::SetNormalized(float x)
{
    if (GetDatatype() != kFloat10)
    {
        CControl::SetNormalized(x);
        return;
    }
    // Maps 0..1 linearly onto the range, so 0.25 in 0..10 stores 2.5, and in 10..0 stores 7.5.
    takeValue(value_.minimum + (value_.maximum - value_.minimum) * x);
}

CString Ctl_Slider::NormalizedToText(float x)
{
    if (GetDatatype() != kFloat10) return CControl::NormalizedToText(x);
    // Computed from x alone, without touching the stored value or snapping it: 0.25 in 0..10 reads
    // "2.500".
    const float v = value_.minimum + (value_.maximum - value_.minimum) * x;
    return CString(ks::formatFixedWide(double(v), 3));
}

void Ctl_Slider::CreatePanelControls(void* parentVisual, void*)
{
    auto* parent = static_cast<CVisualOb*>(parentVisual);
    // Without a parent neither the group nor the link to the parameter comes into being.
    if (!parent) return;
    auto* group = new CGroupStack();
    group->SetSpacing(0, 0);
    group->SetFlags(kSliderGroupFlags, true);
    parent->AddChild(group);
    link_.Connect(*this, group);

    const int32_t appearance = GetAppearance();
    // Stays null for an appearance outside the table; the group then holds at most the readout.
    CVisualOb* widget = nullptr;
    if (appearance >= 0 && appearance <= kSmallButtonToggle && kSliderLooks[appearance].image)
    {
        const SliderLook& look = kSliderLooks[appearance];
        auto* bitmap = new CMyBmpCtrl3();
        bitmap->GetPin(CMyBmpCtrl3::kFilename)->SetValueFromText(look.image);
        if (look.toggle) bitmap->SetToggle(true);
        // The bitmap is bound field by field to the parameter, while the native widgets below
        // watch this control instead.
        ks::panel::connectControlPin(*this, group, bitmap->GetPin(CMyBmpCtrl3::kAnimationPosition),
                                     kFieldNormalized);
        ks::panel::connectControlPin(*this, group, bitmap->GetPin(CMyBmpCtrl3::kMenuItems), kFieldMenuItems);
        ks::panel::connectControlPin(*this, group, bitmap->GetPin(CMyBmpCtrl3::kMenuSelection),
                                     kFieldMenuSelection);
        // A press holds the parameter at once, before the hand moves it.
        ks::panel::connectControlPin(*this, group, bitmap->GetPin(CMyBmpCtrl3::kMouseDownIn), kFieldGrab);
        widget = bitmap;
    }
    else if (appearance == kPlainSlider)
    {
        auto* slider = new CMySliderCtrl();
        ks::panel::watchParameter(*slider, *this);
        widget = slider;
    }
    else if (appearance == kPlainButton)
    {
        auto* button = new CMyButton(CRect(), CString());
        ks::panel::watchParameter(*button, *this);
        widget = button;
    }
    if (widget)
    {
        group->AddOwnedChild(widget);
        widget->SetTabIndex(1);
    }

    // A missing pin counts as 1, and any number other than 1 leaves the readout out.
    if (sliderPlugNumber(*this, u"Show Readout", 1) == 1)
    {
        auto* readout = new CMyEdit(CRect(), kFloat10);
        readout->SetWidthInChars(kSliderReadoutChars);
        group->AddOwnedChild(readout);
        ks::panel::watchParameter(*readout, *this);
        readout->SetTabIndex(2);
    }
}
