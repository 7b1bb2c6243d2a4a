#pragma once
// ModuleRegistry: the process-wide catalogue of module descriptions, keyed by module id.
//
// Filled by load-time registrations (static registration objects in the modules' source files, or the
// explicit functions below), by module libraries and by designs that carry descriptions of modules the
// system does not register. Everything that makes a module by id asks it. The registry owns every
// record it holds.
//
// Threads: no lock. Filled during static initialisation (one thread) and afterwards used from the GUI
// side only; the audio thread never touches it. Registrations open no library, start no thread and
// take no lock (a refused duplicate shows its message through the message service).
//
// The registry also keeps the loader's two tables: the file types (extension, description and folder
// of every kind of file the system opens or saves) and the files listed while module files were handed
// to LoadModuleFile (designs and plug-in libraries, which the hosting of other plug-ins finds by name).
//
// Ids registered twice on purpose: "Container" (GUI side by callbacks, whole module by a static module
// descriptor) ends with the descriptor's document factory (CContainer); "KS Patch Automator" (GUI side
// by callbacks, DSP side by a DSP descriptor) ends with the GUI side's document factory (CUG2). Both
// outcomes hold in either registration order.

#include "catalogue/Module_Info.h"

#include <atomic>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

/// One kind of file the system opens or saves.
struct FileTypeRecord
{
    CString extension; // without the dot
    CString description;
    CString folder; // with a trailing "/"
};

/// A file LoadModuleFile listed: the text "<prefix>\<file name>" by which it is found, and the path
/// it was written to, which whatever loads it uses.
struct ListedFile
{
    CString name;
    CString path;
};

class ModuleRegistry
{
public:
    /// Ordered by byte-wise comparison of the 8-bit (UTF-8) ids, a shorter prefix first.
    using ModuleMap = std::map<std::string, std::unique_ptr<Module_Info>>;

    /// The process-wide registry, created on first use (whichever registration runs first) and
    /// destroyed when the library unloads, after every static registration object's file.
    static ModuleRegistry& Instance();

    /// A separate, empty registry (tests, tools); the process uses Instance().
    ModuleRegistry();
    ~ModuleRegistry();
    ModuleRegistry(const ModuleRegistry&) = delete;
    ModuleRegistry& operator=(const ModuleRegistry&) = delete;

    /// Takes a whole record (the built-in constructor's) and owns it from now on, whatever the answer.
    /// False for an empty id (record deleted, no message) and for an id already registered: the first
    /// record stays, the new one is deleted and "RegisterModule Error. Module found twice. <id>" shown.
    bool RegisterModule(Module_Info* info);
    /// Finds or creates the record of the descriptor's id and fills it; true.
    bool RegisterStatic(const ModuleDescriptorRecord& record);
    /// Finds or creates the record of the descriptor's id and fills its DSP side; true.
    bool RegisterDspStatic(const DspModuleDescriptorRecord& record);
    /// Asks the properties callback, finds or creates the record of its id and fills the GUI side; true.
    bool RegisterFromCallbacks(PropertiesCallback propertiesCallback, PinCallback pinCallback,
                               GuiFactory guiFactory);

    /// The record under `id`; a new registered record (by-id constructor) when there is none.
    Module_Info* FindOrCreate(const std::string& id);
    /// The record of `id` (exact, case-sensitive), or null.
    Module_Info* FindById(const CString& id) const;
    bool IsIdRegistered(const std::string& id) const;
    /// The record's document object; null for an unknown id or a record without a document factory.
    CDocOb* CreateDocumentObject(const CString& id) const;

    /// Deletes the records a design carried for ids already registered.
    void DeleteDocumentInfos();

    bool IsInitialised() const { return initialised_.load(std::memory_order_acquire); }
    void SetInitialised() { initialised_.store(true, std::memory_order_release); }

    const ModuleMap& GetModules() const { return modules_; }

    // ---- Module library files -------------------------------------------------------------------

    /// Fills the file-type table once: "*" default, "wav", "ks1", "mid", "sf2", "dll", "fxb", "fxp",
    /// "bmp", "png", "*" embeddable, each in the module folder. Later calls change nothing.
    void InitFileTypes();
    /// The record of an extension: exactly "fxp" looks up "fxb" (banks and programs share a record);
    /// otherwise the first record whose extension equals it ignoring letter case; otherwise a new
    /// record {extension, "<extension> Files", the first record's folder} appended and returned.
    FileTypeRecord GetFileType(const CString& extension);
    const std::vector<FileTypeRecord>& GetFileTypes() const { return fileTypes_; }
    /// The folder of the plug-in's own library, with a trailing "/": where the files a design names
    /// are looked for. The file type does not matter.
    static CString GetModuleFolder(const CString& fileType = CString());

    /// Registers the modules of one file. Its extension (after lower-casing) decides: "ks1", "dll"
    /// and "so" files are listed; "ksm" (DSP) and "ksp" (GUI) module libraries are loaded from `path`
    /// (which the caller has checked) and their modules registered; anything else is ignored. A library
    /// that defines "MP_GetFactory" itself is described by its module XML (resource "GMPXML"/1); each
    /// of its "Plugin" elements completes the record of its id: a registered record of module XML gets
    /// the sections it lacks, and a side it has already is refused with "Module FOUND TWICE!, only one
    /// loaded\n<this path>\n<the record's library path>", as is an element whose id a record of
    /// another kind holds. A library without the resource shows "Module missing XML resource\n<path>";
    /// XML with a syntax error shows the reader's error and then the text read, which is used. A
    /// library that does not load is ignored quietly. The library is released before returning.
    void LoadModuleFile(const CString& prefix, const CString& fileName, const CString& path);
    const std::vector<ListedFile>& GetListedFiles() const { return listedFiles_; }
    /// The XML step of LoadModuleFile, for the XML text of the library at `path` (the resource's bytes
    /// as UTF-8 text, ending at a zero byte): registers the modules it describes, as above. A built-in
    /// record that a library may replace (Module_Info::IsLibraryReplaceable) gives way to the
    /// library's description of its id.
    void RegisterModuleXml(const CString& path, std::u16string_view text);

    /// The registry's 8-bit key of a module id.
    static std::string keyOf(const CString& id) { return id.ToUtf8(); }

private:
    std::atomic<bool> initialised_{false};
    ModuleMap modules_;
    // Records read from a design whose ids were registered already; kept until the design has
    // rebound its modules to the registered records.
    std::vector<std::unique_ptr<Module_Info>> documentInfos_;
    std::vector<FileTypeRecord> fileTypes_;
    std::vector<ListedFile> listedFiles_;

    // Built-in records a library replaced: kept alive for the modules and documents made from them.
    std::vector<std::unique_ptr<Module_Info>> retired_;

    void ReadModuleXml(const CString& path);
    /// The record a library's description of `id` completes: null when there is none or when a
    /// replaceable built-in held the id (it is retired).
    Module_Info* FindLibraryTarget(const CString& id);
};

namespace ks
{
/// The explicit form of a built-in registration: a built-in record made and handed to RegisterModule.
bool registerBuiltInModule(ModuleRegistry& registry, const char* id, int32_t nameStringId,
                           int32_t groupStringId, DocumentFactory documentFactory, DspFactory dspFactory,
                           int32_t flags);
/// In place of the document factory: a built-in module whose document (panel) class is not built.
/// Its record keeps no document factory, so a design naming the module is refused ("bad class")
/// rather than given a plain CUG where a panel object is meant.
struct WithoutDocumentClass
{
};
bool registerBuiltInModule(ModuleRegistry& registry, const char* id, int32_t nameStringId,
                           int32_t groupStringId, WithoutDocumentClass, DspFactory dspFactory, int32_t flags);

/// A load-time registration with the process-wide registry: one object at namespace scope per
/// registration, beside the module it registers. Its constructor registers; nothing reads the result
/// but tests.
class ModuleRegistration
{
public:
    /// Built-in module: the DSP class's pin list is the module's pin list.
    ModuleRegistration(const char* id, int32_t nameStringId, int32_t groupStringId,
                       DocumentFactory documentFactory, DspFactory dspFactory, int32_t flags);
    ModuleRegistration(const char* id, int32_t nameStringId, int32_t groupStringId, WithoutDocumentClass,
                       DspFactory dspFactory, int32_t flags);
    /// Static module descriptor.
    explicit ModuleRegistration(const ModuleDescriptorRecord& record);
    /// DSP side by descriptor.
    explicit ModuleRegistration(const DspModuleDescriptorRecord& record);
    /// GUI side by three callbacks.
    ModuleRegistration(PropertiesCallback propertiesCallback, PinCallback pinCallback, GuiFactory guiFactory);

    bool succeeded() const { return ok_; }

private:
    bool ok_ = false;
};
} // namespace ks
