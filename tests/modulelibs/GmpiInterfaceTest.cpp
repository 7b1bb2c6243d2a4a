// The gmpi interfaces as a library built elsewhere calls them: through the table of virtual
// functions, slot by slot, in the documented order; and the interface ids as stored bytes.
#include "platform/gmpi/GmpiAudio.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace
{
// Calls slot `slot` of the object's table as a C caller of the binary interface does: the object
// pointer first, then the arguments.
template <class... Args> int32_t callSlot(void* object, int slot, Args... args)
{
    using Function = int32_t (*)(void*, Args...);
    // The first word of the object points at its table, which is then read as an array of plain
    // function pointers.
    void** table = *static_cast<void***>(object);
    // The cast takes the signature from the argument types alone and the compiler can't check it
    // against the slot. Callers therefore cast null and const pointers to the exact parameter
    // type, and pass the address of an id where the method takes a reference.
    return reinterpret_cast<Function>(table[slot])(object, args...);
}

// Name of the last operation reached, shared by the three fakes below. `expectSlots` empties it
// before each call, so a name left by the previous slot can't pass for this one's.
std::string g_called;

// The 7 is what `expectSlots` looks for, which shows that the result also comes back through the
// table.
int32_t called(const char* name)
{
    g_called = name;
    return 7;
}

// Each override only records its own name and ignores its arguments. The order written here has no
// effect on the table: the slots follow the declarations in the interface, and that is the order
// under test.
class Host final : public gmpi::IMpHost
{
public:
    int32_t queryInterface(const gmpi::MpGuid&, void**) override { return called("queryInterface"); }
    int32_t addRef() override { return called("addRef"); }
    int32_t release() override { return called("release"); }
    int32_t setPin(int32_t, int32_t, int32_t, const void*) override { return called("setPin"); }
    int32_t setPinStreaming(int32_t, int32_t, int32_t) override { return called("setPinStreaming"); }
    int32_t sleep() override { return called("sleep"); }
    int32_t sendMessageToGui(int32_t, int32_t, const void*) override { return called("sendMessageToGui"); }
    int32_t getBlockSize(int32_t*) override { return called("getBlockSize"); }
    int32_t getSampleRate(float*) override { return called("getSampleRate"); }
    int32_t getHandle(int32_t*) override { return called("getHandle"); }
    int32_t getHostId(int32_t, char16_t*) override { return called("getHostId"); }
    int32_t getHostVersion(int32_t*) override { return called("getHostVersion"); }
    int32_t getVendorName(int32_t, char16_t*) override { return called("getVendorName"); }
    // The number in the name is the slot, counted from `queryInterface` at 0: three slots of the
    // base, then `setPin` at 3, up to `getVendorName` at 12 and this one at 13.
    int32_t reserved13(int32_t*) override { return called("reserved13"); }
    int32_t isPolyphonic(int32_t*) override { return called("isPolyphonic"); }
    int32_t reserved15(int32_t*) override { return called("reserved15"); }
    int32_t allocateSharedMemory(const char16_t*, void**, float, int32_t, int32_t*) override
    {
        return called("allocateSharedMemory");
    }
    int32_t resolveFilename(const char16_t*, int32_t, char16_t*) override
    {
        return called("resolveFilename");
    }
};

// Its own operations take slots 3 to 6, after the three inherited ones.
class Plugin final : public gmpi::IMpAudioPlugin
{
public:
    int32_t queryInterface(const gmpi::MpGuid&, void**) override { return called("queryInterface"); }
    int32_t addRef() override { return called("addRef"); }
    int32_t release() override { return called("release"); }
    int32_t open() override { return called("open"); }
    int32_t setBuffer(int32_t, float*) override { return called("setBuffer"); }
    int32_t process(int32_t, const gmpi::MpEvent*) override { return called("process"); }
    int32_t receiveMessageFromGui(int32_t, int32_t, const void*) override
    {
        return called("receiveMessageFromGui");
    }
};

class Factory final : public gmpi::IMpFactory
{
public:
    int32_t queryInterface(const gmpi::MpGuid&, void**) override { return called("queryInterface"); }
    int32_t addRef() override { return called("addRef"); }
    int32_t release() override { return called("release"); }
    int32_t createInstance(const char16_t*, int32_t, gmpi::IMpUnknown*, void**) override
    {
        return called("createInstance");
    }
    int32_t getSdkInformation(int32_t*, int32_t, char16_t*) override { return called("getSdkInformation"); }
};

// One expected operation: its name and a call with arguments of its signature. The slot number
// isn't stored; it is the position in the vector, so entries must stand in table order with no
// gaps.
struct Slot
{
    const char* name;
    // A `std::function` lets lambdas with different captures share one vector. Those in the test
    // capture its locals by reference and so may only run while these are alive.
    std::function<int32_t(void*, int)> call;
};

// Calls every slot in turn and checks both the name reached and the result. Two operations swapped
// in an interface fail as two wrong names, each reported with its slot number.
void expectSlots(void* object, const std::vector<Slot>& slots)
{
    for (size_t i = 0; i < slots.size(); ++i)
    {
        SCOPED_TRACE(slots[i].name);
        // Without this, a slot that reached none of the fakes could still show the name of an
        // earlier call.
        g_called.clear();
        EXPECT_EQ(slots[i].call(object, int(i)), 7);
        EXPECT_EQ(g_called, slots[i].name) << "slot " << i;
    }
}

// Slots 0 to 2, which the three interfaces have in common.
const std::vector<Slot> kUnknownSlots = {
    {"queryInterface", [](void* o, int s) { return callSlot(o, s, &gmpi::kIidUnknown, (void**)nullptr); }},
    {"addRef", [](void* o, int s) { return callSlot(o, s); }},
    {"release", [](void* o, int s) { return callSlot(o, s); }},
};

// Puts the common slots in front, so the first entry of `own` lands at index 3: `setPin` for the
// host, `open` for the plug-in, `createInstance` for the factory.
std::vector<Slot> withUnknown(std::vector<Slot> own)
{
    own.insert(own.begin(), kUnknownSlots.begin(), kUnknownSlots.end());
    return own;
}

// The id as it lies in memory, where a library compares it.
std::vector<uint8_t> bytesOf(const gmpi::MpGuid& id)
{
    std::vector<uint8_t> bytes(sizeof id);
    // A plain copy with no byte-order conversion, so the result shows the multi-byte fields as
    // this machine stores them.
    std::memcpy(bytes.data(), &id, sizeof id);
    return bytes;
}
} // namespace

TEST(GmpiInterfaces, EachSlotIsTheDocumentedOperation)
{
    // These locals only give the calls valid addresses of the right types; the fakes never read or
    // write them.
    Host host;
    int32_t i = 0;
    float f = 0;
    void* p = nullptr;
    char16_t text[4] = {};
    // The cast to the interface comes before the conversion to `void*`, so that the address passed
    // is that of the part whose table is tested.
    expectSlots(
        static_cast<gmpi::IMpHost*>(&host),
        withUnknown({
            {"setPin", [&](void* o, int s) { return callSlot(o, s, 1, 2, 4, (const void*)&i); }},
            {"setPinStreaming", [](void* o, int s) { return callSlot(o, s, 1, 2, 1); }},
            {"sleep", [](void* o, int s) { return callSlot(o, s); }},
            {"sendMessageToGui", [&](void* o, int s) { return callSlot(o, s, 1, 4, (const void*)&i); }},
            {"getBlockSize", [&](void* o, int s) { return callSlot(o, s, &i); }},
            {"getSampleRate", [&](void* o, int s) { return callSlot(o, s, &f); }},
            {"getHandle", [&](void* o, int s) { return callSlot(o, s, &i); }},
            {"getHostId", [&](void* o, int s) { return callSlot(o, s, 4, text); }},
            {"getHostVersion", [&](void* o, int s) { return callSlot(o, s, &i); }},
            {"getVendorName", [&](void* o, int s) { return callSlot(o, s, 4, text); }},
            {"reserved13", [&](void* o, int s) { return callSlot(o, s, &i); }},
            {"isPolyphonic", [&](void* o, int s) { return callSlot(o, s, &i); }},
            {"reserved15", [&](void* o, int s) { return callSlot(o, s, &i); }},
            {"allocateSharedMemory",
             [&](void* o, int s) { return callSlot(o, s, (const char16_t*)text, &p, 44100.0f, 16, &i); }},
            {"resolveFilename",
             [&](void* o, int s) { return callSlot(o, s, (const char16_t*)text, 4, text); }},
        }));

    Plugin plugin;
    expectSlots(
        static_cast<gmpi::IMpAudioPlugin*>(&plugin),
        withUnknown({
            {"open", [](void* o, int s) { return callSlot(o, s); }},
            {"setBuffer", [&](void* o, int s) { return callSlot(o, s, 0, &f); }},
            {"process", [](void* o, int s) { return callSlot(o, s, 16, (const gmpi::MpEvent*)nullptr); }},
            {"receiveMessageFromGui", [&](void* o, int s) { return callSlot(o, s, 1, 4, (const void*)&i); }},
        }));

    // Two operations of its own, at slots 3 and 4.
    Factory factory;
    expectSlots(static_cast<gmpi::IMpFactory*>(&factory),
                withUnknown({
                    {"createInstance", [&](void* o, int s)
                     { return callSlot(o, s, (const char16_t*)text, 0, (gmpi::IMpUnknown*)nullptr, &p); }},
                    {"getSdkInformation", [&](void* o, int s) { return callSlot(o, s, &i, 4, text); }},
                }));
}

TEST(GmpiInterfaces, IdsAreTheStoredBytes)
{
    using Bytes = std::vector<uint8_t>;
    // Here 0xC0 is byte 7, the last of the third field. In the COM id below it opens the
    // eight-byte tail, after 4 + 2 + 2 bytes, and so is byte 8.
    EXPECT_EQ(bytesOf(gmpi::kIidUnknown), (Bytes{0, 0, 0, 0, 0, 0, 0, 0xC0, 0, 0, 0, 0, 0, 0, 0, 0x46}));
    // The first three fields appear low byte first: 2F 53 1B 4F is the 32-bit value 0x4F1B532F on
    // a little-endian machine. The last eight bytes are stored in the order written.
    EXPECT_EQ(bytesOf(gmpi::kIidHost), (Bytes{0x2F, 0x53, 0x1B, 0x4F, 0x46, 0x3C, 0x27, 0x49, 0xA4, 0x98,
                                              0x61, 0x48, 0x67, 0x42, 0x5B, 0xE7}));
    // COM's IUnknown is a different id.
    constexpr gmpi::MpGuid comUnknown{0x00000000, 0x0000, 0x0000, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};
    EXPECT_FALSE(comUnknown == gmpi::kIidUnknown);
    // Checks that `==` can answer both ways, so the inequality above isn't just an operator that
    // always says false.
    EXPECT_TRUE(gmpi::kIidFactory == gmpi::kIidFactory);
    EXPECT_FALSE(gmpi::kIidFactory == gmpi::kIidAudioPlugin);
}
