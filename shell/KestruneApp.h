#pragma once
// The application object of one plug-in instance: owns the instance's document, keeps the embedded
// data files its design carried, answers the vendor text and the plug-in folder, and does the GUI
// side's idle work on each tick of the shared timer.
//
// GUI side only (construction, loading, ticks and destruction all run holding the GUI context).
// Embedded "mid", "wav" and "sf2" files are shared process-wide: every instance whose design carries
// a file of that name holds a reference, so a later instance sees them and they live until the last
// instance holding them goes.
#include "engine/DocumentFiles.h"
#include "engine/QueInterThread.h"
#include "platform/afx/CString.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

class CContainer;
class CDocOb;
class CFile;
class CObject;
class KsAudioMaster;
class KsException;
class ug_base;
class ug_container;
namespace ks
{
class AppEngineHost;
}
class CKestruneDocBase;
class CKestruneDocVST;
class HostedPluginWatch;
class KsVst;
class imbedded_file;

class CKestruneAppBase : public interThreadQueUser
{
public:
    CKestruneAppBase();
    ~CKestruneAppBase() override;
    CKestruneAppBase(const CKestruneAppBase&) = delete;
    CKestruneAppBase& operator=(const CKestruneAppBase&) = delete;

    /// The document's vendor name; else the application's own ("Tovaline" once initialised); else
    /// "Kestrune".
    CString GetVendorText() const;
    virtual CString GetOwnVendorName() const { return CString(); }
    /// The folder relative names a design gives are read from (ks::documentReadFolder): the plug-in
    /// library's own folder, unless a tool that starts the design elsewhere installed another.
    static CString GetPluginFolder();

    /// Takes over the embedded files of one load, while the design loads (after its header, before
    /// its modules): data files ("mid", "wav", "sf2", any letter case) join the process-wide store and
    /// this application; every other file is written into the private folder of the plug-in identity
    /// `identity` and handed to the catalogue (LoadModuleFile), by the first load of the process only.
    /// Objects of another class are ignored. The caller keeps ownership of `files`.
    void ExtractEmbeddedFiles(const std::vector<CObject*>& files, const CString& identity);
    /// The bytes of the embedded data file named `name` (compared ignoring letter case, folder
    /// ignored), or null when this application holds none.
    std::shared_ptr<const imbedded_file> FindEmbeddedFile(const CString& name) const;
    /// Opens a file the design names for reading, by the system's one rule (ks::OpenFileOrEmbedded):
    /// the file in the plug-in's folder (any letter case), else this application's embedded file
    /// of that name, which the returned memory file keeps alive. Null when neither exists; the
    /// caller owns the file. Modules reach it through the engine host.
    std::unique_ptr<CFile> OpenFileOrEmbedded(const CString& name, const CString& defaultExtension) const;
    /// The file of the plug-in library this instance runs from (this library unless the instance
    /// was made for another path).
    virtual std::string GetLibraryPath() const;
    /// The folder the instance writes files into: the plug-in library's folder when writable, else
    /// the per-user data folder of its file stem (ks::pluginWriteFolder). Empty when neither can be
    /// used. Not on the audio thread.
    CString GetWriteFolder() const;
    /// Creates or replaces a file the design names for writing, by the write rules in the write
    /// folder (ks::OpenFileForWriting). Modules reach it through the engine host.
    ks::WriteFile OpenFileForWriting(const CString& name, const CString& defaultExtension) const;
    size_t EmbeddedFileCount() const { return embeddedFiles_.size(); }

    /// The GUI side's work of one tick: reads the DSP-to-GUI queue (GUI-to-DSP pumping joins once an
    /// engine runs), gives idle time to the objects that asked for it and reloads the hosted plug-ins
    /// whose libraries were rebuilt (telling the host to read its display again). A tick entered again from
    /// inside itself (a message box) returns at once. Counts the ticks served.
    virtual void OnGuiIdle();
    /// One message of the DSP-to-GUI queue. Handle -4 is the application; another handle goes to
    /// the document object registered under it, and is dropped when none is.
    void OnQueueMessage(int32_t handle, int32_t msgId, my_input_stream* stream) override;
    /// Idle time for `object` (a document object with a handle): on the GUI thread it is asked once
    /// and listed while it wants more; from another thread an "idle" message carrying its handle
    /// asks the GUI thread to do so.
    void RequestIdle(CDocOb* object);
    /// Lists `object` for idle calls without asking it now (CDocOb::WantIdle); from another thread
    /// as RequestIdle.
    void AddIdleClient(CDocOb* object);
    void RemoveIdleClient(CDocOb* object);
    size_t IdleClientCount() const { return idleList_.size(); }
    /// The queue the DSP side writes and the tick reads.
    interThreadQue& DspToGuiQueue() { return dspToGui_; }
    /// The thread that initialised the application.
    void SetGuiThread(std::thread::id id) { guiThread_ = id; }
    uint64_t GuiIdleCount() const { return guiIdleCount_; }
    /// The watch on the hosted plug-ins' libraries that each tick reads (shell/HostedPluginWatch.h).
    HostedPluginWatch& PluginWatch() { return *pluginWatch_; }
    /// Called at the end of each OnGuiIdle (tests observe the order of service).
    std::function<void()> onIdleHook;

    virtual CKestruneDocBase* GetDocument() const = 0;

    // The engine: the master with the graph built from the running container. Built, torn down,
    // stopped and restarted on the GUI side, never while the host's audio thread runs a block.
    /// The engine master, or null while no engine exists.
    KsAudioMaster* GetEngine() const { return master_.get(); }
    CContainer* GetRunningContainer() const { return runningContainer_; }
    /// Builds the graph of the running container on a new master (not attached, not running).
    /// False without a running container, when a master exists, or when the build fails (a
    /// feedback path is reported; nothing is left built).
    bool StartEngine();
    /// Deletes the graph and the master; the document stays.
    void TearDownDsp();
    /// True when a master exists and its run flag is set.
    bool IsEngineRunning() const;
    /// Stops and tears the engine down, the host's processing paused meanwhile. An engine whose
    /// block does not end in time stays ("Sound Engine not responding. Please Save and Exit"):
    /// false then.
    bool StopEngine();
    bool StopEngineNow() { return StopEngine(); }
    /// As StopEngine when no block is in progress now; false, with nothing said and the engine as
    /// it was, while one is. Does not wait.
    bool StopEngineBetweenBlocks();
    /// Stops any engine and builds, attaches and starts a new one for `container` (running again
    /// when the host was processing). Returns 0.
    int RestartEngine(CContainer* container);
    void RestartCurrentEngine();
    /// Stops a running engine, else restarts it for the document's root container.
    void ToggleEngine();
    /// Tears down a built engine that does not run ("refr"), the host's processing paused.
    void DiscardIdleEngine();
    virtual bool CanStartEngine() { return true; }
    virtual void OnDspTornDown() {}
    /// The instance's sample rate; also becomes the process-wide rate (the instance resumed last).
    virtual void SetSampleRate(float rate);
    float GetSampleRate() const { return sampleRate_; }
    ks::AppEngineHost& EngineHost() { return *engineHost_; }

protected:
    /// Stops the host's processing and waits for a block in progress (`waitForBlock`; else only
    /// looks); false when it did not end in time. `wasRunning` tells RestoreProcessing what to
    /// restore.
    virtual bool PauseProcessing(bool& wasRunning, bool waitForBlock = true)
    {
        wasRunning = false;
        return true;
    }
    virtual void RestoreProcessing(bool wasRunning) {}
    /// The host's block size (0: unknown).
    virtual int32_t HostBlockSize() const { return 0; }
    /// Attaches the built graph to the master and opens it, at the master's clock 0. False (the
    /// engine torn down, the user told) when memory ran out while its modules opened.
    bool AttachEngine();
    /// Closes the graph's modules (they leave the plug-in object first).
    void CloseGraph();
    /// A new engine is attached and about to run; and the announced engine is about to go (no
    /// block running). Called in pairs.
    virtual void OnEngineAttached() {}
    virtual void OnEngineStopping() {}
    ug_container* Graph() const;

    /// Messages addressed to the application itself.
    virtual void HandleAppMessage(int32_t msgId, my_input_stream* stream);
    /// True on the thread that holds the GUI context, and on the thread that initialised the
    /// application.
    bool IsGuiThread() const;

private:
    std::vector<std::shared_ptr<const imbedded_file>> embeddedFiles_;
    uint64_t guiIdleCount_ = 0;
    interThreadQue dspToGui_;
    std::vector<CDocOb*> idleList_; // not owned
    bool inIdle_ = false;
    std::thread::id guiThread_ = std::this_thread::get_id();

    void ReportFeedback(const KsException& e);
    /// Before the engine goes: everything its side holds for the editor's side gets there (values,
    /// programs, learnt controllers still waiting to be written included, and the message boxes), so
    /// that what the host reads, and the next engine built from the editor's side, keep it. Only
    /// while the host's audio thread runs no block.
    void DeliverEngineReports();
    /// StopEngine, waiting for a block in progress or not.
    bool StopEngineOnceIdle(bool waitForBlock);
    /// Says that the engine could not be built or opened for want of memory (silence follows).
    void ReportOutOfMemory();
    std::unique_ptr<ks::AppEngineHost> engineHost_;
    std::unique_ptr<HostedPluginWatch> pluginWatch_;
    std::unique_ptr<ug_base> graph_; // the running container's DSP object
    float sampleRate_ = 44100.0f;
    bool engineAnnounced_ = false;

protected:
    std::unique_ptr<KsAudioMaster> master_;
    CContainer* runningContainer_ = nullptr; // not owned
};

/// The sample rate of the instance resumed last (process-wide).
float GetGlobalSampleRate();

/// The path in the plug-in's folder of a file name a design stores (ks::ResolveDocumentFilePath).
CString ResolveDocumentFilePath(const CString& name, const CString& defaultExtension);

/// The plug-in build of the application: bound to one `KsVst`, loads the embedded design.
class CKestruneAppVST : public CKestruneAppBase
{
public:
    CKestruneAppVST();
    ~CKestruneAppVST() override;

    void SetPlugin(KsVst* plugin) { plugin_ = plugin; }
    /// "Tovaline" once initialised; the document's vendor name wins when it has one.
    const CString& GetVendorName() const { return vendorName_; }
    KsVst* GetPlugin() const { return plugin_; }
    /// Records the calling thread as the GUI thread and loads the design of the library at
    /// `libraryPath`. False when no design could be loaded (the message was shown).
    bool Init(const std::string& libraryPath);
    bool LoadDocument(const std::string& libraryPath);
    void DeleteDocument();
    CKestruneDocBase* GetDocument() const override;
    CString GetOwnVendorName() const override { return vendorName_; }
    std::string GetLibraryPath() const override;

    /// Wires every free pin of the main container to new "VST Input" and "VST Output" modules in
    /// the root container (audio in plug order, MIDI to their MIDI pins). Once, after loading.
    void ConnectHostPins();
    /// Resume: builds, attaches and starts the engine for `container` when none exists, else only
    /// sets the master's run flag. Without an engine afterwards (a failed build) the host gets
    /// silence.
    void StartDsp(CContainer* container);
    /// Suspend: clears the master's run flag; the engine stays built.
    void StopDsp();
    /// Closes and deletes the graph and the master (the caller has stopped the host's processing).
    void TearDown();

protected:
    bool PauseProcessing(bool& wasRunning, bool waitForBlock = true) override;
    void RestoreProcessing(bool wasRunning) override;
    int32_t HostBlockSize() const override;
    void OnEngineAttached() override;
    void OnEngineStopping() override;

private:
    KsVst* plugin_ = nullptr; // not owned
    CString vendorName_;
    std::string libraryPath_; // as given to Init
    std::unique_ptr<CKestruneDocVST> document_;
};

namespace ks
{
/// Number of embedded data files the process holds (shared between instances).
size_t sharedEmbeddedFileCount();
} // namespace ks
