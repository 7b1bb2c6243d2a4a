#include "patch/CPatchManager.h"

#include "platform/afx/CArchive.h"

IMPLEMENT_SERIAL(CPatchManager, CObject, 1)

CPatchManager::CPatchManager() = default;
CPatchManager::CPatchManager(CContainer* owner) : owner_(owner) {}
CPatchManager::~CPatchManager() = default;

void CPatchManager::Serialize(CArchive&) {}

void CPatchManager::SetProgram(int32_t program)
{
    program_ = program < 0 ? 0 : (program > kPatchCount - 1 ? kPatchCount - 1 : program);
}
void CPatchManager::SetMidiChannel(int32_t channel) { midiChannel_ = channel; }
void CPatchManager::SetVoiceAllocationMode(int32_t mode) { voiceAllocationMode_ = mode; }

CString CPatchManager::GetProgramName(int32_t program) const
{
    if (program < 0) program = program_;
    auto it = programNames_.find(program);
    if (it != programNames_.end()) return it->second;
    return CString();
}

void CPatchManager::SetProgramName(int32_t program, const CString& name)
{
    if (program < 0) program = program_;
    programNames_[program] = name;
}

void CPatchManager::CopyCurrentPatch(int32_t, int32_t) {}
void CPatchManager::RegisterParameterHandles(HandleRegistry&) {}
void CPatchManager::SaveChunk(CArchive&, bool) {}
bool CPatchManager::LoadChunk(CArchive&, bool) { return false; }
