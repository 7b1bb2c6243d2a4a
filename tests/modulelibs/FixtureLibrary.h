#pragma once
// A fixture module library registered in a catalogue of its own, with the probe through which the
// library tells what its objects saw; a fixture's module placed in a test engine; a design exported
// into a copy of the plug-in library.

#include "catalogue/ModuleRegistry.h"
#include "catalogue/Module_Info3.h"
#include "catalogue/Module_Info_Plugin.h"
#include "catalogue/ug_plugin3.h"
#include "document/CPlugin2.h"
#include "engine/MessageIds.h"
#include "engine/MessageStream.h"
#include "engine/QueInterThread.h"
#include "platform/sys/DynamicLibrary.h"
#include "support/TestEngine.h"
#include "support/ToolRun.h"
#include "support/modules/ModuleKit.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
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
    /// The record of a module of an older-interface library.
    Module_Info_Plugin* olderRecord(const char16_t* id) const
    {
        return dynamic_cast<Module_Info_Plugin*>(registry.FindById(id));
    }
    /// A test-only export of the library, or null.
    template <class F> F function(const char* name) { return handle_.function<F>(name); }
    /// The library's log from `mark` on; `mark` moves to its end.
    std::string logSince(size_t& mark) const { return fixture::probeLogSince(probe, mark); }

    ModuleRegistry registry;
    fixture::Probe* probe = nullptr;

private:
    DynamicLibrary handle_;
};

/// The document module of the older-interface module `id`, created as a design's new module (its GUI
/// part opened); null when the library has no such module.
inline std::unique_ptr<CPlugin2> createOlderDocument(FixtureLibrary& library,
                                                     const char16_t* id = u"Test SDK2 Synth")
{
    Module_Info_Plugin* record = library.olderRecord(id);
    if (!record) return nullptr;
    std::unique_ptr<CPlugin2> doc(dynamic_cast<CPlugin2*>(record->CreateDocumentObject()));
    if (doc) doc->OnCreate(false);
    return doc;
}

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
/// Sends an "sdk" message from the GUI side to the module of `handle`: id, byte count, the words.
inline void sendToModule(KsAudioMaster& master, int32_t handle, int32_t id,
                         const std::vector<int32_t>& words = {})
{
    my_msg_que_output_stream out(master.GuiToDspQueue(), handle, ks::msgid::sdk);
    const auto size = int32_t(words.size() * 4);
    out.WriteInt32(8 + size);
    out.WriteInt32(id);
    out.WriteInt32(size);
    for (int32_t w : words)
        out.WriteInt32(w);
    out.Send();
}

/// The messages the DSP side sent to the GUI side: header and body bytes.
struct GuiSide : interThreadQueUser
{
    struct Message
    {
        int32_t handle;
        int32_t id;
        std::vector<uint8_t> body;
    };
    void OnQueueMessage(int32_t handle, int32_t id, my_input_stream* stream) override
    {
        std::vector<uint8_t> body(size_t(stream->BytesLeft()));
        stream->Read(body.data(), int32_t(body.size()));
        messages.push_back({handle, id, body});
    }
    std::vector<Message> messages;
};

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
