#pragma once
// The example as the main job exports it: the example design embedded by the exporter into a copy
// of the plug-in library, made once by a suite and played by the command-line host.

#include "support/ExampleDesign.h"
#include "support/ToolRun.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>

namespace ks::test
{
/// The example exported as "Example.so" into `folder`; empty when that failed, `output` then saying
/// why (the exporter's output).
inline std::string exportExampleInto(const TempFolder& folder, std::string& output)
{
    const std::string plugin = folder.file("Example.so");
    std::filesystem::copy_file(KS_PLUGIN_PATH, folder.file("plain.so"));
    if (!writeBytes(folder.file("example.ksd"), writeExampleDesign()))
    {
        output = "cannot write the design";
        return {};
    }
    const ToolRun exported =
        runPluginTool(std::string(KS_KSEXPORT_PATH) + " " + quoted(folder.file("plain.so")) + " " +
                      quoted(folder.file("example.ksd")) + " " + quoted(plugin));
    output = exported.output;
    return exported.status == 0 ? plugin : std::string();
}

/// The fixture of a suite that plays the example exported once for the whole suite, into a folder of
/// the suite's own (`Suite` names it: each suite has its own). A test of it fails at once where the
/// export failed, saying why.
template <class Suite> class ExportedExampleSuite : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        folder_ = std::make_unique<TempFolder>();
        plugin_ = exportExampleInto(*folder_, exportOutput_);
    }
    static void TearDownTestSuite() { folder_.reset(); }

    void SetUp() override { ASSERT_FALSE(plugin_.empty()) << exportOutput_; }

    /// Writes `events` and `changes` into the suite's folder as NAME.events and NAME.changes; the
    /// host's options that give them to a run.
    static std::string scriptOptions(const std::string& name, const std::string& events,
                                     const std::string& changes)
    {
        const std::string eventFile = folder_->file(name + ".events"),
                          changeFile = folder_->file(name + ".changes");
        EXPECT_TRUE(writeText(eventFile, events) && writeText(changeFile, changes));
        return "--events " + quoted(eventFile) + " --changes " + quoted(changeFile);
    }

    static inline std::unique_ptr<TempFolder> folder_;
    static inline std::string plugin_;
    static inline std::string exportOutput_;
};
} // namespace ks::test
