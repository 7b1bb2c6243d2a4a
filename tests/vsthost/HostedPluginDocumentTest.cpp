// The hosted plug-in's document module on the hosting test plug-in: its record read by version
// (stored state applied only when it fits the plug-in), its plugs shaped after the plug-in, the
// library found among the listed files or by stem in VST_PATH, reloads when the library changes,
// bank and program files in the parameter form, program copies, and the GUI host with its five
// host parameters and the plug-in's automation.

#include "HostedPluginKit.h"
#include "VsthostTestKit.h"

#include "catalogue/ModuleRegistry.h"
#include "document/ApplicationServices.h"
#include "document/ClassRegistrations.h"
#include "document/DocumentTestKit.h"
#include "platform/afx/MessageService.h"
#include "shell/KestruneDoc.h"
#include "support/HostedPluginDesign.h"
#include "support/ToolRun.h"
#include "vsthost/Ctl_VST_Plugin.h"

#include <cstdlib>
#include <thread>

namespace
{
using namespace vsthosttest;
using ks::test::HostedPluginRecord;

// Value j of program p is 0.1 * (p + 1) + 0.01 * j, so program 2, parameter 3 holds 0.33. Below
// ten parameters no two programs share a value, and a mix-up of programs shows. From ten on they
// overlap: program 0, parameter 10 is about program 1, parameter 0.
HostedPluginRecord valuesRecord(int32_t programs, int32_t parameters)
{
    HostedPluginRecord r;
    r.fileName = kListedName;
    r.parameterCount = parameters;
    r.programCount = programs;
    for (int32_t p = 0; p < programs; ++p)
    {
        r.programNames.push_back(CString::FromUtf8("Stored " + std::to_string(p)));
        std::vector<float> v;
        // The value is computed in float, so tests that expect it unchanged compare with the
        // record's own element and not with a decimal literal.
        for (int32_t j = 0; j < parameters; ++j)
            v.push_back(0.1f * float(p + 1) + 0.01f * float(j));
        r.values.push_back(v);
    }
    return r;
}

// Counts plugs by exact name, so numbered or otherwise altered names would not be included. The
// tests use it to see how many plugs a load or reload left on the module.
int countPlugs(CUG* m, const char16_t* name)
{
    int n = 0;
    for (IPlug* p : m->GetPlugs())
        n += p->GetName() == CString(name) ? 1 : 0;
    return n;
}

// GoogleTest builds a new fixture for each test, so behaviour settings are made at the start of
// the test body, before the module is loaded. A failed assertion in SetUp keeps the body from
// running without the plug-in.
class HostedPluginTest : public ::testing::Test
{
protected:
    void SetUp() override { ASSERT_TRUE(plugin.ok()); }
    // Filters the dispatch log down to chunk and program-selection calls and keeps their order,
    // because the tests check which program was selected when a chunk arrived.
    std::vector<hostingtest::Call> chunkCallsAndPrograms()
    {
        std::vector<hostingtest::Call> out;
        for (const auto& c : plugin.calls(hostingtest::CallKind::dispatch))
            if (c.opcode == effSetChunk || c.opcode == effSetProgram) out.push_back(c);
        return out;
    }
    HostingPlugin plugin;
    ks::MessageCapture messages;
};

// ---- The record -----------------------------------------------------------------------------------

TEST_F(HostedPluginTest, StoredValuesNamesProgramAndPanelRectangleApplyWhenTheyFit)
{
    // With one value set per program, all 3 x 4 stored values can be read back. With a shared set
    // only the values written last would remain.
    plugin.behaviour().parametersPerProgram = true;
    HostedPluginRecord r = valuesRecord(3, 4);
    r.uniqueId = 1234;
    r.currentProgram = 2;
    Loaded loaded = loadModule(r);
    Ctl_VST_Plugin* m = loaded.module();
    ASSERT_TRUE(m && m->IsPluginLoaded());
    VST_Wrapper& w = m->Wrapper();
    // The record said 1234, yet after the load the module reports the id of the plug-in that was
    // really loaded.
    EXPECT_EQ(m->GetStoredUniqueId(), plugin.behaviour().uniqueId);
    // Checked before the loop below, which selects programs itself and would hide the restored
    // selection.
    EXPECT_EQ(w.GetProgram(), 2);
    for (int32_t p = 0; p < 3; ++p)
    {
        w.SetProgram(p);
        EXPECT_EQ(w.GetProgramName(), r.programNames[size_t(p)]);
        for (int32_t j = 0; j < 4; ++j)
            EXPECT_EQ(w.GetParameter(j), r.values[size_t(p)][size_t(j)]) << p << " " << j;
    }
    EXPECT_EQ(m->GetRect(ks::kViewPanel), r.panelRect);
    EXPECT_FALSE(m->IsExcludedFromDsp());
    EXPECT_EQ(messages.count(), 0u);
}

TEST_F(HostedPluginTest, ChunksAreReadOncePerBankFromVersion39AndPerProgramBefore)
{
    // The flag is added with an or, so the other capabilities the test plug-in announces stay as
    // they are.
    plugin.behaviour().flags |= effFlagsProgramChunks;
    HostedPluginRecord r;
    r.fileName = kListedName;
    r.chunkFlag = 1;
    r.parameterCount = 4;
    r.programCount = 3;
    r.bankChunk = {1, 2, 3};
    // The lengths 1, 2 and 3 tell the programs apart in the call log, where a chunk call is
    // recorded with its size.
    r.programChunks = {{10}, {11, 11}, {12, 12, 12}};
    r.programNames = {u"A", u"B", u"C"};
    {
        Loaded loaded = loadModule(r, 38);
        ASSERT_TRUE(loaded.module()->IsPluginLoaded());
        std::vector<std::pair<int32_t, intptr_t>> seen; // (opcode, program or chunk size)
        for (const auto& c : chunkCallsAndPrograms())
            seen.emplace_back(c.opcode, c.value);
        // For each program p the selection has to come before its chunk, since a program chunk
        // goes to the current program. Program 1 therefore gives {effSetProgram, 1} followed by
        // {effSetChunk, 2}, its chunk being two bytes long.
        const std::vector<std::pair<int32_t, intptr_t>> perProgram = {{effSetProgram, 0}, {effSetChunk, 1},
                                                                      {effSetProgram, 1}, {effSetChunk, 2},
                                                                      {effSetProgram, 2}, {effSetChunk, 3}};
        ASSERT_GE(seen.size(), perProgram.size());
        // The load's own opening selects programs first; the record's reading ends the log.
        EXPECT_EQ(std::vector(seen.end() - 7, seen.end() - 1), perProgram);
    }
    // The first module is gone by now, as its scope has ended, so the log holds only the second
    // load's calls from here on.
    plugin.control().clearLog();
    {
        Loaded loaded = loadModule(r, 112700);
        int chunks = 0;
        for (const auto& c : chunkCallsAndPrograms())
            if (c.opcode == effSetChunk)
            {
                ++chunks;
                // The bank chunk and the last program chunk are both three bytes long, so the size
                // alone would not tell them apart. The single call and its index settle it.
                EXPECT_EQ(c.value, 3);
                EXPECT_EQ(c.index, 0); // a bank
            }
        EXPECT_EQ(chunks, 1);
    }
}

TEST_F(HostedPluginTest, RecordRowsByVersion)
{
    // Version 50: no unique id. 64: assignments taken. 111000: assignments read, not used, and the
    // panel rectangle read.
    struct Row
    {
        int32_t version;
        ks::AutomationCode expectedAssignment;
        bool panelRect;
    } rows[] = {{50, ks::kAutomationNone, false},
                {64, ks::AutomationCode(7), false},
                {111000, ks::kAutomationNone, true}};
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.version);
        // The rows share one plug-in, so settings and log entries of the row before are cleared
        // first.
        plugin.control().reset();
        HostedPluginRecord r = valuesRecord(3, 4);
        // Only parameters 0 and 1 get an assignment. The check below looks at parameter 0, which
        // becomes 7 in the version 64 row and stays unassigned in the other two.
        r.assignments = {7, 8};
        Loaded loaded = loadModule(r, row.version);
        Ctl_VST_Plugin* m = loaded.module();
        ASSERT_TRUE(m && m->IsPluginLoaded());
        // One set of values serves every program of the plug-in: the last program's stays.
        EXPECT_EQ(m->Wrapper().GetParameter(0), r.values[2][0]);
        ASSERT_EQ(m->GetParameterCount(), 4);
        EXPECT_EQ(m->GetParameterAt(0)->GetAutomationCode(), row.expectedAssignment);
        EXPECT_EQ(m->GetRect(ks::kViewPanel), row.panelRect ? r.panelRect : CRect());
    }
}

TEST_F(HostedPluginTest, StateOfAnotherShapeGivesNamesOnly)
{
    // Five programs against the record's three make the shapes differ, although the parameter
    // count of the record is untouched.
    plugin.behaviour().numPrograms = 5;
    Loaded loaded = loadModule(valuesRecord(3, 4));
    Ctl_VST_Plugin* m = loaded.module();
    ASSERT_TRUE(m->IsPluginLoaded());
    // An empty log proves that no value was even tried, which comparing the final values could not
    // show if a stored value happened to equal the plug-in's own.
    EXPECT_TRUE(plugin.calls(hostingtest::CallKind::setParameter).empty());
    for (int32_t p = 0; p < 3; ++p)
        EXPECT_EQ(m->GetProgramName(p), CString::FromUtf8("Stored " + std::to_string(p)));
    // Program 3 is beyond the three stored names, and its name is empty rather than taken from a
    // neighbour.
    EXPECT_EQ(m->GetProgramName(3), u"");
}

// Forty parameters of which the first 35 have names: indices 33 and 34 still get an object because
// they are named, 35 to 39 get none. The count stays 40, so GetParameterAt can return null for an
// index within the count, and callers must test for it.
TEST_F(HostedPluginTest, ParametersWithoutNamesPastTheFirst33GetNoObject)
{
    plugin.behaviour().numParams = 40;
    plugin.behaviour().namedParameters = 35;
    HostedPluginRecord r = valuesRecord(3, 40);
    Loaded loaded = loadModule(r);
    Ctl_VST_Plugin* m = loaded.module();
    ASSERT_EQ(m->GetParameterCount(), 40);
    for (int32_t i = 0; i < 40; ++i)
        EXPECT_EQ(m->GetParameterAt(i) != nullptr, i < 35) << i;
}

TEST_F(HostedPluginTest, PlugsFollowThePluginsChannelsAndMidiOutput)
{
    plugin.behaviour().numInputs = 2;
    plugin.behaviour().numOutputs = 6;
    // The plug-in has 2 inputs and 6 outputs. A design with 1 and 1 has too few plugs and one with
    // 3 and 8 too many, so the load must both add and remove.
    for (auto [inputs, outputs] : {std::pair{1, 1}, std::pair{3, 8}})
    {
        SCOPED_TRACE(inputs);
        Loaded loaded = loadModule(valuesRecord(3, 4), 112700, inputs, outputs);
        Ctl_VST_Plugin* m = loaded.module();
        EXPECT_EQ(countPlugs(m, u"Signal in"), 2);
        EXPECT_EQ(countPlugs(m, u"Signal Out"), 6);
        // The plug is still present but suppressed, so the lookup by name finds it even for a
        // plug-in without MIDI output.
        EXPECT_EQ(m->GetPlugByName(u"MIDI Out")->GetSuppressed(), 1); // the plug-in sends no MIDI
        // The DSP module made from the document (with the catalogue's description, as a design load
        // binds it) has the plug-in's channels.
        m->SetModuleInfo(ModuleRegistry::Instance().FindById(u"VST Plugin"));
        ug_base* dsp = m->CreateDspObject();
        auto* module = dynamic_cast<ug_vst_plugin*>(dsp);
        ASSERT_TRUE(module);
        // The document and DSP modules share one wrapper, hence one plug-in instance. Parameter
        // and program changes made in the document reach the instance that is processing.
        EXPECT_EQ(module->GetWrapper(), &m->Wrapper());
        int32_t ins = 0, outs = 0;
        // Only sample-type plugs are counted, because the module's other plugs are not audio
        // channels and would distort the totals.
        for (UPlug* p : module->plugs)
            if (p->datatype == DT_FSAMPLE) (p->direction == DR_IN ? ins : outs) += 1;
        EXPECT_EQ(ins, 2);
        EXPECT_EQ(outs, 6);
        // The document module lets go of the DSP object before the test deletes it, so it is not
        // left with a dangling pointer. The order of these two lines matters.
        m->ClearDspObject();
        delete dsp;
    }
}

TEST_F(HostedPluginTest, CountsClaimingMoreThanTheDesignHoldsEndTheRead)
{
    HostedPluginRecord r = valuesRecord(3, 4);
    // The design is written by hand here because its bytes have to be altered between writing and
    // loading.
    ks::test::DesignBuilder b(112700);
    ks::test::CatalogueModule m = ks::test::hostedPluginModule(b, u"Hosted", r);
    std::vector<uint8_t> bytes = b.write({m.module});
    // The record's program count (the fourth int32 after the file name and the unique id), made
    // huge: found by its stored value 3 after the 4 of the parameter count.
    const std::vector<uint8_t> counts = {0, 0, 0, 0, 4, 0, 0, 0, 3, 0, 0, 0};
    // The twelve bytes are three little-endian int32 values: 0, then 4 parameters, then 3
    // programs. Finding them by content spares the test from knowing the offset, but it depends on
    // valuesRecord(3, 4) being used above.
    auto at = std::search(bytes.begin(), bytes.end(), counts.begin(), counts.end());
    ASSERT_NE(at, bytes.end());
    // Bytes 8 to 11 of the match are the program count. FF FF FF 3F reads as 0x3FFFFFFF, about a
    // billion. It is positive, so a check for negative counts alone would not stop it.
    at[8] = 0xFF;
    at[9] = 0xFF;
    at[10] = 0xFF;
    at[11] = 0x3F;
    listTestPlugin();
    // The read has to end with an exception. Which type is thrown is left open.
    EXPECT_ANY_THROW(ks::test::loadDesign(bytes, 112700));
}

TEST_F(HostedPluginTest, WithoutItsLibraryTheModuleStaysOutOfTheDspBuild)
{
    HostedPluginRecord r = valuesRecord(3, 4);
    r.fileName = u"C:\\Plugins\\NowhereToBeFound.dll";
    Loaded loaded = loadModule(r);
    Ctl_VST_Plugin* m = loaded.module();
    ASSERT_TRUE(m);
    EXPECT_FALSE(m->IsPluginLoaded());
    EXPECT_TRUE(m->IsExcludedFromDsp());
    // The plugs are shaped after a loaded plug-in only. Without one they stay as stored, which
    // keeps the design's connections to them possible.
    EXPECT_EQ(countPlugs(m, u"Signal in"), 1); // left as the design has them
    EXPECT_EQ(m->GetProgramCount(), 0);
    // Said once, naming the library and where it was looked for.
    ASSERT_EQ(messages.count(), 1u);
    const std::string text = messages.messages()[0].text.ToUtf8();
    // rfind with position 0 can match only at the start, so a result of 0 means the text begins
    // with this string. The folder list that follows depends on the machine and is checked
    // separately.
    EXPECT_EQ(text.rfind("VST Plugin \"NowhereToBeFound.dll\" is not loaded: no library of that name was found.\n"
                         "Looked in: ",
                         0),
              0u)
        << text;
    for (const std::string& folder : ks::hostedPluginFolders())
        EXPECT_NE(text.find(folder), std::string::npos) << folder;
}

/// VST_PATH set to `value` while it lives.
class HostedVstPathScope
{
public:
    explicit HostedVstPathScope(const std::string& value)
    {
        // The old value is copied into a string before setenv runs, since the pointer from getenv
        // may no longer be valid after the environment changes.
        if (const char* before = std::getenv("VST_PATH")) saved_ = before;
        // An unset variable and one set to an empty string both leave saved_ empty, so a flag of
        // its own tells the destructor whether to set or to unset.
        hadValue_ = std::getenv("VST_PATH") != nullptr;
        setenv("VST_PATH", value.c_str(), 1);
    }
    ~HostedVstPathScope()
    {
        if (hadValue_)
            setenv("VST_PATH", saved_.c_str(), 1);
        else
            unsetenv("VST_PATH");
    }
    // A copy would restore the variable a second time, possibly while the other object still needs
    // its value.
    HostedVstPathScope(const HostedVstPathScope&) = delete;
    HostedVstPathScope& operator=(const HostedVstPathScope&) = delete;

private:
    std::string saved_;
    bool hadValue_ = false;
};

// A library of the name that is no plug-in: one message, the wrapper's reason inside it.
TEST_F(HostedPluginTest, ARefusedLibraryIsSaidOnceWithItsReasonAndTheFolders)
{
    ks::test::TempFolder folder;
    std::filesystem::copy_file(KS_HOSTING_PLUGIN_BADMAGIC, folder.file("Refused.so"));
    // Declared after the folder and so destroyed before it: the variable is restored while the
    // folder object still exists.
    HostedVstPathScope path(folder.path());
    HostedPluginRecord r = valuesRecord(3, 4);
    // The record names a .dll under a Windows path and the file is Refused.so. Only the stem has
    // to agree for the library to be found, and then refused.
    r.fileName = u"C:\\VST\\Refused.dll";
    Loaded loaded = loadModule(r);
    ASSERT_FALSE(loaded.module()->IsPluginLoaded());
    ASSERT_EQ(messages.count(), 1u);
    // Joins the search folders with ", ", with nothing before the first one, to rebuild the list
    // as the message prints it.
    std::string folders;
    for (const std::string& f : ks::hostedPluginFolders())
        folders += (folders.empty() ? "" : ", ") + f;
    // Position 0 means that the joined list starts with the temporary folder, so a library there
    // is found ahead of one in the folders that follow.
    EXPECT_EQ(folders.rfind(folder.path(), 0), 0u) << "VST_PATH first";
    EXPECT_EQ(messages.messages()[0].text.ToUtf8(),
              "VST Plugin \"Refused.dll\" is not loaded: Can't open VST Plugin. (not a vst plugin). (" +
                  folder.file("Refused.so") + ").\nLooked in: " + folders +
                  " (any letter case, any extension \".so\").");
}

TEST_F(HostedPluginTest, ALibraryTheDesignDoesNotCarryIsFoundByStemInVstPath)
{
    ks::test::TempFolder folder;
    std::filesystem::copy_file(kPlugin, folder.file("StemOnly.so"));
    // An empty folder goes first in the path list, so the search must carry on past a folder that
    // has no match.
    std::filesystem::create_directory(folder.file("empty"));
    const char* before = std::getenv("VST_PATH");
    // Copied before setenv, because the memory getenv returned may change with it.
    const std::string saved = before ? before : "";
    setenv("VST_PATH", (folder.file("empty") + ":" + folder.path()).c_str(), 1);
    // The Windows folder and the extension are dropped and letter case is ignored: stemonly.DLL
    // finds StemOnly.so. The result keeps the spelling of the file on disk.
    EXPECT_EQ(ks::findHostedPluginByStem(u"C:\\VST\\stemonly.DLL", ks::hostedPluginFolders()),
              folder.file("StemOnly.so"));
    HostedPluginRecord r = valuesRecord(3, 4);
    r.fileName = u"C:\\VST\\stemonly.DLL";
    Loaded loaded = loadModule(r);
    // The environment is restored before the assertions below. A failing ASSERT returns from the
    // test at once and would leave the changed path to later tests.
    if (before)
        setenv("VST_PATH", saved.c_str(), 1);
    else
        unsetenv("VST_PATH");
    ASSERT_TRUE(loaded.module()->IsPluginLoaded());
    EXPECT_EQ(loaded.module()->GetFullPath(), CString::FromUtf8(folder.file("StemOnly.so")));
}

TEST_F(HostedPluginTest, ChangedLibraryReloadsWithTheEngineStoppedAndPlugsReshaped)
{
    ks::test::TempFolder folder;
    const std::string path = folder.file("reloading.so");
    std::filesystem::copy_file(kPlugin, path);
    HostingPlugin copy(path); // keeps the copy loaded, with its control
    ASSERT_TRUE(copy.ok());
    std::vector<std::string> log;
    ks::ApplicationServices services;
    services.stopEngine = [&log](CDocOb&)
    {
        log.push_back("stop");
        return ks::EngineStop::stopped;
    };
    services.restartEngine = [&log](CDocOb&) { log.push_back("restart"); };
    ks::ScopedApplicationServices scoped(services);

    // Listing the file under its name lets the load find it through the catalogue, without
    // VST_PATH being set.
    ModuleRegistry::Instance().LoadModuleFile(CString(), u"reloading.so", CString::FromUtf8(path));
    HostedPluginRecord r = valuesRecord(3, 4);
    r.fileName = u"reloading.so";
    Loaded loaded = loadModule(r);
    Ctl_VST_Plugin* m = loaded.module();
    ASSERT_TRUE(m->IsPluginLoaded());
    // With the file untouched the visitor reloads nothing, and the engine is not stopped either.
    // The empty log guards against a needless interruption of the sound on each check.
    vi_OnFileUpdate unchanged;
    unchanged.Visit(m);
    EXPECT_EQ(unchanged.Reloaded(), 0);
    EXPECT_TRUE(log.empty());
    // The minute stays at -1 until a reload takes the file's time. After the reload further down,
    // both minute and hour are 0 or more.
    EXPECT_EQ(m->GetFileMinute(), -1);

    // A variant with other channels renamed over the loaded file.
    copy.behaviour().numInputs = 2;
    copy.behaviour().numOutputs = 3;
    // The bytes are the same library again. The different channel counts come from the behaviour
    // set through the copy's control, not from the file.
    std::filesystem::copy_file(kPlugin, folder.file("variant.so"));
    // 61 seconds change the minute of the file time whatever second it had: from 10:05:00 to
    // 10:06:01, or from 10:05:59 to 10:07:00. A smaller step could stay within the same minute.
    std::filesystem::last_write_time(folder.file("variant.so"),
                                     std::filesystem::last_write_time(path) + std::chrono::seconds(61));
    // A rename puts a new file under the name and leaves the old one, which is still mapped into
    // the process, intact. Copying over the path would write into the code that is loaded.
    std::filesystem::rename(folder.file("variant.so"), path);
    vi_OnFileUpdate visit;
    visit.Visit(m);
    EXPECT_EQ(visit.Reloaded(), 1);
    // Exactly one stop followed by one restart: the plug-in must not be replaced while the engine
    // could still be calling it.
    EXPECT_EQ(log, (std::vector<std::string>{"stop", "restart"}));
    ASSERT_TRUE(m->IsPluginLoaded());
    EXPECT_EQ(countPlugs(m, u"Signal in"), 2);
    EXPECT_EQ(countPlugs(m, u"Signal Out"), 3);
    EXPECT_GE(m->GetFileMinute(), 0);
    EXPECT_GE(m->GetFileHour(), 0);
}

// The reloaded plug-in takes the state of the one it replaces where it fits: every program's name and
// values, or the bank chunk; a plug-in that now keeps its state otherwise starts from its own.
TEST_F(HostedPluginTest, ReloadKeepsTheProgramsAndValuesWhereTheyFit)
{
    const struct
    {
        const char* name;
        bool chunksBefore;
        bool chunksAfter;
        bool kept;
    } rows[] = {
        {"values", false, false, true},
        {"bank chunk", true, true, true},
        {"values, then chunks: nothing fits", false, true, false},
    };
    // Taken by reference on purpose: the row's index is computed below as &row - rows, which is
    // only valid for an element of the array itself.
    for (const auto& row : rows)
    {
        SCOPED_TRACE(row.name);
        ks::test::TempFolder folder;
        // A name of its own each: the catalogue keeps the first file listed under a name.
        const std::string name = "keeping" + std::to_string(&row - rows) + ".so";
        const std::string path = folder.file(name);
        std::filesystem::copy_file(kPlugin, path);
        HostingPlugin copy(path);
        ASSERT_TRUE(copy.ok());
        copy.behaviour().parametersPerProgram = true;
        if (row.chunksBefore) copy.behaviour().flags |= effFlagsProgramChunks;
        ModuleRegistry::Instance().LoadModuleFile(CString(), CString::FromUtf8(name),
                                                  CString::FromUtf8(path));
        HostedPluginRecord r = valuesRecord(3, 4);
        r.fileName = CString::FromUtf8(name);
        Loaded loaded = loadModule(r);
        Ctl_VST_Plugin* m = loaded.module();
        ASSERT_TRUE(m->IsPluginLoaded());
        // The edits are made after the load, so values found after the reload must come from the
        // live plug-in and not from the stored record, whose parameter 1 of program 2 was 0.31.
        m->SetProgram(2);
        m->Wrapper().SetParameter(1, 0.75f);
        m->SetCurrentProgramName(CString(u"Edited"));
        const uint8_t bank[] = {'M', 'i', 'n', 'e', 7};
        if (row.chunksBefore) m->SetChunk(bank, int32_t(sizeof bank), false);

        // Switched on only after the state was set up as plain values, so in the third row the
        // plug-in changes its way of keeping state between the two loads.
        if (row.chunksAfter) copy.behaviour().flags |= effFlagsProgramChunks;
        // The contents stay the same. The newer file time alone makes the library count as
        // changed.
        std::filesystem::last_write_time(path,
                                         std::filesystem::last_write_time(path) + std::chrono::seconds(61));
        ASSERT_TRUE(m->ReloadIfPluginFileChanged());
        ASSERT_TRUE(m->IsPluginLoaded());
        EXPECT_EQ(m->GetCurrentProgram(), 2) << "the program stays";
        if (row.chunksAfter)
        {
            const uint8_t* data = nullptr;
            const int32_t size = m->GetChunk(&data, false);
            // max turns a negative size into an empty range, so a plug-in that returns no chunk
            // gives an empty vector and not an invalid one.
            const std::vector<uint8_t> now(data, data + std::max(size, 0));
            // Compares two truth values: the chunk must equal the bank when the row expects it
            // kept, and must differ when the plug-in starts from its own state.
            EXPECT_EQ(now == std::vector<uint8_t>(bank, bank + sizeof bank), row.kept);
        }
        else
        {
            EXPECT_EQ(m->Wrapper().GetParameter(1), 0.75f);
            EXPECT_EQ(m->GetCurrentProgramName(), CString(u"Edited"));
            m->SetProgram(0);
            // 0.1 * 1 + 0.01 * 3 is 0.13, but the float sum may differ from the literal 0.13f in
            // the last bits, hence the tolerant comparison.
            EXPECT_FLOAT_EQ(m->Wrapper().GetParameter(3), 0.13f) << "another program's values";
            EXPECT_EQ(m->GetCurrentProgramName(), CString(u"Stored 0"));
        }
    }
}

// ---- Banks and programs -----------------------------------------------------------------------------

std::vector<uint8_t> be(uint32_t v)
{
    // Most significant byte first, whatever the machine's own order: 0x01020304 becomes 1, 2, 3,
    // 4. Each cast keeps the low eight bits of the shifted value.
    return {uint8_t(v >> 24), uint8_t(v >> 16), uint8_t(v >> 8), uint8_t(v)};
}

// The float's bits are copied unchanged into an integer and written big-endian, so 1.0f becomes 3F
// 80 00 00. memcpy avoids reading a float through an integer pointer.
std::vector<uint8_t> beFloat(float f)
{
    uint32_t bits = 0;
    std::memcpy(&bits, &f, 4);
    return be(bits);
}

void append(std::vector<uint8_t>& to, const std::vector<uint8_t>& bytes)
{
    to.insert(to.end(), bytes.begin(), bytes.end());
}

// Builds one program: six words, the value count at byte 24, a name field of 28 bytes and then the
// values, so 56 bytes plus 4 per value. A `declared` of 0 or more replaces the true count to make
// inconsistent records. The name must not exceed 28 bytes, or the copy would run past the field.
std::vector<uint8_t> programRecord(uint32_t id, const std::string& name, const std::vector<float>& values,
                                   int32_t declared = -1)
{
    std::vector<uint8_t> r;
    for (uint32_t w : {0x43636E4Bu, 0u, 0x4678436Bu, 1u, id, 0u})
        append(r, be(w));
    append(r, be(uint32_t(declared >= 0 ? declared : int32_t(values.size()))));
    std::vector<uint8_t> field(28, 0);
    std::memcpy(field.data(), name.data(), name.size());
    append(r, field);
    for (float v : values)
        append(r, beFloat(v));
    return r;
}

// Seven words take 28 bytes, with the id at bytes 16 to 19 and the program count at 24 to 27.
// Zeros fill the rest up to 156, where the first program record begins.
std::vector<uint8_t> bankHead(uint32_t id, uint32_t programs)
{
    std::vector<uint8_t> r;
    for (uint32_t w : {0x43636E4Bu, 0u, 0x4678426Bu, 1u, id, 0u, programs})
        append(r, be(w));
    r.resize(156, 0);
    return r;
}

// A plug-in's programs in memory.
struct FakePrograms : ks::ParameterPrograms
{
    int32_t UniqueId() override { return id; }
    int32_t PluginVersion() override { return 0; }
    int32_t ProgramCount() override { return int32_t(names.size()); }
    int32_t ParameterCount() override { return parameters; }
    int32_t CurrentProgram() override { return current; }
    void SelectProgram(int32_t p) override { current = p; }
    // Names and values are reached through the selected program only, so code that walks a bank
    // has to call SelectProgram before each access and put the selection back afterwards.
    std::string CurrentProgramName() override { return names[size_t(current)]; }
    void SetCurrentProgramName(const std::string& name) override { names[size_t(current)] = name; }
    float GetParameter(int32_t i) override { return values[size_t(current)][size_t(i)]; }
    void SetParameter(int32_t i, float v) override { values[size_t(current)][size_t(i)] = v; }

    // Parameter i of program p starts at p + 0.25 * i, so program 2, parameter 1 is 2.25. Quarters
    // are exact in float, which allows the files to be compared byte for byte.
    FakePrograms(int32_t programs, int32_t parameters) : parameters(parameters)
    {
        for (int32_t p = 0; p < programs; ++p)
        {
            names.push_back("Prog " + std::to_string(p));
            values.emplace_back(size_t(parameters), 0.0f);
            for (int32_t i = 0; i < parameters; ++i)
                values.back()[size_t(i)] = float(p) + 0.25f * float(i);
        }
    }
    int32_t id = 0x4B734874;
    int32_t parameters;
    // Starting at 1 rather than 0 makes it visible when a save or load leaves another program
    // selected.
    int32_t current = 1;
    std::vector<std::string> names;
    std::vector<std::vector<float>> values;
};

TEST(HostedPluginFiles, BankOfFourProgramsOfThreeParametersIsTheFormatsBytes)
{
    FakePrograms plugin(4, 3);
    std::vector<uint8_t> expected = bankHead(0x4B734874, 4);
    for (int32_t p = 0; p < 4; ++p)
        append(expected, programRecord(0x4B734874, "Prog " + std::to_string(p), plugin.values[size_t(p)]));
    // 156 bytes of head plus 4 records of 56 + 3 * 4 = 68 bytes give 428.
    ASSERT_EQ(expected.size(), 428u);
    EXPECT_EQ(ks::saveParameterForm(plugin, false), expected);
    // Saving a bank moves through all programs, and the earlier selection has to be back at the
    // end.
    EXPECT_EQ(plugin.current, 1);
    EXPECT_EQ(ks::saveParameterForm(plugin, true), programRecord(0x4B734874, "Prog 1", plugin.values[1]));
}

TEST(HostedPluginFiles, ReadingChecksIdsFirstSkipsExtraValuesAndStopsAtTheEnd)
{
    const uint32_t id = 0x4B734874;
    // Record 0 declares 10 values for 6 parameters: record 1 must still be found.
    std::vector<uint8_t> bank = bankHead(id, 2);
    // This record is 56 + 40 = 96 bytes long. The reader takes six values and must step over the
    // other 16 bytes to find the next record at 156 + 96 = 252.
    append(bank, programRecord(id, "Ten", {1, 2, 3, 4, 5, 6, 7, 8, 9, 10}));
    append(bank, programRecord(id, "Six", {11, 12, 13, 14, 15, 16}));
    {
        FakePrograms plugin(2, 6);
        EXPECT_EQ(ks::loadParameterForm(plugin, false, bank.data(), bank.size()),
                  ks::ParameterFormResult::ok);
        EXPECT_EQ(plugin.names, (std::vector<std::string>{"Ten", "Six"}));
        EXPECT_EQ(plugin.values[0], (std::vector<float>{1, 2, 3, 4, 5, 6}));
        EXPECT_EQ(plugin.values[1], (std::vector<float>{11, 12, 13, 14, 15, 16}));
        EXPECT_EQ(plugin.current, 1);
    }
    {
        // A second record of another plug-in: nothing changes at all.
        std::vector<uint8_t> foreign = bankHead(id, 2);
        append(foreign, programRecord(id, "Ten", {1, 2, 3, 4, 5, 6}));
        // The first record is valid and would be applied if ids were checked while writing. All
        // ids therefore have to be looked at before the first change.
        append(foreign, programRecord(id + 1, "Six", {11, 12, 13, 14, 15, 16}));
        FakePrograms plugin(2, 6);
        const FakePrograms before = plugin;
        EXPECT_EQ(ks::loadParameterForm(plugin, false, foreign.data(), foreign.size()),
                  ks::ParameterFormResult::notThisPlugin);
        EXPECT_EQ(plugin.names, before.names);
        EXPECT_EQ(plugin.values, before.values);
    }
    // Cut anywhere: the whole records before the cut are taken, nothing else; a negative count ends.
    for (size_t cut : {size_t(0), size_t(100), size_t(156 + 40), size_t(156 + 56 + 40 + 10), bank.size() - 1})
    {
        SCOPED_TRACE(cut);
        FakePrograms plugin(2, 6);
        const FakePrograms before = plugin;
        EXPECT_EQ(ks::loadParameterForm(plugin, false, bank.data(), cut), ks::ParameterFormResult::ended);
        // The first record ends at byte 252. Cuts at 0, 100 and 196 come before that and change
        // nothing, while 262 and the bank less its last byte leave record 0 whole and record 1
        // incomplete.
        const bool firstWhole = cut >= 156 + 56 + 40;
        EXPECT_EQ(plugin.names[0], firstWhole ? "Ten" : before.names[0]);
        EXPECT_EQ(plugin.names[1], before.names[1]);
        EXPECT_EQ(plugin.values[1], before.values[1]);
    }
    std::vector<uint8_t> negative = programRecord(id, "Neg", {1, 2}, 0);
    // Bytes 24 to 27 hold the big-endian value count. With the first and last set to FF it reads
    // 0xFF0000FF, which is negative as a signed 32-bit number.
    negative[27] = 0xFF;
    negative[24] = 0xFF;
    FakePrograms plugin(2, 6);
    EXPECT_EQ(ks::loadParameterForm(plugin, true, negative.data(), negative.size()),
              ks::ParameterFormResult::ended);
    // A name that fills its field is read within it.
    std::vector<uint8_t> full = programRecord(id, std::string(28, 'x'), {1, 2, 3, 4, 5, 6});
    // The 28 characters leave no room for a terminating zero, so the reader must stop at the end
    // of the field and not run on into the values. Program 1 is the current one and receives the
    // name.
    EXPECT_EQ(ks::loadParameterForm(plugin, true, full.data(), full.size()), ks::ParameterFormResult::ok);
    EXPECT_EQ(plugin.names[1], std::string(28, 'x'));
}

TEST_F(HostedPluginTest, BankAndProgramFilesRoundTripAndRefuseOtherPlugins)
{
    plugin.behaviour().parametersPerProgram = true;
    Loaded loaded = loadModule(valuesRecord(3, 4));
    Ctl_VST_Plugin* m = loaded.module();
    ASSERT_TRUE(m->IsPluginLoaded());
    VST_Wrapper& w = m->Wrapper();
    ks::test::TempFolder folder;
    const CString bank = CString::FromUtf8(folder.file("bank.fxb"));
    m->SavePatchFile(false, bank);
    // Each of the three programs takes 56 bytes plus 4 values of 4 bytes, so the bank is 156 + 3 *
    // 72 = 372 bytes.
    ASSERT_EQ(ks::test::readBytes(folder.file("bank.fxb")).size(), 156u + 3 * (56 + 16));

    // Changed, then read back.
    for (int32_t p = 0; p < 3; ++p)
    {
        w.SetProgram(p);
        w.SetProgramName(u"changed");
        w.SetParameter(1, 0.9f);
    }
    // Loading goes through every program, so program 2 is selected beforehand to check that the
    // selection returns to it.
    w.SetProgram(2);
    m->LoadPatchFile(false, bank);
    EXPECT_EQ(w.GetProgram(), 2);
    HostedPluginRecord r = valuesRecord(3, 4);
    for (int32_t p = 0; p < 3; ++p)
    {
        w.SetProgram(p);
        EXPECT_EQ(m->GetProgramName(p), r.programNames[size_t(p)]);
        // Exact equality is right here: the file stores the float's bits, and no rounding takes
        // place on the way.
        EXPECT_EQ(w.GetParameter(1), r.values[size_t(p)][1]);
    }
    EXPECT_EQ(messages.count(), 0u);

    // Another plug-in's bank: refused with the message, before anything changes.
    std::vector<uint8_t> bytes = ks::test::readBytes(folder.file("bank.fxb"));
    // Byte 19 is the lowest byte of the id in the bank's head, and flipping one bit there makes
    // the bank another plug-in's.
    bytes[19] ^= 1;
    ks::test::writeBytes(folder.file("other.fxb"), bytes);
    w.SetProgram(0);
    w.SetParameter(1, 0.5f);
    // Cleared after the test's own SetParameter, so anything found in the log below would come
    // from the refused load.
    plugin.control().clearLog();
    m->LoadPatchFile(false, CString::FromUtf8(folder.file("other.fxb")));
    ASSERT_EQ(messages.count(), 1u);
    EXPECT_EQ(messages.messages()[0].text, u"This file not compatible\n");
    EXPECT_TRUE(plugin.calls(hostingtest::CallKind::setParameter).empty());
    EXPECT_EQ(w.GetParameter(1), 0.5f);
}

TEST_F(HostedPluginTest, CopyingTheCurrentProgramOntoItselfNamesItACopy)
{
    plugin.behaviour().vstVersion = 1; // the host copies
    plugin.behaviour().parametersPerProgram = true;
    Loaded loaded = loadModule(valuesRecord(3, 4));
    Ctl_VST_Plugin* m = loaded.module();
    m->SetProgram(1);
    // Source and target are the same program. Its values cannot change, but the name still gains
    // the copy prefix.
    m->CopyPatches(1, 1);
    EXPECT_EQ(m->GetCurrentProgramName(), u"(Copy 1) Stored 1");
    // Onto the two others: each gets the values, and the copies count on.
    m->CopyPatches(0, 2);
    // Program 1 is the source, with its parameter 3 at 0.23, and it lies inside the range 0 to 2.
    // Only the two programs around it are compared here.
    for (int32_t p : {0, 2})
    {
        m->Wrapper().SetProgram(p);
        EXPECT_EQ(m->Wrapper().GetParameter(3), valuesRecord(3, 4).values[1][3]) << p;
    }
    EXPECT_EQ(m->GetProgramName(0), u"(Copy 1) (Copy 1) Stored 1");
    // The copy number follows the place in the range, so program 2 gets 3 and not 2. The rest of
    // the name is the source's name as it was before this call.
    EXPECT_EQ(m->GetProgramName(2), u"(Copy 3) (Copy 1) Stored 1");
    EXPECT_EQ(messages.count(), 0u);
}

// ---- The GUI host -----------------------------------------------------------------------------------------

struct FakeClient : IPluginGui
{
    struct Update
    {
        int32_t handle, field, voice;
        std::vector<uint8_t> data;
    };
    int32_t OnParameterUpdate(int32_t handle, int32_t field, int32_t voice, const void* data,
                              int32_t size) override
    {
        // The bytes are copied at once so that the recorded update does not depend on the caller's
        // buffer. A null pointer or a size of 0 is recorded as empty data.
        const auto* b = static_cast<const uint8_t*>(data);
        updates.push_back({handle, field, voice,
                           b && size > 0 ? std::vector<uint8_t>(b, b + size) : std::vector<uint8_t>()});
        return 0;
    }
    std::vector<Update> updates;
};

TEST_F(HostedPluginTest, HostParametersIterateAfterThePluginsAndAnswerTheirFields)
{
    // Without parameters of its own the plug-in adds no handles, and the iteration yields the five
    // host parameters alone.
    plugin.behaviour().numParams = 0;
    plugin.behaviour().numPrograms = 2;
    std::strcpy(plugin.behaviour().programNames[0], "A");
    std::strcpy(plugin.behaviour().programNames[1], "BC");
    Loaded loaded = loadModule(valuesRecord(0, 0));
    Ctl_VST_Plugin* m = loaded.module();
    ASSERT_TRUE(m->IsPluginLoaded());
    EXPECT_EQ(iteratedParameterHandles(*m), (std::vector<int32_t>{10000, 10001, 10002, 10003, 10004}));

    IGuiHostParameter* list = nullptr;
    m->GetParameter(10002, list);
    ASSERT_TRUE(list);
    int32_t size = 0;
    list->QueryFieldSize(0, 0, size);
    std::vector<uint8_t> data;
    list->QueryFieldData(0, 0, data);
    // Each name is followed by a comma, the last one too: "A,BC," has five characters of two
    // bytes, which makes 10. The terminating zero is not part of the field.
    EXPECT_EQ(size, 10);
    const char16_t text[] = u"A,BC,";
    EXPECT_EQ(data, std::vector<uint8_t>(reinterpret_cast<const uint8_t*>(text),
                                         reinterpret_cast<const uint8_t*>(text) + 10));
    list->QueryFieldData(1, 0, data);
    // Field 1 is checked by length only: 16 characters of two bytes, 32 in all, again without a
    // terminator.
    EXPECT_EQ(data.size(), 2 * std::char_traits<char16_t>::length(u"ProgramNamesList"));
    bool isPrivate = false;
    list->QueryPrivate(isPrivate);
    EXPECT_TRUE(isPrivate);
    IGuiHostParameter* none = nullptr;
    // Handle 0 would be the plug-in's first parameter, which does not exist here, and 10005 is one
    // past the last host parameter. Both leave the pointer null.
    m->GetParameter(0, none);
    EXPECT_EQ(none, nullptr);
    m->GetParameter(10005, none);
    EXPECT_EQ(none, nullptr);
}

TEST_F(HostedPluginTest, ProgramParameterSelectsAndRenamingReachesClients)
{
    plugin.behaviour().numPrograms = 5;
    Loaded loaded = loadModule(valuesRecord(5, 4));
    Ctl_VST_Plugin* m = loaded.module();
    FakeClient client;
    m->RegisterClient(&client);
    IGuiHostParameter* program = nullptr;
    m->GetParameter(10000, program);
    const int32_t three = 3;
    program->SetField(4, 0, &three, 4); // the field is not looked at
    EXPECT_EQ(m->Wrapper().GetProgram(), 3);
    EXPECT_EQ(m->GetCurrentProgram(), 3);
    ASSERT_FALSE(client.updates.empty());
    // Selecting another program also changes the current program's name, so the first update
    // clients see is for handle 10001.
    EXPECT_EQ(client.updates[0].handle, 10001);

    client.updates.clear();
    IGuiHostParameter* name = nullptr;
    m->GetParameter(10001, name);
    const char16_t renamed[] = u"Renamed";
    // 14 bytes are the seven characters of two bytes each. The terminator is not passed, so the
    // receiver has to go by the size.
    name->SetField(0, 0, renamed, 14);
    EXPECT_EQ(m->GetProgramName(3), u"Renamed");
    std::vector<int32_t> handles;
    for (const auto& u : client.updates)
        handles.push_back(u.handle);
    // A rename touches two parameters, the current name first and then the list that contains it,
    // and clients are told of both.
    EXPECT_EQ(handles, (std::vector<int32_t>{10001, 10002}));
    // The client lives on the test's stack and is destroyed before the module, so it has to be
    // removed from the module's clients first.
    m->UnregisterClient(&client);
}

TEST_F(HostedPluginTest, AutomationReachesClientsAndFromTheAudioThreadOnTheNextTick)
{
    plugin.behaviour().automateIndex = 1;
    plugin.behaviour().automateValue = 0.75f;
    Loaded loaded = loadModule(valuesRecord(3, 4));
    Ctl_VST_Plugin* m = loaded.module();
    FakeClient client;
    m->RegisterClient(&client);
    ks::GuiContextLock gui;

    // Valid indices are 0 to 3. One past the end and one below the start must both be ignored
    // without an update reaching a client.
    m->Automate(4, 0.5f); // index = count
    m->Automate(-1, 0.5f);
    EXPECT_TRUE(client.updates.empty());

    // A thread of its own stands in for the audio thread. The plug-in reports its automation from
    // inside the processing call, so the change arrives on a thread that must not call GUI clients
    // directly.
    std::thread audio(
        [m]
        {
            std::vector<float> in(32, 0.0f), out(32, 0.0f);
            float* ins[] = {in.data()};
            float* outs[] = {out.data()};
            m->Wrapper().ProcessReplacing(ins, outs, 32);
        });
    // Joining first makes the next check dependable: processing is finished, and still nothing has
    // been delivered.
    audio.join();
    EXPECT_TRUE(client.updates.empty());
    // The waiting change is handed over here, on the calling thread, as two updates for parameter
    // 1: the value in field 15 and then field 0.
    m->OnIdle();
    ASSERT_EQ(client.updates.size(), 2u);
    EXPECT_EQ(client.updates[0].handle, 1);
    EXPECT_EQ(client.updates[0].field, 15);
    EXPECT_EQ(client.updates[0].voice, -1);
    float value = 0;
    // The recorded data is a plain byte buffer, so the float is copied out rather than read
    // through a cast pointer.
    std::memcpy(&value, client.updates[0].data.data(), 4);
    EXPECT_EQ(value, 0.75f);
    EXPECT_EQ(client.updates[1].field, 0);
    EXPECT_FALSE(client.updates[1].data.empty());
    m->UnregisterClient(&client);
}

// Rate and block size are what the plug-in was last told (the engine's, which it keeps once the
// engine is gone), the defaults before it was told any; time info asked outside the processing call
// is the cleared record until the audio thread has published the engine's.
TEST_F(HostedPluginTest, BlockSizeAndRateAreWhatThePluginWasToldAndTheDefaultsBefore)
{
    Loaded loaded = loadModule(valuesRecord(3, 4));
    Ctl_VST_Plugin& m = *loaded.module();
    EXPECT_EQ(m.GetBlockSize(), 96);
    EXPECT_EQ(m.GetSampleRate(), 44100);
    // Kept outside the block so that it can still be compared once the engine is gone.
    int32_t subBlock = 0;
    {
        PluginRig rig(64, 1, 1, &m.Wrapper(), &m, 48000.0f);
        m.SetDspObject(rig.module);
        ASSERT_TRUE(rig.start());
        // The size is read from the engine and not assumed to be the 64 asked for, because the
        // plug-in is told the sub-block size.
        subBlock = rig.engine.master->SubBlockSize();
        EXPECT_EQ(m.GetBlockSize(), subBlock);
        EXPECT_EQ(m.GetSampleRate(), 48000);
        EXPECT_TRUE(m.Wrapper().IsResumed());
        // Must happen before the rig ends its scope, or the document module would keep a pointer
        // to a DSP module that no longer exists.
        m.ClearDspObject();
    }
    EXPECT_EQ(m.GetBlockSize(), subBlock);
    EXPECT_EQ(m.GetSampleRate(), 48000);
    VstTimeInfo* t = m.GetTime(0);
    ASSERT_TRUE(t);
    // Still the default 44100, although the plug-in was told 48000 above: the time record and the
    // remembered rate are separate, and no processing call has filled the record.
    EXPECT_EQ(t->sampleRate, 44100.0);
    EXPECT_EQ(t->tempo, 120.0);
    EXPECT_EQ(t->samplePos, 0.0);
}
} // namespace

namespace
{
TEST(HostedPluginReverb, StoredChunkIsRestoredAndReadBackEqual)
{
    if (!std::filesystem::exists(kReverb))
        GTEST_SKIP() << kReverb << " is not installed (scripts/deps.sh installs dragonfly-reverb-vst)";
    // The chunk of an instance whose first parameter was moved away from its default.
    std::vector<uint8_t> stored;
    HostedPluginRecord r;
    {
        RecordingHostApp owner;
        // Declared after its owner, so the wrapper is closed while the host object it refers to
        // still exists.
        VST_Wrapper wrapper(&owner);
        ASSERT_EQ(wrapper.Load(CString::FromUtf8(kReverb)), 0);
        ASSERT_TRUE(wrapper.ProgramsAreChunks());
        // Moves the value by at least 0.3 whichever side it starts on: 0.6 goes to 0.2 and 0.5
        // goes to 0.8. The chunk then differs from that of a fresh instance, and a restore that
        // did nothing would be noticed.
        wrapper.SetParameter(0, wrapper.GetParameter(0) > 0.5f ? 0.2f : 0.8f);
        void* data = nullptr;
        const intptr_t size = wrapper.Dispatch(effGetChunk, 0, 0, &data, 0.0f);
        ASSERT_TRUE(data && size > 0);
        // The memory behind the chunk belongs to the plug-in, so the bytes are copied before the
        // wrapper goes out of scope.
        stored.assign(static_cast<uint8_t*>(data), static_cast<uint8_t*>(data) + size);
        r.parameterCount = wrapper.GetNumParams();
        // A plug-in may report no programs at all. The record then still gets one, so that it has
        // a program name to store.
        r.programCount = std::max(wrapper.GetNumPrograms(), 1);
        for (int32_t p = 0; p < r.programCount; ++p)
            r.programNames.push_back(wrapper.GetCachedProgramName(p));
    }
    // Not carried: found by its stem in the system's plug-in folders.
    r.fileName = u"C:\\VST\\DragonflyRoomReverb-vst.dll";
    r.chunkFlag = 1;
    r.bankChunk = stored;
    ks::MessageCapture messages;
    Loaded loaded = loadModule(r);
    Ctl_VST_Plugin* m = loaded.module();
    ASSERT_TRUE(m->IsPluginLoaded());
    EXPECT_TRUE(m->UsesOwnPatchFiles());
    EXPECT_EQ(countPlugs(m, u"Signal in"), 2);
    EXPECT_EQ(countPlugs(m, u"Signal Out"), 2);
    const uint8_t* data = nullptr;
    const int32_t size = m->GetChunk(&data, false);
    ASSERT_GT(size, 0);
    // The chunk comes from a second instance that was given only the stored bytes, so equality
    // shows that the state made the whole way through the design file and back.
    EXPECT_EQ(std::vector<uint8_t>(data, data + size), stored);
    EXPECT_EQ(messages.count(), 0u);
}
} // namespace
