/*
 * Connects plug values to patch parameter fields by creating mappers, each joining a control on
 * the value to GUI pins on the parameter. Control callbacks write to the pins and pin callbacks
 * write to the control, so changes pass both ways. BindSdk2PatchMemoryPin picks the mapper type by
 * datatype, and the installed binder calls it with its own automator. A mapper is deleted by hand
 * until its value pin is connected; after that the loss of the connection frees it.
 */
#include "panel/Sdk2PatchMemoryPins.h"

#include "engine/UPlug.h"
#include "panel/GuiPatchAutomator.h"
#include "patch/CPatchManager.h"
#include "patch/PatchParameter.h"

control_mapper_sdk2_patchmem_float::control_mapper_sdk2_patchmem_float() : control_(this)
{
    valuePin_.Init(this, 0,
                   new GuiPinUpdateDelegate_A(this, &control_mapper_sdk2_patchmem_float::OnValuePinUpdated));
    // Deletion waits for the end of the walk because the pin is a member of the mapper: freeing it
    // earlier would destroy the delegate list being walked.
    valuePin_.AddUpdateDelegate(
        new GuiPinDisconnectDelegate(this, &control_mapper_sdk2_patchmem_float::OnValuePinLost,
                                     &control_mapper_sdk2_patchmem_float::FreeAfterWalk));
    minimum_.Init(this, 1,
                  new GuiPinUpdateDelegate_A(this, &control_mapper_sdk2_patchmem_float::OnRangePinUpdated));
    maximum_.Init(this, 2,
                  new GuiPinUpdateDelegate_A(this, &control_mapper_sdk2_patchmem_float::OnRangePinUpdated));
}

void control_mapper_sdk2_patchmem_float::OnControlValueChanged(generic_control*)
{
    valuePin_.SetValue(control_.GetValue());
}

void control_mapper_sdk2_patchmem_float::OnControlMetadataChanged(generic_control*)
{
    const MetaData_ranged<float>& range = control_.GetTypedVariable()->GetMetaData();
    // Both limits are copied before either pin is set, since range refers to the live metadata.
    // Going from 0..1 to 2..5, if setting the minimum pin runs OnRangePinUpdated, that writes the
    // maximum pin's old 1 into the range, while the local copy still holds 5.
    const float minimum = range.minimum, maximum = range.maximum;
    minimum_.SetValue(minimum);
    maximum_.SetValue(maximum);
}

void control_mapper_sdk2_patchmem_float::OnValuePinUpdated()
{
    control_.SetValue(valuePin_.GetValue());
}

void control_mapper_sdk2_patchmem_float::OnRangePinUpdated()
{
    // Written in place: the plug's controls are not told.
    MetaData_ranged<float>& range = control_.GetTypedVariable()->GetMetaData();
    // Serves both range pins, so a change of either one rewrites the pair.
    range.minimum = minimum_.GetValue();
    range.maximum = maximum_.GetValue();
}

namespace
{
constexpr int32_t kSdk2FieldRangeMinimum = 5;
constexpr int32_t kSdk2FieldRangeMaximum = 6;
constexpr int32_t kSdk2FieldEnumList = 7;
constexpr int32_t kSdk2FieldFileExtension = 8;

/// A mapper of `Mapper` attached to `value` with its value pin on (handle, field) and its second pin on
/// (handle, secondField) when the plug's field is the value; false (and no mapper) when the value is
/// of another type.
template <class Mapper>
bool bindSdk2Mapper(GuiPatchAutomator& automator, generic_feature* value, int32_t handle, int32_t field,
                    int32_t secondField)
{
    auto* mapper = new Mapper();
    // Attaching comes first because it is also the type check: a value of another type fails here,
    // before the automator is involved.
    if (!mapper->Control().Attach(value))
    {
        delete mapper;
        return false;
    }
    if (!automator.ConnectControlPin(handle, field, &mapper->ValuePin(), false))
    {
        delete mapper;
        return false;
    }
    // From here on the mapper lives until its value pin loses the automator's pin.
    if (secondField >= 0 && field == kFieldValue)
        automator.ConnectControlPin(handle, secondField, &mapper->SecondPin(), false);
    return true;
}
} // namespace

bool ks::panel::BindSdk2PatchMemoryPin(GuiPatchAutomator& automator, generic_feature* value, int32_t datatype,
                                       int32_t handle, int32_t field)
{
    switch (datatype)
    {
    case DT_ENUM:
        // The plug holds 16 bits but the pin an int, so parameter values have to lie within -32768
        // to 32767 to arrive unchanged.
        return bindSdk2Mapper<control_mapper_sdk2_patchmem<control_addin<int16_t, MetaData_enum>,
                                                           GuiPinIn<int>, GuiPinIn<CString>>>(
            automator, value, handle, field, kSdk2FieldEnumList);
    case DT_TEXT:
        return bindSdk2Mapper<control_mapper_sdk2_patchmem<control_addin<CString, MetaData_filename>,
                                                           GuiPinIn<CString>, GuiPinIn<CString>>>(
            automator, value, handle, field, kSdk2FieldFileExtension);
    case DT_BOOL:
        return bindSdk2Mapper<
            control_mapper_sdk2_patchmem<control_addin<bool, MetaData_none>, GuiPinIn<bool>, GuiPinIn<int>>>(
            automator, value, handle, field, -1);
    case DT_INT:
        return bindSdk2Mapper<
            control_mapper_sdk2_patchmem<control_addin<int, MetaData_none>, GuiPinIn<int>, GuiPinIn<int>>>(
            automator, value, handle, field, -1);
    case DT_FLOAT:
    {
        auto* mapper = new control_mapper_sdk2_patchmem_float();
        // A failed attach skips the connection, so on either failure no pin is connected and the
        // mapper can be deleted directly.
        if (!mapper->GetControl().Attach(value) ||
            !automator.ConnectControlPin(handle, kFieldValue, &mapper->ValuePin(), false))
        {
            delete mapper;
            return false;
        }
        if (field == kFieldValue)
        {
            automator.ConnectControlPin(handle, kSdk2FieldRangeMaximum, &mapper->MaximumPin(), false);
            automator.ConnectControlPin(handle, kSdk2FieldRangeMinimum, &mapper->MinimumPin(), false);
        }
        return true;
    }
    default:
        return false;
    }
}

namespace
{
class Sdk2PatchMemoryBinder : public IPatchMemoryBinder
{
public:
    explicit Sdk2PatchMemoryBinder(IGuiHost* host) : automator_(host) {}
    bool Bind(generic_feature* value, int32_t datatype, int32_t handle, int32_t field) override
    {
        return ks::panel::BindSdk2PatchMemoryPin(automator_, value, datatype, handle, field);
    }

private:
    // Mappers bound through this automator depend on its connections, so the binder has to live as
    // long as the bindings are needed.
    GuiPatchAutomator automator_;
};
} // namespace

void ks::panel::installSdk2PatchMemoryBinder()
{
    // Only registers the maker; a binder and its automator come into being when the maker is
    // called with a host.
    installPatchMemoryBinderMaker([](IGuiHost* host) -> std::unique_ptr<IPatchMemoryBinder>
                                  { return std::make_unique<Sdk2PatchMemoryBinder>(host); });
}
