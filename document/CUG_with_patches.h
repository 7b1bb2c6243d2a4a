#pragma once
// CUG_with_patches: a module that keeps programs (patches): it can name them, select one, hand its
// whole state to the host as a chunk, and save and load it as VST 2 program ("fxp") and bank ("fxb")
// files in the opaque-chunk form. The patch operations here are the neutral defaults that containers
// and hosted plug-ins fill in; the file operations work for every subclass through them. The record
// is the plain module record.
//
// Files: names the user picks in the application's file dialog are taken as picked (a file inside
// the plug-in's folder comes back relative to it); a relative name is read from the plug-in's folder
// and written to the write folder by the system's rules. A file is written whole or not at all
// (through a temporary file renamed over the old one). Every failure is shown through the message
// service and changes nothing.
//
// Owns the buffer of the last chunk it handed out (freed by the next GetChunk and by the destructor).
// GUI side only.

#include "document/CUG.h"
#include "platform/sys/FxFile.h"

#include <cstdint>
#include <memory>
#include <vector>

class CFile;

class CUG_with_patches : public CUG
{
    DECLARE_SERIAL(CUG_with_patches)

public:
    /// Menu commands the module answers.
    static constexpr int32_t kMenuLoadBank = 34909;
    static constexpr int32_t kMenuSaveBank = 34910;
    static constexpr int32_t kMenuLoadProgram = 34911;
    static constexpr int32_t kMenuSaveProgram = 34912;
    static constexpr int32_t kMenuFirstProgram = 34928; // program 0; the next 127 select 1..127
    static constexpr int32_t kMenuLastProgram = 35055;

    CUG_with_patches() = default;
    explicit CUG_with_patches(Module_Info* info) : CUG(info) {}
    ~CUG_with_patches() override;

    /// After programs were loaded from a file (containers send code 28).
    virtual void OnPatchesChanged() {}
    /// True: this class reads and writes the bank and program files from GetChunk and SetChunk;
    /// false: SaveFileNative and LoadFileNative do.
    virtual bool UsesOwnPatchFiles() { return true; }
    /// The editor's panel view of the module: the run-time opens no views.
    virtual void OpenPanelView() {}
    virtual void CopyPatches(int32_t /*first*/, int32_t /*last*/) {}
    /// A subclass's own file forms (`program` true: a program file, else a bank), reached through
    /// OpenPatchFile.
    virtual void SaveFileNative(bool /*program*/, const CString& /*path*/) {}
    virtual void LoadFileNative(bool /*program*/, const CString& /*path*/) {}
    /// The plug-in id written into files and checked when they are read.
    virtual int32_t GetUniqueId() { return 0; }
    virtual int32_t GetVersion() { return 0; }
    virtual int32_t GetCurrentProgram() { return 0; }
    /// The program a copy made now is of (CopyPatches): the current one, or for a module whose
    /// programs change from both sides, the one current in their order of changes.
    virtual int32_t GetProgramInOrder() { return GetCurrentProgram(); }
    virtual void SetProgram(int32_t /*program*/) {}
    virtual void SetCurrentProgramName(const CString& /*name*/) {}
    virtual CString GetCurrentProgramName() { return CString(); }
    virtual CString GetProgramName(int32_t /*n*/) { return CString(); }
    virtual int32_t GetProgramCount() { return 128; }
    /// The state as a chunk: `out` points at bytes kept until the next call; returns their count.
    virtual int32_t GetChunk(const uint8_t** out, bool /*oneProgram*/)
    {
        chunk_.clear();
        if (out) *out = nullptr;
        return 0;
    }
    /// Restores a chunk made by GetChunk; 0.
    virtual int32_t SetChunk(const uint8_t* /*data*/, int32_t /*size*/, bool /*oneProgram*/) { return 0; }
    virtual int32_t PanelViewArgument() { return 128; }

    /// The drawn patch selector (made by the installed panel builder).
    void CreatePanelControls(void* parent, void* pinMap) override;
    /// 34909 load bank, 34910 save bank, 34911 load program, 34912 save program (each through the
    /// file dialog), 34928 + n program n; others as every module.
    void OnMenuCommand(int32_t n, int32_t command) override;
    /// 1 the "Patch Copy" dialog; 2 load a program file; 3 save the program (proposed name: title,
    /// " - ", program name); 4 load a bank file; 5 save the bank (proposed name: the title); others
    /// nothing.
    void DoPatchCommand(int32_t n);
    /// DoPatchCommand where its dialog can show: now, or, asked inside a call of the plug-in's host
    /// (which never waits on the user), on the GUI side's next tick; not at all when the module is
    /// gone by then.
    void RunPatchCommand(int32_t n);
    /// Loads a program (`program` true) or bank file, asking for one when `path` is empty; then
    /// OnPatchesChanged. A file that is short, of another kind or of another plug-in is refused
    /// with its message before anything changes.
    void LoadPatchFile(bool program, const CString& path);
    /// The reading step of LoadPatchFile over the bytes of a file (`fileName` names it in messages):
    /// true when the program or bank was taken; false after the message that says why not.
    bool LoadPatchBytes(bool program, const uint8_t* data, size_t size, const CString& fileName);
    /// Saves the current program or the bank, asking for a file when `path` is empty. A module that
    /// gives no chunk says "Save Disabled by plugin" and nothing is written.
    void SavePatchFile(bool program, const CString& path);
    /// Opens the file of a program or bank: asks the file dialog when `path` is empty (null when it
    /// is cancelled), completes the name (`extension` added when it has none), and opens it for
    /// reading, or for writing as a CReplacingFile (whose Close puts it in place). Null after
    /// "Couldn't open file: %s" with the file and the system's error text.
    std::unique_ptr<CFile> OpenPatchFile(const CString& extension, bool forReading, const CString& path);
    /// Every program's name followed by ",".
    CString GetPatchNamesList();
    /// Code 28.
    void NotifyPatchesChanged() { Notify(kPatchesChanged, 0); }
    /// The head of a file of this module: chunk magic, `fileMagic`, version 1, GetUniqueId,
    /// GetVersion, count 1.
    ks::FxHead InitFxHeader(uint32_t fileMagic);

protected:
    std::vector<uint8_t> chunk_; // the last chunk handed out

private:
    void loadChunkFile(bool program, const CString& path);

    /// Lives as long as the module (a copy gets its own): work put off for later holds it weakly.
    struct LifeToken
    {
        LifeToken() = default;
        LifeToken(const LifeToken&) {}
        LifeToken& operator=(const LifeToken&) { return *this; }
        std::shared_ptr<const bool> alive = std::make_shared<const bool>(true);
    };
    LifeToken life_;
};

namespace ks
{
/// A text made into a file name: path separators and control characters become "_", and so does a
/// name that is only "." or "..".
CString SafeFileName(const CString& text);
/// A program name as a file stores it: UTF-8 cut on a character boundary to at most 20 bytes.
std::string ProgramNameForFile(const CString& name);
} // namespace ks
