/*
 * Draws a knob's coverage frame in a colour mixed from hue, saturation and brightness pins: a pin
 * change recomputes colour_ and forces a redraw, and OnPaint passes colour_ on with the frame.
 */
#include "gui/BitmapControlParts.h"
#include "gui/CMyBmpCtrl3.h"
#include "platform/win/CDC.h"

CMyBmpCtrl3Tinted::CMyBmpCtrl3Tinted()
{
    const std::pair<GuiPin*, int> pins[] = {
        {&hueOut_, kHueOut}, {&saturationOut_, kSaturationOut}, {&brightnessOut_, kBrightnessOut},
        {&hueIn_, kHueIn},   {&saturationIn_, kSaturationIn},   {&brightnessIn_, kBrightnessIn}};
    // Every pin gets a delegate of its own to the same method, since the colour may depend on each
    // of the six.
    for (const auto& [pin, index] : pins)
        pin->Init(this, index, new GuiPinUpdateDelegate_A(this, &CMyBmpCtrl3Tinted::OnColourPinChanged));
    hueIn_.SetValueFromText(u"");
    saturationIn_.SetValueFromText(u"1");
    brightnessIn_.SetValueFromText(u"1");
}

CVisualOb* ks::gui::makeImageTinted(Module_Info*)
{
    return new CMyBmpCtrl3Tinted();
}

void CMyBmpCtrl3Tinted::OnColourPinChanged()
{
    UpdateColour();
    RecomputeOffset(true);
}

void CMyBmpCtrl3Tinted::UpdateColour()
{
    // An output that something listens to leads; else the input.
    auto pick = [](GuiPinOut<float>& out, GuiPinIn<float>& in)
    { return out.HasControls() ? out.Get() : in.GetValue(); };
    // Each part is picked by itself, so a connected hue output can go together with the saturation
    // of the input pin.
    colour_ = ks::gui::colourFromHsb(pick(hueOut_, hueIn_), pick(saturationOut_, saturationIn_),
                                     pick(brightnessOut_, brightnessIn_));
}

void CMyBmpCtrl3Tinted::OnPaint(CDC& dc)
{
    if (!image_)
    {
        CMyBmpCtrl3::OnPaint(dc);
        return;
    }
    const ks::gui::AnimDescription& d = image_->GetDescription();
    if (d.type != ks::gui::AnimDescription::kKnob) return;
    const CPoint origin = GetImageOrigin();
    // For a knob, offset_ is the frame number times frameHeight, so it selects the row where the
    // frame begins.
    image_->DrawCoverage(dc, origin.x, origin.y, d.frameWidth, d.frameHeight, 0, offset_, colour_);
}
