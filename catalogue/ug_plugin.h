#pragma once
// ug_plugin and ug_plugin2: the DSP modules that run one module of an older-interface module library
// in the graph.
//
// ug_plugin hosts a module of the oldest kind (made by the library's "main"): its events reach the
// module through dispatcher opcode 7 and its process function runs once per block. ug_plugin2 hosts
// a module made by "makeModule": it processes sample-accurately between events and hands each event
// to the module's event function. Both list their pins by asking the dispatcher (opcode 6), bind the
// module's own variables as the plugs' storage, keep an 8-bit copy of every text pin's value for the
// module, and answer the module's host callback (opcodes 0 to 24).
//
// Threads: made, cloned and given plugs while the graph is built; opened on the thread that starts
// the engine; run and sent GUI messages on the audio thread. The module calls its host only from
// inside the host's calls into it. The host under construction while "main" runs is remembered per
// thread, so two engines may be built at once.
//
// Ownership: the description (a Module_Info_Plugin in the registry) is not owned and outlives the
// host. The module is closed (dispatcher opcode 1) when the host closes, or when the host goes
// without having been closed; after that the host never calls it again.

#include "engine/ug_base.h"
#include "platform/gmpi/GmpiLegacy.h"

#include <cstdint>
#include <string>
#include <vector>

class Module_Info_Plugin;

class ug_plugin : public ug_base
{
public:
    /// The longest "sdk" body from the GUI side that reaches the module; longer ones are dropped.
    static constexpr int32_t kGuiMessageCapacity = 16384;
    /// Pins asked of a module at most (a dispatcher that never says "no such pin" stops here).
    static constexpr int32_t kMaxPins = 4096;

    explicit ug_plugin(Module_Info_Plugin* description = nullptr);
    ~ug_plugin() override;

    /// Takes the descriptor "main" returned: writes the host into it and keeps its dispatcher and
    /// process function.
    void SetMainDescriptor(gmpi::legacy::MainDescriptor* descriptor);
    void* Descriptor() const { return descriptor_; }
    Module_Info_Plugin* Description() const { return description_; }

    /// The host callback of "main" modules: finds the host through the descriptor (or, while "main"
    /// runs, the host under construction on this thread) and answers the module.
    static intptr_t HostCallback(void* descriptor, int32_t opcode, intptr_t index, intptr_t value,
                                 void* pointer, float opt);
    /// While "main" runs on this thread, the host the callback serves (null otherwise).
    static void SetHostUnderConstruction(ug_plugin* host);

    /// One host-callback call, as the module makes it.
    virtual intptr_t HostCall(int32_t opcode, intptr_t index, intptr_t value, void* pointer, float opt);
    /// One dispatcher call; 0 without a module (or after it was closed).
    intptr_t Dispatch(int32_t opcode, intptr_t index = 0, intptr_t value = 0, void* pointer = nullptr,
                      float opt = 0.0f);

    /// "sdk" bodies dropped: too long for the buffer, a negative or too large size.
    size_t DroppedGuiMessages() const { return droppedGuiMessages_; }

    // ug_base.
    ug_base* Create() override;
    ug_base* Clone() override;
    void ListInterface(InterfaceObjectArray& list) override;
    void CreateAudioBuffers() override;
    int Open() override;
    int Close() override;
    void Resume() override;
    void Wake() override;
    bool CanSleep() override;
    void OnProgramChange(ks::SampleTime time, int32_t program) override;
    void OnMessage(int32_t msgId, my_input_stream* stream) override;
    void RunBlock(int bufferOffset, int sampleFrames) override;

protected:
    CString ClassName() const override { return "ug_plugin"; }

    /// The 8-bit copy of one text plug's value, which the module's text variable points at.
    struct StringConversion
    {
        int32_t plugIndex = -1;
        std::string text;
        const char** variable = nullptr; // the module's text variable, or `own`
        const char* own = nullptr;
    };
    StringConversion* FindConversion(int32_t plugIndex);
    StringConversion& Conversion(int32_t plugIndex);
    /// The text plug's value copied to its 8-bit copy, which the module's variable then points at.
    void RenewText(int32_t plugIndex);
    /// Sets a text plug's value.
    void SetText(int32_t plugIndex, const CString& text);
    /// The plug at `index` when it exists, else null.
    UPlug* PlugAt(intptr_t index) const;
    /// Dispatcher opcode 1, once.
    void CloseModule();
    /// Unlinks the first event (the caller frees it); the engine's own kinds are handled first.
    KestruneEvent* TakeFirstEvent();
    /// A value event's value stored in the plug (a text's 8-bit copy renewed); once per event.
    void ApplyValue(KestruneEvent* e);

    Module_Info_Plugin* description_;
    gmpi::legacy::Callback dispatcher_ = nullptr;
    void* descriptor_ = nullptr;
    gmpi::legacy::ProcessFunction process_ = nullptr;
    std::vector<StringConversion> conversions_;
    std::vector<CString> fileExtensions_; // per DSP plug: a file-name pin's default file type
    std::vector<uint8_t> guiMessage_;     // one "sdk" body, made on open
    CString vendor_;                      // read on open
    bool moduleClosed_ = false;
    size_t droppedGuiMessages_ = 0;
};

class ug_plugin2 : public ug_plugin
{
public:
    explicit ug_plugin2(Module_Info_Plugin* description = nullptr);

    /// Takes the descriptor "makeModule" returned: user data, dispatcher, process and event functions.
    void SetDescriptor(gmpi::legacy::DspDescriptor* descriptor);
    /// The host callback of "makeModule" modules: the host is the one the descriptor names.
    static intptr_t HostCallback(void* descriptor, int32_t opcode, intptr_t index, intptr_t value,
                                 void* pointer, float opt);

    intptr_t HostCall(int32_t opcode, intptr_t index, intptr_t value, void* pointer, float opt) override;
    ug_base* Create() override;
    ug_base* Clone() override;
    void RunBlock(int bufferOffset, int sampleFrames) override;

protected:
    CString ClassName() const override { return "ug_plugin2"; }

private:
    void* userData_ = nullptr;
    gmpi::legacy::ProcessFunction process2_ = nullptr;
    gmpi::legacy::EventFunction event_ = nullptr;
};
