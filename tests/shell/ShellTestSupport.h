#pragma once
// In-process plug-in instances for the shell tests: a minimal host callback, a private folder per
// test, and instances made from a design placed as the ".dat" file beside a library path.
#include "ShellDesigns.h"
#include "support/ToolRun.h"

#include "platform/vst2/Vst2Interface.h"
#include "shell/KsVst.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace shelltest
{
inline intptr_t testHost(AEffect*, int32_t opcode, int32_t, intptr_t, void*, float)
{
    return opcode == audioMasterVersion ? 2400 : 0;
}

inline intptr_t refusingHost(AEffect*, int32_t, int32_t, intptr_t, void*, float)
{
    return 0;
}

/// The plug-in object behind an instance made by the library's entry.
inline KsVst* pluginOf(AEffect* effect)
{
    return static_cast<KsVst*>(static_cast<AudioEffect*>(effect->object));
}

/// Owns one instance made from `design` placed as "<name>.dat" beside "<name>.so".
class Instance
{
public:
    Instance(const TempFolder& folder, const std::string& name, const std::vector<uint8_t>& design,
             audioMasterCallback host = testHost)
    {
        const std::string library = folder.file(name + ".so");
        writeBytes(folder.file(name + ".dat"), design);
        effect_ = ks::createPluginInstance(host, library);
    }
    ~Instance()
    {
        if (effect_) delete plugin();
    }
    Instance(const Instance&) = delete;
    Instance& operator=(const Instance&) = delete;
    AEffect* effect() const { return effect_; }
    KsVst* plugin() const { return effect_ ? pluginOf(effect_) : nullptr; }
    intptr_t dispatch(int32_t opcode, int32_t index = 0, intptr_t value = 0, void* ptr = nullptr, float opt = 0)
    {
        return effect_->dispatcher(effect_, opcode, index, value, ptr, opt);
    }

private:
    AEffect* effect_ = nullptr;
};
} // namespace shelltest
