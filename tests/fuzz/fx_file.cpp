// Fuzz target of the bank and program files of modules with programs: the bytes are read as a
// program file and as a bank file into a container that keeps programs. Each read either takes the
// file or refuses it with exactly one message and leaves every value and name as it was; what the
// file reader accepts lies inside the bytes.

#include "FuzzTarget.h"
#include "platform/afx/MessageService.h"
#include "platform/sys/FxFile.h"
#include "support/ProgramsDesign.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace
{
ks::test::ProgramsDesign& design()
{
    // One design for every input: loading it is what costs, and each input is read into it twice.
    static std::unique_ptr<ks::test::ProgramsDesign> loaded = ks::test::loadProgramsDesign();
    if (!loaded) __builtin_trap();
    return *loaded;
}

std::vector<uint8_t> savedFile(bool program)
{
    CContainer* root = design().root();
    const uint8_t* chunk = nullptr;
    const int32_t size = root->GetChunk(&chunk, program);
    ks::FxHead head = root->InitFxHeader(program ? ks::fx::kProgramChunk : ks::fx::kBankChunk);
    if (!program) head.count = uint32_t(root->GetProgramCount());
    return ks::writeFxChunkFile(head, ks::ProgramNameForFile(root->GetCurrentProgramName()), chunk,
                                uint32_t(size), program);
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    CContainer* root = design().root();
    for (bool program : {true, false})
    {
        ks::FxChunkFile fx;
        if (ks::readFxChunkFile(data, size, program, fx) == ks::FxReadResult::ok &&
            (fx.chunk < data || fx.chunk + fx.chunkSize > data + size))
            __builtin_trap();

        const auto before = design().snapshot();
        ks::MessageCapture messages;
        const bool taken = root->LoadPatchBytes(program, data, size, CString(u"fuzz"));
        if (!taken && (messages.count() != 1 || design().snapshot() != before)) __builtin_trap();
    }
    return 0;
}

std::vector<ks::fuzz::Seed> ks::fuzz::seeds()
{
    design().root()->SetProgram(3);
    return {{"program", savedFile(true)}, {"bank", savedFile(false)}};
}
