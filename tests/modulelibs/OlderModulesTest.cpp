// Modules of the two older library interfaces: what the loader registers from their libraries, and
// how their hosts run them in the engine and answer their host calls.
#include "FixtureLibrary.h"

#include "catalogue/Module_Info_Plugin.h"
#include "catalogue/ug_plugin.h"
#include "design/DesignKit.h"
#include "document/ApplicationServices.h"
#include "document/CContainer.h"
#include "document/CLine2.h"
#include "document/CPlugin2.h"
#include "panel/Sdk2PatchMemoryPins.h"
#include "patch/CPatchManager.h"
#include "patchmem/PatchMemFixture.h"
#include "platform/afx/MessageService.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

using namespace ks::test;
using ks::SampleTime;
namespace legacy = gmpi::legacy;

namespace
{
// Modules of the two older interfaces are loaded from fixture libraries and followed through three
// stages: the catalogue record, the host in a test engine, and the document object with its GUI
// part. The fixture modules write down what they are asked, and logSince(mark) returns what was
// added since the mark and moves it on, so many tests read the log once just to empty it. Engine
// tests connect plugs, call start, queue events and run blocks of 64 samples. Document tests call
// HandleGuiCallback as the module's GUI would, and the last ones load whole designs and check how
// patch parameters and plugs follow each other.
CString fixture(const std::string& file)
{
    return CString::FromUtf8(fixturePath(file.c_str()));
}

// What one record must show after loading, filled by position.
struct Expected
{
    std::u16string id;
    // The index of the module within its library, except for a library with a single module, where
    // it is the number of records registered before it.
    int32_t moduleIndex;
    std::u16string name;
    std::u16string fileName;
    int32_t version;
    // Counts the pins of both sides, since GUI pins of this interface are kept among the DSP pins.
    // The synth has 7 here but just 5 plugs in the engine.
    size_t pins;
};

std::u16string utf16(const CString& s)
{
    return s.str();
}

/// A new host of `record` in the engine's root, with its plugs and buffers.
template <class Host = ug_plugin> Host* place(TestEngine& e, Module_Info_Plugin* record)
{
    // A null record or a host of another class gives null, which the tests assert on. The engine
    // takes the host over after a successful cast, and closes it when it goes.
    auto* m = dynamic_cast<Host*>(record ? record->CreateDspObject() : nullptr);
    if (m) e.adopt(m);
    return m;
}
} // namespace

TEST(OlderModuleLoader, LibrariesOfTheOlderInterfaces)
{
    // Holds the copied library, so it has to outlive the registries that load from it.
    TempFolder folder;
    const std::string copy = folder.file("sdk2-copy.ksm");
    // The same module ids under a second path, which is what sets a real clash apart from loading
    // one file twice.
    std::filesystem::copy_file(fixturePath("sdk2.ksm"), copy);
    const std::u16string sdk2 = utf16(fixture("sdk2.ksm"));
    const std::u16string neither = utf16(fixture("neither.ksm"));
    const Expected synth{u"Test SDK2 Synth", 0, u"Test SDK2 Synth", u"sdk2-synth", 5, 7};
    // The second module's name fills its whole buffer, without a terminator.
    const Expected second{u"Test SDK2 Second", 1, std::u16string(100, u'N'), u"Test SDK2 Second", 7, 2};
    const Expected memory{u"Test SDK2 Memory", 2, u"Test SDK2 Memory", u"sdk2-memory", 5, 4};
    // The expected records stand in the order the registry iterates them, by id and not by module
    // index: memory has index 2, second 1 and synth 0.
    const struct
    {
        const char* name;
        // Loaded one after another into the same registry, so a later file meets the records of
        // the earlier ones.
        std::vector<std::pair<const char16_t*, CString>> files;
        std::vector<Expected> records;
        std::vector<std::u16string> messages = {};
    } rows[] = {
        {"three modules by index", {{u"sdk2.ksm", fixture("sdk2.ksm")}}, {memory, second, synth}},
        {"the same library again adds nothing, quietly",
         {{u"sdk2.ksm", fixture("sdk2.ksm")}, {u"sdk2.ksm", fixture("sdk2.ksm")}},
         {memory, second, synth}},
        {"the same ids from another file are reported",
         {{u"sdk2.ksm", fixture("sdk2.ksm")}, {u"sdk2-copy.ksm", CString::FromUtf8(copy)}},
         {memory, second, synth},
         {u"Module FOUND TWICE!, only one loaded\n" + utf16(CString::FromUtf8(copy)) + u"\n" + sdk2,
          u"Module FOUND TWICE!, only one loaded\n" + utf16(CString::FromUtf8(copy)) + u"\n" + sdk2,
          u"Module FOUND TWICE!, only one loaded\n" + utf16(CString::FromUtf8(copy)) + u"\n" + sdk2}},
        {"a single module's index is the count registered; makeModule serves over main",
         {{u"sdk2.ksm", fixture("sdk2.ksm")}, {u"both.ksm", fixture("both.ksm")}},
         {memory, second, synth, {u"Test Single", 3, u"made by makeModule", u"Test Single", 7, 1}}},
        {"a main module described by its properties",
         {{u"main.ksm", fixture("main.ksm")}},
         {{u"Test Main", 0, u"Main Module", u"main-file", 7, 3}}}, // the version only from opcode 11
        {"a library with neither entry keeps its file's name and is reported",
         {{u"neither.ksm", fixture("neither.ksm")}},
         {{u"neither", 0, u"", u"", 0, 0}},
         {u"Can't load KS Plugin. (doesn't export 'makeModule()' or 'MP_GetFactory()' function). (" +
          neither + u")."}},
    };
    for (const auto& row : rows)
    {
        SCOPED_TRACE(row.name);
        // A new registry restarts the count behind a single module's index: main.ksm loaded alone
        // gets 0, while both.ksm loaded after the three modules of sdk2.ksm gets 3.
        ModuleRegistry registry;
        ks::MessageCapture capture;
        for (const auto& [name, path] : row.files)
            registry.LoadModuleFile(CString(), name, path);
        std::vector<Expected> records;
        for (const auto& [key, info] : registry.GetModules())
        {
            auto* older = dynamic_cast<Module_Info_Plugin*>(info.get());
            ASSERT_NE(older, nullptr);
            EXPECT_EQ(older->GetSdkKind(), 1);
            records.push_back({utf16(older->GetId()), older->GetModuleIndex(), utf16(older->GetNameText()),
                               utf16(older->GetFileName()), older->GetVersion(), older->GetDspPins().size()});
        }
        // Fatal, because the loop below indexes the expected list with positions of the actual
        // one.
        ASSERT_EQ(records.size(), row.records.size());
        for (size_t i = 0; i < records.size(); ++i)
        {
            EXPECT_EQ(records[i].id, row.records[i].id);
            EXPECT_EQ(records[i].moduleIndex, row.records[i].moduleIndex) << i;
            EXPECT_EQ(records[i].name, row.records[i].name) << i;
            EXPECT_EQ(records[i].fileName, row.records[i].fileName) << i;
            EXPECT_EQ(records[i].version, row.records[i].version) << i;
            EXPECT_EQ(records[i].pins, row.records[i].pins) << i;
        }
        std::vector<std::u16string> messages;
        for (const ks::ShownMessage& m : capture.messages())
            messages.push_back(utf16(m.text));
        EXPECT_EQ(messages, row.messages);
    }
}

TEST(OlderModuleLoader, FlagsPinsAndTheHostKind)
{
    // These records are examined without an engine; the library object keeps the registry they
    // belong to.
    FixtureLibrary main("main.ksm");
    Module_Info_Plugin* m = main.olderRecord(u"Test Main");
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(m->GetFlags(), 0x180 | ModuleFlags::BuiltIn) << "the properties' flags and the built-in bit";
    EXPECT_EQ(m->GetModuleFlags(), 0x4);
    EXPECT_FALSE(m->IsLibraryLoaded()) << "freed once described";
    // No engine adopts this host, so the pointer owns it and frees it at the end of the test.
    std::unique_ptr<ug_base> host(m->CreateDspObject());
    ASSERT_NE(dynamic_cast<ug_plugin*>(host.get()), nullptr);
    // A module entered through main gets the plain host class, whereas the makeModule synth in the
    // next test is hosted by ug_plugin2.
    EXPECT_EQ(dynamic_cast<ug_plugin2*>(host.get()), nullptr);
    EXPECT_EQ(host->flags, 0x4u) << "the module flags are the host's engine flags";

    FixtureLibrary sdk2("sdk2.ksm");
    Module_Info_Plugin* synth = sdk2.olderRecord(u"Test SDK2 Synth");
    ASSERT_NE(synth, nullptr);
    EXPECT_TRUE(synth->HasMakeModule());
    // Two masks per pin: bits that must all be set and bits that must all be clear. Bits in
    // neither mask are left open.
    const struct
    {
        int32_t pin;
        int32_t direction;
        uint32_t setFlags;
        uint32_t clearFlags;
    } pins[] = {
        {0, 0, PinFlags::InputMark, 0},                                       // audio: flag 0x1
        {4, 0, PinFlags::GuiPin | PinFlags::Sdk2Pin, PinFlags::NoAutomation}, // GUI pin, direction 1
        {5, 1, PinFlags::GuiPin | PinFlags::NoAutomation, 0},                 // GUI pin, direction 2
    };
    for (const auto& row : pins)
    {
        SCOPED_TRACE(row.pin);
        const InterfaceObject* pin = synth->FindDspPin(row.pin);
        ASSERT_NE(pin, nullptr);
        EXPECT_EQ(pin->GetDirection(), row.direction);
        // Comparing with the mask itself demands every bit of it; testing for non-zero would pass
        // with just one of them.
        EXPECT_EQ(pin->GetFlags() & row.setFlags, row.setFlags);
        EXPECT_EQ(pin->GetFlags() & row.clearFlags, 0u);
    }
    const InterfaceObject* level = sdk2.olderRecord(u"Test SDK2 Second")->FindDspPin(0);
    ASSERT_NE(level, nullptr);
    // The pin follows parameter 0, and the next line checks that the record also holds that
    // parameter, so the reference isn't dangling.
    EXPECT_EQ(level->GetParameterId(), 0);
    EXPECT_NE(sdk2.olderRecord(u"Test SDK2 Second")->FindParameter(0), nullptr);
}

TEST(OlderModuleHost, MakeModuleModulesProcessBetweenTheirEvents)
{
    FixtureLibrary library("sdk2.ksm");
    // Blocks of 64 samples, the "block 64" that the module logs at its start.
    TestEngine e(64);
    auto* synth = place<ug_plugin2>(e, library.olderRecord(u"Test SDK2 Synth"));
    ASSERT_NE(synth, nullptr);
    ASSERT_EQ(synth->GetPlugCount(), 5) << "In, Out, Name, MIDI Out, Gain: the GUI pins have no plug";
    // Steps of 1/64 are exact in a float, and so are their halves, which is why the samples can be
    // compared for equality further down.
    const auto ramp = [](SampleTime t) { return float(t) / 64.0f; };
    // The source and the recorder are attached before start, so they take part from the first
    // sample.
    e.feed(synth, 0, ramp);
    Recorder* out = e.record(synth, 1);
    size_t mark = 0;
    // The vendor's 50-byte buffer takes 49 bytes and a terminator.
    e.host.vendor = CString(std::u16string(60, u'v'));
    ASSERT_TRUE(e.start());
    // Reading the log here also moves the mark past the start lines, so the next comparison sees
    // the block alone.
    EXPECT_EQ(library.logSince(mark),
              "rate 44100\nblock 64\nstart vendor=" + std::string(49, 'v') + " version=113500\n");

    const float half = 0.5f;
    // Plug numbers, not pin ids: the GUI pins 4 and 5 have no plug, so the gain is plug 4. The
    // value travels as four raw bytes.
    synth->QueuePinEvent(40, 4, DT_FLOAT, &half, 4);
    TestEngine::setTextPin(synth, 2, u"Grüße");
    e.run(64);
    // At time 0 the input's streaming start (state 2) and the text (state 1, pin 2, the text in the
    // variable), then the gain at 40; the block is split there.
    EXPECT_EQ(library.logSince(mark), "event 0 0 2 0 0\nevent 0 0 1 0 2\ntext Grüße\nevent 0 104 0 0 0\n"
                                      "process 0 40\nevent 40 0 1 0 4\nprocess 40 24\n");
    ASSERT_GE(out->samples.size(), 64u);
    // Shows that the split falls on the exact sample: sample 39 is 39/64 at full gain, and sample
    // 40 is 40/64 times 0.5, or 0.3125.
    for (size_t t = 0; t < 64; ++t)
        ASSERT_EQ(out->samples[t], ramp(SampleTime(t)) * (t < 40 ? 1.0f : 0.5f)) << "sample " << t;
}

TEST(OlderModuleHost, MainModulesProcessOncePerBlockAndTakeEventsByDispatcher)
{
    FixtureLibrary library("main.ksm");
    TestEngine e(64);
    ug_plugin* m = place(e, library.olderRecord(u"Test Main"));
    ASSERT_NE(m, nullptr);
    // A constant input of 1 makes the output equal to the gain.
    e.feed(m, 0, [](SampleTime) { return 1.0f; });
    Recorder* out = e.record(m, 1);
    ASSERT_TRUE(e.start());
    size_t mark = 0;
    // Throws away what was logged while starting.
    library.logSince(mark);
    const float quarter = 0.25f;
    // Due at sample 10, inside the block, to show that this interface doesn't split it there: the
    // log has all the events first and then one process call for 0 to 64.
    m->QueuePinEvent(10, 2, DT_FLOAT, &quarter, 4);
    e.run(64);
    // Value events carry the pin index in their fifth field; the value is in the variable.
    EXPECT_EQ(library.logSince(mark),
              "event 0 101 0 0 0\nevent 0 104 0 0 0\nevent 10 100 2 4 2\nprocess 0 64\n");
    ASSERT_GE(out->samples.size(), 64u);
    EXPECT_EQ(out->samples[0], 0.25f) << "the whole block at the value of its last event";
}

TEST(OlderModuleHost, HostCallbackAnswers)
{
    FixtureLibrary library("sdk2.ksm");
    TestEngine e(64);
    auto* synth = place<ug_plugin2>(e, library.olderRecord(u"Test SDK2 Synth"));
    ASSERT_NE(synth, nullptr);
    std::vector<int32_t> midiSizes;
    // A MIDI input that stands in for a receiver, so the length of what the module sends can be
    // seen as the host forwards it.
    ProbeModule* midi = e.probe({{u"MIDI In", DR_IN, DT_MIDI}});
    midi->onEvent = [&](ProbeModule&, KestruneEvent* ev)
    {
        // The second parameter of a MIDI event is its length in bytes.
        if (ev->eventType == UET_EVENT_MIDI) midiSizes.push_back(ev->parm2);
    };
    // Plug 3 is the synth's MIDI output.
    e.connect(synth, 3, midi, 0);
    ASSERT_TRUE(e.start());
    // Two blocks move the clock to 128, so that now - 1 is a real time in the past for the first
    // call below.
    e.run(128);
    const SampleTime now = synth->sampleClock;
    ASSERT_EQ(now, 128);
    // Fills in zeros for the arguments an opcode doesn't use.
    const auto call = [&](int32_t opcode, intptr_t index = 0, intptr_t value = 0, void* pointer = nullptr,
                          float opt = 0.0f) { return synth->HostCall(opcode, index, value, pointer, opt); };
    // Opcodes that need a sample time receive it in the pointer argument, as a number and not as
    // an address.
    const auto at = [](SampleTime t) { return reinterpret_cast<void*>(intptr_t(t)); };

    // Opcode 0: a state before the host's own time is ignored.
    call(legacy::kHostSetPinOutput, 1, ST_RUN, at(now - 1));
    // The call carried time 127 while the host stood at 128, so the output's state must be as
    // before.
    EXPECT_NE(synth->plugs[1]->getState(), ST_RUN);
    call(legacy::kHostSetPinOutput, 1, ST_RUN, at(now));
    EXPECT_EQ(synth->plugs[1]->getState(), ST_RUN);

    // Opcode 4: the length of a short message by its status.
    for (intptr_t message : {0x40C5, 0xF8, 0x7F3C90})
        call(legacy::kHostSendMidi, 3, message, at(now));
    // The messages reach the probe when the engine runs, not during the call.
    e.run(64);
    // The status is the lowest byte: 0x40C5 is a program change (C5) of 2 bytes, 0xF8 a clock of 1
    // byte, and 0x7F3C90 a note-on (90) of 3 bytes.
    EXPECT_EQ(midiSizes, (std::vector<int32_t>{2, 1, 3}));

    // A shared table asked for twice is filled once; a negative size makes none.
    float* first = nullptr;
    float* again = nullptr;
    // Starts as a non-null pointer, so the check for null further down proves that the host wrote
    // to it.
    float* none = reinterpret_cast<float*>(&first);
    // The answer 1 tells the module that the table is new and has to be filled. The second
    // request, with the same name and rate, gets 0 and the same memory.
    EXPECT_EQ(call(legacy::kHostSharedTable, reinterpret_cast<intptr_t>(&first), 100, (void*)"older table",
                   44100.f),
              1);
    EXPECT_EQ(call(legacy::kHostSharedTable, reinterpret_cast<intptr_t>(&again), 100, (void*)"older table",
                   44100.f),
              0);
    EXPECT_NE(first, nullptr);
    EXPECT_EQ(first, again);
    EXPECT_EQ(
        call(legacy::kHostSharedTable, reinterpret_cast<intptr_t>(&none), -1, (void*)"negative", 44100.f), 0);
    EXPECT_EQ(none, nullptr);

    // Counts, identity and clones.
    EXPECT_EQ(call(legacy::kHostInputCount), 3);
    EXPECT_EQ(call(legacy::kHostOutputCount), 2);
    EXPECT_EQ(call(legacy::kHostPlugCount), 5);
    EXPECT_EQ(call(legacy::kHostVersion), 113500);
    EXPECT_EQ(call(legacy::kHostHandle), synth->handle);
    // An opcode the host doesn't know is answered with 0.
    EXPECT_EQ(call(99), 0);
    void* descriptor = nullptr;
    call(legacy::kHostPrototype, 0, 0, &descriptor);
    EXPECT_EQ(descriptor, synth->Descriptor()) << "no clone: itself";
    // The variable still holds the synth's descriptor from the call before, so null here means
    // that the host cleared it at the end of the clone list.
    call(legacy::kHostNextClone, 0, 0, &descriptor);
    EXPECT_EQ(descriptor, nullptr);

    // Buffers handed in: at most size - 1 characters and a terminator; nothing for size 0.
    char16_t wide[4] = {u'x', u'x', u'x', u'x'};
    call(legacy::kHostResolveFile, reinterpret_cast<intptr_t>(u"/abs/file.wav"), 0, wide);
    EXPECT_EQ(wide[0], u'x');
    call(legacy::kHostResolveFile, reinterpret_cast<intptr_t>(u"/abs/file.wav"), 3, wide);
    // A size of 3 leaves room for two characters and the terminator; the fourth element is outside
    // it and must keep its x.
    EXPECT_EQ(std::u16string(wide), u"/a");
    EXPECT_EQ(wide[3], u'x');
    char narrow[4] = {'x', 'x', 'x', 'x'};
    TestEngine::setTextPin(synth, 2, u"/abs/take.wav");
    // Lets the text arrive at the pin before the host is asked to resolve the file it names.
    e.run(64);
    call(legacy::kHostResolvePinFile, 2, 0, narrow);
    EXPECT_EQ(narrow[0], 'x');
    call(legacy::kHostResolvePinFile, 2, 3, narrow);
    EXPECT_EQ(std::string(narrow), "/a");

    // Texts: set by wide text, sent as 8-bit text.
    const std::u16string wideText = u"wide";
    call(legacy::kHostSetText, 2, reinterpret_cast<intptr_t>(wideText.c_str()));
    EXPECT_EQ(*synth->plugs[2]->Storage<CString>(), u"wide");
    call(legacy::kHostSendText, 2, 0, (void*)"narrow é");
    // The 8-bit text is decoded on its way into the plug, so the accented letter compares equal to
    // its wide form.
    EXPECT_EQ(*synth->plugs[2]->Storage<CString>(), u"narrow é");

    // An event of its own reaches the module through its event function.
    size_t mark = 0;
    library.logSince(mark);
    // The fields are the time, the event type and three parameters, in the order the module logs
    // them. Five samples ahead puts the event inside the next block.
    legacy::NewEventRecord own{int32_t(synth->sampleClock + 5), 77, 1, 2, 3};
    call(legacy::kHostAddEvent, 0, 0, &own);
    e.run(64);
    // Searched for and not compared whole, since the log of the block also contains other lines.
    EXPECT_NE(library.logSince(mark).find("event " + std::to_string(own.time) + " 77 1 2 3\n"),
              std::string::npos);

    // Program changes: the program travels in the third field.
    const SampleTime programAt = synth->sampleClock + 9;
    synth->OnProgramChange(programAt, 5);
    e.run(64);
    const std::string log = library.logSince(mark);
    EXPECT_NE(log.find("event " + std::to_string(programAt) + " 6 0 0 5\n"), std::string::npos) << log;
}

TEST(OlderModuleHost, GuiMessagesBothWays)
{
    FixtureLibrary library("sdk2.ksm");
    TestEngine e(64);
    auto* synth = place<ug_plugin2>(e, library.olderRecord(u"Test SDK2 Synth"));
    ASSERT_NE(synth, nullptr);
    ASSERT_TRUE(e.start());
    size_t mark = 0;
    library.logSince(mark);

    // Writes a message as the GUI side frames it: the length of the rest, then id, size and data.
    // send(7, 3, "abc") gives 11, 7, 3 and the three letters. The size is passed apart from the
    // data, which lets the calls below state one that doesn't fit.
    const auto send = [&](int32_t id, int32_t size, const std::string& body)
    {
        my_msg_que_output_stream out(e.master->GuiToDspQueue(), synth->handle, ks::msgid::sdk);
        out.WriteInt32(8 + int32_t(body.size()));
        out.WriteInt32(id);
        out.WriteInt32(size);
        out.Write(body.data(), int32_t(body.size()));
        out.Send();
    };
    send(7, 3, "abc");
    send(8, -1, "");    // negative size
    send(9, 10, "abc"); // beyond the body
    // Hands the queued messages to the module, and has to come before the run.
    e.master->ServiceMessageQueues();
    e.run(64);
    const std::string log = library.logSince(mark);
    EXPECT_NE(log.find("sdk 7 3 abc\n"), std::string::npos) << log;
    // Looks for a second "sdk" behind the first one; neither of the two bad messages may have
    // reached the module.
    EXPECT_EQ(log.find("sdk", log.find("sdk 7") + 1), std::string::npos) << log;
    // Both refused messages are counted, the negative size and the one of 10 bytes with 3 present.
    EXPECT_EQ(synth->DroppedGuiMessages(), 2u);

    // The module's answer (opcode 17) arrives on the GUI side; a negative size does not.
    synth->HostCall(legacy::kHostSendToGui, -4, 1, (void*)"abcd", 0.0f);
    GuiSide gui;
    e.host.dspToGui.ReadMessages(&gui);
    // A single message, although the module answered and the host call above tried to send
    // another.
    ASSERT_EQ(gui.messages.size(), 1u);
    EXPECT_EQ(gui.messages[0].handle, synth->handle);
    EXPECT_EQ(gui.messages[0].id, ks::msgid::sdk);
    // The module echoes the data under the next id, so 7 comes back as 8: little-endian id 8, size
    // 3 and the letters.
    const std::vector<uint8_t> expected = {8, 0, 0, 0, 3, 0, 0, 0, 'a', 'b', 'c'};
    EXPECT_EQ(gui.messages[0].body, expected);
}

TEST(OlderModuleHost, ClonesFindEachOtherAndEveryModuleIsClosed)
{
    FixtureLibrary library("sdk2.ksm");
    ASSERT_NE(library.probe, nullptr);
    {
        // Lives in an inner scope, so that the engine and its modules are gone before the last
        // count while the library is still loaded.
        TestEngine e(64);
        auto* synth = place<ug_plugin2>(e, library.olderRecord(u"Test SDK2 Synth"));
        ASSERT_NE(synth, nullptr);
        auto* clone = dynamic_cast<ug_plugin2*>(synth->Clone());
        ASSERT_NE(clone, nullptr);
        // The clone is handed to the engine like the first host, and is closed with it.
        e.adopt(clone);
        void* found = nullptr;
        // Asked of the clone, the prototype is the original; asked of the original, the next clone
        // is the copy. The two calls follow the chain in opposite directions.
        clone->HostCall(legacy::kHostPrototype, 0, 0, &found, 0.0f);
        EXPECT_EQ(found, synth->Descriptor());
        synth->HostCall(legacy::kHostNextClone, 0, 0, &found, 0.0f);
        EXPECT_EQ(found, clone->Descriptor());
        // The clone has a module object of its own and doesn't share the original's.
        EXPECT_EQ(library.probe->liveObjects.load(), 2);
        ASSERT_TRUE(e.start());
        e.run(64);
    }
    EXPECT_EQ(library.probe->liveObjects.load(), 0) << "closed when the engine goes";
}

TEST(OlderModuleHost, MainRunsOnTwoThreadsAtOnce)
{
    FixtureLibrary library("main.ksm");
    Module_Info_Plugin* record = library.olderRecord(u"Test Main");
    ASSERT_NE(record, nullptr);
    auto hold = library.function<void (*)(int32_t)>("ksMainHold");
    auto holdState = library.function<int32_t (*)()>("ksMainHoldState");
    ASSERT_TRUE(hold && holdState);
    size_t mark = 0;
    library.logSince(mark);

    // Arms the hold, so that the next run of main stops half-way. It has to be set before the
    // thread starts.
    hold(1);
    std::unique_ptr<ug_base> first;
    // The result is written on the other thread and read here only after the join, so it needs no
    // lock.
    std::thread held([&] { first.reset(record->CreateDspObject()); });
    // State 2 means the first main is waiting. Without this the second host might be made before
    // the first had entered main, and the two wouldn't overlap.
    while (holdState() != 2)
        std::this_thread::yield();
    // Made while the first "main" waits: its host must not take the first one's place.
    std::unique_ptr<ug_base> second(record->CreateDspObject());
    // Releases the first main once the second host is complete; joining before this would wait
    // forever.
    hold(3);
    held.join();
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    // Each main asked its host for the version and got the right answer, so both calls found a
    // host although they overlapped.
    EXPECT_EQ(library.logSince(mark), "main version 113500\nmain version 113500\n");
}

namespace
{
/// "sdk" data from the DSP module, as the GUI side's reader hands it to the module.
void deliverSdk(CPlugin2& doc, int32_t id, int32_t size, const std::string& body)
{
    // An eight-byte header of id and size comes before the data. The size is written as given, so
    // a caller can state one that doesn't match the body.
    std::vector<uint8_t> bytes(8 + body.size());
    std::memcpy(bytes.data(), &id, 4);
    std::memcpy(bytes.data() + 4, &size, 4);
    std::memcpy(bytes.data() + 8, body.data(), body.size());
    ks::MemoryInputStream stream(bytes.data(), int32_t(bytes.size()));
    doc.OnDspMessage(ks::msgid::sdk, &stream);
}
} // namespace

TEST(OlderModuleDocument, TheGuiPartIsOpenedWithTheModuleAndClosedWithIt)
{
    FixtureLibrary library("sdk2.ksm");
    size_t mark = 0;
    library.logSince(mark);
    {
        // The inner scope ends the document's life before the closing line and the object count
        // are checked.
        std::unique_ptr<CPlugin2> doc = createOlderDocument(library);
        ASSERT_NE(doc, nullptr);
        ASSERT_NE(doc->GetGuiDescriptor(), nullptr);
        // The 0 marks a module made new; one restored from a design logs 1, as the design test
        // below shows.
        EXPECT_EQ(library.logSince(mark), "gui open 0\n");
        EXPECT_EQ(doc->GetGuiWidth(), 40) << "asked for through the GUI host callback";
        EXPECT_EQ(doc->GetGuiHeight(), 20);
        // With a GUI part the idle call is passed on and answered; the module without one, further
        // down, returns false.
        EXPECT_TRUE(doc->OnIdle());
        EXPECT_EQ(library.probe->liveObjects.load(), 1);
    }
    EXPECT_EQ(library.logSince(mark), "gui close\n");
    EXPECT_EQ(library.probe->liveObjects.load(), 0);

    // A module of the library without a GUI part: nothing is forwarded.
    std::unique_ptr<CPlugin2> second(
        dynamic_cast<CPlugin2*>(library.olderRecord(u"Test SDK2 Second")->CreateDocumentObject()));
    ASSERT_NE(second, nullptr);
    // Called by hand because this object comes straight from the record and not from the helper
    // used above.
    second->OnCreate(false);
    EXPECT_EQ(second->GetGuiDescriptor(), nullptr);
    EXPECT_FALSE(second->OnIdle());
}

TEST(OlderModuleDocument, GuiCallbacks)
{
    FixtureLibrary library("sdk2.ksm");
    std::unique_ptr<CPlugin2> doc = createOlderDocument(library);
    ASSERT_NE(doc, nullptr);
    // Supplies zeros for unused arguments, as the engine-side test does for its host calls.
    const auto call =
        [&](int32_t opcode, intptr_t index = 0, intptr_t value = 0, void* pointer = nullptr, float opt = 0.0f)
    { return doc->HandleGuiCallback(opcode, index, value, pointer, opt); };
    // On the document side the GUI pins have plugs too, so there are 7 here against 5 in the
    // engine.
    const int count = doc->GetPlugCount();
    ASSERT_EQ(count, 7);

    EXPECT_EQ(call(25), 2);
    EXPECT_EQ(call(9), 0);
    // Opcode 5 answers the number of plugs.
    EXPECT_EQ(call(5), count);

    // Opcode 14 outside the plug vector answers 1 and writes nothing.
    for (intptr_t outside : {intptr_t(-1), intptr_t(count)})
    {
        // A value the callback would hardly write by itself, so any write shows.
        int32_t word = 12345;
        EXPECT_EQ(call(14, outside, 0, &word), 1);
        EXPECT_EQ(word, 12345);
    }
    // Opcodes that name a plug leave everything alone for one outside the vector.
    for (int32_t opcode : {6, 7, 15, 16, 17, 26})
    {
        SCOPED_TRACE(opcode);
        char16_t buffer[4] = {u'x', u'x', u'x', u'x'};
        // The index equals the plug count, which is the first one past the end.
        EXPECT_EQ(call(opcode, count, 4, buffer), 0);
        EXPECT_EQ(buffer[0], u'x');
        // Matters for opcode 26, which removes a plug: a bad index must not take one away.
        EXPECT_EQ(doc->GetPlugCount(), count);
    }

    // Opcode 17 on the gain's list "a,b".
    IPlug* gain = doc->GetPlugByName(u"Gain");
    ASSERT_NE(gain, nullptr);
    const int gainIndex = doc->IndexOfPlug(gain);
    // Without a buffer the answer is the size needed: three characters of "a,b" and the
    // terminator. With room for 3, the next call delivers "a," and its terminator.
    EXPECT_EQ(call(17, gainIndex, 0), 4);
    char16_t list[4] = {u'x', u'x', u'x', u'x'};
    EXPECT_EQ(call(17, gainIndex, 3, list), 0);
    EXPECT_EQ(std::u16string(list), u"a,");
    EXPECT_EQ(list[3], u'x');

    // Values by number, texts by 8-bit text.
    call(15, gainIndex, 0, nullptr, 0.25f);
    // Read back through opcode 14, so the write and the read are tested against each other.
    float gainValue = 0.0f;
    call(14, gainIndex, 0, &gainValue);
    EXPECT_EQ(gainValue, 0.25f);
    IPlug* name = doc->GetPlugByName(u"Name");
    ASSERT_NE(name, nullptr);
    call(6, doc->IndexOfPlug(name), 0, (void*)"ünï");
    // Opcode 7 returns the address of 8-bit text in its integer result. The text is copied at once
    // into a string for the comparison.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(call(7, doc->IndexOfPlug(name)))), "ünï");

    // Opcode 8 with value 2: a minimised output whose id is the old count; opcode 26 removes it.
    call(8, DT_FLOAT, 2, (void*)"Added");
    ASSERT_EQ(doc->GetPlugCount(), count + 1);
    IPlug* added = doc->GetPlugByName(u"Added");
    ASSERT_NE(added, nullptr);
    EXPECT_NE(dynamic_cast<CPlugSdk2Dynamic*>(added), nullptr);
    // Ids run from 0 to 6 for the module's own plugs, so the old count of 7 is the next free one.
    EXPECT_EQ(added->GetId(), count);
    EXPECT_EQ(added->GetDirection(), 1);
    EXPECT_TRUE(added->IsMinimised());
    EXPECT_EQ(added->GetDatatype(), DT_FLOAT);
    // Removal goes by position, not by id, so the index is looked up from the plug.
    call(26, doc->IndexOfPlug(added));
    EXPECT_EQ(doc->GetPlugCount(), count);

    // The library path into a wide buffer: at most capacity - 1 characters.
    char16_t path[8] = {};
    call(23, 0, 8, path);
    // A capacity of 8 leaves seven characters and the terminator.
    EXPECT_EQ(std::u16string(path), utf16(fixture("sdk2.ksm")).substr(0, 7));

    // A name resolved in place (relative names in the folder names are read from), read and written
    // only within the capacity.
    {
        ks::ApplicationServices services;
        services.readFolder = [] { return CString(u"/data/set"); };
        // Installs the services for this block alone; they are taken out again at its end.
        ks::ScopedApplicationServices scoped(services);
        // The resolved name has to fit the buffer it came in. "take.wav" with 2 spare characters
        // has a capacity of 8 + 1 + 2 = 11, which leaves 10 characters, "/data/set/". The
        // unterminated "abcd" has a capacity of 4, so three characters remain of the longer
        // resolved name.
        const struct
        {
            const char* name;
            std::u16string text; // the buffer's text
            int spare;           // characters after its terminator; -1: no terminator at all
            std::u16string resolved;
        } rows[] = {
            {"relative", u"take.wav", 30, u"/data/set/take.wav"},
            {"absolute", u"/abs/a.wav", 9, u"/abs/a.wav"},
            {"cut to the capacity", u"take.wav", 2, u"/data/set/"},
            {"no terminator within the capacity", u"abcd", -1, u"/da"},
        };
        for (const auto& row : rows)
        {
            SCOPED_TRACE(row.name);
            std::u16string buffer = row.text;
            if (row.spare >= 0) buffer += std::u16string(1, u'\0') + std::u16string(size_t(row.spare), u'x');
            // Counts the text, its terminator if there is one, and the spare characters, but not
            // the guard added next.
            const size_t capacity = buffer.size();
            buffer += u'!'; // a guard past the capacity
            EXPECT_EQ(call(24, 0, intptr_t(capacity), buffer.data()), 0);
            // Reading through c_str stops at the first terminator, which drops the leftover
            // characters behind the result.
            EXPECT_EQ(std::u16string(buffer.c_str()), row.resolved);
            EXPECT_EQ(buffer.back(), u'!');
        }
        char16_t untouched[2] = {u'a', 0};
        call(24, 0, 0, untouched);
        EXPECT_EQ(untouched[0], u'a') << "nothing for a capacity of 0";
    }
    call(3, 0, 0);
    EXPECT_EQ(doc->GetGuiWidth(), 0);
    call(13, 3);
    EXPECT_EQ(doc->GetGuiFlags(), 3);
    call(4, 0);
    // Opcode 13 stored 3, and opcode 4 with index 0 takes off the lowest bit and leaves the other.
    EXPECT_EQ(doc->GetGuiFlags(), 2);
    EXPECT_EQ(call(31), 0) << "not loaded from a design";

    // A GUI output's value lives in its holder; a change tells the GUI object (opcode 7), once.
    IPlug* guiOut = doc->GetPlugByName(u"GUI Out");
    ASSERT_NE(guiOut, nullptr);
    ASSERT_NE(guiOut->GetValueHolder(), nullptr);
    // Opcodes take the position of the plug in the document, and the notification logged below
    // names the same one.
    const int guiOutIndex = doc->IndexOfPlug(guiOut);
    size_t mark = 0;
    library.logSince(mark);
    call(15, guiOutIndex, 0, nullptr, 0.5f);
    call(15, guiOutIndex, 0, nullptr, 0.5f);
    float guiValue = 0.0f;
    call(14, guiOutIndex, 0, &guiValue);
    EXPECT_EQ(guiValue, 0.5f);
    // Two equal writes give one line: the second doesn't change the value and so isn't reported.
    EXPECT_EQ(library.logSince(mark), "gui 7 " + std::to_string(guiOutIndex) + "\n");
    // The text form of the value has two decimals.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(call(7, guiOutIndex))), "0.50");
}

TEST(OlderModuleDocument, TheGuiObjectReachesTheApplicationOfItsDocument)
{
    FixtureLibrary library("sdk2.ksm");
    // One idle request as the application sees it. The comparison of all three members lets whole
    // lists be compared below.
    struct Request
    {
        CKestruneDocBase* document;
        CDocOb* object;
        bool want;
        bool operator==(const Request&) const = default;
    };
    std::vector<Request> requests;
    ks::ApplicationServices services;
    // Replaces the application's idle list with a record of the requests made to it.
    services.idleCalls = [&](CKestruneDocBase& document, CDocOb& object, bool want) {
        requests.push_back({&document, &object, want});
    };
    std::vector<legacy::HostCallRecord> hostCalls;
    // Keeps the arguments and answers 42, a number that shows the result came from here.
    services.hostCalls = [&](CKestruneDocBase&, int32_t opcode, int32_t index, intptr_t value, void* pointer,
                             float opt) -> intptr_t
    {
        hostCalls.push_back({opcode, index, value, pointer, opt});
        return 42;
    };
    ks::ScopedApplicationServices scoped(services);

    // Only the address of the document matters here: the application is reached through it.
    int documentStandIn = 0;
    auto* document = reinterpret_cast<CKestruneDocBase*>(&documentStandIn);
    auto root = std::make_unique<CContainer>();
    // The document is set on the root alone, so the module two levels down has to find it through
    // its parents.
    root->SetDocument(document);
    // AddChild takes ownership, so the box is freed with the root.
    auto* box = new CContainer();
    root->AddChild(box);
    std::unique_ptr<CPlugin2> made = createOlderDocument(library);
    ASSERT_NE(made, nullptr);
    legacy::HostCallRecord call{7, 2, 3, &documentStandIn, 0.5f};
    // The module has no parent yet. The host call isn't made at all, as the count of 1 after the
    // next call confirms.
    EXPECT_EQ(made->HandleGuiCallback(21, 0, 0, &call, 0.0f), 0) << "outside a document: no host to ask";
    // Ownership passes to the box on the next line, and the plain pointer stays for the calls
    // below.
    CPlugin2* module = made.release();
    box->AddChild(module);

    // A call of the VST host, with the five values of its record.
    EXPECT_EQ(module->HandleGuiCallback(21, 0, 0, &call, 0.0f), 42);
    ASSERT_EQ(hostCalls.size(), 1u);
    EXPECT_EQ(hostCalls[0].opcode, 7);
    EXPECT_EQ(hostCalls[0].index, 2);
    EXPECT_EQ(hostCalls[0].value, 3);
    EXPECT_EQ(hostCalls[0].pointer, &documentStandIn);
    EXPECT_EQ(hostCalls[0].opt, 0.5f);
    // A missing record is answered with 0 and doesn't reach the host.
    EXPECT_EQ(module->HandleGuiCallback(21, 0, 0, nullptr, 0.0f), 0);
    EXPECT_EQ(hostCalls.size(), 1u);

    // Idle calls, asked for and cancelled.

    module->HandleGuiCallback(22, 1, 0, nullptr, 0.0f);
    module->HandleGuiCallback(22, 0, 0, nullptr, 0.0f);
    module->HandleGuiCallback(22, 1, 0, nullptr, 0.0f);
    // The requests arrive in the order they were made. The last one leaves the module on the idle
    // list, which the removal below depends on.
    EXPECT_EQ(requests, (std::vector<Request>{
                            {document, module, true}, {document, module, false}, {document, module, true}}));
    // The box detaches the module before freeing it, after the box itself left the root: the
    // module is still taken off its application's list.
    requests.clear();
    root.reset();
    // The module is freed by now; the pointer is compared as an address and not followed.
    EXPECT_EQ(requests, (std::vector<Request>{{document, module, false}}));
}

TEST(OlderModuleDocument, WiresAddedAndRemovedReachTheGuiObject)
{
    FixtureLibrary library("sdk2.ksm");
    CContainer root;
    std::unique_ptr<CPlugin2> made[2] = {createOlderDocument(library), createOlderDocument(library)};
    ASSERT_TRUE(made[0] && made[1]);
    // The container takes the modules over, so the smart pointers have to let go of them first.
    CPlugin2* from = made[0].release();
    CPlugin2* to = made[1].release();
    root.AddChild(from);
    root.AddChild(to);
    IPlug* out = from->GetPlugByName(u"Out");
    IPlug* in = to->GetPlugByName(u"In");
    ASSERT_TRUE(out && in);
    const std::string outIndex = std::to_string(from->IndexOfPlug(out));
    const std::string inIndex = std::to_string(to->IndexOfPlug(in));
    // With equal indices the log couldn't show which side had been told what.
    ASSERT_NE(outIndex, inIndex) << "each side names its own plug";
    size_t mark = 0;
    library.logSince(mark);

    CLine2* line = root.AddLine(out, in);
    ASSERT_NE(line, nullptr);
    // Opcode 11 reports a new wire, to the source module first and then to the target.
    EXPECT_EQ(library.logSince(mark), "gui 11 " + outIndex + "\ngui 11 " + inIndex + "\n");
    // Deleting the line disconnects both ends, and each module hears of it as opcode 12.
    delete line;
    EXPECT_EQ(library.logSince(mark), "gui 12 " + outIndex + "\ngui 12 " + inIndex + "\n");
}

TEST(OlderModuleDocument, SdkDataGoesGuiToDspToGui)
{
    FixtureLibrary library("sdk2.ksm");
    TestEngine e(64);
    auto* synth = place<ug_plugin2>(e, library.olderRecord(u"Test SDK2 Synth"));
    ASSERT_NE(synth, nullptr);
    std::unique_ptr<CPlugin2> doc = createOlderDocument(library);
    ASSERT_NE(doc, nullptr);
    // Ties the document object to its engine host; GUI data takes this way to the module.
    doc->SetDspObject(synth);
    ASSERT_TRUE(e.start());
    size_t mark = 0;
    library.logSince(mark);

    // GUI -> DSP: the module echoes the data with the next id; DSP -> GUI: opcode 6.
    doc->HandleGuiCallback(2, 3, 7, (void*)"abc", 0.0f);
    // Moves the data from the queue to the module, which answers during the run.
    e.master->ServiceMessageQueues();
    e.run(64);
    GuiSide gui;
    e.host.dspToGui.ReadMessages(&gui);
    ASSERT_EQ(gui.messages.size(), 1u);
    // Reads the answer in place, so the message has to stay alive until it has been delivered.
    ks::MemoryInputStream echoed(gui.messages[0].body.data(), int32_t(gui.messages[0].body.size()));
    doc->OnDspMessage(gui.messages[0].id, &echoed);
    const std::string log = library.logSince(mark);
    // The module received id 7 and sent the data back as 8, so the two lines show both directions.
    EXPECT_NE(log.find("sdk 7 3 abc\n"), std::string::npos) << log;
    EXPECT_NE(log.find("gui sdk 8 3 abc\n"), std::string::npos) << log;

    // Data of size 0 arrives as opcode 6 with index 0; a size beyond the body, or negative, does not.
    deliverSdk(*doc, 5, 0, "");
    deliverSdk(*doc, 6, 9, "abc");
    deliverSdk(*doc, 6, -1, "");
    // One line for three deliveries. Size 0 is valid and logged with empty data, while 9 bytes
    // with 3 present and -1 are both held back.
    EXPECT_EQ(library.logSince(mark), "gui sdk 5 0 \n");

    // While the engine is halted, and for a negative size, GUI data is dropped.
    e.master->haltFlag = true;
    doc->HandleGuiCallback(2, 3, 7, (void*)"abc", 0.0f);
    e.master->haltFlag = false;
    doc->HandleGuiCallback(2, -3, 7, (void*)"abc", 0.0f);
    // One for the halted engine and one for the negative size.
    EXPECT_EQ(doc->DroppedGuiData(), 2u);
    e.master->ServiceMessageQueues();
    e.run(64);
    // Checked after another service and run, so data that was merely delayed would show up too.
    EXPECT_EQ(library.logSince(mark).find("sdk 7"), std::string::npos);
    // Takes the host away from the document before either of them is destroyed.
    doc->SetDspObject(nullptr);
}

TEST(OlderModuleDocument, ADesignRestoresTheModuleAndThePlugItsGuiAdded)
{
    FixtureLibrary library("sdk2.ksm");
    // The design also contains a container, whose record comes from the document's own modules and
    // not from the library.
    ks::registerDocumentModules(library.registry);
    size_t mark = 0;
    library.logSince(mark);

    DesignBuilder b;
    // The design stores just one of the synth's pins. The record bound after loading still comes
    // from the library.
    auto* gain = b.pin(PinSpec{0, 6, u"Gain", u"1", u"a,b", 0, 0});
    auto* info = b.moduleInfo(u"Test SDK2 Synth", 0x1100, {gain});
    // A plug that describes itself and has no pin in the module's record, with id 7, the same id a
    // GUI-added plug got in the callback test.
    auto* added =
        sdk2DynamicPlug(b, b.decorator("Plug_decorator_sdk2", b.selfContained(7, u"Added", 6, 1, true)));
    auto* synth =
        plugin2Module(b, info, u"Synth", {b.plug(gain), added}, u"Test SDK2 Synth", CRect(1, 2, 30, 40));
    auto* containerInfo = b.moduleInfo(u"Container", 0, {});
    auto* root = b.container(containerInfo, u"Main", {}, {synth});
    const std::vector<uint8_t> bytes = b.writeDesign(root, {containerInfo, info}, {});

    {
        // Destroyed at the end of this block, which is what makes the module log the closing of
        // its GUI.
        ks::Design design;
        const ks::DesignLoadOutcome outcome = loadBytes(bytes, design, library.registry);
        ASSERT_TRUE(outcome.ok()) << outcome.message.ToUtf8();
        std::vector<CDocOb*> children;
        design.root->CollectChildren(children);
        CPlugin2* module = nullptr;
        // Picks the module by its class, so the test doesn't depend on what else the root
        // contains.
        for (CDocOb* child : children)
            if (auto* m = dynamic_cast<CPlugin2*>(child)) module = m;
        ASSERT_NE(module, nullptr);
        EXPECT_EQ(module->GetModuleInfo(), library.olderRecord(u"Test SDK2 Synth"))
            << "bound to the library's record";
        EXPECT_EQ(module->GetRect(ks::kViewPanel), CRect(1, 2, 30, 40));
        IPlug* restored = module->GetPlugByName(u"Added");
        ASSERT_NE(restored, nullptr);
        EXPECT_NE(dynamic_cast<CPlugSdk2Dynamic*>(restored), nullptr);
        EXPECT_EQ(restored->GetId(), 7);
        EXPECT_TRUE(restored->IsMinimised());
        EXPECT_EQ(library.logSince(mark), "gui open 1\n") << "opened as loaded";
        // The same opcode answers 0 for a module made new.
        EXPECT_EQ(module->HandleGuiCallback(31, 0, 0, nullptr, 0.0f), 1);
    }
    EXPECT_EQ(library.logSince(mark), "gui close\n");
}

namespace
{
/// Another control of a plug's value, counting what it hears after attaching.
struct OlderPlugWatcher : has_features
{
    explicit OlderPlugWatcher(generic_feature* value)
    {
        // The counters are reset after attaching, so a report made by Attach itself doesn't count.
        control.Attach(value);
        values = metadata = 0;
    }
    void OnControlValueChanged(generic_control*) override { ++values; }
    void OnControlMetadataChanged(generic_control*) override { ++metadata; }
    control_addin<float, MetaData_ranged<float>> control{this};
    int values = 0;
    int metadata = 0;
};

// Writes a field as raw bytes, in the way a stored or received value would arrive. The patch
// defaults to -1, the same value the tests read back with; the spare test names patch 1 and then
// selects it.
void setOlderField(PatchParameter_base* p, int32_t field, const std::vector<uint8_t>& bytes,
                   int32_t patch = -1)
{
    p->SetFieldRaw(field, bytes.data(), int32_t(bytes.size()), 0, patch);
}

/// A design of one "Test SDK2 Memory" module with a plug per pin, as the editor saves it (every plug
/// with its SDK2 decorator), loaded; the module, or null.
CPlugin2* loadOlderMemoryDesign(FixtureLibrary& library, ks::Design& design)
{
    // Both registrations have to come before the load, which looks up the records and binds the
    // patch memory pins.
    ks::registerDocumentModules(library.registry);
    ks::panel::installSdk2PatchMemoryBinder();
    Module_Info_Plugin* record = library.olderRecord(u"Test SDK2 Memory");
    if (!record) return nullptr;
    DesignBuilder b;
    std::vector<DesignBuilder::Node*> pins, plugs;
    // The pins are taken from the library's own record, so the design matches the module without a
    // second list to maintain.
    for (const auto& [pinId, d] : record->GetDspPins())
    {
        PinSpec pin(d->GetDirection(), d->GetDatatype(), d->GetName(), d->GetDefault(), d->GetMetadata(),
                    d->GetFlags(), pinId);
        // Set apart from the rest because the constructor call above doesn't cover it. It is what
        // ties an output to its parameter.
        pin.parameterId = d->GetParameterId();
        pins.push_back(b.pin(pin));
        plugs.push_back(b.plug(b.decorator("Plug_decorator_sdk2", pins.back())));
    }
    auto* info = b.moduleInfo(u"Test SDK2 Memory", 0x1100, pins);
    auto* memory = plugin2Module(b, info, u"Memory", plugs, u"Test SDK2 Memory", CRect(0, 0, 10, 10));
    auto* containerInfo = b.moduleInfo(u"Container", 0, {});
    auto* root = b.container(containerInfo, u"Main", {}, {memory});
    const ks::DesignLoadOutcome outcome =
        loadBytes(b.writeDesign(root, {containerInfo, info}, {}), design, library.registry);
    // An assertion that returns can't be used in a function with a result, so the failure is
    // reported here and null is returned below.
    EXPECT_TRUE(outcome.ok()) << outcome.message.ToUtf8();
    if (!outcome.ok()) return nullptr;
    std::vector<CDocOb*> children;
    design.root->CollectChildren(children);
    // The root holds a single module, so the first child is the one wanted.
    return children.empty() ? nullptr : dynamic_cast<CPlugin2*>(children.front());
}
} // namespace

/// The loaded "Test SDK2 Memory" design, its module and its root's patch manager.
class OlderMemoryDesignTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        module = loadOlderMemoryDesign(library, design);
        // A fatal failure in SetUp keeps the test body from running, so the tests can use both
        // pointers without checking them.
        ASSERT_NE(module, nullptr);
        manager = design.root->GetPatchManager();
        ASSERT_NE(manager, nullptr);
    }

    // Declared before the design and so destroyed after it: the modules must be closed while their
    // library is still loaded.
    FixtureLibrary library{"sdk2.ksm"};
    ks::Design design;
    // Points into the design, which owns it, as the manager below does.
    CPlugin2* module = nullptr;
    CPatchManager* manager = nullptr;
};

TEST_F(OlderMemoryDesignTest, PatchMemoryOutputsFollowTheirParameters)
{
    pmtest::Listener heard;
    // The listener is a local of the test while the manager belongs to the fixture and lives
    // longer, so it is unregistered again at the end.
    manager->RegisterClient(&heard);

    // The document made the module's parameters; each output shows its parameter's value.
    PatchParameter_base* level = manager->FindParameter(module, 0);
    PatchParameter_base* choice = manager->FindParameter(module, 1);
    ASSERT_TRUE(level && choice && manager->FindParameter(module, 2));
    IPlug* levelPlug = module->GetPlugByName(u"Patch Level");
    // The cast also checks that the plug keeps a float with a range, which the range part below
    // needs.
    auto* levelValue =
        dynamic_cast<variable_base<float, MetaData_ranged<float>>*>(levelPlug->GetValueHolder());
    ASSERT_NE(levelValue, nullptr);
    EXPECT_EQ(levelValue->Get(), 0.25f);
    // Stands in for a second control on the same value, to show who is told of a change.
    OlderPlugWatcher other(levelValue);

    // The parameter changes: the plug and its other controls follow, nothing is written back.
    setOlderField(level, kFieldValue, pmtest::leFloat(0.5f));
    EXPECT_EQ(levelValue->Get(), 0.5f);
    EXPECT_EQ(other.values, 1);
    // A second report would mean that the plug, on following the parameter, had written the value
    // back to it.
    EXPECT_EQ(heard.Count(level->GetHandle(), kFieldValue), 1) << "the parameter's own report only";

    // The module changes its plug (host call 15): the field follows.
    module->HandleGuiCallback(15, module->IndexOfPlug(levelPlug), 0, nullptr, 0.75f);
    // Read as raw field bytes from the parameter, so this doesn't rely on the plug's own copy.
    EXPECT_EQ(pmtest::asFloat(level->GetFieldData(kFieldValue, 0, -1)), 0.75f);

    // The range through fields 5 and 6 reaches the plug's range, its controls not told.
    setOlderField(level, 5, pmtest::leFloat(-4.0f));
    setOlderField(level, 6, pmtest::leFloat(8.0f));
    EXPECT_EQ(levelValue->GetMetaData().minimum, -4.0f);
    EXPECT_EQ(levelValue->GetMetaData().maximum, 8.0f);
    // The range has changed in the shared value, yet the other control has heard no metadata
    // report.
    EXPECT_EQ(other.metadata, 0);

    // An enumeration of -1 keeps its sign on its way to the field.
    module->HandleGuiCallback(15, module->IndexOfPlug(module->GetPlugByName(u"Patch Choice")), -1, nullptr,
                              0.0f);
    // Passing the number on as unsigned or in a narrower type on the way would turn -1 into
    // another value.
    EXPECT_EQ(pmtest::asInt(choice->GetFieldData(kFieldValue, 0, -1)), -1);
    manager->UnregisterClient(&heard);
}

TEST_F(OlderMemoryDesignTest, AWiredPatchMemorySpareTakesAParameterOfItsOwn)
{

    IPlug* spare = module->GetPlugByName(u"Patch Step");
    // The plug must still be a spare here, since wiring it is what the test is about.
    ASSERT_TRUE(spare && spare->IsSpare());
    IPlug* stepIn = module->GetPlugByName(u"Step In");
    const size_t parameters = manager->GetParameters().size();

    // Wired spares take the id one above the highest of the module's plugs (a spare answers none):
    // the first takes the pin's own parameter, the next a copy of its record.
    auto freeStep = [this]() -> IPlug*
    {
        for (IPlug* p : module->GetPlugs())
            if (p->IsSpare() && p->GetName() == u"Patch Step") return p;
        return nullptr;
    };
    IPlug* second = nullptr;
    // Expected parameter id and total count after each wire. The highest id starts at 1, so the
    // first wire takes 2, which already exists, and the count stays. The next takes 3, which has
    // to be made, and the count grows by one.
    const struct
    {
        int32_t parameterId;
        size_t parameters;
    } rows[] = {{2, parameters}, {3, parameters + 1}};
    for (const auto& row : rows)
    {
        IPlug* wired = freeStep();
        ASSERT_NE(wired, nullptr);
        // Both wires end at the same input, so just the source plug differs between the rounds.
        design.root->AddLine(wired, stepIn);
        EXPECT_EQ(wired->GetParameterId(), row.parameterId);
        EXPECT_EQ(manager->GetParameters().size(), row.parameters);
        PatchParameter_base* own = manager->FindParameter(module, row.parameterId);
        ASSERT_NE(own, nullptr);
        EXPECT_EQ(own->GetName(), u"Patch Step");
        EXPECT_NE(freeStep(), nullptr) << "a new spare";
        // After the loop this is the plug of the last round; the first round wired the plug kept
        // in spare.
        second = wired;
    }

    // Both bound: a program change reaches each.
    setOlderField(manager->FindParameter(module, 2), kFieldValue, pmtest::le32(7), 1);
    setOlderField(manager->FindParameter(module, 3), kFieldValue, pmtest::le32(9), 1);
    // The values were written to patch 1, and selecting it is what brings them to the plugs.
    manager->SetProgram(1);
    auto* value = dynamic_cast<variable_base<int32_t, MetaData_none>*>(spare->GetValueHolder());
    ASSERT_NE(value, nullptr);
    EXPECT_EQ(value->Get(), 7);
    auto* secondValue = dynamic_cast<variable_base<int32_t, MetaData_none>*>(second->GetValueHolder());
    ASSERT_NE(secondValue, nullptr);
    EXPECT_EQ(secondValue->Get(), 9);
}
