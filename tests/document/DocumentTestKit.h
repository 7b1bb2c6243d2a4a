#pragma once
// Small builders shared by the document tests: catalogue records made in code, designs read back
// through a load session.

#include "catalogue/Module_Info.h"
#include "document/CDocOb.h"
#include "document/CUG.h"
#include "document/DesignLoad.h"
#include "platform/afx/CArchive.h"
#include "platform/afx/CFile.h"

#include <memory>
#include <vector>

namespace ks::test
{
/// A catalogue record with the given DSP pins (ids 0, 1, ... in order).
inline std::unique_ptr<Module_Info> makeInfo(const char* id, int32_t flags,
                                             std::vector<PinDescriptorRecord> pins)
{
    auto info = std::make_unique<Module_Info>(CString(id));
    ModuleDescriptorRecord record;
    record.id = id;
    record.flags = flags;
    record.pins = pins.data();
    record.pinCount = int32_t(pins.size());
    info->FillFromDescriptor(record);
    return info;
}

inline PinDescriptorRecord pinRecord(const char16_t* name, int32_t direction, int32_t datatype,
                                     uint32_t flags = 0, const char16_t* defaultValue = u"",
                                     const char16_t* metadata = u"")
{
    return PinDescriptorRecord{name, direction, datatype, defaultValue, metadata, flags, nullptr};
}

/// A design read back: the records first, so the modules (which point at their descriptions) go
/// before them.
struct LoadedDesign
{
    std::vector<std::unique_ptr<Module_Info>> infos;
    std::vector<std::unique_ptr<CDocOb>> roots;
    uint64_t bytesLeft = 0;

    template <class T> T* root(size_t i) const { return dynamic_cast<T*>(roots.at(i).get()); }
};

/// Reads `count` root objects at `version`, commits, and runs OnCreate(true) on each root while the
/// session still holds the descriptions no record claimed. Archive exceptions propagate (after the
/// session freed everything).
inline LoadedDesign loadDesign(const std::vector<uint8_t>& bytes, int32_t version, size_t count = 1)
{
    LoadedDesign design;
    CMemFile file(bytes.data(), uint32_t(bytes.size()));
    CArchive ar(&file, CArchive::load);
    ks::LoadSession session(ar, version);
    std::vector<CDocOb*> roots;
    for (size_t i = 0; i < count; ++i)
    {
        CObject* object = session.Read(nullptr);
        auto* docOb = dynamic_cast<CDocOb*>(object);
        if (docOb) roots.push_back(docOb);
    }
    session.Commit(roots);
    design.infos = session.TakeModuleInfos();
    for (CDocOb* root : roots)
        design.roots.emplace_back(root);
    for (CDocOb* root : roots)
        root->OnCreate(true);
    design.bytesLeft = ar.GetBytesLeft();
    return design;
}
} // namespace ks::test
