#pragma once
// CObject and CRuntimeClass: the class library's serialisable objects and their run-time classes.
//
// Every class stored in an archive has one constant CRuntimeClass record: the name text written in
// front of its first object, its schema number, its factory and the record of the class it derives
// from. The records are constant-initialised, so base chains hold before any initialiser runs.
// The archive finds classes by name in the class registry; a class enters it by the static
// registration that IMPLEMENT_SERIAL makes, or by an explicit `ks::registerClass` call from an
// ordered start-up function (both may happen; the second is ignored). Registration takes no lock:
// classes are registered during start-up, before any archive is read.
//
// Declaring a serialisable class (the name text is the class name, the schema the stored number):
//
//     class CUG : public CDocOb { DECLARE_SERIAL(CUG) ... };          // header
//     IMPLEMENT_SERIAL(CUG, CDocOb, 1)                                 // source file
//     IMPLEMENT_SERIAL(CContainer, CUG, VERSIONABLE_SCHEMA | 95)       // reads older schemas too
//
// IMPLEMENT_SERIAL goes in the namespace that declares the class (the system's classes are global).
//
// DECLARE_SERIAL also gives the typed read `ar >> pUG`, which accepts the class and the classes whose
// registered base chain reaches it, null included, and raises the archive's "bad class" otherwise.

#include <cstdint>
#include <string_view>
#include <type_traits>
#include <vector>

class CArchive;
class CObject;

/// Schema mark of a class that reads older stored schemas; the reader asks for the stored one
/// with CArchive::GetObjectSchema.
inline constexpr uint32_t VERSIONABLE_SCHEMA = 0x80000000u;
/// Schema of a class that has a run-time class but is never stored.
inline constexpr uint32_t NOT_SERIALIZABLE_SCHEMA = 0xFFFFu;

struct CRuntimeClass
{
    /// The text stored in archives (ASCII).
    const char* m_lpszClassName;
    int32_t m_nObjectSize;
    /// The schema number, possibly with VERSIONABLE_SCHEMA; NOT_SERIALIZABLE_SCHEMA for classes
    /// that are never stored. Archives store the low 16 bits.
    uint32_t m_wSchema;
    /// Makes a default object; null for classes that cannot be made (abstract ones).
    CObject* (*m_pfnCreateObject)();
    /// The class this one derives from as its record names it; null only for CObject.
    const CRuntimeClass* m_pBaseClass;

    /// A new object of this class, or null when the class cannot be made. The caller owns it.
    CObject* CreateObject() const;
    /// True when `base` is this class or on its chain of base records.
    bool IsDerivedFrom(const CRuntimeClass* base) const;
    bool IsSerializable() const { return (m_wSchema & ~VERSIONABLE_SCHEMA) != NOT_SERIALIZABLE_SCHEMA; }
    /// The registered class of that name, or null.
    static const CRuntimeClass* FromName(std::string_view name);
};

#define RUNTIME_CLASS(class_name) (&class_name::class##class_name)

class CObject
{
public:
    // Slot order matters to derived classes that document theirs: run-time class, destructor,
    // Serialize.
    virtual const CRuntimeClass* GetRuntimeClass() const;
    virtual ~CObject() = default;
    /// Stores or loads the object's record; CObject has none.
    virtual void Serialize(CArchive& ar);

    bool IsKindOf(const CRuntimeClass* c) const { return GetRuntimeClass()->IsDerivedFrom(c); }
    bool IsSerializable() const { return GetRuntimeClass()->IsSerializable(); }

    static const CRuntimeClass classCObject;

protected:
    CObject() = default;
    CObject(const CObject&) = delete;
    CObject& operator=(const CObject&) = delete;
};

namespace ks
{
/// Enters a serialisable class in the registry under its name. Registering the same record again
/// does nothing and answers true. A record that is not serialisable or has no name is refused
/// (false). Two records claiming one name are a programming error: the later one is refused (false),
/// the first stays, and the refusal is listed by refusedClassRegistrations so that a test can
/// demand there are none. Start-up only (no lock).
bool registerClass(const CRuntimeClass* c);

/// Records refused because another record had taken their name, in the order they came.
const std::vector<const CRuntimeClass*>& refusedClassRegistrations();

/// The registered class of that name (exact, case-sensitive), or null.
const CRuntimeClass* findClass(std::string_view name);

/// Static registration helper: a namespace-scope object of this type registers at load.
struct ClassRegistration
{
    explicit ClassRegistration(const CRuntimeClass* c) { registerClass(c); }
};

/// The factory IMPLEMENT_DYNCREATE/IMPLEMENT_SERIAL give a class: null for abstract classes and
/// classes without a default constructor.
template <class T> CObject* createObjectOf()
{
    if constexpr (std::is_abstract_v<T> || !std::is_default_constructible_v<T>)
        return nullptr;
    else
        return new T;
}

/// The typed read behind `ar >> pObject`: reads an object that must be of class `c` (or null) and
/// converts it to T, raising "bad class" when the object is not a T after all.
CObject* readObjectOfClass(CArchive& ar, const CRuntimeClass* c);
[[noreturn]] void throwBadClass(CArchive& ar);
template <class T> T* readObjectAs(CArchive& ar, const CRuntimeClass* c)
{
    CObject* o = readObjectOfClass(ar, c);
    if (!o) return nullptr;
    T* t = dynamic_cast<T*>(o);
    if (!t) throwBadClass(ar);
    return t;
}

/// The "cast to" read of document records: an untyped reference whose object is taken as null when
/// it is not a T. The object stays listed by the archive (GetLoadedObjects) for its loader to free.
template <class T> T* readObjectCast(CArchive& ar)
{
    return dynamic_cast<T*>(readObjectOfClass(ar, nullptr));
}
} // namespace ks

#define DECLARE_DYNAMIC(class_name)                                                                          \
public:                                                                                                      \
    static const CRuntimeClass class##class_name;                                                            \
    const CRuntimeClass* GetRuntimeClass() const override;

#define DECLARE_DYNCREATE(class_name)                                                                        \
    DECLARE_DYNAMIC(class_name)                                                                              \
    static CObject* CreateObject();

#define DECLARE_SERIAL(class_name)                                                                           \
    DECLARE_DYNCREATE(class_name)                                                                            \
    friend CArchive& operator>>(CArchive& ar, class_name*& pOb);

// clang-format off
#define KS_IMPLEMENT_RUNTIMECLASS(class_name, base_class_name, schema, factory)                              \
    constinit const CRuntimeClass class_name::class##class_name{                                             \
        #class_name, int32_t(sizeof(class_name)), (schema), (factory), RUNTIME_CLASS(base_class_name)};      \
    const CRuntimeClass* class_name::GetRuntimeClass() const { return RUNTIME_CLASS(class_name); }
// clang-format on

#define IMPLEMENT_DYNAMIC(class_name, base_class_name)                                                       \
    KS_IMPLEMENT_RUNTIMECLASS(class_name, base_class_name, NOT_SERIALIZABLE_SCHEMA, nullptr)

#define IMPLEMENT_DYNCREATE(class_name, base_class_name)                                                     \
    CObject* class_name::CreateObject()                                                                      \
    {                                                                                                        \
        return ks::createObjectOf<class_name>();                                                             \
    }                                                                                                        \
    KS_IMPLEMENT_RUNTIMECLASS(class_name, base_class_name, NOT_SERIALIZABLE_SCHEMA, &class_name::CreateObject)

#define IMPLEMENT_SERIAL(class_name, base_class_name, wSchema)                                               \
    CObject* class_name::CreateObject()                                                                      \
    {                                                                                                        \
        return ks::createObjectOf<class_name>();                                                             \
    }                                                                                                        \
    KS_IMPLEMENT_RUNTIMECLASS(class_name, base_class_name, wSchema, &class_name::CreateObject)               \
    static const ks::ClassRegistration ksClassRegistration_##class_name(RUNTIME_CLASS(class_name));          \
    CArchive& operator>>(CArchive& ar, class_name*& pOb)                                                     \
    {                                                                                                        \
        pOb = ks::readObjectAs<class_name>(ar, RUNTIME_CLASS(class_name));                                   \
        return ar;                                                                                           \
    }
