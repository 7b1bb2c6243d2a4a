// End to end: an exported design hosting a plug-in, played by the command-line host. A hosted plug-in
// is loaded from its own file, as its maker expects: a library it links beside itself (run path
// "$ORIGIN") and a file it finds beside its own library (dladdr) are found, and it plays where no
// cache folder can be written. The libraries a design carries are unpacked only into a cache folder
// of the run-time's own.

#include "VsthostTestKit.h"

#include "../shell/KshostPluginKit.h"
#include "platform/sys/WavFile.h"
#include "support/HostedPluginDesign.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace
{
using namespace vsthosttest;

const std::string kOwnFilePluginOrigin = KS_HOSTING_PLUGIN_ORIGIN;
const std::string kOwnFileOriginGain = KS_HOSTING_ORIGIN_GAIN;
const std::string kOwnFilePluginData = KS_HOSTING_PLUGIN_DATA;

/// Root may write anywhere: a run that must meet a folder it cannot write runs as "nobody".
std::string ownFileAsOrdinaryUser()
{
    return ::geteuid() == 0 ? "setpriv --reuid=65534 --regid=65534 --clear-groups " : "";
}

/// Plays `library` with the command-line host on `frames` of its ramp (`environment` before the
/// host's command); the run, with channel 0 of its output in `left`.
ks::test::ToolRun ownFilePlay(const ks::test::TempFolder& folder, const std::string& library,
                              const std::string& environment, int64_t frames, std::vector<float>& left)
{
    std::filesystem::create_directory(folder.file("out"));
    std::filesystem::permissions(folder.file("out"), std::filesystem::perms::all);
    const std::string out = folder.file("out/out.wav");
    const ks::test::ToolRun run = ks::test::runPluginTool(
        "VST_PATH=" + ks::test::quoted(folder.file("vst")) + " " + environment + " " + KS_KSHOST_PATH +
        " run " + ks::test::quoted(library) + " --in ramp --frames " + std::to_string(frames) +
        " --block 512 --out " + ks::test::quoted(out));
    ks::WavAudio audio;
    std::string error;
    left.clear();
    if (ks::readWavFile(out, audio, error))
        for (size_t t = 0; t < audio.frames(); ++t)
            left.push_back(audio.samples[t * audio.channels]);
    return run;
}

/// Samples of `left` that are not the host's ramp times `gain`.
size_t ownFileWrong(const std::vector<float>& left, float gain)
{
    size_t wrong = 0;
    for (size_t t = 0; t < left.size(); ++t)
        wrong += left[t] != ks::test::hostRamp(int64_t(t), 0) * gain;
    return wrong;
}

// Each plug-in plays at the level it finds: 3 from the library beside it, 0.375 from the file beside
// it, its own 2 where no cache folder can be made (no home, a home it cannot write).
TEST(KshostHostedOwnFile, APluginFindsWhatItShipsBesideItAndPlaysWithoutACacheFolder)
{
    // Each row places the plug-in in the folder "vst" and gives the host's environment.
    const struct
    {
        const char* name;
        std::function<std::string(const ks::test::TempFolder&)> place;
        float gain;
    } rows[] = {
        {"a library it links beside it through $ORIGIN",
         [](const ks::test::TempFolder& f)
         {
             std::filesystem::copy_file(kOwnFilePluginOrigin, f.file("vst/Bundled.so"));
             std::filesystem::copy_file(kOwnFileOriginGain, f.file("vst/libks_hosting_origin_gain.so"));
             return std::string();
         },
         3.0f},
        {"a file beside its own library, found with dladdr",
         [](const ks::test::TempFolder& f)
         {
             std::filesystem::copy_file(kOwnFilePluginData, f.file("vst/Bundled.so"));
             ks::test::writeText(f.file("vst/hosting-level.txt"), "0.375");
             return std::string();
         },
         0.375f},
        {"no home folder",
         [](const ks::test::TempFolder& f)
         {
             std::filesystem::copy_file(kPlugin, f.file("vst/Bundled.so"));
             return std::string("env -u HOME -u XDG_CACHE_HOME");
         },
         2.0f},
        {"a home folder it cannot write",
         [](const ks::test::TempFolder& f)
         {
             std::filesystem::copy_file(kPlugin, f.file("vst/Bundled.so"));
             std::filesystem::create_directory(f.file("home"));
             ::chmod(f.file("home").c_str(), 0555);
             return "HOME=" + ks::test::quoted(f.file("home")) + " " + ownFileAsOrdinaryUser();
         },
         2.0f},
    };
    for (const auto& row : rows)
    {
        SCOPED_TRACE(row.name);
        ks::test::TempFolder folder;
        // Readable by all: the host may run as another user.
        ::chmod(folder.path().c_str(), 0755);
        std::filesystem::create_directory(folder.file("vst"));
        const std::string environment = row.place(folder);
        ks::test::HostedPluginDesignSpec plan;
        plan.record.fileName = u"Bundled.so";
        const std::string library =
            shelltest::exportDesignTo(folder, "Hosting", ks::test::writeHostedPluginDesign(plan));
        ASSERT_TRUE(std::filesystem::exists(library));
        std::vector<float> left;
        const ks::test::ToolRun run = ownFilePlay(folder, library, environment, 4096, left);
        ASSERT_EQ(run.status, 0) << run.output;
        ASSERT_EQ(left.size(), 4096u) << run.output;
        EXPECT_EQ(ownFileWrong(left, row.gain), 0u) << run.output;
        EXPECT_EQ(run.output.find("Can't load VST Plugin"), std::string::npos) << run.output;
        EXPECT_FALSE(std::filesystem::exists(folder.file("home/.cache"))) << "nothing is copied";
    }
}

// A hosted plug-in the design carries is unpacked into the cache folder and played from there when
// the folder is the run-time's own; a "kestrune" cache folder that others can write to, or that
// another user owns, is not used: the user is told why, nothing is written there, the carried
// library is not loaded (the plug-in is silent) and the rest of the design plays.
TEST(KshostHostedOwnFile, ACacheFolderOthersCouldChangeIsNotUsed)
{
    const struct
    {
        const char* name;
        mode_t mode;
        bool otherOwner;
        const char* why;
    } rows[] = {
        {"its own folder", 0700, false, nullptr},
        {"a folder others can write to", 0777, false, "other users can write to "},
        {"a folder another user owns", 0755, true, " belongs to another user"},
    };
    for (const auto& row : rows)
    {
        SCOPED_TRACE(row.name);
        if (row.otherOwner && ::geteuid() != 0) continue; // only root can give a folder away
        ks::test::TempFolder folder;
        std::filesystem::create_directory(folder.file("vst"));
        const std::string cache = folder.file("cache");
        const std::string own = cache + "/kestrune";
        std::filesystem::create_directories(own);
        ::chmod(own.c_str(), row.mode);
        if (row.otherOwner)
        {
            ASSERT_EQ(::chown(own.c_str(), 65534, 65534), 0);
        }
        ks::test::HostedPluginDesignSpec plan;
        plan.record.fileName = u"Carried.so";
        plan.embedded.emplace_back(u"Carried.so", ks::test::readBytes(kPlugin));
        const std::string library =
            shelltest::exportDesignTo(folder, "Hosting", ks::test::writeHostedPluginDesign(plan));
        ASSERT_TRUE(std::filesystem::exists(library));

        std::vector<float> left;
        const ks::test::ToolRun run =
            ownFilePlay(folder, library, "XDG_CACHE_HOME=" + ks::test::quoted(cache), 2048, left);
        ASSERT_EQ(run.status, 0) << run.output;
        ASSERT_EQ(left.size(), 2048u) << run.output;
        const std::string told = "The libraries this design carries are not unpacked, and not loaded: ";
        if (!row.why)
        {
            EXPECT_EQ(ownFileWrong(left, 2.0f), 0u) << run.output;
            EXPECT_EQ(run.output.find(told), std::string::npos) << run.output;
            continue;
        }
        EXPECT_EQ(ownFileWrong(left, 0.0f), 0u) << "silence: " << run.output;
        const std::string reason = std::string(row.why)[0] == ' ' ? own + row.why : row.why + own;
        EXPECT_NE(run.output.find(told + reason + "."), std::string::npos) << run.output;
        EXPECT_NE(run.output.find("VST Plugin \"Carried.so\" is not loaded"), std::string::npos)
            << run.output;
        EXPECT_TRUE(std::filesystem::is_empty(own)) << "nothing is written there";
    }
}
} // namespace
