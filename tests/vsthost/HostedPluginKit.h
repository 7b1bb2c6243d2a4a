#pragma once
// Hosted plug-in modules of builder-made designs on the hosting test plug-in, listed as a library the
// design carries.

#include "VsthostTestKit.h"

#include "catalogue/ModuleRegistry.h"
#include "document/ClassRegistrations.h"
#include "document/DocumentTestKit.h"
#include "support/HostedPluginDesign.h"
#include "vsthost/Ctl_VST_Plugin.h"

#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace vsthosttest
{
inline const CString kListedName = u"ks_hosting_testplugin.so";

/// Lists the test plug-in as a design-carried library once per process.
inline void listTestPlugin()
{
    static const bool listed = []
    {
        ks::registerDocumentSide();
        ModuleRegistry::Instance().LoadModuleFile(CString(), kListedName, CString::FromUtf8(kPlugin));
        return true;
    }();
    (void)listed;
}

struct Loaded
{
    ks::test::LoadedDesign design;
    Ctl_VST_Plugin* module() const { return design.root<Ctl_VST_Plugin>(0); }
};

/// A design of one "VST Plugin" module titled "Hosted", loaded; `values` sets its pins' texts.
inline Loaded loadModule(const ks::test::HostedPluginRecord& record, int32_t version = 112700,
                         int32_t inputs = 1, int32_t outputs = 1,
                         const std::map<std::u16string, CString>& values = {})
{
    listTestPlugin();
    ks::test::DesignBuilder b(version);
    ks::test::CatalogueModule m = ks::test::hostedPluginModule(b, u"Hosted", record, inputs, outputs, values);
    return Loaded{ks::test::loadDesign(b.write({m.module}), version)};
}
/// A design of one "VST Plugin" module hosting the library at `path`, listed under its file name (a
/// name of its own for each test: the catalogue keeps the first file listed under a name).
inline Loaded loadModuleHosting(const std::string& path)
{
    const CString name = CString::FromUtf8(std::filesystem::path(path).filename().string());
    ModuleRegistry::Instance().LoadModuleFile(CString(), name, CString::FromUtf8(path));
    ks::test::HostedPluginRecord record;
    record.fileName = name;
    return loadModule(record);
}

/// The handles an iteration of the module's parameters (its GUI host) gives, in order; at most `limit`
/// steps, so that an iteration that never ends fails rather than hangs.
inline std::vector<int32_t> iteratedParameterHandles(Ctl_VST_Plugin& module, size_t limit = 100000)
{
    std::vector<int32_t> handles;
    IGuiHostParameterIterator* it = nullptr;
    module.CreateParameterIterator(0, it);
    bool done = false;
    for (it->First(); !(it->IsDone(done), done) && handles.size() < limit; it->Next())
    {
        IGuiHostParameter* p = nullptr;
        it->Current(p);
        int32_t handle = -1;
        if (p) p->QueryHandle(handle);
        handles.push_back(handle);
    }
    it->Release();
    return handles;
}
} // namespace vsthosttest
