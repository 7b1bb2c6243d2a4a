// The anti-aliased path, wide pens, the resource pictures, icons and PNG output.

#include "DrawingKit.h"
#include "platform/win/Pictures.h"
#include "support/ToolRun.h"

#include <png.h>

#include <gtest/gtest.h>

using ks::test::Canvas;
using ks::test::kWhite;

// Checks drawing whose edge pixels cannot all be predicted, so exact values are used at chosen
// points, and counts, bounds or tolerances elsewhere. The stroke tests draw on white canvases,
// where any other colour is ink. The picture tests load resources by identifier and check size,
// depth and sample pixels. The PNG test goes full circle: known pixels are written to a temporary
// file and read back with libpng instead of the project's own code.
TEST(AntialiasedPath, CoversItsVerticesAndIsPartlyTransparentAtItsEdges)
{
    Canvas canvas(60, 60);
    const POINT points[] = {{50, 10}, {30, 40}, {10, 15}};
    canvas.dc.DrawPathAntialiased(points, 3, MakeARGB(255, 0, 0, 255), 3.0f);
    // The joint and a point near the middle of each segment lie on the centre line, where the
    // colour must be undiluted.
    for (const CPoint p : {CPoint(points[1]), CPoint(40, 25), CPoint(20, 27)})
        EXPECT_EQ(canvas.at(p.x, p.y), RGB(0, 0, 255)) << p.x << "," << p.y;
    // Round joins cover the corner; the slanted edges mix the colour with the background.
    int partial = 0;
    for (int y = 0; y < 60; ++y)
        for (int x = 0; x < 60; ++x)
        {
            const COLORREF c = canvas.at(x, y);
            partial += c != kWhite && c != RGB(0, 0, 255);
            // White and blue both have a blue channel of 255, so any mixture of the two keeps it.
            EXPECT_EQ(GetBValue(c), 255); // only ever blue over white
        }
    EXPECT_GT(partial, 20);
    // The highest vertex is at y = 10 and half the width is 1.5, so rows 0 to 7 stay white.
    EXPECT_EQ(canvas.ink() & CRect(0, 0, 60, 8), CRect()); // nothing far from the path

    // A translucent colour (alpha 143) blends even on the centre line.
    Canvas translucent(60, 60);
    translucent.dc.DrawPathAntialiased(points, 3, MakeARGB(143, 0, 0, 0), 3.0f);
    // This is the joint of both segments. Blended once, black leaves 255 - 143 = 112; blending
    // each segment separately would darken it to about 49.
    const int level = GetRValue(translucent.at(30, 40));
    EXPECT_NEAR(level, 255 - 143, 3);
}

TEST(WidePens, StrokeRoundAndAliased)
{
    Canvas canvas(40, 40);
    canvas.dc.SelectObject(CPen(PS_SOLID, 5, RGB(0, 0, 0)));
    const POINT points[] = {{10, 20}, {30, 20}};
    canvas.dc.Polyline(points, 2);
    const CRect ink = canvas.ink();
    EXPECT_EQ(ink.Height(), 5);
    EXPECT_GE(ink.left, 7); // round ends reach about half the width beyond the points
    EXPECT_LE(ink.right, 34);
    EXPECT_EQ(canvas.count(RGB(0, 0, 0)) + canvas.count(kWhite), 40 * 40); // no grey: aliased like GDI

    // A filled triangle: brush inside, pen around.
    Canvas triangle(20, 20);
    triangle.dc.SelectObject(CPen(PS_SOLID, 1, RGB(255, 0, 0)));
    triangle.dc.SelectObject(CBrush(RGB(0, 255, 0)));
    const POINT corners[] = {{2, 3}, {14, 3}, {8, 12}};
    triangle.dc.Polygon(corners, 3);
    EXPECT_EQ(triangle.at(8, 5), RGB(0, 255, 0));
    EXPECT_EQ(triangle.at(2, 3), RGB(255, 0, 0));
    EXPECT_EQ(triangle.at(8, 12), RGB(255, 0, 0));
    // At y = 10 the left side of the triangle is near x = 6.7, so this point is inside the
    // bounding box but outside the shape.
    EXPECT_EQ(triangle.at(3, 10), kWhite);
}

TEST(Pictures, ResourceBitmapsAndIconsHaveTheirSizesAndTransparency)
{
    struct Case
    {
        UINT id;
        int width, height;
    };
    for (const Case& c : {Case{IDB_ZOOM, 24, 11}, Case{IDB_NO_IMAGE, 14, 16}, Case{IDB_BROWSE_BTNU, 20, 20}})
    {
        SCOPED_TRACE(c.id);
        const CBitmap bitmap = LoadBitmap(c.id);
        ASSERT_FALSE(bitmap.IsNull());
        EXPECT_EQ(bitmap.Width(), c.width);
        EXPECT_EQ(bitmap.Height(), c.height);
        EXPECT_EQ(bitmap.BitsPerPixel(), 24);
    }
    EXPECT_TRUE(LoadBitmap(4242).IsNull());
    // The system colour mapping turns the light grey background into the button face.
    const CBitmap zoom = LoadBitmap(IDB_ZOOM), zoomMapped = LoadBitmap(IDB_ZOOM, LR_LOADMAP3DCOLORS);
    const BitmapPixels plain = zoom.GetPixels(), mapped = zoomMapped.GetPixels();
    // Samples the last pixel of the top row as background. Both bitmaps come from the same
    // identifier and differ only in the load flag.
    EXPECT_EQ(plain.data[plain.width - 1] & 0xFFFFFF, 0xC0C0C0u);
    EXPECT_EQ(mapped.data[mapped.width - 1] & 0xFFFFFF, ks::win::colorRefToPixel(GetSysColor(COLOR_BTNFACE)));

    for (UINT id : {IDI_CONTAINER, IDI_EXCLUDED})
    {
        SCOPED_TRACE(id);
        Canvas canvas(40, 40);
        const HICON icon = LoadIcon(id, GetSystemMetrics(SM_CXSMICON), GetSystemMetrics(SM_CYSMICON));
        ASSERT_TRUE(icon);
        // With width and height 0 the icon is drawn at its own size, which the box of 16 x 16
        // pixels below confirms.
        EXPECT_TRUE(canvas.dc.DrawIconEx(10, 10, icon, 0, 0, 0, nullptr, DI_NORMAL));
        EXPECT_EQ(canvas.at(10, 10), kWhite); // transparent corner
        EXPECT_NE(canvas.at(17, 17), kWhite);
        // Intersecting with the icon's box leaves the ink unchanged, so nothing was drawn outside
        // it.
        EXPECT_EQ(canvas.ink() & CRect(10, 10, 26, 26), canvas.ink());
    }
    EXPECT_FALSE(LoadIcon(IDI_TITLE_MARK));
}

TEST(Pictures, SavedPngReadsBackPixelForPixel)
{
    // Red follows x up to 6 * 36 = 216 and green follows y up to 4 * 60 = 240. Both fit a byte and
    // every pixel is different, so swapped rows, columns or channels would show.
    Canvas canvas(7, 5);
    BitmapPixels p = canvas.bitmap.GetPixels();
    for (int y = 0; y < 5; ++y)
        for (int x = 0; x < 7; ++x)
            p.data[y * p.stride + x] = uint32_t(x * 36) << 16 | uint32_t(y * 60) << 8 | 0x21;
    canvas.bitmap.PixelsChanged();
    ks::test::TempFolder folder;
    const std::string path = folder.file("card.png");
    std::string error;
    ASSERT_TRUE(canvas.bitmap.SavePng(path, error)) << error;

    png_image image{};
    // libpng checks the version field, so it must be set before the read begins.
    image.version = PNG_IMAGE_VERSION;
    ASSERT_TRUE(png_image_begin_read_from_file(&image, path.c_str()));
    // The format has to be chosen between the two read calls and before the buffer is sized,
    // because PNG_IMAGE_SIZE depends on it. RGB gives three bytes per pixel without row padding.
    image.format = PNG_FORMAT_RGB;
    std::vector<uint8_t> rgb(PNG_IMAGE_SIZE(image));
    ASSERT_TRUE(png_image_finish_read(&image, nullptr, rgb.data(), 0, nullptr));
    // The size is asserted before the loop, whose index assumes rows of 7 pixels.
    ASSERT_EQ(image.width, 7u);
    ASSERT_EQ(image.height, 5u);
    for (int y = 0; y < 5; ++y)
        for (int x = 0; x < 7; ++x)
        {
            const uint8_t* px = &rgb[size_t(y * 7 + x) * 3];
            EXPECT_EQ(px[0], x * 36);
            EXPECT_EQ(px[1], y * 60);
            EXPECT_EQ(px[2], 0x21);
        }
    // The folder "none" was never created, so the file cannot be opened for writing.
    EXPECT_FALSE(canvas.bitmap.SavePng(folder.file("none/card.png"), error));
    EXPECT_EQ(error, "cannot create the file");
}
