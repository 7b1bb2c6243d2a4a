#pragma once
// A fixture module library registered in a catalogue of its own, with the probe through which the
// library tells what its objects saw; a fixture's module placed in a test engine; a design exported
// into a copy of the plug-in library.

#include "catalogue/ModuleRegistry.h"
#include "catalogue/Module_Info3.h"
#include "catalogue/ug_plugin3.h"
#include "platform/sys/DynamicLibrary.h"
#include "support/TestEngine.h"
#include "support/ToolRun.h"
#include "support/modules/ModuleKit.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

namespace ks::test
{
inline std::string fixturePath(const char* file)
{
    return std::string(KS_MODULE_LIBRARY_DIR) + "/" + file;
}

class FixtureLibrary
{
public:
    explicit FixtureLibrary(const char* file)
    {
        const std::string path = fixturePath(file);
        registry.LoadModuleFile(CString(), CString::FromUtf8(file), CString::FromUtf8(path));
        if (handle_.open(path))
            if (auto entry = handle_.function<fixture::ProbeFunction>(fixture::kProbeEntryName))
                probe = entry();
    }
    Module_Info3* record(const char16_t* id) const
    {
        return dynamic_cast<Module_Info3*>(registry.FindById(id));
    }
    /// The library's log from `mark` on; `mark` moves to its end.
    std::string logSince(size_t& mark) const
    {
        const std::string all = probe ? std::string(probe->log, size_t(probe->logLength)) : std::string();
        const std::string added = mark < all.size() ? all.substr(mark) : std::string();
        mark = all.size();
        return added;
    }

    ModuleRegistry registry;
    fixture::Probe* probe = nullptr;

private:
    DynamicLibrary handle_;
};

/// A new DSP object of `record` in the engine's root, with its plugs and buffers; null when the
/// record makes none.
inline ug_plugin3* placeModule(TestEngine& e, Module_Info3* record)
{
    auto* m = dynamic_cast<ug_plugin3*>(record ? record->CreateDspObject() : nullptr);
    if (!m) return nullptr;
    e.master->RegisterUgWithNewHandle(m);
    m->CreatePlugsFromListInterface();
    m->CreateAudioBuffers();
    e.root->AddUg(m);
    return m;
}
/// A copy of the plug-in library with `design` exported into it.
inline std::string exportPlugin(const TempFolder& folder, const std::string& name,
                                const std::vector<uint8_t>& design)
{
    const std::string plain = folder.file("plain-" + name);
    std::filesystem::copy_file(KS_PLUGIN_PATH, plain, std::filesystem::copy_options::overwrite_existing);
    const std::string designFile = folder.file(name + ".ksd");
    EXPECT_TRUE(writeBytes(designFile, design));
    const std::string exported = folder.file(name);
    const ToolRun run = runTool(std::string(KS_KSEXPORT_PATH) + " " + quoted(plain) + " " +
                                quoted(designFile) + " " + quoted(exported));
    EXPECT_EQ(run.status, 0) << run.output;
    return exported;
}
} // namespace ks::test
