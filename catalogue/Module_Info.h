#pragma once
// Module_Info: the description of one module type (its catalogue record).
//
// One record per module id in the process: its id, display texts, flags, the factories that make the
// module's document, DSP and GUI objects, the pin descriptions of its DSP and GUI sides and the
// descriptions of the patch parameters its pins bind to. The registry owns the records it holds; every
// document module of the type points at its record and none owns it. A record owns its pin
// descriptions and parameter records.
//
// Records are filled while the library loads (static initialisation, one thread) and while designs
// load (GUI side); afterwards they are read-only and are read from the GUI side and while the DSP
// graph is built. Nothing here runs on the audio thread, and nothing here takes a lock.
//
// A serialisable class of the design archive ("Module_Info", schema 1): a design stores the records
// of the modules it uses. A record read from an archive does not own the pin descriptions it read
// until the load commits (AdoptLoadedPins): until then the load owns them, so that a failed load
// frees each exactly once. A record made here has registered() true unless it came from the empty
// constructor.

#include "document/DesignLoad.h"
#include "document/InterfaceObject.h"
#include "platform/afx/CObject.h"
#include "platform/afx/CString.h"

#include <cstdint>
#include <map>
#include <memory>
#include <vector>

class CDocOb;
class CVisualOb;
class ug_base;
class Module_Info;

/// Makes a new document object (a CUG or a subclass) for the record.
using DocumentFactory = CDocOb* (*)(Module_Info* info);
/// Makes a new, empty DSP module; must work before any engine exists (it runs at library load).
using DspFactory = ug_base* (*)();
/// Makes a new GUI object (visual or panel object); the built-in factories ignore the record.
using GuiFactory = CVisualOb* (*)(Module_Info* info);

/// Module flags (the record's flag word).
struct ModuleFlags
{
    enum : int32_t
    {
        Container = 0x1,             // title label shows the container icon
        IgnoredByVoiceMonitor = 0x2, // carried only
        IoModule = 0x4,              // a container's IO module
        Mark8 = 0x8,                 // carried only
        PolyphonicSource = 0x20,     // starts voices
        PolyphonicAggregator = 0x40, // its container keeps its own engine container
        PanelView = 0x80,            // shown in the panel view (view kind 128)
        StructureView = 0x100,       // shown in the structure view (view kind 256)
        BuiltIn = 0x1000,
        NonVisible = 0x2000, // no visible graphics
        NoFrame = 0x4000,    // no frame and no title on the panel view
        Cloned = 0x100000,   // carried only
    };
};

/// Bits of a parameter record's flag word (0x200000 passes on from the pin unnamed).
struct ParameterFlags
{
    enum : int32_t
    {
        IgnorePatchChange = 0x2,
        Filename = 0x10,
        Private = 0x20000,
        Polyphonic = 0x400000,
        PolyphonicGate = 0x800000,
        Persistent = 0x1000000,
    };
};

/// The description of one patch parameter of a module type.
struct ParameterRecord
{
    int32_t id = 0;
    int32_t flags = ParameterFlags::Persistent; // ParameterFlags
    int32_t automation = -1;                    // AutomationCode: kind in the top byte
    CString name;
    CString defaultValue;
    CString metadata; // enumeration list or range
    int32_t datatype = 0;
};

/// Static record of a whole module (read-only data), read by FillFromDescriptor.
struct ModuleDescriptorRecord
{
    int32_t reserved = 0; // not read
    const char* id = nullptr;
    int32_t nameStringId = 0; // -1: leave the record's string ids unchanged
    int32_t groupStringId = 0;
    DocumentFactory documentFactory = nullptr;
    DspFactory dspFactory = nullptr; // none for a module without a DSP side
    int32_t flags = 0;               // ORed into the record's flags
    const PinDescriptorRecord* pins = nullptr;
    int32_t pinCount = 0;
};

/// Static record of a module's DSP side, read by FillFromDspDescriptor.
struct DspModuleDescriptorRecord
{
    const char* id = nullptr;
    int32_t nameStringId = 0; // -1: leave the record's string ids unchanged
    int32_t groupStringId = 0;
    DspFactory dspFactory = nullptr;
    int32_t flags = 0;
    const PinDescriptorRecord* pins = nullptr;
    int32_t pinCount = 0;
};

/// What the properties callback of a three-callback registration fills.
struct ModuleProperties
{
    const char* id = nullptr;
    CString path; // "group/name" or a name alone
    int32_t flags = 0;
};

using PropertiesCallback = void (*)(ModuleProperties* properties);
/// Fills the zeroed record of pin `index`; false when there is no such pin.
using PinCallback = bool (*)(int32_t index, PinDescriptorRecord* record);

class Module_Info : public CObject, public ks::LoadedLinks
{
    DECLARE_SERIAL(Module_Info)

public:
    using PinMap = std::map<int32_t, std::unique_ptr<InterfaceObject>>;
    using ParameterMap = std::map<int32_t, std::unique_ptr<ParameterRecord>>;

    /// Empty record (the archive's factory): empty id, not registered.
    Module_Info();
    /// By id: no factories, string ids 0, flags 0, registered. The registry's FindOrCreate uses it.
    explicit Module_Info(const CString& id);
    /// Built-in record: adds ModuleFlags::BuiltIn, a missing document factory becomes the plain CUG
    /// factory, and the DSP pins are harvested from one throw-away object made by `dspFactory`.
    Module_Info(const CString& id, int32_t nameStringId, int32_t groupStringId,
                DocumentFactory documentFactory, DspFactory dspFactory, int32_t flags);

    ~Module_Info() override;
    Module_Info(const Module_Info&) = delete;
    Module_Info& operator=(const Module_Info&) = delete;

    /// Reads the record: id, string ids, flags, the DSP and GUI pin descriptions (references of class
    /// InterfaceObject) and the parameter records (id, datatype, flags). The descriptions are held,
    /// not owned, until AdoptLoadedPins. Storing raises "write only".
    void Serialize(CArchive& ar) override;
    /// Takes the descriptions read by Serialize into the pin maps under the ids they report. A
    /// description whose id is already taken is not adopted and goes to `notAdopted`.
    void AdoptLoadedPins(std::vector<InterfaceObject*>& notAdopted);
    /// The descriptions read and not yet adopted, DSP side then GUI side.
    std::vector<InterfaceObject*> GetLoadedPins() const;
    void ForgetLoadedLinks() override;

    virtual CString GetId() const { return id_; }
    /// Null when there is no GUI factory.
    virtual CVisualOb* CreateGuiObject();
    /// Null when there is no DSP factory.
    virtual ug_base* CreateDspObject();
    /// Null when there is no document factory.
    virtual CDocOb* CreateDocumentObject();
    virtual CString GetGroupName();
    virtual CString GetName();
    /// The library file of external modules; empty for built-in ones.
    virtual CString GetFileName() { return CString(); }
    /// 0 built-in, 1 older-interface library, 2 module XML library.
    virtual int32_t GetSdkKind() { return 0; }

    bool IsNonVisible() const { return flags_ & ModuleFlags::NonVisible; }
    InterfaceObject* FindDspPin(int32_t pinId) const;
    InterfaceObject* FindGuiPin(int32_t pinId) const;
    /// The n-th DSP pin description in ascending id order, null when n is not below the count.
    InterfaceObject* GetDspPinByIndex(int32_t n) const;
    ParameterRecord* FindParameter(int32_t parameterId) const;
    ParameterRecord* GetParameterByIndex(int32_t n) const;
    /// The record of `parameterId`, added with the defaults when missing.
    ParameterRecord* GetOrAddParameter(int32_t parameterId);

    // Fill operations (the registry's registrations).
    void FillFromDescriptor(const ModuleDescriptorRecord& record);
    void FillFromDspDescriptor(const DspModuleDescriptorRecord& record);
    void FillFromCallbacks(const ModuleProperties& properties, PinCallback pinCallback,
                           GuiFactory guiFactory);
    /// Harvests the DSP pins of a throw-away object and deletes it; nothing when `object` is null.
    void ReadPinsFromDspObject(ug_base* object);
    /// The harvest itself, over a module's pin list; takes every description of `list` (the list is
    /// left empty).
    void ReadPinsFromList(InterfaceObjectArray& list);
    void AddParameterFromPin(const InterfaceObject& pin);
    /// Deletes both pin maps' descriptions and every parameter record.
    void ClearPins();

    // Fields.
    int32_t GetFlags() const { return flags_; }
    void SetFlags(int32_t flags) { flags_ = flags; }
    int32_t GetNameStringId() const { return nameStringId_; }
    int32_t GetGroupStringId() const { return groupStringId_; }
    const CString& GetNameText() const { return name_; }
    const CString& GetGroupText() const { return group_; }
    void SetNameText(const CString& name) { name_ = name; }
    void SetGroupText(const CString& group) { group_ = group; }
    const CString& GetHelpText() const { return help_; }
    void SetHelpText(const CString& help) { help_ = help; }
    DocumentFactory GetDocumentFactory() const { return documentFactory_; }
    DspFactory GetDspFactory() const { return dspFactory_; }
    GuiFactory GetGuiFactory() const { return guiFactory_; }
    const PinMap& GetDspPins() const { return dspPins_; }
    const PinMap& GetGuiPins() const { return guiPins_; }
    const ParameterMap& GetParameters() const { return parameters_; }
    bool ArePinsFilled() const { return pinsFilled_; }
    bool AreGuiPinsFilled() const { return guiPinsFilled_; }
    bool IsRegistered() const { return registered_; }
    void SetRegistered(bool on) { registered_ = on; }
    /// A built-in record that serves only until a module library describes its id.
    bool IsLibraryReplaceable() const { return libraryReplaceable_; }
    void SetLibraryReplaceable(bool on) { libraryReplaceable_ = on; }

protected:
    /// Inserts `pin` under `pinId` unless that id is taken (the first description stays; the new one
    /// is deleted). Returns the description kept in the map under that id.
    static InterfaceObject* insertPin(PinMap& map, int32_t pinId, std::unique_ptr<InterfaceObject> pin);
    void setIdFromNarrow(const char* id);

    bool guiPinsFilled_ = false;
    bool pinsFilled_ = false;
    DocumentFactory documentFactory_ = nullptr;
    DspFactory dspFactory_ = nullptr;
    GuiFactory guiFactory_ = nullptr;
    CString id_;
    int32_t nameStringId_ = 0;
    int32_t groupStringId_ = 0;
    int32_t flags_ = 0;
    CString name_;
    CString group_;
    CString help_;
    PinMap guiPins_;
    PinMap dspPins_;
    ParameterMap parameters_;
    bool registered_ = false;
    bool libraryReplaceable_ = false;
    std::vector<InterfaceObject*> loadedDspPins_; // held, not owned, until adopted
    std::vector<InterfaceObject*> loadedGuiPins_;
    // A static module descriptor names the module's document class; a GUI-side registration of the
    // same id must not replace it whichever of the two runs first.
    bool documentFactoryFromDescriptor_ = false;
};

namespace ks
{
/// The plain document-module factory (a CUG for the record) and the factory of the document class of
/// GUI-side objects (CUG2). Records store these two functions; each calls the factory that the
/// document classes install with the setters below, looked up at call time, so that records made
/// during static initialisation do not depend on the order in which the document classes' files
/// initialise. They return null while nothing is installed.
CDocOb* makeDefaultDocumentObject(Module_Info* info);
CDocOb* makeGuiSideDocumentObject(Module_Info* info);
/// Each setter returns the factory it replaces.
DocumentFactory setDefaultDocumentFactory(DocumentFactory factory);
DocumentFactory setGuiSideDocumentFactory(DocumentFactory factory);

/// A DSP factory for a module class with a default constructor.
template <class T> ug_base* dspFactory()
{
    return new T();
}
/// A document factory for a document class constructed from its record.
template <class T> CDocOb* documentFactory(Module_Info* info)
{
    return new T(info);
}
} // namespace ks
