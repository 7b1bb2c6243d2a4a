// The hosted plug-in's panel on the in-memory screen: the editor in a child window sized from the
// plug-in's rectangle, idle calls while it is open, closed before its window goes and open again, a
// second panel refused, no editor call outside a real window; the parameter table of a plug-in
// without an editor; the menu entries, the editor's activation, "Controls On Panel" and the face.

#include "HostedPluginKit.h"

#include "gui/GuiKit.h"

#include "gui/ContextMenuBuilder.h"
#include "gui/EditableLabels.h"
#include "gui/TextLabels.h"
#include "panel/CPatchSelDecorator.h"
#include "panel/PanelBuilder.h"
#include "panel/ScrollDecorator.h"
#include "platform/afx/MessageService.h"
#include "shell/HostedPluginWatch.h"
#include "shell/KestruneDoc.h"
#include "vsthost/CControlClient.h"

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>

namespace
{
using namespace vsthosttest;
using ks::test::HostedPluginRecord;

// Counts the direct children of `node`. The caller owns the iterator, hence the unique_ptr.
// `build` compares this number before and after PopulateView to learn whether a panel was added.
int hostedPanelChildCount(CVisualOb* node)
{
    int n = 0;
    std::unique_ptr<it_visual_ob> it(node->CreateChildIterator());
    for (it->First(); !it->IsDone(); it->Next())
        ++n;
    return n;
}

// With no argument the record names the listed test plug-in; a file name that is not in the
// catalogue, such as "missing-plugin.so", gives a module without a plug-in.
HostedPluginRecord hostedPanelRecord(const CString& fileName = kListedName)
{
    HostedPluginRecord r;
    r.fileName = fileName;
    return r;
}

/// A node showing a view other than the panel (a structure view).
class HostedStructureNode : public ks::test::TestNode
{
public:
    int GetViewMode() override { return 256; }
};

/// Records the menu entries a module adds.
class HostedMenuRecorder : public IContextMenuBuilder
{
public:
    // One recorded entry, with `id` held as a positive command number whichever way the module
    // added it.
    struct Entry
    {
        CVisualOb* target;
        int32_t id;
        CString text;
    };
    void BuildAndTrack(int, int, CWnd*) override {}
    void AddItem(CVisualOb* target, int32_t id, const CString& text, int32_t, int32_t) override
    {
        // AddItem takes its id negated, so the sign is turned back here: -34922 is stored as
        // 34922, the same as AddItemWithId given 34922. The tests can then compare both kinds with
        // one table.
        entries.push_back({target, -id, text});
    }
    void AddItemWithId(CVisualOb* target, int32_t id, const CString& text, int32_t, int32_t) override
    {
        entries.push_back({target, id, text});
    }
    // Popups are dropped, so the size of `entries` counts plain items alone.
    void AddPopup(HMENU, const CString&, int32_t) override {}
    std::vector<Entry> entries;
};

// The fixture holds its own handle on the test plug-in beside the instance the module hosts. The
// two share their state: what a test sets through `plugin.behaviour()` shapes the module's
// instance, and `plugin.control()` and `plugin.opcodes()` tell what that instance was sent.
class HostedPanelTest : public ks::test::PanelTest
{
public:
    // Window ids are compared as intptr_t because that is how the plug-in records the parent
    // window it was handed. A test can so check a recorded parent even after the window object is
    // gone.
    bool nativeWindowExists(intptr_t id) const
    {
        for (const auto& w : screen.NativeWindows())
            if (intptr_t(w.id) == id) return true;
        return false;
    }

protected:
    // The base goes first, as it sets up the screen and panel the tests build on. A fatal failure
    // here keeps the test body from running, so the tests need not check `plugin` again.
    void SetUp() override
    {
        PanelTest::SetUp();
        ASSERT_TRUE(plugin.ok());
    }
    // The modules are still there while the base tears down. `plugin` is a member and so outlives
    // both.
    void TearDown() override
    {
        PanelTest::TearDown();
        unload();
    }
    /// The modules go before their descriptions.
    void unload()
    {
        // Clearing empty lists does nothing, so this may be called before the first load and again
        // after a test has already unloaded.
        loaded.design.roots.clear();
        loaded.design.infos.clear();
    }
    // Loads a design with one module and returns that module, which stays valid until the next
    // `load` or `unload`. Set `behaviour()` and call `withEditor` before this, as the tests do.
    // `values` gives the texts of the module's pins by name.
    Ctl_VST_Plugin* load(const HostedPluginRecord& record = hostedPanelRecord(),
                         const std::map<std::u16string, CString>& values = {})
    {
        // In the assignment below the new module is made before the old one is replaced. Without
        // this call two modules would host the plug-in for a moment, and the old one's closing
        // calls would fall in the middle of the new one's record.
        unload();
        loaded = loadModule(record, 112700, 1, 1, values);
        return loaded.module();
    }
    // The flag is added to those already set. With `givesRect` false the plug-in still declares an
    // editor but gives no rectangle for it, which is the case measured as 20 by 20.
    void withEditor(bool givesRect = true)
    {
        plugin.behaviour().flags |= effFlagsHasEditor;
        plugin.behaviour().givesEditorRect = givesRect;
    }
    /// The module's panel built into `parent`, laid out at its measured size and opened; the node the
    /// build added (null when it added none).
    CVisualOb* build(CVisualOb* parent)
    {
        // PopulateView returns nothing, so a refused panel shows only in the child count staying
        // the same.
        const int before = hostedPanelChildCount(parent);
        loaded.module()->PopulateView(parent);
        if (hostedPanelChildCount(parent) == before) return nullptr;
        std::unique_ptr<it_visual_ob> it(parent->CreateChildIterator());
        CVisualOb* added = nullptr;
        // The loop runs to the end without a break, so with several panels under one parent the
        // last one is taken.
        for (it->First(); !it->IsDone(); it->Next())
            if (dynamic_cast<PatchAutomationDecorator_ui*>(it->CurrentItem())) added = it->CurrentItem();
        if (!added) return nullptr;
        // The size must be set before Open, since opening creates the editor's window and the
        // tests compare that window with the measured size.
        const CSize size = added->Measure(2000, 2000);
        added->SetRect(CRect(CPoint(0, 0), size));
        added->Open();
        return added;
    }
    /// The program selector's program and names outputs in a built panel (null where missing).
    struct SelectorPins
    {
        GuiPinOut<int>* program = nullptr;
        GuiPinOut<CString>* names = nullptr;
    };
    static SelectorPins selectorPins(CVisualOb* built)
    {
        // A null `built` or a panel without a selector gives two null pins, so the caller's
        // assertion fails instead of a null pointer being followed.
        auto* selector = built ? ks::test::findVisual<CPatchSelDecorator>(built) : nullptr;
        if (!selector) return {};
        // The pins are found by index, 2 for the program and 7 for the names. If the order of the
        // pins changes, the casts give null for a pin of another type.
        return {dynamic_cast<GuiPinOut<int>*>(selector->GetPin(2)),
                dynamic_cast<GuiPinOut<CString>*>(selector->GetPin(7))};
    }
    // Counts over the whole record since the last `control().reset()`, across modules. A test that
    // loads in a loop has to reset for each row, or the second row would find two effEditOpen
    // where it expects one.
    int count(int32_t opcode) const
    {
        const std::vector<int32_t> all = plugin.opcodes();
        return int(std::count(all.begin(), all.end(), opcode));
    }
    HostingPlugin plugin;
    ks::MessageCapture messages;
    // Declared after `plugin` and `messages`, so it is destroyed before them.
    Loaded loaded;
};

// ---- The editor -------------------------------------------------------------------------------------

TEST_F(HostedPanelTest, EditorMeasuresItsRectangleAndOpensInAChildOfTheNearestWindow)
{
    // The size is the rectangle's extent, not its lower right corner: 300 - 0 wide and 210 - 10 =
    // 200 high. The top of 10 is what tells the two apart, since the corner would give 300 by 210.
    const struct
    {
        const char* name;
        bool givesRect;
        CSize size;
    } rows[] = {
        {"the plug-in's rectangle (top 10, left 0, bottom 210, right 300)", true, CSize(300, 200)},
        {"no rectangle", false, CSize(20, 20)},
    };
    for (const auto& row : rows)
    {
        SCOPED_TRACE(row.name);
        plugin.control().reset();
        withEditor(row.givesRect);
        load();
        CVisualOb* built = build(panel);
        ASSERT_NE(built, nullptr);
        auto* client = ks::test::findVisual<CControlClient_vst2>(built);
        ASSERT_NE(client, nullptr);
        EXPECT_EQ(client->GetMeasuredSize(), row.size);
        ASSERT_TRUE(client->IsEditorOpen());
        ASSERT_NE(client->GetSafeHwnd(), nullptr);
        EXPECT_EQ(client->GetDlgCtrlID(), 88);
        CWndOb* host = client->GetParentWndOb();
        ASSERT_NE(host, nullptr);
        EXPECT_NE(dynamic_cast<ScrollDecorator*>(host), nullptr) << "the scrolling window holds it";
        // The client is a visual and a window at once; the qualified call asks for the parent of
        // the window.
        EXPECT_EQ(client->CWnd::GetParent(), host->GetWnd());
        EXPECT_EQ(count(effEditOpen), 1);
        // The plug-in is handed the client's own window, not the scrolling window around it.
        EXPECT_EQ(plugin.control().editorParent, intptr_t(client->GetNativeId()));
        ASSERT_TRUE(nativeWindowExists(plugin.control().editorParent));
        for (const auto& w : screen.NativeWindows())
        {
            // The measured size is checked again on the window the screen really holds, because
            // the client could measure correctly and still create its window at another size.
            if (intptr_t(w.id) == plugin.control().editorParent)
            {
                EXPECT_EQ(w.rect.Size(), row.size);
            }
        }
        panel->DeleteChild(built);
        EXPECT_EQ(count(effEditClose), 1);
    }
}

// Follows one module through open, idle, close, open again and the loss of the whole view. The
// record is not reset on the way, so the expected counts add up: two opens and two closes at the
// end.
TEST_F(HostedPanelTest, IdleWhileOpenClosedBeforeItsWindowGoesAndOpensAgain)
{
    withEditor();
    Ctl_VST_Plugin* module = load();
    struct Seen
    {
        HostedPanelTest* test;
        std::vector<bool> windowThere;
    } seen{this, {}};
    // The plug-in keeps a bare pointer to the local `seen`, so the last editor must close before
    // this body ends. The `view.reset()` at the end sees to that; left to TearDown, the close
    // would write into a dead object.
    plugin.control().onEditorCloseContext = &seen;
    plugin.control().onEditorClose = [](intptr_t parent, void* context)
    {
        // Runs inside the plug-in's close call and notes whether the parent window is still on the
        // screen at that moment. Looking after DeleteChild would be too late, as the window is
        // gone by then.
        auto* s = static_cast<Seen*>(context);
        s->windowThere.push_back(s->test->nativeWindowExists(parent));
    };

    module->OnIdle();
    EXPECT_EQ(plugin.control().editorIdleCalls, 0) << "no editor, no editor idle";
    CVisualOb* built = build(panel);
    ASSERT_NE(built, nullptr);
    // Each idle of the module gives the editor one idle call, so three make exactly 3.
    for (int i = 0; i < 3; ++i)
        module->OnIdle();
    EXPECT_EQ(plugin.control().editorIdleCalls, 3);

    panel->DeleteChild(built);
    EXPECT_EQ(seen.windowThere, std::vector<bool>{true});
    EXPECT_EQ(plugin.control().editorParent, 0);
    module->OnIdle();
    EXPECT_EQ(plugin.control().editorIdleCalls, 3) << "closed: no more idle calls";

    ASSERT_NE(build(panel), nullptr) << "open again";
    EXPECT_EQ(count(effEditOpen), 2);
    // Opening after a close is not a second panel, so the "twice" message must not appear.
    EXPECT_EQ(messages.count(), 0u);
    // The whole view going closes the editor while its window is still there.
    view.reset();
    EXPECT_EQ(seen.windowThere, (std::vector<bool>{true, true}));
    EXPECT_EQ(count(effEditClose), 2);
}

TEST_F(HostedPanelTest, TheEditorClosesBeforeThePluginGoes)
{
    const struct
    {
        const char* name;
        bool deleteModule; // else the plug-in alone is unloaded (as a reload does)
    } rows[] = {{"the module deleted", true}, {"the plug-in unloaded", false}};
    for (const auto& row : rows)
    {
        SCOPED_TRACE(row.name);
        plugin.control().reset();
        withEditor();
        // With "Controls On Panel" at "1", CreateVisual builds the plug-in's panel into the
        // holder, so the editor is opened the way a design's panel opens it and not through
        // `build`.
        Ctl_VST_Plugin* module = load(hostedPanelRecord(), {{u"Controls On Panel", u"1"}});
        auto* holder = panel->add(new ks::test::TestNode("holder"), CRect(0, 0, 400, 300));
        ks::gui::GuiPinMap map;
        module->CreateVisual(holder, &map);
        holder->Open();
        ASSERT_TRUE(plugin.control().editorParent != 0);
        // In the first row `module` dangles after this and must not be used. In the second it
        // lives on with its panel, but without a plug-in.
        if (row.deleteModule)
            unload();
        else
            module->Wrapper().Unload();
        // The last two calls show the order: effEditClose, then effClose as the very last. An
        // editor closed after effClose would reach a plug-in that is already gone.
        const std::vector<int32_t> all = plugin.opcodes();
        ASSERT_GE(all.size(), 2u);
        EXPECT_EQ(all[all.size() - 2], effEditClose);
        EXPECT_EQ(all.back(), effClose);
        EXPECT_EQ(ks::test::findVisual<CControlClient_vst2>(holder) == nullptr, row.deleteModule)
            << "the module's panel goes with it";
        // In the second row the client is still in the holder and is destroyed here. It must
        // notice that its editor was already closed, or the count below would be 2.
        panel->DeleteChild(holder);
        EXPECT_EQ(count(effEditClose), 1) << "closed once";
    }
}

TEST_F(HostedPanelTest, ASecondPanelWhileTheEditorIsOpenIsRefused)
{
    withEditor();
    load();
    ASSERT_NE(build(panel), nullptr);
    auto* other = new ks::test::TestNode("other");
    panel->add(other, CRect(0, 0, 400, 300));
    // The refusal comes in PopulateView, which adds nothing to `other`, so `build` returns null.
    // The open editor is left as it was, hence the single effEditOpen below.
    EXPECT_EQ(build(other), nullptr);
    ASSERT_EQ(messages.count(), 1u);
    EXPECT_EQ(messages.messages()[0].text, CString(u"Can't open VST Panel twice"));
    EXPECT_EQ(count(effEditOpen), 1);
}

TEST_F(HostedPanelTest, OfTwoPanelsBuiltBeforeEitherOpensOnlyTheFirstOpensTheEditor)
{
    withEditor();
    Ctl_VST_Plugin* module = load();
    auto* first = panel->add(new ks::test::TestNode("first"), CRect(0, 0, 400, 150));
    auto* second = panel->add(new ks::test::TestNode("second"), CRect(0, 150, 400, 300));
    // No editor is open yet, so neither PopulateView is refused and both panels get a client. The
    // choice falls at Open instead: the first to open takes the editor and the second stays
    // closed.
    module->PopulateView(first);
    module->PopulateView(second);
    first->Open();
    second->Open();
    auto* opened = ks::test::findVisual<CControlClient_vst2>(first);
    auto* refused = ks::test::findVisual<CControlClient_vst2>(second);
    ASSERT_TRUE(opened && refused);
    EXPECT_TRUE(opened->IsEditorOpen());
    EXPECT_FALSE(refused->IsEditorOpen());
    EXPECT_EQ(count(effEditOpen), 1);
    // Removing the refused client must leave the other panel's editor alone.
    panel->DeleteChild(second);
    EXPECT_EQ(count(effEditClose), 0) << "the closed one closes nothing";
}

TEST_F(HostedPanelTest, OutsideARealWindowThePluginHearsNoEditorCall)
{
    withEditor();
    Ctl_VST_Plugin* module = load();
    // A node with no window above it. It is declared after the module is loaded, so it goes at the
    // end of the body while the module, unloaded in TearDown, still exists.
    ks::test::TestNode detached("detached");
    module->PopulateView(&detached);
    auto* client = ks::test::findVisual<CControlClient_vst2>(&detached);
    ASSERT_NE(client, nullptr);
    // The plug-in does have a rectangle, but asking for it would be an editor call. The client
    // falls back to 20 by 20 and effEditGetRect stays at zero below.
    EXPECT_EQ(client->Measure(1000, 1000), CSize(20, 20));
    detached.Open();
    module->ActivateEditor(true);
    module->OnIdle();
    EXPECT_FALSE(client->IsEditorOpen());
    for (int32_t opcode : {effEditGetRect, effEditOpen, effEditIdle, effEditTop, effEditSleep, effEditClose})
        EXPECT_EQ(count(opcode), 0) << opcode;
}

TEST_F(HostedPanelTest, ActivationSendsTopAndSleepOnlyWhileTheEditorIsOpen)
{
    withEditor();
    Ctl_VST_Plugin* module = load();
    module->ActivateEditor(true);
    EXPECT_EQ(count(effEditTop), 0);
    ASSERT_NE(build(panel), nullptr);
    module->ActivateEditor(true);
    module->ActivateEditor(false);
    // Keeping just these two opcodes, in order, checks three things at once: true sends
    // effEditTop, false sends effEditSleep, and neither is sent a second time.
    std::vector<int32_t> sent;
    for (int32_t opcode : plugin.opcodes())
        if (opcode == effEditTop || opcode == effEditSleep) sent.push_back(opcode);
    EXPECT_EQ(sent, (std::vector<int32_t>{effEditTop, effEditSleep}));
}

// ---- The program selector ------------------------------------------------------------------------------

TEST_F(HostedPanelTest, ProgramSelectorShowsAndChoosesTheProgram)
{
    withEditor();
    Ctl_VST_Plugin* module = load();
    const SelectorPins pins = selectorPins(build(panel));
    GuiPinOut<int>* programOut = pins.program;
    GuiPinOut<CString>* namesOut = pins.names;
    ASSERT_TRUE(programOut && namesOut);
    EXPECT_EQ(programOut->Get(), 0) << "the program the design selected";
    EXPECT_EQ(namesOut->Get(), CString(u"First,Second,Third,"));
    // Programs count from 0, so 2 is "Third". Setting the pin stands for a choice made on the
    // panel, and it must reach the module.
    programOut->SetFrom(2, nullptr);
    EXPECT_EQ(module->GetCurrentProgram(), 2) << "chosen on the panel";
}

// ---- The parameter table -------------------------------------------------------------------------------

/// The texts of the table's cells by row, columns 0..2 ("" where a cell is empty).
std::vector<std::vector<CString>> hostedTableCells(CControlClient_vst1& table)
{
    // Row 0 holds the headings. A child of neither label type reads as an empty text. Columns must
    // lie within 0 to 2, because each row is made three cells wide.
    std::vector<std::vector<CString>> rows;
    for (const CGroup::group_item& item : table.GetItems())
    {
        // The items may come in any row order, so the list grows to the highest row seen: an item
        // in row 5 with two rows present makes it six, the ones between filled with empty texts.
        if (size_t(item.row) >= rows.size()) rows.resize(size_t(item.row) + 1, std::vector<CString>(3));
        CString text;
        if (auto* label = dynamic_cast<CMyTextLabel*>(item.child))
            text = label->GetText();
        else if (auto* entry = dynamic_cast<CMyTextLabel2*>(item.child))
            text = entry->text.GetValue();
        rows[size_t(item.row)][size_t(item.column)] = text;
    }
    return rows;
}

TEST_F(HostedPanelTest, WithoutAnEditorTheTableListsTheParametersButTheProgramOnes)
{
    auto& names = plugin.behaviour().parameterNames;
    // The names are changed before the load. Parameters 1 and 2 then drop out of the table, so
    // parameter 0 ("Gain") is row 1 and parameter 3 ("Tone") moves up to row 2.
    std::strcpy(names[1], "Program Name");
    std::strcpy(names[2], "Program");
    Ctl_VST_Plugin* module = load();
    CVisualOb* built = build(panel);
    ASSERT_NE(built, nullptr);
    auto* table = ks::test::findVisual<CControlClient_vst1>(built);
    ASSERT_NE(table, nullptr);
    using Row = std::vector<CString>;
    EXPECT_EQ(hostedTableCells(*table),
              (std::vector<Row>{
                  {u"Name", u"Value", u"Units"}, {u"Gain", u"0.00", u"dB"}, {u"Tone", u"0.00", u"dB"}}));
    for (int32_t opcode : {effEditGetRect, effEditOpen})
        EXPECT_EQ(count(opcode), 0) << opcode;

    // A change the plug-in reports shows in its row.
    module->Wrapper().SetParameter(3, 0.25f);
    module->Automate(3, 0.25f);
    // Parameter 3 is looked up in row 2, not row 4: one heading row and two parameters left out
    // lie between the index and the row.
    EXPECT_EQ(hostedTableCells(*table)[2][1], CString(u"0.25"));

    // A value typed into the table reaches the plug-in.
    CMyTextLabel2* value = nullptr;
    // Row 1, column 1 is the value cell of parameter 0. It is an entry field, so setting its text
    // acts like typing and "0.5" arrives as 0.5f.
    for (const CGroup::group_item& item : table->GetItems())
        if (item.row == 1 && item.column == 1) value = dynamic_cast<CMyTextLabel2*>(item.child);
    ASSERT_NE(value, nullptr);
    value->text.SetValue(CString(u"0.5"));
    EXPECT_FLOAT_EQ(module->Wrapper().GetParameter(0), 0.5f);
}

TEST_F(HostedPanelTest, DebianEffectWithoutAnEditorShowsItsParametersInTheTable)
{
    const std::string effect = "/usr/lib/vst/MaFreeverb-vst.so";
    if (!std::filesystem::exists(effect))
        GTEST_SKIP() << effect << " is not installed (scripts/deps.sh installs dpf-plugins-vst)";
    Ctl_VST_Plugin* module = load(hostedPanelRecord(u"MaFreeverb-vst.so"));
    ASSERT_TRUE(module->IsPluginLoaded());
    ASSERT_FALSE(module->Wrapper().HasEditor());
    CVisualOb* built = build(panel);
    ASSERT_NE(built, nullptr);
    auto* table = ks::test::findVisual<CControlClient_vst1>(built);
    ASSERT_NE(table, nullptr);
    const auto cells = hostedTableCells(*table);
    // One row for each parameter and one for the headings, so row r belongs to parameter r - 1.
    // This holds because the effect has no parameter that the table leaves out, which the loop
    // checks for the two program names.
    ASSERT_EQ(cells.size(), size_t(module->Wrapper().GetNumParams()) + 1);
    EXPECT_EQ(cells[0], (std::vector<CString>{u"Name", u"Value", u"Units"}));
    for (size_t r = 1; r < cells.size(); ++r)
    {
        EXPECT_EQ(cells[r][0], module->Wrapper().GetParameterName(int32_t(r - 1)));
        EXPECT_NE(cells[r][0], CString(u"Program"));
        EXPECT_NE(cells[r][0], CString(u"Program Name"));
    }
}

// ---- Many parameters ------------------------------------------------------------------------------------

// A plug-in with more parameters than the host parameters' first id (10000): the program selector
// stays on the host parameters, the plug-in's first 10000 parameters reach the panel, the rest are
// said once, and iterating ends.
TEST_F(HostedPanelTest, TwelveThousandParametersLeaveTheProgramSelectorItsIds)
{
    withEditor();
    plugin.behaviour().numParams = 12000;
    plugin.behaviour().namedParameters = 12000;
    Ctl_VST_Plugin* module = load();
    ASSERT_TRUE(module->IsPluginLoaded());
    // The message comes with the load, before a panel is built, and the count at the end of the
    // test shows that it is not repeated.
    ASSERT_EQ(messages.count(), 1u);
    EXPECT_EQ(messages.messages()[0].text,
              CString(u"VST Plugin \"Hosting Test\" has 12000 parameters: its panel, parameter table and "
                      u"MIDI controllers reach only the first 10000."));
    EXPECT_EQ(module->GetParameterCount(), 10000);

    // The limit of 20000 lies well above the 10005 handles expected. An iteration that did not end
    // would come back with 20000 and fail on the size.
    const std::vector<int32_t> handles = iteratedParameterHandles(*module, 20000);
    // 10005 is the 10000 plug-in parameters in reach, 0 to 9999, plus the five host parameters
    // 10000 to 10004.
    ASSERT_EQ(handles.size(), 10005u) << "the iteration ends";
    EXPECT_EQ(handles[9999], 9999);
    EXPECT_EQ(std::vector<int32_t>(handles.end() - 5, handles.end()),
              (std::vector<int32_t>{10000, 10001, 10002, 10003, 10004}));
    IGuiHostParameter* program = nullptr;
    // The plug-in has a parameter numbered 10000 too; the id must lead to the host's one.
    module->GetParameter(10000, program);
    EXPECT_NE(dynamic_cast<VstHostParameter*>(program), nullptr);

    // The program selector drives the programs.
    const SelectorPins pins = selectorPins(build(panel));
    GuiPinOut<int>* programOut = pins.program;
    GuiPinOut<CString>* namesOut = pins.names;
    ASSERT_TRUE(programOut && namesOut);
    EXPECT_EQ(namesOut->Get(), CString(u"First,Second,Third,"));
    programOut->SetFrom(2, nullptr);
    EXPECT_EQ(module->GetCurrentProgram(), 2);
    EXPECT_FLOAT_EQ(module->Wrapper().GetParameter(0), 0.0f) << "no parameter moved with it";

    // The plug-in automating a parameter past the panel's reach changes nothing there.
    module->Automate(10001, 0.5f);
    EXPECT_EQ(module->GetCurrentProgram(), 2);
    EXPECT_EQ(messages.count(), 1u);
}

// Named are only 9990 to 11999 (past the first 33, a parameter without a name gets no row): the
// table ends at 9999.
TEST_F(HostedPanelTest, TheTableOfTwelveThousandParametersEndsBeforeTheHostParametersId)
{
    plugin.behaviour().numParams = 12000;
    plugin.behaviour().namedParameters = 12000;
    plugin.behaviour().namedFrom = 9990;
    load();
    CVisualOb* built = build(panel);
    ASSERT_NE(built, nullptr);
    auto* table = ks::test::findVisual<CControlClient_vst1>(built);
    ASSERT_NE(table, nullptr);
    const auto cells = hostedTableCells(*table);
    // One heading row, the 33 unnamed parameters 0 to 32, then the ten named ones from 9990 to
    // 9999. The first named one is thus in row 1 + 33 = 34 and the last in row 43.
    ASSERT_EQ(cells.size(), 1u + 33u + 10u);
    EXPECT_EQ(cells[34][0], CString(u"P9990"));
    EXPECT_EQ(cells.back()[0], CString(u"P9999"));
}

// ---- Menu, "Controls On Panel", the face ----------------------------------------------------------------

TEST_F(HostedPanelTest, MenuEntriesWithAPluginOnly)
{
    Ctl_VST_Plugin* module = load();
    HostedMenuRecorder menu;
    module->BuildContextMenu(&menu, 0, 0, 0);
    const struct
    {
        int32_t id;
        const char16_t* text;
    } rows[] = {{34922, u"Panel Edit..."}, {34909, u"Load Bank"}, {34910, u"Save Bank"},
                {34911, u"Load Inst"},     {34912, u"Save Inst"}, {34926, u"Automation..."}};
    // Checked before the loop, which indexes `entries` by the number of expected rows.
    ASSERT_EQ(menu.entries.size(), std::size(rows));
    for (size_t i = 0; i < std::size(rows); ++i)
    {
        EXPECT_EQ(menu.entries[i].id, rows[i].id);
        EXPECT_EQ(menu.entries[i].text, CString(rows[i].text));
    }

    // This load deletes the first module, so `module` must not be used from here on.
    Ctl_VST_Plugin* missing = load(hostedPanelRecord(u"missing-plugin.so"));
    ASSERT_FALSE(missing->IsPluginLoaded());
    HostedMenuRecorder none;
    missing->BuildContextMenu(&none, 0, 0, 0);
    EXPECT_TRUE(none.entries.empty());
}

TEST_F(HostedPanelTest, OnThePanelOnlyWithControlsOnPanel)
{
    const struct
    {
        const char16_t* value;
        bool shown;
    } rows[] = {{u"0", false}, {u"1", true}};
    for (const auto& row : rows)
    {
        SCOPED_TRACE(CString(row.value).ToUtf8());
        Ctl_VST_Plugin* module = load(hostedPanelRecord(), {{u"Controls On Panel", row.value}});
        auto* holder = panel->add(new ks::test::TestNode("holder"), CRect(0, 0, 400, 300));
        ks::gui::GuiPinMap map;
        module->CreateVisual(holder, &map);
        EXPECT_EQ(ks::test::findVisual<PatchAutomationDecorator_ui>(holder) != nullptr, row.shown);
        panel->DeleteChild(holder);
    }
}

TEST_F(HostedPanelTest, FaceShowsLoadErrorWithoutAPlugin)
{
    // The error shows in both kinds of view, while a loaded plug-in leaves the face free of it.
    const struct
    {
        const char* name;
        bool structureView;
        CString file;
        bool error;
    } rows[] = {
        {"structure view, missing library", true, u"missing-plugin.so", true},
        {"structure view, loaded: the patch selector", true, kListedName, false},
        {"panel, missing library", false, u"missing-plugin.so", true},
    };
    for (const auto& row : rows)
    {
        SCOPED_TRACE(row.name);
        Ctl_VST_Plugin* module = load(hostedPanelRecord(row.file));
        ks::test::TestNode* parent = row.structureView ? new HostedStructureNode() : new ks::test::TestNode();
        panel->add(parent, CRect(0, 0, 200, 100));
        ks::gui::GuiPinMap map;
        module->CreatePanelControls(parent, &map);
        EXPECT_EQ(ks::test::findVisual<PatchAutomationDecorator_ui>(parent), nullptr) << "no panel there";
        parent->Open();
        std::unique_ptr<it_visual_ob> it(parent->CreateChildIterator());
        it->First();
        ASSERT_FALSE(it->IsDone());
        // The face is the parent's first child. It is given the same 128 by 50 area that the pixel
        // loop reads, and Pump then paints it before the picture is taken.
        it->CurrentItem()->SetRect(CRect(0, 0, 128, 50));
        screen.Pump();
        const Picture shown = picture();
        int reddish = 0;
        for (int y = 0; y < 50; ++y)
            for (int x = 0; x < 128; ++x)
            {
                const COLORREF c = shown.at(x, y);
                // A range rather than one exact colour: (255, 60, 30) counts, while a light grey
                // such as (210, 210, 210) fails on green. A single such pixel is enough to say the
                // error is shown.
                reddish += GetRValue(c) > 200 && GetGValue(c) < 120 && GetBValue(c) < 90 ? 1 : 0;
            }
        EXPECT_EQ(reddish > 0, row.error) << reddish;
        panel->DeleteChild(parent);
    }
}
/// A module hosting a copy of the test plug-in in a folder of its own, with its face on a structure
/// view, for the tests of the library changing on disk.
class HostedFaceTest : public HostedPanelTest
{
protected:
    void SetUp() override
    {
        HostedPanelTest::SetUp();
        // The test's own name makes the file name unique, so that each test's module is led to its
        // own copy and not to one listed earlier in the same process.
        const std::string name = ::testing::UnitTest::GetInstance()->current_test_info()->name();
        path = folder.file(name + ".so");
        std::filesystem::copy_file(kPlugin, path);
        copy = std::make_unique<HostingPlugin>(path); // keeps the library loaded while its file changes
        ASSERT_TRUE(copy->ok());
        ModuleRegistry::Instance().LoadModuleFile(CString(), CString::FromUtf8(name + ".so"),
                                                  CString::FromUtf8(path));
        module = load(hostedPanelRecord(CString::FromUtf8(name + ".so")));
        ASSERT_TRUE(module->IsPluginLoaded());
        structure = panel->add(new HostedStructureNode(), CRect(0, 0, 200, 100));
        ks::gui::GuiPinMap map;
        module->CreatePanelControls(structure, &map);
        structure->Open();
        std::unique_ptr<it_visual_ob> it(structure->CreateChildIterator());
        it->First();
        ASSERT_FALSE(it->IsDone());
        face = it->CurrentItem();
        face->SetRect(CRect(0, 0, 128, 50));
    }
    void TearDown() override
    {
        // SetUp may have stopped before the structure was made. The node goes while the panel and
        // the module still exist, so before the base's TearDown.
        if (structure) panel->DeleteChild(structure);
        HostedPanelTest::TearDown();
    }
    /// What the face shows where "CREATED h:mm" goes (from (2, 30)), as the number of pixels unlike
    /// the face's corner.
    int createdMarks()
    {
        face->Invalidate();
        screen.Pump();
        const Picture shown = picture();
        // The last pixel of the 128 by 50 face serves as background, so the count needs no fixed
        // colour. The part compared is x 2 to 79 and y 30 to 49; nothing may be drawn in that
        // corner.
        const COLORREF background = shown.at(127, 49);
        int n = 0;
        for (int y = 30; y < 50; ++y)
            for (int x = 2; x < 80; ++x)
                n += shown.at(x, y) != background ? 1 : 0;
        return n;
    }
    /// The library's last-write time a minute later, as a rebuild leaves it.
    void touchLater(const std::string& file)
    {
        // The new time is reckoned from `path` even when `file` is another one, so a replacement
        // is later than the library it will replace. The 61 seconds make sure that the clock
        // minute differs too.
        std::filesystem::last_write_time(file,
                                         std::filesystem::last_write_time(path) + std::chrono::seconds(61));
    }

    // Declared before `copy`, so the library is let go before the folder that holds it is removed.
    ks::test::TempFolder folder;
    std::string path;
    std::unique_ptr<HostingPlugin> copy;
    Ctl_VST_Plugin* module = nullptr;
    CVisualOb* structure = nullptr;
    CVisualOb* face = nullptr;
};

TEST_F(HostedFaceTest, FaceShowsWhenTheLibraryChanged)
{
    EXPECT_EQ(createdMarks(), 0) << "nothing before a change";
    touchLater(path);
    ASSERT_TRUE(module->ReloadIfPluginFileChanged());
    EXPECT_GE(module->GetFileMinute(), 0);
    EXPECT_GT(createdMarks(), 0);
}

// The watch on the hosted libraries, ticked as the application ticks it: other files and a library
// still being written start no walk; a library closed after writing, or written under another name
// and renamed over the loaded one, is reloaded on the next tick, and the face then shows when.
TEST_F(HostedFaceTest, WatchReloadsARebuiltLibraryAndTheFaceShowsWhen)
{
    HostedPluginWatch watch;
    int walks = 0;
    // Stands in for the application's walk over its modules: it visits the one module and returns
    // how many were reloaded, which is the number Tick is then expected to give. `walks` tells a
    // tick that found nothing to reload from one that did not look.
    const HostedPluginWatch::Walk walk = [&]
    {
        ++walks;
        vi_OnFileUpdate visit;
        visit.Visit(module);
        return visit.Reloaded();
    };
    EXPECT_EQ(watch.Tick(module, walk), 0);
    EXPECT_NE(std::find(watch.WatchedLibraries().begin(), watch.WatchedLibraries().end(), path),
              watch.WatchedLibraries().end());
    EXPECT_EQ(walks, 1) << "the first tick looks for a library changed before the watch was set";
    walks = 0;

    const std::string part = path + ".part";
    ks::test::writeText(folder.file("notes.txt"), "not a library");
    // This file is complete and closed, and lies in the watched folder, but its name is not that
    // of a loaded library, so it must not start a walk.
    std::filesystem::copy_file(kPlugin, part);
    EXPECT_EQ(watch.Tick(module, walk), 0);
    EXPECT_EQ(walks, 0) << "other files";

    {
        // The flush puts the bytes into the file while the stream stays open, which is a library
        // half written. The end of the block closes the stream, and that close is what the next
        // tick reacts to.
        std::ofstream growing(path, std::ios::binary | std::ios::app);
        growing << std::string(16, '\0');
        growing.flush();
        EXPECT_EQ(watch.Tick(module, walk), 0);
        EXPECT_EQ(walks, 0) << "the library is still being written";
    }
    EXPECT_EQ(watch.Tick(module, walk), 1) << "closed after writing";
    EXPECT_EQ(walks, 1);
    EXPECT_GT(createdMarks(), 0);
    EXPECT_EQ(watch.Tick(module, walk), 0) << "once (the tick after a walk looks at the times again)";
    EXPECT_EQ(walks, 2);
    // Set to 1 and not 0, so the 2 expected after the rename means exactly one more walk.
    walks = 1;

    // The time is set before the rename, so the library appears under its name already complete
    // and with a later time than the loaded one. No write to `path` itself takes place, so the
    // watch has to notice the rename.
    touchLater(part);
    std::filesystem::rename(part, path);
    EXPECT_EQ(watch.Tick(module, walk), 1) << "renamed into place";
    EXPECT_EQ(walks, 2);
    ASSERT_TRUE(module->IsPluginLoaded());
    EXPECT_GT(createdMarks(), 0);
}
} // namespace
