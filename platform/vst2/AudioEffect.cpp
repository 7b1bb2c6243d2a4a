#include "platform/vst2/AudioEffect.h"

#include "platform/vst2/HostCallQueue.h"

#include <cstring>

AudioEffect::AudioEffect(audioMasterCallback audioMaster, int32_t numPrograms, int32_t numParams)
    : audioMaster(audioMaster), numPrograms(numPrograms), numParams(numParams)
{
    cEffect.magic = kEffectMagic;
    cEffect.dispatcher = dispatchEffClass;
    cEffect.process = processClass;
    cEffect.setParameter = setParameterClass;
    cEffect.getParameter = getParameterClass;
    cEffect.processReplacing = processClassReplacing;
    cEffect.processDoubleReplacing = nullptr;
    cEffect.numPrograms = numPrograms;
    cEffect.numParams = numParams;
    cEffect.numInputs = 1;
    cEffect.numOutputs = 2;
    cEffect.flags = 0;
    cEffect.ioRatio = 1.0f;
    cEffect.object = this;
    cEffect.uniqueID = vstFourCharCode('N', 'o', 'E', 'f');
    cEffect.version = 1;
}

AudioEffect::~AudioEffect()
{
    delete editor;
    editor = nullptr;
    ks::HostCallQueue::instance().forget(*this);
}

void AudioEffect::forgetHost()
{
    audioMaster.store(nullptr);
    ks::HostCallQueue::instance().forget(*this);
}

AudioEffect* AudioEffect::fromRecord(AEffect* e)
{
    if (!e || e->magic != kEffectMagic) return nullptr;
    return static_cast<AudioEffect*>(e->object);
}

void AudioEffect::setEditor(AEffEditor* newEditor)
{
    if (newEditor != editor) delete editor;
    editor = newEditor;
    setFlag(effFlagsHasEditor, editor != nullptr);
}

void AudioEffect::setNumPrograms(int32_t count)
{
    numPrograms = count;
    cEffect.numPrograms = count;
}

void AudioEffect::setNumParams(int32_t count)
{
    numParams = count;
    cEffect.numParams = count;
}

intptr_t AudioEffect::callHost(int32_t opcode, int32_t index, intptr_t value, void* ptr, float opt) const
{
    const audioMasterCallback host = audioMaster.load();
    if (!host) return 0;
    // With the GUI context held the host may wait for it (its GUI thread inside effEditIdle): never call.
    if (ks::GuiContext::isHeldByThisThread())
        return ks::HostCallQueue::answerOnGuiSide(const_cast<AudioEffect&>(*this), opcode, index, value, ptr, opt);
    // The host's callback takes a non-const record; it is the host's to read, not ours to change.
    return ks::HostCallQueue::callNow(*this, const_cast<AEffect*>(&cEffect), opcode, index, value, ptr, opt);
}

void AudioEffect::setParameterAutomated(int32_t index, float value)
{
    setParameter(index, value);
    callHost(audioMasterAutomate, index, 0, nullptr, value);
}

int32_t AudioEffect::getMasterVersion()
{
    if (!audioMaster) return 0;
    const intptr_t version = callHost(audioMasterVersion);
    return version == 0 ? 1 : int32_t(version);
}

int32_t AudioEffect::getCurrentUniqueId()
{
    return int32_t(callHost(audioMasterCurrentId));
}

void AudioEffect::masterIdle()
{
    callHost(audioMasterIdle);
}

intptr_t AudioEffect::dispatcher(int32_t opcode, int32_t index, intptr_t value, void* ptr, float opt)
{
    switch (opcode)
    {
    case effOpen:
        open();
        return 0;
    case effClose:
        // The trampoline deletes the object; a direct call only closes.
        close();
        return 1;
    case effSetProgram:
        // A program number the instance does not have is ignored rather than passed on.
        if (value >= 0 && value < numPrograms) setProgram(int32_t(value));
        return 0;
    case effGetProgram:
        return getProgram();
    case effSetProgramName:
        if (ptr) setProgramName(static_cast<char*>(ptr));
        return 0;
    case effGetProgramName:
        if (ptr) getProgramName(static_cast<char*>(ptr));
        return 0;
    case effGetParamLabel:
        if (ptr) getParameterLabel(index, static_cast<char*>(ptr));
        return 0;
    case effGetParamDisplay:
        if (ptr) getParameterDisplay(index, static_cast<char*>(ptr));
        return 0;
    case effGetParamName:
        if (ptr) getParameterName(index, static_cast<char*>(ptr));
        return 0;
    case effGetVu:
        return intptr_t(getVu() * 32767.0f);
    case effSetSampleRate:
        setSampleRate(opt);
        return 0;
    case effSetBlockSize:
        setBlockSize(int32_t(value));
        return 0;
    case effMainsChanged:
        if (value)
            resume();
        else
            suspend();
        return 0;
    case effEditGetRect:
        return editor && ptr && editor->getRect(static_cast<ERect**>(ptr)) ? 1 : 0;
    case effEditOpen:
        return editor && editor->open(ptr) ? 1 : 0;
    case effEditClose:
        if (editor) editor->close();
        return 0;
    case effEditIdle:
        if (editor) editor->idle();
        return 0;
    case effIdentify:
        return vstFourCharCode('N', 'v', 'E', 'f');
    case effGetChunk:
        return ptr ? getChunk(static_cast<void**>(ptr), index != 0) : 0;
    case effSetChunk:
        if (value < 0 || value > INT32_MAX) return 0;
        return setChunk(ptr, int32_t(value), index != 0);
    default:
        return 0;
    }
}

// ---- Trampolines -----------------------------------------------------------------------------------

bool AudioEffect::inHostCall()
{
    return ks::HostCallQueue::inHostCall();
}

intptr_t AudioEffect::dispatchEffClass(AEffect* e, int32_t opcode, int32_t index, intptr_t value, void* ptr,
                                       float opt) noexcept
{
    AudioEffect* self = fromRecord(e);
    if (!self) return 0;
    // What waits for this instance goes out at the end of a call from the host's GUI thread; before a read.
    ks::HostCallQueue::HostCall call(*self, opcode);
    if (ks::HostCallQueue::readsState(opcode)) ks::HostCallQueue::sendBeforeReading(*self);
    if (opcode == effClose)
    {
        // The close sends what its instance has to tell; the instance may be gone when it returns.
        call.instanceGone();
        // The host is done with the instance whatever close() does.
        try
        {
            self->close();
        }
        catch (...)
        {
        }
        try
        {
            self->deleteWhenDone();
        }
        catch (...)
        {
        }
        return 1;
    }
    try
    {
        return self->dispatcher(opcode, index, value, ptr, opt);
    }
    catch (...)
    {
        self->noteFailure();
        return 0;
    }
}

float AudioEffect::getParameterClass(AEffect* e, int32_t index) noexcept
{
    AudioEffect* self = fromRecord(e);
    if (!self) return 0;
    {
        // What waits for the instance goes out as the call ends: an end edit may be among it, and the host
        // may write on hearing it. The value answered is the one the parameter holds after that.
        const ks::HostCallQueue::HostCall call(*self, ks::HostCallQueue::HostCall::kGetParameter);
    }
    try
    {
        return self->getParameter(index);
    }
    catch (...)
    {
        self->noteFailure();
        return 0;
    }
}

void AudioEffect::setParameterClass(AEffect* e, int32_t index, float value) noexcept
{
    AudioEffect* self = fromRecord(e);
    if (!self) return;
    // Sends nothing: what the plug-in told inside the host's write would be taken for its echo.
    const ks::HostCallQueue::HostCall call(*self, ks::HostCallQueue::HostCall::kSetParameter);
    try
    {
        self->setParameter(index, value);
    }
    catch (...)
    {
        self->noteFailure();
    }
}

void AudioEffect::processClass(AEffect* e, float** inputs, float** outputs, int32_t sampleFrames) noexcept
{
    AudioEffect* self = fromRecord(e);
    if (!self) return;
    ks::HostCallQueue::processingThread();
    try
    {
        self->process(inputs, outputs, sampleFrames);
    }
    catch (...)
    {
        // Accumulating: whatever was added stays, nothing more is added.
        self->noteFailure();
    }
}

void AudioEffect::processClassReplacing(AEffect* e, float** inputs, float** outputs,
                                        int32_t sampleFrames) noexcept
{
    AudioEffect* self = fromRecord(e);
    if (!self) return;
    ks::HostCallQueue::processingThread();
    try
    {
        self->processReplacing(inputs, outputs, sampleFrames);
    }
    catch (...)
    {
        self->noteFailure();
        // The host plays whatever is in its buffers: leave silence, not half a block.
        if (outputs && sampleFrames > 0)
        {
            for (int32_t c = 0; c < self->cEffect.numOutputs; ++c)
                if (outputs[c]) std::memset(outputs[c], 0, size_t(sampleFrames) * sizeof(float));
        }
    }
}
