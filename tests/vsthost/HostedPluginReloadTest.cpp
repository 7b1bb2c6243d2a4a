// End to end: an exported design hosting the hosting test plug-in, played by the command-line host in
// real time while the plug-in's library is rebuilt the way a build does it (written under another
// name, then renamed over the library). The run-time notices on its own, reloads the plug-in with its
// values, tells the host to read its display again, and the sound goes on.

#include "VsthostTestKit.h"

#include "../shell/KshostPluginKit.h"
#include "platform/sys/WavFile.h"
#include "support/HostedPluginDesign.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>

#include <array>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <limits>
#include <set>
#include <thread>

namespace
{
/// The files under `folder` that some process maps (the private copies of hosted libraries live
/// there), without the kernel's " (deleted)".
std::set<std::string> reloadTestMappedUnder(const std::string& folder)
{
    std::set<std::string> mapped;
    std::error_code ignored;
    for (const auto& entry : std::filesystem::directory_iterator("/proc", ignored))
    {
        std::ifstream maps(entry.path() / "maps");
        std::string line;
        while (std::getline(maps, line))
        {
            const size_t at = line.find(folder);
            if (at == std::string::npos) continue;
            std::string path = line.substr(at);
            const std::string deleted = " (deleted)";
            if (path.size() > deleted.size() &&
                path.compare(path.size() - deleted.size(), deleted.size(), deleted) == 0)
                path.resize(path.size() - deleted.size());
            mapped.insert(path);
        }
    }
    return mapped;
}

/// True once `ready` answers true; false after `seconds`.
template <typename Ready> bool reloadTestWaitFor(int seconds, const Ready& ready)
{
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (std::chrono::steady_clock::now() < until)
    {
        if (ready()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
}

/// True once some process maps the library `path` (the host has loaded it); false after `seconds`.
bool reloadTestWaitUntilMapped(const std::string& path, int seconds)
{
    return reloadTestWaitFor(seconds, [&] { return reloadTestMappedUnder(path).count(path) > 0; });
}

/// The first `size` bytes of the file `path`.
std::vector<uint8_t> reloadTestHead(const std::string& path, size_t size)
{
    std::ifstream in(path, std::ios::binary);
    std::vector<uint8_t> bytes(size);
    in.read(reinterpret_cast<char*>(bytes.data()), std::streamsize(size));
    bytes.resize(size_t(in.gcount()));
    return bytes;
}

/// `bytes` written under a temporary name and renamed over `path`, as a build or download finishes.
void reloadTestRenameOver(const std::string& path, const std::vector<uint8_t>& bytes)
{
    ks::test::writeBytes(path + ".new", bytes);
    std::filesystem::rename(path + ".new", path);
}

size_t reloadTestCount(const std::string& text, const std::string& what)
{
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
        ++n;
    return n;
}

/// What each block of `frames` of channel 0 played, against the host's ramp on its input: '0'
/// silence, 'A' the plug-in's build of gain 2, 'B' its build of gain 5, '?' anything else.
std::string reloadTestBuildsHeard(const ks::WavAudio& audio, int64_t frames)
{
    std::string heard;
    for (int64_t start = 0; start + frames <= int64_t(audio.frames()); start += frames)
    {
        bool silent = true, a = true, b = true;
        for (int64_t t = start; t < start + frames; ++t)
        {
            const float in = ks::test::hostRamp(t, 0);
            const float out = audio.samples[size_t(t) * audio.channels];
            silent = silent && out == 0.0f;
            a = a && out == in * 2.0f;
            b = b && out == in * 5.0f;
        }
        heard += silent ? '0' : a ? 'A' : b ? 'B' : '?';
    }
    return heard;
}

/// `heard` with repeats collapsed and the silences left out.
std::string reloadTestBuildsInOrder(const std::string& heard)
{
    std::string order;
    for (char c : heard)
        if (c != '0' && (order.empty() || order.back() != c)) order += c;
    return order;
}

TEST(KshostHostedReload, ALibraryRenamedOverTheHostedOneIsReloadedWhileTheDesignPlays)
{
    ks::test::TempFolder folder;
    std::filesystem::create_directory(folder.file("vst"));
    const std::string hosted = folder.file("vst/Rebuilt.so");
    std::filesystem::copy_file(kPlugin, hosted);

    // Every program of the stored plug-in adds 0.25 to its gain of 2 (parameter 0).
    ks::test::HostedPluginDesignSpec plan;
    plan.record.fileName = u"Rebuilt.so";
    plan.record.parameterCount = 4;
    plan.record.programCount = 3;
    plan.record.currentProgram = 1;
    plan.record.programNames = {u"One", u"Two", u"Three"};
    plan.record.values.assign(3, {0.25f, 0.0f, 0.0f, 0.0f});
    const std::string library =
        shelltest::exportDesignTo(folder, "Hosting", ks::test::writeHostedPluginDesign(plan));
    ASSERT_FALSE(HasFailure());

    constexpr int64_t kFrames = 44100 * 5;
    const std::string out = folder.file("out.wav");
    ks::test::ToolRun run;
    std::thread host(
        [&]
        {
            run = ks::test::runPluginTool("VST_PATH=" + ks::test::quoted(folder.file("vst")) +
                                          " XDG_CACHE_HOME=" + ks::test::quoted(folder.file("cache")) + " " +
                                          KS_KSHOST_PATH + " run " + ks::test::quoted(library) +
                                          " --real-time --in ramp --frames " + std::to_string(kFrames) +
                                          " --block 512 --out " + ks::test::quoted(out));
        });
    const bool playing =
        reloadTestWaitFor(20, [&] { return !reloadTestMappedUnder(folder.file("cache")).empty(); });
    std::this_thread::sleep_for(std::chrono::seconds(1)); // well into the run
    std::filesystem::copy_file(kPlugin, hosted + ".new");
    std::filesystem::rename(hosted + ".new", hosted);
    host.join();
    ASSERT_TRUE(playing) << run.output;
    ASSERT_EQ(run.status, 0) << run.output;

    // The reload in the transcript: the host asked to read the display again, once, while it played.
    const std::vector<std::string> lines = ks::test::linesOf(run.output);
    const auto at = [&](const std::string& text)
    { return std::find(lines.begin(), lines.end(), text) - lines.begin(); };
    const auto isStart = [](const std::string& l) { return l.rfind("host start", 0) == 0; };
    const auto start = std::find_if(lines.begin(), lines.end(), isStart) - lines.begin();
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "updateDisplay other"), 1) << run.output;
    EXPECT_LT(start, at("updateDisplay other")) << run.output;
    EXPECT_LT(at("updateDisplay other"), at("host end")) << run.output;
    EXPECT_TRUE(ks::test::linesStarting(run.output, {"Hosting.so:"}).empty())
        << "the plug-in says nothing: " << run.output;

    // The sound before the change and after the reload: the plug-in's gain of 2 and its stored 0.25.
    ks::WavAudio audio;
    std::string error;
    ASSERT_TRUE(ks::readWavFile(out, audio, error)) << error;
    ASSERT_EQ(audio.channels, 2u);
    ASSERT_EQ(audio.frames(), size_t(kFrames));
    size_t wrongBefore = 0, wrongAfter = 0;
    for (int64_t t = 0; t < 22050; ++t)
        wrongBefore += audio.samples[size_t(2 * t)] != ks::test::hostRamp(t, 0) * 2.0f + 0.25f;
    for (int64_t t = kFrames - 22050; t < kFrames; ++t)
        wrongAfter += audio.samples[size_t(2 * t)] != ks::test::hostRamp(t, 0) * 2.0f + 0.25f;
    EXPECT_EQ(wrongBefore, 0u);
    EXPECT_EQ(wrongAfter, 0u) << "the reloaded plug-in plays with its stored values";
}

// The ways a library file changes under a playing host: present cut short when the design loads, a
// good build renamed over it, a louder build copied over it in place (`cp`), a cut-short copy and
// random bytes renamed over it, and a good build again. The host plays on through all of them, each
// good build is heard in turn, the damaged files are refused with a message and play silence.
TEST(KshostHostedReload, EveryGoodBuildIsHeardWhateverTheFileWentThrough)
{
    ks::test::TempFolder folder;
    std::filesystem::create_directory(folder.file("vst"));
    const std::string hosted = folder.file("vst/Rebuilt.so");
    const std::string cache = folder.file("cache");
    const auto quiet = std::filesystem::file_size(kPlugin);
    ks::test::writeBytes(hosted, reloadTestHead(kPlugin, 6000));

    ks::test::HostedPluginDesignSpec plan;
    plan.record.fileName = u"Rebuilt.so";
    plan.record.parameterCount = 4;
    const std::string library =
        shelltest::exportDesignTo(folder, "Hosting", ks::test::writeHostedPluginDesign(plan));
    ASSERT_FALSE(HasFailure());

#ifdef KS_SANITIZED
    constexpr int64_t kFrames = 44100 * 25; // each reload takes a good while longer
#else
    constexpr int64_t kFrames = 44100 * 10;
#endif
    constexpr int32_t kBlock = 512;
    const std::string out = folder.file("out.wav");
    const std::string errors = folder.file("errors.txt");
    ks::test::ToolRun run;
    std::thread host(
        [&]
        {
            // Standard error goes to a file that the test reads while the host plays.
            run = ks::test::runPluginTool(
                "VST_PATH=" + ks::test::quoted(folder.file("vst")) + " HOME=" +
                ks::test::quoted(folder.path()) + " XDG_CACHE_HOME=" + ks::test::quoted(cache) + " " +
                KS_KSHOST_PATH + " run " + ks::test::quoted(library) + " --real-time --in ramp --frames " +
                std::to_string(kFrames) + " --block " + std::to_string(kBlock) + " --out " +
                ks::test::quoted(out) + " 2>" + ks::test::quoted(errors) + "; exit $?");
        });
    auto said = [&](const std::string& text)
    {
        std::ifstream in(errors);
        return reloadTestCount(std::string(std::istreambuf_iterator<char>(in), {}), text);
    };
    auto copies = [&] { return reloadTestMappedUnder(cache); };
    std::set<std::string> seen;
    // A build is playing once a copy not seen before is mapped; then it is given time to be heard.
    auto newBuildPlays = [&]
    {
        const bool loaded = reloadTestWaitFor(10,
                                              [&]
                                              {
                                                  const std::set<std::string> now = copies();
                                                  return std::any_of(now.begin(), now.end(),
                                                                     [&](const std::string& c)
                                                                     { return seen.insert(c).second; });
                                              });
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        return loaded;
    };
    std::vector<std::string> steps;
    auto step = [&](const std::string& what, bool done)
    { steps.push_back(what + (done ? "" : " (timed out)")); };

    step("loaded cut short", reloadTestWaitUntilMapped(library, 20) &&
                                 reloadTestWaitFor(10, [&] { return said("cut short") == 1; }));
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    reloadTestRenameOver(hosted, reloadTestHead(kPlugin, quiet));
    step("good build renamed over", newBuildPlays());
    std::filesystem::copy_file(kPluginLoud, hosted, std::filesystem::copy_options::overwrite_existing);
    step("loud build copied in place", newBuildPlays());
    reloadTestRenameOver(hosted, reloadTestHead(kPluginLoud, std::filesystem::file_size(kPluginLoud) / 2));
    step("cut short renamed over",
         reloadTestWaitFor(10, [&] { return said("cut short") == 2 && copies().empty(); }));
    std::vector<uint8_t> garbage(20000);
    uint32_t x = 12345;
    for (uint8_t& byte : garbage)
        byte = uint8_t((x = x * 1103515245u + 12345u) >> 24);
    reloadTestRenameOver(hosted, garbage);
    step("garbage renamed over", reloadTestWaitFor(10, [&] { return said("not an ELF file") == 1; }));
    reloadTestRenameOver(hosted, reloadTestHead(kPlugin, quiet));
    step("good build renamed over again", newBuildPlays());
    host.join();

    const std::vector<std::string> expected = {"loaded cut short",           "good build renamed over",
                                               "loud build copied in place", "cut short renamed over",
                                               "garbage renamed over",       "good build renamed over again"};
    EXPECT_EQ(steps, expected);
    std::ifstream in(errors);
    const std::string messages(std::istreambuf_iterator<char>(in), {});
    ASSERT_EQ(run.status, 0) << run.output << messages;
    // The library is named once, after the reason.
    EXPECT_NE(messages.find("(it is not a library for this system: it is cut short"), std::string::npos)
        << messages;
    EXPECT_NE(messages.find("Rebuilt.so)."), std::string::npos) << messages;
    const std::vector<std::string> lines = ks::test::linesOf(run.output);
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "host end"), 1) << run.output;

    ks::WavAudio audio;
    std::string error;
    ASSERT_TRUE(ks::readWavFile(out, audio, error)) << error;
    ASSERT_EQ(audio.frames(), size_t(kFrames));
    const std::string heard = reloadTestBuildsHeard(audio, kBlock);
    EXPECT_EQ(heard.front(), '0') << "nothing plays from a library cut short";
    EXPECT_EQ(reloadTestBuildsInOrder(heard), "ABA") << heard;
    EXPECT_EQ(heard.find('?'), std::string::npos) << "every block is one build's or silence: " << heard;
    EXPECT_TRUE(copies().empty());
    EXPECT_TRUE(std::filesystem::is_empty(cache + "/kestrune/libraries")) << "the private copies are removed";
}

/// Sets an environment variable while it lives; the old value (or none) comes back after.
class ReloadTestEnvironment
{
public:
    ReloadTestEnvironment(const char* name, const std::string& value) : name_(name)
    {
        if (const char* old = std::getenv(name)) old_ = old, had_ = true;
        ::setenv(name, value.c_str(), 1);
    }
    ~ReloadTestEnvironment()
    {
        if (had_)
            ::setenv(name_, old_.c_str(), 1);
        else
            ::unsetenv(name_);
    }
    ReloadTestEnvironment(const ReloadTestEnvironment&) = delete;
    ReloadTestEnvironment& operator=(const ReloadTestEnvironment&) = delete;

private:
    const char* name_;
    std::string old_;
    bool had_ = false;
};

// Two instances of the plug-in in one host, each hosting the same library: a build copied over it
// in place reaches both (each loads its own image), and no block either plays leaves a sample of the
// host's buffers unwritten, across the reloads too.
TEST(KshostHostedReload, TwoInstancesInOneProcessEachFollowTheReplacementAndWriteEverySample)
{
    ks::test::TempFolder folder;
    std::filesystem::create_directory(folder.file("vst"));
    const std::string hosted = folder.file("vst/Rebuilt.so");
    std::filesystem::copy_file(kPlugin, hosted);
    ks::test::HostedPluginDesignSpec plan;
    plan.record.fileName = u"Rebuilt.so";
    plan.record.parameterCount = 4;
    const std::string library =
        shelltest::exportDesignTo(folder, "Hosting", ks::test::writeHostedPluginDesign(plan));
    ASSERT_FALSE(HasFailure());
    const ReloadTestEnvironment vstPath("VST_PATH", folder.file("vst"));
    const ReloadTestEnvironment cache("XDG_CACHE_HOME", folder.file("cache"));

    // Kept loaded for the life of the process, as the plug-in's GUI context lock is.
    ASSERT_NE(dlopen(library.c_str(), RTLD_NOW | RTLD_LOCAL), nullptr) << dlerror();
    ks::Vst2HostHandler handler;
    std::string error;
    std::unique_ptr<ks::Vst2Plugin> instances[2];
    for (auto& instance : instances)
    {
        instance = ks::Vst2Plugin::load(library, handler, error);
        ASSERT_TRUE(instance) << error;
        instance->start();
    }
    ASSERT_EQ(instances[0]->effect()->numOutputs, 2);
    constexpr int32_t kBlock = 512;
    std::vector<float> in(kBlock), left(kBlock), right(kBlock);
    float* inputs[2] = {in.data(), in.data()};
    float* outputs[2] = {left.data(), right.data()};
    int64_t clock = 0;
    size_t unwritten = 0;
    // One block of each instance; what each played: the gain of its first output, 0 for silence,
    // -1 for anything else.
    auto block = [&]
    {
        std::array<float, 2> gains{};
        for (size_t i = 0; i < 2; ++i)
        {
            for (int32_t t = 0; t < kBlock; ++t)
                in[size_t(t)] = ks::test::hostRamp(clock + t, 0);
            std::fill(left.begin(), left.end(), std::numeric_limits<float>::quiet_NaN());
            std::fill(right.begin(), right.end(), std::numeric_limits<float>::quiet_NaN());
            instances[i]->processReplacing(inputs, outputs, kBlock);
            unwritten +=
                size_t(std::count_if(left.begin(), left.end(), [](float v) { return std::isnan(v); }));
            unwritten +=
                size_t(std::count_if(right.begin(), right.end(), [](float v) { return std::isnan(v); }));
            const float gain = left[100] / in[100];
            const bool same =
                std::all_of(left.begin(), left.end(),
                            [&, t = 0](float v) mutable { return v == in[size_t(t++)] * gain; });
            gains[i] = left[100] == 0.0f ? 0.0f : same ? gain : -1.0f;
        }
        clock += kBlock;
        // About the host's pace: the instances' own ticks watch the library meanwhile.
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
        return gains;
    };
    const std::array<float, 2> quiet = block();
    EXPECT_EQ(quiet, (std::array<float, 2>{2.0f, 2.0f}));

    std::filesystem::copy_file(kPluginLoud, hosted, std::filesystem::copy_options::overwrite_existing);
    std::array<float, 2> gains{};
    std::vector<float> heard;
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (gains != std::array<float, 2>{5.0f, 5.0f} && std::chrono::steady_clock::now() < until)
    {
        gains = block();
        for (float g : gains)
            if (heard.empty() || heard.back() != g) heard.push_back(g);
    }
    EXPECT_EQ(gains, (std::array<float, 2>{5.0f, 5.0f})) << "both instances play the new build";
    EXPECT_EQ(std::count(heard.begin(), heard.end(), -1.0f), 0) << "every block is one build's or silence";
    EXPECT_EQ(unwritten, 0u);
    for (auto& instance : instances)
        instance.reset();
    EXPECT_TRUE(std::filesystem::is_empty(folder.file("cache/kestrune/libraries")));
}
} // namespace
