// The plug-in library's exported entries: each call makes one instance for the design this
// library carries (or the ".dat" file beside it).
#include "platform/afx/MessageService.h"
#include "platform/sys/KsResources.h"
#include "platform/sys/Path.h"
#include "platform/vst2/Vst2Entry.h"
#include "shell/KsVst.h"

namespace
{
AEffect* createInstance(audioMasterCallback host)
{
    const std::string library = ks::thisLibraryPath();
    // Every message this library shows or prints names it: a host's log tells which plug-in spoke.
    ks::setMessageSource(CString::FromUtf8(ks::lastPathComponent(library)));
    return ks::createPluginInstance(host, library);
}
} // namespace

KS_VST2_PLUGIN_ENTRY(createInstance)
