// The list entry and the text entry of the catalogue ("ListEntry3", "TextEntry3"): what they draw,
// the editor a click opens over them, their menu pulse and the "Mouse Down" pin.
#include "../drawing/DrawingKit.h"
#include "NativeControlKit.h"

#include "catalogue/ModuleRegistry.h"
#include "catalogue/Module_Info.h"
#include "gui/ContextMenuBuilder.h"
#include "gui/NativeComboBoxes.h"
#include "gui/NativeEdits.h"
#include "gui/SkinFontInfo.h"
#include "panel/GuiPinModules.h"

#include <memory>

using namespace ks::test;

namespace
{
class GuiPinEntries : public NativePanelTest
{
};

// Looks the module up by its id and builds its panel object. An unknown id fails the expectation
// and gives null, and an object of another class than T becomes null through the cast, so callers
// check the pointer before using it. They also take ownership of it.
template <class T> T* makeEntryFromCatalogue(const char16_t* id)
{
    Module_Info* info = ModuleRegistry::Instance().FindById(CString(id));
    EXPECT_NE(info, nullptr);
    return info ? dynamic_cast<T*>(info->CreateGuiObject()) : nullptr;
}

/// The ids and texts a widget puts in its context menu.
class EntryMenuRecorder : public IContextMenuBuilder
{
public:
    void BuildAndTrack(int, int, CWnd*) override {}
    void AddItem(CVisualOb*, int32_t id, const CString& text, int32_t group, int32_t) override
    {
        // Items of other groups are dropped, so the recorded list can be compared whole with the
        // entries that the test put in.
        if (group == 101) items.emplace_back(id, text.ToUtf8());
    }
    void AddItemWithId(CVisualOb* target, int32_t id, const CString& text, int32_t group,
                       int32_t kind) override
    {
        AddItem(target, id, text, group, kind);
    }
    void AddPopup(HMENU, const CString&, int32_t) override {}
    std::vector<std::pair<int32_t, std::string>> items;
};

/// Where the ink of an entry lies when painted alone at 120 x 80.
CRect entryInk(GuiPinEntry& entry, int width = 120, int height = 80)
{
    // The rectangle starts at the origin, so the ink found on the canvas is already in the entry's
    // own coordinates.
    entry.SetRect(CRect(0, 0, width, height));
    Canvas canvas(width, height);
    entry.OnPaint(canvas.dc);
    return canvas.ink();
}
} // namespace

TEST_F(GuiPinEntries, ListEntryDrawsTheChosenEntryAndOpensItsListOnAClickWhenWriteable)
{
    for (const bool writeable : {true, false})
    {
        SCOPED_TRACE(writeable ? "writeable" : "not writeable");
        GuiPinOut<int> choice;
        GuiPinOut<CString> items;
        items.Set(u"one=1,two=2,three=3");
        // The pin holds the value after the equals sign, not a position: 2 picks "two", which sits
        // at index 1 of the list.
        choice.Set(2);
        std::unique_ptr<ui_list_entry3> made(makeEntryFromCatalogue<ui_list_entry3>(u"ListEntry3"));
        ASSERT_NE(made, nullptr);
        EXPECT_EQ(made->GetFlags() & GuiPinEntry::kFlags, GuiPinEntry::kFlags);
        made->choice.Attach(&choice);
        made->itemList.Attach(&items);
        made->writeable.SetValueFromText(writeable ? u"1" : u"0");

        // "two", as the entry's own style draws it in the inset rectangle.
        Canvas expected(120, 30);
        SkinTextScope scope;
        scope.Select(nullptr, expected.dc, u"normal");
        // The text area is the 120 x 30 entry less 3 pixels on each side: 3 to 117 across and 3 to
        // 27 down.
        CRect inset(3, 3, 117, 27);
        expected.dc.DrawText(CString(u"two"), &inset, DT_SINGLELINE);
        scope.Restore(expected.dc);
        EXPECT_EQ(entryInk(*made, 120, 30), expected.ink());
        // Without this check two empty rectangles would compare equal and the line above would
        // prove nothing.
        EXPECT_FALSE(expected.ink().IsRectEmpty());
        choice.Set(7);
        EXPECT_TRUE(entryInk(*made, 120, 30).IsRectEmpty()) << "a choice not in the list draws nothing";
        choice.Set(2);

        // The panel owns the entry from here on. Its rectangle is set afresh because entryInk left
        // it at the origin, and clickNode aims at the centre of that rectangle.
        ui_list_entry3* entry = place(made.release());
        entry->SetRect(CRect(20, 20, 140, 44));
        clickNode(*entry);
        auto lists = childrenOf<CMyComboBox3>();
        ASSERT_EQ(lists.size(), writeable ? 1u : 0u);
        if (!writeable) continue;
        CMyComboBox3* list = lists.front();
        EXPECT_TRUE(list->GetDroppedState()) << "a click drops the list at once";
        EXPECT_EQ(list->GetCurSel(), 1);
        CListBox* dropped = list->GetDroppedList();
        ASSERT_NE(dropped, nullptr);
        // Index 2 is "three=3", so the value 3 must arrive and not the index.
        clickDroppedItem(*dropped, 2);
        EXPECT_EQ(choice.Get(), 3) << "the pick reaches the value behind \"Choice\"";
        view->CWndOb::SetFocus();
        EXPECT_TRUE(childrenOf<CMyComboBox3>().empty());
        // The entry goes while the two pins it is attached to still exist, since they are locals
        // of this round.
        panel->DeleteChild(entry);
    }
}

TEST_F(GuiPinEntries, TextEntryWrapsOnlyWhenMultiline)
{
    std::unique_ptr<ui_text_entry3> entry(makeEntryFromCatalogue<ui_text_entry3>(u"TextEntry3"));
    ASSERT_NE(entry, nullptr);
    entry->text.SetValueFromText(u"many short words that cannot fit on one narrow line");
    const CRect single = entryInk(*entry);
    entry->multiline.SetValueFromText(u"1");
    const CRect wrapped = entryInk(*entry);
    ASSERT_FALSE(single.IsRectEmpty());
    EXPECT_GT(wrapped.Height(), 2 * single.Height());
    // 117 is the canvas width of 120 less the inset of 3 pixels.
    EXPECT_LE(wrapped.right, 117);
}

TEST_F(GuiPinEntries, MenuItemsPulseTheSelectionAndMouseDownFollowsTheButton)
{
    std::unique_ptr<ui_list_entry3> list(makeEntryFromCatalogue<ui_list_entry3>(u"ListEntry3"));
    std::unique_ptr<ui_text_entry3> text(makeEntryFromCatalogue<ui_text_entry3>(u"TextEntry3"));
    ASSERT_NE(list, nullptr);
    ASSERT_NE(text, nullptr);
    // The casts give both pointers one type, without which the braced list could not be looped
    // over.
    for (GuiPinEntry* entry : {static_cast<GuiPinEntry*>(list.get()), static_cast<GuiPinEntry*>(text.get())})
    {
        GuiPinOut<int> selection;
        std::vector<int> seen;
        selection.AddUpdateDelegate(new PinRecorder<int>(selection, seen));
        GuiPinOut<CString> menu;
        menu.Set(u"Save=1,Load=2");
        entry->menuItems.Attach(&menu);
        entry->menuSelection.Attach(&selection);
        EntryMenuRecorder recorder;
        entry->AddContextMenuItems(recorder, 1, 1);
        using Items = std::vector<std::pair<int32_t, std::string>>;
        EXPECT_EQ(recorder.items, (Items{{41302, "Save"}, {41303, "Load"}}));
        entry->OnContextMenuCommand(41303, 1, 1);
        // Command 41303 is "Load", whose value is 2. The selection takes 2 and then falls back to
        // 0, so picking the same item a second time would be a change again.
        EXPECT_EQ(seen, (std::vector<int>{2, 0}));
        // Both pins are locals of this round while the entries live on past it, so the links are
        // cut before the pins go.
        entry->menuItems.Detach();
        entry->menuSelection.Detach();
    }

    ui_text_entry3* entry = place(text.release());
    entry->SetRect(CRect(20, 20, 140, 44));
    GuiPinIn<bool> mouseDown;
    mouseDown.Attach(&entry->mouseDown);
    const CPoint p = entry->LocalToScreen(10, 10);
    // More than 200 ms pass first, so the press cannot count as the second half of a double click.
    screen.Advance(300);
    screen.MouseDown(p.x, p.y);
    EXPECT_TRUE(mouseDown.GetValue());
    screen.MouseUp(p.x, p.y);
    EXPECT_FALSE(mouseDown.GetValue());
    view->CWndOb::SetFocus();
}
