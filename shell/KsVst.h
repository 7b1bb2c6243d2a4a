#pragma once
// KsVst: one instance of the plug-in: the VST 2 effect that a host creates through `main`. It
// holds the application object (which owns the document with the embedded design), answers the
// host's identity and capability queries from the design's main container and document flags, and
// keeps the speaker arrangements. The plug-in shows no editor.
//
// Threads: constructed and destroyed on a host thread, one construction at a time in the process
// (the construction lock); the queries of this class read only what construction set and may come
// on any host thread. A construction that fails reports it and never throws.
#include "platform/vst2/AudioEffectX.h"
#include "shell/KestruneApp.h"

#include <atomic>
#include <cstdint>
#include <string>

class CContainer;

class KsVst : public AudioEffectX
{
public:
    /// Makes the instance for the design of the library at `libraryPath`; sets `*failed` to 1 when
    /// the instance cannot work (no design, no main container).
    KsVst(audioMasterCallback audioMaster, uint8_t* failed, const std::string& libraryPath);
    ~KsVst() override;

    // Identity and capabilities.
    VstPlugCategory getPlugCategory() override;
    bool getEffectName(char* name) override;
    bool getVendorString(char* text) override;
    bool getProductString(char* text) override;
    int32_t getVendorVersion() override { return 1; }
    int32_t canDo(char* text) override;
    int32_t fxIdle() override { return 0; }
    bool getOutputProperties(int32_t index, VstPinProperties* properties) override;
    bool setSpeakerArrangement(VstSpeakerArrangement* input, VstSpeakerArrangement* output) override;
    bool getSpeakerArrangement(VstSpeakerArrangement** input, VstSpeakerArrangement** output) override;

    /// Calls the host callback with this instance's record.
    intptr_t CallHost(int32_t opcode, int32_t index, intptr_t value, void* ptr, float opt);
    /// The GUI side's work of one tick (the shared timer calls it).
    void ServiceGuiIdle();

    CKestruneAppVST& GetApp() { return app_; }
    CContainer* GetMainContainer() const { return mainContainer_; }
    /// The speaker arrangement type for a channel count.
    static int32_t ArrangementTypeFor(int32_t channels);

private:
    void SetArrangementType(VstSpeakerArrangement* arrangement, int32_t channels);
    CKestruneDocBase* Document() const { return app_.GetDocument(); }

    VstSpeakerArrangement* inputArrangement_ = nullptr;  // owned
    VstSpeakerArrangement* outputArrangement_ = nullptr; // owned
    CKestruneAppVST app_;
    CContainer* mainContainer_ = nullptr; // owned by the document
    std::atomic<uint8_t> running_{0};
    std::atomic<uint8_t> inBlock_{0};
    std::atomic<uint8_t> replacing_{1};
    std::atomic<uint8_t> restartNeeded_{0};
    bool registered_ = false;
};

namespace ks
{
/// The entry's work: asks the host's version (0: no plug-in), then makes an instance for the design
/// of `libraryPath`; null when construction failed. Never throws.
AEffect* createPluginInstance(audioMasterCallback host, const std::string& libraryPath) noexcept;
/// True while some construction holds the process-wide construction lock.
bool constructionLockTaken();
} // namespace ks
