// A module of a gmpi library running in the engine: what its host hands it (samples, events, GUI
// messages) and what the host answers and does when the module calls it; the modules a library
// cannot make.
#include "FixtureLibrary.h"

#include "engine/Helpers.h"
#include "engine/MessageIds.h"
#include "engine/MessageStream.h"
#include "platform/afx/MessageService.h"
#include "support/AllocationCounter.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

using namespace ks::test;
using ks::SampleTime;

namespace
{
// The raw memory image of the values, four bytes each in the machine's own byte order, which is
// how a message body arrives. words({7, 8}) gives 8 bytes, so a received body can be compared with
// a plain list of numbers.
std::vector<uint8_t> words(const std::vector<int32_t>& values)
{
    std::vector<uint8_t> bytes(values.size() * 4);
    std::memcpy(bytes.data(), values.data(), bytes.size());
    return bytes;
}
} // namespace

TEST(GmpiDspHost, TheGainModuleScalesARampFromTheSampleItsValueArrives)
{
    // Declared before the engine and so destroyed after it: the engine's root still holds a module
    // made from this library's code while the engine is taken down. The other tests keep the same
    // order.
    FixtureLibrary library("gain.ksm");
    TestEngine e(64);
    ug_plugin3* gain = placeModule(e, library.record(u"Test Gain"));
    ASSERT_NE(gain, nullptr);
    ASSERT_EQ(gain->GetPlugCount(), 3) << "the XML's DSP pins";
    // Dividing by a power of two gives exact floats, and so does halving them, which lets the
    // comparison below ask for equality instead of a tolerance.
    const auto ramp = [](SampleTime t) { return float(t) / 256.0f; };
    e.feed(gain, 0, ramp);
    Recorder* out = e.record(gain, 1);
    ASSERT_TRUE(e.start());

    const float half = 0.5f;
    // Sample 100 is not on a border of the 64-sample blocks: it is sample 36 of the second one. A
    // module that applied the value from the start of its block would already fail at sample 64.
    gain->QueuePinEvent(100, 2, DT_FLOAT, &half, 4);
    e.run(256);
    ASSERT_GE(out->samples.size(), 256u);
    // Before the event the gain is 1, so sample 99 is 99/256 unchanged; from the event's own
    // sample on it is halved, so sample 100 is 50/256.
    for (size_t t = 0; t < 256; ++t)
        ASSERT_EQ(out->samples[t], ramp(SampleTime(t)) * (t < 100 ? 1.0f : 0.5f)) << "sample " << t;
}

// Follows the engine's clock by hand, because each expected time is the sum of a sub-block start,
// an offset within it and the module's own timestamp. Changing the length of a single run moves
// all the times after it.
TEST(GmpiDspHost, TimesOfTheModulesPinCalls)
{
    FixtureLibrary library("probe.ksm");
    TestEngine e(96); // sub-blocks of 96 samples
    ug_plugin3* probe = placeModule(e, library.record(u"Test Host Probe"));
    ASSERT_NE(probe, nullptr);
    ProbeModule* values = e.probe({{u"In", DR_IN, DT_FLOAT}});
    // What the module writes to its value pin is seen by the connected probe module, and the
    // stream states it sets on its audio output by the recorder. Messages 1 and 4 below make it do
    // both, so one message checks two kinds of time.
    e.connect(probe, 2, values, 0);
    Recorder* states = e.record(probe, 1);
    ASSERT_TRUE(e.start());
    e.run(96);

    // An event reaches the module timed within its block, under the pin's id (the plug's index is 3).
    size_t mark = 0;
    // The returned text is dropped on purpose: the call moves the mark past what opening and the
    // first block logged, so the search below sees new lines only.
    library.logSince(mark);
    const float level = 0.75f;
    // One block of 96 has run, so the event's absolute time is 136. The module is told 40, its
    // distance from the start of the block that begins at 96.
    probe->QueuePinEvent(96 + 40, 3, DT_FLOAT, &level, 4);
    e.run(96);
    EXPECT_NE(library.logSince(mark).find(": value 5 at 40\n"), std::string::npos);
    // Brings the clock from 192 to 960, the start of the eleventh sub-block.
    e.run(960 - 192);

    // At buffer offset 32 of the sub-block that starts at 960, timestamp 5: both at 997.
    e.master->Process(32);
    // The clock stands at 992 in the middle of a sub-block, and the message has to be served
    // before the remaining 64 samples run. The module's calls then count from 960 + 32, and its
    // timestamp 5 makes 997.
    sendToModule(*e.master, probe->handle, 1, {5});
    e.master->ServiceMessageQueues();
    e.master->Process(64);
    e.run(96);
    // Looks for a pin event handled at exactly this time, but returns what the pin holds now, not
    // what it held then. Ask before a later event overwrites the value; -1 means that no event had
    // that time.
    auto valueAt = [&](SampleTime time) -> float
    {
        for (const auto& h : values->handled)
            if (h.type == UET_EVENT_SETPIN && h.time == time) return *values->plugs[0]->Storage<float>();
        return -1.0f;
    };
    ASSERT_EQ(valueAt(997), 0.25f);
    ASSERT_FALSE(states->states.empty());
    EXPECT_EQ(states->states.back().time, 997);
    EXPECT_EQ(states->states.back().state, ST_RUN);

    // Between blocks (a GUI message), timestamp 0: the value counts from the last sub-block's start
    // and buffer offset (1152 + 32), the state from the host's own time (1248).
    e.master->Process(32);
    // Finishes the sub-block that began at 1152. The next one has not begun, so the clock reads
    // 1248 while the sub-block start still reads 1152, and the two ways of counting time can be
    // told apart.
    e.master->Process(64);
    const SampleTime hostTime = e.master->Clock();
    ASSERT_EQ(hostTime, 1248);
    ASSERT_EQ(e.master->SubBlockStart(), 1152);
    sendToModule(*e.master, probe->handle, 4);
    e.master->ServiceMessageQueues();
    e.run(96);
    EXPECT_EQ(valueAt(1184), 0.5f);
    EXPECT_EQ(states->states.back().time, hostTime);
    EXPECT_EQ(states->states.back().state, ST_STATIC);
}

// One message is addressed to the handle of the first voice and has to reach its clones in
// whatever run state they are. The replies come back through the opposite queue and are compared
// byte for byte.
TEST(GmpiDspHost, GuiMessagesBothWaysAndToEveryVoice)
{
    FixtureLibrary library("probe.ksm");
    TestEngine e(64);
    ug_plugin3* voice0 = placeModule(e, library.record(u"Test Host Probe"));
    ASSERT_NE(voice0, nullptr);
    ug_base* idle = voice0->Clone();
    ug_base* asleep = voice0->Clone();
    ASSERT_TRUE(idle && asleep) << "every voice holds a module of its own";
    e.root->AddUg(idle);
    e.root->AddUg(asleep);
    ASSERT_TRUE(e.start());
    e.run(64);
    // The cast is needed to reach the plug-in's own sleep(), which is a different call from the
    // Sleep() used on the next line. The two put the clones into the two states whose wake-up
    // differs below.
    static_cast<ug_plugin3*>(idle)->sleep(); // the module asked to sleep: out of the run list
    asleep->Sleep();                         // its voice is suspended
    ASSERT_FALSE(idle->inRunList);

    size_t mark = 0;
    library.logSince(mark);
    sendToModule(*e.master, voice0->handle, 2, {11, 22});
    e.master->ServiceMessageQueues();

    const std::string log = library.logSince(mark);
    size_t count = 0;
    // Each match stands for one module that logged message 2 with 8 bytes, the two words sent. The
    // search resumes one character after the last match, so it moves on and ends at npos.
    for (size_t at = log.find("message 2 8"); at != std::string::npos; at = log.find("message 2 8", at + 1))
        ++count;
    EXPECT_EQ(count, 3u) << log;
    EXPECT_TRUE(idle->inRunList) << "an idle clone wakes for the message";
    EXPECT_FALSE(asleep->inRunList) << "a suspended clone gets it without waking";

    // Each module sent the bytes back: "sdk" to the handle, body id 7, the size, the bytes.
    GuiSide gui;
    e.host.dspToGui.ReadMessages(&gui);
    ASSERT_EQ(gui.messages.size(), 3u);
    for (const GuiSide::Message& m : gui.messages)
    {
        // The clones answer under the handle of the first voice, so the receiver cannot tell from
        // the header which voice replied.
        EXPECT_EQ(m.handle, voice0->handle);
        EXPECT_EQ(m.id, ks::msgid::sdk);
        EXPECT_EQ(m.body, words({7, 8, 11, 22}));
    }
}

TEST(GmpiDspHost, WhatTheHostAnswers)
{
    FixtureLibrary library("gain.ksm");
    TestEngine e(128, 48000.0f);
    ug_plugin3* module = placeModule(e, library.record(u"Test Gain"));
    ASSERT_NE(module, nullptr);
    // The tests below go through this interface pointer, as the module itself would, and not
    // through the class's own methods.
    gmpi::IMpHost* host = module;

    // Starts as a non-null value, so the null found after the refused query proves that the host
    // cleared the pointer and did not just leave it alone.
    void* found = reinterpret_cast<void*>(1);
    constexpr gmpi::MpGuid comUnknown{0x00000000, 0x0000, 0x0000, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};
    EXPECT_EQ(host->queryInterface(comUnknown, &found), gmpi::kResultNotSupported);
    EXPECT_EQ(found, nullptr);
    EXPECT_EQ(host->queryInterface(gmpi::kIidFactory, &found), gmpi::kResultNotSupported);
    for (const gmpi::MpGuid& id : {gmpi::kIidUnknown, gmpi::kIidHost})
    {
        EXPECT_EQ(host->queryInterface(id, &found), gmpi::kResultOk);
        // Compared with the address of the IMpHost part, which can differ from the address of the
        // whole object when a class has several bases.
        EXPECT_EQ(found, static_cast<void*>(host));
    }

    int32_t value = -1;
    float rate = 0;
    host->getBlockSize(&value);
    EXPECT_EQ(value, e.master->SubBlockSize());
    host->getSampleRate(&rate);
    EXPECT_EQ(rate, 48000.0f);
    host->getHandle(&value);
    EXPECT_EQ(value, module->handle);
    host->getHostVersion(&value);
    EXPECT_EQ(value, 113500);
    host->isPolyphonic(&value);
    EXPECT_EQ(value, 0);
    // The flag is set after the module was made and placed, and the next call must report it: the
    // answer is read from the flags at the time of the call.
    module->flags |= UGF_POLYPHONIC;
    host->isPolyphonic(&value);
    EXPECT_EQ(value, 1);

    // A pin id the module has no plug for: ignored.
    const float v = 1.0f;
    // The gain module has the pins 0 to 2, so 9 matches none of them. Both calls report failure to
    // the module.
    EXPECT_EQ(host->setPin(0, 9, 4, &v), gmpi::kResultFail);
    EXPECT_EQ(host->setPinStreaming(0, 9, 1), gmpi::kResultFail);

    // Texts: whole with the terminator, else empty (host id, vendor) or cut (a resolved name);
    // nothing written for a count of 0 or less.
    e.host.dataFolder = u"/data/";
    struct Row
    {
        const char* name;
        std::function<int32_t(int32_t, char16_t*)> call;
        int32_t count;
        const char16_t* expected; // null: the buffer is not touched
    };
    const auto hostId = [&](int32_t n, char16_t* b) { return host->getHostId(n, b); };
    const auto vendor = [&](int32_t n, char16_t* b) { return host->getVendorName(n, b); };
    const auto resolve = [&](int32_t n, char16_t* b) { return host->resolveFilename(u"song.wav", n, b); };
    // The count includes the terminator: the eight letters of the host id need 9, and the eleven
    // characters of the vendor need 12. The resolved name has 14 and needs 15; with 6 it keeps
    // five characters and the terminator.
    const Row rows[] = {
        {"host id", hostId, 9, u"Kestrune"},
        {"host id one short", hostId, 8, u""},
        {"host id, count 0", hostId, 0, nullptr},
        {"host id, count -1", hostId, -1, nullptr},
        {"vendor", vendor, 12, u"Test Vendor"},
        {"vendor one short", vendor, 11, u""},
        {"resolved name", resolve, 15, u"/data/song.wav"},
        {"resolved name cut", resolve, 6, u"/data"},
        {"resolved name, count 0", resolve, 0, nullptr},
    };
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.name);
        char16_t buffer[32];
        // The filler makes two things visible: a buffer that was not touched still begins with x,
        // and a write beyond the count replaces the x that follows it. The buffer must stay longer
        // than the largest count in the table, 15.
        std::fill(std::begin(buffer), std::end(buffer), u'x');
        // The result is the same for a whole, an emptied, a cut and an unwritten text, so a module
        // cannot learn from it that its buffer was too short.
        EXPECT_EQ(row.call(row.count, buffer), gmpi::kResultOk);
        if (row.expected)
        {
            EXPECT_EQ(std::u16string(buffer), std::u16string(row.expected));
        }
        else
        {
            EXPECT_EQ(buffer[0], u'x');
        }
        // A count of 0 was checked above through the first element, and a count of -1 would index
        // before the buffer.
        if (row.count > 0)
        {
            EXPECT_EQ(buffer[row.count], u'x') << "written past the count";
        }
    }
}

TEST(GmpiDspHost, TheHostTakesTheModuleFlags)
{
    ModuleRegistry registry;
    // The description given here is used in place of the one inside the library, while the path
    // still names the real library, so an object can be made. This sets the two attributes without
    // a library of their own.
    registry.RegisterModuleXml(CString::FromUtf8(fixturePath("gain.ksm")),
                               uR"(<PluginList><Plugin id="Test Gain" cloned="true" voiceMonitorIgnore="true">
                                     <Audio><Pin id="0" rate="audio"/></Audio></Plugin></PluginList>)");
    auto* record = dynamic_cast<Module_Info3*>(registry.FindById(u"Test Gain"));
    ASSERT_NE(record, nullptr);
    // The object is placed in no engine, so the test has to delete it itself.
    std::unique_ptr<ug_base> module(record->CreateDspObject());
    ASSERT_NE(module, nullptr);
    // Compares the whole flag word, so a further flag set by default would fail the test as well.
    EXPECT_EQ(module->flags, uint32_t(UGF_TRIGGERS_VOICES | UGF_METER));
}

TEST(GmpiDspHost, SharedTables)
{
    FixtureLibrary library("gain.ksm");
    TestEngine e;
    ug_plugin3* first = placeModule(e, library.record(u"Test Gain"));
    ug_plugin3* second = placeModule(e, library.record(u"Test Gain"));
    ASSERT_TRUE(first && second);

    void* a = nullptr;
    int32_t fill = -1;
    ASSERT_EQ(first->allocateSharedMemory(u"wave", &a, 44100.0f, 16, &fill), gmpi::kResultOk);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(fill, 1) << "the first to ask fills the table";
    // The filler writes through the pointer it was given; the second module must then read the
    // same memory, which the last entry, 15, confirms.
    for (int i = 0; i < 16; ++i)
        static_cast<float*>(a)[i] = float(i);
    void* b = nullptr;
    EXPECT_EQ(second->allocateSharedMemory(u"wave", &b, 44100.0f, 16, &fill), gmpi::kResultOk);
    EXPECT_EQ(fill, 0);
    ASSERT_EQ(b, a);
    EXPECT_EQ(static_cast<float*>(b)[15], 15.0f);

    struct Row
    {
        const char* name;
        const char16_t* table;
        float rate;
        int32_t size;
        int32_t result;
        int32_t fill; // -1: left as it was
    };
    // The order of the rows matters, since each one works on the table the earlier ones left
    // behind. The second row moves "wave" to 48000 with 16 entries, and the third is refused
    // because it asks for 17 at that same rate.
    const Row rows[] = {
        {"a smaller request reads the filled table", u"wave", 44100.0f, 8, gmpi::kResultOk, 0},
        {"another rate makes the asker fill it again", u"wave", 48000.0f, 16, gmpi::kResultOk, 1},
        {"a larger request than the filled table", u"wave", 48000.0f, 17, gmpi::kResultFail, -1},
        {"a negative size", u"other", 44100.0f, -1, gmpi::kResultFail, -1},
        {"beyond the table limit", u"other", 44100.0f, ks::kMaxLookupTableEntries + 1, gmpi::kResultFail, -1},
        {"no name", nullptr, 44100.0f, 4, gmpi::kResultFail, -1},
    };
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.name);
        // Both outputs are preset for each row: the non-null pointer shows that a refusal clears
        // it, and the -1 shows that a refusal leaves the fill flag alone.
        void* p = reinterpret_cast<void*>(1);
        fill = -1;
        EXPECT_EQ(second->allocateSharedMemory(row.table, &p, row.rate, row.size, &fill), row.result);
        EXPECT_EQ(fill, row.fill);
        EXPECT_EQ(p == nullptr, row.result != gmpi::kResultOk);
    }
}

TEST(GmpiDspHost, CheckPinComparesWithTheXml)
{
    FixtureLibrary library("gain.ksm");
    TestEngine e;
    ug_plugin3* gain = placeModule(e, library.record(u"Test Gain"));
    ASSERT_NE(gain, nullptr);
    // The first three rows repeat the description. The others differ from it in one way each: the
    // direction of pin 1, the data type of pin 2, and an id that the description lacks.
    const struct
    {
        int32_t pin, direction, datatype, result;
    } rows[] = {{0, DR_IN, DT_FSAMPLE, 0},  {1, DR_OUT, DT_FSAMPLE, 0}, {2, DR_IN, DT_FLOAT, 0},
                {1, DR_IN, DT_FSAMPLE, -1}, {2, DR_IN, DT_INT, -1},     {7, DR_IN, DT_FLOAT, -1}};
    for (const auto& row : rows)
    {
        SCOPED_TRACE(row.pin);
        // A new capture for each row, so the count starts from nothing and a message left from an
        // earlier row cannot be taken for this one.
        ks::MessageCapture messages;
        EXPECT_EQ(gain->CheckPin(row.pin, row.direction, row.datatype), row.result);
        if (row.result == 0)
        {
            EXPECT_EQ(messages.count(), 0u);
            continue;
        }
        ASSERT_EQ(messages.count(), 1u);
        EXPECT_EQ(messages.messages()[0].text,
                  u"SDK3 Module 'Gain'. pin " + IntToText(row.pin) + u" : XML file don't match InitPin()");
        EXPECT_EQ(messages.messages()[0].type, unsigned(MB_OK | MB_ICONERROR));
    }
}

TEST(GmpiDspHost, ModulesTheLibraryCannotMake)
{
    using ks::fixture::EntryMode;
    FixtureLibrary gain("gain.ksm");
    FixtureLibrary two("two.ksm");
    ASSERT_TRUE(gain.probe && two.probe);
    const CString refused = u"Fail to instansiate module audio class (";
    const struct
    {
        const char* name;
        FixtureLibrary* library;
        const char16_t* id;
        EntryMode entry;
    } rows[] = {
        {"the factory refuses the id", &two, u"Test Two A", EntryMode::factory},
        {"MP_GetFactory fails", &gain, u"Test Gain", EntryMode::failure},
        {"MP_GetFactory fails yet hands out an object", &gain, u"Test Gain", EntryMode::failureWithObject},
        {"MP_GetFactory gives nothing", &gain, u"Test Gain", EntryMode::nothing},
        {"the library's object is no factory", &gain, u"Test Gain", EntryMode::noFactory},
    };
    for (const auto& row : rows)
    {
        SCOPED_TRACE(row.name);
        // The probe lives in the library and is shared with the test: the mode written here
        // decides what the library's entry function does at the next attempt to make a module.
        ks::fixture::Probe& probe = *row.library->probe;
        probe.entryMode = row.entry;
        // Taken before the attempt and compared afterwards. An object handed out and then
        // rejected, as in the rows with failureWithObject and noFactory, would otherwise stay
        // counted.
        const int32_t live = probe.liveObjects.load();
        ks::MessageCapture messages;
        EXPECT_EQ(row.library->record(row.id)->CreateDspObject(), nullptr);
        // Restored before the ASSERT below, which leaves the test at once when it fails.
        probe.entryMode = EntryMode::factory;
        ASSERT_EQ(messages.count(), 1u);
        EXPECT_EQ(messages.messages()[0].text,
                  refused + row.id + u"). check RegisterPlugin() matches XML file module id");
        EXPECT_EQ(probe.liveObjects.load(), live) << "every object the library handed out is released";
    }

    // A library that does not load: its message once per attempt, and no module.
    ModuleRegistry registry;
    const CString missing = u"/nonexistent/missing.ksm";
    // Registering a description does not need the library to exist. The load is attempted when an
    // object is asked for, so the failure shows up there.
    registry.RegisterModuleXml(
        missing, uR"(<PluginList><Plugin id="Missing"><Audio><Pin id="0"/></Audio></Plugin></PluginList>)");
    auto* record = dynamic_cast<Module_Info3*>(registry.FindById(u"Missing"));
    ASSERT_NE(record, nullptr);
    // The second round shows that a failed load is neither kept silent nor remembered as done: the
    // same message comes again.
    for (int attempt = 0; attempt < 2; ++attempt)
    {
        ks::MessageCapture messages;
        EXPECT_EQ(record->CreateDspObject(), nullptr);
        ASSERT_EQ(messages.count(), 1u);
        const CString text = messages.messages()[0].text;
        EXPECT_EQ(text.Left(21), CString(u"Can't load KS Plugin("));
        // The three extra characters are the two brackets and the full stop around the path. The
        // text between this ending and the opening words is not compared.
        EXPECT_EQ(text.Right(missing.GetLength() + 3), u"(" + missing + u").");
    }
}

TEST(GmpiDspHost, RefreshPinsReadsTheLibraryAgain)
{
    FixtureLibrary library("gain.ksm");
    // The second library describes the same module id, so its GUI pins join the record that the
    // first library made. Refreshing must then read one side again without losing the other.
    library.registry.LoadModuleFile(CString(), u"gain.ksp", CString::FromUtf8(fixturePath("gain.ksp")));
    Module_Info3* record = library.record(u"Test Gain");
    ASSERT_NE(record, nullptr);
    ASSERT_EQ(record->GetGuiPins().size(), 2u);
    TestEngine e;
    ug_plugin3* living = placeModule(e, record);
    ASSERT_NE(living, nullptr);

    // A leftover that the description does not know. It has to be gone after the refresh, while
    // parameter 0, which the description does have, must be back.
    record->GetOrAddParameter(5); // not in the XML
    ks::MessageCapture messages;
    EXPECT_TRUE(record->RefreshPins(true));
    EXPECT_EQ(messages.count(), 0u);
    EXPECT_EQ(record->GetDspPins().size(), 3u);
    EXPECT_EQ(record->FindParameter(5), nullptr);
    ASSERT_NE(record->FindParameter(0), nullptr);
    EXPECT_EQ(record->FindParameter(0)->name, CString(u"Gain"));
    EXPECT_EQ(record->GetGuiPins().size(), 2u) << "the GUI side came from the other library";
    EXPECT_TRUE(record->IsLibraryLoaded()) << "kept while a module made from it lives";
    ASSERT_NE(living->Module(), nullptr);
    // Calls into the library's code through the living object, which could not work if the refresh
    // had unloaded the library underneath it.
    EXPECT_EQ(living->Module()->open(), gmpi::kResultOk) << "the living module's code is still there";
}

TEST(GmpiDspHost, MoreEventsThanRecordsAndLongMessagesArriveWhole)
{
    FixtureLibrary library("gain.ksm");
    // The same module in two engines, one of them flooded with events: the sound must not differ.
    TestEngine plain(64);
    TestEngine flooded(64);
    std::vector<Recorder*> recorders;
    std::vector<ug_plugin3*> gains;
    for (TestEngine* e : {&plain, &flooded})
    {
        ug_plugin3* gain = placeModule(*e, library.record(u"Test Gain"));
        ASSERT_NE(gain, nullptr);
        // The wave repeats every 50 samples, which does not line up with the blocks of 64. A piece
        // of a block read or written at a wrong offset would therefore give different samples.
        e->feed(gain, 0, [](SampleTime t) { return float(t % 50) / 50.0f; });
        recorders.push_back(e->record(gain, 1));
        gains.push_back(gain);
        ASSERT_TRUE(e->start());
        e->run(64);
    }

    // More events in one block than the records made on open, most of them at one sample: the
    // block is handed over in pieces and every event reaches the module.
    ug_plugin3* gain = gains[1];
    // Ten events more than the capacity, all at one sample, so the split cannot be made between
    // two times. The 20 that follow lie 10 to 29 samples after the clock and still fall in the
    // same block.
    for (int i = 0; i < ug_plugin3::kEventCapacity + 10; ++i)
        gain->AddEvent(gain->MakeEvent(flooded.master->Clock() + 3, 200));
    for (int i = 0; i < 20; ++i)
        gain->AddEvent(gain->MakeEvent(flooded.master->Clock() + 10 + i, 200));
    plain.run(128);
    flooded.run(128);
    EXPECT_FALSE(gain->HasEvents()) << "every event handed over and freed";
    EXPECT_EQ(flooded.master->EventPoolRef()->dropped(), 0u);
    // Handing a block over in pieces moves the module's clock in steps; afterwards it must agree
    // with the engine that had no events.
    EXPECT_EQ(gain->sampleClock, plain.master->Clock());
    EXPECT_EQ(recorders[1]->samples, recorders[0]->samples) << "the pieces keep their place in the buffers";

    // A GUI message body longer than the host's buffer arrives too, from the engine's event store.
    size_t mark = 0;
    library.logSince(mark);
    // One word more than the capacity holds. The short message after it shows that the long one
    // was taken from the queue completely, since a wrong length would spoil the reading of the
    // next.
    sendToModule(*flooded.master, gain->handle, 1, std::vector<int32_t>(ug_plugin3::kGuiMessageCapacity / 4 + 1));
    sendToModule(*flooded.master, gain->handle, 1, {1});
    flooded.master->ServiceMessageQueues();
    EXPECT_EQ(gain->DroppedGuiMessages(), 0u);
    EXPECT_EQ(library.logSince(mark), "gain: message from GUI\ngain: message from GUI\n");
}

TEST(GmpiDspHost, NothingIsAllocatedWhileTheModulePlays)
{
    if (!AllocationScope::countingAvailable())
        GTEST_SKIP() << "sanitizer build: the sanitizer's allocator stays in place, nothing is counted";
    FixtureLibrary gainLibrary("gain.ksm");
    FixtureLibrary probeLibrary("probe.ksm");
    TestEngine e(64);
    ug_plugin3* gain = placeModule(e, gainLibrary.record(u"Test Gain"));
    ug_plugin3* probe = placeModule(e, probeLibrary.record(u"Test Host Probe"));
    ASSERT_TRUE(gain && probe);
    e.feed(gain, 0, [](SampleTime t) { return float(t % 100) / 100.0f; });
    // Room for 4096 samples, while the test records 64 + 40 * 64 = 2624. The recorder's own vector
    // then never grows inside the counted stretch.
    e.record(gain, 1)->samples.reserve(64 * 64);
    ASSERT_TRUE(e.start());
    // One block runs before the counting, so work done the first time the modules play is not
    // counted.
    e.run(64);

    uint64_t allocations = 0;
    for (int block = 0; block < 40; ++block)
    {
        const float level = float(block) / 40.0f;
        // Sent before the scope opens, because building the word list allocates memory on the
        // test's side. Serving the messages falls inside the scope.
        sendToModule(*e.master, probe->handle, 2, {block, block});
        sendToModule(*e.master, probe->handle, 1, {block % 64});
        AllocationScope scope;
        // The offset grows with the block from 0 to 39, so the event stays within the 64 samples
        // about to run and meets a different position each time.
        gain->QueuePinEvent(e.master->Clock() + block, 2, DT_FLOAT, &level, 4);
        e.master->ServiceMessageQueues();
        e.master->Process(64);
        allocations += scope.allocations();
    }
    EXPECT_EQ(allocations, 0u);
}
