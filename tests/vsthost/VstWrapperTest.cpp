// The plug-in wrapper on the hosting test plug-in: load failures and their messages, the opening
// sequence, the host callback's answers, names and their cuts, the name-based exceptions, and the
// requests kept for the GUI side.

#include "VsthostTestKit.h"

#include "platform/afx/MessageService.h"

#include <cstring>
#include <thread>

namespace
{
using namespace vsthosttest;
using hostingtest::CallKind;

// Gives the text of the single captured message. With none or several it gives a marker such as
// "<2 messages>", so the comparison in the caller fails and its output shows how many arrived.
std::string onlyMessage(const ks::MessageCapture& capture)
{
    const auto messages = capture.messages();
    return messages.size() == 1 ? messages[0].text.ToUtf8()
                                : "<" + std::to_string(messages.size()) + " messages>";
}

// Runs each failing library through a fresh owner, wrapper and capture, so no case can hide what
// an earlier one left. The test opens no HostingPlugin here: its own handle would keep the library
// in the process and spoil the check that the wrapper released it.
TEST(VstWrapper, EachLoadFailureLeavesNothingBehind)
{
    // The case holds only while the temporary directory has no file of this name.
    const std::string missing = (std::filesystem::temp_directory_path() / "ks-no-such-plugin.so").string();
    struct Case
    {
        const char* name;
        std::string path;
        std::string message; // exact, or the start when `prefixOnly`
        bool prefixOnly = false;
    } cases[] = {
        {"no such file", missing, "Can't load VST Plugin(it does not exist", true},
        {"no entry", KS_HOSTING_PLUGIN_NOENTRY,
         std::string("Can't open VST Plugin. (Plugin Entrypoint call failed). (") +
             KS_HOSTING_PLUGIN_NOENTRY + ")."},
        {"entry returns null", KS_HOSTING_PLUGIN_NULL,
         std::string("Can't open VST Plugin. (not a vst plugin). (") + KS_HOSTING_PLUGIN_NULL + ")."},
        {"record without the magic", KS_HOSTING_PLUGIN_BADMAGIC,
         std::string("Can't open VST Plugin. (not a vst plugin). (") + KS_HOSTING_PLUGIN_BADMAGIC + ")."},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        // The wrapper is given the owner's address and calls back through it, so the owner is
        // declared first and is destroyed last.
        RecordingHostApp owner;
        VST_Wrapper wrapper(&owner);
        ks::MessageCapture capture;
        EXPECT_EQ(wrapper.Load(CString::FromUtf8(c.path)), 1);
        const std::string message = onlyMessage(capture);
        // For the missing file only the start and the end of the message are fixed; the text
        // between them is left open, apart from the rule that it must not name the path.
        if (c.prefixOnly)
        {
            EXPECT_EQ(message.rfind(c.message, 0), 0u) << message;
            const std::string suffix = "). (" + c.path + ").";
            EXPECT_TRUE(message.size() > suffix.size() && message.ends_with(suffix)) << message;
            // The suffix begins with the four characters "). (", so the path in it starts at
            // message size minus suffix size plus 4. find gives the first occurrence, so a path
            // named earlier in the text would give a smaller position and fail.
            EXPECT_EQ(message.find(c.path), message.size() - suffix.size() + 4) << "named once: " << message;
        }
        else
        {
            EXPECT_EQ(message, c.message);
        }
        EXPECT_FALSE(wrapper.IsLoaded());
        EXPECT_TRUE(wrapper.GetPath().IsEmpty());
        EXPECT_EQ(VST_Wrapper_List.Count(), 0);
        // Asks with RTLD_NOLOAD, which finds a library only if something still holds it, so this
        // catches a handle the failed load did not close.
        EXPECT_FALSE(libraryIsLoaded(c.path));
    }
}

// The test's handle and the wrapper's load of the same path share one image, so the counts written
// through the control are those the wrapper reads from the new instance. They have to be set
// before Load.
TEST(VstWrapper, CountsPastTheCapsAreNotAPlugin)
{
    HostingPlugin plugin;
    ASSERT_TRUE(plugin.ok());
    struct Case
    {
        // Each row spoils one count and leaves the other three at 1, so a refusal can be traced to
        // that count. The caps are tried at the first value beyond them, the cap plus 1.
        const char* name;
        int32_t inputs, outputs, programs, parameters;
    } cases[] = {
        {"negative inputs", -1, 1, 1, 1},
        {"outputs past the cap", 1, VST_Wrapper::kMaxChannels + 1, 1, 1},
        {"negative programs", 1, 1, -3, 1},
        {"parameters past the cap", 1, 1, 1, VST_Wrapper::kMaxParameters + 1},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        // The plug-in is shared by all the rows, so the settings of the previous row must go
        // before the next one is applied.
        plugin.control().reset();
        auto& b = plugin.behaviour();
        b.numInputs = c.inputs;
        b.numOutputs = c.outputs;
        b.numPrograms = c.programs;
        b.numParams = c.parameters;
        RecordingHostApp owner;
        VST_Wrapper wrapper(&owner);
        ks::MessageCapture capture;
        EXPECT_EQ(wrapper.Load(plugin.path()), 1);
        EXPECT_EQ(onlyMessage(capture), "Can't open VST Plugin. (not a vst plugin). (" + kPlugin + ").");
        EXPECT_FALSE(wrapper.IsLoaded());
        EXPECT_EQ(VST_Wrapper_List.Count(), 0);
        // The instance was made: it is closed again, and nothing else reached it.
        EXPECT_EQ(plugin.control().liveInstances, 0);
        // The absence of effOpen shows that the counts are judged before the instance is opened.
        EXPECT_EQ(plugin.opcodes(), std::vector<int32_t>{effClose});
    }
}

TEST(VstWrapper, OpensWithMainAndReadsTheProgramNames)
{
    HostingPlugin plugin;
    ASSERT_TRUE(plugin.ok());
    RecordingHostApp owner;
    VST_Wrapper wrapper(&owner);
    ks::MessageCapture capture;
    ASSERT_EQ(wrapper.Load(plugin.path()), 0);
    // A load that succeeds must stay silent.
    EXPECT_EQ(capture.count(), 0u);
    const auto entries = plugin.calls(CallKind::entry);
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_STREQ(entries[0].text, "main");
    // Asked from inside the entry, before the host knows the instance.
    EXPECT_EQ(plugin.control().versionAnswerInEntry, 2200);

    // The order matters: the current program is read before the names so that it can be selected
    // again at the end, and the version comes first among the name steps because it decides how
    // the names are read. Three effGetProgramNameIndexed calls match the three programs.
    const std::vector<int32_t> opening = {effOpen,
                                          effGetProgram,
                                          effGetVstVersion,
                                          effGetProgramNameIndexed,
                                          effGetProgramNameIndexed,
                                          effGetProgramNameIndexed,
                                          effSetProgram};
    EXPECT_EQ(plugin.opcodes(), opening);
    const auto dispatched = plugin.calls(CallKind::dispatch);
    // Entry 4 is the second name request, after effOpen, effGetProgram, effGetVstVersion and the
    // request for program 0, so its index is 1.
    EXPECT_EQ(dispatched[4].index, 1);
    EXPECT_EQ(dispatched[4].value, -1);
    EXPECT_EQ(dispatched.back().value, 1); // the program current before the names were read
    EXPECT_EQ(wrapper.GetCachedProgramName(0), CString(u"First"));
    EXPECT_EQ(wrapper.GetCachedProgramName(2), CString(u"Third"));
    // Index 3 is one past the last program and gives an empty string.
    EXPECT_EQ(wrapper.GetCachedProgramName(3), CString());
    EXPECT_EQ(wrapper.GetPath(), plugin.path());
    EXPECT_TRUE(VST_Wrapper_List.Contains(&wrapper));

    // Drops the opening calls from the log so that only what Unload sends is compared.
    plugin.control().clearLog();
    wrapper.Unload();
    // The owner's log was not cleared after Load, so this exact match also shows that opening the
    // plug-in asked nothing of the owner.
    EXPECT_EQ(owner.log, std::vector<std::string>{"CancelIdle"});
    EXPECT_EQ(plugin.opcodes(), std::vector<int32_t>{effClose});
    EXPECT_FALSE(wrapper.IsLoaded());
    EXPECT_EQ(VST_Wrapper_List.Count(), 0);
    // The control can still be read after Unload because the test holds its own handle on the
    // library.
    EXPECT_EQ(plugin.control().liveInstances, 0);
}

TEST(VstWrapper, LibraryWithOnlyVstPluginMainLoads)
{
    HostingPlugin plugin(KS_HOSTING_PLUGIN_PLUGINMAIN);
    ASSERT_TRUE(plugin.ok());
    RecordingHostApp owner;
    VST_Wrapper wrapper(&owner);
    ASSERT_EQ(wrapper.Load(plugin.path()), 0);
    const auto entries = plugin.calls(CallKind::entry);
    ASSERT_EQ(entries.size(), 1u);
    // The entry call logs the name it was reached by, which tells this case from the "main" one
    // above.
    EXPECT_STREQ(entries[0].text, "VSTPluginMain");
}

TEST(VstWrapper, HostCallbackAnswers)
{
    HostingPlugin plugin;
    ASSERT_TRUE(plugin.ok());
    RecordingHostApp owner;
    VST_Wrapper wrapper(&owner);
    ASSERT_EQ(wrapper.Load(plugin.path()), 0);
    AEffect* effect = wrapper.GetEffect();
    // With this lock held, requests such as automate and idle reach the owner inside the callback
    // itself. RequestsFromOtherThreadsWaitForTheGuiTick makes the same calls from a thread without
    // it and finds them kept for later.
    ks::GuiContextLock gui;

    struct Case
    {
        const char* name;
        int32_t opcode;
        int32_t index;
        intptr_t value;
        float opt;
        // What the callback returns, which need not be what the owner returned:
        // RecordingHostApp::SetTime gives 0, yet the expected answer is 1. The sample rate 48000
        // and the block size 64 do come from the owner.
        intptr_t answer;
        // The exact lines the request adds to the owner's log. An empty list does not prove the
        // owner was left alone, since its GetSampleRate and GetBlockSize log nothing.
        std::vector<std::string> owner;
    } cases[] = {
        {"automate", audioMasterAutomate, 3, 0, 0.25f, 0, {"Automate 3 0.250000"}},
        {"version", audioMasterVersion, 0, 0, 0, 2200, {}},
        {"idle", audioMasterIdle, 0, 0, 0, 0, {"WantIdle"}},
        {"wants MIDI", audioMasterWantMidi, 0, 0, 0, 1, {}},
        {"process events", audioMasterProcessEvents, 0, 0, 0, 0, {"ProcessEvents"}},
        {"set time", audioMasterSetTime, 0, 0, 0, 1, {"SetTime"}},
        {"tempo at", audioMasterTempoAt, 0, 0, 0, 1200000, {}},
        {"parameter quantization", audioMasterGetParameterQuantization, 0, 0, 0, 1, {}},
        {"sample rate", audioMasterGetSampleRate, 0, 0, 0, 48000, {}},
        {"block size", audioMasterGetBlockSize, 0, 0, 0, 64, {}},
        {"vendor version", audioMasterGetVendorVersion, 0, 0, 0, 1, {}},
        {"language", audioMasterGetLanguage, 0, 0, 0, 1, {}},
        {"update display", audioMasterUpdateDisplay, 0, 0, 0, 0, {"UpdateDisplay"}},
        {"current id", audioMasterCurrentId, 0, 0, 0, 0, {}},
        {"pin connected", audioMasterPinConnected, 0, 0, 0, 0, {}},
        {"automatable count", audioMasterGetNumAutomatableParameters, 0, 0, 0, 0, {}},
        {"io changed", audioMasterIOChanged, 0, 0, 0, 0, {}},
        {"size window", audioMasterSizeWindow, 10, 10, 0, 0, {}},
        {"host can do", audioMasterCanDo, 0, 0, 0, 0, {}},
        {"begin edit", audioMasterBeginEdit, 0, 0, 0, 0, {}},
        {"end edit", audioMasterEndEdit, 0, 0, 0, 0, {}},
        {"close file selector", audioMasterCloseFileSelector, 0, 0, 0, 0, {}},
        {"input arrangement (49)", audioMasterGetInputSpeakerArrangement, 0, 0, 0, 0, {}},
        {"above 49", 50, 0, 0, 0, 0, {}},
        {"far above", 1000, 0, 0, 0, 0, {}},
        {"negative", -1, 0, 0, 0, 0, {}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        owner.log.clear();
        // Every row passes a null pointer, so the table holds requests that can be answered
        // without a buffer; those that fill or read one are tried separately below.
        EXPECT_EQ(VstHostCallback(effect, c.opcode, c.index, c.value, nullptr, c.opt), c.answer);
        EXPECT_EQ(owner.log, c.owner);
    }

    // The transport record is the owner's.
    owner.log.clear();
    // The value reaches the owner as the filter, 0x200 being logged as 512, and the answer is the
    // address of the owner's own record, not of a copy.
    EXPECT_EQ(VstHostCallback(effect, audioMasterGetTime, 0, 0x200, nullptr, 0),
              reinterpret_cast<intptr_t>(&owner.time));
    EXPECT_EQ(owner.log, std::vector<std::string>{"GetTime 512"});

    // Vendor and product: exactly nine bytes each.
    for (auto [opcode, text] : {std::pair{audioMasterGetVendorString, "Tovaline"},
                                std::pair{audioMasterGetProductString, "Kestrune"}})
    {
        char buffer[64];
        // The fill makes an overrun visible: eight letters and the closing zero take bytes 0 to 8,
        // and byte 9 must still hold 0x55.
        std::memset(buffer, 0x55, sizeof buffer);
        EXPECT_EQ(VstHostCallback(effect, opcode, 0, 0, buffer, 0), 0);
        EXPECT_EQ(std::memcmp(buffer, text, 9), 0);
        EXPECT_EQ(buffer[9], 0x55);
    }

    // The directory is the library's full path.
    const auto* directory =
        reinterpret_cast<const char*>(VstHostCallback(effect, audioMasterGetDirectory, 0, 0, nullptr, 0));
    // Stops the test on null, from which a std::string must not be built.
    ASSERT_NE(directory, nullptr);
    EXPECT_EQ(std::string(directory), kPlugin);

    // The file selector runs; the plug-in's record is left as it was and the answer is 0.
    owner.log.clear();
    unsigned char record[256];
    // The owner reports a chosen file and returns 1, so a result is available; the pattern shows
    // that none of it is written into the record.
    std::memset(record, 0xA5, sizeof record);
    EXPECT_EQ(VstHostCallback(effect, audioMasterOpenFileSelector, 0, 0, record, 0), 0);
    EXPECT_EQ(owner.log, std::vector<std::string>{"OpenFileSelector 1 ''"});
    EXPECT_TRUE(std::all_of(std::begin(record), std::end(record), [](unsigned char b) { return b == 0xA5; }));

    // Need-idle: kept, and the owner asked for idle calls; effIdle answered 0 clears it.
    owner.log.clear();
    EXPECT_EQ(VstHostCallback(effect, audioMasterNeedIdle, 0, 0, nullptr, 0), 0);
    EXPECT_TRUE(wrapper.NeedsIdle());
    EXPECT_EQ(owner.log, std::vector<std::string>{"WantIdle"});
    // The log still holds the opening calls, which would hide that Idle sends exactly one effIdle.
    plugin.control().clearLog();
    EXPECT_TRUE(wrapper.Idle());
    EXPECT_EQ(plugin.opcodes(), std::vector<int32_t>{effIdle});
    EXPECT_FALSE(wrapper.NeedsIdle());

    // A request whose instance no listed wrapper holds gets 0 and reaches nobody.
    owner.log.clear();
    AEffect stranger;
    // Even the version, answered 2200 for a known instance, becomes 0 here, so the instance is
    // looked up before the opcode is answered.
    EXPECT_EQ(VstHostCallback(&stranger, audioMasterVersion, 0, 0, nullptr, 0), 0);
    EXPECT_EQ(VstHostCallback(&stranger, audioMasterIdle, 0, 0, nullptr, 0), 0);
    EXPECT_TRUE(owner.log.empty());
}

// Two wrappers are loaded at once, so the callback has to find the right one from the instance it
// is given. Both pointers are fetched before either is compared; a buffer shared by the wrappers
// would then show the second path twice.
TEST(VstWrapper, EachWrapperAnswersItsOwnDirectory)
{
    HostingPlugin a(KS_HOSTING_PLUGIN);
    HostingPlugin b(KS_HOSTING_PLUGIN_PLUGINMAIN);
    RecordingHostApp ownerA, ownerB;
    VST_Wrapper first(&ownerA), second(&ownerB);
    ASSERT_EQ(first.Load(a.path()), 0);
    ASSERT_EQ(second.Load(b.path()), 0);
    const auto* da = reinterpret_cast<const char*>(
        VstHostCallback(first.GetEffect(), audioMasterGetDirectory, 0, 0, nullptr, 0));
    const auto* db = reinterpret_cast<const char*>(
        VstHostCallback(second.GetEffect(), audioMasterGetDirectory, 0, 0, nullptr, 0));
    EXPECT_EQ(std::string(da), std::string(KS_HOSTING_PLUGIN));
    EXPECT_EQ(std::string(db), std::string(KS_HOSTING_PLUGIN_PLUGINMAIN));
}

// A name is cut after 20 characters: the 25 of "Twenty-five characters!!!" become "Twenty-five
// characte", while a name of exactly 20 stays whole. The byte 0xE9 followed by a space is not
// valid UTF-8, and the name ends before it.
TEST(VstWrapper, ParameterNamesAreCut)
{
    HostingPlugin plugin;
    ASSERT_TRUE(plugin.ok());
    struct Case
    {
        const char* given;
        const char16_t* read;
    } cases[] = {
        {"Short", u"Short"},
        {"Exactly twenty chars", u"Exactly twenty chars"},
        {"Twenty-five characters!!!", u"Twenty-five characte"},
        {"Caf\xE9 Gain", u"Caf"},
    };
    // Row i becomes the name of parameter i, so the rows must not outnumber the test plug-in's
    // four default parameters.
    for (size_t i = 0; i < std::size(cases); ++i)
        std::strcpy(plugin.behaviour().parameterNames[i], cases[i].given);
    RecordingHostApp owner;
    VST_Wrapper wrapper(&owner);
    ASSERT_EQ(wrapper.Load(plugin.path()), 0);
    for (size_t i = 0; i < std::size(cases); ++i)
    {
        SCOPED_TRACE(cases[i].given);
        EXPECT_EQ(wrapper.GetParameterName(int32_t(i)), CString(cases[i].read));
    }
}

TEST(VstWrapper, ProgramNamesByIndexOrBySelection)
{
    struct Case
    {
        const char* name;
        int32_t vstVersion;
        // Whether the plug-in would answer by index. The version 1 row sets this and still expects
        // selection, so the version alone is enough to rule the indexed request out.
        bool indexed;
        bool bySelection;
    } cases[] = {
        {"version 2 answering by index", 2400, true, false},
        {"version 2 not answering by index", 2400, false, true},
        {"version 1", 1, true, true},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        HostingPlugin plugin;
        plugin.behaviour().vstVersion = c.vstVersion;
        plugin.behaviour().answersIndexedNames = c.indexed;
        RecordingHostApp owner;
        VST_Wrapper wrapper(&owner);
        ASSERT_EQ(wrapper.Load(plugin.path()), 0);
        for (int32_t i = 0; i < 3; ++i)
            EXPECT_EQ(wrapper.GetCachedProgramName(i), CString(plugin.behaviour().programNames[i]));
        std::vector<int32_t> selected;
        // Picks the program selections out of the log, in order, with the program number taken
        // from the call's value.
        for (const auto& call : plugin.calls(CallKind::dispatch))
            if (call.opcode == effSetProgram) selected.push_back(int32_t(call.value));
        // Selection goes through every program, then the one current before is selected again.
        const std::vector<int32_t> expected =
            c.bySelection ? std::vector<int32_t>{0, 1, 2, 1} : std::vector<int32_t>{1};
        EXPECT_EQ(selected, expected);
        EXPECT_EQ(wrapper.GetProgram(), 1);
        // Read again without restoring (a display update): selection leaves the last program.
        wrapper.ReadProgramNames();
        // Reading by selection walks through 0, 1 and 2 and stays on 2, whereas reading by index
        // never moves the current program from 1. A caller that needs the old program must ask for
        // it to be restored.
        EXPECT_EQ(wrapper.GetProgram(), c.bySelection ? 2 : 1);
    }
}

TEST(VstWrapper, RenamingCutsTheTextAndUpdatesTheCache)
{
    HostingPlugin plugin;
    RecordingHostApp owner;
    VST_Wrapper wrapper(&owner);
    ASSERT_EQ(wrapper.Load(plugin.path()), 0);
    // 56 characters, all ASCII, so characters and UTF-8 bytes count alike and the cut at 49 falls
    // at the same place in both.
    const CString longName(u"A program name that runs well past forty-nine characters");
    wrapper.SetProgramName(longName);
    // The cache keeps the whole name at the current program, 1; only the text sent to the plug-in
    // is cut.
    EXPECT_EQ(wrapper.GetCachedProgramName(1), longName);
    const auto calls = plugin.calls(CallKind::dispatch);
    ASSERT_EQ(calls.back().opcode, effSetProgramName);
    EXPECT_EQ(std::string(calls.back().text), longName.ToUtf8().substr(0, 49));
}

TEST(VstWrapper, NameBasedParameterCountsAndCapabilities)
{
    struct CountCase
    {
        const char* name;
        const char* effectName;
        int32_t vstVersion;
        // The name the wrapper reports, on which the parameter count depends. Two names replace
        // the plug-in's own count of 4, with 1000 and 0. A version 1 plug-in is not asked its
        // name, so the file's stem stands in and the count stays 4 even when the plug-in would
        // have said "GakStoar Delta".
        const char16_t* seenName;
        int32_t parameters;
    } counts[] = {
        {"GakStoar Delta", "GakStoar Delta", 2400, u"GakStoar Delta", 1000},
        {"SampleTank", "SampleTank", 2400, u"SampleTank", 0},
        {"any other", "Other", 2400, u"Other", 4},
        {"no name: the file's stem", "", 2400, u"ks_hosting_testplugin", 4},
        {"version 1: name not asked", "GakStoar Delta", 1, u"ks_hosting_testplugin", 4},
    };
    for (const CountCase& c : counts)
    {
        SCOPED_TRACE(c.name);
        HostingPlugin plugin;
        std::strcpy(plugin.behaviour().effectName, c.effectName);
        plugin.behaviour().vstVersion = c.vstVersion;
        RecordingHostApp owner;
        VST_Wrapper wrapper(&owner);
        ASSERT_EQ(wrapper.Load(plugin.path()), 0);
        EXPECT_EQ(wrapper.GetEffectName(), CString(c.seenName));
        EXPECT_EQ(wrapper.GetNumParams(), c.parameters);
    }

    struct CanDoCase
    {
        const char* name;
        int32_t uniqueId;
        const char16_t* text;
        // What the plug-in would say. Only 1 counts as yes; -1 and 2 both give false. The first
        // RNBW row sets 0 and expects true, which shows that the answer comes from the id and not
        // from the plug-in.
        int32_t answer;
        bool yes;
        bool asked;
    } capabilities[] = {
        {"RNBW sends MIDI without being asked", vstFourCharCode('R', 'N', 'B', 'W'), u"sendVstMidiEvent", 0,
         true, false},
        {"RNBW asked anything else", vstFourCharCode('R', 'N', 'B', 'W'), u"receiveVstMidiEvent", 0, false,
         true},
        {"answer 1", vstFourCharCode('K', 's', 'H', 't'), u"sendVstMidiEvent", 1, true, true},
        {"answer -1", vstFourCharCode('K', 's', 'H', 't'), u"sendVstMidiEvent", -1, false, true},
        {"answer 2", vstFourCharCode('K', 's', 'H', 't'), u"receiveVstEvents", 2, false, true},
    };
    for (const CanDoCase& c : capabilities)
    {
        SCOPED_TRACE(c.name);
        HostingPlugin plugin;
        plugin.behaviour().uniqueId = c.uniqueId;
        plugin.behaviour().canDoAnswer = c.answer;
        RecordingHostApp owner;
        VST_Wrapper wrapper(&owner);
        ASSERT_EQ(wrapper.Load(plugin.path()), 0);
        // Removes the opening calls, so the count below is 1 when the plug-in was asked and 0 when
        // it was not.
        plugin.control().clearLog();
        EXPECT_EQ(wrapper.CanDo(c.text), c.yes);
        const auto calls = plugin.calls(CallKind::dispatch);
        // Has to stop the test on a mismatch, because calls[0] is read next.
        ASSERT_EQ(calls.size(), c.asked ? 1u : 0u);
        if (c.asked)
        {
            EXPECT_EQ(CString::FromUtf8(calls[0].text), CString(c.text));
        }
    }
}

TEST(VstWrapper, RequestsFromOtherThreadsWaitForTheGuiTick)
{
    HostingPlugin plugin;
    RecordingHostApp owner;
    VST_Wrapper wrapper(&owner);
    ASSERT_EQ(wrapper.Load(plugin.path()), 0);
    AEffect* effect = wrapper.GetEffect();
    owner.log.clear();
    std::thread audio(
        [effect]
        {
            VstHostCallback(effect, audioMasterAutomate, 2, 0, nullptr, 0.1f);
            VstHostCallback(effect, audioMasterAutomate, 2, 0, nullptr, 0.7f);
            VstHostCallback(effect, audioMasterAutomate, 3, 0, nullptr, 0.5f);
            VstHostCallback(effect, audioMasterUpdateDisplay, 0, 0, nullptr, 0);
            VstHostCallback(effect, audioMasterIdle, 0, 0, nullptr, 0);
            VstHostCallback(effect, audioMasterNeedIdle, 0, 0, nullptr, 0);
        });
    // Joining first means that the log and the flags are read with no other thread running.
    audio.join();
    EXPECT_TRUE(owner.log.empty());
    // The need-idle flag is set at once by the calling thread; only the message to the owner
    // waits.
    EXPECT_TRUE(wrapper.NeedsIdle());
    {
        ks::GuiContextLock gui;
        wrapper.RunQueuedHostRequests();
    }
    // Kept requests are merged, not replayed in order. Of the two values for parameter 2 only the
    // later, 0.7, is delivered; idle and need-idle give a single WantIdle, which comes first
    // although both were sent last.
    const std::vector<std::string> expected = {"WantIdle", "Automate 2 0.700000", "Automate 3 0.500000",
                                               "UpdateDisplay"};
    EXPECT_EQ(owner.log, expected);
    owner.log.clear();
    // A second run finds nothing, so each kept request is delivered once.
    wrapper.RunQueuedHostRequests();
    EXPECT_TRUE(owner.log.empty());
}
} // namespace
