#pragma once
// Module_Info_Plugin: the description of one module of an older-interface module library (a library
// exporting "makeModule" or "main" instead of gmpi's "MP_GetFactory").
//
// Made by the loader for each module index of a library exporting "getModuleProperties", or once for
// a library of a single module. The constructor loads the library, asks the module for its properties
// (name, id, file name, flags, version) and its pins, and frees the library again; the record loads
// it again on first need and keeps it until the record goes. Its DSP objects are ug_plugin2 hosts
// (libraries exporting "makeModule") or ug_plugin hosts ("main").
//
// GUI side only (loads libraries, makes modules, shows messages); never the audio thread.

#include "catalogue/Module_Info.h"
#include "platform/gmpi/GmpiLegacy.h"
#include "platform/sys/DynamicLibrary.h"

#include <cstdint>

/// The document side of a module's GUI part: what the GUI part's descriptor is stored in, and what
/// answers the GUI part's calls back into the system (the document module, CPlugin2).
class Sdk2GuiHost
{
public:
    /// The GUI part's descriptor (tagged "KSPM"); it stays the GUI part's.
    virtual void SetGuiDescriptor(gmpi::legacy::GuiDescriptor* descriptor) = 0;
    /// One call of the GUI part into the system.
    virtual intptr_t HandleGuiCallback(int32_t opcode, intptr_t index, intptr_t value, void* pointer,
                                       float opt) = 0;

protected:
    ~Sdk2GuiHost() = default;
};

class Module_Info_Plugin : public Module_Info
{
public:
    /// Registered like a built-in record (flag 0x1000 added); then filled from the module of
    /// `moduleIndex` in the library at `libraryPath`. `id` is provisional: the module's own id replaces
    /// it. Without a loadable library, or a module, the record keeps what it had.
    Module_Info_Plugin(const CString& libraryPath, const CString& id, const CString& group,
                       int32_t descriptionFlags, const CString& fileName, int32_t moduleIndex);
    ~Module_Info_Plugin() override;

    /// Loads the library unless loaded; on failure shows "Can't load KS Plugin(<reason>). (<path>).".
    bool LoadLibrary();
    /// Frees the library and loads it again.
    bool ReloadLibrary();
    /// A new host for the module (ug_plugin2 with "makeModule", ug_plugin with "main"), with the
    /// module flags as its engine flags; null when the library does not load, makes no module, or (after
    /// "Can't load KS Plugin. (doesn't export 'makeModule()' or 'MP_GetFactory()' function). (<path>).")
    /// exports neither entry.
    ug_base* CreateDspObject() override;

    /// Makes the module's GUI part for `host` ("makeModule" with kind 2) and gives `host` its
    /// descriptor. False when the library does not load, makes no GUI part tagged "KSPM", or (after
    /// "Can't load KS Plugin. (doesn't export 'makeModule()' function). (<path>).") lacks the entry.
    bool CreateGuiPlugin(Sdk2GuiHost* host);
    /// The host callback of GUI parts: the host is the GUI object the descriptor names.
    static intptr_t GuiHostCallback(void* descriptor, int32_t opcode, intptr_t index, intptr_t value,
                                    void* pointer, float opt);

    CString GetFileName() override { return fileName_; }
    int32_t GetSdkKind() override { return 1; }

    int32_t GetModuleIndex() const { return moduleIndex_; }
    const CString& GetLibraryPath() const { return libraryPath_; }
    int32_t GetModuleFlags() const { return moduleFlags_; }
    int32_t GetVersion() const { return version_; }
    bool IsLibraryLoaded() const { return library_.isOpen(); }
    /// True when the library exports "makeModule" (its modules have a GUI part made by it).
    bool HasMakeModule() const { return hasMakeModule_; }

private:
    void FillFromModule();

    int32_t moduleIndex_;
    CString libraryPath_;
    ks::DynamicLibrary library_;
    int32_t moduleFlags_ = 0;
    int32_t version_ = 0;
    CString fileName_;
    bool hasMakeModule_ = false;
};
