#include "shell/KestruneApp.h"

#include "catalogue/ModuleRegistry.h"
#include "document/EmbeddedFile.h"
#include "engine/Helpers.h"
#include "platform/sys/KsResources.h"
#include "shell/KestruneDoc.h"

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
    static SharedFiles* files = new SharedFiles; // outlives every instance, also at unload
    return *files;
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
} // namespace

CKestruneAppBase::CKestruneAppBase() = default;
CKestruneAppBase::~CKestruneAppBase() = default;

CString CKestruneAppBase::GetVendorText() const
{
    CKestruneDocBase* document = GetDocument();
    if (document && !document->GetVendorName().IsEmpty()) return document->GetVendorName();
    return CString(u"Kestrune");
}

CString CKestruneAppBase::GetPluginFolder()
{
    CString extension, name, folder;
    SplitPath(CString::FromUtf8(ks::thisLibraryPath()), extension, name, folder);
    return folder;
}

void CKestruneAppBase::ExtractEmbeddedFiles(const std::vector<std::unique_ptr<CObject>>& files)
{
    ModuleRegistry& registry = ModuleRegistry::Instance();
    CString folder;
    bool folderChosen = false;
    for (const auto& object : files)
    {
        const auto* file = dynamic_cast<const imbedded_file*>(object.get());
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
        // Module libraries are written out by the first load of the process only.
        if (registry.IsInitialised()) continue;
        if (!folderChosen)
        {
            folderChosen = true;
            CKestruneDocBase* document = GetDocument();
            CString identity = document ? document->Header().idText : CString();
            if (identity.IsEmpty()) identity = u"kestrune";
            folder = ks::embeddedFileFolder(identity);
        }
        if (!folder.IsEmpty()) file->Extract(folder);
    }
}

std::shared_ptr<const imbedded_file> CKestruneAppBase::FindEmbeddedFile(const CString& name) const
{
    const std::u16string key = keyOf(name);
    for (const auto& file : embeddedFiles_)
        if (keyOf(file->GetName()) == key) return file;
    return nullptr;
}

void CKestruneAppBase::OnGuiIdle()
{
    ++guiIdleCount_;
    if (onIdleHook) onIdleHook();
}

CKestruneAppVST::CKestruneAppVST() = default;

CKestruneAppVST::~CKestruneAppVST()
{
    DeleteDocument();
}

bool CKestruneAppVST::Init(const std::string& libraryPath)
{
    if (!LoadDocument(libraryPath)) return false;
    ModuleRegistry::Instance().SetInitialised();
    return true;
}

bool CKestruneAppVST::LoadDocument(const std::string& libraryPath)
{
    DeleteDocument();
    document_ = std::make_unique<CKestruneDocVST>(this);
    return document_->LoadEmbedded(libraryPath);
}

void CKestruneAppVST::DeleteDocument()
{
    document_.reset();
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
