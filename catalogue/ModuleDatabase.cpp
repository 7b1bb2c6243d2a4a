/*
 * Gathers the module descriptions a design lists, without repeats, and after a committed load
 * splits that load's descriptions between the registry and a held list, so reading has to come
 * before the commit, which takes its order from the block just read.
 */
#include "catalogue/ModuleDatabase.h"

#include "catalogue/ModuleRegistry.h"
#include "catalogue/Module_Info.h"
#include "platform/afx/CArchive.h"

#include <algorithm>

namespace ks
{
ModuleDatabase::~ModuleDatabase() = default;

void ModuleDatabase::ReadDocumentInfos(CArchive& ar)
{
    for (;;)
    {
        Module_Info* info = nullptr;
        ar >> info;
        if (!info) break;
        if (std::find(block_.begin(), block_.end(), info) == block_.end()) block_.push_back(info);
    }
}

void ModuleDatabase::Commit(ModuleRegistry& registry, std::vector<std::unique_ptr<Module_Info>> loaded)
{
    // The block's order decides which of two descriptions of one id joins; those only referred to by
    // objects come after.
    std::stable_sort(loaded.begin(), loaded.end(),
                     [this](const std::unique_ptr<Module_Info>& a, const std::unique_ptr<Module_Info>& b)
                     {
                         // With three listed descriptions, an unlisted one gets rank 3, behind
                         // ranks 0 to 2; the stable sort keeps such ties in their incoming order.
                         auto rank = [this](const Module_Info* i)
                         { return size_t(std::find(block_.begin(), block_.end(), i) - block_.begin()); };
                         return rank(a.get()) < rank(b.get());
                     });
    for (std::unique_ptr<Module_Info>& info : loaded)
    {
        const CString id = info->GetId();
        if (id.IsEmpty() || registry.IsIdRegistered(ModuleRegistry::keyOf(id)))
        {
            held_.push_back(std::move(info));
            continue;
        }
        info->SetRegistered(true);
        // Kept before release() empties info, because joined_ still needs the address.
        Module_Info* joined = info.get();
        registry.RegisterModule(info.release());
        joined_.push_back(joined);
    }
}
} // namespace ks
