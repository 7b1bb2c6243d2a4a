/*
 * Picks the template instance of converter or splitter that matches a plug's datatype number, and
 * finds the builder interface behind a plain `generic_feature` pointer. The `For` functions first
 * test the module side for a float without a range and leave all else to the switches.
 */
#include "patch/Converters.h"

generic_feature* createGuiConverter(int32_t datatype)
{
    switch (datatype)
    {
    case 0:
        return new in_gui_converter<short, MetaData_enum>();
    case 1:
        return new in_gui_converter<CString, MetaData_filename>();
    case 4:
        return new in_gui_converter<bool, MetaData_none>();
    case 6:
        return new in_gui_converter<float, MetaData_ranged<float>>();
    case 8:
        return new in_gui_converter<int, MetaData_none>();
    default:
        return nullptr;
    }
}

in_gui_converter_base* asGuiConverter(generic_feature* feature)
{
    // The interface is a separate base of the converter, so only a run-time cast reaches it; null
    // when the feature is no converter.
    return dynamic_cast<in_gui_converter_base*>(feature);
}

generic_feature* createGuiSplitter(int32_t datatype)
{
    switch (datatype)
    {
    case 0:
        return new in_gui_splitter<short, MetaData_enum>();
    case 1:
        return new in_gui_splitter<CString, MetaData_filename>();
    case 4:
        return new in_gui_splitter<bool, MetaData_none>();
    case 6:
        return new in_gui_splitter<float, MetaData_ranged<float>>();
    case 8:
        return new in_gui_splitter<int, MetaData_none>();
    default:
        return nullptr;
    }
}

in_gui_splitter_base* asGuiSplitter(generic_feature* feature)
{
    return dynamic_cast<in_gui_splitter_base*>(feature);
}

generic_feature* createGuiConverterFor(generic_feature* moduleValue, int32_t datatype)
{
    // Datatype 6 does not tell the flavour, so the value's own type decides; a null value fails
    // the cast and gets the ranged converter.
    if (datatype == 6 && dynamic_cast<variable_base<float, MetaData_none>*>(moduleValue))
        return new in_gui_converter<float, MetaData_none>();
    return createGuiConverter(datatype);
}

generic_feature* createGuiSplitterFor(generic_control* moduleControl, int32_t datatype)
{
    // Tests a control, not a value: the module's control binds to the splitter's own value, so
    // their flavours must agree.
    if (datatype == 6 && dynamic_cast<control_std<float, MetaData_none>*>(moduleControl))
        return new in_gui_splitter<float, MetaData_none>();
    return createGuiSplitter(datatype);
}
