#pragma once
// CUG_with_patches: a module that keeps programs (patches): it can name them, select one and hand its
// whole state to the host as a chunk. The operations here are the neutral defaults that containers and
// hosted plug-ins fill in. The record is the plain module record.
//
// Owns the buffer of the last chunk it handed out (freed by the next GetChunk and by the destructor).
// GUI side only.

#include "document/CUG.h"

#include <cstdint>
#include <vector>

class CUG_with_patches : public CUG
{
    DECLARE_SERIAL(CUG_with_patches)

public:
    CUG_with_patches() = default;
    explicit CUG_with_patches(Module_Info* info) : CUG(info) {}
    ~CUG_with_patches() override;

    virtual void OnPatchesChanged() {}
    virtual bool UsesOwnPatchFiles() { return true; }
    virtual void OpenPanelView() {}
    virtual void CopyPatches(int32_t /*first*/, int32_t /*last*/) {}
    virtual void SaveFileNative(int32_t /*program*/, const CString& /*path*/) {}
    virtual void LoadFileNative(int32_t /*program*/, const CString& /*path*/) {}
    virtual int32_t GetUniqueId() { return 0; }
    virtual int32_t GetVersion() { return 0; }
    virtual int32_t GetCurrentProgram() { return 0; }
    virtual void SetProgram(int32_t /*program*/) {}
    virtual void SetCurrentProgramName(const CString& /*name*/) {}
    virtual CString GetCurrentProgramName() { return CString(); }
    virtual CString GetProgramName(int32_t /*n*/) { return CString(); }
    /// The state as a chunk: `out` points at bytes kept until the next call; returns their count.
    virtual int32_t GetChunk(const uint8_t** out, bool /*oneProgram*/)
    {
        chunk_.clear();
        if (out) *out = nullptr;
        return 0;
    }
    /// Restores a chunk made by GetChunk; 0.
    virtual int32_t SetChunk(const uint8_t* /*data*/, int32_t /*size*/, bool /*oneProgram*/) { return 0; }

protected:
    std::vector<uint8_t> chunk_; // the last chunk handed out
};
