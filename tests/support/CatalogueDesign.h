#pragma once
// Designs of catalogue modules for tests: a module written with every DSP pin its catalogue record
// lists (so the written design binds the pin ids the DSP modules use) and values set by pin name,
// the records of containers and their IO modules, and the pairs of plugs that cross a container's
// boundary. Built on DesignBuilder; the catalogue must hold the modules named (std::runtime_error
// otherwise).

#include "support/DesignBuilder.h"

#include <map>
#include <stdexcept>
#include <string>

namespace ks::test
{
/// A module written with every DSP pin the catalogue lists for its id; `plugByName` finds the
/// module's plugs for the wires.
struct ModuleNodes
{
    DesignBuilder::Node* info = nullptr;
    DesignBuilder::Node* module = nullptr;
    std::map<std::u16string, DesignBuilder::Node*> plugByName;
    DesignBuilder::Node* plug(const char16_t* name) const
    {
        auto it = plugByName.find(name);
        if (it == plugByName.end()) throw std::runtime_error("design: no pin " + CString(name).ToUtf8());
        return it->second;
    }
};

/// The module `id` of the catalogue titled `title`; `values` sets pin value texts by pin name.
ModuleNodes catalogueModule(DesignBuilder& b, const char* id, const CString& title,
                            const std::map<std::u16string, CString>& values);

/// The catalogue record of `id` (a container or its IO module) written with its DSP pins; `spare`
/// receives the node of its pin 0, the auto-duplicating "Spare" that container IO plugs copy.
DesignBuilder::Node* boundaryInfo(DesignBuilder& b, const char* id, DesignBuilder::Node*& spare);

/// One container plug and its twin on the container's IO module (the twin faces inwards), each a
/// named copy of its module's spare pin.
struct IoPair
{
    DesignBuilder::Node* outer;
    DesignBuilder::Node* inner;
};

/// A plug of the container and its twin on its IO module, named `name`, of `datatype`; the outer
/// plug has `outerDirection` (0 in, 1 out).
IoPair ioPair(DesignBuilder& b, DesignBuilder::Node* containerSpare, DesignBuilder::Node* ioSpare,
              const CString& name, int32_t datatype, int32_t outerDirection);
} // namespace ks::test
