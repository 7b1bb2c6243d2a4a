// gui_demo FILE.png: a test panel of the GUI framework drawn into a PNG file for a person to look at.
// It writes a small skin of its own (a tiled "background" image with its description) into a
// scratch skins folder, shows a container's panel view with that skin, and places on it two stacked
// groups of coloured swatches (one with its row lines drawn), an owner-drawn host that paints a
// framed label, a selected and an unselected polyline, a group box of skinned bitmap controls
// (knobs, a slider, an LED bar, a joystick and tinted lamps), and a row of native controls and labels
// bound to parameters of its own.

#include "BitmapControlsRow.h"
#include "document/CContainer.h"
#include "gui/CKestruneViewBase.h"
#include "gui/CMyView.h"
#include "gui/Groups.h"
#include "gui/MultiLine.h"
#include "gui/OwnerDrawn.h"
#include "gui/SkinManager.h"
#include "gui/SkinPng.h"
#include "platform/sys/GuiContext.h"
#include "platform/win/CDC.h"
#include "platform/win/MemoryScreen.h"
#include "platform/win/WindowDC.h"
#include "tools/ToolUsage.h"
#include "tools/gui_demo/NativeControlsRow.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

namespace
{
constexpr int kWidth = 420, kHeight = 490;

/// The editor view: a child window of the root that paints the tree through the tiles.
class DemoView : public CWnd, public CKestruneViewBase
{
public:
    DemoView() { SetViewMode(kPanelViewMode); }
    ~DemoView() override
    {
        CKestruneViewBase::Close();
        ReleaseChildren();
        DestroyWindow();
    }
    bool make(CWnd* host, CVisualOb* panel)
    {
        SetFlags(kNoScrollWindow, true);
        CVisualOb::SetRect(CRect(0, 0, kWidth, kHeight));
        AddOwnedChild(panel);
        if (!Create(nullptr, u"", WS_CHILD | WS_VISIBLE | WS_CLIPCHILDREN, CRect(0, 0, kWidth, kHeight), host,
                    0))
            return false;
        panel->Measure(kWidth, kHeight);
        panel->SetRect(CRect(0, 0, kWidth, kHeight));
        CVisualOb::Open();
        return true;
    }

protected:
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override
    {
        if (message != WM_PAINT) return CWnd::WindowProc(message, wParam, lParam);
        CPaintDC dc(this);
        ViewPaint(dc);
        return 0;
    }
};

/// A drawn rectangle of one colour and size.
class Swatch : public CPaintObject
{
public:
    Swatch(CSize size, COLORREF colour) : size_(size), colour_(colour) {}
    CSize Measure(int maxWidth, int maxHeight) override
    {
        return StoreMeasuredSize(size_.cx, size_.cy, maxWidth, maxHeight, 1, 1);
    }
    void OnPaint(CDC& dc) override
    {
        const CRect all = GetClientRect();
        const CBrush brush(colour_);
        dc.FillRect(&all, &brush);
    }

private:
    CSize size_;
    COLORREF colour_;
};

/// A self-drawing module stand-in: a white box with a frame and its name.
class LabelOwner : public hasOwnerDrawn
{
public:
    CSize GetPreferredSize() override { return CSize(120, 40); }
    void OnPaint(CVisualOb* host, CDC& dc) override
    {
        CRect r = host->GetClientRect();
        dc.SelectObject(CPen(PS_SOLID, 1, RGB(40, 40, 40)));
        dc.SelectObject(CBrush(RGB(255, 255, 240)));
        dc.Rectangle(&r);
        dc.SetBkMode(TRANSPARENT);
        dc.DrawText(u"owner-drawn", &r, DT_SINGLELINE | DT_CENTER | DT_VCENTER);
    }
};

/// A stack of three swatches at `place`.
CGroupStack* stackAt(CPoint place, COLORREF a, COLORREF b, COLORREF c, bool lines)
{
    auto* stack = new CGroupStack();
    stack->SetLines(lines, false);
    stack->AddOwnedChild(new Swatch(CSize(60, 20), a));
    stack->AddOwnedChild(new Swatch(CSize(40, 30), b));
    stack->AddOwnedChild(new Swatch(CSize(50, 10), c));
    const CSize m = stack->Measure(20000, 20000);
    stack->SetRect(CRect(place, m));
    return stack;
}

/// The skin "demo" in `folder`: a 40 x 40 two-tone tile, described as tiled.
bool writeSkin(const std::filesystem::path& folder)
{
    std::error_code error;
    std::filesystem::create_directories(folder / "demo", error);
    ks::gui::SkinPixels tile;
    tile.width = tile.height = 40;
    for (int y = 0; y < 40; ++y)
        for (int x = 0; x < 40; ++x)
            tile.colour.push_back((x < 20) == (y < 20) ? 0x00D8E4F0u : 0x00C4D4E8u);
    std::ofstream((folder / "demo" / "global.txt").string()) << "; the demo skin\n";
    std::ofstream((folder / "demo" / "background.txt").string()) << "tiled true\n";
    return !error && WritePngFile((folder / "demo" / "background.png").string(), tile, false) &&
           ks::demo::writeBitmapImages(folder / "demo");
}
} // namespace

int main(int argc, char** argv)
{
    if (kstool::asksForHelp(argc, argv))
    {
        std::printf(
            "usage: gui_demo FILE.png\n"
            "  draw a test panel of the GUI framework (a container's panel with a skin the demo\n"
            "  writes, groups, an owner-drawn host, polylines and skinned bitmap controls) into FILE.png\n");
        std::fputs(kstool::kExitStatusRule, stdout);
        return 0;
    }
    if (argc != 2)
        return kstool::usageError("gui_demo", argc < 2 ? "FILE.png missing" : "one FILE.png expected");
    if (argv[1][0] == '-') return kstool::usageError("gui_demo", std::string("unknown option ") + argv[1]);
    const std::string pngPath = argv[1];
    char scratch[] = "/tmp/gui_demo_XXXXXX";
    if (!mkdtemp(scratch) || !writeSkin(scratch))
    {
        std::fprintf(stderr, "gui_demo: cannot write the demo skin\n");
        return 1;
    }
    int status = 0;
    {
        ks::GuiContextLock gui;
        GetSkinManager().SetSkinsFolder(scratch);
        GetSkinManager().AddSkin(
            std::make_unique<SkinInfo>(&GetSkinManager(), u"demo", GetSkinManager().GetSkinCount()));
        CContainer container;
        container.SetSkinName(u"demo");

        ks::win::MemoryScreen screen;
        const auto root = screen.MakeRoot(kWidth, kHeight);
        auto* panel = new CMyView(&container);
        panel->AddOwnedChild(
            stackAt(CPoint(20, 20), RGB(200, 60, 60), RGB(60, 160, 60), RGB(60, 60, 200), false));
        panel->AddOwnedChild(
            stackAt(CPoint(120, 20), RGB(230, 160, 40), RGB(120, 60, 160), RGB(40, 160, 180), true));
        LabelOwner owner;
        ks::demo::NativeControlsRow nativeRow;
        auto view = std::make_unique<DemoView>();
        if (!root || !view->make(root.get(), panel))
        {
            std::fprintf(stderr, "gui_demo: cannot make the windows\n");
            status = 1;
        }
        else
        {
            CVisualOb* host = owner.CreateVisual(panel, nullptr);
            host->SetRect(CRect(CPoint(240, 30), host->Measure(20000, 20000)));
            host->Open();
            for (bool selected : {false, true})
            {
                auto* line = new MultiLine();
                line->SetColour(selected ? RGB(200, 0, 0) : RGB(0, 0, 160));
                line->SetWidth(2);
                const int dy = selected ? 60 : 0;
                line->SetStartPoint(30, 150 + dy);
                line->AddPoint(150, 200 + dy);
                line->AddPoint(260, 130 + dy);
                line->AddPoint(380, 220 + dy);
                panel->AddOwnedChild(line);
                line->SetSelected(selected);
                line->Open();
            }
            ks::demo::addBitmapControlsRow(panel, CPoint(10, 300));
            nativeRow.AddTo(*panel, 420);
            screen.Pump();
            std::string error;
            if (!root->SavePng(pngPath, error))
            {
                std::fprintf(stderr, "gui_demo: %s: %s\n", pngPath.c_str(), error.c_str());
                status = 1;
            }
            else
                std::printf("wrote %s (%d x %d)\n", pngPath.c_str(), kWidth, kHeight);
        }
        view.reset();
    }
    std::error_code ignored;
    std::filesystem::remove_all(scratch, ignored);
    return status;
}
