#pragma once
// The two older module-library interfaces, which came before gmpi: plain C entry points, one
// dispatcher per module and one host callback.
//
// A library of the oldest kind exports "main", which returns the descriptor of its single module. A
// newer one exports "makeModule", which makes a module by index (the DSP part, or the GUI part) and
// returns its descriptor; a library of several modules also exports "getModuleProperties". The
// module talks to its host through the host callback; the host talks to the module through the
// dispatcher named in the descriptor. Both have one signature: (descriptor, opcode, index, value,
// pointer, float). Index, value and result are pointer-sized, so a pointer travels in any of them.
//
// The records keep the documented field order; anything that can hold a pointer is pointer-sized
// (so the offsets of the 32-bit originals do not hold here). 8-bit texts are UTF-8 and
// zero-terminated; a host text handed over by host-callback opcode 2 is a zero-terminated char16_t
// text. Nothing here has a constructor or virtual functions: the records cross the library boundary
// as plain C data.

#include <cstdint>

namespace gmpi::legacy
{
/// A four-character code as an int32 with the first character in the most significant byte.
constexpr int32_t fourCharacterCode(const char (&code)[5])
{
    return int32_t((uint32_t(uint8_t(code[0])) << 24) | (uint32_t(uint8_t(code[1])) << 16) |
                   (uint32_t(uint8_t(code[2])) << 8) | uint32_t(uint8_t(code[3])));
}
inline constexpr int32_t kDspTag = fourCharacterCode("KSP{"); ///< 0x4B53507B
inline constexpr int32_t kGuiTag = fourCharacterCode("KSPM"); ///< 0x4B53504D
static_assert(kDspTag == 0x4B53507B && kGuiTag == 0x4B53504D);

/// The kinds "makeModule" makes.
enum : int32_t
{
    kMakeDsp = 1,
    kMakeGui = 2,
};

/// The dispatcher of a module and the host callback: (descriptor, opcode, index, value, pointer,
/// float) -> result.
using Callback = intptr_t (*)(void* descriptor, int32_t opcode, intptr_t index, intptr_t value, void* pointer,
                              float opt);
/// A DSP module's process function: (user data, or the descriptor for the oldest kind; buffer offset;
/// sample count).
using ProcessFunction = void (*)(void* userData, int32_t bufferOffset, int32_t sampleFrames);
struct EventRecord;
/// A "makeModule" module's event function.
using EventFunction = void (*)(void* userData, const EventRecord* event);

/// "makeModule" (module index, kind, host callback, host object) -> descriptor or null.
using MakeModuleFunction = void* (*)(int32_t moduleIndex, int32_t kind, Callback hostCallback,
                                     void* hostObject);
/// "main" (host callback) -> descriptor or null.
using MainFunction = void* (*)(Callback hostCallback);
struct ModuleProperties;
/// "getModuleProperties" (module index, properties record) -> non-zero while the index exists.
using GetModulePropertiesFunction = int32_t (*)(int32_t moduleIndex, ModuleProperties* properties);

inline constexpr const char* kMakeModuleEntryName = "makeModule";
inline constexpr const char* kMainEntryName = "main";
inline constexpr const char* kGetModulePropertiesEntryName = "getModuleProperties";

/// The descriptor of a DSP module made by "makeModule".
struct DspDescriptor
{
    int32_t tag;       ///< kDspTag
    int32_t reserved0; ///< not read
    void* hostObject;  ///< what "makeModule" was given; the host callback finds its host here
    void* userData;    ///< first argument of the process and event functions
    void* reserved1;   ///< not read
    Callback dispatcher;
    ProcessFunction process; ///< read again when the module calls host opcode 22
    EventFunction event;
};

/// The descriptor a "main" module returns.
struct MainDescriptor
{
    int32_t tag; ///< kDspTag
    Callback dispatcher;
    int32_t reserved0[4];    ///< not read
    void* hostObject;        ///< written by the host; the host callback finds its host here
    int32_t reserved1[4];    ///< not read
    ProcessFunction process; ///< called with the descriptor as its first argument
};

/// The descriptor of a GUI part made by "makeModule".
struct GuiDescriptor
{
    int32_t tag; ///< kGuiTag
    int32_t reserved0;
    void* reserved1;
    void* guiObject;     ///< what "makeModule" was given; the GUI host callback finds it here
    Callback dispatcher; ///< the GUI part's own dispatcher
};

/// The block a GUI part's paint, mouse, open and close calls point to: the visual's size and the
/// visual itself, which the GUI part hands back in its calls about visuals. On 64-bit systems the
/// visual word is as wide as a pointer.
struct GuiVisualInfo
{
    int32_t width;
    int32_t height;
    void* visual;
};

/// A point of the GUI part's point-mapping calls.
struct GuiPoint
{
    int32_t x;
    int32_t y;
};

/// What "getModuleProperties" or dispatcher opcode 9 fills (zeroed before the call).
struct ModuleProperties
{
    const char* name;
    const char* id;
    const char* fileName;
    int32_t moduleFlags;      ///< ORed into the description's module flags
    int32_t descriptionFlags; ///< when non-zero, replaces the description flags (the built-in bit kept)
    int32_t version;
};

/// What dispatcher opcode 6 fills for one pin (zeroed before each call).
struct PinProperties
{
    void* variable; ///< the module's variable for the pin
    int32_t direction;
    int32_t datatype;
    const char* name;
    const char* defaultValue;
    const char* metadata; ///< enumeration list or range
    int32_t flags;
    int32_t reserved;
};

/// An event handed to a module: time, kind and four values. The fifth field carries data (a pointer
/// for text values), so it and the last are pointer-sized.
struct EventRecord
{
    int32_t time;
    int32_t type;
    int32_t parm1;
    int32_t parm2;
    intptr_t parm3;
    intptr_t parm4;
};

/// Host-callback opcode 19: a new event for the host's own list.
struct NewEventRecord
{
    int32_t time;
    int32_t type;
    int32_t parm1;
    int32_t parm2;
    intptr_t parm3;
};

/// Host-callback opcode 15: a call passed on to the VST host.
struct HostCallRecord
{
    int32_t opcode;
    int32_t index;
    intptr_t value;
    void* pointer;
    float opt;
};

/// Dispatcher opcodes the hosts send.
enum DispatcherOpcode : int32_t
{
    kOpStart = 0,
    kOpClose = 1,
    kOpSampleRate = 2,
    kOpBlockSize = 3,
    kOpGetId = 4,
    kOpGetName = 5,
    kOpGetPin = 6,
    kOpEvent = 7,
    kOpResume = 8,
    kOpGetProperties = 9,
    kOpCanSleep = 10,
    kOpGetVersion = 11,
    kOpGuiMessage = 12,
};

/// Host-callback opcodes the DSP hosts answer.
enum HostOpcode : int32_t
{
    kHostSetPinOutput = 0,
    kHostHasSource = 1,
    kHostSetText = 2,
    kHostTime = 3,
    kHostSendMidi = 4,
    kHostInputCount = 5,
    kHostOutputCount = 6,
    kHostSamplePointer = 7,
    kHostBlockStart = 8,
    kHostTimeInfo = 9,
    kHostSleep = 10,
    kHostVendor = 11,
    kHostPrototype = 12,
    kHostNextClone = 13,
    kHostPlugCount = 14,
    kHostCallVstHost = 15,
    kHostResolvePinFile = 16,
    kHostSendToGui = 17,
    kHostHandle = 18,
    kHostAddEvent = 19,
    kHostSharedTable = 20,
    kHostSendText = 21,
    kHostReadProcess = 22,
    kHostResolveFile = 23,
    kHostVersion = 24,
};

/// Buffer sizes the hosts hand out.
inline constexpr int32_t kIdBufferSize = 100;
inline constexpr int32_t kVendorBufferSize = 50;
} // namespace gmpi::legacy
