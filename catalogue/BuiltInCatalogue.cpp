// The built-in modules whose DSP class is not in this build yet, and the engine's own IO module.
//
// Each row is the registration the module will make beside its class: id, DSP class, document class,
// flags and string ids. A design that names such a module still loads (its document object is made
// from the design's own class); without a DSP factory the module has no DSP object and the graph
// build leaves it out. A row whose document class is not built either has no document factory, so
// nothing makes a plain CUG where a panel control is meant.
//
// When a module is built, move its row into the module's own source file as a
// ks::ModuleRegistration with its DSP factory (a row left here as well shows "Module found twice").
//
// Registered at load time, before the plug-in's entry point; no lock, no library, no thread.

#include "catalogue/ModuleRegistry.h"
#include "catalogue/Module_Info.h"
#include "engine/ug_io_mod.h"

#include <string_view>

namespace
{
struct BuiltInRow
{
    const char* id;
    const char* dspClass;  // the class whose file takes the row over
    DspFactory dspFactory; // null while the class is not built
    const char* documentClass;
    DocumentFactory documentFactory; // null: a plain CUG for "CUG", no document factory otherwise
    int32_t flags;                   // as registered; the record adds ModuleFlags::BuiltIn
    int32_t nameStringId;
    int32_t groupStringId;
};

// clang-format off
constexpr BuiltInRow kRows[] = {
    {"IO Mod", "ug_io_mod", &ks::dspFactory<ug_io_mod>, "CUG", nullptr, 0x106, 404, 0},
    {"Plugin", "ug_plugin", nullptr, "CUG", nullptr, 0x100, 513, 32829},
};
// clang-format on

bool registerRows(ModuleRegistry& registry)
{
    bool all = true;
    for (const BuiltInRow& row : kRows)
    {
        const bool plainDocument = std::string_view(row.documentClass) == "CUG";
        if (row.documentFactory || plainDocument)
            all = ks::registerBuiltInModule(registry, row.id, row.nameStringId, row.groupStringId,
                                            row.documentFactory, row.dspFactory, row.flags) &&
                  all;
        else
            all = ks::registerBuiltInModule(registry, row.id, row.nameStringId, row.groupStringId,
                                            ks::WithoutDocumentClass{}, row.dspFactory, row.flags) &&
                  all;
    }
    return all;
}

[[maybe_unused]] const bool registered = registerRows(ModuleRegistry::Instance());
} // namespace
