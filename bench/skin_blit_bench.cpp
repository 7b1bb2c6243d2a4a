// The three ways a skin image is drawn, each over a whole 128 x 128 tile: an image with opaque,
// fully transparent and partly transparent pixels (a third each) drawn keyed and blended, and a
// coverage image with the same spread drawn in one colour.

#include "gui/CSkinBitmap.h"
#include "platform/win/CDC.h"
#include "support/SkinBuilder.h"

#include <benchmark/benchmark.h>

namespace
{
constexpr int kTile = 128;

struct Tile
{
    CBitmap bitmap;
    CDC dc;
    CSkinBitmap colour{u"colour", 0};
    CSkinBitmap coverage{u"coverage", CSkinBitmap::kCoverage};

    Tile()
    {
        BuildGammaTable();
        bitmap.CreateBitmap(kTile, kTile, 1, 32);
        dc.SelectObject(bitmap);
        // Transparency 0, 255 and a spread of partial values, in stripes.
        auto transparency = [](int x, int y) {
            return uint32_t((x + y) % 3 == 0 ? 0 : (x + y) % 3 == 1 ? 255 : 1 + (x * 7 + y) % 254);
        };
        colour.SetPixels(ks::test::colourImage(
            kTile, kTile,
            [&](int x, int y) { return transparency(x, y) << 24 | uint32_t(x * 0x010203 + y); }));
        coverage.SetPixels(ks::test::coverageImage(
            kTile, kTile, [&](int x, int y) { return uint8_t(255 - transparency(x, y)); }));
    }
};

// Times `draw` (one blit of the tile) and counts the tile's pixels.
template <typename Draw> void blitOfATile(benchmark::State& state, Draw draw)
{
    Tile t;
    for (auto _ : state)
        draw(t);
    state.SetItemsProcessed(int64_t(state.iterations()) * kTile * kTile);
}

void KeyedBlitOfATile(benchmark::State& state)
{
    blitOfATile(state, [](Tile& t) { t.colour.DrawOpaqueOrKeyed(t.dc, 0, 0, kTile, kTile, 0, 0); });
}
BENCHMARK(KeyedBlitOfATile);

void BlendedBlitOfATile(benchmark::State& state)
{
    blitOfATile(state, [](Tile& t) { t.colour.DrawBlended(t.dc, 0, 0, kTile, kTile, 0, 0); });
}
BENCHMARK(BlendedBlitOfATile);

void CoverageBlitOfATile(benchmark::State& state)
{
    blitOfATile(state,
                [](Tile& t) { t.coverage.DrawCoverage(t.dc, 0, 0, kTile, kTile, 0, 0, RGB(200, 100, 50)); });
}
BENCHMARK(CoverageBlitOfATile);
} // namespace
