#pragma once
// Document factories named by class: for built-in modules whose document class lives in a layer the
// module's own file may not include (the panel controls of modules/control live in panel/). The
// module's registration names the class (`namedDocumentFactory<kName>`); the class's own file enters
// its factory under that name (`NamedDocumentFactoryRegistration`). The name is looked up each time a
// document object is made, so the order in which the two files initialise does not matter. A name
// nobody entered makes nothing (null), as a record without a document factory.
//
// Start-up and GUI side only; registrations take no lock.

#include "catalogue/Module_Info.h"

namespace ks
{
/// The factory entered under `className`, called with `info`; null when none is entered.
CDocOb* makeNamedDocumentObject(const char* className, Module_Info* info);

/// The factory a record stores for the document class `ClassName` (a character array of static
/// storage, e.g. `constexpr char kSliderClass[] = "Ctl_Slider";`).
template <const char* ClassName> CDocOb* namedDocumentFactory(Module_Info* info)
{
    return makeNamedDocumentObject(ClassName, info);
}

/// True when a factory is entered under `className`.
bool hasNamedDocumentFactory(const char* className);

/// A load-time entry of a document class's factory under its class name; a second entry of a name
/// replaces nothing (the first stays).
class NamedDocumentFactoryRegistration
{
public:
    NamedDocumentFactoryRegistration(const char* className, DocumentFactory factory);
};
} // namespace ks
