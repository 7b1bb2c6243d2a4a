// The panel hosts of gmpi module GUIs: the module drawn into the panel (ui_plugin3) and the module
// with a window of its own (ui_plugin3_hwnd, its window under Xvfb in the X11 tests), with the
// fixture GUI library's modules.
#include "FixtureLibrary.h"
#include "GuiHostKit.h"

#include "document/ApplicationServices.h"
#include "document/CUG2.h"
#include "gui/ContextMenuBuilder.h"
#include "gui/SkinInfo.h"
#include "gui/SkinManager.h"
#include "panel/ksm_gui_placeholder.h"
#include "platform/afx/MessageService.h"
#include "support/PanelKit.h"
#include "support/SkinBuilder.h"
#include "windows/WindowKit.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

using namespace ks::test;

namespace
{
// 60 wide and 40 high, the size Measure() has to report. It lies away from the panel's edges, so
// that painting beyond it would show.
constexpr CRect kGuiHostPlace(100, 80, 160, 120);

class GmpiGuiHostTest : public WindowTest
{
protected:
    void SetUp() override
    {
        // The base makes the window and the screen that the lines below use, so it comes first.
        WindowTest::SetUp();
        ASSERT_TRUE(library.probe);
        panel = new GuiHostSkinnedNode("panel", &log, RGB(255, 255, 255));
        view = TestPanelView::Make(root.get(), kWidth, kHeight, panel);
        screen.Focus(*root, true);
        screen.Pump();
        // Moves the mark past all that was logged while the panel was built and focused; the tests
        // compare the log as whole strings.
        library.logSince(mark);
    }
    void TearDown() override
    {
        // The view goes while the window it was made in still exists; the base takes that down
        // next.
        view.reset();
        WindowTest::TearDown();
    }

    /// The drawn module's host with its three pins, placed on the panel and open.
    ui_plugin3* placeDrawn()
    {
        auto* host = makeHost<ui_plugin3>(library.record(u"Test Gui Drawn"));
        if (!host) return nullptr;
        // The pins are added before the host is placed and opened. The first and the third have
        // the same type, and the third is an output; the tests write to one and read the other.
        colour = addHostPin(*host, 0, 8);
        addHostPin(*host, 1, 1);
        echo = addHostPin(*host, 2, 8, true);
        panel->add(host, kGuiHostPlace);
        host->Open();
        // Drops what opening logged, so a test starts with an empty log after this call.
        seen();
        return host;
    }
    // Reading consumes: each call returns the text since the previous one and moves the mark, so
    // calling it twice in a row gives the text and then nothing.
    std::string seen() { return library.logSince(mark); }

    // Declared before the view and so destroyed after it, which keeps the library's code loaded
    // for as long as the view can hold objects made from it.
    FixtureLibrary library{"gui.ksp"};
    size_t mark = 0;
    EventLog log;
    GuiHostSkinnedNode* panel = nullptr;
    std::unique_ptr<TestPanelView> view;
    IGuiPin* colour = nullptr;
    IGuiPin* echo = nullptr;
};

// Works for both kinds of host, since it needs just their common base. The cast is not checked at
// run time, so HostInterface() must really point at this interface.
gmpi::IMpUserInterfaceHost* uiHostOf(GmpiGuiHost& host)
{
    return static_cast<gmpi::IMpUserInterfaceHost*>(host.HostInterface());
}
} // namespace

TEST_F(GmpiGuiHostTest, DrawnModulePaintsClippedToItsPlaceAndTakesClicksAfterTheFocus)
{
    // Taken before the module is placed: the picture is the reference against which changed pixels
    // are counted.
    const CBitmap before = root->Snapshot();
    ui_plugin3* host = placeDrawn();
    ASSERT_NE(host, nullptr);

    // Pin values both ways: the module takes the colour and echoes it on its output pin.
    setIntPin(colour, 0xFF0000);
    EXPECT_EQ(seen(), "ui: pin 0 voice 0 size 4\nui: notify 0\n");
    EXPECT_EQ(intPin(echo), 0xFF0000);
    EXPECT_EQ(host->Measure(500, 500), CSize(60, 40));

    // The module fills a margin of 20 pixels around its rectangle: nothing outside it changes.
    const CBitmap after = root->Snapshot();
    saveTestPicture(*root, "gmpi-drawn-gui.png");
    const CRect place = host->GetRectInHostWindow();
    // The pin's 0xFF0000 carries red in its highest byte, whereas RGB(255, 0, 0) carries it in the
    // lowest. The comparison therefore also checks that the module's colour is converted when
    // painted.
    const DrawnPixels drawn = drawnPixels(before, after, place, RGB(255, 0, 0));
    EXPECT_EQ(drawn.inside, place.Width() * place.Height());
    EXPECT_EQ(drawn.changedOutside, 0);

    // A click: the focus first, then the module's press at the point in its own coordinates.
    screen.Click(sx(place.left + 7), sy(place.top + 9));
    screen.Pump();
    EXPECT_EQ(host->GetFocusObject(), host);
    // The log begins with the one paint since the last reading. The press captures the mouse and
    // the release follows, after which the capture must be gone.
    EXPECT_EQ(seen(), "drawn: paint\ndrawn: down 7 9 captured 1\ndrawn: up 7 9\n");
    EXPECT_NE(host->GetCaptureObject(), host) << "the module let go of the mouse";

    host->Close();
    EXPECT_EQ(seen(), "drawn: close\n");
}

TEST_F(GmpiGuiHostTest, UserInterfaceHostAnswersItsSlots)
{
    ui_plugin3* host = placeDrawn();
    ASSERT_NE(host, nullptr);
    gmpi::IMpUserInterfaceHost* ui = uiHostOf(*host);

    // Queries: the host's own interfaces only.
    void* got = reinterpret_cast<void*>(1);
    EXPECT_EQ(ui->queryInterface(gmpi::kIidUserInterface, &got), gmpi::kResultNotSupported);
    EXPECT_EQ(got, nullptr);
    EXPECT_EQ(ui->queryInterface(gmpi::kIidGraphicsHostWindow, &got), gmpi::kResultNotSupported);
    EXPECT_EQ(ui->queryInterface(gmpi::kIidUnknown, &got), gmpi::kResultOk);
    EXPECT_EQ(got, static_cast<void*>(ui));
    EXPECT_EQ(ui->queryInterface(gmpi::kIidGraphicsHostComposited, &got), gmpi::kResultOk);
    // The inner cast picks the interface's part of the object before the address becomes a plain
    // pointer. Casting the host directly would give the address of the whole object, which may be
    // another one.
    EXPECT_EQ(got, static_cast<void*>(static_cast<gmpi::IKsGraphicsHostComposited*>(host)));

    int32_t n = 0;
    EXPECT_EQ(ui->getPinCount(&n), gmpi::kResultOk);
    EXPECT_EQ(n, 3);
    EXPECT_EQ(ui->getHostVersion(&n), gmpi::kResultOk);
    EXPECT_EQ(n, 113500);
    EXPECT_EQ(ui->getHandle(&n), gmpi::kResultOk);
    EXPECT_EQ(n, -1) << "no document object";

    // Texts: the host id whole or empty; nothing at all into a buffer of no size.
    char16_t text[64];
    // The size counts the terminator, so the eight letters need 9. With 8 the text is not cut but
    // left empty, unlike a resolved file name.
    for (const auto& [size, expected] :
         {std::pair<int32_t, std::u16string>{9, u"Kestrune"}, {64, u"Kestrune"}, {8, u""}, {1, u""}})
    {
        std::fill(std::begin(text), std::end(text), u'#');
        ui->getHostId(size, text);
        EXPECT_EQ(std::u16string(text), expected) << size;
    }
    for (int32_t size : {0, -1})
    {
        std::fill(std::begin(text), std::end(text), u'#');
        // Both calls write into the same buffer, and a write by either would replace the first
        // filler character.
        ui->getHostId(size, text);
        ui->resolveFilename(u"take.wav", size, text);
        EXPECT_EQ(text[0], u'#') << size;
    }
    const std::u16string full =
        ks::ResolveDocumentFilePath(CString(u"take.wav"), CString(), ks::documentReadFolder()).str();
    // Makes sure that the path is long enough for the cut below to remove something: a size of 5
    // keeps four characters and the terminator.
    ASSERT_GT(full.size(), 6u);
    ui->resolveFilename(u"take.wav", 64, text);
    EXPECT_EQ(std::u16string(text), full);
    ui->resolveFilename(u"take.wav", 5, text);
    EXPECT_EQ(std::u16string(text), full.substr(0, 4));

    // Pins: an unknown id or a value without bytes changes nothing.
    const int32_t value = 0x00FF00;
    // The pin id is the first argument here, whereas the DSP side's host takes another argument
    // before it.
    EXPECT_EQ(ui->setPin(7, 4, &value, 0), gmpi::kResultFail);
    EXPECT_EQ(ui->setPin(2, 4, nullptr, 0), gmpi::kResultFail);
    EXPECT_EQ(ui->setPin(2, 4, &value, 0), gmpi::kResultOk);
    EXPECT_EQ(intPin(echo), 0x00FF00);

    // Pin checks against the description.
    ks::MessageCapture messages;
    EXPECT_EQ(host->CheckPin(0, 0, 8), 0);
    EXPECT_EQ(host->CheckPin(2, 1, 8), 0);
    EXPECT_EQ(messages.count(), 0u);
    // Pin 0 exists but has another type, and pin 9 does not exist. Both count as a mismatch and
    // give one message each, in the order of the calls.
    EXPECT_EQ(host->CheckPin(0, 0, 6), -1);
    EXPECT_EQ(host->CheckPin(9, 0, 8), -1);
    ASSERT_EQ(messages.count(), 2u);
    EXPECT_EQ(messages.messages()[0].text, u"SDK3 Module 'Drawn'. pin 0 : XML file don't match InitPin()");
    EXPECT_EQ(messages.messages()[1].text, u"SDK3 Module 'Drawn'. pin 9 : XML file don't match InitPin()");
}

TEST_F(GmpiGuiHostTest, TextStylesAreFoundByLowerCaseName)
{
    const KnobLabelSkin skin(*panel);
    ui_plugin3* host = placeDrawn();
    ASSERT_NE(host, nullptr);

    gmpi::MpTextStyle style{};
    void* font = nullptr;
    // The mixed-case name must find the skin's style; its size of 17 tells it from the default
    // style.
    ASSERT_EQ(host->getTextStyle(u"KNOB_Label", &style, &font), gmpi::kResultOk);
    EXPECT_EQ(style.fontSize, 17);
    EXPECT_NE(font, nullptr);
    EXPECT_GT(style.averageCharHeight, 0);
    // An unknown name is not an error: the call succeeds and hands out the default style, so a
    // module cannot tell from the result that its name was not found.
    ASSERT_EQ(host->getTextStyle(u"no such style", &style, &font), gmpi::kResultOk);
    EXPECT_EQ(style.fontSize, DefaultSkinStyle().size);
    // The skin is a local object and goes at the end of this test, before TearDown. The host is
    // removed first, so that it does not outlive the style it was given.
    panel->DeleteChild(host);
}

TEST_F(GmpiGuiHostTest, ModuleMenuEntriesInBothHosts)
{
    for (const char16_t* id : {u"Test Gui Drawn", u"Test Gui Window"})
    {
        SCOPED_TRACE(CString(id).ToUtf8());
        CVisualOb* made = library.record(id)->CreateGuiObject();
        // Casts sideways from the visual object to the host base that both kinds of host share, so
        // one loop can test them.
        auto* host = dynamic_cast<GmpiGuiHost*>(made);
        ASSERT_NE(host, nullptr);
        panel->add(made, kGuiHostPlace);
        ContextMenuBuilder builder;
        made->AddContextMenuItems(builder, 1, 1);
        // The module's entries are numbered from 41301 in the order it adds them. The number 41302
        // is used up but finds no item, so the third entry keeps 41303.
        const ContextMenuBuilder::Entry* first = builder.FindItem(41301);
        const ContextMenuBuilder::Entry* third = builder.FindItem(41303);
        ASSERT_TRUE(first && third);
        EXPECT_EQ(first->text, u"First");
        EXPECT_EQ(third->text, u"Third");
        EXPECT_EQ(third->target, made);
        EXPECT_EQ(third->group, 100);
        EXPECT_EQ(builder.FindItem(41302), nullptr);
        seen();
        // The module is told the entry's index, not the menu's number: 41303 - 41301 = 2.
        made->OnContextMenuCommand(41303, 1, 1);
        EXPECT_EQ(seen(), "ui: command 2\n");
        made->OnContextMenuCommand(41800, 1, 1);
        EXPECT_EQ(seen(), "") << "41800 is the base's";
        // Outside a menu collection the module adds nothing.
        EXPECT_EQ(uiHostOf(*host)->addContextMenuItem(u"Late", 0, 0), gmpi::kResultFail);
        // Removed before the next round puts the other host in the same place.
        panel->DeleteChild(made);
    }
}

TEST_F(GmpiGuiHostTest, SdkMessagesReachTheDspPartOnlyWhileItsEngineRunsAndComeBack)
{
    FixtureLibrary dspLibrary("probe.ksm");
    TestEngine e(64);
    ug_plugin3* dsp = placeModule(e, dspLibrary.record(u"Test Host Probe"));
    ASSERT_NE(dsp, nullptr);
    ASSERT_TRUE(e.start());
    e.run(64);
    Module_Info3* record = library.record(u"Test Gui Drawn");
    CUG2 module(record);
    // Links the document module to the DSP object. With the host attached to the same document
    // module further down, a message from the GUI finds its way to the engine.
    module.SetDspObject(dsp);
    ui_plugin3* host = placeDrawn();
    ASSERT_NE(host, nullptr);
    host->SetDocObject(&module);
    gmpi::IMpUserInterfaceHost* ui = uiHostOf(*host);
    size_t dspMark = 0;
    dspLibrary.logSince(dspMark);

    const int32_t words[2] = {11, 22};
    EXPECT_EQ(ui->sendMessageToAudio(2, 8, words), gmpi::kResultOk);
    // Messages wait in the queue until they are served, and no block runs here, so the test serves
    // them itself.
    e.master->ServiceMessageQueues();
    EXPECT_NE(dspLibrary.logSince(dspMark).find("message 2 8"), std::string::npos);

    // Refused: a negative size, bytes missing; dropped: a halted engine.
    EXPECT_EQ(ui->sendMessageToAudio(2, -4, words), gmpi::kResultFail);
    EXPECT_EQ(ui->sendMessageToAudio(2, 8, nullptr), gmpi::kResultFail);
    // A halted engine drops the message yet reports success, unlike the two refusals above. The
    // empty log after serving the queue covers all three attempts.
    e.master->haltFlag = true;
    EXPECT_EQ(ui->sendMessageToAudio(2, 8, words), gmpi::kResultOk);
    e.master->ServiceMessageQueues();
    EXPECT_EQ(dspLibrary.logSince(dspMark), "");
    e.master->haltFlag = false;

    // The DSP part's "sdk" reaches the module's handler (notification 60 of its document object).
    const int32_t body[3] = {7, 4, 33};
    ks::MemoryInputStream stream(body, int32_t(sizeof(body)));
    seen();
    module.OnDspMessage(ks::msgid::sdk, &stream);
    EXPECT_EQ(seen(), "ui: from audio 7 4 33\n");
    int32_t handle = 0;
    ui->getHandle(&handle);
    EXPECT_EQ(handle, module.GetHandle());

    // A click sends "sdk" 2 with the press's x.
    const CRect place = host->GetRectInHostWindow();
    screen.Click(sx(place.left + 5), sy(place.top + 5));
    screen.Pump();
    e.master->ServiceMessageQueues();
    // The press sends one number, hence 4 bytes. The log shows the id and the size but is not
    // searched for the value.
    EXPECT_NE(dspLibrary.logSince(dspMark).find("message 2 4"), std::string::npos);
    // The host refers to the document module, a local object that goes when the test ends, so the
    // host is deleted first.
    panel->DeleteChild(host);
}

TEST_F(GmpiGuiHostTest, DescriptionsMakeTheHostOfTheirGraphicsOrThePlaceholderOrNothing)
{
    ks::fixture::Probe& probe = *library.probe;
    // These objects are put on no panel, so the test owns them and deletes them.
    std::unique_ptr<CVisualOb> window(library.record(u"Test Gui Window")->CreateGuiObject());
    EXPECT_NE(dynamic_cast<ui_plugin3_hwnd*>(window.get()), nullptr);
    std::unique_ptr<CVisualOb> drawn(library.record(u"Test Gui Drawn")->CreateGuiObject());
    EXPECT_NE(dynamic_cast<ui_plugin3*>(drawn.get()), nullptr);
    EXPECT_TRUE(drawn->TestFlags(ui_plugin3::kFlags));

    // A factory that makes no module of the id: the message, no object, every object released.
    drawn.reset();
    window.reset();
    // Counted after both objects are gone, so the number belongs to the library at rest and must
    // be reached again after the failed attempt.
    const int32_t live = probe.liveObjects.load();
    {
        ks::MessageCapture messages;
        EXPECT_EQ(library.record(u"Test Gui Refused")->CreateGuiObject(), nullptr);
        ASSERT_EQ(messages.count(), 1u);
        EXPECT_EQ(messages.messages()[0].text,
                  u"Fail to instansiate module GUI class. check RegisterPlugin() matches XML file module id");
        // Checks the error icon's bits alone; the buttons are left open.
        EXPECT_EQ(messages.messages()[0].type & MB_ICONERROR, unsigned(MB_ICONERROR));
    }
    EXPECT_EQ(probe.liveObjects.load(), live);

    // A description without its library (as a design carries it) and with graphics: the placeholder.
    ModuleRegistry registry;
    registry.RegisterModuleXml(
        CString(), uR"(<PluginList><Plugin id="Gone" graphicsApi="HWND"><Audio><Pin id="0"/></Audio></Plugin>
                       <Plugin id="Gone Plain" graphicsApi="none"><Audio><Pin id="0"/></Audio></Plugin></PluginList>)");
    std::unique_ptr<CVisualOb> placeholder(registry.FindById(u"Gone")->CreateGuiObject());
    EXPECT_NE(dynamic_cast<ksm_gui_placeholder*>(placeholder.get()), nullptr);
    EXPECT_EQ(registry.FindById(u"Gone Plain")->CreateGuiObject(), nullptr);
}

// Sends each kind of call a host can receive through a module that offers no interface: a pin
// value, measuring, a click, the menu, a message and closing. Apart from the few values compared,
// the check is that the calls return.
TEST_F(GmpiGuiHostTest, ModuleWithoutInterfacesLeavesAnInertObject)
{
    auto* host = makeHost<ui_plugin3>(library.record(u"Test Gui Inert"));
    ASSERT_NE(host, nullptr);
    EXPECT_EQ(host->GetModuleInterface(), nullptr);
    IGuiPin* pin = addHostPin(*host, 0, 8);
    panel->add(host, kGuiHostPlace);
    host->Open();
    setIntPin(pin, 5);
    EXPECT_EQ(host->Measure(100, 100), CSize(0, 0));
    screen.Click(sx(kGuiHostPlace.left + 3), sy(kGuiHostPlace.top + 3));
    screen.Pump();
    ContextMenuBuilder builder;
    host->AddContextMenuItems(builder, 1, 1);
    EXPECT_EQ(builder.FindItem(41301), nullptr);
    // The number is in the range of the module's entries although none was added, so the host must
    // cope with a command that has no receiver.
    host->OnContextMenuCommand(41301, 1, 1);
    const int32_t body[3] = {7, 0, 0};
    // The stream covers 8 of the array's 12 bytes: the id 7 and a length of 0, a complete message
    // with an empty body.
    ks::MemoryInputStream stream(body, 8);
    CUG2 module(library.record(u"Test Gui Inert"));
    host->SetDocObject(&module);
    module.OnDspMessage(ks::msgid::sdk, &stream);
    host->Close();
    panel->DeleteChild(host);
}
