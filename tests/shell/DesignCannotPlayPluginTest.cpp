// Designs the plug-in cannot play whole, exported and run by the command-line host: it says once what
// it could not make and why (a design too old to describe its modules, a module nothing describes, a
// module stored as another kind of module than its description makes, no main container) and plays
// what it can.
#include "KshostPluginKit.h"
#include "support/DesignBuilderExtras.h"
#include "support/PassThroughDesigns.h"
#include "support/PluginDesign.h"

#include "platform/sys/WavFile.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

using namespace shelltest;

namespace
{
size_t cannotPlayCount(const std::string& text, const std::string& what)
{
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
        ++n;
    return n;
}

/// A design of `version` (100000: such designs store no module descriptions): a main container
/// "Old" holding two modules with legacy plugs and no description. The report names them in the
/// order the container lists them.
std::vector<uint8_t> cannotPlayOldDesign(int32_t version = 100000)
{
    ks::test::DesignBuilder b(version);
    auto* osc = b.module(nullptr, u"Osc", {b.legacyPlug(0, u"5")});
    auto* steps = b.module(nullptr, u"Steps", {b.legacyPlug(0, u"0")});
    auto* main = b.container(nullptr, u"Old", {}, {osc, steps});
    auto* root = b.container(nullptr, u"Root", {}, {main});
    ks::test::DesignHeaderSpec header;
    header.flags = 0;
    return b.writeDesign(root, {}, header);
}

/// A design whose root holds a module and no container.
std::vector<uint8_t> cannotPlayRootOnlyDesign()
{
    ks::test::DesignBuilder b;
    auto* containerInfo = b.moduleInfo(u"Container", 0, {});
    auto* gainInfo = b.moduleInfo(u"VCA", 0x100, {});
    auto* root = b.container(containerInfo, u"Root", {}, {b.module(gainInfo, u"Gain", {})});
    ks::test::DesignHeaderSpec header;
    header.flags = 0;
    return b.writeDesign(root, {containerInfo, gainInfo}, header);
}
} // namespace

TEST_F(KshostPlugin, ADesignOfVersion100000SaysItsModulesCannotBeMade)
{
    const std::string library = exportDesign("Old", cannotPlayOldDesign());
    // Nothing of it reaches an output: the host is told the plug-in has none.
    const ToolRun run = kshost("run " + quoted(library) + " --frames 2048 --block 512");
    ASSERT_EQ(run.status, 0) << run.output;
    const std::string said = "This design cannot play whole; the plug-in plays the rest:\n"
                             "- The design is of version 100000: designs of version 110000 or older store "
                             "no module descriptions, so 2 modules (\"Steps\" and \"Osc\") cannot be made.";
    EXPECT_EQ(cannotPlayCount(run.output, said), 1u) << run.output;
    EXPECT_EQ(linesStarting(run.output, {"host start"}),
              std::vector<std::string>{"host start rate 44100 block 512 frames 2048 inputs 0 outputs 0"});
}

TEST_F(KshostPlugin, ModulesANewerDesignStoresWithoutADescriptionAreNamedWithoutBlamingItsVersion)
{
    const std::string library = exportDesign("Undescribed", cannotPlayOldDesign(112700));
    const ToolRun run = kshost("run " + quoted(library) + " --frames 2048 --block 512");
    ASSERT_EQ(run.status, 0) << run.output;
    const std::string said = "This design cannot play whole; the plug-in plays the rest:\n"
                             "- The design stores no module description for them, so 2 modules (\"Steps\" and "
                             "\"Osc\") cannot be made.";
    EXPECT_EQ(cannotPlayCount(run.output, said), 1u) << run.output;
    EXPECT_EQ(run.output.find("110000"), std::string::npos) << run.output;
}

TEST_F(KshostPlugin, AModuleNothingDescribesIsNamedAndTheRestPlays)
{
    ks::test::PassThroughSpec stranger;
    stranger.unknownModuleId = u"Nowhere Filter";
    const std::string library = exportDesign("Stranger", ks::test::writePassThroughDesign(stranger));
    const std::string out = folder.file("pass.wav");
    const ToolRun run =
        kshost("run " + quoted(library) + " --in ramp --frames 2048 --block 512 --out " + quoted(out));
    ASSERT_EQ(run.status, 0) << run.output;
    const std::string said =
        "This design cannot play whole; the plug-in plays the rest:\n"
        "- Nothing gives the module \"Nowhere Filter\" (no built-in module, no module library the design "
        "carries or the module folder holds), so \"Stranger\" cannot be made.";
    EXPECT_EQ(cannotPlayCount(run.output, said), 1u) << run.output;
    ks::WavAudio audio;
    std::string error;
    ASSERT_TRUE(ks::readWavFile(out, audio, error)) << error;
    ASSERT_EQ(audio.frames(), 2048u);
    size_t wrong = 0;
    for (int64_t i = 0; i < 2048; ++i)
        for (int32_t c = 0; c < 2; ++c)
            wrong += audio.samples[size_t(i) * 2 + size_t(c)] != hostRamp(i, c);
    EXPECT_EQ(wrong, 0u) << "the pass-through plays";
}

TEST_F(KshostPlugin, AModuleStoredAsAnotherKindThanItsDescriptionMakesIsNamedAndTheRestPlays)
{
    // A keyboard's record ("Ctl_Keyboard2", a plain module's class) under the "Slider" description
    // (a panel control's), beside an oscillator on the host's output.
    ks::test::PluginDesign d;
    ks::test::CatalogueModule& oscillator = d.add("Oscillator");
    d.wire(oscillator.plug(u"Audio Out"), d.audioOut(0));
    ks::test::CatalogueModule& keys = d.add("Slider", {}, u"Keys");
    ks::test::writeAsPanelControl(d.b, keys.module, "Ctl_Keyboard2", CRect(10, 10, 300, 60));
    const std::string library = exportDesign("OtherKind", d.write());
    const std::string out = folder.file("other.wav");
    const ToolRun run = kshost("run " + quoted(library) + " --frames 4096 --block 512 --out " + quoted(out));
    ASSERT_EQ(run.status, 0) << run.output;
    const std::string said =
        "This design cannot play whole; the plug-in plays the rest:\n"
        "- The description \"Slider\" makes another kind of module than the design stores "
        "under it, so \"Keys\" cannot be made.";
    EXPECT_EQ(cannotPlayCount(run.output, said), 1u) << run.output;
    EXPECT_GT(peakOfWav(out), 0.1f) << "the oscillator plays";
}

TEST_F(KshostPlugin, ADesignWithoutAMainContainerSaysSo)
{
    const std::string library = placeDesign("RootOnly", cannotPlayRootOnlyDesign());
    const ToolRun run = kshost("run " + quoted(library) + " --frames 512");
    EXPECT_EQ(run.status, 1) << run.output;
    const std::string said = "This design cannot play:\n"
                             "- The design has no main container (a container inside its top container, "
                             "holding what plays), so there is nothing to play.";
    EXPECT_EQ(cannotPlayCount(run.output, said), 1u) << run.output;
}
