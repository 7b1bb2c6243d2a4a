#pragma once
// Design-builder nodes for built-in modules written as the catalogue lists them, so that a written
// design is bound to the pin ids the DSP modules use; and the container boundary (a container's and
// its IO module's records, and the twin plugs across it).

#include "support/DesignBuilder.h"

#include <map>
#include <string>
#include <vector>

namespace ks::test
{
/// A placed module and its plugs by pin name.
struct CatalogueModule
{
    DesignBuilder::Node* info = nullptr;
    DesignBuilder::Node* module = nullptr;
    std::map<std::u16string, DesignBuilder::Node*> plugByName;
    std::map<std::u16string, DesignBuilder::Node*> pinByName;
    std::vector<DesignBuilder::Node*> plugs; // in pin order
    /// Throws std::runtime_error for a name the module does not have.
    DesignBuilder::Node* plug(const char16_t* name) const;
    /// One more plug of the auto-duplicating pin `name`, placed after the plugs of that pin (the
    /// first copy is plug(name)). Wire it: an unwired copy is the design's spare and makes no DSP
    /// plug. Throws std::runtime_error for a name the module does not have.
    DesignBuilder::Node* addCopy(DesignBuilder& b, const char16_t* name);
};

/// Module `id` with every DSP pin the catalogue lists for it; `values` sets pin value texts by pin
/// name. `documentClass` (a string literal) writes it under that document class instead of "CUG".
/// Throws std::runtime_error when the catalogue lacks the module (or its DSP side) or a named pin.
CatalogueModule catalogueModule(DesignBuilder& b, const char* id, const CString& title,
                                const std::map<std::u16string, CString>& values = {},
                                const char* documentClass = nullptr);

/// Writes the plug of `m`'s pin `name` as the editor stores the plug of a GUI-side pin (a pin of a
/// module's own panel value): the pin with the parameter id the catalogue gives it, under a
/// "Plug_decorator_sdk2", which holds the plug's value. Throws std::runtime_error for an unknown name.
void writeSdk2Plug(DesignBuilder& b, const CatalogueModule& m, const char16_t* name);

/// The catalogue record of `id` (a container or its IO module) written with its DSP pins; `spare`
/// receives the node of its pin 0, the auto-duplicating "Spare" that container IO plugs copy.
DesignBuilder::Node* boundaryInfo(DesignBuilder& b, const char* id, DesignBuilder::Node*& spare);

/// The two boundary records every plug-in design places, "Container" and "IO Mod" (boundaryInfo),
/// with their spare plugs: `auto [containerInfo, containerSpare, ioInfo, ioSpare] = boundaryInfos(b);`.
struct BoundaryInfos
{
    DesignBuilder::Node* containerInfo = nullptr;
    DesignBuilder::Node* containerSpare = nullptr;
    DesignBuilder::Node* ioInfo = nullptr;
    DesignBuilder::Node* ioSpare = nullptr;
};
BoundaryInfos boundaryInfos(DesignBuilder& b);

/// One container plug and its twin on the container's IO module (the twin faces inwards), each a
/// named copy of its module's spare pin.
struct IoPair
{
    DesignBuilder::Node* outer;
    DesignBuilder::Node* inner;
};
IoPair ioPair(DesignBuilder& b, DesignBuilder::Node* containerSpare, DesignBuilder::Node* ioSpare,
              const CString& name, int32_t datatype, int32_t outerDirection);
} // namespace ks::test
