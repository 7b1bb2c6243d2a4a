/*
 * Loads a plug-in's design into the document and tells the user what of it cannot play.
 * LoadEmbedded finds the design's bytes and notes their source file, LoadFromBytes wraps them in
 * an in-memory archive, and Serialize fills design_ from it, finishes the header and shows any
 * report. The root container is dropped before each of these loads, so GetRoot() tells afterwards
 * whether a design is there. The rest walks the object tree for hosted plug-in modules, to reload
 * them or to list their libraries, through one recursive helper.
 */
#include "shell/KestruneDoc.h"

#include "document/CContainer.h"
#include "engine/Helpers.h"
#include "gui/SkinManager.h"
#include "platform/afx/CArchive.h"
#include "platform/afx/CFile.h"
#include "platform/afx/MessageReport.h"
#include "platform/afx/MessageService.h"
#include "platform/sys/KsResources.h"
#include "shell/KestruneApp.h"
#include "vsthost/Ctl_VST_Plugin.h"

#include <algorithm>

namespace
{
// Titles named in one line of the report; more are counted.
constexpr size_t kDocReportTitles = 8;

// Two titles give "A" and "B"; ten give the first eight parted by commas, then "and 2 more".
CString docReportTitles(const std::vector<const ks::MissingModule*>& modules)
{
    CString text;
    for (size_t i = 0; i < modules.size() && i < kDocReportTitles; ++i)
    {
        // Compared with the full count, not with the limit: in a cut list the last title shown
        // still gets a comma, and the "and" is left for the count that follows.
        if (i > 0) text += i + 1 == modules.size() ? u" and " : u", ";
        text += u"\"" + modules[i]->title + u"\"";
    }
    if (modules.size() > kDocReportTitles)
        text += u" and " + IntToText(int32_t(modules.size() - kDocReportTitles)) + u" more";
    return text;
}

// What of a loaded design cannot play, and why; empty when it all can.
CString docCannotPlayReport(const ks::DesignLoadOutcome& outcome, bool hasMainContainer)
{
    std::vector<CString> lines;
    std::vector<const ks::MissingModule*> undescribed;
    std::vector<CString> ids, otherKindIds; // in first-seen order
    for (const ks::MissingModule& m : outcome.missing)
    {
        // The same id can fail for both reasons, so each reason keeps its own list and gets its
        // own line.
        std::vector<CString>& idsOfReason = m.otherKind ? otherKindIds : ids;
        // An empty id counts as undescribed only without otherKind; with it, the module is
        // reported under otherKindIds, empty id included.
        if (m.id.IsEmpty() && !m.otherKind)
            undescribed.push_back(&m);
        else if (std::find(idsOfReason.begin(), idsOfReason.end(), m.id) == idsOfReason.end())
            idsOfReason.push_back(m.id);
    }
    // Matches on reason as well as id, so a line names only the modules that failed for the reason
    // it gives.
    auto titlesOf = [&outcome](const CString& id, bool otherKind)
    {
        std::vector<const ks::MissingModule*> ofId;
        for (const ks::MissingModule& m : outcome.missing)
            if (m.id == id && m.otherKind == otherKind) ofId.push_back(&m);
        return docReportTitles(ofId);
    };
    if (!undescribed.empty())
    {
        // Ends the sentence begun by either branch below, for example: 1 module ("A") cannot be
        // made.
        const CString counted = IntToText(int32_t(undescribed.size())) +
                                (undescribed.size() == 1 ? u" module (" : u" modules (") +
                                docReportTitles(undescribed) + u") cannot be made.";
        // Only the oldest designs store no descriptions at all; a newer one lacking some is damaged.
        if (outcome.version <= 110000)
            lines.push_back(u"The design is of version " + IntToText(outcome.version) +
                            u": designs of version 110000 or older store no module descriptions, so " +
                            counted);
        else
            lines.push_back(u"The design stores no module description for them, so " + counted);
    }
    for (const CString& id : ids)
        lines.push_back(u"Nothing gives the module \"" + id +
                        u"\" (no built-in module, no module library the design carries or the module folder "
                        u"holds), so " +
                        titlesOf(id, false) + u" cannot be made.");
    for (const CString& id : otherKindIds)
        lines.push_back(u"The description \"" + id +
                        u"\" makes another kind of module than the design stores under it, so " +
                        titlesOf(id, true) + u" cannot be made.");
    if (!hasMainContainer)
        lines.push_back(CString(u"The design has no main container (a container inside its top container, "
                                u"holding what plays), so there is nothing to play."));
    if (lines.empty()) return CString();
    // The heading depends on the main container alone: without one nothing plays, however few
    // modules are missing.
    CString text(hasMainContainer ? u"This design cannot play whole; the plug-in plays the rest:"
                                  : u"This design cannot play:");
    for (const CString& line : lines)
        text += u"\n- " + line;
    return text;
}
} // namespace

bool CKestruneDocBase::Serialize(CArchive& ar, bool embedded)
{
    ks::DesignLoadOptions options;
    options.embedded = embedded;
    options.document = this;
    options.skins = ks::gui::designSkinReader();
    // Module libraries register before the design's modules and descriptions are read.
    options.onHeaderRead = [this](const ks::DocumentHeader& header, const std::vector<CObject*>& files)
    {
        // Without an app the design still loads, but its embedded files are not extracted.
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
            if (!designFile_.IsEmpty()) text += u"; read from " + designFile_;
            text += u")";
            AfxMessageBox(text, MB_ICONEXCLAMATION);
        }
        return false;
    }
    if (embedded) design_.header.productText = CString(); // the plug-in never reports one
    design_.embeddedFiles.clear();
    // The report below tests outcome.version against 110000, not this field, so overwriting the
    // header's version does not change its wording.
    design_.header.version = 112700;
    loaded_ = true;
    SetModified(false);
    // An outcome that is ok but brings no root shows no report here, and the load still answers
    // false.
    if (design_.root)
    {
        const CString report = docCannotPlayReport(outcome, GetMainContainer() != nullptr);
        if (!report.IsEmpty()) ks::reportToUser(report, MB_ICONEXCLAMATION);
    }
    return design_.root != nullptr;
}

CContainer* CKestruneDocBase::GetMainContainer()
{
    CContainer* root = design_.root.get();
    if (!root) return nullptr;
    POSITION pos = root->GetFirstModulePosition();
    while (pos)
    {
        // GetNextModule also moves pos on; the loop ends when it becomes null.
        CUG* module = root->GetNextModule(pos);
        // The cast gives null for modules that are not containers, which are passed over.
        // Containers nested deeper are not looked at.
        auto* container = dynamic_cast<CContainer*>(module);
        if (container && !container->IsExcludedFromDsp()) return container;
    }
    return nullptr;
}

int32_t CKestruneDocBase::GetUniqueId() const
{
    // Pads a copy, leaving the header's text alone. Four blanks suffice even for an empty id; "AB"
    // becomes "AB" and two blanks, 0x41422020.
    CString padded = design_.header.idText;
    padded += u"    ";
    return TextToFourCharCode(padded);
}

CKestruneDocVST::~CKestruneDocVST()
{
    // Frees the root while the rest of design_, the handle registry included, still exists.
    DeleteRoot();
}

bool CKestruneDocVST::DeleteRoot()
{
    design_.root.reset();
    return false;
}

bool CKestruneDocVST::LoadFromBytes(const std::vector<uint8_t>& bytes)
{
    // Without this a failed load could leave the previous design's root, and the answer below
    // would be true.
    DeleteRoot();
    // data() of an empty vector may be null; this gives the file a valid address to go with its
    // length of 0.
    static const uint8_t kNothing = 0;
    CMemFile file(bytes.empty() ? &kNothing : bytes.data(), uint32_t(bytes.size()));
    // Declared after the file it works on, so it is destroyed first.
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
        AfxMessageBox(ks::missingDataFileMessage(found.dataFilePath.empty()
                                                     ? ks::designDataFilePath(libraryPath)
                                                     : found.dataFilePath),
                      MB_ICONEXCLAMATION);
        return false;
    }
    // Set before the load because Serialize names it when the design is damaged. Any other source
    // clears it, so a path from an earlier load is not named.
    designFile_ =
        found.source == ks::DesignSource::dataFile ? CString::FromUtf8(found.dataFilePath) : CString();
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
    // Lets callers pass the root of a document that has none: the walk then visits nothing.
    if (!object) return;
    // A module is visited before its children, and a hosted plug-in's own children are searched
    // too.
    if (auto* plugin = dynamic_cast<Ctl_VST_Plugin*>(object)) visit(*plugin);
    std::vector<CDocOb*> children;
    object->CollectChildren(children);
    for (CDocOb* child : children)
        forEachHostedPlugin(child, visit);
}
} // namespace

void vi_OnFileUpdate::Visit(CDocOb* object)
{
    // The walk ends before any module reloads: a reload reshapes its module's plugs (and those of
    // the others holding the library), deleting the wires of plugs that went, which a walk still
    // under way would visit. A reload changes plugs and wires only, never which modules there are.
    std::vector<Ctl_VST_Plugin*> plugins;
    forEachHostedPlugin(object, [&plugins](Ctl_VST_Plugin& plugin) { plugins.push_back(&plugin); });
    // The count adds up over calls on the same visitor.
    for (Ctl_VST_Plugin* plugin : plugins)
        reloaded_ += plugin->ReloadIfPluginFileChanged() ? 1 : 0;
}

std::vector<std::string> ks::hostedPluginLibraries(CDocOb* object)
{
    std::vector<std::string> libraries;
    forEachHostedPlugin(object,
                        [&libraries](Ctl_VST_Plugin& plugin)
                        {
                            // A library refused at its last load is watched too, for a good build.
                            if (plugin.GetFullPath().IsEmpty()) return;
                            std::string path = plugin.GetFullPath().ToUtf8();
                            // Paths are compared exactly, so two spellings of one file are both
                            // listed. The order is that of the walk.
                            if (std::find(libraries.begin(), libraries.end(), path) == libraries.end())
                                libraries.push_back(std::move(path));
                        });
    return libraries;
}

bool ks::hostedPluginAwaitsLibrary(CDocOb* object)
{
    bool awaits = false;
    // The walk runs to its end, but once one plug-in awaits its library the others are no longer
    // asked.
    forEachHostedPlugin(object,
                        [&awaits](Ctl_VST_Plugin& plugin) { awaits = awaits || plugin.AwaitsLibrary(); });
    return awaits;
}

int32_t CKestruneDocBase::OnFileUpdate()
{
    // A fresh visitor for each call, so the number returned covers this update alone; it is 0
    // without a root.
    vi_OnFileUpdate visitor;
    visitor.Visit(GetRoot());
    return visitor.Reloaded();
}
