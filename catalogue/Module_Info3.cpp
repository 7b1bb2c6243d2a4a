/*
 * Turns the XML description stored inside an external module library into a catalogue record, and
 * makes that module's DSP and GUI objects through the library's own factory. Parameters have to be
 * read before pins, because a pin bound to a parameter is checked against the parameter records
 * already present. Most mistakes in the XML are only reported in a message box and the reading
 * goes on. Object creation runs from opening the library through its factory to an instance, which
 * is then handed to a host object on this side. A record without a library path makes no DSP
 * object and at most a placeholder on the GUI side.
 */
#include "catalogue/Module_Info3.h"

#include "catalogue/XmlDocument.h"
#include "catalogue/ug_plugin3.h"
#include "document/HostControl.h"
#include "engine/Helpers.h"
#include "engine/UPlug.h"
#include "platform/afx/CArchive.h"
#include "platform/afx/MessageService.h"
#include "platform/afx/Number.h"
#include "platform/gmpi/GmpiAudio.h"
#include "platform/sys/KsResources.h"

#include <iterator>
#include <memory>

IMPLEMENT_SERIAL(Module_Info3, Module_Info, 1)

namespace
{
constexpr int32_t kInfo3FieldValue = 0;
// Marks a host control that accepts a pin of any datatype; ReadPin skips its datatype test on this
// value.
constexpr int32_t kNoRequirement = -1;
// Text length without the terminator; the buffer in GetSdkInformation is one character longer.
constexpr int kSdkTextChars = 30;
constexpr const char* kXmlResourceType = "GMPXML";
constexpr int32_t kXmlResourceId = 1;

const NameIdPair kDatatypes[] = {
    {u"float", DT_FLOAT}, {u"int", DT_INT},   {u"text", DT_TEXT}, {u"blob", DT_BLOB},
    {u"midi", DT_MIDI},   {u"bool", DT_BOOL}, {u"enum", DT_ENUM},
};

// Each code must fit in one byte, because ReadParameters shifts it into the top byte of the
// automation word.
const NameIdPair kAutomations[] = {
    {u"CC", 2},
    {u"RPN", 3},
    {u"NRPN", 4},
    {u"Voice/Trigger", 24},
    {u"Voice/Gate", 20},
    {u"Voice/Pitch", 7},
    {u"Voice/VelocityKeyOn", 21},
    {u"Voice/VelocityKeyOff", 22},
    {u"Voice/Aftertouch", 23},
    {u"Voice/Active", 25},
    {u"Bender", 6},
};

// Parameter fields by name; field 2 has none.
const NameIdPair kParameterFields[] = {
    {u"Value", 0},         {u"ShortName", 1},     {u"MenuItems", 3},
    {u"MenuSelection", 4}, {u"RangeMinimum", 5},  {u"RangeMaximum", 6},
    {u"EnumList", 7},      {u"FileExtension", 8}, {u"IgnoreProgramChange", 9},
    {u"Private", 10},      {u"Automation", 11},   {u"Automation Sysex", 12},
    {u"Default", 13},      {u"Grab", 14},         {u"Normalized", 15},
};

// Pairs an XML attribute with the bit it sets. The bit is set only when the attribute reads
// "true"; an absent attribute leaves the flag word as it was.
struct BooleanFlag
{
    const char16_t* attribute;
    uint32_t flag;
};

const BooleanFlag kPinFlags[] = {
    {u"private", PinFlags::Private},
    {u"autoRename", PinFlags::AutoRename},
    {u"isFilename", PinFlags::Filename},
    {u"linearInput", PinFlags::LinearInput},
    {u"ignorePatchChange", PinFlags::IgnorePatchChange},
    {u"autoDuplicate", PinFlags::AutoDuplicate},
    {u"isMinimised", PinFlags::Minimised},
    {u"isPolyphonic", PinFlags::Polyphonic},
    {u"autoConfigureParameter", PinFlags::AutoConfigureParameter},
    {u"noAutomation", PinFlags::NoAutomation},
};

const BooleanFlag kParameterFlags[] = {
    {u"private", ParameterFlags::Private},
    {u"ignorePatchChange", ParameterFlags::IgnorePatchChange},
    {u"isFilename", ParameterFlags::Filename},
    {u"isPolyphonic", ParameterFlags::Polyphonic},
    {u"isPolyphonicGate", ParameterFlags::PolyphonicGate},
};

// A pin connected to a host control must carry the control's datatype.
int32_t hostControlDatatype(int32_t id)
{
    // An id that is not listed falls to DT_FLOAT, even a negative one, so ReadPin also requires
    // control >= 0 before it reports a mismatch.
    switch (id)
    {
    case HC_PATCH_COMMANDS:
    case HC_MIDI_CHANNEL:
    case HC_PROGRAM:
    case HC_VOICE_VIRTUAL_VOICE_ID:
    case HC_VOICE_ALLOCATION_MODE:
        return DT_INT;
    case HC_PROGRAM_NAMES_LIST:
    case HC_PROGRAM_NAME:
        return DT_TEXT;
    case HC_UNUSED:
        return kNoRequirement;
    default:
        return DT_FLOAT;
    }
}

CString attribute(const XmlNode& node, const char16_t* name)
{
    // A missing attribute and an empty one both come back as empty text, so callers cannot tell
    // them apart.
    const CString* value = node.GetAttrValue(name);
    return value ? *value : CString();
}

bool isTrue(const XmlNode& node, const char16_t* name)
{
    // Only the text "true" counts; "1" or "yes" is treated as false.
    return attribute(node, name) == u"true";
}

int32_t integerAttribute(const XmlNode& node, const char16_t* name)
{
    return CStringToLong(attribute(node, name), 10);
}

void showError(const CString& text)
{
    AfxMessageBox(text, MB_OK | MB_ICONERROR);
}

// "ERROR. module XML file (<path>): <item> id <id> <what>"
CString fileError(const CString& path, const char16_t* item, int32_t id, const char16_t* what)
{
    return u"ERROR. module XML file (" + path + u"): " + item + u" id " + IntToText(id) + u" " + what;
}

// "ERROR. '<module name>' module XML file: pin id <id> - <what>"
CString moduleError(const CString& moduleName, int32_t id, const CString& what)
{
    return u"ERROR. '" + moduleName + u"' module XML file: pin id " + IntToText(id) + u" - " + what;
}
} // namespace

// Leaves the library path empty, which CreateDspObject, CreateGuiObject and RefreshPins take to
// mean that there is no library to open.
Module_Info3::Module_Info3() = default;

// Takes only the attributes of the Plugin element itself. Parameters and pins are added afterwards
// by ReadParameters and ReadPinSection, so a record fresh from here has no pins and cannot yet
// make objects.
Module_Info3::Module_Info3(const CString& libraryPath, const XmlNode& plugin) : libraryPath_(libraryPath)
{
    registered_ = true;
    flags_ = ModuleFlags::StructureView;

    id_ = attribute(plugin, u"id");
    // The id is settled before the name because the name falls back to it: a plugin with neither
    // attribute gets this marker text as both id and name.
    if (id_.IsEmpty()) id_ = u"<!!!BLANK-ID!!!>";
    name_ = attribute(plugin, u"name");
    if (name_.IsEmpty()) name_ = id_;
    group_ = attribute(plugin, u"category");
    help_ = attribute(plugin, u"helpUrl");

    // The two known kinds select a graphics interface, and an absent attribute or "none" marks the
    // module as non-visible. Any other text changes neither field.
    const CString graphics = attribute(plugin, u"graphicsApi");
    if (graphics == u"HWND")
        graphicsApi_ = kGraphicsWindow;
    else if (graphics == u"composited")
        graphicsApi_ = kGraphicsComposited;
    else if (graphics.IsEmpty() || graphics == u"none")
        flags_ |= ModuleFlags::NonVisible;

    // Two flag words are kept apart: flags_ is the record's own ModuleFlags word, while
    // moduleFlags_ is copied to the DSP object by CreateDspObject. A polyphonic source has to
    // appear in both.
    if (isTrue(plugin, u"polyphonicSource"))
    {
        flags_ |= ModuleFlags::PolyphonicSource | ModuleFlags::PolyphonicAggregator;
        moduleFlags_ |= 0x24; // polyphonic, voice allocation
    }
    if (isTrue(plugin, u"polyphonicAggregator")) moduleFlags_ |= 0x40; // barrier
    if (isTrue(plugin, u"cloned")) moduleFlags_ |= 0x100000;           // voice trigger
    if (isTrue(plugin, u"voiceMonitorIgnore")) moduleFlags_ |= 0x2;    // meter and monitor

    // Used for each record made from XML, including a module that turns out to have only an Audio
    // section.
    documentFactory_ = &ks::makeGuiSideDocumentObject;
}

Module_Info3::~Module_Info3() = default;

void Module_Info3::Serialize(CArchive& ar)
{
    // The base fields come first in the archive, so the order of these two reads is part of the
    // stored format. The library path is not read here, and a record loaded into an empty object
    // therefore stays without a library.
    Module_Info::Serialize(ar);
    ar >> moduleFlags_ >> graphicsApi_;
}

// Adds to the parameters already present and does not clear them; RefreshPins empties the map
// first. It must run before ReadPinSection, since ReadPin looks up each bound parameter with
// FindParameter.
void Module_Info3::ReadParameters(const std::vector<XmlNode*>& parameterLists)
{
    for (const XmlNode* list : parameterLists)
        for (const XmlNode* element : list->GetChilds(u"Parameter"))
        {
            auto record = std::make_unique<ParameterRecord>();
            record->id = integerAttribute(*element, u"id");
            record->name = attribute(*element, u"name");
            record->metadata = attribute(*element, u"metadata");
            record->defaultValue = attribute(*element, u"default");

            // For example "RPN" gives 3, which is stored as 0x03000000, and the fallback -1 is
            // stored as 0xFF000000. The shift is done on an unsigned value because only the low
            // byte is to survive.
            const int32_t automation = LookupNameInTable(
                attribute(*element, u"automation"), kAutomations, int(std::size(kAutomations)), -1,
                fileError(libraryPath_, u"pin", record->id, u"unknown automation type."));
            // The kind goes into the top byte; "none" is stored as 0xFF there.
            record->automation = int32_t(uint32_t(automation) << 24);
            record->datatype = LookupNameInTable(
                attribute(*element, u"datatype"), kDatatypes, int(std::size(kDatatypes)), DT_FLOAT,
                fileError(libraryPath_, u"parameter", record->id, u"unknown datatype."));

            for (const BooleanFlag& f : kParameterFlags)
                if (isTrue(*element, f.attribute)) record->flags |= int32_t(f.flag);
            // New records start with Persistent set, so only an explicit "false" clears it;
            // leaving the attribute out keeps the parameter persistent. The attribute name must be
            // spelled as it is here to match.
            if (attribute(*element, u"persistant") == u"false") record->flags &= ~ParameterFlags::Persistent;

            // This only reports the combination; the parameter is still added with the flags it
            // declared.
            if ((record->flags & ParameterFlags::Polyphonic) &&
                !(record->flags & ParameterFlags::IgnorePatchChange))
                showError(
                    moduleError(GetName(), record->id, u"Polyphonic parameters need ignorePatchChange=true"));

            // The id is copied out because the record may be moved into the map by the next call.
            // When the id is already taken, the first definition stays and the later one is
            // dropped with a message.
            const int32_t id = record->id;
            if (!parameters_.try_emplace(id, std::move(record)).second)
                showError(u"ERROR. module XML file: parameter id " + IntToText(id) + u" used twice.");
        }
}

// Marks the side as filled before reading it, so a section without any pins still counts. That
// matters for a module with an empty Audio section: CreateDspObject refuses a record whose DSP
// side is not marked.
void Module_Info3::ReadPinSection(const XmlNode& section, bool guiSide)
{
    if (guiSide)
    {
        flags_ |= ModuleFlags::PanelView;
        guiPinsFilled_ = true;
    }
    else
    {
        pinsFilled_ = true;
    }
    ReadPins(section, guiSide ? guiPins_ : dspPins_, guiSide, 0);
}

// Walks the section depth first. A Group has no effect on the record beyond its nesting: its pins
// go into the same map as the others, so pin ids must be unique across all groups of a side.
void Module_Info3::ReadPins(const XmlNode& parent, PinMap& map, bool guiSide, int depth)
{
    // The XML reader already bounds nesting; the walk keeps its own bound all the same.
    if (depth > kXmlMaxDepth) return;
    for (const auto& child : parent.children)
    {
        // Nodes that are not elements, and elements other than Pin and Group, are skipped without
        // a message.
        if (child->type != XmlNodeType::Element) continue;
        if (child->name == u"Pin")
            ReadPin(*child, map, guiSide);
        else if (child->name == u"Group")
            ReadPins(*child, map, guiSide, depth + 1);
    }
}

// Reads one Pin element, checks it and inserts its description. Of the problems found here only a
// repeated id keeps the pin out of the map; after any other message the pin is kept as read.
void Module_Info3::ReadPin(const XmlNode& element, PinMap& map, bool guiSide)
{
    XmlPinRecord pin;
    pin.flags = guiSide ? uint32_t(PinFlags::GuiPin) : 0u;
    const int32_t id = integerAttribute(element, u"id");
    pin.name = attribute(element, u"name");
    const CString datatypeName = attribute(element, u"datatype");
    pin.datatype = LookupNameInTable(datatypeName, kDatatypes, int(std::size(kDatatypes)), DT_FLOAT,
                                     fileError(libraryPath_, u"pin", id, u"unknown datatype."));
    pin.defaultValue = attribute(element, u"default");

    // Audio rate replaces whatever datatype was declared with DT_FSAMPLE. A default of 0.5 becomes
    // 5, and an empty default stays empty instead of turning into a zero.
    if (attribute(element, u"rate") == u"audio")
    {
        pin.datatype = DT_FSAMPLE;
        // Audio defaults are written in volts (1.0 is 10 V).
        if (!pin.defaultValue.IsEmpty())
            pin.defaultValue = DoubleToText(CStringToDouble(pin.defaultValue) * 10.0);
        // Tests the declared text, because pin.datatype has just been overwritten. An audio-rate
        // pin has to say "float" explicitly; leaving the datatype out is reported too.
        if (datatypeName != u"float")
            showError(fileError(libraryPath_, u"pin", id, u"audio-rate not supported."));
    }

    pin.direction = attribute(element, u"direction") == u"out" ? DR_OUT : DR_IN;
    if (pin.direction == DR_OUT && !pin.defaultValue.IsEmpty())
        showError(u"module data: default not supported on output pin");

    for (const BooleanFlag& f : kPinFlags)
        if (isTrue(element, f.attribute)) pin.flags |= f.flag;

    if (!attribute(element, u"isParameter").IsEmpty()) showError(u"'isParameter' not allowed in pin XML");
    if (!attribute(element, u"automation").IsEmpty()) showError(u"'automation' not allowed in pin XML");

    // -1 stands for a pin bound to no parameter, and both values are passed to the description
    // even when the attribute is absent.
    int32_t parameterId = -1;
    int32_t parameterField = kInfo3FieldValue;
    if (const CString text = attribute(element, u"parameterId"); !text.IsEmpty())
    {
        parameterId = CStringToLong(text, 10);
        // Binding to a parameter also makes the pin private, whatever its "private" attribute
        // says; a host connection below does the same.
        pin.flags |= PinFlags::ParameterPin | PinFlags::Private;
        parameterField = LookupNameInTable(
            attribute(element, u"parameterField"), kParameterFields, int(std::size(kParameterFields)),
            kInfo3FieldValue, fileError(libraryPath_, u"pin", id, u"unknown Parameter Field ID."));
    }

    pin.metadata = attribute(element, u"metadata");
    pin.notes = attribute(element, u"notes");
    pin.hostConnect = attribute(element, u"hostConnect");
    if (!pin.hostConnect.IsEmpty())
    {
        pin.flags |= PinFlags::HostConnect | PinFlags::Private;
        const int32_t control = HostControlIdFromName(pin.hostConnect);
        const int32_t needed = hostControlDatatype(control);
        // For example, a text pin connected to HC_PROGRAM is reported, because that control needs
        // DT_INT.
        if (control >= 0 && needed != kNoRequirement && pin.datatype != needed)
            showError(fileError(libraryPath_, u"pin", id, u"Parameter Field ID wrong datatype."));
    }

    // Tested before the description is built, so the first pin with an id stays and the emplace at
    // the end cannot meet a taken key.
    if (map.count(id))
    {
        showError(u"ERROR. module XML file: pin id " + IntToText(id) + u" used twice.");
        return;
    }
    auto description = std::make_unique<InterfaceObject>(pin, id);
    description->SetParameterId(parameterId);
    description->SetParameterField(parameterField);

    // These checks come after the binding has been set on the description, and they only report.
    // The parameter lookup succeeds only for parameters already in the record, hence the reading
    // order parameters first.
    if (description->IsParameterPin())
    {
        const CString name = GetName();
        if (pin.direction == DR_OUT && description->IsGuiPin())
            showError(moduleError(name, id, u"Can't have isParameter on output Gui Pin."));
        if (!description->IsGuiPin() && parameterField != kInfo3FieldValue)
            showError(moduleError(name, id, u"parameterField not supported on Audio (DSP) pins"));
        if (!FindParameter(parameterId))
            showError(moduleError(name, id, u"parameter:" + IntToText(parameterId) + u" not defined"));
        if (description->IsAutoDuplicate())
            showError(moduleError(name, id, u"can't have both 'autoDuplicate' and 'parameterId'"));
    }
    map.emplace(id, std::move(description));
}

bool Module_Info3::LoadLibrary()
{
    return OpenLibrary(library_, libraryPath_);
}

// Opens the library on first use. When it is already open the path is not looked at, so callers
// can ask for it before each use; to pick up a changed file it must be closed first, as
// RefreshPins does.
bool Module_Info3::OpenLibrary(ks::DynamicLibrary& library, const CString& path)
{
    if (library.isOpen()) return true;
    if (library.open(path.ToUtf8())) return true;
    AfxMessageBox(u"Can't load KS Plugin(" + CString::FromUtf8(library.error()) + u"). (" + path + u").");
    return false;
}

// Asks the library's entry function for an object and that object for its factory interface. The
// caller owns one reference to the result and must release it. Null covers every failure,
// including an exception thrown by the library, and only a failed open shows a message.
gmpi::IMpFactory* Module_Info3::GetFactory()
{
    if (!LoadLibrary()) return nullptr;
    auto entry = library_.ownFunction<gmpi::MpGetFactoryFunction>(gmpi::kGetFactoryEntryName);
    if (!entry) return nullptr;
    try
    {
        void* object = nullptr;
        const int32_t made = entry(&object);
        auto* unknown = static_cast<gmpi::IMpUnknown*>(object);
        // An entry that reports a failure may still have handed out an object: it is released too.
        if (made != gmpi::kResultOk || !unknown)
        {
            if (unknown) unknown->release();
            return nullptr;
        }
        void* factory = nullptr;
        const int32_t result = unknown->queryInterface(gmpi::kIidFactory, &factory);
        // The factory pointer holds its own reference from queryInterface, so the first object can
        // be released whatever the outcome.
        unknown->release();
        if (result == gmpi::kResultOk && factory) return static_cast<gmpi::IMpFactory*>(factory);
        if (factory) static_cast<gmpi::IMpUnknown*>(factory)->release();
        return nullptr;
    }
    catch (...)
    {
        return nullptr;
    }
}

// Builds the host object first, because the library's instance is given the host's interface when
// it is created. On success the caller owns the returned object; on failure the unique_ptr deletes
// the host.
ug_base* Module_Info3::CreateDspObject()
{
    // A description read from a design whose library is absent: no DSP part, and nothing to report.
    if (libraryPath_.IsEmpty() || !ArePinsFilled()) return nullptr;
    if (!LoadLibrary()) return nullptr;

    auto host = std::make_unique<ug_plugin3>(this);
    gmpi::IMpAudioPlugin* plugin = nullptr;
    if (gmpi::IMpFactory* factory = GetFactory())
    {
        try
        {
            void* object = nullptr;
            const int32_t made =
                factory->createInstance(id_.c_str(), gmpi::kSubTypeAudio, host->HostInterface(), &object);
            auto* unknown = static_cast<gmpi::IMpUnknown*>(object);
            if (made == gmpi::kResultOk && unknown)
            {
                void* audio = nullptr;
                // A successful queryInterface gives the audio interface its own reference, so the
                // plugin outlives the release of the general interface below. If the query fails
                // but still hands out a pointer, that one is released instead.
                if (unknown->queryInterface(gmpi::kIidAudioPlugin, &audio) == gmpi::kResultOk)
                    plugin = static_cast<gmpi::IMpAudioPlugin*>(audio);
                else if (audio)
                    static_cast<gmpi::IMpUnknown*>(audio)->release();
            }
            if (unknown) unknown->release();
        }
        catch (...)
        {
            plugin = nullptr;
        }
        // Reached after a normal call and after a caught exception alike, so the factory reference
        // is dropped exactly once.
        factory->release();
    }
    // A missing factory, a failed creation, a missing audio interface and an exception all end
    // here with the same message.
    if (!plugin)
    {
        showError(u"Fail to instansiate module audio class (" + id_ +
                  u"). check RegisterPlugin() matches XML file module id");
        return nullptr;
    }
    // Hands the instance to the host only once everything has succeeded, then gives the host the
    // DSP flag word collected from the XML.
    host->SetModule(plugin);
    host->flags = uint32_t(moduleFlags_);
    return host.release();
}

// Leaves text untouched when it returns false. The resource bytes are taken as UTF-8 and converted
// to UTF-16 for the parser.
bool Module_Info3::ReadLibraryXml(const CString& path, std::u16string& text)
{
    // The resource lives in a section the loader does not map: it is read from the library's file.
    std::vector<uint8_t> bytes;
    if (ks::loadResource(path.ToUtf8(), kXmlResourceType, kXmlResourceId, bytes) != ks::ResourceStatus::ok)
    {
        AfxMessageBox(u"Module missing XML resource\n" + path);
        return false;
    }
    text = ks::xmlTextFromUtf8(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
    return true;
}

// Reports a syntax error but returns nothing, so the caller goes on with whatever root then holds.
// RefreshPins copes by returning false when no Plugin element with its id is found.
void Module_Info3::ParseXml(std::u16string_view text, XmlNode& root)
{
    XmlParseContext context;
    root.Load(text, context);
    if (context.errorOccurred)
    {
        AfxMessageBox(context.errorText);
        AfxMessageBox(root.GetXml());
    }
}

// Reads the parameters and DSP pins again from the library's XML. Everything that makes it return
// false is tested before the maps are cleared, so a failed refresh leaves the old description in
// place. Pointers to the old DSP pin descriptions and parameter records are invalid after a
// successful one.
bool Module_Info3::RefreshPins(bool reload)
{
    // The code of living modules is in the library: it stays loaded while any of them lives.
    if (reload && liveDspObjects_ == 0) library_.close();
    if (libraryPath_.IsEmpty() || !LoadLibrary()) return false;

    std::u16string text;
    if (!ReadLibraryXml(libraryPath_, text)) return false;
    XmlNode root;
    ParseXml(text, root);
    const XmlNode* element = nullptr;
    for (const XmlNode* plugin : root.GetChilds(u"Plugin"))
    {
        const CString* id = plugin->GetAttrValue(u"id");
        // The loop does not stop at a match, so if the id occurs more than once the last element
        // is used.
        if (id && *id == id_) element = plugin;
    }
    if (!element) return false;

    // The GUI side may come from another library: only what this one describes is read again.
    dspPins_.clear();
    parameters_.clear();
    // Reset so that the loop below reads the first Audio section and ignores further ones. If
    // there is none, the flag stays false and CreateDspObject returns null without a message.
    pinsFilled_ = false;
    ReadParameters(element->GetChilds(u"Parameters"));
    for (const XmlNode* section : element->GetChilds(u"Audio"))
        if (!pinsFilled_) ReadPinSection(*section, false);
    // Makes a trial object so that a mismatch between XML and library is reported at once. It is
    // destroyed on return, and a failure does not change the result.
    std::unique_ptr<ug_base> check(CreateDspObject());
    return true;
}

void Module_Info3::GetSdkInformation()
{
    gmpi::IMpFactory* factory = GetFactory();
    if (!factory) return;
    int32_t version = -1;
    char16_t compiler[kSdkTextChars + 1] = {};
    factory->getSdkInformation(&version, kSdkTextChars, compiler);
    factory->release();
    // Ends the text even if the library filled the whole buffer. The version is scaled by 0.0001
    // for display, so a reported 31000 stands for 3.1.
    compiler[kSdkTextChars] = 0;
    AfxMessageBox(u"SDK3. ID: " + id_ + u". SDK V" + CString(ks::formatFixedWide(version * 0.0001).c_str()) +
                      u", " + compiler,
                  MB_OK | MB_ICONINFORMATION);
}

namespace
{
// A function-local static is initialised on first use, so the setters below work even when called
// during static initialisation of another file.
GuiFactory& placeholderFactory()
{
    static GuiFactory factory = nullptr;
    return factory;
}

Module_Info3::GuiHostFactory& guiHostFactory()
{
    static Module_Info3::GuiHostFactory factory = nullptr;
    return factory;
}
} // namespace

// Returns the previous factory so that a caller can put it back; null uninstalls the placeholder.
GuiFactory Module_Info3::SetPlaceholderFactory(GuiFactory factory)
{
    GuiFactory previous = placeholderFactory();
    placeholderFactory() = factory;
    return previous;
}

Module_Info3::GuiHostFactory Module_Info3::SetGuiHostFactory(GuiHostFactory factory)
{
    GuiHostFactory previous = guiHostFactory();
    guiHostFactory() = factory;
    return previous;
}

// Makes the GUI instance in the library and returns the visual of its host object. A missing GUI
// side or host factory gives null without a message, while a failed instance is reported.
CVisualOb* Module_Info3::CreateGuiObject()
{
    // A description read from a design whose library is absent has no library to load (whether or
    // not the design stored its GUI pins): it shows the placeholder when it declares graphics.
    if (libraryPath_.IsEmpty())
    {
        if (graphicsApi_ != kGraphicsNone && placeholderFactory()) return placeholderFactory()(this);
        return nullptr;
    }
    if (!AreGuiPinsFilled()) return nullptr;
    if (!guiHostFactory() || !LoadLibrary()) return nullptr;
    gmpi::IMpFactory* factory = GetFactory();
    if (!factory) return nullptr;

    // The second argument tells the host factory whether the module draws in a window of its own
    // kind, kGraphicsWindow, or not. The result may be null, which is handled as a failure below.
    IGmpiGuiHost* host = guiHostFactory()(this, graphicsApi_ == kGraphicsWindow);
    bool made = false;
    if (host)
    {
        try
        {
            void* object = nullptr;
            const int32_t result =
                factory->createInstance(id_.c_str(), gmpi::kSubTypeGui, host->HostInterface(), &object);
            auto* unknown = static_cast<gmpi::IMpUnknown*>(object);
            if (result == gmpi::kResultOk && unknown)
            {
                host->TakeModule(unknown);
                made = true;
            }
            // Drops the reference received from createInstance, whether or not the host took the
            // module.
            if (unknown) unknown->release();
        }
        catch (...)
        {
            made = false;
        }
    }
    factory->release();
    // made can be true only when there is a host, so no null test is needed here. In the failure
    // case the host is given up through Discard and not deleted directly.
    if (made) return host->Visual();
    showError(u"Fail to instansiate module GUI class. check RegisterPlugin() matches XML file module id");
    if (host) host->Discard();
    return nullptr;
}
