// Designs that carry module libraries, exported into the plug-in library and loaded as a host loads
// it: the libraries land in the private folder and their modules register while the design loads; a
// module whose library the design does not carry keeps the design's description and stays out of the
// graph.
#include "FixtureLibrary.h"

#include "catalogue/ModuleRegistry.h"
#include "catalogue/Module_Info3.h"
#include "document/CContainer.h"
#include "panel/ksm_gui_placeholder.h"
#include "platform/afx/MessageService.h"
#include "platform/sys/TickThread.h"
#include "platform/vst2/Vst2Interface.h"
#include "shell/KestruneDoc.h"
#include "shell/KsVst.h"
#include "support/DesignBuilder.h"
#include "support/DesignBuilderExtras.h"
#include "support/ToolRun.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <sys/stat.h>
#include <vector>

using namespace ks::test;

namespace
{
using N = DesignBuilder::Node;

intptr_t testHost(AEffect*, int32_t opcode, int32_t, intptr_t, void*, float)
{
    return opcode == audioMasterVersion ? 2400 : 0;
}

struct ExternalModule
{
    CString id;
    std::vector<PinSpec> dspPins;
    std::vector<PinSpec> guiPins;
    int32_t moduleFlags = 0;
    int32_t graphicsApi = 0;
};

// The "Test Gain" module as the editor stores its description (the fixture library's XML).
ExternalModule gainModule()
{
    ExternalModule m;
    m.id = u"Test Gain";
    m.dspPins = {PinSpec{0, 5, u"Signal In", {}, {}, 0x1, 0}, PinSpec{1, 5, u"Signal Out", {}, {}, 0, 1},
                 PinSpec{0, 6, u"Gain", {}, {}, 0x10100, 2}};
    m.dspPins[2].parameterId = 0;
    m.guiPins = {PinSpec{0, 6, u"Level", {}, {}, 0x400, 0}, PinSpec{0, 1, u"Caption", u"Gain", {}, 0x400, 1}};
    m.graphicsApi = 1;
    return m;
}

// A root holding the main container "Synth", which holds one placed external module "Ext" (its DSP
// pins as plugs) and has two audio outputs; `files` are embedded.
std::vector<uint8_t> designWith(const ExternalModule& module,
                                const std::vector<std::pair<CString, std::vector<uint8_t>>>& files)
{
    DesignBuilder b;
    N* containerInfo = b.moduleInfo(u"Container", 0, {});
    std::vector<N*> dspPins, guiPins, plugs;
    for (const PinSpec& p : module.dspPins)
        dspPins.push_back(b.pin(p));
    for (const PinSpec& p : module.guiPins)
        guiPins.push_back(b.pin(p));
    for (N* pin : dspPins)
        plugs.push_back(b.plug(pin));
    N* info = b.moduleInfo3(module.id, 0x180, dspPins, guiPins, module.moduleFlags, module.graphicsApi);
    N* ext = cug2Module(b, info, u"Ext", plugs, CRect(10, 10, 60, 40));
    N* main = b.container(containerInfo, u"Synth",
                          {b.plug(b.pin(PinSpec{1, 5, u"Left", {}, {}, 0, 100})),
                           b.plug(b.pin(PinSpec{1, 5, u"Right", {}, {}, 0, 101}))},
                          {ext});
    N* root = b.container(containerInfo, u"Root", {}, {main});
    std::vector<N*> embedded;
    for (const auto& [name, bytes] : files)
        embedded.push_back(b.embeddedFile(name, bytes));
    DesignHeaderSpec header;
    header.idText = u"KsGn";
    return b.writeDesign(root, {containerInfo, info}, header, embedded);
}

CUG* moduleTitled(CContainer* container, const CString& title)
{
    for (POSITION pos = container->GetFirstModulePosition(); pos;)
    {
        CUG* module = container->GetNextModule(pos);
        if (module->GetTitle() == title) return module;
    }
    return nullptr;
}

class PluginInstance
{
public:
    explicit PluginInstance(const std::string& library) : effect_(ks::createPluginInstance(testHost, library))
    {
    }
    ~PluginInstance()
    {
        if (effect_) effect_->dispatcher(effect_, effClose, 0, 0, nullptr, 0);
    }
    PluginInstance(const PluginInstance&) = delete;
    PluginInstance& operator=(const PluginInstance&) = delete;
    KsVst* plugin() const
    {
        return effect_ ? static_cast<KsVst*>(static_cast<AudioEffect*>(effect_->object)) : nullptr;
    }
    AEffect* effect() const { return effect_; }

private:
    AEffect* effect_;
};

class EmbeddedLibraries : public ::testing::Test
{
protected:
    void SetUp() override { ks::TickThread::instance().setAutomatic(false); }
    TempFolder folder;
};
} // namespace

// The first instance of a process registers the libraries its design carries: this test expects to
// be the first (ctest runs each test in a process of its own).
TEST_F(EmbeddedLibraries, ADesignCarryingTheGainPairRegistersOneRecordWithBothSides)
{
    ASSERT_FALSE(ModuleRegistry::Instance().IsInitialised()) << "an earlier instance of this process loaded";
    const std::vector<uint8_t> dsp = readBytes(fixturePath("gain.ksm"));
    const std::vector<uint8_t> gui = readBytes(fixturePath("gain.ksp"));
    const std::vector<uint8_t> two = readBytes(fixturePath("two.ksm"));
    ASSERT_FALSE(dsp.empty() || gui.empty() || two.empty());
    // Names as a design made on Windows stores them: only the last component counts. Two copies of
    // "two.ksm" must not load: one under a refused name, one whose write fails (below).
    const std::string exported = exportPlugin(folder, "Gain Synth.so",
                                              designWith(gainModule(), {{u"C:\\Modules\\gain.ksm", dsp},
                                                                        {u"gain.ksp", gui},
                                                                        {u"C:\\Modules\\..", two},
                                                                        {u"two.ksm", two}}));

    // The host's way: the plug-in's entry, in a process of its own.
    const std::string hostCache = folder.file("host-cache");
    const ToolRun info = runPluginTool("XDG_CACHE_HOME=" + quoted(hostCache) + " " + KS_KSHOST_PATH +
                                       " info " + quoted(exported));
    EXPECT_EQ(info.status, 0) << info.output;
    EXPECT_EQ(readBytes(hostCache + "/kestrune/KsGn/gain.ksm"), dsp);
    EXPECT_EQ(readBytes(hostCache + "/kestrune/KsGn/gain.ksp"), gui);

    // The same work in this process, so that the catalogue can be looked at. The private folder holds
    // another library under the GUI library's name (it must be replaced, not loaded) and a folder
    // where "two.ksm" would go (its write fails, so it must not load).
    const std::string cache = folder.file("cache");
    const std::string privateFolder = cache + "/kestrune/KsGn";
    std::filesystem::create_directories(privateFolder + "/two.ksm");
    std::filesystem::copy_file(fixturePath("broken.ksm"), privateFolder + "/gain.ksp");
    setenv("XDG_CACHE_HOME", cache.c_str(), 1);
    ks::MessageCapture messages;
    PluginInstance instance(exported);
    ASSERT_NE(instance.plugin(), nullptr);
    EXPECT_EQ(messages.count(), 0u);

    struct stat st
    {
    };
    ASSERT_EQ(stat(privateFolder.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    EXPECT_EQ(readBytes(privateFolder + "/gain.ksm"), dsp);
    EXPECT_EQ(readBytes(privateFolder + "/gain.ksp"), gui);
    ModuleRegistry& registry = ModuleRegistry::Instance();
    EXPECT_EQ(registry.FindById(u"Test Broken"), nullptr) << "the file found at the name was loaded";
    EXPECT_EQ(registry.FindById(u"Test Two A"), nullptr) << "a refused name or a failed write was loaded";

    auto* record = dynamic_cast<Module_Info3*>(registry.FindById(u"Test Gain"));
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(record->GetDspPins().size(), 3u);
    EXPECT_EQ(record->GetGuiPins().size(), 2u);
    EXPECT_EQ(record->GetLibraryPath(), CString::FromUtf8(privateFolder + "/gain.ksm"))
        << "the library met first makes the record";
    EXPECT_EQ(record->FindParameter(0)->name, CString(u"Gain")) << "described by the library's XML";

    // The design's module uses the library's record; the design's own description was dropped.
    CContainer* main = instance.plugin()->GetApp().GetDocument()->GetMainContainer();
    ASSERT_NE(main, nullptr);
    CUG* ext = moduleTitled(main, u"Ext");
    ASSERT_NE(ext, nullptr);
    EXPECT_EQ(ext->GetModuleInfo(), record);

    // Resumed: the module runs in the graph, with the XML's DSP pins as its plugs.
    instance.effect()->dispatcher(instance.effect(), effMainsChanged, 0, 1, nullptr, 0);
    auto* running = dynamic_cast<ug_plugin3*>(ext->GetDspObject());
    ASSERT_NE(running, nullptr);
    EXPECT_NE(running->Module(), nullptr);
    ASSERT_EQ(running->GetPlugCount(), 3);
    const int32_t datatypes[] = {DT_FSAMPLE, DT_FSAMPLE, DT_FLOAT};
    for (int i = 0; i < 3; ++i)
    {
        EXPECT_EQ(running->plugs[size_t(i)]->pinId, i);
        EXPECT_EQ(running->plugs[size_t(i)]->datatype, datatypes[i]);
    }
    instance.effect()->dispatcher(instance.effect(), effMainsChanged, 0, 0, nullptr, 0);
    EXPECT_EQ(messages.count(), 0u);
}

TEST_F(EmbeddedLibraries, AModuleWhoseLibraryIsNotCarriedKeepsTheDesignsDescriptionAndNoDspPart)
{
    ExternalModule absent = gainModule();
    absent.id = u"Test Absent";
    absent.moduleFlags = 0x24;
    const std::string exported = exportPlugin(folder, "Absent Synth.so", designWith(absent, {}));

    setenv("XDG_CACHE_HOME", folder.file("cache").c_str(), 1);
    ks::MessageCapture messages;
    PluginInstance instance(exported);
    ASSERT_NE(instance.plugin(), nullptr);

    auto* record = dynamic_cast<Module_Info3*>(ModuleRegistry::Instance().FindById(u"Test Absent"));
    ASSERT_NE(record, nullptr);
    EXPECT_TRUE(record->GetLibraryPath().IsEmpty());
    EXPECT_EQ(record->GetModuleFlags(), 0x24);
    EXPECT_EQ(record->GetGraphicsApi(), 1);
    EXPECT_EQ(record->GetDspPins().size(), 3u);
    EXPECT_EQ(record->GetGuiPins().size(), 2u);
    std::unique_ptr<CVisualOb> gui(record->CreateGuiObject());
    EXPECT_NE(dynamic_cast<ksm_gui_placeholder*>(gui.get()), nullptr) << "its panel shows the placeholder";

    // Resumed: the engine runs without the module.
    instance.effect()->dispatcher(instance.effect(), effMainsChanged, 0, 1, nullptr, 0);
    ASSERT_NE(instance.plugin()->GetApp().GetEngine(), nullptr);
    CContainer* main = instance.plugin()->GetApp().GetDocument()->GetMainContainer();
    CUG* ext = moduleTitled(main, u"Ext");
    ASSERT_NE(ext, nullptr);
    EXPECT_EQ(ext->GetModuleInfo(), record);
    EXPECT_EQ(ext->GetDspObject(), nullptr);
    instance.effect()->dispatcher(instance.effect(), effMainsChanged, 0, 0, nullptr, 0);
    // Said once, when the design loaded.
    ASSERT_EQ(messages.count(), 1u);
    EXPECT_EQ(messages.messages()[0].text.ToUtf8(),
              "This design cannot play whole; the plug-in plays the rest:\n"
              "- Nothing gives the module \"Test Absent\" (no built-in module, no module library the design "
              "carries or the module folder holds), so \"Ext\" cannot be made.");
}
