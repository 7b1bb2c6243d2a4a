// Module library files handed to the catalogue: which are listed, which loaded, what their module
// XML registers and what is reported; the file-type table; the library operations of a record.
#include "catalogue/ModuleRegistry.h"
#include "catalogue/Module_Info3.h"
#include "catalogue/XmlDocument.h"
#include "platform/afx/MessageService.h"
#include "platform/sys/DynamicLibrary.h"
#include "support/modules/ModuleKit.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

namespace
{
// `KS_MODULE_LIBRARY_DIR` must be defined by the build as a string literal. `file` is simply
// appended, so a relative step such as "../CMakeCache.txt" reaches a file outside that folder.
CString fixtureFile(const char* file)
{
    return CString::FromUtf8(std::string(KS_MODULE_LIBRARY_DIR) + "/" + file);
}

// Name and file are kept apart so that a row can hand over the same library under another name,
// for example gain.ksm as "synth.so", and show what the name alone decides.
struct Handed
{
    const char16_t* fileName; // the name the loader is given
    const char* fixture;      // the file at the path it is given
};

// Pin counts of one record, the DSP side first.
struct Sides
{
    size_t dspPins;
    size_t guiPins;
    // Needed by the comparison of whole maps in the first test.
    bool operator==(const Sides&) const = default;
};

// One case: the files handed over in order, then everything the registry and the message capture
// must hold afterwards. A field left out means that none is expected.
struct LoaderRow
{
    const char* name;
    std::vector<Handed> files;
    std::map<std::u16string, Sides> records = {}; // of module XML, by id
    // Complete texts in the order shown; an extra message fails the row just as a missing one
    // does.
    std::vector<std::u16string> messages = {};
    // Names as the registry keeps them. The test passes an empty folder, and they come out with a
    // backslash in front.
    std::vector<std::u16string> listed = {};
    bool builtInGain = false; // "Test Gain" registered as a built-in module first
    // Read only when `builtInGain` is set.
    bool replaceable = false; // that built-in serves only until a library describes the id
};

std::u16string text(const CString& s)
{
    return s.str();
}

// Gives the built-in registration a creation function to hold; the test looks at records and makes
// no object from it.
ug_base* noDspObject()
{
    return nullptr;
}
} // namespace

TEST(ModuleLibraryLoader, FixtureLibraries)
{
    // The messages quote the full path of the library, which depends on the build folder, so the
    // expected texts are put together at run time.
    const std::u16string gainDsp = text(fixtureFile("gain.ksm"));
    const std::u16string broken = text(fixtureFile("broken.ksm"));
    // In "gain" rows the DSP library brings 3 pins and the GUI library 2, so {3, 2} means both
    // were merged and {3, 0} that only the DSP side was read. The "FOUND TWICE" text names the
    // file being loaded, then the file of the record already there; for a built-in module that
    // second line is empty.
    const LoaderRow rows[] = {
        {"a DSP and a GUI library of one id complete one record, quietly",
         {{u"gain.ksm", "gain.ksm"}, {u"gain.ksp", "gain.ksp"}},
         {{u"Test Gain", {3, 2}}}},
        {"the GUI library first gives the same record",
         {{u"gain.ksp", "gain.ksp"}, {u"gain.ksm", "gain.ksm"}},
         {{u"Test Gain", {3, 2}}}},
        {"an upper-case extension is a module library",
         {{u"GAIN.KSM", "gain.ksm"}},
         {{u"Test Gain", {3, 0}}}},
        {"designs and plug-in libraries are listed, not loaded; other files are ignored",
         {{u"gain.dll", "gain.ksm"},
          {u"Song.KS1", "gain.ksm"},
          {u"synth.so", "gain.ksm"},
          {u"gain.txt", "gain.ksm"}},
         {},
         {},
         {u"\\gain.dll", u"\\Song.KS1", u"\\synth.so"}},
        {"two Plugin elements give two records",
         {{u"two.ksm", "two.ksm"}},
         {{u"Test Two A", {1, 0}}, {u"Test Two B", {2, 0}}}},
        {"a library without module XML",
         {{u"noxml.ksm", "noxml.ksm"}},
         {},
         {u"Module missing XML resource\n" + text(fixtureFile("noxml.ksm"))}},
        {"an id a built-in module holds is skipped",
         {{u"gain.ksm", "gain.ksm"}},
         {},
         {u"Module FOUND TWICE!, only one loaded\n" + gainDsp + u"\n"},
         {},
         true},
        {"a built-in module a library may replace gives way, quietly",
         {{u"gain.ksm", "gain.ksm"}},
         {{u"Test Gain", {3, 0}}},
         {},
         {},
         true,
         true},
        {"the same DSP library twice: its parameter and its pins are refused the second time",
         {{u"gain.ksm", "gain.ksm"}, {u"gain.ksm", "gain.ksm"}},
         {{u"Test Gain", {3, 0}}},
         {u"ERROR. module XML file: parameter id 0 used twice.",
          u"Module FOUND TWICE!, only one loaded\n" + gainDsp + u"\n" + gainDsp}},
        {"a library whose entry points are only its dependency's is an older-interface library of neither "
         "entry",
         {{u"nothing.ksm", "nothing.ksm"}},
         {},
         {u"Can't load KS Plugin. (doesn't export 'makeModule()' or 'MP_GetFactory()' function). (" +
          text(fixtureFile("nothing.ksm")) + u")."}},
        {"a file that is no library is ignored quietly", {{u"notes.ksm", "../CMakeCache.txt"}}, {}},
    };
    for (const LoaderRow& row : rows)
    {
        SCOPED_TRACE(row.name);
        // A fresh registry for each row, since ids and listed files left by one row would change
        // the outcome of the next.
        ModuleRegistry registry;
        if (row.builtInGain)
        {
            // The built-in must hold the id before the files are handed over, because the rows
            // test what a library does on meeting it.
            ASSERT_TRUE(ks::registerBuiltInModule(registry, "Test Gain", 0, 0, nullptr, &noDspObject, 0));
            registry.FindById(u"Test Gain")->SetLibraryReplaceable(row.replaceable);
        }
        // Starts after the registration, so the messages compared are those of the loading.
        ks::MessageCapture capture;
        for (const Handed& file : row.files)
            registry.LoadModuleFile(CString(), file.fileName, fixtureFile(file.fixture));

        std::map<std::u16string, Sides> records;
        // Only records made from module XML pass the cast. A built-in "Test Gain" is left out,
        // which is why the row where it keeps its id expects no records.
        for (const auto& [key, info] : registry.GetModules())
            if (auto* xml = dynamic_cast<Module_Info3*>(info.get()))
                records[text(xml->GetId())] = {xml->GetDspPins().size(), xml->GetGuiPins().size()};
        EXPECT_EQ(records, row.records);
        std::vector<std::u16string> messages;
        for (const ks::ShownMessage& m : capture.messages())
            messages.push_back(text(m.text));
        EXPECT_EQ(messages, row.messages);
        std::vector<std::u16string> listed;
        for (const ListedFile& f : registry.GetListedFiles())
        {
            listed.push_back(text(f.name));
            // Holds because each row that lists files hands over gain.ksm under other names. A row
            // listing another fixture would need its own expected path.
            EXPECT_EQ(f.path, fixtureFile("gain.ksm")) << "the path it was given";
        }
        EXPECT_EQ(listed, row.listed);
        // The map above skips built-in records, so it can't tell whether this one survived. The
        // lookup by id and the SDK kind of 0 show that it did.
        if (row.builtInGain && !row.replaceable)
        {
            EXPECT_EQ(registry.FindById(u"Test Gain")->GetSdkKind(), 0) << "the built-in record stays";
        }
    }
}

TEST(ModuleLibraryLoader, BrokenXmlShowsTheErrorThenTheTextReadAndUsesIt)
{
    ModuleRegistry registry;
    ks::MessageCapture capture;
    registry.LoadModuleFile(CString(), u"broken.ksm", fixtureFile("broken.ksm"));
    const std::vector<ks::ShownMessage> shown = capture.messages();
    // Stops here on a wrong count, since the lines below index both messages.
    ASSERT_EQ(shown.size(), 2u);
    EXPECT_EQ(shown[0].text.ToUtf8(), "'<PluginList> ... </PluginLst>' is not wel-formed.");
    // The second message is the element read, written back: the first Plugin with its pin.
    EXPECT_GE(shown[1].text.Find(u"<Plugin id=\"Test Broken\""), 0) << shown[1].text.ToUtf8();
    // The fault is in the closing tag of the list, after the first Plugin was read, so that module
    // is still registered with its one pin.
    auto* record = dynamic_cast<Module_Info3*>(registry.FindById(u"Test Broken"));
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(record->GetDspPins().size(), 1u);
}

// `symbol` also searches the libraries a library depends on, while `ownSymbol` accepts only what
// the file itself defines. This is what puts nothing.ksm in the "doesn't export" row above: going
// by `symbol`, it would seem to have a factory.
TEST(ModuleLibraryLoader, AnExportCountsOnlyWhenTheLibraryDefinesIt)
{
    ks::DynamicLibrary nothing;
    ASSERT_TRUE(nothing.open(fixtureFile("nothing.ksm").ToUtf8())) << nothing.error();
    EXPECT_NE(nothing.symbol("MP_GetFactory"), nullptr) << "the loader finds the dependency's entry";
    EXPECT_EQ(nothing.ownSymbol("MP_GetFactory"), nullptr);
    // Reads the error left by the failed `ownSymbol` just before; the successful `symbol` call
    // wouldn't explain it.
    EXPECT_NE(nothing.error().find("is not defined by"), std::string::npos) << nothing.error();

    ks::DynamicLibrary gain;
    ASSERT_TRUE(gain.open(fixtureFile("gain.ksm").ToUtf8())) << gain.error();
    EXPECT_NE(gain.ownSymbol("MP_GetFactory"), nullptr);
    // A name found nowhere gives null too, so the result is the same as for an entry that belongs
    // to a dependency.
    EXPECT_EQ(gain.ownSymbol("no_such_entry"), nullptr);
}

TEST(ModuleFileTypes, TableAndLookups)
{
    ModuleRegistry registry;
    registry.InitFileTypes();
    registry.InitFileTypes(); // once only
    const CString folder = ModuleRegistry::GetModuleFolder();
    ASSERT_FALSE(folder.IsEmpty());
    // The folder ends in a slash, so a file name can be appended as it is.
    EXPECT_EQ(folder[folder.GetLength() - 1], u'/');
    // The order counts, and "*" stands both first and last with different descriptions, so the
    // table is compared by position and not by extension.
    const std::vector<std::pair<std::u16string, std::u16string>> table = {
        {u"*", u"default"},       {u"wav", u"Wave Files"},      {u"ks1", u"Kestrune Files"},
        {u"mid", u"MIDI Files"},  {u"sf2", u"SoundFont Files"}, {u"dll", u"Plugin"},
        {u"fxb", u"VST Bank"},    {u"fxp", u"VST Inst"},        {u"bmp", u"Image Files"},
        {u"png", u"Image Files"}, {u"*", u"Embeddable Files"}};
    // Must hold before the loop, which indexes both tables with the same `i`.
    ASSERT_EQ(registry.GetFileTypes().size(), table.size());
    for (size_t i = 0; i < table.size(); ++i)
    {
        EXPECT_EQ(text(registry.GetFileTypes()[i].extension), table[i].first);
        EXPECT_EQ(text(registry.GetFileTypes()[i].description), table[i].second);
        EXPECT_EQ(registry.GetFileTypes()[i].folder, folder);
    }

    // The rows share one registry and run in order. `tableSize` is the size after the lookup: the
    // 11 initial records stay 11 for known extensions, the first "txt" appends a twelfth, and the
    // later ones find it.
    const struct
    {
        const char16_t* asked;
        const char16_t* extension;
        const char16_t* description;
        size_t tableSize;
    } lookups[] = {
        {u"fxp", u"fxb", u"VST Bank", 11}, // programs share the bank's record
        {u"FXP", u"fxp", u"VST Inst", 11}, // only the exact lower-case name is redirected
        {u"Wav", u"wav", u"Wave Files", 11}, {u"txt", u"txt", u"txt Files", 12},
        {u"txt", u"txt", u"txt Files", 12}, // the appended record is found again
        {u"TXT", u"txt", u"txt Files", 12},
    };
    for (const auto& l : lookups)
    {
        SCOPED_TRACE(CString(l.asked).ToUtf8());
        // Kept as a copy, so the checks don't depend on where the record lies in a table that a
        // lookup may extend.
        const FileTypeRecord record = registry.GetFileType(l.asked);
        EXPECT_EQ(record.extension, CString(l.extension));
        EXPECT_EQ(record.description, CString(l.description));
        EXPECT_EQ(record.folder, folder);
        EXPECT_EQ(registry.GetFileTypes().size(), l.tableSize);
    }
}

TEST(ModuleXmlLibrary, LoadsOnNeedReportsItsSdkAndReleasesWhatItTook)
{
    ModuleRegistry registry;
    registry.LoadModuleFile(CString(), u"gain.ksm", fixtureFile("gain.ksm"));
    auto* gain = dynamic_cast<Module_Info3*>(registry.FindById(u"Test Gain"));
    ASSERT_NE(gain, nullptr);
    // Shows that the record has its pins from the XML alone and that the call below is what loads
    // the library.
    EXPECT_FALSE(gain->IsLibraryLoaded()) << "the loader releases the library it read";

    ks::MessageCapture capture;
    // The query needs the factory, so it loads the library first, then shows the answer as a
    // message and leaves the library loaded.
    gain->GetSdkInformation();
    EXPECT_TRUE(gain->IsLibraryLoaded());
    ASSERT_EQ(capture.count(), 1u);
    EXPECT_EQ(capture.messages()[0].text,
              CString(u"SDK3. ID: Test Gain. SDK V0.123400, kestrune fixture kit"));
    EXPECT_EQ(capture.messages()[0].type, unsigned(MB_ICONINFORMATION));

    // The library's own view: its factory was asked, and every object it handed out is gone again.
    ks::DynamicLibrary library;
    // The record still holds this file open, and opening it again gives the same loaded image. The
    // probe therefore sees the counters and the log left by the record's own calls.
    ASSERT_TRUE(library.open(fixtureFile("gain.ksm").ToUtf8()));
    auto probe = library.ownFunction<ks::fixture::ProbeFunction>(ks::fixture::kProbeEntryName);
    ASSERT_NE(probe, nullptr);
    // Zero means that each object the library handed out while it was queried has been released.
    EXPECT_EQ(probe()->liveObjects.load(), 0);
    // The text is built with the stored length, so the search covers just what was logged.
    EXPECT_NE(std::string(probe()->log, size_t(probe()->logLength)).find("factory: sdk information\n"),
              std::string::npos);

    // A description whose library is gone: the message, no handle, and a later call tries again.
    XmlNode plugin;
    XmlParseContext context;
    plugin.Load(u"<Plugin id=\"Lost\"/>", context);
    Module_Info3 lost(u"/nonexistent/lost.ksm", plugin);
    // Drops the SDK message, so the count below covers only the failed loads.
    capture.clear();
    EXPECT_FALSE(lost.LoadLibrary());
    EXPECT_EQ(lost.GetFactory(), nullptr);
    // One message from `LoadLibrary` and one from `GetFactory`. If the first failure were
    // remembered, the second call would stay silent and the count would be 1.
    ASSERT_EQ(capture.count(), 2u);
    const CString message = capture.messages()[0].text;
    // Only the fixed ends are compared exactly, 21 characters in front and 27 behind. The text
    // between them holds the reason for the failure, of which just the "does not exist" part is
    // checked.
    EXPECT_EQ(message.Left(21).ToUtf8(), "Can't load KS Plugin(");
    EXPECT_EQ(message.Right(27).ToUtf8(), "). (/nonexistent/lost.ksm).");
    EXPECT_GE(message.Find(u"(/nonexistent/lost.ksm does not exist)"), 0) << message.ToUtf8();
    EXPECT_EQ(capture.messages()[0].type, unsigned(MB_OK));
}
