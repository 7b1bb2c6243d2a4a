// Fonts matched through the project's font configuration, and text placed, clipped, wrapped and
// measured by the device context.

#include "DrawingKit.h"
#include "support/TestFonts.h"

#include <gtest/gtest.h>

using ks::test::Canvas;
using ks::test::kWhite;

namespace
{
// Creates fonts from a few varying fields, selects them into device contexts and compares the ink
// with what the context itself reports. Sizes are mostly checked against measured ascent, height
// and extent instead of fixed pixel numbers, with tolerances where glyph shapes matter. The
// fixture sets up the project's fonts before each test, and the expected family names depend on
// that. A font has to be selected before measuring or drawing, since both use the context's
// current one. Text is usually drawn in transparent mode so that the ink is the letters alone.
CFont makeFont(const char* face, BYTE family, LONG height = -16, LONG weight = 0, BYTE italic = 0,
               BYTE underline = 0)
{
    LOGFONT lf;
    lf.lfHeight = height;
    lf.lfWeight = weight;
    lf.lfItalic = italic;
    lf.lfUnderline = underline;
    lf.lfPitchAndFamily = family;
    lf.lfFaceName = face;
    CFont font;
    EXPECT_TRUE(font.CreateFontIndirect(&lf));
    return font;
}

class Text : public ::testing::Test
{
protected:
    void SetUp() override { ks::test::useProjectFonts(); }
};
} // namespace

TEST_F(Text, FamiliesAreTheProjectsAndMissingOnesFallBackToTheirGenericFamily)
{
    // The whole vector is compared, so the order matters and an additional family would fail the
    // test.
    EXPECT_EQ(EnumFontFamilies(),
              (std::vector<CString>{u"DejaVu Sans", u"DejaVu Sans Mono", u"DejaVu Serif"}));
    struct Case
    {
        const char* face;
        BYTE family;
        const char16_t* chosen;
    };
    // A face that exists wins over the family given with it and is matched without regard to case.
    // An unknown face goes by its family, with script and decorative falling to the sans face. The
    // three familiar Windows names find their counterparts even with no family given, and an empty
    // name gives the sans face.
    const Case cases[] = {
        {"DejaVu Serif", FF_DONTCARE, u"DejaVu Serif"},
        {"dejavu sans mono", FF_ROMAN, u"DejaVu Sans Mono"},
        {"No Such Face", FF_ROMAN, u"DejaVu Serif"},
        {"No Such Face", FF_SWISS, u"DejaVu Sans"},
        {"No Such Face", FF_MODERN, u"DejaVu Sans Mono"},
        {"No Such Face", FF_SCRIPT, u"DejaVu Sans"},
        {"No Such Face", FF_DECORATIVE, u"DejaVu Sans"},
        {"Arial", FF_DONTCARE, u"DejaVu Sans"},
        {"Courier New", FF_DONTCARE, u"DejaVu Sans Mono"},
        {"Times New Roman", FF_DONTCARE, u"DejaVu Serif"},
        {"", FF_DONTCARE, u"DejaVu Sans"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(std::string(c.face) + " / " + std::to_string(c.family));
        EXPECT_EQ(makeFont(c.face, c.family).GetFamilyName(), CString(c.chosen));
    }
}

TEST_F(Text, ExtentIsTheAdvanceByAscentPlusDescent)
{
    Canvas canvas(10, 10);
    const CFont font = makeFont("DejaVu Sans", FF_SWISS, -16);
    canvas.dc.SelectObject(font);
    TEXTMETRIC tm;
    ASSERT_TRUE(canvas.dc.GetTextMetrics(&tm));
    EXPECT_EQ(tm.tmHeight, tm.tmAscent + tm.tmDescent);
    // A negative height asks for a character height of 16 pixels. The cell of ascent plus descent
    // is at least that, so a range is accepted.
    EXPECT_GE(tm.tmHeight, 16);
    EXPECT_LE(tm.tmHeight, 22);
    const CSize one = canvas.dc.GetTextExtentPoint32(u"M"), two = canvas.dc.GetTextExtentPoint32(u"MM");
    EXPECT_EQ(one.cy, tm.tmHeight);
    EXPECT_GT(one.cx, 8);
    EXPECT_EQ(two.cx, 2 * one.cx); // whole-pixel advances
    EXPECT_EQ(canvas.dc.GetTextExtentPoint32(u"").cx, 0);
    // The accented letters must be measured as single characters, each as wide as its plain form.
    EXPECT_EQ(canvas.dc.GetTextExtentPoint32(u"\u00e9t\u00e9").cx, canvas.dc.GetTextExtentPoint32(u"ete").cx);

    // A positive height is the cell height; bold is wider than regular.
    canvas.dc.SelectObject(makeFont("DejaVu Sans", FF_SWISS, 30));
    EXPECT_NEAR(canvas.dc.GetTextExtentPoint32(u"x").cy, 30, 1);
    canvas.dc.SelectObject(makeFont("DejaVu Sans", FF_SWISS, -16, FW_BOLD));
    // The value of one.cx still comes from the regular font at the same height, so four times it
    // is the regular width of this string.
    EXPECT_GT(canvas.dc.GetTextExtentPoint32(u"MMMM").cx, 4 * one.cx);
}

TEST_F(Text, ClippedTextInksOnlyInsideItsRectangleAndOpaqueFillsIt)
{
    Canvas canvas(200, 40);
    canvas.dc.SelectObject(makeFont("DejaVu Sans", FF_SWISS, -16));
    canvas.dc.SetBkMode(TRANSPARENT);
    canvas.dc.SetTextColor(RGB(0, 0, 0));
    const CRect r(20, 5, 60, 30);
    // The text starts at x = 10, ten pixels left of the rectangle, so it is cut on both sides.
    canvas.dc.ExtTextOut(10, 8, ETO_CLIPPED, &r, u"Clipped text runs far");
    const CRect ink = canvas.ink();
    EXPECT_FALSE(ink.IsRectEmpty());
    // The intersection equals the ink only if no ink lies outside the rectangle.
    EXPECT_EQ(ink & r, ink);
    EXPECT_GE(ink.right, 55); // the text was long enough to reach the edge

    Canvas opaque(200, 40);
    opaque.dc.SetBkColor(RGB(0, 255, 0));
    opaque.dc.ExtTextOut(25, 8, ETO_CLIPPED | ETO_OPAQUE, &r, u"Hi");
    // The fill covers the entire rectangle, not just the part behind the two letters, and the text
    // adds nothing beyond it.
    EXPECT_EQ(opaque.ink(), r);
    EXPECT_EQ(opaque.at(r.left, r.top), RGB(0, 255, 0));
    EXPECT_EQ(opaque.at(r.right - 1, r.bottom - 1), RGB(0, 255, 0));

    // Without options the text box itself is filled in OPAQUE mode, and nothing in TRANSPARENT mode.
    Canvas box(200, 40);
    box.dc.SetBkColor(RGB(0, 255, 0));
    // No background mode was set on this canvas, so this relies on the context starting out in
    // opaque mode.
    box.dc.TextOut(30, 4, u"Hi");
    const CSize size = box.dc.GetTextExtentPoint32(u"Hi");
    // The filled box starts at the given point and has exactly the measured extent, so drawing and
    // measuring must agree.
    EXPECT_EQ(box.ink(), CRect(CPoint(30, 4), size));
}

TEST_F(Text, AlignmentMovesTheInkAroundThePoint)
{
    struct Case
    {
        const char* name;
        UINT align;
        bool inkLeftOfPoint, inkRightOfPoint; // of x = 100
    };
    const Case cases[] = {
        {"left", TA_LEFT, false, true},
        {"right", TA_RIGHT, true, false},
        {"centre", TA_CENTER, true, true},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        Canvas canvas(200, 40);
        canvas.dc.SelectObject(makeFont("DejaVu Sans", FF_SWISS, -16));
        canvas.dc.SetBkMode(TRANSPARENT);
        canvas.dc.SetTextAlign(c.align);
        canvas.dc.TextOut(100, 10, u"HHHH");
        const CRect ink = canvas.ink();
        // An edge exactly at 100 counts as not crossing the point: the box's right edge is
        // exclusive, so right-aligned text may end there.
        EXPECT_EQ(ink.left < 100, c.inkLeftOfPoint);
        EXPECT_EQ(ink.right > 100, c.inkRightOfPoint);
        EXPECT_GT(ink.Width(), 20);
    }
    // Baseline alignment lifts the text by its ascent; bottom alignment by its height.
    Canvas top(100, 80), baseline(100, 80), bottom(100, 80);
    const CFont font = makeFont("DejaVu Sans", FF_SWISS, -16);
    TEXTMETRIC tm;
    for (Canvas* canvas : {&top, &baseline, &bottom})
        canvas->dc.SelectObject(font), canvas->dc.SetBkMode(TRANSPARENT);
    // One reading serves all three canvases because they share the same font.
    top.dc.GetTextMetrics(&tm);
    baseline.dc.SetTextAlign(TA_LEFT | TA_BASELINE);
    bottom.dc.SetTextAlign(TA_LEFT | TA_BOTTOM);
    for (Canvas* canvas : {&top, &baseline, &bottom})
        canvas->dc.TextOut(10, 40, u"H");
    // The same letter is drawn at the same y each time, so the difference between the ink tops is
    // purely the shift made by the alignment.
    EXPECT_EQ(top.ink().top - baseline.ink().top, tm.tmAscent);
    EXPECT_EQ(top.ink().top - bottom.ink().top, tm.tmHeight);
    EXPECT_LE(baseline.ink().bottom, 40); // "H" sits on the baseline
}

TEST_F(Text, DrawTextWrapsWordsOntoLinesInsideTheRectangle)
{
    Canvas canvas(200, 200);
    canvas.dc.SelectObject(makeFont("DejaVu Sans", FF_SWISS, -12));
    canvas.dc.SetBkMode(TRANSPARENT);
    TEXTMETRIC tm;
    canvas.dc.GetTextMetrics(&tm);
    const CString text = u"a long text that cannot stand on one line of this narrow box";
    CRect r(10, 10, 90, 190);
    const int height = canvas.dc.DrawText(text, &r, DT_WORDBREAK);
    EXPECT_GE(height, 4 * tm.tmHeight);
    // The returned height is a whole number of lines, which the loop below relies on when it
    // divides by the line height.
    EXPECT_EQ(height % tm.tmHeight, 0);
    const CRect ink = canvas.ink();
    EXPECT_EQ(ink & r, ink);
    EXPECT_GT(ink.Height(), 3 * tm.tmHeight);
    // Every line band holds ink: no line was left empty.
    for (int line = 0; line < height / tm.tmHeight; ++line)
    {
        Canvas band(200, 200);
        // Draws the full text again but lets only one line's strip through, so ink found here
        // belongs to that line. The clip is as wide as the canvas and does not hide sideways
        // placement.
        band.dc.IntersectClipRect(0, r.top + line * tm.tmHeight, 200, r.top + (line + 1) * tm.tmHeight);
        // The font must be the one used above, or the words would wrap differently and the strips
        // would not match the lines.
        band.dc.SelectObject(canvas.dc.GetCurrentFont());
        band.dc.DrawText(text, &r, DT_WORDBREAK);
        EXPECT_FALSE(band.ink().IsRectEmpty()) << "line " << line;
    }

    // The needed rectangle: no wider than the box, as high as the text.
    CRect needed = r;
    EXPECT_EQ(canvas.dc.DrawText(text, &needed, DT_WORDBREAK | DT_CALCRECT), height);
    EXPECT_LE(needed.Width(), r.Width());
    EXPECT_EQ(needed.Height(), height);

    // One line without word breaks; line feeds break lines.
    CRect single(10, 10, 90, 190);
    // The text is far wider than 80 pixels, yet it counts as one line because wrapping was not
    // asked for.
    EXPECT_EQ(canvas.dc.DrawText(text, &single, DT_SINGLELINE | DT_CALCRECT), tm.tmHeight);
    CRect two(10, 10, 90, 190);
    // The carriage return and line feed together make one break; counted separately they would
    // give three lines.
    EXPECT_EQ(canvas.dc.DrawText(u"one\r\ntwo", &two, DT_CALCRECT), 2 * tm.tmHeight);
    // A word wider than the box stands alone on its line.
    CRect narrow(0, 0, 10, 100);
    // Neither word fits into 10 pixels. They break at the space but not between letters, which
    // gives two lines.
    EXPECT_EQ(canvas.dc.DrawText(u"wide words", &narrow, DT_WORDBREAK | DT_CALCRECT), 2 * tm.tmHeight);
}

TEST_F(Text, DrawTextPlacesLinesByItsFormat)
{
    // The expected centres follow from the rectangle and half the text width of about 7: 20 + 7 =
    // 27 on the left, 180 - 7 = 173 on the right, and (20 + 180) / 2 = 100 in the middle.
    struct Case
    {
        const char* name;
        UINT format;
        int inkCentre; // where the middle of the ink lies
    };
    // The rectangle runs from 20 to 180; "IIII" is about 14 pixels wide.
    const Case cases[] = {{"left", DT_SINGLELINE, 27},
                          {"centre", DT_SINGLELINE | DT_CENTER, 100},
                          {"right", DT_SINGLELINE | DT_RIGHT, 173}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        Canvas canvas(200, 60);
        canvas.dc.SelectObject(makeFont("DejaVu Sans", FF_SWISS, -12));
        canvas.dc.SetBkMode(TRANSPARENT);
        canvas.dc.SetTextAlign(TA_RIGHT); // not used by DrawText
        CRect r(20, 10, 180, 50);
        canvas.dc.DrawText(u"IIII", &r, c.format | DT_VCENTER);
        const CRect ink = canvas.ink();
        ASSERT_FALSE(ink.IsRectEmpty());
        EXPECT_NEAR((ink.left + ink.right) / 2, c.inkCentre, 4);
        // The rectangle runs from y = 10 to 50, so its middle is 30. The tolerance allows for
        // letters that do not fill their line evenly above and below.
        EXPECT_NEAR((ink.top + ink.bottom) / 2, 30, 4); // vertically centred
    }
}

TEST_F(Text, UnderlineGreyedStringAndSyntheticItalic)
{
    Canvas plain(100, 40), underlined(100, 40);
    plain.dc.SelectObject(makeFont("DejaVu Sans", FF_SWISS, -16));
    // The last three arguments are weight, italic and underline, so this font differs from the
    // plain one only by its line.
    underlined.dc.SelectObject(makeFont("DejaVu Sans", FF_SWISS, -16, 0, 0, 1));
    for (Canvas* c : {&plain, &underlined})
        c->dc.SetBkMode(TRANSPARENT), c->dc.TextOut(10, 5, u"ooo");
    const CRect p = plain.ink(), u = underlined.ink();
    EXPECT_GT(u.bottom, p.bottom);                                    // the line lies below the letters
    // The lowest inked row belongs to the underline, because the letters end higher up.
    EXPECT_EQ(underlined.at(p.left + 1, u.bottom - 1), RGB(0, 0, 0)); // solid under every letter

    Canvas grey(100, 40);
    grey.dc.SelectObject(makeFont("DejaVu Sans", FF_SWISS, -16));
    // The text is wider than the 30 pixels given, so the box from (10, 5) to (40, 25) has to cut
    // it.
    grey.dc.GrayString(nullptr, u"Greyed text", 10, 5, 30, 20);
    const CRect g = grey.ink();
    EXPECT_EQ(g & CRect(10, 5, 40, 25), g);
    EXPECT_GT(grey.count(GetSysColor(COLOR_GRAYTEXT)), 0);
    // The grey must come from the system colour and not from the context's text colour: no pixel
    // may be black.
    EXPECT_EQ(grey.count(RGB(0, 0, 0)), 0);

    // DejaVu has no italic face here: the layer slants the regular one.
    Canvas upright(100, 40), slanted(100, 40);
    upright.dc.SelectObject(makeFont("DejaVu Sans", FF_SWISS, -24));
    slanted.dc.SelectObject(makeFont("DejaVu Sans", FF_SWISS, -24, 0, 1));
    for (Canvas* c : {&upright, &slanted})
        c->dc.SetBkMode(TRANSPARENT), c->dc.TextOut(20, 5, u"l");
    // An upright "l" is little more than one narrow stroke, so a slant over its height clearly
    // widens the ink. The margin of 2 keeps a small difference at the edges from passing as a
    // slant.
    EXPECT_GT(slanted.ink().Width(), upright.ink().Width() + 2);
}
