/*
 * Turns a module index into DSP and GUI parts by the same steps: open the library if needed, look
 * up its entry function, call it and accept the descriptor only when its tag matches. The
 * constructor takes the DSP path once with a trial object, which fills in the record's texts,
 * flags and pins. That object is gone before the library closes, because its module's code lives
 * there.
 */
#include "catalogue/Module_Info_Plugin.h"

#include "catalogue/Module_Info3.h"
#include "catalogue/ug_plugin.h"
#include "document/CPlugin2.h"
#include "document/SmallModules.h"
#include "platform/afx/MessageService.h"
#include "platform/gmpi/GmpiLegacy.h"

#include <cstring>
#include <memory>

namespace
{
namespace legacy = gmpi::legacy;

bool hasText(const char* text)
{
    return text && *text;
}

CString fromModule(const char* text)
{
    return text ? CString::FromUtf8(text) : CString();
}

// A text the module wrote into a buffer of ours: read no further than the buffer's end.
CString fromBuffer(const char* buffer, size_t size)
{
    return CString::FromUtf8(std::string(buffer, strnlen(buffer, size)));
}
} // namespace

Module_Info_Plugin::Module_Info_Plugin(const CString& libraryPath, const CString& id, const CString& group,
                                       int32_t descriptionFlags, const CString& fileName, int32_t moduleIndex)
    : Module_Info(id, 0, 0, &ks::documentFactory<CPlugin>, &ks::dspFactory<ug_plugin>, descriptionFlags),
      moduleIndex_(moduleIndex), libraryPath_(libraryPath), fileName_(fileName)
{
    SetGroupText(group);
    // Must run before the choice below, because it sets hasMakeModule_.
    FillFromModule();
    // Modules made by "makeModule" may have a GUI part, which their document module opens.
    if (hasMakeModule_) documentFactory_ = &ks::documentFactory<CPlugin2>;
    library_.close();
}

Module_Info_Plugin::~Module_Info_Plugin() = default;

void Module_Info_Plugin::FillFromModule()
{
    if (!LoadLibrary()) return;
    hasMakeModule_ = library_.ownSymbol(legacy::kMakeModuleEntryName) != nullptr;

    // Zeroed so that a field the module leaves alone reads as null or 0 in the tests below.
    legacy::ModuleProperties properties{};
    if (auto get =
            library_.ownFunction<legacy::GetModulePropertiesFunction>(legacy::kGetModulePropertiesEntryName))
    {
        get(moduleIndex_, &properties);
        name_ = fromModule(properties.name);
        version_ = properties.version;
    }

    ClearPins();
    std::unique_ptr<ug_base> object(CreateDspObject());
    auto* host = dynamic_cast<ug_plugin*>(object.get());
    if (!host) return;

    // The library's own query may be absent or give no id; then the module instance is asked, into
    // the same structure.
    if (!hasText(properties.id)) host->Dispatch(legacy::kOpGetProperties, 0, 0, &properties);
    if (hasText(properties.id))
    {
        name_ = fromModule(properties.name);
        id_ = fromModule(properties.id);
        fileName_ = fromModule(properties.fileName);
        moduleFlags_ |= properties.moduleFlags;
        // A zero description keeps the constructor's flags. Otherwise only the BuiltIn bit
        // survives: BuiltIn plus 2, with 4 reported, becomes BuiltIn plus 4.
        if (properties.descriptionFlags != 0)
            flags_ = properties.descriptionFlags | (flags_ & ModuleFlags::BuiltIn);
    }
    else
    {
        char buffer[legacy::kIdBufferSize] = {};
        host->Dispatch(legacy::kOpGetName, 0, 0, buffer);
        name_ = fromBuffer(buffer, sizeof buffer);
        // Cleared again so that the tail of a longer name cannot follow an id written without a
        // terminator.
        std::memset(buffer, 0, sizeof buffer);
        host->Dispatch(legacy::kOpGetId, 0, 0, buffer);
        id_ = fromBuffer(buffer, sizeof buffer);
        fileName_ = id_;
    }
    // Also asked when the properties came from the instance, as that branch does not copy their
    // version.
    if (version_ == 0) version_ = int32_t(host->Dispatch(legacy::kOpGetVersion));
    // Ownership passes on here: ReadPinsFromDspObject destroys the object once its pins are
    // listed, so `object` must let go of it first.
    ReadPinsFromDspObject(object.release());
    pinsFilled_ = true;
}

bool Module_Info_Plugin::LoadLibrary()
{
    return Module_Info3::OpenLibrary(library_, libraryPath_);
}

bool Module_Info_Plugin::ReloadLibrary()
{
    // Closed first because OpenLibrary leaves an open library as it is.
    library_.close();
    return LoadLibrary();
}

// "makeModule" wins when a library exports both entries. A unique_ptr holds the host until its
// descriptor is accepted, so a refused module's host is destroyed on return.
ug_base* Module_Info_Plugin::CreateDspObject()
{
    if (!LoadLibrary()) return nullptr;
    if (auto make = library_.ownFunction<legacy::MakeModuleFunction>(legacy::kMakeModuleEntryName))
    {
        auto host = std::make_unique<ug_plugin2>(this);
        auto* descriptor = static_cast<legacy::DspDescriptor*>(make(
            moduleIndex_, legacy::kMakeDsp, &ug_plugin2::HostCallback, static_cast<ug_plugin*>(host.get())));
        if (!descriptor || descriptor->tag != legacy::kDspTag) return nullptr;
        host->SetDescriptor(descriptor);
        // The trial object made while filling the record gets 0 here, since moduleFlags_ is read
        // from it only afterwards.
        host->flags = uint32_t(moduleFlags_);
        return host.release();
    }
    if (auto entry = library_.ownFunction<legacy::MainFunction>(legacy::kMainEntryName))
    {
        auto host = std::make_unique<ug_plugin>(this);
        // The descriptor does not name its host until "main" returns: the callback serves this one.
        ug_plugin::SetHostUnderConstruction(host.get());
        auto* descriptor = static_cast<legacy::MainDescriptor*>(entry(&ug_plugin::HostCallback));
        // Cleared before the tag test, whose early return destroys the host and would leave a
        // dangling pointer.
        ug_plugin::SetHostUnderConstruction(nullptr);
        if (!descriptor || descriptor->tag != legacy::kDspTag) return nullptr;
        host->SetMainDescriptor(descriptor);
        host->flags = uint32_t(moduleFlags_);
        return host.release();
    }
    AfxMessageBox(u"Can't load KS Plugin. (doesn't export 'makeModule()' or 'MP_GetFactory()' function). (" +
                  libraryPath_ + u").");
    return nullptr;
}

bool Module_Info_Plugin::CreateGuiPlugin(Sdk2GuiHost* host)
{
    if (!host || !LoadLibrary()) return false;
    auto make = library_.ownFunction<legacy::MakeModuleFunction>(legacy::kMakeModuleEntryName);
    if (!make)
    {
        AfxMessageBox(u"Can't load KS Plugin. (doesn't export 'makeModule()' function). (" + libraryPath_ +
                      u").");
        return false;
    }
    auto* descriptor =
        static_cast<legacy::GuiDescriptor*>(make(moduleIndex_, legacy::kMakeGui, &GuiHostCallback, host));
    if (!descriptor || descriptor->tag != legacy::kGuiTag) return false;
    host->SetGuiDescriptor(descriptor);
    return true;
}

intptr_t Module_Info_Plugin::GuiHostCallback(void* descriptor, int32_t opcode, intptr_t index, intptr_t value,
                                             void* pointer, float opt)
{
    // A call with no descriptor, or before guiObject is filled in, has no host and answers 0.
    auto* host = descriptor
                     ? static_cast<Sdk2GuiHost*>(static_cast<legacy::GuiDescriptor*>(descriptor)->guiObject)
                     : nullptr;
    return host ? host->HandleGuiCallback(opcode, index, value, pointer, opt) : 0;
}
