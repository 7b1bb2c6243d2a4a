#pragma once
// EngineHost: the services an engine asks of the application that owns it.
//
// The application (the plug-in shell) implements it; tests use EngineHostFake. The engine calls
// sampleRate, lookupTable, resolveFilePath and vendorName while it is built (GUI side), and
// timeInfo, callHost, dspToGuiQueue, postMessageBox and processesOffline on the audio thread: those
// must not block or allocate. openFile runs where modules open, and on the audio thread only where
// a module's description loads a file whose name changed while the engine runs. openFileForWriting
// runs where modules open (never on the audio thread).

#include "engine/DocumentFiles.h"
#include "engine/LookupTable.h"
#include "platform/afx/CString.h"

#include <cstdint>
#include <memory>

class CFile;

class interThreadQue;

namespace ks
{
/// The host's transport and clock position (the fields of a VST 2 time-info record, positions in
/// samples and quarter notes). The VST adapter fills it from the host's record.
struct HostTimeInfo
{
    double samplePos = 0.0;
    double sampleRate = 0.0;
    double nanoSeconds = 0.0;
    double ppqPos = 0.0;
    double tempo = 120.0;
    double barStartPos = 0.0;
    double cycleStartPos = 0.0;
    double cycleEndPos = 0.0;
    int32_t timeSigNumerator = 4;
    int32_t timeSigDenominator = 4;
    int32_t smpteOffset = 0;
    int32_t smpteFrameRate = 0;
    int32_t samplesToNextClock = 0;
    int32_t flags = 0;
};

/// Flags of HostTimeInfo::flags and of the request.
enum : int32_t
{
    kTimeTransportPlaying = 1 << 1,
    kTimePpqPosValid = 1 << 9,
    kTimeTempoValid = 1 << 10,
    kTimeBarsValid = 1 << 11,
    kTimeClockValid = 1 << 15,
};

class EngineHost
{
public:
    virtual ~EngineHost() = default;

    /// The application's DSP-to-GUI queue (null when there is none).
    virtual interThreadQue* dspToGuiQueue() = 0;
    /// The application's shared lookup table of that name (created empty on first request, a
    /// ULookup_Integer when `integer`, else a ULookup; marked not initialised when the rate differs
    /// from the recorded one). The application keeps them in a ks::SharedLookupTables.
    virtual LookupTable* lookupTable(const CString& name, int32_t sampleRate, bool integer) = 0;
    /// The host's sample rate (samples per second) when the engine starts.
    virtual float sampleRate() = 0;
    /// The path on disk of a file a design names (ks::ResolveDocumentFilePath in the host's folder).
    virtual CString resolveFilePath(const CString& name, const CString& defaultExtension) = 0;
    /// Opens a file a design names for reading: a file in the host's folder, else the design's
    /// embedded file of that name (ks::OpenFileOrEmbedded). Null when neither exists; the caller
    /// owns the file.
    virtual std::unique_ptr<CFile> openFile(const CString& name, const CString& defaultExtension) = 0;
    /// Creates or replaces a file a module writes, in the host's write folder by the write rules
    /// (ks::OpenFileForWriting). A host without a write folder refuses every name.
    virtual WriteFile openFileForWriting(const CString& name, const CString& defaultExtension)
    {
        return OpenFileForWriting(name, defaultExtension, CString());
    }
    /// True while the host renders offline (VST 2 process level "offline"): it may then be kept
    /// waiting, where in real time it never may.
    virtual bool processesOffline() { return false; }
    /// The plug-in's vendor name, as external modules are told it. Read while the engine is built.
    virtual CString vendorName() { return CString(); }
    /// The host's time info for the requested flags, or null when the host gives none.
    virtual const HostTimeInfo* timeInfo(int32_t flags) = 0;
    /// The VST 2 host callback with the plug-in's effect record.
    virtual intptr_t callHost(int32_t opcode, int32_t index, intptr_t value, void* ptr, float opt) = 0;
    /// Hands a message to the GUI side, which shows it in a message box ("mbox"). Audio-thread safe.
    virtual void postMessageBox(const CString& text, unsigned flags) = 0;
};
} // namespace ks
