/*
 * Answers the engine's questions by passing them on: queue, sample rate and files go to the
 * application, tables to the table member, and time, offline state and host callbacks to the
 * plug-in object, which is looked up anew on each call. Message boxes take two paths, shown
 * directly on the GUI side or written to the queue as a message that showPostedMessageBox reads
 * back field by field.
 */
#include "shell/AppEngineHost.h"

#include "engine/MessageStream.h"
#include "platform/afx/CFile.h"
#include "platform/afx/MessageService.h"
#include "platform/sys/GuiContext.h"
#include "platform/vst2/Vst2Interface.h"
#include "shell/KestruneApp.h"
#include "shell/KsVst.h"

namespace ks
{
interThreadQue* AppEngineHost::dspToGuiQueue()
{
    return &app_.DspToGuiQueue();
}

LookupTable* AppEngineHost::lookupTable(const CString& name, int32_t sampleRate, bool integer)
{
    return tables_.GetLookupTable(name, sampleRate, integer);
}

float AppEngineHost::sampleRate()
{
    return app_.GetSampleRate();
}

CString AppEngineHost::resolveFilePath(const CString& name, const CString& defaultExtension)
{
    return ResolveDocumentFilePath(name, defaultExtension);
}

std::unique_ptr<CFile> AppEngineHost::openFile(const CString& name, const CString& defaultExtension)
{
    return app_.OpenFileOrEmbedded(name, defaultExtension);
}

WriteFile AppEngineHost::openFileForWriting(const CString& name, const CString& defaultExtension)
{
    return app_.OpenFileForWriting(name, defaultExtension);
}

bool AppEngineHost::processesOffline()
{
    KsVst* plugin = Plugin();
    // Without a plug-in object the answer is false, so the engine counts as running live.
    return plugin && plugin->getCurrentProcessLevel() == kVstProcessLevelOffline;
}

CString AppEngineHost::vendorName()
{
    return app_.GetVendorText();
}

const HostTimeInfo* AppEngineHost::timeInfo(int32_t flags)
{
    KsVst* plugin = Plugin();
    const VstTimeInfo* info = plugin ? plugin->getTimeInfo(flags) : nullptr;
    if (!info) return nullptr;
    // The fields are copied into a member, so the pointer returned stays valid as long as this
    // object, but the next call overwrites what it points to.
    time_.samplePos = info->samplePos;
    time_.sampleRate = info->sampleRate;
    time_.nanoSeconds = info->nanoSeconds;
    time_.ppqPos = info->ppqPos;
    time_.tempo = info->tempo;
    time_.barStartPos = info->barStartPos;
    time_.cycleStartPos = info->cycleStartPos;
    time_.cycleEndPos = info->cycleEndPos;
    time_.timeSigNumerator = info->timeSigNumerator;
    time_.timeSigDenominator = info->timeSigDenominator;
    time_.smpteOffset = info->smpteOffset;
    time_.smpteFrameRate = info->smpteFrameRate;
    time_.samplesToNextClock = info->samplesToNextClock;
    // Tells the reader which of the optional fields the host filled in, so it has to travel with
    // them.
    time_.flags = info->flags;
    return &time_;
}

intptr_t AppEngineHost::callHost(int32_t opcode, int32_t index, intptr_t value, void* ptr, float opt)
{
    KsVst* plugin = Plugin();
    return plugin ? plugin->CallHost(opcode, index, value, ptr, opt) : 0;
}

void AppEngineHost::postMessageBox(const CString& text, unsigned flags)
{
    if (isGuiThread())
    {
        AfxMessageBox(text, flags);
        return;
    }
    // The GUI side shows it on its next tick ("mbox" to the application).
    my_msg_que_output_stream out(&app_.DspToGuiQueue(), kHandleMasterOrApp, "mbox");
    const int32_t length = text.GetLength();
    // The body's size comes first: 4 bytes for the length, 2 for each UTF-16 unit and 4 for the
    // flags, so "OK" makes 4 + 4 + 4 = 12. A further field must be added to this sum.
    out.WriteInt32(4 + 2 * length + 4);
    out.WriteInt32(length);
    for (char16_t c : text.str())
    {
        // Low byte first, whatever the machine's own order: 0x20AC goes out as AC 20.
        const uint8_t bytes[2] = {uint8_t(c & 0xFF), uint8_t(c >> 8)};
        out.Write(bytes, 2);
    }
    out.WriteInt32(int32_t(flags));
    out.Send();
}

void showPostedMessageBox(my_input_stream& stream)
{
    CString text;
    // The reads must keep the order of the writes in postMessageBox: text, then flags.
    stream.ReadString(text);
    const int32_t style = stream.ReadInt32();
    AfxMessageBox(text, unsigned(style));
}

KsVst* AppEngineHost::Plugin() const
{
    auto* vst = dynamic_cast<CKestruneAppVST*>(&app_);
    return vst ? vst->GetPlugin() : nullptr;
}
} // namespace ks
