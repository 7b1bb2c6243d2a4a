// The plug-in library as a host loads it: the command-line host prints the identity of a library
// with an exported design and of one with only a ".dat" file beside it, and refuses one with neither.
#include "ShellTestSupport.h"

#include "platform/sys/KsResources.h"

#include <gtest/gtest.h>

#include <dlfcn.h>
#include <filesystem>
#include <string>

using namespace shelltest;

namespace
{
// Supplies the values that kGoldenIdentity prints, so a change here needs the matching line there.
// Inputs stay at the spec's default of none, which gives "inputs: 0". Each call builds the design
// anew, and the tests compare bytes from separate calls, so writing must give the same bytes every
// time.
std::vector<uint8_t> identityDesign()
{
    ShellDesignSpec shape;
    shape.title = u"Golden Synth";
    shape.audioOuts = 2;
    // The host also prints a short label cut to seven characters: "Left Output" becomes "Left Ou".
    shape.outNames = {u"Left Output", u"Right Output"};
    // The four characters pack with the first one highest: K, s, G, d are 4B, 73, 47, 64, hence
    // 0x4B734764.
    shape.header.idText = u"KsGd";
    shape.header.vendorName = u"Kestrune Labs";
    shape.header.flags = 1 | 2;
    return writeShellDesign(shape);
}

// What the host prints for the identity design, after the "plugin:" line.
const char* const kGoldenIdentity = R"(entry: VSTPluginMain
magic: 'VstP' 0x56737450
uniqueId: 'KsGd' 0x4B734764
version: 1
vstVersion: 2400
category: 2 synth
programs: 1
parameters: 0
inputs: 0
outputs: 2
initialDelay: 0
flags: 0x00000139 hasEditor canMono canReplacing programChunks isSynth
editorRect: top 0 left 0 bottom 480 right 640
effectName: "Golden Synth"
vendor: "Kestrune Labs"
product: ""
vendorVersion: 1
canDo receiveVstEvents: 0
canDo receiveVstMidiEvent: 1
canDo receiveVstTimeInfo: 0
canDo sendVstEvents: 0
canDo sendVstMidiEvent: -1
canDo sendVstTimeInfo: -1
canDo offline: 0
canDo midiProgramNames: 0
canDo bypass: 0
output 0: flags 0x00000003 active stereo; arrangement 0; label "Left Output"; short "Left Ou"
output 1: flags 0x00000003 active stereo; arrangement 0; label "Right Output"; short "Right O"
currentProgram: 0 ""
program 0: ""
)";

// Takes the bare file name: the host is given a full path but prints the name without its folder.
std::string golden(const std::string& libraryName)
{
    return "plugin: " + libraryName + "\n" + kGoldenIdentity;
}
} // namespace

class PluginLibrary : public ::testing::Test
{
protected:
    // Gives each case a library file of its own, because the name decides which data file belongs
    // to it: "Beside.so" goes with "Beside.dat". The copy throws if the target exists, so a name
    // can be used once per test.
    std::string copyPlugin(const std::string& name)
    {
        const std::string path = folder.file(name);
        std::filesystem::copy_file(KS_PLUGIN_PATH, path);
        return path;
    }
    // Expects rather than asserts, since a gtest ASSERT cannot leave a function that returns a
    // value; the output comes back even after a failed run.
    std::string info(const std::string& library)
    {
        const ToolRun run = runPluginTool(std::string(KS_KSHOST_PATH) + " info " + quoted(library));
        EXPECT_EQ(run.status, 0) << run.output;
        return run.output;
    }
    TempFolder folder;
};

TEST_F(PluginLibrary, PrintsIdentityOfExportedAndDataFileDesigns)
{
    const std::string design = folder.file("golden.ksd");
    writeBytes(design, identityDesign());
    const std::string plain = copyPlugin("plain.so");
    // No "Golden.dat" is written, so this library's identity has to come from the design exported
    // into it.
    const std::string exported = folder.file("Golden.so");
    const ToolRun exporting = runPluginTool(std::string(KS_KSEXPORT_PATH) + " " + quoted(plain) + " " +
                                            quoted(design) + " " + quoted(exported));
    ASSERT_EQ(exporting.status, 0) << exporting.output;

    const std::string beside = copyPlugin("Beside.so");
    writeBytes(folder.file("Beside.dat"), identityDesign());

    EXPECT_EQ(info(exported), golden("Golden.so"));
    EXPECT_EQ(info(beside), golden("Beside.so"));
    // The exported copy holds the design scrambled: its plain bytes appear nowhere in the file.
    std::vector<uint8_t> stored;
    ASSERT_EQ(ks::loadResource(exported, ks::kDesignResourceType, ks::kDesignResourceId, stored),
              ks::ResourceStatus::ok);
    const std::vector<uint8_t> plainDesign = identityDesign();
    // A difference alone would also pass for damaged data; unscrambling in place and comparing
    // again shows that it is the same design.
    EXPECT_NE(stored, plainDesign);
    ks::unscrambleDesign(stored);
    EXPECT_EQ(stored, plainDesign);
}

// The plug-in's message names it once: after its file's name, unless the text names it already.
TEST_F(PluginLibrary, LibraryWithoutDesignOrWithANewerOneIsRefusedWithItsMessageNamedOnce)
{
    copyPlugin("Lonely.so");
    copyPlugin("Newer.so");
    // The version prints as hundreds and a two-digit rest: 112800 gives V1128.00.
    writeBytes(folder.file("Newer.dat"), writeShellDesign({}, 112800));
    const struct
    {
        const char* library;
        std::string message;
    } cases[] = {
        {"Lonely.so", "Lonely: Can't find plugin data file. (" + folder.file("Lonely.dat") + ")"},
        {"Newer.so", "Newer.so: Load Cancelled.  File created by a newer version of Kestrune (V1128.00). See "
                     "Kestrune web site for latest version."},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.library);
        const ToolRun run =
            runPluginTool(std::string(KS_KSHOST_PATH) + " info " + quoted(folder.file(c.library)));
        EXPECT_EQ(run.status, 1);
        const std::vector<std::string> lines = linesOf(run.output);
        ASSERT_FALSE(lines.empty());
        EXPECT_EQ(lines[0], c.message) << run.output;
    }
    // A later library in the same folder with a design beside it starts normally.
    const std::string next = copyPlugin("Lonely2.so");
    writeBytes(folder.file("Lonely2.dat"), identityDesign());
    EXPECT_EQ(info(next), golden("Lonely2.so"));
}

// Sizes 0 and 1 are the edge cases; 256 and 4099 are long enough to hold every byte value, as 37
// is odd and so i * 37 + 11 takes 256 different values before it repeats.
TEST(DesignScramble, RoundTripsEveryByteValue)
{
    for (size_t size : {size_t(0), size_t(1), size_t(7), size_t(256), size_t(4099)})
    {
        SCOPED_TRACE(size);
        std::vector<uint8_t> bytes(size);
        for (size_t i = 0; i < size; ++i)
            bytes[i] = uint8_t(i * 37 + 11);
        std::vector<uint8_t> scrambled = bytes;
        ks::scrambleDesign(scrambled);
        // Empty data cannot change, and a single byte is not required to, so only the longer sizes
        // must differ.
        if (size >= 7)
        {
            EXPECT_NE(scrambled, bytes);
        }
        ks::unscrambleDesign(scrambled);
        EXPECT_EQ(scrambled, bytes);
    }
}

// Calls the entry twice in one loaded library, so a first failure must not be remembered once the
// data file appears.
TEST_F(PluginLibrary, MainAnswersNullWithoutDesignAndThenMakesAnInstance)
{
    const std::string library = copyPlugin("Direct.so");
    // RTLD_NOW makes an unresolved symbol fail here instead of at a later call.
    void* handle = dlopen(library.c_str(), RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(handle, nullptr) << dlerror();
    using Entry = AEffect* (*)(audioMasterCallback);
    auto entry = reinterpret_cast<Entry>(dlsym(handle, "main"));
    ASSERT_NE(entry, nullptr);
    // testHost does answer the version question, so null here is down to the absent "Direct.dat".
    EXPECT_EQ(entry(testHost), nullptr);
    writeBytes(folder.file("Direct.dat"), identityDesign());
    AEffect* effect = entry(testHost);
    ASSERT_NE(effect, nullptr);
    EXPECT_EQ(effect->uniqueID, int32_t(0x4B734764));
    // Closing ends the instance, so `effect` must not be used afterwards.
    effect->dispatcher(effect, effClose, 0, 0, nullptr, 0);
    // Kept loaded: the GUI context's lock lives as long as the process.
    (void)handle;
}
