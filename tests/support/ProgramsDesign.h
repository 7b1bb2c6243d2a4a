#pragma once
// A loaded design whose root container keeps programs, for the tests of bank and program files: a
// float, an integer and a text parameter, each holding a different value in every one of the 128
// programs, and a name for every program. Written with the design builder and read by the design
// loader with the process catalogue.

#include "document/CContainer.h"
#include "document/DesignLoad.h"
#include "patch/PatchParameter.h"

#include <memory>
#include <vector>

namespace ks::test
{
struct ProgramsDesign
{
    ks::Design design;

    CContainer* root() const { return design.root.get(); }
    /// The parameters in the manager's order: float, integer, text.
    std::vector<PatchParameter_base*> parameters() const;
    /// Every stored value of every program, then every program's name, as bytes: two snapshots are
    /// equal when the state is.
    std::vector<std::vector<uint8_t>> snapshot() const;
    /// Gives every value and name of the programs `first`..`last` something else.
    void scramble(int32_t first, int32_t last);
};

/// The design with `idText` as its document id (the id its files carry). Null when it does not
/// load.
std::unique_ptr<ProgramsDesign> loadProgramsDesign(const CString& idText = CString(u"Ks01"));
} // namespace ks::test
