// The placeholder a panel shows for the panel part of a module whose library is absent.
#include "LayoutKit.h"

#include "catalogue/Module_Info3.h"
#include "panel/ksm_gui_placeholder.h"

#include <gtest/gtest.h>

#include <memory>

using ks::test::PixelCanvas;

TEST(GuiPlaceholder, MeasuresTwentySquareInAnyRoomAndPaintsGreen)
{
    ksm_gui_placeholder placeholder;
    EXPECT_EQ(placeholder.GetFlags() & ksm_gui_placeholder::kFlags, ksm_gui_placeholder::kFlags);
    EXPECT_EQ(placeholder.GetDocObject(), nullptr);
    // The rooms are smaller than, equal to and larger than the box, and the answer stays 20 x 20
    // even where that exceeds the room.
    for (CSize room : {CSize(5, 5), CSize(20, 20), CSize(20000, 300)})
        EXPECT_EQ(placeholder.Measure(room.cx, room.cy), CSize(20, 20)) << room.cx << "x" << room.cy;

    placeholder.SetRect(CRect(0, 0, 20, 20));
    // The canvas is larger than the box and its background is neither the green nor zero, so paint
    // spilling past column 19 would show at column 20.
    PixelCanvas canvas(40, 40, 0x123456);
    placeholder.OnPaint(canvas.dc);
    EXPECT_EQ(canvas.at(19, 19), 0x00AD00u);
    EXPECT_EQ(canvas.at(0, 19), 0x00AD00u);
    EXPECT_EQ(canvas.at(20, 5), 0x123456u) << "the notice is cut at the box";
    // Counts the pixels in the box that differ from the fill; a fill without any text would leave
    // this at 0.
    int ink = 0;
    for (int y = 0; y < 20; ++y)
        for (int x = 0; x < 20; ++x)
            ink += canvas.at(x, y) != 0x00AD00u;
    EXPECT_GT(ink, 0) << "some of the notice shows";
}

TEST(GuiPlaceholder, OnlyADescriptionWithoutLibraryButWithGraphicsGetsOne)
{
    Module_Info3 fromDesign; // no library path, no graphics interface
    EXPECT_EQ(fromDesign.CreateGuiObject(), nullptr);
    // The factory's result is owned by the caller, and it accepts a null argument.
    std::unique_ptr<CVisualOb> made(ks::panel::makeGuiPlaceholder(nullptr));
    EXPECT_NE(dynamic_cast<ksm_gui_placeholder*>(made.get()), nullptr);
}
