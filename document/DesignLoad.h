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

#include "document/DocumentVersion.h"
#include "platform/afx/CArchive.h"

#include <cstdint>
#include <memory>
#include <vector>

class CDocOb;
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
    bool IsCommitted() const { return committed_; }

    /// The catalogue records read with the design (after Commit); the caller owns them.
    std::vector<std::unique_ptr<Module_Info>> TakeModuleInfos();

private:
    void discardAll();
    bool validate(const std::vector<CDocOb*>& roots, std::vector<const CObject*>& owned) const;

    CArchive& ar_;
    DocumentVersionScope version_;
    bool committed_ = false;
    std::vector<std::unique_ptr<Module_Info>> infos_;
    std::vector<std::unique_ptr<InterfaceObject>> unclaimed_;
};
} // namespace ks
