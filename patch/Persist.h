#pragma once
// Persistent parameter types: the registry that makes an empty patch parameter from the small integer
// type id stored in designs and VST chunks, and by which the DSP side makes the twin of a document
// parameter.
//
// Every persistent class derives from `PersistentParameter` and registers once, beside its own
// definition, with a namespace-scope `ks::PersistanceRegistration<T, Id>` object (or an explicit call
// from an ordered start-up function). The process registry is made on first use, so the order of
// registrations between source files does not matter; an id registered twice keeps its first factory.
//
// Threads: registrations run during start-up (one thread, no lock); afterwards the registry is only
// read, from the GUI side. It owns its factories. Objects it makes belong to the caller.

#include <cstdint>
#include <map>
#include <memory>
#include <type_traits>

/// Root of every class the registry can make: the document-side parameters and their DSP twins.
class PersistentParameter
{
public:
    virtual ~PersistentParameter() = default;
};

/// The factory of one registered class.
class PersistanceRegister_base
{
public:
    virtual ~PersistanceRegister_base() = default;
    /// A new, default-constructed object of the registered class.
    virtual std::unique_ptr<PersistentParameter> Create() const = 0;
};

template <class T, int32_t N> class PersistanceRegister : public PersistanceRegister_base
{
    static_assert(std::is_base_of_v<PersistentParameter, T>,
                  "a persistent class derives from PersistentParameter");

public:
    static constexpr int32_t kTypeId = N;
    std::unique_ptr<PersistentParameter> Create() const override { return std::make_unique<T>(); }
};

class PersistanceRegistry
{
public:
    /// A separate, empty registry (tests); the process uses GetPersistanceRegistry().
    PersistanceRegistry();
    ~PersistanceRegistry();
    PersistanceRegistry(const PersistanceRegistry&) = delete;
    PersistanceRegistry& operator=(const PersistanceRegistry&) = delete;

    /// True when the id was new; otherwise the first factory stays and this one is deleted.
    bool Register(int32_t typeId, std::unique_ptr<PersistanceRegister_base> factory);
    /// A new object of the id's class, or null for an id that is not registered.
    std::unique_ptr<PersistentParameter> Create(int32_t typeId) const;
    /// Create, kept only when the object is a T: an id of the other side (a DSP id where a document
    /// parameter is read, say) gives null instead of an object of the wrong class.
    template <class T> std::unique_ptr<T> CreateAs(int32_t typeId) const
    {
        std::unique_ptr<PersistentParameter> object = Create(typeId);
        if (T* typed = dynamic_cast<T*>(object.get()))
        {
            object.release();
            return std::unique_ptr<T>(typed);
        }
        return nullptr;
    }
    bool IsRegistered(int32_t typeId) const { return factories_.count(typeId) != 0; }
    int32_t GetCount() const { return int32_t(factories_.size()); }

private:
    std::map<int32_t, std::unique_ptr<PersistanceRegister_base>> factories_;
};

/// The process registry: made empty on first use, destroyed when the library unloads.
PersistanceRegistry& GetPersistanceRegistry();

namespace ks
{
/// The stored type ids. Document-side ids equal the data type codes; DSP-side ids are 20 and up.
enum PersistentTypeId : int32_t
{
    kPersistDocEnum = 0,               ///< PatchParameter<int, MetaData_enum>
    kPersistDocText = 1,               ///< PatchParameter<CString, MetaData_filename>
    kPersistDocBool = 4,               ///< PatchParameter<bool, MetaData_none>
    kPersistDocFloat = 6,              ///< PatchParameter<float, MetaData_ranged<float>>
    kPersistDocInt = 8,                ///< PatchParameter<int, MetaData_ranged<int>>
    kPersistDocBlob = 10,              ///< PatchParameter<MpBlob, MetaData_none>
    kPersistDspText = 20,              ///< dsp_patch_parameter<CString, MetaData_filename>
    kPersistDspEnum = 21,              ///< dsp_patch_parameter<int, MetaData_enum>
    kPersistDspFloat = 22,             ///< dsp_patch_parameter<float, MetaData_ranged<float>>
    kPersistDspBool = 23,              ///< dsp_patch_parameter<bool, MetaData_none>
    kPersistDspInt = 24,               ///< dsp_patch_parameter<int, MetaData_ranged<int>>
    kPersistHostProgram = 25,          ///< PatchParameter_host_Program
    kPersistHostProgramName = 26,      ///< PatchParameter_host_ProgramName
    kPersistHostProgramNamesList = 27, ///< PatchParameter_host_ProgramNamesList
    kPersistDspBlob = 28,              ///< dsp_patch_parameter<MpBlob, MetaData_none>
};

/// Registers T under id N in the process registry; false when N was already registered.
template <class T, int32_t N> bool registerPersistance()
{
    return GetPersistanceRegistry().Register(N, std::make_unique<PersistanceRegister<T, N>>());
}

/// Static registration helper: a namespace-scope object of this type registers T at load.
template <class T, int32_t N> struct PersistanceRegistration
{
    PersistanceRegistration() { registerPersistance<T, N>(); }
};
} // namespace ks
