// Fuzz target of the parameter form of bank and program files of hosted plug-ins: the bytes are read
// as a program file and as a bank file into a plug-in's programs held in memory. A file of another
// plug-in changes nothing; whatever the counts say, only values of the plug-in's own parameters and
// programs are set, and names stay within their field.

#include "FuzzTarget.h"
#include "vsthost/VstPatchFiles.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace
{
constexpr int32_t kId = 0x4B734874;

struct Programs : ks::ParameterPrograms
{
    Programs()
    {
        for (int32_t p = 0; p < 4; ++p)
        {
            names.push_back("Program " + std::to_string(p));
            values.emplace_back(3, float(p));
        }
    }
    int32_t UniqueId() override { return kId; }
    int32_t PluginVersion() override { return 1; }
    int32_t ProgramCount() override { return int32_t(names.size()); }
    int32_t ParameterCount() override { return 3; }
    int32_t CurrentProgram() override { return current; }
    void SelectProgram(int32_t p) override
    {
        if (p < 0 || p >= ProgramCount()) __builtin_trap();
        current = p;
    }
    std::string CurrentProgramName() override { return names[size_t(current)]; }
    void SetCurrentProgramName(const std::string& name) override
    {
        if (name.size() > 28) __builtin_trap(); // a name that fills its field is read within it
        names[size_t(current)] = name;
    }
    float GetParameter(int32_t i) override { return values[size_t(current)].at(size_t(i)); }
    void SetParameter(int32_t i, float v) override
    {
        if (i < 0 || i >= 3) __builtin_trap();
        values[size_t(current)][size_t(i)] = v;
    }
    int32_t current = 2;
    std::vector<std::string> names;
    std::vector<std::vector<float>> values;
};
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    for (bool program : {true, false})
    {
        Programs plugin;
        const Programs before = plugin;
        const ks::ParameterFormResult result = ks::loadParameterForm(plugin, program, data, size);
        if (plugin.current != 2) __builtin_trap();
        if (result == ks::ParameterFormResult::notThisPlugin &&
            (plugin.names != before.names || plugin.values != before.values))
            __builtin_trap();
    }
    return 0;
}

std::vector<ks::fuzz::Seed> ks::fuzz::seeds()
{
    Programs plugin;
    return {{"program", ks::saveParameterForm(plugin, true)}, {"bank", ks::saveParameterForm(plugin, false)}};
}
