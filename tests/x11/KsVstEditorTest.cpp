// The plug-in's own editor in a host's window: the design's panel built into the view on each open,
// taken away on each close, with the document staying; the mends for a second open, a plug-in closed
// with its editor open and a host window destroyed before the close, and a plug-in closed while a
// handler of its editor waits on another thread.

#include "X11Kit.h"

#include "../shell/ShellTestSupport.h"
#include "document/CContainer.h"
#include "patch/CPatchManager.h"
#include "platform/afx/MessageService.h"
#include "platform/win/BackEnd.h"
#include "platform/win/DialogServices.h"
#include "shell/ks_vst_editor.h"

#include <atomic>
#include <chrono>
#include <thread>

#include <X11/Xlib.h>

using namespace ks;
using namespace ks::test;

namespace
{
int ksVstEditorHostErrors = 0;
/// Calls of the plug-in to its host once the host has closed it.
std::atomic<bool> ksVstEditorHostClosed{false};
std::atomic<int> ksVstEditorCallsAfterClose{0};

intptr_t ksVstEditorClosingHost(AEffect*, int32_t opcode, int32_t, intptr_t, void*, float)
{
    if (ksVstEditorHostClosed) ++ksVstEditorCallsAfterClose;
    return opcode == audioMasterVersion ? 2400 : 0;
}

int ksVstEditorCountingHandler(Display*, XErrorEvent*)
{
    ++ksVstEditorHostErrors;
    return 0;
}

/// The panel objects the view shows, counted through the whole tree.
int ksVstEditorTreeSize(CVisualOb* node)
{
    int n = 0;
    std::unique_ptr<it_visual_ob> it(node->CreateChildIterator());
    for (it->First(); !it->IsDone(); it->Next())
        n += 1 + ksVstEditorTreeSize(it->CurrentItem());
    return n;
}

struct KsVstEditorPlugin
{
    shelltest::TempFolder folder;
    std::unique_ptr<shelltest::Instance> instance =
        std::make_unique<shelltest::Instance>(folder, "panel", shelltest::writeProgramDesign());
    ks_vst_editor* editor() const
    {
        return instance->plugin() ? dynamic_cast<ks_vst_editor*>(instance->plugin()->getEditor()) : nullptr;
    }
    intptr_t open(unsigned long window)
    {
        return instance->dispatch(effEditOpen, 0, 0, reinterpret_cast<void*>(uintptr_t(window)));
    }
};

/// Another plug-in object of the library, whose setParameter runs `during`: its host's call stands for
/// any host call that reaches a patch command (a module reacting to a value the call changed).
class KsVstEditorHostCall : public AudioEffect
{
public:
    KsVstEditorHostCall() : AudioEffect(nullptr, 1, 1) {}
    void setParameter(int32_t, float) override { during(); }
    /// The host's setParameter on this object; what it said on standard error.
    std::string call(std::function<void()> work)
    {
        during = std::move(work);
        testing::internal::CaptureStderr();
        getAeffect()->setParameter(getAeffect(), 0, 1.0f);
        return testing::internal::GetCapturedStderr();
    }
    std::function<void()> during;
};

/// The bank of `main` saved as `path` with its current program named "Saved"; then renamed "Changed".
void ksVstEditorSaveBank(CContainer& main, const std::string& path)
{
    main.SetCurrentProgramName(u"Saved");
    main.SavePatchFile(false, CString(path));
    main.SetCurrentProgramName(u"Changed");
}
} // namespace

TEST_F(X11Test, ThePluginsEditorBuildsThePanelOnEachOpenAndTakesItAwayOnClose)
{
    // Other tests of the process may have counted errors of their own on purpose.
    const uint64_t errors = screen.protocolErrors();
    KsVstEditorPlugin plugin;
    ks_vst_editor* editor = plugin.editor();
    ASSERT_NE(editor, nullptr);
    CKestruneViewVST& view = editor->GetView();
    CContainer* main = plugin.instance->plugin()->GetMainContainer();
    int shown = -1;
    for (int round = 0; round < 3; ++round)
    {
        SCOPED_TRACE(round);
        ASSERT_EQ(plugin.open(host), 1);
        plugin.instance->dispatch(effEditIdle);
        settle();
        const auto windows = childrenOf(test, host);
        ASSERT_EQ(windows.size(), 1u);
        Window rootWindow = 0;
        int x = 0, y = 0;
        unsigned width = 0, height = 0, border = 0, depth = 0;
        XGetGeometry(test, windows[0], &rootWindow, &x, &y, &width, &height, &border, &depth);
        EXPECT_EQ(width, 640u);
        EXPECT_EQ(height, 480u);
        ASSERT_NE(view.GetRootChild(), nullptr);
        EXPECT_TRUE(view.GetSafeHwnd());
        EXPECT_TRUE(main->GetViewFlags() & CContainer::kPanelViewOpen);
        const int size = ksVstEditorTreeSize(&view);
        if (shown < 0) shown = size;
        EXPECT_EQ(size, shown) << "each open builds the same panel";
        const size_t pins = view.GetGuiPinMap().size();

        // A second open closes the first: one panel, one set of bindings.
        ASSERT_EQ(plugin.open(host), 1);
        settle();
        EXPECT_EQ(childrenOf(test, host).size(), 1u);
        EXPECT_EQ(ksVstEditorTreeSize(&view), shown);
        EXPECT_EQ(view.GetGuiPinMap().size(), pins);

        plugin.instance->dispatch(effEditClose);
        XSync(test, False);
        EXPECT_TRUE(childrenOf(test, host).empty());
        EXPECT_EQ(view.GetRootChild(), nullptr);
        EXPECT_TRUE(view.GetGuiPinMap().empty());
        EXPECT_FALSE(view.GetSafeHwnd());
        EXPECT_FALSE(main->GetViewFlags() & CContainer::kPanelViewOpen);
        EXPECT_FALSE(screen.isOpen());
    }
    EXPECT_EQ(plugin.instance->plugin()->GetMainContainer(), main) << "the document stays";
    EXPECT_EQ(screen.protocolErrors(), errors);
}

TEST_F(X11Test, ThePluginClosedWithItsEditorOpenAndAHostWindowGoneFirstEndQuietly)
{
    ksVstEditorHostErrors = 0;
    const uint64_t errors = screen.protocolErrors();
    const XErrorHandler hostHandler = XSetErrorHandler(ksVstEditorCountingHandler);
    {
        SCOPED_TRACE("the plug-in closed with its editor open");
        KsVstEditorPlugin plugin;
        ASSERT_EQ(plugin.open(host), 1);
        settle();
        plugin.instance.reset();
        XSync(test, False);
        EXPECT_TRUE(childrenOf(test, host).empty());
        EXPECT_FALSE(screen.isOpen());
    }
    {
        SCOPED_TRACE("the host's window destroyed before the close");
        KsVstEditorPlugin plugin;
        const Window other = XCreateSimpleWindow(test, DefaultRootWindow(test), 0, 0, 640, 480, 0, 0, 0);
        XMapWindow(test, other);
        XSync(test, False);
        ASSERT_EQ(plugin.open(other), 1);
        settle();
        XDestroyWindow(test, other);
        XSync(test, False);
        plugin.instance->dispatch(effEditIdle);
        settle();
        CKestruneViewVST& view = plugin.editor()->GetView();
        plugin.instance->dispatch(effEditClose);
        EXPECT_EQ(view.GetRootChild(), nullptr);
        EXPECT_TRUE(view.GetGuiPinMap().empty());
        EXPECT_FALSE(screen.isOpen());
        // Opening again in a live window works.
        ASSERT_EQ(plugin.open(host), 1);
        settle();
        EXPECT_EQ(childrenOf(test, host).size(), 1u);
        plugin.instance->dispatch(effEditClose);
    }
    EXPECT_EQ(ksVstEditorHostErrors, 0);
    EXPECT_EQ(screen.protocolErrors(), errors);
    XSetErrorHandler(hostHandler);
}

TEST_F(X11Test, ThePluginsCloseReturnsWhileAHandlerOfItsEditorWaitsOutsideADialog)
{
    // A handler of the editor on another thread waits, without the GUI context, for something that is
    // not a dialog (the close cannot end it). The host's close returns all the same; the instance,
    // which the handler returns into, stays until it has and calls the host no more.
    shelltest::TempFolder folder;
    writeBytes(folder.file("waiting.dat"), shelltest::writeProgramDesign());
    ksVstEditorHostClosed = false;
    ksVstEditorCallsAfterClose = 0;
    AEffect* effect = ks::createPluginInstance(ksVstEditorClosingHost, folder.file("waiting.so"));
    ASSERT_NE(effect, nullptr);
    auto* plugin = static_cast<KsVst*>(static_cast<AudioEffect*>(effect->object));
    auto* editor = dynamic_cast<ks_vst_editor*>(plugin->getEditor());
    ASSERT_NE(editor, nullptr);
    ASSERT_EQ(effect->dispatcher(effect, effEditOpen, 0, 0, reinterpret_cast<void*>(uintptr_t(host)), 0), 1);
    CContainer* main = plugin->GetMainContainer();
    const CString before = main->GetTitle();
    const std::shared_ptr<HandlerFrames> frames = editor->handlerFrames();
    gui.reset();
    std::atomic<bool> entered{false}, letGo{false};
    CString title;
    std::thread handler(
        [&]
        {
            GuiContextLock lock;
            const HandlerFrames::Frame frame(frames);
            entered = true;
            {
                // Until the test lets it go, however long the close takes (a sleep only paces it).
                GuiContextRelease release;
                while (!letGo.load())
                    std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
            // It returns into the document.
            title = main->GetTitle();
        });
    ASSERT_TRUE(eventually([&] { return entered.load(); }));
    std::atomic<bool> closed{false};
    std::thread closer(
        [&]
        {
            effect->dispatcher(effect, effClose, 0, 0, nullptr, 0);
            ksVstEditorHostClosed = true;
            closed = true;
        });
    const bool returned = eventually([&] { return closed.load(); });
    letGo = true;
    handler.join();
    closer.join();
    gui = std::make_unique<GuiContextLock>();
    EXPECT_TRUE(returned) << "the host's close waits for the handler";
    EXPECT_EQ(title, before) << "the handler returned into the document";
    EXPECT_EQ(ksVstEditorCallsAfterClose.load(), 0);
    EXPECT_FALSE(screen.isOpen());
}

TEST_F(X11Test, APatchCommandAHostsCallAsksForRunsOnThePluginsTickAndItsAnswerApplies)
{
    // Inside the host's call "load bank" only goes to the tick: the call returns with no file chooser
    // shown and nothing said; the tick then shows it, and the bank the user picks is loaded.
    KsVstEditorPlugin plugin;
    win::DialogServices dialogs(u"Test");
    CContainer* main = plugin.instance->plugin()->GetMainContainer();
    const std::string bank = plugin.folder.file("saved.fxb");
    ksVstEditorSaveBank(*main, bank);
    ASSERT_EQ(plugin.open(host), 1);
    KsVstEditorHostCall other;
    const std::string said = other.call([&] { main->GetPatchManager()->RunPatchCommand(4); });
    EXPECT_EQ(said, "") << "the host's call ended no dialog";
    EXPECT_FALSE(win::shownFileChooser().has_value()) << "the host's call returned without the chooser";
    EXPECT_EQ(main->GetCurrentProgramName(), u"Changed");

    gui.reset();
    TickThread::instance().setAutomatic(true);
    const bool shown = eventually(
        [&]
        {
            GuiContextLock lock;
            const auto chooser = win::shownFileChooser();
            if (!chooser) return false;
            chooser->window->GetDlgItem(1103)->SetWindowText(CString(bank));
            chooser->window->PostMessage(WM_COMMAND, IDOK, 0);
            return true;
        });
    const bool loaded = shown && eventually(
                                     [&]
                                     {
                                         GuiContextLock lock;
                                         return main->GetCurrentProgramName() == u"Saved";
                                     });
    TickThread::instance().setAutomatic(false);
    gui = std::make_unique<GuiContextLock>();
    EXPECT_TRUE(shown) << "the tick shows the file chooser";
    EXPECT_TRUE(loaded) << "the bank chosen is loaded";
    plugin.instance->dispatch(effEditClose);
}

TEST_F(X11Test, APatchCommandPutOffByAHostsCallIsDroppedWhenTheEditorOrThePluginGoesFirst)
{
    for (const bool pluginCloses : {false, true})
    {
        SCOPED_TRACE(pluginCloses ? "the plug-in closes" : "the editor closes");
        KsVstEditorPlugin plugin;
        win::DialogServices dialogs(u"Test");
        CContainer* main = plugin.instance->plugin()->GetMainContainer();
        ksVstEditorSaveBank(*main, plugin.folder.file("saved.fxb"));
        ASSERT_EQ(plugin.open(host), 1);
        KsVstEditorHostCall other;
        EXPECT_EQ(other.call([&] { main->GetPatchManager()->RunPatchCommand(4); }), "");
        if (pluginCloses)
            plugin.instance.reset();
        else
            plugin.instance->dispatch(effEditClose);
        // The next round of the GUI side's messages: the command is not run.
        win::pumpMessages();
        EXPECT_FALSE(win::shownFileChooser().has_value());
        if (!pluginCloses)
        {
            EXPECT_EQ(main->GetCurrentProgramName(), u"Changed");
        }
    }
}
