// The title bar of a module's window: caption colours that follow the module's selection in the
// structure view only, and the small icon its module switches on.

#include "BitmapControlKit.h"

#include "document/CUG.h"
#include "gui/CUGWndTitle.h"
#include "platform/win/Pictures.h"

using namespace ks::test;

using ModuleTitle = BitmapControlTest;

// Runs the same title through both view modes with one module that outlives each title, so the
// attachment count after the loop shows whether every deleted title let go of it.
TEST_F(ModuleTitle, CaptionColoursFollowTheSelectionOnlyInTheStructureView)
{
    CUG module;
    for (int mode : {128, 256})
    {
        SCOPED_TRACE(mode);
        panel->viewMode = mode;
        auto* title = panel->add(new CUGWndTitle(&module), CRect(0, 0, 100, 16));
        title->SetTextColour(RGB(1, 2, 3));
        title->SetBackgroundColour(RGB(4, 5, 6));
        title->Open();
        const bool structure = mode == 256;
        // Nothing has been selected yet, so mode 256 must replace the explicit colour with the
        // inactive caption colour as soon as the title opens, while mode 128 keeps RGB(1, 2, 3).
        EXPECT_EQ(title->GetTextColour(), structure ? GetSysColor(COLOR_INACTIVECAPTIONTEXT) : RGB(1, 2, 3));
        module.SetSelected(true, false);
        EXPECT_EQ(title->GetTextColour(), structure ? GetSysColor(COLOR_CAPTIONTEXT) : RGB(1, 2, 3));
        module.SetSelected(false, false);
        EXPECT_EQ(title->GetTextColour(), structure ? GetSysColor(COLOR_INACTIVECAPTIONTEXT) : RGB(1, 2, 3));
        panel->DeleteChild(title);
    }
    EXPECT_EQ(module.AttachedCount(), 0) << "a title leaves its module when it goes";
}

TEST_F(ModuleTitle, TheModulesCodesSwitchTheIconAndBothBitsShowIcon139)
{
    CUG module;
    auto* title = panel->add(new CUGWndTitle(&module), CRect(0, 0, 100, 16));
    title->SetTransparent(true);
    title->Open();
    const int icon = GetSystemMetrics(SM_CXSMICON);
    EXPECT_EQ(title->GetPreferredSize(), CSize(10, 10));
    EXPECT_EQ(title->GetShownIcon(), 0);

    // Counts the pixels in the icon's columns that differ from the canvas fill. The title is
    // transparent, so 0 means nothing was drawn there; with a 16-pixel icon the scan covers
    // columns 384 to 399.
    auto paint = [&]
    {
        // The icon sits at the right end of the parent (the 400-pixel panel).
        PixelCanvas canvas(400, 16, 0x102030);
        title->OnPaint(canvas.dc);
        int changed = 0;
        for (int y = 0; y < 16; ++y)
            for (int x = 400 - icon; x < 400; ++x)
                changed += canvas.at(x, y) != 0x102030;
        return changed;
    };
    EXPECT_EQ(paint(), 0) << "no icon";

    // The mark alone gives a non-zero icon id yet paints nothing, which is why id and pixels are
    // checked separately.
    module.Notify(CUGWndTitle::kMarkCode, 1);
    EXPECT_EQ(title->GetShownIcon(), int(IDI_TITLE_MARK));
    EXPECT_EQ(paint(), 0) << "icon 141 has no picture";
    module.Notify(CUGWndTitle::kIconCode, 1);
    EXPECT_EQ(title->GetShownIcon(), int(IDI_EXCLUDED)) << "both bits";
    EXPECT_GT(paint(), 0);
    // Only the width grows: a 16-pixel icon gives 26 by 10.
    EXPECT_EQ(title->GetPreferredSize(), CSize(10 + icon, 10));

    module.Notify(CUGWndTitle::kIconCode, 0);
    module.Notify(CUGWndTitle::kMarkCode, 0);
    EXPECT_EQ(title->GetShownIcon(), 0);
    // The flag can also be set on the title directly, without a module notification.
    title->SetIconFlag(true);
    EXPECT_EQ(title->GetShownIcon(), int(IDI_EXCLUDED));
    title->SetIconFlag(false);
    title->SetIconId(IDI_CONTAINER);
    EXPECT_EQ(title->GetShownIcon(), int(IDI_CONTAINER));
    EXPECT_EQ(title->GetPreferredSize(), CSize(10 + icon, 10));
}
