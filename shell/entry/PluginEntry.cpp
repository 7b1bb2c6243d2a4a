// The plug-in library's exported entries: each call makes one instance for the design this
// library carries (or the ".dat" file beside it).
#include "platform/sys/KsResources.h"
#include "platform/vst2/Vst2Entry.h"
#include "shell/KsVst.h"

namespace
{
AEffect* createInstance(audioMasterCallback host)
{
    return ks::createPluginInstance(host, ks::thisLibraryPath());
}
} // namespace

KS_VST2_PLUGIN_ENTRY(createInstance)
