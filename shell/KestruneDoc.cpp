#include "shell/KestruneDoc.h"

#include "document/CContainer.h"
#include "engine/Helpers.h"
#include "gui/SkinManager.h"
#include "platform/afx/CArchive.h"
#include "platform/afx/CFile.h"
#include "platform/afx/MessageService.h"
#include "platform/sys/KsResources.h"
#include "shell/KestruneApp.h"
#include "vsthost/Ctl_VST_Plugin.h"

#include <algorithm>

bool CKestruneDocBase::Serialize(CArchive& ar, bool embedded)
{
    ks::DesignLoadOptions options;
    options.embedded = embedded;
    options.document = this;
    options.skins = ks::gui::designSkinReader();
    // Module libraries register before the design's modules and descriptions are read.
    options.onHeaderRead = [this](const ks::DocumentHeader& header, const std::vector<CObject*>& files)
    {
        if (app_) app_->ExtractEmbeddedFiles(files, header.idText);
    };
    const ks::DesignLoadOutcome outcome = ks::loadDesign(ar, design_, options);
    if (!outcome.ok())
    {
        design_.header.version = 112700;
        // A newer design has said so already; a damaged one is reported here.
        if (outcome.result != ks::DesignLoadResult::NewerVersion)
        {
            CString text(u"Can't load the plugin design. (");
            text += outcome.message;
            text += u")";
            AfxMessageBox(text, MB_ICONEXCLAMATION);
        }
        return false;
    }
    if (embedded) design_.header.productText = CString(); // the plug-in never reports one
    design_.embeddedFiles.clear();
    design_.header.version = 112700;
    loaded_ = true;
    SetModified(false);
    return design_.root != nullptr;
}

CContainer* CKestruneDocBase::GetMainContainer()
{
    CContainer* root = design_.root.get();
    if (!root) return nullptr;
    POSITION pos = root->GetFirstModulePosition();
    while (pos)
    {
        CUG* module = root->GetNextModule(pos);
        auto* container = dynamic_cast<CContainer*>(module);
        if (container && !container->IsExcludedFromDsp()) return container;
    }
    return nullptr;
}

int32_t CKestruneDocBase::GetUniqueId() const
{
    CString padded = design_.header.idText;
    padded += u"    ";
    return TextToFourCharCode(padded);
}

CKestruneDocVST::~CKestruneDocVST()
{
    DeleteRoot();
}

bool CKestruneDocVST::DeleteRoot()
{
    design_.root.reset();
    return false;
}

bool CKestruneDocVST::LoadFromBytes(const std::vector<uint8_t>& bytes)
{
    DeleteRoot();
    static const uint8_t kNothing = 0;
    CMemFile file(bytes.empty() ? &kNothing : bytes.data(), uint32_t(bytes.size()));
    CArchive ar(&file, CArchive::load, 4096);
    Serialize(ar, true);
    return GetRoot() != nullptr;
}

bool CKestruneDocVST::LoadEmbedded(const std::string& libraryPath)
{
    DeleteRoot();
    ks::EmbeddedDesign found = ks::findEmbeddedDesign(libraryPath);
    if (found.source == ks::DesignSource::none)
    {
        AfxMessageBox(ks::missingDataFileMessage(found.dataFilePath.empty() ? ks::designDataFilePath(libraryPath)
                                                                              : found.dataFilePath),
                      MB_ICONEXCLAMATION);
        return false;
    }
    return LoadFromBytes(found.bytes);
}

namespace ks
{
CString missingDataFileMessage(const std::string& dataFilePath)
{
    CString extension, name, folder;
    const CString path = CString::FromUtf8(dataFilePath);
    SplitPath(path, extension, name, folder);
    CString text = name;
    text += u": Can't find plugin data file. (";
    text += path;
    text += u")";
    return text;
}
} // namespace ks

namespace
{
/// Calls `visit` for every hosted plug-in module in `object` and below it.
template <typename Visit> void forEachHostedPlugin(CDocOb* object, const Visit& visit)
{
    if (!object) return;
    if (auto* plugin = dynamic_cast<Ctl_VST_Plugin*>(object)) visit(*plugin);
    std::vector<CDocOb*> children;
    object->CollectChildren(children);
    for (CDocOb* child : children)
        forEachHostedPlugin(child, visit);
}
} // namespace

void vi_OnFileUpdate::Visit(CDocOb* object)
{
    forEachHostedPlugin(object, [this](Ctl_VST_Plugin& plugin)
                        { reloaded_ += plugin.ReloadIfPluginFileChanged() ? 1 : 0; });
}

std::vector<std::string> ks::hostedPluginLibraries(CDocOb* object)
{
    std::vector<std::string> libraries;
    forEachHostedPlugin(object,
                        [&libraries](Ctl_VST_Plugin& plugin)
                        {
                            if (!plugin.IsPluginLoaded() || plugin.GetFullPath().IsEmpty()) return;
                            std::string path = plugin.GetFullPath().ToUtf8();
                            if (std::find(libraries.begin(), libraries.end(), path) == libraries.end())
                                libraries.push_back(std::move(path));
                        });
    return libraries;
}

int32_t CKestruneDocBase::OnFileUpdate()
{
    vi_OnFileUpdate visitor;
    visitor.Visit(GetRoot());
    return visitor.Reloaded();
}
