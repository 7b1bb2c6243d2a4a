// A module's title as a value: the modules of a stored design offer it as their feature "Short Name",
// a panel text bound to it shows the title and follows it both ways, the title pin carries it, and
// the title label of the module's panel frame follows a new title.
#include "document/CContainer.h"
#include "document/CUG.h"
#include "document/ClassRegistrations.h"
#include "gui/CKestruneViewBase.h"
#include "gui/CUGWndTitle.h"
#include "gui/EditableLabels.h"
#include "gui/GuiPin.h"
#include "gui/VisualIterators.h"
#include "panel/PanelBuilder.h"
#include "patch/Converters.h"
#include "platform/sys/GuiContext.h"
#include "support/PanelRig.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

using namespace ks::test;

namespace
{
class ShortNameWindow : public CKestruneViewBase
{
public:
    ShortNameWindow() { SetViewMode(kPanelViewMode); }
    ~ShortNameWindow() override { ReleaseChildren(); }
};

void shortNameCollectTitles(CVisualOb* node, std::vector<CUGWndTitle*>& out)
{
    if (auto* title = dynamic_cast<CUGWndTitle*>(node)) out.push_back(title);
    std::unique_ptr<it_visual_ob> it(node->CreateChildIterator());
    for (it->First(); !it->IsDone(); it->Next())
        shortNameCollectTitles(it->CurrentItem(), out);
}

/// A stored design holding an oscillator titled "Osc A" and a slider titled "Cutoff" that shows its
/// title on the panel, loaded and running.
class ModuleShortName : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ks::registerDocumentSide();
        ks::panel::installPanelBuilder();
        rig.add("Oscillator", u"Osc A");
        auto slider = rig.addControl("Slider", "Ctl_Slider", u"Cutoff", {{u"Show Title On Panel", u"1"}},
                                     CRect(10, 10, 90, 160));
        rig.bind(slider, 6, valueBytes(2.0f));
        ASSERT_TRUE(rig.start()) << rig.error;
        oscillator = rig.module(u"Osc A");
        cutoff = rig.module(u"Cutoff");
        ASSERT_NE(oscillator, nullptr);
        ASSERT_NE(cutoff, nullptr);
    }

    /// A panel text bound to `module`'s "Short Name", as a panel binds a plain text to a module's
    /// value: through a converter.
    std::unique_ptr<CMyTextLabel3> boundText(CUG& module)
    {
        auto label = std::make_unique<CMyTextLabel3>();
        generic_feature* shortName = module.FindVariableByName(u"Short Name");
        EXPECT_NE(shortName, nullptr);
        if (!shortName) return label;
        generic_feature* converter = createGuiConverterFor(shortName, 1);
        EXPECT_NE(converter, nullptr);
        if (!converter) return label;
        asGuiConverter(converter)->GetControl()->Attach(shortName);
        EXPECT_TRUE(label->FindControlByName(u"Text")->Attach(converter));
        return label;
    }

    PanelRig rig;
    CUG* oscillator = nullptr;
    CUG* cutoff = nullptr;
};
} // namespace

TEST_F(ModuleShortName, EveryModuleOffersItsTitleAsTheOneFeatureShortName)
{
    const struct
    {
        const char* name;
        CUG* module;
        int32_t flags;
    } rows[] = {
        {"a module: flag word 256", oscillator, 256},
        {"a slider: flag word 0", cutoff, 0},
    };
    for (const auto& row : rows)
    {
        SCOPED_TRACE(row.name);
        CUG& module = *row.module;
        feature_descriptor d;
        ASSERT_TRUE(module.GetFeatureInfo(0, d));
        EXPECT_EQ(d.name, CString(u"Short Name"));
        EXPECT_EQ(d.datatype, 1);
        EXPECT_TRUE(d.metadata.IsEmpty());
        EXPECT_EQ(d.control, nullptr);
        EXPECT_EQ(d.variable, &module.GetTitleVariable());
        EXPECT_EQ(d.flagByte, 0);
        EXPECT_EQ(d.flags, row.flags);
        EXPECT_EQ(module.GetTitleVariable().Get(), module.GetTitle());
        feature_descriptor none;
        EXPECT_FALSE(module.GetFeatureInfo(1, none));
        EXPECT_EQ(module.FindControlByName(u"Short Name"), nullptr);
    }
    EXPECT_EQ(oscillator->GetTitlePin().Get(), CString(u"Osc A")) << "the title pin carries the stored title";
    EXPECT_EQ(cutoff->GetTitlePin().Get(), CString(u"Cutoff"));
}

TEST_F(ModuleShortName, APanelTextBoundToAModulesShortNameShowsItsTitleAndFollowsIt)
{
    auto text = boundText(*oscillator);
    GuiPinIn<CString> pin;
    ASSERT_TRUE(pin.Attach(&oscillator->GetTitlePin()));
    EXPECT_EQ(text->text.GetValue(), CString(u"Osc A"));
    EXPECT_EQ(pin.GetValue(), CString(u"Osc A"));

    oscillator->SetTitle(u"Osc B");
    EXPECT_EQ(text->text.GetValue(), CString(u"Osc B")) << "the text follows a new title";
    EXPECT_EQ(pin.GetValue(), CString(u"Osc B")) << "so does the title pin";

    // A text edited on the panel renames the module: the module hears of it through its title value.
    text->text.SetValue(u"Osc C");
    EXPECT_EQ(oscillator->GetTitle(), CString(u"Osc C"));
    EXPECT_EQ(pin.GetValue(), CString(u"Osc C"));
    EXPECT_EQ(oscillator->GetPath(), CString(u"/Osc C"));
}

TEST_F(ModuleShortName, TheTitleLabelOfAPanelFrameShowsTheTitleAndFollowsIt)
{
    ks::GuiContextLock guiSide; // the slider's readout is a window
    ShortNameWindow window;
    rig.root()->PopulateView(&window);
    std::vector<CUGWndTitle*> titles;
    shortNameCollectTitles(&window, titles);
    ASSERT_EQ(titles.size(), 1u) << "only the slider shows its title";
    EXPECT_EQ(titles[0]->GetText(), CString(u"Cutoff"));

    // A title label listening to a plain module follows it as well.
    auto label = std::make_unique<CUGWndTitle>(oscillator);
    label->SetText(oscillator->GetTitle());
    oscillator->SetTitle(u"Osc D");
    EXPECT_EQ(label->GetText(), CString(u"Osc D"));

    auto text = boundText(*cutoff);
    EXPECT_EQ(text->text.GetValue(), CString(u"Cutoff"));
    cutoff->SetTitle(u"Resonance");
    EXPECT_EQ(text->text.GetValue(), CString(u"Resonance"));
    EXPECT_EQ(cutoff->GetTitlePin().Get(), CString(u"Resonance"));
    titles.clear();
    shortNameCollectTitles(&window, titles);
    ASSERT_EQ(titles.size(), 1u);
    EXPECT_EQ(titles[0]->GetText(), CString(u"Resonance")) << "the slider's panel is built again";
}
