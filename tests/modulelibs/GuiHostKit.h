#pragma once
// Hosts of the fixture GUI library's modules ("gui.ksp") for tests: made by their descriptions, with
// GUI pins as the panel build binds them.

#include "catalogue/Module_Info3.h"
#include "gui/CVisualOb.h"
#include "gui/SkinInfo.h"
#include "gui/SkinManager.h"
#include "gui/GuiPin.h"
#include "panel/ui_plugin3.h"
#include "panel/ui_plugin3_hwnd.h"
#include "platform/win/BackEnd.h"
#include "platform/win/Gdi.h"
#include "support/PanelKit.h"
#include "support/SkinBuilder.h"
#include "support/ToolRun.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>

namespace ks::test
{
/// A panel container whose skin a test chooses.
class GuiHostSkinnedNode : public TestNode
{
public:
    using TestNode::TestNode;
    SkinInfo* GetSkin() override { return skin ? skin : TestNode::GetSkin(); }
    SkinInfo* skin = nullptr;
};

/// A GUI pin of `datatype` entered under `pinId` (owned by the host), its changes reaching the host.
inline IGuiPin* addHostPin(GmpiGuiHost& host, int pinId, int datatype, bool output = false)
{
    IGuiPin* pin = GetGuiPinFactory(datatype)->Create(output ? 1 : 0, false);
    host.AddPin(pinId, pin, true);
    if (auto* withDelegates = dynamic_cast<GuiPin*>(pin))
        withDelegates->AddUpdateDelegate(new GuiPinUpdateDelegate_C(&host, pinId));
    // An input takes a value of its own, as an unconnected pin of a panel does.
    if (!output) pin->SetValueFromText(u"0");
    return pin;
}

inline void setIntPin(IGuiPin* pin, int32_t value)
{
    pin->SetRawValue(&value, 4, 0);
}

inline int32_t intPin(IGuiPin* pin)
{
    void* data = nullptr;
    int size = 0;
    pin->GetRawValue(&data, &size, 0);
    int32_t value = -1;
    if (size == 4) std::memcpy(&value, data, 4);
    std::free(data);
    return value;
}

/// A skin "look" in a temporary folder whose style "knob_label" has size 17, given to `node`.
struct KnobLabelSkin
{
    explicit KnobLabelSkin(GuiHostSkinnedNode& node)
    {
        SkinFolders folders(temp.path());
        folders.text("look", "global.txt", "FONT_CATEGORY knob_label\nfont-size 17\nfont-colour 255\n");
        manager.SetSkinsFolder(temp.path());
        node.skin = manager.AddSkin(std::make_unique<SkinInfo>(&manager, u"look", 0));
    }
    TempFolder temp;
    SkinManager manager;
};

/// What a drawing changed between two pictures of a window: the pixels of `colour` inside `place`
/// and the pixels that changed outside it.
struct DrawnPixels
{
    int inside = 0;
    int changedOutside = 0;
};

inline DrawnPixels drawnPixels(const CBitmap& before, const CBitmap& after, const CRect& place,
                               COLORREF colour)
{
    const BitmapPixels a = before.GetPixels(), b = after.GetPixels();
    DrawnPixels counted;
    for (int y = 0; y < b.height; ++y)
        for (int x = 0; x < b.width; ++x)
        {
            const uint32_t was = a.data[size_t(y) * size_t(a.stride) + size_t(x)];
            const uint32_t is = b.data[size_t(y) * size_t(b.stride) + size_t(x)];
            if (place.PtInRect(CPoint(x, y)))
                counted.inside += ks::win::pixelToColorRef(is) == colour;
            else
                counted.changedOutside += was != is;
        }
    return counted;
}

/// Saves the window's picture as `name` in the folder KS_TEST_DATA names (nothing without one).
inline void saveTestPicture(win::RootWindow& root, const std::string& name)
{
    const char* data = std::getenv("KS_TEST_DATA");
    if (!data) return;
    std::filesystem::create_directories(data);
    std::string error;
    EXPECT_TRUE(root.SavePng(std::string(data) + "/" + name, error)) << error;
}

/// The host the description makes, as `Host`; null (and a failure) when it makes another.
template <class Host> Host* makeHost(Module_Info3* record)
{
    if (!record) return nullptr;
    CVisualOb* made = record->CreateGuiObject();
    auto* host = dynamic_cast<Host*>(made);
    EXPECT_NE(host, nullptr);
    if (!host) delete made;
    return host;
}
} // namespace ks::test
