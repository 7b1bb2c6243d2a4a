#pragma once
// The gmpi module interface, the part every module library and host share: interface ids, results,
// the reference-counted base interface, the factory and the library's entry point.
//
// These are binary interfaces: a module library built elsewhere calls them through their tables of
// virtual functions, so each class declares exactly the documented operations, in the documented
// order, and nothing else. No class has a virtual destructor (it would add table slots): an object is
// destroyed by its own `release`, never through one of these types, which is why the destructors are
// protected. Texts are UTF-16 (`char16_t`), zero-terminated; integers crossing the interface are
// `int32_t`; anything that can hold a pointer is pointer-sized. Every operation answers an int32
// result (below); the answers themselves come back through out-arguments.
//
// Threads: the interfaces promise nothing themselves; who calls what on which thread is the host's
// business (see the DSP and GUI hosts).

#include <cstdint>

namespace gmpi
{
/// Results of every interface operation.
enum : int32_t
{
    kResultOk = 0,
    kResultFail = -1,
    kResultNotSupported = -2, ///< the only failure a host reports (query for an unknown interface)
};

/// A 16-byte interface id, laid out as a GUID: one 32-bit, two 16-bit groups, then 8 bytes.
struct MpGuid
{
    uint32_t data1;
    uint16_t data2;
    uint16_t data3;
    uint8_t data4[8];

    friend constexpr bool operator==(const MpGuid& a, const MpGuid& b)
    {
        if (a.data1 != b.data1 || a.data2 != b.data2 || a.data3 != b.data3) return false;
        for (int i = 0; i < 8; ++i)
            if (a.data4[i] != b.data4[i]) return false;
        return true;
    }
};
static_assert(sizeof(MpGuid) == 16);

/// The base interface. Its id in memory is the bytes 00 00 00 00 00 00 00 C0 00 00 00 00 00 00 00 46
/// ({00000000-0000-C000-0000-000000000046}); note that this is not the id of COM's IUnknown
/// ({00000000-0000-0000-C000-000000000046}), which a gmpi object does not answer.
inline constexpr MpGuid kIidUnknown{
    0x00000000, 0x0000, 0xC000, {0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};
/// The module factory a library hands out through MP_GetFactory.
inline constexpr MpGuid kIidFactory{
    0x9A7904B7, 0x7F7F, 0x4D61, {0xB5, 0x58, 0xC1, 0xA6, 0x69, 0x5B, 0xB6, 0x38}};

/// Reference counting and interface queries: slots 0 to 2 of every interface.
class IMpUnknown
{
public:
    /// Slot 0: the object's interface of that id (one reference added) in `returnInterface`, or
    /// null and kResultNotSupported.
    virtual int32_t queryInterface(const MpGuid& iid, void** returnInterface) = 0;
    /// Slot 1.
    virtual int32_t addRef() = 0;
    /// Slot 2: the last release destroys the object.
    virtual int32_t release() = 0;

protected:
    ~IMpUnknown() = default;
};

/// Sub-types of createInstance.
enum : int32_t
{
    kSubTypeAudio = 0,
    kSubTypeGui = 1,
};

/// The factory of a module library: makes the DSP or GUI object of a module by its id.
class IMpFactory : public IMpUnknown
{
public:
    /// Slot 3: a new object (one reference) for the module `uniqueId` (the XML's "id") of the
    /// sub-type, talking to `host`; kResultOk, or a failure and null when the library has none.
    virtual int32_t createInstance(const char16_t* uniqueId, int32_t subType, IMpUnknown* host,
                                   void** returnInterface) = 0;
    /// Slot 4: the SDK version the library was built with and a compiler text of at most `maxChars`
    /// characters (terminator included).
    virtual int32_t getSdkInformation(int32_t* returnSdkVersion, int32_t maxChars,
                                      char16_t* returnCompilerInformation) = 0;

protected:
    ~IMpFactory() = default;
};

/// The library's entry point, exported by its C name "MP_GetFactory": fills `returnInterface` with the
/// library's IMpUnknown (one reference), which answers the factory id.
using MpGetFactoryFunction = int32_t (*)(void** returnInterface);
inline constexpr const char* kGetFactoryEntryName = "MP_GetFactory";
} // namespace gmpi
