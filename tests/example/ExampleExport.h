#pragma once
// The example as the main job exports it: the example design embedded by the exporter into a copy
// of the plug-in library, made once by a suite and played by the command-line host.

#include "support/ExampleDesign.h"
#include "support/ToolRun.h"

#include <filesystem>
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
} // namespace ks::test
