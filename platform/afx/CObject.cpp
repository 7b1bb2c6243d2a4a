/*
 * Answers questions about classes at run time and finds class records by name. Each record points
 * to its base record, so IsDerivedFrom walks that chain, while registerClass fills a map that
 * findClass and FromName search. Registration must be finished before lookups from other threads
 * begin, because the map has no lock.
 */
#include "platform/afx/CObject.h"

#include "platform/afx/CArchive.h"

#include <cstring>
#include <string_view>
#include <unordered_map>

// With no factory and the non-serialisable schema, CreateObject gives null for this record and
// registerClass refuses it.
constinit const CRuntimeClass CObject::classCObject{"CObject", int32_t(sizeof(CObject)),
                                                    NOT_SERIALIZABLE_SCHEMA, nullptr, nullptr};

const CRuntimeClass* CObject::GetRuntimeClass() const
{
    return &classCObject;
}

void CObject::Serialize(CArchive&) {}

CObject* CRuntimeClass::CreateObject() const
{
    return m_pfnCreateObject ? m_pfnCreateObject() : nullptr;
}

bool CRuntimeClass::IsDerivedFrom(const CRuntimeClass* base) const
{
    if (!base) return false;
    // A chain longer than any real hierarchy can only be a cycle made by hand-built records.
    int guard = 0;
    for (const CRuntimeClass* c = this; c && guard < 1000; c = c->m_pBaseClass, ++guard)
        if (c == base) return true;
    return false;
}

const CRuntimeClass* CRuntimeClass::FromName(std::string_view name)
{
    return ks::findClass(name);
}

namespace ks
{
namespace
{
std::unordered_map<std::string_view, const CRuntimeClass*>& classRegistry()
{
    // Built on first use, so registrations from any initialiser find it ready.
    static std::unordered_map<std::string_view, const CRuntimeClass*> registry;
    return registry;
}

std::vector<const CRuntimeClass*>& refusedRegistrations()
{
    static std::vector<const CRuntimeClass*> refused;
    return refused;
}
} // namespace

bool registerClass(const CRuntimeClass* c)
{
    if (!c || !c->m_lpszClassName || !*c->m_lpszClassName || !c->IsSerializable()) return false;
    // The key is a view of the record's own name text, so the record and its name must outlive the
    // registry. The first record under a name stays; registering the same one again is answered
    // with true.
    auto [it, inserted] = classRegistry().try_emplace(std::string_view(c->m_lpszClassName), c);
    if (inserted || it->second == c) return true;
    // Reached only when a different record already holds the name.
    refusedRegistrations().push_back(c);
    return false;
}

const std::vector<const CRuntimeClass*>& refusedClassRegistrations()
{
    return refusedRegistrations();
}

const CRuntimeClass* findClass(std::string_view name)
{
    auto& registry = classRegistry();
    auto it = registry.find(name);
    return it == registry.end() ? nullptr : it->second;
}

CObject* readObjectOfClass(CArchive& ar, const CRuntimeClass* c)
{
    return ar.ReadObject(c);
}

void throwBadClass(CArchive& ar)
{
    AfxThrowArchiveException(CArchiveException::badClass, ar.m_strFileName);
}
} // namespace ks
