#pragma once
// AppEngineHost: what the engine of one plug-in instance asks of its application: the DSP-to-GUI
// queue, the shared lookup tables, the instance's sample rate, the files a design names, and the
// host (time info, callbacks) through the plug-in object. Owned by the application; lives as long
// as it does.
//
// Threads: lookupTable, sampleRate, resolveFilePath, vendorName, openFile and openFileForWriting
// are called while the engine is built (GUI side; openFile also where a module loads a file renamed
// while it runs); timeInfo, callHost, processesOffline, dspToGuiQueue and postMessageBox on the
// audio thread, where they take no lock and allocate nothing. A message posted by a thread that
// holds the GUI context (a module closing while the engine is torn down) is shown at once; one
// posted from the audio thread waits in the queue for the next tick, or for the teardown, which shows
// what is still queued before it empties the queue.

#include "engine/EngineHost.h"
#include "engine/LookupTable.h"

class CKestruneAppBase;
class KsVst;
class my_input_stream;

namespace ks
{
class AppEngineHost : public EngineHost
{
public:
    explicit AppEngineHost(CKestruneAppBase& app) : app_(app) {}

    interThreadQue* dspToGuiQueue() override;
    LookupTable* lookupTable(const CString& name, int32_t sampleRate, bool integer) override;
    float sampleRate() override;
    CString resolveFilePath(const CString& name, const CString& defaultExtension) override;
    std::unique_ptr<CFile> openFile(const CString& name, const CString& defaultExtension) override;
    WriteFile openFileForWriting(const CString& name, const CString& defaultExtension) override;
    bool processesOffline() override;
    /// The design's vendor name, else the application's own.
    CString vendorName() override;
    const HostTimeInfo* timeInfo(int32_t flags) override;
    intptr_t callHost(int32_t opcode, int32_t index, intptr_t value, void* ptr, float opt) override;
    void postMessageBox(const CString& text, unsigned flags) override;

    /// The plug-in object of the application (null for an application without one).
    KsVst* Plugin() const;

private:
    CKestruneAppBase& app_;
    SharedLookupTables tables_;
    HostTimeInfo time_;
};

/// Shows the message box that postMessageBox posted ("mbox" to the application): its body in `stream`.
void showPostedMessageBox(my_input_stream& stream);
} // namespace ks
