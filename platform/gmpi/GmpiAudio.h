#pragma once
// The DSP side of the gmpi module interface: the module's audio plugin and the host it talks to.
//
// Binary interfaces, declared as Gmpi.h explains (documented slot order, no virtual destructor,
// UTF-16 texts, int32 results). A host calls the audio plugin from the thread that opens the engine
// and then from the audio thread only; the module calls its host back from inside those calls.

#include "platform/gmpi/Gmpi.h"

#include <cstddef>

namespace gmpi
{
inline constexpr MpGuid kIidHost{
    0x4F1B532F, 0x3C46, 0x4927, {0xA4, 0x98, 0x61, 0x48, 0x67, 0x42, 0x5B, 0xE7}};
inline constexpr MpGuid kIidAudioPlugin{
    0x2B0DFC7E, 0xA539, 0x49CD, {0xB7, 0x2D, 0x32, 0xFF, 0x9D, 0xF0, 0xD9, 0xE4}};

/// Kinds of the events a module's process receives (other kinds are the host's own and may be
/// passed over).
enum : int32_t
{
    kEventPinSet = 100,            ///< a new value on an input pin
    kEventPinStreamingStart = 101, ///< an audio input starts changing every sample
    kEventPinStreamingStop = 102,  ///< an audio input holds one value from here on
    kEventMidi = 103,              ///< MIDI bytes on a MIDI input
};

/// One event of the chain handed to `process`: what happens `timeDelta` samples into the block.
/// Six int32, then a pointer-sized extra-data field and a pointer-sized link (40 bytes). The
/// records and what they point to belong to the host and are valid during the call only.
struct MpEvent
{
    int32_t timeDelta; ///< samples from the start of the block, 0 to count - 1
    int32_t eventType; ///< kEventPinSet, ...
    int32_t parm1;     ///< the pin id of pin and MIDI events
    int32_t parm2;     ///< the byte count of the value
    int32_t parm3;     ///< the value itself when it takes at most 4 bytes
    int32_t parm4;
    char* extraData; ///< the value when it takes more than 4 bytes, else null
    MpEvent* next;   ///< the next event of the chain (later or at the same time), or null
};
static_assert(offsetof(MpEvent, extraData) == 24 && offsetof(MpEvent, next) == 24 + sizeof(void*) &&
              sizeof(MpEvent) == 24 + 2 * sizeof(void*));

/// A module's DSP object.
class IMpAudioPlugin : public IMpUnknown
{
public:
    /// Slot 3: the engine opens the module (its pins and buffers are set).
    virtual int32_t open() = 0;
    /// Slot 4: the sample buffer of an audio pin, valid until the next call for that pin.
    virtual int32_t setBuffer(int32_t pinId, float* buffer) = 0;
    /// Slot 5: processes `count` samples; `events` is the first of a chain (or null).
    virtual int32_t process(int32_t count, const MpEvent* events) = 0;
    /// Slot 6: bytes the module's GUI object sent.
    virtual int32_t receiveMessageFromGui(int32_t id, int32_t size, const void* messageData) = 0;

protected:
    ~IMpAudioPlugin() = default;
};

/// What the engine offers a module's DSP object.
class IMpHost : public IMpUnknown
{
public:
    /// Slot 3: a new value (`size` bytes) on output pin `pinId`, `blockRelativeTimestamp` samples into
    /// the current block.
    virtual int32_t setPin(int32_t blockRelativeTimestamp, int32_t pinId, int32_t size, const void* data) = 0;
    /// Slot 4: the output pin starts (non-zero) or stops streaming.
    virtual int32_t setPinStreaming(int32_t blockRelativeTimestamp, int32_t pinId, int32_t isStreaming) = 0;
    /// Slot 5: the module may sleep until an event arrives.
    virtual int32_t sleep() = 0;
    /// Slot 6: bytes for the module's GUI object.
    virtual int32_t sendMessageToGui(int32_t id, int32_t size, const void* messageData) = 0;
    /// Slot 7.
    virtual int32_t getBlockSize(int32_t* returnBlockSize) = 0;
    /// Slot 8.
    virtual int32_t getSampleRate(float* returnSampleRate) = 0;
    /// Slot 9.
    virtual int32_t getHandle(int32_t* returnHandle) = 0;
    /// Slot 10: the host's name into a buffer of `maxChars` characters (terminator included).
    virtual int32_t getHostId(int32_t maxChars, char16_t* returnString) = 0;
    /// Slot 11.
    virtual int32_t getHostVersion(int32_t* returnVersion) = 0;
    /// Slot 12: the plug-in's vendor into a buffer of `maxChars` characters.
    virtual int32_t getVendorName(int32_t maxChars, char16_t* returnString) = 0;
    /// Slot 13: answers 0.
    virtual int32_t reserved13(int32_t* returnValue) = 0;
    /// Slot 14: 1 when this instance is cloned per voice.
    virtual int32_t isPolyphonic(int32_t* returnValue) = 0;
    /// Slot 15: answers 0.
    virtual int32_t reserved15(int32_t* returnValue) = 0;
    /// Slot 16: the engine's shared table `tableName` for that rate; `returnNeedInitialise` is 1 for
    /// the first module that asks (it fills the table).
    virtual int32_t allocateSharedMemory(const char16_t* tableName, void** returnPointer, float sampleRate,
                                         int32_t size, int32_t* returnNeedInitialise) = 0;
    /// Slot 17: the full path of a file the design names, into a buffer of `maxChars` characters.
    virtual int32_t resolveFilename(const char16_t* shortFilename, int32_t maxChars,
                                    char16_t* returnFullFilename) = 0;

protected:
    ~IMpHost() = default;
};
} // namespace gmpi
