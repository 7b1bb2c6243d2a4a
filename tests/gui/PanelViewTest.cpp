// Panel views: the layout of a panel's children, how a panel follows its container's notifications,
// its "About..." entry and its skin background.

#include "LayoutKit.h"

#include "document/ApplicationServices.h"
#include "document/CContainer.h"
#include "gui/CAnimBitmap.h"
#include "gui/CMyView.h"
#include "gui/SkinManager.h"
#include "shell/KestruneDoc.h"
#include "support/SkinBuilder.h"

using namespace ks::test;

namespace
{
/// The process's skin `name`, made once with a "background" image of `w` x `h` whose pixel (x, y)
/// is 0x00xxyy80 and whose mode is `mode` (0 tiled); frame size `frame`.
void makeBackgroundSkin(const CString& name, int w, int h, int mode, CSize frame)
{
    // Skins stay in the process-wide manager, so a second call with the same name changes nothing,
    // even with other sizes or another mode. Tests that need a different image use a name of their
    // own.
    if (GetSkinManager().FindExact(name)) return;
    auto skin = std::make_unique<SkinInfo>(&GetSkinManager(), name, GetSkinManager().GetSkinCount());
    auto* image = new CAnimBitmap(u"background", 0);
    // The colour encodes the position in the image, so one pixel read from a canvas tells which
    // source pixel landed there. Pixel (30, 20) is 0x001E1480.
    image->SetPixels(colourImage(w, h, [](int x, int y) { return uint32_t(x << 16 | y << 8 | 0x80); }));
    ks::gui::AnimDescription d;
    d.mode = mode;
    // The frame is set apart from the image size, so a filled image can still be given an empty
    // frame.
    d.frameWidth = frame.cx;
    d.frameHeight = frame.cy;
    image->SetDescription(d);
    skin->AddImage(image);
    GetSkinManager().AddSkin(std::move(skin));
}

// The system's window colour in the pixel format of the canvas, so that it can be compared with
// what was painted.
uint32_t windowWord()
{
    return ks::win::colorRefToPixel(GetSysColor(COLOR_WINDOW));
}

class PanelViews : public ::testing::Test
{
protected:
    /// A panel view of `container` under a bare root in panel mode, opened.
    CMyView* openView(const CRect& r = CRect(0, 0, 300, 200))
    {
        auto* view = new CMyView(&container);
        view->SetRect(r);
        // The root owns the view from here on and the caller only borrows the pointer. The
        // rectangle and the parent are set before Open.
        root.AddOwnedChild(view);
        view->Open();
        return view;
    }
    // Declared before the container, so it is destroyed after it: the views are still there when
    // the container goes.
    PanelModeRoot root;
    CContainer container;
};
} // namespace

TEST_F(PanelViews, OpeningLaysOutChildrenByTheirMeasuredSizeAndKeepFlags)
{
    struct Case
    {
        const char* name;
        CRect rect;
        uint32_t flags;
        CRect laidOut;
    };
    // The child measures 40 by 20. An empty rectangle keeps only its corner, so (5, 6) grows to
    // (45, 26). Each flag protects one dimension, as the last case shows: with the width flag
    // alone, the height of 50 falls back to 20.
    const Case cases[] = {
        {"empty: measured size at its corner", {5, 6, 5, 6}, 0, {5, 6, 45, 26}},
        {"wider without 0x2: measured width", {0, 0, 60, 20}, 0, {0, 0, 40, 20}},
        {"wider with 0x2: keeps its width", {0, 0, 60, 20}, CVisualOb::kKeepWidth, {0, 0, 60, 20}},
        {"higher with 0x20: keeps its height", {0, 0, 40, 50}, CVisualOb::kKeepHeight, {0, 0, 40, 50}},
        {"higher with 0x2 only: measured height", {0, 0, 40, 50}, CVisualOb::kKeepWidth, {0, 0, 40, 20}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        CMyView_base panel(nullptr);
        auto* child = new SizedNode("c", CSize(40, 20));
        child->SetRect(c.rect);
        child->SetFlags(c.flags, true);
        panel.AddOwnedChild(child);
        // Opening the panel runs the layout; nothing else in the test asks for it.
        panel.Open();
        EXPECT_EQ(child->GetRect(), c.laidOut);
        ASSERT_FALSE(child->measures.empty());
        // A child without a size is offered practically unlimited room, and a child with one is
        // offered just that size.
        const CSize offered = c.rect.IsRectEmpty() ? CSize(20000, 20000) : c.rect.Size();
        EXPECT_EQ(child->measures.back(), offered);
    }
}

TEST_F(PanelViews, FollowsTheContainerWhenModulesComeChangeAndGo)
{
    CMyView* view = openView();
    const char* labels[] = {"a", "b", "c", "d", "e"};
    std::vector<PanelPartModule*> modules;
    for (const char* label : labels)
    {
        modules.push_back(new PanelPartModule(label, CSize(30, 20)));
        // The view is already open, so each part is created by the container's notification and
        // not by the view's opening.
        container.AddChild(modules.back());
    }
    // Each module's part comes last in its layer, opened at its measured size.
    EXPECT_EQ(names(*view), "a b c d e");
    std::unique_ptr<it_visual_ob> it(view->CreateChildIterator());
    it->First();
    EXPECT_TRUE(it->CurrentItem()->TestFlags(CVisualOb::kOpen));
    EXPECT_EQ(it->CurrentItem()->GetRect(), CRect(0, 0, 30, 20));
    // The module's own rectangle was empty, so the measured one is written back to it.
    EXPECT_EQ(modules[0]->panelRect, CRect(0, 0, 30, 20)) << "an empty rectangle is stored in the module";

    // Code 7 for the third child re-creates it in third place; the first has no place to keep and
    // goes where a new part goes.
    container.Notify(7, reinterpret_cast<intptr_t>(static_cast<CDocOb*>(modules[2])));
    // Made once when the module was added and once more by the code 7.
    EXPECT_EQ(modules[2]->made, 2);
    EXPECT_EQ(names(*view), "a b c d e");
    // The cast to CDocOb comes first because the notification carries an address as an integer,
    // and a base class part may lie at another address than the whole object.
    container.Notify(7, reinterpret_cast<intptr_t>(static_cast<CDocOb*>(modules[0])));
    EXPECT_EQ(names(*view), "b c d e a");

    // 18 deletes the part; notifications about objects no child shows do nothing.
    container.Notify(18, reinterpret_cast<intptr_t>(static_cast<CDocOb*>(modules[1])));
    EXPECT_EQ(names(*view), "c d e a");
    // The module itself still exists, but its part is gone, so neither code finds a child to act
    // on.
    container.Notify(18, reinterpret_cast<intptr_t>(static_cast<CDocOb*>(modules[1])));
    container.Notify(7, reinterpret_cast<intptr_t>(static_cast<CDocOb*>(modules[1])));
    EXPECT_EQ(names(*view), "c d e a");

    // 17 from another notifier than the container is not the panel's business.
    PanelPartModule stranger("x");
    // The view now hears this notifier too, so the test shows that it looks at the sender and not
    // only at the code.
    stranger.Attach(view);
    stranger.Notify(17, reinterpret_cast<intptr_t>(static_cast<CDocOb*>(&stranger)));
    EXPECT_EQ(stranger.made, 0);
    // The stranger is a local that dies before the view, so the link is cut by hand.
    stranger.Detach(view);
}

TEST_F(PanelViews, AFocusRequestEndsAtThePanel)
{
    CMyView* view = openView();
    auto* plain = new SizedNode("plain", CSize(10, 10));
    auto* focusable = new SizedNode("focusable", CSize(10, 10));
    focusable->SetFlags(CVisualOb::kCanTakeFocus, true);
    view->AddOwnedChild(plain);
    view->AddOwnedChild(focusable);
    focusable->RequestFocus();
    EXPECT_EQ(view->GetFocusObject(), focusable);
    // Without the focus flag a node cannot keep the request, which climbs to its parent, the
    // panel, and takes the focus from the sibling.
    plain->RequestFocus();
    EXPECT_EQ(view->GetFocusObject(), view);
    // The answer goes far beyond the 10 by 10 offered: the panel does not limit itself to the room
    // it is given.
    EXPECT_EQ(view->Measure(10, 10), CSize(6000, 6000));
    EXPECT_EQ(view->GetFlags() & 0x10990u, 0x10990u);
}

TEST_F(PanelViews, OffersAboutOnlyWithAnAboutText)
{
    CKestruneDocVST document(nullptr);
    container.SetDocument(&document);
    CString about;
    ks::ApplicationServices services;
    // Captures the text by reference, so the loop below can change it after the services are
    // installed.
    services.aboutText = [&about](CKestruneDocBase&) { return about; };
    int shown = 0;
    services.aboutBox = [&shown](CKestruneDocBase&, CWnd*) { ++shown; };
    // Installs the services for the rest of the test. It is declared after everything the
    // callbacks refer to, so it is gone before those are.
    ks::ScopedApplicationServices scoped(services);
    CMyView* view = openView();
    for (const CString& text : {CString(), CString(u"Made by us")})
    {
        about = text;
        ContextMenuBuilder builder;
        view->AddContextMenuItems(builder, 5, 5);
        // Null when the entry is not in the menu, which is what the empty text must give; the rest
        // of the pass is then skipped.
        const ContextMenuBuilder::Entry* entry = builder.FindItem(ks::gui::kAboutCommand);
        EXPECT_EQ(entry != nullptr, !text.IsEmpty());
        if (!entry) continue;
        EXPECT_EQ(entry->text, CString(u"About..."));
        EXPECT_EQ(entry->group, 200);
        EXPECT_TRUE(entry->ownId);
        EXPECT_EQ(entry->target, view) << "the view gets it back, whichever node was clicked";
        view->OnContextMenuCommand(ks::gui::kAboutCommand, 5, 5);
    }
    // The box opens only for the pass with a text, when the command is sent back to the view.
    EXPECT_EQ(shown, 1);
}

TEST_F(PanelViews, ABackgroundCopiedOnceLeavesTheRestInTheWindowColour)
{
    makeBackgroundSkin(u"panel-once", 100, 50, 1, CSize(100, 50));
    container.SetSkinName(u"panel-once");
    CMyView* view = openView();
    ASSERT_NE(view->GetBackground(), nullptr);
    // The starting colour is neither in the image nor the window colour, so a pixel left unpainted
    // fails either check.
    PixelCanvas canvas(300, 200, 0x123456);
    view->OnPaint(canvas.dc);
    EXPECT_EQ(canvas.at(0, 0), 0x000080u);
    EXPECT_EQ(canvas.at(99, 49), uint32_t(99 << 16 | 49 << 8 | 0x80));
    // Points below the image, in the far corner and in the open middle, then two to its right
    // within its rows. Tiling would have put image pixels there.
    for (CPoint p : {CPoint(0, 50), CPoint(299, 199), CPoint(150, 120), CPoint(100, 0), CPoint(299, 49)})
        EXPECT_EQ(canvas.at(p.x, p.y), windowWord()) << p.x << "," << p.y;
}

TEST_F(PanelViews, ATiledBackgroundCoversTheClipFromTheTilesAroundIt)
{
    makeBackgroundSkin(u"panel-tiled", 100, 50, 0, CSize(100, 50));
    container.SetSkinName(u"panel-tiled");
    CMyView* view = openView();
    PixelCanvas canvas(300, 200, 0x123456);
    // Starts in the middle of one tile and ends in the middle of the next, so neither is drawn
    // from its corner.
    canvas.dc.IntersectClipRect(130, 70, 260, 90);
    view->OnPaint(canvas.dc);
    // Tiles lie at multiples of 100 and 50 from the view's corner. (130, 70) is in the tile at
    // (100, 50), so it shows image pixel (30, 20), and so does (230, 70) one tile further. The
    // clip's last pixel, (259, 89), shows (59, 39).
    const uint32_t at30x20 = uint32_t(30 << 16 | 20 << 8 | 0x80),
                   at59x39 = uint32_t(59 << 16 | 39 << 8 | 0x80);
    EXPECT_EQ(canvas.at(130, 70), at30x20) << "tile at (100, 50)";
    EXPECT_EQ(canvas.at(230, 70), at30x20) << "tile at (200, 50)";
    EXPECT_EQ(canvas.at(259, 89), at59x39);
    EXPECT_EQ(canvas.at(129, 70), 0x123456u) << "outside the clip";
    EXPECT_EQ(canvas.at(130, 90), 0x123456u);
}

TEST_F(PanelViews, WithoutUsableBackgroundTheWindowColourAndTheNoticeAreDrawn)
{
    // An image whose frame is empty ("frame_size 0 0") counts as no background.
    makeBackgroundSkin(u"panel-empty-frame", 100, 50, 0, CSize(0, 0));
    // The first skin has a background image with an empty frame and the second has no image at
    // all. Both must end in the same plain look.
    for (const CString& skin : {CString(u"panel-empty-frame"), CString(u"panel-without-background")})
    {
        SCOPED_TRACE(skin.ToUtf8());
        if (skin == CString(u"panel-without-background") && !GetSkinManager().FindExact(skin))
            GetSkinManager().AddSkin(
                std::make_unique<SkinInfo>(&GetSkinManager(), skin, GetSkinManager().GetSkinCount()));
        container.SetSkinName(skin);
        CMyView* view = openView();
        EXPECT_EQ(view->GetBackground(), nullptr);
        PixelCanvas canvas(300, 200, 0x123456);
        view->OnPaint(canvas.dc);
        EXPECT_EQ(canvas.at(0, 0), windowWord());
        EXPECT_EQ(canvas.at(299, 199), windowWord());
        // Counts the pixels that differ from the window colour in a band of 200 by 16 where the
        // notice is expected. A minimum is enough, since the exact number depends on how the text
        // is rendered.
        int ink = 0;
        for (int y = 24; y < 40; ++y)
            for (int x = 0; x < 200; ++x)
                ink += canvas.at(x, y) != windowWord();
        EXPECT_GT(ink, 50) << "the notice";
        // Removes the view so that the next pass, which changes the container's skin, starts with
        // a new one.
        root.DeleteChild(view);
    }
}
