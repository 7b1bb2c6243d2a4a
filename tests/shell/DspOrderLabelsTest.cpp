// A running polyphonic design seen on the structure views: each module's frame can show the
// module's place in the running graph beside its title; excluding a module rebuilds a running
// engine and leaves a stopped one alone.
#include "EngineRunSupport.h"

#include "document/CContainer.h"
#include "engine/KsAudioMaster.h"
#include "engine/ug_base.h"
#include "gui/CKestruneViewBase.h"
#include "gui/CUGWndTitle.h"
#include "gui/VisualIterators.h"
#include "panel/SelfDrawing.h"
#include "platform/sys/GuiContext.h"
#include "support/ExampleDesign.h"

#include <gtest/gtest.h>

#include <map>

using namespace shelltest;

namespace
{
/// A structure view without a window of its own.
class OrderLabelsStructureView : public CKestruneViewBase
{
public:
    // The mode is set at construction, so it is already in place when a test hands the view to
    // PopulateView.
    OrderLabelsStructureView() { SetViewMode(kStructureViewMode); }
    // Children are released here, while the object is still a complete structure view; by the time
    // the base destructor runs, this class's part is gone.
    ~OrderLabelsStructureView() override { ReleaseChildren(); }
};

/// The module frames under `node`, each with the text its title bar shows.
void orderLabelsCollect(CVisualOb* node, std::map<CUG*, CString>& out)
{
    // A frame ends the descent: modules nested inside it are not searched for. A container
    // therefore counts as one frame, and its contents need a view of their own.
    if (auto* frame = dynamic_cast<Ctl_Wnd*>(node))
    {
        CUG* module = frame->GetDocObject();
        // The frame holds the title group, whose first item is the title bar.
        std::vector<CVisualOb*> pending{frame};
        // A search with an explicit stack over everything under the frame. The child pushed last
        // is looked at first, and the first title bar found ends the search, so a frame gives at
        // most one entry.
        while (!pending.empty())
        {
            CVisualOb* at = pending.back();
            pending.pop_back();
            if (auto* title = dynamic_cast<CUGWndTitle*>(at))
            {
                // Keyed by module: if two views show the same module, the one collected later
                // overwrites the earlier text.
                out[module] = title->GetText();
                return;
            }
            // CreateChildIterator hands over an iterator the caller must delete, hence the
            // unique_ptr.
            std::unique_ptr<it_visual_ob> it(at->CreateChildIterator());
            for (it->First(); !it->IsDone(); it->Next())
                pending.push_back(it->CurrentItem());
        }
        // A frame without a title bar adds no entry, so it shows up as a smaller map and not as an
        // empty text.
        return;
    }
    // Any other node is only a way down: its children are collected into the same map.
    std::unique_ptr<it_visual_ob> it(node->CreateChildIterator());
    for (it->First(); !it->IsDone(); it->Next())
        orderLabelsCollect(it->CurrentItem(), out);
}

/// Notes which modules told their listeners of a title, in order.
class OrderLabelsTitleLog : public Notifiable
{
public:
    void OnNotify(Notifier* notifier, int32_t code, intptr_t) override
    {
        // Other notification codes are ignored, so the log holds title changes only, one entry for
        // each telling, duplicates included.
        if (code == CDocOb::kTitleChanged) told.push_back(notifier);
    }
    std::vector<Notifier*> told;
};

// Finds the first direct child with exactly this title, or null. It does not look inside nested
// containers, so a module of the voice must be asked of the voice.
CUG* orderLabelsChild(CContainer* container, const char16_t* title)
{
    // GetNextModule moves `pos` on by itself, which is why the loop has no step of its own.
    for (POSITION pos = container->GetFirstModulePosition(); pos;)
        if (CUG* m = container->GetNextModule(pos); m->GetTitle() == CString(title)) return m;
    return nullptr;
}

// Runs `count` blocks of silence. The 64 frames match the block size both tests give their
// instance.
void orderLabelsRun(RunningInstance& run, int count)
{
    for (int i = 0; i < count; ++i)
    {
        Buffers in(2, 64), out(2, 64);
        run.replacing(in.get(), out.get(), 64);
    }
}
} // namespace

using DspOrderLabels = EngineRunFixture;

// Compares each frame's text before and after ShowDspOrderInTitle with a label worked out from the
// module's own DSP object, so no sort order is written into the test.
TEST_F(DspOrderLabels, StructureFramesShowPolyphonyOrderAndVoiceSourceBesideTheTitle)
{
    RunningInstance run(folder, ks::test::writeExampleDesign(), 44100.0f, 64);
    ASSERT_NE(run.effect(), nullptr);
    // The engine has to be built and have run before the labels are asked for, because they are
    // read from the DSP modules.
    run.resume();
    orderLabelsRun(run, 2);
    CKestruneAppVST& app = run.plugin()->GetApp();
    ASSERT_TRUE(app.IsEngineRunning());
    CContainer* main = run.plugin()->GetMainContainer();
    ASSERT_NE(main, nullptr);
    auto* voice = dynamic_cast<CContainer*>(orderLabelsChild(main, ks::test::kExampleVoiceTitle));
    ASSERT_NE(voice, nullptr);

    // Taken after the last audio block and declared before the views, so the views are also
    // destroyed while the lock is held.
    ks::GuiContextLock gui;
    // One structure view of the main container, one of the voice inside it.
    OrderLabelsStructureView mainView, voiceView;
    main->PopulateView(static_cast<CVisualOb*>(&mainView));
    voice->PopulateView(static_cast<CVisualOb*>(&voiceView));
    // Reads the title bars afresh on each call, so one lambda serves before, after and the later
    // renaming.
    auto labels = [&]
    {
        std::map<CUG*, CString> out;
        orderLabelsCollect(&mainView, out);
        orderLabelsCollect(&voiceView, out);
        return out;
    };
    const std::map<CUG*, CString> before = labels();
    ASSERT_GE(before.size(), 8u);
    for (const auto& [module, text] : before)
        EXPECT_EQ(text, module->GetTitle()) << "a frame shows the title";

    OrderLabelsTitleLog log;
    CUG* oscillatorModule = orderLabelsChild(voice, u"Oscillator");
    ASSERT_NE(oscillatorModule, nullptr);
    // The container is attached first although the oscillator is expected first, so the logged
    // order cannot simply be the order of attaching.
    voice->Attach(&log);
    oscillatorModule->Attach(&log);
    main->GetParent()->ShowDspOrderInTitle(); // the document's root
    // The log is a local listener: it must be detached before it goes out of scope, as the modules
    // outlive it.
    voice->Detach(&log);
    oscillatorModule->Detach(&log);
    const std::vector<Notifier*> insideFirst{oscillatorModule, voice};
    EXPECT_EQ(log.told, insideFirst) << "a container labels the modules inside it first";
    const std::map<CUG*, CString> after = labels();
    ASSERT_EQ(after.size(), before.size());
    // These counts keep the loop below from passing when no module took the branch it is meant to
    // check.
    int polyphonic = 0, withVoiceSource = 0, shown = 0;
    for (const auto& [module, text] : after)
    {
        const CString title = module->GetTitle();
        SCOPED_TRACE(title.ToUtf8() + ": " + text.ToUtf8());
        // `at` throws for a module absent before; together with the equal sizes this proves both
        // maps cover the same modules.
        EXPECT_EQ(title, before.at(module)) << "the title itself does not change";
        const ug_base* dsp = module->GetDspObject();
        if (!dsp)
        {
            EXPECT_EQ(text, title) << "a module without a DSP module keeps its title";
            continue;
        }
        ++shown;
        // Builds "+" for a polyphonic module, then the sort order or "?", then "v", the voice
        // number and a space. With order 12, voice 3 and title "Osc" that is "+12v3 Osc"; without
        // a voice source it is "+12Osc", with no space.
        std::u16string expected;
        if (dsp->flags & UGF_POLYPHONIC)
        {
            expected += u"+";
            ++polyphonic;
        }
        expected += dsp->sortOrder < 0 ? std::u16string(u"?")
                                       : CString::FromUtf8(std::to_string(dsp->sortOrder)).str();
        // Zero is a valid voice number; only a negative one leaves this part out.
        if (dsp->voiceNumber >= 0)
        {
            expected += u"v" + CString::FromUtf8(std::to_string(dsp->voiceNumber)).str() + u" ";
            ++withVoiceSource;
        }
        EXPECT_EQ(text, CString(expected + title.str()));
    }
    EXPECT_GE(shown, 6);
    // The voice's oscillator is cloned per voice; the combiner that sums the voices is not.
    const std::map<CUG*, CString>::const_iterator oscillator = after.find(oscillatorModule);
    ASSERT_NE(oscillator, after.end());
    EXPECT_EQ(oscillator->second.Left(1), CString(u"+"));
    const std::map<CUG*, CString>::const_iterator combiner =
        after.find(orderLabelsChild(main, u"Voice Combiner"));
    ASSERT_NE(combiner, after.end());
    EXPECT_NE(combiner->second.Left(1), CString(u"+"));
    EXPECT_GE(polyphonic, 4);
    EXPECT_GE(withVoiceSource, 1);

    // A title change afterwards shows the title again.
    CUG* combinerModule = combiner->first;
    // The new title replaces the whole label, so the order prefix is gone until it is asked for
    // again.
    combinerModule->SetTitle(u"Sum");
    EXPECT_EQ(labels().at(combinerModule), CString(u"Sum"));
    EXPECT_TRUE(messages.messages().empty());
}

// Follows the filter's DSP object through four toggles: the same pointer means the graph was left
// alone, null means it was rebuilt without the module.
TEST_F(DspOrderLabels, ExcludingAModuleRebuildsOnlyARunningEngine)
{
    RunningInstance run(folder, ks::test::writeExampleDesign(), 44100.0f, 64);
    ASSERT_NE(run.effect(), nullptr);
    CKestruneAppVST& app = run.plugin()->GetApp();
    CContainer* main = run.plugin()->GetMainContainer();
    ASSERT_NE(main, nullptr);
    auto* voice = dynamic_cast<CContainer*>(orderLabelsChild(main, ks::test::kExampleVoiceTitle));
    ASSERT_NE(voice, nullptr);
    CUG* filter = orderLabelsChild(voice, u"SV Filter");
    ASSERT_NE(filter, nullptr);

    // Resumed, then suspended: the engine is kept, built but not running.
    run.resume();
    orderLabelsRun(run, 1);
    run.suspend();
    ASSERT_NE(app.GetEngine(), nullptr);
    ASSERT_FALSE(app.IsEngineRunning());
    const ug_base* built = filter->GetDspObject();
    ASSERT_NE(built, nullptr);
    {
        // The lock lives only in this small block, so it is released before the host calls that
        // follow.
        ks::GuiContextLock gui;
        filter->ToggleExcluded();
    }
    EXPECT_TRUE(filter->IsExcluded());
    EXPECT_FALSE(app.IsEngineRunning()) << "a stopped engine is not started";
    // The flag and the graph differ at this point: the module is excluded, yet its DSP object from
    // the earlier build remains.
    EXPECT_EQ(filter->GetDspObject(), built) << "nor is its graph built again";

    // Running: the graph is built again without the module, and keeps running.
    {
        ks::GuiContextLock gui;
        // The engine is still stopped here. This toggle only takes the exclusion back, so that the
        // running part starts with the filter in the graph.
        filter->ToggleExcluded();
    }
    EXPECT_FALSE(filter->IsExcluded());
    run.resume();
    orderLabelsRun(run, 1);
    ASSERT_TRUE(app.IsEngineRunning());
    ASSERT_NE(filter->GetDspObject(), nullptr);
    {
        ks::GuiContextLock gui;
        // The rebuild happens inside this call: the checks after it read the new graph before
        // another block is processed.
        filter->ToggleExcluded();
    }
    EXPECT_TRUE(app.IsEngineRunning());
    EXPECT_EQ(filter->GetDspObject(), nullptr) << "the rebuilt graph leaves the module out";
    // A block between the two toggles shows that the graph without the filter can be processed.
    orderLabelsRun(run, 1);
    {
        ks::GuiContextLock gui;
        filter->ToggleExcluded();
    }
    EXPECT_NE(filter->GetDspObject(), nullptr) << "and takes it in again";
    run.suspend();
    EXPECT_TRUE(messages.messages().empty());
}
