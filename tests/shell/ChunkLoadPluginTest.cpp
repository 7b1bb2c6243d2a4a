// Chunks a host keeps (a song, a bank) set into an exported plug-in with the command-line host, after
// the design has lost a parameter the chunk names: the program names and every value that still has
// its parameter are applied, what has none is said, and the host hears the chunk was applied (in
// part, says kshost, and the run succeeds). Only a chunk cut short, or one with bytes lost or added
// inside (that no longer reads as its layout says), changes nothing and fails the run. Whatever
// controller a chunk gives a parameter (every kind "Assign Controller" offers, what MIDI learn takes,
// the "no automation" of earlier versions), the design starts with it and plays.
#include "KshostPluginKit.h"
#include "support/CatalogueDesign.h"
#include "support/ChunkLandmarks.h"
#include "support/DesignBuilderPatch.h"
#include "support/ExampleDesign.h"
#include "support/SliderPluginDesign.h"

#include "document/ClassRegistrations.h"
#include "engine/Helpers.h"
#include "engine/UPlug.h"
#include "patch/AutomationCode.h"
#include "platform/afx/CArchive.h"
#include "platform/afx/CFile.h"
#include "shell/DialogModels.h"

#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

namespace
{
using namespace shelltest;
using ks::test::ChunkLandmarks;
using ks::test::chunkControllers;
using ks::test::chunkLandmarks;
using ks::test::chunkWithControllers;

constexpr int32_t kGainHandle = 3001;
constexpr int32_t kGainStoredId = 501;
constexpr int32_t kGoneId = 12345; // a parameter the design no longer has

/// One parameter, "Gain", at 5 V; programs "Half" and "Quarter".
std::vector<uint8_t> gainDesign()
{
    return ks::test::writeSliderRowDesign({{u"Gain", 5.0f, kGainHandle, kGainStoredId}}, false,
                                          {{0, u"Half"}, {1, u"Quarter"}});
}

std::vector<uint8_t> writeChunk(const std::function<void(CArchive&)>& write)
{
    CMemFile file;
    {
        CArchive ar(&file, CArchive::store);
        write(ar);
        ar.Close();
    }
    return file.Detach();
}

/// The names of a bank of 128 programs, "Old 0" to "Old 127".
void writeOldNames(CArchive& ar)
{
    ar << int32_t(128);
    for (int32_t i = 0; i < 128; ++i)
        ar << CString(u"Old " + IntToText(i));
}

/// A float entry's values (one for every program); the current layout adds the controller.
void writeVolts(CArchive& ar, float volts, bool currentLayout)
{
    ar << int32_t(1) << volts;
    if (currentLayout) ar << int32_t(-1) << CString(u"");
}

/// A chunk of the current layout: Gain at `volts` (unless negative), then an entry of a parameter
/// that is gone (when `gone`).
std::vector<uint8_t> currentChunk(float volts, bool gone)
{
    return writeChunk(
        [&](CArchive& ar)
        {
            std::vector<int32_t> handles;
            if (volts >= 0) handles.push_back(kGainHandle);
            if (gone) handles.push_back(kGoneId);
            ar << int32_t(852174) << int32_t(handles.size());
            for (int32_t handle : handles)
                ar << handle;
            writeOldNames(ar);
            if (volts >= 0)
            {
                ar << int32_t(6);
                writeVolts(ar, volts, true);
            }
            if (gone)
            {
                ar << int32_t(6);
                writeVolts(ar, 9.0f, true);
            }
        });
}

/// The layout that matched entries by stored id and stored no datatype: Gain at 3 V, then an entry
/// whose stored id is gone (it cannot be passed over).
std::vector<uint8_t> oldLayoutChunk()
{
    return writeChunk(
        [](CArchive& ar)
        {
            ar << int32_t(852171) << int32_t(0) << int32_t(2) << kGainStoredId << kGoneId;
            writeOldNames(ar);
            writeVolts(ar, 3.0f, false);
            writeVolts(ar, 9.0f, false);
        });
}

struct ChunkRow
{
    const char* name;
    std::vector<uint8_t> chunk;
    int status;
    std::string gain;     // the final line of the host's parameter 0
    std::string program;  // the final line of the program
    std::string said;     // the plug-in's message ("" none)
    std::string hostSays; // kshost's line: "in part", "refused" or "" (none)
    bool refreshed;       // the host was asked to refresh its display
};
} // namespace

TEST_F(KshostPlugin, ChunksOfADesignThatLostAParameterAreAppliedInPartOnlyACutOneIsRefused)
{
    const std::string library = exportDesign("Gain", gainDesign());
    ASSERT_FALSE(HasFailure());
    const std::vector<uint8_t> whole = currentChunk(4.0f, false);
    const std::string gain5 = "final param 0 0.5 \"5.00\"";
    const std::string someNotLoaded = "Some parameters could not be loaded. (";
    const ChunkRow rows[] = {
        {"old layout: Gain, then an entry whose stored id is gone", oldLayoutChunk(), 0,
         "final param 0 0.3 \"3.00\"", "final program 0 \"Old 0\"",
         "Parameters could not be loaded (old file version)", "in part", false},
        {"only a handle that is gone", currentChunk(-1.0f, true), 0, gain5, "final program 0 \"Old 0\"",
         someNotLoaded + "1 of 1)", "in part", true},
        {"Gain and a handle that is gone", currentChunk(4.0f, true), 0, "final param 0 0.4 \"4.00\"",
         "final program 0 \"Old 0\"", someNotLoaded + "1 of 2)", "in part", true},
        {"Gain alone", whole, 0, "final param 0 0.4 \"4.00\"", "final program 0 \"Old 0\"", "", "", true},
        {"cut short", std::vector<uint8_t>(whole.begin(), whole.end() - 6), 1, gain5,
         "final program 0 \"Half\"",
         "The chunk could not be loaded: it is damaged or cut short. Nothing was changed.", "refused", false},
    };
    for (const ChunkRow& row : rows)
    {
        SCOPED_TRACE(row.name);
        const std::string chunk = folder.file("song.chunk");
        ASSERT_TRUE(writeBytes(chunk, row.chunk));
        const ToolRun run =
            kshost("run " + quoted(library) + " --frames 512 --verbose --load-chunk " + quoted(chunk));
        EXPECT_EQ(run.status, row.status) << run.output;
        EXPECT_EQ(linesStarting(run.output, {"final param 0 "}), std::vector<std::string>{row.gain})
            << run.output;
        EXPECT_EQ(linesStarting(run.output, {"final program"}), std::vector<std::string>{row.program})
            << run.output;
        std::string hostLine;
        if (row.hostSays == "in part")
            hostLine = "kshost: " + library + ": the plug-in applied the chunk " + chunk + " in part";
        if (row.hostSays == "refused")
            hostLine = "kshost: " + library + ": the plug-in refused the chunk " + chunk;
        for (const std::string& text : {row.said, hostLine})
        {
            if (!text.empty())
            {
                EXPECT_NE(run.output.find(text), std::string::npos) << text << "\n" << run.output;
            }
        }
        if (row.said.empty())
        {
            EXPECT_EQ(run.output.find("could not be loaded"), std::string::npos) << run.output;
        }
        if (row.hostSays.empty())
        {
            EXPECT_EQ(run.output.find("kshost: " + library), std::string::npos) << run.output;
        }
        EXPECT_EQ(linesStarting(run.output, {"updateDisplay"}).size(), row.refreshed ? 1u : 0u) << run.output;
        const std::string answer = row.status == 0 ? ": 1" : ": 0";
        EXPECT_EQ(
            linesStarting(run.output, {"host setChunk"}),
            std::vector<std::string>{"host setChunk " + std::to_string(row.chunk.size()) + " bytes" + answer})
            << run.output;
    }
}

namespace
{
/// The text of "Name" in program p: about a hundred characters, another in every program.
CString damageText(int32_t program)
{
    std::u16string text = u"Take " + std::u16string(IntToText(program).view()) + u":";
    while (text.size() < size_t(96 + program % 13))
        text += char16_t(u'a' + (text.size() + size_t(program)) % 26);
    return CString(text);
}

/// "Synth" keeping 128 programs the host switches (a patch automator), each named: a "Text Entry"
/// whose text "Name" (handle 3001) is another in every program, and a "Slider" whose "Level" (handle
/// 3002) is too.
std::vector<uint8_t> textProgramsDesign()
{
    ks::registerDocumentSide();
    DesignBuilder b(112700);
    auto [containerInfo, containerSpare, ioInfo, ioSpare] = ks::test::boundaryInfos(b);
    ks::test::CatalogueModule entry = ks::test::catalogueModule(b, "Text Entry", u"Name");
    ks::test::CatalogueModule slider = ks::test::catalogueModule(b, "Slider", u"Level");
    ks::test::IoPair out = ks::test::ioPair(b, containerSpare, ioSpare, u"Out", DT_FSAMPLE, 1);
    DesignBuilder::Node* automatorInfo = b.moduleInfo(u"KS Patch Automator", 0x2180, {});
    std::vector<DesignBuilder::Node*> children{b.module(ioInfo, u"IO Mod", {out.inner}), entry.module,
                                               slider.module, b.module(automatorInfo, u"Patch Automator", {}),
                                               b.line(slider.plug(u"Signal Out"), out.inner)};
    ks::test::PatchManagerSpec patches;
    ks::test::PatchParameterSpec name;
    name.typeId = 1;
    name.handle = 3001;
    name.name = u"Name";
    name.ownerModule = entry.module;
    std::vector<std::vector<uint8_t>> texts, levels;
    for (int32_t p = 0; p < 128; ++p)
    {
        texts.push_back(ks::test::valueBytes(damageText(p)));
        levels.push_back(ks::test::valueBytes(float(p % 10)));
        patches.programNames[p] = u"Program " + IntToText(p);
    }
    name.values = ks::test::oneVoice(texts);
    patches.parameters.push_back(name);
    ks::test::PatchParameterSpec level = ks::test::voltsParameter(slider.module, u"Level", 0.0f, 3002);
    level.values = ks::test::oneVoice(levels);
    patches.parameters.push_back(level);
    DesignBuilder::Node* main = ks::test::containerWithPatchManager(
        b, containerInfo, u"Synth", {out.outer}, children, ks::test::patchManager(b, patches));
    DesignBuilder::Node* root = b.container(containerInfo, u"Root", {}, {main});
    ks::test::DesignHeaderSpec header;
    header.programCount = 128;
    return b.writeDesign(root, {containerInfo, ioInfo, entry.info, slider.info, automatorInfo}, header);
}

/// `chunk` with `erase` bytes taken out at `at`, then `insert` put in there.
std::vector<uint8_t> spliced(std::vector<uint8_t> chunk, size_t at, size_t erase,
                             const std::vector<uint8_t>& insert)
{
    chunk.erase(chunk.begin() + ptrdiff_t(at), chunk.begin() + ptrdiff_t(at + erase));
    chunk.insert(chunk.begin() + ptrdiff_t(at), insert.begin(), insert.end());
    return chunk;
}

struct DamageRow
{
    const char* name;
    std::vector<uint8_t> chunk;
    bool inProgram; // tried on a single program's chunk too
};
} // namespace

TEST_F(KshostPlugin, ChunksWithBytesLostOrAddedInsideAreRefusedWholeAndSaidOnce)
{
    const std::string library = exportDesign("Texts", textProgramsDesign());
    ASSERT_FALSE(HasFailure());
    const std::string refusal =
        "The chunk could not be loaded: it is damaged or cut short. Nothing was changed.";
    for (const bool preset : {false, true})
    {
        SCOPED_TRACE(preset ? "one program" : "bank");
        const std::string mode = preset ? " --preset" : "";
        // The chunk the design gives, untouched: what every refused chunk must leave.
        const std::string own = folder.file("own.chunk");
        const ToolRun first =
            kshost("run --frames 512" + mode + " --save-chunk " + quoted(own) + " " + quoted(library));
        ASSERT_EQ(first.status, 0) << first.output;
        const std::vector<uint8_t> chunk = readBytes(own);
        const ToolRun again =
            kshost("run --frames 512" + mode + " --load-chunk " + quoted(own) + " " + quoted(library));
        ASSERT_EQ(again.status, 0) << "the chunk untouched is applied\n" << again.output;
        const ChunkLandmarks marks = chunkLandmarks(chunk);
        ASSERT_EQ(marks.end, chunk.size());
        // The patch memory lists the modules last read first: "Level", then "Name", the last entry.
        ASSERT_EQ(marks.entries.size(), 2u);
        const ChunkLandmarks::Entry &levels = marks.entries[0], &texts = marks.entries[1];
        ASSERT_EQ(chunk[levels.start], 6);
        ASSERT_EQ(chunk[texts.start], 1);
        const size_t programs = preset ? 1 : 128;
        ASSERT_EQ(marks.names.size(), programs);
        ASSERT_EQ(texts.values.size(), programs);
        const size_t someName = marks.names[programs / 3], someText = texts.values[programs / 2];
        const size_t someLevel = levels.values[programs / 2], lastText = texts.values.back();

        // Every row on a bank; those marked also on a single program's chunk.
        const DamageRow all[] = {
            {"a byte lost in a program name", spliced(chunk, someName + 9, 1, {}), true},
            {"a character lost in a program name", spliced(chunk, someName + 6, 2, {}), false},
            {"a byte added in a program name", spliced(chunk, someName + 7, 0, {'x'}), false},
            {"a character added in a program name", spliced(chunk, someName + 8, 0, {'x', 0}), false},
            {"63 bytes lost across program names", spliced(chunk, someName + 5, 63, {}), false},
            {"a byte lost in a level", spliced(chunk, someLevel + 1, 1, {}), false},
            {"a level added", spliced(chunk, someLevel, 0, {0, 0, 0x20, 0x41}), true},
            {"a byte lost in a text", spliced(chunk, someText + 41, 1, {}), false},
            {"a character lost in a text", spliced(chunk, someText + 40, 2, {}), false},
            {"three bytes added in a text", spliced(chunk, someText + 33, 0, {'a', 0, 'b'}), true},
            {"63 bytes lost from a text on", spliced(chunk, someText + 20, 63, {}), false},
            {"a text's length lost", spliced(chunk, someText + 3, 1, {}), false},
            {"a byte lost in the last text", spliced(chunk, lastText + 11, 1, {}), false},
            {"a character added in the last text", spliced(chunk, lastText + 10, 0, {'q', 0}), false},
            {"a byte lost in the last controller", spliced(chunk, texts.automation + 2, 1, {}), true},
            {"a byte left over after the last entry", spliced(chunk, chunk.size(), 0, {0}), true},
            {"a text left over after the last entry",
             spliced(chunk, chunk.size(), 0, {0xFF, 0xFE, 0xFF, 1, 'a', 0}), false},
        };
        std::vector<DamageRow> rows;
        for (const DamageRow& row : all)
            if (!preset || row.inProgram) rows.push_back(row);
        if (!preset)
        {
            rows.push_back({"a program's text lost",
                            spliced(chunk, texts.values[7], texts.values[8] - texts.values[7], {}), false});
            rows.push_back({"a program's text twice",
                            spliced(chunk, texts.values[8], 0,
                                    std::vector<uint8_t>(chunk.begin() + ptrdiff_t(texts.values[7]),
                                                         chunk.begin() + ptrdiff_t(texts.values[8]))),
                            false});
        }
        for (const DamageRow& row : rows)
        {
            SCOPED_TRACE(row.name);
            const std::string given = folder.file("damaged.chunk"), after = folder.file("after.chunk");
            ASSERT_TRUE(writeBytes(given, row.chunk));
            const ToolRun run = kshost("run --frames 512" + mode + " --load-chunk " + quoted(given) +
                                       " --save-chunk " + quoted(after) + " " + quoted(library));
            EXPECT_EQ(run.status, 1) << run.output;
            EXPECT_NE(run.output.find("kshost: " + library + ": the plug-in refused the chunk " + given),
                      std::string::npos)
                << run.output;
            size_t said = 0;
            for (size_t at = run.output.find(refusal); at != std::string::npos;
                 at = run.output.find(refusal, at + 1))
                ++said;
            EXPECT_EQ(said, 1u) << run.output;
            EXPECT_EQ(run.output.find("could not be loaded. ("), std::string::npos) << run.output;
            EXPECT_TRUE(readBytes(after) == chunk) << "the refused chunk changed the plug-in's state";
        }
    }
}

namespace
{
struct ControllerRow
{
    std::string name;
    int32_t code;
};

/// A code of every kind the "Assign Controller" list offers, as it makes them (numbered 7 where the
/// kind takes a number), and what MIDI learn takes from notes and pressure.
std::vector<ControllerRow> controllerRows()
{
    std::vector<ControllerRow> rows;
    for (size_t i = 0; i < ks::kControllerKinds.size(); ++i)
    {
        ks::AssignControllerModel model;
        model.kindIndex = int(i);
        model.number = 7;
        model.controllerIndex = 7;
        model.KindChanged();
        rows.push_back({CString(ks::kControllerKinds[i].name).ToUtf8(), std::max(model.Code(), -1)});
    }
    rows.push_back({"learnt from note 60's gate", ks::automationCode(ks::AutomationKind::PolyGate, 60)});
    rows.push_back(
        {"learnt from note 60's velocity", ks::automationCode(ks::AutomationKind::PolyVelocityKeyOn, 60)});
    rows.push_back({"Voice/Active", ks::automationCode(ks::AutomationKind::VoiceActive, 0)});
    return rows;
}

/// "Synth" keeping programs (a patch automator) with a parameter of each kind a panel control keeps:
/// a "Slider"'s float "Level" (to the output), a "Text Entry"'s text "Name" and a "List Entry"'s
/// enumeration "Choice".
std::vector<uint8_t> controllerKindsDesign()
{
    ks::registerDocumentSide();
    DesignBuilder b(112700);
    auto [containerInfo, containerSpare, ioInfo, ioSpare] = ks::test::boundaryInfos(b);
    ks::test::CatalogueModule entry = ks::test::catalogueModule(b, "Text Entry", u"Name");
    ks::test::CatalogueModule list = ks::test::catalogueModule(b, "List Entry", u"Choice");
    ks::test::CatalogueModule slider = ks::test::catalogueModule(b, "Slider", u"Level");
    ks::test::IoPair out = ks::test::ioPair(b, containerSpare, ioSpare, u"Out", DT_FSAMPLE, 1);
    DesignBuilder::Node* automatorInfo = b.moduleInfo(u"KS Patch Automator", 0x2180, {});
    std::vector<DesignBuilder::Node*> children{b.module(ioInfo, u"IO Mod", {out.inner}),
                                               entry.module,
                                               list.module,
                                               slider.module,
                                               b.module(automatorInfo, u"Patch Automator", {}),
                                               b.line(slider.plug(u"Signal Out"), out.inner)};
    ks::test::PatchManagerSpec patches;
    ks::test::PatchParameterSpec name;
    name.typeId = 1;
    name.handle = 3001;
    name.name = u"Name";
    name.ownerModule = entry.module;
    name.values = ks::test::oneVoice({ks::test::valueBytes(CString(u"Take one"))});
    patches.parameters.push_back(name);
    ks::test::PatchParameterSpec choice;
    choice.typeId = 0;
    choice.handle = 3003;
    choice.name = u"Choice";
    choice.ownerModule = list.module;
    choice.enumList = u"a,b,c";
    choice.values = ks::test::oneVoice({ks::test::valueBytes(int32_t(1))});
    patches.parameters.push_back(choice);
    patches.parameters.push_back(ks::test::voltsParameter(slider.module, u"Level", 4.0f, 3002));
    patches.programNames[0] = u"First";
    DesignBuilder::Node* main = ks::test::containerWithPatchManager(
        b, containerInfo, u"Synth", {out.outer}, children, ks::test::patchManager(b, patches));
    DesignBuilder::Node* root = b.container(containerInfo, u"Root", {}, {main});
    ks::test::DesignHeaderSpec header;
    header.programCount = 128;
    return b.writeDesign(root, {containerInfo, ioInfo, entry.info, list.info, slider.info, automatorInfo},
                         header);
}

/// Notes for the example: a chord held for a quarter of a second.
std::string controllerNotes()
{
    return "0 90 3C 64\n0 90 40 64\n0 90 43 64\n11025 80 3C 00\n11025 80 40 00\n11025 80 43 00\n";
}
} // namespace

TEST_F(KshostPlugin, ChunksGivingEveryKnobAnyControllerReopenWithItAndPlay)
{
    // A song saved after the user gave the knobs a controller, set into a new instance: the design
    // starts, notes sound (unless the chord itself closes the knobs), and the controllers are in the
    // chunk the instance gives back. The other
    // design's entries are a float, a text and an enumeration parameter.
    const std::string example = exportDesign("Example", ks::test::writeExampleDesign());
    const std::string kinds = exportDesign("Kinds", controllerKindsDesign());
    ASSERT_FALSE(HasFailure());
    const std::string events = folder.file("notes.txt");
    ASSERT_TRUE(writeText(events, controllerNotes()));
    for (const std::string& library : {example, kinds})
    {
        SCOPED_TRACE(library);
        const std::string own = folder.file("own.chunk");
        const ToolRun first = kshost("run --frames 512 --save-chunk " + quoted(own) + " " + quoted(library));
        ASSERT_EQ(first.status, 0) << first.output;
        const std::vector<uint8_t> chunk = readBytes(own);
        ASSERT_EQ(chunkControllers(chunk).size(), library == example ? 7u : 3u);
        for (const ControllerRow& row : controllerRows())
        {
            SCOPED_TRACE(row.name);
            const std::vector<uint8_t> song = chunkWithControllers(chunk, row.code);
            const std::string given = folder.file("song.chunk"), after = folder.file("after.chunk"),
                              out = folder.file("out.wav");
            ASSERT_TRUE(writeBytes(given, song));
            const ToolRun run =
                kshost("run --frames 22050 --events " + quoted(events) + " --load-chunk " + quoted(given) +
                       " --save-chunk " + quoted(after) + " --out " + quoted(out) + " " + quoted(library));
            ASSERT_EQ(run.status, 0) << run.output;
            EXPECT_EQ(run.output.find("cannot run"), std::string::npos) << run.output;
            EXPECT_EQ(run.output.find("kshost: " + library), std::string::npos) << run.output;
            EXPECT_EQ(chunkControllers(readBytes(after)), chunkControllers(song));
            // The example's knobs keep their values until their controller comes (the plug-in's own
            // All Notes Off at resume is none), so the notes sound; but knobs given the gate of a
            // note the chord plays follow it: all at their top (a ten-second attack too) while it is
            // held, so what sounds then is the gate's to say.
            const int32_t gateKey = row.code & 0x7F; // the chord's keys: 60, 64 and 67
            const bool followsAPlayedGate = (row.code >> 24) == int32_t(ks::AutomationKind::PolyGate) &&
                                            (gateKey == 60 || gateKey == 64 || gateKey == 67);
            if (library == example && !followsAPlayedGate)
            {
                EXPECT_GT(peakOfWav(out), 0.01f) << "the notes sound";
            }
        }
    }
}

TEST_F(KshostPlugin, ChunksOfTheVersionThatWroteNoControllerAsItsTopByteApplyWithNoController)
{
    // The previous version wrote a parameter without a controller as the module library marks it,
    // 0xFF000000: such a chunk applies whole, programs and values with it, and reads back with none.
    const int32_t earlierNone = int32_t(0xFF000000u);
    for (const char* name : {"Example", "Gain"})
    {
        SCOPED_TRACE(name);
        const std::string library =
            exportDesign(name, std::string(name) == "Gain" ? gainDesign() : ks::test::writeExampleDesign());
        ASSERT_FALSE(HasFailure());
        for (const bool preset : {false, true})
        {
            SCOPED_TRACE(preset ? "one program" : "bank");
            const std::string mode = preset ? " --preset" : "";
            const std::string own = folder.file("own.chunk");
            const ToolRun first =
                kshost("run --frames 512" + mode + " --save-chunk " + quoted(own) + " " + quoted(library));
            ASSERT_EQ(first.status, 0) << first.output;
            std::vector<uint8_t> chunk = readBytes(own);
            // Another value in the last program the chunk holds, and the earlier version's code on
            // every entry (or only on the first).
            const ChunkLandmarks marks = chunkLandmarks(chunk);
            const size_t value = marks.entries.front().values.back();
            const float volts = 1.25f;
            std::memcpy(chunk.data() + value, &volts, 4);
            for (const bool every : {true, false})
            {
                SCOPED_TRACE(every ? "every entry" : "the first entry");
                std::vector<uint8_t> song = chunk;
                if (every)
                    song = chunkWithControllers(chunk, earlierNone);
                else
                    for (size_t i = 0; i < 4; ++i)
                        song[marks.entries.front().automation + i] =
                            uint8_t(uint32_t(earlierNone) >> (8 * i));
                const std::string given = folder.file("song.chunk"), after = folder.file("after.chunk");
                ASSERT_TRUE(writeBytes(given, song));
                const ToolRun run = kshost("run --frames 512" + mode + " --load-chunk " + quoted(given) +
                                           " --save-chunk " + quoted(after) + " " + quoted(library));
                ASSERT_EQ(run.status, 0) << run.output;
                EXPECT_EQ(run.output.find("could not be loaded"), std::string::npos) << run.output;
                EXPECT_EQ(run.output.find("kshost: " + library), std::string::npos) << run.output;
                EXPECT_TRUE(readBytes(after) == chunk) << "applied whole, read back with no controller";
            }
        }
    }
}
