#include "shell/KsVst.h"

#include "catalogue/ModuleRegistry.h"
#include "document/CContainer.h"
#include "document/IPlug.h"
#include "engine/Helpers.h"
#include "engine/KsAudioMaster.h"
#include "engine/ug_base.h"
#include "patch/DspPatchManager.h"
#include "patch/DspPatchParameter.h"
#include "patch/PatchParameter.h"
#include "platform/afx/MessageService.h"
#include "platform/sys/DynamicLibrary.h"
#include "platform/sys/GuiContext.h"
#include "platform/vst2/HostCallQueue.h"
#include "shell/ChunkState.h"
#include "shell/DesignState.h"
#include "shell/HoldState.h"
#include "shell/InstanceRegistry.h"
#include "shell/KestruneDoc.h"
#include "shell/SoundState.h"
#include "shell/ks_vst_editor.h"
#include "shell/ug_vst_out.h"

#include <atomic>
#include <chrono>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <thread>

namespace
{
// Instances are made one at a time in the process: 0 free, 1 taken; the thread that holds it.
std::atomic<uint32_t> constructionLock{0};
std::atomic<std::thread::id> constructionOwner{};

// Taken by each construction. A construction entered again from the thread that holds it (a design
// that hosts this library, directly or through another plug-in that hosts it back) does not wait
// for itself: it is told so, and is refused.
class ConstructionLock
{
public:
    ConstructionLock()
    {
        const std::thread::id me = std::this_thread::get_id();
        for (;;)
        {
            while (constructionLock.load(std::memory_order_acquire) != 0)
            {
                // Only this thread stores its own id, and clears it before it lets go.
                if (constructionOwner.load(std::memory_order_relaxed) == me)
                {
                    reentered_ = true;
                    return;
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
            }
            uint32_t expected = 0;
            if (constructionLock.compare_exchange_strong(expected, 1, std::memory_order_acquire))
            {
                constructionOwner.store(me, std::memory_order_relaxed);
                return;
            }
        }
    }
    ~ConstructionLock()
    {
        if (reentered_) return;
        constructionOwner.store(std::thread::id(), std::memory_order_relaxed);
        constructionLock.store(0, std::memory_order_release);
    }
    ConstructionLock(const ConstructionLock&) = delete;
    ConstructionLock& operator=(const ConstructionLock&) = delete;
    /// The calling thread already held the lock: nothing was taken.
    bool Reentered() const { return reentered_; }

private:
    bool reentered_ = false;
    // A host that makes another instance on another thread waits for this lock: nothing queued for
    // the host is sent while it is held.
    ks::HostCallQueue::HoldBack holdBack_;
};

constexpr int kEffectNameBytes = 32;
constexpr int kHostStringBytes = 32;
} // namespace

KsVst::KsVst(audioMasterCallback audioMaster, uint8_t* failed, const std::string& libraryPath)
    : AudioEffectX(audioMaster, 16, 0)
{
    ConstructionLock lock;
    ks::GuiContextLock gui;
    auto fail = [failed]
    {
        if (failed) *failed = 1;
    };
    if (lock.Reentered())
    {
        AfxMessageBox(
            u"This plug-in was asked for a new instance while it was making one: its design hosts "
            u"this plug-in again (itself or through another plug-in). The inner instance is not made.",
            MB_OK | MB_ICONSTOP);
        fail();
        return;
    }
    app_.SetPlugin(this);
    programsAreChunks(true);
    if (!app_.Init(libraryPath))
    {
        fail();
        return;
    }
    CKestruneDocBase* document = Document();
    mainContainer_ = document->GetMainContainer();
    if (!mainContainer_)
    {
        fail();
        return;
    }
    mainContainer_->SetProgram(0);

    const int32_t programs = mainContainer_->HasPatchAutomatorInChain(ModuleRegistry::Instance())
                                 ? document->GetProgramCount()
                                 : 1;
    setNumPrograms(programs);
    app_.ConnectHostPins();
    setNumParams(0);
    BuildHostParameters();
    setNumInputs(mainContainer_->CountAudioPlugs(0));
    setNumOutputs(mainContainer_->CountAudioPlugs(1));
    canMono(document->IsMono());
    canProcessReplacing(true);
    hasVu(false);
    hasClip(false);
    isSynth((document->GetFlags() & 1) != 0);
    allocateArrangement(&inputArrangement_, getAeffect()->numInputs);
    SetArrangementType(inputArrangement_, getAeffect()->numInputs);
    allocateArrangement(&outputArrangement_, getAeffect()->numOutputs);
    SetArrangementType(outputArrangement_, getAeffect()->numOutputs);
    auto* editor =
        new ks_vst_editor(this, mainContainer_, document->GetPanelWidth(), document->GetPanelHeight());
    setEditor(editor);
    // What the user changes at the editor reaches the host framed by begin and end edit.
    hostParameters_.FrameGestures(editor->userGesture());
    InstanceRegistry::Get().Add(this);
    registered_ = true;
    setUniqueID(document->GetUniqueId());
    // The host does not know the instance yet: nothing of its making is told.
    ks::HostCallQueue::instance().forget(*this);
}

void KsVst::closeEditorAndUnregister()
{
    // A host may close the plug-in with its editor open: the panel goes before anything it shows.
    if (AEffEditor* open = getEditor(); open && open->isOpen()) open->close();
    // A value its close committed rests no more: the end edit goes out with the instance's close.
    hostParameters_.FrameGestures(nullptr);
    if (registered_) InstanceRegistry::Get().Remove(this);
    registered_ = false;
}

void KsVst::deleteWhenDone()
{
    auto* editor = dynamic_cast<ks_vst_editor*>(getEditor());
    {
        // Closing the editor commits what it held (a value typed and not yet entered).
        ks::GuiContextLock gui;
        closeEditorAndUnregister();
    }
    // A handler of the editor that waits in a dialog on another thread (the tick's) returns into the
    // panel, the document and the engine: the close ended the dialog, and it returns before they go.
    const bool handlersReturned = !editor || editor->endHandlers();
    // What the instance has to tell the host (what the close committed included) reaches it before the
    // close returns, on the host's thread; a call still out on another thread does not hold it up.
    ks::HostCallQueue& calls = ks::HostCallQueue::instance();
    calls.sendClosing(*this);
    ks::GuiContextLock gui;
    forgetHost();
    // Touches the host was not told that no rest has said yet (the close's commit's among them): the tick
    // serves the instance no more.
    ReportUntoldTouches(true);
    const bool callReturned = !calls.callOut(*this);
    if (handlersReturned && callReturned)
    {
        delete this;
        return;
    }
    // What is still running is not waited for longer: the host's close returns, and the thread it runs
    // on deletes the instance when it returns.
    if (!handlersReturned && !callReturned)
        ks::printMessage("The plug-in was closed while a handler of its editor was still running on another "
                         "thread and a call it made to the host had not returned; the instance is freed once "
                         "both have returned.");
    else if (!handlersReturned)
        ks::printMessage("The plug-in was closed while a handler of its editor was still running on another "
                         "thread; the instance is freed once that handler returns.");
    else
        ks::printMessage("The plug-in was closed while a call it made to the host on another thread had not "
                         "returned; the instance is freed once that call returns.");
    // The host may unload the library once its close has returned: the code the handler or the call
    // returns into stays.
    ks::keepOwnLibraryLoaded();
    auto left = std::make_shared<std::atomic<int>>(2);
    auto release = [this, left]
    {
        if (left->fetch_sub(1) != 1) return;
        ks::GuiContextLock last;
        delete this;
    };
    if (editor)
        editor->afterHandlers(release);
    else
        release();
    if (!calls.whenNoCallOut(*this, release)) release();
}

KsVst::~KsVst()
{
    ks::GuiContextLock gui;
    // The host is done with the instance: nothing of its teardown is told, and nothing queued is sent.
    forgetHost();
    closeEditorAndUnregister();
    // A handler of the editor that waits on another thread returns into the panel, the document and
    // the engine: it does so before they go (the host's close waited a bounded time, and deletes the
    // instance only once no handler is left).
    if (auto* editor = dynamic_cast<ks_vst_editor*>(getEditor()))
        while (!editor->endHandlers())
        {
        }
    // A call to the host still out reads this instance's record: it returns first (the host's close
    // deletes the instance only once none is out).
    while (ks::HostCallQueue::instance().callOut(*this))
    {
        const ks::GuiContextRelease release;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    // The engine and this object go next: a block still running must end first, however long.
    bool wasRunning = false;
    while (!PauseProcessing(wasRunning))
    {
    }
    app_.TearDown();
    setEditor(nullptr);
    mainContainer_ = nullptr;
    app_.DeleteDocument();
    deallocateArrangement(&inputArrangement_);
    deallocateArrangement(&outputArrangement_);
    // The last instance gone, the tick ends.
    InstanceRegistry::Get().Release(this);
}

int32_t KsVst::ArrangementTypeFor(int32_t channels)
{
    static const int32_t types[] = {kSpeakerArrEmpty,   kSpeakerArrMono,    kSpeakerArrStereo,
                                    kSpeakerArr30Music, kSpeakerArr31Music, kSpeakerArr41Music,
                                    kSpeakerArr51,      kSpeakerArr61Music, kSpeakerArr71Cine,
                                    kSpeakerArr81Music, kSpeakerArr102};
    if (channels < 0) return kSpeakerArrEmpty;
    if (channels < int32_t(std::size(types))) return types[channels];
    return kSpeakerArrUserDefined;
}

void KsVst::SetArrangementType(VstSpeakerArrangement* arrangement, int32_t channels)
{
    if (arrangement) arrangement->type = ArrangementTypeFor(channels);
}

VstPlugCategory KsVst::getPlugCategory()
{
    CKestruneDocBase* document = Document();
    if (document && (document->GetFlags() & 1)) return kPlugCategSynth;
    if (getAeffect()->numInputs > 2 || getAeffect()->numOutputs > 2) return kPlugSurroundFx;
    return kPlugCategEffect;
}

bool KsVst::getEffectName(char* name)
{
    if (!name) return false;
    const CString title = mainContainer_ ? mainContainer_->GetTitle() : CString();
    CStringToAnsiBuffer(title.Left(31), name, kEffectNameBytes);
    return true;
}

bool KsVst::getVendorString(char* text)
{
    if (!text) return false;
    CStringToAnsiBuffer(app_.GetVendorText(), text, kHostStringBytes);
    return true;
}

bool KsVst::getProductString(char* text)
{
    if (!text) return false;
    CKestruneDocBase* document = Document();
    CStringToAnsiBuffer(document ? document->GetProductText() : CString(), text, kHostStringBytes);
    return true;
}

int32_t KsVst::canDo(char* text)
{
    if (!text) return 0;
    const std::string_view asked(text);
    CKestruneDocBase* document = Document();
    if (asked == "receiveVstMidiEvent") return mainContainer_ && mainContainer_->FindMidiInputPlug() ? 1 : -1;
    if (asked == "sendVstMidiEvent") return mainContainer_ && mainContainer_->FindMidiOutputPlug() ? 1 : -1;
    if (asked == "sendVstTimeInfo") return document && (document->GetFlags() & 8) ? 1 : -1;
    return 0;
}

intptr_t KsVst::vendorSpecific(int32_t index, intptr_t value, void* ptr, float)
{
    if (index == ks::kDesignStateQuery) return designState_.load();
    if (index == ks::kChunkStateQuery) return chunkState_.load();
    if (index == ks::kHoldStateQuery) return intptr_t(hostParameters_.HoldOf(int32_t(value)));
    if (index == ks::kHostSetsTakenQuery) return intptr_t(hostParameters_.HostSetsTakenOf(int32_t(value)));
    if (index == ks::kSettledQuery || index == ks::kSoundParameterQuery || index == ks::kSoundProgramQuery)
        return soundState(index, value, ptr);
    // Kept by the audio thread: the engine itself may be going or being built on another thread.
    if (index == ks::kMessageStepsQuery) return intptr_t(messageSteps_.load(std::memory_order_relaxed));
    if (index != ks::kEventStepsQuery) return 0;
    return intptr_t(eventSteps_.load(std::memory_order_relaxed));
}

bool KsVst::getOutputProperties(int32_t index, VstPinProperties* properties)
{
    if (!properties) return false;
    *properties = VstPinProperties{};
    IPlug* pin = mainContainer_ ? mainContainer_->FindPlug(1, 5, index) : nullptr;
    if (!pin) return false;
    const int32_t outputs = getAeffect()->numOutputs;
    CKestruneDocBase* document = Document();
    const bool pairs = outputs >= 2 && outputs % 2 == 0 && document && (document->GetFlags() & 2);
    properties->flags = pairs ? (kVstPinIsActive | kVstPinIsStereo) : kVstPinIsActive;
    const CString name = pin->GetName();
    CStringToAnsiBuffer(name.Left(63), properties->label, kVstMaxLabelLen);
    CStringToAnsiBuffer(name.Left(7), properties->shortLabel, kVstMaxShortLabelLen);
    return true;
}

bool KsVst::setSpeakerArrangement(VstSpeakerArrangement* input, VstSpeakerArrangement* output)
{
    if (!input || !output) return false;
    const int32_t inputs = getAeffect()->numInputs;
    const int32_t outputs = getAeffect()->numOutputs;
    const bool mono = (getAeffect()->flags & effFlagsCanMono) != 0;
    bool result = true;
    if (input->numChannels == inputs || (mono && inputs < 3))
        matchArrangement(&inputArrangement_, input);
    else
    {
        allocateArrangement(&inputArrangement_, inputs);
        SetArrangementType(inputArrangement_, inputs);
        result = false;
    }
    if (output->numChannels == outputs)
    {
        matchArrangement(&outputArrangement_, output);
        return result;
    }
    allocateArrangement(&outputArrangement_, outputs);
    SetArrangementType(outputArrangement_, outputs);
    return false;
}

bool KsVst::getSpeakerArrangement(VstSpeakerArrangement** input, VstSpeakerArrangement** output)
{
    if (input) *input = inputArrangement_;
    if (output) *output = outputArrangement_;
    return true;
}

intptr_t KsVst::soundState(int32_t question, intptr_t value, void* ptr)
{
    // Asked between blocks on the thread that processes: it enters as a block does, so the engine is
    // not torn down while it looks (the GUI side clears running, then waits for in-block to clear).
    inBlock_.store(1);
    intptr_t answer = 0;
    KsAudioMaster* master = running_.load() ? app_.GetEngine() : nullptr;
    if (master && question == ks::kSettledQuery)
    {
        interThreadQue& fromEngine = app_.DspToGuiQueue();
        // Again after the other way: what the engine read may have made it report.
        answer = fromEngine.IsSettled() && master->GuiToDspQueue()->IsSettled() &&
                         !hostParameters_.HasChangesOnTheirWay() && fromEngine.IsSettled()
                     ? 1
                     : 0;
    }
    else if (master && question == ks::kSoundProgramQuery)
    {
        const dsp_patch_manager* manager = hostParameters_.ProgramParameter().EngineManager();
        answer = manager ? manager->Program() + 1 : 0;
    }
    else if (master && question == ks::kSoundParameterQuery && ptr)
    {
        const param_info_new* entry = hostParameters_.At(int32_t(value));
        PatchParameter_base* parameter = entry ? entry->GetPatchParameter() : nullptr;
        if (auto* twin = parameter ? dynamic_cast<dsp_patch_parameter_base*>(
                                         master->FindMsgTarget(parameter->GetHandle()))
                                   : nullptr)
        {
            *static_cast<float*>(ptr) = twin->SoundingNormalized();
            answer = 1;
        }
    }
    inBlock_.store(0);
    return answer;
}

intptr_t KsVst::CallHost(int32_t opcode, int32_t index, intptr_t value, void* ptr, float opt)
{
    return callHost(opcode, index, value, ptr, opt);
}

void KsVst::ServiceGuiIdle()
{
    // What the engine sends reaches the panel (values shown, triggers): a dialog it opens there is
    // one of the editor's handlers.
    auto* editor = dynamic_cast<ks_vst_editor*>(getEditor());
    const ks::HandlerFrames::Frame frame(editor ? editor->handlerFrames() : nullptr);
    // A value the editor's close committed rests on after it.
    if (editor) editor->tick();
    app_.OnGuiIdle();
    ReportLostMidi();
    ReportUntoldTouches(false);
}

void KsVst::ReportLostMidi()
{
    if (!lostInputReported_ && hostEvents_.FirstLoss() > 0)
    {
        // Said in words that depend only on what the host sent, whatever the pace of the blocks.
        lostInputReported_ = true;
        CString text(
            u"MIDI from the host was lost: a block brought more than the plug-in keeps for one block (");
        text += CString(std::to_string(hostEvents_.Capacity())) + u" events, " +
                CString(std::to_string(hostEvents_.SysexCapacity() / 1024)) + u" KiB of system exclusive); " +
                CString(std::to_string(hostEvents_.FirstLoss())) +
                (hostEvents_.FirstLossWasSysex() ? u" system-exclusive and other events" : u" events") +
                u" of that block were lost, those that end notes were kept.";
        AfxMessageBox(text, MB_OK | MB_ICONWARNING);
    }
    if (!lostChangesReported_ && hostParameters_.LostChanges() > 0)
    {
        lostChangesReported_ = true;
        const CString text = CString(u"Parameter changes from the host were lost: more than ") +
                             CString(std::to_string(KsAudioMaster::kParameterRingSize)) +
                             u" waited for the engine at once (" +
                             CString(std::to_string(hostParameters_.LostChanges())) + u" lost so far).";
        AfxMessageBox(text, MB_OK | MB_ICONWARNING);
    }
    if (lostOutputReported_) return;
    const uint32_t ringLost = hostOut_ ? hostOut_->DroppedMidi() : 0;
    const uint32_t listLost = outgoing_.Dropped();
    if (ringLost == 0 && listLost == 0) return;
    lostOutputReported_ = true;
    CString text(u"MIDI to the host was lost: ");
    if (ringLost > 0)
        text += CString(u"a message of ") + CString(std::to_string(hostOut_->FirstDroppedMidiBytes())) +
                u" bytes did not fit the plug-in's MIDI output buffer of " +
                CString(std::to_string(ug_vst_out::kRingBytes)) + u" bytes";
    else
        text += CString(u"more events than ") + CString(std::to_string(outgoing_.Capacity())) +
                u" came in one block";
    text += CString(u" (") + CString(std::to_string(ringLost + listLost)) + u" messages lost).";
    AfxMessageBox(text, MB_OK | MB_ICONWARNING);
}

void KsVst::ReportUntoldTouches(bool closing)
{
    const uint32_t untold = untoldTouches();
    if (untold == untoldTouchesTold_) return;
    // When the hand rests, not cutting its gesture short, and once a rest: touches lost after it are said at
    // the next (a host that falls behind drops what piled up also while the hand rests), or by the close.
    const uint64_t rests = hostParameters_.HandRests();
    if (!closing && (hostParameters_.HandIsOn() || (untoldNoticeShown_ && rests == restOfUntoldNotice_)))
        return;
    const uint32_t count = untold - untoldTouchesTold_;
    CString text(u"The host answered too slowly to hear every touch of a knob: ");
    text += CString(std::to_string(count)) + (untoldNoticeShown_ ? u" more" : u"") +
            (count == 1 ? u" touch that waited to be told while it was behind was"
                        : u" touches that waited to be told while it was behind were") +
            u" not told to it. It heard each knob's last value.";
    untoldTouchesTold_ = untold;
    restOfUntoldNotice_ = rests;
    untoldNoticeShown_ = true;
    // The close is the host's call: nothing shows inside it, the line is written as the close's others are.
    if (closing)
        ks::printMessage(text.ToUtf8());
    else
        AfxMessageBox(text, MB_OK | MB_ICONWARNING);
}

namespace ks
{
AEffect* createPluginInstance(audioMasterCallback host, const std::string& libraryPath) noexcept
{
    if (!host) return nullptr;
    // The host makes its instances on its GUI thread.
    ks::HostCallQueue::guiThread();
    try
    {
        const intptr_t version = host(nullptr, audioMasterVersion, 0, 0, nullptr, 0);
        if (version == 0) return nullptr;
        uint8_t failed = 0;
        auto* plugin = new KsVst(host, &failed, libraryPath);
        plugin->setHostVersion(int32_t(version));
        if (failed)
        {
            delete plugin;
            return nullptr;
        }
        return plugin->getAeffect();
    }
    catch (...)
    {
        return nullptr;
    }
}

bool constructionLockTaken()
{
    return constructionLock.load(std::memory_order_acquire) != 0;
}
} // namespace ks
