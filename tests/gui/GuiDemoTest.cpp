// gui_demo draws its test panel into a PNG file: its own skin's tiled background, the groups, the
// owner-drawn host, the polylines and the row of native controls all land where it puts them.

#include "gui/SkinPng.h"
#include "support/ToolRun.h"

#include <gtest/gtest.h>

using namespace ks::test;

TEST(GuiDemo, DrawsItsTestPanelIntoAPngFile)
{
    TempFolder temp;
    ASSERT_FALSE(temp.path().empty());
    const std::string png = temp.path() + "/demo.png";
    const ToolRun run = runTool(quoted(KS_GUI_DEMO_PATH) + " " + quoted(png));
    ASSERT_EQ(run.status, 0) << run.output;
    ks::gui::SkinPixels picture;
    ASSERT_TRUE(ReadPngFile(png, picture, false));
    ASSERT_EQ(picture.width, 420);
    auto at = [&](int x, int y)
    { return picture.colour[size_t(y) * size_t(picture.width) + size_t(x)] & 0xFFFFFFu; };
    EXPECT_EQ(at(5, 5), 0xD8E4F0u) << "background tile, first tone";
    EXPECT_EQ(at(25, 5), 0xC4D4E8u) << "background tile, second tone";
    EXPECT_EQ(at(45, 5), 0xD8E4F0u) << "the tile repeats";
    EXPECT_EQ(at(30, 30), 0xC83C3Cu) << "first swatch of the first stack";
    EXPECT_EQ(at(245, 35), 0xFFFFF0u) << "inside the owner-drawn host";
    EXPECT_EQ(at(150, 260), 0xC80000u) << "the selected polyline, opaque";
    EXPECT_EQ(at(200, 407), 0x485870u) << "the group box's bottom line";
    EXPECT_EQ(at(186, 396), 0x40E040u) << "a lit segment of the LED bar";
    EXPECT_EQ(at(186, 346), 0x283028u) << "an unlit segment of the LED bar";
    EXPECT_EQ(at(312, 362), 0xFF0000u) << "the first tinted lamp, hue 0";
    EXPECT_EQ(at(80, 438), 0xFFFFFFu) << "inside the native edit box of the bottom row";

    EXPECT_NE(runTool(quoted(KS_GUI_DEMO_PATH)).status, 0);
}
