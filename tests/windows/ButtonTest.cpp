// Push buttons and bitmap buttons: one clicked notification per click or space bar, the pushed look
// while held, and the bitmap button's picture.

#include "ControlKit.h"
#include "platform/win/Pictures.h"

using namespace ks::test;

namespace
{
// One push button, 100 by 30 pixels with id 7, as a child of the panel. The base set-up runs
// before the button is created on the panel, and the pump lets pending window work finish before a
// test sends input.
class Buttons : public ControlTest
{
protected:
    void SetUp() override
    {
        ControlTest::SetUp();
        ASSERT_TRUE(
            button.Create(u"Go", WS_CHILD | WS_VISIBLE | WS_TABSTOP, CRect(20, 20, 120, 50), &panel, 7));
        screen.Pump();
    }
    // Its reflected list records the notifications that the parent hands back to the control.
    Reflecting<CButton> button;
};
} // namespace

// All rows act on the same button in turn, so each must leave it released and enabled for the next
// one. The commas in the actions are sequence operators: the inputs happen strictly from left to
// right.
TEST_F(Buttons, AClickOrTheSpaceBarGivesOneClickedNotification)
{
    const CPoint inside = centreOf(button), outside(kRootX + 300, kRootY + 200);
    const struct
    {
        const char* name;
        std::function<void()> act;
        size_t clicks;
    } cases[] = {
        {"a click", [&] { screen.Click(inside.x, inside.y); }, 1},
        {"a double click is two clicks",
         [&] { screen.Click(inside.x, inside.y), screen.Click(inside.x, inside.y); }, 2},
        {"released outside",
         [&]
         {
             screen.MouseDown(inside.x, inside.y), screen.MouseMove(outside.x, outside.y),
                 screen.MouseUp(outside.x, outside.y);
         },
         0},
        {"out and back in before the release",
         [&]
         {
             screen.MouseDown(inside.x, inside.y), screen.MouseMove(outside.x, outside.y),
                 screen.MouseMove(inside.x, inside.y), screen.MouseUp(inside.x, inside.y);
         },
         1},
        {"pressed elsewhere, released on it",
         [&] { screen.MouseDown(outside.x, outside.y), screen.MouseUp(inside.x, inside.y); }, 0},
        {"the space bar", [&] { button.SetFocus(), screen.PressKey(VK_SPACE); }, 1},
        {"the space bar held down",
         [&] {
             // The second key-down is flagged as an auto-repeat. Holding the key must not add
             // clicks, so the whole press and release counts once.
             button.SetFocus(), screen.KeyDown(VK_SPACE), screen.KeyDown(VK_SPACE, true),
                 screen.KeyUp(VK_SPACE);
         },
         1},
        {"BM_CLICK", [&] { button.SendMessage(BM_CLICK); }, 1},
        {"disabled",
         [&] { button.EnableWindow(FALSE), screen.Click(inside.x, inside.y), button.EnableWindow(TRUE); }, 0},
    };
    for (const auto& k : cases)
    {
        SCOPED_TRACE(k.name);
        notices.clear();
        // Emptied together with the notices, since both lists keep growing across rows and are
        // compared by count.
        button.reflected.clear();
        screen.Advance(1000); // no double click with the row before
        k.act();
        EXPECT_EQ(count(WM_COMMAND, BN_CLICKED), k.clicks);
        // The total size is compared, so a reflected notification of another kind would fail the
        // row as well.
        EXPECT_EQ(button.reflected.size(), k.clicks) << "the parent left it to its default: reflected";
    }
}

TEST_F(Buttons, AButtonShowsPushedWhileHeldAndTakesTheFocus)
{
    const CPoint inside = centreOf(button);
    // A point of the face away from the caption.
    const CPoint face = onScreen(button, CPoint(8, 15));
    EXPECT_EQ(at(face), GetSysColor(COLOR_BTNFACE));
    screen.MouseDown(inside.x, inside.y);
    EXPECT_EQ(at(face), GetSysColor(COLOR_BTNSHADOW));
    EXPECT_EQ(GetFocus(), &button);
    // Masked because the focus bit is set too while the button is held. After the release the
    // whole state is compared, which proves that the pushed bit is gone and the focus stays.
    EXPECT_EQ(button.GetState() & BST_PUSHED, BST_PUSHED);
    screen.MouseUp(inside.x, inside.y);
    EXPECT_EQ(at(face), GetSysColor(COLOR_BTNFACE));
    EXPECT_EQ(button.GetState(), BST_FOCUS);
}

TEST_F(Buttons, ABitmapButtonShowsItsPictureAndClicks)
{
    CBitmapButton browse;
    ASSERT_TRUE(browse.Create(u"", WS_CHILD | WS_VISIBLE | BS_OWNERDRAW, CRect(200, 20, 230, 50), &panel, 9));
    ASSERT_TRUE(browse.LoadBitmaps(IDB_BROWSE_BTNU));
    // Needs the picture loaded first, since it takes the size from it: the 30 by 30 window shrinks
    // to 20 by 20.
    browse.SizeToContent();
    CRect r;
    browse.GetClientRect(&r);
    EXPECT_EQ(r.Size(), CSize(20, 20));
    const CBitmap picture = LoadBitmap(IDB_BROWSE_BTNU);
    // The picture is loaded a second time on its own to give the expected colours. The stride
    // counts pixels here, not bytes, as the index y * stride + x shows; (19, 19) is the last pixel
    // of the 20 by 20 picture.
    const BitmapPixels p = picture.GetPixels();
    for (const CPoint point : {CPoint(0, 0), CPoint(10, 10), CPoint(5, 14), CPoint(19, 19)})
        EXPECT_EQ(at(onScreen(browse, point)), ks::win::pixelToColorRef(p.data[point.y * p.stride + point.x]))
            << point.x << "," << point.y;
    click(browse, CPoint(10, 10));
    EXPECT_EQ(count(WM_COMMAND, BN_CLICKED), 1u);
    EXPECT_FALSE(browse.LoadBitmaps(1)) << "an unknown picture";
}
