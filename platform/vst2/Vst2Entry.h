#pragma once
// The two exported entry points of a plug-in library, `VSTPluginMain` and `main`.
//
// Include in exactly one source of a plug-in library (never in a program: `main` is the entry's
// exported name, given through an assembler label) and write
//     KS_VST2_PLUGIN_ENTRY(createInstance)
// where `AEffect* createInstance(audioMasterCallback)` makes one instance or returns null. The
// entries catch every exception and answer null; link the library with -fvisibility=hidden,
// -Wl,-Bsymbolic and the version script plugin-exports.map so that only these two are exported.

#include "platform/vst2/Vst2Interface.h"

namespace ks
{
template <typename Factory> AEffect* runPluginEntry(audioMasterCallback host, Factory factory) noexcept
{
    if (!host) return nullptr;
    try
    {
        return factory(host);
    }
    catch (...)
    {
        return nullptr;
    }
}
} // namespace ks

#define KS_VST2_PLUGIN_ENTRY(factory)                                                                        \
    extern "C" __attribute__((visibility("default"))) AEffect* VSTPluginMain(audioMasterCallback host)       \
    {                                                                                                        \
        return ks::runPluginEntry(host, factory);                                                            \
    }                                                                                                        \
    extern "C" __attribute__((visibility("default"))) AEffect* ksVst2MainEntry(                              \
        audioMasterCallback host) __asm__("main");                                                           \
    extern "C" AEffect* ksVst2MainEntry(audioMasterCallback host)                                            \
    {                                                                                                        \
        return ks::runPluginEntry(host, factory);                                                            \
    }
