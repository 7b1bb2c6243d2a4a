/*
 * Implements the side of a fixture library that a module host and a test talk to.
 * ModuleRegistration objects fill a fixed table while the library loads; MP_GetFactory then hands
 * out a Factory, which finds a row by id and subtype and calls its maker. One Probe counts
 * objects, collects the log and selects how MP_GetFactory answers. Table and probe are
 * function-local statics, so they exist at first use whatever the order of initialisation.
 */
#include "support/modules/ModuleKit.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <string_view>

namespace ks::fixture
{
namespace
{
struct Entry
{
    // Kept as a pointer, so the registered text must outlive the table, as a string literal does.
    const char16_t* moduleId = nullptr;
    int32_t subType = 0;
    ModuleMaker maker = nullptr;
};

// A fixed table: registrations run during the library's static initialisation, in any order.
struct Entries
{
    Entry rows[16];
    int count = 0;
};

Entries& entries()
{
    static Entries table;
    return table;
}

// An object of the library that offers nothing but IMpUnknown.
class Bare : public Object<gmpi::IMpUnknown, gmpi::kIidUnknown>
{
};

class Factory : public Object<gmpi::IMpFactory, gmpi::kIidFactory>
{
public:
    int32_t createInstance(const char16_t* uniqueId, int32_t subType, gmpi::IMpUnknown* host,
                           void** returnInterface) override
    {
        if (!returnInterface) return gmpi::kResultFail;
        *returnInterface = nullptr;
        const std::u16string_view id = uniqueId ? uniqueId : u"";
        const Entries& table = entries();
        // Rows are searched in order of registration, so the first of two equal entries wins.
        for (int i = 0; i < table.count; ++i)
            if (table.rows[i].subType == subType && id == table.rows[i].moduleId)
            {
                // The object's first reference passes to the caller with the pointer, hence no
                // addRef here.
                gmpi::IMpUnknown* object = table.rows[i].maker(host);
                if (!object) return gmpi::kResultFail;
                // Counts modules only; a factory shows in liveObjects but not here.
                ++probe().created;
                *returnInterface = object;
                return gmpi::kResultOk;
            }
        note("factory: no such module");
        return gmpi::kResultFail;
    }

    int32_t getSdkInformation(int32_t* returnSdkVersion, int32_t maxChars,
                              char16_t* returnCompilerInformation) override
    {
        note("factory: sdk information");
        if (returnSdkVersion) *returnSdkVersion = kSdkVersion;
        if (returnCompilerInformation && maxChars > 0)
        {
            const std::u16string_view text = kCompilerText;
            // Leaves room for the terminator: with maxChars 9 the caller gets "kestrune" and a
            // zero.
            const size_t n = text.size() < size_t(maxChars - 1) ? text.size() : size_t(maxChars - 1);
            text.copy(returnCompilerInformation, n);
            returnCompilerInformation[n] = 0;
        }
        return gmpi::kResultOk;
    }
};
} // namespace

Probe& probe()
{
    static Probe instance;
    return instance;
}

void notef(const char* format, ...)
{
    char line[256];
    va_list arguments;
    va_start(arguments, format);
    std::vsnprintf(line, sizeof line, format, arguments);
    va_end(arguments);
    note(line);
}

void note(const char* line)
{
    Probe& p = probe();
    const size_t length = std::strlen(line);
    // The last byte of the log is never written and stays zero, so the log is always terminated.
    // With 8180 bytes used, a line of 10 characters fits and one of 11 is dropped whole; a shorter
    // line may still fit later.
    if (size_t(p.logLength) + length + 1 >= sizeof p.log) return;
    std::memcpy(p.log + p.logLength, line, length);
    p.log[size_t(p.logLength) + length] = '\n';
    p.logLength += int32_t(length + 1);
}

ModuleRegistration::ModuleRegistration(const char16_t* moduleId, int32_t subType, ModuleMaker maker)
{
    Entries& table = entries();
    // A registration beyond the table's 16 rows is ignored, and createInstance then treats its id
    // as unknown.
    if (table.count < int(std::size(table.rows))) table.rows[table.count++] = Entry{moduleId, subType, maker};
}
} // namespace ks::fixture

extern "C" __attribute__((visibility("default"))) int32_t MP_GetFactory(void** returnInterface)
{
    using ks::fixture::EntryMode;
    if (!returnInterface) return gmpi::kResultFail;
    *returnInterface = nullptr;
    // Read on every call, so a test can change the answer between two calls.
    switch (ks::fixture::probe().entryMode.load())
    {
    case EntryMode::factory:
        *returnInterface = static_cast<gmpi::IMpUnknown*>(new ks::fixture::Factory());
        return gmpi::kResultOk;
    case EntryMode::failure:
        return gmpi::kResultFail;
    // A caller that stops at the failing result without releasing the object leaves it counted in
    // liveObjects.
    case EntryMode::failureWithObject:
        *returnInterface = static_cast<gmpi::IMpUnknown*>(new ks::fixture::Factory());
        return gmpi::kResultFail;
    case EntryMode::nothing:
        return gmpi::kResultOk;
    // Bare answers the IMpUnknown id alone, so a query for the factory interface gets
    // kResultNotSupported.
    case EntryMode::noFactory:
        *returnInterface = static_cast<gmpi::IMpUnknown*>(new ks::fixture::Bare());
        return gmpi::kResultOk;
    }
    // Reached only when entryMode holds a value outside the enumeration.
    return gmpi::kResultFail;
}

extern "C" __attribute__((visibility("default"))) ks::fixture::Probe* ksFixtureProbe()
{
    // The probe is the library's own static, so the pointer must not be used after the library is
    // unloaded.
    return &ks::fixture::probe();
}
