// The window GUI of a gmpi module (ui_plugin3_hwnd) in an editor on the X display: the module's own
// X window is a child of the editor's window at the host's place, follows the panel, takes the
// keyboard focus on a click and goes with the editor.
#include "X11Kit.h"

#include "catalogue/ModuleRegistry.h"
#include "modulelibs/GuiHostKit.h"
#include "platform/sys/DynamicLibrary.h"
#include "support/PanelKit.h"
#include "support/modules/ModuleKit.h"

#include <algorithm>
#include <tuple>

#include <X11/Xlib.h>

using namespace ks;
using namespace ks::test;

namespace
{
/// Place and visibility of an X window, in its parent's coordinates.
std::tuple<int, int, int, int, bool> windowPlace(Display* display, unsigned long window)
{
    XWindowAttributes a{};
    if (!XGetWindowAttributes(display, window, &a)) return {-1, -1, -1, -1, false};
    return {a.x, a.y, a.width, a.height, a.map_state != IsUnmapped};
}

/// The fixture GUI library in a catalogue of its own, and its log.
struct GuiFixtureLibrary
{
    GuiFixtureLibrary()
    {
        const std::string path = std::string(KS_MODULE_LIBRARY_DIR) + "/gui.ksp";
        registry.LoadModuleFile(CString(), u"gui.ksp", CString::FromUtf8(path));
        if (handle.open(path))
            if (auto entry = handle.function<fixture::ProbeFunction>(fixture::kProbeEntryName))
                probe = entry();
    }
    Module_Info3* record(const char16_t* id) { return dynamic_cast<Module_Info3*>(registry.FindById(id)); }
    std::string logSince(size_t& mark) const { return fixture::probeLogSince(probe, mark); }
    ModuleRegistry registry;
    DynamicLibrary handle;
    fixture::Probe* probe = nullptr;
};

bool hasChild(Display* display, unsigned long parent, unsigned long child)
{
    const std::vector<unsigned long> children = childrenOf(display, parent);
    return std::find(children.begin(), children.end(), child) != children.end();
}
} // namespace

TEST_F(X11Test, GmpiWindowGuiLivesInTheEditorWindowFollowsThePanelAndTakesTheFocus)
{
    GuiFixtureLibrary library;
    ASSERT_TRUE(library.probe);
    for (const char16_t* id : {u"Test Gui Window", u"Test Gui Own Connection"})
    {
        const bool shared = id == std::u16string_view(u"Test Gui Window");
        SCOPED_TRACE(CString(id).ToUtf8());
        auto root = attach();
        ASSERT_TRUE(root);
        auto* panel = new TestNode("panel", nullptr, RGB(255, 255, 255));
        auto view = TestPanelView::Make(root.get(), kWidth, kHeight, panel);
        auto* group = panel->add(new TestNode("group"), CRect(10, 10, 300, 200));
        group->Open();
        auto* host = makeHost<ui_plugin3_hwnd>(library.record(id));
        ASSERT_NE(host, nullptr);
        setIntPin(addHostPin(*host, 0, 8), 0x0000FF);
        group->add(host, CRect(50, 40, 130, 90));
        size_t mark = 0;
        library.logSince(mark);
        host->Open();
        settle();
        const unsigned long window = host->GetModuleWindow();
        ASSERT_NE(window, 0u);
        EXPECT_NE(library.logSince(mark).find(shared ? "window: open shared" : "window: open own"),
                  std::string::npos);
        const unsigned long editor = root->GetNativeId();
        EXPECT_TRUE(hasChild(test, editor, window));
        EXPECT_EQ(windowPlace(test, window), std::tuple(60, 50, 80, 50, true));
        EXPECT_EQ(pixel(kHostX + 70, kHostY + 60), 0x0000FFu) << "the module's window shows";

        // The panel moves: the window follows.
        group->OffsetBy(CPoint(30, 20));
        settle();
        EXPECT_EQ(windowPlace(test, window), std::tuple(90, 70, 80, 50, true));

        if (shared)
        {
            // A click on the window: the host first (the keyboard focus), then the module.
            click(kHostX + 95, kHostY + 77);
            settle();
            EXPECT_EQ(host->GetFocusObject(), host);
            Window focus = 0;
            int revert = 0;
            XGetInputFocus(test, &focus, &revert);
            EXPECT_EQ(focus, window);
            EXPECT_NE(library.logSince(mark).find("window: down 5 7"), std::string::npos);
        }

        // The editor closes: the window is gone.
        view.reset();
        settle();
        XSync(test, False);
        EXPECT_FALSE(hasChild(test, editor, window));
        screen.detach(std::move(root));
    }
}
