// Hosting a plug-in library: the wrapper makes an instance the way Linux hosts do, calls it through
// its record and refuses what is not a plug-in; kshost prints the identity in its stable form.

#include "Vst2TestFiles.h"

#include "platform/sys/KsResources.h"
#include "platform/vst2/Vst2Host.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <filesystem>
#include <string>
#include <vector>

namespace
{
using vst2test::kKshost;
using vst2test::kPluginPath;

// The expected values are the ones TestPlugin sets in its constructor and answers in its
// overrides, so a change there has to be made here and in kGoldenIdentity as well.
TEST(Vst2Host, LoadsThePluginAndReadsItsIdentity)
{
    ks::Vst2HostHandler handler;
    std::string error;
    auto plugin = ks::Vst2Plugin::load(kPluginPath, handler, error);
    ASSERT_TRUE(plugin) << error;
    plugin->start();
    const AEffect& e = *plugin->effect();
    EXPECT_EQ(plugin->library().entryName(), "VSTPluginMain");
    EXPECT_EQ(e.uniqueID, vstFourCharCode('K', 's', 'T', 'p'));
    EXPECT_EQ(e.numInputs, 2);
    EXPECT_EQ(e.numOutputs, 2);
    // Compared with equality rather than bit by bit, so a flag too many fails as surely as one
    // missing. The tool prints the same four as 0x00000131.
    EXPECT_EQ(e.flags, effFlagsHasEditor | effFlagsCanReplacing | effFlagsProgramChunks | effFlagsIsSynth);
    EXPECT_EQ(plugin->effectName(), "Kestrune Test Plug-in");
    EXPECT_EQ(plugin->vendorVersion(), 7);
    EXPECT_EQ(plugin->category(), kPlugCategSynth);
    EXPECT_EQ(plugin->canDo("receiveVstMidiEvent"), 1);
    // The plug-in compares capability texts exactly, so a capital R makes this an unknown text,
    // answered 0.
    EXPECT_EQ(plugin->canDo("ReceiveVstMidiEvent"), 0);
    VstPinProperties pin;
    // Pin indexes count from 0 but the labels count from 1, so output 1 is "Out 2".
    ASSERT_TRUE(plugin->pinProperties(true, 1, pin));
    EXPECT_STREQ(pin.label, "Out 2");
    // Index 2 is past the last output. The plug-in returns false without writing to the record,
    // which still holds "Out 2" from the call before, so the empty label shows that the host side
    // clears it.
    EXPECT_FALSE(plugin->pinProperties(true, 2, pin));
    EXPECT_STREQ(pin.label, "");
    EXPECT_EQ(plugin->programNameIndexed(2), "Dark");
}

TEST(Vst2Host, DrivesAudioEventsParametersAndChunks)
{
    ks::Vst2HostHandler handler;
    // Set before loading, and unlike the tool test's values, so that the rate and block in the
    // chunk below can be traced back to this handler.
    handler.sampleRate = 48000.0f;
    handler.blockSize = 64;
    std::string error;
    auto plugin = ks::Vst2Plugin::load(kPluginPath, handler, error);
    ASSERT_TRUE(plugin) << error;
    plugin->start();

    // 0.25 has an exact binary form, so plain equality holds, and the display is int(0.25 * 100),
    // which is 25.
    plugin->setParameter(0, 0.25f);
    EXPECT_EQ(plugin->getParameter(0), 0.25f);
    EXPECT_EQ(plugin->parameterDisplay(0), "25");

    VstMidiEvent note;
    // The status byte 0x90 is above the range of a signed char, hence the cast. The event's type
    // is not set here: the plug-in counts only kVstMidiType, so events=1 in the chunk also shows
    // that a new record starts with that type.
    note.midiData[0] = char(0x90);
    note.midiData[1] = 60;
    note.midiData[2] = 100;
    VstEvents events;
    events.numEvents = 1;
    // The list holds pointers to the common event record, not copies, so the note must stay alive
    // until processEvents returns.
    events.events[0] = reinterpret_cast<VstEvent*>(&note);
    EXPECT_EQ(plugin->processEvents(&events), 1);

    // The outputs start at 9 so that a call which writes nothing cannot pass. The inputs differ so
    // that swapped channels show: with the gain at 0.25, left gives 1 * 0.25 = 0.25 and right
    // gives -2 * 0.25 = -0.5.
    std::vector<float> inL(64, 1.0f), inR(64, -2.0f), outL(64, 9.0f), outR(64, 9.0f);
    float* inputs[] = {inL.data(), inR.data()};
    float* outputs[] = {outL.data(), outR.data()};
    ASSERT_TRUE(plugin->processReplacing(inputs, outputs, 64));
    EXPECT_EQ(outL[63], 0.25f);
    EXPECT_EQ(outR[0], -0.5f);

    // The text gathers what every earlier step left in the plug-in: the gain, the one event, the
    // handler's rate and block size, and resumed=1 because start() led to resume().
    const std::vector<uint8_t> chunk = plugin->getChunk(false);
    EXPECT_EQ(std::string(chunk.begin(), chunk.end()), "gain=25;events=1;rate=48000;block=64;resumed=1");
    EXPECT_TRUE(plugin->setChunk(vst2test::bytesOf("gain=80"), false));
    EXPECT_EQ(plugin->getParameter(0), 0.8f);
    // A chunk the plug-in chokes on: its exception stays inside and the answer is a failure.
    EXPECT_FALSE(plugin->setChunk(vst2test::bytesOf("gain=x"), false));
    EXPECT_EQ(plugin->canDo("throw"), 0);
    // The number is parsed before the gain is assigned, so the failed chunk leaves the 0.8 of the
    // one before it.
    EXPECT_EQ(plugin->getParameter(0), 0.8f);
}

TEST(Vst2Host, PluginAsksItsHostWhileBeingMade)
{
    struct Recording : ks::Vst2HostHandler
    {
        // Each entry holds the opcode and whether the call came with a plug-in object.
        std::vector<std::pair<int32_t, bool>> calls;
        intptr_t hostCallback(ks::Vst2Plugin* plugin, int32_t opcode, int32_t index, intptr_t value,
                              void* ptr, float opt) override
        {
            calls.push_back({opcode, plugin != nullptr});
            // The base class must still answer: a version of 0 would make createTestPlugin return
            // null and the load fail.
            return Vst2HostHandler::hostCallback(plugin, opcode, index, value, ptr, opt);
        }
    } handler;
    std::string error;
    auto plugin = ks::Vst2Plugin::load(kPluginPath, handler, error);
    ASSERT_TRUE(plugin) << error;
    ASSERT_FALSE(handler.calls.empty());
    // The entry function asks for the version before it constructs its effect, so this first call
    // cannot be tied to a plug-in object and arrives with null.
    EXPECT_EQ(handler.calls[0], std::make_pair(int32_t(audioMasterVersion), false));
}

TEST(Vst2Host, RefusesWhatIsNotAPlugin)
{
    vst2test::TempFolder temp;
    vst2test::writeBytes(temp.file("text.so"), vst2test::bytesOf("not a library"));
    struct RefusingHost : ks::Vst2HostHandler
    {
        // Answers 0 to every opcode. The one that matters is audioMasterVersion, on which
        // createTestPlugin gives up.
        intptr_t hostCallback(ks::Vst2Plugin*, int32_t, int32_t, intptr_t, void*, float) override
        {
            return 0;
        }
    };
    struct Case
    {
        const char* name;
        std::string path;
        bool refusingHost;
        const char* errorStart;
    } cases[] = {
        {"missing file", temp.file("missing.so"), false, "cannot open library"},
        {"not a library", temp.file("text.so"), false, "cannot open library"},
        {"library without entry", ks::libraryPathOf(reinterpret_cast<const void*>(&zlibVersion)), false,
         "not a VST 2 plug-in: no entry point"},
        {"host answers 0 to the version", kPluginPath, true, "the plug-in refused to start"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        ks::Vst2HostHandler plain;
        RefusingHost refusing;
        std::string error;
        // Both operands are lvalues, so the conditional yields a reference to the base class and
        // the override in RefusingHost stays in effect; nothing is copied or sliced.
        auto plugin = ks::Vst2Plugin::load(c.path, c.refusingHost ? refusing : plain, error);
        EXPECT_FALSE(plugin);
        // rfind with position 0 matches only at the start, so just the prefix is fixed and the
        // rest of the message may vary.
        EXPECT_EQ(error.rfind(c.errorStart, 0), 0u) << error;
    }
}

TEST(Vst2Host, TwoCopiesOfTheLibraryKeepTheirOwnGlobals)
{
    vst2test::TempFolder temp;
    // Real copies are needed: the dynamic loader recognises a file it has already loaded, so a
    // link to the same file would share one set of globals. Fresh files also start their count at
    // zero, whatever other tests have loaded.
    std::filesystem::copy_file(kPluginPath, temp.file("a.so"));
    std::filesystem::copy_file(kPluginPath, temp.file("b.so"));
    ks::Vst2HostHandler handler;
    std::string error;
    auto a1 = ks::Vst2Plugin::load(temp.file("a.so"), handler, error);
    auto a2 = ks::Vst2Plugin::load(temp.file("a.so"), handler, error);
    auto b1 = ks::Vst2Plugin::load(temp.file("b.so"), handler, error);
    ASSERT_TRUE(a1 && a2 && b1) << error;
    const int32_t instances = vstFourCharCode('n', 'I', 'n', 's');
    // Both loads of a.so reach one library image, so its counter stands at 2, while b.so has
    // counted only its own instance.
    EXPECT_EQ(a2->dispatch(effVendorSpecific, instances), 2);
    EXPECT_EQ(b1->dispatch(effVendorSpecific, instances), 1);
}

TEST(Vst2Host, InstancesOfOneLibraryKeepTheirOwnState)
{
    ks::Vst2HostHandler handler;
    std::string error;
    auto library = ks::Vst2Library::open(kPluginPath, error);
    ASSERT_TRUE(library) << error;
    // Both instances come from the one opened library, so only members of the plug-in object can
    // keep them apart. If the gain were a global, reading a after b was set would give 0.9 instead
    // of 0.1.
    auto a = ks::Vst2Plugin::create(library, handler, error);
    auto b = ks::Vst2Plugin::create(library, handler, error);
    ASSERT_TRUE(a && b) << error;
    a->setParameter(0, 0.1f);
    b->setParameter(0, 0.9f);
    EXPECT_EQ(a->getParameter(0), 0.1f);
    EXPECT_EQ(b->getParameter(0), 0.9f);
}

// ---- kshost -----------------------------------------------------------------------------------------

const char* const kGoldenIdentity = R"(plugin: ks_vst2_testplugin.so
entry: VSTPluginMain
magic: 'VstP' 0x56737450
uniqueId: 'KsTp' 0x4B735470
version: 1
vstVersion: 2400
category: 2 synth
programs: 3
parameters: 2
inputs: 2
outputs: 2
initialDelay: 0
flags: 0x00000131 hasEditor canReplacing programChunks isSynth
editorRect: top 0 left 0 bottom 200 right 300
effectName: "Kestrune Test Plug-in"
vendor: "Kestrune"
product: "no resource"
vendorVersion: 7
canDo receiveVstEvents: 1
canDo receiveVstMidiEvent: 1
canDo receiveVstTimeInfo: 0
canDo sendVstEvents: -1
canDo sendVstMidiEvent: -1
canDo sendVstTimeInfo: 0
canDo offline: 0
canDo midiProgramNames: 0
canDo bypass: 0
input 0: flags 0x00000001 active; arrangement 0; label "In 1"; short "I1"
input 1: flags 0x00000001 active; arrangement 0; label "In 2"; short "I2"
output 0: flags 0x00000003 active stereo; arrangement 1; label "Out 1"; short "O1"
output 1: flags 0x00000003 active stereo; arrangement 1; label "Out 2"; short "O2"
parameter 0: name "Gain"; label "x"; display "50"; value 0.5
parameter 1: name "Pan"; label "%"; display "25"; value 0.25
currentProgram: 0 "Init"
program 0: "Init"
program 1: "Bright"
program 2: "Dark"
)";

TEST(Kshost, PrintsThePluginIdentity)
{
    const auto run = vst2test::runTool(vst2test::quoted(kKshost) + " info --rate 48000 --block 128 " +
                                       vst2test::quoted(kPluginPath));
    EXPECT_EQ(run.status, 0);
    // The whole output must match, line order and final newline included. Standard error is
    // discarded by runTool and cannot disturb the comparison.
    EXPECT_EQ(run.output, kGoldenIdentity);
}

// Status 2 means the command line was not understood, 1 that a valid command failed, and 0
// success, help included. The names a.so and x.so need not exist, because those lines are refused
// for their form.
TEST(Kshost, ReportsFailuresByExitStatus)
{
    vst2test::TempFolder temp;
    struct Case
    {
        const char* name;
        std::string arguments;
        int status;
    } cases[] = {
        {"no command", "", 2},
        {"unknown command", "play x.so", 2},
        {"unknown option", "info --fast " + vst2test::quoted(kPluginPath), 2},
        {"bad rate", "info --rate fast " + vst2test::quoted(kPluginPath), 2},
        {"two libraries", "info a.so b.so", 2},
        {"missing library", "info " + vst2test::quoted(temp.file("missing.so")), 1},
        {"help", "--help", 0},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(vst2test::runTool(vst2test::quoted(kKshost) + " " + c.arguments).status, c.status);
    }
}
} // namespace
