#include "document/DesignLoad.h"

#include "catalogue/Module_Info.h"
#include "document/CContainer.h"
#include "document/CLine2.h"
#include "document/CPlug2.h"
#include "document/CPlug4.h"
#include "document/CUG.h"
#include "document/DocIterators.h"
#include "document/InterfaceObject.h"
#include "document/PlugDecorators.h"
#include "patch/CPatchManager.h"

#include <algorithm>
#include <functional>
#include <map>
#include <memory>
#include <unordered_set>
#include <utility>

namespace ks
{
void requireLoading(CArchive& ar)
{
    if (ar.IsStoring()) AfxThrowArchiveException(CArchiveException::writeOnly, ar.m_strFileName);
}

IPlugDescriptionDecorator* readDescriptionReference(CArchive& ar)
{
    CObject* object = ar.ReadObject(nullptr);
    if (!object) return nullptr;
    auto* description = dynamic_cast<IPlugDescriptionDecorator*>(object);
    if (!description) throwBadClass(ar);
    return description;
}

uint32_t readBoundedCount(CArchive& ar, uint32_t minBytesEach)
{
    int32_t count = 0;
    ar >> count;
    if (count < 0 || uint64_t(count) * minBytesEach > ar.GetBytesLeft())
        AfxThrowArchiveException(CArchiveException::endOfFile, ar.m_strFileName);
    return uint32_t(count);
}

LoadSession::LoadSession(CArchive& ar, int32_t version) : ar_(ar), version_(version) {}

LoadSession::~LoadSession()
{
    if (!committed_) discardAll();
}

CObject* LoadSession::Read(const CRuntimeClass* requested)
{
    try
    {
        return ar_.ReadObject(requested);
    }
    catch (...)
    {
        discardAll();
        throw;
    }
}

void LoadSession::discardAll()
{
    // First every object drops its links, so that no destructor reaches another loaded object; then
    // each is deleted once.
    const std::vector<CObject*> objects = ar_.GetLoadedObjects();
    for (CObject* object : objects)
        if (auto* links = dynamic_cast<LoadedLinks*>(object)) links->ForgetLoadedLinks();
    for (CObject* object : objects)
        delete object;
    committed_ = true; // nothing is left to free
}

namespace
{
struct Links
{
    std::unordered_set<const CObject*> loaded;
    std::unordered_set<const CObject*> owned;
    bool claim(const CObject* object)
    {
        return object && loaded.count(object) && owned.insert(object).second;
    }
};

/// The wires each plug of the design lists, gathered in one pass, so that asking whether a plug lists
/// a wire does not walk its lines again (a plug with many wires would make that walk per wire).
class WireListings
{
public:
    void add(const IPlug* plug, const CLine2* line)
    {
        plugs_.insert(plug);
        pairs_.insert({plug, line});
    }
    void addPlug(const IPlug* plug) { plugs_.insert(plug); }
    bool lists(IPlug* plug, CLine2* line) const
    {
        if (!plugs_.count(plug)) return plug->GetLines().Find(line) != nullptr;
        return pairs_.count({plug, line}) > 0;
    }

private:
    struct PairHash
    {
        size_t operator()(const std::pair<const IPlug*, const CLine2*>& p) const
        {
            return std::hash<const void*>()(p.first) * 31u ^ std::hash<const void*>()(p.second);
        }
    };
    std::unordered_set<const IPlug*> plugs_;
    std::unordered_set<std::pair<const IPlug*, const CLine2*>, PairHash> pairs_;
};

bool wireIsSound(CLine2* line, IPlug* lister, const Links& links, const WireListings& listings)
{
    IPlug* from = line->GetFrom();
    IPlug* to = line->GetTo();
    if (!from || !to || from == to || (from != lister && to != lister)) return false;
    // Both ends must be plugs of the design that list this wire.
    for (IPlug* end : {from, to})
    {
        if (!links.owned.count(end->GetObject())) return false;
        if (!listings.lists(end, line)) return false;
    }
    return true;
}
} // namespace

bool LoadSession::validate(const std::vector<CDocOb*>& roots, const std::vector<CObject*>& kept,
                           std::vector<const CObject*>& ownedOut) const
{
    Links links;
    for (CObject* object : ar_.GetLoadedObjects())
        links.loaded.insert(object);
    for (CObject* object : kept)
        if (dynamic_cast<CDocOb*>(object) || !links.claim(object)) return false;

    // Modules reached from the roots, each once.
    std::vector<CDocOb*> pending(roots.begin(), roots.end());
    std::vector<CUG*> modules;
    std::vector<CLine2*> childWires;
    std::unordered_set<const CLine2*> childWireSet;
    while (!pending.empty())
    {
        CDocOb* object = pending.back();
        pending.pop_back();
        if (auto* wire = dynamic_cast<CLine2*>(object))
        {
            // A wire is owned through the plugs that list it; as a child it may appear once.
            if (!links.loaded.count(wire) || !childWireSet.insert(wire).second) return false;
            childWires.push_back(wire);
            continue;
        }
        if (!links.claim(object)) return false;
        if (auto* module = dynamic_cast<CUG*>(object)) modules.push_back(module);
        object->CollectChildren(pending);
    }

    // A container's patch manager: owned by that container alone.
    for (CUG* module : modules)
        if (auto* container = dynamic_cast<CContainer*>(module))
            if (CPatchManager* manager = container->GetOwnPatchManager())
                if (!links.claim(static_cast<CObject*>(manager))) return false;

    // Plugs: one owner each, and the owner they name.
    std::vector<IPlug*> plugs;
    for (CUG* module : modules)
        for (IPlug* plug : module->GetPlugs())
        {
            if (!plug || plug->GetOwner() != module || !links.claim(plug->GetObject())) return false;
            plugs.push_back(plug);
        }

    std::unordered_set<const CObject*> wires;
    WireListings listings;
    for (IPlug* plug : plugs)
    {
        // Wires: listed once by each of their two ends, both plugs of the design.
        std::unordered_set<const CLine2*> listed;
        CLineList& lines = plug->GetLines();
        listings.addPlug(plug);
        for (POSITION pos = lines.GetHeadPosition(); pos;)
        {
            CLine2* line = lines.GetNext(pos);
            if (!line || !listed.insert(line).second) return false;
            listings.add(plug, line);
            if (links.owned.count(line) && !wires.count(line)) return false; // owned as something else
            if (!links.loaded.count(line)) return false;
            wires.insert(line);
        }

        if (auto* plug4 = dynamic_cast<CPlug4*>(plug))
        {
            // The chain ends in a description within a few steps, holds no plug, and shares no
            // decorator (or self-contained description) with another plug.
            IPlugDescriptionDecorator* node = plug4->GetChainHead();
            if (!node) return false;
            for (int steps = 0;; ++steps)
            {
                if (steps >= kMaxChainLength) return false;
                CObject* object = node->GetObject();
                if (dynamic_cast<IPlug*>(object)) return false;
                if (!links.loaded.count(object) && !dynamic_cast<InterfaceObject*>(object)) return false;
                IPlugDescriptionDecorator* below = node->GetWrapped();
                if (!below)
                {
                    // The chain must end in a description: a decorator wrapping nothing has no answers.
                    if (dynamic_cast<InterfaceObject*>(object)) break;
                    if (!dynamic_cast<PlugDescriptionSelfContained*>(object) || !links.claim(object))
                        return false;
                    break;
                }
                if (!links.claim(object)) return false;
                node = below;
            }
        }
        if (auto* io = dynamic_cast<CPlugIO4*>(plug))
        {
            CPlugIO4* twin = io->GetTwin();
            if (twin && (twin->GetTwin() != io || twin == io)) return false;
        }
    }
    for (const CObject* wire : wires)
        links.owned.insert(wire);
    for (IPlug* plug : plugs)
    {
        CLineList& lines = plug->GetLines();
        for (POSITION pos = lines.GetHeadPosition(); pos;)
            if (!wireIsSound(lines.GetNext(pos), plug, links, listings)) return false;
    }
    for (CLine2* wire : childWires)
        if (!wires.count(wire)) return false; // a child wire that no plug lists
    for (IPlug* plug : plugs)
        if (auto* io = dynamic_cast<CPlugIO4*>(plug))
            if (io->GetTwin() && !links.owned.count(io->GetTwin())) return false;

    // Pin descriptions: claimed by at most one record, once.
    std::unordered_set<const InterfaceObject*> claimed;
    for (CObject* object : ar_.GetLoadedObjects())
        if (auto* info = dynamic_cast<Module_Info*>(object))
            for (InterfaceObject* pin : info->GetLoadedPins())
                if (!claimed.insert(pin).second) return false;

    ownedOut.assign(links.owned.begin(), links.owned.end());
    return true;
}

void LoadSession::Commit(const std::vector<CDocOb*>& roots)
{
    if (!TryCommit(roots)) AfxThrowArchiveException(CArchiveException::genericException, ar_.m_strFileName);
}

bool LoadSession::TryCommit(const std::vector<CDocOb*>& roots, const std::vector<CObject*>& kept)
{
    std::vector<const CObject*> ownedList;
    if (!validate(roots, kept, ownedList))
    {
        discardAll();
        return false;
    }
    const std::unordered_set<const CObject*> owned(ownedList.begin(), ownedList.end());

    // Records take their descriptions; what no record takes stays with the session.
    std::vector<InterfaceObject*> notAdopted;
    std::unordered_set<const CObject*> adopted;
    for (CObject* object : ar_.GetLoadedObjects())
        if (auto* info = dynamic_cast<Module_Info*>(object))
        {
            for (InterfaceObject* pin : info->GetLoadedPins())
                adopted.insert(pin);
            info->AdoptLoadedPins(notAdopted);
        }
    for (InterfaceObject* pin : notAdopted)
        adopted.erase(pin);

    std::vector<CObject*> strays;
    for (CObject* object : ar_.GetLoadedObjects())
    {
        if (owned.count(object) || adopted.count(object)) continue;
        if (auto* info = dynamic_cast<Module_Info*>(object))
            infos_.emplace_back(info);
        else if (auto* pin = dynamic_cast<InterfaceObject*>(object))
            unclaimed_.emplace_back(pin);
        else
            strays.push_back(object);
    }
    committed_ = true;
    // Objects nothing reaches: nothing owned points at them, so they go without their links.
    for (CObject* object : strays)
        if (auto* links = dynamic_cast<LoadedLinks*>(object)) links->ForgetLoadedLinks();
    for (CObject* object : strays)
        delete object;
    return true;
}

std::vector<std::unique_ptr<Module_Info>> LoadSession::TakeModuleInfos()
{
    return std::move(infos_);
}
} // namespace ks

// ---------------------------------------------------------------------------------------------------
// Whole designs.

#include "catalogue/ModuleDatabase.h"
#include "catalogue/ModuleRegistry.h"
#include "document/CContainer.h"
#include "document/ClassRegistrations.h"
#include "document/SmallModules.h"
#include "platform/afx/MessageService.h"

namespace ks
{
Design::Design() = default;
Design::~Design()
{
    // The objects go before the registry they are entered in.
    root.reset();
}

namespace
{
DesignLoadOutcome failure(DesignLoadResult result, const CString& message)
{
    DesignLoadOutcome outcome;
    outcome.result = result;
    outcome.message = message;
    return outcome;
}

// A module of the design as stored: the module id its stored description names (a placeholder of an
// older design: the id it stores; empty where it stores none), and whether the catalogue knew that id
// before the design's own descriptions joined it.
struct StoredModuleId
{
    CUG* module;
    CString id;
    bool known;
};

// Every module inside `container` in child order, at any depth (containers themselves left out).
void collectStoredModuleIds(CContainer* container, const ModuleRegistry& registry,
                            std::vector<StoredModuleId>& ids)
{
    POSITION pos = container->GetFirstModulePosition();
    while (pos)
    {
        CUG* module = container->GetNextModule(pos);
        if (auto* inner = dynamic_cast<CContainer*>(module))
        {
            collectStoredModuleIds(inner, registry, ids);
            continue;
        }
        if (!module) continue;
        CString id;
        if (auto* plugin = dynamic_cast<CPlugin*>(module))
            id = plugin->GetModuleId();
        else if (Module_Info* info = module->GetModuleInfo())
            id = info->GetId();
        ids.push_back({module, id, !id.IsEmpty() && registry.FindById(id) != nullptr});
    }
}

// The modules that cannot be made: placeholders (nothing describes them) and those only the design's
// own description knows (no built-in module or module library gives them).
std::vector<MissingModule> modulesNotMade(const std::vector<StoredModuleId>& stored)
{
    const CString placeholder(u"Plugin");
    std::vector<MissingModule> missing;
    for (const StoredModuleId& s : stored)
    {
        Module_Info* info = s.module->GetModuleInfo();
        const bool standsIn = info && info->GetId() == placeholder && s.module->IsExcludedFromDsp();
        if (standsIn || !s.known)
            missing.push_back({s.module->GetTitle(), s.id == placeholder ? CString() : s.id});
    }
    return missing;
}

// The pin descriptions a description read from the design lists, DSP side then GUI side.
std::vector<const InterfaceObject*> storedPins(const Module_Info& info)
{
    std::vector<const InterfaceObject*> pins;
    for (const InterfaceObject* pin : info.GetLoadedPins())
        pins.push_back(pin);
    for (const Module_Info::PinMap* map : {&info.GetDspPins(), &info.GetGuiPins()})
        for (const auto& [id, pin] : *map)
            pins.push_back(pin.get());
    return pins;
}

// A plug whose pin description the design lists under another module's description, and not under
// its own module's, names a pin of that other module (a DSP pin or a GUI pin): its module's code
// would take it for one of its own. Marked while the design's descriptions still say whose pin is
// whose (they are rebound to the catalogue's next); the graph check refuses such a plug.
void markPlugsNamingOtherModulesPins(CContainer* root, const std::vector<StoredModuleId>& stored)
{
    std::map<const InterfaceObject*, CString> listedBy;
    auto list = [&listedBy](const CDocOb* object)
    {
        if (const Module_Info* info = object->GetModuleInfo())
            for (const InterfaceObject* pin : storedPins(*info))
                listedBy.emplace(pin, info->GetId());
    };
    // The containers' descriptions too (their GUI pins).
    list(root);
    std::unique_ptr<it_doc_ob_recursive> it(new it_doc_ob_recursive(root));
    for (it->First(); !it->IsDone(); it->Next())
        if (const CDocOb* object = it->CurrentItem()) list(object);
    for (const StoredModuleId& s : stored)
    {
        const Module_Info* own = s.module->GetModuleInfo();
        const std::vector<const InterfaceObject*> ownPins =
            own ? storedPins(*own) : std::vector<const InterfaceObject*>();
        for (IPlug* p : s.module->GetPlugs())
        {
            auto* plug = dynamic_cast<CPlug4*>(p);
            const auto* pin = plug ? dynamic_cast<const InterfaceObject*>(plug->GetDescription()) : nullptr;
            const auto other = pin ? listedBy.find(pin) : listedBy.end();
            if (other == listedBy.end() || (own && other->second == own->GetId()) ||
                std::find(ownPins.begin(), ownPins.end(), pin) != ownPins.end())
                continue;
            plug->SetOtherModulesPin(other->second, pin->GetName());
        }
    }
}

// A module (or a container) whose record is of another kind of module than its description makes
// is left out of the graph, as a module nothing gives is: the rest of the design plays.
void leaveOutModulesOfAnotherKind(CContainer* root, std::vector<MissingModule>& missing)
{
    std::unique_ptr<it_doc_ob_recursive> it(new it_doc_ob_recursive(root));
    for (it->First(); !it->IsDone(); it->Next())
    {
        auto* module = dynamic_cast<CUG*>(it->CurrentItem());
        if (!module || module == root || module->IsExcludedFromDsp() || module->IsOfItsDescriptionsKind())
            continue;
        module->SetExcluded(true);
        missing.push_back({module->GetTitle(), module->GetModuleInfo()->GetId(), true});
    }
}

DesignLoadOutcome loadInto(CArchive& ar, Design& design, const DesignLoadOptions& options,
                           ModuleRegistry& registry)
{
    int32_t version = 0;
    ar >> version;
    if (version < 0 || version > kLastPlausibleDocumentVersion)
        return failure(DesignLoadResult::NotADesign, CString(u"not a design file"));
    if (version >= kFirstNewerDocumentVersion)
    {
        const CString message = newerVersionMessage(version);
        AfxMessageBox(message, MB_ICONINFORMATION);
        return failure(DesignLoadResult::NewerVersion, message);
    }
    design.header.version = version;

    DesignLoadOutcome loaded;
    loaded.result = DesignLoadResult::Loaded;
    loaded.version = version;
    ModuleDatabase database;
    CContainer* root = nullptr;
    // Made before the session, so that a failed load frees the archive's objects first and then the
    // pending skins let go of them.
    const std::unique_ptr<SkinListLoad> skins = options.skins ? options.skins() : nullptr;
    {
        LoadSession session(ar, version);
        std::vector<CObject*> files;
        readDocumentHeader(ar, design.header, options.embedded, skins.get(), files);
        if (options.onHeaderRead) options.onHeaderRead(design.header, files);
        ar >> root;
        if (!root) return failure(DesignLoadResult::ArchiveError, CString(u"no root container"));
        if (version > 10 && version < 16)
        {
            CString ignored;
            ar >> ignored;
        }
        if (version > 110000) database.ReadDocumentInfos(ar);
        std::vector<CObject*> kept = files;
        if (skins)
            for (CObject* object : skins->KeptObjects())
                kept.push_back(object);
        if (!session.TryCommit({root}, kept))
            return failure(DesignLoadResult::Invalid, CString(u"the objects do not form a design"));
        if (skins) skins->Adopt();

        design.root.reset(root);
        std::vector<StoredModuleId> storedIds;
        collectStoredModuleIds(root, registry, storedIds);
        markPlugsNamingOtherModulesPins(root, storedIds);
        for (CObject* file : files)
            design.embeddedFiles.emplace_back(file);
        database.Commit(registry, session.TakeModuleInfos());

        root->SetDocument(options.document);
        root->SetDocumentIdText(design.header.idText);
        root->SetParentDeep(nullptr);
        root->RebindModuleInfos(registry);
        root->RegisterHandles(design.handles);
        // Plugs bind to their descriptions here, while the session still holds the loaded ones.
        root->OnCreate(true);
        loaded.missing = modulesNotMade(storedIds);
        leaveOutModulesOfAnotherKind(root, loaded.missing);
        database.DeleteDocumentInfos();
    }
    if (skins) skins->Publish();
    design.header.version = kCurrentDocumentVersion;
    return loaded;
}
} // namespace

DesignLoadOutcome loadDesign(CArchive& ar, Design& into, const DesignLoadOptions& options)
{
    registerDocumentSide();
    ModuleRegistry& registry = options.registry ? *options.registry : ModuleRegistry::Instance();
    auto fresh = std::make_unique<Design>();
    DesignLoadOutcome outcome;
    try
    {
        if (ar.IsStoring()) AfxThrowArchiveException(CArchiveException::writeOnly, ar.m_strFileName);
        outcome = loadInto(ar, *fresh, options, registry);
    }
    catch (const CArchiveException& e)
    {
        return failure(DesignLoadResult::ArchiveError, CString(CArchiveException::causeName(e.m_cause)));
    }
    catch (const std::bad_alloc&)
    {
        return failure(DesignLoadResult::ArchiveError, CString(u"out of memory"));
    }
    catch (const std::exception& e)
    {
        return failure(DesignLoadResult::ArchiveError, CString(e.what()));
    }
    if (!outcome.ok()) return outcome;
    std::swap(into.header, fresh->header);
    std::swap(into.root, fresh->root);
    std::swap(into.handles, fresh->handles);
    std::swap(into.embeddedFiles, fresh->embeddedFiles);
    // The swap moved the entries, but the objects still name the registry they were entered in (the
    // patch managers keep a pointer to it). Each design's objects are entered again in the registry
    // that now holds their entries, so they never reach a registry that is gone; this also enters
    // what OnCreate made after the first registration (the root's patch manager and its parameters).
    into.root->RegisterHandles(into.handles);
    if (fresh->root) fresh->root->RegisterHandles(fresh->handles);
    return outcome;
}
} // namespace ks

namespace ks
{
namespace
{
std::string plugLabel(IPlug* plug)
{
    if (!plug) return "?";
    CUG* owner = plug->GetOwner();
    return (owner ? owner->GetTitle().ToUtf8() : std::string("?")) + "." + plug->GetName().ToUtf8();
}

void describeObject(CDocOb* object, int depth, std::string& out)
{
    const std::string indent(size_t(depth) * 2, ' ');
    if (auto* line = dynamic_cast<CLine2*>(object))
    {
        out += indent + "wire " + plugLabel(line->GetFrom()) + " -> " + plugLabel(line->GetTo()) + "\n";
        return;
    }
    auto* module = dynamic_cast<CUG*>(object);
    if (!module)
    {
        out += indent + object->GetRuntimeClass()->m_lpszClassName + "\n";
        return;
    }
    auto* container = dynamic_cast<CContainer*>(module);
    out += indent + (container ? "container \"" : "module \"") + module->GetTitle().ToUtf8() + "\"";
    Module_Info* info = module->GetModuleInfo();
    out += " id \"" + (info ? info->GetId().ToUtf8() : std::string("(none)")) + "\"";
    if (module->IsExcluded()) out += " excluded";
    out += "\n";
    for (IPlug* plug : module->GetPlugs())
    {
        out += indent + "  plug \"" + plug->GetName().ToUtf8() + "\" " +
               (plug->GetDirection() ? "out" : "in") + " type " + std::to_string(plug->GetDatatype());
        if (auto* plug4 = dynamic_cast<CPlug4*>(plug))
        {
            out += " chain";
            int steps = 0;
            for (IPlugDescriptionDecorator* node = plug4->GetChainHead(); node && steps < kMaxChainLength;
                 node = node->GetWrapped(), ++steps)
                out += std::string(" ") + node->GetObject()->GetRuntimeClass()->m_lpszClassName;
        }
        out += " wires " + std::to_string(plug->GetLineCount());
        if (auto* io = dynamic_cast<CPlugIO4*>(plug); io && io->GetTwin())
            out += " twin " + plugLabel(io->GetTwin());
        out += "\n";
    }
    if (container)
        for (POSITION pos = container->GetChildren().GetHeadPosition(); pos;)
            describeObject(container->GetChildren().GetNext(pos), depth + 1, out);
}
} // namespace

std::string describeTree(CContainer* root)
{
    std::string out;
    if (root) describeObject(root, 0, out);
    return out;
}
} // namespace ks
