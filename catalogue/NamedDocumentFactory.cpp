/*
 * Keeps one table from class name to factory function for the whole program. Registrations add to
 * it, and both public lookups go through the same search, so they agree on which names exist.
 */
#include "catalogue/NamedDocumentFactory.h"

#include <map>
#include <string>

namespace
{
// The static is built on first use, so a registration that runs while another file's statics
// initialise still finds a constructed map.
std::map<std::string, DocumentFactory, std::less<>>& namedDocumentFactories()
{
    static std::map<std::string, DocumentFactory, std::less<>> factories;
    return factories;
}

DocumentFactory findNamedDocumentFactory(const char* className)
{
    if (!className) return nullptr;
    auto& factories = namedDocumentFactories();
    auto it = factories.find(std::string_view(className));
    return it == factories.end() ? nullptr : it->second;
}
} // namespace

namespace ks
{
CDocOb* makeNamedDocumentObject(const char* className, Module_Info* info)
{
    DocumentFactory factory = findNamedDocumentFactory(className);
    return factory ? factory(info) : nullptr;
}

bool hasNamedDocumentFactory(const char* className)
{
    return findNamedDocumentFactory(className) != nullptr;
}

NamedDocumentFactoryRegistration::NamedDocumentFactoryRegistration(const char* className,
                                                                   DocumentFactory factory)
{
    if (className && factory) namedDocumentFactories().emplace(className, factory);
}
} // namespace ks
