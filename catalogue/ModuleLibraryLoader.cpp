// The module-library side of the registry: the file-type table, the listed files and the loading of
// module library files.
#include "catalogue/ModuleRegistry.h"

#include "catalogue/Module_Info3.h"
#include "catalogue/XmlDocument.h"
#include "engine/Helpers.h"
#include "platform/afx/MessageService.h"
#include "platform/gmpi/Gmpi.h"
#include "platform/sys/DynamicLibrary.h"
#include "platform/sys/KsResources.h"
#include "platform/sys/Path.h"

#include <string_view>

namespace
{
// The library a record came from, for the duplicate message; empty for built-in modules.
CString libraryPathOf(Module_Info* record)
{
    if (auto* xml = dynamic_cast<Module_Info3*>(record)) return xml->GetLibraryPath();
    return record->GetFileName();
}

void reportFoundTwice(const CString& path, Module_Info* record)
{
    AfxMessageBox(u"Module FOUND TWICE!, only one loaded\n" + path + u"\n" + libraryPathOf(record));
}
} // namespace

void ModuleRegistry::InitFileTypes()
{
    if (!fileTypes_.empty()) return;
    const CString folder = GetModuleFolder();
    const struct
    {
        const char16_t* extension;
        const char16_t* description;
    } rows[] = {
        {u"*", u"default"},       {u"wav", u"Wave Files"},      {u"ks1", u"Kestrune Files"},
        {u"mid", u"MIDI Files"},  {u"sf2", u"SoundFont Files"}, {u"dll", u"Plugin"},
        {u"fxb", u"VST Bank"},    {u"fxp", u"VST Inst"},        {u"bmp", u"Image Files"},
        {u"png", u"Image Files"}, {u"*", u"Embeddable Files"},
    };
    for (const auto& row : rows)
        fileTypes_.push_back({row.extension, row.description, folder});
}

FileTypeRecord ModuleRegistry::GetFileType(const CString& extension)
{
    InitFileTypes();
    // Only the exact lower-case "fxp" shares the bank's record; "FXP" finds "fxp" below.
    const CString sought = extension == u"fxp" ? CString(u"fxb") : extension;
    for (const FileTypeRecord& record : fileTypes_)
        if (record.extension.CompareNoCase(sought) == 0) return record;
    fileTypes_.push_back({extension, extension + u" Files", fileTypes_.front().folder});
    return fileTypes_.back();
}

CString ModuleRegistry::GetModuleFolder(const CString& /*fileType*/)
{
    const std::string library = ks::thisLibraryPath();
    if (library.empty()) return CString();
    std::string folder = ks::parentFolder(library);
    if (folder.empty() || folder.back() != '/') folder += '/';
    return CString::FromUtf8(folder);
}

void ModuleRegistry::LoadModuleFile(const CString& prefix, const CString& fileName, const CString& path)
{
    const CString extension = GetFileExtension(fileName);
    if (extension == u"ks1" || extension == u"dll" || extension == u"so")
        listedFiles_.push_back({prefix + u"\\" + fileName, path});
    if (extension != u"ksm" && extension != u"ksp") return;

    ks::DynamicLibrary library;
    if (!library.open(path.ToUtf8())) return;
    // A name the loader finds only in a library this one depends on does not make it a gmpi library.
    if (library.ownSymbol(gmpi::kGetFactoryEntryName)) ReadModuleXml(path);
    // Libraries of the two older interfaces register nothing yet. `library` is released here.
}

Module_Info* ModuleRegistry::FindLibraryTarget(const CString& id)
{
    auto it = modules_.find(keyOf(id));
    if (it == modules_.end()) return nullptr;
    if (!it->second->IsLibraryReplaceable()) return it->second.get();
    // A built-in stand-in gives way; it is kept (not destroyed) for whatever was made from it.
    retired_.push_back(std::move(it->second));
    modules_.erase(it);
    return nullptr;
}

void ModuleRegistry::ReadModuleXml(const CString& path)
{
    std::u16string text;
    if (Module_Info3::ReadLibraryXml(path, text)) RegisterModuleXml(path, text);
}

void ModuleRegistry::RegisterModuleXml(const CString& path, std::u16string_view text)
{
    XmlNode root;
    Module_Info3::ParseXml(text, root);

    for (const XmlNode* plugin : root.GetChilds(u"Plugin"))
    {
        const CString* idAttribute = plugin->GetAttrValue(u"id");
        Module_Info* record = FindLibraryTarget(idAttribute ? *idAttribute : CString());
        if (!record)
        {
            auto made = std::make_unique<Module_Info3>(path, *plugin);
            // The id the description settled on (a blank id becomes a placeholder id) may be taken.
            record = FindLibraryTarget(made->GetId());
            if (!record)
            {
                record = made.get();
                modules_.emplace(keyOf(made->GetId()), std::move(made));
            }
        }
        auto* xmlRecord = dynamic_cast<Module_Info3*>(record);
        if (!xmlRecord)
        {
            reportFoundTwice(path, record);
            continue;
        }
        xmlRecord->ReadParameters(plugin->GetChilds(u"Parameters"));
        for (const bool guiSide : {false, true})
            for (const XmlNode* section : plugin->GetChilds(guiSide ? u"GUI" : u"Audio"))
            {
                if (guiSide ? xmlRecord->AreGuiPinsFilled() : xmlRecord->ArePinsFilled())
                {
                    reportFoundTwice(path, xmlRecord);
                    continue;
                }
                xmlRecord->ReadPinSection(*section, guiSide);
            }
    }
}
