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
// (the handle is closed when the record goes). Its DSP object is a ug_plugin3 holding a new module
// instance from the library's factory. A description stored in a design ("Module_Info3": the
// Module_Info form, then the module flags and the graphics interface) has no library path: its module
// makes no DSP object.
//
// GUI side only (reads XML, loads libraries, makes modules, shows messages); never the audio thread.

#include "catalogue/Module_Info.h"
#include "platform/sys/DynamicLibrary.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

class XmlNode;
namespace gmpi
{
class IMpFactory;
class IMpUnknown;
} // namespace gmpi

/// What the panel layer makes for the GUI part of a module of a library: a panel object that hosts
/// the module's user interface. Made by the installed host factory, handed the module object, and
/// then the panel's (or, when the module is not made, destroyed with its owned children).
class IGmpiGuiHost
{
public:
    /// The host's user-interface host interface, handed to the library's factory.
    virtual gmpi::IMpUnknown* HostInterface() = 0;
    /// Keeps the module's user interface and drawing interface of the host's kind (each one
    /// reference, released when the host goes); the caller keeps its own reference.
    virtual void TakeModule(gmpi::IMpUnknown* module) = 0;
    /// The panel object itself.
    virtual CVisualOb* Visual() = 0;
    /// Deletes the host's owned panel children and the host (a module that was not made).
    virtual void Discard() = 0;

protected:
    ~IGmpiGuiHost() = default;
};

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
    /// Opens `path` into `library` unless open (any module library's records load theirs so); on
    /// failure shows "Can't load KS Plugin(<reason>). (<path>)." and answers false.
    static bool OpenLibrary(ks::DynamicLibrary& library, const CString& path);
    /// The library's module factory (one reference the caller releases), or null: the library does
    /// not load, does not define "MP_GetFactory" itself, its entry fails or gives nothing, or its
    /// object offers no factory. Every object it was handed is released.
    gmpi::IMpFactory* GetFactory();
    /// A new ug_plugin3 with a new module instance (sub-type audio) and the module flags as its
    /// engine flags; null without a library path or a DSP section, when the library does not load,
    /// or (after "Fail to instansiate module audio class (<id>). check RegisterPlugin() matches XML
    /// file module id") when the library makes no module of this id.
    ug_base* CreateDspObject() override;
    /// Reads the module's pins and parameters again from the XML of its library (with `reload`, the
    /// library is loaded afresh first, unless DSP objects made from it still live), then makes one
    /// DSP object to see that the library makes the module. False when the library does not load or
    /// its XML no longer describes this id (pins and parameters are then left as they were).
    bool RefreshPins(bool reload);
    /// The module XML of the library at `path` (its "GMPXML"/1 resource as text); false after
    /// "Module missing XML resource\n<path>" when it has none.
    static bool ReadLibraryXml(const CString& path, std::u16string& text);
    /// Reads XML text into `root`; a syntax error shows the reader's error and then the text read,
    /// which is kept.
    static void ParseXml(std::u16string_view text, XmlNode& root);

    /// DSP objects made from this record that are alive (their hosts count themselves).
    void DspObjectMade() { ++liveDspObjects_; }
    void DspObjectGone() { --liveDspObjects_; }
    int32_t LiveDspObjects() const { return liveDspObjects_; }
    /// Shows "SDK3. ID: <id>. SDK V<version x 0.0001>, <compiler text>" as the library's factory
    /// reports them (version -1 when it does not answer).
    void GetSdkInformation();

    /// Without a library path (a design whose library is absent): the placeholder panel object (made
    /// by the installed placeholder factory) when a graphics interface is declared, else none.
    /// Without a GUI section: none. Otherwise a host of the module's GUI part (graphics
    /// interface 1: the window host, else the drawn one) holding a new module object (sub-type GUI)
    /// of the library; none when the library does not load or has no factory, and none after "Fail to
    /// instansiate module GUI class. check RegisterPlugin() matches XML file module id" when it makes
    /// no such module.
    CVisualOb* CreateGuiObject() override;
    /// Installs the factory of the placeholder panel object (the panel layer does at load); returns
    /// the previous one.
    static GuiFactory SetPlaceholderFactory(GuiFactory factory);
    /// Makes the host of a module's GUI part: the window host when `window`, else the drawn one.
    using GuiHostFactory = IGmpiGuiHost* (*)(Module_Info3* info, bool window);
    /// Installs the hosts' factory (the panel layer does at load); returns the previous one.
    static GuiHostFactory SetGuiHostFactory(GuiHostFactory factory);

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
    int32_t liveDspObjects_ = 0;
};
