#pragma once
// EngineHostFake: an engine host for tests. Records what the engine asks of it; time info and
// sample rate are set by the test. Files a design names are found by the system's own rules in
// `dataFolder` (a scratch folder) and among the test's `embedded` files; files modules write go
// into `writeFolder` by the write rules (none while it is empty), through `wrapSink` when set.

#include "engine/DocumentFiles.h"
#include "engine/EngineHost.h"
#include "engine/LookupTable.h"
#include "engine/QueInterThread.h"

#include <functional>
#include <optional>
#include <vector>

namespace ks::test
{
class EngineHostFake : public EngineHost
{
public:
    struct PostedMessage
    {
        CString text;
        unsigned flags = 0;
    };
    struct HostCall
    {
        int32_t opcode = 0;
        int32_t index = 0;
        intptr_t value = 0;
        float opt = 0.0f;
    };

    interThreadQue* dspToGuiQueue() override { return &dspToGui; }
    LookupTable* lookupTable(const CString& name, int32_t sampleRate, bool integer) override
    {
        return tables.GetLookupTable(name, sampleRate, integer);
    }
    float sampleRate() override { return rate; }
    CString resolveFilePath(const CString& name, const CString& defaultExtension) override;
    std::unique_ptr<CFile> openFile(const CString& name, const CString& defaultExtension) override;
    WriteFile openFileForWriting(const CString& name, const CString& defaultExtension) override;
    bool processesOffline() override { return offline; }
    CString vendorName() override { return vendor; }
    const HostTimeInfo* timeInfo(int32_t flags) override;
    intptr_t callHost(int32_t opcode, int32_t index, intptr_t value, void* ptr, float opt) override;
    void postMessageBox(const CString& text, unsigned flags) override;

    float rate = 44100.0f;
    std::optional<HostTimeInfo> time;   // null answer when empty
    std::vector<int32_t> timeRequests;  // the flags of each time-info request
    std::vector<PostedMessage> messages;
    std::vector<HostCall> hostCalls;
    intptr_t hostAnswer = 0;
    CString dataFolder = u"/data/";
    /// The design's embedded files: name as stored, bytes.
    struct Embedded
    {
        CString name;
        EmbeddedBytes bytes;
    };
    std::vector<Embedded> embedded;
    /// Makes `bytes` an embedded file of the design.
    void embed(const CString& name, std::vector<uint8_t> bytes);
    /// The names the engine asked openFile for, in order.
    std::vector<CString> opened;
    /// Where modules write files; empty: every name is refused.
    CString writeFolder;
    /// Stands between a module and the file it writes (a test's faulty or halted sink).
    std::function<std::unique_ptr<FileSink>(std::unique_ptr<FileSink>)> wrapSink;
    /// What processesOffline answers.
    bool offline = false;
    CString vendor = u"Test Vendor";
    SharedLookupTables tables;
    // As the application builds it: the audio thread writes, its overflow preallocated.
    interThreadQue dspToGui{kDspToGuiQueueBytes, QueLimits::AudioThreadWriter()};
};
} // namespace ks::test
