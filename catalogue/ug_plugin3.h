#pragma once
// ug_plugin3: the DSP module that runs one module of a gmpi module library in the graph.
//
// It holds the module's audio plugin (one reference) and answers the module as its gmpi::IMpHost.
// The engine treats it like any other module: its plugs are the description's DSP pins (ListInterface
// lists copies of them), it opens, sits in the run list and gets RunBlock calls. Each block it hands
// the module the events due in the block (copied into records of the gmpi layer, times relative to
// the block) and the sample buffers of its audio pins, then calls the module's process; the
// module's calls back become engine events, messages to the GUI side and shared tables.
//
// Threads: made, cloned and given plugs while the graph is built; opened on the thread that starts
// the engine; run and sent GUI messages on the audio thread, where it allocates nothing: the event
// records and the buffer for a GUI message body are made when it opens; more events than records
// are handed over in pieces of the block, a longer body comes from the engine's event store. The module calls its host only from inside the host's calls into it.
//
// Ownership: the description (a Module_Info3 in the registry) is not owned and outlives the host;
// every voice clone holds a module instance of its own. The host itself is not reference counted:
// it lives as long as the graph, and the module's interface is released when it goes.

#include "engine/ug_base.h"
#include "platform/gmpi/GmpiAudio.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

class Module_Info3;

namespace ks::gmpihost
{
/// What the hosts of both sides of a gmpi module tell it of themselves.
inline constexpr std::u16string_view kHostId = u"Kestrune";
inline constexpr int32_t kHostVersion = 113500;

/// A fixed text for a module: whole with its terminator, or (when that does not fit) empty; nothing
/// at all into a buffer of no size. Answers kResultOk.
int32_t copyWholeText(std::u16string_view text, int32_t maxChars, char16_t* buffer);
/// 0 when the description has a pin `pinId` of that side, direction and datatype; otherwise -1
/// after "SDK3 Module '<name>'. pin <id> : XML file don't match InitPin()" (error icon).
int32_t checkModulePin(Module_Info3* description, bool guiSide, int32_t pinId, int32_t direction,
                       int32_t datatype);
} // namespace ks::gmpihost

class ug_plugin3 : public ug_base, public gmpi::IMpHost
{
public:
    /// Events handed to the module in one call of its process; a block with more is processed in
    /// pieces, each ending where the first event left over is due.
    static constexpr int32_t kEventCapacity = 256;
    /// The "sdk" body the buffer made on open holds; a longer one is read into a block of the
    /// engine's event store.
    static constexpr int32_t kGuiMessageCapacity = 16384;

    /// A host for a module of `description` (null: a host of no module, as Create makes).
    explicit ug_plugin3(Module_Info3* description = nullptr);
    ~ug_plugin3() override;

    /// Keeps the module's audio plugin; takes over the caller's reference.
    void SetModule(gmpi::IMpAudioPlugin* module);
    gmpi::IMpAudioPlugin* Module() const { return module_; }
    Module_Info3* Description() const { return description_; }
    /// The host as the module sees it (the argument of the factory's createInstance).
    gmpi::IMpUnknown* HostInterface() { return static_cast<gmpi::IMpHost*>(this); }

    // ug_base.
    /// A host of no module, with no description.
    ug_base* Create() override;
    /// A new host with a new module instance from the description, made a clone of this one; null
    /// (no clone) when the description makes none.
    ug_base* Clone() override;
    /// Copies of the description's DSP pins in id order.
    void ListInterface(InterfaceObjectArray& list) override;
    /// The base's open, the buffers at offset 0, then the module's open, whose result it returns.
    int Open() override;
    /// Hands the module the events due before the block end and processes the block.
    void RunBlock(int bufferOffset, int sampleFrames) override;
    /// "sdk" (int32 id, int32 size, the bytes): to the module of this host and of every voice clone.
    void OnMessage(int32_t msgId, my_input_stream* stream) override;

    /// 0 when the description has a DSP pin `pinId` of that direction and datatype; otherwise shows
    /// "SDK3 Module '<name>'. pin <id> : XML file don't match InitPin()" and answers -1.
    virtual int32_t CheckPin(int32_t pinId, int32_t direction, int32_t datatype);

    /// One "sdk" message (id, size, the bytes) from `from` to the GUI side; false for a negative size
    /// or missing bytes. Shared with the hosts of the older interfaces.
    static bool SendSdkToGui(ug_base& from, int32_t id, int32_t size, const void* data);
    /// The shared lookup table `name` for the rate (as an integer), sized `size` and marked
    /// initialised when new (`fill` then true: the caller fills it); its data in `place`. False, and
    /// no table, for a negative or too large size, or a table made smaller than `size`.
    static bool SharedTable(ug_base& host, const CString& name, float sampleRate, int32_t size, void** place,
                            bool& fill);

    /// GUI message bodies that were malformed or found no room.
    size_t DroppedGuiMessages() const { return droppedGuiMessages_; }

    // gmpi::IMpHost, in slot order.
    int32_t queryInterface(const gmpi::MpGuid& iid, void** returnInterface) override;
    int32_t addRef() override;
    int32_t release() override;
    int32_t setPin(int32_t blockRelativeTimestamp, int32_t pinId, int32_t size, const void* data) override;
    int32_t setPinStreaming(int32_t blockRelativeTimestamp, int32_t pinId, int32_t isStreaming) override;
    int32_t sleep() override;
    int32_t sendMessageToGui(int32_t id, int32_t size, const void* messageData) override;
    int32_t getBlockSize(int32_t* returnBlockSize) override;
    int32_t getSampleRate(float* returnSampleRate) override;
    int32_t getHandle(int32_t* returnHandle) override;
    int32_t getHostId(int32_t maxChars, char16_t* returnString) override;
    int32_t getHostVersion(int32_t* returnVersion) override;
    int32_t getVendorName(int32_t maxChars, char16_t* returnString) override;
    int32_t reserved13(int32_t* returnValue) override;
    int32_t isPolyphonic(int32_t* returnValue) override;
    int32_t reserved15(int32_t* returnValue) override;
    int32_t allocateSharedMemory(const char16_t* tableName, void** returnPointer, float sampleRate,
                                 int32_t size, int32_t* returnNeedInitialise) override;
    int32_t resolveFilename(const char16_t* shortFilename, int32_t maxChars,
                            char16_t* returnFullFilename) override;

protected:
    CString ClassName() const override { return "ug_plugin3"; }

private:
    /// Every audio plug's samples from `offset` to the module; remembers the offset.
    void GiveBuffers(int offset);
    /// Hands the module the events of one piece of the block from its clock on (as many as there
    /// are records) and processes the piece; returns its samples.
    int RunPiece(int bufferOffset, ks::SampleTime blockEnd);

    Module_Info3* description_;
    gmpi::IMpAudioPlugin* module_ = nullptr;
    int32_t bufferOffset_ = 0;
    std::vector<gmpi::MpEvent> events_;   // the records of one block, made on open
    std::vector<uint8_t> guiMessage_;     // one "sdk" body, made on open (the handle's owner only)
    std::unique_ptr<USampBlock> silence_; // what an unconnected audio input reads
    CString vendor_;                      // read on open, copied from on the audio thread
    size_t droppedGuiMessages_ = 0;
};
