#pragma once
// CPatchManager: the program (patch) memory of a container that keeps patches. It owns the patch
// parameters of every module inside the container, knows the current program (0..127), the
// program names, the MIDI input channel and the voice-allocation mode, and fans every parameter
// change out to the registered listeners and the host. It reads its record from the design and
// writes and reads the host's chunk. GUI thread only; the DSP side learns of changes only through
// the GUI-to-DSP queue.

#include "platform/afx/CObject.h"
#include "platform/afx/CString.h"

#include <cstdint>
#include <map>
#include <vector>

class CArchive;
class CContainer;
class CUG;
class HandleRegistry;
class PatchParameter_base;

class CPatchManager : public CObject
{
    DECLARE_SERIAL(CPatchManager)

public:
    static constexpr int32_t kPatchCount = 128;

    /// The archive's form: no owner container until `SetOwnerContainer`.
    CPatchManager();
    explicit CPatchManager(CContainer* owner);
    ~CPatchManager() override;

    /// Reads the design's record; a storing archive raises the archive exception (write-only).
    void Serialize(CArchive& ar) override;

    CContainer* GetOwnerContainer() const { return owner_; }
    void SetOwnerContainer(CContainer* owner) { owner_ = owner; }

    int32_t GetProgram() const { return program_; }
    /// Switches program: "setp" to the DSP side, every parameter told, the host asked to refresh.
    /// The program is clamped to 0..127.
    void SetProgram(int32_t program);
    int32_t GetMidiChannel() const { return midiChannel_; }
    void SetMidiChannel(int32_t channel);
    int32_t GetVoiceAllocationMode() const { return voiceAllocationMode_; }
    void SetVoiceAllocationMode(int32_t mode);

    /// The stored name, or "Patch %3d" of program + 1. -1 = the current program.
    CString GetProgramName(int32_t program = -1) const;
    /// Inserts or replaces the name. -1 = the current program.
    void SetProgramName(int32_t program, const CString& name);

    /// Every parameter copies its current-patch value into patches first..last.
    void CopyCurrentPatch(int32_t first, int32_t last);

    /// Registers every parameter under its handle.
    void RegisterParameterHandles(HandleRegistry& registry);

    /// Writes the host's chunk (every program, or only the current one).
    void SaveChunk(CArchive& ar, bool oneProgram);
    /// Reads a host chunk; false when nothing or only part of it could be read.
    bool LoadChunk(CArchive& ar, bool oneProgram);

private:
    int32_t program_ = 0;
    int32_t midiChannel_ = -1;
    std::map<int32_t, CString> programNames_;
    std::multimap<CUG*, PatchParameter_base*> parameters_;
    CContainer* owner_ = nullptr;
    int32_t voiceAllocationMode_ = 768;
};
