#include "shell/KestruneApp.h"
#include "shell/Dialogs.h"

#include "catalogue/ModuleRegistry.h"
#include "document/ApplicationServices.h"
#include "document/CContainer.h"
#include "document/CDocOb.h"
#include "document/EmbeddedFile.h"
#include "engine/DocumentFiles.h"
#include "engine/Helpers.h"
#include "engine/KsAudioMaster.h"
#include "engine/MessageBatch.h"
#include "engine/MessageTarget.h"
#include "engine/ug_container.h"
#include "gui/CSkinBitmap.h"
#include "gui/SkinManager.h"
#include "panel/PanelBuilder.h"
#include "panel/ScrollDecorator.h"
#include "panel/Sdk2PatchMemoryPins.h"
#include "platform/afx/MessageService.h"
#include "platform/sys/GuiContext.h"
#include "platform/sys/KsResources.h"
#include "platform/sys/Path.h"
#include "platform/sys/WritePath.h"
#include "platform/vst2/AudioEffect.h"
#include "platform/vst2/Vst2Interface.h"
#include "platform/win/X11Editor.h"
#include "shell/AppEngineHost.h"
#include "shell/HostedPluginWatch.h"
#include "shell/KestruneDoc.h"
#include "shell/KsVst.h"

#include <algorithm>
#include <map>
#include <mutex>

namespace
{
// Embedded data files by lower-case name: every instance holding one keeps it alive.
struct SharedFiles
{
    std::mutex mutex;
    std::map<std::u16string, std::weak_ptr<const imbedded_file>> byName;
};

SharedFiles& sharedFiles()
{
    static SharedFiles files; // only weak references: instances hold the files
    return files;
}

std::u16string keyOf(const CString& name)
{
    CString key = ks::safeEmbeddedFileName(name);
    key.MakeLower();
    return key.str();
}

bool isDataFile(const CString& name)
{
    CString extension = GetFileExtension(name);
    extension.MakeLower();
    return extension == u"mid" || extension == u"wav" || extension == u"sf2";
}

CKestruneAppBase* appOf(CDocOb& object)
{
    CKestruneDocBase* document = object.GetDocument();
    return document ? document->GetApp() : nullptr;
}

// Document objects reach the idle list, the VST host and the engine of their own instance's
// application through their document.
bool installDocumentServices()
{
    ks::ApplicationServices services;
    services.idleCalls = [](CKestruneDocBase& document, CDocOb& object, bool want)
    {
        CKestruneAppBase* app = document.GetApp();
        if (!app) return;
        if (want)
            app->AddIdleClient(&object);
        else
            app->RemoveIdleClient(&object);
    };
    services.hostCalls = [](CKestruneDocBase& document, int32_t opcode, int32_t index, intptr_t value,
                            void* pointer, float opt) -> intptr_t
    {
        CKestruneAppBase* app = document.GetApp();
        return app ? app->EngineHost().callHost(opcode, index, value, pointer, opt) : 0;
    };
    // An engine that exists is stopped even when it is not running: its graph holds the module's
    // DSP side.
    services.stopEngine = [](CDocOb& object)
    {
        CKestruneAppBase* app = appOf(object);
        if (!app || !app->GetEngine()) return ks::EngineStop::none;
        return app->StopEngineNow() ? ks::EngineStop::stopped : ks::EngineStop::busy;
    };
    services.stopEngineBetweenBlocks = [](CDocOb& object)
    {
        CKestruneAppBase* app = appOf(object);
        if (!app || !app->GetEngine()) return ks::EngineStop::none;
        return app->StopEngineBetweenBlocks() ? ks::EngineStop::stopped : ks::EngineStop::busy;
    };
    services.engineRunning = [](CDocOb& object)
    {
        CKestruneAppBase* app = appOf(object);
        return app && app->IsEngineRunning();
    };
    services.restartEngine = [](CDocOb& object)
    {
        if (CKestruneAppBase* app = appOf(object)) app->RestartCurrentEngine();
    };
    services.toggleEngine = [](CKestruneDocBase& document)
    {
        if (CKestruneAppBase* app = document.GetApp()) app->ToggleEngine();
    };
    services.aboutText = [](CKestruneDocBase& document) { return document.GetAboutText(); };
    services.openFileOrEmbedded = [](CDocOb& object, const CString& name,
                                     const CString& extension) -> std::unique_ptr<CFile>
    {
        CKestruneAppBase* app = appOf(object);
        return app ? app->OpenFileOrEmbedded(name, extension)
                   : ks::OpenFileOrEmbedded(name, extension, ks::documentReadFolder(), {});
    };
    // A dialog's loop never runs inside a host's call: what would open one there goes to the next
    // tick of the instance's editor, as a message to its root (dropped when the editor closes first).
    services.whereDialogsCanShow = [](CKestruneDocBase& document, std::function<void()> task)
    {
        auto* app = dynamic_cast<CKestruneAppVST*>(document.GetApp());
        KsVst* plugin = app ? app->GetPlugin() : nullptr;
        auto* editor = plugin ? dynamic_cast<ks::win::X11Editor*>(plugin->getEditor()) : nullptr;
        if (AudioEffect::inHostCall() && editor && editor->root())
            ks::win::postTask(editor->root(), std::move(task));
        else
            task();
    };
    ks::installApplicationServices(services);
    ks::installApplicationServices(ks::dialogApplicationServices());
    // Views without the no-scroll-window flag show their panel in a scrolling window.
    ks::panel::installScrollWrapperMaker(
        [](CPoint origin) -> CVisualOb*
        {
            auto* decorator = new ScrollDecorator();
            decorator->SetScrollOffset(origin.x, origin.y);
            return decorator;
        });
    // Older-interface modules' patch-memory plugs are bound to their parameters on the panel's side.
    ks::panel::installSdk2PatchMemoryBinder();
    return true;
}
} // namespace

CKestruneAppBase::CKestruneAppBase()
    : dspToGui_(ks::kDspToGuiQueueBytes, ks::QueLimits::AudioThreadWriter()),
      engineHost_(std::make_unique<ks::AppEngineHost>(*this)),
      pluginWatch_(std::make_unique<HostedPluginWatch>())
{
    static const bool documentServicesInstalled = installDocumentServices();
    (void)documentServicesInstalled;
}

CKestruneAppBase::~CKestruneAppBase()
{
    // Normally torn down before the document went; what is left must not reach the document.
    runningContainer_ = nullptr;
    graph_.reset();
    master_.reset();
}

CString CKestruneAppBase::GetVendorText() const
{
    CKestruneDocBase* document = GetDocument();
    if (document && !document->GetVendorName().IsEmpty()) return document->GetVendorName();
    const CString own = GetOwnVendorName();
    return own.IsEmpty() ? CString(u"Kestrune") : own;
}

CString CKestruneAppBase::GetPluginFolder()
{
    // The plug-in library's folder, unless a tool that starts the design elsewhere says where its
    // files will lie (the exporter's trial start reads them beside the design file).
    return ks::documentReadFolder();
}

void CKestruneAppBase::ExtractEmbeddedFiles(const std::vector<CObject*>& files, const CString& identity)
{
    ModuleRegistry& registry = ModuleRegistry::Instance();
    CString folder;
    bool folderChosen = false;
    for (const CObject* object : files)
    {
        const auto* file = dynamic_cast<const imbedded_file*>(object);
        if (!file) continue;
        if (isDataFile(file->GetName()))
        {
            const std::u16string key = keyOf(file->GetName());
            if (key.empty()) continue;
            SharedFiles& shared = sharedFiles();
            std::lock_guard<std::mutex> lock(shared.mutex);
            std::shared_ptr<const imbedded_file> held = shared.byName[key].lock();
            if (!held)
            {
                held = std::make_shared<const imbedded_file>(file->GetName(), file->GetData());
                shared.byName[key] = held;
            }
            bool have = false;
            for (const auto& mine : embeddedFiles_)
                have = have || mine == held;
            if (!have) embeddedFiles_.push_back(held);
            continue;
        }
        // Module libraries are written out and registered by the first load of the process only.
        if (registry.IsInitialised()) continue;
        if (!folderChosen)
        {
            folderChosen = true;
            std::string why;
            folder = ks::embeddedFileFolder(identity.IsEmpty() ? CString(u"kestrune") : identity, &why);
            // A folder the run-time cannot call its own is not written to: what is loaded from it could
            // be someone else's.
            if (folder.IsEmpty())
                AfxMessageBox(u"The libraries this design carries are not unpacked, and not loaded: " +
                                  CString::FromUtf8(why) + u".",
                              MB_ICONEXCLAMATION);
        }
        if (folder.IsEmpty()) continue;
        // Only a file the extraction wrote, or found holding exactly these bytes, is loaded: a refused
        // name or a failed write gives no path.
        const CString path = file->Extract(folder);
        if (!path.IsEmpty()) registry.LoadModuleFile(CString(), FileNameFromPath(path), path);
    }
}

std::shared_ptr<const imbedded_file> CKestruneAppBase::FindEmbeddedFile(const CString& name) const
{
    const std::u16string key = keyOf(name);
    for (const auto& file : embeddedFiles_)
        if (keyOf(file->GetName()) == key) return file;
    return nullptr;
}

std::unique_ptr<CFile> CKestruneAppBase::OpenFileOrEmbedded(const CString& name,
                                                            const CString& defaultExtension) const
{
    return ks::OpenFileOrEmbedded(name, defaultExtension, GetPluginFolder(),
                                  [this](const CString& fileName) -> ks::EmbeddedBytes
                                  {
                                      std::shared_ptr<const imbedded_file> file = FindEmbeddedFile(fileName);
                                      // The bytes live as long as the file object that holds them.
                                      return file ? ks::EmbeddedBytes(file, &file->GetData()) : nullptr;
                                  });
}

std::string CKestruneAppBase::GetLibraryPath() const
{
    return ks::thisLibraryPath();
}

CString CKestruneAppBase::GetWriteFolder() const
{
    return CString::FromUtf8(ks::pluginWriteFolder(GetLibraryPath()));
}

ks::WriteFile CKestruneAppBase::OpenFileForWriting(const CString& name, const CString& defaultExtension) const
{
    return ks::OpenFileForWriting(name, defaultExtension, GetWriteFolder());
}

CString ResolveDocumentFilePath(const CString& name, const CString& defaultExtension)
{
    return ks::ResolveDocumentFilePath(name, defaultExtension, CKestruneAppBase::GetPluginFolder());
}

void CKestruneAppBase::OnGuiIdle()
{
    if (inIdle_) return;
    inIdle_ = true;
    ++guiIdleCount_;
    if (master_)
    {
        master_->GuiToDspQueue()->Pump();
        master_->ServiceEventStore();
    }
    dspToGui_.ReadMessages(this);
    // An object may leave the list (or be removed by another) during its own call: walk a copy.
    const std::vector<CDocOb*> clients = idleList_;
    for (CDocOb* object : clients)
    {
        if (std::find(idleList_.begin(), idleList_.end(), object) == idleList_.end()) continue;
        if (!object->OnIdle()) RemoveIdleClient(object);
    }
    // A reloaded plug-in may name its parameters and programs otherwise now.
    if (CKestruneDocBase* document = GetDocument())
        if (pluginWatch_->Tick(document->GetRoot(), [document] { return document->OnFileUpdate(); }) > 0)
            engineHost_->callHost(audioMasterUpdateDisplay, 0, 0, nullptr, 0.0f);
    if (onIdleHook) onIdleHook();
    inIdle_ = false;
}

void CKestruneAppBase::OnQueueMessage(int32_t handle, int32_t msgId, my_input_stream* stream)
{
    if (handle == ks::kHandleMasterOrApp)
    {
        HandleAppMessage(msgId, stream);
        return;
    }
    CKestruneDocBase* document = GetDocument();
    if (!document) return;
    auto* target = dynamic_cast<ui_msg_target*>(document->GetHandleRegistry().FindObject(handle));
    if (target)
        target->OnDspMessage(msgId, stream);
    else if (stream)
        ks::releaseUndelivered(msgId, *stream); // a block given back to an object that is gone
}

void CKestruneAppBase::HandleAppMessage(int32_t msgId, my_input_stream* stream)
{
    if (msgId == ks::fourCharId("idle"))
    {
        // The body is the object's handle, never its address: an object gone since is not found.
        const int32_t handle = stream->ReadInt32();
        CKestruneDocBase* document = GetDocument();
        if (!document) return;
        if (auto* object = dynamic_cast<CDocOb*>(document->GetHandleRegistry().FindObject(handle)))
            RequestIdle(object);
    }
    else if (msgId == ks::kMsgUndelivered)
    {
        const int32_t original = stream->ReadInt32();
        if (!stream->IsOverrun()) ks::releaseUndelivered(original, *stream);
    }
    else if (msgId == ks::fourCharId("mbox"))
    {
        ks::showPostedMessageBox(*stream);
    }
    else if (msgId == ks::kMsgBatchDone)
    {
        ks::freeBatch(ks::readAddress(*stream));
    }
    else if (msgId == ks::fourCharId("refr"))
    {
        if (master_ && !master_->running.load() && !master_->stopRequest.load()) DiscardIdleEngine();
    }
    else if (msgId == ks::fourCharId("rest"))
    {
        if (CKestruneDocBase* document = GetDocument()) RestartEngine(document->GetRoot());
    }
}

void CKestruneAppBase::RequestIdle(CDocOb* object)
{
    if (!object) return;
    if (!IsGuiThread())
    {
        my_msg_que_output_stream out(&dspToGui_, ks::kHandleMasterOrApp, "idle");
        out.WriteInt32(int32_t(sizeof(int32_t)));
        out.WriteInt32(object->GetHandle());
        out.Send();
        return;
    }
    if (object->OnIdle() && std::find(idleList_.begin(), idleList_.end(), object) == idleList_.end())
        idleList_.push_back(object);
}

bool CKestruneAppBase::IsGuiThread() const
{
    return ks::isGuiThread() || std::this_thread::get_id() == guiThread_;
}

void CKestruneAppBase::AddIdleClient(CDocOb* object)
{
    if (!object) return;
    if (!IsGuiThread())
    {
        RequestIdle(object);
        return;
    }
    if (std::find(idleList_.begin(), idleList_.end(), object) == idleList_.end()) idleList_.push_back(object);
}

void CKestruneAppBase::RemoveIdleClient(CDocOb* object)
{
    auto it = std::find(idleList_.begin(), idleList_.end(), object);
    if (it != idleList_.end()) idleList_.erase(it);
}

CKestruneAppVST::CKestruneAppVST() = default;

CKestruneAppVST::~CKestruneAppVST()
{
    TearDown();
    DeleteDocument();
}

bool CKestruneAppVST::Init(const std::string& libraryPath)
{
    BuildGammaTable();
    // Skin folders live in "skins" beside the plug-in library.
    if (!libraryPath.empty())
        GetSkinManager().SetSkinsFolder(ks::joinPath(ks::parentFolder(libraryPath), "skins"));
    vendorName_ = u"Tovaline";
    libraryPath_ = libraryPath;
    SetGuiThread(std::this_thread::get_id());
    ModuleRegistry::Instance().InitFileTypes();
    const bool loaded = LoadDocument(libraryPath);
    // Later instances of the process skip the extraction of module libraries, whatever happened.
    ModuleRegistry::Instance().SetInitialised();
    return loaded;
}

bool CKestruneAppVST::LoadDocument(const std::string& libraryPath)
{
    DeleteDocument();
    document_ = std::make_unique<CKestruneDocVST>(this);
    PluginWatch().Reset();
    return document_->LoadEmbedded(libraryPath);
}

void CKestruneAppVST::DeleteDocument()
{
    document_.reset();
}

std::string CKestruneAppVST::GetLibraryPath() const
{
    return libraryPath_.empty() ? CKestruneAppBase::GetLibraryPath() : libraryPath_;
}

CKestruneDocBase* CKestruneAppVST::GetDocument() const
{
    return document_.get();
}

namespace ks
{
size_t sharedEmbeddedFileCount()
{
    SharedFiles& shared = sharedFiles();
    std::lock_guard<std::mutex> lock(shared.mutex);
    size_t count = 0;
    for (const auto& [key, file] : shared.byName)
        count += file.expired() ? 0 : 1;
    return count;
}
} // namespace ks
