// The plug-in object's host parameters, programs and chunk: the host's calls handed to the host
// parameter list, the main container and its patch manager.
#include "shell/KsVst.h"

#include "document/CContainer.h"
#include "engine/Helpers.h"
#include "patch/CPatchManager.h"
#include "platform/sys/GuiContext.h"
#include "shell/ChunkState.h"

#include <cstring>
#include <string_view>

namespace
{
constexpr int kParameterTextBytes = 32;
constexpr int kProgramNameBytes = 20;
// A host's name is read up to its terminator, and never further than this.
constexpr size_t kHostNameLimit = 256;

/// The container whose patch manager holds the host's parameters: the main container's own, or the
/// nearest enclosing one's when the main container keeps none.
CContainer* patchContainerOf(CContainer* main)
{
    CPatchManager* manager = main ? main->GetPatchManager() : nullptr;
    CContainer* owner = manager ? manager->GetOwnerContainer() : nullptr;
    return owner ? owner : main;
}

/// Restores the host parameters' reporting when a chunk restore ends, however it ends.
class RestoringScope
{
public:
    explicit RestoringScope(ks::HostParameters& list) : list_(list) { list_.SetRestoring(true); }
    ~RestoringScope() { list_.SetRestoring(false); }
    RestoringScope(const RestoringScope&) = delete;
    RestoringScope& operator=(const RestoringScope&) = delete;

private:
    ks::HostParameters& list_;
};
} // namespace

void KsVst::BuildHostParameters()
{
    ks::GuiContextLock gui;
    hostParameters_.Build(
        mainContainer_, this,
        [this](int32_t opcode, int32_t index, intptr_t value, void* ptr, float opt)
        { return CallHost(opcode, index, value, ptr, opt); },
        getAeffect()->numPrograms, &curProgram);
    setNumParams(hostParameters_.Count());
}

void KsVst::setParameter(int32_t index, float value)
{
    hostParameters_.SetParameter(index, value);
}

float KsVst::getParameter(int32_t index)
{
    return hostParameters_.GetParameter(index);
}

void KsVst::getParameterName(int32_t index, char* text)
{
    if (text) CStringToAnsiBuffer(hostParameters_.GetParameterName(index), text, kParameterTextBytes);
}

void KsVst::getParameterDisplay(int32_t index, char* text)
{
    if (text) CStringToAnsiBuffer(hostParameters_.GetParameterDisplay(index), text, kParameterTextBytes);
}

void KsVst::getParameterLabel(int32_t index, char* text)
{
    if (text) CStringToAnsiBuffer(hostParameters_.GetParameterLabel(index), text, kParameterTextBytes);
}

bool KsVst::canParameterBeAutomated(int32_t index)
{
    return hostParameters_.CanBeAutomated(index);
}

void KsVst::NotifyHostParameterChanged(int32_t hostIndex, float normalized)
{
    hostParameters_.NotifyHostParameterChanged(hostIndex, normalized, false);
}

void KsVst::setProgram(int32_t program)
{
    // The host list stores the current program itself, in order with the change it hands on.
    hostParameters_.ChangeProgram(program);
}

void KsVst::getProgramName(char* name)
{
    getProgramNameIndexed(0, getProgram(), name);
}

bool KsVst::getProgramNameIndexed(int32_t, int32_t index, char* text)
{
    if (!text) return false;
    if (!mainContainer_ || !hostParameters_.IsValidProgram(index))
    {
        *text = 0;
        return false;
    }
    ks::GuiContextLock gui;
    CStringToAnsiBuffer(mainContainer_->GetProgramName(index), text, kProgramNameBytes);
    return true;
}

void KsVst::setProgramName(char* name)
{
    if (!name || !mainContainer_) return;
    ks::GuiContextLock gui;
    mainContainer_->SetCurrentProgramName(
        CString::FromUtf8(std::string_view(name, strnlen(name, kHostNameLimit))));
}

bool KsVst::copyProgram(int32_t destination)
{
    if (!mainContainer_ || !hostParameters_.IsValidProgram(destination)) return false;
    ks::GuiContextLock gui;
    mainContainer_->CopyPatches(destination, destination);
    return true;
}

int32_t KsVst::getChunk(void** data, bool isPreset)
{
    if (!data) return 0;
    *data = nullptr;
    CContainer* container = patchContainerOf(mainContainer_);
    if (!container) return 0;
    ks::GuiContextLock gui;
    const uint8_t* bytes = nullptr;
    const int32_t size = container->GetChunk(&bytes, isPreset);
    // The host only reads the bytes; the container keeps them until the next call.
    *data = const_cast<uint8_t*>(bytes);
    return bytes ? size : 0;
}

int32_t KsVst::setChunk(void* data, int32_t byteSize, bool isPreset)
{
    CContainer* container = patchContainerOf(mainContainer_);
    ChunkLoad result = ChunkLoad::Ignored;
    if (data && byteSize > 0 && container)
    {
        ks::GuiContextLock gui;
        RestoringScope restoring(hostParameters_);
        result = container->RestoreChunk(static_cast<const uint8_t*>(data), byteSize, isPreset);
    }
    const bool applied = result == ChunkLoad::Applied || result == ChunkLoad::AppliedInPart;
    chunkState_.store(int8_t(!applied                       ? ks::kChunkRefused
                             : result == ChunkLoad::Applied ? ks::kChunkAppliedWhole
                                                            : ks::kChunkAppliedInPart));
    return applied ? 1 : 0;
}

void KsVst::OnEngineStarted(KsAudioMaster& master)
{
    hostParameters_.AttachEngine(master);
    PrepareHostEvents(master);
}

void KsVst::OnEngineStopping()
{
    hostParameters_.DetachEngine();
}
