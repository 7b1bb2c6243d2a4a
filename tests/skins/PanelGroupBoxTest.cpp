// The panel group box: its frame built from the pieces of the skin image "lines", the caption's gap
// in the top line, the band that takes clicks, its layer and sizes.

#include "BitmapControlKit.h"

#include "gui/CPanelBoxWnd.h"

using namespace ks::test;

namespace
{
constexpr uint32_t kBoxPaper = 0xF0F0F0;
constexpr uint32_t kAfterEnd = 0x00AA00, kPiece = 0x0000BB, kBeforeEnd = 0x00CC00, kSide = 0x0000DD;
constexpr uint32_t kTopLeft = 0x110000, kTopRight = 0x220000;

// W = H = 21, C = 5, E = 2: corners of 10 x 10, the horizontal strip in rows 21 and 22, the vertical
// strip in columns 21 and 22.
ks::gui::SkinPixels linesImage()
{
    return colourImage(23, 23,
                       [](int x, int y) -> uint32_t
                       {
                           if (y >= 21)
                               return x < 5 ? kAfterEnd : x < 16 ? kPiece : x < 21 ? kBeforeEnd : 0x123456;
                           if (x >= 21) return y >= 5 && y < 16 ? kSide : 0x010101;
                           if (x < 10 && y < 10) return kTopLeft;
                           if (x > 10 && y < 10) return kTopRight;
                           if (x < 10 && y > 10) return 0x330000;
                           if (x > 10 && y > 10) return 0x440000;
                           return 0x999999;
                       });
}
} // namespace

class PanelGroupBox : public BitmapControlTest
{
protected:
    void SetUp() override
    {
        BitmapControlTest::SetUp();
        ks::gui::AnimDescription d = describe(ks::gui::AnimDescription::kKnob, -1, 21, 21, 1);
        d.segmentCount = 5;
        image(u"lines", linesImage(), d);
        ch = DefaultSkinStyle().GetAverageCharSize().cy;
        top = 1 + 2 * (ch / 4);
    }

    CPanelBoxWnd* box(const char16_t* text, int width = 100, int height = 60)
    {
        auto* made = panel->add(new CPanelBoxWnd(), CRect(0, 0, width, height));
        made->GetPin(CPanelBoxWnd::kText)->SetValueFromText(text);
        made->Open();
        return made;
    }
    int textWidth(const CString& text)
    {
        PixelCanvas canvas(1, 1, 0);
        canvas.dc.SelectObject(DefaultSkinStyle().GetFont());
        return canvas.dc.GetTextExtentPoint32(text).cx;
    }

    int ch = 0;
    int top = 0; // the top line's first row: E/2 + 2 (ch/4)
};

TEST_F(PanelGroupBox, AnEmptyTextLeavesNoGapAndACaptionLeavesTwoLineEndsAroundIt)
{
    {
        CPanelBoxWnd* empty = box(u"");
        PixelCanvas canvas(100, 60, kBoxPaper);
        empty->OnPaint(canvas.dc);
        EXPECT_EQ(canvas.at(1, top), kTopLeft);
        EXPECT_EQ(canvas.at(89, top), kTopRight);
        for (int x = 11; x < 89; ++x)
            ASSERT_EQ(canvas.at(x, top + 1), kPiece) << "x " << x;
        for (int y = top + 10; y < 49; ++y)
            ASSERT_EQ(canvas.at(1, y), kSide) << "left side, y " << y;
        EXPECT_EQ(canvas.at(11, 57), kPiece) << "the bottom line";
        EXPECT_EQ(canvas.at(50, 30), kBoxPaper) << "the inside";
    }
    // "Group": the left end at x = L + W/2, the text 2C further, the right end C after the text and
    // the line again 2C after it: a gap of 2C + width + 2C.
    CPanelBoxWnd* group = box(u"Group");
    PixelCanvas canvas(100, 60, kBoxPaper);
    group->OnPaint(canvas.dc);
    const int tw = textWidth(u"Group");
    const int x = 11, xt = x + 10;
    for (int i = 0; i < 5; ++i)
    {
        EXPECT_EQ(canvas.at(x + i, top + 1), kBeforeEnd);
        EXPECT_EQ(canvas.at(xt + tw + 5 + i, top + 1), kAfterEnd);
    }
    for (int px = x + 5; px < xt + tw + 5; ++px)
        EXPECT_NE(canvas.at(px, top + 1), kPiece) << "the gap, x " << px;
    EXPECT_EQ(canvas.at(xt + tw + 10, top + 1), kPiece);
    EXPECT_EQ(canvas.at(88, top + 1), kPiece);
}

TEST_F(PanelGroupBox, ATextWiderThanTheBoxEndsTheLineAtTheRightCorner)
{
    CPanelBoxWnd* wide = box(u"A caption much wider than its box");
    PixelCanvas canvas(100, 60, kBoxPaper);
    wide->OnPaint(canvas.dc);
    // R - W/2 - C = 99 - 10 - 5.
    for (int x = 84; x < 89; ++x)
        EXPECT_EQ(canvas.at(x, top + 1), kAfterEnd) << "x " << x;
    for (int x = 16; x < 84; ++x)
        EXPECT_NE(canvas.at(x, top + 1), kPiece) << "no top line, x " << x;
}

TEST_F(PanelGroupBox, OnlyTheFrameBandTakesClicks)
{
    CPanelBoxWnd* group = box(u"Group");
    const int ch4 = ch / 4;
    struct Row
    {
        CPoint point;
        bool hit;
    };
    // The inner rectangle: (E + 4) in from the sides, (E + ch/4 + 4) from the top and bottom, moved
    // down by ch/4.
    for (const Row& row :
         {Row{{50, 30}, false}, Row{{2, 30}, true}, Row{{97, 30}, true}, Row{{50, 57}, true},
          Row{{50, 6 + 2 * ch4 - 1}, true}, Row{{50, 6 + 2 * ch4}, false}, Row{{100, 30}, false}})
        EXPECT_EQ(group->HitTest(row.point), row.hit) << row.point.x << "," << row.point.y;
    EXPECT_EQ(group->GetLayer(), 1);
    EXPECT_EQ(group->Measure(200, 10), CSize(100, 16));
    EXPECT_EQ(group->Measure(50, 40), CSize(50, 40));
}

TEST_F(PanelGroupBox, WithoutTheLinesImageTheBoxStaysClosed)
{
    theSkin = skin(u"bare skin");
    panel->skin = theSkin;
    CPanelBoxWnd* group = box(u"Group");
    EXPECT_FALSE(group->TestFlags(CVisualOb::kOpen));
    EXPECT_EQ(group->GetImage(), nullptr);
}

TEST_F(PanelGroupBox, PiecesOfNoLengthDrawNoLine)
{
    // C = 11 leaves W - 2C and H - 2C below 1: the corners are drawn, the lines are not.
    theSkin = skin(u"short pieces");
    panel->skin = theSkin;
    ks::gui::AnimDescription d = describe(ks::gui::AnimDescription::kKnob, -1, 21, 21, 1);
    d.segmentCount = 11;
    image(u"lines", linesImage(), d);
    CPanelBoxWnd* group = box(u"");
    PixelCanvas canvas(100, 60, kBoxPaper);
    group->OnPaint(canvas.dc);
    EXPECT_EQ(canvas.at(1, top), kTopLeft);
    EXPECT_EQ(canvas.at(50, top + 1), kBoxPaper);
    EXPECT_EQ(canvas.at(1, 30), kBoxPaper);
}
