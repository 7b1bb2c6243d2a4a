// The archive record of Module_Info (the design's module-database block).
#include "catalogue/Module_Info.h"

#include "platform/afx/CArchive.h"

IMPLEMENT_SERIAL(Module_Info, CObject, 1)

namespace
{
// Each parameter record takes three int32 fields.
constexpr uint32_t kParameterRecordBytes = 12;
} // namespace

// The reading order is the stored layout: four header fields, the DSP pins, the GUI pins, then the
// parameters. The pins stay in the loaded lists, outside the pin maps, until AdoptLoadedPins moves
// them.
void Module_Info::Serialize(CArchive& ar)
{
    ks::requireLoading(ar);
    ar >> id_ >> nameStringId_ >> groupStringId_ >> flags_;
    for (auto* list : {&loadedDspPins_, &loadedGuiPins_})
    {
        const uint32_t count = ks::readBoundedCount(ar, 2);
        for (uint32_t i = 0; i < count; ++i)
        {
            InterfaceObject* pin = nullptr;
            ar >> pin;
            // A null pointer in the archive is dropped, so AdoptLoadedPins can use the entries
            // unchecked.
            if (pin) list->push_back(pin);
        }
    }
    const uint32_t parameterCount = ks::readBoundedCount(ar, kParameterRecordBytes);
    for (uint32_t i = 0; i < parameterCount; ++i)
    {
        int32_t id = 0;
        int32_t datatype = 0;
        int32_t flags = 0;
        ar >> id >> datatype >> flags;
        ParameterRecord* record = GetOrAddParameter(id);
        record->datatype = datatype;
        record->flags = flags;
    }
    registered_ = false;
}

// The maps take ownership of pins whose id is free; the first holder of an id keeps it. With id 3
// in the map and 3 and 4 loaded, 4 is adopted and the loaded 3 goes to `notAdopted`, left to the
// caller.
void Module_Info::AdoptLoadedPins(std::vector<InterfaceObject*>& notAdopted)
{
    auto adopt = [&notAdopted](PinMap& map, std::vector<InterfaceObject*>& loaded)
    {
        for (InterfaceObject* pin : loaded)
        {
            auto [it, inserted] = map.try_emplace(pin->GetId(), nullptr);
            if (inserted)
                it->second.reset(pin);
            else
                notAdopted.push_back(pin);
        }
        loaded.clear();
    };
    adopt(dspPins_, loadedDspPins_);
    adopt(guiPins_, loadedGuiPins_);
}

std::vector<InterfaceObject*> Module_Info::GetLoadedPins() const
{
    std::vector<InterfaceObject*> pins = loadedDspPins_;
    pins.insert(pins.end(), loadedGuiPins_.begin(), loadedGuiPins_.end());
    return pins;
}

// Drops the pointers without deleting the pins.
void Module_Info::ForgetLoadedLinks()
{
    loadedDspPins_.clear();
    loadedGuiPins_.clear();
}
