// The plug-in library's exported entries: each call makes one instance for the design this
// library carries (or the ".dat" file beside it). Beside them, the two questions other plug-ins of
// this system in the process ask this one (vsthost/Ctl_VST_Plugin.h, HoldersOfReplacedLibrary): a
// hosted plug-in library replaced on disk is reloaded by all of them together.
#include "platform/afx/MessageService.h"
#include "platform/sys/KsResources.h"
#include "platform/sys/LibraryFile.h"
#include "platform/sys/Path.h"
#include "platform/vst2/Vst2Entry.h"
#include "shell/KsVst.h"
#include "vsthost/Ctl_VST_Plugin.h"

#include <cstdint>
#include <string>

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

// Exported as Ctl_VST_Plugin::kReplacedHoldersEntry names it. An image this library looks at is held
// for that moment: a replaced build its last holder lets go of meanwhile goes only after the look, and
// another plug-in loading the path before then would get it again.
extern "C" __attribute__((visibility("default"))) int32_t KestruneHoldersOfReplacedLibrary(const char* path)
{
    try
    {
        return path ? Ctl_VST_Plugin::HoldersOfReplacedLibrary(path) + ks::briefImageHolds() : 0;
    }
    catch (...)
    {
        return 0;
    }
}

// Exported as Ctl_VST_Plugin::kLooksBegunEntry names it: the looks at images this library has begun
// (ks::briefImageLooksBegun).
extern "C" __attribute__((visibility("default"))) uint64_t KestruneImageLooksBegun()
{
    return ks::briefImageLooksBegun();
}
