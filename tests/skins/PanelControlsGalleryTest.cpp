// The panel controls on a built panel: a design with every appearance of the slider and the list, the
// LED, the peak and volt meters and two text entries, drawn in the in-memory back end with a skin
// made here (each frame of each image one flat colour of its own) and saved as a PNG to look at.
// Injected input then moves each widget and the value reaches the patch parameter, the control's
// value and the DSP side; the parameter's changes (host, program) move the widgets back.

#include "BitmapControlKit.h"

#include "document/ApplicationServices.h"
#include "document/CContainer.h"
#include "engine/Helpers.h"
#include "gui/CMyBmpCtrl.h"
#include "gui/CMyBmpCtrl3.h"
#include "gui/Frames.h"
#include "gui/Groups.h"
#include "gui/MultiLine.h"
#include "gui/NativeButtons.h"
#include "gui/NativeComboBoxes.h"
#include "gui/NativeEdits.h"
#include "gui/NativeTrackControls.h"
#include "gui/SkinManager.h"
#include "gui/TextLabels.h"
#include "panel/Ctl_Combo.h"
#include "panel/Ctl_Indicators.h"
#include "panel/Ctl_Slider.h"
#include "panel/Ctl_Text.h"
#include "panel/PanelBuilder.h"
#include "patch/CPatchManager.h"
#include "patch/PatchParameter.h"
#include "platform/win/MemoryScreen.h"
#include "support/PanelRig.h"
#include "support/SignalModules.h"
#include "support/TestEngine.h"
#include "windows/WindowKit.h"

#include <cmath>

using namespace ks::test;
using ks::gui::AnimDescription;

namespace
{
constexpr int kGalleryWidth = 900, kGalleryHeight = 700;
constexpr uint32_t kGalleryTrack = 0x304050;

// Frame `frame` of image number `image`: a flat colour of its own (the first and last frames far
// apart).
uint32_t galleryColour(int image, int frame)
{
    const int green = frame == 1 ? 230 : 40 + frame * 6;
    return uint32_t(40 + image * 17) << 16 | uint32_t(green) << 8 | uint32_t(200 - image * 9);
}

struct GalleryImage
{
    const char16_t* name;
    int32_t type;
    int32_t mode;
    int width;
    int height;
    int frames;
};

// The images the panel controls name (a slider's handle is drawn in the frame after its track).
constexpr GalleryImage kGalleryImages[] = {
    {u"vslider_med", AnimDescription::kSlider, AnimDescription::kVertical, 20, 100, 1},
    {u"hslider_med", AnimDescription::kSlider, AnimDescription::kHorizontal, 100, 20, 1},
    {u"knob_med", AnimDescription::kKnob, AnimDescription::kRotary, 40, 40, 32},
    {u"button", AnimDescription::kKnob, AnimDescription::kClick, 30, 20, 2},
    {u"knob_sm", AnimDescription::kKnob, AnimDescription::kRotary, 24, 24, 32},
    {u"button_sm", AnimDescription::kKnob, AnimDescription::kClick, 16, 16, 2},
    {u"led", AnimDescription::kKnob, AnimDescription::kNone, 12, 12, 2},
    {u"bar_graph1", AnimDescription::kKnob, AnimDescription::kNone, 10, 40, 8},
    {u"switch_rotary", AnimDescription::kKnob, AnimDescription::kRotary, 40, 40, 32},
    {u"arrow_left", AnimDescription::kKnob, AnimDescription::kClick, 14, 14, 2},
    {u"arrow_right", AnimDescription::kKnob, AnimDescription::kClick, 14, 14, 2},
};

// Text styles: the labels of the list and the rotary switch, the titles and the edit boxes.
constexpr char kGalleryStyles[] = "FONT_CATEGORY selector_text\nfont-size 12\nfont-color #202060\n"
                                  "FONT_CATEGORY switch_label\nfont-size 12\nfont-color #FFE040\n"
                                  "FONT_CATEGORY control_label\nfont-size 11\nfont-color #FFFFFF\n"
                                  "FONT_CATEGORY control_edit\nfont-size 11\nfont-color #000000\n";

COLORREF galleryRgb(uint32_t colour)
{
    return RGB((colour >> 16) & 0xFF, (colour >> 8) & 0xFF, colour & 0xFF);
}

/// The widgets of type T under the frame of `module`, in tree order.
template <class T> void galleryCollect(CVisualOb* node, CUG* module, bool inside, std::vector<T*>& out)
{
    inside = inside || (module && node->GetDocObject() == module && dynamic_cast<control_frame_grab*>(node));
    if (inside)
        if (T* t = dynamic_cast<T*>(node)) out.push_back(t);
    std::unique_ptr<it_visual_ob> it(node->CreateChildIterator());
    for (it->First(); !it->IsDone(); it->Next())
        galleryCollect(it->CurrentItem(), module, inside, out);
}

class PanelControlsGallery : public ::testing::Test
{
protected:
    void SetUp() override
    {
        useProjectFonts();
        ks::registerDocumentSide();
        ks::panel::installPanelBuilder();
        root = screen.MakeRoot(kGalleryWidth, kGalleryHeight, 0, 0);
        ASSERT_TRUE(root);
        makeSkin();
        makeDesign();
        ASSERT_TRUE(rig.start()) << rig.error;
        view = std::make_unique<TestPanelView>(root.get());
        view->SetRect(CRect(0, 0, kGalleryWidth, kGalleryHeight));
        rig.root()->PopulateView(static_cast<CVisualOb*>(view.get()));
        view->Open();
        screen.Focus(*root, true);
        screen.Pump();
    }

    void TearDown() override
    {
        view.reset();
        root.reset();
    }

    void makeSkin()
    {
        ASSERT_FALSE(temp.path().empty());
        SkinFolders folders(temp.path());
        folders.text("gallery", "global.txt", kGalleryStyles);
        SkinManager& manager = GetSkinManager();
        previousFolder = manager.GetSkinsFolder();
        manager.SetSkinsFolder(temp.path());
        skin = manager.FindExact(u"gallery");
        if (!skin)
            skin = manager.AddSkin(std::make_unique<SkinInfo>(&manager, u"gallery", manager.GetSkinCount()));
        int index = 0;
        for (const GalleryImage& g : kGalleryImages)
        {
            const bool slider = g.type == AnimDescription::kSlider;
            const int handle = slider ? 10 : 0;
            const bool vertical = g.mode == AnimDescription::kVertical;
            const int stripW = g.width + (slider && !vertical ? 0 : 0);
            const int stripH = g.height * g.frames + (slider ? handle : 0);
            const int image = index++;
            auto* made = new CAnimBitmap(CString(g.name), 0);
            made->SetPixels(colourImage(stripW, stripH,
                                        [&](int, int y)
                                        {
                                            if (slider)
                                                return y < g.height ? kGalleryTrack : galleryColour(image, 0);
                                            return galleryColour(image, y / g.height);
                                        }));
            AnimDescription d = describe(g.type, g.mode, g.width, g.height, g.frames);
            if (slider)
            {
                d.handleRect = vertical ? CRect(0, g.height, g.width, g.height + handle)
                                        : CRect(0, g.height, 10, g.height + handle);
                d.rangeFirst = 0;
                d.rangeSecond = vertical ? g.height - handle : g.width - 10;
            }
            made->SetDescription(d);
            skin->AddImage(made);
        }
    }

    void makeDesign()
    {
        rig.skin = u"gallery";
        for (int a = 0; a <= 9; ++a)
        {
            const int x = 10 + a * 88;
            sliders.push_back(rig.addControl("Slider", "Ctl_Slider", CString(u"S") + IntToText(a),
                                             {{u"Appearance", IntToText(a)}}, CRect(x, 10, x + 80, 180)));
            const bool button = a == 4 || a == 5 || a == 6 || a == 8 || a == 9;
            if (a == 3)
                rig.bindPrograms(sliders.back(), 6, {valueBytes(2.0f), valueBytes(6.0f)});
            else
                rig.bind(sliders.back(), 6, valueBytes(button ? 0.0f : 2.0f));
        }
        // Lists: the first five in a row, the rotary switches and the arrows below.
        const CPoint listPlaces[] = {{10, 200},  {130, 200}, {270, 200}, {410, 200},
                                     {520, 200}, {60, 400},  {300, 400}, {420, 400}};
        for (int a = 0; a <= 7; ++a)
        {
            const int x = listPlaces[a].x;
            const int y = listPlaces[a].y;
            lists.push_back(rig.addControl("List Entry", "Ctl_Combo", CString(u"L") + IntToText(a),
                                           {{u"Appearance", IntToText(a)}}, CRect(x, y, x + 100, y + 180)));
            auto oscillator = rig.add("Oscillator", CString(u"Osc") + IntToText(a));
            rig.wire(lists.back().plug(u"Choice"), oscillator.plug(u"Waveform"));
            rig.bind(lists.back(), 0, valueBytes(int32_t(1)),
                     u"Sine, Saw, Ramp, Triangle, Pulse,White Noise,Pink Noise");
        }
        led = rig.addControl("LED Indicator", "Ctl_LED", u"LED", {}, CRect(10, 600, 60, 650));
        rig.bind(led, 6, valueBytes(0.0f));
        peak = rig.addControl("Peak Meter", "Ctl_PeakMeter", u"Peak", {}, CRect(80, 600, 130, 690));
        rig.bind(peak, 6, valueBytes(0.0f));
        volts = rig.addControl("Volt Meter", "Ctl_VoltMeter", u"Volts", {}, CRect(150, 600, 230, 640));
        rig.bind(volts, 6, valueBytes(0.25f));
        text = rig.addControl("Text Entry", "Ctl_Text", u"Text", {}, CRect(260, 600, 380, 650));
        rig.bind(text, 1, valueBytes(CString(u"hello")));
        fileText = rig.addControl("Text Entry", "Ctl_Text", u"File", {}, CRect(420, 600, 560, 650));
        rig.bind(fileText, 1, valueBytes(CString(u"popcorn")), {}, u"mid");
        // The LED and the peak meter measure a signal that rises after 2000 samples; the knob's
        // DSP side is recorded.
        auto source = rig.add(ScriptedSource::kModuleId, u"Signal",
                              {{u"Script", ScriptedSource::Format({{0, 0.0f, false}, {2000, 0.5f, false}})}});
        rig.wire(source.plug(u"Out"), led.plug(u"Signal in"));
        rig.wire(source.plug(u"Out"), peak.plug(u"Signal in"));
        rig.record(sliders[3].plug(u"Signal Out"), u"Knob Out");
        auto player = rig.add("MIDI Player", u"Player");
        rig.wire(fileText.plug(u"Text Out"), player.plug(u"File Name"));
    }

    template <class T> std::vector<T*> widgets(const CatalogueModule& m)
    {
        std::vector<T*> out;
        galleryCollect(view.get(), rig.module(m.module->text), false, out);
        return out;
    }
    template <class T> T* widget(const CatalogueModule& m, size_t index = 0)
    {
        auto all = widgets<T>(m);
        return index < all.size() ? all[index] : nullptr;
    }
    /// A screen point of the node: (x, y) of its own.
    static CPoint at(CVisualOb* node, int x, int y) { return node->LocalToScreen(x, y); }
    static CPoint centre(CVisualOb* node)
    {
        const CRect r = node->GetRect();
        return at(node, r.Width() / 2, r.Height() / 2);
    }
    COLORREF pixel(CPoint p)
    {
        const CBitmap picture = root->Snapshot();
        const BitmapPixels px = picture.GetPixels();
        return ks::win::pixelToColorRef(px.data[size_t(p.y) * size_t(px.stride) + size_t(p.x)]);
    }
    /// A quarter turn clockwise around `centre` at radius 15, pressed all the way.
    void quarterTurn(CPoint centre)
    {
        screen.MouseMove(centre.x + 15, centre.y);
        screen.MouseDown(centre.x + 15, centre.y);
        screen.MouseMove(centre.x + 11, centre.y + 11);
        screen.MouseMove(centre.x, centre.y + 15);
        screen.MouseUp(centre.x, centre.y + 15);
    }
    /// The first row of the vertical slider's column that shows its handle; -1 when none does.
    int handleRow(CVisualOb* slider)
    {
        const COLORREF handle = galleryRgb(galleryColour(0, 0));
        // One picture of the screen for the whole column.
        const CBitmap picture = root->Snapshot();
        const BitmapPixels px = picture.GetPixels();
        for (int y = 0; y < slider->GetRect().Height(); ++y)
        {
            const CPoint p = at(slider, 10, y);
            if (ks::win::pixelToColorRef(px.data[size_t(p.y) * size_t(px.stride) + size_t(p.x)]) == handle)
                return y;
        }
        return -1;
    }
    PatchParameter_base* parameter(const CatalogueModule& m) { return rig.parameter(m.module->text); }
    float floatParameter(const CatalogueModule& m) { return rig.floatValue(m.module->text); }

    ks::GuiContextLock gui;
    ks::MessageCapture messages;
    TempFolder temp;
    std::string previousFolder;
    SkinInfo* skin = nullptr;
    ks::win::MemoryScreen screen{1200, 900};
    std::unique_ptr<ks::win::RootWindow> root;
    PanelRig rig;
    std::unique_ptr<TestPanelView> view;
    std::vector<CatalogueModule> sliders, lists;
    CatalogueModule led, peak, volts, text, fileText;
};
} // namespace

TEST_F(PanelControlsGallery, EveryAppearanceIsBuiltAndDrawn)
{
    // The slider table: the widget of each appearance, its image and latch.
    const struct
    {
        const char16_t* image; // null: native
        bool toggle;
    } sliderRows[] = {{nullptr, false},     {u"vslider_med", false}, {u"hslider_med", false},
                      {u"knob_med", false}, {u"button", false},      {u"button", true},
                      {nullptr, false},     {u"knob_sm", false},     {u"button_sm", false},
                      {u"button_sm", true}};
    for (int a = 0; a <= 9; ++a)
    {
        SCOPED_TRACE(a);
        const CatalogueModule& m = sliders[size_t(a)];
        EXPECT_EQ(widgets<CMyEdit>(m).size(), 1u) << "the readout";
        if (sliderRows[a].image)
        {
            auto* bitmap = widget<CMyBmpCtrl3>(m);
            ASSERT_NE(bitmap, nullptr);
            ASSERT_NE(bitmap->GetImage(), nullptr) << "the skin has the image";
            EXPECT_EQ(bitmap->GetImage()->GetName(), CString(sliderRows[a].image));
            EXPECT_EQ(bitmap->GetTabIndex(), 1);
        }
        else if (a == 0)
            EXPECT_NE(widget<CMySliderCtrl>(m), nullptr);
        else
            EXPECT_NE(widget<CMyButton>(m), nullptr);
    }
    // The lists: a drop list, LEDs, the selector, buttons, the rotary switch, the arrows.
    EXPECT_NE(widget<CMyCombobox>(lists[0]), nullptr);
    EXPECT_EQ(widgets<CMyBmpCtrl>(lists[1]).size(), 8u) << "a step button and an LED per entry";
    EXPECT_EQ(widgets<CMyTextLabel>(lists[1]).size(), 1u) << "only the title";
    EXPECT_EQ(widgets<CMyTextLabel>(lists[2]).size(), 8u) << "the title and a label per LED";
    EXPECT_EQ(widgets<CMyBmpCtrl>(lists[3]).size(), 1u);
    EXPECT_EQ(widgets<CMyBmpCtrl>(lists[4]).size(), 7u);
    EXPECT_EQ(widgets<CMyTextLabel>(lists[5]).size(), 8u) << "the title and a label per entry";
    EXPECT_EQ(widgets<MultiLine>(lists[5]).size(), 7u) << "a tick per entry";
    EXPECT_EQ(widgets<CMyTextLabel>(lists[6]).size(), 1u) << "the rotary alone";
    EXPECT_EQ(widgets<CMyBmpCtrl>(lists[7]).size(), 2u);
    // The indicators and the text entries.
    auto* lamp = widget<CMyBmpCtrl3>(led);
    ASSERT_NE(lamp, nullptr);
    EXPECT_TRUE(lamp->TestFlags(CMyBmpCtrl3::kDisplayOnly));
    EXPECT_NE(widget<CMyBmpCtrl3>(peak), nullptr);
    auto* readout = widgets<CMyTextLabel>(volts).back();
    EXPECT_EQ(readout->GetText(), CString(u"0.250"));
    EXPECT_EQ(widget<CMyBrowseButton2>(text), nullptr);
    EXPECT_NE(widget<CMyBrowseButton2>(fileText), nullptr);

    // Each skinned widget shows a frame of its own image.
    auto* knob = widget<CMyBmpCtrl3>(sliders[3]);
    const COLORREF knobPixel = pixel(centre(knob));
    bool aKnobFrame = false;
    for (int f = 0; f < 32; ++f)
        aKnobFrame = aKnobFrame || knobPixel == galleryRgb(galleryColour(2, f));
    EXPECT_TRUE(aKnobFrame);
    EXPECT_EQ(pixel(centre(lamp)), galleryRgb(galleryColour(6, 0))) << "the LED is dark";

    std::string error;
    EXPECT_TRUE(root->SavePng(::testing::TempDir() + "panel_controls_gallery.png", error)) << error;
}

TEST_F(PanelControlsGallery, SliderWidgetsMoveTheirParameterAndReadout)
{
    // A drag of 10 pixels up on the vertical slider: + 0.05 of the range (0.5), with Ctrl 0.01.
    auto* vertical = widget<CMyBmpCtrl3>(sliders[1]);
    auto* readout = widget<CMyEdit>(sliders[1]);
    ASSERT_NE(vertical, nullptr);
    const CPoint handle = at(vertical, 10, 50);
    const int handleBefore = handleRow(vertical);
    screen.MouseMove(handle.x, handle.y);
    screen.MouseDown(handle.x, handle.y);
    screen.MouseMove(handle.x, handle.y - 10);
    EXPECT_NEAR(floatParameter(sliders[1]), 2.5f, 1e-4);
    EXPECT_NEAR(float(static_cast<Ctl_Slider*>(rig.module(u"S1"))->GetFloatValue(-1)), 2.5f, 1e-4)
        << "the control's own value follows";
    CString shown;
    readout->GetWindowText(shown);
    EXPECT_EQ(shown, CString(u"2.50")) << "the readout follows";
    screen.KeyDown(VK_CONTROL);
    screen.MouseMove(handle.x, handle.y - 20);
    screen.KeyUp(VK_CONTROL);
    screen.MouseUp(handle.x, handle.y - 20);
    EXPECT_NEAR(floatParameter(sliders[1]), 2.6f, 1e-4);
    EXPECT_NEAR(handleRow(vertical), handleBefore - 0.06 * 90, 1.0)
        << "the handle moved up by 0.06 of its 90 pixels";

    // A drag around the knob turns it.
    auto* knob = widget<CMyBmpCtrl3>(sliders[3]);
    const CPoint c = centre(knob);
    const float knobBefore = floatParameter(sliders[3]);
    const COLORREF knobPixel = pixel(c);
    quarterTurn(c);
    EXPECT_NE(floatParameter(sliders[3]), knobBefore);
    EXPECT_NE(pixel(c), knobPixel);

    // The momentary button holds the top of the range while pressed; the toggle latches.
    auto* momentary = widget<CMyBmpCtrl3>(sliders[4]);
    const CPoint m = centre(momentary);
    screen.MouseMove(m.x, m.y);
    screen.MouseDown(m.x, m.y);
    EXPECT_FLOAT_EQ(floatParameter(sliders[4]), 10.0f);
    EXPECT_EQ(pixel(m), galleryRgb(galleryColour(3, 1))) << "pressed frame";
    screen.MouseUp(m.x, m.y);
    EXPECT_FLOAT_EQ(floatParameter(sliders[4]), 0.0f);
    EXPECT_EQ(pixel(m), galleryRgb(galleryColour(3, 0))) << "rest frame";
    auto* toggle = widget<CMyBmpCtrl3>(sliders[5]);
    const CPoint t = centre(toggle);
    screen.Click(t.x, t.y);
    EXPECT_FLOAT_EQ(floatParameter(sliders[5]), 10.0f);
    EXPECT_EQ(pixel(t), galleryRgb(galleryColour(3, 1))) << "latched";
    screen.Click(t.x, t.y);
    EXPECT_FLOAT_EQ(floatParameter(sliders[5]), 0.0f);

    // The native track bar: a drag of its thumb and the wheel.
    auto* track = widget<CMySliderCtrl>(sliders[0]);
    ASSERT_NE(track, nullptr);
    const float trackBefore = floatParameter(sliders[0]);
    screen.Wheel(centre(track).x, centre(track).y, WHEEL_DELTA);
    const float afterWheel = floatParameter(sliders[0]);
    EXPECT_NE(afterWheel, trackBefore);
    const CPoint thumb = at(track, 15, 56 - int(std::lround(afterWheel * 10.0f * 0.56f)) - 2);
    screen.MouseMove(thumb.x, thumb.y);
    screen.MouseDown(thumb.x, thumb.y);
    screen.MouseMove(thumb.x, thumb.y + 20);
    screen.MouseUp(thumb.x, thumb.y + 20);
    EXPECT_LT(floatParameter(sliders[0]), afterWheel) << "dragged down";
}

TEST_F(PanelControlsGallery, ListWidgetsStepChooseAndTurn)
{
    auto value = [&](const CatalogueModule& m)
    { return static_cast<Ctl_Combo*>(rig.module(m.module->text))->GetIntValue(-1); };
    auto parameterValue = [&](const CatalogueModule& m) { return parameter(m)->GetValueText(); };
    // The step button of the LED stack steps to the next entry and wraps after the last.
    auto* step = widgets<CMyBmpCtrl>(lists[1])[0];
    const CPoint s = centre(step);
    std::vector<int> stepped;
    for (int i = 0; i < 7; ++i)
    {
        screen.Click(s.x, s.y);
        stepped.push_back(value(lists[1]));
    }
    EXPECT_EQ(stepped, (std::vector<int>{2, 3, 4, 5, 6, 0, 1}));
    EXPECT_EQ(parameterValue(lists[1]), CString(u"Saw")) << "the parameter follows";
    // The lit LED follows the value.
    auto leds = widgets<CMyBmpCtrl>(lists[1]);
    EXPECT_EQ(pixel(centre(leds[2])), galleryRgb(galleryColour(6, 1))) << "entry 1 lit";
    EXPECT_EQ(pixel(centre(leds[1])), galleryRgb(galleryColour(6, 0)));

    // The arrows step both ways, wrapping at both ends, and the label shows the entry.
    auto arrows = widgets<CMyBmpCtrl>(lists[7]);
    const CPoint left = centre(arrows[0]);
    const CPoint right = centre(arrows[1]);
    screen.Click(left.x, left.y);
    screen.Click(left.x, left.y);
    EXPECT_EQ(value(lists[7]), 6) << "before the first comes the last";
    screen.Click(right.x, right.y);
    EXPECT_EQ(value(lists[7]), 0) << "after the last comes the first";
    EXPECT_EQ(widgets<CMyTextLabel>(lists[7]).back()->GetText(), CString(u"Sine"));

    // A lamp of the button stack selects its entry.
    auto lamps = widgets<CMyBmpCtrl>(lists[4]);
    const CPoint lamp = centre(lamps[4]);
    screen.Click(lamp.x, lamp.y);
    EXPECT_EQ(value(lists[4]), 4);
    EXPECT_EQ(parameterValue(lists[4]), CString(u"Pulse"));

    // The drop list: a choice from its open list.
    auto* drop = widget<CMyCombobox>(lists[0]);
    ASSERT_NE(drop, nullptr);
    EXPECT_EQ(drop->GetCount(), 7);
    const CPoint d = centre(drop);
    screen.Click(d.x, d.y);
    CListBox* dropped = drop->GetDroppedList();
    ASSERT_NE(dropped, nullptr);
    CRect item;
    dropped->GetItemRect(3, &item);
    dropped->ClientToScreen(&item);
    screen.Click(item.CenterPoint().x, item.CenterPoint().y);
    EXPECT_EQ(value(lists[0]), 3);
    EXPECT_EQ(parameterValue(lists[0]), CString(u"Triangle"));

    // A drag around the rotary switch turns it to another entry.
    auto* rotary = widgets<CMyBmpCtrl>(lists[5])[0];
    const CPoint r = centre(rotary);
    const int rotaryBefore = value(lists[5]);
    quarterTurn(r);
    EXPECT_NE(value(lists[5]), rotaryBefore);
}

TEST_F(PanelControlsGallery, TextIsCommittedOnEnterAndOnFocusLossAndBrowsedFiles)
{
    auto* edit = widget<CMyEdit>(text);
    ASSERT_NE(edit, nullptr);
    auto textOf = [&](const CatalogueModule& m) { return rig.parameter(m.module->text)->GetValueText(); };
    const CPoint e = centre(edit);
    screen.Click(e.x, e.y);
    screen.PressKey(VK_END);
    screen.Type(u"!");
    EXPECT_EQ(textOf(text), CString(u"hello")) << "typing alone changes nothing";
    screen.PressKey(VK_RETURN);
    EXPECT_EQ(textOf(text), CString(u"hello!")) << "Enter commits";
    EXPECT_EQ(static_cast<Ctl_Text*>(rig.module(u"Text"))->GetValueText(-1), CString(u"hello!"));
    screen.Advance(1000); // not a double click
    screen.Click(e.x, e.y);
    screen.PressKey(VK_END);
    screen.Type(u"?");
    const CPoint other = centre(widget<CMyEdit>(fileText)); // the focus goes to another box
    screen.Click(other.x, other.y);
    EXPECT_EQ(textOf(text), CString(u"hello!?")) << "the focus loss commits";

    // The browse button: the file chosen in the dialog becomes the text.
    auto* browse = widget<CMyBrowseButton2>(fileText);
    ASSERT_NE(browse, nullptr);
    CString asked;
    ks::ApplicationServices services;
    services.openSaveFileDialog = [&](bool, const CString& extension, CString& file)
    {
        asked = extension + u"|" + file;
        file = u"/songs/tune.mid";
        return 1;
    };
    ks::ScopedApplicationServices scoped(services);
    const CPoint b = centre(browse);
    screen.Click(b.x, b.y);
    EXPECT_EQ(asked, CString(u"mid|popcorn")) << "the file-name pin's extension and the current text";
    EXPECT_EQ(textOf(fileText), CString(u"/songs/tune.mid"));
    CString shown;
    widget<CMyEdit>(fileText)->GetWindowText(shown);
    EXPECT_EQ(shown, CString(u"/songs/tune.mid"));
}

TEST_F(PanelControlsGallery, IndicatorsIgnoreClicksAndFollowTheirDspSides)
{
    auto* lamp = widget<CMyBmpCtrl3>(led);
    auto* bar = widget<CMyBmpCtrl3>(peak);
    auto* readout = widgets<CMyTextLabel>(volts).back();
    const COLORREF lampBefore = pixel(centre(lamp));
    const COLORREF barBefore = pixel(centre(bar));
    for (CVisualOb* node : std::vector<CVisualOb*>{lamp, bar, readout})
    {
        const CPoint p = centre(node);
        screen.Click(p.x, p.y);
    }
    EXPECT_FLOAT_EQ(floatParameter(led), 0.0f);
    EXPECT_FLOAT_EQ(floatParameter(peak), 0.0f);
    EXPECT_FLOAT_EQ(floatParameter(volts), 0.25f);
    EXPECT_EQ(pixel(centre(lamp)), lampBefore);
    EXPECT_EQ(pixel(centre(bar)), barBefore);
    EXPECT_EQ(readout->GetText(), CString(u"0.250"));

    // The engine runs: the signal rises, the meters' DSP sides publish, the GUI ticks deliver.
    rig.run(44100);
    screen.Pump();
    EXPECT_GT(floatParameter(led), 0.0f);
    EXPECT_GT(floatParameter(peak), 0.0f);
    EXPECT_EQ(lamp->GetValue(), 1.0f) << "the LED lights";
    EXPECT_EQ(pixel(centre(lamp)), galleryRgb(galleryColour(6, 1)));
    EXPECT_NE(pixel(centre(bar)), barBefore) << "the bar moves";
    EXPECT_GT(static_cast<Ctl_PeakMeter*>(rig.module(u"Peak"))->GetFloatValue(-1), 0.0)
        << "the control's value";
}

TEST_F(PanelControlsGallery, HostAndProgramChangesMoveTheKnobAndPanelChangesReachTheDspSide)
{
    auto* knob = widget<CMyBmpCtrl3>(sliders[3]);
    const CPoint c = centre(knob);
    const COLORREF before = pixel(c);
    PatchParameter_base* p = parameter(sliders[3]);
    ASSERT_NE(p, nullptr);
    p->SetNormalized(0.9f); // as the host's setParameter does on the GUI thread
    screen.Pump();
    EXPECT_FLOAT_EQ(knob->GetValue(), 0.9f);
    EXPECT_NE(pixel(c), before) << "redrawn";
    auto* control = static_cast<Ctl_Slider*>(rig.module(u"S3"));
    EXPECT_NEAR(control->GetFloatValue(-1), 9.0, 1e-5);

    // Program 1 holds 6.
    const COLORREF atHostValue = pixel(c);
    rig.root()->GetOwnPatchManager()->SetProgram(1);
    screen.Pump();
    EXPECT_FLOAT_EQ(knob->GetValue(), 0.6f);
    EXPECT_NE(pixel(c), atHostValue);
    EXPECT_NEAR(control->GetNormalized(), knob->GetValue(), 1e-5) << "the control follows the program";

    // A panel change reaches the DSP side: the knob's output settles at the value / 10.
    control->SetFloatValue(0, 7.0);
    EXPECT_FLOAT_EQ(floatParameter(sliders[3]), 7.0f) << "the control's change reaches the parameter";
    EXPECT_NEAR(knob->GetValue(), 0.7f, 1e-5) << "and the knob";
    rig.run(8192);
    Recorder* out = rig.recorder(u"Knob Out");
    ASSERT_NE(out, nullptr);
    ASSERT_FALSE(out->samples.empty());
    EXPECT_NEAR(out->samples.back(), 0.7f, 1e-4);
}
