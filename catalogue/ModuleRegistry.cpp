#include "catalogue/ModuleRegistry.h"

#include "engine/DspModuleFactory.h"
#include "platform/afx/MessageService.h"

namespace
{
// What the engine asks when it makes a module by id: the registry's record of that id.
class RegistryDspModules final : public ks::DspModuleSource
{
public:
    ug_base* createDspModule(const char* moduleId) override
    {
        Module_Info* info = ModuleRegistry::Instance().FindById(CString(moduleId));
        return info ? info->CreateDspObject() : nullptr;
    }
};

constinit RegistryDspModules registryDspModules;
} // namespace

ModuleRegistry& ModuleRegistry::Instance()
{
    // A function-local static: made by the first registration of whichever file initialises first,
    // and destroyed after all of them. The engine asks it for modules by id while it is installed
    // (from its making until just before it goes); other registries (tests) are never installed.
    struct EngineCatalogue
    {
        EngineCatalogue() { ks::setDspModuleCatalogue(&registryDspModules); }
        ~EngineCatalogue() { ks::setDspModuleCatalogue(nullptr); }
    };
    static ModuleRegistry registry;
    static EngineCatalogue installed;
    return registry;
}

ModuleRegistry::ModuleRegistry() = default;

ModuleRegistry::~ModuleRegistry() = default;

bool ModuleRegistry::RegisterModule(Module_Info* info)
{
    std::unique_ptr<Module_Info> record(info);
    if (!record) return false;
    const CString id = record->GetId();
    if (id.IsEmpty()) return false;

    auto [it, inserted] = modules_.try_emplace(keyOf(id), nullptr);
    if (inserted)
    {
        it->second = std::move(record);
        return true;
    }
    // The first record stays. The id is appended, never used as a format.
    AfxMessageBox(CString(u"RegisterModule Error. Module found twice. ") + id);
    return false;
}

bool ModuleRegistry::RegisterStatic(const ModuleDescriptorRecord& record)
{
    FindOrCreate(record.id ? record.id : "")->FillFromDescriptor(record);
    return true;
}

bool ModuleRegistry::RegisterDspStatic(const DspModuleDescriptorRecord& record)
{
    FindOrCreate(record.id ? record.id : "")->FillFromDspDescriptor(record);
    return true;
}

bool ModuleRegistry::RegisterFromCallbacks(PropertiesCallback propertiesCallback, PinCallback pinCallback,
                                           GuiFactory guiFactory)
{
    ModuleProperties properties;
    if (propertiesCallback) propertiesCallback(&properties);
    FindOrCreate(properties.id ? properties.id : "")->FillFromCallbacks(properties, pinCallback, guiFactory);
    return true;
}

Module_Info* ModuleRegistry::FindOrCreate(const std::string& id)
{
    auto it = modules_.find(id);
    if (it != modules_.end()) return it->second.get();
    auto record = std::make_unique<Module_Info>(CString::FromUtf8(id));
    // Keyed by its own 8-bit id, which is `id` again for valid UTF-8.
    auto [slot, inserted] = modules_.try_emplace(keyOf(record->GetId()), nullptr);
    if (inserted) slot->second = std::move(record);
    return slot->second.get();
}

Module_Info* ModuleRegistry::FindById(const CString& id) const
{
    auto it = modules_.find(keyOf(id));
    return it == modules_.end() ? nullptr : it->second.get();
}

bool ModuleRegistry::IsIdRegistered(const std::string& id) const
{
    return modules_.find(id) != modules_.end();
}

CDocOb* ModuleRegistry::CreateDocumentObject(const CString& id) const
{
    Module_Info* info = FindById(id);
    return info ? info->CreateDocumentObject() : nullptr;
}

void ModuleRegistry::DeleteDocumentInfos()
{
    documentInfos_.clear();
}

namespace ks
{
bool registerBuiltInModule(ModuleRegistry& registry, const char* id, int32_t nameStringId,
                           int32_t groupStringId, DocumentFactory documentFactory, DspFactory dspFactory,
                           int32_t flags)
{
    return registry.RegisterModule(new Module_Info(CString(id ? id : ""), nameStringId, groupStringId,
                                                   documentFactory, dspFactory, flags));
}

namespace
{
// A built-in record that keeps no document factory (the built-in constructor would otherwise give it
// the plain CUG one).
class RecordWithoutDocumentClass : public Module_Info
{
public:
    RecordWithoutDocumentClass(const char* id, int32_t nameStringId, int32_t groupStringId,
                               DspFactory dspFactory, int32_t flags)
        : Module_Info(CString(id ? id : ""), nameStringId, groupStringId, nullptr, dspFactory, flags)
    {
        documentFactory_ = nullptr;
    }
};
} // namespace

bool registerBuiltInModule(ModuleRegistry& registry, const char* id, int32_t nameStringId,
                           int32_t groupStringId, WithoutDocumentClass, DspFactory dspFactory, int32_t flags)
{
    return registry.RegisterModule(
        new RecordWithoutDocumentClass(id, nameStringId, groupStringId, dspFactory, flags));
}

ModuleRegistration::ModuleRegistration(const char* id, int32_t nameStringId, int32_t groupStringId,
                                       DocumentFactory documentFactory, DspFactory dspFactory, int32_t flags)
    : ok_(registerBuiltInModule(ModuleRegistry::Instance(), id, nameStringId, groupStringId, documentFactory,
                                dspFactory, flags))
{
}

ModuleRegistration::ModuleRegistration(const char* id, int32_t nameStringId, int32_t groupStringId,
                                       WithoutDocumentClass none, DspFactory dspFactory, int32_t flags)
    : ok_(registerBuiltInModule(ModuleRegistry::Instance(), id, nameStringId, groupStringId, none, dspFactory,
                                flags))
{
}

ModuleRegistration::ModuleRegistration(const ModuleDescriptorRecord& record)
    : ok_(ModuleRegistry::Instance().RegisterStatic(record))
{
}

ModuleRegistration::ModuleRegistration(const DspModuleDescriptorRecord& record)
    : ok_(ModuleRegistry::Instance().RegisterDspStatic(record))
{
}

ModuleRegistration::ModuleRegistration(PropertiesCallback propertiesCallback, PinCallback pinCallback,
                                       GuiFactory guiFactory)
    : ok_(ModuleRegistry::Instance().RegisterFromCallbacks(propertiesCallback, pinCallback, guiFactory))
{
}
} // namespace ks
