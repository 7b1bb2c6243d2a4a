#pragma once
// The skin tests' fixture: a scratch skins folder with its writers, a skin manager of the test's own
// reading from it, the project's fonts, and the messages the code shows.

#include "gui/SkinManager.h"
#include "platform/afx/MessageService.h"
#include "platform/win/CDC.h"
#include "support/SkinBuilder.h"
#include "support/TestFonts.h"
#include "support/ToolRun.h"

#include <gtest/gtest.h>

namespace ks::test
{
class SkinTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        useProjectFonts();
        ASSERT_FALSE(temp.path().empty());
        manager.SetSkinsFolder(temp.path());
    }

    /// A skin of `manager` made from its folder (reading its "global.txt").
    SkinInfo* skin(const CString& name)
    {
        return manager.AddSkin(std::make_unique<SkinInfo>(&manager, name, manager.GetSkinCount()));
    }

    TempFolder temp;
    SkinFolders folders{temp.path()};
    SkinManager manager;
    MessageCapture messages;
};

/// A 32-bit memory canvas filled with one colour word (0x00RRGGBB).
struct PixelCanvas
{
    CBitmap bitmap;
    CDC dc;

    PixelCanvas(int width, int height, uint32_t fill)
    {
        EXPECT_TRUE(bitmap.CreateBitmap(width, height, 1, 32));
        dc.SelectObject(bitmap);
        const BitmapPixels p = bitmap.GetPixels();
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x)
                p.data[size_t(y) * size_t(p.stride) + size_t(x)] = fill;
        bitmap.PixelsChanged();
    }
    uint32_t at(int x, int y) const
    {
        const BitmapPixels p = bitmap.GetPixels();
        return p.data[size_t(y) * size_t(p.stride) + size_t(x)];
    }
};
} // namespace ks::test
