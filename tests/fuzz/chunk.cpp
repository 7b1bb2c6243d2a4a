// Fuzz target of the chunk a host hands the plug-in: the bytes after the first are given to
// setChunk of a running instance whose design keeps programs and a parameter of every type; bit 0
// of the first byte picks a program chunk over a bank chunk. Whatever was restored is then read
// back as the host reads it (the chunk again, parameter values and texts, program names) and, with
// bit 1, handed to the engine (a tick, then a block).

#include "FuzzTarget.h"
#include "PluginFuzzing.h"

#include <cstring>

namespace
{
constexpr int32_t kBlock = 256;

ks::fuzz::HostedInstance& instance()
{
    static auto* hosted = new ks::fuzz::HostedInstance(ks::fuzz::parameterDesign(), kBlock);
    return *hosted;
}

std::vector<uint8_t> chunkOf(ks::fuzz::HostedInstance& hosted, bool preset)
{
    void* data = nullptr;
    const intptr_t size = hosted.dispatch(effGetChunk, preset ? 1 : 0, 0, &data);
    if (!data || size <= 0) return {};
    const auto* bytes = static_cast<const uint8_t*>(data);
    return std::vector<uint8_t>(bytes, bytes + size);
}
} // namespace

std::vector<ks::fuzz::Seed> ks::fuzz::seeds()
{
    std::vector<ks::fuzz::Seed> seeds;
    for (bool preset : {false, true})
    {
        std::vector<uint8_t> bytes{uint8_t((preset ? 1 : 0) | 2)};
        const std::vector<uint8_t> chunk = chunkOf(instance(), preset);
        bytes.insert(bytes.end(), chunk.begin(), chunk.end());
        seeds.push_back({preset ? "program" : "bank", std::move(bytes)});
    }
    return seeds;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1) return 0;
    ks::fuzz::HostedInstance& hosted = instance();
    if (!hosted.effect()) return 0;
    const bool preset = (data[0] & 1) != 0;
    // The host's own copy: the plug-in may keep nothing of it after the call.
    std::vector<uint8_t> chunk(data + 1, data + size);
    hosted.dispatch(effSetChunk, preset ? 1 : 0, intptr_t(chunk.size()),
                    chunk.empty() ? nullptr : chunk.data());
    chunk.assign(chunk.size(), 0xCD);

    (void)chunkOf(hosted, preset);
    char text[64];
    const int32_t parameters = hosted.effect()->numParams;
    for (int32_t i = 0; i < parameters; ++i)
    {
        (void)hosted.effect()->getParameter(hosted.effect(), i);
        for (int32_t opcode : {effGetParamName, effGetParamDisplay, effGetParamLabel})
        {
            std::memset(text, 0, sizeof text);
            hosted.dispatch(opcode, i, 0, text);
        }
    }
    for (int32_t program = 0; program < hosted.effect()->numPrograms; ++program)
    {
        std::memset(text, 0, sizeof text);
        hosted.dispatch(effGetProgramNameIndexed, program, 0, text);
    }
    if (data[0] & 2)
    {
        ks::TickThread::instance().pump();
        hosted.process(kBlock);
    }
    return 0;
}
