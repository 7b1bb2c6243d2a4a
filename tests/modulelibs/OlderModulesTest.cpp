// Modules of the two older library interfaces: what the loader registers from their libraries, and
// how their hosts run them in the engine and answer their host calls.
#include "FixtureLibrary.h"

#include "catalogue/Module_Info_Plugin.h"
#include "catalogue/ug_plugin.h"
#include "platform/afx/MessageService.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <thread>
#include <vector>

using namespace ks::test;
using ks::SampleTime;
namespace legacy = gmpi::legacy;

namespace
{
CString fixture(const std::string& file)
{
    return CString::FromUtf8(fixturePath(file.c_str()));
}

struct Expected
{
    std::u16string id;
    int32_t moduleIndex;
    std::u16string name;
    std::u16string fileName;
    int32_t version;
    size_t pins;
};

std::u16string text(const CString& s)
{
    return s.str();
}

/// An older-interface library loaded into a registry of its own, with its probe log.
struct OlderLibrary
{
    explicit OlderLibrary(const char* file)
    {
        registry.LoadModuleFile(CString(), CString::FromUtf8(file), fixture(file));
        if (handle.open(fixturePath(file)))
            if (auto entry = handle.function<ks::fixture::ProbeFunction>(ks::fixture::kProbeEntryName))
                probe = entry();
    }
    Module_Info_Plugin* record(const char16_t* id) const
    {
        return dynamic_cast<Module_Info_Plugin*>(registry.FindById(id));
    }
    std::string logSince(size_t& mark) const
    {
        const std::string all = probe ? std::string(probe->log, size_t(probe->logLength)) : std::string();
        const std::string added = mark < all.size() ? all.substr(mark) : std::string();
        mark = all.size();
        return added;
    }

    ModuleRegistry registry;
    ks::fixture::Probe* probe = nullptr;
    ks::DynamicLibrary handle;
};

/// A new host of `record` in the engine's root, with its plugs and buffers.
template <class Host = ug_plugin> Host* place(TestEngine& e, Module_Info_Plugin* record)
{
    auto* m = dynamic_cast<Host*>(record ? record->CreateDspObject() : nullptr);
    if (m) e.adopt(m);
    return m;
}
} // namespace

TEST(OlderModuleLoader, LibrariesOfTheOlderInterfaces)
{
    TempFolder folder;
    const std::string copy = folder.file("sdk2-copy.ksm");
    std::filesystem::copy_file(fixturePath("sdk2.ksm"), copy);
    const std::u16string sdk2 = text(fixture("sdk2.ksm"));
    const std::u16string neither = text(fixture("neither.ksm"));
    const Expected synth{u"Test SDK2 Synth", 0, u"Test SDK2 Synth", u"sdk2-synth", 5, 7};
    // The second module's name fills its whole buffer, without a terminator.
    const Expected second{u"Test SDK2 Second", 1, std::u16string(100, u'N'), u"Test SDK2 Second", 7, 2};
    const struct
    {
        const char* name;
        std::vector<std::pair<const char16_t*, CString>> files;
        std::vector<Expected> records;
        std::vector<std::u16string> messages = {};
    } rows[] = {
        {"two modules by index", {{u"sdk2.ksm", fixture("sdk2.ksm")}}, {second, synth}},
        {"the same library again adds nothing, quietly",
         {{u"sdk2.ksm", fixture("sdk2.ksm")}, {u"sdk2.ksm", fixture("sdk2.ksm")}},
         {second, synth}},
        {"the same ids from another file are reported",
         {{u"sdk2.ksm", fixture("sdk2.ksm")}, {u"sdk2-copy.ksm", CString::FromUtf8(copy)}},
         {second, synth},
         {u"Module FOUND TWICE!, only one loaded\n" + text(CString::FromUtf8(copy)) + u"\n" + sdk2,
          u"Module FOUND TWICE!, only one loaded\n" + text(CString::FromUtf8(copy)) + u"\n" + sdk2}},
        {"a single module's index is the count registered; makeModule serves over main",
         {{u"sdk2.ksm", fixture("sdk2.ksm")}, {u"both.ksm", fixture("both.ksm")}},
         {second, synth, {u"Test Single", 2, u"made by makeModule", u"Test Single", 7, 1}}},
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
            records.push_back({text(older->GetId()), older->GetModuleIndex(), text(older->GetNameText()),
                               text(older->GetFileName()), older->GetVersion(), older->GetDspPins().size()});
        }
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
            messages.push_back(text(m.text));
        EXPECT_EQ(messages, row.messages);
    }
}

TEST(OlderModuleLoader, FlagsPinsAndTheHostKind)
{
    OlderLibrary main("main.ksm");
    Module_Info_Plugin* m = main.record(u"Test Main");
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(m->GetFlags(), 0x180 | ModuleFlags::BuiltIn) << "the properties' flags and the built-in bit";
    EXPECT_EQ(m->GetModuleFlags(), 0x4);
    EXPECT_FALSE(m->IsLibraryLoaded()) << "freed once described";
    std::unique_ptr<ug_base> host(m->CreateDspObject());
    ASSERT_NE(dynamic_cast<ug_plugin*>(host.get()), nullptr);
    EXPECT_EQ(dynamic_cast<ug_plugin2*>(host.get()), nullptr);
    EXPECT_EQ(host->flags, 0x4u) << "the module flags are the host's engine flags";

    OlderLibrary sdk2("sdk2.ksm");
    Module_Info_Plugin* synth = sdk2.record(u"Test SDK2 Synth");
    ASSERT_NE(synth, nullptr);
    EXPECT_TRUE(synth->HasMakeModule());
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
        EXPECT_EQ(pin->GetFlags() & row.setFlags, row.setFlags);
        EXPECT_EQ(pin->GetFlags() & row.clearFlags, 0u);
    }
    const InterfaceObject* level = sdk2.record(u"Test SDK2 Second")->FindDspPin(0);
    ASSERT_NE(level, nullptr);
    EXPECT_EQ(level->GetParameterId(), 0);
    EXPECT_NE(sdk2.record(u"Test SDK2 Second")->FindParameter(0), nullptr);
}

TEST(OlderModuleHost, MakeModuleModulesProcessBetweenTheirEvents)
{
    OlderLibrary library("sdk2.ksm");
    TestEngine e(64);
    auto* synth = place<ug_plugin2>(e, library.record(u"Test SDK2 Synth"));
    ASSERT_NE(synth, nullptr);
    ASSERT_EQ(synth->GetPlugCount(), 5) << "In, Out, Name, MIDI Out, Gain: the GUI pins have no plug";
    const auto ramp = [](SampleTime t) { return float(t) / 64.0f; };
    e.feed(synth, 0, ramp);
    Recorder* out = e.record(synth, 1);
    size_t mark = 0;
    ASSERT_TRUE(e.start());
    EXPECT_EQ(library.logSince(mark), "rate 44100\nblock 64\nstart vendor=Test Vendor version=113500\n");

    const float half = 0.5f;
    synth->QueuePinEvent(40, 4, DT_FLOAT, &half, 4);
    TestEngine::setTextPin(synth, 2, u"Grüße");
    e.run(64);
    // At time 0 the input's streaming start (state 2) and the text (state 1, pin 2, the text in the
    // variable), then the gain at 40; the block is split there.
    EXPECT_EQ(library.logSince(mark), "event 0 0 2 0 0\nevent 0 0 1 0 2\ntext Grüße\nevent 0 104 0 0 0\n"
                                      "process 0 40\nevent 40 0 1 0 4\nprocess 40 24\n");
    ASSERT_GE(out->samples.size(), 64u);
    for (size_t t = 0; t < 64; ++t)
        ASSERT_EQ(out->samples[t], ramp(SampleTime(t)) * (t < 40 ? 1.0f : 0.5f)) << "sample " << t;
}

TEST(OlderModuleHost, MainModulesProcessOncePerBlockAndTakeEventsByDispatcher)
{
    OlderLibrary library("main.ksm");
    TestEngine e(64);
    ug_plugin* m = place(e, library.record(u"Test Main"));
    ASSERT_NE(m, nullptr);
    e.feed(m, 0, [](SampleTime) { return 1.0f; });
    Recorder* out = e.record(m, 1);
    ASSERT_TRUE(e.start());
    size_t mark = 0;
    library.logSince(mark);
    const float quarter = 0.25f;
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
    OlderLibrary library("sdk2.ksm");
    TestEngine e(64);
    auto* synth = place<ug_plugin2>(e, library.record(u"Test SDK2 Synth"));
    ASSERT_NE(synth, nullptr);
    std::vector<int32_t> midiSizes;
    ProbeModule* midi = e.probe({{u"MIDI In", DR_IN, DT_MIDI}});
    midi->onEvent = [&](ProbeModule&, KestruneEvent* ev)
    {
        if (ev->eventType == UET_EVENT_MIDI) midiSizes.push_back(ev->parm2);
    };
    e.connect(synth, 3, midi, 0);
    ASSERT_TRUE(e.start());
    e.run(128);
    const SampleTime now = synth->sampleClock;
    ASSERT_EQ(now, 128);
    const auto call = [&](int32_t opcode, intptr_t index = 0, intptr_t value = 0, void* pointer = nullptr,
                          float opt = 0.0f) { return synth->HostCall(opcode, index, value, pointer, opt); };
    const auto at = [](SampleTime t) { return reinterpret_cast<void*>(intptr_t(t)); };

    // Opcode 0: a state before the host's own time is ignored.
    call(legacy::kHostSetPinOutput, 1, ST_RUN, at(now - 1));
    EXPECT_NE(synth->plugs[1]->getState(), ST_RUN);
    call(legacy::kHostSetPinOutput, 1, ST_RUN, at(now));
    EXPECT_EQ(synth->plugs[1]->getState(), ST_RUN);

    // Opcode 4: the length of a short message by its status.
    for (intptr_t message : {0x40C5, 0xF8, 0x7F3C90})
        call(legacy::kHostSendMidi, 3, message, at(now));
    e.run(64);
    EXPECT_EQ(midiSizes, (std::vector<int32_t>{2, 1, 3}));

    // A shared table asked for twice is filled once; a negative size makes none.
    float* first = nullptr;
    float* again = nullptr;
    float* none = reinterpret_cast<float*>(&first);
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
    EXPECT_EQ(call(99), 0);
    void* descriptor = nullptr;
    call(legacy::kHostPrototype, 0, 0, &descriptor);
    EXPECT_EQ(descriptor, synth->Descriptor()) << "no clone: itself";
    call(legacy::kHostNextClone, 0, 0, &descriptor);
    EXPECT_EQ(descriptor, nullptr);

    // Buffers handed in: at most size - 1 characters and a terminator; nothing for size 0.
    char16_t wide[4] = {u'x', u'x', u'x', u'x'};
    call(legacy::kHostResolveFile, reinterpret_cast<intptr_t>(u"/abs/file.wav"), 0, wide);
    EXPECT_EQ(wide[0], u'x');
    call(legacy::kHostResolveFile, reinterpret_cast<intptr_t>(u"/abs/file.wav"), 3, wide);
    EXPECT_EQ(std::u16string(wide), u"/a");
    EXPECT_EQ(wide[3], u'x');
    char narrow[4] = {'x', 'x', 'x', 'x'};
    TestEngine::setTextPin(synth, 2, u"/abs/take.wav");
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
    EXPECT_EQ(*synth->plugs[2]->Storage<CString>(), u"narrow é");

    // An event of its own reaches the module through its event function.
    size_t mark = 0;
    library.logSince(mark);
    legacy::NewEventRecord own{int32_t(synth->sampleClock + 5), 77, 1, 2, 3};
    call(legacy::kHostAddEvent, 0, 0, &own);
    e.run(64);
    EXPECT_NE(library.logSince(mark).find("event " + std::to_string(own.time) + " 77 1 2 3\n"),
              std::string::npos);
}

TEST(OlderModuleHost, GuiMessagesBothWays)
{
    OlderLibrary library("sdk2.ksm");
    TestEngine e(64);
    auto* synth = place<ug_plugin2>(e, library.record(u"Test SDK2 Synth"));
    ASSERT_NE(synth, nullptr);
    ASSERT_TRUE(e.start());
    size_t mark = 0;
    library.logSince(mark);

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
    e.master->ServiceMessageQueues();
    e.run(64);
    const std::string log = library.logSince(mark);
    EXPECT_NE(log.find("sdk 7 3 abc\n"), std::string::npos) << log;
    EXPECT_EQ(log.find("sdk", log.find("sdk 7") + 1), std::string::npos) << log;
    EXPECT_EQ(synth->DroppedGuiMessages(), 2u);

    // The module's answer (opcode 17) arrives on the GUI side; a negative size does not.
    synth->HostCall(legacy::kHostSendToGui, -4, 1, (void*)"abcd", 0.0f);
    GuiSide gui;
    e.host.dspToGui.ReadMessages(&gui);
    ASSERT_EQ(gui.messages.size(), 1u);
    EXPECT_EQ(gui.messages[0].handle, synth->handle);
    EXPECT_EQ(gui.messages[0].id, ks::msgid::sdk);
    const std::vector<uint8_t> expected = {8, 0, 0, 0, 3, 0, 0, 0, 'a', 'b', 'c'};
    EXPECT_EQ(gui.messages[0].body, expected);
}

TEST(OlderModuleHost, ClonesFindEachOtherAndEveryModuleIsClosed)
{
    OlderLibrary library("sdk2.ksm");
    ASSERT_NE(library.probe, nullptr);
    {
        TestEngine e(64);
        auto* synth = place<ug_plugin2>(e, library.record(u"Test SDK2 Synth"));
        ASSERT_NE(synth, nullptr);
        auto* clone = dynamic_cast<ug_plugin2*>(synth->Clone());
        ASSERT_NE(clone, nullptr);
        e.adopt(clone);
        void* found = nullptr;
        clone->HostCall(legacy::kHostPrototype, 0, 0, &found, 0.0f);
        EXPECT_EQ(found, synth->Descriptor());
        synth->HostCall(legacy::kHostNextClone, 0, 0, &found, 0.0f);
        EXPECT_EQ(found, clone->Descriptor());
        EXPECT_EQ(library.probe->liveObjects.load(), 2);
        ASSERT_TRUE(e.start());
        e.run(64);
    }
    EXPECT_EQ(library.probe->liveObjects.load(), 0) << "closed when the engine goes";
}

TEST(OlderModuleHost, MainRunsOnTwoThreadsAtOnce)
{
    OlderLibrary library("main.ksm");
    Module_Info_Plugin* record = library.record(u"Test Main");
    ASSERT_NE(record, nullptr);
    auto hold = library.handle.function<void (*)(int32_t)>("ksMainHold");
    auto holdState = library.handle.function<int32_t (*)()>("ksMainHoldState");
    ASSERT_TRUE(hold && holdState);
    size_t mark = 0;
    library.logSince(mark);

    hold(1);
    std::unique_ptr<ug_base> first;
    std::thread held([&] { first.reset(record->CreateDspObject()); });
    while (holdState() != 2)
        std::this_thread::yield();
    // Made while the first "main" waits: its host must not take the first one's place.
    std::unique_ptr<ug_base> second(record->CreateDspObject());
    hold(3);
    held.join();
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(library.logSince(mark), "main version 113500\nmain version 113500\n");
}
