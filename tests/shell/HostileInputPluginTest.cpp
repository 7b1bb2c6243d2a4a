// What a host or a design can hand the plug-in that once took the host down, played through the
// exported plug-in with the command-line host: designs whose plugs do not match their modules'
// pins, sample rates the engine cannot run at, and designs that host the plug-in's own library.
// Each run returns, with its message (a refused design fails the run).
#include "KshostPluginKit.h"

#include "platform/sys/WavFile.h"
#include "shell/ChunkState.h"
#include "support/DamagedDesigns.h"
#include "support/ExampleDesign.h"
#include "support/HostedPluginDesign.h"
#include "support/SliderPluginDesign.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <dlfcn.h>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <string>
#include <unistd.h>
#include <vector>

using namespace shelltest;

namespace
{
/// The example without host controls: the plain voice (saw, filter, envelope, VCA).
std::vector<uint8_t> plainExample()
{
    ks::test::ExampleDesignOptions options;
    options.hostControls = false;
    return ks::test::writeExampleDesign(options);
}

double peakOf(const ks::WavAudio& audio)
{
    double peak = 0.0;
    for (float v : audio.samples)
        peak = std::max(peak, double(std::fabs(v)));
    return peak;
}

/// A design whose only module is a "VST Plugin" naming the library `fileName`.
std::vector<uint8_t> hostingDesign(const char16_t* fileName)
{
    ks::test::HostedPluginDesignSpec plan;
    plan.record.fileName = fileName;
    return ks::test::writeHostedPluginDesign(plan);
}
} // namespace

class KshostHostileInput : public KshostPlugin
{
protected:
    /// The phrase played through `library` for `frames` samples into `out`; extra options before.
    ToolRun play(const std::string& library, const std::string& options, const std::string& out,
                 int frames = 44100)
    {
        const std::string midi = folder.file("phrase.mid");
        if (!std::filesystem::exists(midi)) writeBytes(midi, ks::test::writeExampleMidiFile());
        return kshost("run " + quoted(library) + " " + options + " --rate 44100 --block 512 --frames " +
                      std::to_string(frames) + " --midi " + quoted(midi) + " --out " + quoted(out));
    }
    ks::WavAudio read(const std::string& path)
    {
        ks::WavAudio audio;
        std::string error;
        EXPECT_TRUE(ks::readWavFile(path, audio, error)) << error;
        return audio;
    }
};

TEST_F(KshostHostileInput, DesignsWhosePlugsDoNotMatchTheirPinsAreRefusedWithAMessage)
{
    // The same voice undamaged plays, with no such message.
    const std::string out = folder.file("out.wav");
    const ToolRun good = play(exportDesign("Good", plainExample()), "", out);
    ASSERT_EQ(good.status, 0) << good.output;
    EXPECT_EQ(good.output.find("cannot run"), std::string::npos) << good.output;
    EXPECT_GT(peakOf(read(out)), 0.01);

    for (const ks::test::DamagedDesign& damaged : ks::test::damagedExampleDesigns())
    {
        SCOPED_TRACE(damaged.name);
        // The exporter refuses such a design: it is the data file beside a copy of the plain library.
        const std::string library = folder.file(damaged.name + ".so");
        std::filesystem::copy_file(KS_PLUGIN_PATH, library,
                                   std::filesystem::copy_options::overwrite_existing);
        writeBytes(folder.file(damaged.name + ".dat"), damaged.bytes);
        const ToolRun run = play(library, "", out);
        // The run returns, and fails: the plug-in refused its design.
        ASSERT_EQ(run.status, 1) << run.output;
        EXPECT_NE(run.output.find("the plug-in refused to start its design"), std::string::npos)
            << run.output;
        EXPECT_NE(run.output.find("This design cannot run, it may be damaged: the module \"Voice." +
                                  damaged.module + "\": pin \""),
                  std::string::npos)
            << run.output;
        // Refused: the host gets silence.
        EXPECT_EQ(peakOf(read(out)), 0.0);
    }
}

TEST_F(KshostHostileInput, DesignsWhoseRecordsReadButDoNotFitTheirModulesAreRefusedWithAMessage)
{
    struct Expected
    {
        const char* name;
        const char* message;
    };
    const Expected expected[] = {
        {"io-plug-cutoff-datatype-10", "This design cannot run, it may be damaged: the module \"Voice.IO "
                                       "Mod\": pin \"Cutoff\" does not match its "
                                       "twin across the container's boundary."},
        {"vca-described-as-slider",
         "This design cannot run, it may be damaged: the module \"Voice.VCA\": pin "
         "\"Signal Out\" (id 6) has no plug."},
    };
    const std::vector<ks::test::DamagedDesign> designs = ks::test::mismatchedExampleDesigns();
    ASSERT_EQ(designs.size(), std::size(expected));
    const std::string out = folder.file("out.wav");
    for (size_t i = 0; i < designs.size(); ++i)
    {
        SCOPED_TRACE(designs[i].name);
        EXPECT_EQ(designs[i].name, expected[i].name);
        // The plug-in library with the design beside it: the exporter, which starts the engine as
        // the plug-in does, may refuse such a design before it is ever played.
        const std::string library = folder.file(designs[i].name + ".so");
        std::filesystem::copy_file(KS_PLUGIN_PATH, library);
        writeBytes(folder.file(designs[i].name + ".dat"), designs[i].bytes);
        // The host plays silence to the end, then fails the run: the plug-in refused its design.
        const ToolRun run = play(library, "", out);
        ASSERT_EQ(run.status, 1) << run.output;
        EXPECT_NE(run.output.find("host end"), std::string::npos) << run.output;
        EXPECT_NE(run.output.find(expected[i].message), std::string::npos) << run.output;
        EXPECT_EQ(peakOf(read(out)), 0.0);
    }
}

TEST_F(KshostHostileInput, BlockSizesBeyondWhatTheEngineIsBuiltForAreRefusedAndTheRunReturns)
{
    const std::string library = exportDesign("Blocks", plainExample());
    const std::string out = folder.file("out.wav");
    for (const char* size : {"2147483647", "1048577"})
    {
        SCOPED_TRACE(size);
        const ToolRun run = play(library, std::string("--plugin-block ") + size, out);
        ASSERT_EQ(run.status, 0) << run.output;
        EXPECT_NE(
            run.output.find(std::string("The host's block size of ") + size +
                            " samples cannot be used (it must be 1048576 samples or fewer): the plug-in "
                            "keeps 1024 samples."),
            std::string::npos)
            << run.output;
        // The plug-in plays on at the size it had.
        EXPECT_GT(peakOf(read(out)), 0.01);
    }
}

TEST_F(KshostHostileInput, AnEngineBeyondTheMemoryThereIsIsReportedAndPlaysSilence)
{
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the address sanitizer reserves more address space than the limit allows";
#else
    // The host's process may take 400 MB of address space: enough to play at a block of 512, not
    // for the example's audio plugs at a block of 1,048,573 samples (a prime: no smaller
    // sub-block), about 600 MB.
    const std::string library = exportDesign("Memory", plainExample());
    const std::string out = folder.file("out.wav");
    const std::string midi = folder.file("phrase.mid");
    writeBytes(midi, ks::test::writeExampleMidiFile());
    auto run = [&](const char* block)
    {
        return runPluginTool(std::string("ulimit -v 400000; ") + KS_KSHOST_PATH + " run " + quoted(library) +
                             " --plugin-block " + block + " --rate 44100 --block 512 --frames 22050 --midi " +
                             quoted(midi) + " --out " + quoted(out));
    };
    const ToolRun small = run("512");
    ASSERT_EQ(small.status, 0) << small.output;
    EXPECT_GT(peakOf(read(out)), 0.01);

    const ToolRun large = run("1048573");
    ASSERT_EQ(large.status, 1) << large.output;
    EXPECT_NE(large.output.find("host end"), std::string::npos) << large.output;
    EXPECT_NE(
        large.output.find("There is not enough memory to run this design at the host's block size of 1048573 "
                          "samples: the plug-in plays silence."),
        std::string::npos)
        << large.output;
    EXPECT_EQ(peakOf(read(out)), 0.0);
#endif
}

TEST_F(KshostHostileInput, RatesTheEngineCannotRunAtAreRefusedAndTheRunReturns)
{
    const std::string library = exportDesign("Rates", plainExample());
    const std::string out = folder.file("out.wav");
    struct Case
    {
        const char* given;
        const char* shown;
    };
    for (const Case& c :
         {Case{"0", "0"}, Case{"-1", "-1"}, Case{"nan", "nan"}, Case{"0.5", "0.5"}, Case{"inf", "inf"}})
    {
        SCOPED_TRACE(c.given);
        const ToolRun run = play(library, std::string("--plugin-rate ") + c.given, out);
        ASSERT_EQ(run.status, 0) << run.output;
        EXPECT_NE(
            run.output.find(std::string("The host's sample rate of ") + c.shown +
                            " Hz cannot be used (it must be 1 Hz or more): the plug-in keeps 44100 Hz."),
            std::string::npos)
            << run.output;
        // The plug-in plays on at the rate it had.
        EXPECT_GT(peakOf(read(out)), 0.01);
    }
    // A rate of 1 Hz is a rate: taken without a word, and the run returns.
    const ToolRun slow = play(library, "--plugin-rate 1", out, 4096);
    ASSERT_EQ(slow.status, 0) << slow.output;
    EXPECT_EQ(slow.output.find("cannot be used"), std::string::npos) << slow.output;
}

TEST_F(KshostHostileInput, ADesignThatHostsItsOwnLibraryIsRefusedAndTheEntryReturns)
{
    const std::string out = folder.file("out.wav");
    const std::string vstPath = "VST_PATH=" + quoted(folder.path()) + " ";
    const std::string refusedSelf = "Can't load VST Plugin(it is the plug-in that holds this design";

    // By its own name, found by its stem in VST_PATH.
    const std::string self = exportDesign("Self", hostingDesign(u"C:\\VST\\Self.dll"));
    ToolRun run = runPluginTool(vstPath + KS_KSHOST_PATH + " run " + quoted(self) + " --frames 2048 --out " +
                                quoted(out));
    ASSERT_EQ(run.status, 0) << run.output;
    // One message, naming the plug-in that speaks, with the refusal as its reason.
    EXPECT_NE(run.output.find("Self.so: VST Plugin \"Self.dll\" is not loaded: " + refusedSelf),
              std::string::npos)
        << run.output;
    EXPECT_EQ(run.output.find("no library of that name"), std::string::npos) << run.output;

    // Through a hard link to it: the same file under another name.
    const std::string holder = exportDesign("Holder", hostingDesign(u"Link.dll"));
    std::filesystem::create_hard_link(holder, folder.file("Link.so"));
    run = runPluginTool(vstPath + KS_KSHOST_PATH + " run " + quoted(holder) + " --frames 2048 --out " +
                        quoted(out));
    ASSERT_EQ(run.status, 0) << run.output;
    EXPECT_NE(run.output.find(refusedSelf), std::string::npos) << run.output;

    // Through another plug-in that hosts it back: the second instance of the first library, asked
    // for while the first is being made on the same thread, is refused.
    const std::string first = exportDesign("First", hostingDesign(u"Second.dll"));
    exportDesign("Second", hostingDesign(u"First.dll"));
    run = runPluginTool(vstPath + KS_KSHOST_PATH + " run " + quoted(first) + " --frames 2048 --out " +
                        quoted(out));
    ASSERT_EQ(run.status, 0) << run.output;
    EXPECT_NE(run.output.find("This plug-in was asked for a new instance while it was making one"),
              std::string::npos)
        << run.output;
}

namespace
{
using ks::test::DesignBuilder;
using SweepNode = DesignBuilder::Node;

/// The nodes of one kind among a builder's nodes, in the order made.
std::vector<SweepNode*> sweepNodes(const DesignBuilder& b, SweepNode::Kind kind)
{
    std::vector<SweepNode*> found;
    for (SweepNode* n : b.nodes())
        if (n->kind == kind || (kind == SweepNode::Module && n->kind == SweepNode::Container))
            found.push_back(n);
    return found;
}

/// Every variant of the design `write` writes with one field changed: each pin description's and
/// each container IO plug's datatype set to every type and one far past them, and each module's
/// description reference pointed at each other description the design carries.
std::vector<std::vector<uint8_t>> sweptVariants(const std::function<std::vector<uint8_t>()>& write)
{
    size_t pins = 0, ioPlugs = 0, modules = 0, infos = 0;
    {
        DesignBuilder::EditScope count(
            [&](const DesignBuilder& b, SweepNode*&, std::vector<SweepNode*>&)
            {
                pins = sweepNodes(b, SweepNode::Pin).size();
                ioPlugs = sweepNodes(b, SweepNode::IoPlug).size();
                modules = sweepNodes(b, SweepNode::Module).size();
                infos = sweepNodes(b, SweepNode::Info).size();
            });
        write();
    }
    std::vector<std::vector<uint8_t>> variants;
    auto variant = [&](SweepNode::Kind kind, size_t at,
                       const std::function<void(SweepNode&, const DesignBuilder&)>& edit)
    {
        DesignBuilder::EditScope scope(
            [&](const DesignBuilder& b, SweepNode*&, std::vector<SweepNode*>&)
            {
                const std::vector<SweepNode*> nodes = sweepNodes(b, kind);
                if (at < nodes.size()) edit(*nodes[at], b);
            });
        variants.push_back(write());
    };
    const int32_t datatypes[] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 255};
    for (int32_t datatype : datatypes)
    {
        for (size_t i = 0; i < pins; ++i)
            variant(SweepNode::Pin, i,
                    [datatype](SweepNode& n, const DesignBuilder&) { n.pin.datatype = datatype; });
        for (size_t i = 0; i < ioPlugs; ++i)
            variant(SweepNode::IoPlug, i,
                    [datatype](SweepNode& n, const DesignBuilder&) { n.datatype = datatype; });
    }
    for (size_t m = 0; m < modules; ++m)
        for (size_t i = 0; i < infos; ++i)
            variant(SweepNode::Module, m,
                    [i](SweepNode& n, const DesignBuilder& b)
                    {
                        SweepNode* info = sweepNodes(b, SweepNode::Info)[i];
                        if (n.info != info) n.info = info;
                    });
    return variants;
}

/// Standard error kept in a file while it lives (the plug-in's messages go there without a
/// display); text() is what was written.
class StandardErrorCapture
{
public:
    explicit StandardErrorCapture(std::string path) : path_(std::move(path))
    {
        std::fflush(stderr);
        saved_ = dup(2);
        const int file = open(path_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        dup2(file, 2);
        close(file);
    }
    ~StandardErrorCapture() { restore(); }
    StandardErrorCapture(const StandardErrorCapture&) = delete;
    StandardErrorCapture& operator=(const StandardErrorCapture&) = delete;
    std::string text()
    {
        restore();
        std::ifstream in(path_);
        return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    }

private:
    void restore()
    {
        if (saved_ < 0) return;
        std::fflush(stderr);
        dup2(saved_, 2);
        close(saved_);
        saved_ = -1;
    }
    std::string path_;
    int saved_ = -1;
};

size_t countOf(const std::string& text, const std::string& what)
{
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
        ++n;
    return n;
}

using PluginEntry = AEffect* (*)(audioMasterCallback);

/// The plug-in library copied as `path` and loaded into this process (kept loaded: the GUI
/// context's lock lives as long as the process); its entry, which makes an instance for the ".dat"
/// file beside `path` each time it is called. Null when it could not be loaded.
PluginEntry loadPluginCopy(const std::string& path)
{
    std::filesystem::copy_file(KS_PLUGIN_PATH, path);
    void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    EXPECT_NE(handle, nullptr) << dlerror();
    return handle ? reinterpret_cast<PluginEntry>(dlsym(handle, "VSTPluginMain")) : nullptr;
}

/// What the plug-in did with each design: made no instance, refused to run it (with its
/// message), or played it.
struct SweepTally
{
    int notMade = 0;
    int played = 0;
    int nonFinite = 0;
};

/// One instance of the library's entry for each design (written as the ".dat" beside the
/// library), played as a host plays: rate, block size, resume, blocks with a note, suspend, close.
SweepTally playEach(PluginEntry entry, const std::string& dataFile,
                    const std::vector<std::vector<uint8_t>>& designs)
{
    SweepTally tally;
    constexpr int32_t kFrames = 64;
    for (const std::vector<uint8_t>& design : designs)
    {
        writeBytes(dataFile, design);
        AEffect* effect = entry(testHost);
        if (!effect)
        {
            ++tally.notMade;
            continue;
        }
        auto dispatch = [effect](int32_t opcode, intptr_t value = 0, void* ptr = nullptr, float opt = 0)
        { return effect->dispatcher(effect, opcode, 0, value, ptr, opt); };
        dispatch(effSetSampleRate, 0, nullptr, 44100.0f);
        dispatch(effSetBlockSize, kFrames);
        dispatch(effMainsChanged, 1);
        std::vector<std::vector<float>> channels(
            size_t(std::max(effect->numInputs, 0) + std::max(effect->numOutputs, 0)) + 2,
            std::vector<float>(kFrames, 0.25f));
        std::vector<float*> in, out;
        for (int32_t i = 0; i <= effect->numInputs; ++i)
            in.push_back(channels[size_t(i)].data());
        for (int32_t i = 0; i <= effect->numOutputs; ++i)
            out.push_back(channels[size_t(effect->numInputs + 1 + i)].data());
        VstMidiEvent note{};
        note.type = kVstMidiType;
        note.byteSize = sizeof note;
        note.midiData[0] = char(0x90);
        note.midiData[1] = 60;
        note.midiData[2] = 100;
        VstEvents events{};
        events.numEvents = 1;
        events.events[0] = reinterpret_cast<VstEvent*>(&note);
        dispatch(effProcessEvents, 0, &events);
        for (int block = 0; block < 3; ++block)
            effect->processReplacing(effect, in.data(), out.data(), kFrames);
        for (int32_t i = 0; i < effect->numOutputs; ++i)
            for (float v : channels[size_t(effect->numInputs + 1 + i)])
                if (!std::isfinite(v)) ++tally.nonFinite;
        dispatch(effMainsChanged, 0);
        dispatch(effClose);
        ++tally.played;
    }
    return tally;
}
} // namespace

TEST_F(KshostHostileInput, EveryTypeAndDescriptionReferenceOfSmallDesignsIsRefusedOrPlays)
{
    // One library, loaded once; each design is the ".dat" beside it when its entry is called.
    const PluginEntry entry = loadPluginCopy(folder.file("Sweep.so"));
    ASSERT_NE(entry, nullptr);

    ks::test::ExampleDesignOptions saw;
    saw.sawOnly = true;
    saw.hostControls = false;
    const std::function<std::vector<uint8_t>()> writers[] = {
        [] { return writePassThroughDesign(); },
        [] { return ks::test::writeSliderPluginDesign(); },
        [saw] { return ks::test::writeExampleDesign(saw); },
    };
    std::vector<std::vector<uint8_t>> designs;
    for (const auto& write : writers)
        for (std::vector<uint8_t>& variant : sweptVariants(write))
            designs.push_back(std::move(variant));

    // The plug-in's messages (one per refusal) go to standard error: kept in a file and counted.
    StandardErrorCapture messages(folder.file("messages.txt"));
    const SweepTally tally = playEach(entry, folder.file("Sweep.dat"), designs);
    const size_t refusedToRun = countOf(messages.text(), "This design cannot run");
    RecordProperty("designs", int(designs.size()));
    std::cout << designs.size() << " designs: " << tally.notMade << " made no instance, " << tally.played
              << " played (" << refusedToRun << " of them refused to run, with the message)\n";
    EXPECT_EQ(size_t(tally.notMade + tally.played), designs.size());
    EXPECT_GT(refusedToRun, 0u);
    EXPECT_GT(tally.played, int(refusedToRun));
    EXPECT_EQ(tally.nonFinite, 0);
}

TEST_F(KshostHostileInput, ACutChunkChangesNothingAndIsSaidOnceAForeignOneIsAppliedInPartAndSaidEachTime)
{
    const PluginEntry entry = loadPluginCopy(folder.file("Chunks.so"));
    ASSERT_NE(entry, nullptr);
    auto chunkOf = [](AEffect* effect)
    {
        void* data = nullptr;
        const intptr_t size = effect->dispatcher(effect, effGetChunk, 0, 0, &data, 0);
        const auto* bytes = static_cast<const uint8_t*>(data);
        return size > 0 && bytes ? std::vector<uint8_t>(bytes, bytes + size) : std::vector<uint8_t>();
    };
    // The answer of effSetChunk, and what the plug-in says of it when asked.
    auto setChunk = [](AEffect* effect, std::vector<uint8_t> bytes)
    {
        const intptr_t answer =
            effect->dispatcher(effect, effSetChunk, 0, intptr_t(bytes.size()), bytes.data(), 0);
        const intptr_t state =
            effect->dispatcher(effect, effVendorSpecific, ks::kChunkStateQuery, 0, nullptr, 0);
        return std::pair<intptr_t, intptr_t>(answer, state);
    };
    using Answer = std::pair<intptr_t, intptr_t>;
    const Answer whole{1, ks::kChunkAppliedWhole};
    const Answer inPart{1, ks::kChunkAppliedInPart};
    const Answer refused{0, ks::kChunkRefused};

    // A chunk of another design: none of its parameters belongs to the example.
    writeBytes(folder.file("Chunks.dat"), ks::test::writeSliderPluginDesign());
    AEffect* other = entry(testHost);
    ASSERT_NE(other, nullptr);
    const std::vector<uint8_t> otherChunk = chunkOf(other);
    other->dispatcher(other, effClose, 0, 0, nullptr, 0);
    ASSERT_GE(otherChunk.size(), 12u);
    // Its one parameter's handle (after the version and the count) made one the example lacks.
    std::vector<uint8_t> foreign = otherChunk;
    foreign[8] = 0x0F;
    foreign[9] = 0x27;

    writeBytes(folder.file("Chunks.dat"), ks::test::writeExampleDesign());
    AEffect* effect = entry(testHost);
    ASSERT_NE(effect, nullptr);
    effect->dispatcher(effect, effMainsChanged, 0, 1, nullptr, 0);
    EXPECT_EQ(effect->dispatcher(effect, effVendorSpecific, ks::kChunkStateQuery, 0, nullptr, 0), 0);
    const std::vector<uint8_t> before = chunkOf(effect);
    ASSERT_GT(before.size(), 64u);
    const std::vector<uint8_t> cut(before.begin(), before.begin() + ptrdiff_t(before.size() / 2));

    StandardErrorCapture messages(folder.file("messages.txt"));
    // The foreign chunk's names are applied and its one entry is said, each time it is set.
    for (int i = 0; i < 2; ++i)
        EXPECT_EQ(setChunk(effect, foreign), inPart);
    const std::vector<uint8_t> named = chunkOf(effect);
    // A host setting the same cut chunk again and again is told once; nothing of it is applied.
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(setChunk(effect, cut), refused);
    EXPECT_EQ(chunkOf(effect), named);
    // A chunk applied clears what was said: the next refusal is said again.
    EXPECT_EQ(setChunk(effect, before), whole);
    EXPECT_EQ(setChunk(effect, cut), refused);
    EXPECT_EQ(chunkOf(effect), before);
    effect->dispatcher(effect, effMainsChanged, 0, 0, nullptr, 0);
    effect->dispatcher(effect, effClose, 0, 0, nullptr, 0);

    const std::string shown = messages.text();
    EXPECT_EQ(countOf(shown, "Some parameters could not be loaded. (1 of 1)"), 2u) << shown;
    EXPECT_EQ(
        countOf(shown, "The chunk could not be loaded: it is damaged or cut short. Nothing was changed."), 2u)
        << shown;
}
