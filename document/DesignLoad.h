#pragma once
// Reading document records and owning what a design load made until the load commits.
//
// While a design is read, nothing that the archive made owns anything: a module's plug vector, a
// plug's wires and description chain, a catalogue record's pin descriptions are links only, and the
// load session owns every object. A failed load therefore frees each object exactly once (each
// first forgets its links, so no destructor reaches another object). `Commit` checks that the links
// form a design (one owner per plug, a wire listed only by its own two ends, twins that point at each
// other, description chains that end in a description and share no decorator, a pin description
// claimed by at most one catalogue record) and only then hands ownership to the tree: modules own
// their plugs, plugs their chains and wires, records their pin descriptions. Objects the tree does
// not reach are freed by the session; loaded pin descriptions that no record claimed stay with the
// session until it ends, so plugs can take copies of them while they bind to the catalogue.
// GUI side only (the archive allocates and throws).

#include "document/DocumentHeader.h"
#include "document/DocumentVersion.h"
#include "engine/Handle.h"
#include "platform/afx/CArchive.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class CContainer;
class CDocOb;
class CKestruneDocBase;
class ModuleRegistry;
class CUG;
class IPlug;
class IPlugDescriptionDecorator;
class InterfaceObject;
class Module_Info;

namespace ks
{
/// Longest description chain a plug may have (the plug, four decorators and a description, with room).
inline constexpr int kMaxChainLength = 16;

/// Raises the archive's "write only" on a storing archive: document records only load.
void requireLoading(CArchive& ar);

/// Reads a reference to any object implementing the description interface (null allowed); another
/// class raises "bad class".
IPlugDescriptionDecorator* readDescriptionReference(CArchive& ar);

/// Reads a class-library list (count, then references) whose elements must all be T: a null element
/// is skipped, another class raises "bad class".
template <class T> std::vector<T*> readCheckedList(CArchive& ar)
{
    const uint32_t count = ar.ReadCount();
    std::vector<T*> items;
    for (uint32_t i = 0; i < count; ++i)
    {
        CObject* object = ar.ReadObject(nullptr);
        if (!object) continue;
        T* item = dynamic_cast<T*>(object);
        if (!item) throwBadClass(ar);
        items.push_back(item);
    }
    return items;
}

/// A count stored as a plain int32 in front of `minBytesEach`-byte items: a negative count or one
/// the archive cannot hold raises "end of file".
uint32_t readBoundedCount(CArchive& ar, uint32_t minBytesEach);

/// Implemented by objects that hold links to other loaded objects: drops them all, so that the
/// object can be deleted without touching any other object (a failed or partly unused load).
class LoadedLinks
{
public:
    virtual void ForgetLoadedLinks() = 0;

protected:
    ~LoadedLinks() = default;
};

/// One design load: the document version for its duration, and every object the archive makes
/// until Commit. Destroying an uncommitted session frees everything it made.
class LoadSession
{
public:
    LoadSession(CArchive& ar, int32_t version);
    ~LoadSession();
    LoadSession(const LoadSession&) = delete;
    LoadSession& operator=(const LoadSession&) = delete;

    CArchive& archive() { return ar_; }

    /// Reads one object reference of class `requested` (any class when null). An archive exception
    /// frees everything made so far and propagates.
    CObject* Read(const CRuntimeClass* requested);

    /// Checks the links of everything read, with `roots` the objects the caller will own (modules; a
    /// container's children are reached through it). On success the tree owns what it reaches, the
    /// session frees what nothing reaches and keeps only unclaimed pin descriptions, and the loaded
    /// catalogue records are handed out by TakeModuleInfos. On failure everything is freed and the
    /// archive exception ("generic") is raised.
    void Commit(const std::vector<CDocOb*>& roots);
    /// As Commit, with `kept` objects the caller owns as they are (a design's embedded files), and
    /// answering false instead of raising when the links do not form a design (everything is freed).
    bool TryCommit(const std::vector<CDocOb*>& roots, const std::vector<CObject*>& kept = {});
    bool IsCommitted() const { return committed_; }

    /// The catalogue records read with the design (after Commit); the caller owns them.
    std::vector<std::unique_ptr<Module_Info>> TakeModuleInfos();

private:
    void discardAll();
    bool validate(const std::vector<CDocOb*>& roots, const std::vector<CObject*>& kept,
                  std::vector<const CObject*>& owned) const;

    CArchive& ar_;
    DocumentVersionScope version_;
    bool committed_ = false;
    std::vector<std::unique_ptr<Module_Info>> infos_;
    std::vector<std::unique_ptr<InterfaceObject>> unclaimed_;
};

/// A whole design as loaded: its header, its root container (owning every object inside), the handle
/// registry its objects are entered in, and the embedded files it carried (objects of the class
/// "imbedded_file", handed on by the caller).
struct Design
{
    Design();
    ~Design();
    Design(const Design&) = delete;
    Design& operator=(const Design&) = delete;

    DocumentHeader header;
    std::unique_ptr<CContainer> root;
    HandleRegistry handles;
    std::vector<std::unique_ptr<CObject>> embeddedFiles;
};

enum class DesignLoadResult
{
    Loaded,
    NewerVersion, // refused unread; the message was shown
    NotADesign,   // its version is none a design has: refused unread, nothing shown
    ArchiveError, // short or malformed archive
    Invalid,      // read whole, but its objects do not form a design
};

struct DesignLoadOptions
{
    bool embedded = true;                 // the plug-in's own design: editing-only fields are dropped
    CKestruneDocBase* document = nullptr; // given to the root container
    ModuleRegistry* registry = nullptr;   // the process-wide registry when null
    SkinListReader skins;                 // reads a header's skin list; without it such designs are refused
    /// Called once the header is read, before the root container, with the header and the embedded
    /// files (still owned by the load): module libraries a design carries are registered here, so
    /// that the design's modules find the descriptions their libraries give.
    std::function<void(const DocumentHeader&, const std::vector<CObject*>&)> onHeaderRead;
};

/// A module of a loaded design that cannot be made: it stands in as the "Plugin" placeholder (left
/// out of the graph), or only the design's own description names its id (no built-in module or
/// module library gives it, so it makes nothing), or its record is of another kind of module than
/// its description makes (CUG::IsOfItsDescriptionsKind; left out of the graph).
struct MissingModule
{
    CString title;
    CString id; // empty: the design stores no description for it (version 110000 or older)
    bool otherKind = false;
};

struct DesignLoadOutcome
{
    DesignLoadResult result = DesignLoadResult::ArchiveError;
    CString message;                    // the archive error's cause, or why the design was refused
    int32_t version = 0;                // the version the design was stored with (0 when unread)
    std::vector<MissingModule> missing; // in document order for each reason
    bool ok() const { return result == DesignLoadResult::Loaded; }
};

/// Loads a whole design from `ar`: the header, the root container, the module descriptions that
/// follow it, then links, validates and creates the objects (parents, descriptions rebound to the
/// registry, handles registered, created as loaded). On success `into` is replaced by the new design;
/// on any failure `into` is left as it was and exactly what the load made is freed. Descriptions of
/// modules the registry did not know join it only when the load succeeds. Exceptions do not escape.
DesignLoadOutcome loadDesign(CArchive& ar, Design& into, const DesignLoadOptions& options = {});

/// The tree of a container as text, one object a line, children indented in list order: each module
/// with its id, handle and plugs (direction, datatype, description chain from the plug down, wires,
/// container-IO twin), each wire with its two ends.
std::string describeTree(CContainer* root);
} // namespace ks
