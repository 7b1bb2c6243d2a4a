#pragma once
// The application object of one plug-in instance: owns the instance's document, keeps the embedded
// data files its design carried, answers the vendor text and the plug-in folder, and does the GUI
// side's idle work on each tick of the shared timer.
//
// GUI side only (construction, loading, ticks and destruction all run holding the GUI context).
// Embedded "mid", "wav" and "sf2" files are shared process-wide: every instance whose design carries
// a file of that name holds a reference, so a later instance sees them and they live until the last
// instance holding them goes.
#include "platform/afx/CString.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class CObject;
class CKestruneDocBase;
class CKestruneDocVST;
class KsVst;
class imbedded_file;

class CKestruneAppBase
{
public:
    CKestruneAppBase();
    virtual ~CKestruneAppBase();
    CKestruneAppBase(const CKestruneAppBase&) = delete;
    CKestruneAppBase& operator=(const CKestruneAppBase&) = delete;

    /// The document's vendor name, or "Kestrune" when it has none.
    CString GetVendorText() const;
    /// The folder of the plug-in's own library, as the file system spells it (no trailing separator).
    static CString GetPluginFolder();

    /// Takes over the embedded files of one load: data files ("mid", "wav", "sf2", any letter case)
    /// join the process-wide store and this application; module libraries are written into the
    /// instance's private folder by the first load of the process only. Objects of another class
    /// are ignored. The caller keeps ownership of `files`.
    void ExtractEmbeddedFiles(const std::vector<std::unique_ptr<CObject>>& files);
    /// The bytes of the embedded data file named `name` (compared ignoring letter case, folder
    /// ignored), or null when this application holds none.
    std::shared_ptr<const imbedded_file> FindEmbeddedFile(const CString& name) const;
    size_t EmbeddedFileCount() const { return embeddedFiles_.size(); }

    /// The GUI side's work of one tick: the seam where queued GUI-to-DSP messages are flushed and the
    /// DSP-to-GUI queue is dispatched once the engine runs. Counts the ticks served.
    virtual void OnGuiIdle();
    uint64_t GuiIdleCount() const { return guiIdleCount_; }
    /// Called at the end of each OnGuiIdle (tests observe the order of service).
    std::function<void()> onIdleHook;

    virtual CKestruneDocBase* GetDocument() const = 0;

private:
    std::vector<std::shared_ptr<const imbedded_file>> embeddedFiles_;
    uint64_t guiIdleCount_ = 0;
};

/// The plug-in build of the application: bound to one `KsVst`, loads the embedded design.
class CKestruneAppVST : public CKestruneAppBase
{
public:
    CKestruneAppVST();
    ~CKestruneAppVST() override;

    void SetPlugin(KsVst* plugin) { plugin_ = plugin; }
    KsVst* GetPlugin() const { return plugin_; }
    /// Records the calling thread as the GUI thread and loads the design of the library at
    /// `libraryPath`. False when no design could be loaded (the message was shown).
    bool Init(const std::string& libraryPath);
    bool LoadDocument(const std::string& libraryPath);
    void DeleteDocument();
    CKestruneDocBase* GetDocument() const override;
    /// The engine seam: nothing is started yet.
    void TearDown() {}

private:
    KsVst* plugin_ = nullptr; // not owned
    std::unique_ptr<CKestruneDocVST> document_;
};

namespace ks
{
/// Number of embedded data files the process holds (shared between instances).
size_t sharedEmbeddedFileCount();
} // namespace ks
