// The window tree: z-order and hit testing of overlapping children, geometry and conversions,
// frames, text and font, native windows.

#include "WindowKit.h"

using namespace ks::test;

namespace
{
class WindowTree : public WindowTest
{
};
} // namespace

TEST_F(WindowTree, OverlappingChildrenAreHitAndClickedInZOrder)
{
    // a (10,10)-(110,110) and b (60,60)-(160,160) overlap in (60,60)-(110,110); c lies inside a.
    Log log;
    // The log is declared before the windows because their destructors destroy them, which still
    // logs messages. Destruction runs in reverse, so c goes before its parent a.
    TestWindow a("a", &log), b("b", &log), c("c", &log);
    ASSERT_TRUE(a.make(root.get(), CRect(10, 10, 110, 110)));
    ASSERT_TRUE(b.make(root.get(), CRect(60, 60, 160, 160)));
    ASSERT_TRUE(c.make(&a, CRect(5, 5, 25, 25)));
    EXPECT_EQ(root->GetWindow(GW_CHILD), &a) << "a new child goes behind its older siblings";
    EXPECT_EQ(a.GetWindow(GW_HWNDNEXT), &b);

    struct Case
    {
        const char* name;
        std::function<void()> arrange;
        POINT at;
        const char* hit;
    };
    // The cases build on each other and cannot be reordered: each `arrange` changes what the
    // earlier ones left. The last needs b still hidden. It moves c to (100,100)-(140,140) of the
    // root, so (115,115) lies in c's rectangle but beyond a's edge at 110. With b shown, b would
    // be hit there instead of the root.
    const Case cases[] = {
        {"a in front in the overlap", [] {}, {80, 80}, "a"},
        {"b alone", [] {}, {150, 150}, "b"},
        {"a's child", [] {}, {20, 20}, "c"},
        {"b brought to the top",
         [&] { b.SetWindowPos(HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE); },
         {80, 80},
         "b"},
        {"b sent behind a", [&] { b.SetWindowPos(&a, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE); }, {80, 80}, "a"},
        {"a sent to the bottom",
         [&] { a.SetWindowPos(HWND_BOTTOM, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE); },
         {80, 80},
         "b"},
        {"b hidden", [&] { b.ShowWindow(SW_HIDE); }, {80, 80}, "a"},
        {"a's child outside a is clipped", [&] { c.MoveWindow(90, 90, 40, 40); }, {115, 115}, "root"},
    };
    for (const Case& k : cases)
    {
        SCOPED_TRACE(k.name);
        k.arrange();
        CWnd* hit = CWnd::WindowFromPoint({sx(k.at.x), sy(k.at.y)});
        // The root is ruled out first, as it is no TestWindow. The other windows here all are,
        // which makes the cast valid.
        const std::string name = hit == root.get() ? "root"
                                 : hit             ? static_cast<TestWindow*>(hit)->name
                                                   : "none";
        EXPECT_EQ(name, k.hit);
        log.clear();
        screen.Click(sx(k.at.x), sy(k.at.y));
        // The root writes nothing to the log, so "root" stands when no child reports the press.
        // Otherwise the name is what precedes the first space of the line: "a" from "a
        // WM_LBUTTONDOWN 70,70".
        std::string pressed = "root";
        for (const std::string& line : log)
            if (line.find("WM_LBUTTONDOWN") != std::string::npos) pressed = line.substr(0, line.find(' '));
        EXPECT_EQ(pressed, k.hit);
    }
}

TEST_F(WindowTree, GeometryAndScreenConversionsFollowTheFrame)
{
    // A bordered child with scroll bars at (20, 30) of a child at (10, 10) of the root at (100, 50).
    TestWindow outer, inner;
    ASSERT_TRUE(outer.make(root.get(), CRect(10, 10, 300, 250)));
    ASSERT_TRUE(inner.make(&outer, CRect(20, 30, 220, 180),
                           WS_CHILD | WS_VISIBLE | WS_BORDER | WS_VSCROLL | WS_HSCROLL));
    // This one metric is used for both directions below, so the expected sizes take the horizontal
    // bar to be as high as the vertical one is wide.
    const int bar = GetSystemMetrics(SM_CXVSCROLL);
    CRect r;
    inner.GetWindowRect(&r);
    // On the screen outer starts at (110, 60), and inner's (20, 30) is added to that. The size
    // stays 200 by 150, frame included.
    EXPECT_EQ(r, CRect(130, 90, 330, 240));
    inner.GetClientRect(&r);
    EXPECT_EQ(r, CRect(0, 0, 200 - 2 - bar, 150 - 2 - bar));
    POINT p{0, 0};
    inner.ClientToScreen(&p);
    // The client area starts inside the one-pixel border, hence (130, 90) plus (1, 1).
    EXPECT_EQ(CPoint(p), CPoint(131, 91));
    inner.ScreenToClient(&p);
    EXPECT_EQ(CPoint(p), CPoint(0, 0));
    POINT q{5, 5};
    inner.MapWindowPoints(&outer, &q, 1);
    // (5, 5) plus the border's (1, 1) plus inner's place (20, 30) in outer.
    EXPECT_EQ(CPoint(q), CPoint(26, 36));

    CRect client(20, 30, 120, 80);
    inner.CalcWindowRect(&client);
    EXPECT_EQ(client, CRect(19, 29, 121, 81)) << "the border only";
    // The call above changed the rectangle in place, so it is set anew.
    client = CRect(20, 30, 120, 80);
    inner.CalcWindowRect(&client, CWnd::adjustOutside);
    EXPECT_EQ(client, CRect(19, 29, 121 + bar, 81 + bar)) << "with the scroll bars";
    CWnd* hit = CWnd::WindowFromPoint({130 + 1 + 10, 90 + 1 + 10});
    EXPECT_EQ(hit, &inner);
}

TEST_F(WindowTree, TextIsKeptWholeAndTheFontIsTheWindowsOwnCopy)
{
    TestWindow w;
    ASSERT_TRUE(w.make(root.get(), CRect(0, 0, 10, 10)));
    const CString long600(u'x', 600);
    w.SetWindowText(long600);
    CString back;
    w.GetWindowText(back);
    EXPECT_EQ(back, long600);
    char16_t cut[8];
    // The buffer size counts the terminating null, so 8 leaves room for 7 characters, and the
    // result counts only those.
    EXPECT_EQ(w.GetWindowText(cut, 8), 7);
    EXPECT_EQ(CString(cut), CString(u'x', 7));

    EXPECT_EQ(w.GetFont(), nullptr);
    {
        // The font and its LOGFONT end with this block, so the height read after it can only come
        // from what the window keeps itself.
        LOGFONT lf;
        lf.lfHeight = -20;
        CFont font;
        ASSERT_TRUE(font.CreateFontIndirect(&lf));
        w.SetFont(&font);
    }
    ASSERT_NE(w.GetFont(), nullptr);
    EXPECT_EQ(w.GetFont()->GetLogFont().lfHeight, -20);
}

TEST_F(WindowTree, NativeWindowsFollowTheirWindowsPlaceAndVisibility)
{
    TestWindow holder;
    ASSERT_TRUE(holder.make(root.get(), CRect(40, 40, 240, 240)));
    CNativeWnd native;
    ASSERT_TRUE(native.Create(WS_VISIBLE, CRect(10, 20, 110, 70), &holder, 88));
    ASSERT_EQ(screen.NativeWindows().size(), 1u);
    const auto first = screen.NativeWindows().front();
    EXPECT_EQ(native.GetNativeId(), first.id);
    EXPECT_EQ(first.root, root.get());
    // Relative to the root's client area, not the screen: 40 + 10 and 40 + 20, with the size of
    // 100 by 50 kept.
    EXPECT_EQ(first.rect, CRect(50, 60, 150, 110));
    EXPECT_TRUE(first.visible);

    holder.MoveWindow(60, 40, 200, 200);
    EXPECT_EQ(screen.NativeWindows().front().rect, CRect(70, 60, 170, 110)) << "moves with its parent";
    // Only the holder is hidden; the native window was created with WS_VISIBLE and is not touched,
    // so the state listed must take its parent into account.
    holder.ShowWindow(SW_HIDE);
    EXPECT_FALSE(screen.NativeWindows().front().visible) << "hidden with its parent";
    native.DestroyWindow();
    EXPECT_TRUE(screen.NativeWindows().empty());
    EXPECT_EQ(holder.GetNativeId(), 0u);
}
