// The drawn patch selector of a module with patches: what it draws, and what a click on its triangle
// (the program list) or on "EDIT" (the panel view) does.

#include "../drawing/DrawingKit.h"
#include "GuiKit.h"

#include "document/CUG_with_patches.h"
#include "gui/OwnerDrawn.h"
#include "gui/SkinFontInfo.h"
#include "panel/PanelBuilder.h"
#include "panel/PatchSelector.h"

#include <vector>

using namespace ks::test;

namespace
{
/// Eight named programs, the fifth ("Lead", program 5) current; records program changes and
/// requests for the panel view.
class PatchSelectorModule : public CUG_with_patches
{
public:
    int32_t GetCurrentProgram() override { return current; }
    void SetProgram(int32_t program) override { chosen.push_back(current = program); }
    CString GetCurrentProgramName() override { return GetProgramName(current); }
    CString GetProgramName(int32_t n) override { return n >= 0 && n < 8 ? CString(kNames[n]) : CString(); }
    int32_t GetProgramCount() override { return 8; }
    void OpenPanelView() override { ++panelViews; }
    /// Like a container: its own menu commands do nothing.
    void OnMenuCommand(int32_t, int32_t) override {}

    static constexpr const char16_t* kNames[8] = {u"Init",  u"Bass", u"Pad",   u"Keys",
                                                  u"Pluck", u"Lead", u"Brass", u"Bells"};
    int32_t current = 5;
    std::vector<int32_t> chosen;
    int panelViews = 0;
};

/// The bounding box of the ink inside `area`.
CRect patchSelectorInk(const Canvas& canvas, const CRect& area)
{
    CRect box;
    for (int y = area.top; y < area.bottom; ++y)
        for (int x = area.left; x < area.right; ++x)
            if (canvas.at(x, y) != ks::test::kWhite) box |= CRect(x, y, x + 1, y + 1);
    return box;
}

class PatchSelectors : public PanelTest
{
protected:
    void SetUp() override
    {
        PanelTest::SetUp();
        ks::panel::installPanelBuilder();
    }
    void TearDown() override
    {
        ks::win::dismissMenu();
        PanelTest::TearDown();
    }
    /// The module's selector host on a node of the panel at (30, 40), laid out at its preferred size.
    CVisualOb* placeSelector()
    {
        TestNode* sub = child("sub", CRect(30, 40, 230, 140));
        module.CreatePanelControls(sub, nullptr);
        auto children = sub->children();
        EXPECT_EQ(children.size(), 1u);
        if (children.empty()) return nullptr;
        CVisualOb* host = children.front();
        const CSize size = host->Measure(400, 400);
        host->SetRect(CRect(CPoint(0, 0), size));
        host->Open();
        screen.Pump();
        return host;
    }
    /// A click at a point of the host.
    void clickAt(CVisualOb* host, int x, int y)
    {
        screen.Advance(300);
        const CPoint p = host->LocalToScreen(x, y);
        screen.Click(p.x, p.y);
        screen.Pump();
    }

    PatchSelectorModule module;
};
} // namespace

TEST_F(PatchSelectors, DrawsTheProgramEditAndTheTriangle)
{
    CVisualOb* host = placeSelector();
    ASSERT_NE(host, nullptr);
    EXPECT_EQ(host->GetRect().Size(), CSize(128, 50));
    auto* link = dynamic_cast<OwnerDrawnLink*>(host);
    ASSERT_NE(link, nullptr);
    ASSERT_NE(link->GetDrawingOwner(), nullptr);
    Canvas drawn(128, 50);
    link->GetDrawingOwner()->OnPaint(host, drawn.dc);

    // The program line and "EDIT" as the "tty" style draws them, "EDIT" right-aligned to 126.
    Canvas expected(128, 50);
    SkinTextScope scope;
    scope.Select(host->GetSkin(), expected.dc, u"tty");
    expected.dc.TextOut(0, 0, CString(u"  6 Lead"));
    CRect editBox(0, 20, 126, 50);
    expected.dc.DrawText(CString(u"EDIT"), &editBox, DT_SINGLELINE | DT_RIGHT);
    scope.Restore(expected.dc);
    for (int y = 0; y < 50; ++y)
        for (int x = 0; x < 117; ++x)
            ASSERT_EQ(drawn.at(x, y), expected.at(x, y)) << "at " << x << "," << y;
    const CRect editInk = patchSelectorInk(expected, CRect(0, 20, 128, 50));
    ASSERT_FALSE(editInk.IsRectEmpty());
    const CRect spot = ks::panel::PatchSelector::Of(module).GetEditSpot();
    EXPECT_EQ(spot.right, 126);
    EXPECT_EQ(spot.top, 20);
    EXPECT_TRUE((spot & editInk) == editInk) << "the edit spot holds the word";

    // The triangle: outlined in bright green, filled in dark green, nothing beside it.
    EXPECT_EQ(drawn.at(118, 2), RGB(0, 255, 0));
    EXPECT_EQ(drawn.at(125, 2), RGB(0, 255, 0));
    EXPECT_EQ(drawn.at(122, 3), RGB(0, 155, 0));
    EXPECT_EQ(drawn.at(117, 2), ks::test::kWhite);
    EXPECT_EQ(drawn.at(122, 8), ks::test::kWhite);
    EXPECT_EQ(patchSelectorInk(drawn, CRect(117, 0, 128, 20)), CRect(118, 2, 127, 7));
}

TEST_F(PatchSelectors, TheTrianglePopsTheProgramListAndEditAsksForThePanelView)
{
    CVisualOb* host = placeSelector();
    ASSERT_NE(host, nullptr);
    clickAt(host, 60, 5);
    EXPECT_TRUE(ks::win::openMenu().empty()) << "the program line opens nothing";

    clickAt(host, 122, 4);
    const auto levels = ks::win::openMenu();
    ASSERT_EQ(levels.size(), 1u);
    EXPECT_EQ(levels[0].screenRect.TopLeft(), host->LocalToScreen(118, 2));
    ASSERT_EQ(levels[0].entries.size(), 8u);
    EXPECT_EQ(levels[0].entries[2].text, CString(u"3:Pad"));
    EXPECT_EQ(levels[0].entries[2].id, 34930u);
    ASSERT_TRUE(ks::win::chooseMenuItem(u"3:Pad"));
    screen.Pump();
    EXPECT_EQ(module.chosen, std::vector<int32_t>{2}) << "the module's own menu commands do nothing";

    const CRect spot = ks::panel::PatchSelector::Of(module).GetEditSpot();
    ASSERT_FALSE(spot.IsRectEmpty()) << "painted on screen";
    clickAt(host, spot.CenterPoint().x, spot.CenterPoint().y);
    EXPECT_EQ(module.panelViews, 1);
    EXPECT_TRUE(ks::win::openMenu().empty());
}

TEST_F(PatchSelectors, AModuleThatGoesTakesItsSelectorAndHosts)
{
    auto* gone = new PatchSelectorModule();
    TestNode* sub = child("sub", CRect(30, 40, 230, 140));
    gone->CreatePanelControls(sub, nullptr);
    gone->CreatePanelControls(sub, nullptr);
    ASSERT_EQ(sub->children().size(), 2u) << "one selector, a host per build";
    EXPECT_EQ(dynamic_cast<OwnerDrawnLink*>(sub->children()[0])->GetDrawingOwner(),
              dynamic_cast<OwnerDrawnLink*>(sub->children()[1])->GetDrawingOwner());
    delete gone; // sanitizer build: neither the selector nor a host is used afterwards
    EXPECT_TRUE(sub->children().empty());
}
