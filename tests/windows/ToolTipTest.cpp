// Tool tips: a window's hit test names the tool, the text comes after the hover delay, wrapped at
// the width its window asks for; no tip where no tool is named.

#include "WindowKit.h"

#include "platform/win/ToolTips.h"

using namespace ks::test;
using ks::win::shownToolTip;

namespace
{
const char16_t* const kHint = u"A hint long enough to be wrapped over several lines at 128 pixels";

/// Names one tool over its left half (its text asked for when shown), none elsewhere; answers the
/// text request as the panel view does: the first request sets the tip's maximum width to 128.
class Tipped : public TestWindow
{
public:
    Tipped() : TestWindow("tipped")
    {
        answer = [this](UINT message, WPARAM, LPARAM lParam, LRESULT&)
        {
            if (message != WM_NOTIFY) return false;
            auto* info = reinterpret_cast<NMTTDISPINFO*>(lParam);
            if (info->hdr.code != TTN_NEEDTEXT) return false;
            ++requests;
            if (requests == 1) info->hdr.hwndFrom->SendMessage(TTM_SETMAXTIPWIDTH, 0, 128);
            info->lpszText = const_cast<char16_t*>(kHint);
            return true;
        };
    }
    INT_PTR OnToolHitTest(CPoint point, TOOLINFO* info) const override
    {
        const CRect tool(0, 0, 50, 100);
        if (!tool.PtInRect(point)) return -1;
        info->hwnd = const_cast<Tipped*>(this);
        info->uId = 9;
        info->rect = tool;
        info->lpszText = LPSTR_TEXTCALLBACK;
        info->uFlags |= TTF_NOTBUTTON | TTF_DI_SETITEM;
        return 1;
    }
    int requests = 0;
};

class ToolTips : public WindowTest
{
protected:
    void SetUp() override
    {
        WindowTest::SetUp();
        // At root (20, 20): the tool is screen (120, 70)-(170, 170).
        ASSERT_TRUE(tipped.make(root.get(), CRect(20, 20, 120, 120)));
        ASSERT_TRUE(child.make(&tipped, CRect(10, 10, 30, 30)));
        tipped.EnableToolTips();
    }

    Tipped tipped;
    TestWindow child{"child"};
};
} // namespace

TEST_F(ToolTips, TheToolsTextShowsAfterTheDelayWrappedAtTheWidthAskedFor)
{
    screen.MouseMove(140, 120);
    screen.Advance(499);
    EXPECT_FALSE(shownToolTip());
    screen.Advance(1);
    const auto tip = shownToolTip();
    ASSERT_TRUE(tip);
    EXPECT_EQ(tip->text, CString(kHint));
    EXPECT_EQ(tip->maxWidth, 128);
    EXPECT_LE(tip->textRect.Width(), 128);
    EXPECT_GE(tip->textRect.Height(), 3 * 12) << "several lines of a 12-pixel font";
    EXPECT_GE(tip->screenRect.top, 120 + 20) << "below the pointer";
    EXPECT_EQ(tipped.requests, 1);

    // Drawn over the root: its frame, its background, and ink only inside the text's rectangle.
    const CRect r = tip->screenRect - CPoint(kRootX, kRootY);
    EXPECT_EQ(pixel(r.left, r.top), GetSysColor(COLOR_INFOTEXT));
    EXPECT_EQ(pixel(r.left + 1, r.top + 1), GetSysColor(COLOR_INFOBK));
    const CBitmap picture = root->Snapshot();
    int ink = 0;
    for (int y = r.top + 1; y < r.bottom - 1; ++y)
        for (int x = r.left + 1; x < r.right - 1; ++x)
        {
            const BitmapPixels p = picture.GetPixels();
            if (ks::win::pixelToColorRef(p.data[size_t(y) * size_t(p.stride) + size_t(x)]) ==
                GetSysColor(COLOR_INFOBK))
                continue;
            ++ink;
            EXPECT_TRUE((tip->textRect - CPoint(kRootX, kRootY)).PtInRect(CPoint(x, y))) << x << "," << y;
        }
    EXPECT_GT(ink, 50);

    // Moving within the tool keeps it; leaving the tool takes it away; it stays away there.
    screen.MouseMove(145, 125);
    EXPECT_TRUE(shownToolTip());
    screen.MouseMove(200, 120);
    EXPECT_FALSE(shownToolTip());
    screen.Advance(2000);
    EXPECT_FALSE(shownToolTip());
}

TEST_F(ToolTips, NoTipWhereNoToolIsNamedAndNoneAfterAClickOrTheAutoPop)
{
    struct Case
    {
        const char* name;
        std::function<void()> act;
        bool shown;
    };
    const Case cases[] = {
        {"over the part without a tool", [&] { screen.MouseMove(200, 120), screen.Advance(1000); }, false},
        {"over the root", [&] { screen.MouseMove(400, 300), screen.Advance(1000); }, false},
        {"over a child: its parent names the tool", [&] { screen.MouseMove(135, 85), screen.Advance(600); },
         true},
        {"a press puts it away",
         [&] { screen.MouseMove(140, 120), screen.Advance(600), screen.Click(140, 120); }, false},
        {"it goes by itself after 5 s", [&] { screen.MouseMove(140, 120), screen.Advance(600 + 5000); },
         false},
        {"tool tips disabled",
         [&] { tipped.EnableToolTips(FALSE), screen.MouseMove(140, 120), screen.Advance(1000); }, false},
    };
    for (const Case& k : cases)
    {
        SCOPED_TRACE(k.name);
        screen.MouseMove(450, 340); // away from every tool
        k.act();
        EXPECT_EQ(bool(shownToolTip()), k.shown);
    }
}
