#pragma once
// The GUI context, an in-memory screen with one root, and on it a panel view whose root child is a
// logging container ("panel"); helpers to read pixels and to name children.

#include "platform/sys/GuiContext.h"
#include "platform/win/MemoryScreen.h"
#include "platform/win/WindowDC.h"
#include "support/PanelKit.h"
#include "support/TestFonts.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace ks::test
{
/// The names of a container's children, front-most first: "a b c".
inline std::string order(TestNode& parent)
{
    std::string out;
    for (CVisualOb* child : parent.children())
        out += (out.empty() ? "" : " ") + static_cast<TestNode*>(child)->name;
    return out;
}

/// A node that is a window of the tree: a plain child window that logs the parts it paints.
class TestWindowNode : public CWnd, public CWndOb
{
public:
    ~TestWindowNode() override
    {
        CWndOb::Close();
        DestroyWindow();
    }
    /// The window made inside the nearest window-backed ancestor at the node's place there.
    bool make()
    {
        CWndOb* host = GetParentWndOb();
        return host && Create(nullptr, u"", WS_CHILD | WS_VISIBLE, GetRectInHostWindow(), host->GetWnd(), 0);
    }
    std::vector<CRect> paints;

protected:
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override
    {
        if (message != WM_PAINT) return CWnd::WindowProc(message, wParam, lParam);
        CPaintDC dc(this);
        paints.push_back(dc.m_ps.rcPaint);
        return 0;
    }
};

class PanelTest : public ::testing::Test
{
protected:
    static constexpr int kRootX = 100, kRootY = 50, kWidth = 400, kHeight = 300;

    void SetUp() override
    {
        useProjectFonts();
        root = screen.MakeRoot(kWidth, kHeight, kRootX, kRootY);
        ASSERT_TRUE(root);
        panel = new TestNode("panel", &log, RGB(255, 255, 255));
        view = TestPanelView::Make(root.get(), kWidth, kHeight, panel);
        screen.Focus(*root, true);
        screen.Pump();
        log.clear();
    }
    void TearDown() override
    {
        view.reset();
        root.reset();
    }

    /// A child of the panel at `rect`, opened.
    TestNode* child(const std::string& name, const CRect& rect, TestNode* parent = nullptr,
                    uint32_t flags = 0)
    {
        auto* node = (parent ? parent : panel)->add(new TestNode(name, &log), rect);
        node->SetFlags(flags, true);
        node->Open();
        return node;
    }
    COLORREF pixel(int x, int y)
    {
        const CBitmap picture = root->Snapshot();
        const BitmapPixels p = picture.GetPixels();
        return win::pixelToColorRef(p.data[size_t(y) * size_t(p.stride) + size_t(x)]);
    }
    /// Screen points of view (root client) points.
    int sx(int x) const { return kRootX + x; }
    int sy(int y) const { return kRootY + y; }

    GuiContextLock gui;
    win::MemoryScreen screen;
    std::unique_ptr<win::RootWindow> root;
    EventLog log;
    TestNode* panel = nullptr;
    std::unique_ptr<TestPanelView> view;
};
} // namespace ks::test
