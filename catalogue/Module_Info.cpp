/*
 * Builds one module's description from whichever source registers it: a built-in DSP object, a
 * static descriptor, a DSP descriptor or GUI callbacks. Several sources may fill the same record,
 * so flags accumulate, pins already present stay, and the document factory follows precedence
 * rules that make the order of registration irrelevant. Pins live in two maps, DSP and GUI, keyed
 * by position; parameter pins on the DSP map also produce parameter records. Objects are made
 * later through the stored factories, and a missing factory yields null.
 */
#include "catalogue/Module_Info.h"

#include "catalogue/StringTable.h"

#include <atomic>
#include <iterator>

namespace
{
constexpr int32_t kDirectionOutput = 1;
constexpr int32_t kModuleInfoValueField = 0;
constexpr int32_t kStringBufferChars = 100;
// Pin flags that a parameter record takes over from the pin it is made from.
constexpr uint32_t kParameterFlagsFromPin = 0xE20002;

// Installed by the document classes; records hold the trampolines below, never these values.
std::atomic<DocumentFactory> gDefaultDocumentFactory{nullptr};
// Both stay null until a document class installs its factory; until then the trampolines return no
// object.
std::atomic<DocumentFactory> gGuiSideDocumentFactory{nullptr};

CString widen(const char* id)
{
    return id ? CString(id) : CString();
}

// Counts in key order and does not look up a key: with keys 0, 2 and 5, n = 1 gives the entry of
// key 2. An n outside the map gives null.
template <class Map> typename Map::mapped_type::pointer nthValue(const Map& map, int32_t n)
{
    if (n < 0 || size_t(n) >= map.size()) return nullptr;
    return std::next(map.begin(), n)->second.get();
}
} // namespace

namespace ks
{
// The factory is looked up at each call, so a record registered during static initialisation works
// even if the document class installs its factory afterwards.
CDocOb* makeDefaultDocumentObject(Module_Info* info)
{
    DocumentFactory factory = gDefaultDocumentFactory.load(std::memory_order_acquire);
    return factory ? factory(info) : nullptr;
}

CDocOb* makeGuiSideDocumentObject(Module_Info* info)
{
    DocumentFactory factory = gGuiSideDocumentFactory.load(std::memory_order_acquire);
    return factory ? factory(info) : nullptr;
}

// Hands back the previous factory, so a caller can put it back later.
DocumentFactory setDefaultDocumentFactory(DocumentFactory factory)
{
    return gDefaultDocumentFactory.exchange(factory, std::memory_order_acq_rel);
}

DocumentFactory setGuiSideDocumentFactory(DocumentFactory factory)
{
    return gGuiSideDocumentFactory.exchange(factory, std::memory_order_acq_rel);
}
} // namespace ks

Module_Info::Module_Info() = default;

Module_Info::Module_Info(const CString& id) : id_(id), registered_(true) {}

Module_Info::Module_Info(const CString& id, int32_t nameStringId, int32_t groupStringId,
                         DocumentFactory documentFactory, DspFactory dspFactory, int32_t flags)
    : documentFactory_(documentFactory ? documentFactory : &ks::makeDefaultDocumentObject),
      dspFactory_(dspFactory), id_(id), nameStringId_(nameStringId), groupStringId_(groupStringId),
      flags_(flags | ModuleFlags::BuiltIn), registered_(true)
{
    // Relies on dspFactory_ being set in the initialiser list, since CreateDspObject calls it
    // here. A null factory passes a null object on.
    ReadPinsFromDspObject(CreateDspObject());
    // Also without an object: the DSP side is settled, it just has no pins.
    pinsFilled_ = true;
}

Module_Info::~Module_Info()
{
    ClearPins();
}

CVisualOb* Module_Info::CreateGuiObject()
{
    return guiFactory_ ? guiFactory_(this) : nullptr;
}

ug_base* Module_Info::CreateDspObject()
{
    return dspFactory_ ? dspFactory_() : nullptr;
}

CDocOb* Module_Info::CreateDocumentObject()
{
    return documentFactory_ ? documentFactory_(this) : nullptr;
}

CString Module_Info::GetGroupName()
{
    // A non-zero string id wins over the stored text; 0 means there is no resource string and
    // group_ is used.
    if (groupStringId_ != 0) return ks::loadLibraryString(groupStringId_, kStringBufferChars);
    return group_;
}

CString Module_Info::GetName()
{
    if (nameStringId_ != 0) return ks::loadLibraryString(nameStringId_, kStringBufferChars);
    return name_;
}

InterfaceObject* Module_Info::FindDspPin(int32_t pinId) const
{
    auto it = dspPins_.find(pinId);
    return it == dspPins_.end() ? nullptr : it->second.get();
}

InterfaceObject* Module_Info::FindGuiPin(int32_t pinId) const
{
    auto it = guiPins_.find(pinId);
    return it == guiPins_.end() ? nullptr : it->second.get();
}

InterfaceObject* Module_Info::GetDspPinByIndex(int32_t n) const
{
    return nthValue(dspPins_, n);
}

ParameterRecord* Module_Info::FindParameter(int32_t parameterId) const
{
    auto it = parameters_.find(parameterId);
    return it == parameters_.end() ? nullptr : it->second.get();
}

ParameterRecord* Module_Info::GetParameterByIndex(int32_t n) const
{
    return nthValue(parameters_, n);
}

ParameterRecord* Module_Info::GetOrAddParameter(int32_t parameterId)
{
    // The subscript creates an empty slot for an unknown id, which is filled at once, so lookups
    // find no null record.
    std::unique_ptr<ParameterRecord>& slot = parameters_[parameterId];
    if (!slot)
    {
        slot = std::make_unique<ParameterRecord>();
        slot->id = parameterId;
    }
    return slot.get();
}

// The returned pin may be an older one under the same id, so callers continue with the result and
// not with the pin they passed in.
InterfaceObject* Module_Info::insertPin(PinMap& map, int32_t pinId, std::unique_ptr<InterfaceObject> pin)
{
    auto [it, inserted] = map.try_emplace(pinId, std::move(pin));
    // When the id was taken, `pin` still owns the newcomer and deletes it here.
    return it->second.get();
}

void Module_Info::setIdFromNarrow(const char* id)
{
    id_ = widen(id);
}

void Module_Info::FillFromDescriptor(const ModuleDescriptorRecord& record)
{
    flags_ |= record.flags;
    setIdFromNarrow(record.id);
    dspFactory_ = record.dspFactory;
    documentFactory_ = record.documentFactory;
    // Tells FillFromCallbacks to leave this document factory alone, should the GUI side register
    // later.
    documentFactoryFromDescriptor_ = true;
    // A negative name id leaves both string ids as an earlier registration set them.
    if (record.nameStringId >= 0)
    {
        nameStringId_ = record.nameStringId;
        groupStringId_ = record.groupStringId;
    }
    registered_ = true;

    for (int32_t i = 0; record.pins && i < record.pinCount; ++i)
    {
        const PinDescriptorRecord& pinRecord = record.pins[i];
        InterfaceObject* pin = insertPin(dspPins_, i, std::make_unique<InterfaceObject>(pinRecord, i));
        if (pinRecord.flags & PinFlags::GuiPin) pin->AddFlags(PinFlags::Sdk2Pin);
        if (pin->IsParameterPin())
        {
            // The parameter pins here share parameter 0, so a later value pin overwrites the
            // record an earlier one made.
            pin->SetParameterId(0);
            // No direction test here, unlike the harvest: a GUI input may make the record.
            if (pin->GetParameterField() == kModuleInfoValueField) AddParameterFromPin(*pin);
        }
    }
    pinsFilled_ = true;
}

void Module_Info::FillFromDspDescriptor(const DspModuleDescriptorRecord& record)
{
    flags_ |= record.flags | ModuleFlags::StructureView;
    setIdFromNarrow(record.id);
    dspFactory_ = record.dspFactory;
    // A GUI-side registration of the same id may already have named the document class.
    if (!documentFactory_) documentFactory_ = &ks::makeDefaultDocumentObject;
    if (record.nameStringId >= 0)
    {
        nameStringId_ = record.nameStringId;
        groupStringId_ = record.groupStringId;
    }
    registered_ = true;

    for (int32_t i = 0; record.pins && i < record.pinCount; ++i)
    {
        InterfaceObject* pin = insertPin(dspPins_, i, std::make_unique<InterfaceObject>(record.pins[i], i));
        // The flag alone decides here; the parameter field is not consulted, unlike in
        // FillFromDescriptor.
        if (pin->GetFlags() & PinFlags::ParameterPin)
        {
            pin->SetParameterId(0);
            AddParameterFromPin(*pin);
        }
    }
    pinsFilled_ = true;
}

void Module_Info::FillFromCallbacks(const ModuleProperties& properties, PinCallback pinCallback,
                                    GuiFactory guiFactory)
{
    guiFactory_ = guiFactory;
    flags_ |= properties.flags;
    setIdFromNarrow(properties.id);

    // Splits at the first slash: "Sub-Controls/File Dialog" has it at index 12, giving group
    // "Sub-Controls" and name "File Dialog". Further slashes stay in the name, and a path without
    // one leaves group_ unchanged.
    const int slash = properties.path.Find(u'/');
    if (slash < 0)
    {
        name_ = properties.path;
    }
    else
    {
        group_ = properties.path.Left(slash);
        name_ = properties.path.Mid(slash + 1);
    }

    // The document class of GUI-side objects, unless a static module descriptor of this id has named
    // the class already: then that one stays, so the outcome does not depend on which runs first.
    if (!documentFactoryFromDescriptor_) documentFactory_ = &ks::makeGuiSideDocumentObject;

    for (int32_t i = 0; pinCallback; ++i)
    {
        // Zeroed on each pass, so a field the callback leaves unset cannot carry over from the
        // previous pin. The callback ends the loop by answering false: with four pins, indices 0
        // to 3 are stored and 4 stops it.
        PinDescriptorRecord record{};
        if (!pinCallback(i, &record)) break;
        auto pin = std::make_unique<InterfaceObject>(record, i);
        pin->AddFlags(PinFlags::GuiPin);
        insertPin(guiPins_, i, std::move(pin));
    }
    guiPinsFilled_ = true;
}

void Module_Info::ReadPinsFromList(InterfaceObjectArray& list)
{
    // Take ownership of the whole list first, so that every description is freed whatever follows.
    std::vector<std::unique_ptr<InterfaceObject>> owned;
    // Reserving first means the loop below does not reallocate, so no raw pointer is lost halfway
    // through the transfer.
    owned.reserve(list.size());
    for (InterfaceObject* description : list)
        owned.emplace_back(description);
    list.clear();

    int32_t i = 0;
    for (std::unique_ptr<InterfaceObject>& description : owned)
    {
        // A null entry still uses up its position: a list of A, null, B gives pins 0 and 2.
        const int32_t pinId = i++;
        if (!description) continue;
        // The changes to the description come before insertPin, because the move leaves it empty.
        description->SetId(pinId);
        description->ClearVariable();
        if (description->IsGuiPin()) description->AddFlags(PinFlags::Sdk2Pin);
        InterfaceObject* pin = insertPin(dspPins_, pinId, std::move(description));
        // An id already taken keeps its entry, and that entry is the one the parameter is made from.
        if (pin->IsParameterPin())
        {
            if (pin->GetParameterId() < 0) pin->SetParameterId(0);
            // A GUI pin makes a parameter record only as an output; a GUI input keeps its
            // parameter id but adds nothing.
            if (pin->GetParameterField() == kModuleInfoValueField &&
                (!pin->IsGuiPin() || pin->GetDirection() == kDirectionOutput))
                AddParameterFromPin(*pin);
        }
    }
}

void Module_Info::AddParameterFromPin(const InterfaceObject& pin)
{
    ParameterRecord* record = GetOrAddParameter(pin.GetParameterId());
    record->name = pin.GetName();
    // Only the masked bits pass: pin flags 0x20402 leave 0x20002, dropping 0x400. Persistent is
    // then added whatever the pin says.
    record->flags = int32_t(pin.GetFlags() & kParameterFlagsFromPin) | ParameterFlags::Persistent;
    record->datatype = pin.GetDatatype();
    record->defaultValue = pin.GetDefault();
}

// Pin and parameter pointers handed out earlier dangle after this. The filled marks are not reset.
void Module_Info::ClearPins()
{
    guiPins_.clear();
    dspPins_.clear();
    parameters_.clear();
}
