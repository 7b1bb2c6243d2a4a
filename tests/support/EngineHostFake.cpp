/*
 * Answers the engine's requests to its host from plain members that a test sets, and logs opened
 * names, time requests, host calls and messages in the order they come. File requests go through
 * the engine's own document-file functions with the test's folders, so only the embedded files and
 * the sink wrapper are supplied here.
 */
#include "EngineHostFake.h"

#include "engine/Helpers.h"

namespace ks::test
{
CString EngineHostFake::resolveFilePath(const CString& name, const CString& defaultExtension)
{
    return ResolveDocumentFilePath(name, defaultExtension, dataFolder);
}

std::unique_ptr<CFile> EngineHostFake::openFile(const CString& name, const CString& defaultExtension)
{
    opened.push_back(name);
    // Embedded files match by file name alone, without path or case, and the first match wins;
    // null says there is none.
    return OpenFileOrEmbedded(name, defaultExtension, dataFolder, [this](const CString& fileName) -> EmbeddedBytes {
        for (const Embedded& e : embedded)
            if (FileNameFromPath(e.name).CompareNoCase(fileName) == 0) return e.bytes;
        return nullptr;
    });
}

WriteFile EngineHostFake::openFileForWriting(const CString& name, const CString& defaultExtension)
{
    WriteFile file = OpenFileForWriting(name, defaultExtension, writeFolder);
    // A refused open has no sink to wrap, so the wrapper sees just the files that did open.
    if (file.ok() && wrapSink) file.sink = wrapSink(std::move(file.sink));
    return file;
}

void EngineHostFake::embed(const CString& name, std::vector<uint8_t> bytes)
{
    embedded.push_back({name, std::make_shared<const std::vector<uint8_t>>(std::move(bytes))});
}

const HostTimeInfo* EngineHostFake::timeInfo(int32_t flags)
{
    timeRequests.push_back(flags);
    // The pointer leads into the `time` member, so it holds until the test clears that optional.
    return time ? &*time : nullptr;
}

intptr_t EngineHostFake::callHost(int32_t opcode, int32_t index, intptr_t value, void* ptr, float opt)
{
    hostCalls.push_back({opcode, index, value, opt});
    return hostAnswer;
}

void EngineHostFake::postMessageBox(const CString& text, unsigned flags)
{
    messages.push_back({text, flags});
}
} // namespace ks::test
