// The drawn GUI of an older-interface module (CPlugin2) on a panel, with the fixture library's SDK2
// synth, whose GUI part paints its whole visual green (and more, which the clip must take away) and
// notes the calls it gets.
#include "FixtureLibrary.h"
#include "GuiHostKit.h"

#include "gui/OwnerDrawn.h"
#include "gui/SkinInfo.h"
#include "gui/SkinManager.h"
#include "panel/PanelBuilder.h"
#include "platform/gmpi/GmpiLegacy.h"
#include "support/SkinBuilder.h"
#include "windows/WindowKit.h"

#include <gtest/gtest.h>

#include <bit>
#include <cstdlib>
#include <filesystem>

using namespace ks::test;

namespace
{
constexpr CRect kSdk2GuiPlace(120, 60, 200, 140);

class Sdk2GuiPanelTest : public WindowTest
{
protected:
    void SetUp() override
    {
        WindowTest::SetUp();
        ks::panel::installPanelBuilder();
        ASSERT_TRUE(library.probe);
        panel = new GuiHostSkinnedNode("panel", &log, RGB(255, 255, 255));
        frame = panel->add(new TestNode("frame", &log), kSdk2GuiPlace);
        view = TestPanelView::Make(root.get(), kWidth, kHeight, panel);
        screen.Pump();
        module = createOlderDocument(library);
        ASSERT_NE(module, nullptr);
        seen();
    }
    void TearDown() override
    {
        view.reset();
        module.reset();
        WindowTest::TearDown();
    }

    /// The module's panel controls made in the frame, placed at its corner and opened; null when
    /// none were made.
    CVisualOb* showGui()
    {
        const size_t before = frame->children().size();
        module->CreatePanelControls(frame, nullptr);
        if (frame->children().size() == before) return nullptr;
        CVisualOb* host = frame->children().front();
        host->SetRect(CRect(CPoint(0, 0), host->Measure(500, 500)));
        host->Open();
        return host;
    }
    intptr_t call(int32_t opcode, intptr_t index = 0, intptr_t value = 0, void* pointer = nullptr)
    {
        return module->HandleGuiCallback(opcode, index, value, pointer, 0.0f);
    }
    std::string seen() { return library.logSince(mark); }

    FixtureLibrary library{"sdk2.ksm"};
    size_t mark = 0;
    EventLog log;
    GuiHostSkinnedNode* panel = nullptr;
    TestNode* frame = nullptr;
    std::unique_ptr<TestPanelView> view;
    std::unique_ptr<CPlugin2> module;
};
} // namespace

TEST_F(Sdk2GuiPanelTest, PaintsOnlyItsRectangleAndGetsTheMouseWithItsFlags)
{
    const CBitmap before = root->Snapshot();
    CVisualOb* host = showGui();
    ASSERT_NE(host, nullptr);
    EXPECT_EQ(host->GetClientRect().Size(), CSize(40, 20)) << "the size the GUI part asked for";
    EXPECT_EQ(seen(), "gui visual open 40 20\n");

    const CBitmap after = root->Snapshot();
    saveTestPicture(*root, "sdk2-drawn-gui.png");
    EXPECT_EQ(seen(), "gui paint 40 20\n");
    const CRect place = host->GetRectInHostWindow();
    const DrawnPixels drawn = drawnPixels(before, after, place, RGB(0, 255, 0));
    EXPECT_EQ(drawn.inside, 40 * 20);
    EXPECT_EQ(drawn.changedOutside, 0);

    // A press and release in the visual's own coordinates, the flags as a float's bits.
    screen.Click(sx(place.left + 7), sy(place.top + 9));
    screen.Pump();
    const std::string mouse = seen();
    EXPECT_NE(mouse.find("gui mouse 3 7 9 flags 1 visual 1\n"), std::string::npos) << mouse;
    EXPECT_NE(mouse.find("gui mouse 4 7 9 flags 0 visual 1\n"), std::string::npos) << mouse;

    host->Close();
    EXPECT_EQ(seen(), "gui visual close 40 20\n");
}

TEST_F(Sdk2GuiPanelTest, VisualCallsOfTheGuiPart)
{
    const KnobLabelSkin skin(*panel);
    CVisualOb* host = showGui();
    ASSERT_NE(host, nullptr);
    const auto visual = reinterpret_cast<intptr_t>(host);

    // A style asked for in capitals: its five values and its font.
    gmpi::MpTextStyle style{};
    EXPECT_NE(call(10, visual, reinterpret_cast<intptr_t>("KNOB_Label"), &style), 0);
    EXPECT_EQ(style.fontSize, 17);
    EXPECT_GT(style.averageCharHeight, 0);

    // Capture through the info block.
    gmpi::legacy::GuiVisualInfo info{40, 20, host};
    EXPECT_EQ(call(20, 0, 0, &info), 0);
    call(18, 0, 0, &info);
    EXPECT_EQ(host->GetCaptureObject(), host);
    EXPECT_EQ(call(20, 0, 0, &info), 1);
    call(19, 0, 0, &info);
    EXPECT_EQ(call(20, 0, 0, &info), 0);

    // Parents, point mapping, window coordinates and invalidation.
    EXPECT_EQ(call(27, visual), reinterpret_cast<intptr_t>(frame));
    gmpi::legacy::GuiPoint point{3, 4};
    call(28, visual, reinterpret_cast<intptr_t>(panel), &point);
    EXPECT_EQ(point.x, kSdk2GuiPlace.left + 3);
    EXPECT_EQ(point.y, kSdk2GuiPlace.top + 4);
    point = {3, 4};
    call(29, visual, 0, &point);
    const CPoint corner = host->GetRectInHostWindow().TopLeft();
    EXPECT_EQ(point.x, corner.x + 3);
    EXPECT_EQ(point.y, corner.y + 4);
    frame->invalidated.clear();
    RECT dirty{1, 2, 5, 6};
    call(30, visual, 0, &dirty);
    EXPECT_FALSE(frame->invalidated.empty()) << "the visual's invalidation reaches its parent";
    EXPECT_EQ(call(12, visual), 0) << "a drawn visual has no window of its own";

    // Words that are not visuals of the module are answered with 0 and read nowhere.
    int notAVisual = 0;
    EXPECT_EQ(call(27, reinterpret_cast<intptr_t>(&notAVisual)), 0);
    gmpi::legacy::GuiVisualInfo stranger{1, 1, &notAVisual};
    EXPECT_EQ(call(18, 0, 0, &stranger), 0);
    EXPECT_NE(host->GetCaptureObject(), host);
    host->Close();
}

TEST_F(Sdk2GuiPanelTest, WidthZeroLeavesNoDrawnVisualAndFlagBitZeroMarksTheControlVisual)
{
    call(3, 0, 0);
    EXPECT_EQ(showGui(), nullptr);
    call(3, 40, 20);
    frame->SetFlags(0x22, false);
    call(4, 1);
    CVisualOb* host = showGui();
    ASSERT_NE(host, nullptr);
    EXPECT_TRUE(frame->TestFlags(0x22));
    host->Close();
}
