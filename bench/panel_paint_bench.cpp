// Painting an editor's panel through the shared 128 x 128 tile on the in-memory screen: an 800 x 600
// view holding 200 drawn nodes (a grid of filled cells, each with a nested cell), painted whole, and
// painted again after one node moved (its old and new place only).

#include "platform/sys/GuiContext.h"
#include "platform/win/MemoryScreen.h"
#include "support/PanelKit.h"

#include <benchmark/benchmark.h>

namespace
{
using ks::test::TestNode;
using ks::test::TestPanelView;

constexpr int kWidth = 800, kHeight = 600;

struct Scene
{
    ks::GuiContextLock gui;
    ks::win::MemoryScreen screen;
    std::unique_ptr<ks::win::RootWindow> root = screen.MakeRoot(kWidth, kHeight);
    TestNode* panel = new TestNode("panel", nullptr, RGB(240, 240, 240));
    std::unique_ptr<TestPanelView> view;
    TestNode* moving = nullptr;

    Scene()
    {
        // 10 x 10 cells of 80 x 60, each with one cell inside: 200 drawn nodes.
        for (int row = 0; row < 10; ++row)
            for (int column = 0; column < 10; ++column)
            {
                const int x = column * 80, y = row * 60;
                auto* cell = panel->add(new TestNode("cell", nullptr, RGB(column * 25, row * 25, 128)),
                                        CRect(x + 2, y + 2, x + 78, y + 58));
                cell->add(new TestNode("inner", nullptr, RGB(255 - column * 25, 200, row * 25)),
                          CRect(8, 8, 60, 40));
                if (row == 4 && column == 4) moving = cell;
            }
        view = TestPanelView::Make(root.get(), kWidth, kHeight, panel);
        screen.Pump();
    }
};

void PanelPaintWhole(benchmark::State& state)
{
    Scene scene;
    for (auto _ : state)
    {
        scene.view->CWndOb::Invalidate();
        scene.screen.Pump();
        scene.panel->invalidated.clear();
    }
    state.SetItemsProcessed(state.iterations() * 200);
}
BENCHMARK(PanelPaintWhole)->Unit(benchmark::kMillisecond);

void PanelPaintAfterOneNodeMoves(benchmark::State& state)
{
    Scene scene;
    // Back and forth, so that every paint covers the same 85 x 59 pixels.
    int step = 1;
    for (auto _ : state)
    {
        scene.moving->OffsetBy(CPoint(7 * step, 3 * step));
        step = -step;
        scene.screen.Pump();
        scene.panel->invalidated.clear();
    }
}
BENCHMARK(PanelPaintAfterOneNodeMoves)->Unit(benchmark::kMicrosecond);
} // namespace
