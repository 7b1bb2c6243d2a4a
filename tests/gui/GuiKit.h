#pragma once
// The window tests' in-memory screen and root, and on it a panel view whose root child is a logging
// container ("panel"); a window node for tests; the names of a container's children.

#include "support/PanelKit.h"
#include "windows/WindowKit.h"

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

/// The window tests' screen and root, with a panel view on the root.
class PanelTest : public WindowTest
{
protected:
    void SetUp() override
    {
        WindowTest::SetUp();
        panel = new TestNode("panel", &log, RGB(255, 255, 255));
        view = TestPanelView::Make(root.get(), kWidth, kHeight, panel);
        screen.Focus(*root, true);
        screen.Pump();
        log.clear();
    }
    void TearDown() override
    {
        view.reset();
        WindowTest::TearDown();
    }

    /// A child of the panel (or of `parent`) at `rect`, opened.
    TestNode* child(const std::string& name, const CRect& rect, TestNode* parent = nullptr,
                    uint32_t flags = 0)
    {
        auto* node = (parent ? parent : panel)->add(new TestNode(name, &log), rect);
        node->SetFlags(flags, true);
        node->Open();
        return node;
    }

    EventLog log;
    TestNode* panel = nullptr;
    std::unique_ptr<TestPanelView> view;
};
} // namespace ks::test
