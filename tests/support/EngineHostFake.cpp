#include "EngineHostFake.h"

namespace ks::test
{
CString EngineHostFake::resolveFilePath(const CString& name, const CString& defaultExtension)
{
    CString path = name;
    if (path.Find(u'.') < 0 && !defaultExtension.IsEmpty())
    {
        path += u".";
        path += defaultExtension;
    }
    if (path.IsEmpty() || path[0] != u'/')
    {
        CString full = dataFolder;
        full += path;
        return full;
    }
    return path;
}

const HostTimeInfo* EngineHostFake::timeInfo(int32_t flags)
{
    timeRequests.push_back(flags);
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
