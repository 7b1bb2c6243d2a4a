// Fuzz target of the chunk a host hands the plug-in: the bytes after the first are given to
// setChunk of a running instance whose design keeps programs and a parameter of every type; bit 0
// of the first byte picks a program chunk over a bank chunk. A chunk the plug-in answers 0 to
// (refused or ignored) must leave the state as it was, and the plug-in's own word on the chunk must
// agree with its answer. Whatever was restored is then read back as the host reads it (the chunk
// again, parameter values and texts, program names), and after a chunk it applied the bank it gives
// back must be one it takes whole and gives back the same; with bit 1, the state is handed to the
// engine (a tick, then a block).

#include "FuzzTarget.h"
#include "PluginFuzzing.h"

#include "platform/afx/CArchive.h"
#include "platform/afx/CFile.h"
#include "shell/ChunkState.h"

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
    // The bank with its first parameter's handle made one the design lacks: applied in part.
    std::vector<uint8_t> gone = seeds.front().bytes;
    if (gone.size() > 13)
    {
        gone[9] = 0x0F;
        gone[10] = 0x27;
        seeds.push_back({"bank-a-handle-gone", std::move(gone)});
    }
    // The layout without datatypes: a value by stored id, then an entry whose id is gone (the
    // reading ends there).
    CMemFile file;
    {
        CArchive ar(&file, CArchive::store);
        ar << uint8_t(2) << int32_t(852171) << int32_t(0) << int32_t(2) << int32_t(1) << int32_t(999)
           << int32_t(1) << CString(u"Old") << int32_t(1) << 3.0f << int32_t(1) << 9.0f;
        ar.Close();
    }
    seeds.push_back({"old-layout-ends-early", file.Detach()});
    return seeds;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1) return 0;
    ks::fuzz::HostedInstance& hosted = instance();
    if (!hosted.effect()) return 0;
    const bool preset = (data[0] & 1) != 0;
    const std::vector<uint8_t> before = chunkOf(hosted, false);
    // The host's own copy: the plug-in may keep nothing of it after the call.
    std::vector<uint8_t> chunk(data + 1, data + size);
    const intptr_t answer = hosted.dispatch(effSetChunk, preset ? 1 : 0, intptr_t(chunk.size()),
                                            chunk.empty() ? nullptr : chunk.data());
    chunk.assign(chunk.size(), 0xCD);
    const intptr_t state = hosted.dispatch(effVendorSpecific, ks::kChunkStateQuery);
    if (answer == 0 && (state != ks::kChunkRefused || chunkOf(hosted, false) != before)) __builtin_trap();
    if (answer == 1 && state != ks::kChunkAppliedWhole && state != ks::kChunkAppliedInPart) __builtin_trap();
    if (answer != 0 && answer != 1) __builtin_trap();

    (void)chunkOf(hosted, preset);
    // What a host saves now is what it sets again next time (a refused chunk left a state that
    // passed here before).
    if (answer == 1)
    {
        std::vector<uint8_t> saved = chunkOf(hosted, false);
        if (hosted.dispatch(effSetChunk, 0, intptr_t(saved.size()), saved.data()) != 1 ||
            hosted.dispatch(effVendorSpecific, ks::kChunkStateQuery) != ks::kChunkAppliedWhole ||
            chunkOf(hosted, false) != saved)
            __builtin_trap();
    }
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
