// Repainting a panel of 64 skinned knobs (an 8 x 8 grid of 40 x 40 knobs with 64 partly transparent
// frames each, drawn blended) through the shared tile on the in-memory screen after one knob moved.

#include "gui/CMyBmpCtrl3.h"
#include "gui/SkinInfo.h"
#include "platform/sys/GuiContext.h"
#include "platform/win/MemoryScreen.h"
#include "support/PanelKit.h"

#include <benchmark/benchmark.h>

namespace
{
using ks::test::TestNode;
using ks::test::TestPanelView;

constexpr int kSide = 400;

// The panel: a filled root that answers the knobs' skin.
class KnobPanel : public TestNode
{
public:
    explicit KnobPanel(SkinInfo* skin) : TestNode("panel", nullptr, RGB(60, 60, 70)), skin_(skin) {}
    // Hands back the skin that KnobScene owns. Only the pointer is kept, so an image added after
    // the panel was made is still found.
    SkinInfo* GetSkin() override { return skin_; }

private:
    SkinInfo* skin_;
};

struct KnobScene
{
    // Members are built in this order and destroyed in reverse, so the lock is taken before any
    // GUI object exists and released after the last is gone.
    ks::GuiContextLock gui;
    ks::win::MemoryScreen screen;
    std::unique_ptr<ks::win::RootWindow> root = screen.MakeRoot(kSide, kSide);
    SkinInfo skin;
    KnobPanel* panel = new KnobPanel(&skin);
    std::unique_ptr<TestPanelView> view;
    std::vector<CMyBmpCtrl3*> knobs;

    KnobScene()
    {
        // A disc whose edge fades out, its shade turning with the frame.
        auto* image = new CAnimBitmap(u"knob", 0);
        ks::gui::SkinPixels pixels;
        pixels.width = 40;
        pixels.height = 40 * 64;
        pixels.colour.resize(size_t(pixels.width) * size_t(pixels.height));
        for (int y = 0; y < pixels.height; ++y)
            for (int x = 0; x < 40; ++x)
            {
                // Squared distance from the frame's centre. The top byte is 0 inside radius 18,
                // 128 from 18 up to 20 and 255 beyond: x = 1 on the middle row gives 361, so 128;
                // a corner gives 800, so 255.
                const int dx = x - 20, dy = y % 40 - 20, d2 = dx * dx + dy * dy;
                const uint32_t alpha = d2 < 324 ? 0 : d2 < 400 ? 128 : 255;
                // The shade is the frame number times 4: frame 63 gives 252, which still fits its
                // byte.
                pixels.colour[size_t(y) * 40 + size_t(x)] = alpha << 24 | uint32_t(y / 40 * 4) << 16 | 0x8080;
            }
        image->SetPixels(std::move(pixels));
        ks::gui::AnimDescription d;
        d.type = ks::gui::AnimDescription::kKnob;
        d.mode = ks::gui::AnimDescription::kRotary;
        d.frameWidth = d.frameHeight = 40;
        d.lastFrame = 63;
        image->SetDescription(d);
        skin.AddImage(image);

        for (int row = 0; row < 8; ++row)
            for (int column = 0; column < 8; ++column)
            {
                // Cells are 50 apart, so the last knob starts at 355 and its 40 pixels end at 395,
                // inside the 400 of the panel.
                auto* knob = panel->add(new CMyBmpCtrl3(), CRect(column * 50 + 5, row * 50 + 5, 0, 0));
                knob->GetPin(CMyBmpCtrl3::kFilename)->SetValueFromText(u"knob");
                knobs.push_back(knob);
            }
        view = TestPanelView::Make(root.get(), kSide, kSide, panel);
        // Pumped here so that work left by the setup is not timed in the first pass.
        screen.Pump();
    }
};

void BitmapKnobsRepaintAfterOneMoves(benchmark::State& state)
{
    KnobScene scene;
    // Index 27 is row 3, column 3, a knob with neighbours on every side.
    CMyBmpCtrl3* moving = scene.knobs[27];
    float value = 0.3f;
    for (auto _ : state)
    {
        moving->GetPin(CMyBmpCtrl3::kAnimationPosition)->SetRawValue(&value, 4, 0);
        // Alternates 0.3 and 0.7, so each pass gives the pin a new value.
        value = 1.0f - value;
        scene.screen.Pump();
        scene.panel->invalidated.clear();
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BitmapKnobsRepaintAfterOneMoves)->Unit(benchmark::kMicrosecond);

void BitmapKnobsRepaintWhole(benchmark::State& state)
{
    KnobScene scene;
    for (auto _ : state)
    {
        scene.view->CWndOb::Invalidate();
        scene.screen.Pump();
        scene.panel->invalidated.clear();
    }
    // Counts 64 knobs a pass, so the rate is per knob.
    state.SetItemsProcessed(state.iterations() * 64);
}
BENCHMARK(BitmapKnobsRepaintWhole)->Unit(benchmark::kMillisecond);
} // namespace
