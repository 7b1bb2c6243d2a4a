// The properties every module and container offers as parameters: "Title", "Skin", "Program" and
// "Program Name", and the getter-and-setter adapter panel controls build theirs on.
#include "PatchFilesKit.h"

#include "document/ParameterAdapters.h"
#include "document/SkinList.h"
#include "support/ProgramsDesign.h"

#include <gtest/gtest.h>
#include <memory>

using namespace pftest;

namespace
{
// Exercises the parameters that modules and containers offer for their own properties, and the
// adapters that build a parameter from a getter and a setter. Tests look a parameter up by name,
// write it as text, then check the property on the module, the text read back and the
// notifications heard by watchers on either side. Which side is told differs: a title change
// reaches both the parameter's and the module's watchers, a skin change only the container's. The
// collected pointers are used after the iterator is gone and are never freed here, so they are
// borrowed from the module.
std::vector<generic_parameter*> ownParameters(CUG& module)
{
    std::vector<generic_parameter*> list;
    std::unique_ptr<GenericIterator<generic_parameter>> it(module.CreateParameterIterator());
    for (it->First(); !it->IsDone(); it->Next())
        list.push_back(it->CurrentItem());
    return list;
}

// Returns the first parameter with exactly this name, or null. The pointer is borrowed, so it must
// not be used after the module is gone.
generic_parameter* named(CUG& module, const char16_t* name)
{
    for (generic_parameter* p : ownParameters(module))
        if (p->GetName() == name) return p;
    return nullptr;
}

/// Installs a skin list for the test's length.
struct Skins
{
    std::vector<CString> previous;
    // Setting the names returns the list that was in force, so installing the new one and saving
    // the old one is a single step.
    explicit Skins(std::vector<CString> names) : previous(ks::setSkinNames(std::move(names))) {}
    // Puts the old list back even when a failed ASSERT leaves the test early, so later tests do
    // not see these skins.
    ~Skins() { ks::setSkinNames(previous); }
};
} // namespace

// Compares whole lists, so the order counts as well: a container starts with the "Title" every
// module has and appends its own three.
TEST(ModuleParameters, EveryModuleStartsWithTitleAndContainersAddTheirThree)
{
    CUG module;
    CContainer container;
    std::vector<CString> names;
    for (generic_parameter* p : ownParameters(module))
        names.push_back(p->GetName());
    EXPECT_EQ(names, std::vector<CString>{u"Title"});
    names.clear();
    for (generic_parameter* p : ownParameters(container))
        names.push_back(p->GetName());
    EXPECT_EQ(names, (std::vector<CString>{u"Title", u"Skin", u"Program", u"Program Name"}));
    for (generic_parameter* p : ownParameters(container))
    {
        SCOPED_TRACE(p->GetName().ToUtf8());
        EXPECT_TRUE(p->IsEditable());
        EXPECT_FALSE(p->HasPerPatchValues());
        EXPECT_FALSE(p->IsPanelControl());
        EXPECT_EQ(p->GetNormalized(), 0.0f);
        EXPECT_EQ(p->GetHint(), u"");
    }
}

// One write through the parameter must produce exactly one notification on each side,
// kValueChanged for the parameter and kTitleChanged for the module. Comparing the full vectors
// catches a doubled notification too.
TEST(ModuleParameters, TitleRenamesTheModuleAndTellsItsWatchersOnce)
{
    CUG module;
    generic_parameter* title = named(module, u"Title");
    ASSERT_NE(title, nullptr);
    Codes parameterWatcher(*title);
    Codes moduleWatcher(module);
    title->SetValueText(u"Filter");
    EXPECT_EQ(module.GetTitle(), u"Filter");
    EXPECT_EQ(title->GetValueText(), u"Filter");
    EXPECT_EQ(parameterWatcher.heard, std::vector<int32_t>{generic_parameter::kValueChanged});
    EXPECT_EQ(moduleWatcher.heard, std::vector<int32_t>{CDocOb::kTitleChanged});
    EXPECT_EQ(title->GetKind(), generic_parameter::kText);
    EXPECT_EQ(title->GetExtraText(), u"");
    EXPECT_FALSE(title->GetExtraFlag());
}

TEST(ModuleParameters, SkinSelectsByPositionAndOnlyTheContainerTellsOfIt)
{
    // Declared before the container, so the list stays installed for as long as the container
    // exists.
    Skins skins({u"default", u"Dark", u"light"});
    CContainer container;
    generic_parameter* skin = named(container, u"Skin");
    ASSERT_NE(skin, nullptr);
    EXPECT_EQ(skin->GetKind(), generic_parameter::kEnum);
    // The maximum is the last position, so three names give 2.
    EXPECT_EQ(skin->GetMaximum(), 2);
    EXPECT_EQ(skin->GetEnumList(), u"default,Dark,light");
    Codes parameterWatcher(*skin);
    Codes containerWatcher(container);
    struct Row
    {
        const char16_t* set;
        const char16_t* skinName;
        const char16_t* reads;
    };
    // Positions outside 0 to 2 and text that is no number fall back to position 0: "7", "-1" and
    // "x" all select "default" and read back as "0".
    for (const Row& row : {Row{u"1", u"Dark", u"1"}, Row{u"7", u"default", u"0"}, Row{u"2", u"light", u"2"},
                           Row{u"-1", u"default", u"0"}, Row{u"x", u"default", u"0"}})
    {
        SCOPED_TRACE(CString(row.set).ToUtf8());
        skin->SetValueText(row.set);
        EXPECT_EQ(container.GetSkinName(), row.skinName);
        EXPECT_EQ(skin->GetValueText(), row.reads);
    }
    EXPECT_TRUE(parameterWatcher.heard.empty());
    // Five writes give five notifications, although the last one sets "default" while it is
    // already selected: the container does not filter out unchanged skins.
    EXPECT_EQ(containerWatcher.heard, std::vector<int32_t>(5, CDocOb::kSkinChanged));
    // A name the list does not hold reads as the skin that stands in for it.
    container.SetSkinName(u"LIGHT");
    // The name is matched without regard to letter case, so "LIGHT" is found at position 2, while
    // "gone" matches nothing and reads as 0.
    EXPECT_EQ(skin->GetValueText(), u"2");
    container.SetSkinName(u"gone");
    EXPECT_EQ(skin->GetValueText(), u"0");
}

// "Program" selects by number and "Program Name" works on whichever program is selected. That is
// why 3 is chosen first: the rename to "Bells" must land on program 3 and show up as the fourth
// entry of the list.
TEST(ModuleParameters, ProgramAndProgramNameWorkOnTheContainersPrograms)
{
    auto design = ks::test::loadProgramsDesign();
    ASSERT_TRUE(design);
    CContainer* root = design->root();
    generic_parameter* program = named(*root, u"Program");
    generic_parameter* name = named(*root, u"Program Name");
    ASSERT_NE(program, nullptr);
    ASSERT_NE(name, nullptr);
    EXPECT_EQ(program->GetMaximum(), 127);
    EXPECT_EQ(name->GetMaximum(), 127);
    EXPECT_EQ(program->GetKind(), generic_parameter::kText);

    program->SetValueText(u"3");
    EXPECT_EQ(root->GetCurrentProgram(), 3);
    EXPECT_EQ(program->GetValueText(), u"3");
    EXPECT_EQ(name->GetValueText(), u"Program 3");

    name->SetValueText(u"Bells");
    EXPECT_EQ(root->GetProgramName(3), u"Bells");
    const CString list = name->GetEnumList();
    std::vector<CString> entries;
    // Cuts the list at its commas; the piece after the last comma is the final entry and ends the
    // loop. With "A,B" the comma at 1 gives "A", start becomes 2, and no further comma gives "B".
    // A trailing comma would add an empty entry and break the count of 128.
    for (int start = 0;;)
    {
        const int comma = list.Find(u',', start);
        entries.push_back(comma < 0 ? list.Mid(start) : list.Mid(start, comma - start));
        if (comma < 0) break;
        start = comma + 1;
    }
    ASSERT_EQ(entries.size(), 128u);
    // Only the first entry carries an explicit "=0"; the ones after it are plain names.
    EXPECT_EQ(entries[0], u"Program 0=0");
    EXPECT_EQ(entries[1], u"Program 1");
    EXPECT_EQ(entries[3], u"Bells");
    EXPECT_EQ(program->GetEnumList(), u"");
}

// A number that stands for no property still gives a usable parameter: name and value read
// "error", the maximum is 0, the list is empty, and a write leaves the container's skin alone.
TEST(ModuleParameters, AnotherPropertyNumberAnswersError)
{
    CContainer container;
    parameter_cug_xtra other(&container, 5);
    EXPECT_EQ(other.GetName(), u"error");
    EXPECT_EQ(other.GetValueText(), u"error");
    EXPECT_EQ(other.GetMaximum(), 0);
    EXPECT_EQ(other.GetEnumList(), u"");
    other.SetValueText(u"1");
    EXPECT_EQ(container.GetSkinName(), u"default");
}

TEST(ModuleParameters, GetterAndSetterAdaptersConvertTheirKindOfValue)
{
    CUG module;
    // The adapters' functions capture these variables by reference, so they are declared first and
    // outlive the adapters.
    float level = 0.0f;
    int32_t segment = 0;
    CString hint;
    auto floatParameter = parameter_cug_xtra2::MakeFloat(
        &module, u"Segment Level", [&](float v) { level = v; }, [&] { return level; });
    auto listParameter = parameter_cug_xtra2::MakeInteger(
        &module, u"Cur Segment", [&](int32_t v) { segment = v; }, [&] { return segment; }, CString());
    // Passes a function in place of a fixed list, so the text "a,b" is fetched when the list is
    // asked for. It shares the segment variable with the adapter above, which is harmless because
    // each row reads back right after its own write.
    auto callbackList = parameter_cug_xtra2::MakeInteger(
        &module, u"Choice", [&](int32_t v) { segment = v; }, [&] { return segment; },
        [] { return CString(u"a,b"); });
    auto text = parameter_cug_xtra2::MakeText(
        &module, u"Hint", [&](const CString& v) { hint = v; }, [&] { return hint; }, true, u"extra");

    struct Row
    {
        const char* what;
        generic_parameter* parameter;
        const char16_t* set;
        const char16_t* reads;
        int32_t kind;
        const char16_t* list;
    };
    // Values are converted on the way in and formatted again on the way out: "0.50" is stored as
    // 0.5 and reads "0.5". An integer adapter is of kind kEnum even when its list is empty. The
    // second float row leaves 2.25 behind, which is checked after the loop.
    const Row rows[] = {
        {"float", floatParameter.get(), u"0.50", u"0.5", generic_parameter::kText, u""},
        {"float keeps its decimals", floatParameter.get(), u"2.25", u"2.25", generic_parameter::kText, u""},
        {"integer with a list", listParameter.get(), u"12", u"12", generic_parameter::kEnum, u""},
        {"integer, list from the module", callbackList.get(), u"-3", u"-3", generic_parameter::kEnum, u"a,b"},
        {"text", text.get(), u"Turn me", u"Turn me", generic_parameter::kText, u""},
    };
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.what);
        // Lives for one row only, so it hears just that row's write and must hold a single
        // kValueChanged.
        Codes watcher(*row.parameter);
        row.parameter->SetValueText(row.set);
        EXPECT_EQ(row.parameter->GetValueText(), row.reads);
        EXPECT_EQ(row.parameter->GetKind(), row.kind);
        EXPECT_EQ(row.parameter->GetEnumList(), row.list);
        EXPECT_EQ(watcher.heard, std::vector<int32_t>{generic_parameter::kValueChanged});
        EXPECT_EQ(row.parameter->GetMaximum(), 0);
    }
    EXPECT_EQ(level, 2.25f);
    EXPECT_EQ(text->GetExtraText(), u"extra");
    EXPECT_TRUE(text->GetExtraFlag());
    text->SetName(u"Other");
    // The name given at creation stays: SetName on an adapter has no effect.
    EXPECT_EQ(text->GetName(), u"Hint");
}
