#pragma once
// Module_Info3: the description of a module that a gmpi module library describes in module XML.
//
// Made from one "Plugin" element of a library's XML: its id, display texts, flags and graphics
// interface come from the element's attributes, its parameters from the "Parameters" elements and
// its pins from the "Audio" (DSP side) and "GUI" (GUI side) sections. A DSP library and a GUI library
// describing the same id complete one record: the loader gives the registered record the other
// library's sections. Every fault in the XML is reported in a message box (error icon) and reading
// goes on; the faulty item stays with its defaults, except that a second parameter or pin of one id
// is dropped. Parameters must be read before pins (pins that carry a parameter are checked against
// them). All texts compare exactly.
//
// The record keeps the path of the library it came from and loads that library again on first need
// (the handle is closed when the record goes). A description stored in a design ("Module_Info3": the
// Module_Info form, then the module flags and the graphics interface) has no library path: its module
// makes no DSP object.
//
// GUI side only (reads XML, loads libraries, shows messages); never the audio thread.

#include "catalogue/Module_Info.h"
#include "platform/sys/DynamicLibrary.h"

#include <cstdint>
#include <vector>

class XmlNode;
namespace gmpi
{
class IMpFactory;
}

class Module_Info3 : public Module_Info
{
    DECLARE_SERIAL(Module_Info3)

public:
    /// What the description's "graphicsApi" says.
    enum GraphicsApi : int32_t
    {
        kGraphicsNone = 0, ///< none, or a name the system does not know
        kGraphicsWindow = 1,
        kGraphicsComposited = 2,
    };

    /// The archive's form: empty, not registered.
    Module_Info3();
    /// From a "Plugin" element of the XML of the library at `libraryPath`: registered, flags 0x100
    /// (plus 0x2000 without graphics, 0x60 for a polyphonic source), the id ("<!!!BLANK-ID!!!>" when
    /// the element has none), texts, graphics interface and module flags. Reads no section.
    Module_Info3(const CString& libraryPath, const XmlNode& plugin);
    ~Module_Info3() override;

    /// The Module_Info record, then the module flags and the graphics interface.
    void Serialize(CArchive& ar) override;

    /// A parameter record for every "Parameter" child of each element, in document order.
    void ReadParameters(const std::vector<XmlNode*>& parameterLists);
    /// The pins of one "Audio" (guiSide false) or "GUI" (guiSide true) section, "Group" elements
    /// walked into; marks that side filled.
    void ReadPinSection(const XmlNode& section, bool guiSide);

    /// Loads the library when it is not loaded yet; on failure shows "Can't load KS Plugin(<reason>).
    /// (<path>)." and a later call tries again.
    bool LoadLibrary();
    /// The library's module factory (one reference the caller releases), or null: the library does
    /// not load, does not define "MP_GetFactory" itself, or its object offers no factory.
    gmpi::IMpFactory* GetFactory();
    /// Shows "SDK3. ID: <id>. SDK V<version x 0.0001>, <compiler text>" as the library's factory
    /// reports them (version -1 when it does not answer).
    void GetSdkInformation();

    CString GetFileName() override { return fileName_; }
    int32_t GetSdkKind() override { return 2; }

    /// The engine flag word of every DSP object made for this module.
    int32_t GetModuleFlags() const { return moduleFlags_; }
    int32_t GetGraphicsApi() const { return graphicsApi_; }
    /// The library the XML came from; empty for a description read from a design.
    const CString& GetLibraryPath() const { return libraryPath_; }
    bool IsLibraryLoaded() const { return library_.isOpen(); }

private:
    void ReadPins(const XmlNode& parent, PinMap& map, bool guiSide, int depth);
    void ReadPin(const XmlNode& pin, PinMap& map, bool guiSide);

    int32_t moduleFlags_ = 0;
    ks::DynamicLibrary library_;
    CString libraryPath_;
    CString fileName_;
    int32_t graphicsApi_ = kGraphicsNone;
};
