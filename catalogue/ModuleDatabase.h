#pragma once
// ModuleDatabase: the module descriptions a design carries (the block after its root container), and
// their hand-over to the registry when the load commits.
//
// Reading only collects: nothing enters the registry while the design may still be refused. When the
// load has committed, every description the load read and nothing else owns is claimed once: the first
// description of an id the registry does not know joins it (marked registered, owned by the registry
// from then on); the others (ids already registered, repeats, an empty id) are held until
// DeleteDocumentInfos, which the loader calls after the design's objects were pointed at the registry's
// records and created. GUI side only.

#include <memory>
#include <vector>

class CArchive;
class Module_Info;
class ModuleRegistry;

namespace ks
{
class ModuleDatabase
{
public:
    ModuleDatabase() = default;
    ~ModuleDatabase();
    ModuleDatabase(const ModuleDatabase&) = delete;
    ModuleDatabase& operator=(const ModuleDatabase&) = delete;

    /// Reads references of class Module_Info until a null one; a description listed again is kept
    /// once. The objects stay with the load until it commits.
    void ReadDocumentInfos(CArchive& ar);
    /// The block's descriptions in the order listed.
    const std::vector<Module_Info*>& GetBlock() const { return block_; }

    /// Takes the descriptions a committed load hands out (every loaded one nothing else owns): those
    /// of new ids join `registry`, the rest are held.
    void Commit(ModuleRegistry& registry, std::vector<std::unique_ptr<Module_Info>> loaded);
    /// The descriptions that joined the registry (owned by it).
    const std::vector<Module_Info*>& GetJoined() const { return joined_; }
    /// How many descriptions are held back for deletion.
    size_t GetHeldCount() const { return held_.size(); }
    /// Deletes the held-back descriptions.
    void DeleteDocumentInfos() { held_.clear(); }

private:
    std::vector<Module_Info*> block_;
    std::vector<Module_Info*> joined_;
    std::vector<std::unique_ptr<Module_Info>> held_;
};
} // namespace ks
