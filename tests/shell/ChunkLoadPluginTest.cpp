// Chunks a host keeps (a song, a bank) set into an exported plug-in with the command-line host, after
// the design has lost a parameter the chunk names: the program names and every value that still has
// its parameter are applied, what has none is said, and the host hears the chunk was applied (in
// part, says kshost, and the run succeeds). Only a chunk cut short changes nothing and fails the run.
#include "KshostPluginKit.h"
#include "support/SliderPluginDesign.h"

#include "engine/Helpers.h"
#include "platform/afx/CArchive.h"
#include "platform/afx/CFile.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace
{
using namespace shelltest;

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
