#pragma once
// The serialisable classes a design archive may name, and the document side's module registrations.
//
// The class table belongs to the design file format: every class name a design stores in front of an
// object, with the class its record names as base and its schema. Classes this build provides register
// themselves from their own files; registerDesignClasses then gives every name still missing a record
// that refuses its objects ("bad class"), so a design that uses a class not built here is refused
// cleanly and never read with the wrong layout. Explicit and idempotent: the outcome does not depend on
// link order, and a real class always wins over a refusing record (refusing records are only made
// after every file's own registration has run).
//
// Module registrations: the GUI sides of "Container", "Image2", "ImageJoystick", "ImageTinted",
// "Panel Group2" and "KS Patch Automator" by callbacks, in that order, then the static descriptor of
// "Container", so "Container" makes CContainer documents and "KS Patch Automator" keeps the GUI
// side's document factory (CUG2), whatever order other registrations ran in.
//
// Start-up and GUI side only; no lock.

#include <cstdint>
#include <span>

class ModuleRegistry;

namespace ks
{
struct DesignClassEntry
{
    const char* name;
    const char* base; // the class the record names; "CObject" and "CWnd" are the class library's
    uint32_t schema;
};

/// The 73 classes, in their fixed order.
std::span<const DesignClassEntry> designClassTable();

/// Makes sure every name of the table is registered (a refusing record for those not built).
void registerDesignClasses();

/// True when the registered class of `name` is a refusing record (its part is not built).
bool isRefusingClass(const char* name);

/// The document side's module registrations into `registry`, in their fixed order.
void registerDocumentModules(ModuleRegistry& registry);

/// Both of the above for the process (classes, then modules into the process-wide registry), once.
void registerDocumentSide();
} // namespace ks
